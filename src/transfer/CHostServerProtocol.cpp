#include "transfer/CHostServerProtocol.h"

#include "kernel/CGlobal.h"
#include "transfer/CHostServerTransferStep.h"

#include <QFinalState>

namespace {

void link(QState* from, const char* signal, QAbstractState* to)
{
    if (!from->addTransition(from, signal, to))
        klPrintAssert("ok", __FILE__, __LINE__);
}

// A final state of a stage whose entry emits the stage's signal.
QFinalState* exitOf(QState* stage, const char* signal)
{
    auto* state = new QFinalState(stage);
    if (!QObject::connect(state, SIGNAL(entered()), stage, signal))
        klPrintAssert("ok", __FILE__, __LINE__);
    return state;
}

} // namespace

// ---- the engine ----

CHostServerProtocol::CHostServerProtocol()
{
    createTransferSteps();
}

CHostServerProtocol::~CHostServerProtocol() = default;

void CHostServerProtocol::createTransferSteps()
{
    createUploadBlob();
    createUploadMessage();
    createDownloadMessage();
    createDownloadBlob();
    createDelete();
    createDeleteSpace();
    createHostServerPost();
}

void CHostServerProtocol::createUploadBlob()
{
    QStateMachine* machine = getStateMachine();
    CTransferRequestContext* context = getContext();
    auto* size = new CHostServerGetSize(client(), context, machine, eSourcePath, false, true);
    auto* redirectSize = new CHttpGetSize(client(), context, machine, eSourcePath);
    auto* compare = new CHostServerCompareLengthStage(context, machine);
    auto* remove = new CHostServerDeleteFile(client(), context, machine, eSourcePath, true, true);
    auto* put = new CHostServerPutBlob(client(), context, machine, eSourcePath, true, true);

    link(size, SIGNAL(succeeded()), put);
    link(size, SIGNAL(error()), put);
    link(size, SIGNAL(fatal()), failState());
    link(size, SIGNAL(redirect()), redirectSize);
    link(redirectSize, SIGNAL(succeeded()), compare);
    link(redirectSize, SIGNAL(error()), compare);
    link(redirectSize, SIGNAL(fatal()), failState());
    link(compare, SIGNAL(succeeded()), successState());
    link(compare, SIGNAL(error()), remove);
    link(compare, SIGNAL(fatal()), failState());
    link(remove, SIGNAL(succeeded()), put);
    link(remove, SIGNAL(error()), failState());
    link(remove, SIGNAL(fatal()), failState());
    link(put, SIGNAL(succeeded()), successState());
    link(put, SIGNAL(error()), size);
    link(put, SIGNAL(fatal()), failState());
    link(put, SIGNAL(retry()), put);
    m_InitialStates.insert(eUploadBlob, size);
}

void CHostServerProtocol::createUploadMessage()
{
    auto* put = new CHostServerPutLog(client(), getContext(), getStateMachine(), eSourcePath, true, true);
    link(put, SIGNAL(succeeded()), successState());
    link(put, SIGNAL(error()), put);
    link(put, SIGNAL(fatal()), failState());
    m_InitialStates.insert(eUploadMessage, put);
}

void CHostServerProtocol::createDownloadMessage()
{
    auto* first = new CHostServerPollLogStage(this, getStateMachine());
    auto* second = new CHostServerPollLogStage(this, getStateMachine());
    link(first, SIGNAL(succeeded()), successState());
    link(first, SIGNAL(fatal()), failState());
    link(first, SIGNAL(pageChanged()), second);
    // One page change per read: a second one fails the request.
    link(second, SIGNAL(succeeded()), successState());
    link(second, SIGNAL(fatal()), failState());
    link(second, SIGNAL(pageChanged()), failState());
    m_InitialStates.insert(eDownloadMessage, first);
}

void CHostServerProtocol::createDownloadBlob()
{
    QStateMachine* machine = getStateMachine();
    auto* get = new CHostServerGetBlob(client(), getContext(), machine, eSourcePath, false, false);
    auto* redirected = new CHttpGetBlob(client(), getContext(), machine, eSourcePath);
    link(get, SIGNAL(succeeded()), successState());
    link(get, SIGNAL(error()), failState());
    link(get, SIGNAL(fatal()), failState());
    link(get, SIGNAL(retry()), get);
    link(get, SIGNAL(redirect()), redirected);
    link(redirected, SIGNAL(succeeded()), successState());
    link(redirected, SIGNAL(error()), failState());
    link(redirected, SIGNAL(fatal()), failState());
    link(redirected, SIGNAL(retry()), get);
    m_InitialStates.insert(eDownloadBlob, get);
}

void CHostServerProtocol::createDelete()
{
    auto* step = new CHostServerDeleteFile(client(), getContext(), getStateMachine(), eSourcePath, true, true);
    link(step, SIGNAL(succeeded()), successState());
    link(step, SIGNAL(error()), step);
    link(step, SIGNAL(fatal()), failState());
    m_InitialStates.insert(eDelete, step);
}

