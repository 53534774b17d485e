#include "transfer/CWebDAV2.h"

#include "kernel/CGlobal.h"

namespace {

void wire(QState* from, const char* signal, QAbstractState* to)
{
    if (!from->addTransition(from, signal, to))
        klPrintAssert("ok", __FILE__, __LINE__);
}

// Every outcome of a stage or step leads to one place.
void wireAll(QState* from, QAbstractState* to)
{
    wire(from, SIGNAL(succeeded()), to);
    wire(from, SIGNAL(error()), to);
    wire(from, SIGNAL(fatal()), to);
}

void wire3(QState* from, QAbstractState* onSucceeded, QAbstractState* onError, QAbstractState* onFatal)
{
    wire(from, SIGNAL(succeeded()), onSucceeded);
    wire(from, SIGNAL(error()), onError);
    wire(from, SIGNAL(fatal()), onFatal);
}

CTransferPath withPartSuffix(const CTransferPath& path)
{
    CTransferPath result = path;
    result.lastRef() += QStringLiteral("_part");
    return CTransferPath(result.toString());
}

} // namespace

CWebDAV2::CWebDAV2()
{
    createTransferSteps();
}

CWebDAV2::~CWebDAV2()
{
    // The steps hold the lock state and the log page, members that go
    // before the base class ends a running request.
    abandon();
}

void CWebDAV2::createTransferSteps()
{
    createDeleteGraph();
    createUploadBlobGraph();
    createUploadMessageGraph();
    createDirectoryGraph();
    createMoveGraph();
    createSpaceGraph();
    createDownloadMessagesGraph();

    // A lock that never cleared is what the request reports, whatever the
    // clean-up after it answered: the Space shows it as an error instead
    // of trying again and again without a word.
    for (CWebDavStep* step : getStateMachine()->findChildren<CWebDavStep*>()) {
        connect(step, &CWebDavStep::lockedTooLong, this, [this] {
            m_LockedTooLong = true;
            m_LockFailure = client()->getLastStatus();
        });
    }
    connect(failState(), &QAbstractState::entered, this, [this] {
        if (!m_LockedTooLong)
            return;
        getContext()->appendLastError(ATransfer::makeNetworkError(
            false, ATransfer::eNoJob,
            CHTTPImpl::CStatus(QNetworkReply::ContentConflictError, m_LockFailure.m_StatusCode,
                               m_LockFailure.m_Method, {},
                               QStringLiteral("locked too long by another writer"))));
    });
}

void CWebDAV2::createDeleteGraph()
{
    auto* stage = new CWebDavDeleteStage(eSourcePath, this, getContext(), getStateMachine());
    wire3(stage, successState(), failState(), failState());
    m_InitialStates.insert(eDelete, stage);
}

void CWebDAV2::createUploadBlobGraph()
{
    QStateMachine* machine = getStateMachine();
    CTransferRequestContext* context = getContext();
    auto* checkFolder = new CWebDavCheckFolderStage(eSourcePath, 2, this, context, machine);
    auto* deleteTemporary = new CWebDavDeleteStage(eSourcePath, this, context, machine);
    auto* deleteTarget = new CWebDavDeleteStage(eTargetPath, this, context, machine);
    auto* put = new CWebDavPut(client(), context, machine, eSourcePath);
    auto* wait = new CWebDavSleepStage(1000, machine);
    auto* move = new CWebDavMove(client(), context, machine);
    auto* check = new CWebDavCheckUploadStage(eTargetPath, this, context, machine);

    wire3(checkFolder, deleteTemporary, failState(), failState());
    wire(checkFolder, SIGNAL(created()), put);
    wire3(deleteTemporary, deleteTarget, failState(), failState());
    wire3(deleteTarget, put, failState(), failState());
    wire3(put, wait, checkFolder, failState());
    addForeignLockWait(put);
    wire3(wait, move, failState(), failState());
    wire3(move, check, deleteTemporary, failState());
    addForeignLockWait(move);
    wire3(check, successState(), deleteTemporary, failState());
    m_InitialStates.insert(eUploadBlob, checkFolder);
}

