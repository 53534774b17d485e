#include "core/CServer.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"

#include <QDomElement>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace
{
const char* const kCreatedFormat = "dd.MM.yyyy hh:mm:ss";
// Company, personal-cloud, registration-server, default, group and account
// depot marks belong to this installation's list, not to the server.
const unsigned int kLocalOnlyFlags = 0x1E3;

// Creation times travel without a zone and are always UTC: written from
// UTC, read back as UTC, so a round trip leaves them where they were.
QDateTime readCreated(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, QLatin1String(kCreatedFormat));
    if (time.isValid())
        time.setTimeSpec(Qt::UTC);
    return time;
}

QString writeCreated(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(QLatin1String(kCreatedFormat)) : QString();
}

// Text that an XML 1.0 document cannot carry (control characters other
// than tab and line ends): a record holding it would make the backup file
// unreadable, so such access data is refused.
bool fitsXml(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

CSpaceManager* kernelSpaceManager()
{
    return CKernel::sSpaceManager();
}
} // namespace

CServer::CServer(quint32 serverID, Flags flags)
    : QObject(nullptr)
    , m_ServerID(serverID)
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
    if (userName.isEmpty()) {
        KL_CRITICAL << "No user name!" << id;
        return false;
    }
    const QByteArray encrypted = row.valueAsByteArray(QStringLiteral("ServerURL"), nullptr, true);
    QByteArray plain;
    CLocalCrypter crypter(userName);
    if (encrypted.isEmpty() || !crypter.decrypt(CTask::isApplicationRunning, encrypted, plain)) {
        KL_WARNING << "Decryption of Server URL Failed" << id;
        return false;
    }
    if (plain.isEmpty()) {
        KL_WARNING << "Server URL is Empty" << id;
        return false;
    }
    CTransferUrl url;
    url.setEncodedUrl(plain);

    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    m_ServerID = id;
    m_ServerUrl = url;
    m_ServerName = row.valueAsString(QStringLiteral("ServerName"), nullptr, true);
    m_ServerGlobalID = row.valueAsByteArray(QStringLiteral("ServerGlobalID"), nullptr, true);
    m_OwnerName = row.valueAsString(QStringLiteral("ServerOwnerName"), nullptr, true);
    m_CreationTime = CQDateTimeConverter::convertDoubleToQDateTime(
        row.valueAsDouble(QStringLiteral("CreationTime"), nullptr, true), CQDateTimeConverter::ZeroIsNull);
    if (m_CreationTime.isValid())
        m_CreationTime = m_CreationTime.toUTC();
    m_RepositoryID = row.valueAsUInt(QStringLiteral("RepositoryID"), nullptr, true);
    m_ContractNumber = row.valueAsString(QStringLiteral("ContractNumber"), nullptr, true);
    m_PublicKeyID = row.valueAsString(QStringLiteral("PublicKeyID"), nullptr, true);
    m_Flags |= Flags(row.valueAsUInt(QStringLiteral("ServerFlags"), nullptr, true));
    m_LogPageSize = row.valueAsUInt(QStringLiteral("LogPageSize"), nullptr, true);
    setObjectName(m_ServerName);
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

QString CServer::getOwnerDisplayName() const
{
    CUserManager* users = CUserManager::instance();
    return users ? users->getUserDisplayName(m_OwnerName, QString()) : m_OwnerName;
}

