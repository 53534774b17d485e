#include "transfer/CWebDAVSteps.h"

#include "IniFile/CXMLReader.h"
#include "kernel/CGlobal.h"
#include "transfer/CDAV2.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CDavLogMessage.h"

#include <QDataStream>
#include <QFinalState>
#include <QMutex>
#include <QMutexLocker>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <atomic>
#include <functional>

namespace {

QMutex& unsupportedMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString>& unsupportedOrigins()
{
    static QSet<QString> origins;
    return origins;
}

std::atomic<int>& lockLifetime()
{
    static std::atomic<int> seconds{CWebDavLock::s_LockSeconds};
    return seconds;
}

// Servers whose Depth 0 folder lock does not cover the folder's members:
// they are locked with Depth infinity.
QSet<QString>& deepLockOrigins()
{
    static QSet<QString> origins;
    return origins;
}

QString originOf(const CTransferUrl& url)
{
    const QUrl u = url.getUrl();
    return QStringLiteral("%1://%2:%3").arg(u.scheme(), u.host().toLower()).arg(u.port());
}

CTransferUrl withoutUserInfo(CTransferUrl url)
{
    url.setUserInfo(QString());
    return url;
}

unsigned int pageSizeOf(const CTransferRequestContext* context)
{
    return unsigned(qMax(1, context->getLogPageSize()));
}

QMutex& strayMutex()
{
    static QMutex mutex;
    return mutex;
}

// A listing of that page of the log of slotUrl, judged from the reference
// position: names this process found to be far junk (CDavLogState) are no
// slots while they lie more than the far gap past it, so that they move
// neither a writer nor a reader.
void dropFarJunk(const CTransferUrl& slotUrl, qint64 reference, qint64 listedPage, unsigned int pageSize,
                 QMap<unsigned int, CWebDavLogPage::CEntry>& entries)
{
    if (entries.isEmpty())
        return;
    CTransferUrl log = slotUrl;
    log.setPath(slotUrl.getPath().parent().parent());
    CDavSlotAges::withLog(log.getUrl().toString(QUrl::RemoveUserInfo), [&](CDavLogState& state) {
        if (!state.hasFarJunk())
            return;
        for (auto it = entries.begin(); it != entries.end();) {
            const qint64 position = listedPage * qint64(pageSize) + qint64(it.key());
            if (position - reference > CDavLogState::s_FarGap && state.isFarJunk(position))
                it = entries.erase(it);
            else
                ++it;
        }
    });
}

// The page and continuous position of a slot URL.
void slotOf(const CTransferUrl& slotUrl, unsigned int pageSize, qint64& page, qint64& position)
{
    const quint64 both = NDAVLayout::getLogMessageNumber(slotUrl);
    page = qint64(both & 0xFFFFFFFFu);
    position = page * qint64(pageSize) + qint64(both >> 32);
}

} // namespace

void reportStrayNames(const CTransferUrl& folder, const QStringList& names)
{
    if (names.isEmpty())
        return;
    static QSet<QString> reported;
    const QString where = folder.getUrl().toString(QUrl::RemoveUserInfo);
    QMutexLocker locker(&strayMutex());
    for (const QString& name : names) {
        const QString key = where + QLatin1Char('/') + name;
        if (reported.contains(key))
            continue;
        // Far more than a log ever holds: past it, a name may be told again.
        if (reported.size() >= 4096)
            reported.clear();
        reported.insert(key);
        KL_WARNING << QStringLiteral("a name in a log page that is no slot of it, passed as no position: %1 in %2")
                          .arg(name, folder.toLogString());
    }
}

// ---- lock state ----

bool CWebDavLockState::holds(const CTransferUrl& folder) const
{
    for (const auto& held : m_Held) {
        if (held.first.getUrl() == withoutUserInfo(folder).getUrl())
            return true;
    }
    return false;
}

void CWebDavLockState::add(const CTransferUrl& folder, const QByteArray& token)
{
    if (m_Held.isEmpty())
        m_Since.start();
    m_Held.append(qMakePair(withoutUserInfo(folder), token));
}

void CWebDavLockState::clear()
{
    m_ListedBeforeMove = false;
    m_FallbackTarget = CTransferPath();
    m_FallbackSource = CTransferPath();
    m_FellBack = false;
    m_Held.clear();
    m_RefusedTarget = CTransferPath();
    m_RefusedAnyDepth = false;
    m_Depth = 0;
    m_FreeSlotRefusedDepth = -1;
    m_EndChecked = false;
    m_Since.invalidate();
}

bool CWebDavLockState::holdsFreshTokens() const
{
    // Half the lifetime asked for: a token that old may be gone on a slow
    // server, and another writer's lock with it in its place.
    return !m_Held.isEmpty() && m_Since.isValid() && m_Since.elapsed() < CWebDavLock::lockSeconds() * 1000 / 2;
}

QByteArray CWebDavLockState::ifHeader() const
{
    QByteArray header;
    for (const auto& held : m_Held) {
        if (!header.isEmpty())
            header += ' ';
        header += '<' + held.first.getUrl().toEncoded(QUrl::RemoveUserInfo) + "> (" + held.second + ')';
    }
    return header;
}

bool CWebDavLockState::isUnsupported(const QString& origin)
{
    QMutexLocker locker(&unsupportedMutex());
    return unsupportedOrigins().contains(origin);
}

void CWebDavLockState::markUnsupported(const QString& origin)
{
    QMutexLocker locker(&unsupportedMutex());
    if (unsupportedOrigins().contains(origin))
        return;
    unsupportedOrigins().insert(origin);
    KL_WARNING << "server does not lock, two writers may take one log slot:" << origin;
}

bool CWebDavLockState::locksDeep(const QString& origin)
{
    QMutexLocker locker(&unsupportedMutex());
    return deepLockOrigins().contains(origin);
}

void CWebDavLockState::markTokenRefused(const QString& origin, bool anyDepth)
{
    QMutexLocker locker(&unsupportedMutex());
    if (unsupportedOrigins().contains(origin))
        return;
    if (!anyDepth && !deepLockOrigins().contains(origin)) {
        deepLockOrigins().insert(origin);
        // Still locked, only deeper: nothing the user need hear of. The
        // warning comes if the server refuses that token too.
        KL_LOG << "server refuses its own Depth 0 folder lock token, locking with Depth infinity:" << origin;
        return;
    }
    unsupportedOrigins().insert(origin);
    KL_WARNING << "server refuses its own folder lock token, two writers may take one log slot:" << origin;
}

// ---- log page ----

QDateTime CWebDavLogPage::newestEntryTime() const
{
    QDateTime newest;
    for (const CEntry& entry : m_Entries) {
        const bool inPast = !m_ServerTime.isValid() || entry.m_Modified <= m_ServerTime;
        if (entry.m_Modified.isValid() && inPast && (!newest.isValid() || entry.m_Modified > newest))
            newest = entry.m_Modified;
    }
    return newest;
}

QDateTime CWebDavLogPage::oldestEntryTime() const
{
    QDateTime oldest;
    for (const CEntry& entry : m_Entries) {
        const bool inPast = !m_ServerTime.isValid() || entry.m_Modified <= m_ServerTime;
        if (entry.m_Modified.isValid() && inPast && (!oldest.isValid() || entry.m_Modified < oldest))
            oldest = entry.m_Modified;
    }
    return oldest;
}

bool CWebDavLogPage::refusedAnswer(unsigned int slot) const
{
    return m_TooLarge.contains(slot) &&
           !(namesFile(slot) && m_Entries.value(slot).m_Size > CDavLogMessage::s_MaxFileBytes) &&
           !unsizedTooLarge(slot);
}

bool CWebDavLogPage::unsizedTooLarge(unsigned int slot) const
{
    return m_TooLarge.contains(slot) && namesFile(slot) && m_Entries.value(slot).m_Size < 0;
}

// ---- step base ----

void CWebDavStep::reset()
{
    CProtocolTransferStep::reset();
    m_LockWaits = 0;
}

