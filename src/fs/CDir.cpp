#include "fs/CDir.h"

#include "core/CTask.h"
#include "fs/CDirIterator.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <unistd.h>

#include <vector>

namespace {

const QDir::Filters kEveryEntry = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Recreates a symbolic link with the same target text, relative or not.
bool copyLink(const CPath& source, const CPath& target)
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(source.toEncodedPathAndName().constData(), buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << source;
        return false;
    }
    buffer[static_cast<size_t>(n)] = '\0';
    if (::symlink(buffer.data(), target.toEncodedPathAndName().constData()) != 0) {
        KL_CRITICAL << CFSErrorInfo::getCurrentErrorString() << source << target;
        return false;
    }
    return true;
}

} // namespace

CDir::CDir(const CPath& path) : CFSInfo(path), QDir(path.absolutePathAndName(false, false)) {}

CDir::CDir(const CPath& path, const QString& nameFilter, QDir::SortFlags sort, QDir::Filters filters)
    : CFSInfo(path), QDir(path.absolutePathAndName(false, false), nameFilter, sort, filters)
{
}

CDir::CDir(const QDir& dir) : CFSInfo(CPath(dir.absolutePath())), QDir(dir) {}

CDir::CDir(const CDir& other) : CFSInfo(CPath(other.absolutePath())), QDir(other) {}

CDir::CDir(const QString& path) : CFSInfo(CPath(path)), QDir(path) {}

CDir& CDir::operator=(const CDir& other)
{
    if (this != &other) {
        QDir::operator=(other);
        CFSInfo::setFileName(CPath(absolutePath()));
    }
    return *this;
}

CDir::~CDir() = default;

void CDir::init(const CPath& path)
{
    CFSInfo::setFileName(path);
}

void CDir::setPath(const CPath& path)
{
    m_Abort.storeRelease(0);
    QDir::setPath(path.absolutePathAndName(false, false));
    CFSInfo::setFileName(CPath(absolutePath()));
}

void CDir::setFileName(const CPath& path)
{
    setPath(path);
}

bool CDir::cd(const CPath& path)
{
    const bool changed = QDir::cd(path.absolutePathAndName(false, false));
    CFSInfo::setFileName(CPath(absolutePath()));
    return changed;
}

bool CDir::cdUp()
{
    const bool changed = QDir::cdUp();
    CFSInfo::setFileName(CPath(absolutePath()));
    return changed;
}

void CDir::processing(const QString&) const {}

void CDir::logFailure(const CPath& path) const
{
    KL_CRITICAL << getUpdatedErrorString() << path;
}

// ---- Listing -----------------------------------------------------------------------

QStringList CDir::entryList(QDir::Filters filters, QDir::SortFlags sort) const
{
    return QDir::entryList(filters, sort);
}

QList<CFileInfo> CDir::entryInfoList(QDir::Filters filters, QDir::SortFlags sort) const
{
    return CFileInfo::fromQFileInfoList(QDir::entryInfoList(filters, sort));
}

