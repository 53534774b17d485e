#include "core/CPathValidator.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "fs/CDir.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace {

const char* const kSpaceFolder = "SPACEFOLDER";

// A name as long as the longest one the program puts into a Space folder
// (a version or conflict copy): a folder that cannot hold it is too deep.
const QString kProbeName = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA_12345AA");

// Phases in which a Space's name is taken.
bool holdsName(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_ACTIVE:
    case CSpace::P_RECOVER_DELINFS:
    case CSpace::P_RECOVER_BACKUPFS:
    case CSpace::P_USER_LEAVING_ARC:
    case CSpace::P_USER_LEAVING_ARC_DELINFS:
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_USER_LEAVING_DEL:
    case CSpace::P_USER_LEAVING_DEL_DELINFS:
    case CSpace::P_USER_LEFT_DELETE:
    case CSpace::P_USER_LEFT_DELETE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
    case CSpace::P_JOINING_FROM_SNAPSHOT:
    case CSpace::P_RECOVERING_FROM_SNAPSHOT:
    case CSpace::P_PIT_RECOVERED:
    case CSpace::P_CLEANUP_BLOBS:
        return true;
    default:
        return false;
    }
}

bool isInactivePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_USER_LEFT_ARCHIVE || phase == CSpace::P_USER_LEFT_ARCHIVE_DELINFS ||
           phase == CSpace::P_ARCHIVED || phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
}

// Phases in which a Space's folder is in use.
bool holdsFolder(CSpace::Phase phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_ACTIVE:
    case CSpace::P_RECOVER_DELINFS:
    case CSpace::P_RECOVER_BACKUPFS:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
    case CSpace::P_JOINING_FROM_SNAPSHOT:
    case CSpace::P_RECOVERING_FROM_SNAPSHOT:
        return true;
    default:
        return false;
    }
}

bool syncsToFileSystemSetting()
{
    return CSettings::instance()->isSyncToFileSystemSupported();
}

bool samePathText(const CPath& a, const CPath& b)
{
    return QString::compare(a.absolutePathAndName(false, false), b.absolutePathAndName(false, false),
                            Qt::CaseInsensitive) == 0;
}

// The name a message gives a Space folder: its last component, or its root.
QString folderName(const CPath& root)
{
    return root.isRootOnly() ? root.root() : root.name();
}

// The path as the file system leads it: the real path of its nearest
// existing folder (symbolic links resolved) with the components that do not
// exist yet after it. A path through a link to a Space folder then names
// that folder. Empty when nothing of it can be resolved.
CPath linkResolvedPath(const CPath& path)
{
    QStringList rest;
    CPath current = path;
    for (;;) {
        const QFileInfo info(current.absolutePathAndName(false, false));
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return CPath();
            CPath resolved(real);
            for (int i = rest.size() - 1; i >= 0; --i)
                resolved.append(CPath(QStringList{rest.at(i)}));
            return resolved;
        }
        if (!current.hasParent())
            return CPath();
        rest.append(current.name());
        current = current.parent();
    }
}

// The device and inode of every folder on a path that exists, from the path
// itself (or its nearest existing folder) up to the file system's root,
// links followed. `exact` tells whether the first is the path's own. A bind
// mount shows a folder at a second path with the same device and inode.
struct FolderChain
{
    QList<QPair<quint64, quint64>> folders;
    bool exact = false;
};

FolderChain folderChain(const CPath& path)
{
    FolderChain chain;
    CPath current = path;
    bool first = true;
    for (;;) {
        struct stat info;
        const QByteArray native = QFile::encodeName(current.absolutePathAndName(false, false));
        if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            if (chain.folders.isEmpty())
                chain.exact = first;
            chain.folders.append(qMakePair(static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)));
        }
        first = false;
        if (!current.hasParent())
            break;
        current = current.parent();
    }
    return chain;
}

// Whether the path itself is a symbolic link (wherever it leads).
bool isSymbolicLinkPath(const CPath& path)
{
    return !path.isEmpty() && QFileInfo(path.absolutePathAndName(false, false)).isSymLink();
}

// The Spaces in memory, unless there is no Space manager yet (then none).
CSpaceManager* spaceManager()
{
    return CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr;
}

} // namespace

CPathValidator::CPathValidator(const CPath& path, bool isVirtual)
    : m_ParentFolder(path.parent()), m_Name(path.name()), m_Path(path), m_IsVirtual(isVirtual)
{
}

