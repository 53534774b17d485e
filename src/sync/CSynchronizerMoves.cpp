// Moves of files and folders made by other members or asked for by the user
// interface: renames, moves to another folder, trashing and untrashing.
//
// A file's local copy follows its row only when nothing else stands at the
// new place and the new place can exist on disk; otherwise the copy is taken
// off the disk (purged, which first proves it holds no local edit) and the
// offline-available task brings it back where it belongs. A folder move
// writes rows only: the files of a moved folder arrive as their own moves.
//
// Names and paths come from other members: they are judged in the form they
// were sent, so that one that cannot exist on disk marks the row as such
// (InvalidPathName, Virtual) and never becomes a local path.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBLog.h"
#include "db/CDBNameVariants.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"

namespace {

// A global device ID attribute; when empty, the event's creator after the
// assertion "false".
QString actingDevice(const QByteArray& attribute, const CEvent& event)
{
    if (!attribute.isEmpty())
        return QString::fromLatin1(attribute);
    klPrintAssert("false", __FILE__, __LINE__);
    return membership::creatorGlobalID(event);
}

// The folder `levels` - 1 levels above the given one.
CPath topOfLevels(CPath folder, int levels)
{
    for (int up = 1; up < levels; ++up)
        folder = folder.parent();
    return folder;
}

// When a folder row was made, to the second (the unit a message may keep).
QList<qint64> createSecondsOf(quint32 spaceID, const CPath& folder, CDBFileFlag::Filter filter, bool& ok)
{
    QList<qint64> seconds;
    const QList<CDBFile> rows = CDBFile::getEntries(spaceID, folder.dbPath(), folder.dbName(), filter, &ok);
    for (const CDBFile& row : rows)
        seconds.append(static_cast<qint64>(row.getCreateTimeDouble()) / 1000);
    return seconds;
}

// A file of a moved folder names, by the event's delete path, the folder
// that held it for its sender. When a move the log ordered before this one
// had carried that folder elsewhere (another member renamed the same folder
// at about the same time), the file leaves the folder it stands in now:
// the same levels below the moved folder's top, whose top is that folder
// under its other name (a folder keeps the time it was made through its
// renames). Those levels, the file's folder first, are given in `left`.
// False when the file stands where its sender saw it, or stands in another
// folder (moved there by itself), or the rows cannot be read.
bool carriedFolderLevels(const CDBFile& source, const QString& deletePath, unsigned int count, CPath& left)
{
    if (count == 0 || deletePath.isEmpty())
        return false;
    const CPath sentFolder(deletePath);
    const CPath nowFolder(source.getPath());
    const QStringList sent = sentFolder.components(true);
    const QStringList now = nowFolder.components(true);
    const int levels = static_cast<int>(count);
    if (sent == now || sent.size() < levels || now.size() < levels)
        return false;
    for (int below = 1; below < levels; ++below) {
        if (sent.at(sent.size() - below) != now.at(now.size() - below))
            return false;
    }
    bool ok = false;
    const QList<qint64> carried = createSecondsOf(source.getSpaceID(), topOfLevels(nowFolder, levels),
                                                  CDBFileFlag::FF_VisibleDirectoriesNotTrashed, ok);
    if (!ok || carried.size() != 1)
        return false;
    const QList<qint64> former = createSecondsOf(source.getSpaceID(), topOfLevels(sentFolder, levels),
                                                 CDBFileFlag::FF_DirectoriesNotTrashed, ok);
    if (!ok || !former.contains(carried.first()))
        return false;
    left = nowFolder;
    return true;
}

} // namespace

// ---- Helpers shared by the move, deletion and folder handlers ----------------------------------

bool CSynchronizer::refuseEventContent(const char* assertion, const char* file, int line)
{
    // The event's own content decides: every later run would refuse it
    // again, so an event of the log is dropped instead of stalling the
    // Space. The user's own interface hears the failure.
    if (m_CurrentEvent.m_Header.isLogEvent()) {
        KL_WARNING << "Event refused:" << CEventType::eventTypeToString(m_CurrentEvent.getEventType())
                   << "fails" << assertion << m_CurrentEvent.toString();
        return exitProcessing(Skip, CContext(file, __func__, line));
    }
    klPrintAssert(assertion, file, line);
    return exitProcessing(Error, CContext(file, __func__, line));
}

