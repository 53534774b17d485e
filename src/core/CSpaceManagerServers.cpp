// The Space manager's servers as backups bring them in and as a new Space
// chooses one.
#include "core/CSpaceManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/ABackupWriter.h"
#include "core/CServer.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QDomElement>
#include <QObject>

namespace
{
// The marks of this installation's list of servers; see CServer.
const unsigned int kMyCloudServer = 0x2;
const unsigned int kDefaultDepot = 0x40;
} // namespace

QSharedPointer<CServer> CSpaceManager::getServerOrDefault(quint32 serverID) const
{
    if (serverID != 0) {
        if (QSharedPointer<CServer> server = debug_getServer(serverID, __FILE__, __LINE__))
            return server;
    }
    // Mode 3 ("use-selected") prefers the marked server to the configured
    // one; every other mode the configured one.
    CSettings* settings = CSettings::instance();
    const QString configured = settings ? settings->getSettingAsString(CSetting::DefaultServer) : QString();
    const bool useSelected = settings && settings->getSettingAsInt(CSetting::DefaultServerMode) == 3;
    quint32 matchConfigured = 0;
    quint32 marked = 0;
    quint32 depot = 0;
    CServerIterator servers = getServerIterator(true);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        const unsigned int flags = static_cast<unsigned int>(server->getServerFlags());
        if (!configured.isEmpty() && server->getServerName() == configured)
            matchConfigured = server->getServerID();
        if (flags & kMyCloudServer)
            marked = server->getServerID();
        else if (flags & kDefaultDepot)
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

bool CSpaceManager::createServerFromXml(const QDomElement& element, QString& errorText, bool writeBackup,
                                        bool* created)
{
    if (created)
        *created = false;
    CServer record(0, CServer::None);
    if (!record.importServerFromXml(element)) {
        errorText = QObject::tr("The server access data is incomplete.");
        return false;
    }
    const QString wished = record.getServerName();
    errorText = wished;
    const QString userName = ALoginAccount::current()->getRegUserName();
    const QByteArray encryptedUrl =
        userName.isEmpty() ? QByteArray() : CTransferUrl::toLocalEncrypted(record.getServerURL(), userName);
    if (encryptedUrl.isEmpty()) {
        KL_CRITICAL << "Error creating server: unable to encrypt URL" << wished;
        return false;
    }

    // A server of the same global ID is this one again: replaced, not added.
    QList<quint32> replaced;
    QSet<QString> takenNames;
    {
        CServerIterator servers = getServerIterator(false);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            if (server->getServerGlobalID() == record.getServerGlobalID())
                replaced.append(server->getServerID());
            else
                takenNames.insert(server->getServerName());
            server->unlockServer();
        }
    }
    const bool isNew = replaced.isEmpty();

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    for (quint32 id : qAsConst(replaced)) {
        if (!api.deleteServer(id))
            return false;
    }
    QString candidate = wished;
    for (int counter = 2; takenNames.contains(candidate); ++counter)
        candidate = QStringLiteral("%1-%2").arg(wished).arg(counter);
    unsigned int newID = 0;
    if (!api.insertServer(newID, ALoginAccount::current()->getRegistrationID(), candidate,
                          record.getServerGlobalID(), record.getOwnerName(), encryptedUrl, record.getCreationTime(),
                          record.getRepositoryID(), record.getContractNumber(), record.getPublicKeyID(),
                          record.getServerFlags(), record.getLogPageSize()))
        return false;
    if (!guard.commit())
        return false;
    {
        CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
        for (quint32 id : qAsConst(replaced))
            m_Servers.remove(id);
    }
    if (QSharedPointer<CServer> server = debug_getServer(newID, __FILE__, __LINE__))
        server->unlockServer();
    if (created)
        *created = isNew;
    if (writeBackup)
        writeBackupFile();
    errorText = candidate;
    return true;
}
