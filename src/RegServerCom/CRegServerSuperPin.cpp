#include "RegServerCom/CRegServerSuperPin.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CRegistrationData.h"
#include "kernel/CGlobal.h"

namespace {

// The registration client, when it lives; the commands never create it.
CRegServer* liveSuperPinClient(const char* command)
{
    if (CRegServer::exists() && !CRegServer::isDestroyed())
        return CRegServer::instance();
    KL_WARNING << "No registration client for" << command;
    return nullptr;
}

} // namespace

int CRegServerSuperPin::superpinexchange(const QString& hash, QString& package, quint64& capability,
                                         QString& recoveryData, const CSuperPinCredentials* credentials)
{
    QString newPackage = package;
    quint64 newCapability = 0;
    QString newRecovery;
    CRegServer* client = liveSuperPinClient("superpinexchange");
    if (!client)
        return RC_NoConnection;
    CRegResult::Code code;
    if (!credentials) {
        CRegistration registration(static_cast<CRegistrationData*>(client));
        code = registration.superpinexchange(hash, newPackage, newCapability, newRecovery, nullptr);
    } else {
        // The account of the credentials, for this one request; the server's
        // address comes from the current server list.
        CRegistrationData account;
        account.setLocalUserPasswordMD5(credentials->m_PasswordHash);
        account.setRegServerDeviceID(credentials->m_DeviceID);
        account.setRegServerName(credentials->m_RegServerName);
        account.setDistributor(credentials->m_Distributor);
        CRegistration registration(credentials->m_RegServerName);
        code = registration.superpinexchange(hash, newPackage, newCapability, newRecovery, &account);
    }
    if (code != CRegResult::eRegOK)
        return code;
    package = newPackage;
    capability = newCapability;
    recoveryData = newRecovery.isNull() ? QString(QLatin1String("")) : newRecovery;
    return RC_Ok;
}

int CRegServerSuperPin::queryCapability(const QString& action, quint64 capability, quint64* current, quint64* server)
{
    CRegServer* client = liveSuperPinClient("querycapability");
    if (!client)
        return RC_NoConnection;
    CRegistration registration(static_cast<CRegistrationData*>(client));
    return registration.queryCapability(action, capability, current, server);
}
