// Members going: the local user leaves, a device's leave is read from the
// log, a member is kicked.
#include "core/CUserManager.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

using namespace membership;

namespace {

// Phases a local leave leaves alone: the Space is already on its way out.
bool isPastLeaving(CSpace::Phase phase)
{
    const unsigned int value = static_cast<unsigned int>(phase);
    return (value >= CSpace::P_RECOVER_DELINFS && value <= CSpace::P_SERVER_GONE) ||
           phase == CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS || phase == CSpace::P_CANCEL_JOINING ||
           phase == CSpace::P_DELETED || phase == CSpace::P_WIPEING_OUT || phase == CSpace::P_WIPED_OUT ||
           phase == CSpace::P_PIT_RECOVERED;
}

void schedulePhaseTask()
{
    if (CSpaceManager* spaces = CKernel::sSpaceManager())
        spaces->schedulePhaseTaskAsap();
}

} // namespace

bool CUserManager::leaveSpace(unsigned int spaceID, bool keepArchive, bool deleteInFileSystem)
{
    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Leave space, but space does not exist?:" << spaceID;
        return false;
    }
    if (isPastLeaving(space->getPhase()))
        return true;
    bool phaseChanged = false;
    if (!createLeaveSpaceEventAndSetPhase(space.data(), keepArchive, deleteInFileSystem, phaseChanged))
        return false;
    space.release();
    space->scheduleMessageBuilderAsap();
    if (phaseChanged) {
        space->toggleTasks(false, false);
        schedulePhaseTask();
    }
    return true;
}

bool CUserManager::createLeaveSpaceEventAndSetPhase(CSpace* space, bool keepArchive, bool deleteInFileSystem,
                                                    bool& phaseChanged)
{
    phaseChanged = false;
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    const quint32 spaceID = space->getSpaceID();
    CEvent leave(CEvent::ET_LeaveSpace);
    leave.m_Header.initHeader(spaceID);

    CMember acting;
    if (!space->getMemberByGlobalDeviceID(creatorGlobalID(leave), acting)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    const CSpaceUser* member = space->getUser(acting.getUserID());
    if (!member) {
        klPrintAssert("user", __FILE__, __LINE__);
        return false;
    }

    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBLog entry = makeEntry(CDBLogType::LT_UserLeft, CDBLogFlags::LF_None, leave.getEventTimeStamp(), spaceID, acting,
                             member->getUserName(), member->getRegEmail());
    entry.addMeta(CDBLogMetaType::LMT_UserID, member->getUserID());
    entry.addMeta(CDBLogMetaType::LMT_AddressID, member->getAddressID());
    if (!insertEntry(entry))
        return false;
    leave.m_Header.setLogID(entry.getID());
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (!spaces || !spaces->insertEventOut(space, leave))
        return false;

    const CSpace::Phase phase = keepArchive ? (deleteInFileSystem ? CSpace::P_USER_LEAVING_ARC_DELINFS
                                                                  : CSpace::P_USER_LEAVING_ARC)
                                            : (deleteInFileSystem ? CSpace::P_USER_LEAVING_DEL_DELINFS
                                                                  : CSpace::P_USER_LEAVING_DEL);
    if (!space->setPhaseAndOptions(phase, CSpace::PF_None, phaseChanged)) {
        KL_CRITICAL << "Could not set space phase!" << spaceID;
        return false;
    }
    return transaction.commit();
}

bool CUserManager::handleLeaveSpace(unsigned int spaceID, CEvent event)
{
    const QString globalID = creatorGlobalID(event);
    const QDateTime leaveTime = event.getEventTimeStamp();

    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Leave, but space does not exist?:" << spaceID << globalID;
        return false;
    }
    const CSpace::Phase phase = space->getPhase();
    if (!isMemberChangePhase(phase) && phase != CSpace::P_INIT_JOIN && phase != CSpace::P_INIT_RECOVER)
        return true;

    CMember leaving;
    if (!space->getMemberByGlobalDeviceID(globalID, leaving)) {
        KL_WARNING << "Unknown device has left space:" << spaceID << globalID;
        return true;
    }
    const quint32 userID = leaving.getUserID();
    const quint32 deviceID = leaving.getDeviceID();
    // Only this device leaves for itself, and it does so by entering a
    // leaving phase first; any other event naming it is not its own leave.
    const bool local = globalID == space->getLocalDeviceGlobalID();
    if (local && !isLocalLeavePhase(phase)) {
        KL_WARNING << "Left space event should receieved in a leave phase:" << spaceID << userID << deviceID
                   << "- ignored in phase" << CSpace::phaseName(phase);
        return true;
    }

    int activeDevices = 0;
    if (!space->setDeviceStatusByUserID(userID, deviceID, CUserDevice::D_INACTIVE, leaveTime, &activeDevices)) {
        KL_CRITICAL << "Failed to set device status?:" << spaceID << userID << deviceID;
        return false;
    }
    const CSpaceUser* member = space->getUser(userID);
    if (!member) {
        KL_CRITICAL << "User not found:" << spaceID << userID << deviceID;
        return false;
    }
    if (activeDevices == 0) {
        switch (member->getUserStatus()) {
        case CSpaceUser::U_INACTIVE:
        case CSpaceUser::U_NOT_IN_SPACE:
            KL_WARNING << "Strange, inactive user leaving:" << spaceID << userID << deviceID;
            break;
        case CSpaceUser::U_ACTIVE:
        case CSpaceUser::U_INVITED_NOT_REGISTERED:
        case CSpaceUser::U_INVITED:
            if (!space->setUserStatusByUserID(userID, CSpaceUser::U_INACTIVE, leaveTime, true))
                return false;
            break;
        case CSpaceUser::U_KICKED:
            break;
        }
    }

    if (local) {
        bool phaseChanged = false;
        bool ok = true;
        switch (phase) {
        case CSpace::P_USER_LEAVING_ARC:
            ok = space->setPhase(CSpace::P_USER_LEFT_ARCHIVE, phaseChanged);
            break;
        case CSpace::P_USER_LEAVING_ARC_DELINFS:
            ok = space->setPhaseAndOptions(CSpace::P_USER_LEFT_ARCHIVE_DELINFS, CSpace::PF_None, phaseChanged);
            break;
        case CSpace::P_USER_LEAVING_DEL:
            ok = space->setPhase(CSpace::P_USER_LEFT_DELETE, phaseChanged);
            break;
        default:
            ok = space->setPhaseAndOptions(CSpace::P_USER_LEFT_DELETE_DELINFS, CSpace::PF_None, phaseChanged);
            break;
        }
        if (!ok)
            return false;
        if (phaseChanged) {
            space.release();
            schedulePhaseTask();
            space->toggleTasks(false, false);
        }
        return true;
    }

    CDBLog entry = makeEntry(CDBLogType::LT_UserLeft, CDBLogFlags::LF_Synchronized, leaveTime, spaceID, leaving,
                             member->getUserName(), member->getRegEmail());
    entry.addMeta(CDBLogMetaType::LMT_UserID, userID);
    entry.addMeta(CDBLogMetaType::LMT_AddressID, member->getAddressID());
    return insertEntry(entry);
}

