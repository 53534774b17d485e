// The facade's operations: the choice of protocol objects for a Space's
// server, storage operations waited for in a local event loop, the v3
// client's operations run as plain calls, and abort.
#include "transfer/CHostTransfer.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBHost.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CDAV2.h"
#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHosting.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CTransferManager.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace {

const int c_Finished = 42;

bool atLeast(const std::tuple<int, int, int>& version, int major, int minor, int patch)
{
    return version >= std::make_tuple(major, minor, patch);
}

std::tuple<int, int, int> versionOf(const CDBHost& host)
{
    return std::make_tuple(host.getServerVersionMajor(), host.getServerVersionMinor(), host.getServerVersionPatch());
}

} // namespace

CHostTransfer::CHostTransfer(QObject* parent) : QObject(parent) {}

CHostTransfer::CHostTransfer(ProgressFlags flags, QObject* parent) : QObject(parent), m_ProgressFlags(flags) {}

CHostTransfer::~CHostTransfer() = default;

CHostTransfer::CProtocolChoice CHostTransfer::chooseProtocols(CTransferUrl::TLogicalProtocolType urlType, KLID id,
                                                              ZODa3 mode, const QString& enableZODa3,
                                                              bool spaceFound, bool spaceCompatible,
                                                              std::tuple<int, int, int> hostVersion,
                                                              CTransferUrl::TLogicalProtocolType hostUrlType)
{
    CProtocolChoice choice;
    if (urlType == CTransferUrl::eDAV) {
        choice.storage = CTransferUrl::eDAV;
        return choice;
    }
    if (urlType != CTransferUrl::eKL2 && urlType != CTransferUrl::eKLP)
        return choice;
    choice.storage = CTransferUrl::eKL2;
    const bool namesSpace = id.kind() == KLID::eSpace && id.number() != 0;
    if (namesSpace) {
        if (!spaceFound || !spaceCompatible || enableZODa3 == QLatin1String("false"))
            return choice;
        choice.zoda3 = mode == eZODa3IfEnabled ? enableZODa3 == QLatin1String("true") : true;
        return choice;
    }
    choice.zoda3 = urlType == CTransferUrl::eKL2 && mode == eZODa3IfSupported &&
                   hostUrlType == CTransferUrl::eKL2 && atLeast(hostVersion, 3, 5, 4);
    return choice;
}

