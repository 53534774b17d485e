#include "transfer/CDAV2.h"

#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBSpaceMeta.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CDavLogState.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTempFileHandler.h"
#include "transfer/CWebDAV2.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryFile>

#include <atomic>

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

// ---- what is known of each log ----

namespace {

QMutex& agesMutex()
{
    static QMutex mutex;
    return mutex;
}

// One object per log (its folder's URL without user information).
QHash<QString, CDavLogState>& logStates()
{
    static QHash<QString, CDavLogState> states;
    return states;
}

// Far more logs than a process ever reads; past it all is forgotten (and
// waited for once more).
constexpr int kMaxLogsRemembered = 1024;

// Under agesMutex().
CDavLogState& logState(const QString& logKey)
{
    QHash<QString, CDavLogState>& states = logStates();
    if (!states.contains(logKey) && states.size() >= kMaxLogsRemembered)
        states.clear();
    return states[logKey];
}

std::atomic<qint64>& writeWindow()
{
    static std::atomic<qint64> window{CDavSlotAges::s_WriteWindowMs};
    return window;
}

std::atomic<qint64 (*)()>& slotClock()
{
    static std::atomic<qint64 (*)()> clock{nullptr};
    return clock;
}

qint64 steadyMs()
{
    if (qint64 (*clock)() = slotClock().load())
        return clock();
    static QElapsedTimer* timer = [] {
        auto* t = new QElapsedTimer;
        t->start();
        return t;
    }();
    return timer->elapsed();
}

} // namespace

qint64 CDavSlotAges::writeWindowMs()
{
    return writeWindow().load();
}

void CDavSlotAges::setWriteWindowMs(qint64 ms)
{
    writeWindow().store(ms);
}

void CDavSlotAges::setClock(qint64 (*clock)())
{
    slotClock().store(clock);
}

void CDavSlotAges::forget()
{
    QMutexLocker locker(&agesMutex());
    logStates().clear();
}

void CDavSlotAges::withLog(const QString& logKey, const std::function<void(CDavLogState&)>& use)
{
    QMutexLocker locker(&agesMutex());
    use(logState(logKey));
}

// ---- protocol ----