bool CUserManager::kickUser(const QString& senderGlobalID, unsigned int spaceID, const QString& userName,
                            const QString& regServerName, const QString& email, const QDateTime& kickTime,
                            bool send_event, bool ownReadBackEvent)
{
    if (send_event && ownReadBackEvent) {
        klPrintAssert("!(send_event && ownReadBackEvent)", __FILE__, __LINE__);
        return false;
    }
    CWriteHeldSpace space(spaceID);
    if (!space) {
        KL_CRITICAL << "Kick, but space does not exist?:" << spaceID << userName << email;
        return false;
    }

    // The sender: an active member on an active device.
    CMember sender;
    if (!space->getMemberByGlobalDeviceID(senderGlobalID, sender)) {
        KL_WARNING << "Kick user, source device not found:" << spaceID << userName << senderGlobalID;
        return false;
    }
    CSpaceUser* senderUser = space->getUser(sender.getUserID());
    if (!senderUser) {
        KL_WARNING << "Kick user, cannot get sender reference:" << spaceID << userName << sender.getUserID();
        return false;
    }
    if (senderUser->getUserStatus() != CSpaceUser::U_ACTIVE) {
        KL_WARNING << "Kick user, sender device, incorrect status:" << spaceID << userName << sender.getUserID();
        return false;
    }
    const CUserDevice* senderDevice = senderUser->getDevice(sender.getDeviceID());
    if (!senderDevice) {
        KL_WARNING << "Kick user, cannot get sender device reference:" << spaceID << userName << sender.getUserID()
                   << sender.getDeviceID();
        return false;
    }
    if (senderDevice->getStatus() != CUserDevice::D_ACTIVE) {
        KL_WARNING << "Kick user, sender device, incorrect status:" << spaceID << userName << sender.getUserID()
                   << sender.getDeviceID();
        return false;
    }

    // The sender may remove members, and only members whose rights lie
    // within his own; anyone may remove himself.
    CSpaceUser* kicked = space->getUserByUserNameOrEmail(userName, email);
    if (kicked != senderUser) {
        const CRightMap::ERightFlags senderRights = effectiveRights(space.data(), senderUser);
        const CRightMap::ERightFlags targetRights = effectiveRights(space.data(), kicked);
        if (!senderRights.testFlag(CRightMap::eMemberDelete) ||
            !CRightMap::containsMask(static_cast<uint>(senderRights), static_cast<uint>(targetRights))) {
            KL_WARNING << "Kick user refused, the sender may not remove the member:" << spaceID << userName << email
                       << senderGlobalID;
            // A refused event is done; a kick asked for here failed.
            return !send_event;
        }
    }

    quint32 kickedID = 0;
    bool phaseChanged = false;
    if (!kicked) {
        KL_WARNING << "Kicking unknown user:" << spaceID << userName << email;
        quint32 addressID = 0;
        bool written = false;
        if (!updateAddressBook(userName, regServerName, email, QString(), CUserAddress::V_Visible, addressID, written,
                               true, false, QString())) {
            KL_CRITICAL << "Failed to update address book:" << spaceID << userName << email;
            return false;
        }
        if (!space->addUser(addressID, userName, CSpaceUser::U_KICKED, kickTime, CRightMap::ERightFlags(), kickedID,
                            false)) {
            KL_CRITICAL << "Failed to add user:" << spaceID << userName << email;
            return false;
        }
        kicked = space->getUser(kickedID);
    } else {
        kickedID = kicked->getUserID();
        if (!space->setUserStatusByUserID(kickedID, CSpaceUser::U_KICKED, kickTime, !send_event))
            return false;
        const QMap<quint32, CUserDevice*> devices = kicked->getDevices();
        for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
            if (!space->setDeviceStatusByUserID(kickedID, it.key(), CUserDevice::D_KICKED, kickTime, nullptr))
                return false;
        }
        if (kickedID == space->getLocalUser()) {
            switch (space->getPhase()) {
            case CSpace::P_JOINING:
            case CSpace::P_RECOVERING:
            case CSpace::P_KICKED_DELETE_DELINFS:
            case CSpace::P_CANCEL_JOINING:
            case CSpace::P_JOINING_FROM_SNAPSHOT:
            case CSpace::P_RECOVERING_FROM_SNAPSHOT:
                break;
            case CSpace::P_WIPEING_OUT:
            case CSpace::P_WIPED_OUT:
            case CSpace::P_PIT_RECOVERED:
                return false;
            default:
                if (!space->setPhaseAndOptions(CSpace::P_KICKED_DELETE_DELINFS, CSpace::PF_None, phaseChanged))
                    return false;
                break;
            }
        }
    }
    const quint32 kickedAddressID = kicked ? kicked->getAddressID() : 0;

    if (!ownReadBackEvent) {
        CEvent kick(CEvent::ET_KickUser);
        kick.m_Header.initHeader(spaceID);
        kick.setEventTimeStamp(kickTime);
        kick.m_KickUserEvent.setUserName(userName);
        kick.m_KickUserEvent.setRegServerName(regServerName);
        kick.m_KickUserEvent.setRegistrationEmail(email);
        CDBLog entry = makeEntry(CDBLogType::LT_UserKicked,
                                 send_event ? CDBLogFlags::LF_None : CDBLogFlags::LF_Synchronized, kickTime, spaceID,
                                 sender, userName, email);
        entry.addMeta(CDBLogMetaType::LMT_UserID, kickedID);
        entry.addMeta(CDBLogMetaType::LMT_AddressID, kickedAddressID);
        if (!insertEntry(entry))
            return false;
        kick.m_Header.setLogID(entry.getID());
        if (send_event) {
            CSpaceManager* spaces = CKernel::sSpaceManager();
            if (!spaces || !spaces->insertEventOut(space.data(), kick))
                return false;
        }
    }

    space.release();
    emit doUserRemoved(spaceID, kickedID);
    if (send_event)
        space->scheduleMessageBuilderAsap();
    if (phaseChanged) {
        schedulePhaseTask();
        space->toggleTasks(false, false);
    }
    return true;
}

bool CUserManager::handleKickUser(unsigned int spaceID, CEvent event)
{
    const bool ownReadBack = event.m_Header.isOwnReadBackEvent(spaceID);
    const CKickUserEvent& kick = event.m_KickUserEvent;
    return kickUser(creatorGlobalID(event), spaceID, kick.getUserName(), kick.getRegServerName(),
                    kick.getRegistrationEmail(), event.getEventTimeStamp(), false, ownReadBack);
}