QString CSynchronizer::sentPath(CEvent::Key key, const QString& normalised, const QString& name) const
{
    // The view gives paths in their normalised form, in which "/a/../../x/"
    // is "/x/". A text that is not a plain path as sent is kept as sent, so
    // that the row is marked as one that cannot exist on disk, as every
    // member's client marks it.
    const QString sent = m_CurrentEvent.getString(key);
    if (sent != normalised && isPathOrFileNameInvalid(sent, name))
        return sent;
    return normalised;
}

bool CSynchronizer::isOwnEventAppliedHere(unsigned int fileID) const
{
    const CEventHeader& header = m_CurrentEvent.m_Header;
    if (!m_Space || !header.isOwnReadBackEvent(m_Space->getSpaceID()) || header.getLogID() == 0)
        return false;
    bool ok = false;
    const CDBLog own = CDBLog::getEntryByID(header.getLogID(), true, &ok);
    return ok && own.getID() != 0 && own.getDeviceID() == m_Space->getLocalDeviceID()
           && (fileID == 0 || logNamesFile(own, fileID));
}

bool CSynchronizer::isMovedHereSince(unsigned int fileID, const QString& path, const QString& name, bool& since)
{
    since = false;
    const unsigned int ownID = m_CurrentEvent.m_Header.getLogID();
    if (!m_Space || ownID == 0)
        return true;
    // Own moves come back in the order they were made: a run reads the
    // newer entries once.
    if (!m_UnconfirmedMoves.update(m_Space->getSpaceID(), m_Space->getLocalDeviceID(), ownID))
        return false;
    const unsigned int newest =
        fileID != 0 ? m_UnconfirmedMoves.newestOfFile(fileID) : m_UnconfirmedMoves.newestOfFolder(path, name);
    since = newest > ownID;
    return true;
}

