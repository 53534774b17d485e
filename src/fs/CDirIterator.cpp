#include "fs/CDirIterator.h"

#include "kernel/CGlobal.h"

CDirIterator::CDirIterator(const CPath& path, const QStringList& nameFilters, QDir::Filters filters,
                           QDirIterator::IteratorFlags flags)
    : m_Path(path)
    , m_NameFilters(nameFilters)
    , m_Filters(filters)
    , m_Flags(flags)
{
}

bool CDirIterator::iterate(QList<CFileInfo>& folders, QList<CFileInfo>& files, long long& totalSize)
{
    totalSize = 0;
    QDirIterator it(m_Path.absolutePathAndName(false, false), m_NameFilters, m_Filters, m_Flags);
    while (it.hasNext()) {
        if (isCurrentThreadRunningInteruptRequested())
            return false;
        it.next();
        const CFileInfo info(it.fileInfo());
        if (info.isDir()) {
            folders.append(info);
        } else {
            files.append(info);
            totalSize += info.size();
        }
    }
    return true;
}