bool CHostTransfer::initializeProtocol(const CTransferUrl& url, KLID id, ZODa3 mode)
{
    m_ZODa3LogRead = false;
    m_ZODa3MessagesFound = false;
    if (m_TransferProtocol)
        return true;
    m_ProtocolType = url.getType();

    // The facts the choice needs; each read only where it can matter.
    QString setting = QStringLiteral("default");
    bool spaceFound = false;
    bool spaceCompatible = false;
    std::tuple<int, int, int> version(0, 0, 0);
    CTransferUrl::TLogicalProtocolType hostUrlType = CTransferUrl::eNone;
    qint64 timeDiff = 0;
    CSpaceManager* manager = CSpaceManager::instance();
    const bool hostUrl = url.getType() == CTransferUrl::eKL2 || url.getType() == CTransferUrl::eKLP;
    if (hostUrl && id.kind() == KLID::eSpace && id.number() != 0) {
        const QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(id.number(), CSpace::LK_None, __FILE__, __LINE__)
                    : QSharedPointer<CSpace>();
        spaceFound = !space.isNull();
        spaceCompatible = spaceFound && space->isZODa3Compatible();
        if (spaceCompatible) {
            if (CSettings* settings = CSettings::instance())
                setting = settings->getSettingAsString(CSetting::EnableZoda3);
            const CDBHost host = manager->getHostInfo(space->getEncodedServerString());
            version = versionOf(host);
            timeDiff = host.getTimeDiff();
        }
    } else if (url.getType() == CTransferUrl::eKL2 && mode == eZODa3IfSupported && manager) {
        const CDBHost host = manager->getHostInfo(
            url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded));
        // The record as loaded holds its URL encrypted only; read with the
        // account's key, as the Space's own compatibility check does.
        const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
        const QString key = account ? account->getRegUserName() : QString();
        const CTransferUrl recorded = key.isEmpty() ? CTransferUrl() : host.getUrl(key);
        hostUrlType = recorded.getType();
        version = versionOf(host);
        timeDiff = host.getTimeDiff();
    }

    const CProtocolChoice choice =
        chooseProtocols(url.getType(), id, mode, setting, spaceFound, spaceCompatible, version, hostUrlType);
    QMutexLocker locker(&m_ProtocolMutex);
    if (choice.zoda3) {
        m_ZODa3.reset(new CHostServerProtocolV3(version, timeDiff));
        if (m_ProgressFlags.testFlag(eUploadProgress))
            connect(m_ZODa3.get(), &CHostServerProtocolV3::doUploadProgress, this, &CHostTransfer::onProgress,
                    Qt::QueuedConnection);
        if (m_ProgressFlags.testFlag(eDownloadProgress))
            connect(m_ZODa3.get(), &CHostServerProtocolV3::doDownloadProgress, this, &CHostTransfer::onProgress,
                    Qt::QueuedConnection);
    }
    if (choice.storage == CTransferUrl::eKL2)
        m_TransferProtocol.reset(new CKL2Protocol);
    else if (choice.storage == CTransferUrl::eDAV)
        m_TransferProtocol.reset(new CDAV2);
    if (!m_TransferProtocol)
        return false;
    if (m_ProgressFlags.testFlag(eUploadProgress))
        connect(m_TransferProtocol.get(), &ATransferProtocol::doUploadProgress, this, &CHostTransfer::onProgress,
                Qt::QueuedConnection);
    if (m_ProgressFlags.testFlag(eDownloadProgress))
        connect(m_TransferProtocol.get(), &ATransferProtocol::doDownloadProgress, this, &CHostTransfer::onProgress,
                Qt::QueuedConnection);
    connect(m_TransferProtocol.get(), &ATransferProtocol::doRequestFinished, this,
            &CHostTransfer::onRequestFinished, Qt::QueuedConnection);
    locker.unlock();
    // An abort asked before the protocols existed still ends the operation.
    if (m_AbortRequested.load())
        abort();
    return true;
}

void CHostTransfer::abort()
{
    m_AbortRequested.store(true);
    // Queued, so the protocols abort on the thread that waits for them.
    QMutexLocker locker(&m_ProtocolMutex);
    if (ATransferProtocol* protocol = m_TransferProtocol.get())
        QMetaObject::invokeMethod(protocol, "abort", Qt::QueuedConnection);
    if (CHostServerProtocolV3* zoda3 = m_ZODa3.get())
        QMetaObject::invokeMethod(zoda3, "abort", Qt::QueuedConnection);
}

void CHostTransfer::onProgress(qint64 done, qint64 total)
{
    if (!isCurrentThreadRunningNotInteruptRequested()) {
        if (m_TransferProtocol)
            m_TransferProtocol->abort();
        if (m_ZODa3)
            m_ZODa3->abort();
        return;
    }
    if (!m_ProgressReference.isComplete() || total <= 0 || total < done)
        return;
    // Never creates the manager: during shut-down it may be gone already.
    if (CTransferManager::isInitialized())
        CTransferManager::instance()->updateProgress(m_ProgressReference, done, total);
}

void CHostTransfer::onRequestFinished(ATransfer result)
{
    m_Result = result;
    m_Loop.exit(c_Finished);
}

bool CHostTransfer::waitForStorage()
{
    const int code = m_Loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (code != c_Finished)
        return false;
    if (!m_TransferProtocol->isRequestFinished()) {
        klPrintAssert("m_TransferProtocol->isRequestFinished()", __FILE__, __LINE__);
        return false;
    }
    return !m_Result.hasError();
}

bool CHostTransfer::noProtocol(ATransfer::Job job)
{
    // No protocol serves the URL: the result says so rather than keeping
    // whatever an earlier operation left there.
    m_Result = ATransfer::makeHostServerError(false, job, ATransfer::eHostServerErrorFeatureDisabled,
                                              QStringLiteral("no storage protocol for this address"),
                                              CHTTPImpl::CStatus());
    return false;
}

