// The Space manager's host servers: creating them (typed in, from access
// files, from the registration server, from backups), the default server,
// deleting, look-ups, host records with their versions, new server
// addresses for the Spaces, the statistics of a server and its disk limit.
//
// Lock order here: a server's lock before the database lock; the database
// lock before m_Mutex and m_HostInfoMutex, which come last: no Space or
// server is locked while either is held. Servers are therefore visited
// from a copy of the map (getServerIterator), each locked with m_Mutex
// free, and never locked inside a transaction: names are made unique from
// a copy taken before the transaction begins.
#include "core/CSpaceManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "IniFile/CXMLReader.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CServerVersionNumber.h"
#include "transfer/ATransferManager.h"
#include "transfer/CHostTransfer.h"

#include <QDomElement>
#include <QSet>

#include <atomic>
#include <tuple>

using CServerMapLocker = CMutexLocker<CRecursiveMutex>;

namespace
{
QString regUserName()
{
    return ALoginAccount::current()->getRegUserName();
}

// The stored form of a server address: its logical text, encrypted for
// this installation. Empty when it cannot be encrypted.
QByteArray encryptServerUrl(const CTransferUrl& url)
{
    const QString userName = regUserName();
    if (userName.isEmpty())
        return QByteArray();
    QByteArray encrypted;
    CLocalCrypter crypter(userName);
    if (!crypter.encrypt(CTask::isApplicationRunning, url.toLogicalProtocolString(CTransferUrl::AllComponents).toUtf8(),
                         encrypted))
        return QByteArray();
    return encrypted;
}

QString encodedServerString(const CTransferUrl& url)
{
    return url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

long long pollFrequencyMs()
{
    CSettings* settings = CSettings::instance();
    const long long seconds = settings ? settings->getSettingAsInt(CSetting::PollInterval) : 60;
    return seconds * 1000;
}

// A host record that was never filled (the empty record of getHostInfo).
bool isEmptyHost(const CDBHost& host)
{
    return host.getID() == 0 && host.getRegistrationID() == 0 && host.getEncryptedUrl().isEmpty();
}

// One default-server choice at a time; taken before any server's lock and
// never with m_Mutex held.
CRecursiveMutex& defaultServerMutex()
{
    static CRecursiveMutex mutex;
    return mutex;
}

// Calls of getStatisticsForMyCloudServer that found no default server;
// bumped from any thread.
std::atomic<quint64> s_NoCloudServerCount{0};

// What a server record shows of itself while it is visited.
struct CServerView
{
    quint32 id = 0;
    QString name;
    QByteArray globalID;
    CServer::Flags flags;
};

// A server address keeps its logical protocol and its TLS.
bool keepsProtocolAndTls(const CTransferUrl& present, const CTransferUrl& proposed)
{
    return present.getType() == proposed.getType() &&
           present.getScheme().compare(proposed.getScheme(), Qt::CaseInsensitive) == 0;
}
} // namespace

// ---- Creating servers ---------------------------------------------------------------------------

bool CSpaceManager::createServer(quint32& serverID, const QString& name, const CTransferUrl& url,
                                 quint32 logPageSize)
{
    serverID = 0;
    const QString urlText = url.toLogicalProtocolString(CTransferUrl::AllComponents);
    if (!CTransferUrl::fromEncoded(urlText.toUtf8()).isValid())
        klPrintAssert("CTransferUrl::fromEncoded(server_url.toUtf8()).isValid()", __FILE__, __LINE__);
    if (urlText.isEmpty())
        klPrintAssert("!server_url.isEmpty()", __FILE__, __LINE__);
    const QByteArray encrypted = encryptServerUrl(url);
    if (encrypted.isEmpty()) {
        KL_CRITICAL << "Error creating server: unable to encrypted URL" << name;
        return false;
    }
    unsigned int id = 0;
    if (!CDBAPI().insertServer(id, ALoginAccount::current()->getRegistrationID(), name,
                               CGlobalIDGenerator::instance()->createGlobalID(), regUserName(), encrypted,
                               CDBAPI::nowDateTime().toUTC(), 0, QString(), QString(),
                               CServer::Flags(CServer::IsCompanyServer), logPageSize))
        return false;
    serverID = id;

    CTransferUrl stored;
    QString key;
    {
        const QSharedPointer<CServer> server = debug_getServer(serverID, __FILE__, __LINE__);
        if (server) {
            const CServerUnlocker unlocker(server);
            stored = server->getServerURL();
            key = server->getEncodedServerString();
        }
        if (!server || urlText != stored.toLogicalProtocolString(CTransferUrl::AllComponents)) {
            klPrintAssert("!server.isNull() && (server_url == server->getServerURL().toLogicalProtocolString())",
                          __FILE__, __LINE__);
            return false;
        }
    }
    if (isEmptyHost(getHostInfo(key))) {
        CDBHost host;
        host.setRegistrationID(ALoginAccount::current()->getRegistrationID());
        host.setUrl(CTransferUrl::fromEncoded(key.toUtf8()), regUserName());
        host.setPollFrequency(pollFrequencyMs());
        bool changed = false;
        bool ok = updateServerVersionNumber(host, changed);
        if (ok)
            ok = setHostInfo(key, QList<quint32>(), host, changed, false);
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        else if (changed) {
            scheduleStatisticsPollerAsap();
            emit hostInfoChanged();
        }
    }
    writeBackupFile();
    return true;
}

bool CSpaceManager::createServerFromFile(const CPath& file, QString& name)
{
    CSettings* settings = CSettings::instance();
    if (ALoginAccount::current()->iAmInboxUser() ||
        !(settings && settings->getSettingAsBool(CSetting::EnableImportServer)))
        return false;
    CServer server(0, CServer::None);
    if (!server.importDataFromFile(file))
        return false;
    return createServerInternal(server, name, false, true, nullptr);
}

bool CSpaceManager::creatDepotFromRegServer(const QByteArray& data, CServer::Flags flags, QString& name,
                                            bool replaceByName)
{
    CServer server(0, flags);
    if (!server.importServerFromBytes(data))
        return false;
    return createServerInternal(server, name, replaceByName, false, nullptr);
}

bool CSpaceManager::createServerFromXml(const QDomElement& element, QString& name, bool writeBackup, bool* isNew)
{
    if (isNew)
        *isNew = false;
    CServer server(0, CServer::None);
    if (!server.importServerFromXml(element)) {
        if (name.isEmpty())
            name = server.getServerName();
        return false;
    }
    // A server known already stays as it is, under its ID: clients and
    // Spaces hold that ID, and the person's default server stays theirs. A
    // backup's record of it is no newer than the one here.
    const QByteArray globalID = server.getServerGlobalID();
    if (!globalID.isEmpty()) {
        if (const QSharedPointer<CServer> known = getServerByGlobalID(globalID)) {
            const CServerUnlocker unlocker(known);
            name = known->getServerName();
            return true;
        }
    }
    return createServerInternal(server, name, false, writeBackup, isNew);
}

bool CSpaceManager::createServerInternal(CServer& server, QString& name, bool replaceByName, bool writeBackup,
                                         bool* isNew)
{
    QString wished = name;
    name = server.getServerName();
    if (isNew)
        *isNew = false;

    const CTransferUrl url = server.getServerURL();
    const QByteArray encrypted = encryptServerUrl(url);
    if (encrypted.isEmpty()) {
        KL_CRITICAL << "Error creating server: unable to encrypt URL" << name;
        return false;
    }
    const QString key = encodedServerString(url);
    const quint32 registrationID = ALoginAccount::current()->getRegistrationID();
    const bool hostKnown = !isEmptyHost(getHostInfo(key));
    CDBHost host;
    bool hostChanged = false;
    if (!hostKnown) {
        host.setFlags(server.getSpaceServerFlags());
        host.setRegistrationID(registrationID);
        host.setUrl(url, regUserName());
        host.setHostName(server.getPublicKeyID());
        host.setPollFrequency(pollFrequencyMs());
        updateServerVersionNumber(host, hostChanged);
    }

    // Every server is visited from a copy, each locked on its own: which
    // ones this record replaces, and which names the others hold.
    QList<quint32> replaced;
    QSet<QString> takenNames;
    bool known = false;
    {
        CServerIterator servers = getServerIterator(false);
        QSharedPointer<CServer> visited;
        while (servers.next(visited)) {
            bool replace = false;
            if (visited->getServerGlobalID() == server.getServerGlobalID()) {
                replace = true;
                known = true;
            } else if (replaceByName && (visited->getServerName() == wished || visited->isRegServerDepot())) {
                replace = true;
            }
            if (replace)
                replaced.append(visited->getServerID());
            else
                takenNames.insert(visited->getServerName());
            visited->unlockServer();
        }
    }
    if (isNew)
        *isNew = !known;
    if (wished.isEmpty() || server.isRegServerDepot())
        wished = server.getServerName();
    // Servers not yet in the map (rows made since the last load) hold names
    // as well.
    {
        const QList<quint32> inMap = getServerIds(false);
        CDBQuery rows = CDBAPI().getAllServers(registrationID);
        while (rows.isActive() && rows.next()) {
            const quint32 id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
            if (!replaced.contains(id) && !inMap.contains(id))
                takenNames.insert(rows.valueAsString(QStringLiteral("ServerName"), nullptr, true));
        }
    }
    QString candidate = wished;
    for (int counter = 2; takenNames.contains(candidate); ++counter)
        candidate = QStringLiteral("%1-%2").arg(wished).arg(counter);

    unsigned int newID = 0;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        for (const quint32 id : qAsConst(replaced)) {
            if (!api.deleteServer(id))
                return false;
        }
        if (!api.insertServer(newID, registrationID, candidate, server.getServerGlobalID(), server.getOwnerName(),
                              encrypted, server.getCreationTime(), server.getRepositoryID(),
                              server.getContractNumber(), server.getPublicKeyID(), server.getServerFlags(),
                              server.getLogPageSize()))
            return false;
        bool hostStored = false;
        if (!hostKnown && isEmptyHost(getHostInfo(key))) {
            hostStored = setHostInfo(key, QList<quint32>(), host, hostChanged, false);
            if (!hostStored)
                klPrintAssert("ok", __FILE__, __LINE__);
        }
        if (!transaction.commit()) {
            if (hostStored)
                refreshHostInfosFromDB();
            return false;
        }
        hostChanged = hostChanged && hostStored;
    }
    {
        CServerMapLocker lock(&m_Mutex);
        for (const quint32 id : qAsConst(replaced))
            m_Servers.remove(id);
    }
    QString defaultName = wished;
    if (const QSharedPointer<CServer> stored = debug_getServer(newID, __FILE__, __LINE__)) {
        defaultName = stored->isMyCloudServer() ? stored->getServerName() : QString();
        stored->unlockServer();
    }
    setDefaultServer(defaultName);
    if (hostChanged) {
        scheduleStatisticsPollerAsap();
        emit hostInfoChanged();
    }
    if (writeBackup)
        writeBackupFile();
    name = candidate;
    return true;
}

