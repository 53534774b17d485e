// Space-wide setting events and the life-cycle data of single files.
//
// The settings of a Space (metadata, server version count, web access, read
// confirmations, data retention, trash clean-up, default join mode) are an
// administrator's business: an event of another member that claims such a
// change is refused, whatever device it names as its sender. The setting
// records change nothing in the Space; they only say in the activity feed
// who changed what, with the value the Space holds at that moment beside
// the new one.
#include "sync/CSynchronizer.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

// ---- Changes of Space state ----------------------------------------------------------------------

bool CSynchronizer::processSetSpaceMetaData()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetSpaceMetaDataEvent& ev = m_CurrentEvent.m_SetSpaceMetaDataEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSenderIsAdministrator())
        return KL_EXIT_PROCESSING(Skip);

    // The Space writes the item and, for another member's event, its entry.
    if (ev.isMetaCreated()) {
        if (!m_Space->setSpaceMetaData(ev.getMetaName(), ev.getMetaValue(), CDBSpaceMetaType::Global, false,
                                       &m_CurrentEvent))
            return KL_EXIT_PROCESSING(Error);
    } else if (ev.isMetaDeleted()) {
        if (!m_Space->deleteSpaceMetaData(ev.getMetaName(), false, &m_CurrentEvent))
            return KL_EXIT_PROCESSING(Error);
    }
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::processSetServerVersionCount()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetServerVersionCountEvent& ev = m_CurrentEvent.m_SetServerVersionCountEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSenderIsAdministrator())
        return KL_EXIT_PROCESSING(Skip);

    const quint32 count = ev.getServerVersionCount();
    // The device that changed the count set it here when it sent the event;
    // a header that only names this device does not make it that device.
    const bool countSetHere = m_Space->getServerVersionCount() == count;
    // A Space under data retention keeps every version: a limit from the log
    // would be refused on every run and hold up all later events.
    if (m_Space->isDataRetentionEnabled() && count != 0xFFFFFFFFu)
        return refuseEventContent("!isDataRetentionEnabled() || count == (quint32)-1", __FILE__, __LINE__);
    if (!m_Space->setServerVersionCount(count, false, &m_CurrentEvent))
        return KL_EXIT_PROCESSING(Error);

    if (m_CurrentEvent.m_Header.isOwnReadBackEvent(m_Space->getSpaceID())) {
        if (!countSetHere) {
            KL_WARNING << "version count" << count << "was not set here; the version limit is left to its sender";
        } else if (!checkAndHandleDeleteVersionsByVersionLimit()) {
            // The rule's own status tells why; a failed step without one is an error.
            return m_Status > Skip ? false : KL_EXIT_PROCESSING(Error);
        }
    }
    return KL_EXIT_PROCESSING(Success);
}

// ---- Setting-change records ----------------------------------------------------------------------

bool CSynchronizer::isSettingRecordDue(bool viewValid)
{
    if (!isRunnable()) {
        KL_EXIT_PROCESSING(Abort);
        return false;
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        KL_EXIT_PROCESSING(Error);
        return false;
    }
    // Also this device's own changes read back: only an administrator's count.
    if (!checkSenderIsAdministrator()) {
        KL_EXIT_PROCESSING(Skip);
        return false;
    }
    // The entry was written when the change was made here.
    if (m_CurrentEvent.m_Header.isOwnReadBackEvent(m_Space->getSpaceID())) {
        KL_EXIT_PROCESSING(Success);
        return false;
    }
    if (!viewValid) {
        KL_EXIT_PROCESSING(Skip);
        return false;
    }
    return true;
}