bool CWebDavStep::waitForForeignLock(bool alsoFailedDependency)
{
    const int status = code();
    // A write into a folder locked by another writer may come back as a
    // multi-status (207) naming the lock, not as 423.
    const bool multiStatusWrite = status == 207 && m_Client->getLastStatus().m_Method != QLatin1String("PROPFIND");
    if (status != 423 && !multiStatusWrite && !(alsoFailedDependency && status == 424))
        return false;
    if (++m_LockWaits > s_MaxLockWaits) {
        KL_WARNING << "locked too long by another writer:" << m_Client->getUrl().toLogString();
        emit lockedTooLong();
        emit fatal();
        return true;
    }
    emit lockedByOther();
    return true;
}

void CWebDavStep::judge(bool error)
{
    if (waitForForeignLock())
        return;
    if (isSuccess(error))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (is4xx())
        reduceRetries(&CProtocolTransferStep::error);
    else
        reduceRetries(&CProtocolTransferStep::fatal);
}

void CWebDavStep::emitLater(void (CWebDavStep::*signal)())
{
    QTimer::singleShot(0, this, [this, signal] {
        if (active())
            emit(this->*signal)();
    });
}

void CWebDavStep::fatalLater()
{
    QTimer::singleShot(0, this, [this] {
        if (active())
            emit fatal();
    });
}

void addForeignLockWait(CWebDavStep* step)
{
    auto* wait = new CWebDavRandomWait(step->parentState());
    step->addTransition(step, SIGNAL(lockedByOther()), wait);
    wait->addTransition(wait, SIGNAL(succeeded()), step);
}

// ---- steps ----

void CWebDavPut::start()
{
    if (QIODevice* dev = device()) {
        if (!dev->isOpen()) {
            fatalLater();
            return;
        }
        dev->seek(0);
        m_Client->put(dev, true);
        return;
    }
    m_Client->put(m_Context->data(), true);
}

void CWebDavPut::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    if (isSuccess(error))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (code() == 413)
        // The body is over the server's request limit: the same body is
        // refused again, so the request ends here with that answer, which
        // the transfer-out task tells the user in words.
        emit fatal();
    else if (is4xx() || code() == 500)
        // nginx answers a PUT into a missing folder with 500, not 409: the
        // folder is checked (and made) as after a 409, on the step's own
        // bounded retries.
        reduceRetries(&CProtocolTransferStep::error);
    else
        emit fatal();
}

CWebDavMove::CWebDavMove(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                         CWebDavLockState* locks)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eSourcePath)
    , m_Locks(locks)
{
}

void CWebDavMove::reset()
{
    CWebDavStep::reset();
    m_RetriesLeft = 6;
}

void CWebDavMove::start()
{
    m_SentTokens = m_Locks && !m_Locks->m_Held.isEmpty();
    if (m_SentTokens)
        m_Client->setNextRequestHeader("If", m_Locks->ifHeader());
    m_Client->move(withoutUserInfo(url(CHttpProtocol::eTargetPath)), false);
}

void CWebDavMove::handleFinished(bool error)
{
    if (m_SentTokens && code() == 423 && m_Locks->holdsFreshTokens()) {
        // Our own exclusive locks cover the source's and the target's
        // folder, so no other writer holds one there: the server did not
        // take our token, unless something holds the target itself (a
        // locked folder of the slot's name). Waiting would only meet our own
        // lock again; the free-slot search gives the locks back and tells
        // the two apart, and a refused token sends the MOVE unlocked.
        m_Locks->m_RefusedTarget = url(CHttpProtocol::eTargetPath).getPath();
        m_Locks->m_RefusedAnyDepth = true;
        reduceRetries(&CProtocolTransferStep::error);
        return;
    }
    if (m_SentTokens && (code() == 423 || code() == 424) && !m_Locks->holdsFreshTokens()) {
        // The tokens are old enough to have lapsed (the MOVE may have been
        // held on its way): the refusal may be of our own lock that is gone,
        // and resending the same tokens would only meet it again. New locks
        // tell: another writer's lock is then met, and waited for, by the
        // LOCK. Bounded by the step's retries, as a server that lets every
        // lock lapse at once would loop here.
        reduceRetries(&CWebDavMove::locksLapsed);
        return;
    }
    if (waitForForeignLock(true))
        return;
    if (m_Locks) {
        // A 412 under our own lock is either a taken slot or a server that
        // does not take the token; the next lock tells them apart.
        m_Locks->m_RefusedTarget = code() == 412 && !m_Locks->m_Held.isEmpty()
                                       ? url(CHttpProtocol::eTargetPath).getPath()
                                       : CTransferPath();
        m_Locks->m_RefusedAnyDepth = false;
    }
    if (isSuccess(error))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (is4xx() || code() == 500)
        reduceRetries(&CProtocolTransferStep::error);
    else
        emit fatal();
}

CWebDavMkCol::CWebDavMkCol(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                           CHttpProtocol::ETransferPath path, unsigned int level)
    : CWebDavStep(std::move(client), context, parent, path)
    , m_Level(level)
{
}

CTransferUrl CWebDavMkCol::getRequestUrl() const
{
    CTransferUrl result = m_Context->url(m_Path);
    CTransferPath path = result.getPath();
    for (unsigned int i = 0; i < m_Level; ++i)
        path = path.parent();
    path.setIsDir(true);
    result.setPath(path);
    return result;
}

void CWebDavMkCol::start()
{
    m_Client->mkcol();
}

CTransferUrl CWebDavParentFolderExists::getRequestUrl() const
{
    CTransferUrl result = m_Context->url(m_Path);
    result.setPath(result.getPath().parent());
    return result;
}

void CWebDavParentFolderExists::start()
{
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryProperties, 0);
}

void CWebDavExists::start()
{
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryProperties, 0);
}

void CWebDavExists::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    if (isSuccess(error)) {
        if (!m_Context->url(m_Path).getPath().isDir()) {
            QStringList names;
            QList<qint64> sizes;
            if (parseListedNames(m_Client->getData(), names, &sizes) && !sizes.isEmpty() && sizes.first() >= 0) {
                KL_LOG << "size" << sizes.first();
                m_Context->setFileInformation(sizes.first());
            }
        }
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (code() == 404)
        checkRetries(&CWebDavExists::notFound);
    else if (is4xx() || isTimeout())
        reduceRetries(&CProtocolTransferStep::error);
    else
        emit fatal();
}

void CWebDavDelete::start()
{
    m_Client->del();
}

void CWebDavDelete::handleFinished(bool error)
{
    // apache answers a DELETE of a member of a folder that another writer
    // holds locked with 424: the temporary of a writer that gave up must
    // not stay in the log for that lock.
    if (waitForForeignLock(true))
        return;
    if (isSuccess(error))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (code() == 404)
        reduceRetries(&CWebDavDelete::notFound);
    else if (is4xx() || isTimeout())
        reduceRetries(&CProtocolTransferStep::error);
    else
        emit fatal();
}

void CWebDavCheckHeader::start()
{
    qint64 size = 0;
    if (QIODevice* dev = device()) {
        if (!dev->isOpen()) {
            fatalLater();
            return;
        }
        if (dev->size() <= 0)
            klPrintAssert("device()->size() > 0", __FILE__, __LINE__);
        size = dev->size();
    } else {
        if (m_Context->data().isEmpty())
            klPrintAssert("data().length()", __FILE__, __LINE__);
        size = m_Context->data().size();
    }
    const quint64 n = quint64(qMin<qint64>(size, s_CheckBytes));
    askFresh();
    m_Client->get(CHTTPImpl::CDownloadRange(0, qMax<quint64>(n, 1)), nullptr);
}

void CWebDavCheckHeader::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    if (!isSuccess(error)) {
        if (is4xx() || isTimeout())
            reduceRetries(&CProtocolTransferStep::error);
        else
            emit fatal();
        return;
    }
    const QByteArray remote = m_Client->getData().left(s_CheckBytes);
    QByteArray local;
    qint64 localSize = 0;
    if (QIODevice* dev = device()) {
        if (!dev->isOpen()) {
            emit fatal();
            return;
        }
        dev->seek(0);
        local = dev->read(s_CheckBytes);
        localSize = dev->size();
    } else {
        local = m_Context->data().left(s_CheckBytes);
        localSize = m_Context->data().size();
    }
    if (local.isEmpty())
        klPrintAssert("local.length()", __FILE__, __LINE__);
    bool known = false;
    qint64 remoteSize = m_Client->getCompleteSizeFromHeaders(&known);
    if (!known) {
        // "Content-Range: bytes 0-15/*" is a range answer HTTP allows; the
        // size only goes into the line below.
        KL_LOG << "range answer without the complete size";
        remoteSize = 0;
    }
    if (!local.isEmpty() && remote == local) {
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    KL_CRITICAL << "Check Header Failed.\nexpected:" << local.toHex() << "\ngot:" << remote.toHex()
                << "\nlength: exp:" << localSize << "got" << remoteSize;
    reduceRetries(&CProtocolTransferStep::error);
}