// ---- Deleting and reloading -------------------------------------------------------------------------

bool CSpaceManager::deleteServer(quint32 serverID, quint32 addressID)
{
    if (serverID == 0) {
        klPrintAssert("server_id", __FILE__, __LINE__);
        return false;
    }
    CDBLog entry;
    {
        const QSharedPointer<CServer> server = debug_getServer(serverID, __FILE__, __LINE__);
        if (!server)
            return false;
        const CServerUnlocker unlocker(server);
        entry.setTimestamp(CDBAPI::nowDateTime().toUTC());
        entry.setType(CDBLogType::LT_ServerAccessDeleted);
        entry.setFlags(CDBLogFlags::LF_Local);
        entry.setSpaceID(0);
        entry.setUserID(0);
        entry.setDeviceID(0);
        entry.setAddressID(addressID);
        entry.setDetailString(0, server->getServerName());
        entry.setDetailString(1, server->getOwnerDisplayName());
        // The activity log is shown and exported: the address goes in
        // without its user name and password.
        const CTransferUrl::UrlComponents withoutUserInfo(CTransferUrl::Host | CTransferUrl::Port |
                                                          CTransferUrl::Scheme | CTransferUrl::Path |
                                                          CTransferUrl::Query);
        entry.setDetailString(3, server->getServerURL().toLogicalProtocolString(withoutUserInfo));
    }
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        if (!CDBAPI().deleteServer(serverID) || !entry.insert()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    QSharedPointer<CServer> removed;
    {
        CServerMapLocker lock(&m_Mutex);
        removed = m_Servers.take(serverID);
    }
    setDefaultServer(QString());
    writeBackupFile();
    return true;
}

// ---- The default server ---------------------------------------------------------------------------

void CSpaceManager::setDefaultServer(const QString& wantedName)
{
    CServerMapLocker choice(&defaultServerMutex());
    CSettings* settings = CSettings::instance();
    if (settings)
        settings->resetTempDefaultServer();
    QString configured = settings ? settings->getSettingAsString(CSetting::DefaultServer) : QString();
    const int mode = settings ? static_cast<int>(settings->getSettingAsInt(CSetting::DefaultServerMode)) : 0;

    QString name = wantedName;
    QString firstName;
    QString firstDefault;
    bool configuredExists = false;
    int marked = 0;
    {
        CServerIterator servers = getServerIterator(false);
        QSharedPointer<CServer> server;
        bool first = true;
        while (servers.next(server)) {
            const QString serverName = server->getServerName();
            if (first)
                firstName = serverName;
            first = false;
            if (serverName == configured)
                configuredExists = true;
            if (!name.isEmpty() && serverName != name)
                server->setNotMyCloudServer();
            if (server->isMyCloudServer()) {
                if (marked == 0)
                    firstDefault = serverName;
                ++marked;
            }
            server->unlockServer();
        }
    }
    if (!configured.isEmpty()) {
        const bool clear = configuredExists ? (configured == firstDefault && (mode == 0 || mode == 3)) : mode != 2;
        if (clear) {
            if (settings)
                settings->setDefaultServer(QString(), false);
            configured.clear();
        }
    }
    if (marked == 1)
        return;
    if (name.isEmpty())
        name = !configured.isEmpty() ? configured : (!firstDefault.isEmpty() ? firstDefault : firstName);
    CServerIterator servers = getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        if (server->getServerName() == name)
            server->setMyCloudServer();
        else
            server->setNotMyCloudServer();
        server->unlockServer();
    }
}

