// A host server of Spaces (a row of tbl_server): the storage account the
// account's Spaces are created on. The Space manager holds every server
// and hands it out locked; the holder unlocks it when done, directly or
// through a CServerUnlocker / CServerUnlockingPointer.
//
// Lock order: a server's lock comes before the database lock, and the
// database lock before any Space lock. setServerParameters runs with the
// server locked, writes in its own transaction and only then touches the
// Spaces of the server, one at a time.
#pragma once

#include "core/CLocking.h"
#include "db/CDBFlags.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class CDBQuery;
class CEncryptedXMLReader;
class CEncryptedXMLWriter;
class CPath;
class QDomElement;

class CServer : public QObject
{
    Q_OBJECT

public:
    // Stored whole in tbl_server.ServerFlags.
    enum FlagsEnum : unsigned int {
        None = 0,
        // A company Depot: its access file is encrypted with the built-in
        // key, so any user can import it.
        IsCompanyServer = 1,
        // The user's own cloud Depot ("iscloud" in the registration
        // server's Depot list).
        IsMyCloudServer = 2,
        UseHttpsForPublish = 4,
        HttpsUsedByClients = 8,
        PITSnapshots = 16,
        // The storage account that the registration server runs for the
        // account itself.
        IsRegServerDepot = 32,
        // Marks of the registration server's Depot list: "isdefault",
        // "isgroup" and "isaccount".
        IsDefaultDepot = 64,
        IsGroupDepot = 128,
        IsAccountDepot = 256
    };
    Q_ENUM(FlagsEnum)
    Q_DECLARE_FLAGS(Flags, FlagsEnum)

    // An empty server with that ID.
    CServer(quint32 serverID, Flags flags);
    CServer(const CServer&) = delete;
    CServer& operator=(const CServer&) = delete;

    // Fills the server from a tbl_server row, decrypting its address with
    // the account's registration user name. The row's flags join the ones
    // given to the constructor. False, with nothing changed, when the row
    // has no ID, nobody is logged in or its address cannot be read.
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

    // The owner as the address book shows him.
    QString getOwnerDisplayName() const;
    // Logical scheme, host and port: the key of the server's host record.
    QString getEncodedServerString() const;
    bool isCompanyDepot() const { return m_Flags.testFlag(IsCompanyServer); }
    bool isMyCloudServer() const { return m_Flags.testFlag(IsMyCloudServer); }
    bool isRegServerDepot() const { return m_Flags.testFlag(IsRegServerDepot); }
    // The default-server mark lives in memory only.
    void setMyCloudServer() { m_Flags |= IsMyCloudServer; }
    void setNotMyCloudServer() { m_Flags &= ~Flags(IsMyCloudServer); }

    // The host flags of the server's Spaces: the HTTPS and snapshot bits,
    // the HTTPS bits forced on or off by "enable-https-hostserver".
    static CDBHostFlag::Flags getSpaceServerFlags(Flags flags);
    CDBHostFlag::Flags getSpaceServerFlags() const { return getSpaceServerFlags(m_Flags); }

    // ---- Changes -------------------------------------------------------------------------------

    // Stores a new name and/or address (an empty one keeps the present) in
    // one transaction and takes them over only after the commit; then, when
    // the address changed or none was given, points the server's Spaces at
    // it and, with notifyUsers, tells their members. An address that cannot
    // be encrypted fails before anything is written or any Space touched.
    bool setServerParameters(const QString& name, const CTransferUrl& url, bool notifyUsers);
    bool setServerURL(const CTransferUrl& url, bool notifyUsers);
    // Moves the Spaces onto this server; with notifyUsers the members are
    // told the server's address.
    bool addSpaces(const QList<quint32>& spaceIDs, bool notifyUsers);

    // ---- XML forms and access files ---------------------------------------------------------

    // The access fields of a backup's "Server" element, written into the
    // element the caller has opened. Flags that only describe this
    // installation's choice of servers are left out.
    void exportServerToXml(CEncryptedXMLWriter& writer) const;
    // Reads a backup's "Server" element into this (new, unsaved) record.
    // False when it names no server or address, or names a key without the
    // repository and contract it belongs to.
    bool importServerFromXml(const QDomElement& element);
    // Reads a loaded access document into this (new, unsaved) record; false
    // only for texts a backup file could not keep (control characters).
    bool importServerFromXml(CEncryptedXMLReader& reader);
    // Writes the server access file, encrypted for this account or, as an
    // access key or for a company Depot, with the built-in key.
    bool exportDataToFile(const CPath& path, bool asAccessKey) const;
    bool importDataFromFile(const CPath& path);
    bool importServerFromBytes(const QByteArray& bytes);

    // Queues the change-server message to every active member of the
    // server's Spaces through the registration server.
    void sendServerChangeToUsers();

private:
    // Whether every text of the record can be written to a backup file.
    bool fitsRecord() const;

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

// A copyable handle to a locked server: the lock goes with its last copy.
class CServerUnlockingPointer
{
public:
    CServerUnlockingPointer() = default;
    explicit CServerUnlockingPointer(const QSharedPointer<CServer>& server)
        : m_Server(server)
        , m_Unlocker(server ? QSharedPointer<CServerUnlocker>(new CServerUnlocker(server))
                            : QSharedPointer<CServerUnlocker>())
    {
    }

    CServer* operator->() const { return m_Server.data(); }
    CServer* data() const { return m_Server.data(); }
    bool isNull() const { return m_Server.isNull(); }
    explicit operator bool() const { return !m_Server.isNull(); }
    QSharedPointer<CServer> server() const { return m_Server; }

private:
    QSharedPointer<CServer> m_Server;
    QSharedPointer<CServerUnlocker> m_Unlocker;
};
