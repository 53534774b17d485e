// One message file of a WebDAV log: "1.0,XX," + global ID + ";" + data, no
// length and no terminator. Only the first ";" ends the header, so the data
// may hold any byte.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class CDavLogMessage
{
public:
    // The file's bytes; empty when the message cannot be written (no data,
    // or a global ID shorter than 30 bytes).
    static QByteArray serialize(const QByteArray& globalID, const QByteArray& data);
    // Splits a downloaded file; position only names it in the log, where a
    // file that is no message is reported unless report is false.
    bool fill(const QByteArray& raw, unsigned int position, bool report = true);

    // The largest message file read. A message closes once it holds 256 KiB
    // of events, so with its last event, its encryption and this file's
    // header it stays far below: a larger file is no message.
    static constexpr qint64 s_MaxFileBytes = 4 * 1024 * 1024;

    QByteArray m_Version;
    QByteArray m_Reserved;
    QByteArray m_GlobalID;
    QByteArray m_Data;
};
