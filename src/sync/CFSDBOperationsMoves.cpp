// Moves, renames, trashings and untrashings of entries in the database, with
// their activity entries and, for local changes, their outgoing events. The
// disk has been changed before (or is changed by the offline-available task
// later); only folders the move left empty are removed here.
//
// A move read back from the Space log as this device's own writes no second
// entry. The header that says so comes from the log, which any member can
// write, so the entry it names is borrowed only when it is this device's
// entry of the moved file; otherwise the move is logged like any other.
#include "sync/CFSDBOperations.h"

#include "core/CMember.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "sync/COfflineArchiveManager.h"

namespace {

// A device global ID as the header carries it: Latin-1 up to its first zero.
QString deviceIDText(const QByteArray& id)
{
    const int end = id.indexOf('\0');
    return QString::fromLatin1(end < 0 ? id : id.left(end));
}

} // namespace

bool CFSDBOperations::logNamesFile(const CDBLog& entry, unsigned int fileID)
{
    const CDBLog::Metas metas = entry.getMetas();
    for (auto it = metas.constFind(CDBLogMetaType::LMT_FileID);
         it != metas.constEnd() && it.key() == CDBLogMetaType::LMT_FileID; ++it) {
        if (it.value().getValue() == fileID)
            return true;
    }
    return false;
}