bool CHostTransfer::takeZODa3(const ATransfer& result)
{
    m_Result = result;
    return !m_Result.hasError();
}

bool CHostTransfer::notAvailable(ATransfer::Job job)
{
    m_Result = ATransfer::makeHostServerError(true, job, ATransfer::eHostServerErrorFeatureDisabled,
                                              QStringLiteral("host-server request not available"),
                                              CHTTPImpl::CStatus());
    return false;
}

// ---- Storage operations

bool CHostTransfer::getLog(const QSharedPointer<CSpace>& space, const QSharedPointer<ATransferProtocol::CLogPos>& pos,
                           CTransferUrl url, CPath localFile, CTransferTypes::Type type, unsigned int spaceId,
                           bool modeZero)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), modeZero ? eZODa3IfNotDisabled : eZODa3IfEnabled))
        return noProtocol(ATransfer::eGetLog);
    m_ProgressReference = CProgressReference();
    if (m_ZODa3) {
        m_ZODa3LogRead = true;
        const CHostServerProtocolV3::GetOneLogResult result = m_ZODa3->getOneLog(
            spaceId, url, pos ? pos->toString() : QString(), localFile,
            space ? space->getSpaceServerFlags() : CDBHostFlag::Flags(), url.getRestoreID(),
            space ? space->getModNo() : 0, type);
        m_Result = result.transfer;
        if (m_Result.hasError())
            return false;
        bool found = false;
        const bool ok = CHostServerProtocolV3::handleGetOneLogResult(result, spaceId, localFile, type, found);
        m_ZODa3MessagesFound = found;
        return ok;
    }
    m_TransferProtocol->getLog(space, url, pos, localFile, type);
    return waitForStorage();
}

bool CHostTransfer::putLog(QByteArray id, QByteArray data, CTransferUrl url,
                           const QSharedPointer<ATransferProtocol::CLogPos>& pos, CDBHostFlag::Flags flags,
                           unsigned int spaceId, CTransferTypes::Type type,
                           QSharedPointer<ATransferProtocol::CLogPos>& newPos)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::ePutLog);
    m_ProgressReference = CProgressReference();
    if (m_ZODa3)
        return takeZODa3(m_ZODa3->putLog(spaceId, id, data, url, flags, url.getRestoreID(), type, newPos));
    m_TransferProtocol->putLog(id, data, url, pos, type);
    return waitForStorage();
}

bool CHostTransfer::putBlob(CProgressReference ref, CPath localFile, CTransferUrl url, QByteArray md5,
                            CDBHostFlag::Flags flags, unsigned int spaceId, bool noResume)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::ePutBlob);
    m_ProgressReference = ref;
    if (m_ZODa3)
        return takeZODa3(m_ZODa3->putBlob(spaceId, localFile, url, md5, flags, url.getRestoreID(), noResume));
    m_TransferProtocol->putBlob(localFile, url, localFile.name(), md5, ATransferProtocol::eDataBlob,
                                static_cast<unsigned int>(flags));
    return waitForStorage();
}

bool CHostTransfer::getBlob(CProgressReference ref, QString blobName, CTransferUrl url, CPath localFolder,
                            CDBHostFlag::Flags flags, unsigned int spaceId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eGetBlob);
    m_ProgressReference = ref;
    if (m_ZODa3) {
        CPath file(localFolder);
        file.append(CPath(blobName));
        return takeZODa3(m_ZODa3->getBlob(spaceId, file, url, flags, url.getRestoreID()));
    }
    m_TransferProtocol->getBlob(url, blobName, localFolder, static_cast<unsigned int>(flags));
    return waitForStorage();
}

bool CHostTransfer::deleteBlob(CTransferUrl url, QString blobName, CDBHostFlag::Flags flags, unsigned int spaceId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eDeleteBlob);
    if (m_ZODa3)
        return takeZODa3(m_ZODa3->deleteBlob(spaceId, blobName.toUtf8(), url, flags, url.getRestoreID()));
    m_TransferProtocol->deleteBlob(url, blobName, ATransferProtocol::eDataBlob, static_cast<unsigned int>(flags));
    return waitForStorage();
}