CWebDavDownloadOneMessage::CWebDavDownloadOneMessage(QSharedPointer<CHTTPImpl> client,
                                                     CTransferRequestContext* context, QState* parent,
                                                     unsigned int offset, CWebDavLogPage* page)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eSourcePath)
    , m_Offset(offset)
    , m_Page(page)
{
}

qint64 CWebDavDownloadOneMessage::slot() const
{
    const QString message = m_Context->url(m_Path).getPath().last();
    if (!message.endsWith(QLatin1Char('M'))) {
        klPrintAssert("message.endsWith('M')", __FILE__, __LINE__);
        return -1;
    }
    bool ok = false;
    const unsigned int number = message.left(message.size() - 1).toUInt(&ok, 10);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return -1;
    }
    return qint64(number) + m_Offset;
}

CTransferUrl CWebDavDownloadOneMessage::getRequestUrl() const
{
    const qint64 number = slot();
    if (number < 0)
        return CTransferUrl();
    CTransferUrl result = m_Context->url(m_Path);
    CTransferPath path = result.getPath();
    path.lastRef() = QStringLiteral("%1M").arg(number);
    result.setPath(path);
    return result;
}

bool CWebDavDownloadOneMessage::writeRecord(const QByteArray& bytes)
{
    QIODevice* dev = device();
    if (!dev || !dev->isOpen())
        return false;
    QDataStream stream(dev);
    stream << bytes;
    if (stream.status() != QDataStream::Ok) {
        KL_CRITICAL << "write failed" << stream.status() << dev->errorString();
        return false;
    }
    return true;
}

bool CWebDavDownloadOneMessage::passTooLarge(unsigned int number)
{
    // Its record stays empty: the slot is read as holding no message, and
    // its bytes are never fetched again.
    if (!writeRecord(QByteArray()))
        return false;
    if (m_Page)
        m_Page->m_TooLarge.insert(number);
    return true;
}

void CWebDavDownloadOneMessage::start()
{
    QIODevice* dev = device();
    const qint64 number = slot();
    if (!dev || !dev->isOpen() || number < 0) {
        fatalLater();
        return;
    }
    if (m_Offset > 0) {
        // Never past the page's last slot; and, with a listing, only what
        // it names: whatever answers for another name is no slot of the log
        // (a portal's page, say) and ends the download. The first slot's
        // answer refused as too large while the listing names it small is
        // read again at the next poll, and nothing behind it now.
        const bool pastPage = number >= qint64(qMax(1, m_Context->getLogPageSize()));
        const bool listed = m_Page && m_Page->m_Listed;
        const bool unnamed = listed && !m_Page->namesFile(unsigned(number));
        const bool afterRefused = m_Page && m_Page->refusedAnswer(unsigned(number - m_Offset));
        if (!pastPage && !afterRefused && unnamed &&
            (m_Page->namesFolder(unsigned(number)) || m_Page->goesOnAfter(unsigned(number)))) {
            // A folder at a slot's name, or a slot missing while the page
            // goes on behind it: an empty record, judged by the listing.
            if (!m_Page->namesFolder(unsigned(number)))
                m_Page->m_Missing.insert(unsigned(number));
            if (writeRecord(QByteArray()))
                emitLater(&CProtocolTransferStep::succeeded);
            else
                fatalLater();
            return;
        }
        if (pastPage || unnamed || afterRefused) {
            QTimer::singleShot(0, this, [this] {
                if (active())
                    emit ended();
            });
            return;
        }
        if (m_Page && m_Page->m_Entries.value(unsigned(number)).m_Size > CDavLogMessage::s_MaxFileBytes) {
            if (passTooLarge(unsigned(number)))
                emitLater(&CProtocolTransferStep::succeeded);
            else
                fatalLater();
            return;
        }
    }
    m_Client->setNextBodyLimit(CDavLogMessage::s_MaxFileBytes);
    askFresh();
    m_Client->get(CHTTPImpl::CDownloadRange(), nullptr);
}

void CWebDavDownloadOneMessage::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    if (m_Client->endedTooLarge()) {
        if (m_Offset > 0) {
            // A slot the listing names above the bound is never asked for:
            // this one may hold a message all the same (a proxy's slip), or
            // be junk the listing gives no size for; it is judged first in
            // the next download.
            const bool unsized = m_Page && m_Page->m_Entries.value(unsigned(slot())).m_Size < 0;
            KL_WARNING << QStringLiteral("answer for log slot %1 larger than %2; read again later")
                              .arg(slot())
                              .arg(unsized ? QStringLiteral("any message, and the server lists no size for it")
                                           : QStringLiteral("the server lists it"));
            emit ended();
            return;
        }
        // The listing that comes next tells whether it is junk; a slot
        // read alone ends here, its record empty.
        if (!passTooLarge(unsigned(slot())))
            reduceRetries(&CProtocolTransferStep::fatal);
        else if (m_Page && m_Page->m_OneSlot)
            emit ended();
        else
            checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (!isSuccess(error) && m_Offset == 0 && code() == 404 && m_Page) {
        // Missing at the position: mostly the end of the log. The listing
        // tells whether the log goes on behind it; it is asked for at once
        // when that is due, else when the slot behind it is there.
        if (!writeRecord(QByteArray())) {
            reduceRetries(&CProtocolTransferStep::fatal);
            return;
        }
        m_Page->m_Missing.insert(unsigned(slot()));
        if (m_Page->m_LookPastMissing)
            checkRetries(&CProtocolTransferStep::succeeded);
        else if (m_Page->m_SmallLook)
            checkRetries(&CWebDavDownloadOneMessage::firstMissing);
        else
            checkRetries(&CProtocolTransferStep::error);
        return;
    }
    if (!isSuccess(error)) {
        if (is4xx() || isTimeout())
            reduceRetries(&CProtocolTransferStep::error);
        else
            emit fatal();
        return;
    }
    if (!writeRecord(m_Client->getData())) {
        reduceRetries(&CProtocolTransferStep::fatal);
        return;
    }
    if (m_Offset == 0 && m_Page && m_Page->m_OneSlot) {
        emit ended();
        return;
    }
    reduceRetries(&CProtocolTransferStep::succeeded);
}

CWebDavListLogPage::CWebDavListLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                       QState* parent, CWebDavLogPage* page)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eSourcePath)
    , m_Page(page)
{
}

CTransferUrl CWebDavListLogPage::getRequestUrl() const
{
    CTransferUrl result = m_Context->url(m_Path);
    result.setPath(result.getPath().parent());
    return result;
}

void CWebDavListLogPage::start()
{
    m_Page->m_Listed = false;
    m_Page->m_Entries.clear();
    m_Page->m_ServerTime = QDateTime();
    m_Page->m_NamesLost = false;
    m_Page->m_ListedStamp = CDavLogState::CFolderStamp();
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryListing, 1);
}

