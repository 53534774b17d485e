#include "core/CServer.h"

#include "RegServerCom/ALoginAccount.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"

CServer::CServer(quint32 serverID, Flags flags)
    : m_ServerID(serverID)
    , m_Flags(flags)
{
}

bool CServer::setServerDetails(CDBQuery& row)
{
    bool ok = false;
    const quint32 id = row.valueAsUInt(QStringLiteral("ID"), &ok, true);
    if (!ok || id == 0)
        return false;
    const QString userName = ALoginAccount::current()->getRegUserName();
    const QByteArray encrypted = row.valueAsByteArray(QStringLiteral("ServerURL"), nullptr, true);
    const CTransferUrl url = userName.isEmpty() || encrypted.isEmpty()
                                 ? CTransferUrl()
                                 : CTransferUrl::fromLocalEncrypted(encrypted, userName);
    if (url.isEmpty()) {
        KL_WARNING << "server" << id << "has no readable address";
        return false;
    }
    m_ServerID = id;
    m_ServerUrl = url;
    m_ServerName = row.valueAsString(QStringLiteral("ServerName"), nullptr, true);
    m_ServerGlobalID = row.valueAsByteArray(QStringLiteral("ServerGlobalID"), nullptr, true);
    m_OwnerName = row.valueAsString(QStringLiteral("ServerOwnerName"), nullptr, true);
    m_CreationTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("CreationTime"), nullptr, true), CQDateTimeConverter::ZeroIsNull);
    m_RepositoryID = row.valueAsUInt(QStringLiteral("RepositoryID"), nullptr, true);
    m_ContractNumber = row.valueAsString(QStringLiteral("ContractNumber"), nullptr, true);
    m_PublicKeyID = row.valueAsString(QStringLiteral("PublicKeyID"), nullptr, true);
    m_Flags = Flags(row.valueAsUInt(QStringLiteral("ServerFlags"), nullptr, true));
    m_LogPageSize = row.valueAsUInt(QStringLiteral("LogPageSize"), nullptr, true);
    return true;
}

void CServer::debug_lockServer(const char* file, unsigned int line)
{
    m_Mutex.lock();
    if (++m_LockCount == 1) {
        m_LockFile = file ? QString::fromUtf8(file) : QString();
        m_LockLine = line;
    }
}

void CServer::unlockServer()
{
    if (m_LockCount <= 0) {
        klPrintAssert("m_LockCount > 0", __FILE__, __LINE__);
        return;
    }
    --m_LockCount;
    m_Mutex.unlock();
}

int CServer::getLockCount() const
{
    // Only the holder changes the count; a thread that holds no lock reads
    // it through the lock.
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    return m_LockCount;
}

bool CServer::setServerParameters(const QString& name, const CTransferUrl& url, bool notify)
{
    Q_UNUSED(notify)
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    const QString userName = ALoginAccount::current()->getRegUserName();
    if (userName.isEmpty() || url.isEmpty()) {
        klPrintAssert("!userName.isEmpty() && !url.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CDBAPI api;
    if (name != m_ServerName && !api.updateServerValueString(m_ServerID, QStringLiteral("ServerName"), name))
        return false;
    m_ServerName = name;
    if (url != m_ServerUrl &&
        !api.updateServerValueByteArray(m_ServerID, QStringLiteral("ServerURL"),
                                        CTransferUrl::toLocalEncrypted(url, userName)))
        return false;
    m_ServerUrl = url;
    return true;
}