CPathValidator::CPathValidator(const CPath& base, const QString& name, bool isVirtual)
    : m_ParentFolder(base), m_Name(name), m_IsVirtual(isVirtual)
{
    if (!name.isEmpty()) {
        m_Path = base;
        m_Path.append(CPath(name));
    }
}

bool CPathValidator::fail(int code, const QString& message)
{
    m_LastError.code = code;
    m_LastError.message = message;
    return false;
}

QString CPathValidator::spaceText(const char* text)
{
    return tr(text, kSpaceFolder);
}

// ---- Entry operations ------------------------------------------------------------------

bool CPathValidator::checkCreateNewSpace()
{
    return checkValidSpaceFolder(EPS_NotExistingOrEmpty, CTO_Name | CTO_Contains | CTO_Inside | CTO_Equal, 0);
}

bool CPathValidator::checkAcceptInvitation()
{
    return checkValidSpaceFolder(EPS_NotExistingOrEmpty, CTO_Contains | CTO_Inside | CTO_Equal, 0);
}

bool CPathValidator::checkConvertToSpace()
{
    return checkValidSpaceFolder(EPS_ExistingDirectory, CTO_Contains | CTO_Inside | CTO_Equal, 0);
}

bool CPathValidator::checkRelinkSpace(quint32 spaceID)
{
    return checkValidSpaceFolder(EPS_ExistingDirectory, CTO_Contains | CTO_Inside | CTO_Equal, spaceID);
}

bool CPathValidator::checkRestoreSpace(quint32 spaceID)
{
    return checkValidSpaceFolder(EPS_Any, CTO_Contains | CTO_Inside | CTO_Equal, spaceID);
}

bool CPathValidator::checkValidSpaceFolder(EExpectedPathState state, CompareToOther flags, quint32 spaceID)
{
    if (!checkName() || !checkPathLength() || !checkPathAndNameForSpaces(spaceID, flags))
        return false;
    if (!syncsToFileSystemSetting())
        return true;
    // A link as the Space folder would lead the Space into whatever it
    // points to; the Space never follows one there.
    if (isSymbolicLinkPath(m_Path)) {
        if (state == EPS_ExistingDirectory)
            return fail(15, tr("The path is not a directory."));
        return fail(15, spaceText("The Space path references an existing file."));
    }
    if (state == EPS_NotExistingOrEmpty && !checkPathDoesNotExistOrIsEmpty())
        return false;
    if (state == EPS_ExistingDirectory && !checkPathExistsAndIsDir())
        return false;
    return checkSomeKLInternalPathes(CTO_Name | CTO_Contains | CTO_Inside | CTO_Equal, QList<CSetting::ID>()) &&
           checkValidFileSystem();
}

bool CPathValidator::checkSpacesPath(const QList<CSetting::ID>& excluded, bool mustExist)
{
    if (!checkPathLength() || !checkPathAndNameForSpaces(0, CTO_Inside | CTO_Equal) ||
        !checkSomeKLInternalPathes(CTO_Name | CTO_Inside, excluded) || !checkValidFileSystem())
        return false;
    return !mustExist || checkPathExistsAndIsDir();
}

bool CPathValidator::checkDataDir()
{
    return checkPathLength() && checkPathAndNameForSpaces(0, CTO_Name | CTO_Contains | CTO_Inside | CTO_Equal) &&
           checkValidFileSystem();
}

// ---- Name and length -----------------------------------------------------------------

bool CPathValidator::checkName()
{
    if (m_Name.isEmpty())
        return fail(1, spaceText("No Space name specified."));
    if (!checkNameLength())
        return false;
    if (CPath::isFileNameInvalid(m_Name, true))
        return fail(2, spaceText("Invalid Space name."));
    return true;
}

bool CPathValidator::checkNameLength()
{
    if (m_Name.size() > 180 || m_Name.toUtf8().size() > 255)
        return fail(3, spaceText("Space name too long."));
    return true;
}

bool CPathValidator::checkPathLength()
{
    if (!syncsToFileSystemSetting() || m_Path.isEmpty())
        return true;
    CPath probe = m_Path;
    probe.append(CPath(kProbeName));
    if (probe.isTooLong(true))
        return fail(5, spaceText("The Space path is too long."));
    return true;
}

bool CPathValidator::checkLength()
{
    return checkPathLength() && checkNameLength();
}

