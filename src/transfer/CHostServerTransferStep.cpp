#include "transfer/CHostServerTransferStep.h"

#include "transfer/CHostServerProtocol.h"

#include "core/CServerClock.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CWebDAVSteps.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

namespace {

bool isHost2xx(int code)
{
    return code >= 200 && code <= 299;
}

bool isHost4xx(int code)
{
    return code >= 400 && code <= 499;
}

QString lastSystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// ---- common ----

CHostServerTransferStep::CHostServerTransferStep(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                                 QState* parent, CHttpProtocol::ETransferPath path,
                                                 bool needsSession, bool tolerateHtmlReply)
    : CProtocolTransferStep(std::move(client), context, parent, path)
    , m_NeedsSession(needsSession)
    , m_TolerateHtmlReply(tolerateHtmlReply)
{
}

qint64 CHostServerTransferStep::blockSizeSetting()
{
    CSettings* settings = CSettings::instance();
    const qint64 size = settings ? settings->getSettingAsInt(CSetting::BlockSize) : 0;
    return size > 0 ? size : 256000;
}

QString CHostServerTransferStep::logUrl() const
{
    return m_Client->getUrl().toLogString();
}

bool CHostServerTransferStep::timedOut() const
{
    return m_Client->error() == QNetworkReply::TimeoutError;
}

bool CHostServerTransferStep::emptyDevice(QIODevice* device)
{
    if (!device)
        return false;
    // A temporary file only pretends to close: resizing is the one way to
    // really drop what it holds.
    if (auto* file = qobject_cast<QFileDevice*>(device)) {
        if (!file->isOpen() && !file->open(QIODevice::ReadWrite))
            return false;
        return file->resize(0) && file->seek(0);
    }
    device->close();
    return device->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void CHostServerTransferStep::enterStep()
{
    setRequestUrlAndStartHost();
}

void CHostServerTransferStep::setRequestUrlAndStartHost()
{
    // A pending redirect belongs to this request only when it sent something.
    const bool followed = !m_Context->getLastErrors().isEmpty() && setUrlToRedirectTarget();
    if (!followed) {
        CTransferUrl url = getRequestUrl();
        url.setVXID(QString());
        m_Client->setRequestURL(url);
    }
    if (m_NeedsSession && !m_Client->hasValidKL2Session()) {
        m_RequestPhase = 0;
        m_Client->post(QByteArrayLiteral("LOGIN\r\n"));
        return;
    }
    m_RequestPhase = 1;
    start();
}

void CHostServerTransferStep::handleRequestFinished(bool error)
{
    const CHTTPImpl::CStatus status = m_Client->getLastStatus();
    const QByteArray body = m_Client->getData();
    const QString contentType = m_Client->getLastStatusHeader(QByteArrayLiteral("Content-Type"));
    const ATransfer result = ATransfer::parseHostServerReply(body, status, contentType, m_TolerateHtmlReply);
    m_Context->appendLastError(result);

    const bool flagged = result.getHostServerStatus() && result.getHostServerStatus().value() != 0;
    if (result.getHostServerErrorCode() != ATransfer::eHostServerErrorNoError || flagged) {
        handleHostServerError(result);
        return;
    }
    if (m_RequestPhase == 0) {
        CHostServerTransferStep::handleFinished(error);
        return;
    }
    if (m_RequestPhase != 1) {
        klPrintAssert("false", __FILE__, __LINE__);
        emit fatal();
        return;
    }
    const int code = status.m_StatusCode;
    // The server's clock, for the rules that delete or trash by age.
    if (!error && isHost2xx(code))
        CServerClock::noteServerTime(
            getRequestUrl().asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded),
            parseHttpDate(m_Client->getLastStatusHeader(QByteArrayLiteral("Date"))));
    if (code >= 300 && code <= 399)
        handleRedirect(error);
    else
        handleFinished(error);
}

void CHostServerTransferStep::handleFinished(bool error)
{
    const int code = statusCode();
    if (error || !isHost2xx(code)) {
        if (isHost4xx(code) || timedOut())
            reduceRetries(&CProtocolTransferStep::error);
        else
            reduceRetries(&CProtocolTransferStep::fatal);
        return;
    }
    if (m_RequestPhase == 0) {
        // Logged in: now the request itself.
        m_RequestPhase = 1;
        start();
        return;
    }
    reduceRetries(&CProtocolTransferStep::succeeded);
}

void CHostServerTransferStep::handleHostServerError(const ATransfer& result)
{
    Q_UNUSED(result)
    emit fatal();
}

// ---- simple requests ----

void CHostServerPutLog::start()
{
    if (m_Context->data().isEmpty())
        klPrintAssert("data().length()", __FILE__, __LINE__);
    m_Client->hostServerPut(m_Context->data(), QByteArray(), -1);
}

void CHostServerDeleteSpace::start()
{
    m_Client->hostServerPost(QByteArrayLiteral("DELETE"));
}

void CHostServerPost::start()
{
    m_Client->hostServerPost(m_Context->data());
}

void CHostServerMove::start()
{
    const QString newName = m_Context->url(CHttpProtocol::eTargetPath).getPath().last();
    m_Client->hostServerPost(QByteArrayLiteral("RENAME\r\n") + newName.toUtf8());
}

void CHostServerDeleteFile::start()
{
    m_Client->hostServerPost(QByteArrayLiteral("REMOVE"));
    m_Context->setFileInformation(0);
}

void CHostServerDeleteFile::handleFinished(bool error)
{
    if (m_RequestPhase == 1 && m_Client->error() == QNetworkReply::ContentNotFoundError) {
        emit succeeded();
        return;
    }
    CHostServerTransferStep::handleFinished(error);
}

void CHostServerDeleteFile::handleHostServerError(const ATransfer& result)
{
    if (result.getHostServerErrorCode() == ATransfer::eHostServerErrorS3AccessFailed)
        emit succeeded();
    else
        emit fatal();
}

// ---- blob size ----

void CHostServerGetSize::start()
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    if (dev->size() < s_MinSizeForQuery) {
        m_Context->setFileInformation(0);
        reduceRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Client->hostServerGet(CHTTPImpl::CDownloadRange(0, 1));
}

void CHostServerGetSize::handleFinished(bool error)
{
    const int code = statusCode();
    if (error || !isHost2xx(code)) {
        if (isHost4xx(code) || timedOut())
            reduceRetries(&CProtocolTransferStep::error);
        else
            reduceRetries(&CProtocolTransferStep::fatal);
        return;
    }
    m_Context->setFileInformation(m_Client->getCompleteSizeFromHeaders());
    emit succeeded();
}

void CHostServerGetSize::handleRedirect(bool error)
{
    Q_UNUSED(error)
    emit redirect();
}

void CHostServerGetSize::handleHostServerError(const ATransfer& result)
{
    if (result.getHostServerErrorCode() == ATransfer::eHostServerErrorS3AccessFailed &&
        result.getStatus().m_StatusCode == 417)
        reduceRetries(&CProtocolTransferStep::error);
    else
        emit fatal();
}

// ---- blob upload ----

void CHostServerPutBlob::reset()
{
    CHostServerTransferStep::reset();
    m_BlockLimit = 0;
    m_BlockStart = 0;
}

void CHostServerPutBlob::start()
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    if (dev->isSequential()) {
        // Blocks are sent again from their start: only a random-access
        // device can do that. The request ends rather than waiting for ever.
        klPrintAssert("!dev->isSequential()", __FILE__, __LINE__);
        emit fatal();
        return;
    }
    const qint64 size = dev->size();
    if (size < 0) {
        KL_CRITICAL << "error reading size" << dev->errorString() << lastSystemError();
        klPrintAssert("size > 0", __FILE__, __LINE__);
        emit fatal();
        return;
    }
    if (size == 0)
        klPrintAssert("size > 0", __FILE__, __LINE__);