QString CSpaceManager::getDefaultServer() const
{
    CSettings* settings = CSettings::instance();
    const QString configured = settings ? settings->getSettingAsString(CSetting::DefaultServer) : QString();
    const int mode = settings ? static_cast<int>(settings->getSettingAsInt(CSetting::DefaultServerMode)) : 0;
    QString matchConfigured;
    QString marked;
    QString depot;
    CServerIterator servers = getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        const QString name = server->getServerName();
        if (!configured.isEmpty() && name == configured)
            matchConfigured = name;
        if (server->isMyCloudServer())
            marked = name;
        else if (server->getServerFlags().testFlag(CServer::IsDefaultDepot))
            depot = name;
        server->unlockServer();
    }
    if (mode == 3)
        return !marked.isEmpty() ? marked : (!matchConfigured.isEmpty() ? matchConfigured : depot);
    return !matchConfigured.isEmpty() ? matchConfigured : (!marked.isEmpty() ? marked : depot);
}

QSharedPointer<CServer> CSpaceManager::getServerOrDefault(quint32 serverID) const
{
    if (serverID != 0) {
        if (QSharedPointer<CServer> server = debug_getServer(serverID, __FILE__, __LINE__))
            return server;
    }
    CSettings* settings = CSettings::instance();
    const QString configured = settings ? settings->getSettingAsString(CSetting::DefaultServer) : QString();
    const bool useSelected = settings && settings->getSettingAsInt(CSetting::DefaultServerMode) == 3;
    quint32 matchConfigured = 0;
    quint32 marked = 0;
    quint32 depot = 0;
    CServerIterator servers = getServerIterator(true);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        if (!configured.isEmpty() && server->getServerName() == configured)
            matchConfigured = server->getServerID();
        if (server->isMyCloudServer())
            marked = server->getServerID();
        else if (server->getServerFlags().testFlag(CServer::IsDefaultDepot))
            depot = server->getServerID();
        server->unlockServer();
    }
    quint32 chosen = 0;
    if (useSelected)
        chosen = marked ? marked : (matchConfigured ? matchConfigured : depot);
    else
        chosen = matchConfigured ? matchConfigured : (marked ? marked : depot);
    if (chosen == 0)
        return QSharedPointer<CServer>();
    return debug_getServer(chosen, __FILE__, __LINE__);
}

