// A member's rights: stored, and sent to the other members as an event.
#include "core/CSpaceUser.h"

#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManagerMembership.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"

bool CSpaceUser::setUserRights(CSpace* space, bool send_event, CRightMap::ERightFlags rights)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    if (rights == m_Rights)
        return true;
    // The master user's rights never change.
    if (CRightMap::isMasterUser(m_Rights))
        return true;

    const CRightMap::ERightFlags oldRights = m_Rights;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!CDBAPI().updateUserUInt(m_UserID, QStringLiteral("UserRights"), static_cast<unsigned int>(rights)))
        return false;

    if (send_event) {
        if (m_UserName.isEmpty() && m_RegEmail.isEmpty()) {
            klPrintAssert("(!reg_user_name.isEmpty() || !reg_email.isEmpty())", __FILE__, __LINE__);
            return false;
        }
        CEvent event(CEvent::ET_SetUserData);
        event.m_Header.initHeader(space->getSpaceID());
        event.m_SetUserDataEvent.setUserNameOrEmail(m_UserName, m_RegEmail);
        event.m_SetUserDataEvent.setUserRights(rights);

        CMember acting;
        if (!space->getMemberByGlobalDeviceID(membership::creatorGlobalID(event), acting)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        CDBLog entry = membership::makeEntry(CDBLogType::LT_UserRightsChanged, CDBLogFlags::LF_None,
                                             event.getEventTimeStamp(), space->getSpaceID(), acting, m_UserName,
                                             m_RegEmail);
        entry.addMeta(CDBLogMetaType::LMT_UserID, m_UserID);
        entry.addMeta(CDBLogMetaType::LMT_AddressID, m_AddressID);
        entry.addMeta(CDBLogMetaType::LMT_UserRights, static_cast<uint>(oldRights));
        entry.addMeta(CDBLogMetaType::LMT_NewUserRights, static_cast<uint>(rights));
        if (!membership::insertEntry(entry))
            return false;
        event.m_Header.setLogID(entry.getID());
        CSpaceManager* spaces = CKernel::sSpaceManager();
        if (!spaces || !spaces->insertEventOut(space, event))
            return false;
    }
    if (!transaction.commit())
        return false;

    m_Rights = rights;
    if (m_UserID == space->getLocalUser())
        space->setIsReadOnlySpace(!(space->getLocalUserRights(true) & CRightMap::eFileChange), true);
    emit doUserModified(m_SpaceID, m_UserID);
    return true;
}