bool CHostTransfer::deleteSpace(CTransferUrl url, CDBHostFlag::Flags flags, unsigned int spaceId, const QString& user)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eDeleteSpace);
    if (m_ZODa3)
        return takeZODa3(m_ZODa3->deleteSpace(spaceId, url, flags, user, url.getRestoreID()));
    m_TransferProtocol->deleteSpace(url);
    return waitForStorage();
}

bool CHostTransfer::createSpace(quint64 deviceID, const CTransferUrl& serverUrl, CDBHostFlag::Flags hostFlags,
                                quint32 repositoryID, const QString& contractNumber, const QString& spaceName,
                                quint32 reserved, const QString& publicKeyID, const QString& userName,
                                const QString& email, const QString& languageCode, quint64 regServerUserID,
                                bool dataRetention, CTransferUrl& newSpaceUrl)
{
    CTransferUrl url(serverUrl);
    if (url.getType() == CTransferUrl::eKL2 && hostFlags.testFlag(CDBHostFlag::HttpsUsedByClients))
        url.setScheme(QStringLiteral("kl2s"));
    if (!initializeProtocol(url, KLID(KLID::eSpace, 0), eZODa3IfEnabled))
        return noProtocol(ATransfer::eCreateSpace);
    m_TransferProtocol->createSpace(deviceID, url, repositoryID, contractNumber, spaceName, reserved, publicKeyID,
                                    userName, email, languageCode, static_cast<unsigned int>(regServerUserID),
                                    dataRetention);
    if (!waitForStorage())
        return false;
    newSpaceUrl = m_TransferProtocol->getCreateSpaceNewUrl();
    return true;
}

int CHostTransfer::getStatistics(CTransferUrl url, QString& serverName, CDBHostFlag::Flags hostFlags,
                                 const QString& spaceIDs, const QString& metaTypes, CXMLReader& reply)
{
    m_Result = ATransfer();
    m_Result.setJob(ATransfer::eStatistic);
    if (url.getType() == CTransferUrl::eKL2 && hostFlags.testFlag(CDBHostFlag::HttpsUsedByClients))
        url.setScheme(QStringLiteral("kl2s"));
    if (!initializeProtocol(url, KLID(KLID::eSpace, 0), eZODa3IfEnabled)) {
        KL_CRITICAL << "getStatistics: failed to init, URL:" << url.toLogString();
        return ATransfer::eHostServerErrorNetworkError;
    }
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const quint64 deviceID = account ? account->getRegServerDeviceID() : 0;
    return CHosting::getSpaceStatistic(deviceID, serverName, url, spaceIDs, metaTypes, reply, m_Result);
}

// ---- Published copies

namespace {

QString publicText(const CTransferUrl& url, CTransferUrl::IsEncoded enc)
{
    return url.asString(CTransferUrl::Scheme | CTransferUrl::Host | CTransferUrl::Port | CTransferUrl::Path |
                            CTransferUrl::Query,
                        false, enc);
}

QString publicBlobName(const QString& fileId, const QString& fileName)
{
    return QStringLiteral("%1/%2").arg(fileId, fileName);
}

} // namespace

bool CHostTransfer::publishBlob(CProgressReference ref, CPath localFile, CTransferUrl url, QString fileId,
                                QString fileName, QByteArray md5, QString name, QDateTime expiry,
                                QByteArray passwordData, CDBHostFlag::Flags flags, unsigned int spaceId,
                                quint64 restoreId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::ePutPublic);
    m_ProgressReference = ref;
    if (m_ZODa3)
        return takeZODa3(m_ZODa3->putPublic(spaceId, localFile, url, fileName, md5, flags, name, expiry,
                                            passwordData, restoreId));
    m_TransferProtocol->putBlob(localFile, url, publicBlobName(fileId, fileName), md5, ATransferProtocol::ePublicBlob,
                                static_cast<unsigned int>(flags));
    return waitForStorage();
}