void CWebDavListLogPage::handleFinished(bool error)
{
    if (isSuccess(error)) {
        bool namesFolder = false;
        CWebDavLogPage::CEntry self;
        QStringList strays;
        m_Page->m_Listed = parseLogPageListing(m_Client->getData(), m_Page->m_Entries,
                                               getRequestUrl().getPath().last(), &namesFolder, &self,
                                               pageSizeOf(m_Context), &strays);
        reportStrayNames(getRequestUrl(), strays);
        qint64 page = 0;
        qint64 first = 0;
        slotOf(m_Context->url(CHttpProtocol::eSourcePath), pageSizeOf(m_Context), page, first);
        dropFarJunk(m_Context->url(CHttpProtocol::eSourcePath), first, page, pageSizeOf(m_Context),
                    m_Page->m_Entries);
        if (!m_Page->m_Listed) {
            KL_WARNING << "log page listing unreadable:" << m_Client->getUrl().toLogString();
        } else if (!namesFolder) {
            // The page's first file just came, so the page is there: a
            // listing that names nothing of it lost its names on the way
            // and tells nothing of which slots exist.
            KL_WARNING << "log page listing names nothing of the page:" << m_Client->getUrl().toLogString();
            m_Page->m_Listed = false;
            m_Page->m_Entries.clear();
            m_Page->m_NamesLost = true;
        }
        m_Page->m_ServerTime = parseHttpDate(m_Client->getLastStatusHeader(QByteArrayLiteral("Date")));
        if (m_Page->m_Listed)
            m_Page->m_ListedStamp = folderStampOf(self, m_Page->m_ServerTime);
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (code() == 404) {
        // A page that does not exist names no slot.
        m_Page->m_Listed = true;
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (is4xx()) {
        KL_WARNING << "log page not listed:" << code() << m_Client->getUrl().toLogString();
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    emit fatal();
}

namespace {

// The slot's page and message numbers from a message URL ("…/<p>L/<n>M");
// false when it names none.
bool logSlotOf(const CTransferUrl& url, quint64& page, quint64& message)
{
    const CTransferPath path = url.getPath();
    if (path.count() < 2)
        return false;
    bool pageOk = false;
    bool messageOk = false;
    page = NDAVLayout::logOrMessagePosToInt(path.parent().last(), pageOk);
    message = NDAVLayout::logOrMessagePosToInt(path.last(), messageOk);
    return pageOk && messageOk && path.last().endsWith(QLatin1Char('M')) &&
           path.parent().last().endsWith(QLatin1Char('L'));
}

// The same URL with its path the log folder's "<page>L/" or "<page>L/<n>M".
CTransferUrl logSlotUrl(const CTransferUrl& url, quint64 page, qint64 message)
{
    CTransferUrl result = url;
    CTransferPath path = url.getPath().parent().parent();
    if (message < 0)
        path.appendDir(CTransferPath(QStringLiteral("%1L/").arg(page)));
    else
        path.append(CTransferPath(QStringLiteral("/%1L/%2M").arg(page).arg(message)));
    result.setPath(path);
    return result;
}

} // namespace

CTransferUrl CWebDavLookBehindMissing::getRequestUrl() const
{
    const CTransferUrl url = m_Context->url(m_Path);
    quint64 page = 0;
    quint64 message = 0;
    if (!logSlotOf(url, page, message))
        return CTransferUrl();
    const quint64 distance = m_Page ? qMax(1u, m_Page->m_LookDistance) : 1;
    if (message + distance < quint64(qMax(1, m_Context->getLogPageSize())))
        return logSlotUrl(url, page, qint64(message + distance));
    return logSlotUrl(url, page + 1, 0);
}

CWebDavLookBehindMissing::CWebDavLookBehindMissing(QSharedPointer<CHTTPImpl> client,
                                                   CTransferRequestContext* context, QState* parent,
                                                   CHttpProtocol::ETransferPath path, CWebDavLogPage* page)
    : CWebDavStep(std::move(client), context, parent, path)
    , m_Page(page)
{
}

void CWebDavLookBehindMissing::start()
{
    if (m_Page) {
        m_Page->m_LookFound = false;
        m_Page->m_SlotLooked = true;
    }
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryDisplayName, 0);
}

void CWebDavLookBehindMissing::handleFinished(bool error)
{
    // Only an answer that names the slot, with a status of success, finds
    // it: some servers answer a missing path with an empty multistatus or
    // one that names it with its 404, a portal anything with 200.
    QStringList names;
    const bool found = isSuccess(error) && parseListedNames(m_Client->getData(), names) &&
                       names.contains(getRequestUrl().getPath().last());
    if (m_Page)
        m_Page->m_LookFound = found;
    if (found && !m_Page) {
        // A writer's look: the log goes on at the slot found, so its target
        // is a hole readers may have passed. The free-slot search starts
        // behind that slot: in the next page when it was that page's first
        // (the target at its page's end), never back in the target's page.
        quint64 page = 0;
        quint64 message = 0;
        const CTransferUrl at = getRequestUrl();
        if (logSlotOf(at, page, message)) {
            const bool last = message + 1 >= pageSizeOf(m_Context);
            setPath(logSlotUrl(at, last ? page + 1 : page, last ? 0 : qint64(message + 1)).getPath());
        }
    }
    if (found)
        checkRetries(&CProtocolTransferStep::succeeded);
    else
        checkRetries(&CWebDavLookBehindMissing::notFound);
}

CWebDavLookAtLogPage::CWebDavLookAtLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                           QState* parent, CWebDavLogPage* page, unsigned int pagesOn)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eSourcePath)
    , m_Page(page)
    , m_PagesOn(pagesOn)
{
}

// The folder of the page a slot's URL lies in, or of a page after it.
static CTransferUrl logPageFolderAfter(const CTransferUrl& slot, quint64 pagesOn)
{
    quint64 page = 0;
    quint64 message = 0;
    if (!logSlotOf(slot, page, message))
        return CTransferUrl();
    return logSlotUrl(slot, page + pagesOn, -1);
}

CTransferUrl CWebDavLookAtLogPage::getRequestUrl() const
{
    const quint64 nextOne = m_PagesOn == 0 && m_Page->m_StampOfNextPage ? 1 : 0;
    return logPageFolderAfter(m_Context->url(m_Path), m_PagesOn + nextOne);
}

void CWebDavLookAtLogPage::start()
{
    if (m_PagesOn > 0) {
        m_Page->m_NextFolderLooked = true;
        m_Page->m_NextFolderFound = false;
        askFresh();
        m_Client->propfind(CHTTPImpl::eQueryFolderStamp, 0);
        return;
    }
    m_Page->m_StampLooked = false;
    m_Page->m_SeenStamp = CDavLogState::CFolderStamp();
    if (!m_Page->m_StampListing) {
        emitLater(static_cast<void (CWebDavStep::*)()>(&CWebDavLookAtLogPage::noStamp));
        return;
    }
    m_Page->m_StampLooked = true;
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryFolderStamp, 0);
}

void CWebDavLookAtLogPage::handleFinished(bool error)
{
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    CWebDavLogPage::CEntry self;
    bool named = false;
    if (isSuccess(error))
        parseLogPageListing(m_Client->getData(), entries, getRequestUrl().getPath().last(), &named, &self,
                            pageSizeOf(m_Context));
    if (m_PagesOn > 0) {
        // Only an answer that names the folder finds it: not a portal's
        // page, nor one that names it with its 404.
        m_Page->m_NextFolderFound = isSuccess(error) && named;
        if (m_Page->m_NextFolderFound)
            checkRetries(&CProtocolTransferStep::succeeded);
        else
            checkRetries(&CWebDavLookAtLogPage::notFound);
        return;
    }
    if (!isSuccess(error) && code() == 404) {
        m_Page->m_StampAnswer = CDavLogState::eFolderAbsent;
        if (m_Page->m_LookPastAbsentPage && !m_Page->m_StampOfNextPage)
            checkRetries(&CWebDavLookAtLogPage::pageAbsent);
        else
            checkRetries(&CWebDavLookAtLogPage::notFound);
        return;
    }
    if (!isSuccess(error) && !is4xx()) {
        // No answer to judge the server's stamps by (a time-out, a server
        // fault): nothing is noted, and the log ends at the missing slot
        // for this poll.
        m_Page->m_StampLooked = false;
        checkRetries(&CWebDavLookAtLogPage::notFound);
        return;
    }
    m_Page->m_SeenStamp =
        folderStampOf(self, parseHttpDate(m_Client->getLastStatusHeader(QByteArrayLiteral("Date"))));
    if (!m_Page->m_SeenStamp.isValid()) {
        // Neither a time nor a tag for the folder (a refusal, a portal's
        // page): the look at a slot follows.
        m_Page->m_StampAnswer = CDavLogState::eNoStamp;
        checkRetries(&CWebDavLookAtLogPage::noStamp);
        return;
    }
    m_Page->m_StampAnswer = CDavLogState::eStamped;
    if (m_Page->m_StampListing(m_Page->m_SeenStamp))
        checkRetries(&CProtocolTransferStep::succeeded);
    else if (m_Page->m_StampsUnproven)
        checkRetries(&CWebDavLookAtLogPage::noStamp);
    else
        checkRetries(&CWebDavLookAtLogPage::notFound);
}

