#include "RegServerCom/CRegServer.h"

#include "RegServerCom/CRegistration.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServerCalls.h"
#include "RegServerCom/CRegServerSuperPin.h"
#include "app/CStartUp.h"
#include "core/CNetworkState.h"
#include "core/CNetworkStateServices.h"
#include "core/CTask.h"
#include "cryptography/ASuperPinAccount.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"

#include <QMutex>
#include <QMutexLocker>

#include <typeinfo>

#include <unistd.h>

KL_DEFINE_SINGLETON(CRegServer, klRegServer)

namespace {

QMutex s_HookMutex;
CRegServer::RestoreHook s_RestoreHook;

CRegServer* liveClient()
{
    return CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
}

// The super PIN's view of the account. The password hash, the recovery page
// and the key-repository task come with the client's commands and tasks.
class CRegServerSuperPinAccount final : public ASuperPinAccount
{
public:
    QString regUserName() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegUserName() : QString();
    }
    QString regServerName() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegServerName() : QString();
    }
    quint64 regServerDeviceID() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegServerDeviceID() : 0;
    }
    QString distributor() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getDistributor() : QString();
    }
    unsigned int registrationID() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegistrationID() : 0;
    }
    CTransactional* loginData() override
    {
        CRegServer* client = liveClient();
        return client && !client->getRegUserName().isEmpty() ? static_cast<CLoginData*>(client) : nullptr;
    }
    bool unpackSecureData() override
    {
        CRegServer* client = liveClient();
        return client ? client->unpackSecureData() : true;
    }
    bool saveRegistrationData(bool withServerList) override
    {
        CRegServer* client = liveClient();
        return client && client->saveRegistrationData(withServerList);
    }
    void setSecretChanged(bool changed) override
    {
        if (CRegServer* client = liveClient())
            client->setSecretChanged(changed);
    }
    QString passwordHash(const QString& password) const override
    {
        CRegServer* client = liveClient();
        return client ? client->getMD6Hash(password) : QString();
    }
    QString recoveryGotoUrl() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getGotoUrl(CRegServer::GU_Recovery, 0, 0, QString(), QString(), QString())
                      : QString();
    }
    void scheduleRegRepoAsap() override
    {
        if (CRegServer* client = liveClient())
            client->scheduleRegRepoAsap();
    }
};

// The background tasks' and Spaces' view of the account.
class CRegServerLoginAccount final : public ALoginAccount
{
public:
    bool isUserDisabled() const override
    {
        CRegServer* client = liveClient();
        return client && client->isUserDisabled();
    }
    bool isDeviceWipedOut() const override
    {
        CRegServer* client = liveClient();
        return client && client->isDeviceWipedOut();
    }
    bool isDeviceRemoved() const override
    {
        CRegServer* client = liveClient();
        return client && client->isDeviceRemoved();
    }
    bool iAmInboxUser() const override
    {
        CRegServer* client = liveClient();
        return client && client->iAmInboxUser();
    }
    quint32 getRegistrationID() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegistrationID() : 0;
    }
    QString getRegUserName() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegUserName() : QString();
    }
    quint64 getRegServerDeviceID() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegServerDeviceID() : 0;
    }
    QString getRegServerName() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegServerName() : QString();
    }
    QString getDisplayName(bool fullName) const override
    {
        CRegServer* client = liveClient();
        return client ? client->getDisplayName(fullName) : QString();
    }
    quint64 getRegServerUserID() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegServerUserID() : 0;
    }
    QString getRegEmail() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegEmail() : QString();
    }
    QString getUserPublicSecret() const override
    {
        CRegServer* client = liveClient();
        return client ? client->getUserPublicSecret() : QString();
    }
    QString getPingUrl() const override
    {
        CRegServer* client = liveClient();
        const CTransferUrl url = client ? client->getPingUrl() : CTransferUrl();
        return url.isValid() ? url.toString() : ALoginAccount::getPingUrl();
    }
    QString getUpdateProgramUrl() const override
    {
        CRegServer* client = liveClient();
        const CTransferUrl url = client ? client->getUpdateProgramUrl() : CTransferUrl();
        return url.isValid() ? url.toString() : QString();
    }
    QString getLogUploadUrl() const override
    {
        CRegServer* client = liveClient();
        const CTransferUrl url = client ? client->getLogUploadrUrl() : CTransferUrl();
        return url.isValid() ? url.toString() : QString();
    }
};

// The network state's registration half; the ping waits for the client's
// ping command and keeps the plain GET until then.
class CRegServerNetworkServices final : public CNetworkStateStandIn
{
public:
    bool isRegistrationBooted() override
    {
        CRegServer* client = liveClient();
        return client && client->isRegistrationBooted();
    }
    QString regUserName() override
    {
        CRegServer* client = liveClient();
        return client ? client->getRegUserName() : QString();
    }
    // The ping request to the account's ping URL.
    int pingRegServer(const QString& userName) override
    {
        Q_UNUSED(userName)
        CRegServer* client = liveClient();
        return client ? client->pingAccountServer() : s_NoReply;
    }
    void justWentOnline() override
    {
        if (CRegServer* client = liveClient())
            client->justWentOnline();
    }
};

} // namespace

CRegServer::CRegServer()
    : m_Repository(new CRegRepository)
{
    CRegRepository::setClientRepository(m_Repository.get());
    installAccountSeams();
    connectClientSignals();
    installSenderSeams();
    connectSenderSignals();
}