namespace {

// The address of one slot of the page that `first` names a slot of.
CTransferUrl slotUrl(const CTransferUrl& first, qint64 slot)
{
    CTransferUrl url = first;
    CTransferPath path = url.getPath();
    path.lastRef() = QStringLiteral("%1M").arg(slot);
    url.setPath(CTransferPath(path.toString()));
    return url;
}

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
    // The machine goes first: a running request ends without its steps
    // going on, while the files it reads and writes are still open.
    delete m_WebDAV;
    m_WebDAV = nullptr;
    if (m_File) {
        m_File->close();
        delete m_File;
        m_File = nullptr;
    }
    delete m_GetLogBuffer;
    m_GetLogBuffer = nullptr;
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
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

bool CDAV2::openLookAheadBuffer()
{
    CTempFileHandler* handler = CTempFileHandler::instance();
    m_LookAheadBuffer = handler ? handler->newTempFile() : nullptr;
    if (m_LookAheadBuffer && m_LookAheadBuffer->open())
        return true;
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    return false;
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
    m_Judged.clear();
    m_PassedListed = false;
    m_LookingAhead = false;
    m_LookedAhead = false;
    m_Rereading = false;
    m_GivenUpRead = -1;
    m_FarRead = -1;
    m_FarChecked = false;
    m_FarResults.clear();
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    return true;
}

void CDAV2::adoptLogBuffer(QTemporaryFile* buffer)
{
    if (buffer == m_GetLogBuffer)
        return;
    delete m_GetLogBuffer;
    m_GetLogBuffer = buffer;
    m_StartPos = 0;
    m_Judged.clear();
    m_LogKey.clear();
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
    const CTransferUrl first =
        NDAVLayout::createLogUrl(spaceUrl, webdavPos->getLogPage(), webdavPos->getLogOffset(), type);
    CTransferUrl page = first;
    page.setPath(first.getPath().parent());
    m_PageKey = page.getUrl().toString(QUrl::RemoveUserInfo);
    CTransferUrl log = page;
    log.setPath(page.getPath().parent());
    m_LogKey = log.getUrl().toString(QUrl::RemoveUserInfo);
    CTransferUrl nextPage = NDAVLayout::createLogUrl(spaceUrl, webdavPos->getLogPage() + 1, 0, type);
    nextPage.setPath(nextPage.getPath().parent());
    m_NextPageKey = nextPage.getUrl().toString(QUrl::RemoveUserInfo);
    m_FirstSlot = webdavPos->getLogOffset();
    m_PageSize = webdavPos->getPageSize();
    m_FirstUrl = first;
    m_SpaceUrl = spaceUrl;
    warnAboutClearCredentials(spaceUrl);
    // A slot given up is read again now and then, before the download.
    qint64 due = -1;
    if (m_Space) {
        loadGivenUp();
        const qint64 now = steadyMs();
        withLogState([&](CDavLogState& state) { due = state.givenUpDue(now); });
    }
    if (due >= 0) {
        if (openLookAheadBuffer()) {
            m_GivenUpRead = due;
            m_WebDAV->downloadOneSlot(
                NDAVLayout::createLogUrl(spaceUrl, due / m_PageSize, due % m_PageSize, type), m_LookAheadBuffer,
                unsigned(m_PageSize));
            return;
        }
    }
    startLogDownload();
}

void CDAV2::startLogDownload()
{
    CDavLogState::ELook look = CDavLogState::eSmallLook;
    const qint64 now = steadyMs();
    bool stampLook = false;
    bool checkNextPage = false;
    bool pastAbsentPage = false;
    bool stampsUnproven = false;
    CDavLogState::ELookAt lookAt = CDavLogState::eAtOwnPage;
    CDavSlotAges::withLog(m_LogKey, [&](CDavLogState& state) {
        look = state.lookPastMissing(slotKey(m_FirstSlot), m_StartPos, now, CDavSlotAges::writeWindowMs());
        m_BlindLook = state.isBlindLook(slotKey(m_FirstSlot), m_StartPos, now, CDavSlotAges::writeWindowMs());
        m_LookDistance = look == CDavLogState::eSmallLook
                             ? state.lookDistance(slotKey(m_FirstSlot), m_PageSize - m_FirstSlot)
                             : 0;
        m_ScheduledLook = look == CDavLogState::eSmallLook && state.looksAtStamps();
        lookAt = state.stampLookAt(slotKey(m_FirstSlot), m_PageKey, m_FirstSlot, m_PageSize);
        stampLook = m_ScheduledLook && lookAt != CDavLogState::eAtSlot;
        checkNextPage = !state.nextPageChecked(m_PageKey);
        pastAbsentPage = stampLook && lookAt == CDavLogState::eAtOwnPage &&
                         state.looksPastAbsentPage(m_PageKey, m_FirstSlot);
        stampsUnproven = !state.stampsProven();
    });
    m_StampOfNextPage = stampLook && lookAt == CDavLogState::eAtNextPage;
    // Whether the page folder's stamp (the next page's at a page's last
    // slot), as the look saw it, has the page listed: asked while the
    // request runs.
    std::function<bool(const CDavLogState::CFolderStamp&)> stampListing;
    if (stampLook) {
        const QString logKey = m_LogKey;
        const QString folderKey = m_StampOfNextPage ? m_NextPageKey : m_PageKey;
        // Any slot the next page was last seen to name is behind the
        // reader's.
        const qint64 slot = m_StampOfNextPage ? -1 : m_FirstSlot;
        stampListing = [logKey, folderKey, slot](const CDavLogState::CFolderStamp& seen) {
            bool list = true;
            CDavSlotAges::withLog(logKey, [&](CDavLogState& state) {
                list = state.stampCallsForListing(folderKey, slot, seen, steadyMs());
            });
            return list;
        };
    }
    m_WebDAV->downloadMessages(m_FirstUrl, m_GetLogBuffer, unsigned(m_PageSize),
                               look == CDavLogState::eListPage, look != CDavLogState::eNoLook,
                               unsigned(qMax(qint64(1), m_LookDistance)), stampListing, checkNextPage,
                               pastAbsentPage, stampsUnproven, m_StampOfNextPage);
}

void CDAV2::putLog(const QByteArray& globalID, const QByteArray& data, const CTransferUrl& spaceUrl,
                   const QSharedPointer<CLogPos>& position, CTransferTypes::Type type)
{
    initRequest(ATransfer::ePutLog);
    // Set once the write is under way: a refused one notes nothing.
    m_PutLogKey.clear();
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
    // Never below the last slot the log is known to hold: the readers may
    // have passed a hole there, and would never read the message.
    CDAVLogPos start = *webdavPos;
    CTransferUrl log = NDAVLayout::createLogUrl(spaceUrl, 0, 0, type);
    log.setPath(log.getPath().parent().parent());
    m_PutLogKey = log.getUrl().toString(QUrl::RemoveUserInfo);
    m_PutPageSize = webdavPos->getPageSize();
    bool checkEnd = true;
    m_PutGlobalID = QString::fromLatin1(globalID);
    qint64 temporaryPage = -1;
    CDavSlotAges::withLog(m_PutLogKey, [&](CDavLogState& state) {
        if (state.knownEnd() >= start.getContinuousLogPosition())
            start = CDAVLogPos(state.knownEnd() + 1, webdavPos->getPageSize());
        checkEnd = state.needsEndCheck(start.getContinuousLogPosition(), steadyMs(), CDavSlotAges::writeWindowMs());
        temporaryPage = state.temporaryLeftIn(m_PutGlobalID);
    });
    const auto temporaryIn = [&](qint64 page) {
        CTransferUrl url = NDAVLayout::createLogUrl(spaceUrl, page, 0, type);
        CTransferPath path = url.getPath();
        path.lastRef() = m_PutGlobalID;
        url.setPath(CTransferPath(path.toString()));
        return url;
    };
    // A target behind the stored position comes from what this process
    // knew of the log's end. Should the PUT into its page folder be refused
    // (the folder missing: that end is gone, a Space made again under its
    // name), the message goes to the stored position, as without that
    // knowledge, and the knowledge is dropped.
    CTransferUrl fallbackTarget;
    CTransferUrl fallbackTemporary;
    m_PutFallbackPage = -1;
    if (start.getContinuousLogPosition() != webdavPos->getContinuousLogPosition()) {
        fallbackTarget =
            NDAVLayout::createLogUrl(spaceUrl, webdavPos->getLogPage(), webdavPos->getLogOffset(), type);
        m_PutFallbackPage = temporaryPage >= 0 && temporaryPage <= webdavPos->getLogPage() ? temporaryPage
                                                                                            : webdavPos->getLogPage();
        fallbackTemporary = temporaryIn(m_PutFallbackPage);
    }
    const CTransferUrl target = NDAVLayout::createLogUrl(spaceUrl, start.getLogPage(), start.getLogOffset(), type);
    // The temporary lies in the target's page folder, or where an earlier
    // write of this message may have left it: never in a later page than
    // the target's, as writers lock the lower folder first.
    if (temporaryPage < 0 || temporaryPage > start.getLogPage())
        temporaryPage = start.getLogPage();
    m_PutTemporaryPage = temporaryPage;
    const CTransferUrl temporary = temporaryIn(temporaryPage);
    warnAboutClearCredentials(spaceUrl);
    m_WebDAV->uploadMessage(message, target, temporary, unsigned(webdavPos->getPageSize()), checkEnd,
                            fallbackTarget, fallbackTemporary);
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
    m_CreatedSpaceUrl = spaceUrl;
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
    if (m_Job == ATransfer::ePutLog && !m_PutLogKey.isEmpty()) {
        const bool written = !error && !result.hasError();
        const bool left = m_WebDAV->mayHaveLeftTemporary();
        if (left)
            KL_WARNING << "the temporary of a log message may be left, taken by its next write:"
                       << m_WebDAV->getContext()->url(CHttpProtocol::eSourcePath).toLogString();
        // The slot written is the log's end as far as this process knows.
        const quint64 both = NDAVLayout::getLogMessageNumber(m_WebDAV->getContext()->url(CHttpProtocol::eTargetPath));
        const bool fellBack = m_WebDAV->fellBack();
        CDavSlotAges::withLog(m_PutLogKey, [&](CDavLogState& state) {
            // The known end the target came from is gone with its page.
            if (fellBack)
                state.forgetLog();
            if (left)
                state.noteTemporaryLeft(m_PutGlobalID, fellBack ? m_PutFallbackPage : m_PutTemporaryPage);
            else
                state.forgetTemporary(m_PutGlobalID);
            if (written)
                state.noteWritten(qint64(both & 0xFFFFFFFFu) * m_PutPageSize + qint64(both >> 32), steadyMs());
        });
    }
    if (m_Job == ATransfer::eCreateSpace && !error && !result.hasError()) {
        // A Space made under the name of one deleted in this run starts a
        // new log: nothing known of the old one holds for it.
        for (const CTransferTypes::Type type :
             {CTransferTypes::DB_TRANSFERIN_MESSAGE, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE}) {
            CTransferUrl log = NDAVLayout::createLogUrl(m_CreatedSpaceUrl, 0, 0, type);
            log.setPath(log.getPath().parent().parent());
            CDavSlotAges::withLog(log.getUrl().toString(QUrl::RemoveUserInfo),
                                  [](CDavLogState& state) { state.forgetLog(); });
        }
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

void CDAV2::givenUpReadFinished(const QList<ATransfer>& results)
{
    const qint64 position = m_GivenUpRead;
    m_GivenUpRead = -1;
    QByteArray raw;
    bool came = false;
    if (m_LookAheadBuffer && m_LookAheadBuffer->seek(0) && m_LookAheadBuffer->size() > 0) {
        QDataStream stream(m_LookAheadBuffer);
        stream >> raw;
        came = stream.status() == QDataStream::Ok;
    }
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    // A missing slot leaves an empty record.
    const ATransfer& last = results.last();
    const bool gone = last.getStatus().m_Method == QLatin1String("GET") &&
                      last.getStatus().m_Error == QNetworkReply::ContentNotFoundError;
    came = came && !gone && !raw.isEmpty();
    bool done = gone;
    CDavLogMessage message;
    if (came && message.fill(raw, unsigned(position), false) &&
        openWithSpaceKey(message.m_Data, message.m_GlobalID) == CMessageCrypter::OK) {
        // A message after all: taken in as any other unless it is a copy
        // of one taken in before; the log position stays where it is.
        done = true;
        if (vouches(message, position)) {
            KL_WARNING << "log slot" << position << "given up before holds a message now; it is taken in"
                       << m_FirstUrl.toLogString();
            done = insertMessageAt(message.m_GlobalID, QString::number(position), message.m_Data);
        }
    }
    if (gone)
        KL_LOG << "log slot" << position << "given up before is gone from the server; no longer read";
    withLogState([&](CDavLogState& state) { state.noteGivenUpRead(position, done, steadyMs()); });
    storeGivenUp();
    startLogDownload();
}

qint64 CDAV2::firstFarName(bool& junkAtOnce) const
{
    const CWebDavLogPage& page = m_WebDAV->logPage();
    const qint64 pageStart = m_StartPos - m_FirstSlot;
    qint64 previous = m_StartPos - 1;
    qint64 far = -1;
    junkAtOnce = false;
    withLogState([&](CDavLogState& state) {
        const auto scan = [&](const QMap<unsigned int, CWebDavLogPage::CEntry>& entries, qint64 base,
                              unsigned int from) {
            for (auto it = entries.lowerBound(from); it != entries.constEnd() && far < 0; ++it) {
                const qint64 position = base + qint64(it.key());
                if (position - previous - 1 > CDavLogState::s_FarGap && !state.farNameJudged(position)) {
                    far = position;
                    junkAtOnce = it->m_Folder || it->m_Size > CDavLogMessage::s_MaxFileBytes;
                    return;
                }
                if (!state.isFarJunk(position))
                    previous = position;
            }
        };
        scan(page.m_Entries, pageStart, unsigned(m_FirstSlot));
        if (far < 0)
            scan(page.m_NextPageEntries, pageStart + m_PageSize, 0);
    });
    return far;
}

bool CDAV2::startFarCheck(const QList<ATransfer>& results)
{
    m_FarChecked = true;
    const CWebDavLogPage& page = m_WebDAV->logPage();
    if (!m_Space || m_LogKey.isEmpty() || (!page.m_Listed && page.m_NextPageEntries.isEmpty()))
        return false;
    bool junkAtOnce = false;
    qint64 far = firstFarName(junkAtOnce);
    // A folder, or a file too large for any message, needs no read.
    while (far >= 0 && junkAtOnce) {
        withLogState([&](CDavLogState& state) { state.noteFarName(far, true); });
        KL_WARNING << "a folder or large file named like log slot" << far
                   << "far past the log holds no message: it moves neither writers nor readers"
                   << m_FirstUrl.toLogString();
        dropFarName(far);
        far = firstFarName(junkAtOnce);
    }
    if (far < 0)
        return false;
    if (!openLookAheadBuffer())
        return false;
    m_FarRead = far;
    m_FarResults = results;
    m_WebDAV->downloadOneSlot(NDAVLayout::createLogUrl(m_SpaceUrl, far / m_PageSize, far % m_PageSize, m_LogType),
                              m_LookAheadBuffer, unsigned(m_PageSize));
    return true;
}

void CDAV2::farCheckFinished()
{
    const qint64 position = m_FarRead;
    m_FarRead = -1;
    QByteArray raw;
    if (m_LookAheadBuffer && m_LookAheadBuffer->seek(0) && m_LookAheadBuffer->size() > 0) {
        QDataStream stream(m_LookAheadBuffer);
        stream >> raw;
        if (stream.status() != QDataStream::Ok)
            raw.clear();
    }
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    // Only a message that opens with the Space's key, and is no copy of
    // one taken in, says the log goes on there; a failed read says nothing
    // (judged again at the next download).
    const QList<ATransfer> results = m_WebDAV->getLastResults(m_Job);
    const bool answered = !results.isEmpty() && (!results.last().hasError() ||
                                                 results.last().getStatus().m_Error ==
                                                     QNetworkReply::ContentNotFoundError);
    if (answered) {
        CDavLogMessage message;
        const bool real = !raw.isEmpty() && message.fill(raw, unsigned(position), false) && vouches(message, position);
        withLogState([&](CDavLogState& state) { state.noteFarName(position, !real); });
        if (!real) {
            KL_WARNING << "a file named like log slot" << position
                       << "far past the log holds no message: it moves neither writers nor readers"
                       << m_FirstUrl.toLogString();
            dropFarName(position);
        }
    }
    getLogFinished(m_FarResults);
}

void CDAV2::dropFarName(qint64 position)
{
    CWebDavLogPage& page = m_WebDAV->logPageToChange();
    const qint64 pageStart = m_StartPos - m_FirstSlot;
    if (position < pageStart + m_PageSize)
        page.m_Entries.remove(unsigned(position - pageStart));
    else
        page.m_NextPageEntries.remove(unsigned(position - pageStart - m_PageSize));
}

void CDAV2::getLogFinished(const QList<ATransfer>& results)
{
    if (m_GivenUpRead >= 0) {
        givenUpReadFinished(results);
        return;
    }
    if (m_Rereading) {
        rereadFinished();
        return;
    }
    if (m_LookingAhead) {
        lookAheadFinished();
        return;
    }
    if (m_FarRead >= 0) {
        farCheckFinished();
        return;
    }
    if (!m_FarChecked && startFarCheck(results))
        return;
    const CWebDavLogPage& page = m_WebDAV->logPage();
    const unsigned int firstSlot = unsigned(m_FirstSlot);
    ATransfer result = results.last();
    bool fetched = false;
    for (const ATransfer& candidate : results) {
        if (!candidate.hasError() && candidate.getStatus().m_Method == QLatin1String("GET") &&
            candidate.getStatus().m_StatusCode >= 200 && candidate.getStatus().m_StatusCode <= 299) {
            result = candidate;
            fetched = true;
            break;
        }
    }
    const ATransfer& firstAnswer = results.first();
    const bool firstMissing = firstAnswer.getStatus().m_Method == QLatin1String("GET") &&
                              firstAnswer.getStatus().m_Error == QNetworkReply::ContentNotFoundError;
    const qint64 now = steadyMs();
    const bool lookLied = firstMissing && page.m_LookFound && page.m_Listed && !page.namesLookedAt(firstSlot,
                                                                                               unsigned(m_PageSize));
    const bool nextStamp = m_StampOfNextPage;
    const bool namesFromFirst = page.m_Entries.lowerBound(firstSlot) != page.m_Entries.constEnd();
    // The page and the next hold no slot: the log is new or shorter than
    // what was known, when the known end stood there or later.
    const bool pageEmpty =
        firstMissing && !page.m_NamesLost &&
        ((page.m_Listed && page.m_Entries.isEmpty() && page.m_NextPageEntries.isEmpty()) ||
         (page.m_StampLooked && !nextStamp && page.m_StampAnswer == CDavLogState::eFolderAbsent &&
          !page.m_NextFolderFound));
    // A first file too large for a message came as no answer, but is read
    // (as holding none) like one that came, once the listing names it; so
    // is a missing one when the listing names a folder there or later
    // slots, in its page or the next. Else a missing first file is the end
    // of the log.
    const bool judgedByListing =
        page.m_Listed && (!page.m_TooLarge.isEmpty() ||
                          (page.m_Missing.contains(firstSlot) &&
                           (page.namesFolder(firstSlot) || page.goesOnAfter(firstSlot))));
    // The log ends before a message this process's writer put there longer
    // than a write takes ago: the answers are older than that write (a
    // cache on the way replaying them). The Space says so rather than "OK"
    // while nothing comes, and what is known of the log stays (an empty
    // page in such answers is no log made again).
    qint64 ownWritten = -1;
    qint64 ownWrittenAgo = 0;
    withLogState([&](CDavLogState& state) {
        ownWritten = state.lastWritten();
        ownWrittenAgo = now - state.lastWrittenMs();
    });
    const qint64 pageStart = m_StartPos - m_FirstSlot;
    // In the page, or in the next when that was listed too.
    const bool ownNotListed =
        page.m_Listed && ownWritten >= m_StartPos &&
        ((ownWritten < pageStart + m_PageSize && !page.m_Entries.contains(unsigned(ownWritten - pageStart))) ||
         (page.m_NextListed && ownWritten >= pageStart + m_PageSize && ownWritten < pageStart + 2 * m_PageSize &&
          !page.m_NextPageEntries.contains(unsigned(ownWritten - pageStart - m_PageSize))));
    const bool stale = !fetched && firstMissing && !judgedByListing && ownWritten >= 0 &&
                       ownWrittenAgo > CDavSlotAges::writeWindowMs() &&
                       (ownWritten == m_StartPos || ownNotListed);
    withLogState([&](CDavLogState& state) {
        if (pageEmpty && !stale && state.noteEmptyPage(m_StartPos - m_FirstSlot, now, CDavSlotAges::writeWindowMs()))
            KL_LOG << "the log holds less than was known of it; what was known is dropped" << m_FirstUrl.toLogString();
        if (!firstMissing && fetched)
            state.noteRead(m_StartPos);
        if (firstMissing && m_ScheduledLook)
            state.noteStampLookTaken(slotKey(firstSlot));
        if (firstMissing) {
            state.noteMissing(slotKey(firstSlot), now);
            // The hourly listing is spent only on a slot that was missing.
            if (m_BlindLook)
                state.spendBlindLook(now);
            // Nothing at the look's slot: the next one goes further.
            if (page.m_SlotLooked && m_LookDistance > 0 && !page.m_LookFound)
                state.noteLookFoundNothing(slotKey(firstSlot), m_LookDistance, m_PageSize - m_FirstSlot);
        }
        // What the page folders' stamps said, for the next looks.
        const bool useful = state.looksAtStamps();
        const bool lookListed = firstMissing && page.m_StampLooked && page.m_Listed && !nextStamp;
        const qint64 lastNamed = page.m_Entries.isEmpty() ? -1 : qint64(page.m_Entries.lastKey());
        const qint64 nextLastNamed = page.m_NextPageEntries.isEmpty() ? -1 : qint64(page.m_NextPageEntries.lastKey());
        const bool foundNothing = !namesFromFirst && page.m_NextPageEntries.isEmpty();
        if (firstMissing && page.m_StampLooked && nextStamp)
            state.noteStampLook(m_NextPageKey, page.m_StampAnswer, page.m_SeenStamp, page.m_Listed, nextLastNamed,
                                m_StartPos, now, foundNothing);
        else if (firstMissing && page.m_StampLooked)
            state.noteStampLook(m_PageKey, page.m_StampAnswer, page.m_SeenStamp, page.m_Listed, lastNamed, m_StartPos,
                                now, foundNothing);
        if (firstMissing && page.m_StampLooked && !nextStamp && page.m_StampAnswer == CDavLogState::eFolderAbsent)
            state.noteAbsentPage(m_PageKey, page.m_NextFolderLooked);
        if (page.m_Listed)
            state.noteFolderTimes(page.m_ListedStamp.m_Modified, page.oldestEntryTime(), page.newestEntryTime());
        if (page.m_Listed && !lookListed)
            state.noteListedStamp(m_PageKey, page.m_ListedStamp, lastNamed, m_StartPos, !firstMissing && fetched,
                                  page.newestEntryTime());
        state.noteListedStamp(m_NextPageKey, page.m_NextListedStamp, nextLastNamed, -1, false);
        if (page.m_NextListed)
            state.noteNextPageChecked(m_PageKey);
        if (useful && !state.looksAtStamps())
            KL_LOG << "the server's page folder stamps do not follow their files; looks at slots from now on"
                   << m_FirstUrl.toLogString();
        if (lookLied) {
            // The small look found a slot the listing does not name (a
            // server that answers for paths it has no file at): its
            // findings cost a listing each, so the log goes back to the
            // hourly listing alone.
            KL_WARNING << "the server's answer to a look past a missing log slot names a slot its listing does not"
                       << m_FirstUrl.toLogString();
            state.distrustSmallLook(now);
        }
    });
    noteWhereLogGoesOn();
    if (!firstMissing && fetched)
        noteHolds(m_StartPos);
    if (!fetched && judgedByListing)
        result = ATransfer::makeNoError(false, m_Job, 200);
    else if (!fetched && firstMissing)
        result = firstAnswer;
    if (stale) {
        const QString text = QStringLiteral("the server's answers do not change: a proxy may be serving old "
                                            "answers (this member's own message at log slot %1 is not in them "
                                            "%2 s after it was written)")
                                 .arg(ownWritten)
                                 .arg(ownWrittenAgo / 1000);
        bool first = false;
        withLogState([&](CDavLogState& state) {
            first = state.noteWaiting(QStringLiteral("stale:") + QString::number(ownWritten));
        });
        if (first)
            KL_WARNING << text << m_FirstUrl.toLogString();
        result = ATransfer::makeProtocolError(
            false, m_Job, ATransfer::eProtocolLogSlotHeld,
            CHTTPImpl::CStatus(QNetworkReply::ContentNotFoundError, 404, QStringLiteral("GET"), {}, text));
    }
    if (result.hasError() || result.getStatus().m_Error == QNetworkReply::ContentNotFoundError) {
        // Nothing passed at this download: a run of passed slots ended.
        logEndedRun();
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
    if (page.m_NamesLost) {
        // The first file came, yet the listing of its page names nothing of
        // it: a server fault the Space shows, rather than a log that seems
        // to end here at every poll.
        emit doRequestFinished(ATransfer::makeNetworkError(
            false, m_Job,
            CHTTPImpl::CStatus(QNetworkReply::ProtocolFailure, 207, QStringLiteral("PROPFIND"), {},
                               QStringLiteral("the server's listing of the log page names none of its files"))));
        return;
    }
    judgeSlots();
    m_PassedListed = page.m_Listed;
    m_LogResult = result;
    if (startReread() || startLookAhead())
        return;
    readLogBuffer();
}

void CDAV2::readLogBuffer()
{
    QByteArray lastID;
    ATransfer::ProtocolError outcome = deserializeAndInsertMessages(QString::number(m_StartPos - 1), lastID);
    if (outcome == ATransfer::eProtocolNoData && !lastID.isEmpty())
        outcome = ATransfer::eProtocolNoError;
    const CSlotJudgement first = m_Judged.isEmpty() ? CSlotJudgement() : m_Judged.first();
    const bool heldAtFirst = outcome == ATransfer::eProtocolNoData && !m_Judged.isEmpty() &&
                             (first.m_Refused || ((first.m_Missing || first.m_Unsized) && !first.m_MayPass));
    bool heldAgain = false;
    if (heldAtFirst)
        withLogState([&](CDavLogState& state) { heldAgain = state.heldAgain(slotKey(m_FirstSlot)); });
    // The reading stopped here for other reasons than passed slots: a run
    // of them it was in has ended.
    if (outcome != ATransfer::eProtocolJunkAtEndOfLog)
        logEndedRun();
    if (heldAgain) {
        // Read again at this poll too and still held: the Space shows it
        // until the slot is read or passed.
        const bool tooLarge = first.m_Refused || first.m_Unsized;
        const QString text =
            first.m_Refused ? QStringLiteral("the answer for log slot %1 is again larger than the server lists it")
                                  .arg(m_StartPos)
            : first.m_Unsized
                ? QStringLiteral("the server lists log slot %1 without its size and answers it with more than a "
                                 "message can hold; it is passed once it has stayed so for %2 s")
                      .arg(m_StartPos)
                      .arg(CDavSlotAges::writeWindowMs() / 1000)
                : QStringLiteral("log slot %1 is still missing while later slots are there").arg(m_StartPos);
        // Shown on the Space at every poll it holds; logged once.
        bool firstShown = m_LogKey.isEmpty();
        withLogState([&](CDavLogState& state) {
            firstShown = state.noteWaiting(QStringLiteral("shown:") + slotKey(m_FirstSlot));
        });
        if (firstShown)
            KL_WARNING << text;
        const CHTTPImpl::CStatus status(tooLarge ? QNetworkReply::ProtocolFailure : QNetworkReply::ContentNotFoundError,
                                        tooLarge ? 200 : 404, QStringLiteral("GET"), {}, text);
        // The Space names a server that stopped giving sizes as such.
        emit doRequestFinished(first.m_Refused ? ATransfer::makeNetworkError(false, m_Job, status)
                                               : ATransfer::makeProtocolError(
                                                     false, m_Job,
                                                     first.m_Unsized ? ATransfer::eProtocolListingWithoutSizes
                                                                     : ATransfer::eProtocolLogSlotHeld,
                                                     status));
        return;
    }
    if (outcome == ATransfer::eProtocolJunkAtEndOfLog && m_JunkEnd >= 0) {
        // Only slots that may be passed were: their files exist and never
        // become messages (slots are written once, never overwritten), so
        // staying before them would stop this Space's log for good.
        outcome = passUnreadableMessages(QString::number(m_JunkEnd)) ? ATransfer::eProtocolNoError
                                                                    : ATransfer::eProtocolWritingDestination;
    }
    emit doRequestFinished(withDavProtocolError(m_LogResult, outcome));
}

bool CDAV2::vouches(const CDavLogMessage& message, qint64 position) const
{
    if (!m_Space)
        return true;
    return CMessageCrypter::vouchesForEarlierSlots(m_Space->getSpaceKeyBytes(), message.m_Data, message.m_GlobalID,
                                                   m_Space->getSpaceID(), m_LogType, QString::number(position));
}

bool CDAV2::startLookAhead()
{
    const CWebDavLogPage& page = m_WebDAV->logPage();
    if (!m_Space || !page.m_Listed || m_Judged.isEmpty())
        return false;
    // Where the reading will stop: at a slot the listing does not name (the
    // log ends there whatever follows; so does a missing slot not yet
    // passed), at one whose answer is read again or waits out its time as
    // too large (no later message vouches for either), or at one that
    // waits for evidence.
    bool waits = false;
    for (const CSlotJudgement& judgement : qAsConst(m_Judged)) {
        if (judgement.m_Unnamed || judgement.m_Refused || judgement.m_Unsure ||
            (judgement.m_Unsized && !judgement.m_MayPass))
            return false;
        if (!judgement.m_Vouches && !judgement.m_MayPass) {
            waits = true;
            break;
        }
    }
    const qint64 next = m_FirstSlot + m_Judged.size();
    if (!waits || next >= m_PageSize || !page.namesFile(unsigned(next)))
        return false;
    if (!openLookAheadBuffer())
        return false;
    const CTransferUrl url = slotUrl(m_FirstUrl, next);
    m_LookAheadFrom = next;
    m_LookingAhead = true;
    m_LookedAhead = true;
    m_WebDAV->downloadMessages(url, m_LookAheadBuffer, unsigned(m_PageSize));
    return true;
}

void CDAV2::lookAheadFinished()
{
    m_LookingAhead = false;
    // Only a file the page's listing names, holding a message that vouches
    // for the slots before it: whatever else came proves nothing.
    const CWebDavLogPage& page = m_WebDAV->logPage();
    bool found = false;
    if (m_LookAheadBuffer && page.m_Listed && m_LookAheadBuffer->seek(0)) {
        QDataStream stream(m_LookAheadBuffer);
        for (qint64 slot = m_LookAheadFrom; !found && !stream.atEnd() && stream.status() == QDataStream::Ok; ++slot) {
            QByteArray raw;
            stream >> raw;
            CDavLogMessage message;
            found = page.namesFile(unsigned(slot)) && message.fill(raw, 0, false) &&
                    vouches(message, m_StartPos - m_FirstSlot + slot);
        }
    }
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    if (found) {
        // Not a slot whose answer was refused: it may hold a message that
        // came too long through a proxy, and is read again; nor one too
        // large without a listed size, which waits out its time; nor one
        // whose second read brought other bytes. What passes on that
        // message's word alone is read once more first, as in judgeSlots.
        for (int i = 0; i < m_Judged.size(); ++i) {
            CSlotJudgement& judgement = m_Judged[i];
            if (judgement.m_Unnamed || judgement.m_Refused || judgement.m_Unsized || judgement.m_Unsure)
                continue;
            if (!judgement.m_MayPass && !judgement.m_Vouches) {
                withLogState([&](CDavLogState& state) {
                    judgement.m_ReadTwice = state.sameBytesAgain(slotKey(m_FirstSlot + i), judgement.m_Digest);
                });
                judgement.m_Confirm = !judgement.m_ReadTwice;
            }
            judgement.m_MayPass = true;
        }
    }
    if (!m_GetLogBuffer || !m_GetLogBuffer->seek(0)) {
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    if (startReread())
        return;
    readLogBuffer();
}

bool CDAV2::startReread()
{
    // Only slots the reading gets to: it stops at the first one that may
    // not be passed and holds no message.
    int first = -1;
    for (int i = 0; i < m_Judged.size() && first < 0; ++i) {
        const CSlotJudgement& judgement = m_Judged.at(i);
        if (judgement.m_Confirm)
            first = i;
        else if (judgement.m_Unnamed || (!judgement.m_MayPass && !judgement.m_Vouches))
            break;
    }
    if (first < 0)
        return false;
    if (!openLookAheadBuffer()) {
        // No second read: nothing passes on a later message's word now.
        for (CSlotJudgement& judgement : m_Judged) {
            if (judgement.m_Confirm) {
                judgement.m_Confirm = false;
                judgement.m_MayPass = false;
                judgement.m_Unsure = true;
            }
        }
        return false;
    }
    const CTransferUrl url = slotUrl(m_FirstUrl, m_FirstSlot + first);
    m_RereadFrom = first;
    m_Rereading = true;
    m_WebDAV->downloadMessages(url, m_LookAheadBuffer, unsigned(m_PageSize));
    return true;
}

void CDAV2::rereadFinished()
{
    m_Rereading = false;
    // Only what the second read's GETs brought for files its listing names:
    // an empty record of a slot gone since, or none at all, confirms nothing.
    const CWebDavLogPage& page = m_WebDAV->logPage();
    QVector<QByteArray> again;
    if (m_LookAheadBuffer && m_LookAheadBuffer->seek(0)) {
        QDataStream stream(m_LookAheadBuffer);
        while (!stream.atEnd() && stream.status() == QDataStream::Ok) {
            QByteArray raw;
            stream >> raw;
            again.append(QCryptographicHash::hash(raw, QCryptographicHash::Sha256));
        }
    }
    delete m_LookAheadBuffer;
    m_LookAheadBuffer = nullptr;
    for (int i = m_RereadFrom; i < m_Judged.size(); ++i) {
        CSlotJudgement& judgement = m_Judged[i];
        if (!judgement.m_Confirm)
            continue;
        const int k = i - m_RereadFrom;
        const qint64 slot = m_FirstSlot + i;
        const bool same = k < again.size() && page.m_Listed && page.namesFile(unsigned(slot)) &&
                          !page.m_Missing.contains(unsigned(slot)) && again.at(k) == judgement.m_Digest;
        // Other bytes are kept: the next poll's read is compared with them.
        if (k < again.size() && !same)
            withLogState([&](CDavLogState& state) { state.sameBytesAgain(slotKey(slot), again.at(k)); });
        judgement.m_Confirm = false;
        judgement.m_ReadTwice = same;
        if (!same) {
            judgement.m_MayPass = false;
            judgement.m_Unsure = true;
        }
    }
    if (!m_GetLogBuffer || !m_GetLogBuffer->seek(0)) {
        emitProtocolError(ATransfer::eProtocolWritingDestination);
        return;
    }
    if (!m_LookedAhead && startLookAhead())
        return;
    readLogBuffer();
}

void CDAV2::judgeSlots()
{
    m_Judged.clear();
    const CWebDavLogPage& page = m_WebDAV->logPage();
    // Only a message that opens with the Space's key, and is no copy of one
    // taken in before, is evidence: bytes shaped like a message vouch for
    // nothing, and neither does a copy of an earlier message put behind a
    // slot that is still being written.
    QVector<bool> readable;
    QVector<qint64> sizes;
    QVector<QByteArray> digests;
    QDataStream stream(m_GetLogBuffer);
    while (!stream.atEnd() && stream.status() == QDataStream::Ok) {
        QByteArray raw;
        stream >> raw;
        CDavLogMessage message;
        readable.append(message.fill(raw, 0, false) && vouches(message, m_StartPos + readable.size()));
        sizes.append(raw.size());
        digests.append(readable.last() ? QByteArray() : QCryptographicHash::hash(raw, QCryptographicHash::Sha256));
    }
    m_GetLogBuffer->seek(0);
    const qint64 now = steadyMs();
    m_Judged.resize(readable.size());
    // A slot is passed as holding no message only with evidence that it
    // exists and never becomes one: a later slot of the page holds a
    // message, or the listing names it as a file that is too large for a
    // message, or that has stayed as it is longer than a write takes. What
    // the listing does not name is no slot at all, whatever came for it (a
    // portal's page, an empty answer): the log ends before it.
    bool messageBehind = false;
    for (int i = readable.size() - 1; i >= 0; --i) {
        const unsigned int slot = unsigned(m_FirstSlot + i);
        CSlotJudgement& judgement = m_Judged[i];
        judgement.m_Vouches = readable.at(i);
        const bool named = page.namesFile(slot);
        if (page.m_Listed && page.namesFolder(slot)) {
            // A folder at a slot's name takes the slot, and no message
            // ever comes there.
            judgement.m_MayPass = true;
            continue;
        }
        if (page.m_Missing.contains(slot)) {
            // Missing while the page goes on behind it: passed once the
            // next slot has been there longer than a write takes (a server
            // slow to show new files shows the later one first), its
            // message lost.
            const CWebDavLogPage::CEntry* next = page.nextNamedEntry(slot);
            judgement.m_Missing = true;
            judgement.m_MayPass = !named && next &&
                                  slotHasSettled(slot, -1, next->m_Modified,
                                                           page.m_ServerTime, now);
            judgement.m_Unnamed = !judgement.m_MayPass;
            continue;
        }
        if (page.unsizedTooLarge(slot)) {
            // Too large for a message while the listing names the file
            // without its size (a server that stopped giving sizes): junk
            // like a file it lists too large, but a proxy's slip looks the
            // same at first, so only once it has stayed so for longer than
            // a write takes.
            judgement.m_Unsized = true;
            judgement.m_MayPass =
                slotHasSettled(slot, CDavLogMessage::s_MaxFileBytes + 1,
                                         page.m_Entries.value(slot).m_Modified, page.m_ServerTime, now);
            continue;
        }
        if (page.refusedAnswer(slot)) {
            // Refused as too large while the listing names it small (or
            // not at all): it may hold a message all the same.
            judgement.m_Refused = true;
            continue;
        }
        judgement.m_Unnamed = page.m_Listed && !named;
        if (judgement.m_Unnamed)
            continue;
        bool settled = false;
        if (named && page.m_TooLarge.contains(slot)) {
            settled = true;
        } else if (named) {
            const CWebDavLogPage::CEntry entry = page.m_Entries.value(slot);
            settled = entry.m_Size == sizes.at(i) &&
                      slotHasSettled(slot, sizes.at(i), entry.m_Modified, page.m_ServerTime, now);
        }
        judgement.m_MayPass = messageBehind || settled;
        // A later message says the slot exists, not that these bytes are
        // what it holds: a body damaged or cut on the way (with no length
        // to tell) looks like junk, and passing it loses its message. It
        // is passed only once a second read brings the same bytes.
        judgement.m_Digest = digests.at(i);
        judgement.m_Confirm = !settled && messageBehind && !readable.at(i);
        messageBehind = messageBehind || readable.at(i);
    }
    // A slot that holds no message and waits out the window on the reader's
    // clock too: the page's later files the listing names are seen from
    // now on as well, so that a page of them waits one window, not one a
    // download.
    bool waitsOut = false;
    for (int i = 0; i < m_Judged.size() && !waitsOut; ++i) {
        const CSlotJudgement& judgement = m_Judged.at(i);
        waitsOut = !judgement.m_MayPass && !judgement.m_Vouches && !judgement.m_Unnamed && !judgement.m_Missing &&
                   !judgement.m_Refused && !judgement.m_Unsized;
    }
    if (waitsOut && page.m_Listed) {
        withLogState([&](CDavLogState& state) {
            for (auto it = page.m_Entries.lowerBound(unsigned(m_FirstSlot + m_Judged.size()));
                 it != page.m_Entries.constEnd(); ++it) {
                if (!it->m_Folder && it->m_Size >= 0 && it->m_Size <= CDavLogMessage::s_MaxFileBytes)
                    state.hasSettled(slotKey(it.key()), it->m_Size, it->m_Modified, page.m_ServerTime, now,
                                     CDavSlotAges::writeWindowMs());
            }
        });
    }
    // What an earlier read (of an earlier download) brought the same needs
    // no second read now.
    withLogState([&](CDavLogState& state) {
        for (int i = 0; i < m_Judged.size(); ++i) {
            CSlotJudgement& judgement = m_Judged[i];
            if (judgement.m_Confirm && state.sameBytesAgain(slotKey(m_FirstSlot + i), judgement.m_Digest)) {
                judgement.m_Confirm = false;
                judgement.m_ReadTwice = true;
            }
        }
    });
    // A hole that runs over the page's end into the next page is seen
    // there now too, and so are this page's slots behind the download (a
    // page deleted whole): they are judged from this sight on, so the
    // whole hole passes after one window.
    if (page.m_Listed && !page.m_NextPageEntries.isEmpty() && page.m_Missing.contains(unsigned(m_FirstSlot)) &&
        !page.namesLaterSlot(unsigned(m_FirstSlot))) {
        const CWebDavLogPage::CEntry& next = page.m_NextPageEntries.constBegin().value();
        const unsigned int firstNamed = page.m_NextPageEntries.constBegin().key();
        withLogState([&](CDavLogState& state) {
            for (qint64 slot = m_FirstSlot + m_Judged.size(); slot < m_PageSize; ++slot)
                state.hasSettled(slotKey(slot), -1, next.m_Modified, page.m_ServerTime, now,
                                 CDavSlotAges::writeWindowMs());
            for (unsigned int slot = 0; slot < firstNamed && slot < unsigned(m_PageSize); ++slot)
                state.hasSettled(m_NextPageKey + QLatin1Char('/') + QString::number(slot) + QLatin1Char('M'), -1,
                                 next.m_Modified, page.m_ServerTime, now, CDavSlotAges::writeWindowMs());
        });
    }
}

bool CDAV2::mayPass(qint64 position) const
{
    if (m_Judged.isEmpty())
        return true;
    const qint64 i = position - m_StartPos;
    return i >= 0 && i < m_Judged.size() && m_Judged.at(int(i)).m_MayPass;
}

bool CDAV2::isUnnamed(qint64 position) const
{
    const qint64 i = position - m_StartPos;
    return !m_Judged.isEmpty() && i >= 0 && i < m_Judged.size() && m_Judged.at(int(i)).m_Unnamed;
}

bool CDAV2::isMissing(qint64 position) const
{
    const qint64 i = position - m_StartPos;
    return i >= 0 && i < m_Judged.size() && m_Judged.at(int(i)).m_Missing;
}

bool CDAV2::isRefused(qint64 position) const
{
    const qint64 i = position - m_StartPos;
    return i >= 0 && i < m_Judged.size() && m_Judged.at(int(i)).m_Refused;
}

bool CDAV2::isUnsized(qint64 position) const
{
    const qint64 i = position - m_StartPos;
    return i >= 0 && i < m_Judged.size() && m_Judged.at(int(i)).m_Unsized;
}

QString CDAV2::slotKey(qint64 slot) const
{
    return m_PageKey + QLatin1Char('/') + QString::number(slot) + QLatin1Char('M');
}

void CDAV2::noteWhereLogGoesOn()
{
    const CWebDavLogPage& page = m_WebDAV->logPage();
    if (!page.m_Listed)
        return;
    const qint64 pageStart = m_StartPos - m_FirstSlot;
    qint64 last = -1;
    if (!page.m_NextPageEntries.isEmpty())
        last = pageStart + m_PageSize + qint64(page.m_NextPageEntries.lastKey());
    else if (!page.m_Entries.isEmpty())
        last = pageStart + qint64(page.m_Entries.lastKey());
    // Kept whatever the download read of it: a hole it showed is judged at
    // the next download from there, which lists at once.
    withLogState([&](CDavLogState& state) {
        state.noteHolds(last);
        if (last > m_StartPos)
            state.noteGoesOnTo(last);
        else if (page.m_Missing.contains(unsigned(m_FirstSlot)))
            state.noteGoesOnTo(-1);
    });
}

bool CDAV2::slotHasSettled(qint64 slot, qint64 size, const QDateTime& modified, const QDateTime& serverTime,
                           qint64 nowMs) const
{
    bool settled = false;
    withLogState([&](CDavLogState& state) {
        settled = state.hasSettled(slotKey(slot), size, modified, serverTime, nowMs, CDavSlotAges::writeWindowMs());
    });
    return settled;
}

void CDAV2::noteHolds(qint64 position)
{
    withLogState([&](CDavLogState& state) { state.noteHolds(position); });
}

void CDAV2::withLogState(const std::function<void(CDavLogState&)>& use) const
{
    if (!m_LogKey.isEmpty())
        CDavSlotAges::withLog(m_LogKey, use);
}

bool CDAV2::mayPassUnreadable(const QString& logPosition) const
{
    bool ok = false;
    const qint64 position = logPosition.toLongLong(&ok);
    return ok && mayPass(position);
}

void CDAV2::reportPassed(qint64 from, qint64 to, int kinds)
{
    // A page of junk is passed ten slots a download: it is one run, logged
    // once it has ended.
    CDavLogState::CRun ended;
    if (m_LogKey.isEmpty())
        ended = CDavLogState::CRun{from, to, kinds};
    else
        withLogState([&](CDavLogState& state) { ended = state.notePassed(from, to, kinds); });
    if (!ended.isEmpty())
        tellPassed(ended);
}

void CDAV2::logEndedRun()
{
    CDavLogState::CRun ended;
    withLogState([&](CDavLogState& state) { ended = state.endRun(); });
    if (!ended.isEmpty())
        tellPassed(ended);
}

void CDAV2::tellPassed(const CDavLogState::CRun& run)
{
    KL_WARNING << CDavLogState::describe(run);
    // Files given up as holding no message are named where the person
    // looks too, not only in the log file: the Space's activities.
    // A Space with no member of this device (none has one for long) has
    // no activities to name it in.
    if (!m_Space || !(run.m_Kinds & (CDavLogState::eJunk | CDavLogState::eReadTwice)) ||
        m_Space->getLocalDeviceID() == 0)
        return;
    const QString cause =
        run.m_From == run.m_To
            ? QCoreApplication::translate("CDAV2", "Log slot %1 of this Space on the server holds no message "
                                                   "readable with the Space's key; it was passed.")
                  .arg(run.m_From)
            : QCoreApplication::translate("CDAV2", "Log slots %1 to %2 of this Space on the server hold no "
                                                   "message readable with the Space's key; they were passed.")
                  .arg(run.m_From)
                  .arg(run.m_To);
    if (!m_Space->addLocalTemporaryError(
            cause, QCoreApplication::translate("CDAV2", "This device reads such slots again now and then and takes "
                                                        "in a message found there.")))
        KL_WARNING << "the passed log slots could not be named in the activities:" << run.m_From << run.m_To;
}

void CDAV2::noteGivenUp(qint64 position)
{
    bool kept = false;
    bool full = false;
    const qint64 now = steadyMs();
    withLogState([&](CDavLogState& state) {
        kept = state.isGivenUp(position) || state.noteGivenUp(position, now);
        full = !kept && state.givenUpCount() >= CDavLogState::s_MaxGivenUp;
    });
    if (full)
        KL_LOG << "log slot" << position << "given up is not read again: as many are read again already";
    storeGivenUp();
}

QString CDAV2::givenUpRowName() const
{
    return m_LogType == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE
               ? QStringLiteral("WebDavGivenUpSlots.snapshot")
               : QStringLiteral("WebDavGivenUpSlots.log");
}

void CDAV2::loadGivenUp()
{
    if (!m_Space || m_Space->getSpaceID() == 0 || m_LogKey.isEmpty())
        return;
    bool loaded = true;
    withLogState([&](CDavLogState& state) { loaded = state.givenUpLoaded(); });
    if (!loaded) {
        bool ok = false;
        const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(m_Space->getSpaceID(), givenUpRowName(), &ok);
        if (!ok) {
            // Read again at the next set-up; nothing is stored before.
            KL_WARNING << "the log slots given up before could not be read; read at the next download"
                       << m_FirstUrl.toLogString();
            return;
        }
        QList<qint64> positions;
        if (row.getID() != 0) {
            if (row.getType() != CDBSpaceMetaType::Local ||
                !CDavLogState::parseGivenUp(row.getMetaValueString(), positions)) {
                KL_WARNING << "the stored log slots given up before are no list of slots; none is taken"
                           << m_FirstUrl.toLogString();
                positions.clear();
            }
        }
        const qint64 now = steadyMs();
        withLogState([&](CDavLogState& state) {
            if (!state.givenUpLoaded())
                state.loadGivenUp(positions, now);
        });
        if (!positions.isEmpty())
            KL_LOG << "log slots given up before this run are read again now and then:"
                   << CDavLogState::givenUpText(positions) << m_FirstUrl.toLogString();
    }
    // A log forgotten since (made again, restored) leaves its list to
    // store.
    storeGivenUp();
}

void CDAV2::storeGivenUp()
{
    if (!m_Space || m_Space->getSpaceID() == 0 || m_LogKey.isEmpty())
        return;
    // Taken and written under one lock, so that an older list is never
    // written over a newer one.
    static QMutex storing;
    QMutexLocker locker(&storing);
    QList<qint64> positions;
    bool changed = false;
    withLogState([&](CDavLogState& state) {
        changed = state.givenUpLoaded() && state.takeGivenUpChange(positions);
    });
    if (!changed)
        return;
    const unsigned int spaceID = m_Space->getSpaceID();
    bool ok = false;
    const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, givenUpRowName(), &ok);
    // A row of that name shared with the members is never written over.
    if (!ok || (row.getID() != 0 && row.getType() != CDBSpaceMetaType::Local) ||
        !CDBSpaceMeta::writeLocalEntry(spaceID, givenUpRowName(), CDavLogState::givenUpText(positions),
                                       CDBSpaceMeta::SE_Overwrite))
        KL_WARNING << "the log slots given up could not be stored; after a restart they are not read again:"
                   << CDavLogState::givenUpText(positions) << m_FirstUrl.toLogString();
}

int CDAV2::passedKind(qint64 position) const
{
    const qint64 i = position - m_StartPos;
    if (i < 0 || i >= m_Judged.size())
        return CDavLogState::eJunk;
    if (m_Judged.at(int(i)).m_Missing)
        return CDavLogState::eMissing;
    if (m_Judged.at(int(i)).m_ReadTwice)
        return CDavLogState::eReadTwice;
    return m_WebDAV->logPage().namesFolder(unsigned(m_FirstSlot + i)) ? CDavLogState::eFolder : CDavLogState::eJunk;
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
    const qint64 firstPassed = messageLogPos;
    CDavLogMessage message;
    bool skipped = false;
    bool stopped = false;
    int kinds = 0;
    m_JunkEnd = -1;
    while (!stream.atEnd() && stream.status() == QDataStream::Ok) {
        if (isUnnamed(messageLogPos)) {
            stopped = true;
            break;
        }
        QByteArray raw;
        stream >> raw;
        nextLogPos = messageLogPos + 1;
        message = CDavLogMessage();
        if (message.fill(raw, unsigned(messageLogPos), false)) {
            // Bytes with a message's header that are no message of any
            // version are junk like any other: passed in the run's one
            // line, not through the message pipeline with lines of their
            // own. One that fails to decrypt still goes there: the Space
            // shows that.
            if (!mayPass(messageLogPos))
                break;
            const CMessageCrypter::DecryptionStatus status = openWithSpaceKey(message.m_Data, message.m_GlobalID);
            if (status != CMessageCrypter::Discarded) {
                // The pipeline drops one that does not open: given up.
                if (status != CMessageCrypter::OK)
                    noteGivenUp(messageLogPos);
                break;
            }
            message = CDavLogMessage();
        } else if (!mayPass(messageLogPos)) {
            // Perhaps still being written: read again at the next poll.
            const QString key = m_PageKey + QString::number(messageLogPos);
            bool first = m_LogKey.isEmpty();
            withLogState([&](CDavLogState& state) { first = state.noteWaiting(key); });
            if (first) {
                KL_WARNING << (isRefused(messageLogPos)
                                   ? QStringLiteral("answer for log slot at %1 larger than the server lists it; "
                                                    "read again later")
                                   : isUnsized(messageLogPos)
                                   ? QStringLiteral("answer for log slot at %1 larger than any message, and the "
                                                    "server lists it without its size; passed once it stays so")
                                   : QStringLiteral("log slot at %1 holds no message yet; read again later"))
                                  .arg(messageLogPos);
            }
            stopped = true;
            break;
        }
        const int kind = passedKind(messageLogPos);
        kinds |= kind;
        // Bytes passed as no message are read again now and then; a file
        // too large for any message never becomes one.
        if ((kind & (CDavLogState::eJunk | CDavLogState::eReadTwice)) &&
            !m_WebDAV->logPage().m_TooLarge.contains(unsigned(messageLogPos - m_StartPos + m_FirstSlot)))
            noteGivenUp(messageLogPos);
        ++messageLogPos;
        skipped = true;
    }
    if (skipped)
        reportPassed(firstPassed, messageLogPos - 1, kinds);
    if (!stopped && !message.m_GlobalID.isEmpty()) {
        // A message read: the run of passed slots before it has ended.
        logEndedRun();
        noteHolds(messageLogPos);
        globalID = message.m_GlobalID;
        data = message.m_Data;
        return ATransfer::eProtocolNoError;
    }
    if (skipped) {
        m_JunkEnd = messageLogPos;
        // The run line says what was passed; this is for tracing.
        KL_LOG << "junk at end of log" << messageLogPos << m_StartPos << m_GetLogBuffer->size();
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
