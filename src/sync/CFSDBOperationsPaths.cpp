// Local paths of entries and the checks of the raw path and name texts.
//
// Paths and names arrive from other members. CPath normalises what it parses
// ("/a/../b/" becomes "/b/"), so the raw texts are checked before a CPath is
// ever made of them; and a folder link inside the Space (made by any local
// program) would carry a removal or a write to its target outside, so every
// component below the Space root is looked at with lstat.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "kernel/CGlobal.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The components of a Path in database form: the leading and the trailing
// "/" aside, split at "/". ok is false for an empty, "." or ".." component.
QStringList rawComponents(const QString& dbPath, bool& ok)
{
    ok = true;
    if (dbPath == QLatin1String("/"))
        return QStringList();
    QString inner = dbPath;
    if (inner.startsWith(QLatin1Char('/')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char('/')))
        inner.chop(1);
    if (inner.isEmpty()) {
        ok = false; // "//": an empty component
        return QStringList();
    }
    const QStringList parts = inner.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            ok = false;
            break;
        }
    }
    return parts;
}

bool isValidName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')))
        return false;
    return !CPath::isFileNameInvalid(name, false);
}

} // namespace

bool CFSDBOperations::isPathOrFileNameInvalid(const QString& path, const QString& name)
{
    if (path.isEmpty() && name == QLatin1String("/"))
        return false; // the Space root
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return true;
    bool ok = false;
    const QStringList components = rawComponents(path, ok);
    if (!ok)
        return true;
    for (const QString& component : components) {
        if (!isValidName(component))
            return true;
    }
    return !isValidName(name);
}

bool CFSDBOperations::localPathOf(const QString& dbPath, const QString& name, CPath& localPath,
                                  LastComponent lastComponent) const
{
    localPath = CPath();
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CPath root = m_Space->getSpaceRoot();
    if (root.isEmpty()) {
        klPrintAssert("!root.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (dbPath.isEmpty() && name == QLatin1String("/")) {
        localPath = root;
        return true;
    }
    if (isPathOrFileNameInvalid(dbPath, name)) {
        KL_CRITICAL << "refusing the local path of an invalid path or name:" << dbPath << name;
        return false;
    }
    bool ok = false;
    QStringList components = rawComponents(dbPath, ok);
    components.append(name);
    CPath result = root;
    for (const QString& component : components)
        result.append(CPath(QStringList{component}));
    // Every raw component must have become exactly one component.
    if (result.size() != root.size() + components.size() || !result.isSubPath(root)) {
        KL_CRITICAL << "refusing a local path outside the Space folder:" << dbPath << name;
        return false;
    }
    if (!isSafeLocalPath(result, lastComponent))
        return false;
    localPath = result;
    return true;
}

bool CFSDBOperations::localPathOf(const CDBFile& entry, CPath& localPath, LastComponent lastComponent) const
{
    return localPathOf(entry.getPath(), entry.getName(), localPath, lastComponent);
}

bool CFSDBOperations::isSafeLocalPath(const CPath& localPath, LastComponent lastComponent) const
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CPath root = m_Space->getSpaceRoot();
    if (root.isEmpty() || !localPath.isSubPath(root) || localPath.size() <= root.size()) {
        KL_CRITICAL << "refusing a local path outside the Space folder:" << localPath;
        return false;
    }
    const QStringList components = localPath.components(true);
    const QStringList rootComponents = root.components(true);
    CPath walk = root;
    for (int i = rootComponents.size(); i < components.size(); ++i) {
        const QString& component = components.at(i);
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")) {
            KL_CRITICAL << "refusing a local path with a relative component:" << localPath;
            return false;
        }
        walk.append(CPath(QStringList{component}));
        const QByteArray native = QFile::encodeName(walk.absolutePathAndName(false, false));
        struct stat info;
        if (::lstat(native.constData(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return true; // nothing further down exists, so no link either
            KL_CRITICAL << "cannot examine" << walk << "errno" << errno;
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            const bool last = i == components.size() - 1;
            if (last && lastComponent == LC_LinkAllowed)
                return true;
            KL_CRITICAL << "refusing a local path through the symbolic link" << walk;
            return false;
        }
    }
    return true;
}

bool CFSDBOperations::isPathTooLong(const QString& path, const QString& name, bool isDirectory) const
{
    Q_UNUSED(isDirectory) // folders and files share the limits
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return true;
    }
    static const int kMaxName = 255;
    static const int kMaxPath = 4096;
    // Only the entry's own name and the whole path count: the folders above
    // were measured when they themselves were checked.
    if (name.toLocal8Bit().size() > kMaxName)
        return true;
    CPath full = m_Space->getSpaceRoot();
    full.append(CPath(path)).append(CPath(QStringList{name}));
    return full.absolutePathAndName(false, false).toLocal8Bit().size() > kMaxPath;
}

void CFSDBOperations::checkAndCorrectPathInvalid(CDBFile& file) const
{
    CDBFileFlag::Flags flags = file.getFlags();
    if (file.isTrashed()) {
        flags &= ~CDBFileFlag::Flags(CDBFileFlag::NameConflict | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName);
    } else if (isPathTooLong(file.getPath(), file.getName(), file.isDirectory())
               || isPathOrFileNameInvalid(file.getPath(), file.getName())) {
        flags |= CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName;
    } else {
        flags &= ~CDBFileFlag::Flags(CDBFileFlag::InvalidPathName);
    }
    file.setFlags(flags);
}