// ---- Other paths --------------------------------------------------------------------------

bool CPathValidator::comparePaths(const CPath& other, CompareToOther flags, const Error& equalError,
                                  const Error& insideError, const Error& containsError)
{
    if (m_Path.isEmpty())
        return true;
    if (other.isEmpty()) {
        klPrintAssert("!other.isEmpty()", __FILE__, __LINE__);
        return true;
    }
    // As the texts say, then as the file system leads them: a folder
    // reached through a link is the folder it leads to.
    const auto compare = [&](const CPath& path, const CPath& with) {
        if (flags.testFlag(CTO_Equal) && samePathText(path, with))
            return fail(equalError.code, equalError.message);
        if (flags.testFlag(CTO_Inside) && path.isSubPath(with, Qt::CaseInsensitive))
            return fail(insideError.code, insideError.message);
        if (flags.testFlag(CTO_Contains) && with.isSubPath(path, Qt::CaseInsensitive))
            return fail(containsError.code, containsError.message);
        return true;
    };
    if (!compare(m_Path, other))
        return false;
    if (!syncsToFileSystemSetting())
        return true;
    const CPath path = linkResolvedPath(m_Path);
    const CPath with = linkResolvedPath(other);
    if (!path.isEmpty() && !with.isEmpty() && (path != m_Path || with != other) && !compare(path, with))
        return false;
    return compareFolders(other, flags, equalError, insideError, containsError);
}

bool CPathValidator::compareFolders(const CPath& other, CompareToOther flags, const Error& equalError,
                                    const Error& insideError, const Error& containsError)
{
    // As the folders are, whatever their paths say: a folder of the path
    // that is the other folder (a bind mount of it, or a second mount of
    // its disk's part) puts the path inside it, and the other way round.
    const FolderChain mine = folderChain(m_Path);
    const FolderChain theirs = folderChain(other);
    if (mine.folders.isEmpty() || theirs.folders.isEmpty())
        return true;
    if (mine.exact && theirs.exact && mine.folders.first() == theirs.folders.first()) {
        if (flags.testFlag(CTO_Equal))
            return fail(equalError.code, equalError.message);
        if (flags.testFlag(CTO_Inside))
            return fail(insideError.code, insideError.message);
        if (flags.testFlag(CTO_Contains))
            return fail(containsError.code, containsError.message);
        return true;
    }
    if (flags.testFlag(CTO_Inside) && theirs.exact && mine.folders.contains(theirs.folders.first()))
        return fail(insideError.code, insideError.message);
    if (flags.testFlag(CTO_Contains) && mine.exact && theirs.folders.contains(mine.folders.first()))
        return fail(containsError.code, containsError.message);
    return true;
}

bool CPathValidator::checkSomeKLInternalPathes(CompareToOther flags, const QList<CSetting::ID>& excluded)
{
    if (m_Path.isEmpty())
        return true;
    CSettings* settings = CSettings::instance();
    auto setting = [&](CSetting::ID id) { return settings->getSettingAsCPath(id); };
    auto error = [](const QString& message) { return Error{8, message}; };

    // The two standard folders of Spaces may only not be the Space folder
    // itself: Spaces are made inside them.
    if (!excluded.contains(CSetting::SpacesPath) && samePathText(m_Path, setting(CSetting::SpacesPath)))
        return fail(8, spaceText("The folder is currently reserved as the standard path for your Spaces."));
    if (!excluded.contains(CSetting::VirtualFilesystemCache) &&
        samePathText(m_Path, setting(CSetting::VirtualFilesystemCache)))
        return fail(8, spaceText("The folder is currently reserved as the standard path for your virtual Spaces."));

    // The folder of virtual Spaces may lie in the home or data folder; a
    // virtual Space may then lie there too.
    auto adjusted = [&](const CPath& folder) {
        if (!m_IsVirtual)
            return flags;
        if (settings->getVirtualSpacesPath().isSubPath(folder, Qt::CaseInsensitive))
            return flags & ~CompareToOther(CTO_Inside);
        if (excluded.contains(CSetting::VirtualFilesystemCache) && m_Path.isSubPath(folder, Qt::CaseSensitive))
            return flags & ~CompareToOther(CTO_Inside);
        return flags;
    };

    if (!excluded.contains(CSetting::KeldarineHome)) {
        const CPath home = setting(CSetting::KeldarineHome);
        const Error reserved = error(tr("The folder is currently reserved for Keldarine."));
        if (!comparePaths(home, adjusted(home), reserved, reserved,
                          error(tr("The folder contains Keldarine internal data."))))
            return false;
    }
    if (!excluded.contains(CSetting::DataPath)) {
        const CPath data = setting(CSetting::DataPath);
        const Error reserved = error(tr("The folder is currently reserved as the Keldarine Data path."));
        if (!comparePaths(data, adjusted(data), reserved, reserved,
                          error(tr("The folder contains the Keldarine Data path."))))
            return false;
    }

    struct Optional
    {
        CSetting::ID id;
        QString reserved;
        QString contains;
    };
    const QString backup = spaceText("The folder is currently reserved as your server and Space access backup path.");
    const Optional optional[] = {
        {CSetting::NewDataPath, tr("The folder is currently reserved as the new Keldarine Data path."),
         tr("The folder contains the new Keldarine Data path.")},
        {CSetting::CleanupDataPath, tr("The folder is currently reserved as the old Keldarine Data path."),
         tr("The folder contains the old Keldarine Data path.")},
        {CSetting::BackupPath, backup, backup},
    };
    for (const Optional& o : optional) {
        if (excluded.contains(o.id))
            continue;
        const CPath folder = setting(o.id);
        if (folder.isEmpty() || folder.isRootOnly())
            continue;
        if (!comparePaths(folder, flags, error(o.reserved), error(o.reserved), error(o.contains)))
            return false;
    }
    return true;
}