void CWebDAV2::createUploadMessageGraph()
{
    QStateMachine* machine = getStateMachine();
    CTransferRequestContext* context = getContext();
    auto* put = new CWebDavPut(client(), context, machine, eSourcePath);
    auto* wait = new CWebDavSleepStage(1000, machine);
    auto* lock = new CWebDavLock(client(), context, machine, &m_Locks);
    auto* move = new CWebDavMove(client(), context, machine, &m_Locks);
    auto* findFreeSlot = new CWebDavEndOfLogStage(eTargetPath, this, context, machine);
    auto* check = new CWebDavCheckUploadStage(eTargetPath, this, context, machine);
    auto* checkTargetFolder = new CWebDavCheckFolderStage(eTargetPath, 2, this, context, machine);
    auto* deleteTemporary = new CWebDavDeleteStage(eSourcePath, this, context, machine);
    auto* cleanup = new CWebDavDeleteStage(eSourcePath, this, context, machine);
    // Each way out of the locked part gives the locks back first.
    auto* unlockThenFindFreeSlot = new CWebDavUnlock(client(), context, machine, &m_Locks);
    auto* unlockThenSuccess = new CWebDavUnlock(client(), context, machine, &m_Locks);
    auto* unlockThenCheckFolder = new CWebDavUnlock(client(), context, machine, &m_Locks);
    auto* unlockThenCleanup = new CWebDavUnlock(client(), context, machine, &m_Locks);
    auto* unlockThenLock = new CWebDavUnlock(client(), context, machine, &m_Locks);
    // A message that went into a hole is written again at the log's end:
    // members take a message in once, by its ID.
    auto* checkAtEnd = new CWebDavCheckWrittenAtEnd(client(), context, machine, &m_Locks);
    auto* unlockThenWriteAgain = new CWebDavUnlock(client(), context, machine, &m_Locks);

    // A PUT refused where the target came from the known end (typically a
    // 409: its page folder is not there, a log made again under its name)
    // goes back to the stored position first, rather than making a page
    // folder far behind the log's start.
    auto* fallBack = new CWebDavFallBack(client(), context, machine, &m_Locks);
    wire3(put, wait, fallBack, cleanup);
    addForeignLockWait(put);
    wire3(fallBack, put, checkTargetFolder, cleanup);
    // A slot behind the target means the log goes on there: the target is
    // a hole that readers may have passed, so the writer goes on to the
    // log's end.
    auto* lookBehindTarget = new CWebDavLookBehindMissing(client(), context, machine, eTargetPath);
    wire3(wait, lookBehindTarget, cleanup, failState());
    wire3(lookBehindTarget, findFreeSlot, lock, lock);
    wire(lookBehindTarget, SIGNAL(notFound()), lock);
    // Without locks, the first MOVE of a burst comes after a listing of the
    // page: no check after it tells a hole there.
    auto* beforeMove = new CWebDavListBeforeMove(client(), context, machine, &m_Locks);
    wire3(lock, beforeMove, lock, unlockThenCleanup);
    wireAll(beforeMove, move);
    wire(beforeMove, SIGNAL(listFirst()), findFreeSlot);
    addForeignLockWait(lock);
    wire3(move, check, unlockThenFindFreeSlot, unlockThenCleanup);
    addForeignLockWait(move);
    wire(move, SIGNAL(locksLapsed()), unlockThenLock);
    wireAll(unlockThenLock, lock);
    wireAll(unlockThenFindFreeSlot, findFreeSlot);
    wire3(findFreeSlot, lock, checkTargetFolder, cleanup);
    wire3(check, checkAtEnd, unlockThenCheckFolder, unlockThenCleanup);
    wire3(checkAtEnd, unlockThenSuccess, unlockThenSuccess, unlockThenSuccess);
    addForeignLockWait(checkAtEnd);
    wire(checkAtEnd, SIGNAL(goesOnBehind()), unlockThenWriteAgain);
    wireAll(unlockThenWriteAgain, put);
    wireAll(unlockThenSuccess, successState());
    wireAll(unlockThenCheckFolder, checkTargetFolder);
    wire3(checkTargetFolder, deleteTemporary, cleanup, cleanup);
    wire(checkTargetFolder, SIGNAL(created()), put);
    wire3(deleteTemporary, put, checkTargetFolder, cleanup);
    wireAll(unlockThenCleanup, cleanup);
    wireAll(cleanup, failState());
    m_InitialStates.insert(eUploadMessage, put);

    // Whether the temporary is still on the server when the request ends.
    const auto temporaryIs = [this](bool left) { return [this, left] { m_TemporaryLeft = left; }; };
    connect(put, &CProtocolTransferStep::succeeded, this, temporaryIs(true));
    connect(move, &CProtocolTransferStep::succeeded, this, temporaryIs(false));
    connect(deleteTemporary, &CProtocolTransferStage::succeeded, this, temporaryIs(false));
    connect(cleanup, &CProtocolTransferStage::succeeded, this, temporaryIs(false));
}

