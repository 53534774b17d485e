// Folder rows that entries need: one folder stored with its activity entry,
// and the folders on an entry's path forced into the database from the
// deepest stored one downwards. For changes found on disk the missing rows
// are built from the disk; for every other change they exist in the
// database only until the offline-available task brings them to disk.
#include "sync/CFSDBOperations.h"

#include "core/CSpace.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"

namespace {

const int kForcePathPermissionMask = 0x7077;

int pathPermissions(QFileDevice::Permissions permissions)
{
    return static_cast<int>(permissions) & kForcePathPermissionMask;
}

// The folder rows at one place under the filter that fits the entry.
CDBFileFlag::Filter folderFilter(bool entryTrashed, bool inFS)
{
    if (entryTrashed)
        return inFS ? CDBFileFlag::FF_VisibleTrashedDirectories : CDBFileFlag::FF_TrashedDirectories;
    return inFS ? CDBFileFlag::FF_VisibleDirectoriesNotTrashed : CDBFileFlag::FF_DirectoriesNotTrashed;
}

// Whether the folders CPath made of a path's text (root first, the root
// itself left out) are exactly those the text names: no empty, "." or ".."
// component, nothing dropped or joined on the way.
bool namesItsFoldersLiterally(QString text, const QList<QPair<QString, QString>>& folders)
{
    if (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.isEmpty())
        text = QStringLiteral("/");
    const QString made = folders.isEmpty() ? QStringLiteral("/") : folders.last().first + folders.last().second;
    return text == made;
}

} // namespace