CWebDavListNextLogPage::CWebDavListNextLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                               QState* parent, CWebDavLogPage* page)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eSourcePath)
    , m_Page(page)
{
}

CTransferUrl CWebDavListNextLogPage::getRequestUrl() const
{
    return logPageFolderAfter(m_Context->url(m_Path), 1);
}

void CWebDavListNextLogPage::start()
{
    m_Page->m_NextPageEntries.clear();
    quint64 page = 0;
    quint64 first = 0;
    // Only a missing first slot with nothing named behind it in its page
    // needs the next page: anything else is judged by this page alone. So
    // does, once per page (m_CheckNextPage), a download that reads up to
    // the last slot its page names before the page's end: the page's last
    // slots may have gone before this listing while the log goes on in
    // the next page, which no change of this page would tell later.
    const bool slotOk = m_Page->m_Listed && logSlotOf(m_Context->url(m_Path), page, first);
    const bool missingFirst = slotOk && m_Page->m_Missing.contains(unsigned(first)) &&
                              !m_Page->namesFolder(unsigned(first)) && !m_Page->namesLaterSlot(unsigned(first));
    const quint64 lastNamed = m_Page->m_Entries.isEmpty() ? first : m_Page->m_Entries.lastKey();
    const bool endsInPage = slotOk && m_Page->m_CheckNextPage && !m_Page->m_Missing.contains(unsigned(first)) &&
                            lastNamed + 1 < quint64(qMax(1, m_Context->getLogPageSize())) && lastNamed < first + 10;
    if (!missingFirst && !endsInPage) {
        emitLater(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Page->m_NextListed = true;
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryListing, 1);
}

void CWebDavListNextLogPage::handleFinished(bool error)
{
    if (isSuccess(error)) {
        bool namesFolder = false;
        QMap<unsigned int, CWebDavLogPage::CEntry> entries;
        CWebDavLogPage::CEntry self;
        const QDateTime date = parseHttpDate(m_Client->getLastStatusHeader(QByteArrayLiteral("Date")));
        // A listing that names nothing of the folder lost its names: it
        // tells nothing, and nothing is passed on its word.
        QStringList strays;
        if (parseLogPageListing(m_Client->getData(), entries, getRequestUrl().getPath().last(), &namesFolder,
                                &self, pageSizeOf(m_Context), &strays) &&
            namesFolder) {
            reportStrayNames(getRequestUrl(), strays);
            qint64 page = 0;
            qint64 first = 0;
            slotOf(m_Context->url(CHttpProtocol::eSourcePath), pageSizeOf(m_Context), page, first);
            dropFarJunk(m_Context->url(CHttpProtocol::eSourcePath), first, page + 1, pageSizeOf(m_Context), entries);
            m_Page->m_NextPageEntries = entries;
            m_Page->m_NextListedStamp = folderStampOf(self, date);
        } else {
            KL_WARNING << "next log page listing unreadable:" << m_Client->getUrl().toLogString();
        }
        if (!m_Page->m_ServerTime.isValid())
            m_Page->m_ServerTime = date;
    } else if (code() != 404) {
        KL_WARNING << "next log page not listed:" << code() << m_Client->getUrl().toLogString();
    }
    checkRetries(&CProtocolTransferStep::succeeded);
}

CTransferUrl CWebDavUpdateLogPos::getRequestUrl() const
{
    CTransferUrl result = m_Context->url(m_Path);
    result.setPath(result.getPath().parent());
    return result;
}

void CWebDavUpdateLogPos::start()
{
    m_ListingNext = false;
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryDisplayName, 1);
}

bool CWebDavUpdateLogPos::pageListed(bool error, QMap<unsigned int, CWebDavLogPage::CEntry>& entries)
{
    const QByteArray body = m_Client->getData();
    QStringList strays;
    const bool read = isSuccess(error) && parseLogPageListing(body, entries, QString(), nullptr, nullptr,
                                                              pageSizeOf(m_Context), &strays);
    if (read) {
        reportStrayNames(m_Client->getUrl(), strays);
        qint64 page = 0;
        qint64 tried = 0;
        slotOf(m_Context->url(m_Path), pageSizeOf(m_Context), page, tried);
        dropFarJunk(m_Context->url(m_Path), tried, page + (m_ListingNext ? 1 : 0), pageSizeOf(m_Context), entries);
    }
    return read;
}

void CWebDavUpdateLogPos::listNextPage()
{
    // The page names nothing behind the slot: the log may still go on in
    // the next page (this page's last slots deleted on the server, readers
    // perhaps already there), which no listing of this page shows.
    m_ListingNext = true;
    m_Client->setRequestURL(logPageFolderAfter(m_Context->url(m_Path), 1));
    askFresh();
    m_Client->propfind(CHTTPImpl::eQueryDisplayName, 1);
}

void CWebDavUpdateLogPos::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    const CTransferUrl tried = m_Context->url(m_Path);
    const quint64 both = NDAVLayout::getLogMessageNumber(tried);
    const unsigned int page = unsigned(both & 0xFFFFFFFFu);
    const unsigned int message = unsigned(both >> 32);
    const unsigned int pageSize = pageSizeOf(m_Context);
    const CTransferPath grandparent = tried.getPath().parent().parent();
    if (m_ListingNext) {
        // Whatever this answer is, the slot tried stays free in its own
        // page; only slots the next page names move the writer on.
        QMap<unsigned int, CWebDavLogPage::CEntry> next;
        if (pageListed(error, next) && !next.isEmpty()) {
            const unsigned int after = NDAVLayout::getSlotAfterLog(next.keys(), 0, pageSize);
            CTransferPath path = grandparent;
            if (after < pageSize) {
                path.append(CTransferPath(QStringLiteral("/%1L/%2M").arg(quint64(page) + 1).arg(after)));
                setPath(path);
                checkRetries(&CProtocolTransferStep::succeeded);
                return;
            }
            path.append(CTransferPath(QStringLiteral("/%1L/0M").arg(quint64(page) + 2)));
            setPath(path);
            checkRetries(&CWebDavUpdateLogPos::logPageIncremented);
            return;
        }
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (!isSuccess(error)) {
        if (code() == 404)
            reduceRetries(&CWebDavUpdateLogPos::missing);
        else if (is4xx() || isTimeout())
            reduceRetries(&CProtocolTransferStep::error);
        else
            emit fatal();
        return;
    }
    const QByteArray body = m_Client->getData();
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    if (!pageListed(error, entries))
        KL_WARNING << "unable to get log Page content" << body.left(qMin(250, qMax(0, body.size() - 1)));
    // After the last slot taken, never into a gap below it: readers may
    // have passed that hole (a file deleted on the server) long ago.
    const unsigned int slot = NDAVLayout::getSlotAfterLog(entries.keys(), message, pageSize);
    if (slot < pageSize) {
        CTransferPath next = grandparent;
        next.append(CTransferPath(QStringLiteral("/%1L/%2M").arg(page).arg(slot)));
        setPath(next);
        // The slot tried, or the page's last: nothing of this page tells
        // whether the log goes on in the next (this page's last slots
        // deleted, readers perhaps there already). On a server without
        // locks no check follows the MOVE, so the next page is listed
        // before it on every server.
        if (slot == message || slot + 1 == pageSize) {
            listNextPage();
            return;
        }
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    CTransferPath next = grandparent;
    next.append(CTransferPath(QStringLiteral("/%1L/%2M").arg(quint64(page) + 1).arg(0)));
    setPath(next);
    checkRetries(&CWebDavUpdateLogPos::logPageIncremented);
}

CWebDavCheckWrittenAtEnd::CWebDavCheckWrittenAtEnd(QSharedPointer<CHTTPImpl> client,
                                                   CTransferRequestContext* context, QState* parent,
                                                   CWebDavLockState* locks)
    : CWebDavUpdateLogPos(std::move(client), context, parent, CHttpProtocol::eTargetPath)
    , m_Locks(locks)
{
}

void CWebDavCheckWrittenAtEnd::start()
{
    m_ListingNext = false;
    // Without locks (a server that has none) a slot behind may be another
    // writer's, just written: the listing tells nothing. Such a writer
    // listed the page before its MOVE instead.
    if (m_Locks->m_EndChecked || m_Locks->m_Held.isEmpty())
        emit succeeded();
    else
        CWebDavUpdateLogPos::start();
}

void CWebDavCheckWrittenAtEnd::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    const CTransferUrl written = m_Context->url(m_Path);
    const quint64 both = NDAVLayout::getLogMessageNumber(written);
    const unsigned int page = unsigned(both & 0xFFFFFFFFu);
    const unsigned int message = unsigned(both >> 32);
    const unsigned int pageSize = pageSizeOf(m_Context);
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    if (!pageListed(error, entries)) {
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    quint64 endPage = page;
    unsigned int after = 0;
    if (m_ListingNext) {
        // Any slot the next page names lies behind the target: the log went
        // on there, as a slot named behind it in its own page shows.
        if (entries.isEmpty()) {
            checkRetries(&CProtocolTransferStep::succeeded);
            return;
        }
        endPage = quint64(page) + 1;
        after = NDAVLayout::getSlotAfterLog(entries.keys(), 0, pageSize);
    } else {
        after = NDAVLayout::getSlotAfterLog(entries.keys(), message, pageSize);
        if (after <= message + 1) {
            listNextPage();
            return;
        }
    }
    KL_WARNING << "message written into a hole of the log, written again at its end:" << written.toLogString();
    m_Locks->m_EndChecked = true;
    CTransferPath end = written.getPath().parent().parent();
    if (after < pageSize)
        end.append(CTransferPath(QStringLiteral("/%1L/%2M").arg(endPage).arg(after)));
    else
        end.append(CTransferPath(QStringLiteral("/%1L/0M").arg(endPage + 1)));
    setPath(end);
    checkRetries(&CWebDavCheckWrittenAtEnd::goesOnBehind);
}

CWebDavLock::CWebDavLock(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                         CWebDavLockState* locks)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eTargetPath)
    , m_Locks(locks)
{
}

