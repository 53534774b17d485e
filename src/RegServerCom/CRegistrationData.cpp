#include "RegServerCom/CRegistrationData.h"

#include "IniFile/CIniFile.h"
#include "RegServerCom/CWipeOutTask.h"
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"

#include <QFile>
#include <QMutexLocker>

namespace {

const char c_ListLabel[] = "[Reg Server List]";
// How much of a refused server list the log shows: the list came from
// outside and may be of any size.
constexpr int c_LoggedListChars = 500;

} // namespace

CRegistrationData::CRegistrationData()
{
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        bool ok = connect(this, &CRegistrationData::doRegistrationChanged, board,
                          &CSwitchBoard::doRegistrationChanged, Qt::QueuedConnection);
        ok = connect(this, &CRegistrationData::doProfileChanged, board, &CSwitchBoard::doProfileChanged,
                     Qt::QueuedConnection) &&
             ok;
        if (!ok)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
}

CRegistrationData::~CRegistrationData() = default;

unsigned int CRegistrationData::getRegistrationID() const
{
    return m_RegistrationID.load();
}

void CRegistrationData::setRegistrationID(unsigned int id)
{
    m_RegistrationID.store(id);
}

unsigned int CRegistrationData::getLoadedRegistrationID() const
{
    return m_LoadedRegistrationID.load();
}

void CRegistrationData::setLoadedRegistrationID(unsigned int id)
{
    m_LoadedRegistrationID.store(id);
}

bool CRegistrationData::isDeviceValid() const
{
    return getRegServerDeviceID() != 0 && (getSecureDataLen() > 0 || !getLocalUserPasswordMD5().isEmpty());
}

void CRegistrationData::loginRequired(CPhrase& phrase) const
{
    phrase = CPhrase(isUseAuthService() ? 60 : 61, getDisplayName(false));
}

void CRegistrationData::profileChanged()
{
    emit doProfileChanged();
}

// ---- Pre-login data -------------------------------------------------------------------

QString CRegistrationData::getPreLoginDistCode() const
{
    QMutexLocker lock(&m_ListMutex);
    return m_PreLoginDistCode;
}

QString CRegistrationData::getPreLoginRegServerName() const
{
    QMutexLocker lock(&m_ListMutex);
    return m_PreLoginRegServerName;
}

void CRegistrationData::initPreLoginRegData()
{
    const QString distributor = getDistributor();
    const QString server = getRegServerName();
    const QByteArray list = packRegServerList();
    QMutexLocker lock(&m_ListMutex);
    m_PreLoginDistCode = distributor;
    m_PreLoginRegServerName = server;
    m_PreLoginRegServerList = list;
}

void CRegistrationData::resetPreLoginRegData()
{
    QString distributor;
    QString server;
    QByteArray list;
    {
        QMutexLocker lock(&m_ListMutex);
        distributor = m_PreLoginDistCode;
        server = m_PreLoginRegServerName;
        list = m_PreLoginRegServerList;
    }
    clearRecord();
    setDistributor(distributor);
    setRegServerName(server);
    unpackRegServerList(list, getRegServerName(), QStringLiteral("* Temp Pre-login List *"), true, true);
}

// ---- Server list ------------------------------------------------------------------------

QByteArray CRegistrationData::packRegServerList() const
{
    QMutexLocker lock(&m_ListMutex);
    CIniFile ini(QByteArray(), CPath(QString::fromLatin1(c_ListLabel)), true, false);
    for (const CRegServerData& server : qAsConst(m_RegServerList))
        server.save(ini);
    // The row's column takes no null: an empty list is stored empty.
    const QByteArray bytes = ini.getBytes();
    return bytes.isNull() ? QByteArray("") : bytes;
}

void CRegistrationData::logRefusedList(const char* headline, const QString& source, const QString& requiredServer,
                                       bool acceptAnyway, const QString& text) const
{
    KL_CRITICAL << headline << source;
    KL_CRITICAL << "Require Reg Server:" << requiredServer << (acceptAnyway ? "true" : "false");
    KL_CRITICAL << "-------------------------- characters:" << text.size() << "shown:" << c_LoggedListChars;
    KL_CRITICAL << text.left(c_LoggedListChars);
    KL_CRITICAL << "--------------------------";
}

bool CRegistrationData::unpackRegServerList(const QByteArray& data, const QString& requiredServer,
                                            const QString& source, bool decrypt, bool acceptAnyway)
{
    QByteArray plain = data;
    if (decrypt && !data.isEmpty()) {
        CStaticMasterCrypter crypter;
        if (!crypter.decrypt(CTask::isApplicationRunning, data, plain)) {
            KL_CRITICAL << "Failed to decrypt Reg Server List from database" << source;
            return false;
        }
    }
    QMutexLocker lock(&m_ListMutex);
    const QString text = QString::fromUtf8(plain);
    if (!text.isEmpty() && !text.contains(QLatin1String("reg-server-url"))) {
        logRefusedList("Corrupted Reg Server List, from:", source, requiredServer, acceptAnyway, text);
        return false;
    }
    CIniFile ini(plain, CPath(QString::fromLatin1(c_ListLabel)), false, false);
    if (!loadRegServerListFromIniFile(ini, requiredServer, acceptAnyway)) {
        logRefusedList("Rejected Reg Server List, from: ", source, requiredServer, acceptAnyway, text);
        return false;
    }
    return true;
}

