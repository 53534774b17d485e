#include "core/ASpaceCreatorServices.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CRegServerMessage.h"
#include "core/AUserManager.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

bool ASpaceCreatorServices::lookUpUser(const QString& userName, quint32& addressID)
{
    return CUserManagerService::current()->lookUpUser(userName, addressID);
}

CUserAddress ASpaceCreatorServices::getAddress(quint32 addressID)
{
    return CUserManagerService::current()->getAddress(addressID);
}

bool ASpaceCreatorServices::addCreatorUser(quint32 spaceID, const QDateTime&, const QString&, const QString&,
                                           quint32& userID)
{
    userID = 0;
    KL_CRITICAL << "no user manager to add the creator of Space" << spaceID;
    return false;
}

bool ASpaceCreatorServices::addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                                         bool newSpace, quint32& userID)
{
    return CUserManagerService::current()->addLocalUser(spaceID, joinTime, rights, newSpace, userID);
}

bool ASpaceCreatorServices::addLocalUserInactive(quint32 spaceID, const QDateTime&, CRightMap::ERightFlags,
                                                 quint32& userID)
{
    userID = 0;
    KL_CRITICAL << "no user manager to add the inactive local user of Space" << spaceID;
    return false;
}

bool ASpaceCreatorServices::addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag)
{
    if (CRegistrationCallsService::current()->addInvitationJob(message, flag))
        return true;
    KL_CRITICAL << "the registration client did not queue an invitation";
    return false;
}

void ASpaceCreatorServices::scheduleSendInvitationAsap() {}

bool ASpaceCreatorServices::setHostInfo(const QString& key, CDBHost& record, bool& changed)
{
    changed = false;
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (!manager)
        return false;
    // A record the manager holds already stays as it is; the Space is tied
    // to it by the creator's own row.
    return manager->setHostInfo(key, QList<quint32>(), record, changed, false);
}

bool ASpaceCreatorServices::updateServerVersionNumber(CDBHost& record, bool& changed)
{
    changed = false;
    CSpaceManager* manager = CKernel::sSpaceManager();
    return manager && manager->updateServerVersionNumber(record, changed);
}