QList<CTransferUrl> CWebDavLock::wantedFolders() const
{
    // The temporary file lies in the page of the first slot tried, the
    // target in that page or a later one: source first is lower first.
    CTransferUrl source = m_Context->url(CHttpProtocol::eSourcePath);
    source.setPath(source.getPath().parent());
    CTransferUrl target = m_Context->url(CHttpProtocol::eTargetPath);
    target.setPath(target.getPath().parent());
    QList<CTransferUrl> folders{withoutUserInfo(source)};
    if (target.getPath() != source.getPath())
        folders.append(withoutUserInfo(target));
    return folders;
}

CTransferUrl CWebDavLock::nextFolder() const
{
    for (const CTransferUrl& folder : wantedFolders()) {
        if (!m_Locks->holds(folder))
            return folder;
    }
    return CTransferUrl();
}

CTransferUrl CWebDavLock::getRequestUrl() const
{
    const CTransferUrl next = nextFolder();
    return next.isEmpty() ? m_Context->url(m_Path) : next;
}

void CWebDavLock::start()
{
    // The free-slot search after that 412 (or 423) came back to the very
    // slot the MOVE was refused: nothing is there now. A 423 to fresh
    // tokens can only be the server refusing them. A 412 may also have met
    // a folder made at the slot and removed before the search: only when
    // it comes again under a fresh lock of the same depth is the token
    // refused.
    if (!m_Locks->m_RefusedTarget.isEmpty() &&
        m_Locks->m_RefusedTarget == m_Context->url(CHttpProtocol::eTargetPath).getPath()) {
        if (m_Locks->m_RefusedAnyDepth || m_Locks->m_FreeSlotRefusedDepth == m_Locks->m_Depth)
            CWebDavLockState::markTokenRefused(originOf(m_Context->baseUrl()), m_Locks->m_RefusedAnyDepth);
        else
            m_Locks->m_FreeSlotRefusedDepth = m_Locks->m_Depth;
    }
    m_Locks->m_RefusedTarget = CTransferPath();
    m_Locks->m_RefusedAnyDepth = false;
    if (CWebDavLockState::isUnsupported(originOf(m_Context->baseUrl())) || nextFolder().isEmpty()) {
        emitLater(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Locks->m_Depth = lockDepth();
    m_Client->lock(lockSeconds(), m_Locks->m_Depth);
}

int CWebDavLock::lockSeconds()
{
    return lockLifetime().load();
}

void CWebDavLock::setLockSeconds(int seconds)
{
    lockLifetime().store(seconds);
}

int CWebDavLock::lockDepth() const
{
    return CWebDavLockState::locksDeep(originOf(m_Context->baseUrl())) ? CHTTPImpl::s_DepthInfinity : 0;
}

void CWebDavLock::handleFinished(bool error)
{
    if (waitForForeignLock())
        return;
    if (code() == 405 || code() == 501) {
        CWebDavLockState::markUnsupported(originOf(m_Context->baseUrl()));
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    if (!isSuccess(error)) {
        if (is4xx() || isTimeout())
            reduceRetries(&CProtocolTransferStep::error);
        else
            emit fatal();
        return;
    }
    const QByteArray token = m_Client->getLastStatusHeader("Lock-Token").toUtf8().trimmed();
    if (token.isEmpty()) {
        KL_WARNING << "lock without token from" << m_Client->getUrl().toLogString();
        reduceRetries(&CProtocolTransferStep::error);
        return;
    }
    m_Locks->add(m_Client->getUrl(), token);
    const CTransferUrl next = nextFolder();
    if (next.isEmpty()) {
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Client->setRequestURL(next);
    m_Client->lock(lockSeconds(), lockDepth());
}

CWebDavListBeforeMove::CWebDavListBeforeMove(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                             QState* parent, CWebDavLockState* locks)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eTargetPath)
    , m_Locks(locks)
{
}

void CWebDavListBeforeMove::start()
{
    if (m_Locks->m_Held.isEmpty() && !m_Locks->m_EndChecked && !m_Locks->m_ListedBeforeMove) {
        m_Locks->m_ListedBeforeMove = true;
        emitLater(static_cast<void (CWebDavStep::*)()>(&CWebDavListBeforeMove::listFirst));
        return;
    }
    emitLater(&CProtocolTransferStep::succeeded);
}

CWebDavFallBack::CWebDavFallBack(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context,
                                 QState* parent, CWebDavLockState* locks)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eTargetPath)
    , m_Locks(locks)
{
}

void CWebDavFallBack::start()
{
    if (m_Locks->m_FellBack || m_Locks->m_FallbackTarget.isEmpty()) {
        emitLater(&CProtocolTransferStep::error);
        return;
    }
    KL_LOG << "a write at the log's known end was refused; the message goes to the stored position instead of"
           << url(CHttpProtocol::eTargetPath).toLogString();
    m_Locks->m_FellBack = true;
    m_Context->setPath(CHttpProtocol::eTargetPath, m_Locks->m_FallbackTarget);
    m_Context->setPath(CHttpProtocol::eSourcePath, m_Locks->m_FallbackSource);
    emitLater(&CProtocolTransferStep::succeeded);
}

CWebDavUnlock::CWebDavUnlock(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                             CWebDavLockState* locks)
    : CWebDavStep(std::move(client), context, parent, CHttpProtocol::eTargetPath)
    , m_Locks(locks)
{
}

CTransferUrl CWebDavUnlock::getRequestUrl() const
{
    if (m_Locks->m_Held.isEmpty())
        return m_Context->url(m_Path);
    CTransferUrl folder = m_Context->baseUrl();
    folder.setPath(m_Locks->m_Held.first().first.getPath());
    return folder;
}

void CWebDavUnlock::start()
{
    if (m_Locks->m_Held.isEmpty()) {
        emitLater(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Client->unlock(m_Locks->m_Held.first().second);
}

void CWebDavUnlock::handleFinished(bool error)
{
    if (!isSuccess(error))
        KL_WARNING << "unlock failed" << m_Client->getUrl().toLogString() << code();
    if (!m_Locks->m_Held.isEmpty())
        m_Locks->m_Held.removeFirst();
    if (m_Locks->m_Held.isEmpty()) {
        checkRetries(&CProtocolTransferStep::succeeded);
        return;
    }
    m_Client->setRequestURL(getRequestUrl());
    m_Client->unlock(m_Locks->m_Held.first().second);
}

// ---- stages ----

QFinalState* CWebDavStage::finalEmitting(const char* signal)
{
    auto* state = new QFinalState(this);
    if (!connect(state, SIGNAL(entered()), this, signal))
        klPrintAssert("ok", __FILE__, __LINE__);
    return state;
}

CWebDavSleepStage::CWebDavSleepStage(int unitMs, QState* parent, int maxWaits)
    : CWebDavStage(parent)
    , m_UnitMs(unitMs)
    , m_MaxWaits(maxWaits)
{
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] {
        if (active())
            emit succeeded();
    });
}

void CWebDavSleepStage::reset()
{
    CWebDavStage::reset();
    m_Count = 0;
}

void CWebDavSleepStage::onEntry(QEvent* event)
{
    CWebDavStage::onEntry(event);
    if (m_MaxWaits > 0 && m_Count >= m_MaxWaits) {
        KL_WARNING << "gave up waiting after" << m_Count << "waits";
        QTimer::singleShot(0, this, [this] {
            if (active())
                emit fatal();
        });
        return;
    }
    m_Timer.start(m_Count * m_Count * m_UnitMs);
    ++m_Count;
}

CWebDavRandomWait::CWebDavRandomWait(QState* parent)
    : CWebDavStage(parent)
{
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, [this] {
        if (active())
            emit succeeded();
    });
}

void CWebDavRandomWait::onEntry(QEvent* event)
{
    CWebDavStage::onEntry(event);
    m_Timer.start(20 + int(QRandomGenerator::global()->bounded(130)));
}

CWebDavCheckUploadStage::CWebDavCheckUploadStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine,
                                                 CTransferRequestContext* context, QState* parent)
    : CWebDavStage(parent)
    , m_Context(context)
{
    auto* header = new CWebDavCheckHeader(machine->client(), context, this, path);
    auto* size = new CWebDavExists(machine->client(), context, this, path);
    setInitialState(header);
    QFinalState* ok = finalEmitting(SIGNAL(succeeded()));
    QFinalState* bad = finalEmitting(SIGNAL(error()));
    QFinalState* fatal = finalEmitting(SIGNAL(fatal()));
    header->addTransition(header, SIGNAL(succeeded()), ok);
    header->addTransition(header, SIGNAL(error()), size);
    header->addTransition(header, SIGNAL(fatal()), fatal);
    addForeignLockWait(header);
    connect(size, &CProtocolTransferStep::succeeded, this, &CWebDavCheckUploadStage::onPropfindFinished);
    size->addTransition(this, SIGNAL(sizesMatch()), ok);
    size->addTransition(this, SIGNAL(sizesDiffer()), bad);
    size->addTransition(size, SIGNAL(error()), size);
    size->addTransition(size, SIGNAL(fatal()), fatal);
    size->addTransition(size, SIGNAL(notFound()), bad);
    addForeignLockWait(size);
}