QString CServer::getEncodedServerString() const
{
    return m_ServerUrl.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

CDBHostFlag::Flags CServer::getSpaceServerFlags(Flags flags)
{
    CDBHostFlag::Flags result;
    result.setFlag(CDBHostFlag::UseHttpsForPublish, flags.testFlag(UseHttpsForPublish));
    result.setFlag(CDBHostFlag::HttpsUsedByClients, flags.testFlag(HttpsUsedByClients));
    result.setFlag(CDBHostFlag::PITSnapshots, flags.testFlag(PITSnapshots));
    CSettings* settings = CSettings::instance();
    const QString https = settings ? settings->getSettingAsString(CSetting::EnableHttpsHostserver) : QString();
    if (https == QLatin1String("true") || https == QLatin1String("false")) {
        const bool on = https == QLatin1String("true");
        result.setFlag(CDBHostFlag::UseHttpsForPublish, on);
        result.setFlag(CDBHostFlag::HttpsUsedByClients, on);
    }
    return result;
}

// ---- Changes --------------------------------------------------------------------------------------

bool CServer::setServerParameters(const QString& name, const CTransferUrl& url, bool notifyUsers)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    const bool newName = !name.isEmpty() && name != m_ServerName;
    const bool urlGiven = !url.isEmpty();
    const bool newUrl = urlGiven && url != m_ServerUrl;

    // The address is encrypted before anything is written: an address that
    // cannot be stored must not reach the Spaces or the members while the
    // database keeps the old one.
    QByteArray encrypted;
    if (newUrl) {
        const QString userName = ALoginAccount::current()->getRegUserName();
        CLocalCrypter crypter(userName);
        if (userName.isEmpty() ||
            !crypter.encrypt(CTask::isApplicationRunning,
                             url.toLogicalProtocolString(CTransferUrl::AllComponents).toUtf8(), encrypted) ||
            encrypted.isEmpty()) {
            KL_CRITICAL << "unable to crypt server url" << m_ServerID;
            return false;
        }
    }

    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI api;
        if (newName && !api.updateServerValueString(m_ServerID, QStringLiteral("ServerName"), name))
            return false;
        if (newUrl && !api.updateServerValueByteArray(m_ServerID, QStringLiteral("ServerURL"), encrypted))
            return false;
        if (!transaction.commit())
            return false;
    }
    // Memory follows the database only once it holds the change.
    if (newName) {
        m_ServerName = name;
        setObjectName(name);
    }
    if (newUrl)
        m_ServerUrl = url;

    CSpaceManager* manager = kernelSpaceManager();
    if (urlGiven && !newUrl) {
        if (manager)
            manager->writeBackupFile();
        return true;
    }
    if (manager && manager->setServerAccessInSpaces(m_ServerGlobalID, m_ServerUrl, true, false))
        manager->writeBackupFile();
    if (notifyUsers)
        sendServerChangeToUsers();
    return true;
}

bool CServer::setServerURL(const CTransferUrl& url, bool notifyUsers)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    return setServerParameters(m_ServerName, url, notifyUsers);
}

bool CServer::addSpaces(const QList<quint32>& spaceIDs, bool notifyUsers)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    CSpaceManager* manager = kernelSpaceManager();
    for (const quint32 spaceID : spaceIDs) {
        const QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        // A Space the manager does not know cannot be moved; the ones before
        // it stay moved.
        if (!space || !space->setServerGlobalId(m_ServerGlobalID))
            return false;
    }
    if (!notifyUsers || spaceIDs.isEmpty())
        return true;
    return setServerURL(CTransferUrl(), true);
}

// ---- XML forms and access files ----------------------------------------------------------------

void CServer::exportServerToXml(CEncryptedXMLWriter& writer) const
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    writer.writeTextElement(QStringLiteral("RepositoryName"), m_ServerName);
    writer.writeTextElement(QStringLiteral("globalDepotID"), QString::fromLatin1(m_ServerGlobalID));
    writer.writeTextElement(QStringLiteral("HostUrl"),
                            m_ServerUrl.toLogicalProtocolString(CTransferUrl::AllComponents));
    writer.writeTextElement(QStringLiteral("OwnerName"), m_OwnerName);
    writer.writeTextElement(QStringLiteral("RepositoryCreated"), writeCreated(m_CreationTime));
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
            m_CreationTime = readCreated(text);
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
    setObjectName(m_ServerName);
    if (m_ServerName.isEmpty() || m_ServerUrl.isEmpty())
        return false;
    if (!fitsRecord())
        return false;
    if (m_PublicKeyID.isEmpty())
        return true;
    return m_RepositoryID != 0 && !m_ContractNumber.isEmpty();
}

