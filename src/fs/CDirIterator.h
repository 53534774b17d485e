// A walk over the entries of a folder that hands out CFileInfo records and
// stops as soon as its thread is asked to stop, so long walks end with a
// shutdown or an interrupted task.
#pragma once

#include "fs/CFileInfo.h"
#include "misc/CPath.h"

#include <QDir>
#include <QDirIterator>

class CDir;

class CDirIterator : public QDirIterator
{
public:
    CDirIterator(const CDir& dir, QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    explicit CDirIterator(const CPath& path, QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    CDirIterator(const CPath& path, QDir::Filters filters,
                 QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    CDirIterator(const CPath& path, const QStringList& nameFilters, QDir::Filters filters = QDir::NoFilter,
                 QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    ~CDirIterator();

    CFileInfo fileInfo() const;
    bool isRunnable() const;

    // Appends folders and other entries to the lists (not cleared first) and
    // sums the sizes of the non-folders. False as soon as the thread is
    // asked to stop; what was found so far stays in the lists.
    bool iterate(QList<CFileInfo>& dirs, QList<CFileInfo>& files, qint64& totalSize);
    bool iterate(QList<CFileInfo>& dirs, QList<CFileInfo>& files);
    bool getSize(qint64& totalSize);
};