// ---- Look-ups -------------------------------------------------------------------------------------------

namespace
{
template <typename Match>
QSharedPointer<CServer> findServer(const CSpaceManager* manager, Match match)
{
    CServerIterator servers = manager->getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        if (match(*server))
            return server;
        server->unlockServer();
    }
    return QSharedPointer<CServer>();
}
} // namespace

QSharedPointer<CServer> CSpaceManager::getServerById(quint32 serverID) const
{
    return findServer(this, [serverID](const CServer& server) { return server.getServerID() == serverID; });
}

QSharedPointer<CServer> CSpaceManager::getServerByName(const QString& name) const
{
    return findServer(this, [&name](const CServer& server) { return server.getServerName() == name; });
}

QSharedPointer<CServer> CSpaceManager::getServerByGlobalID(const QByteArray& globalID) const
{
    return findServer(this, [&globalID](const CServer& server) { return server.getServerGlobalID() == globalID; });
}

QString CSpaceManager::getServerNameByID(quint32 serverID) const
{
    const QSharedPointer<CServer> server = getServerById(serverID);
    if (!server)
        return QString();
    const CServerUnlocker unlocker(server);
    return server->getServerName();
}

QString CSpaceManager::getServerNameByGlobalID(const QByteArray& globalID) const
{
    const QSharedPointer<CServer> server = getServerByGlobalID(globalID);
    if (!server)
        return QString();
    const CServerUnlocker unlocker(server);
    return server->getServerName();
}

