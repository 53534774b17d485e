#include "transfer/CHttpProtocol.h"

#include "core/CServerClock.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CWebDAVSteps.h"

namespace {

bool is4xx(int code)
{
    return code >= 400 && code <= 499;
}

bool is2xx(int code)
{
    return code >= 200 && code <= 299;
}

// The request for the log: never the URL's user information.
QString logUrl(const CTransferUrl& url)
{
    return url.toLogString();
}

} // namespace

// ---- request context ----

void CTransferRequestContext::clear(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                                    QIODevice* device)
{
    m_BaseUrl = url;
    m_Paths.clear();
    m_Paths.insert(CHttpProtocol::eSourcePath, source);
    if (!target.isEmpty())
        m_Paths.insert(CHttpProtocol::eTargetPath, target);
    m_Device = device;
    m_Data.clear();
    m_Multipart.clear();
    m_BlobUploadHash.clear();
    m_LogPageSize = 0;
    m_FileInformation = 0;
    m_ProgressOffset = 0;
    m_ProgressTotalModifier = 0;
    m_Range = CHTTPImpl::CDownloadRange();
    m_LastErrors.clear();
    m_ChangeLogPage = false;
}

CTransferUrl CTransferRequestContext::url(CHttpProtocol::ETransferPath path)
{
    CTransferUrl result = m_BaseUrl;
    result.setPath(m_Paths[path]);
    return result;
}

int CTransferRequestContext::getLogPageSize() const
{
    if (m_LogPageSize == 0)
        klPrintAssert("m_LogPageSize != 0", __FILE__, __LINE__);
    return m_LogPageSize;
}

// ---- protocol ----

CHttpProtocol::CHttpProtocol()
    : m_Client(QSharedPointer<CHTTPImpl>::create())
    , m_Context(new CTransferRequestContext)
{
    m_Context->clear(CTransferUrl(), CTransferPath(), CTransferPath(), nullptr);
    bool ok = connect(m_Client.data(), &CHTTPImpl::uploadProgress, this, &CHttpProtocol::onUploadProgress);
    ok = connect(m_Client.data(), &CHTTPImpl::downloadProgress, this, &CHttpProtocol::onDownloadProgress) && ok;
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);

    m_Success = finalState(this, SLOT(success()), Qt::QueuedConnection, nullptr);
    m_Fail = finalState(this, SLOT(fail()), Qt::QueuedConnection, nullptr);

    const auto wire = [this](CProtocolTransferStep* step, QAbstractState* onError) {
        bool added = step->addTransition(step, SIGNAL(succeeded()), m_Success) != nullptr;
        added = step->addTransition(step, SIGNAL(error()), onError) != nullptr && added;
        added = step->addTransition(step, SIGNAL(fatal()), m_Fail) != nullptr && added;
        if (!added)
            klPrintAssert("ok", __FILE__, __LINE__);
    };
    auto* get = new CHttpGet(m_Client, m_Context, &m_StateMachine);
    wire(get, get);
    registerRequest(eDownload, get);
    auto* blob = new CHttpGetBlob(m_Client, m_Context, &m_StateMachine);
    wire(blob, m_Fail);
    if (!blob->addTransition(blob, SIGNAL(retry()), blob))
        klPrintAssert("ok", __FILE__, __LINE__);
    registerRequest(eDownloadBlob, blob);
    auto* multipart = new CHttpPostMultipart(m_Client, m_Context, &m_StateMachine);
    wire(multipart, multipart);
    registerRequest(ePostMultipart, multipart);
    auto* post = new CHttpPost(m_Client, m_Context, &m_StateMachine);
    wire(post, post);
    registerRequest(ePost, post);
}

CHttpProtocol::~CHttpProtocol()
{
    if (m_Running)
        KL_CRITICAL << "killing current network request to" << logUrl(m_Client->getUrl());
    // The steps a subclass made may point at its members, gone by now.
    abandon();
    m_StateMachine.stop();
    delete m_Context;
    m_Context = nullptr;
}

