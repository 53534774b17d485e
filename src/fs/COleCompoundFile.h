// Reads legacy office documents (compound binary files) far enough to give
// two times: the modification time of the root storage and the last-save
// time kept in the SummaryInformation property set. The synchroniser uses
// them to tell whether a spreadsheet was changed while it was open.
//
// The bytes come from other members' files, so every count, size and chain
// in them is checked against the size of the file: a broken or hostile file
// gives a prompt false, never a long loop or a large allocation.
#pragma once

#include "fs/CFile.h"

#include <QDateTime>

class COleCompoundFilePrivate;
class QIODevice;

class COleCompoundFile : public CFile
{
public:
    COleCompoundFile();
    explicit COleCompoundFile(const CPath& path);
    ~COleCompoundFile() override;

    COleCompoundFile(const COleCompoundFile&) = delete;
    COleCompoundFile& operator=(const COleCompoundFile&) = delete;

    // Opens the file read-only and reads the header, the allocation tables,
    // the directory and the SummaryInformation stream when there is one. The
    // file is closed again before returning unless keepOpen is set.
    bool load(bool keepOpen = false);
    // The same over a device that is already open for reading (a buffer in
    // memory, for instance); the device is left open.
    bool load(QIODevice& device);

    // In UTC; invalid when the value is not available.
    QDateTime getRootDirModificationTimeStamp() const;
    QDateTime getSummaryInformationLastSaveTimeStamp() const;

protected:
    // For derived readers that bring a private part of their own; the reader
    // takes ownership.
    explicit COleCompoundFile(COleCompoundFilePrivate* d);

private:
    COleCompoundFilePrivate* d;
};
