#include "sync/CSynchronizer.h"

#include "core/CKLPv3SpaceMeta.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CRefusedOwnVersions.h"

#include <array>

namespace {

// Whether the local member's rights let a kept own change go out again:
// the rights every member asks of it when they judge it.
bool mayGoOutAgain(CEvent& event, CRightMap::ERightFlags rights)
{
    switch (event.getEventType()) {
    case CEventType::ET_SetPublishData: {
        const CSetPublishDataEvent& ev = event.m_SetPublishDataEvent;
        if (!ev.isPublished() && ev.isUnPublished())
            return rights & (CRightMap::eFilePublishVersion | CRightMap::eFileDeleteFinally);
        return rights.testFlag(CRightMap::eFilePublishVersion);
    }
    case CEventType::ET_SetInboxData:
        if (event.m_SetInboxDataEvent.isDeleted())
            return rights & (CRightMap::eFileChange | CRightMap::eFileDeleteFinally);
        return rights.testFlag(CRightMap::eFileChange);
    default:
        return rights.testFlag(CRightMap::eFileChange);
    }
}

qint64 keptMsOrZero(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

} // namespace

CSynchronizer::CSynchronizer(CSpace* space, CTask* task)
    : CFSDBOperations(space, task)
{
}

CSynchronizer::~CSynchronizer() = default;

bool CSynchronizer::isRunnable()
{
    // Once the folder changed for an event, the event is finished whatever
    // happens to the task: a half-applied move would leave disk and rows
    // apart.
    if (m_FileSystemChanged)
        return true;
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    return m_Space->isSynchronizerRunnable();
}

bool CSynchronizer::process(CEvent& event)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    m_Status = Success;
    m_CurrentEvent = event;
    m_FileSystemChanged = false;
    m_EventGroupGlobalID.clear();
    const bool result = processCurrentEvent();
    event = m_CurrentEvent;
    m_FileSystemChanged = false;
    return result;
}

