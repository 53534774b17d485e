// Where a local or imported file becomes a version: the content is compared
// with the versions already stored and becomes a new version, an old one
// that came back, a known one, or the completion of a delayed version. Small
// blobs go into the version cache before the transaction that records them,
// large ones after it, so that copying never happens under the database lock.
//
// A content difference always makes a new version: the size and fingerprint
// of a version that was sent are never rewritten from the disk, since they
// must keep matching the blob here and on the server. Only a delayed
// version, which was never sent, takes the disk's size when it is completed.
#include "sync/CFSDBOperations.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CFileRecord.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Blobs up to this size are stored before the transaction.
const qint64 kLargestBlobBeforeCommit = 52428799;
const int kVersionPermissionMask = 0x7077;

int versionPermissions(QFileDevice::Permissions permissions)
{
    return static_cast<int>(permissions) & kVersionPermissionMask;
}

// Only a regular file is read as an import: a FIFO or a device would block
// the task, a folder is no version.
bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// An activity entry of the local member for the current Space.
CDBLog localEntry(unsigned int spaceID, const CMember& member, CDBLogType::LogType type, const QDateTime& time,
                  const CDBLog& parentLog, const CDBFile& file)
{
    CDBLog entry;
    entry.setSpaceID(spaceID);
    entry.setTimestamp(time);
    entry.setType(type);
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    entry.setParentLogID(parentLog.getID());
    entry.setDetailString(0, file.getPath());
    entry.setDetailString(1, file.getName());
    return entry;
}

} // namespace

