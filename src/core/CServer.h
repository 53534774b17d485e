// A host server of Spaces (a row of tbl_server): the storage account the
// account's Spaces are created on. The Space manager holds every server
// and hands it out locked; the holder unlocks it when done, directly or
// through a CServerUnlocker.
#pragma once

#include "core/CLocking.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class CDBQuery;
class CEncryptedXMLWriter;
class QDomElement;

class CServer
{
    Q_GADGET

public:
    // Stored whole in tbl_server.ServerFlags.
    enum FlagsEnum : unsigned int {
        None = 0,
        UseHttpsForPublish = 4,
        HttpsUsedByClients = 8,
        PITSnapshots = 16,
        // The storage account that the registration server runs for the
        // account itself.
        IsRegServerDepot = 32
    };
    Q_ENUM(FlagsEnum)
    Q_DECLARE_FLAGS(Flags, FlagsEnum)

    // An empty server with that ID.
    CServer(quint32 serverID, Flags flags);
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Fills the server from a tbl_server row, decrypting its address with
    // the account's registration user name. False, with nothing changed,
    // when the row has no ID or its address cannot be read.
    bool setServerDetails(CDBQuery& row);

    // Locks the server for this thread (re-entrant) and remembers the
    // outermost caller.
    void debug_lockServer(const char* file, unsigned int line);
    void unlockServer();
    // How often the server is locked now (by its holder).
    int getLockCount() const;

    quint32 getServerID() const { return m_ServerID; }
    QString getServerName() const { return m_ServerName; }
    QByteArray getServerGlobalID() const { return m_ServerGlobalID; }
    QString getOwnerName() const { return m_OwnerName; }
    CTransferUrl getServerURL() const { return m_ServerUrl; }
    QDateTime getCreationTime() const { return m_CreationTime; }
    quint32 getRepositoryID() const { return m_RepositoryID; }
    QString getContractNumber() const { return m_ContractNumber; }
    QString getPublicKeyID() const { return m_PublicKeyID; }
    Flags getServerFlags() const { return m_Flags; }
    quint32 getLogPageSize() const { return m_LogPageSize; }
    bool isRegServerDepot() const { return m_Flags.testFlag(IsRegServerDepot); }

    // The access fields of a backup's "Server" element, written into the
    // element the caller has opened. Flags that only describe this
    // installation's choice of servers are left out.
    void exportServerToXml(CEncryptedXMLWriter& writer) const;
    // Reads a backup's "Server" element into this (new, unsaved) record.
    // False when it names no server or address, or names a key without the
    // repository and contract it belongs to.
    bool importServerFromXml(const QDomElement& element);

    // Stores a new name and address (the address encrypted like at load)
    // and takes them over once both are written.
    bool setServerParameters(const QString& name, const CTransferUrl& url, bool notify);

private:
    quint32 m_ServerID;
    Flags m_Flags;
    QString m_ServerName;
    QByteArray m_ServerGlobalID;
    QString m_OwnerName;
    CTransferUrl m_ServerUrl;
    QDateTime m_CreationTime;
    quint32 m_RepositoryID = 0;
    QString m_ContractNumber;
    QString m_PublicKeyID;
    quint32 m_LogPageSize = 0;

    mutable CRecursiveMutex m_Mutex;
    int m_LockCount = 0;
    QString m_LockFile;
    unsigned int m_LockLine = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CServer::Flags)

// Holds a locked server and unlocks it once when it goes.
class CServerUnlocker
{
public:
    explicit CServerUnlocker(const QSharedPointer<CServer>& server) : m_Server(server) {}
    ~CServerUnlocker()
    {
        if (m_Server)
            m_Server->unlockServer();
    }
    CServerUnlocker(const CServerUnlocker&) = delete;
    CServerUnlocker& operator=(const CServerUnlocker&) = delete;

    CServer* operator->() const { return m_Server.data(); }
    QSharedPointer<CServer> server() const { return m_Server; }

private:
    QSharedPointer<CServer> m_Server;
};