QFinalState* CHttpProtocol::finalState(QObject* receiver, const char* slot, Qt::ConnectionType type, QState* parent)
{
    auto* state = new QFinalState(parent ? parent : &m_StateMachine);
    if (!connect(state, SIGNAL(entered()), receiver, slot, type))
        klPrintAssert("ok", __FILE__, __LINE__);
    return state;
}

QFinalState* CHttpProtocol::finalState(QState* parent, const char* slot)
{
    return finalState(parent, slot, Qt::AutoConnection, parent);
}

void CHttpProtocol::init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                         QIODevice* device, QState* first, int timeout_ms)
{
    if (device && !device->isOpen())
        klPrintAssert("!device || device->isOpen()", __FILE__, __LINE__);
    m_Context->clear(url, source, target, device);
    m_Client->setRequestURL(url);
    m_Client->addAuthorization(url.getUserName(), url.getPassword());
    m_Client->setTimeout(timeout_ms);
    if (!startRequest(first))
        klPrintAssert("ok", __FILE__, __LINE__);
}

void CHttpProtocol::init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                         const QByteArray& data, QState* first, int timeout_ms)
{
    init(url, source, target, static_cast<QIODevice*>(nullptr), first, timeout_ms);
    m_Context->setData(data);
}

bool CHttpProtocol::startRequest(QState* first)
{
    for (CProtocolTransferStep* step : m_StateMachine.findChildren<CProtocolTransferStep*>())
        step->reset();
    for (CProtocolTransferStage* stage : m_StateMachine.findChildren<CProtocolTransferStage*>())
        stage->reset();
    if (m_StateMachine.isRunning()) {
        klPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
        return false;
    }
    if (!first) {
        klPrintAssert("initialStep", __FILE__, __LINE__);
        return false;
    }
    m_StateMachine.setInitialState(first);
    m_StateMachine.start();
    m_Running = true;
    return true;
}

void CHttpProtocol::download(const CTransferUrl& src, const CHTTPImpl::CDownloadRange& range, int timeout_ms)
{
    if (src.getPath().isDir())
        klPrintAssert("!src.getPath().endsWithSlash()", __FILE__, __LINE__);
    init(src, src.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), request(eDownload), timeout_ms);
    m_Context->setRange(range);
}

void CHttpProtocol::download(const CTransferUrl& src, QIODevice* dest, int timeout_ms)
{
    if (src.getPath().isDir())
        klPrintAssert("!src.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (!dest) {
        KL_CRITICAL << "dest must be nonzero";
        emit requestFinished(true);
        klPrintAssert("dest", __FILE__, __LINE__);
        return;
    }
    init(src, src.getPath(), CTransferPath(), dest, request(eDownloadBlob), timeout_ms);
}

void CHttpProtocol::uploadSupportForm(const CMultipartFormData& data, const CTransferUrl& url, int timeout_ms)
{
    init(url, url.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), request(ePostMultipart), timeout_ms);
    m_Context->setMultipart(data.data());
}

void CHttpProtocol::post(const QByteArray& data, const CTransferUrl& url, int timeout_ms)
{
    init(url, url.getPath(), CTransferPath(), data, request(ePost), timeout_ms);
}

void CHttpProtocol::success()
{
    if (m_StateMachine.isRunning())
        klPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
    if (!m_Running)
        klPrintAssert("m_Running", __FILE__, __LINE__);
    m_Running = false;
    emit requestFinished(false);
}

void CHttpProtocol::fail()
{
    if (m_StateMachine.isRunning())
        klPrintAssert("!m_StateMachine.isRunning()", __FILE__, __LINE__);
    if (!m_Running)
        klPrintAssert("m_Running", __FILE__, __LINE__);
    m_Running = false;
    emit requestFinished(true);
}

void CHttpProtocol::onDownloadProgress(qint64 bytes, qint64 total)
{
    bool ok = false;
    const qint64 complete = m_Client->getCompleteSizeFromHeaders(&ok);
    emit downloadProgress(bytes + qint64(m_Context->progressOffset()), ok ? complete : total);
}