void CHostServerProtocol::createDeleteSpace()
{
    auto* step = new CHostServerDeleteSpace(client(), getContext(), getStateMachine(), eSourcePath, true, true);
    link(step, SIGNAL(succeeded()), successState());
    link(step, SIGNAL(error()), step);
    link(step, SIGNAL(fatal()), failState());
    m_InitialStates.insert(eDeleteSpace, step);
}

void CHostServerProtocol::createHostServerPost()
{
    auto* step = new CHostServerPost(client(), getContext(), getStateMachine(), eSourcePath, false, true);
    link(step, SIGNAL(succeeded()), successState());
    link(step, SIGNAL(error()), failState());
    link(step, SIGNAL(fatal()), failState());
    m_InitialStates.insert(eHostServerPost, step);
}

QState* CHostServerProtocol::initialState(ERequestType type)
{
    QState* first = m_InitialStates.value(type);
    if (!first) {
        // A caller waits for the end of every request it starts.
        klPrintAssert("initialStep", __FILE__, __LINE__);
        emit requestFinished(true);
    }
    return first;
}

bool CHostServerProtocol::init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                               QIODevice* device, ERequestType type, int timeout_ms)
{
    QState* first = initialState(type);
    if (!first)
        return false;
    CHttpProtocol::init(url, source, target, device, first, timeout_ms);
    return true;
}

bool CHostServerProtocol::init(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                               const QByteArray& data, ERequestType type, int timeout_ms)
{
    QState* first = initialState(type);
    if (!first)
        return false;
    CHttpProtocol::init(url, source, target, data, first, timeout_ms);
    return true;
}

bool CHostServerProtocol::changeLogPage() const
{
    return getContext()->getChangeLogPage();
}

void CHostServerProtocol::uploadMessage(const QByteArray& src, const CTransferUrl& dest)
{
    if (src.isEmpty())
        klPrintAssert("src.length()", __FILE__, __LINE__);
    if (dest.getPath().last() != QLatin1String("last.log"))
        klPrintAssert("dest.getPath().last() == \"last.log\"", __FILE__, __LINE__);
    init(dest, dest.getPath(), dest.getPath(), src, eUploadMessage, 0);
}

