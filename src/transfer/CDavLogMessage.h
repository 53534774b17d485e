// One message file of a WebDAV log: "1.0,XX," + global ID + ";" + data, no
// length and no terminator. Only the first ";" ends the header, so the data
// may hold any byte.
#pragma once

#include <QByteArray>

class CDavLogMessage
{
public:
    // The file's bytes; empty when the message cannot be written (no data,
    // or a global ID shorter than 30 bytes).
    static QByteArray serialize(const QByteArray& globalID, const QByteArray& data);
    // Splits a downloaded file; position only names it in the log.
    bool fill(const QByteArray& raw, unsigned int position);

    QByteArray m_Version;
    QByteArray m_Reserved;
    QByteArray m_GlobalID;
    QByteArray m_Data;
};
