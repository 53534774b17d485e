// New file versions: those of other members and this device's own read back
// from the log, and local files imported from outside the Space.
//
// Conflicts are decided by the rows alone: a version made on top of one that
// is no longer current marks both; a new incoming version always becomes the
// current one, and an event for a version already here changes nothing.
// Every row, the conflict marks and the activity entries of one event are
// written in one transaction, so a failed event leaves nothing half-marked
// to be misread when it is applied again.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBAPI.h"
#include "db/CDBInbox.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"

#include <QFile>

#include <sys/stat.h>

namespace {

bool isEmptyRow(const CDBFile& file)
{
    return file == CDBFile::s_Empty;
}

bool isEmptyRow(const CDBVersion& version)
{
    return version == CDBVersion::s_Empty;
}

// A global device ID attribute; when empty, the event's creator after the
// assertion "false" (only where asked).
QByteArray actingDeviceID(const QByteArray& attribute, const CEvent& event, bool assertWhenEmpty)
{
    if (!attribute.isEmpty())
        return attribute;
    if (assertWhenEmpty)
        klPrintAssert("false", __FILE__, __LINE__);
    return membership::creatorGlobalID(event).toLatin1();
}

// The path of a new row. The view reads it in its normalised form, in which
// "/a/../../x/" is "/x/"; a text that is not a plain path as sent is kept as
// sent, so that the row is marked as one that cannot exist on disk, as every
// member's client marks it.
QString eventPath(const CEvent& event, const QString& normalised, const QString& name)
{
    const QString sent = event.getString(CEvent::AK_FilePath);
    if (sent != normalised && CFSDBOperations::isPathOrFileNameInvalid(sent, name))
        return sent;
    return normalised;
}

// This device's activity entry of its own version, as the event's header
// names it; an empty entry when it names none of this device's.
CDBLog ownEntryOf(const CEventHeader& header, unsigned int localDeviceID)
{
    if (header.getLogID() == 0)
        return CDBLog();
    bool ok = false;
    const CDBLog entry = CDBLog::getEntryByID(header.getLogID(), false, &ok);
    if (!ok || entry.getID() == 0 || entry.getDeviceID() != localDeviceID)
        return CDBLog();
    return entry;
}

} // namespace