quint32 CSpaceManager::getServerIDByRepositoryID(quint32 repositoryID, const QString& url) const
{
    CTransferUrl wanted;
    wanted.setEncodedUrl(url.toUtf8());
    const QSharedPointer<CServer> server = findServer(this, [&](const CServer& candidate) {
        return candidate.getRepositoryID() == repositoryID &&
               candidate.getServerURL().equals(wanted, CTransferUrl::Host | CTransferUrl::Path);
    });
    if (!server)
        return 0;
    const CServerUnlocker unlocker(server);
    return server->getServerID();
}

bool CSpaceManager::haveRegServerDepot() const
{
    const QSharedPointer<CServer> server = findServer(this, [](const CServer& s) { return s.isRegServerDepot(); });
    if (server)
        server->unlockServer();
    return !server.isNull();
}

QList<quint32> CSpaceManager::getSpaceIDsByServerGlobalID(const QString& serverGlobalID) const
{
    QList<quint32> ids;
    const QByteArray wanted = serverGlobalID.toLatin1();
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        if (space->getPhase() != CSpace::P_DELETED && space->getGlobalServerID() == wanted)
            ids.append(space->getSpaceID());
        space->unlockSpace();
    }
    return ids;
}

// ---- Host records ---------------------------------------------------------------------------------------

