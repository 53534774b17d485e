#include "core/CUserManagerMembership.h"

#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserDevice.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

namespace membership {

CWriteHeldSpace::CWriteHeldSpace(quint32 spaceID)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (spaces && spaceID != 0)
        m_Space = spaces->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    m_Locked = !m_Space.isNull();
}

void CWriteHeldSpace::release()
{
    if (!m_Locked)
        return;
    m_Locked = false;
    m_Space->unlockSpace();
}

QString creatorGlobalID(const CEvent& event)
{
    const QByteArray id = event.getUserGlobalID();
    const int end = id.indexOf('\0');
    return QString::fromUtf8(end < 0 ? id : id.left(end));
}

CRightMap::ERightFlags effectiveRights(const CSpace* space, const CSpaceUser* user)
{
    if (!space || !user)
        return CRightMap::ERightFlags();
    return user->getUserRights(space->getSpaceOwner(), true);
}

SActor findActor(const CSpace* space, const QString& deviceGlobalID)
{
    SActor actor;
    if (!space) {
        actor.refusal = QStringLiteral("no Space");
        return actor;
    }
    if (deviceGlobalID.isEmpty() || !space->getMemberByGlobalDeviceID(deviceGlobalID, actor.member)) {
        actor.refusal = QStringLiteral("device is no member");
        return actor;
    }
    CSpaceUser* user = space->getUser(actor.member.getUserID());
    if (!user) {
        actor.refusal = QStringLiteral("member not found");
        return actor;
    }
    actor.user = user;
    if (user->getUserStatus() != CSpaceUser::U_ACTIVE) {
        actor.refusal = QStringLiteral("member not active");
        return actor;
    }
    const CUserDevice* device = user->getDevice(actor.member.getDeviceID());
    if (!device || device->getStatus() != CUserDevice::D_ACTIVE) {
        actor.refusal = QStringLiteral("device not active");
        return actor;
    }
    actor.rights = effectiveRights(space, user);
    return actor;
}

bool isMemberChangePhase(CSpace::Phase phase)
{
    // The synchronising phases, and a Space waiting to bring its folder back.
    return SYNC_PHASE(phase) || phase == CSpace::P_UNPURGE_SPACE_IN_FS;
}

bool isLocalLeavePhase(CSpace::Phase phase)
{
    return phase == CSpace::P_USER_LEAVING_ARC || phase == CSpace::P_USER_LEAVING_ARC_DELINFS ||
           phase == CSpace::P_USER_LEAVING_DEL || phase == CSpace::P_USER_LEAVING_DEL_DELINFS;
}

CDBLog makeEntry(CDBLogType::LogType type, CDBLogFlags::LogFlag flags, const QDateTime& time, quint32 spaceID,
                 const CMember& acting, const QString& userName, const QString& email)
{
    CDBLog entry;
    entry.setType(type);
    entry.setFlags(CDBLogFlags::LogFlags(flags));
    entry.setTimestamp(time);
    entry.setSpaceID(spaceID);
    entry.setUserID(acting.getUserID());
    entry.setDeviceID(acting.getDeviceID());
    entry.setAddressID(acting.getAddressID());
    entry.setDetailString(0, userName);
    entry.setDetailString(1, email);
    return entry;
}

bool insertEntry(CDBLog& entry)
{
    if (entry.insert())
        return true;
    klPrintAssert("ok", __FILE__, __LINE__);
    return false;
}

} // namespace membership