void CHostServerProtocol::uploadBlob(QIODevice* src, const CTransferUrl& dest, const QByteArray& md5)
{
    if (!src) {
        // Nothing to send; the caller still learns that the request ended.
        klPrintAssert("src", __FILE__, __LINE__);
        emit requestFinished(true);
        return;
    }
    if (src->isSequential())
        klPrintAssert("!src->isSequential()", __FILE__, __LINE__);
    if (src->size() == 0)
        klPrintAssert("src->size()", __FILE__, __LINE__);
    if (dest.getPath().isDir())
        klPrintAssert("!dest.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (init(dest, dest.getPath(), dest.getPath(), src, eUploadBlob, 0))
        getContext()->setBlobUploadHash(md5);
}

void CHostServerProtocol::downloadBlob(const CTransferUrl& src, QIODevice* dest)
{
    if (src.getPath().isDir())
        klPrintAssert("!src.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (!dest) {
        KL_CRITICAL << "dest must be nonzero";
        emit requestFinished(true);
        klPrintAssert("dest", __FILE__, __LINE__);
        return;
    }
    init(src, src.getPath(), CTransferPath(), dest, eDownloadBlob, 0);
}

void CHostServerProtocol::pollLog(const CTransferUrl& numberedLog, const CTransferUrl& lastLog, QIODevice* dest,
                                  quint64 seekPos)
{
    if (numberedLog.getPath().isDir())
        klPrintAssert("!numberedLog.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (lastLog.getPath().isDir())
        klPrintAssert("!lastLog.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (init(numberedLog, lastLog.getPath(), numberedLog.getPath(), dest, eDownloadMessage, 0))
        getContext()->setRange(CHTTPImpl::CDownloadRange(seekPos, getContext()->range().m_Length));
}

void CHostServerProtocol::del(const CTransferUrl& url)
{
    init(url, url.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), eDelete, 0);
}

void CHostServerProtocol::delSpace(const CTransferUrl& url)
{
    init(url, url.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), eDeleteSpace, 0);
}

void CHostServerProtocol::hostServerPost(const QByteArray& data, const CTransferUrl& url)
{
    init(url, url.getPath(), CTransferPath(), data, eHostServerPost, 0);
}

// ---- stages ----

CHostServerCompareLengthStage::CHostServerCompareLengthStage(CTransferRequestContext* context, QState* parent)
    : CProtocolTransferStage(parent)
    , m_Context(context)
{
}

void CHostServerCompareLengthStage::onEntry(QEvent* event)
{
    CProtocolTransferStage::onEntry(event);
    if (!m_Context || !m_Context->device()) {
        emit fatal();
        return;
    }
    const qint64 remote = m_Context->getLastExistsResultSize();
    const qint64 local = m_Context->device()->size();
    KL_INFO << "Blob Already on S3" << m_Context->url(CHttpProtocol::eSourcePath).getPath().last() << remote
            << local;
    if (remote == local)
        emit succeeded();
    else
        emit error();
}

CHostServerCheckMoveStage::CHostServerCheckMoveStage(CHttpProtocol::ETransferPath path, CHttpProtocol* protocol,
                                                     QState* parent)
    : CProtocolTransferStage(parent)
    , m_Context(protocol->getContext())
{
    auto* check = new QState(this);
    auto* moveStep = new CHostServerMove(protocol->client(), m_Context, this, path, true, true);
    QFinalState* done = exitOf(this, SIGNAL(succeeded()));
    QFinalState* failed = exitOf(this, SIGNAL(fatal()));
    setInitialState(check);
    if (!connect(check, &QState::entered, this, &CHostServerCheckMoveStage::onCheck))
        klPrintAssert("ok", __FILE__, __LINE__);
    if (!check->addTransition(this, SIGNAL(move()), moveStep))
        klPrintAssert("ok", __FILE__, __LINE__);
    link(moveStep, SIGNAL(succeeded()), done);
    link(moveStep, SIGNAL(error()), done);
    link(moveStep, SIGNAL(fatal()), failed);
}

void CHostServerCheckMoveStage::onCheck()
{
    if (m_Context->range().m_SeekPos > CHostServerProtocol::s_MoveLogOffset)
        emit move();
    else
        emit succeeded();
}

CHostServerChangeLogPageStage::CHostServerChangeLogPageStage(CTransferRequestContext* context, QState* parent)
    : CProtocolTransferStage(parent)
    , m_Context(context)
{
}

void CHostServerChangeLogPageStage::onEntry(QEvent* event)
{
    CProtocolTransferStage::onEntry(event);
    m_Context->setChangeLogPage(true);
    emit succeeded();
}

CHostServerPollLogStage::CHostServerPollLogStage(CHttpProtocol* protocol, QState* parent)
    : CProtocolTransferStage(parent ? parent : protocol->getStateMachine())
{
    CTransferRequestContext* context = protocol->getContext();
    const QSharedPointer<CHTTPImpl> http = protocol->client();
    QFinalState* done = exitOf(this, SIGNAL(succeeded()));
    QFinalState* failed = exitOf(this, SIGNAL(fatal()));
    QFinalState* changed = exitOf(this, SIGNAL(pageChanged()));

    auto* pageRead = new CHostServerGetLog(http, context, this, CHttpProtocol::eTargetPath, false, true);
    auto* lastRead = new CHostServerGetLog(http, context, this, CHttpProtocol::eSourcePath, false, true);
    auto* pageReRead = new CHostServerGetLog(http, context, this, CHttpProtocol::eTargetPath, false, true);
    auto* pageChange = new CHostServerChangeLogPageStage(context, this);
    auto* moveCheck1 = new CHostServerCheckMoveStage(CHttpProtocol::eSourcePath, protocol, this);
    auto* moveCheck2 = new CHostServerCheckMoveStage(CHttpProtocol::eSourcePath, protocol, this);
    setInitialState(pageRead);

    link(pageRead, SIGNAL(succeeded()), done);
    link(pageRead, SIGNAL(nextBlock()), pageRead);
    link(pageRead, SIGNAL(empty()), pageChange);
    link(pageRead, SIGNAL(notFound()), lastRead);
    link(pageRead, SIGNAL(error()), failed);
    link(pageRead, SIGNAL(fatal()), failed);

    // "last.log" holds the page: read it, then try the numbered page once
    // more, since another client may have closed it in between.
    link(lastRead, SIGNAL(succeeded()), pageReRead);
    link(lastRead, SIGNAL(nextBlock()), lastRead);
    link(lastRead, SIGNAL(empty()), moveCheck1);
    link(lastRead, SIGNAL(notFound()), failed);
    link(lastRead, SIGNAL(error()), failed);
    link(lastRead, SIGNAL(fatal()), failed);

    link(pageReRead, SIGNAL(succeeded()), done);
    link(pageReRead, SIGNAL(nextBlock()), pageReRead);
    link(pageReRead, SIGNAL(empty()), failed);
    link(pageReRead, SIGNAL(notFound()), moveCheck2);
    link(pageReRead, SIGNAL(error()), failed);
    link(pageReRead, SIGNAL(fatal()), failed);

    link(pageChange, SIGNAL(succeeded()), changed);
    link(pageChange, SIGNAL(error()), changed);
    link(pageChange, SIGNAL(fatal()), failed);

    link(moveCheck1, SIGNAL(succeeded()), failed);
    link(moveCheck1, SIGNAL(fatal()), failed);

    link(moveCheck2, SIGNAL(succeeded()), done);
    link(moveCheck2, SIGNAL(error()), done);
    link(moveCheck2, SIGNAL(fatal()), failed);
}

CTransferUrl incrementLogPage(const CTransferUrl& url)
{
    CTransferPath path = url.getPath();
    const QString name = path.last();
    if (name == QLatin1String("last.log"))
        return url;
    bool ok = false;
    const qint64 page = name.section(QLatin1Char('.'), 0, 0).toLongLong(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return url;
    }
    path.lastRef() = QStringLiteral("%1.log").arg(page + 1);
    CTransferUrl result = url;
    result.setPath(path);
    return result;
}