QStringList CDir::entryList(const QStringList& names, bool exact, QDir::Filters filters, QDir::SortFlags sort) const
{
    if (!exact)
        return QDir::entryList(names, filters, sort);
    const Qt::CaseSensitivity cs = (filters & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QStringList found;
    for (const QString& entry : QDir::entryList(filters, sort)) {
        for (const QString& name : names) {
            if (QString::compare(entry, name, cs) == 0)
                found.append(entry);
        }
    }
    return found;
}

QList<CFileInfo> CDir::entryInfoList(const QStringList& names, bool exact, QDir::Filters filters,
                                     QDir::SortFlags sort) const
{
    if (!exact)
        return CFileInfo::fromQFileInfoList(QDir::entryInfoList(names, filters, sort));
    const Qt::CaseSensitivity cs = (filters & QDir::CaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QList<CFileInfo> found;
    for (const QFileInfo& entry : QDir::entryInfoList(filters, sort)) {
        const QString entryName = entry.fileName();
        for (const QString& name : names) {
            if (QString::compare(entryName, name, cs) == 0)
                found.append(CFileInfo(entry));
        }
    }
    return found;
}

QFileInfoList CDir::content(const QDir& dir)
{
    return dir.entryInfoList(kEveryEntry, QDir::DirsFirst);
}

QList<CFileInfo> CDir::drives()
{
    return CFileInfo::fromQFileInfoList(QDir::drives());
}

bool CDir::contains(QDir::Filters filters, bool recursive) const
{
    CDirIterator it(CPath(absolutePath()), (filters & ~QDir::Drives) | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    return it.hasNext();
}

// ---- Existence ---------------------------------------------------------------------

bool CDir::exists() const
{
    return QDir::exists();
}

bool CDir::exists(const CPath& name) const
{
    return QDir::exists(name.absolutePathAndName(false, false));
}

bool CDir::exists(Qt::CaseSensitivity cs) const
{
    return CFileInfo(CPath(absolutePath()), false)
        .exists(cs, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool CDir::exists(const CPath& name, Qt::CaseSensitivity cs) const
{
    return CFileInfo(CPath(filePath(name.absolutePathAndName(false, false))), false).exists(cs);
}

// ---- Creation and removal -----------------------------------------------------------

bool CDir::mkdir(const CPath& path) const
{
    if (QDir::mkdir(path.absolutePathAndName(false, false)))
        return true;
    logFailure(path);
    return false;
}

bool CDir::mkpath(const CPath& path) const
{
    if (QDir::mkpath(path.absolutePathAndName(false, false)))
        return true;
    logFailure(path);
    return false;
}

bool CDir::removeEntry(const QFileInfo& entry, bool recursive, bool continueOnError)
{
    // A link goes as a link: what it points to lies outside this folder.
    if (entry.isDir() && !entry.isSymLink())
        return rmdir(CPath(entry.absoluteFilePath()), recursive, continueOnError);
    processing(entry.absoluteFilePath());
    return CFile::remove(CPath(entry.absoluteFilePath()));
}

bool CDir::mkempty(const CPath& path, bool continueOnError)
{
    const QFileInfo folder(path.absolutePathAndName(false, false));
    if (!folder.exists() && !folder.isSymLink())
        return true;
    if (!folder.isDir())
        return false;
    const QFileInfoList entries = content(QDir(path.absolutePathAndName(false, false)));
    for (const QFileInfo& entry : entries) {
        if (isAborted())
            return false;
        if (!removeEntry(entry, true, continueOnError) && !continueOnError)
            return false;
    }
    return true;
}

bool CDir::rmdir(const CPath& path, bool recursive, bool continueOnError)
{
    const QString text = path.absolutePathAndName(false, false);
    const QFileInfo folder(text);
    if (folder.isSymLink()) {
        // Not a folder of ours to empty: only the link goes.
        if (isAborted())
            return false;
        processing(text);
        return CFile::remove(path);
    }
    if (recursive && !mkempty(path, continueOnError) && !continueOnError)
        return false;
    if (isAborted())
        return false;
    processing(text);
    if (!QFileInfo(text).isDir())
        return true;
    if (QDir().rmdir(text))
        return true;
    logFailure(path);
    return false;
}

bool CDir::rmpath(const CPath& path, bool recursive, bool continueOnError) const
{
    if (!recursive) {
        if (QDir::rmpath(path.absolutePathAndName(false, false)))
            return true;
        logFailure(path);
        return false;
    }
    if (path.isRootOnly())
        return true;
    // Nothing there: nothing to remove, and no other folder is touched.
    if (!QFileInfo(path.absolutePathAndName(false, false)).isDir())
        return true;
    CDir dir(path);
    return dir.rmdir(path, true, continueOnError);
}

bool CDir::remove(const CPath& name)
{
    const QString text = name.absolutePathAndName(false, false);
    processing(absoluteFilePath(text));
    if (isAborted())
        return false;
    if (QDir::remove(text))
        return true;
    logFailure(CPath(absoluteFilePath(text)));
    return false;
}

bool CDir::remove(const QStringList& names, QDir::Filters filters, bool recursive, bool continueOnError)
{
    filters |= QDir::NoDotAndDotDot;
    const QDir dir(absolutePath());
    const QFileInfoList entries =
        names.isEmpty() ? dir.entryInfoList(filters, QDir::DirsFirst) : dir.entryInfoList(names, filters, QDir::DirsFirst);
    if (entries.isEmpty())
        return true;
    for (const QFileInfo& entry : entries) {
        if (isAborted())
            return false;
        if (!removeEntry(entry, recursive, continueOnError) && !continueOnError)
            return false;
    }
    return true;
}

bool CDir::remove(QDir::Filters filters, bool recursive, bool continueOnError)
{
    return remove(QStringList(), filters, recursive, continueOnError);
}

bool CDir::copy(const CPath& source, const CPath& target, bool replace, bool continueOnError) const
{
    CDir targetDir(target);
    if (replace && targetDir.exists() && !targetDir.rmdir(target, true, continueOnError) && !continueOnError)
        return false;
    if (isAborted())
        return false;
    if (continueOnError) {
        targetDir.mkpath(target);
    } else if (!targetDir.exists() && !targetDir.mkdir(target)) {
        return false;
    }
    const QDir sourceDir(source.absolutePathAndName(false, false));
    const QDir targetFolder(target.absolutePathAndName(false, false));
    const QFileInfoList entries = content(sourceDir);
    for (const QFileInfo& entry : entries) {
        if (isAborted())
            return false;
        const CPath sourcePath(sourceDir.absoluteFilePath(entry.fileName()));
        const CPath targetPath(targetFolder.absoluteFilePath(entry.fileName()));
        processing(entry.absoluteFilePath());
        bool copied = true;
        if (entry.isSymLink() && entry.isDir())
            copied = copyLink(sourcePath, targetPath);  // never followed: it may lead back up the tree
        else if (entry.isDir())
            copied = copy(sourcePath, targetPath, false, continueOnError);
        else if (entry.isFile())
            copied = CFile::copy(sourcePath, targetPath);
        if (!copied && !continueOnError)
            return false;
    }
    return true;
}

bool CDir::copy(const CPath& target, bool replace, bool continueOnError) const
{
    return copy(CPath(absolutePath()), target, replace, continueOnError);
}

bool CDir::rename(const CPath& oldName, const CPath& newName, bool, bool)
{
    const QString oldText = oldName.absolutePathAndName(false, false);
    processing(absoluteFilePath(oldText));
    CFile file{CPath(filePath(oldText))};
    return file.rename(CPath(filePath(newName.absolutePathAndName(false, false))), false);
}

void CDir::abort()
{
    m_Abort.fetchAndAddOrdered(1);
}

// ---- Moving a tree --------------------------------------------------------------------

bool CDir::moveRecursive(const CPath& source, const CPath& target)
{
    if (target == source || target.isSubPath(source)) {
        KL_CRITICAL << "moveRecursive() target inside source" << source << target;
        return false;
    }
    // The target is removed again on failure: it must hold nothing of
    // anybody else's.
    const QFileInfo targetInfo(target.absolutePathAndName(false, false));
    if ((targetInfo.exists() || targetInfo.isSymLink())
        && !(targetInfo.isDir() && !targetInfo.isSymLink()
             && QDir(targetInfo.absoluteFilePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))) {
        KL_CRITICAL << "moveRecursive() target not empty" << target;
        return false;
    }
    // Hidden and system entries come along; links are carried as links.
    // Anything that cannot be carried (sockets, devices, pipes) is found
    // before a single byte is copied: the source is only removed when all
    // of it arrived.
    qint64 needed = 0;
    {
        CDirIterator it(source, kEveryEntry, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (!it.isRunnable()) {
                KL_CRITICAL << "getSize() failed";
                return false;
            }
            it.next();
            const QFileInfo entry = it.QDirIterator::fileInfo();
            if (entry.isSymLink() || entry.isDir())
                continue;
            if (!entry.isFile()) {
                KL_CRITICAL << "moveRecursive() cannot carry" << CPath(entry.absoluteFilePath());
                return false;
            }
            // The copy writes the bytes as they lie on disk.
            needed += entry.size();
        }
    }
    // The volume is found from the target's parent; missing parents are
    // made by the copy, so ask from the nearest one that exists.
    CPath probe = target;
    while (probe.hasParent() && !probe.parent().isRootOnly()
           && !QFileInfo(probe.parent().absolutePathAndName(false, false)).isDir())
        probe = probe.parent();
    const CFSVolumeInfo volume = CFSVolumeInfo::getVolumeInfoByPath(probe, false);
    if (!volume.isValid() || volume.size() == 0 || volume.freeSize() < needed) {
        KL_CRITICAL << "getVolumeInfoByPath() failed" << (volume.isValid() ? "true" : "false") << volume.size()
                    << needed << volume.freeSize();
        return false;
    }

    bool ok = CDir().mkpath(target);
    if (ok) {
        CDirIterator it(source, kEveryEntry, QDirIterator::Subdirectories);
        while (ok && it.hasNext()) {
            it.next();
            if (CTask::s_AppState.load() != 0) {
                ok = false;
                break;
            }
            const QFileInfo entry = it.QDirIterator::fileInfo();
            const CPath sourcePath(entry.absoluteFilePath());
            CPath targetPath = target;
            targetPath.append(sourcePath.relativeTo(source, Qt::CaseSensitive));
            if (entry.isSymLink()) {
                ok = copyLink(sourcePath, targetPath);
                if (!ok)
                    KL_WARNING << "copy() failed" << sourcePath << targetPath;
            } else if (entry.isDir()) {
                ok = CDir().mkpath(targetPath);
                if (!ok)
                    KL_WARNING << "mkpath() failed" << targetPath;
            } else if (entry.isFile()) {
                ok = CFile::copy(sourcePath, targetPath);
                if (!ok)
                    KL_WARNING << "copy() failed" << sourcePath << targetPath;
            } else {
                // Appeared since the check: it could not be carried.
                KL_WARNING << "copy() failed" << sourcePath << targetPath;
                ok = false;
            }
        }
    } else {
        KL_WARNING << "mkpath() failed" << target;
    }
    if (!ok) {
        CDir().rmdir(target, true, false);
        return false;
    }
    return CDir().rmdir(source, true, false);
}