void CHttpProtocol::onUploadProgress(qint64 bytes, qint64 total)
{
    emit uploadProgress(bytes + qint64(m_Context->progressOffset()), total + m_Context->progressTotalModifier());
}

QByteArray CHttpProtocol::getLastContent()
{
    return m_Client->getData();
}

QString CHttpProtocol::header(QNetworkRequest::KnownHeaders which) const
{
    return m_Client->getLastStatusHeader(which).toString();
}

QString CHttpProtocol::header(const QByteArray& name) const
{
    return m_Client->getLastStatusHeader(name);
}

QList<ATransfer> CHttpProtocol::getLastResults(ATransfer::Job job) const
{
    QList<ATransfer> results = m_Context->getLastErrors();
    for (ATransfer& result : results)
        result.setJob(job);
    return results;
}

qint64 CHttpProtocol::getLastExistsResultSize() const
{
    return m_Context->getLastExistsResultSize();
}

void CHttpProtocol::abort()
{
    m_Client->abort();
}

void CHttpProtocol::abandon()
{
    if (!m_Running)
        return;
    m_Running = false;
    disconnect(m_Client.data(), &CHTTPImpl::requestFinished, nullptr, nullptr);
    m_Client->abort();
}

void CHttpProtocol::setProxy(const CIniFileSettings::proxyConfig& config)
{
    m_Client->setProxy(config);
}

CHTTPImpl::CDownloadRange CHttpProtocol::calculateRange(quint64 offset, quint64 length, bool force)
{
    CSettings* settings = CSettings::instance();
    const bool useBlocks = settings && settings->getSettingAsBool(CSetting::UseBlocks);
    const qint64 setting = settings ? settings->getSettingAsInt(CSetting::BlockSize) : 256000;
    const quint64 blockSize = quint64(setting > 0 ? setting : 256000);
    if ((force || useBlocks) && (length == 0 || length >= blockSize))
        return CHTTPImpl::CDownloadRange(offset, blockSize);
    return CHTTPImpl::CDownloadRange(offset, length);
}

// ---- steps ----

CNetworkRequestStep::CNetworkRequestStep(QSharedPointer<CHTTPImpl> client, QState* parent)
    : QState(parent)
    , m_Client(std::move(client))
{
}

void CNetworkRequestStep::onEntry(QEvent* event)
{
    QState::onEntry(event);
    if (!connect(m_Client.data(), &CHTTPImpl::requestFinished, this, &CNetworkRequestStep::onNetworkRequestFinished))
        klPrintAssert("connectRes", __FILE__, __LINE__);
    enterStep();
}

void CNetworkRequestStep::onExit(QEvent* event)
{
    disconnect(m_Client.data(), nullptr, this, nullptr);
    QState::onExit(event);
}

void CNetworkRequestStep::onNetworkRequestFinished(bool error)
{
    handleRequestFinished(error);
}

void CNetworkRequestStep::handleRequestFinished(bool error)
{
    const int code = m_Client->getLastStatusCode();
    if (code >= 300 && code <= 399)
        handleRedirect(error);
    else
        handleFinished(error);
}

CProtocolTransferStep::CProtocolTransferStep(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                             QState* parent, CHttpProtocol::ETransferPath path)
    : CNetworkRequestStep(std::move(client), parent)
    , m_Context(context)
    , m_Path(path)
{
}

void CProtocolTransferStep::enterStep()
{
    setRequestUrlAndStart();
}

CTransferUrl CProtocolTransferStep::getRequestUrl() const
{
    return m_Context->url(m_Path);
}

void CProtocolTransferStep::setRequestUrlAndStart()
{
    // A pending redirect belongs to this run only when this run sent
    // something already.
    const bool followed = !m_Context->getLastErrors().isEmpty() && m_Client->followRedirect(true);
    if (!followed)
        m_Client->setRequestURL(getRequestUrl());
    start();
}