bool CSpaceManager::setHostInfo(const QString& encodedServerString, const QList<quint32>& spaceIDs, CDBHost& info,
                                bool& changed, bool force)
{
    if (encodedServerString.isEmpty()) {
        klPrintAssert("!encodedServerString.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (isEmptyHost(info)) {
        klPrintAssert("!info.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!force) {
        CServerMapLocker lock(&m_HostInfoMutex);
        if (m_HostInfos.contains(encodedServerString))
            return true;
    }
    // Writers of the host records hold the database lock; the mutex only
    // guards readers, and is held for the look-up and the insert alone.
    // Readers ask for a host record with a Space's lock held (its server
    // flags, its poll interval), so the Spaces' host IDs below are written
    // with the mutex free: held across them, a reader holding a Space and a
    // writer waiting for that Space would wait for each other for ever.
    CDBConnection::lockDatabase();
    struct CUnlockDatabase
    {
        ~CUnlockDatabase() { CDBConnection::unlockDatabase(); }
    } unlockDatabase;
    if (!force) {
        CServerMapLocker lock(&m_HostInfoMutex);
        if (m_HostInfos.contains(encodedServerString))
            return true;
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBHost stored = info;
    if (!stored.commitDB())
        return false;
    for (const quint32 spaceID : spaceIDs) {
        const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
        if (!space || !space->setHostID(stored.getID()))
            return false;
    }
    if (!transaction.commit())
        return false;
    info = stored;
    {
        CServerMapLocker lock(&m_HostInfoMutex);
        m_HostInfos.insert(encodedServerString, stored);
    }
    changed = true;
    return true;
}

bool CSpaceManager::updateServerVersionNumber(CDBHost& info, bool& changed)
{
    changed = false;
    if (isEmptyHost(info)) {
        klPrintAssert("!info.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CTransferUrl url = info.getUrl(QString());
    if (url.getType() != CTransferUrl::eKL2)
        return true;
    const std::unique_ptr<CHostTransfer> transfer =
        CHostTransfer::create(CHostTransfer::ProgressFlags(CHostTransfer::eUploadProgress |
                                                           CHostTransfer::eDownloadProgress));
    CXMLReader reply;
    if (!transfer->pingServer(url, info.getFlags(), reply)) {
        KL_CRITICAL << transfer->m_Result.toString();
        return false;
    }
    const QString result = reply.getStringValue(QStringLiteral("intresult"), QString());
    if (result.isEmpty())
        return true;
    bool ok = false;
    const int code = result.toInt(&ok, 10);
    if (!ok)
        return false;
    if (code != 0)
        return true;
    const CServerVersionNumber version =
        serverVersionNumberFromString(reply.getStringValue(QStringLiteral("sver"), QString()), &ok);
    if (!ok)
        return false;
    if (version == CServerVersionNumber(0, 0, 0))
        return true;
    changed = true;
    info.setServerVersion(serverVersionNumberToString(version, 0, QLatin1Char('0')));
    return true;
}

// ---- New server addresses ------------------------------------------------------------------------------

bool CSpaceManager::setServerAccessInSpaces(const QByteArray& serverGlobalID, const CTransferUrl& serverUrl,
                                            bool recordKeyChange, bool flag)
{
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_DatabaseWrite, __FILE__, __LINE__)) {
        const CSpaceUnlocker unlocker(space, space.data());
        if (space->getGlobalServerID() != serverGlobalID)
            continue;
        const CTransferUrl spaceUrl = CTransferUrl::setSpaceUrlFromServerUrl(space->getSpaceURL(), serverUrl);
        if (!space->setSpaceURLInDB(spaceUrl, recordKeyChange, flag))
            KL_WARNING << "Space" << space->getSpaceID() << "keeps its address: the new one could not be stored";
    }
    return true;
}

namespace
{
// Whether a change-server message of the sender may move the server's
// Spaces to the address: the server exists, the address keeps its protocol
// and TLS, and the sender is the server's owner or an active administrator
// of every listed Space on that server. onServer receives those Spaces.
bool mayChangeServer(const CSpaceManager* manager, const QByteArray& serverGlobalID,
                     const QList<QByteArray>& globalSpaceIDs, const CTransferUrl& url, const QString& sender,
                     QList<quint32>& onServer)
{
    onServer.clear();
    const QSharedPointer<CServer> server = manager->getServerByGlobalID(serverGlobalID);
    if (!server) {
        KL_WARNING << "Refused a server change: the server" << serverGlobalID << "is not known";
        return false;
    }
    QString owner;
    CTransferUrl present;
    {
        const CServerUnlocker unlocker(server);
        owner = server->getOwnerName();
        present = server->getServerURL();
    }
    if (url.isEmpty() || !keepsProtocolAndTls(present, url)) {
        KL_WARNING << "Refused a server change of" << serverGlobalID << ": the address changes protocol or TLS";
        return false;
    }
    if (sender.isEmpty()) {
        KL_WARNING << "Refused a server change of" << serverGlobalID << ": no sender";
        return false;
    }
    const bool isOwner = !owner.isEmpty() && owner == sender;
    for (const QByteArray& globalSpaceID : globalSpaceIDs) {
        quint32 spaceID = 0;
        if (!manager->getSpaceIDByGlobalID(QString::fromLatin1(globalSpaceID), spaceID) || spaceID == 0)
            continue;
        const QSharedPointer<CSpace> space = manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__);
        if (!space)
            continue;
        bool onThisServer = false;
        quint32 senderUserID = 0;
        {
            const CSpaceUnlocker unlocker(space, space.data());
            onThisServer = space->getGlobalServerID() == serverGlobalID;
            const CSpaceUser* member = space->getUserByUserName(sender);
            if (member && member->getUserStatus() == CSpaceUser::U_ACTIVE)
                senderUserID = member->getUserID();
        }
        if (!onThisServer)
            continue;
        if (!isOwner) {
            quint32 rights = 0;
            if (senderUserID == 0 || !CUserManager::instance()->getUserRightsFlag(spaceID, senderUserID, rights, true) ||
                !CRightMap::isAdmin(CRightMap::ERightFlags(rights))) {
                KL_WARNING << "Refused a server change of" << serverGlobalID
                           << ": the sender is no active administrator of Space" << spaceID;
                return false;
            }
        }
        onServer.append(spaceID);
    }
    if (!isOwner && onServer.isEmpty()) {
        KL_WARNING << "Refused a server change of" << serverGlobalID << ": it names no Space of the server";
        return false;
    }
    return true;
}
} // namespace

bool CSpaceManager::setServerAccessInSpaces(const QByteArray& serverGlobalID, const QList<QByteArray>& globalSpaceIDs,
                                            const CTransferUrl& serverUrl, const QString& senderUserName)
{
    QList<quint32> onServer;
    if (!mayChangeServer(this, serverGlobalID, globalSpaceIDs, serverUrl, senderUserName, onServer))
        return false;
    for (const quint32 spaceID : qAsConst(onServer)) {
        const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
        if (!space)
            continue;
        const CSpaceUnlocker unlocker(space, space.data());
        const CTransferUrl spaceUrl = CTransferUrl::setSpaceUrlFromServerUrl(space->getSpaceURL(), serverUrl);
        if (!space->setSpaceURLInDB(spaceUrl, false, false))
            KL_WARNING << "Space" << spaceID << "keeps its address: the new one could not be stored";
    }
    return true;
}

bool CSpaceManager::setServerAccessInServers(const QString& serverGlobalID, const CTransferUrl& url,
                                             const QString& senderUserName, const QList<QByteArray>& globalSpaceIDs)
{
    const QByteArray globalID = serverGlobalID.toLatin1();
    QList<quint32> onServer;
    if (!mayChangeServer(this, globalID, globalSpaceIDs, url, senderUserName, onServer))
        return false;
    // Each server is locked with the manager's mutex free.
    bool result = true;
    CServerIterator servers = getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        const CServerUnlocker unlocker(server);
        if (server->getServerGlobalID() == globalID && !server->setServerParameters(server->getServerName(), url, false))
            result = false;
    }
    return result;
}

// ---- Statistics and the disk limit -----------------------------------------------------------------------

CSpaceStatistics CSpaceManager::getStatisticsForServer(const QByteArray& serverGlobalID, bool onlyOwnSpaces) const
{
    const QString me = regUserName();
    CSpaceIterator spaces = getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        const CSpaceUnlocker unlocker(space, space.data());
        if (!space->isEnabled() || !space->getTransferEnabled(false))
            continue;
        if (!SYNC_PHASE(space->getPhase()))
            continue;
        if (onlyOwnSpaces && space->getOwnerUserName(false) != me)
            continue;
        if (space->getGlobalServerID() != serverGlobalID)
            continue;
        return space->getStatistics();
    }
    return CSpaceStatistics();
}