    const qint64 held = lastExistsResultSize();
    if (dev->pos() == 0 && held > 0 && held < size)
        dev->seek(held);

    const qint64 setting = blockSizeSetting();
    const qint64 blockSize = m_BlockLimit > 0 ? m_BlockLimit : qMax(setting, s_MinBuffer);
    const qint64 before = dev->pos();
    m_BlockStart = before;
    const QByteArray block = dev->read(blockSize);
    if (block.isNull() && dev->bytesAvailable() > 0) {
        KL_CRITICAL << "error reading data" << dev->errorString() << lastSystemError();
        emit fatal();
        return;
    }
    if (size == 0)
        klPrintAssert("dev->size()", __FILE__, __LINE__);
    if (!dev->atEnd() && block.isEmpty())
        klPrintAssert("dev->atEnd() || (block.size() > 0)", __FILE__, __LINE__);

    const bool last = before + block.size() >= size || dev->atEnd();
    QByteArray hash;
    if (last) {
        hash = blobUploadHash();
        if (hash.isEmpty())
            KL_WARNING << "no MD5 check for this blob" << logUrl();
    }
    m_Context->setProgressModifier(quint64(before), size - block.size());
    m_Client->hostServerPut(block, hash, before);
}

void CHostServerPutBlob::handleFinished(bool error)
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    const int code = statusCode();
    if (code == 417)
        klPrintAssert("m_HttpImpl->getLastStatusCode() != 417", __FILE__, __LINE__);
    if (!error && isHost2xx(code) && dev->atEnd()) {
        CHostServerTransferStep::handleFinished(error);
        return;
    }
    if (!error && isHost2xx(code)) {
        m_Context->setFileInformation(dev->pos());
        emit retry();
        return;
    }
    if (code == 100 || code == 413) {
        // The block did not arrive: send it again, smaller, from its start.
        // The budget bounds a server that refuses every size.
        const qint64 refused = dev->pos() - m_BlockStart;
        dev->seek(m_BlockStart);
        m_BlockLimit = qMax<qint64>(1, refused / 2);
        KL_WARNING << logUrl() << "block refused with" << code << "sending" << m_BlockLimit << "bytes from"
                   << m_BlockStart;
        reduceRetries(&CHostServerPutBlob::retry);
        return;
    }
    if (timedOut() && dev->atEnd()) {
        reduceRetries(&CHostServerPutBlob::retry);
        return;
    }
    if (isHost4xx(code) || timedOut()) {
        KL_WARNING << logUrl() << "reset upload";
        dev->seek(0);
        reduceRetries(&CProtocolTransferStep::error);
        return;
    }
    reduceRetries(&CProtocolTransferStep::fatal);
}

