// Single-item events: new folders, new attributes and permissions of an
// entry, a new current version (which also resolves version conflicts), the
// export of a version out of the Space, and the invitation of the inbox user.
//
// Folders and current versions change rows only; the offline-available task
// brings the local folder up to date afterwards. An export is written only
// for this device's own interface, and its activity entry only once the file
// is really there.
#include "sync/CSynchronizer.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CInviteMember.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

namespace {

int maskedPermissions(QFileDevice::Permissions permissions)
{
    return static_cast<int>(permissions) & CFile::kPermissionMask;
}

QString deviceOrCreator(const QByteArray& attribute, const CEvent& event)
{
    if (!attribute.isEmpty())
        return QString::fromLatin1(attribute);
    klPrintAssert("false", __FILE__, __LINE__);
    return membership::creatorGlobalID(event);
}

CDBLogFlags::LogFlags logFlagsOf(const CEvent& event)
{
    return event.m_Header.isLogEvent() ? CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized)
                                       : CDBLogFlags::LogFlags();
}

void fillMember(CDBLog& entry, const CMember& member)
{
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
}

} // namespace

// ---- Folders -----------------------------------------------------------------------------------

bool CSynchronizer::processCreateDirectory()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CCreateDirectoryEvent& ev = m_CurrentEvent.m_CreateDirectoryEvent;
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
    const QString creator = deviceOrCreator(ev.getFileCreatorID(), m_CurrentEvent);
    const QString trasher = ev.isTrashed() ? deviceOrCreator(ev.getFileTrasherID(), m_CurrentEvent) : QString();

    const QString name = ev.getName();
    if (!isStorableName(name))
        return refuseEventContent("isStorableName(target.getName())", __FILE__, __LINE__);
    CDBFile row;
    row.setSpaceID(spaceID);
    row.setPath(sentPath(CEvent::AK_FilePath, ev.getPath(), name));
    row.setName(name);
    row.setFlags(CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible));
    row.setFlag(CDBFileFlag::Trashed, ev.isTrashed());
    row.setAttributes(ev.getAttributes());
    row.setPermissions(mirrorOwnerPermissions(ev.getPermissions()));
    checkAndCorrectPermissions(row);
    row.setCreateTime(ev.getFileCreateTime());
    row.setCreatorID(m_Space->getDeviceIDByDeviceGlobalID(creator, userName));
    if (ev.isTrashed()) {
        row.setTrasherID(m_Space->getDeviceIDByDeviceGlobalID(trasher, userName));
        row.setTrashTime(m_CurrentEvent.m_Header.boundedBySeen(ev.getFileTrashTime()));
    } else {
        row.setTrasherID(0);
        row.setTrashTime(QDateTime());
    }
    if (m_Space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
        m_Space->getPhaseOptions().testFlag(CSpace::PF_Export))
        row.setFlag(CDBFileFlag::OfflineAvailable, true);
    checkAndCorrectPathInvalid(row);
    if (!CDBFileFlag().isValid(row.getFlags()))
        return refuseEventContent("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return KL_EXIT_PROCESSING(Error);
    if (!forcePath(row, false, false))
        return false;

    CDBLog entry;
    bool borrowed = false;
    if (header.isOwnReadBackEvent(spaceID) && header.getLogID() != 0) {
        bool ok = false;
        const CDBLog own = CDBLog::getEntryByID(header.getLogID(), true, &ok);
        if (ok && own.getID() != 0 && own.getDeviceID() == m_Space->getLocalDeviceID()) {
            entry = own;
            borrowed = true;
        }
    }
    if (!borrowed) {
        // The folder's creator, not the sender, made it.
        CMember member;
        if (!m_Space->getMemberByGlobalDeviceID(creator, member))
            return refuseEventContent("ok", __FILE__, __LINE__);
        entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
        entry.setType(CDBLogType::LT_FolderAdded);
        entry.setFlags(logFlagsOf(m_CurrentEvent));
        entry.setSpaceID(spaceID);
        fillMember(entry, member);
        entry.setDetailString(0, row.getPath());
        entry.setDetailString(1, row.getName());
    }
    if (!createDirectory(row, entry, false))
        return false;
    if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType())) {
        m_CurrentEvent.m_Header.setLogID(entry.getID());
        if (!insertEventOut(m_CurrentEvent))
            return false;
    }
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    m_ScheduleOfflineAvailableTask = true;
    return KL_EXIT_PROCESSING(Success);
}

// ---- Attributes and permissions ----------------------------------------------------------------