bool CHostTransfer::unpublishBlob(CTransferUrl url, QString fileId, QString fileName, CDBHostFlag::Flags flags,
                                  unsigned int spaceId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eDeletePublic);
    if (m_ZODa3)
        return takeZODa3(
            m_ZODa3->deletePublic(spaceId, fileId.toUtf8(), fileName.toUtf8(), url, flags, url.getRestoreID()));
    m_TransferProtocol->deleteBlob(url, publicBlobName(fileId, fileName), ATransferProtocol::ePublicBlob,
                                   static_cast<unsigned int>(flags));
    return waitForStorage();
}

QString CHostTransfer::getPublishUrl(CTransferUrl url, const QString& fileId, const QString& fileName,
                                     CTransferUrl::IsEncoded enc, CDBHostFlag::Flags flags, unsigned int spaceId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return QString();
    if (m_ZODa3)
        return publicText(CHostServerProtocolV3::getPublishUrl(url, fileId.toUtf8(), fileName, flags), enc);
    return publicText(m_TransferProtocol->getBlobUrl(url, publicBlobName(fileId, fileName),
                                                     ATransferProtocol::ePublicBlob, static_cast<unsigned int>(flags)),
                      enc);
}

QString CHostTransfer::getShortUrl(CTransferUrl url, const QString& path, CTransferUrl::IsEncoded enc,
                                   CDBHostFlag::Flags flags, unsigned int spaceId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return QString();
    if (!m_ZODa3) {
        klPrintAssert("m_ZODa3", __FILE__, __LINE__);
        return QString();
    }
    return publicText(CHostServerProtocolV3::getShortUrl(url, path, flags), enc);
}

bool CHostTransfer::setPublicMeta(unsigned int spaceId, CTransferUrl url, const QByteArray& fileId,
                                  const QString& fileName, CDBHostFlag::Flags flags, const COptional<QString>& name,
                                  const COptional<QDateTime>& expiry, quint64 restoreId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eSetPublicMeta);
    if (!m_ZODa3) {
        klPrintAssert("m_ZODa3", __FILE__, __LINE__);
        return notAvailable(ATransfer::eSetPublicMeta);
    }
    return takeZODa3(m_ZODa3->setPublicMeta(spaceId, url, fileId, fileName, flags, name, expiry, restoreId));
}

bool CHostTransfer::pubUrl(unsigned int spaceId, CTransferUrl url, const QByteArray& fileId, const QString& fileName,
                           CDBHostFlag::Flags flags, const COptional<QString>& name,
                           const COptional<QDateTime>& expiry, quint64 restoreId, QString& publicUrl)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::ePubUrl);
    if (!m_ZODa3) {
        klPrintAssert("m_ZODa3", __FILE__, __LINE__);
        return notAvailable(ATransfer::ePubUrl);
    }
    return takeZODa3(m_ZODa3->pubUrl(spaceId, url, fileId, fileName, flags, name, expiry, restoreId, publicUrl));
}

// ---- Operations of the v3 client only

#define KL_ZODA3_ONLY(job, call)                                                                                       \
    do {                                                                                                               \
        if (!m_ZODa3)                                                                                                  \
            return notAvailable(job);                                                                                  \
        return takeZODa3(m_ZODa3->call);                                                                               \
    } while (false)

bool CHostTransfer::initClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             QPair<QString, QString>& positions)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eInitClup);
    KL_ZODA3_ONLY(ATransfer::eInitClup, initClup(spaceId, url, flags, restoreId, positions));
}

bool CHostTransfer::compClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             const QString& userName, const QByteArray& document)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eCompClup);
    KL_ZODA3_ONLY(ATransfer::eCompClup, compClup(spaceId, url, flags, restoreId, userName, document));
}

bool CHostTransfer::listSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             QList<ATransfer::CSpacePITSnapshotData>& snapshots)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eListSnap);
    KL_ZODA3_ONLY(ATransfer::eListSnap, listSnap(spaceId, url, flags, restoreId, snapshots));
}

