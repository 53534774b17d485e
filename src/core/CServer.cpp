#include "core/CServer.h"

#include "RegServerCom/ALoginAccount.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"

#include <QDomElement>

namespace
{
const char* const kCreatedFormat = "dd.MM.yyyy hh:mm:ss";
// Company, personal-cloud, registration-server, default, group and account
// depot marks belong to this installation's list, not to the server.
const unsigned int kLocalOnlyFlags = 0x1E3;
} // namespace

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

void CServer::exportServerToXml(CEncryptedXMLWriter& writer) const
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    writer.writeTextElement(QStringLiteral("RepositoryName"), m_ServerName);
    writer.writeTextElement(QStringLiteral("globalDepotID"), QString::fromLatin1(m_ServerGlobalID));
    writer.writeTextElement(QStringLiteral("HostUrl"),
                            m_ServerUrl.toLogicalProtocolString(CTransferUrl::AllComponents));
    writer.writeTextElement(QStringLiteral("OwnerName"), m_OwnerName);
    writer.writeTextElement(QStringLiteral("RepositoryCreated"),
                            m_CreationTime.toString(QLatin1String(kCreatedFormat)));
    if (!m_PublicKeyID.isEmpty())
        writer.writeTextElement(QStringLiteral("HostName"), m_PublicKeyID);
    if (m_LogPageSize != 0)
        writer.writeUIntElement(QStringLiteral("logPageSize"), m_LogPageSize);
    if (m_RepositoryID != 0)
        writer.writeUIntElement(QStringLiteral("RepositoryID"), m_RepositoryID);
    if (!m_ContractNumber.isEmpty())
        writer.writeTextElement(QStringLiteral("ContractNumber"), m_ContractNumber);
    const unsigned int flags = static_cast<unsigned int>(m_Flags) & ~kLocalOnlyFlags;
    if (flags != 0)
        writer.writeUIntElement(QStringLiteral("ServerFlags"), flags);
}

bool CServer::importServerFromXml(const QDomElement& element)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString text = child.text();
        if (tag == QLatin1String("RepositoryName")) {
            m_ServerName = text;
        } else if (tag == QLatin1String("globalDepotID")) {
            m_ServerGlobalID = text.toLatin1();
        } else if (tag == QLatin1String("HostUrl")) {
            m_ServerUrl = CTransferUrl();
            m_ServerUrl.setEncodedUrl(text.toUtf8());
        } else if (tag == QLatin1String("OwnerName")) {
            // Older files append "::" and a qualifier; a name without one is
            // taken whole.
            const int at = text.lastIndexOf(QLatin1String("::"));
            m_OwnerName = at < 0 ? text : text.left(at);
        } else if (tag == QLatin1String("RepositoryCreated")) {
            m_CreationTime = QDateTime::fromString(text, QLatin1String(kCreatedFormat));
        } else if (tag == QLatin1String("HostName")) {
            m_PublicKeyID = text;
        } else if (tag == QLatin1String("logPageSize")) {
            m_LogPageSize = text.toUInt();
        } else if (tag == QLatin1String("RepositoryID")) {
            m_RepositoryID = text.toUInt();
        } else if (tag == QLatin1String("ContractNumber")) {
            m_ContractNumber = text;
        } else if (tag == QLatin1String("ServerFlags")) {
            m_Flags |= Flags(text.toUInt());
        }
    }
    if (m_ServerName.isEmpty() || m_ServerUrl.isEmpty())
        return false;
    if (m_PublicKeyID.isEmpty())
        return true;
    return m_RepositoryID != 0 && !m_ContractNumber.isEmpty();
}