void CProtocolTransferStep::handleRequestFinished(bool error)
{
    m_Context->appendLastError(ATransfer::makeNetworkError(false, ATransfer::eNoJob, m_Client->getLastStatus()));
    // Any answer of the server about what was asked (a 404 of an idle log
    // included) tells its clock, for the rules that delete or trash by age.
    const int code = m_Client->getLastStatusCode();
    if (code >= 200 && code <= 499)
        CServerClock::noteServerTime(
            getRequestUrl().asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded),
            parseHttpDate(m_Client->getLastStatusHeader(QByteArrayLiteral("Date"))));
    CNetworkRequestStep::handleRequestFinished(error);
}

void CProtocolTransferStep::handleRedirect(bool error)
{
    --m_RetriesLeft;
    if (m_RetriesLeft > 0 && !error) {
        setRange(CHTTPImpl::CDownloadRange());
        if (setUrlToRedirectTarget()) {
            start();
            return;
        }
    }
    if (!error) {
        // The last answer is a redirect, no failure by itself: the request
        // ends on a result that says why it stopped there.
        const CHTTPImpl::CStatus last = m_Client->getLastStatus();
        const bool tooMany = m_RetriesLeft <= 0;
        // The client's own text names where the redirect pointed and why it
        // was declined.
        const QString text = tooMany ? QStringLiteral("too many redirects") : last.m_ErrorString;
        KL_WARNING << text << logUrl(m_Client->getUrl());
        m_Context->appendLastError(ATransfer::makeNetworkError(
            false, ATransfer::eNoJob,
            CHTTPImpl::CStatus(tooMany ? QNetworkReply::TooManyRedirectsError : QNetworkReply::ProtocolFailure,
                               last.m_StatusCode, last.m_Method, last.m_SslErrors, text)));
    }
    reduceRetries(&CProtocolTransferStep::fatal);
}

int CProtocolTransferStep::truncateAndRetry()
{
    return truncateDevice(device()) ? 4 : 1;
}

bool CProtocolTransferStep::truncateDevice(QIODevice* device)
{
    if (!device) {
        klPrintAssert("dev", __FILE__, __LINE__);
        return false;
    }
    device->close();
    if (!device->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_WARNING << "failed to truncate" << device->errorString();
        return false;
    }
    return true;
}

int CProtocolTransferStep::processGetBlobResult(bool error)
{
    Q_UNUSED(error)
    const QNetworkReply::NetworkError network = m_Client->error();
    const int code = m_Client->getLastStatusCode();
    const bool timedOut = network == QNetworkReply::TimeoutError;
    const QString where = logUrl(m_Client->getUrl());
    bool completeKnown = false;
    const qint64 complete = m_Client->getCompleteSizeFromHeaders(&completeKnown);
    const qint64 size = device()->size();
    const CHTTPImpl::CDownloadRange asked = range();

    if (!is4xx(code)) {
        if (network != QNetworkReply::NoError && !timedOut)
            return 1;
        if (!is2xx(code))
            return 1;
        if (completeKnown) {
            if (size > complete) {
                KL_WARNING << where << "more than expected" << (size - complete);
                return 3;
            }
            return size == complete ? 0 : 2;
        }
        if (timedOut) {
            KL_WARNING << where << "timeout" << asked.m_SeekPos << size;
            return 2;
        }
        if (asked.m_Length == 0)
            return 0;
        const qint64 received = m_Client->getActualDownloadedBytes();
        if (received < qint64(asked.m_Length))
            return 0;
        if (received == qint64(asked.m_Length))
            return 2;
        KL_WARNING << where << "more than expected" << (received - qint64(asked.m_Length));
        return 3;
    }
    if (code == 416) {
        // Asked beyond the end of a resource the device already holds whole.
        if (completeKnown && complete == size)
            return 0;
        if (!completeKnown && asked.m_Length != 0) {
            setRange(CHTTPImpl::CDownloadRange(asked.m_SeekPos, asked.m_Length / 2));
            return 2;
        }
        KL_WARNING << where << "range not satisfiable";
        return 3;
    }
    KL_WARNING << where << m_Client->getLastStatus() << "downloaded" << size << "of" << complete;
    return 3;
}