bool CRegistrationData::loadRegServerListFromIniFile(CIniFile& ini, const QString& requiredServer, bool acceptAnyway)
{
    QMutexLocker lock(&m_ListMutex);
    QMap<QString, CRegServerData> list;
    bool wholeValid = true;
    const QStringList groups = ini.getGroupList();
    for (const QString& group : groups) {
        if (group.isEmpty())
            continue;
        CRegServerData server(group, ini);
        if (!server.isValidFlag())
            wholeValid = false;
        // Only a server with a usable registration URL enters the list.
        CRegServerData probe = server;
        if (!probe.getRegServerUrl().isValid())
            continue;
        // Whether the key was sent is this device's record, not the server's.
        const auto known = m_RegServerList.constFind(group);
        if (known != m_RegServerList.constEnd())
            server.setSentPublicKey(known->getSentPublicKey());
        list.insert(group, server);
    }
    CSettings* settings = CSettings::instance();
    const QString distributorServer = settings ? settings->getDistributorData().m_RegServerName : QString();
    if (!distributorServer.isEmpty()) {
        CRegServerData server = list.value(distributorServer);
        server.setDefaultIfRequired();
        list.insert(server.getRegServerName(), server);
    }
    if (wholeValid && !requiredServer.isEmpty() && !list.contains(requiredServer)) {
        KL_CRITICAL << "Reg Server List does not contain Reg Server" << requiredServer
                    << (acceptAnyway ? "true" : "false");
        if (!acceptAnyway)
            return false;
    }
    if (!wholeValid && !acceptAnyway)
        return false;
    m_RegServerList = list;
    return true;
}

bool CRegistrationData::newRegServerList(const QByteArray& data, const QString& requiredServer,
                                         const QString& source)
{
    if (!unpackRegServerList(data, requiredServer, source, false, false))
        return false;
    const bool saved = saveRegServerList();
    QMutexLocker lock(&m_ListMutex);
    m_RenewedLists.insert(getRegistrationID(), true);
    return saved;
}

bool CRegistrationData::isRegServerListRenewed(unsigned int registrationID) const
{
    QMutexLocker lock(&m_ListMutex);
    return m_RenewedLists.value(registrationID, false);
}

CPath CRegistrationData::legacyListFile()
{
    CSettings* settings = CSettings::instance();
    CPath path = settings ? settings->getSettingAsCPath(CSetting::KeldarineHome) : CPath();
    path.append(CPath(QStringLiteral("reg-server-list.ini")));
    return path;
}

bool CRegistrationData::readRegServerListFile()
{
    QMutexLocker lock(&m_ListMutex);
    CIniFile ini(true, legacyListFile(), true, false);
    return loadRegServerListFromIniFile(ini, getRegServerName(), true);
}

void CRegistrationData::removeRegServerListFile()
{
    const QString name = legacyListFile().absolutePathAndName(false, false);
    if (QFile::exists(name))
        QFile::remove(name);
}

bool CRegistrationData::saveRegServerList()
{
    const QByteArray list = packRegServerList();
    const unsigned int id = getRegistrationID();
    if (id == 0) {
        QMutexLocker lock(&m_ListMutex);
        m_PreLoginRegServerList = list;
        return true;
    }
    if (!CDBAPI().updateRegServerList(id, list)) {
        KL_CRITICAL << "Unabled to save reg server list to the database";
        return false;
    }
    return true;
}

QList<CRegServerData> CRegistrationData::getRegServerList() const
{
    QMutexLocker lock(&m_ListMutex);
    return m_RegServerList.values();
}

bool CRegistrationData::hasRegServer(const QString& name) const
{
    QMutexLocker lock(&m_ListMutex);
    return m_RegServerList.contains(name);
}

QString CRegistrationData::getRegServerUrlList(const QString& name) const
{
    QMutexLocker lock(&m_ListMutex);
    return m_RegServerList.value(name).getRegServerUrlList();
}

CTransferUrl CRegistrationData::settingsAppliedUrl(CTransferUrl url)
{
    CSettings* settings = CSettings::instance();
    const QString https = settings ? settings->getSettingAsString(CSetting::EnableHttpsRegserver) : QString();
    if (https == QLatin1String("false"))
        url.setScheme(QStringLiteral("http"));
    else if (https == QLatin1String("true"))
        url.setScheme(QStringLiteral("https"));
    return url;
}

CTransferUrl CRegistrationData::getRegServerUrlByName(const QString& name) const
{
    QMutexLocker lock(&m_ListMutex);
    const auto it = m_RegServerList.find(name);
    if (it == m_RegServerList.end())
        return CTransferUrl();
    return settingsAppliedUrl(it->getRegServerUrl());
}