bool CSynchronizer::processSetFileData()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetFileDataEvent& ev = m_CurrentEvent.m_SetFileDataEvent;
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
    CDBFile file;
    bool result = false;
    if (!loadNamedFile(ev.getFileGlobalID(), file, result))
        return result;

    const int oldPermissions = maskedPermissions(file.getPermissions());
    const CFSInfo::Attributes oldAttributes = file.getAttributes();
    file.setAttributes(ev.getAttributes());
    file.setPermissions(mirrorOwnerPermissions(ev.getPermissions()));
    checkAndCorrectPermissions(file);
    if (!handlePermissionAndAttributeChange(file, QFileDevice::Permissions(oldPermissions), oldAttributes))
        return false;

    CDBTransactionGuard transaction;
    if (!transaction.begin() || !file.commitDB())
        return KL_EXIT_PROCESSING(Error);
    if (!header.isOwnReadBackEvent(spaceID)) {
        CDBLog entry;
        entry.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
        if (static_cast<int>(file.getAttributes()) != static_cast<int>(oldAttributes))
            entry.addMeta(CDBLogMetaType::LMT_FileAttributes,
                          static_cast<quint64>(static_cast<int>(file.getAttributes())));
        if (maskedPermissions(file.getPermissions()) != oldPermissions)
            entry.addMeta(CDBLogMetaType::LMT_FilePermissions,
                          static_cast<quint64>(maskedPermissions(file.getPermissions())));
        if (!insertFileEntry(entry, CDBLogType::LT_FileChanged, file))
            return false;
    }
    if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
        !insertEventOut(m_CurrentEvent))
        return false;
    if (!transaction.commit())
        return KL_EXIT_PROCESSING(Error);
    signalPathChanged(file, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}

// ---- Current version and conflicts -------------------------------------------------------------

bool CSynchronizer::processSetCurrentFileVersion()
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSetCurrentFileVersionEvent& ev = m_CurrentEvent.m_SetCurrentFileVersionEvent;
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
    bool ok = false;
    CDBVersion version;
    CDBFile file;
    bool result = false;
    if (!loadNamedVersion(ev.getVersionGlobalID(), version, file, result))
        return result;

    const QList<QByteArray> conflictedIDs = ev.getConflictedVersionGlobalIDs();
    if (!conflictedIDs.isEmpty() || file.getCurrentVersionID() != version.getID()) {
        QList<CDBVersion> conflicted = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_Conflicted, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        QList<CDBVersion> resolved;
        if (!conflictedIDs.isEmpty()) {
            for (int i = 0; i < conflicted.size();) {
                if (!conflictedIDs.contains(conflicted.at(i).getGlobalID())) {
                    ++i;
                    continue;
                }
                CDBVersion solved = conflicted.takeAt(i);
                solved.setFlag(CDBVersionFlag::Conflicted, false);
                if (!solved.commitDB())
                    return KL_EXIT_PROCESSING(Error);
                resolved.append(solved);
            }
            file.setFlag(CDBFileFlag::VersionConflict, !conflicted.isEmpty());
        }
        const unsigned int previousCurrent = file.getCurrentVersionID();
        file.setCurrentVersionID(version.getID());
        if (!file.commitDB())
            return KL_EXIT_PROCESSING(Error);

        if (!header.isOwnReadBackEvent(spaceID)) {
            CDBLog entry;
            entry.addMeta(CDBLogMetaType::LMT_FileID, file.getID());
            entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
            if (resolved.isEmpty()) {
                entry.addMeta(CDBLogMetaType::LMT_CurrentVersionID, previousCurrent);
            } else {
                for (const CDBVersion& solved : resolved)
                    entry.addMeta(CDBLogMetaType::LMT_ConflictedVersionID, solved.getID());
            }
            if (!insertFileEntry(entry,
                                 resolved.isEmpty() ? CDBLogType::LT_FileCurrentVersionChanged
                                                    : CDBLogType::LT_VersionConflictResolved,
                                 file))
                return false;
        }
        if (header.isGuiOrApiEvent() && CEventType::isGlobalEventType(m_CurrentEvent.getEventType()) &&
            !insertEventOut(m_CurrentEvent))
            return false;
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
        if (!resolved.isEmpty()) {
            signalPathChanged(file, MaybeStore);
            signalVersionsChanged(resolved, MaybeStore);
        }
    }

    if (!checkAndHandleDownloadOfflineAvailableVersion(file, version))
        return false;
    m_ScheduleOfflineAvailableTask = true;
    signalPathChanged(file, MaybeStore);
    return KL_EXIT_PROCESSING(Success);
}

// ---- Export ------------------------------------------------------------------------------------