bool CSynchronizer::processCreateFileVersion()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CCreateFileVersionEvent& ev = m_CurrentEvent.m_CreateFileVersionEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Every member refuses it alike; this device keeps its own change to
        // send it again once it may.
        if (!keepRefusedOwnVersion(ev.getVersionGlobalID()))
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    const QString userName = m_CurrentEvent.getUserName();

    bool ok = false;
    CDBVersion targetVersion = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CDBFile targetFile = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const bool isNewFile = isEmptyRow(targetFile);
    const bool isNewVersion = isEmptyRow(targetVersion);

    // Global IDs come from the sender: a row of another Space, or a version
    // of another file, is never changed in this event's name.
    if ((!isNewFile && targetFile.getSpaceID() != spaceID) ||
        (!isNewVersion && (targetVersion.getSpaceID() != spaceID || isNewFile ||
                           targetVersion.getFileID() != targetFile.getID()))) {
        KL_CRITICAL << "event names rows that do not belong together, ignored:" << m_CurrentEvent.toString();
        return KL_EXIT_PROCESSING(Skip);
    }

    // Own means that this device's record of the version is here: an event
    // that only claims in its header to come from this device is applied as
    // another member's, without borrowing an entry or applying the limit.
    const bool claimsOwn = header.isOwnReadBackEvent(spaceID);
    if (claimsOwn && isNewVersion)
        klPrintAssert("!(isNewVersion && isOwnReadBackEvent)", __FILE__, __LINE__);
    const bool isOwnReadBack =
        claimsOwn && !isNewVersion && targetVersion.getCreatorID() == m_Space->getLocalDeviceID();
    if (claimsOwn && !isNewVersion && !isOwnReadBack)
        KL_WARNING << "version" << targetVersion.getGlobalID() << "was not made here; applied as another member's";

    // A version comes into the Space once. Another event for one it has (a
    // copy of an old message in a later slot, or a message a snapshot held
    // already) changes nothing: applied, it would make an older version the
    // current one again. Only this device's own version is applied a second
    // time, when it first comes back through the log, which puts it in log
    // order.
    // The entry is read once: whether the log confirmed it already (the
    // version came back before) and, below, what the rows of this
    // application copy from it.
    const CDBLog ownEntry = isOwnReadBack ? ownEntryOf(header, m_Space->getLocalDeviceID()) : CDBLog();
    const bool cameBack = ownEntry.getID() != 0 && ownEntry.getFlags().testFlag(CDBLogFlags::LF_Synchronized);
    if (!isNewVersion && (!isOwnReadBack || cameBack)) {
        KL_WARNING << QStringLiteral("version %1 is known already; the event at log position %2 changes nothing")
                          .arg(QString::fromLatin1(targetVersion.getGlobalID()),
                               QString::fromLatin1(header.getLogPosition()));
        return KL_EXIT_PROCESSING(Skip);
    }

    const QByteArray fileCreator = actingDeviceID(ev.getFileCreatorID(), m_CurrentEvent, true);
    const QByteArray fileTrasher =
        ev.isTrashed() ? actingDeviceID(ev.getFileTrasherID(), m_CurrentEvent, true) : QByteArray();
    const QByteArray versionCreator = actingDeviceID(ev.getVersionCreatorID(), m_CurrentEvent, isNewVersion);

    // Conflict marks, the rows and the entries go in or stay out together.
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);

    CDBVersion parentVersion;
    CDBVersion currentVersion;
    QList<CDBVersion> changedVersions;
    bool conflictMarked = false;

    if (!isNewFile) {
        if (!targetFile.isValid(true)) {
            klPrintAssert("targetFile.isValid()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        const QByteArray parentGlobalID = ev.getParentVersionGlobalID();
        if (!parentGlobalID.isEmpty()) {
            parentVersion = CDBVersion::getEntryByGlobalID(parentGlobalID, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (isEmptyRow(parentVersion) || parentVersion.getFileID() != targetFile.getID()) {
                klPrintAssert("false", __FILE__, __LINE__);
                KL_CRITICAL << QStringLiteral("version %1 not found in db").arg(QString::fromLatin1(parentGlobalID));
                parentVersion = CDBVersion::getNewestVersion(targetFile.getID(), &ok);
            }
            if (!ok || !parentVersion.isValid(true)) {
                klPrintAssert("ok && parentVersion.isValid()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }

        bool hasCurrent = false;
        if (targetFile.getCurrentVersionID() == parentVersion.getID()) {
            currentVersion = parentVersion;
            hasCurrent = true;
            if (parentVersion.getID() != 0 && parentVersion.getFlags().testFlag(CDBVersionFlag::Conflicted)) {
                // The conflict goes on with the new version in the old one's place.
                parentVersion.setFlag(CDBVersionFlag::Conflicted, false);
                if (!parentVersion.commitDB())
                    return KL_EXIT_PROCESSING(Error);
                currentVersion = parentVersion;
                changedVersions.append(parentVersion);
                targetVersion.setFlag(CDBVersionFlag::Conflicted, true);
                targetFile.setFlag(CDBFileFlag::VersionConflict, true);
                conflictMarked = true;
            }
        }
        if (!hasCurrent && targetFile.getCurrentVersionID() != 0) {
            currentVersion = CDBVersion::getEntryByID(targetFile.getCurrentVersionID(), &ok);
            if (!ok || !currentVersion.isValid(true)) {
                klPrintAssert("ok && currentVersion.isValid()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }
        // A version read back that is already the current one was applied
        // when it was made: it conflicts with nothing.
        const bool alreadyCurrent = !isNewVersion && currentVersion.getID() == targetVersion.getID();
        if (parentVersion.getID() != 0 && currentVersion.getID() != 0 &&
            parentVersion.getID() != currentVersion.getID() && !alreadyCurrent) {
            KL_WARNING << "version conflict detected." << parentVersion << currentVersion << targetVersion;
            currentVersion.setFlag(CDBVersionFlag::Conflicted, true);
            if (!currentVersion.commitDB())
                return KL_EXIT_PROCESSING(Error);
            changedVersions.append(currentVersion);
            targetVersion.setFlag(CDBVersionFlag::Conflicted, true);
            targetFile.setFlag(CDBFileFlag::VersionConflict, true);
            conflictMarked = true;
        }
    } else {
        const QString name = ev.getName();
        const QString path = eventPath(m_CurrentEvent, ev.getPath(), name);
        // A row cannot hold these; retrying would block every later event.
        if (path.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) ||
            name.contains(QLatin1Char('\\'))) {
            KL_CRITICAL << "file path or name cannot be stored, event ignored:" << path << name;
            return KL_EXIT_PROCESSING(Skip);
        }
        targetFile.setSpaceID(spaceID);
        targetFile.setPath(path);
        targetFile.setName(name);
        targetFile.setGlobalID(ev.getFileGlobalID());
        targetFile.setAttributes(ev.getAttributes());
        targetFile.setPermissions(mirrorOwnerPermissions(ev.getPermissions()));
        checkAndCorrectPermissions(targetFile);
        targetFile.setCreateTime(ev.getFileCreateTime());
        targetFile.setCreatorID(m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(fileCreator), userName));
        targetFile.setFlag(CDBFileFlag::Visible, true);
        targetFile.setFlag(CDBFileFlag::Trashed, ev.isTrashed());
        targetFile.setFlag(CDBFileFlag::OfflineAvailable,
                           m_Space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
                               m_Space->getPhaseOptions().testFlag(CSpace::PF_Export));
        // Names of other members that cannot exist on disk make the row
        // virtual: it is never brought to the folder.
        checkAndCorrectPathInvalid(targetFile);
        if (ev.isTrashed()) {
            targetFile.setTrasherID(
                m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(fileTrasher), userName));
            // Every member's trash expiry judges it: never by a wrong
            // clock of the sender's.
            targetFile.setTrashTime(header.boundedBySeen(ev.getFileTrashTime()));
        } else {
            targetFile.setTrasherID(0);
            targetFile.setTrashTime(QDateTime());
        }
        if (!CDBFileFlag().isValid(targetFile.getFlags())) {
            klPrintAssert("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }

    if (!forcePath(targetFile, false, false))
        return false;

    if (header.isLogEvent() && targetVersion.getVersionNo() == 0)
        targetVersion.setVersionNo(targetFile.getVersionNo() + 1);
    if (targetFile.getVersionNo() < targetVersion.getVersionNo())
        targetFile.setVersionNo(targetFile.getVersionNo() + 1);
    if (!isNewVersion)
        targetFile.setCurrentVersionID(targetVersion.getID());
    const QDateTime stamp = m_CurrentEvent.getEventTimeStamp();
    if (m_Space->isDataRetentionEnabled()) {
        // The retention period starts here for every member, and the delete
        // guard judges it: the date the sender's clock wrote, bounded by when
        // the server took the event.
        const QDate date = header.boundedBySeen(stamp).date();
        targetFile.setDocumentMonth(static_cast<unsigned int>(date.month()));
        targetFile.setDocumentYear(static_cast<unsigned int>(date.year()));
    }
    if (!targetFile.commitDB())
        return KL_EXIT_PROCESSING(Error);

    if (isNewVersion) {
        targetVersion.setFileID(targetFile.getID());
        targetVersion.setSpaceID(spaceID);
        targetVersion.setGlobalID(ev.getVersionGlobalID());
        targetVersion.setResourceID(ev.getResourceGlobalID());
        targetVersion.setCreateTime(ev.getVersionCreateTime());
        // Shown as when the file came into the Space: never a date a wrong
        // clock of the sender's wrote.
        targetVersion.setAddedToSpaceTime(header.boundedBySeen(stamp));
        targetVersion.setCreatorID(
            m_Space->getDeviceIDByDeviceGlobalID(QString::fromLatin1(versionCreator), userName));
        targetVersion.setSize(ev.getSize());
        targetVersion.setFingerprint(ev.getFingerPrint());
        targetVersion.setFlag(CDBVersionFlag::Compressed, ev.isCompressed());
        if (!targetVersion.getResourceID().isEmpty() &&
            sArchiveManager()->packageExists(spaceID, targetVersion.getResourceID())) {
            targetVersion.setFlag(CDBVersionFlag::Archived, true);
            targetVersion.setArchiveTime(CDBAPI::nowDateTime());
        } else {
            targetVersion.setFlag(CDBVersionFlag::Received, header.isLogEvent());
        }
        if (m_Space->getPhaseOptions().testFlag(CSpace::PF_Export))
            targetVersion.setFlag(CDBVersionFlag::VersionOfflineAvailable, true);
        targetVersion.setResolvingVersionID(0);
        targetVersion.setParentVersionID(parentVersion.getID());
    }
    if (!targetVersion.isValid(!isNewVersion)) {
        klPrintAssert("targetVersion.isValid(!isNewVersion)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!targetVersion.commitDB())
        return KL_EXIT_PROCESSING(Error);

    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(QString::fromLatin1(isNewFile ? fileCreator : versionCreator), member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const CDBLogFlags::LogFlags logFlags =
        header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized) : CDBLogFlags::LogFlags();

    CDBLog mainLog;
    if (isOwnReadBack) {
        // The entry made when the version was created here stands; only
        // this device's entry may stand for it.
        mainLog = ownEntry;
    } else {
        mainLog.setTimestamp(stamp);
        mainLog.setType(isNewFile ? CDBLogType::LT_FileAdded : CDBLogType::LT_VersionAdded);
        mainLog.setFlags(logFlags);
        mainLog.setSpaceID(spaceID);
        mainLog.setUserID(member.getUserID());
        mainLog.setDeviceID(member.getDeviceID());
        mainLog.setAddressID(member.getAddressID());
        mainLog.addMeta(CDBLogMetaType::LMT_FileID, targetVersion.getFileID());
        mainLog.addMeta(CDBLogMetaType::LMT_VersionID, targetVersion.getID());
        if (currentVersion.getID() != 0)
            mainLog.addMeta(CDBLogMetaType::LMT_CurrentVersionID, currentVersion.getID());
        mainLog.setDetailString(0, targetFile.getPath());
        mainLog.setDetailString(1, targetFile.getName());
        if (!mainLog.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (header.isGuiOrApiEvent())
            m_CurrentEvent.m_Header.setLogID(mainLog.getID());
    }

    // The child entries copy the acting member from the main entry, or from
    // the member when no entry of this device was found.
    const auto childLog = [&](CDBLogType::LogType type) {
        CDBLog log;
        const bool fromMain = mainLog.getID() != 0;
        log.setTimestamp(fromMain ? mainLog.getTimestamp() : stamp);
        log.setType(type);
        log.setFlags(fromMain ? (mainLog.getFlags() & CDBLogFlags::LF_Synchronized) : logFlags);
        log.setSpaceID(spaceID);
        log.setUserID(fromMain ? mainLog.getUserID() : member.getUserID());
        log.setDeviceID(fromMain ? mainLog.getDeviceID() : member.getDeviceID());
        log.setAddressID(fromMain ? mainLog.getAddressID() : member.getAddressID());
        log.setParentLogID(mainLog.getID());
        log.addMeta(CDBLogMetaType::LMT_FileID, targetFile.getID());
        log.setDetailString(0, targetFile.getPath());
        log.setDetailString(1, targetFile.getName());
        return log;
    };
    if (isNewFile && targetFile.hasInvalidPathName()) {
        CDBLog log = childLog(CDBLogType::LT_FilePathInvalid);
        if (!log.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }
    if (conflictMarked) {
        CDBLog log = childLog(CDBLogType::LT_VersionConflict);
        log.addMeta(CDBLogMetaType::LMT_VersionID, targetVersion.getID());
        log.addMeta(CDBLogMetaType::LMT_CurrentVersionID, currentVersion.getID());
        if (!log.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
    }

    if (!targetFile.isTrashed() && !checkAndHandleNameConflict(targetFile, mainLog))
        return false;

    if (isNewVersion) {
        targetFile.setCurrentVersionID(targetVersion.getID());
        if (!targetFile.commitDB())
            return KL_EXIT_PROCESSING(Error);
    }
    if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
        !insertEventOut(m_CurrentEvent))
        return false;
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);

    for (const CDBVersion& changed : changedVersions)
        signalVersionChanged(changed, MaybeStore);
    if (isNewVersion)
        signalNewFileVersionReceived(targetFile, targetVersion);

    // The device that made the version applies the Space's version limit.
    if (isOwnReadBack && !checkAndHandleDeleteVersionsByVersionLimit(targetFile)) {
        signalPathChanged(targetFile, MaybeStore);
        return false;
    }
    if (!checkAndHandleDownloadOfflineAvailableVersion(targetFile, targetVersion))
        return false;

    m_ScheduleOfflineAvailableTask = true;
    signalPathChanged(targetFile, MaybeStore);
    signalVersionChanged(targetVersion, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::processImportFileVersion()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CImportFileVersionEvent& ev = m_CurrentEvent.m_ImportFileVersionEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    // The event names any local file to read and perhaps delete: only the
    // user's own interface may ask for that.
    if (m_CurrentEvent.m_Header.getEventOrigin() != CEventType::EO_Gui) {
        KL_CRITICAL << "import refused, not from the user interface:" << m_CurrentEvent.toString();
        return KL_EXIT_PROCESSING(Skip);
    }

    const QString importPathAndName = ev.getImportPathAndName();
    // Only a regular file: a folder is nothing to import, and a pipe or a
    // device would block the task on its first read.
    struct stat status;
    if (importPathAndName.isEmpty() || ::stat(QFile::encodeName(importPathAndName).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode)) {
        KL_WARNING << "nothing to import at" << importPathAndName;
        return KL_EXIT_PROCESSING(Skip);
    }
    const CFileInfo sourceInfo(importPathAndName, false);
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    CFileRecord record(sourceInfo, &volume);
    // The content is hashed when it is copied, not here.
    record.setFingerprint(QByteArray());

    CDBFile targetFile;
    CDBVersion targetVersion;
    if (!fileFromFS(record, targetFile, targetVersion))
        return KL_EXIT_PROCESSING(Error);

    CDBInbox inbox;
    bool newPlace = true;
    if (!ev.getInboxGlobalID().isEmpty()) {
        bool ok = false;
        inbox = CDBInbox::getEntryByGlobalID(ev.getInboxGlobalID(), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        targetFile.setPath(inbox.getPath());
        targetFile.setName(ev.getName());
    } else if (!ev.getFileGlobalID().isEmpty()) {
        // A new version of that file, at the file's place.
        targetFile.setGlobalID(ev.getFileGlobalID());
        newPlace = false;
    } else {
        targetFile.setPath(ev.getPath());
        targetFile.setName(ev.getName());
    }
    if (newPlace) {
        targetFile.setFlag(CDBFileFlag::OfflineAvailable,
                           m_Space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
                               m_Space->getPhaseOptions().testFlag(CSpace::PF_Export));
        checkAndCorrectPathInvalid(targetFile);
    }
    checkAndCorrectPermissions(targetFile);
    if (!CDBFileFlag().isValid(targetFile.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // Only the file that was imported goes: one replaced or changed
    // meanwhile is the user's new work.
    const auto removeSource = [&]() {
        if (!ev.getImportFileDeleteSource())
            return;
        const CFileInfo now(importPathAndName, false);
        const bool same = now.exists() && now.isFile() && now.fsID() == sourceInfo.fsID() &&
                          now.size() == sourceInfo.size() && now.lastModified() == sourceInfo.lastModified();
        if (!same)
            KL_WARNING << "import source changed meanwhile, not removed:" << importPathAndName;
        else if (!QFile::remove(importPathAndName))
            KL_WARNING << "failed to remove the import source:" << importPathAndName;
    };
    bool delayCreateBlob = false;
    if (!createFileVersion(targetFile, targetVersion, inbox, delayCreateBlob, importPathAndName, ev.getComment())) {
        // A GUI event is completed with its outcome and never tried again:
        // nothing will read the source any more, and a source handed over
        // to be deleted must not stay behind, least of all on a full disk.
        removeSource();
        return m_Status == Abort ? false : KL_EXIT_PROCESSING(Error);
    }
    if (delayCreateBlob)
        klPrintAssert("!delayCreateBlob", __FILE__, __LINE__);

    removeSource();

    m_ScheduleOfflineAvailableTask = true;
    return KL_EXIT_PROCESSING(Success);
}
