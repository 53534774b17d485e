#include "transfer/CDAV2.h"

#include "core/CSpace.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CTempFileHandler.h"
#include "transfer/CWebDAV2.h"

#include <QDataStream>
#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryFile>

// ---- positions ----

CDAV2::CDAVLogPos::CDAVLogPos()
{
    setPosition(-1, -1);
}

CDAV2::CDAVLogPos::CDAVLogPos(const QString& text, qint64 pageSize)
    : CDAVLogPos(text.trimmed().toLongLong(), pageSize)
{
}

CDAV2::CDAVLogPos::CDAVLogPos(qint64 continuous, qint64 pageSize)
{
    setPosition(-1, -1);
    // Positions divide by the page size: without one there is none.
    if (pageSize < 1)
        return;
    m_PageSize = pageSize;
    const qint64 number = continuous < 0 ? 0 : continuous;
    setPosition(number / pageSize, number % pageSize);
}

QString CDAV2::CDAVLogPos::toString() const
{
    return QString::number(getContinuousLogPosition());
}

qint64 CDAV2::CDAVLogPos::getContinuousLogPosition() const
{
    return getLogPage() * m_PageSize + getLogOffset();
}

bool CDAV2::CDAVLogPos::shouldCreateSnapshot(const QByteArray& deviceID, qint64 snapshotInterval,
                                             const QSharedPointer<CLogPos>& lastSnapshot) const
{
    if (deviceID.isEmpty()) {
        klPrintAssert("!deviceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const qint64 base = snapshotInterval > 0 ? snapshotInterval : 40;
    const qint64 offset = getDeviceSnapshotOffset(base, deviceID);
    if (lastSnapshot)
        return getContinuousLogPosition() > lastSnapshot->getContinuousLogPosition() + offset;
    return offset < getContinuousLogPosition();
}

// ---- protocol ----

namespace {

CHTTPImpl::CStatus noReply()
{
    return CHTTPImpl::CStatus(99, 0, QString(), QList<QSslError>(), QString());
}

ATransfer withDavProtocolError(const ATransfer& result, ATransfer::ProtocolError error)
{
    return ATransfer(result.isZODa3(), result.getJob(), result.getHostServerStatus(), result.getHostServerErrorCode(),
                     result.getMessage(), error, result.getStatus(), result.getRestoreStatus());
}

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

CDAV2::CDAV2(QObject* parent)
    : ATransferProtocol(parent)
    , m_WebDAV(new CWebDAV2)
{
    bool connect_result = connect(m_WebDAV, &CHttpProtocol::downloadProgress, this, &CDAV2::doDownloadProgress);
    connect_result = connect(m_WebDAV, &CHttpProtocol::uploadProgress, this, &CDAV2::doUploadProgress) &&
                     connect_result;
    connect_result = connect(m_WebDAV, &CHttpProtocol::requestFinished, this, &CDAV2::onRequestFinished) &&
                     connect_result;
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CDAV2::~CDAV2()
{
    if (m_WebDAV->isRunning())
        m_WebDAV->abort();
    if (m_File) {
        m_File->close();
        delete m_File;
        m_File = nullptr;
    }
    delete m_GetLogBuffer;
    m_GetLogBuffer = nullptr;
    delete m_WebDAV;
}

void CDAV2::warnAboutClearCredentials(const CTransferUrl& url)
{
    static QMutex mutex;
    static QSet<QString> warned;
    if (url.getPassword().isEmpty() || url.getUrl().scheme() != QLatin1String("http") || isLoopback(url.getHost()))
        return;
    const QString origin = QStringLiteral("%1:%2").arg(url.getHost()).arg(url.getPort());
    QMutexLocker locker(&mutex);
    if (warned.contains(origin))
        return;
    warned.insert(origin);
    KL_WARNING << "password sent without encryption to" << origin;
}

void CDAV2::initRequest(ATransfer::Job job)
{
    m_Job = job;
    if (m_File) {
        if (m_File->isOpen())
            klPrintAssert("!m_File->isOpen()", __FILE__, __LINE__);
        m_File->close();
        delete m_File;
        m_File = nullptr;
    }
    m_LocalPath = CPath();
}

bool CDAV2::resetLogBuffer()
{
    if (m_GetLogBuffer) {
        m_GetLogBuffer->close();
        delete m_GetLogBuffer;
        m_GetLogBuffer = nullptr;
    }
    CTempFileHandler* handler = CTempFileHandler::instance();
    m_GetLogBuffer = handler ? handler->newTempFile() : nullptr;
    if (!m_GetLogBuffer || m_GetLogBuffer->isOpen()) {
        klPrintAssert("m_GetLogBuffer && m_GetLogBuffer->fileName().isNull()", __FILE__, __LINE__);
        return false;
    }
    m_StartPos = 0;
    m_JunkEnd = -1;
    return true;
}

void CDAV2::adoptLogBuffer(QTemporaryFile* buffer)
{
    if (buffer == m_GetLogBuffer)
        return;
    delete m_GetLogBuffer;
    m_GetLogBuffer = buffer;
    m_StartPos = 0;
}

void CDAV2::emitProtocolError(ATransfer::ProtocolError error)
{
    emit doRequestFinished(ATransfer::makeProtocolError(false, m_Job, error, noReply()));
}

void CDAV2::getLog(const QSharedPointer<CSpace>& space, const CTransferUrl& spaceUrl,
                   const QSharedPointer<CLogPos>& position, const CPath& localPath, CTransferTypes::Type type)
{
    initRequest(ATransfer::eGetLog);
    initGetLog(space, type);
    if (space && space->getLogPageSize() < 1) {
        // No position can be formed: the Space is in error until its page
        // size is mended, and none of its log requests goes out.
        KL_CRITICAL << "log page size below 1 for Space" << space->getSpaceID();
        space->setSpaceError(CSpace::E_ERROR_MESSAGE, true);
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const QSharedPointer<CDAVLogPos> webdavPos = position.dynamicCast<CDAVLogPos>();
    if (!webdavPos || webdavPos->getPageSize() < 1) {
        klPrintAssert("false", __FILE__, __LINE__);
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_LocalPath = localPath;
    if (!resetLogBuffer() || !m_GetLogBuffer->open()) {
        KL_CRITICAL << "unable to open temp file";
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_StartPos = webdavPos->getContinuousLogPosition();
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->downloadMessages(
        NDAVLayout::createLogUrl(spaceUrl, webdavPos->getLogPage(), webdavPos->getLogOffset(), type), m_GetLogBuffer,
        unsigned(webdavPos->getPageSize()));
}

void CDAV2::putLog(const QByteArray& globalID, const QByteArray& data, const CTransferUrl& spaceUrl,
                   const QSharedPointer<CLogPos>& position, CTransferTypes::Type type)
{
    initRequest(ATransfer::ePutLog);
    if (data.isEmpty()) {
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const QSharedPointer<CDAVLogPos> webdavPos = position.dynamicCast<CDAVLogPos>();
    if (!webdavPos || webdavPos->getPageSize() < 1) {
        emitProtocolError(ATransfer::eProtocolReadingSource);
        klPrintAssert("!webdavPos.isNull()", __FILE__, __LINE__);
        return;
    }
    const QByteArray message = CDavLogMessage::serialize(globalID, data);
    // The global ID names the temporary upload in the page folder.
    if (message.isEmpty() || !NDAVLayout::isSafeComponent(QString::fromLatin1(globalID))) {
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const CTransferUrl target =
        NDAVLayout::createLogUrl(spaceUrl, webdavPos->getLogPage(), webdavPos->getLogOffset(), type);
    CTransferUrl temporary = target;
    CTransferPath path = target.getPath();
    path.lastRef() = QString::fromLatin1(globalID);
    temporary.setPath(CTransferPath(path.toString()));
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->uploadMessage(message, target, temporary, unsigned(webdavPos->getPageSize()));
}

void CDAV2::getBlob(const CTransferUrl& spaceUrl, const QString& blobName, const CPath& localFolder, unsigned int)
{
    initRequest(ATransfer::eGetBlob);
    if (!NDAVLayout::isSafeComponent(blobName)) {
        KL_CRITICAL << "refused blob name" << blobName;
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    const QString folder = QDir::cleanPath(localFolder.absolutePathAndName(false, false));
    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + blobName);
    if (folder.isEmpty() || !target.startsWith(folder + QLatin1Char('/'))) {
        KL_CRITICAL << "blob outside its folder" << blobName;
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    const CTransferUrl url = NDAVLayout::createBlobUrl(spaceUrl, blobName);
    if (m_File) {
        klPrintAssert("false", __FILE__, __LINE__);
        delete m_File;
        m_File = nullptr;
    }
    m_File = createNewFileForWriting(CPath(target));
    if (!m_File) {
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->download(url, m_File, 0);
}

void CDAV2::putBlob(const CPath& localFile, const CTransferUrl& spaceUrl, const QString& blobName,
                    const QByteArray&, BlobType, unsigned int)
{
    initRequest(ATransfer::ePutBlob);
    if (!NDAVLayout::isSafeComponent(blobName)) {
        KL_CRITICAL << "refused blob name" << blobName;
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const CTransferUrl url = NDAVLayout::createBlobUrl(spaceUrl, blobName);
    m_File = CFile(localFile).exists() ? createNewFileForReading(localFile) : nullptr;
    if (!m_File) {
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->uploadBlob(m_File, url);
}

void CDAV2::deleteBlob(const CTransferUrl& spaceUrl, const QString& blobName, BlobType, unsigned int)
{
    initRequest(ATransfer::eDeleteBlob);
    if (!NDAVLayout::isSafeComponent(blobName)) {
        KL_CRITICAL << "refused blob name" << blobName;
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->del(NDAVLayout::createBlobUrl(spaceUrl, blobName));
}

void CDAV2::createSpace(quint64, CTransferUrl serverUrl, unsigned int, const QString&, const QString& spaceName,
                        unsigned int, const QString&, const QString&, const QString&, const QString&, unsigned int,
                        bool)
{
    initRequest(ATransfer::eCreateSpace);
    if (!NDAVLayout::isSafeComponent(spaceName)) {
        KL_CRITICAL << "refused Space name" << spaceName;
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    CTransferPath path = serverUrl.getPath();
    path.setIsDir(true);
    QStringList components = path.components();
    components.append(spaceName);
    CTransferUrl spaceUrl(serverUrl.getUrl(), CTransferUrl::eDAV);
    spaceUrl.setPath(CTransferPath(QStringLiteral("/") + components.join(QLatin1Char('/')) + QLatin1Char('/')));
    setCreateSpaceNewUrl(spaceUrl);
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->createSpace(spaceUrl);
}

void CDAV2::deleteSpace(const CTransferUrl& spaceUrl)
{
    initRequest(ATransfer::eDeleteSpace);
    CTransferUrl deleted = spaceUrl;
    CTransferPath path = spaceUrl.getPath();
    if (path.count() == 0) {
        emitProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    path.lastRef() += QStringLiteral("_deleted");
    path = CTransferPath(path.toString());
    path.setIsDir(spaceUrl.getPath().isDir());
    deleted.setPath(path);
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->move(spaceUrl, deleted);
}

CTransferUrl CDAV2::getBlobUrl(const CTransferUrl& spaceUrl, const QString& blobName, BlobType type, unsigned int)
{
    if (type != eDataBlob && type != ePublicBlob)
        return CTransferUrl();
    return NDAVLayout::createBlobUrl(spaceUrl, blobName);
}

QSharedPointer<ATransferProtocol::CLogPos> CDAV2::parseLogPosition(const QString& text, int pageSize)
{
    if (pageSize < 1)
        return QSharedPointer<CLogPos>();
    return QSharedPointer<CDAVLogPos>::create(text, pageSize);
}

bool CDAV2::isRequestFinished()
{
    if (m_Job == ATransfer::eNoJob)
        return false;
    return !m_WebDAV->isRunning();
}

void CDAV2::abort()
{
    m_WebDAV->abort();
}

void CDAV2::onRequestFinished(bool error)
{
    QList<ATransfer> results = m_WebDAV->getLastResults(m_Job);
    if (results.isEmpty())
        results.append(ATransfer::makeNoError(false, m_Job, 200));
    if (m_File)
        m_File->close();
    if (m_Job == ATransfer::eGetLog) {
        getLogFinished(results);
        return;
    }
    ATransfer result = results.last();
    if (error && !result.hasError()) {
        // The machine failed after an answer that is no failure by itself
        // (a listing, say): the caller must not take it as done.
        const CHTTPImpl::CStatus last = result.getStatus();
        KL_WARNING << "request failed after answer" << last.m_StatusCode << last.m_Method;
        result = ATransfer::makeNetworkError(
            false, m_Job,
            CHTTPImpl::CStatus(QNetworkReply::ProtocolFailure, last.m_StatusCode, last.m_Method, last.m_SslErrors,
                               QStringLiteral("request failed after answer %1").arg(last.m_StatusCode)));
    }
    if (m_Job == ATransfer::eGetBlob && m_File && (error || result.hasError())) {
        // A failed download leaves no file behind, not even an empty one.
        auto* file = static_cast<QFile*>(m_File);
        if (file->exists() && !file->remove())
            KL_WARNING << "cannot remove the failed download" << file->fileName() << file->errorString();
    }
    if (!error && !result.hasError()) {
        switch (m_Job) {
        case ATransfer::eGetBlob:
            if (!m_File)
                klPrintAssert("m_File", __FILE__, __LINE__);
            else if (m_File->size() == 0)
                KL_WARNING << "dest file is empty" << static_cast<QFile*>(m_File)->fileName();
            break;
        case ATransfer::eNoJob:
        case ATransfer::eStatistic:
        case ATransfer::eDelSnap:
            KL_CRITICAL << "unkown jobtype" << m_Job;
            break;
        default:
            if (int(m_Job) > int(ATransfer::eListChng))
                KL_CRITICAL << "unkown jobtype" << m_Job;
            break;
        }
    }
    emit doRequestFinished(result);
}

void CDAV2::getLogFinished(const QList<ATransfer>& results)
{
    ATransfer result = results.last();
    for (const ATransfer& candidate : results) {
        if (!candidate.hasError() && candidate.getStatus().m_Method == QLatin1String("GET") &&
            candidate.getStatus().m_StatusCode >= 200 && candidate.getStatus().m_StatusCode <= 299) {
            result = candidate;
            break;
        }
    }
    if (result.hasError() || result.getStatus().m_Error == QNetworkReply::ContentNotFoundError) {
        emit doRequestFinished(result);
        return;
    }
    if (!m_GetLogBuffer || !m_GetLogBuffer->isOpen()) {
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        klPrintAssert("m_GetLogBuffer && m_GetLogBuffer->isOpen()", __FILE__, __LINE__);
        return;
    }
    m_GetLogBuffer->close();
    if (!m_GetLogBuffer->open()) {
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        klPrintAssert("false", __FILE__, __LINE__);
        return;
    }
    QByteArray lastID;
    ATransfer::ProtocolError outcome = deserializeAndInsertMessages(QString::number(m_StartPos - 1), lastID);
    if (outcome == ATransfer::eProtocolNoData && !lastID.isEmpty())
        outcome = ATransfer::eProtocolNoError;
    if (outcome == ATransfer::eProtocolJunkAtEndOfLog && m_JunkEnd >= 0) {
        // A slot is written once and never overwritten, so a file that is no
        // message now never becomes one: its number is used up, and staying
        // before it would stop this Space's log for good.
        outcome = passUnreadableMessages(QString::number(m_JunkEnd)) ? ATransfer::eProtocolNoError
                                                                    : ATransfer::eProtocolWritingDestination;
    }
    emit doRequestFinished(withDavProtocolError(result, outcome));
}

ATransfer::ProtocolError CDAV2::deserializeNextMessage(qint64& messageLogPos, QByteArray& globalID,
                                                       qint64& nextLogPos, QByteArray& data)
{
    if (!m_GetLogBuffer || !m_GetLogBuffer->isOpen()) {
        klPrintAssert("m_GetLogBuffer && m_GetLogBuffer->isOpen()", __FILE__, __LINE__);
        return ATransfer::eProtocolWritingDestination;
    }
    QDataStream stream(m_GetLogBuffer);
    ++messageLogPos;
    CDavLogMessage message;
    bool skipped = false;
    m_JunkEnd = -1;
    while (!stream.atEnd() && stream.status() == QDataStream::Ok) {
        QByteArray raw;
        stream >> raw;
        nextLogPos = messageLogPos + 1;
        message = CDavLogMessage();
        if (message.fill(raw, unsigned(messageLogPos)))
            break;
        KL_WARNING << "corrupt log at" << messageLogPos;
        ++messageLogPos;
        skipped = true;
    }
    if (!message.m_GlobalID.isEmpty()) {
        globalID = message.m_GlobalID;
        data = message.m_Data;
        return ATransfer::eProtocolNoError;
    }
    if (skipped) {
        m_JunkEnd = nextLogPos;
        KL_WARNING << "junk at end of log" << messageLogPos << m_StartPos << m_GetLogBuffer->size();
        return ATransfer::eProtocolJunkAtEndOfLog;
    }
    return ATransfer::eProtocolNoData;
}

ATransfer::ProtocolError CDAV2::deserializeNextMessage2(QString& messageLogPos_, QByteArray& globalID,
                                                        QString& nextLogPos_, QByteArray& data)
{
    qint64 messageLogPos = messageLogPos_.toLongLong();
    qint64 nextLogPos = nextLogPos_.toLongLong();
    if (!(messageLogPos_.isEmpty() || messageLogPos_ == QString::number(messageLogPos))) {
        klPrintAssert("messageLogPos_.isEmpty() || (messageLogPos_ == QString::number(messageLogPos))", __FILE__,
                      __LINE__);
        return ATransfer::eProtocolWritingDestination;
    }
    if (!(nextLogPos_.isEmpty() || nextLogPos_ == QString::number(nextLogPos))) {
        klPrintAssert("nextLogPos_.isEmpty() || (nextLogPos_ == QString::number(nextLogPos))", __FILE__, __LINE__);
        return ATransfer::eProtocolWritingDestination;
    }
    const ATransfer::ProtocolError result = deserializeNextMessage(messageLogPos, globalID, nextLogPos, data);
    messageLogPos_ = QString::number(messageLogPos);
    nextLogPos_ = QString::number(nextLogPos);
    return result;
}
