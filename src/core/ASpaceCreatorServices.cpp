#include "core/ASpaceCreatorServices.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CRegServerMessage.h"
#include "core/AUserManager.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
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

namespace {

// The process's user manager; null once it is gone at exit.
CUserManager* userManager()
{
    return CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
}

} // namespace

bool ASpaceCreatorServices::addCreatorUser(quint32 spaceID, const QDateTime& joinTime, const QString& userName,
                                           const QString& regServer, quint32& userID)
{
    userID = 0;
    CUserManager* users = userManager();
    if (!users) {
        KL_CRITICAL << "no user manager to add the creator of Space" << spaceID;
        return false;
    }
    return users->addCreatorUser(spaceID, joinTime, userName, regServer, userID);
}

bool ASpaceCreatorServices::addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                                         bool newSpace, quint32& userID)
{
    return CUserManagerService::current()->addLocalUser(spaceID, joinTime, rights, newSpace, userID);
}

bool ASpaceCreatorServices::addLocalUserInactive(quint32 spaceID, const QDateTime& joinTime,
                                                 CRightMap::ERightFlags rights, quint32& userID)
{
    userID = 0;
    CUserManager* users = userManager();
    if (!users) {
        KL_CRITICAL << "no user manager to add the inactive local user of Space" << spaceID;
        return false;
    }
    return users->addLocalUserInactive(spaceID, joinTime, rights, userID);
}

bool ASpaceCreatorServices::addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag)
{
    if (CRegistrationCallsService::current()->addInvitationJob(message, flag))
        return true;
    KL_CRITICAL << "the registration client did not queue an invitation";
    return false;
}

void ASpaceCreatorServices::scheduleSendInvitationAsap()
{
    // The creator queues its invitations (the own devices' among them)
    // without a send: they go out with the invitation sender, which the
    // message sender of other messages never runs.
    CRegistrationCallsService::current()->scheduleSendInvitationAsap();
}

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