bool CSynchronizer::isStorableName(const QString& name)
{
    // A row cannot hold these; the others that cannot exist on disk are
    // stored marked invalid.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// ---- Files -------------------------------------------------------------------------------------

bool CSynchronizer::processMoveFile()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CMoveFileEvent& ev = m_CurrentEvent.m_MoveFileEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own change
        // to send it again once it may.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    bool ok = false;
    CDBFile source = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (source == CDBFile::s_Empty)
        return KL_EXIT_PROCESSING(Skip);
    if (!source.isValid(true)) {
        klPrintAssert("sourceFile.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // Global IDs come from the sender: a row of another Space, or a folder
    // under a file's name, is never moved in this event's name.
    if (source.getSpaceID() != m_Space->getSpaceID() || source.isDirectory())
        return refuseEventContent("(sourceFile.getSpaceID() == spaceID) && !sourceFile.isDirectory()", __FILE__,
                                  __LINE__);

    CDBFile target = source;
    const QString newName = ev.getNewName();
    const QString name = newName.isEmpty() ? source.getName() : newName;
    if (!isStorableName(name))
        return refuseEventContent("isStorableName(targetFile.getName())", __FILE__, __LINE__);
    const QString newPath = ev.getNewPath();
    target.setName(name);
    target.setPath(newPath.isEmpty() ? source.getPath() : sentPath(CEvent::AK_FileNewPath, newPath, name));
    target.setFlag(CDBFileFlag::Trashed, ev.isTargetTrashed());
    checkAndCorrectPathInvalid(target);

    if (target.isTrashed()) {
        const QString trasher = actingDevice(ev.getFileTrasherID(), m_CurrentEvent);
        target.setTrasherID(m_Space->getDeviceIDByDeviceGlobalID(trasher, m_CurrentEvent.getUserName()));
        // Every member's trash expiry judges it: never by a wrong clock of
        // the sender's. A row in the trash before keeps its own time then,
        // unless the move is this device's own read back: that time came
        // from the same clock (one not yet set by the server's) and is
        // bounded like any other.
        const bool ownMove = m_CurrentEvent.getUserGlobalID() == m_Space->getLocalDeviceGlobalID().toLatin1();
        target.setTrashTime(m_CurrentEvent.m_Header.boundedBySeen(
            ev.getFileTrashTime(), source.isTrashed() && !ownMove ? source.getTrashTime() : QDateTime()));
    } else {
        target.setTrasherID(0);
        target.setTrashTime(QDateTime());
    }
    if (!CDBFileFlag().isValid(target.getFlags()))
        return refuseEventContent("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);

    // This device's own move, read back: it was applied here when it was
    // made, so the row stood at its target then. A row that stands
    // elsewhere now was moved again since. When the user did so here, on
    // disk or through the interface, that newer move follows in the log:
    // applying the older one again would undo it, file by file, for a
    // while. When another member's move came from the log meanwhile, it was
    // ordered before this one, and every member applies this one after it.
    const bool atTarget = source.getPath() == target.getPath() && source.getName() == target.getName()
                          && source.isTrashed() == target.isTrashed();
    if (!atTarget && isOwnEventAppliedHere(source.getID())) {
        bool since = false;
        if (!isMovedHereSince(source.getID(), QString(), QString(), since)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (since) {
            KL_INFO << "own move read back after a newer move of the file here, left as it is:" << source.getPath()
                    << source.getName();
            return KL_EXIT_PROCESSING(Skip);
        }
    }

    if (!forcePath(target, false, false))
        return false;

    const QString deletePath = ev.getDeletePath();
    const unsigned int deletePathCount = ev.getDeletePathCount();
    const bool sourceTrashedAttribute = ev.isSourceTrashed();

    if (source.isTrashed() || target.isTrashed() || source.isVirtual() || target.isVirtual()) {
        // The file has, or will have, no plain local copy at this place.
        if (!purgeFile(source))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
        if (!moveFileOrDir(source, target, deletePath, deletePathCount, sourceTrashedAttribute, false))
            return false;
        const bool untrash = source.isTrashed() && !target.isTrashed();
        if (untrash && target.isOfflineAvailable() && target.getCurrentVersionID() != 0) {
            CDBVersion current = CDBVersion::getEntryByID(target.getCurrentVersionID(), &ok);
            if (!ok || !current.isValid(true)) {
                klPrintAssert("ok && currentVersion.isValid()", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (!checkAndHandleDownloadOfflineAvailableVersion(target, current))
                return false;
        }
        if (untrash)
            m_ScheduleOfflineAvailableTask = true;
        return KL_EXIT_PROCESSING(Success);
    }

    // A live file stays live. Its copy moves on disk only when the new name
    // is free in the target folder (letter case aside) and can exist there.
    // Only the spellings of that name are sought in the index: a folder of
    // many files moved entry by entry would otherwise read the whole target
    // folder per entry.
    const CPath folder(target.getPath());
    const QString folderPath = folder.isRootOnly() ? QString() : folder.dbPath();
    const QString folderName = folder.isRootOnly() ? QStringLiteral("/") : folder.dbName();
    const QList<CDBFile> sameName =
        CDBNameVariants::listEntries(target.getSpaceID(), folderPath, folderName, CDBFileFlag::FF_VisibleNotTrashed,
                                     target.getName(), CDBNameVariants::NF_Unicode, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // Computed from the row before the move.
    CPath carried;
    const bool leavesCarriedFolder = !sourceTrashedAttribute && source.getPath() != target.getPath() &&
                                     carriedFolderLevels(source, deletePath, deletePathCount, carried);
    const bool nameFree = sameName.isEmpty() || (sameName.size() == 1 && sameName.first().getID() == target.getID());
    if (nameFree && source.getCurrentVersionIDInFS() != 0 &&
        !target.getFlags().testFlag(CDBFileFlag::InvalidPathName)) {
        if (!moveFileInFS(source, target))
            return false;
    } else {
        if (!purgeFile(source))
            return false;
        target.setCurrentVersionIDInFS(0);
        target.setFSID(0);
    }
    if (!moveFileOrDir(source, target, deletePath, deletePathCount, sourceTrashedAttribute, false))
        return false;
    // The later of two renames of one folder holds its files: the folder
    // the earlier one made goes once this move empties it, as the sender's
    // own folder would have, so that no member keeps it as an empty shell.
    if (leavesCarriedFolder && !this->deletePath(carried, deletePathCount, false))
        return false;
    signalPathChanged(source, Invalidate);
    signalPathChanged(target, MaybeStore);
    m_ScheduleOfflineAvailableTask = true;
    return KL_EXIT_PROCESSING(Success);
}

// ---- Folders -----------------------------------------------------------------------------------

bool CSynchronizer::processMoveDirectory()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CMoveDirectoryEvent& ev = m_CurrentEvent.m_MoveDirectoryEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own change
        // to send it again once it may.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    const CEventHeader& header = m_CurrentEvent.m_Header;
    const QString userName = m_CurrentEvent.getUserName();
    const bool sourceTrashed = ev.isSourceTrashed();
    const bool targetTrashed = ev.isTargetTrashed();
    const CPath deletePath(ev.getDeletePath());
    const unsigned int deletePathCount = ev.getDeletePathCount();
    const QString creator = actingDevice(ev.getFileCreatorID(), m_CurrentEvent);
    const QString trasher = targetTrashed ? actingDevice(ev.getFileTrasherID(), m_CurrentEvent) : QString();

    CDBFile target;
    target.setSpaceID(spaceID);
    const QString newName = ev.getNewName();
    const QString name = newName.isEmpty() ? ev.getName() : newName;
    if (!isStorableName(name))
        return refuseEventContent("isStorableName(targetFile.getName())", __FILE__, __LINE__);
    target.setName(name);
    const QString newPath = ev.getNewPath();
    target.setPath(newPath.isEmpty() ? sentPath(CEvent::AK_FilePath, ev.getPath(), name)
                                     : sentPath(CEvent::AK_FileNewPath, newPath, name));
    target.setFlags(CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible));
    target.setFlag(CDBFileFlag::Trashed, targetTrashed);
    target.setAttributes(ev.getAttributes());
    target.setPermissions(mirrorOwnerPermissions(ev.getPermissions()));
    checkAndCorrectPermissions(target);
    target.setCreateTime(ev.getFileCreateTime());
    target.setCreatorID(m_Space->getDeviceIDByDeviceGlobalID(creator, userName));
    if (m_Space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
        m_Space->getPhaseOptions().testFlag(CSpace::PF_Export))
        target.setFlag(CDBFileFlag::OfflineAvailable, true);
    checkAndCorrectPathInvalid(target);
    if (targetTrashed) {
        target.setTrasherID(m_Space->getDeviceIDByDeviceGlobalID(trasher, userName));
        target.setTrashTime(m_CurrentEvent.m_Header.boundedBySeen(ev.getFileTrashTime()));
    } else {
        target.setTrasherID(0);
        target.setTrashTime(QDateTime());
    }
    if (!CDBFileFlag().isValid(target.getFlags()))
        return refuseEventContent("CDBFileFlag().isValid(targetFile.getFlags())", __FILE__, __LINE__);

    bool ok = false;
    // This device's own folder move, read back: the folder row it made here
    // is gone from its target when the folder was moved again since. When
    // the user did so here, that newer move follows in the log, and making
    // the folder again would bring back one he moved away; a move of
    // another member that came from the log meanwhile was ordered before
    // this one, which every member applies after it.
    if (isOwnEventAppliedHere(0)) {
        const QList<CDBFile> atTarget = CDBFile::getEntries(
            spaceID, target.getPath(), target.getName(),
            targetTrashed ? CDBFileFlag::FF_VisibleTrashedDirectories : CDBFileFlag::FF_VisibleDirectoriesNotTrashed,
            &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        bool since = false;
        if (atTarget.isEmpty() && !isMovedHereSince(0, target.getPath(), target.getName(), since)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (since) {
            KL_INFO << "own folder move read back after a newer move of the folder here, left as it is:"
                    << target.getPath() << target.getName();
            return KL_EXIT_PROCESSING(Skip);
        }
    }
    CDBFile sourceDir;
    if (!sourceTrashed && !deletePath.isEmpty()) {
        const QList<CDBFile> dirs = CDBFile::getEntries(spaceID, deletePath.dbPath(), deletePath.dbName(),
                                                        CDBFileFlag::FF_VisibleDirectoriesNotTrashed, &ok);
        if (!(ok && dirs.size() <= 1)) {
            klPrintAssert("(ok && (dirs.size() <= 1))", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (!dirs.isEmpty()) {
            sourceDir = dirs.first();
            if (sourceDir.isOfflineAvailable())
                target.setFlag(CDBFileFlag::OfflineAvailable, true);
        }
    }

    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        if (!forcePath(target, false, false))
            return false;

        CDBLog entry;
        bool borrowed = false;
        if (header.isOwnReadBackEvent(spaceID) && header.getLogID() != 0) {
            // Only this device's own entry may stand for the move.
            const CDBLog own = CDBLog::getEntryByID(header.getLogID(), true, &ok);
            if (ok && own.getID() != 0 && own.getDeviceID() == m_Space->getLocalDeviceID()) {
                entry = own;
                borrowed = true;
            }
        }
        if (!borrowed) {
            CMember member;
            if (!m_Space->getMemberByGlobalDeviceID(membership::creatorGlobalID(m_CurrentEvent), member)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
            entry.setType(logTypeForMove(deletePath.dbPath(), deletePath.dbName(), true, sourceTrashed,
                                         target.getPath(), target.getName(), true, targetTrashed));
            entry.setFlags(header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                               : CDBLogFlags::LogFlags());
            entry.setSpaceID(spaceID);
            entry.setUserID(member.getUserID());
            entry.setDeviceID(member.getDeviceID());
            entry.setAddressID(member.getAddressID());
            entry.setDetailString(0, deletePath.dbPath());
            entry.setDetailString(1, deletePath.dbName());
            entry.setDetailString(2, target.getPath());
            entry.setDetailString(3, target.getName());
        }

        if (!createDirectory(target, entry, false))
            return false;

        if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType())) {
            m_CurrentEvent.m_Header.setLogID(entry.getID());
            if (!insertEventOut(m_CurrentEvent))
                return false;
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }

    if (sourceTrashed != targetTrashed)
        signalTrashContentChanged(CDBFile(), CDBFile());

    if (sourceDir.getID() != 0 && sourceDir.getCurrentVersionIDInFS() != 0) {
        CPath local;
        if (!localPathOf(sourceDir, local)) {
            // Its place cannot be reached safely: the disk is not what the
            // rows say.
            if (setRescanErrorAndTriggerScan(m_Space->getSpaceRoot(), CRescanErrorInfo::DirectoryDoesNotExist))
                KL_EXIT_PROCESSING(Rescan);
            return false;
        }
        const CFileInfo info(local, false);
        if (!info.exists(Qt::CaseSensitive) || !info.isDir()) {
            const CRescanErrorInfo::Error error = info.exists(Qt::CaseSensitive)
                                                      ? CRescanErrorInfo::NotADirectory
                                                      : CRescanErrorInfo::DirectoryDoesNotExist;
            if (setRescanErrorAndTriggerScan(local, error))
                KL_EXIT_PROCESSING(Rescan);
            return false;
        }
    }

    if (!this->deletePath(deletePath, deletePathCount, sourceTrashed))
        return false;
    m_ScheduleOfflineAvailableTask = true;
    return KL_EXIT_PROCESSING(Success);
}