bool CServer::importServerFromXml(CEncryptedXMLReader& reader)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    QMap<QString, QString> attributes;
    reader.getAttributes(QStringLiteral("document"), attributes);
    QString created = attributes.value(QStringLiteral("created"));
    const QString type = attributes.value(QStringLiteral("type"));

    m_ServerGlobalID = reader.getStringValue(QStringLiteral("globalDepotID"), QString()).toLatin1();
    m_ServerUrl = CTransferUrl();
    m_ServerUrl.setEncodedUrl(reader.getStringValue(QStringLiteral("HostUrl"), QString()).toUtf8());
    const QString owner = reader.getStringValue(QStringLiteral("OwnerName"), QString());
    const int at = owner.indexOf(QLatin1String("::"));
    m_OwnerName = at < 0 ? owner : owner.left(at);
    m_ServerName = reader.getStringValue(QStringLiteral("RepositoryName"), QString());
    if (created.isEmpty())
        created = reader.getStringValue(QStringLiteral("RepositoryCreated"), QString());
    m_RepositoryID = reader.getUIntValue(QStringLiteral("RepositoryID"), 0);
    m_LogPageSize = reader.getUIntValue(QStringLiteral("logPageSize"), 0);
    m_ContractNumber = reader.getStringValue(QStringLiteral("ContractNumber"), QString());
    m_PublicKeyID = reader.getStringValue(QStringLiteral("HostName"), QString());
    m_Flags |= Flags(reader.getUIntValue(QStringLiteral("ServerFlags"), 0));
    m_CreationTime = readCreated(created);

    const QString password = reader.getStringValue(QStringLiteral("Password"), QString());
    if (!password.isEmpty())
        m_ServerUrl.setPassword(password);
    const QString userName = reader.getStringValue(QStringLiteral("UserName"), QString());
    if (!userName.isEmpty())
        m_ServerUrl.setUserName(userName);

    if (type == QLatin1String("http") || type == QLatin1String("https")) {
        m_ServerUrl.setScheme(type, CTransferUrl::eKL1);
    } else if (type == QLatin1String("webdav")) {
        m_ServerUrl.setScheme(QStringLiteral("http"), CTransferUrl::eDAV);
    } else if (type == QLatin1String("webdavs")) {
        m_ServerUrl.setScheme(QStringLiteral("https"), CTransferUrl::eDAV);
    } else if (type == QLatin1String("klp")) {
        m_ServerUrl.setScheme(QStringLiteral("http"), CTransferUrl::eKLP);
    } else if (m_ServerUrl.getType() == CTransferUrl::eNone && !m_ServerUrl.isEmpty()) {
        m_ServerUrl.setScheme(m_ServerUrl.getScheme(), CTransferUrl::eKL1);
    }

    if (!fitsRecord())
        return false;
    if (!m_CreationTime.isValid())
        m_CreationTime = QDateTime::currentDateTimeUtc();
    if (m_ServerGlobalID.isEmpty()) {
        m_ServerGlobalID = m_RepositoryID != 0
                               ? CHashMd5::hash(QByteArray::number(m_RepositoryID)).toHex().toLower()
                               : CGlobalIDGenerator::instance()->createGlobalID();
    }
    setObjectName(m_ServerName);
    return true;
}

bool CServer::fitsRecord() const
{
    const bool fits = fitsXml(m_ServerName) && fitsXml(QString::fromLatin1(m_ServerGlobalID)) &&
                      fitsXml(m_OwnerName) && fitsXml(m_ContractNumber) && fitsXml(m_PublicKeyID) &&
                      fitsXml(m_ServerUrl.toLogicalProtocolString(CTransferUrl::AllComponents));
    if (!fits)
        KL_WARNING << "Server access data refused: it holds characters a backup file cannot keep";
    return fits;
}

bool CServer::exportDataToFile(const CPath& path, bool asAccessKey) const
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    exportServerToXml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    if (asAccessKey || isCompanyDepot()) {
        CStaticMasterCrypter crypter;
        if (!writer.writeEncrypted(CTask::isApplicationRunning, path, crypter)) {
            KL_CRITICAL << "failed to encrypt server access key file" << path.absolutePathAndName();
            return false;
        }
        return true;
    }
    CUserDataCrypter crypter(ALoginAccount::current()->getRegUserName());
    if (ALoginAccount::current()->getRegUserName().isEmpty() ||
        !writer.writeEncrypted(CTask::isApplicationRunning, path, crypter)) {
        KL_CRITICAL << "failed to encrypt server access file" << path.absolutePathAndName();
        return false;
    }
    return true;
}