bool CSynchronizer::processCurrentEvent()
{
    const quint32 spaceID = m_Space->getSpaceID();
    // The user manager locks the Space itself; it gets a copy of the event.
    const auto member = [this](bool (CUserManager::*handler)(unsigned int, CEvent), quint32 id) {
        CUserManager* users = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
        if (!users || !(users->*handler)(id, m_CurrentEvent))
            return KL_EXIT_PROCESSING(Error);
        return KL_EXIT_PROCESSING(Success);
    };

    switch (m_CurrentEvent.getEventType()) {
    case CEventType::ET_JoinSpace:
        return member(&CUserManager::handleJoinSpace, spaceID);
    case CEventType::ET_LeaveSpace:
        return member(&CUserManager::handleLeaveSpace, spaceID);
    case CEventType::ET_KickUser:
        return member(&CUserManager::handleKickUser, spaceID);
    case CEventType::ET_InviteUser:
        return member(&CUserManager::handleInviteUser, spaceID);
    case CEventType::ET_SetUserData:
        return member(&CUserManager::handleSetUserData, spaceID);
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion:
        return processCreateFileVersion();
    case CEventType::ET_MoveFile:
        return processMoveFile();
    case CEventType::ET_DeleteFileVersion:
        return processDeleteFileVersion();
    case CEventType::ET_SetCurrentFileVersion:
        return processSetCurrentFileVersion();
    case CEventType::ET_SetFileData:
        return processSetFileData();
    case CEventType::ET_CreateDirectory:
        return processCreateDirectory();
    case CEventType::ET_MoveDirectory:
        return processMoveDirectory();
    case CEventType::ET_DeleteDirectory:
        return processDeleteDirectory();
    case CEventType::ET_SetPublishData:
        return processSetPublishData();
    case CEventType::ET_SetCommentData:
        return processSetCommentData();
    case CEventType::ET_SetServerVersionCount:
        return processSetServerVersionCount();
    case CEventType::ET_SetSpaceMetaData:
        return processSetSpaceMetaData();
    case CEventType::ET_SetInboxData:
        return processSetInboxData();
    case CEventType::ET_SetWebAccess:
        return processSetWebAccess();
    case CEventType::ET_SetReadConfirmation:
        return processSetReadConfirmation();
    case CEventType::ET_SetDataRetention:
        return processSetDataRetention();
    case CEventType::ET_SetAutomaticTrashCleanup:
        return processSetAutomaticTrashCleanup();
    case CEventType::ET_SetFileLifeCycleData:
        return processSetFileLifeCycle();
    case CEventType::ET_SetDefaultJoinMode:
        return processSetDefaultJoinMode();
    case CEventType::ET_ImportFileVersion:
        return processImportFileVersion();
    case CEventType::ET_ExportFileVersion:
        return processExportFileVersion();
    default:
        break;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return KL_EXIT_PROCESSING(Error);
}

bool CSynchronizer::checkSender(CRightMap::ERightFlags needed, CRightMap::ERightFlags anyOf)
{
    return checkSenderRights(needed, anyOf, false);
}

bool CSynchronizer::loadNamedFile(const QByteArray& globalID, CDBFile& file, bool& result)
{
    bool ok = false;
    file = CDBFile::getEntryByGlobalID(globalID, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        result = KL_EXIT_PROCESSING(Error);
        return false;
    }
    if (file == CDBFile::s_Empty) {
        result = KL_EXIT_PROCESSING(Skip);
        return false;
    }
    if (!file.isValid(true)) {
        klPrintAssert("targetFile.isValid()", __FILE__, __LINE__);
        result = KL_EXIT_PROCESSING(Error);
        return false;
    }
    // Global IDs come from the sender: a row of another Space is never
    // changed in this event's name.
    if (file.getSpaceID() != m_Space->getSpaceID()) {
        result = refuseEventContent("(targetFile.getSpaceID() == spaceID)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CSynchronizer::loadNamedVersion(const QByteArray& globalID, CDBVersion& version, CDBFile& file, bool& result)
{
    bool ok = false;
    version = CDBVersion::getEntryByGlobalID(globalID, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        result = KL_EXIT_PROCESSING(Error);
        return false;
    }
    if (version == CDBVersion::s_Empty) {
        result = KL_EXIT_PROCESSING(Skip);
        return false;
    }
    if (!version.isValid(true)) {
        klPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
        result = KL_EXIT_PROCESSING(Error);
        return false;
    }
    if (version.getSpaceID() != m_Space->getSpaceID()) {
        result = refuseEventContent("(targetVersion.getSpaceID() == spaceID)", __FILE__, __LINE__);
        return false;
    }
    file = CDBFile::getEntryByID(version.getFileID(), &ok);
    if (!ok || !file.isValid(true)) {
        klPrintAssert("ok && targetFile.isValid()", __FILE__, __LINE__);
        result = KL_EXIT_PROCESSING(Error);
        return false;
    }
    return true;
}

bool CSynchronizer::checkSenderIsAdministrator()
{
    return checkSenderRights(CRightMap::ERightFlags(), CRightMap::ERightFlags(), true);
}

bool CSynchronizer::checkSenderRights(CRightMap::ERightFlags needed, CRightMap::ERightFlags anyOf,
                                      bool administrator)
{
    // Events of this device's own interface were checked when they were
    // made; everything from the log is judged by the member table as it
    // stands, own events read back included, so that every member's client
    // decides alike.
    m_SenderLackedRights = false;
    if (!m_CurrentEvent.m_Header.isLogEvent())
        return true;
    const QString creator = membership::creatorGlobalID(m_CurrentEvent);
    const membership::SActor actor = membership::findActor(m_Space, creator);
    QString refusal = actor.refusal;
    m_SenderLackedRights = actor.canAct();
    if (refusal.isEmpty() && (actor.rights & needed) != needed)
        refusal = QStringLiteral("sender lacks the rights");
    if (refusal.isEmpty() && anyOf != CRightMap::ERightFlags() && !(actor.rights & anyOf))
        refusal = QStringLiteral("sender lacks the rights");
    if (refusal.isEmpty() && administrator && !CRightMap::isAdmin(actor.rights))
        refusal = QStringLiteral("sender is no administrator");
    if (refusal.isEmpty()) {
        m_SenderLackedRights = false;
        return true;
    }
    KL_WARNING << "Event refused:" << CEventType::eventTypeToString(m_CurrentEvent.getEventType())
               << m_Space->getSpaceID() << creator << refusal;
    return false;
}

// ---- Own versions refused for want of rights ----------------------------------------------------

bool CSynchronizer::keepRefusedOwnVersion(const QByteArray& versionGlobalID)
{
    const quint32 spaceID = m_Space->getSpaceID();
    if (!m_SenderLackedRights || !m_CurrentEvent.m_Header.isOwnReadBackEvent(spaceID))
        return true;
    bool ok = false;
    const CDBVersion version = CDBVersion::getEntryByGlobalID(versionGlobalID, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    // Only a version this device made and the log never confirmed: a header
    // that merely names this device keeps nothing, and a version the log
    // took in before stays as every member has it.
    if (version == CDBVersion::s_Empty || version.getSpaceID() != spaceID ||
        version.getCreatorID() != m_Space->getLocalDeviceID() || version.getVersionNo() != 0)
        return true;
    if (!refusedOwnVersions::keep(spaceID, version.getID(), versionGlobalID))
        return false;
    KL_WARNING << "own version" << versionGlobalID
               << "refused by the log for want of rights; kept as an unsent local change";
    announceKeptChangeEntry(CDBFile::getEntryByID(version.getFileID(), &ok));
    return true;
}

bool CSynchronizer::refusedOwnEventStandsHere(CEvent& event, bool& stands)
{
    stands = false;
    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    const auto folderStands = [&](const QString& path, const QString& name, bool trashed) {
        const QList<CDBFile> rows = CDBFile::getEntries(
            spaceID, path, name, trashed ? CDBFileFlag::FF_TrashedDirectories : CDBFileFlag::FF_DirectoriesNotTrashed,
            &ok);
        return ok && !rows.isEmpty();
    };
    switch (event.getEventType()) {
    case CEventType::ET_CreateDirectory: {
        const CCreateDirectoryEvent& ev = event.m_CreateDirectoryEvent;
        stands = folderStands(ev.getPath(), ev.getName(), ev.isTrashed());
        break;
    }
    case CEventType::ET_MoveDirectory: {
        const CMoveDirectoryEvent& ev = event.m_MoveDirectoryEvent;
        stands = folderStands(ev.getNewPath().isEmpty() ? ev.getPath() : ev.getNewPath(),
                              ev.getNewName().isEmpty() ? ev.getName() : ev.getNewName(), ev.isTargetTrashed());
        break;
    }
    case CEventType::ET_MoveFile: {
        const CMoveFileEvent& ev = event.m_MoveFileEvent;
        const CDBFile file = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
        stands = ok && file != CDBFile::s_Empty && file.getSpaceID() == spaceID && !file.isDirectory() &&
                 file.getName() == (ev.getNewName().isEmpty() ? file.getName() : ev.getNewName()) &&
                 (ev.getNewPath().isEmpty() || file.getPath() == ev.getNewPath()) &&
                 file.isTrashed() == ev.isTargetTrashed();
        break;
    }
    case CEventType::ET_DeleteDirectory: {
        const CDeleteDirectoryEvent& ev = event.m_DeleteDirectoryEvent;
        stands = !folderStands(ev.getPath(), ev.getName(), true);
        break;
    }
    case CEventType::ET_DeleteFileVersion: {
        const CDBVersion version =
            CDBVersion::getEntryByGlobalID(event.m_DeleteFileVersionEvent.getVersionGlobalID(), &ok);
        stands = ok && (version == CDBVersion::s_Empty ||
                        (version.getSpaceID() == spaceID && version.getFlags().testFlag(CDBVersionFlag::Deleted)));
        break;
    }
    case CEventType::ET_SetCommentData: {
        // The comment as this device holds it: there (or deleted) in this
        // Space, so that a kept comment goes out as the person wrote it.
        const CSetCommentDataEvent& ev = event.m_SetCommentDataEvent;
        CDBAPI api;
        CDBQuery comment = api.getCommentByGlobalID(ev.getCommentGlobalID());
        ok = comment.isActive();
        if (ok && comment.next()) {
            const bool deleted = comment.valueAsDouble(QStringLiteral("DeleteTime")) != 0.0;
            stands = comment.valueAsUInt(QStringLiteral("SpaceID")) == spaceID &&
                     (ev.isCommented() ? !deleted && comment.valueAsString(QStringLiteral("Comment")) ==
                                                         ev.getComment()
                                       : ev.isUnCommented() && deleted);
        }
        comment.clear();
        break;
    }
    case CEventType::ET_SetCurrentFileVersion: {
        const CDBVersion version =
            CDBVersion::getEntryByGlobalID(event.m_SetCurrentFileVersionEvent.getVersionGlobalID(), &ok);
        if (ok && version != CDBVersion::s_Empty && version.getSpaceID() == spaceID) {
            const CDBFile file = CDBFile::getEntryByID(version.getFileID(), &ok);
            stands = ok && file.getSpaceID() == spaceID && file.getCurrentVersionID() == version.getID();
        }
        break;
    }
    case CEventType::ET_SetFileData: {
        const CSetFileDataEvent& ev = event.m_SetFileDataEvent;
        const CDBFile file = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
        stands = ok && file != CDBFile::s_Empty && file.getSpaceID() == spaceID &&
                 static_cast<int>(file.getAttributes()) == static_cast<int>(ev.getAttributes()) &&
                 (static_cast<int>(file.getPermissions()) & CFile::kPermissionMask) ==
                     (static_cast<int>(mirrorOwnerPermissions(ev.getPermissions())) & CFile::kPermissionMask);
        break;
    }
    case CEventType::ET_SetFileLifeCycleData: {
        // Each date part or blocker the event sets, as this device holds it.
        const CSetFileLifeCycleDataEvent& ev = event.m_SetFileLifeCycleDataEvent;
        const CDBFile file = CDBFile::getEntryByGlobalID(ev.getFileGlobalID(), &ok);
        stands = ok && file != CDBFile::s_Empty && file.getSpaceID() == spaceID &&
                 (!ev.hasDocumentMonth() || file.getDocumentMonth() == ev.getDocumentMonth()) &&
                 (!ev.hasDocumentYear() || file.getDocumentYear() == ev.getDocumentYear()) &&
                 (!ev.hasDeleteBlocker() ||
                  file.getFlags().testFlag(CDBFileFlag::DeleteBlocker) == ev.getDeleteBlocker());
        break;
    }
    case CEventType::ET_SetPublishData: {
        // The publication as this device holds it, live: one this device
        // made at the event's time, the publish data it set, or, for an
        // unpublish, the publication shown again and not made anew since.
        const CSetPublishDataEvent& ev = event.m_SetPublishDataEvent;
        const CDBVersion version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
        if (!ok || version == CDBVersion::s_Empty || version.getSpaceID() != spaceID ||
            version.getFlags().testFlag(CDBVersionFlag::Deleted) ||
            version.getFlags().testFlag(CDBVersionFlag::DeleteInProgress))
            break;
        const CDBPublishedVersion row = CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok);
        if (!ok || row == CDBPublishedVersion::s_Empty || row.getDeleteTimeDouble() != 0.0)
            break;
        if (ev.isPublished())
            stands = row.getPublisherID() == m_Space->getLocalDeviceID() &&
                     keptMsOrZero(row.getPublishTime()) == keptMsOrZero(ev.getPublishTime()) &&
                     row.getPublishName() == ev.getPublishName();
        else if (ev.isUnPublished())
            stands = keptMsOrZero(row.getPublishTime()) <= keptMsOrZero(ev.getPublishTime());
        else
            stands = (!ev.hasPublishFlags() || row.getPublishFlags() == ev.getPublishFlags()) &&
                     (!ev.hasPublishExpiryTime() ||
                      keptMsOrZero(row.getExpiryTime()) == keptMsOrZero(ev.getPublishExpiryTime()));
        break;
    }
    case CEventType::ET_SetInboxData: {
        // The inbox as this device holds it: live at the event's folder with
        // each value the event sets (a deletion: shown live again, as the
        // others hold it).
        CSetInboxDataEvent& ev = event.m_SetInboxDataEvent;
        const CDBInbox inbox = CDBInbox::getEntryByGlobalID(ev.getGlobalID(), &ok);
        if (!ok || inbox == CDBInbox::s_Empty || inbox.getSpaceID() != spaceID || inbox.isDeleted())
            break;
        stands = ev.isDeleted() ||
                 (inbox.getPath() == ev.getPath() &&
                  (!ev.hasExpiryTime() || keptMsOrZero(inbox.getExpiryTime()) == keptMsOrZero(ev.getExpiryTime())) &&
                  (!ev.hasPassword() || inbox.getPasswordHash() == ev.getPasswordHash()) &&
                  (!ev.hasDescription() || inbox.getDescription() == ev.getDescription()) &&
                  (!ev.hasMaxFileCount() || inbox.getMaxFileCount() == ev.getMaxFileCount()) &&
                  (!ev.hasMaxFileCountInterval() ||
                   static_cast<unsigned int>(inbox.getMaxFileCountInterval()) == ev.getMaxFileCountInterval()) &&
                  (!ev.hasMaxFileSize() || inbox.getMaxFileSize() == ev.getMaxFileSize()) &&
                  (!ev.hasMaxSize() || inbox.getMaxSize() == ev.getMaxSize()));
        break;
    }
    default:
        return true;
    }
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CSynchronizer::keepRefusedOwnEvent()
{
    const quint32 spaceID = m_Space->getSpaceID();
    // Only an event whose activity entry this device wrote: one that merely
    // names this device in its header keeps nothing.
    if (!m_SenderLackedRights || !isOwnEventAppliedHere(0))
        return true;
    bool stands = false;
    if (!refusedOwnEventStandsHere(m_CurrentEvent, stands))
        return false;
    if (!stands)
        return true;
    const QByteArray stored = m_CurrentEvent.storeForDB();
    if (!refusedOwnVersions::keepEvent(spaceID, m_CurrentEvent.hashEvent(), stored))
        return false;
    KL_WARNING << "own" << CEventType::eventTypeToString(m_CurrentEvent.getEventType())
               << "refused by the log for want of rights; kept as an unsent local change";
    CDBFile entry;
    if (refusedOwnVersions::entryOfKeptEvent(spaceID, m_CurrentEvent, entry))
        announceKeptChangeEntry(entry);
    return true;
}

void CSynchronizer::announceKeptChangeEntry(const CDBFile& entry)
{
    if (entry != CDBFile::s_Empty && entry.isValid())
        signalPathChanged(entry, MaybeStore);
}

bool CSynchronizer::resendRefusedOwnVersions(int& sent)
{
    sent = 0;
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    // Only a Space that sends events at all (not an archived or point-in-time
    // view) sends them again.
    // Each kind goes out with the right every member asks of it: versions
    // and most changes with the right to change files, publications with
    // the right to publish.
    const CRightMap::ERightFlags rights = m_Space->getLocalUserRights(true);
    if (m_Space->getMode() != CSpace::M_Normal ||
        !(rights & (CRightMap::eFileChange | CRightMap::eFilePublishVersion | CRightMap::eFileDeleteFinally)))
        return true;
    const quint32 spaceID = m_Space->getSpaceID();
    bool ok = false;
    const QList<CDBSpaceMeta> rows = refusedOwnVersions::keptChanges(spaceID, &ok);
    if (!ok)
        return false;
    QSet<QByteArray> heldVersions;
    for (CDBSpaceMeta row : rows) {
        if (refusedOwnVersions::isEventRow(row)) {
            if (!resendRefusedOwnEvent(row, rights, heldVersions, sent))
                return false;
            continue;
        }
        if (!rights.testFlag(CRightMap::eFileChange))
            continue;
        QByteArray globalID;
        refusedOwnVersions::isRow(row, globalID);
        CDBVersion version = CDBVersion::getEntryByGlobalID(globalID, &ok);
        if (!ok)
            return false;
        CDBFile file;
        if (version != CDBVersion::s_Empty) {
            file = CDBFile::getEntryByID(version.getFileID(), &ok);
            if (!ok)
                return false;
        }
        // Gone, deleted here, or confirmed by the log meanwhile: nothing is
        // left to send.
        const bool stale = version == CDBVersion::s_Empty || file == CDBFile::s_Empty ||
                           version.getVersionNo() != 0 ||
                           version.getFlags().testFlag(CDBVersionFlag::Deleted) ||
                           version.getFlags().testFlag(CDBVersionFlag::DeleteInProgress);
        // Asked before the transaction: the look on the server takes a
        // request. A version whose content is nowhere any more is not sent,
        // since every member would wait for its blob in vain.
        KeptBlob blob = KB_Ready;
        if (!stale && !checkKeptVersionBlob(file, version, blob))
            return false;
        if (blob == KB_Wait)
            continue;
        const bool lost = blob == KB_Lost;
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        if (!stale && !lost) {
            // The parent is the version before it: sent already, or kept
            // too and sent just before it, since the oldest goes first.
            const QList<CDBVersion> versions = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_All, &ok);
            if (!ok)
                return false;
            CDBVersion parent;
            for (const CDBVersion& candidate : versions) {
                if (candidate.getID() < version.getID())
                    parent = candidate;
            }
            m_EventGroupGlobalID.clear();
            CEvent event = makeCreateFileVersionEvent(parent.getID() == 0, file, version, parent, m_Space,
                                                      getEventGroupGlobalID());
            if (event.getEventType() == CEventType::ET_EndOfStream || !insertEventOut(event))
                return false;
            // Nobody took the version in, so a member's clean-up may have
            // removed its blob from the server, or it never got there: it
            // goes up again from the version cache with the event.
            if (!CArchiveManager::uploadAgain(spaceID, version.getResourceID()))
                return false;
            KL_INFO << "sending again own change refused before for want of rights:" << file.getPath()
                    << file.getName();
        }
        if (!row.deleteDB() || !transaction.commit())
            return false;
        if (lost)
            announceKeptChangeEntry(file);
        if (!stale && !lost) {
            ++sent;
            announceKeptChangeEntry(file);
        }
    }
    return true;
}

bool CSynchronizer::resendRefusedOwnEvent(CDBSpaceMeta& row, CRightMap::ERightFlags rights,
                                         QSet<QByteArray>& heldVersions, int& sent)
{
    CEvent event;
    const bool loaded = event.loadEvent(refusedOwnVersions::keptEvent(row));
    const bool publication = loaded && event.getEventType() == CEventType::ET_SetPublishData;
    const QByteArray publishedVersion =
        publication ? event.m_SetPublishDataEvent.getVersionGlobalID() : QByteArray();
    // Held back, not dropped: the right may come; a version's publication
    // changes keep their order, and wait for the version itself when that
    // is still kept unsent.
    if (loaded && (!mayGoOutAgain(event, rights) ||
                   (publication && (heldVersions.contains(publishedVersion) ||
                                    refusedOwnVersions::isKept(m_Space->getSpaceID(), publishedVersion))))) {
        if (publication)
            heldVersions.insert(publishedVersion);
        return true;
    }
    bool stands = false;
    // What no longer stands here as the event left it (changed since, by
    // anyone) is not sent: this device sends only what it holds.
    if (loaded && !refusedOwnEventStandsHere(event, stands))
        return false;
    bool hold = false;
    if (publication && stands && !refusedOwnPublicationWaits(event, hold))
        return false;
    if (hold) {
        heldVersions.insert(publishedVersion);
        return true;
    }
    const bool unpublish = publication && !event.m_SetPublishDataEvent.isPublished() &&
                           event.m_SetPublishDataEvent.isUnPublished();
    CDBVersion unpublished;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (loaded && stands) {
        if (unpublish && !endRefusedOwnPublicationAgain(event, unpublished))
            return false;
        // A new event of the same change: this device as its sender now,
        // in a group of its own; its activity entry stays the one it
        // names, for the read-back.
        event.m_Header.initHeader(m_Space->getSpaceID());
        m_EventGroupGlobalID.clear();
        event.m_Header.setEventGroupGlobalID(getEventGroupGlobalID());
        event.m_Header.setEventOrigin(CEventType::EO_Internal);
        if (event.getEventType() == CEventType::ET_SetInboxData && event.m_SetInboxDataEvent.isDeleted() &&
            !endRefusedOwnInboxAgain(event))
            return false;
        if (event.getUserName().isEmpty() || !insertEventOut(event))
            return false;
        KL_INFO << "sending again own change refused before for want of rights:"
                << CEventType::eventTypeToString(event.getEventType());
    }
    if (!row.deleteDB() || !transaction.commit())
        return false;
    if (!loaded || !stands)
        return true;
    ++sent;
    if (unpublish)
        signalPublicationEnded(unpublished);
    CDBFile entry;
    if (refusedOwnVersions::entryOfKeptEvent(m_Space->getSpaceID(), event, entry))
        announceKeptChangeEntry(entry);
    return true;
}

// ---- Handlers that come with the rest of the synchroniser --------------------------------------

bool CSynchronizer::notYetHandled()
{
    klPrintAssert("false", __FILE__, __LINE__);
    return KL_EXIT_PROCESSING(Error);
}


// ---- The task-synchronisation event ------------------------------------------------------------

bool CSynchronizer::createTaskSynchronizationEvent(const QString& taskName, const CSoftLock& lock)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    const std::array<int, 3> version = m_Space->getServerVersion();
    if (version < std::array<int, 3>{3, 7, 5})
        return KL_EXIT_PROCESSING(Error);
    CEvent event(CEventType::ET_TaskSynchronization);
    event.m_Header.initHeader(m_Space->getSpaceID());
    event.m_Header.setEventOrigin(CEventType::EO_Internal);
    event.m_Header.setEventGroupGlobalID(getEventGroupGlobalID());
    event.m_TaskSynchronizationEvent.setTaskLockID(taskName);
    event.m_TaskSynchronizationEvent.setTaskLockRemoteID(lock.metaId());
    return insertEventOut(event);
}