bool CFSDBOperations::moveFileOrDir(CDBFile& source, CDBFile& target, const QString& deletePath,
                                    unsigned int deletePathCount, bool inTrash, bool generateEvent)
{
    // 1. Preconditions.
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (source.isDirectory() != target.isDirectory()) {
        klPrintAssert("source.isDirectory() == target.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // 2. A file restored from the trash after its retention period starts a
    // new one.
    const QString sourceName = source.getName();
    const bool resetDocumentDate = !target.isDirectory() && source.isTrashed() && !target.isTrashed()
                                   && m_Space->isDataRetentionEnabled()
                                   && m_Space->hasExceededDataRetentionPeriod(source);

    CDBLog moveLog;
    {
        // 3. Everything up to the commit in one transaction.
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);

        // 4. The row.
        if (target.isDirectory()) {
            if (!createOrUpdateOrReuseDirectory(target, generateEvent, nullptr))
                return false;
        } else {
            CDBFile row = source;
            row.setPath(target.getPath());
            row.setName(target.getName());
            row.setFlags(target.getFlags());
            if (target.isTrashed()) {
                row.setTrashTimeDouble(target.getTrashTimeDouble());
                row.setTrasherID(target.getTrasherID());
                if (generateEvent) {
                    // Deleted locally: nothing is on disk any more.
                    row.setCurrentVersionIDInFS(0);
                    row.setFSID(0);
                }
            } else if (resetDocumentDate) {
                // The new period is judged by every member: its start is
                // today by the server's clock as known here.
                bool serverKnown = false;
                const QDateTime serverTime =
                    CServerClock::stampTime(m_Space->getEncodedServerString(), &serverKnown);
                const QDate today = (serverKnown ? serverTime.toLocalTime() : CDBAPI::nowDateTime()).date();
                row.setDocumentMonth(static_cast<unsigned int>(today.month()));
                row.setDocumentYear(static_cast<unsigned int>(today.year()));
            }
            if (!row.commitDB())
                return KL_EXIT_PROCESSING(Error);
            target = row;
        }

        // 5. The event: a new one for a local change, else the one applied.
        CEvent event = generateEvent ? makeMoveFileOrDirEvent(source, target, CPath(deletePath), deletePathCount,
                                                              m_Space, getEventGroupGlobalID())
                                     : m_CurrentEvent;
        if (!event.isValid())
            return KL_EXIT_PROCESSING(Error);

        // 6. The member whose device made the move.
        CMember member;
        if (!m_Space->getMemberByGlobalDeviceID(deviceIDText(event.m_Header.getUserGlobalID()), member)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        const bool fromLog = !generateEvent && event.m_Header.isLogEvent();
        const CDBLogFlags::LogFlags logFlags =
            fromLog ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized) : CDBLogFlags::LogFlags();

        // 7. The move entry, or the own entry written when the move was made
        // here.
        bool borrowed = false;
        if (fromLog && event.m_Header.isOwnReadBackEvent(m_Space->getSpaceID()) && event.m_Header.getLogID() != 0) {
            bool ok = false;
            const CDBLog own = CDBLog::getEntryByID(event.m_Header.getLogID(), true, &ok);
            if (ok && own.getDeviceID() == m_Space->getLocalDeviceID() && logNamesFile(own, target.getID())) {
                moveLog = own;
                borrowed = true;
            } else {
                KL_WARNING << "read-back move names no own entry of the file, logging it anew:"
                           << event.m_Header.getLogID();
            }
        }
        if (!borrowed) {
            moveLog = CDBLog();
            moveLog.setTimestamp(event.getEventTimeStamp());
            moveLog.setType(logTypeForMove(source, target));
            moveLog.setFlags(logFlags);
            moveLog.setSpaceID(m_Space->getSpaceID());
            moveLog.setUserID(member.getUserID());
            moveLog.setDeviceID(member.getDeviceID());
            moveLog.setAddressID(member.getAddressID());
            moveLog.addMeta(CDBLogMetaType::LMT_FileID, target.getID());
            moveLog.setDetailString(0, source.getPath());
            moveLog.setDetailString(1, source.getName());
            moveLog.setDetailString(2, target.getPath());
            moveLog.setDetailString(3, target.getName());
            if (!moveLog.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (generateEvent || event.m_Header.isGuiOrApiEvent())
                event.m_Header.setLogID(moveLog.getID());
        }

        // 8. A change of path validity, for moves applied from events.
        const bool sourceInvalid = source.getFlags().testFlag(CDBFileFlag::InvalidPathName);
        const bool targetInvalid = target.getFlags().testFlag(CDBFileFlag::InvalidPathName);
        if (!generateEvent && sourceInvalid != targetInvalid) {
            CDBLog validity;
            validity.setTimestamp(event.getEventTimeStamp());
            validity.setType(targetInvalid ? CDBLogType::LT_FilePathInvalid : CDBLogType::LT_FilePathInvalidResolved);
            validity.setFlags(logFlags);
            validity.setSpaceID(m_Space->getSpaceID());
            validity.setUserID(member.getUserID());
            validity.setDeviceID(member.getDeviceID());
            validity.setAddressID(member.getAddressID());
            validity.setParentLogID(moveLog.getID());
            validity.addMeta(CDBLogMetaType::LMT_FileID, target.getID());
            validity.setDetailString(0, target.getPath());
            validity.setDetailString(1, target.getName());
            if (!validity.insert()) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }

        // 9. The outgoing event; incoming log events are not sent again.
        if (generateEvent
            || (event.m_Header.isGuiOrApiEvent() && CEventType::isGlobalEventType(event.getEventType()))) {
            if (!insertEventOut(event))
                return false;
        }

        // 10. A name conflict at the target.
        if (!target.isTrashed() && !checkAndHandleNameConflict(target, moveLog))
            return false;

        // 11.
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }

    // 12. Notifications.
    signalPathChanged(source, Invalidate);
    signalPathChanged(target, MaybeStore);
    signalTrashContentChanged(source, target);

    // 13. Files: offline copies follow the name; a trashing applied from an
    // event ends the file's soft lock.
    if (!target.isDirectory()) {
        if (sourceName != target.getName()
            && !sOfflineArchiveManager()->moveOfflineArchived(target.getID(), sourceName, target.getName()))
            return KL_EXIT_PROCESSING(Error);
        if (!generateEvent && target.isTrashed())
            m_Space->deleteFileLock(target.getGlobalID(), QByteArray());
    }

    // 14. Folders the move left empty; a local change is already on disk.
    if (!this->deletePath(CPath(deletePath), deletePathCount, inTrash, generateEvent ? DC_RowsOnly : DC_RemoveFromDisk))
        return false;

    // 15. An entry that conflicted with the moved one at its old place. A
    // conflict marks every entry of it, so an entry that left without the
    // mark left none behind (and the old folder is not read once per entry
    // of a folder that moves).
    if (!source.isTrashed() && source.hasNameConflict() && !checkAndHandleNameConflict(source, moveLog))
        return false;

    // 16.
    signalPathChanged(source, Invalidate);
    return KL_EXIT_PROCESSING(Success);
}