bool CSynchronizer::insertSettingEntry(CDBLog& entry)
{
    const QString creator = membership::creatorGlobalID(m_CurrentEvent);
    const quint32 deviceID = m_Space->getDeviceIDByDeviceGlobalID(creator, m_CurrentEvent.getUserName());
    CMember member;
    if (deviceID == 0 || !m_Space->getMemberByDeviceID(deviceID, member))
        return refuseEventContent("ok", __FILE__, __LINE__);
    entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
    entry.setFlags(CDBLogFlags::LF_Synchronized);
    entry.setSpaceID(m_Space->getSpaceID());
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    if (!entry.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return KL_EXIT_PROCESSING(Success);
}

bool CSynchronizer::processSetReadConfirmation()
{
    CSetReadConfirmationEvent& ev = m_CurrentEvent.m_SetReadConfirmationEvent;
    if (!isSettingRecordDue(ev.isValid(&m_CurrentEvent)))
        return m_Status <= Skip;

    CDBLog entry;
    if (ev.isDisabled()) {
        entry.setType(CDBLogType::LT_ReadConfirmationsDisabled);
    } else {
        entry.setType(ev.getStartTime().isNull() ? CDBLogType::LT_ReadConfirmationsChanged
                                                 : CDBLogType::LT_ReadConfirmationsEnabled);
        entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationMaxAge,
                      static_cast<quint64>(m_Space->getReadConfirmationMaxAge()));
        entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationNewMaxAge, static_cast<quint64>(ev.getMaxAge()));
        entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationMode,
                      static_cast<quint64>(m_Space->getReadConfirmationMode()));
        entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationNewMode, ev.getMode());
    }
    return insertSettingEntry(entry);
}

bool CSynchronizer::processSetWebAccess()
{
    CSetWebAccessEvent& ev = m_CurrentEvent.m_SetWebAccessEvent;
    if (!isSettingRecordDue(ev.isValid(&m_CurrentEvent)))
        return m_Status <= Skip;

    CDBLog entry;
    entry.setType(CDBLogType::LT_WebAccessChanged);
    entry.addMeta(CDBLogMetaType::LMT_WebAccess, static_cast<quint64>(m_Space->getWebAccess()));
    entry.addMeta(CDBLogMetaType::LMT_NewWebAccess, ev.getWebAccess());
    return insertSettingEntry(entry);
}

bool CSynchronizer::processSetDataRetention()
{
    CSetDataRetentionEvent& ev = m_CurrentEvent.m_SetDataRetentionEvent;
    if (!isSettingRecordDue(ev.isValid(&m_CurrentEvent)))
        return m_Status <= Skip;

    CDBLog entry;
    entry.setType(CDBLogType::LT_DataRetentionChanged);
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionType, ev.getDataRetentionType());
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionPeriod, m_Space->getDataRetentionPeriod());
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionNewPeriod, ev.getDataRetentionPeriod());
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionAutoTrash, m_Space->isDataRetentionAutoTrashEnabled() ? 1 : 0);
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionNewAutoTrash, ev.isDataRetentionAutoTrashEnabled() ? 1 : 0);
    entry.addMeta(CDBLogMetaType::LMT_DataRetentionDeleteGuard, ev.isDataRetentionDeleteGuardEnabled() ? 1 : 0);
    return insertSettingEntry(entry);
}

bool CSynchronizer::processSetAutomaticTrashCleanup()
{
    CSetAutomaticTrashCleanupEvent& ev = m_CurrentEvent.m_SetAutomaticTrashCleanupEvent;
    if (!isSettingRecordDue(ev.isValid(&m_CurrentEvent)))
        return m_Status <= Skip;

    CDBLog entry;
    entry.setType(CDBLogType::LT_AutomaticTrashCleanupChanged);
    // The stored interval carries a sign; the feed shows its days.
    entry.addMeta(CDBLogMetaType::LMT_AutomaticTrashCleanupInterval, m_Space->getTrashExpiry());
    entry.addMeta(CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, ev.getTrashExpiry());
    return insertSettingEntry(entry);
}

bool CSynchronizer::processSetDefaultJoinMode()
{
    CSetDefaultJoinModeEvent& ev = m_CurrentEvent.m_SetDefaultJoinModeEvent;
    if (!isSettingRecordDue(ev.isValid(&m_CurrentEvent)))
        return m_Status <= Skip;

    const CSpace::DefaultJoinMode previous = m_Space->getDefaultJoinMode();
    CDBLog entry;
    entry.setType(CDBLogType::LT_DefaultJoinModeChanged);
    entry.addMeta(CDBLogMetaType::LMT_DefaultJoinMode,
                  previous == CSpace::JM_None ? 0 : static_cast<quint64>(previous));
    entry.addMeta(CDBLogMetaType::LMT_NewDefaultJoinMode, ev.getDefaultJoinMode());
    return insertSettingEntry(entry);
}

// ---- Life-cycle data of a file -------------------------------------------------------------------