bool CPathValidator::checkPathAndNameForSpaces(quint32 spaceID, CompareToOther flags)
{
    CSpaceManager* manager = spaceManager();
    if (!manager)
        return true;
    const bool sync = syncsToFileSystemSetting();
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        // One read lock at a time, released before the next Space.
        CSpaceUnlocker unlocker(space, space.data());
        if (space->getSpaceID() == spaceID)
            continue;
        const CSpace::Phase phase = space->getPhase();
        if (flags.testFlag(CTO_Name) && holdsName(phase) &&
            QString::compare(m_Name, space->getSpaceName(), Qt::CaseInsensitive) == 0) {
            if (isInactivePhase(phase) || !space->getTransferEnabled(true))
                return fail(4, spaceText("An inactive Space with this name already exists."));
            return fail(4, spaceText("An active Space with this name already exists."));
        }
        if (!sync || !holdsFolder(phase))
            continue;
        for (const CPath& root : {space->getSpaceRoot(), space->getVirtualSpaceRoot()}) {
            const QString name = folderName(root);
            const Error equal{6, spaceText("A Space with this path already exists.")};
            const Error inside{7, spaceText("The Space folder is located in an existing Space \"%1\".").arg(name)};
            const Error contains{7, spaceText("The Space folder contains an existing Space \"%1\".").arg(name)};
            if (!comparePaths(root, flags, equal, inside, contains))
                return false;
        }
    }
    return true;
}

// ---- On disk ----------------------------------------------------------------------------------

bool CPathValidator::checkExists()
{
    if (!CFileInfo(m_Path, false).exists(Qt::CaseSensitive))
        return fail(16, tr("The path does not exist."));
    return true;
}

bool CPathValidator::checkPathExistsAndIsDir()
{
    if (!checkExists())
        return false;
    if (!CFileInfo(m_Path, false).isDir())
        return fail(15, tr("The path is not a directory."));
    return true;
}

bool CPathValidator::checkPathDoesNotExistOrIsEmpty()
{
    if (!syncsToFileSystemSetting())
        return true;
    const CFileInfo info(m_Path, false);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return fail(15, spaceText("The Space path references an existing file."));
    if (CDir(m_Path).contains(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, false))
        return fail(14, spaceText("The Space folder already exists."));
    if (info.exists(Qt::CaseSensitive))
        return true;
    // The folder is there under another case of its name: an empty leftover
    // the new Space may replace, when its parent is the one meant.
    if (CDir(m_ParentFolder).exists(Qt::CaseSensitive) && CDir().rmdir(m_Path, false, false))
        return true;
    return fail(12, spaceText("The Space folder already exists."));
}

bool CPathValidator::checkWriteable(const CPath& folder)
{
    if (m_DontWrite)
        return true;
    QTemporaryFile probe(folder.absolutePathAndName(true, false) + QStringLiteral("_temp.XXXXXX"));
    return probe.open();
}

