#include "transfer/CKL2Protocol.h"

#include "kernel/CGlobal.h"
#include "transfer/CLogMessage.h"
#include "transfer/CTempFileHandler.h"
#include "IniFile/CVersionNumber.h"
#include "IniFile/CXMLReader.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBFlags.h"
#include "fs/CFile.h"
#include "transfer/CHostServerProtocol.h"
#include "transfer/CMessageCrypter.h"

#include <QRegularExpression>
#include <QTemporaryFile>

qint64 getfromLogPosition(const QString& text, quint32 index)
{
    if (text.isEmpty())
        return -1;
    static const QRegularExpression separators(QStringLiteral("[:_]"));
    const QStringList parts = text.split(separators, Qt::KeepEmptyParts);
    if (parts.isEmpty() || index >= static_cast<quint32>(parts.size()))
        return -1;
    bool ok = false;
    const qint64 value = parts.at(static_cast<int>(index)).toLongLong(&ok, 10);
    if (!ok) {
        KL_ASSERT(ok);
        return -1;
    }
    return value;
}

CKL2Protocol::CKL2LogPos::CKL2LogPos()
    : CKL2LogPos(-1, -1, -1)
{
}

CKL2Protocol::CKL2LogPos::CKL2LogPos(qint64 logPage, qint64 logOffset, qint64 messageSize)
    : m_MessageSize(messageSize == 0 ? -1 : messageSize)
{
    setPosition(logPage, logOffset);
}

CKL2Protocol::CKL2LogPos::CKL2LogPos(const QString& text)
    : CKL2LogPos(text.isEmpty() ? 0 : getfromLogPosition(text, 0), text.isEmpty() ? 0 : getfromLogPosition(text, 1),
                 getfromLogPosition(text, 2))
{
}

QString CKL2Protocol::CKL2LogPos::toString() const
{
    if (getLogPage() < 0 || getLogOffset() < 0) {
        KL_ASSERT(false);
        return QStringLiteral("0_0");
    }
    QString text = QStringLiteral("%1_%2").arg(getLogPage()).arg(getLogOffset());
    if (m_MessageSize >= 0)
        text += QStringLiteral(":%1").arg(m_MessageSize);
    return text;
}

qint64 CKL2Protocol::CKL2LogPos::getContinuousLogPosition() const
{
    // Positions come from the database and from servers: unsigned arithmetic
    // keeps absurd page numbers from overflowing.
    return static_cast<qint64>(static_cast<quint64>(getLogPage()) * static_cast<quint64>(s_PageSpan) +
                               static_cast<quint64>(getLogOffset()));
}

bool CKL2Protocol::CKL2LogPos::shouldCreateSnapshot(
    const QByteArray& deviceID, qint64 interval,
    const QSharedPointer<ATransferProtocol::CLogPos>& lastSnapshotPosition) const
{
    if (deviceID.isEmpty()) {
        KL_ASSERT(!deviceID.isEmpty());
        return false;
    }
    const qint64 distance = getDeviceSnapshotOffset(interval > 0 ? interval : s_DefaultSnapshotInterval, deviceID);
    const qint64 from = lastSnapshotPosition ? lastSnapshotPosition->getContinuousLogPosition() : 0;
    qint64 due = 0;
    if (__builtin_add_overflow(from, distance, &due))
        return false;
    return getContinuousLogPosition() > due;
}

bool CKL2Protocol::CKL2LogPos::operator>=(const CKL2LogPos& other) const
{
    return getLogPage() > other.getLogPage() ||
           (getLogPage() == other.getLogPage() && getLogOffset() >= other.getLogOffset());
}

bool CKL2Protocol::CKL2LogPos::operator!=(const CKL2LogPos& other) const
{
    return getLogPage() != other.getLogPage() || getLogOffset() != other.getLogOffset() ||
           m_MessageSize != other.m_MessageSize;
}

namespace {

CHTTPImpl::CStatus protocolStatus()
{
    // A failure found before or after the request: "unknown network error"
    // and nothing else.
    return CHTTPImpl::CStatus(QNetworkReply::UnknownNetworkError, 0, QString(), QList<QSslError>(), QString());
}

ATransfer withProtocolError(const ATransfer& result, ATransfer::ProtocolError error)
{
    return ATransfer(result.isZODa3(), result.getJob(), result.getHostServerStatus(), result.getHostServerErrorCode(),
                     result.getMessage(), error, result.getStatus(), result.getRestoreStatus());
}

CKL2Protocol::NewSpaceService& newSpaceService()
{
    static CKL2Protocol::NewSpaceService service;
    return service;
}

bool isSingleName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !CPath::isFileNameInvalid(name, true);
}

} // namespace

