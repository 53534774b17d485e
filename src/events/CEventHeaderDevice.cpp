// The header operations that ask which device wrote an event. They need the
// Space manager and the user manager, so they sit apart from the rest of the
// header: a program pulls them in only when it calls them.
#include "events/CEventHeader.h"

#include "core/CServerClock.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

namespace {
// The local device's global ID in the Space, empty when the Space is unknown
// or the manager is already gone at exit.
QString localDeviceGlobalID(unsigned int spaceID)
{
    CSpaceManager* spaces = CSpaceManager::instance();
    return spaces ? spaces->getLocalDeviceGlobalID(spaceID) : QString();
}

// The Space's device ID and server, asked of the Space once.
QString localDeviceGlobalID(unsigned int spaceID, QString& server)
{
    server.clear();
    CSpaceManager* spaces = CSpaceManager::instance();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        return QString();
    server = space->getEncodedServerString();
    return space->getLocalDeviceGlobalID();
}
} // namespace

void CEventHeader::initHeader(unsigned int spaceID)
{
    initHeader(creatorOf(spaceID));
}

void CEventHeader::initHeader(const CEventCreator& creator)
{
    m_Event->setUserGlobalID(creator.m_DeviceGlobalID);
    m_Event->setUserName(creator.m_UserName);
    // Another member's rules by age judge this stamp (a document's date, a
    // trash time): it is the server's time as known here, not this
    // computer's alone, whose clock may run wrong.
    m_Event->setEventTimeStamp(CServerClock::stampTime(creator.m_Server));
}

CEventCreator CEventHeader::creatorOf(unsigned int spaceID)
{
    CEventCreator creator;
    const QString deviceID = localDeviceGlobalID(spaceID, creator.m_Server);
    creator.m_DeviceGlobalID = deviceID.toLatin1();
    CUserManager* users = CUserManager::instance();
    const bool ok = users && users->getUserNameByGlobalDeviceID(spaceID, deviceID, creator.m_UserName);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        creator.m_UserName.clear();
    }
    return creator;
}

bool CEventHeader::isOwnEvent(unsigned int spaceID) const
{
    return m_Event->getUserGlobalID() == localDeviceGlobalID(spaceID).toLatin1();
}

bool CEventHeader::isOwnReadBackEvent(unsigned int spaceID) const
{
    return isLogEvent() && isOwnEvent(spaceID);
}