void CWebDAV2::createDirectoryGraph()
{
    QStateMachine* machine = getStateMachine();
    auto* exists = new CWebDavExists(client(), getContext(), machine, eSourcePath);
    auto* mkcol = new CWebDavMkCol(client(), getContext(), machine, eSourcePath, 0);
    wire3(exists, successState(), exists, failState());
    wire(exists, SIGNAL(notFound()), mkcol);
    addForeignLockWait(exists);
    wire3(mkcol, successState(), failState(), failState());
    addForeignLockWait(mkcol);
    m_InitialStates.insert(eCreateDirectory, exists);
}

void CWebDAV2::createMoveGraph()
{
    auto* move = new CWebDavMove(client(), getContext(), getStateMachine());
    wire3(move, successState(), failState(), failState());
    addForeignLockWait(move);
    m_InitialStates.insert(eMove, move);
}

void CWebDAV2::createSpaceGraph()
{
    QStateMachine* machine = getStateMachine();
    auto* space = new CWebDavMkCol(client(), getContext(), machine, eSourcePath, 1);
    auto* log = new CWebDavMkCol(client(), getContext(), machine, eSourcePath, 0);
    auto* data = new CWebDavMkCol(client(), getContext(), machine, eTargetPath, 0);
    wire3(space, log, failState(), failState());
    wire3(log, data, failState(), failState());
    wire3(data, successState(), failState(), failState());
    m_InitialStates.insert(eCreateSpace, space);
}

void CWebDAV2::createDownloadMessagesGraph()
{
    QStateMachine* machine = getStateMachine();
    QList<CWebDavDownloadOneMessage*> runs;
    for (unsigned int k = 0; k < 10; ++k)
        runs.append(new CWebDavDownloadOneMessage(client(), getContext(), machine, k, &m_LogPage));
    // The page is listed once its first file came: only the slots it names
    // are read on, and what came for the first is judged by it too.
    auto* list = new CWebDavListLogPage(client(), getContext(), machine, &m_LogPage);
    // A missing first slot with nothing behind it in its page: the log may
    // go on in the next page (the page's last slots deleted).
    auto* listNext = new CWebDavListNextLogPage(client(), getContext(), machine, &m_LogPage);
    wire3(list, listNext, listNext, failState());
    wire3(listNext, runs.at(1), runs.at(1), failState());
    // The end of a quiet log costs a small look: at the page folder's
    // stamp, and the page is listed only when it changed; on a server
    // whose folders give none, at a slot behind the missing one, and the
    // page is listed only when something is there.
    auto* lookAtPage = new CWebDavLookAtLogPage(client(), getContext(), machine, &m_LogPage);
    auto* lookBehind = new CWebDavLookBehindMissing(client(), getContext(), machine, eSourcePath, &m_LogPage);
    // The page folder gone while the next page is there: a page deleted
    // whole, which the listings of both pages show.
    auto* lookAtNextPage = new CWebDavLookAtLogPage(client(), getContext(), machine, &m_LogPage, 1);
    wire(runs.first(), SIGNAL(firstMissing()), lookAtPage);
    wire3(lookAtPage, list, failState(), failState());
    wire(lookAtPage, SIGNAL(notFound()), failState());
    wire(lookAtPage, SIGNAL(pageAbsent()), lookAtNextPage);
    wire3(lookAtNextPage, list, failState(), failState());
    wire(lookAtNextPage, SIGNAL(notFound()), failState());
    wire(lookAtPage, SIGNAL(noStamp()), lookBehind);
    wire3(lookBehind, list, failState(), failState());
    wire(lookBehind, SIGNAL(notFound()), failState());
    for (int k = 0; k < runs.size(); ++k) {
        CWebDavDownloadOneMessage* run = runs.at(k);
        QAbstractState* next = k == 0                ? static_cast<QAbstractState*>(list)
                               : k + 1 < runs.size() ? static_cast<QAbstractState*>(runs.at(k + 1))
                                                     : successState();
        // A missing first file is no download, unless the download looks
        // past it (it then goes on to the listing); a missing later one
        // ends it.
        wire3(run, next, k == 0 ? failState() : successState(), failState());
        wire(run, SIGNAL(ended()), successState());
    }
    m_InitialStates.insert(eDownloadMessages, runs.first());
}