bool CFSDBOperations::createDirectory(CDBFile& target, CDBLog& log, bool inFS)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!target.isDirectory()) {
        klPrintAssert("target.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);

    CDBFile previous;
    if (!createOrUpdateOrReuseDirectory(target, inFS, &previous))
        return false;
    const bool previousVisible = previous.getID() != 0 && previous.isVisible();

    if (!log.isEmpty() && log.getID() == 0) {
        if (previousVisible && log.getType() == CDBLogType::LT_FolderAdded) {
            // The folder was there already: only what changed is news.
            log.setType(CDBLogType::LT_FolderChanged);
            if (static_cast<int>(target.getAttributes()) != static_cast<int>(previous.getAttributes()))
                log.addMeta(CDBLogMetaType::LMT_FileAttributes,
                            static_cast<quint64>(static_cast<int>(target.getAttributes())));
            if (pathPermissions(target.getPermissions()) != pathPermissions(previous.getPermissions()))
                log.addMeta(CDBLogMetaType::LMT_FilePermissions,
                            static_cast<quint64>(pathPermissions(target.getPermissions())));
        }
        log.addMeta(CDBLogMetaType::LMT_FileID, target.getID());
        if (!log.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }

    if (!target.isTrashed() && !checkAndHandleNameConflict(target, log))
        return false;

    if (previousVisible
        && !handlePermissionAndAttributeChange(
            target, QFileDevice::Permissions(pathPermissions(previous.getPermissions())), previous.getAttributes()))
        return false;

    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    signalPathChanged(target, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::forcePath(CDBFile& file, bool inFS, bool includeSelf)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    QString forced = file.getPath();
    if (includeSelf && file.isDirectory()) {
        if (!forced.endsWith(QLatin1Char('/')))
            forced += QLatin1Char('/');
        forced += file.getName();
    }
    QList<QPair<QString, QString>> pairs = CPath(forced).decomposed(true, true, true, false);
    if (!namesItsFoldersLiterally(forced, pairs)) {
        // CPath has normalised the text ("/a/../../x/" reads as "/x/"): its
        // folders are not those the text names, and rows made of them would
        // put ordinary folders where the sender never meant any. The entry
        // stays where no folder leads to, as one that cannot exist on disk.
        KL_WARNING << "no folders forced for the invalid path" << forced;
        file.setFlag(CDBFileFlag::InvalidPathName, true);
        file.setFlag(CDBFileFlag::Virtual, true);
        return KL_EXIT_PROCESSING(Skip);
    }
    if (pairs.isEmpty())
        return KL_EXIT_PROCESSING(Skip);

    const QPair<QString, QString> parentPair = pairs.last();
    const bool trashed = file.isTrashed();
    const CDBFileFlag::Filter filter = folderFilter(trashed, inFS);
    QList<CDBFile> toCreate;
    CDBFile parentDir;
    bool hasParentDir = false;
    bool found = false;

    while (isRunnable() && !pairs.isEmpty() && !found) {
        const QPair<QString, QString> pair = pairs.takeLast();
        bool ok = false;
        QList<CDBFile> rows = CDBFile::getEntries(file.getSpaceID(), pair.first, pair.second, filter, &ok);
        if (!(ok && rows.size() <= 1)) {
            klPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }

        CDBFile dir;
        if (!rows.isEmpty()) {
            dir = rows.first();
            if (dir.isVisible()) {
                found = true;
            } else {
                dir.setCurrentVersionIDInFS(0);
                dir.setFSID(0);
                dir.setFlag(CDBFileFlag::Visible, true);
            }
        } else if (!inFS || trashed) {
            dir = mkDefaultDirToForce(file, pair.first, pair.second);
            KL_LOG << "force default dir: " << dir;
            // The same folder in the other trash state (or, for a trashed
            // entry found on disk, the live folder) lends its metadata.
            const CDBFileFlag::Filter modelFilter =
                inFS ? CDBFileFlag::FF_VisibleNonVirtualDirectoriesNotTrashed
                     : (trashed ? CDBFileFlag::FF_DirectoriesNotTrashed : CDBFileFlag::FF_TrashedDirectories);
            const QList<CDBFile> models =
                CDBFile::getEntries(file.getSpaceID(), pair.first, pair.second, modelFilter, &ok);
            if (!(ok && models.size() <= 1)) {
                klPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (!models.isEmpty()) {
                const CDBFile& model = models.first();
                dir.setCreateTimeDouble(model.getCreateTimeDouble());
                dir.setCreatorID(model.getCreatorID());
                dir.setAttributes(model.getAttributes());
                dir.setPermissions(mirrorOwnerPermissions(model.getPermissions()));
                KL_LOG << "force identic trashed/untrashed dir: " << model;
            }
        } else {
            // A folder the archiver needs: take it from the disk when it is
            // there. A place that cannot be reached safely counts as absent.
            CPath local;
            const bool onDisk = localPathOf(pair.first, pair.second, local)
                                && CFileInfo(local, false).exists(Qt::CaseSensitive)
                                && CFileInfo(local, false).isDir();
            if (onDisk) {
                const CFSVolumeInfo volume = m_Space->getVolumeInfo();
                if (!dirFromFS(CFileRecord(CFileInfo(local, false), m_Space->getSpaceRoot(), &volume), dir)) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return KL_EXIT_PROCESSING(Error);
                }
                KL_LOG << "force using existing dir in fs: " << dir;
            } else {
                dir = mkDefaultDirToForce(file, pair.first, pair.second);
                KL_LOG << "force default dir: " << dir;
            }
        }

        if (!hasParentDir) {
            parentDir = dir;
            hasParentDir = true;
        }
        if (!found)
            toCreate.prepend(dir);
    }

    for (CDBFile& dir : toCreate) {
        CDBLog noLog;
        if (!createDirectory(dir, noLog, inFS)) {
            KL_CRITICAL << "failed to force dir" << dir.toString();
            return false;
        }
        if (dir.getPath() == parentPair.first && dir.getName() == parentPair.second) {
            parentDir = dir;
            hasParentDir = true;
        }
        signalPathChanged(dir, MaybeStore);
    }

    if (hasParentDir) {
        if (parentDir.isVirtual())
            file.setFlag(CDBFileFlag::Virtual, true);
        if (parentDir.isOfflineAvailable())
            file.setFlag(CDBFileFlag::OfflineAvailable, true);
        if (parentDir.getFlags().testFlag(CDBFileFlag::InvalidPathName)) {
            file.setFlag(CDBFileFlag::InvalidPathName, true);
            file.setFlag(CDBFileFlag::Virtual, true);
        }
    }

    if (!inFS)
        m_ScheduleOfflineAvailableTask = true;
    return KL_EXIT_PROCESSING(Success);
}