void CHostServerPutBlob::handleHostServerError(const ATransfer& result)
{
    QIODevice* dev = device();
    const ATransfer::HostServerErrorCode code = result.getHostServerErrorCode();
    if (code == ATransfer::eHostServerErrorChecksumFailedOnMD5 || code == ATransfer::eHostServerErrorChecksumFailedOnPost) {
        KL_WARNING << logUrl() << result << "wrong md5";
        if (dev)
            dev->seek(0);
        m_Context->setFileInformation(0);
        reduceRetries(&CProtocolTransferStep::error);
        return;
    }
    if (code == ATransfer::eHostServerErrorPutVerifyTimeout) {
        KL_LOG << result;
        emit retry();
        return;
    }
    emit fatal();
}

// ---- log page ----

void CHostServerGetLog::reset()
{
    CHostServerTransferStep::reset();
    m_FirstBlock = true;
}

void CHostServerGetLog::start()
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    if (m_Context->getChangeLogPage() && m_Context->data().isEmpty()) {
        m_Client->setRequestURL(incrementLogPage(m_Client->getUrl()));
        setRange(CHTTPImpl::CDownloadRange(0, range().m_Length));
    }
    const quint64 held = m_FirstBlock ? 0 : quint64(dev->size());
    const CHTTPImpl::CDownloadRange block =
        CHttpProtocol::calculateRange(range().m_SeekPos + held, quint64(blockSizeSetting()), true);
    m_Context->setProgressModifier(held, 0);
    m_Received = 0;
    m_Client->hostServerGet(block);
}

void CHostServerGetLog::handleFinished(bool error)
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    const int code = statusCode();
    if (isHost2xx(code)) {
        if (m_FirstBlock) {
            m_FirstBlock = false;
            if (!emptyDevice(dev)) {
                KL_CRITICAL << "truncate failed";
                emit fatal();
                return;
            }
        }
        const QByteArray body = m_Client->getData();
        dev->seek(dev->size());
        const qint64 written = dev->write(body);
        if (written != body.size()) {
            KL_CRITICAL << "write failed" << written << lastSystemError();
            emit fatal();
            return;
        }
        m_Received = written;
    } else if (code == 404) {
        reduceRetries(&CHostServerGetLog::notFound);
        return;
    }

    int result = processGetKL2Result(error);
    if (result == 2)
        result = checkRetry(false);
    if (result == 3)
        result = emptyDevice(dev) ? 4 : 1;
    switch (result) {
    case 0:
        if (dev->size() > 0)
            emit succeeded();
        else
            emit empty();
        return;
    case 2:
        emit nextBlock();
        return;
    case 4:
        reduceRetries(&CProtocolTransferStep::error);
        return;
    default:
        emit fatal();
        return;
    }
}