void CHttpGet::start()
{
    m_Client->get(range(), nullptr);
}

void CHttpGet::handleFinished(bool error)
{
    const int code = m_Client->getLastStatusCode();
    if (!error && is2xx(code)) {
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (is4xx(code))
        reduceRetries(code == 404 ? &CProtocolTransferStep::fatal : &CProtocolTransferStep::error);
    else
        reduceRetries(&CProtocolTransferStep::fatal);
}

void CHttpGetSize::start()
{
    m_Client->get(CHTTPImpl::CDownloadRange(0, 2), nullptr);
}

void CHttpGetSize::handleFinished(bool error)
{
    const int code = m_Client->getLastStatusCode();
    if (!error && is2xx(code)) {
        m_Context->setFileInformation(m_Client->getCompleteSizeFromHeaders());
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (is4xx(code) || m_Client->error() == QNetworkReply::TimeoutError)
        reduceRetries(&CProtocolTransferStep::error);
    else
        reduceRetries(&CProtocolTransferStep::fatal);
}

void CHttpGetBlob::start()
{
    QIODevice* dev = device();
    if (!dev)
        klPrintAssert("dev", __FILE__, __LINE__);
    else if (!dev->isOpen())
        klPrintAssert("dev->isOpen()", __FILE__, __LINE__);
    const qint64 size = dev ? dev->size() : 0;
    m_SizeAtStart = size;
    if (dev && dev->isOpen() && !dev->isSequential())
        dev->seek(size);
    const CHTTPImpl::CDownloadRange asked = CHttpProtocol::calculateRange(quint64(size), range().m_Length, false);
    // The block asked for decides below whether a full block means more.
    setRange(asked);
    m_Context->setProgressModifier(asked.m_SeekPos, 0);
    m_Client->get(asked, dev);
}

void CHttpGetBlob::handleFinished(bool error)
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen()) {
        reduceRetries(&CProtocolTransferStep::fatal);
        return;
    }
    // A disk that took no more takes no more on the next try either: the
    // download ends here, and its caller waits for room.
    if (m_Client->endedByWriteFailure()) {
        setRange(CHTTPImpl::CDownloadRange());
        emit fatal();
        return;
    }
    int result = processGetBlobResult(error);
    if (result == 2)
        result = checkRetry(false);
    if (result == 3)
        result = truncateAndRetry();
    switch (result) {
    case 0:
        setRange(CHTTPImpl::CDownloadRange());
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    case 2: {
        bool known = false;
        const qint64 complete = m_Client->getCompleteSizeFromHeaders(&known);
        if (known && dev->size() < complete)
            setRange(CHTTPImpl::CDownloadRange(0, quint64(complete - dev->size())));
        // Continuing is free while bytes arrive; a try that brought nothing,
        // or too little to keep up the client's least rate, spends the
        // budget, so a stalling or trickling server cannot loop for ever.
        if (dev->size() > m_SizeAtStart && !m_Client->endedTooSlow()) {
            m_RetriesLeft = 3;
            emit retry();
        } else {
            reduceRetries(&CHttpGetBlob::retry);
        }
        return;
    }
    case 4:
        setRange(CHTTPImpl::CDownloadRange());
        reduceRetries(&CProtocolTransferStep::error);
        return;
    default:
        setRange(CHTTPImpl::CDownloadRange());
        reduceRetries(&CProtocolTransferStep::fatal);
        return;
    }
}

void CHttpPost::start()
{
    m_Client->post(m_Context->data());
}

void CHttpPost::handleFinished(bool error)
{
    const int code = m_Client->getLastStatusCode();
    if (!error && is2xx(code))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (is4xx(code))
        reduceRetries(&CProtocolTransferStep::error);
    else
        reduceRetries(&CProtocolTransferStep::fatal);
}

void CHttpPostMultipart::start()
{
    m_Client->post(CMultipartFormData::fromEncoded(m_Context->multipart()));
}

void CProtocolTransferStage::reset()
{
    for (CProtocolTransferStep* step : findChildren<CProtocolTransferStep*>())
        step->reset();
}