CKL2Protocol::NewSpaceService CKL2Protocol::setNewSpaceService(NewSpaceService service)
{
    NewSpaceService previous = newSpaceService();
    newSpaceService() = std::move(service);
    return previous;
}

CKL2Protocol::CKL2Protocol(QObject* parent)
    : ATransferProtocol(parent)
    , m_Engine(new CHostServerProtocol)
{
    bool connect_result = connect(m_Engine, &CHostServerProtocol::downloadProgress, this,
                                  &ATransferProtocol::doDownloadProgress);
    connect_result = connect(m_Engine, &CHostServerProtocol::uploadProgress, this,
                             &ATransferProtocol::doUploadProgress) && connect_result;
    connect_result = connect(m_Engine, &CHostServerProtocol::requestFinished, this,
                             &CKL2Protocol::onRequestFinished) && connect_result;
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CKL2Protocol::~CKL2Protocol()
{
    disconnect(m_Engine, nullptr, this, nullptr);
    m_Engine->abort();
    m_GetLogBuffer.reset();
    delete m_Engine;
    // The engine and its client are gone: nothing refers to the file now.
    delete m_File;
}

void CKL2Protocol::initRequest(ATransfer::Job job)
{
    m_Job = job;
    if (m_File) {
        if (m_File->isOpen())
            klPrintAssert("!m_File->isOpen()", __FILE__, __LINE__);
        m_File->close();
        delete m_File;
        m_File = nullptr;
    }
    m_TransferInPath = CPath();
}

void CKL2Protocol::finishWithProtocolError(ATransfer::ProtocolError error)
{
    emit doRequestFinished(ATransfer::makeProtocolError(false, m_Job, error, protocolStatus()));
}

void CKL2Protocol::resetLogBuffer()
{
    if (m_GetLogBuffer)
        m_GetLogBuffer->close();
    CTempFileHandler* handler = CTempFileHandler::instance();
    m_GetLogBuffer.reset(handler ? handler->newTempFile() : nullptr);
    if (!m_GetLogBuffer || !m_GetLogBuffer->fileName().isNull())
        KL_ASSERT(m_GetLogBuffer && m_GetLogBuffer->fileName().isNull());
    m_BaseLogPos = CKL2LogPos();
}

// ---- places on the server ----

CTransferUrl createValidSpaceRoot(const CTransferUrl& url)
{
    CTransferPath path = url.getPath();
    // The URL's path is a folder even when written without "/".
    path.setIsDir(true);
    path.appendDir(CTransferPath(url.getUserName()));
    path.setIsDir(true);
    CTransferUrl result = url;
    result.setPath(path);
    return result;
}

CTransferUrl createLogUrl(const CTransferUrl& url, const CKL2Protocol::CKL2LogPos& position, bool last,
                          CTransferTypes::Type type)
{
    CTransferPath path = createValidSpaceRoot(url).getPath();
    path.appendDir(CTransferPath(type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? QStringLiteral("protolog")
                                                                                : QStringLiteral("snapshot")));
    const QString file = last ? QStringLiteral("last.log") : QStringLiteral("%2.log").arg(position.getLogPage());
    path.appendFile(CTransferPath(file));
    CTransferUrl result = url;
    result.setPath(path);
    return result;
}

bool isValidBlobId(const QString& blobId, ATransferProtocol::BlobType type)
{
    switch (type) {
    case ATransferProtocol::eDataBlob:
        return CMessageCrypter::isGlobalIDForm(blobId.toUtf8());
    case ATransferProtocol::ePublicBlob: {
        const QStringList parts = blobId.split(QLatin1Char('/'));
        return parts.size() == 2 && isSingleName(parts.at(0)) && isSingleName(parts.at(1));
    }
    }
    return true;
}

CTransferUrl createBlobUrl(const CTransferUrl& url, QString blobId, ATransferProtocol::BlobType type,
                           unsigned int hostFlags)
{
    CTransferUrl result = createValidSpaceRoot(url);
    if (blobId.isEmpty())
        klPrintAssert("!file_path.isEmpty()", __FILE__, __LINE__);
    if (!result.isValid())
        klPrintAssert("result.isValid()", __FILE__, __LINE__);
    if ((type == ATransferProtocol::eDataBlob || type == ATransferProtocol::ePublicBlob) &&
        !isValidBlobId(blobId, type)) {
        KL_WARNING << "refusing blob id" << blobId;
        return CTransferUrl();
    }
    CTransferPath path = result.getPath();
    path.setIsDir(true);
    if (type == ATransferProtocol::eDataBlob) {
        path.appendFile(CTransferPath(QStringLiteral("data/") + blobId));
    } else if (type == ATransferProtocol::ePublicBlob) {
        path.appendFile(CTransferPath(QStringLiteral("public/") + blobId));
        if ((hostFlags & CDBHostFlag::UseHttpsForPublish) && url.getType() == CTransferUrl::eKL2)
            result.setScheme(QStringLiteral("kl2s"));
    }
    result.setPath(path);
    return result;
}

// ---- operations ----

void CKL2Protocol::getLog(const QSharedPointer<CSpace>& space, const CTransferUrl& url,
                          const QSharedPointer<CLogPos>& position, const CPath& path, CTransferTypes::Type type)
{
    initRequest(ATransfer::eGetLog);
    initGetLog(space, type);
    const QSharedPointer<CKL2LogPos> kl2 = position.dynamicCast<CKL2LogPos>();
    if (!kl2 || kl2->getLogPage() < 0 || kl2->getLogOffset() < 0) {
        klPrintAssert("false", __FILE__, __LINE__);
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_TransferInPath = path;
    resetLogBuffer();
    if (!m_GetLogBuffer || !m_GetLogBuffer->open()) {
        KL_CRITICAL << "unable to open temp file";
        finishWithProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_BaseLogPos = *kl2;
    m_Engine->pollLog(createLogUrl(url, *kl2, false, type), createLogUrl(url, *kl2, true, type),
                      m_GetLogBuffer.get(), quint64(kl2->getLogOffset()));
}

void CKL2Protocol::getLogFinished(QList<ATransfer> results)
{
    ATransfer result = results.last();
    for (const ATransfer& t : results) {
        bool e = t.hasError();
        if (!e && t.getStatus().m_Method == QLatin1String("GET"))
            e = result.getStatus().m_StatusCode != 200;
        if (e)
            result = t;
    }
    if (result.hasError()) {
        emit doRequestFinished(result);
        return;
    }
    if (m_Engine->changeLogPage())
        m_BaseLogPos = CKL2LogPos(m_BaseLogPos.getLogPage() + 1, 0, -1);
    if (!m_GetLogBuffer || !m_GetLogBuffer->isOpen()) {
        klPrintAssert("m_GetLogBuffer && m_GetLogBuffer->isOpen()", __FILE__, __LINE__);
        emit doRequestFinished(withProtocolError(result, ATransfer::eProtocolWritingDestination));
        return;
    }
    m_GetLogBuffer->close();
    if (!m_GetLogBuffer->open() || !m_GetLogBuffer->seek(0)) {
        klPrintAssert("false", __FILE__, __LINE__);
        emit doRequestFinished(withProtocolError(result, ATransfer::eProtocolWritingDestination));
        return;
    }
    QByteArray id;
    ATransfer::ProtocolError r = deserializeAndInsertMessages(QString(), id);
    if (r == ATransfer::eProtocolNoData && !id.isEmpty())
        r = ATransfer::eProtocolNoError;
    emit doRequestFinished(withProtocolError(result, r));
}

void CKL2Protocol::putLog(const QByteArray& id, const QByteArray& data, const CTransferUrl& url,
                          const QSharedPointer<CLogPos>& position, CTransferTypes::Type type)
{
    initRequest(ATransfer::ePutLog);
    if (url.getPassword().isEmpty())
        klPrintAssert("!spaceRoot.getPassword().isEmpty()", __FILE__, __LINE__);
    if (url.getUserName().isEmpty())
        klPrintAssert("!spaceRoot.getUserName().isEmpty()", __FILE__, __LINE__);
    if (data.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const QSharedPointer<CKL2LogPos> kl2 = position.dynamicCast<CKL2LogPos>();
    if (!kl2) {
        klPrintAssert("!kl2Pos.isNull()", __FILE__, __LINE__);
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    const QByteArray frame = CLogMessage::serialize(id, data);
    if (frame.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_Engine->uploadMessage(frame, createLogUrl(url, *kl2, true, type));
}

void CKL2Protocol::getBlob(const CTransferUrl& url, const QString& blobID, const CPath& folder,
                           unsigned int hostFlags)
{
    initRequest(ATransfer::eGetBlob);
    const CTransferUrl blobUrl = createBlobUrl(url, blobID, eDataBlob, hostFlags);
    if (blobUrl.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_File = createNewFileForWriting(CPath(folder).append(CPath(blobID)));
    if (!m_File) {
        finishWithProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    m_Engine->downloadBlob(blobUrl, m_File);
}

void CKL2Protocol::putBlob(const CPath& localFile, const CTransferUrl& url, const QString& blobID,
                           const QByteArray& uploadHash, BlobType blobType, unsigned int hostFlags)
{
    const CTransferUrl blobUrl = createBlobUrl(url, blobID, blobType, hostFlags);
    initRequest(ATransfer::ePutBlob);
    if (blobUrl.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_File = createNewFileForReading(localFile);
    if (!m_File) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_Engine->uploadBlob(m_File, blobUrl, uploadHash);
}

void CKL2Protocol::deleteBlob(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                              unsigned int hostFlags)
{
    initRequest(ATransfer::eDeleteBlob);
    const CTransferUrl blobUrl = createBlobUrl(url, blobID, blobType, hostFlags);
    if (blobUrl.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolReadingSource);
        return;
    }
    m_Engine->del(blobUrl);
}

void CKL2Protocol::deleteSpace(const CTransferUrl& url)
{
    initRequest(ATransfer::eDeleteSpace);
    m_Engine->delSpace(createValidSpaceRoot(url));
}

CTransferUrl CKL2Protocol::getBlobUrl(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                                      unsigned int hostFlags)
{
    return createBlobUrl(url, blobID, blobType, hostFlags);
}

QSharedPointer<ATransferProtocol::CLogPos> CKL2Protocol::parseLogPosition(const QString& text, int logPageSize)
{
    Q_UNUSED(logPageSize)
    return QSharedPointer<CKL2LogPos>::create(text);
}

bool CKL2Protocol::isRequestFinished()
{
    return m_Job != ATransfer::eNoJob && !m_Engine->isRunning();
}

void CKL2Protocol::abort()
{
    m_Engine->abort();
}

// ---- creating a Space ----

QByteArray CKL2Protocol::createRequestDocument(const QString& title, const QDateTime& utcNow)
{
    // The title is the user's text: escaped, it stays one text node however
    // it reads ("R&D <1>", "</title>...").
    QByteArray document("<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version>"
                        "<command>newspace</command><requesttime>");
    document += utcNow.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
    document += "</requesttime><space><title>";
    document += title.toHtmlEscaped().toUtf8();
    document += "</title><version>";
    document += CVersionNumber().toKernelString().toUtf8();
    document += "</version></space></keldarine>";
    return document;
}

bool CKL2Protocol::readCreateReply(const QByteArray& plain, const CTransferUrl& serverUrl, CTransferUrl& newUrl)
{
    const int zero = plain.indexOf('\0');
    const QByteArray text = zero >= 0 ? plain.left(zero) : plain;
    CXMLReader reader;
    if (!reader.loadInXMLByString(QString::fromUtf8(text)))
        return false;
    const QString spaceUrl = reader.getValueDefNull(QStringLiteral("spaceurl"));
    if (spaceUrl.isEmpty())
        return false;
    CTransferUrl url;
    url.setUrl(spaceUrl);
    if (!url.isValid() || url.getHost().isEmpty())
        return false;
    // The reply does not choose between clear text and TLS: the Space stays
    // as safe as the server it was made on.
    const bool tls = serverUrl.getScheme() == QLatin1String("https");
    url.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"), CTransferUrl::eKLP);
    if (!url.isValid())
        return false;
    newUrl = url;
    return true;
}

void CKL2Protocol::createSpace(quint64 deviceID, CTransferUrl url, unsigned int repositoryID,
                               const QString& contract, const QString& title, unsigned int sizeEstimate,
                               const QString& publicKeyID, const QString& userName, const QString& email,
                               const QString& language, unsigned int userID, bool hdrp)
{
    initRequest(ATransfer::eCreateSpace);
    m_ServerPassword = url.getPassword();
    m_ServerUrl = url;
    if (url.getType() == CTransferUrl::eKLP) {
        QByteArray encrypted;
        if (!CSAESWrapper::encryptForDAVO(&CTask::isApplicationRunning,
                                          createRequestDocument(title, QDateTime::currentDateTimeUtc()),
                                          m_ServerPassword, &encrypted)) {
            finishWithProtocolError(ATransfer::eProtocolReadingSource);
            return;
        }
        m_Engine->hostServerPost(encrypted, url);
        return;
    }

    CNewSpaceRequest request;
    request.deviceID = deviceID;
    request.url = url;
    request.repositoryID = repositoryID;
    request.contract = contract;
    request.password = m_ServerPassword;
    request.title = title;
    request.sizeEstimate = sizeEstimate;
    request.publicKeyID = publicKeyID;
    request.userName = userName;
    request.email = email;
    request.language = language;
    request.userID = userID;
    request.hdrp = hdrp;
    QString reply;
    int code = ATransfer::eHostServerErrorUnknownError;
    if (const NewSpaceService service = newSpaceService())
        code = service(request, reply);
    else
        KL_CRITICAL << "no hosting service";
    if (code != 0) {
        const auto hostCode = ATransfer::HostServerErrorCode(code);
        KL_CRITICAL << "Error creating space, error code: " << ATransfer::hostServerErrorCodeToString(hostCode)
                    << code;
        emit doRequestFinished(
            ATransfer::makeHostServerError(false, ATransfer::eCreateSpace, hostCode, QString(), protocolStatus()));
        return;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(reply)) {
        finishWithProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    CTransferUrl newUrl;
    newUrl.setUrl(reader.getValueDefNull(QStringLiteral("spaceurl")));
    if (!newUrl.isValid() || newUrl.isEmpty()) {
        finishWithProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    setCreateSpaceNewUrl(newUrl);
    emit doRequestFinished(ATransfer::makeNoError(false, ATransfer::eCreateSpace, 200));
}

void CKL2Protocol::createSpaceFinished(ATransfer& result)
{
    const QByteArray content = m_Engine->getLastContent();
    ATransfer::ProtocolError error = ATransfer::eProtocolNoError;
    QByteArray plain;
    CTransferUrl newUrl;
    if (content.isEmpty())
        error = ATransfer::eProtocolWritingDestination;
    else if (!CSAESWrapper::decryptFromDAVO(&CTask::isApplicationRunning, content, m_ServerPassword, &plain))
        error = ATransfer::eProtocolWritingDestination;
    else if (!readCreateReply(plain, m_ServerUrl, newUrl))
        error = ATransfer::eProtocolWritingDestination;
    else
        setCreateSpaceNewUrl(newUrl);
    if (error != ATransfer::eProtocolNoError)
        result = withProtocolError(result, error);
}

// ---- end of a request ----

void CKL2Protocol::onRequestFinished(bool error)
{
    QList<ATransfer> results = m_Engine->getLastResults(m_Job);
    if (results.isEmpty())
        results.append(ATransfer::makeNoError(false, m_Job, 200));
    if (m_File)
        m_File->close();
    if (m_Job == ATransfer::eGetLog) {
        getLogFinished(results);
        return;
    }
    ATransfer result = results.last();
    if (error || result.hasError()) {
        if (m_Job == ATransfer::eGetBlob && m_File && m_File->size() == 0) {
            // A download that failed before its first byte leaves no empty
            // file behind.
            m_File->remove(); // says itself when it cannot
        }
        emit doRequestFinished(result);
        return;
    }
    switch (m_Job) {
    case ATransfer::eCreateSpace:
        createSpaceFinished(result);
        break;
    case ATransfer::eGetBlob:
        if (m_File && m_File->size() == 0)
            KL_WARNING << "dest file is empty" << m_File->fileName();
        break;
    case ATransfer::ePutLog:
    case ATransfer::ePutBlob:
    case ATransfer::eDeleteSpace:
    case ATransfer::eDeleteBlob:
        break;
    default:
        KL_CRITICAL << "unkown jobtype";
        break;
    }
    emit doRequestFinished(result);
}

// ---- ZODa3 payloads ----

ATransfer::ProtocolError CKL2Protocol::simpleDeserialize(const QSharedPointer<CSpace>& space,
                                                         const QByteArray& payload, CTransferTypes::Type type,
                                                         const CKL2LogPos& rootLogPos)
{
    CKL2Protocol proto;
    proto.initGetLog(space, type);
    proto.m_Job = ATransfer::eGetLog;
    proto.resetLogBuffer();
    proto.m_BaseLogPos = rootLogPos;
    if (space)
        proto.m_TransferInPath = space->getTransferInPath(QString());
    if (!proto.m_GetLogBuffer || !proto.m_GetLogBuffer->open())
        return ATransfer::eProtocolWritingDestination;

    if (space) {
        const QSharedPointer<CKL2LogPos> spaceLogPos = space->getLogPosition(type).dynamicCast<CKL2LogPos>();
        if (spaceLogPos) {
            if (rootLogPos != *spaceLogPos)
                KL_INFO << rootLogPos.toString() << spaceLogPos->toString();
            if (!(rootLogPos >= *spaceLogPos))
                klPrintAssert("rootLogPos >= spaceLogPos", __FILE__, __LINE__);
            if (!((rootLogPos.toString() == spaceLogPos->toString()) ||
                  ((rootLogPos.getLogPage() == (spaceLogPos->getLogPage() + 1)) && (rootLogPos.getLogOffset() == 0))))
                klPrintAssert("(rootLogPos.toString() == spaceLogPos.toString()) || ((rootLogPos.getLogPage() == "
                              "(spaceLogPos.getLogPage() + 1)) && (rootLogPos.getLogOffset() == 0))",
                              __FILE__, __LINE__);
        }
    }
    QTemporaryFile* buffer = proto.m_GetLogBuffer.get();
    if (!buffer->isWritable() || !buffer->isReadable()) {
        klPrintAssert(!buffer->isWritable() ? "proto.m_GetLogBuffer->isWritable()"
                                            : "proto.m_GetLogBuffer->isReadable()",
                      __FILE__, __LINE__);
        return ATransfer::eProtocolWritingDestination;
    }
    if (buffer->write(payload) != payload.size() || !buffer->flush() || !buffer->seek(0))
        return ATransfer::eProtocolWritingDestination;
    QByteArray id;
    const ATransfer::ProtocolError result = proto.deserializeAndInsertMessages(QString(), id);
    if (proto.validMessagesFound() && !id.isEmpty() && result == ATransfer::eProtocolNoData)
        return ATransfer::eProtocolNoError;
    return result;
}

bool CKL2Protocol::loadLogBuffer(const QByteArray& bytes, const CKL2LogPos& base)
{
    resetLogBuffer();
    if (!m_GetLogBuffer || !m_GetLogBuffer->open())
        return false;
    m_BaseLogPos = base;
    return m_GetLogBuffer->write(bytes) == bytes.size() && m_GetLogBuffer->flush() && m_GetLogBuffer->seek(0);
}

ATransfer::ProtocolError CKL2Protocol::deserializeNextMessage(CKL2LogPos& messagePosition, QByteArray& id,
                                                              CKL2LogPos& nextPosition, QByteArray& data)
{
    CLogMessage frame;
    quint32 offset = 0;
    switch (CLogMessage::scanNext(m_GetLogBuffer.get(), m_BaseLogPos.getLogPage(), m_BaseLogPos.getLogOffset(), frame,
                                  offset)) {
    case CLogMessage::SR_NoBuffer:
        return ATransfer::eProtocolWritingDestination;
    case CLogMessage::SR_NoData:
        return ATransfer::eProtocolNoData;
    case CLogMessage::SR_Junk:
        return ATransfer::eProtocolJunkAtEndOfLog;
    case CLogMessage::SR_Found:
        break;
    }
    const qint64 frameSize = static_cast<qint64>(frame.m_DataLength) + CLogMessage::s_Overhead;
    const qint64 start = m_BaseLogPos.getLogOffset() + offset;
    id = frame.m_ID;
    data = frame.m_Data;
    messagePosition = CKL2LogPos(m_BaseLogPos.getLogPage(), start, frameSize);
    nextPosition = CKL2LogPos(m_BaseLogPos.getLogPage(), start + frameSize, -1);
    return ATransfer::eProtocolNoError;
}

ATransfer::ProtocolError CKL2Protocol::deserializeNextMessage2(QString& messagePosition, QByteArray& id,
                                                               QString& nextPosition, QByteArray& data)
{
    CKL2LogPos message(messagePosition);
    CKL2LogPos next(nextPosition);
    const ATransfer::ProtocolError result = deserializeNextMessage(message, id, next, data);
    messagePosition = message.toString();
    nextPosition = next.toString();
    return result;
}