int CHostServerGetLog::processGetKL2Result(bool error)
{
    const int code = statusCode();
    const bool timeout = timedOut();
    if ((error && !timeout) || !isHost2xx(code)) {
        if (isHost4xx(code)) {
            KL_WARNING << metaObject()->className() << logUrl() << m_Client->getLastStatus();
            return 3;
        }
        return 1;
    }
    const qint64 offset = qint64(range().m_SeekPos);
    const qint64 size = device() ? device()->size() : 0;
    bool known = false;
    const qint64 complete = m_Client->getCompleteSizeFromHeaders(&known);
    if (known) {
        const qint64 d = offset + size - complete;
        if (d < 0)
            return 2;
        if (d == 0)
            return 0;
        KL_WARNING << logUrl() << "more than expected" << d << offset << size << complete;
        return 3;
    }
    const qint64 d = m_Received - blockSizeSetting();
    if (d < 0)
        return 0;
    if (d == 0)
        return 2;
    KL_WARNING << logUrl() << "more than expected" << d;
    return 1;
}

void CHostServerGetLog::handleRedirect(bool error)
{
    Q_UNUSED(error)
    const QUrl target = m_Client->getLastAttribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    KL_WARNING << "Redirect to a log page. Please Whitelist */protolog/* in your Firewall. abort. target = "
               << target.toString(QUrl::RemoveUserInfo);
    emit fatal();
}

// ---- blob download ----

void CHostServerGetBlob::start()
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    const qint64 held = dev->size();
    const CHTTPImpl::CDownloadRange block =
        CHttpProtocol::calculateRange(quint64(held), quint64(blockSizeSetting()), true);
    setRange(block);
    m_Context->setProgressModifier(quint64(held), 0);
    m_Received = 0;
    m_Client->hostServerGet(block);
}

void CHostServerGetBlob::handleFinished(bool error)
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        emit fatal();
        return;
    }
    const int code = statusCode();
    if (isHost2xx(code)) {
        const QByteArray body = m_Client->getData();
        if (!dev->isSequential())
            dev->seek(dev->size());
        const qint64 written = dev->write(body);
        if (written != body.size()) {
            KL_CRITICAL << "write failed" << written << lastSystemError();
            emit fatal();
            return;
        }
        m_Received = written;
    }
    int result = 0;
    bool known = false;
    m_Client->getCompleteSizeFromHeaders(&known);
    const CHTTPImpl::CDownloadRange asked = range();
    if (isHost2xx(code) && !error && !known && !timedOut() && asked.m_Length != 0) {
        // The body came through this step, not through the client's device:
        // judge the block by what arrived here.
        if (m_Received < qint64(asked.m_Length)) {
            result = 0;
        } else if (m_Received == qint64(asked.m_Length)) {
            result = 2;
        } else {
            KL_WARNING << logUrl() << "more than expected" << (m_Received - qint64(asked.m_Length));
            result = 3;
        }
    } else {
        result = processGetBlobResult(error);
    }
    if (result == 2)
        result = checkRetry(false);
    if (result == 3)
        result = emptyDevice(dev) ? 4 : 1;
    switch (result) {
    case 0:
        emit succeeded();
        return;
    case 2:
        // Going on is free while bytes arrive; a block that brought nothing
        // spends the budget, so a stalling server cannot hold us for ever.
        if (m_Received > 0)
            emit retry();
        else
            reduceRetries(&CHostServerGetBlob::retry);
        return;
    case 4:
        reduceRetries(&CProtocolTransferStep::error);
        return;
    default:
        emit fatal();
        return;
    }
}

void CHostServerGetBlob::handleRedirect(bool error)
{
    Q_UNUSED(error)
    setRange(CHTTPImpl::CDownloadRange(0, 0));
    emit redirect();
}
