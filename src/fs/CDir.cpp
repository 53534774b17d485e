#include "fs/CDir.h"

#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

CDir::CDir(const CPath& path)
    : QDir(path.absolutePathAndName(false, false))
{
}

CDir::CDir(const QString& path)
    : QDir(path)
{
}

bool CDir::exists() const
{
    return !path().isEmpty() && QDir::exists();
}

bool CDir::exists(const CPath& path) const
{
    return CFile::exists(path);
}

bool CDir::mkdir(const CPath& path) const
{
    if (::mkdir(path.toEncodedPathAndName().constData(), 0777) == 0)
        return true;
    const int error = errno;
    KL_CRITICAL << "Failed to create folder" << path << ":" << QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool CDir::mkpath(const CPath& path) const
{
    const QString text = path.absolutePathAndName(false, false);
    if (QFileInfo(text).isDir())
        return true;
    if (QDir().mkpath(text) && QFileInfo(text).isDir())
        return true;
    const int error = errno;
    KL_CRITICAL << "Failed to create folder:" << QString::fromLocal8Bit(std::strerror(error)) << path;
    return false;
}

bool CDir::rename(const CPath& from, const CPath& to, bool, bool)
{
    if (CFile::exists(to))
        return false;
    return CFile::rename(from, to);
}

bool CDir::copy(const CPath& target, bool emptyTargetFirst, bool createTarget) const
{
    const CPath source(absolutePath());
    CDir targetDir(target);
    if (emptyTargetFirst && targetDir.exists() && !rmdir(target, true, false))
        return false;
    if (!targetDir.exists() && !(createTarget && mkpath(target)))
        return false;
    bool ok = true;
    const QFileInfoList entries
        = QDir(source.absolutePathAndName(false, false))
              .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        CPath to(target);
        to.append(CPath(entry.fileName()));
        if (entry.isDir() && !entry.isSymLink()) {
            ok = CDir(CPath(entry.absoluteFilePath())).copy(to, false, true) && ok;
        } else {
            if (QFileInfo::exists(to.absolutePathAndName(false, false)))
                QFile::remove(to.absolutePathAndName(false, false));
            if (!QFile::copy(entry.absoluteFilePath(), to.absolutePathAndName(false, false))) {
                KL_CRITICAL << "Failed to copy" << CPath(entry.absoluteFilePath()) << "to" << to;
                ok = false;
            }
        }
    }
    return ok;
}

bool CDir::rmdir(const CPath& path, bool deleteContent, bool ignoreContentErrors) const
{
    const QString text = path.absolutePathAndName(false, false);
    const QFileInfo info(text);
    if (!info.exists() && !info.isSymLink())
        return true;
    bool contentOk = true;
    if (deleteContent) {
        const QFileInfoList entries
            = QDir(text).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir() && !entry.isSymLink())
                contentOk = rmdir(CPath(entry.absoluteFilePath()), true, ignoreContentErrors) && contentOk;
            else
                contentOk = QFile::remove(entry.absoluteFilePath()) && contentOk;
        }
        if (!contentOk && !ignoreContentErrors) {
            KL_CRITICAL << "Failed to empty folder" << path;
            return false;
        }
    }
    if (!QDir().rmdir(text)) {
        KL_CRITICAL << "Failed to remove folder" << path;
        return false;
    }
    return true;
}

bool CDir::cdUp()
{
    return QDir::cdUp();
}

QStringList CDir::entryList(const QStringList& nameFilters, bool exactNames, QDir::Filters filters,
                            QDir::SortFlags sort) const
{
    QStringList names;
    const QList<CFileInfo> infos = entryInfoList(nameFilters, exactNames, filters, sort);
    for (const CFileInfo& info : infos)
        names.append(info.fileName());
    return names;
}

QList<CFileInfo> CDir::entryInfoList(const QStringList& nameFilters, bool exactNames, QDir::Filters filters,
                                     QDir::SortFlags sort) const
{
    QList<CFileInfo> result;
    const QFileInfoList infos = QDir::entryInfoList(exactNames ? QStringList() : nameFilters, filters, sort);
    for (const QFileInfo& info : infos) {
        if (exactNames && !nameFilters.contains(info.fileName()))
            continue;
        result.append(CFileInfo(info));
    }
    return result;
}