CRegServer::~CRegServer()
{
    CRegRepository::setClientRepository(nullptr);
    // The seams must not outlive the records they read.
    if (CSuperPIN::exists() && !CSuperPIN::isDestroyed()) {
        CSuperPIN::instance()->setAccount(nullptr);
        CSuperPIN::instance()->setServer(nullptr);
    }
    ALoginAccount::install(nullptr);
    if (dynamic_cast<CRegServerCalls*>(CRegistrationCallsService::current().get()))
        CRegistrationCallsService::install(nullptr);
}

void CRegServer::installAccountSeams()
{
    if (CSuperPIN* pin = CSuperPIN::instance()) {
        pin->setAccount(std::make_shared<CRegServerSuperPinAccount>());
        pin->setServer(std::make_shared<CRegServerSuperPin>());
        pin->setReencryptHook(CSuperPIN::RH_ProfilePictures, &CPublicUserData::reencryptProfilePictures);
        pin->setReencryptHook(CSuperPIN::RH_Invitations, &CRegServer::reencryptInvitations);
    }
    ALoginAccount::install(std::make_shared<CRegServerLoginAccount>());
    // Calls installed before the client (a test's double) stay in place.
    const std::shared_ptr<ARegistrationCalls> calls = CRegistrationCallsService::current();
    const ARegistrationCalls& installed = *calls;
    if (typeid(installed) == typeid(ARegistrationCalls))
        CRegistrationCallsService::install(std::make_shared<CRegServerCalls>());
    if (CNetworkState::exists() && !CNetworkState::isDestroyed())
        installNetworkStateServices();
}

void CRegServer::installNetworkStateServices()
{
    if (CNetworkState* state = CNetworkState::instance())
        state->setServices(std::make_shared<CRegServerNetworkServices>());
}

int CRegServer::pingAccountServer()
{
    CRegistration registration(static_cast<CRegistrationData*>(this));
    registration.setURL(getPingUrl());
    return registration.pingRegServer();
}

bool CRegServer::checkConnectionToRegServer(const QString& name)
{
    Q_UNUSED(name)
    // Every login asks anew: a server that answered a minute ago may be
    // unreachable now, and the user must hear so before the login starts.
    return pingAccountServer() == CRegResult::eRegOK;
}

void CRegServer::gatesChanged()
{
    ALoginAccount::gatesChanged();
}

bool CRegServer::isRegistrationBooted() const
{
    return CStartUp::s_Self && CStartUp::s_Self->isRegistrationBooted();
}

bool CRegServer::loadRegDataFromQuery(CDBQuery& query, CPhrase& phrase)
{
    // The local super-PIN data first: opening the login data's secrets needs
    // the encryption status they set.
    const QByteArray stored = query.valueAsByteArray(QStringLiteral("SuperPinData"), nullptr, true);
    QByteArray superPinData;
    if (!stored.isEmpty()) {
        CSettings* settings = sSettings();
        CStaticPasswordCrypter crypter(settings ? settings->getSettingAsString(CSetting::SuperPinDataPassword)
                                                : QString());
        if (!crypter.decrypt(CTask::isApplicationRunning, stored, superPinData)) {
            KL_CRITICAL << "Unable to decrypt local super pin data";
            phrase = CPhrase(9);
            return false;
        }
    }
    if (CSuperPIN* pin = CSuperPIN::instance())
        pin->superPinDataLoaded(superPinData);
    const bool loaded = CRegistrationData::loadRegDataFromQuery(query, phrase);
    gatesChanged();
    if (!loaded)
        return false;
    if (CRegRepository* repository = CRegRepository::current())
        repository->regDataLoaded(query.valueAsByteArray(QStringLiteral("RegRepoData"), nullptr, true));
    emit doRegistrationChanged();
    return true;
}

bool CRegServer::importDUDEKeyFromFile()
{
    CSettings* settings = CSettings::instance();
    const QString path = settings ? settings->resolveAtVariables(QStringLiteral("@keldarine_home/DUDE.Keys"))
                                  : QString();
    if (!DUDE::importDUDEKeyFromFile(CDUDESecrets::storePassPhrase(), path)) {
        KL_CRITICAL << "Unable to initialize DUDE";
        return false;
    }
    return true;
}

QString CRegServer::getDeviceName()
{
    char buffer[101] = {};
    if (::gethostname(buffer, 100) != 0)
        return QStringLiteral("No Name");
    buffer[100] = '\0';
    return QString::fromLocal8Bit(buffer);
}

void CRegServer::getLocalDeviceDetails(CSettings::DevCat& category, QString& deviceName, QString& platform)
{
    // Portable installations report the host name too: a name made from the
    // volume's serial number would change with every machine the stick is in.
    deviceName = getDeviceName();
    if (CSettings* settings = CSettings::instance())
        settings->getPlatform(&platform, &category);
}

void CRegServer::setRestoreHook(RestoreHook hook)
{
    QMutexLocker lock(&s_HookMutex);
    s_RestoreHook = std::move(hook);
}

void CRegServer::restoreRegServerUrl(const QString& regServerName)
{
    RestoreHook hook;
    {
        QMutexLocker lock(&s_HookMutex);
        hook = s_RestoreHook;
    }
    if (hook)
        hook(regServerName);
    if (regServerName.isEmpty() || regServerName != getRegServerName())
        return;
    KL_INFO << "Registration server URL unusable, a new server list is due for" << regServerName;
    scheduleRebalanceAsap();
}