namespace
{
// Reads an access document with the account's key (a plain document is
// taken as well), else with the built-in key; companyKey tells which one
// opened it.
template <typename Read>
bool readAccessDocument(CEncryptedXMLReader& reader, bool& companyKey, Read read)
{
    companyKey = false;
    const QString userName = ALoginAccount::current()->getRegUserName();
    if (!userName.isEmpty()) {
        CUserDataCrypter crypter(userName);
        if (read(reader, crypter, true))
            return true;
    }
    CStaticMasterCrypter master;
    if (read(reader, master, false)) {
        companyKey = true;
        return true;
    }
    return false;
}
} // namespace

bool CServer::importDataFromFile(const CPath& path)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    m_Flags &= ~Flags(IsCompanyServer);
    CEncryptedXMLReader reader;
    bool companyKey = false;
    const bool read = readAccessDocument(reader, companyKey, [&path](CEncryptedXMLReader& r, IEncryption& c, bool plain) {
        return r.readEncrypted(CTask::isApplicationRunning, path, c, plain);
    });
    if (!read)
        return false;
    if (companyKey)
        m_Flags |= IsCompanyServer;
    return importServerFromXml(reader);
}

bool CServer::importServerFromBytes(const QByteArray& bytes)
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    m_Flags &= ~Flags(IsCompanyServer);
    CEncryptedXMLReader reader;
    bool companyKey = false;
    const bool read = readAccessDocument(reader, companyKey, [&bytes](CEncryptedXMLReader& r, IEncryption& c, bool plain) {
        return r.readEncrypted(CTask::isApplicationRunning, bytes, c, false, plain);
    });
    if (!read)
        return false;
    if (companyKey)
        m_Flags |= IsCompanyServer;
    return importServerFromXml(reader);
}

// ---- Change notice -------------------------------------------------------------------------------

void CServer::sendServerChangeToUsers()
{
    CMutexLocker<CRecursiveMutex> lock(&m_Mutex);
    CSpaceManager* manager = kernelSpaceManager();
    if (!manager)
        return;
    // Only active members get the notice: it carries the server address
    // with its access data, which members who left, were kicked or are only
    // invited must not learn.
    QSet<quint32> recipients;
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        if (space->getGlobalServerID() == m_ServerGlobalID) {
            const QMap<quint32, CSpaceUser*> users = space->getUsers();
            for (const CSpaceUser* user : users) {
                if (user && user->getUserStatus() == CSpaceUser::U_ACTIVE && !user->getUserName().isEmpty() &&
                    user->getAddressID() != 0)
                    recipients.insert(user->getAddressID());
            }
        }
        space->unlockSpace();
    }
    QList<QByteArray> globalSpaceIDs;
    for (const quint32 spaceID : manager->getSpaceIDsByServerGlobalID(QString::fromLatin1(m_ServerGlobalID)))
        globalSpaceIDs.append(manager->getGlobalIDForSpace(spaceID));

    QList<quint32> ordered = recipients.values();
    std::sort(ordered.begin(), ordered.end());
    const std::shared_ptr<ARegistrationCalls> queue = CRegistrationCallsService::current();
    for (const quint32 addressID : qAsConst(ordered)) {
        QSharedPointer<CChangeServerMessage> message(new CChangeServerMessage(0, 0));
        message->m_ServerGlobalID = m_ServerGlobalID;
        message->m_AddressID = addressID;
        message->m_ServerUrl = m_ServerUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
        message->m_PageSize = m_LogPageSize;
        message->m_GlobalSpaceIDs = globalSpaceIDs;
        if (!queue->addInvitationJob(message, true))
            KL_WARNING << "could not queue the server change of" << m_ServerGlobalID << "for address" << addressID;
    }
}