void CWebDavCheckUploadStage::onPropfindFinished()
{
    const qint64 remote = m_Context->getLastExistsResultSize();
    const qint64 local = m_Context->device() ? m_Context->device()->size() : m_Context->data().size();
    if (remote > 0 && remote == local)
        emit sizesMatch();
    else
        emit sizesDiffer();
}

CWebDavCheckFolderStage::CWebDavCheckFolderStage(CHttpProtocol::ETransferPath path, unsigned int levels,
                                                 CHttpProtocol* machine, CTransferRequestContext* context,
                                                 QState* parent)
    : CWebDavStage(parent)
{
    auto* exists = new CWebDavParentFolderExists(machine->client(), context, this, path);
    setInitialState(exists);
    QFinalState* ok = finalEmitting(SIGNAL(succeeded()));
    QFinalState* made = finalEmitting(SIGNAL(created()));
    QFinalState* bad = finalEmitting(SIGNAL(error()));
    QFinalState* fatal = finalEmitting(SIGNAL(fatal()));
    QList<CWebDavMkCol*> mkcols;
    for (unsigned int i = 1; i <= qMax(1u, levels); ++i)
        mkcols.append(new CWebDavMkCol(machine->client(), context, this, path, i));
    exists->addTransition(exists, SIGNAL(succeeded()), ok);
    exists->addTransition(exists, SIGNAL(error()), mkcols.first());
    exists->addTransition(exists, SIGNAL(fatal()), fatal);
    addForeignLockWait(exists);
    for (int i = 0; i < mkcols.size(); ++i) {
        CWebDavMkCol* mkcol = mkcols.at(i);
        mkcol->addTransition(mkcol, SIGNAL(succeeded()), i == 0 ? static_cast<QAbstractState*>(made)
                                                                : mkcols.at(i - 1));
        mkcol->addTransition(mkcol, SIGNAL(error()), i + 1 < mkcols.size() ? static_cast<QAbstractState*>(mkcols.at(i + 1))
                                                                           : bad);
        mkcol->addTransition(mkcol, SIGNAL(fatal()), fatal);
        addForeignLockWait(mkcol);
    }
}

CWebDavEndOfLogStage::CWebDavEndOfLogStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine,
                                           CTransferRequestContext* context, QState* parent)
    : CWebDavStage(parent)
{
    auto* update = new CWebDavUpdateLogPos(machine->client(), context, this, path);
    auto* folder = new CWebDavCheckFolderStage(path, 2, machine, context, this);
    setInitialState(update);
    QFinalState* ok = finalEmitting(SIGNAL(succeeded()));
    QFinalState* bad = finalEmitting(SIGNAL(error()));
    QFinalState* fatal = finalEmitting(SIGNAL(fatal()));
    update->addTransition(update, SIGNAL(succeeded()), ok);
    update->addTransition(update, SIGNAL(error()), bad);
    update->addTransition(update, SIGNAL(fatal()), fatal);
    update->addTransition(update, SIGNAL(missing()), folder);
    update->addTransition(update, SIGNAL(logPageIncremented()), update);
    addForeignLockWait(update);
    folder->addTransition(folder, SIGNAL(succeeded()), ok);
    folder->addTransition(folder, SIGNAL(created()), ok);
    folder->addTransition(folder, SIGNAL(error()), bad);
    folder->addTransition(folder, SIGNAL(fatal()), fatal);
}

CWebDavDeleteStage::CWebDavDeleteStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine,
                                       CTransferRequestContext* context, QState* parent)
    : CWebDavStage(parent)
{
    auto* del = new CWebDavDelete(machine->client(), context, this, path);
    auto* wait = new CWebDavSleepStage(1000, this, s_MaxWaits);
    auto* exists = new CWebDavExists(machine->client(), context, this, path);
    setInitialState(del);
    QFinalState* ok = finalEmitting(SIGNAL(succeeded()));
    QFinalState* bad = finalEmitting(SIGNAL(error()));
    QFinalState* fatal = finalEmitting(SIGNAL(fatal()));
    del->addTransition(del, SIGNAL(succeeded()), wait);
    del->addTransition(del, SIGNAL(error()), bad);
    del->addTransition(del, SIGNAL(fatal()), fatal);
    del->addTransition(del, SIGNAL(notFound()), ok);
    addForeignLockWait(del);
    wait->addTransition(wait, SIGNAL(succeeded()), exists);
    wait->addTransition(wait, SIGNAL(error()), bad);
    wait->addTransition(wait, SIGNAL(fatal()), fatal);
    // The last answer was a listing that still holds the file (a 207): the
    // request must not end on it as if all went well.
    connect(wait, &CProtocolTransferStage::fatal, this, [context, wait] {
        context->appendLastError(ATransfer::makeNetworkError(
            false, ATransfer::eNoJob,
            CHTTPImpl::CStatus(QNetworkReply::ProtocolFailure, 0, QStringLiteral("PROPFIND"), {},
                               QStringLiteral("the server still lists the deleted file after %1 waits")
                                   .arg(wait->waits()))));
    });
    exists->addTransition(exists, SIGNAL(succeeded()), wait);
    exists->addTransition(exists, SIGNAL(error()), bad);
    exists->addTransition(exists, SIGNAL(fatal()), fatal);
    exists->addTransition(exists, SIGNAL(notFound()), ok);
    addForeignLockWait(exists);
}