CSpaceStatistics CSpaceManager::getStatisticsForMyCloudServer() const
{
    QByteArray globalID;
    {
        const QSharedPointer<CServer> server =
            findServer(this, [](const CServer& candidate) { return candidate.isMyCloudServer(); });
        if (server) {
            const CServerUnlocker unlocker(server);
            globalID = server->getServerGlobalID();
        }
    }
    if (globalID.isEmpty()) {
        if (s_NoCloudServerCount.fetch_add(1) % 10000 == 0)
            KL_WARNING << "unable to find my cloud server";
        return CSpaceStatistics();
    }
    return getStatisticsForServer(globalID, true);
}

bool CSpaceManager::handleDepotLimitReached(const QByteArray& serverGlobalID, const COptional<bool>& v3Status,
                                            bool reached)
{
    if (serverGlobalID.isEmpty()) {
        klPrintAssert("!serverGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const QList<quint32> ids = getSpaceIDsByServerGlobalID(QString::fromLatin1(serverGlobalID));
    if (ids.isEmpty())
        return true;
    const bool result = CTransferManagerService::current()->setUploadDelayed(ids, reached);
    for (const quint32 spaceID : ids) {
        const QSharedPointer<CSpace> space = debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
        if (!space)
            continue;
        const bool second = v3Status ? v3Status.value() : space->useZODa3();
        space->setDiskLimitReachedStatus(second ? CSpace::SST_Log : CSpace::SST_TransferOut, reached);
    }
    return result;
}