bool CSynchronizer::processExportFileVersion()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CExportFileVersionEvent& ev = m_CurrentEvent.m_ExportFileVersionEvent;
    if (!ev.isValid(&m_CurrentEvent))
        return KL_EXIT_PROCESSING(Skip);
    // The event names a local place to write: only the user's own
    // interface may ask for that.
    if (!m_CurrentEvent.m_Header.isGuiOrApiEvent()) {
        KL_CRITICAL << "export refused, not from the user interface:" << m_CurrentEvent.toString();
        return KL_EXIT_PROCESSING(Skip);
    }

    bool ok = false;
    CDBVersion version = CDBVersion::getEntryByGlobalID(ev.getVersionGlobalID(), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version == CDBVersion::s_Empty)
        return KL_EXIT_PROCESSING(Skip);
    if (!version.isValid(true)) {
        klPrintAssert("targetVersion.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getSpaceID() != m_Space->getSpaceID()) {
        klPrintAssert("(targetVersion.getSpaceID() == spaceID)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    const bool atHand = version.getFlags().testFlag(CDBVersionFlag::OfflineArchived) || checkVersionArchived(version);
    if (!atHand) {
        if (!scheduleDownloadBlob(version, true, true))
            return false;
        return KL_EXIT_PROCESSING(WaitForDownload);
    }

    CDBFile file = CDBFile::getEntryByID(version.getFileID(), &ok);
    if (!ok || !file.isValid(true)) {
        klPrintAssert("ok && targetFile.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CMember member;
    if (!m_Space->getMemberByGlobalDeviceID(membership::creatorGlobalID(m_CurrentEvent), member)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    // The entry tells that the version left the Space: only once it did.
    if (!exportFileVersionInFS(file, version, ev.getExportPathAndName()))
        return false;

    CDBLog entry;
    entry.setTimestamp(m_CurrentEvent.getEventTimeStamp());
    entry.setType(CDBLogType::LT_VersionExported);
    entry.setFlags(CDBLogFlags::LogFlags(CDBLogFlags::LF_Local));
    entry.setSpaceID(m_Space->getSpaceID());
    fillMember(entry, member);
    entry.addMeta(CDBLogMetaType::LMT_FileID, version.getFileID());
    entry.addMeta(CDBLogMetaType::LMT_VersionID, version.getID());
    entry.setDetailString(0, file.getPath());
    entry.setDetailString(1, file.getName());
    if (!entry.insert()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return KL_EXIT_PROCESSING(Success);
}

// ---- The inbox user ----------------------------------------------------------------------------

bool CSynchronizer::inviteInboxUser()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CSettings* settings = sSettings();
    const QString inboxUserName = settings ? settings->getSettingAsString(CSetting::InboxUser) : QString();
    if (inboxUserName.isEmpty()) {
        klPrintAssert("!inboxUserName.isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // A local setting must not let a member who may only change files bring
    // a Read/Write member into the Space: the local member must be allowed
    // to invite.
    if (!m_Space->getLocalUserRights(true).testFlag(CRightMap::eMemberInvite)) {
        KL_WARNING << "inbox user not invited into Space" << m_Space->getSpaceID()
                   << ": the local member may not invite";
        return KL_EXIT_PROCESSING(Skip);
    }

    CUserManager* users = CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
    if (!users)
        return KL_EXIT_PROCESSING(Error);
    CUserAddress address;
    const CSpaceUser* member = m_Space->getUserByUserName(inboxUserName);
    if (member) {
        const CSpaceUser::UStatus status = member->getUserStatus();
        if (status == CSpaceUser::U_ACTIVE || status == CSpaceUser::U_INVITED)
            return KL_EXIT_PROCESSING(Skip);
        address = users->getAddress(member->getAddressID());
    } else {
        quint32 addressID = 0;
        if (!users->lookUpInboxUser(addressID))
            return KL_EXIT_PROCESSING(Error);
        address = users->getAddress(addressID);
    }
    if (address.getID() == 0) {
        klPrintAssert("address.getAddressID()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (address.getUserRegName() != inboxUserName) {
        klPrintAssert("(address.getRegUserName() == inboxUserName)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    const CInviteMember invitee =
        CInviteMember::fromUserAddress(address, CRightMap::ERightFlags(CRightMap::s_ReadWriteRights));
    QSharedPointer<CInvitationMessage> message(new CInvitationMessage(m_Space->getSpaceID(), 0));
    message->m_UserName = invitee.getUserName();
    message->m_UserEMail = invitee.getEMail();
    message->m_RegServerName = invitee.getRegServerName();
    message->m_UserRights = static_cast<quint32>(invitee.getRights());
    message->m_Message.clear();
    message->m_Password.clear();
    message->m_OwnInvitation = false;
    message->m_IsNewSpace = false;
    message->m_RegisteredDevices = true;
    message->m_FutureDevices = false;
    message->m_InviteTime = QDateTime();
    message->m_FoundUsers = 0;
    message->m_CreatedUserID = 0;
    message->m_HideLocalSpaceName = true;
    message->m_SendEmail = true;
    const bool connected = QObject::connect(message.data(), &CInvitationMessage::doInvitationFailed,
                                            CSwitchBoard::instance(), &CSwitchBoard::doInvitationFailed,
                                            Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (!CRegistrationCallsService::current()->addInvitationJob(message, true))
        KL_CRITICAL << "the registration client did not queue the inbox user's invitation";
    return KL_EXIT_PROCESSING(Success);
}