// ---- folder listings ----

namespace {

bool isAcceptableXmlAnswer(const QByteArray& inputData)
{
    // The server's answer is outside input: no document type (entities can
    // blow it up or reach for other files), and no more than a listing.
    // The look for a document type is at the raw bytes, which show it only
    // in UTF-8 (and its ASCII subset): any other encoding is refused first.
    if (inputData.size() > s_MaxListingBytes || !CXMLReader::isPlainUtf8(inputData) || inputData.contains("<!DOCTYPE") ||
        inputData.contains("<!ENTITY")) {
        KL_WARNING << "refused XML answer of" << inputData.size() << "bytes";
        return false;
    }
    return true;
}

} // namespace

namespace {

// The local name of an element, whatever prefix the server gave DAV:.
bool isDav(const QXmlStreamReader& reader, const char* name)
{
    return reader.name() == QLatin1String(name);
}

} // namespace

QString listedHrefPath(const QString& href)
{
    static const QRegularExpression origin(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/]*"));
    QString raw = href.trimmed();
    const QRegularExpressionMatch match = origin.match(raw);
    if (match.hasMatch())
        raw = raw.mid(match.capturedLength());
    // Not through QUrl: it would end the path at a raw "#" and so cut the
    // name of a Space whose name holds one.
    QByteArray bytes = QByteArray::fromPercentEncoding(raw.toUtf8());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

namespace {

// Reads a Depth 1 answer and hands over each entry: its href as
// listedHrefPath reads it, and what the server said of it. False when the
// answer is no multistatus.
bool readListing(const QByteArray& response,
                 const std::function<void(const QString& path, const CWebDavLogPage::CEntry& entry)>& take)
{
    if (response.isEmpty() || !isAcceptableXmlAnswer(response))
        return false;
    QXmlStreamReader reader(response);
    bool multistatus = false;
    QString href;
    CWebDavLogPage::CEntry entry;      // of the response being read
    CWebDavLogPage::CEntry found;      // of the propstat being read
    bool propstatOk = true;
    // A response's own status (outside any propstat): one that is not 2xx
    // names nothing (a 207 may name a missing path with its 404).
    bool inPropstat = false;
    bool responseOk = true;
    QString element;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            element = reader.name().toString();
            if (isDav(reader, "multistatus")) {
                multistatus = true;
            } else if (isDav(reader, "response")) {
                href.clear();
                entry = CWebDavLogPage::CEntry();
                responseOk = true;
                inPropstat = false;
            } else if (isDav(reader, "propstat")) {
                found = CWebDavLogPage::CEntry();
                propstatOk = true;
                inPropstat = true;
            } else if (isDav(reader, "collection")) {
                found.m_Folder = true;
            }
            continue;
        }
        if (reader.isCharacters()) {
            // A raw blank next to an entity ("&amp;") is part of the href.
            if (element == QLatin1String("href")) {
                href += reader.text();
                continue;
            }
            if (element == QLatin1String("getetag")) {
                found.m_ETag += reader.text();
                continue;
            }
            const QString text = reader.text().toString().trimmed();
            if (element == QLatin1String("getcontentlength")) {
                bool ok = false;
                const qint64 size = text.toLongLong(&ok);
                if (ok && size >= 0)
                    found.m_Size = size;
            } else if (element == QLatin1String("getlastmodified")) {
                found.m_Modified = parseHttpDate(text);
            } else if (element == QLatin1String("status") && inPropstat) {
                // Properties the server does not have come in a propstat of
                // their own, with a status other than 200.
                propstatOk = text.contains(QLatin1String(" 200"));
            } else if (element == QLatin1String("status")) {
                const int code = text.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty).toInt();
                responseOk = code >= 200 && code <= 299;
            }
            continue;
        }
        if (!reader.isEndElement())
            continue;
        element.clear();
        if (isDav(reader, "propstat")) {
            inPropstat = false;
            if (propstatOk) {
                if (found.m_Size >= 0)
                    entry.m_Size = found.m_Size;
                if (found.m_Modified.isValid())
                    entry.m_Modified = found.m_Modified;
                if (!found.m_ETag.trimmed().isEmpty())
                    entry.m_ETag = found.m_ETag.trimmed();
                entry.m_Folder = entry.m_Folder || found.m_Folder;
            }
        } else if (isDav(reader, "response") && responseOk) {
            take(listedHrefPath(href), entry);
        }
    }
    if (reader.hasError()) {
        KL_WARNING << "listing unreadable:" << reader.errorString();
        return false;
    }
    return multistatus;
}

} // namespace

bool parseLogPageListing(const QByteArray& response, QMap<unsigned int, CWebDavLogPage::CEntry>& entries,
                         const QString& folderName, bool* namesFolder, CWebDavLogPage::CEntry* folderEntry,
                         unsigned int pageSize, QStringList* strays)
{
    // Shaped like a slot's name, but none: a sign, leading zeros, or a
    // number past the page's end.
    static const QRegularExpression strayName(QStringLiteral("^[+-]?[0-9]+M$"));
    entries.clear();
    if (namesFolder)
        *namesFolder = false;
    if (folderEntry)
        *folderEntry = CWebDavLogPage::CEntry();
    if (strays)
        strays->clear();
    bool selfFound = false;
    bool named = false;
    const bool ok = readListing(response, [&](const QString& listed, const CWebDavLogPage::CEntry& listedEntry) {
        QString path = listed;
        CWebDavLogPage::CEntry entry = listedEntry;
        // A relative reference is one below the folder asked for.
        const bool relative = !path.isEmpty() && !path.startsWith(QLatin1Char('/'));
        if (path.endsWith(QLatin1Char('/'))) {
            entry.m_Folder = true;
            path.chop(1);
        }
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(cut + 1);
        if (folderEntry && !selfFound && !relative && !folderName.isEmpty() && name == folderName) {
            *folderEntry = entry;
            selfFound = true;
        }
        if (!folderName.isEmpty() && !path.isEmpty()) {
            const QString parentName = cut < 0 ? QString() : path.left(cut).section(QLatin1Char('/'), -1);
            named = named || relative || name == folderName || parentName == folderName;
        }
        // Only a name the page's writers can have made is a slot: anything
        // else is no position, however it reads, so that no single name on
        // the server moves the log's end where no reader goes.
        unsigned int number = 0;
        if (NDAVLayout::isSlotName(name, pageSize, &number))
            entries.insert(number, entry);
        else if (strays && strayName.match(name).hasMatch())
            strays->append(name);
    });
    if (!ok) {
        entries.clear();
        if (folderEntry)
            *folderEntry = CWebDavLogPage::CEntry();
        if (strays)
            strays->clear();
        return false;
    }
    if (namesFolder)
        *namesFolder = named;
    return true;
}

CDavLogState::CFolderStamp folderStampOf(const CWebDavLogPage::CEntry& entry, const QDateTime& serverTime)
{
    CDavLogState::CFolderStamp stamp;
    stamp.m_Modified = entry.m_Modified;
    stamp.m_ETag = entry.m_ETag.startsWith(QLatin1String("W/")) ? entry.m_ETag.mid(2) : entry.m_ETag;
    stamp.m_Date = serverTime;
    return stamp;
}

bool parseListedNames(const QByteArray& response, QStringList& names, QList<qint64>* sizes)
{
    names.clear();
    if (sizes)
        sizes->clear();
    const bool ok = readListing(response, [&](const QString& listed, const CWebDavLogPage::CEntry& entry) {
        QString path = listed;
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        names.append(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        if (sizes)
            sizes->append(entry.m_Size);
    });
    if (!ok) {
        names.clear();
        if (sizes)
            sizes->clear();
    }
    return ok;
}

QDateTime parseHttpDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QDateTime();
    QDateTime result = QDateTime::fromString(trimmed, Qt::RFC2822Date);
    if (!result.isValid()) {
        result = QLocale::c().toDateTime(trimmed, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        result.setTimeSpec(Qt::UTC);
    }
    return result.isValid() ? result.toUTC() : QDateTime();
}
