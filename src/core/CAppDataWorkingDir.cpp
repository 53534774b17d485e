#include "core/CAppDataWorkingDir.h"

#include "kernel/CGlobal.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

const QDir::Filters kListFilter = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;

QString text(const CPath& path)
{
    return path.absolutePathAndName(false, false);
}

} // namespace

CAppDataWorkingDir::CAppDataWorkingDir(QObject* parent)
    : QObject(parent)
{
}

QStringList CAppDataWorkingDir::listEntries(const CPath& folder)
{
    return QDir(text(folder)).entryList(kListFilter, QDir::NoSort);
}

QStorageInfo CAppDataWorkingDir::volumeOf(const CPath& path)
{
    CPath existing = path;
    while (!existing.isEmpty() && !QFileInfo::exists(text(existing)) && existing.hasParent())
        existing = existing.parent();
    return QStorageInfo(text(existing));
}

qint64 CAppDataWorkingDir::initProgress(const QStringList& names, bool includeHidden, bool recursive)
{
    m_Current = 0;
    m_Maximum = 0;
    const QDir folder(text(m_Path));
    if (!folder.exists())
        return -1;
    QDir::Filters filter = kListFilter;
    if (includeHidden)
        filter |= QDir::Hidden;
    qint64 bytes = 0;
    const QFileInfoList entries = folder.entryInfoList(filter, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (!names.isEmpty() && !names.contains(entry.fileName()))
            continue;
        ++m_Maximum;
        if (entry.isDir() && !entry.isSymLink()) {
            if (!recursive)
                continue;
            QDirIterator it(entry.absoluteFilePath(), filter | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++m_Maximum;
                if (it.fileInfo().isFile())
                    bytes += it.fileInfo().size();
            }
        } else {
            bytes += entry.size();
        }
    }
    return bytes;
}

void CAppDataWorkingDir::step(const QString& path)
{
    ++m_Current;
    emit progress(qMin(m_Current, m_Maximum), m_Maximum, path);
}

bool CAppDataWorkingDir::copyFile(const CPath& source, const CPath& target)
{
    const QString from = text(source);
    const QString to = text(target);
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        KL_CRITICAL << "copy target exists:" << to;
        return false;
    }
    QFile file(from);
    if (!file.copy(to)) {
        KL_CRITICAL << "failed to copy" << from << "to" << to << file.errorString();
        return false;
    }
    return true;
}

bool CAppDataWorkingDir::copy(const CPath& target)
{
    return copyFolder(text(m_Path), text(target));
}

bool CAppDataWorkingDir::copyFolder(const QString& source, const QString& target)
{
    if (isAborted())
        return false;
    if (!QFileInfo(target).isDir() && !QDir().mkdir(target)) {
        KL_CRITICAL << "failed to create folder" << target;
        return false;
    }
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (isAborted())
            return false;
        const QString to = target + QLatin1Char('/') + entry.fileName();
        step(entry.absoluteFilePath());
        if (entry.isDir() && !entry.isSymLink()) {
            if (!copyFolder(entry.absoluteFilePath(), to))
                return false;
        } else if (!copyFile(CPath(entry.absoluteFilePath()), CPath(to))) {
            return false;
        }
    }
    return true;
}

bool CAppDataWorkingDir::removeEntry(const QString& path)
{
    if (isAborted())
        return false;
    const QFileInfo info(path);
    step(path);
    if (info.isDir() && !info.isSymLink()) {
        const QFileInfoList entries =
            QDir(path).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            if (!removeEntry(entry.absoluteFilePath()))
                return false;
        }
        if (!QDir().rmdir(path)) {
            KL_WARNING << "failed to remove folder" << path;
            return false;
        }
        return true;
    }
    if (!QFile::remove(path)) {
        KL_WARNING << "failed to remove file" << path;
        return false;
    }
    return true;
}

bool CAppDataWorkingDir::remove(const QStringList& names)
{
    const QDir folder(text(m_Path));
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (isAborted())
            return false;
        if (!names.contains(entry.fileName()))
            continue;
        if (!removeEntry(entry.absoluteFilePath()))
            return false;
    }
    return true;
}

bool CAppDataWorkingDir::rmdir(const CPath& folder)
{
    return QDir().rmdir(text(folder));
}
