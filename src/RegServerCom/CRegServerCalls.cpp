#include "RegServerCom/CRegServerCalls.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "kernel/CGlobal.h"

CRegResult::Code CRegServerCalls::getPublicUserData(const QString& regServerName, quint64 userID,
                                                    const QString& pubDataSecret, SRegPublicUserData& data)
{
    // The builder resolves the name through the client's server list; a call
    // that outlives the client must not bring it back.
    if (!CRegServer::exists() || CRegServer::isDestroyed()) {
        KL_WARNING << "No registration client for getPublicUserData";
        return CRegResult::eRegConnectFailed;
    }
    CRegistration registration(regServerName);
    return registration.getPublicUserData(userID, pubDataSecret, data.pubMod, data.email, data.pubUserData,
                                          data.serverVersion, data.minVersion);
}