void CWebDAV2::initRequest(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                           QIODevice* device, ERequestType type)
{
    if (!m_Locks.m_Held.isEmpty())
        KL_WARNING << "locks left from the last request:" << m_Locks.m_Held.size();
    m_Locks.clear();
    m_LockedTooLong = false;
    m_TemporaryLeft = false;
    init(url, source, target, device, m_InitialStates.value(type), 0);
}

void CWebDAV2::initRequest(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                           const QByteArray& data, ERequestType type)
{
    m_Locks.clear();
    m_LockedTooLong = false;
    m_TemporaryLeft = false;
    init(url, source, target, data, m_InitialStates.value(type), 0);
}

void CWebDAV2::uploadBlob(QIODevice* src, const CTransferUrl& dest)
{
    if (!src)
        klPrintAssert("src", __FILE__, __LINE__);
    else if (!src->isOpen())
        klPrintAssert("src->isOpen()", __FILE__, __LINE__);
    else if (src->isSequential())
        klPrintAssert("!src->isSequential()", __FILE__, __LINE__);
    if (dest.getPath().isDir())
        klPrintAssert("!dest.getPath().endsWithSlash()", __FILE__, __LINE__);
    initRequest(dest, withPartSuffix(dest.getPath()), dest.getPath(), src, eUploadBlob);
}

void CWebDAV2::uploadBlob(const QByteArray& src, const CTransferUrl& dest)
{
    if (src.isEmpty())
        klPrintAssert("src.length()", __FILE__, __LINE__);
    if (dest.getPath().isDir())
        klPrintAssert("!dest.getPath().endsWithSlash()", __FILE__, __LINE__);
    initRequest(dest, withPartSuffix(dest.getPath()), dest.getPath(), src, eUploadBlob);
}

void CWebDAV2::uploadMessage(QIODevice* src, const CTransferUrl& dest, const CTransferUrl& temp,
                             unsigned int logPageSize)
{
    if (!src)
        klPrintAssert("src", __FILE__, __LINE__);
    else if (!src->isOpen())
        klPrintAssert("src->isOpen()", __FILE__, __LINE__);
    else if (src->isSequential())
        klPrintAssert("!src->isSequential()", __FILE__, __LINE__);
    if (dest.getPath().isDir())
        klPrintAssert("!dest.getPath().endsWithSlash()", __FILE__, __LINE__);
    initRequest(dest, temp.getPath(), dest.getPath(), src, eUploadMessage);
    getContext()->setLogPageSize(int(logPageSize));
}