bool CPathValidator::checkCaseSensitivePath(const CPath& folder)
{
    if (m_DontWrite)
        return true;
    QTemporaryFile probe(folder.absolutePathAndName(true, false) + QStringLiteral("_temp.XXXXXX"));
    if (!probe.open())
        return false;
    return CFileInfo(static_cast<const QFile&>(probe), false).exists(Qt::CaseSensitive);
}

bool CPathValidator::checkValidFileSystem()
{
    if (m_Path.isEmpty())
        return true;
    CPath current = m_Path;
    for (;;) {
        const QFileInfo info(current.absolutePathAndName(false, false));
        if (info.exists() && !info.isFile())
            break;
        const CPath parent = current.parent();
        if (parent == current)
            return fail(9, tr("The volume does not exist."));
        current = parent;
    }
    const QString canonical = QFileInfo(current.absolutePathAndName(false, false)).canonicalFilePath();
    // Asked for an entry inside the folder: a folder that is itself a mount
    // point belongs to the volume mounted there, not to the one below it.
    CPath inside(canonical);
    inside.append(CPath(QStringLiteral("_temp")));
    const CFSVolumeInfo volume = CFSVolumeInfo::getVolumeInfoByPath(inside, false);
    if (canonical.isEmpty() || !volume.isValid())
        return fail(9, tr("Unable to get volume information."));

    const CFSVolumeInfo::DriveType drive = volume.driveType();
    if (drive == CFSVolumeInfo::NetworkDrive) {
        if (volume.fsType() == CFSVolumeInfo::WEBDAV)
            return fail(10, tr("The volume type is not supported."));
        if (!CSettings::instance()->getSettingAsBool(CSetting::EnableNetworkVolumes))
            return fail(10, tr("The network volume is not supported."));
    }
    if (drive == CFSVolumeInfo::UnknownDrive)
        return fail(10, tr("The volume is unknown."));
    if (volume.isReadOnly())
        return fail(10, tr("The volume is not writable."));
    if (!QFileInfo(canonical).isWritable())
        return fail(11, tr("The path is not writable."));
    if (drive == CFSVolumeInfo::FixedDrive || drive == CFSVolumeInfo::RemovableDrive ||
        drive == CFSVolumeInfo::NetworkDrive) {
        const CPath folder(canonical);
        if (!checkWriteable(folder))
            return fail(11, tr("The path is not writable."));
        if (!checkCaseSensitivePath(folder))
            return fail(12, tr("The volume is not case-preserving."));
        return true;
    }
    return fail(10, tr("The volume type is not supported."));
}

// ---- Results -------------------------------------------------------------------------------------

QString CPathValidator::getErrorMsg() const
{
    if (m_Path.isEmpty() || m_LastError.code == 0)
        return m_LastError.message;
    return QStringLiteral("'%1':\n%2").arg(m_Path.absolutePathAndName(false, true), m_LastError.message);
}

QString CPathValidator::getErrorReason() const
{
    if (m_LastError.code != 2)
        return m_LastError.message;
    return m_LastError.message + QLatin1Char(' ') +
           spaceText("A Space name must not contain < > : \" / \\ | ? * or control characters, must not end with a "
                     "blank or a dot, must not look like a short name such as \"ABCDEF~1\" and must not be \".\", "
                     "\"..\", CON, PRN, AUX, NUL, CLOCK$, COM1 to COM9 or LPT1 to LPT9.");
}

bool CPathValidator::isPathValidOnCurrentPlatform(const CPath& path)
{
    return CPath::isRootPath(path.absolutePathAndName(false, false));
}

quint32 CPathValidator::getTargetPathStatus(const CPath& path, quint32 spaceID, quint32* foundSpaceID)
{
    if (CSpaceManager* manager = spaceManager()) {
        CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
        QSharedPointer<CSpace> space;
        while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
            const CSpace::Phase phase = space->getPhase();
            if (!holdsFolder(phase) && phase != CSpace::P_PIT_RECOVERED)
                continue;
            const CPath root = space->getSpaceRoot();
            if (root.isEmpty())
                continue;
            if (path == root || path.isSubPath(root, Qt::CaseInsensitive)) {
                const quint32 found = space->getSpaceID();
                if (foundSpaceID)
                    *foundSpaceID = found;
                return found == spaceID ? 3 : 2;
            }
        }
    }
    CPathValidator validator(path, false);
    return validator.checkExists() ? 1 : 0;
}