CTransferUrl CRegistrationData::accountUrl(CRegServerData::UrlKind kind) const
{
    const QString name = getRegServerName();
    QMutexLocker lock(&m_ListMutex);
    const auto it = m_RegServerList.find(name);
    if (it == m_RegServerList.end())
        return CTransferUrl();
    return settingsAppliedUrl(it->getUrl(kind));
}

CTransferUrl CRegistrationData::getPingUrl() const
{
    return accountUrl(CRegServerData::UK_Ping);
}

CTransferUrl CRegistrationData::getUpdateProgramUrl() const
{
    return accountUrl(CRegServerData::UK_UpdateProgram);
}

CTransferUrl CRegistrationData::getLogUploadrUrl() const
{
    return accountUrl(CRegServerData::UK_LogUpload);
}

CTransferUrl CRegistrationData::getRedirectorUrl() const
{
    return accountUrl(CRegServerData::UK_Redirector);
}

bool CRegistrationData::haveSentPublicKey(const QString& regServerName) const
{
    QMutexLocker lock(&m_ListMutex);
    const auto it = m_RegServerList.constFind(regServerName);
    return it == m_RegServerList.constEnd() || it->getSentPublicKey();
}

void CRegistrationData::setSentPublicKey(const QString& regServerName, bool sent)
{
    QMutexLocker lock(&m_ListMutex);
    const auto it = m_RegServerList.find(regServerName);
    if (it != m_RegServerList.end())
        it->setSentPublicKey(sent);
}

// ---- Rows ---------------------------------------------------------------------------------

bool CRegistrationData::loadRegistrationData(CPhrase& phrase)
{
    CDBAPI api;
    CDBQuery query = api.getRegistration(0);
    bool anyRow = false;
    bool registration = false;
    while (query.next()) {
        anyRow = true;
        const unsigned int current = query.valueAsUInt(QStringLiteral("Current"), nullptr, true);
        const unsigned int id = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        if (current & CLoginData::CF_WipedOut) {
            CWipeOutTask::processWipeOut(id);
            continue;
        }
        if (current & CLoginData::CF_Current) {
            if (!loadRegDataFromQuery(query, phrase))
                return false;
            setLoadedRegistrationID(id);
            registration = true;
        }
    }
    if (!anyRow) {
        // An older installation kept the account in files of the home
        // folder: it moves into the database once.
        if (!readRegistrationFile(phrase))
            return false;
        if (!getRegUserName().isEmpty()) {
            readRegServerListFile();
            const QByteArray login = packLoginData();
            unsigned int id = 0;
            if (login.isNull() ||
                !api.insertRegistration(id, getRegUserName(), getRegEmail(), CLoginData::CF_Current, login,
                                        packRegServerList(), QByteArray())) {
                KL_CRITICAL << "Failed to add registration data to database";
                phrase = CPhrase(69);
                return false;
            }
            setRegistrationID(id);
            setLoadedRegistrationID(id);
            removeRegistrationFile();
            removeRegServerListFile();
            registration = true;
        }
    }
    if (!registration) {
        // The local super-PIN data lives in the current registration's row:
        // without one the installation is not encrypted. Left unknown, the
        // activation check of a registration made now would never send
        // this device's public key, and nobody could invite the device.
        if (CSuperPIN* pin = CSuperPIN::instance())
            pin->superPinDataLoaded(QByteArray());
        resetPreLoginRegData();
    }
    return true;
}

bool CRegistrationData::loadRegDataFromQuery(CDBQuery& query, CPhrase& phrase)
{
    setRegistrationID(query.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    const QByteArray login = query.valueAsByteArray(QStringLiteral("LoginData"), nullptr, true);
    const QByteArray list = query.valueAsByteArray(QStringLiteral("RegServerList"), nullptr, true);
    if (!unpackLoginData(login, phrase))
        return false;
    // A list that does not load leaves the distributor's server; the account
    // still loads.
    unpackRegServerList(list, getRegServerName(), QStringLiteral("- List From DB -"), true, true);
    return true;
}

bool CRegistrationData::saveRegistrationData(bool withServerList)
{
    const QString userName = getRegUserName();
    if (userName.isEmpty()) {
        KL_CRITICAL << "Unable to save registration information, no user name!";
        return false;
    }
    const QByteArray login = packLoginData();
    if (login.isNull()) {
        KL_CRITICAL << "Unable to save registration information, failed to pack login data!";
        return false;
    }
    CDBAPI api;
    unsigned int id = getRegistrationID();
    if (id != 0) {
        // An update of a row that is gone changes nothing and fails nowhere:
        // the account would be lost while the save looked done.
        CDBQuery existing = api.getRegistration(id);
        if (!existing.next()) {
            KL_WARNING << "Registration row" << id << "is gone, the account is stored anew";
            id = 0;
            setRegistrationID(0);
        }
    }
    if (id == 0) {
        unsigned int newID = 0;
        if (!api.insertRegistration(newID, userName, getRegEmail(), CLoginData::CF_None, login, packRegServerList(),
                                    QByteArray()))
            return false;
        setRegistrationID(newID);
        return true;
    }
    if (!api.updateLoginData(id, userName, getRegEmail(), login))
        return false;
    return !withServerList || api.updateRegServerList(id, packRegServerList());
}
