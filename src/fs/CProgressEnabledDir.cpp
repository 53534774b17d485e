#include "fs/CProgressEnabledDir.h"

#include "fs/CDirIterator.h"
#include "kernel/CGlobal.h"

CProgressEnabledDir::CProgressEnabledDir(const CPath& path) : CDir(path) {}

CProgressEnabledDir::CProgressEnabledDir(const CPath& path, const QString& nameFilter, QDir::SortFlags sort,
                                         QDir::Filters filters)
    : CDir(path, nameFilter, sort, filters)
{
}

CProgressEnabledDir::CProgressEnabledDir(const QDir& dir) : CDir(dir) {}

CProgressEnabledDir::CProgressEnabledDir(const CDir& dir) : CDir(dir) {}

CProgressEnabledDir::~CProgressEnabledDir() = default;

qint64 CProgressEnabledDir::initProgress(QStringList patterns, QDir::Filters filters, bool recursive)
{
    QList<CFileInfo> dirs;
    QList<CFileInfo> files;
    CDirIterator it(CPath(absolutePath()), filters,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    if (!it.iterate(dirs, files)) {
        m_Pending.clear();
        m_Total = 0;
        return -1;
    }
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    QList<QRegExp> expressions;
    for (const QString& pattern : patterns)
        expressions.append(QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard));

    m_Pending.clear();
    for (const CFileInfo& dir : dirs)
        addToSetIfMatch(m_Pending, expressions, dir.absoluteFilePath());
    // Only what is registered counts, each file with the one size it has.
    qint64 size = 0;
    for (const CFileInfo& file : files) {
        if (addToSetIfMatch(m_Pending, expressions, file.absoluteFilePath()))
            size += file.size();
    }
    KL_ASSERT(size >= 0);
    m_Total = m_Pending.size();
    return size;
}

void CProgressEnabledDir::processing(const QString& path) const
{
    m_Pending.remove(path);
    emit progress(m_Total - m_Pending.size(), m_Total, path);
}

bool addToSetIfMatch(QSet<QString>& set, const QList<QRegExp>& patterns, const QString& path)
{
    for (const QRegExp& pattern : patterns) {
        if (pattern.indexIn(path) >= 0) {
            set.insert(path);
            return true;
        }
    }
    return false;
}
