#include "fs/CDirIterator.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"

CDirIterator::CDirIterator(const CDir& dir, QDirIterator::IteratorFlags flags)
    : QDirIterator(static_cast<const QDir&>(dir), flags)
{
}

CDirIterator::CDirIterator(const CPath& path, QDirIterator::IteratorFlags flags)
    : QDirIterator(path.absolutePathAndName(false, false), flags)
{
}

CDirIterator::CDirIterator(const CPath& path, QDir::Filters filters, QDirIterator::IteratorFlags flags)
    : QDirIterator(path.absolutePathAndName(false, false), filters, flags)
{
}

CDirIterator::CDirIterator(const CPath& path, const QStringList& nameFilters, QDir::Filters filters,
                           QDirIterator::IteratorFlags flags)
    : QDirIterator(path.absolutePathAndName(false, false), nameFilters, filters, flags)
{
}

CDirIterator::~CDirIterator() = default;

CFileInfo CDirIterator::fileInfo() const
{
    return CFileInfo(QDirIterator::fileInfo());
}

bool CDirIterator::isRunnable() const
{
    return isCurrentThreadRunningNotInteruptRequested();
}

bool CDirIterator::iterate(QList<CFileInfo>& dirs, QList<CFileInfo>& files, qint64& totalSize)
{
    totalSize = 0;
    while (hasNext()) {
        if (!isRunnable())
            return false;
        next();
        const CFileInfo info = fileInfo();
        if (info.isDir()) {
            dirs.append(info);
        } else {
            totalSize += info.size();
            files.append(info);
        }
    }
    return true;
}

bool CDirIterator::iterate(QList<CFileInfo>& dirs, QList<CFileInfo>& files)
{
    while (hasNext()) {
        if (!isRunnable())
            return false;
        next();
        const CFileInfo info = fileInfo();
        if (info.isDir())
            dirs.append(info);
        else
            files.append(info);
    }
    return true;
}

bool CDirIterator::getSize(qint64& totalSize)
{
    totalSize = 0;
    while (hasNext()) {
        if (!isRunnable())
            return false;
        next();
        const CFileInfo info = fileInfo();
        if (!info.isDir())
            totalSize += info.size();
    }
    return true;
}