bool CFSDBOperations::createFileVersion(CDBFile& targetFile, CDBVersion& version, CDBInbox& inbox,
                                        bool& delayCreateBlob, const QString& importPathAndName,
                                        const QString& comment)
{
    // 1. Checks.
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (targetFile.isDirectory()) {
        klPrintAssert("!targetFile.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool inboxEmpty = inbox == CDBInbox::s_Empty;
    if (!(inboxEmpty || inbox.isValid(true))) {
        klPrintAssert("inbox.isEmpty() || inbox.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool isImport = !importPathAndName.isEmpty();
    const bool delayRequested = delayCreateBlob;
    if (isImport && !isRegularFile(importPathAndName)) {
        KL_CRITICAL << "import source is not a regular file:" << importPathAndName;
        return KL_EXIT_PROCESSING(Error);
    }

    // 2. The file already stored for the target.
    bool ok = false;
    CDBFile existingFile;
    bool hasExisting = false;
    if (targetFile.getID() != 0) {
        existingFile = CDBFile::getEntryByID(targetFile.getID(), &ok);
        hasExisting = ok;
    } else if (isImport && !targetFile.getGlobalID().isEmpty()) {
        existingFile = CDBFile::getEntryByGlobalID(targetFile.getGlobalID(), &ok);
        hasExisting = ok && existingFile.getID() != 0;
    } else {
        const QList<CDBFile> rows = CDBFile::getEntries(
            targetFile.getSpaceID(), targetFile.getPath(), targetFile.getName(),
            targetFile.isTrashed() ? CDBFileFlag::FF_VisibleTrashedFiles
                                   : CDBFileFlag::FF_VisibleNonVirtualFilesNotTrashed,
            &ok);
        hasExisting = ok && !rows.isEmpty();
        if (hasExisting)
            existingFile = rows.first();
    }
    if (!(ok && (!hasExisting || existingFile.isValid()))) {
        klPrintAssert("ok && (existingFile.isEmpty() || existingFile.isValid())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // The disk path of the content, confined to the Space folder for a file
    // of the Space.
    CPath sourcePath;
    if (isImport) {
        sourcePath = CPath(importPathAndName);
    } else if (!localPathOf(hasExisting ? existingFile : targetFile, sourcePath)) {
        KL_CRITICAL << "refusing a local path outside the Space folder:" << targetFile.getPath()
                    << targetFile.getName();
        return KL_EXIT_PROCESSING(Error);
    }

    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    bool newFile = !hasExisting;
    bool newVersion = !hasExisting;
    bool delayedFile = false;
    bool identical = false;
    bool currentInFSChanged = false;
    bool currentChanged = false;
    bool permissionsChanged = false;
    bool attributesChanged = false;
    CDBVersion parentVersion;
    CDBVersion currentVersionInFS;
    CDBVersion currentVersion;
    CDBVersion matchingVersion;
    CDBVersion delayedVersion;
    int versionCount = 0;
    // A copy the program itself took off the disk and that stayed (a stop
    // before it went, a failed write-back): recorded on disk again, with
    // nothing announced, for it is no change of the user's.
    bool ownCopyBack = false;

    if (hasExisting) {
        // 4. The disk record and the stored versions.
        if (!existingFile.isVisible()) {
            klPrintAssert("existingFile.isVisible()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (existingFile.isVirtual()) {
            klPrintAssert("!existingFile.isVirtual()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        const CFileRecord disk = isImport
                                     ? CFileRecord(CFileInfo(sourcePath, false), &volume)
                                     : CFileRecord(CFileInfo(sourcePath, false), m_Space->getSpaceRoot(), &volume);
        const QList<CDBVersion> versions =
            CDBVersion::getEntriesDesc(existingFile.getID(), CDBVersionFlag::VF_NotDeleted, &ok);
        if (!(ok && versions.size() >= 1)) {
            klPrintAssert("(ok && versions.size() >= 1)", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        versionCount = versions.size();
        bool hasParent = false;
        bool hasMatching = false;

        // 5. Walk the versions, newest first.
        for (const CDBVersion& v : versions) {
            if (!hasParent) {
                parentVersion = v;
                hasParent = true;
            }
            const bool isCurrentInFS = v.getID() == existingFile.getCurrentVersionIDInFS();
            const bool isDelayedParent = delayedVersion.getID() != 0 && v.getID() == delayedVersion.getParentVersionID();
            if (isCurrentInFS) {
                parentVersion = v;
                currentVersionInFS = v;
            }
            if (v.getID() == existingFile.getCurrentVersionID()) {
                if (existingFile.getCurrentVersionIDInFS() == 0)
                    parentVersion = v;
                currentVersion = v;
                if (isDelayedParent)
                    parentVersion = v;
            } else if (isDelayedParent) {
                parentVersion = v;
            }

            if (v.getResourceID().isEmpty()) {
                // A delayed version: at most one, and it is the one on disk.
                if (delayedVersion.getID() != 0)
                    klPrintAssert("delayedVersion.isEmpty()", __FILE__, __LINE__);
                if (!isCurrentInFS)
                    klPrintAssert("v.getID() == currentVersionInFS.getID()", __FILE__, __LINE__);
                delayedVersion = v;
                continue;
            }

            if (!hasMatching || (!isImport && isCurrentInFS && isDelayedParent)) {
                const CFileRecord stored = CFileRecord::fromDB(existingFile, v, &volume);
                const bool equal = CFileRecord::isEqualContent(disk, stored, &ok);
                if (!ok) {
                    if (delayRequested)
                        return KL_EXIT_PROCESSING(Delay);
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return KL_EXIT_PROCESSING(Error);
                }
                if (equal) {
                    matchingVersion = v;
                    hasMatching = true;
                    identical = CFileRecord::isIdentic(disk, stored, true, &ok);
                    if (!ok) {
                        klPrintAssert("ok", __FILE__, __LINE__);
                        return KL_EXIT_PROCESSING(Error);
                    }
                }
                // Other content is a new version, even within the same
                // second: the stored version is never rewritten.
            }
        }

        ownCopyBack = !isImport && hasMatching && existingFile.getCurrentVersionIDInFS() == 0
                      && existingFile.getFSID() != 0 && existingFile.getFSID() == disk.getFSID();

        // 6. What the content is.
        if (hasMatching) {
            version = matchingVersion;
            if (delayedVersion.getID() != 0) {
                if (!deleteDelayedFileVersion(existingFile, delayedVersion, versionCount == 1, false))
                    return false;
            }
            currentInFSChanged = existingFile.getCurrentVersionIDInFS() != version.getID();
            currentChanged = existingFile.getCurrentVersionID() != version.getID();
            if (!currentInFSChanged && !currentChanged && identical) {
                targetFile = existingFile;
                return KL_EXIT_PROCESSING(Skip);
            }
            newVersion = false;
            delayedFile = false;
        } else if (delayedVersion.getID() != 0) {
            version = delayedVersion;
            version.setCreateTimeDouble(disk.getModifyTimeDouble());
            version.setSize(disk.getSize());
            KL_WARNING << "delayed file version detected" << existingFile;
            identical = versionCount == 1;
            const unsigned int delayedParentID = delayedVersion.getParentVersionID();
            if (delayedParentID == 0) {
                parentVersion = CDBVersion();
            } else if (parentVersion.getID() != delayedParentID) {
                parentVersion = CDBVersion::getEntryByID(delayedParentID, &ok);
                if (!ok) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return KL_EXIT_PROCESSING(Error);
                }
            }
            delayedFile = true;
            newVersion = false;
        } else {
            newVersion = true;
            delayedFile = false;
            identical = false;
        }
        if (!(delayedFile || newFile || parentVersion.getID() != 0)) {
            klPrintAssert("isDelayedFile || isNewFile || !parentVersion.isEmpty()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (newVersion && !delayedFile)
            version.setParentVersionID(parentVersion.getID());

        // 7. The target's metadata into the stored row.
        permissionsChanged =
            versionPermissions(targetFile.getPermissions()) != versionPermissions(existingFile.getPermissions());
        attributesChanged =
            static_cast<int>(targetFile.getAttributes()) != static_cast<int>(existingFile.getAttributes());
        if (!ownCopyBack) {
            existingFile.setPermissions(mirrorOwnerPermissions(targetFile.getPermissions()));
            existingFile.setAttributes(targetFile.getAttributes());
        }
        if (!isImport && !existingFile.isTrashed())
            existingFile.setFSID(targetFile.getFSID());
        targetFile = existingFile;
    }
    const bool fileIsNew = newFile || (delayedFile && versionCount == 1);

    // 8. Small blobs (and every import and delayed completion) before the
    // transaction.
    const bool archivedBefore = version.getFlags().testFlag(CDBVersionFlag::Archived);
    bool blobAttempted = false;
    const bool storeNow = isImport ? (newVersion || delayedFile)
                                   : ((version.getSize() <= kLargestBlobBeforeCommit && newVersion) || delayedFile);
    if (!delayCreateBlob && storeNow) {
        blobAttempted = true;
        if (!importBlob(targetFile, version, sourcePath)) {
            if (isImport || m_Status != Delay)
                return false;
            delayCreateBlob = true;
        }
    }

    // 9. The local member for the activity entries.
    CMember member;
    if (!m_Space->getLocalMember(member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const unsigned int spaceID = m_Space->getSpaceID();

    // 10. The rows, entries and events in one transaction.
    CDBLog parentLog;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);

        if (isImport && !forcePath(targetFile, false, false))
            return false;

        if (newFile) {
            targetFile.setID(0);
            if (!targetFile.commitDB())
                return KL_EXIT_PROCESSING(Error);
            version.setFileID(targetFile.getID());
            if (isImport && targetFile.getFlags().testFlag(CDBFileFlag::InvalidPathName)) {
                if (!m_CurrentEvent.m_Header.isGuiOrApiEvent()) {
                    klPrintAssert("m_Event.header.isGuiOrApiEvent()", __FILE__, __LINE__);
                    return KL_EXIT_PROCESSING(Error);
                }
                CDBLog invalid = localEntry(spaceID, member, CDBLogType::LT_FilePathInvalid,
                                            m_CurrentEvent.getEventTimeStamp(), parentLog, targetFile);
                invalid.addMeta(CDBLogMetaType::LMT_FileID, targetFile.getID());
                if (!invalid.insert()) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return KL_EXIT_PROCESSING(Error);
                }
                parentLog = invalid;
            }
        }

        if (newVersion || delayedFile) {
            version.setFileID(targetFile.getID());
            if (!blobAttempted || delayCreateBlob) {
                // Without its blob the version stays delayed; it is sent
                // when the blob is stored.
                if (!version.commitDB())
                    return KL_EXIT_PROCESSING(Error);
            } else if (!sendCreateFileVersionEvent(fileIsNew, targetFile, version, parentVersion, parentLog, comment,
                                                   QStringList())) {
                return false;
            }
            if (newVersion && !isImport)
                targetFile.setCurrentVersionIDInFS(version.getID());
        } else if (ownCopyBack) {
            KL_INFO << "a local copy taken off by this program stayed, recorded on disk again:"
                    << targetFile.getPath() << targetFile.getName();
            targetFile.setCurrentVersionIDInFS(version.getID());
        } else if (currentInFSChanged || currentChanged) {
            const unsigned int previousCurrent = targetFile.getCurrentVersionID();
            if (isImport)
                targetFile.setCurrentVersionID(version.getID());
            else
                targetFile.setCurrentVersionIDInFS(version.getID());
            CEvent event = makeSetCurrentFileVersionEvent(version, getEventGroupGlobalID(), QList<CDBVersion>());
            CDBLog entry = localEntry(spaceID, member, CDBLogType::LT_FileCurrentVersionChanged,
                                      event.getEventTimeStamp(), parentLog, targetFile);
            entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            entry.addMeta(CDBLogMetaType::LMT_CurrentVersionID, previousCurrent);
            if (!entry.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            event.m_Header.setLogID(entry.getID());
            if (!insertEventOut(event))
                return false;
            parentLog = entry;
        }

        if ((permissionsChanged || attributesChanged) && !ownCopyBack) {
            CEvent event(CEventType::ET_SetFileData);
            event.m_Header.initHeader(targetFile.getSpaceID());
            event.m_Header.setEventGroupGlobalID(getEventGroupGlobalID());
            event.m_SetFileDataEvent.setFileGlobalID(targetFile.getGlobalID());
            event.m_SetFileDataEvent.setAttributes(targetFile.getAttributes());
            event.m_SetFileDataEvent.setPermissions(
                QFileDevice::Permissions(versionPermissions(targetFile.getPermissions())));
            CDBLog entry = localEntry(spaceID, member, CDBLogType::LT_FileChanged, event.getEventTimeStamp(),
                                      parentLog, targetFile);
            entry.addMeta(CDBLogMetaType::LMT_FileID, targetFile.getID());
            if (attributesChanged)
                entry.addMeta(CDBLogMetaType::LMT_FileAttributes,
                              static_cast<quint64>(static_cast<int>(targetFile.getAttributes())));
            if (permissionsChanged)
                entry.addMeta(CDBLogMetaType::LMT_FilePermissions,
                              static_cast<quint64>(versionPermissions(targetFile.getPermissions())));
            if (!entry.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            event.m_Header.setLogID(entry.getID());
            if (!insertEventOut(event))
                return false;
            parentLog = entry;
        }

        if (!targetFile.commitDB())
            return KL_EXIT_PROCESSING(Error);
        if (newFile && !targetFile.isTrashed() && !checkAndHandleNameConflict(targetFile, parentLog))
            return false;
        if (!inboxEmpty) {
            inbox.setUploadCount(inbox.getUploadCount() + 1);
            inbox.setUploadSize(inbox.getUploadSize() + version.getSize());
            if (!inbox.commitDB())
                return KL_EXIT_PROCESSING(Error);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }

    // 11. Announce.
    signalPathChanged(targetFile, MaybeStore);
    if (version.getFlags().testFlag(CDBVersionFlag::Archived) == archivedBefore)
        signalVersionChanged(version, MaybeStore);
    else
        signalVersionArchivedChanged(version);

    // 12. Large blobs after the commit. The version stays delayed until its
    // blob is stored, and the caller must know that it is.
    if (!isImport && !delayCreateBlob && !blobAttempted && newVersion
        && version.getSize() > kLargestBlobBeforeCommit) {
        const bool archivedNow = version.getFlags().testFlag(CDBVersionFlag::Archived);
        const CDBVersion committed = version;
        if (!importBlob(targetFile, version, sourcePath)
            || !sendCreateFileVersionEvent(fileIsNew, targetFile, version, parentVersion, parentLog, comment,
                                           QStringList())) {
            KL_WARNING << "storing the blob failed, the version stays delayed:" << version.toString();
            version = committed;
            delayCreateBlob = true;
            return KL_EXIT_PROCESSING(Delay);
        }
        if (version.getFlags().testFlag(CDBVersionFlag::Archived) == archivedNow)
            signalVersionChanged(version, MaybeStore);
        else
            signalVersionArchivedChanged(version);
    }

    // 13. Imports: the folders and the content reach the disk later.
    if (isImport) {
        if (newVersion || delayedFile)
            m_ScheduleOfflineAvailableTask = true;
        emit fileVersionImported(targetFile.getID(), targetFile.getName(), importPathAndName);
    }
    return KL_EXIT_PROCESSING(Success);
}
