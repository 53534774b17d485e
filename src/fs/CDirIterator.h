// A walk over the entries of a folder that stops when the thread is asked to.
#pragma once

#include "fs/CFileInfo.h"
#include "misc/CPath.h"

#include <QDir>
#include <QDirIterator>

class CDirIterator
{
public:
    CDirIterator(const CPath& path, const QStringList& nameFilters, QDir::Filters filters,
                 QDirIterator::IteratorFlags flags);

    // Appends folders and files to the lists and sums the files' sizes (set
    // to 0 first). False as soon as the thread has been asked to stop; the
    // lists then hold what was found so far.
    bool iterate(QList<CFileInfo>& folders, QList<CFileInfo>& files, long long& totalSize);

private:
    CPath m_Path;
    QStringList m_NameFilters;
    QDir::Filters m_Filters;
    QDirIterator::IteratorFlags m_Flags;
};