bool CSynchronizer::processSetFileLifeCycle()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->isDataRetentionEnabled()) {
        klPrintAssert("m_Space->isDataRetentionEnabled()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }
    CSetFileLifeCycleDataEvent& ev = m_CurrentEvent.m_SetFileLifeCycleDataEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    if (!checkSender(CRightMap::eFileChange)) {
        // Refused alike by every member; this device keeps its own document
        // date or delete blocker to send it again once it may: a blocker
        // lost here would leave the file to the others' retention.
        if (!keepRefusedOwnEvent())
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Skip);
    }

    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    CDBFile targetFile = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (targetFile == CDBFile::s_Empty)
        return KL_EXIT_PROCESSING(Skip);
    if (!targetFile.isValid()) {
        klPrintAssert("targetFile.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // A global ID of another Space names nothing of this one.
    if (targetFile.getSpaceID() != spaceID)
        return refuseEventContent("targetFile.getSpaceID() == spaceID", __FILE__, __LINE__);

    const unsigned int oldMonth = targetFile.getDocumentMonth();
    const unsigned int oldYear = targetFile.getDocumentYear();
    const bool oldBlocker = targetFile.getFlags().testFlag(CDBFileFlag::DeleteBlocker);
    bool monthChanged = false;
    bool yearChanged = false;
    bool blockerChanged = false;

    if (ev.hasDocumentMonth()) {
        // A month alone names no date; the sender's own client refuses it.
        if (!ev.hasDocumentYear())
            return refuseEventContent("ev.hasDocumentYear()", __FILE__, __LINE__);
        if (m_Space->getDataRetentionPeriod() >= 12) {
            klPrintAssert("m_Space->getDataRetentionPeriod() < 12", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Skip);
        }
        targetFile.setDocumentMonth(ev.getDocumentMonth());
        monthChanged = true;
    }
    if (ev.hasDocumentYear()) {
        targetFile.setDocumentYear(ev.getDocumentYear());
        yearChanged = true;
    }
    if (ev.hasDeleteBlocker()) {
        targetFile.setFlag(CDBFileFlag::DeleteBlocker, ev.getDeleteBlocker());
        blockerChanged = true;
    }
    if (!(monthChanged || yearChanged || blockerChanged)) {
        klPrintAssert("documentMonth || documentYear || deleteBlocker", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Skip);
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    if (!targetFile.commitDB())
        return KL_EXIT_PROCESSING(Error);

    const CEventHeader& header = m_CurrentEvent.m_Header;
    if (!header.isOwnReadBackEvent(spaceID)) {
        CMember member;
        if (!m_Space->getMemberByGlobalDeviceID(membership::creatorGlobalID(m_CurrentEvent), member))
            return refuseEventContent("ok", __FILE__, __LINE__);
        CDBLog entry;
        entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
        entry.setType(blockerChanged ? CDBLogType::LT_FileDeleteBlockerChanged
                                     : CDBLogType::LT_FileDocumentDateChanged);
        entry.setFlags(header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                           : CDBLogFlags::LogFlags());
        entry.setSpaceID(spaceID);
        entry.setUserID(member.getUserID());
        entry.setDeviceID(member.getDeviceID());
        entry.setAddressID(member.getAddressID());
        entry.addMeta(CDBLogMetaType::LMT_FileID, targetFile.getID());
        if (blockerChanged) {
            entry.addMeta(CDBLogMetaType::LMT_FileDeleteBlocker, oldBlocker ? 1 : 0);
            entry.addMeta(CDBLogMetaType::LMT_NewFileDeleteBlocker, ev.getDeleteBlocker() ? 1 : 0);
        } else {
            if (monthChanged) {
                entry.addMeta(CDBLogMetaType::LMT_FileDocumentMonth, oldMonth);
                entry.addMeta(CDBLogMetaType::LMT_NewFileDocumentMonth, targetFile.getDocumentMonth());
            }
            if (yearChanged) {
                entry.addMeta(CDBLogMetaType::LMT_FileDocumentYear, oldYear);
                entry.addMeta(CDBLogMetaType::LMT_NewFileDocumentYear, targetFile.getDocumentYear());
            }
        }
        entry.setDetailString(0, targetFile.getPath());
        entry.setDetailString(1, targetFile.getName());
        if (!entry.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (header.isGuiOrApiEvent())
            m_CurrentEvent.m_Header.setLogID(entry.getID());
    }
    if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
        !insertEventOut(m_CurrentEvent))
        return false;
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    signalPathChanged(targetFile, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}