bool CHostTransfer::newSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                            ATransfer::CSpacePITSnapshotData& snapshot)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eNewSnap);
    KL_ZODA3_ONLY(ATransfer::eNewSnap, newSnap(spaceId, url, flags, restoreId, snapshot));
}

bool CHostTransfer::modiSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             const QString& userName, const COptional<bool>& enabled,
                             const COptional<qint64>& interval, const COptional<qint64>& maxAge)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eModiSnap);
    KL_ZODA3_ONLY(ATransfer::eModiSnap, modiSnap(spaceId, url, flags, restoreId, userName, enabled, interval, maxAge));
}

bool CHostTransfer::delSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                            quint32 snapshotId, const QString& userName)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eDelSnap);
    KL_ZODA3_ONLY(ATransfer::eDelSnap, delSnap(spaceId, url, flags, restoreId, snapshotId, userName));
}

bool CHostTransfer::restSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             quint32 snapshotId, const QString& userName)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eRestSnap);
    KL_ZODA3_ONLY(ATransfer::eRestSnap, restSnap(spaceId, url, flags, restoreId, snapshotId, userName));
}

bool CHostTransfer::listChng(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                             QList<ATransfer::CSpaceChangesData>& changes)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eListChng);
    KL_ZODA3_ONLY(ATransfer::eListChng, listChng(spaceId, url, flags, restoreId, changes));
}

bool CHostTransfer::newMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                            CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                            QList<ATransfer::CSpaceMetaData>& result)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eNewMeta);
    KL_ZODA3_ONLY(ATransfer::eNewMeta, newMeta(spaceId, url, id, data, flags, restoreId, qint64(type), result));
}

bool CHostTransfer::addMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                            CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                            QList<ATransfer::CSpaceMetaData>& result)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eAddMeta);
    KL_ZODA3_ONLY(ATransfer::eAddMeta, addMeta(spaceId, url, id, data, flags, restoreId, qint64(type), result));
}

bool CHostTransfer::putMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                            CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                            QList<ATransfer::CSpaceMetaData>& result)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::ePutMeta);
    KL_ZODA3_ONLY(ATransfer::ePutMeta, putMeta(spaceId, url, id, data, flags, restoreId, qint64(type), result));
}

bool CHostTransfer::delMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, CDBHostFlag::Flags flags,
                            quint64 restoreId)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfNotDisabled))
        return noProtocol(ATransfer::eDelMeta);
    KL_ZODA3_ONLY(ATransfer::eDelMeta, delMeta(spaceId, url, id, flags, restoreId));
}

bool CHostTransfer::getMeta(quint32 spaceId, const CTransferUrl& url, const QString& userName,
                            CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                            QList<ATransfer::CSpaceMetaData>& result, const COptional<qint64>& limit,
                            const COptional<qint64>& startId)
{
    return getMeta(spaceKlid(spaceId), url, userName, flags, restoreId, type, result, limit, startId);
}

bool CHostTransfer::getMeta(KLID id, const CTransferUrl& url, const QString& userName, CDBHostFlag::Flags flags,
                            quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                            QList<ATransfer::CSpaceMetaData>& result, const COptional<qint64>& limit,
                            const COptional<qint64>& startId)
{
    if (!initializeProtocol(url, id, eZODa3IfSupported))
        return noProtocol(ATransfer::eGetMeta);
    // The protocol takes the start ID ("mid") before the limit ("mlim").
    KL_ZODA3_ONLY(ATransfer::eGetMeta,
                  getMeta(id, url, userName, flags, restoreId, qint64(type), result, startId, limit));
}

bool CHostTransfer::optMeta(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags,
                            CKLPv3SpaceMeta::ZODa3MetaType type, COptional<bool>& enabled, COptional<qint64>& maxAge,
                            const QString& userName)
{
    if (!initializeProtocol(url, spaceKlid(spaceId), eZODa3IfSupported))
        return noProtocol(ATransfer::eOptMeta);
    KL_ZODA3_ONLY(ATransfer::eOptMeta, optMeta(spaceId, url, flags, qint64(type), enabled, maxAge, userName));
}

#undef KL_ZODA3_ONLY