void CWebDAV2::uploadMessage(const QByteArray& src, const CTransferUrl& dest, const CTransferUrl& temp,
                             unsigned int logPageSize, bool checkEnd, const CTransferUrl& fallbackDest,
                             const CTransferUrl& fallbackTemp)
{
    if (src.isEmpty())
        klPrintAssert("src.length()", __FILE__, __LINE__);
    if (dest.getPath().isDir())
        klPrintAssert("!dest.getPath().endsWithSlash()", __FILE__, __LINE__);
    initRequest(dest, temp.getPath(), dest.getPath(), src, eUploadMessage);
    m_Locks.m_EndChecked = !checkEnd;
    if (!fallbackDest.getPath().isEmpty() && fallbackDest.getPath() != dest.getPath()) {
        m_Locks.m_FallbackTarget = fallbackDest.getPath();
        m_Locks.m_FallbackSource = fallbackTemp.getPath();
    }
    getContext()->setLogPageSize(int(logPageSize));
}

void CWebDAV2::downloadMessages(const CTransferUrl& src, QIODevice* dest, unsigned int logPageSize,
                                bool lookPastMissing, bool smallLook, unsigned int lookDistance,
                                const std::function<bool(const CDavLogState::CFolderStamp&)>& stampListing,
                                bool checkNextPage, bool lookPastAbsentPage, bool stampsUnproven,
                                bool stampOfNextPage)
{
    if (src.getPath().isDir())
        klPrintAssert("!src.getPath().endsWithSlash()", __FILE__, __LINE__);
    if (src.getPath().isEmpty())
        klPrintAssert("src.getPath().size()", __FILE__, __LINE__);
    if (!dest || !dest->isOpen())
        klPrintAssert("dest->isOpen()", __FILE__, __LINE__);
    else if (dest->isSequential())
        klPrintAssert("!dest->isSequential()", __FILE__, __LINE__);
    m_LogPage.clear();
    m_LogPage.m_LookPastMissing = lookPastMissing;
    m_LogPage.m_SmallLook = smallLook;
    m_LogPage.m_LookDistance = qMax(1u, lookDistance);
    m_LogPage.m_StampListing = stampListing;
    m_LogPage.m_CheckNextPage = checkNextPage;
    m_LogPage.m_LookPastAbsentPage = lookPastAbsentPage;
    m_LogPage.m_StampsUnproven = stampsUnproven;
    m_LogPage.m_StampOfNextPage = stampOfNextPage;
    initRequest(src, src.getPath(), CTransferPath(), dest, eDownloadMessages);
    getContext()->setLogPageSize(int(logPageSize));
}

void CWebDAV2::downloadOneSlot(const CTransferUrl& src, QIODevice* dest, unsigned int logPageSize)
{
    if (!dest || !dest->isOpen() || dest->isSequential())
        klPrintAssert("dest->isOpen() && !dest->isSequential()", __FILE__, __LINE__);
    m_LogPage.clear();
    m_LogPage.m_OneSlot = true;
    m_LogPage.m_SmallLook = false;
    initRequest(src, src.getPath(), CTransferPath(), dest, eDownloadMessages);
    getContext()->setLogPageSize(int(logPageSize));
}

void CWebDAV2::move(const CTransferUrl& src, const CTransferUrl& dest)
{
    initRequest(src, src.getPath(), dest.getPath(), static_cast<QIODevice*>(nullptr), eMove);
}

void CWebDAV2::del(const CTransferUrl& url)
{
    initRequest(url, url.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), eDelete);
}

void CWebDAV2::createDirectory(const CTransferUrl& url)
{
    if (!url.getPath().isDir())
        klPrintAssert("url.getPath().endsWithSlash()", __FILE__, __LINE__);
    initRequest(url, url.getPath(), CTransferPath(), static_cast<QIODevice*>(nullptr), eCreateDirectory);
}

void CWebDAV2::createSpace(const CTransferUrl& url)
{
    CTransferPath folder = url.getPath();
    folder.setIsDir(true);
    CTransferPath log = folder;
    log.appendDir(CTransferPath(QStringLiteral("log/")));
    CTransferPath data = folder;
    data.appendDir(CTransferPath(QStringLiteral("data/")));
    initRequest(url, log, data, static_cast<QIODevice*>(nullptr), eCreateSpace);
}
