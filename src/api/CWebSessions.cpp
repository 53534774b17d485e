#include "api/CWebSessions.h"

#include "RegServerCom/ALoginAccount.h"
#include "api/CRequestDecoders.h"
#include "cryptography/CHash.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CHashSha256.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <QMutexLocker>
#include <QNetworkCookie>

KL_DEFINE_PLAIN_SINGLETON(CWebSessions, klWebSessions)

const QByteArray CWebSessions::kSessionCookie = QByteArrayLiteral("SessionID");
const QByteArray CWebSessions::kInboxSessionCookie = QByteArrayLiteral("InboxSessionID");

namespace {

// Browsers send cookies on cross-site requests unless told otherwise; the
// local server must never see a session on a request another site started.
// Qt's cookie class cannot write the attribute, so it is appended.
QString withSameSite(const QNetworkCookie& cookie)
{
    return QString::fromUtf8(cookie.toRawForm()) + QStringLiteral("; SameSite=Strict");
}

// The run's salt of the resource IDs: 15 printable characters, new for each
// run. Stored sessions get their resource ID anew when they are loaded.
QString makeSalt()
{
    return QString::fromLatin1(CHash::getRandomData(12).toBase64()).left(15);
}

} // namespace

// ---- Sessions -------------------------------------------------------------------

bool CWebSessions::CWebSession::isAlive(const QDateTime& now) const
{
    if (m_Invalid)
        return false;
    if (m_CookieType == SessionCookie)
        return m_LastActivity.addSecs(kInactivityLimit) >= now && m_CreateTime.addSecs(kAbsoluteLimit) >= now;
    return m_CreateTime.addMonths(1) >= now || m_LastActivity.addSecs(kInactivityLimit) >= now;
}

QDateTime CWebSessions::CWebSession::aliveUntil() const
{
    if (m_Invalid)
        return QDateTime();
    const QDateTime idle = m_LastActivity.addSecs(kInactivityLimit);
    if (m_CookieType == SessionCookie)
        return qMin(idle, m_CreateTime.addSecs(kAbsoluteLimit));
    return qMax(idle, m_CreateTime.addMonths(1));
}

bool CWebSessions::CWebSession::checkTimeOut(const QDateTime& now) const
{
    if (m_Invalid) {
        KL_INFO << "session management: invalid" << *this;
        return false;
    }
    if (m_CookieType == SessionCookie) {
        if (m_LastActivity.addSecs(kInactivityLimit) < now)
            return false;
        if (m_CreateTime.addSecs(kAbsoluteLimit) < now) {
            KL_INFO << "session management: absolute timeout reached" << *this;
            return false;
        }
        return true;
    }
    if (m_CreateTime.addMonths(1) >= now || m_LastActivity.addSecs(kInactivityLimit) >= now)
        return true;
    KL_INFO << "session management: persistent cookie no longer valid" << *this;
    return false;
}

QDebug operator<<(QDebug debug, const CWebSessions::CWebSession& session)
{
    // The key never goes to a log; its digest with the user agent tells
    // sessions apart.
    const QByteArray digest = CHashSha256::hash(session.m_UserAgent.toUtf8() + session.m_Key).toHex();
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "CWebSession(\"" << session.m_UserAgent << "\",\"" << digest << "\","
                              << (session.m_CookieType == CWebSessions::PersistentCookie ? "persistent" : "session")
                              << ")";
    return debug;
}

// ---- Store ----------------------------------------------------------------------

CWebSessions::CWebSessions()
    : m_Salt(makeSalt())
    , m_Clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

void CWebSessions::setClock(Clock clock)
{
    QMutexLocker lock(&m_Mutex);
    m_Clock = std::move(clock);
    ++m_EndCount;
}

QDateTime CWebSessions::now() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Clock().toUTC();
}

QString CWebSessions::resourceId(const QString& resource) const
{
    return QString::fromLatin1(CHashMd5::hash(QString(resource + m_Salt).toUtf8()).toHex());
}

QMap<QByteArray, QByteArray> CWebSessions::parseCookieString(const QByteArray& cookieText)
{
    return ::parseCookieString(cookieText);
}

QByteArray CWebSessions::cookieNameOf(SessionField field)
{
    switch (field) {
    case InboxComments:
    case InboxCommentCount:
    case InboxUploadedFiles:
        return kInboxSessionCookie;
    case ZipJobs:
    case AccessProtectionSettings:
        break;
    }
    return kSessionCookie;
}

QString CWebSessions::createSession(const QString& remoteAddress, const QString& userAgent, CookieType type,
                                    const QString& resource, const QByteArray& cookieName)
{
    CWebSession session;
    session.m_CookieName = cookieName;
    session.m_CookieType = type;
    session.m_ResourceId = resourceId(resource);
    session.m_CreateTime = now();
    QByteArray cookieValue;
    for (bool taken = true; taken;) {
        cookieValue = CHash::getRandomData(8).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        session.m_Key = CDBAPI::cookieKeyHash(cookieValue);
        QMutexLocker lock(&m_Mutex);
        taken = m_Sessions.contains(session.m_Key);
    }
    session.m_LastActivity = session.m_CreateTime;
    session.m_RemoteAddress = remoteAddress;
    session.m_UserAgent = userAgent;
    session.m_Invalid = false;

    if (userAgent.isEmpty())
        KL_INFO << "creating session without user-agent" << session;
    else
        KL_INFO << session;

    QNetworkCookie cookie(cookieName, cookieValue);
    if (type == PersistentCookie && resource == QLatin1String("api")) {
        cookie.setExpirationDate(session.m_CreateTime.addMonths(1));
        unsigned int id = 0;
        if (!CDBAPI().insertCookie(ALoginAccount::current()->getRegistrationID(), cookieValue, session.m_CreateTime,
                                   id)) {
            KL_CRITICAL << "failed to insert Session";
            return QString();
        }
        session.m_CookieID = quint32(id);
    }
    cookie.setHttpOnly(true);
    cookie.setPath(QStringLiteral("/"));
    insert(session.m_Key, session);
    return withSameSite(cookie);
}

CWebSessions::CWebSession CWebSessions::currentSession(const QString& cookieText, const QByteArray& cookieName)
{
    const QMap<QByteArray, QByteArray> cookies = parseCookieString(cookieText.toUtf8());
    loadPersistentCookies();
    const QByteArray presented = cookies.value(cookieName);
    if (presented.isEmpty())
        return CWebSession();
    const CWebSession session = value(CDBAPI::cookieKeyHash(presented));
    // A key handed out under the other name names nothing here.
    if (session.isNull() || session.m_CookieName != cookieName)
        return CWebSession();
    return session;
}

QPair<bool, QString> CWebSessions::validateSession(const QString& cookieText, const QString& resource,
                                                   bool checkTimeOut, bool renew, const QByteArray& cookieName)
{
    CWebSession session = currentSession(cookieText, cookieName);
    if (session.isNull())
        return qMakePair(false, QString());
    if (session.m_ResourceId != resourceId(resource))
        return qMakePair(false, QString());
    const QDateTime current = now();
    // An invalidated session (a logout) stays out even where the caller
    // skips the time-outs.
    if (!session.m_Invalid && (!checkTimeOut || session.checkTimeOut(current))) {
        if (renew) {
            session.m_LastActivity = current;
            insert(session.m_Key, session);
        }
        return qMakePair(true, QString());
    }
    return qMakePair(false, invalidateSession(session));
}

QString CWebSessions::invalidateSession(CWebSession& session)
{
    session.m_Invalid = true;
    if (session.m_CookieType == PersistentCookie && session.m_CookieID)
        CDBAPI().removeCookie(*session.m_CookieID);
    insert(session.m_Key, session);
    if (session.m_CookieName.isEmpty())
        return QString();
    QNetworkCookie cookie(session.m_CookieName, QByteArray());
    cookie.setHttpOnly(true);
    cookie.setExpirationDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    // Without the path the browser would keep the cookie it got with "/".
    cookie.setPath(QStringLiteral("/"));
    return withSameSite(cookie);
}

QString CWebSessions::invalidateCurrentSession(const QString& cookieText, const QByteArray& cookieName)
{
    CWebSession session = currentSession(cookieText, cookieName);
    if (session.isNull())
        return QString();
    return invalidateSession(session);
}

int CWebSessions::dropOldestSessions(const QString& remoteAddress, const QString& resource, int keep)
{
    const QString wanted = resourceId(resource);
    QMutexLocker lock(&m_Mutex);
    QList<QPair<QDateTime, QByteArray>> live;
    QList<QByteArray> dropped;
    for (auto it = m_Sessions.constBegin(); it != m_Sessions.constEnd(); ++it) {
        if (it->m_RemoteAddress != remoteAddress || it->m_ResourceId != wanted || it->m_CookieID)
            continue;
        if (it->m_Invalid)
            dropped.append(it.key());
        else
            live.append(qMakePair(it->m_CreateTime, it.key()));
    }
    std::sort(live.begin(), live.end());
    for (int i = 0; i < live.size() - qMax(0, keep); ++i)
        dropped.append(live.at(i).second);
    for (const QByteArray& key : dropped)
        m_Sessions.remove(key);
    if (!dropped.isEmpty())
        ++m_EndCount;
    return dropped.size();
}

void CWebSessions::dropAllSessions()
{
    QMutexLocker lock(&m_Mutex);
    m_Sessions.clear();
    m_PersistentCookiesLoaded = false;
    ++m_EndCount;
}

QVariant CWebSessions::getSessionValue(const QString& cookieText, SessionField field)
{
    return currentSession(cookieText, cookieNameOf(field)).m_Values.value(field);
}

void CWebSessions::setSessionValue(const QString& cookieText, SessionField field, const QVariant& value)
{
    CWebSession session = currentSession(cookieText, cookieNameOf(field));
    if (session.isNull()) {
        klPrintAssert("!session.isNull()", __FILE__, __LINE__);
        return;
    }
    session.m_Values.insert(field, value);
    insert(session.m_Key, session);
}

bool CWebSessions::loadPersistentCookies()
{
    QMutexLocker lock(&m_Mutex);
    if (m_PersistentCookiesLoaded)
        return true;
    CDBAPI api;
    // Dropping the expired rows is housekeeping: on a full disk it fails,
    // and the stored logins still in force must load all the same, or every
    // remembered login ends as a log-out. An expired row that stays loads
    // as a session that no longer validates.
    if (!api.removeInvalidCookies())
        KL_WARNING << "failed to remove invalid cookies; the stored logins are read all the same";
    const QString apiResource = resourceId(QStringLiteral("api"));
    CDBQuery query = api.getCookies(ALoginAccount::current()->getRegistrationID());
    while (query.next()) {
        CWebSession session;
        session.m_Key = query.valueAsByteArray(QStringLiteral("Key"));
        if (session.m_Key.isEmpty())
            continue;
        session.m_CreateTime =
            QDateTime::fromMSecsSinceEpoch(qint64(query.valueAsDouble(QStringLiteral("CreateTime"))), Qt::UTC);
        session.m_LastActivity = session.m_CreateTime;
        session.m_CookieType = PersistentCookie;
        // Only the web GUI's login is ever stored, so the cookie it came
        // with is "SessionID"; with the name a logout can clear it.
        session.m_CookieName = kSessionCookie;
        session.m_ResourceId = apiResource;
        session.m_CookieID = query.valueAsUInt(QStringLiteral("ID"));
        insert(session.m_Key, session);
    }
    m_PersistentCookiesLoaded = true;
    return true;
}

void CWebSessions::insert(const QByteArray& key, const CWebSession& session)
{
    QMutexLocker lock(&m_Mutex);
    auto found = m_Sessions.find(key);
    if (found != m_Sessions.end()) {
        if (found->m_ResourceId != session.m_ResourceId) {
            KL_CRITICAL << "Session update would have changed the resourceId!";
            return;
        }
        if (session.m_Invalid && !found->m_Invalid)
            ++m_EndCount;
        *found = session;
        return;
    }
    // A new session: the ones that can no longer validate go first, so that
    // the store stays as large as the sessions in use.
    const QDateTime current = m_Clock().toUTC();
    for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
        if (it->isAlive(current))
            ++it;
        else
            it = m_Sessions.erase(it);
    }
    m_Sessions.insert(key, session);
}

void CWebSessions::remove(const QByteArray& key)
{
    QMutexLocker lock(&m_Mutex);
    KL_ASSERT(m_PersistentCookiesLoaded);
    if (m_Sessions.remove(key) > 0)
        ++m_EndCount;
}

CWebSessions::CWebSession CWebSessions::value(const QByteArray& key) const
{
    QMutexLocker lock(&m_Mutex);
    KL_ASSERT(m_PersistentCookiesLoaded);
    return m_Sessions.value(key);
}

bool CWebSessions::contains(const QByteArray& key) const
{
    QMutexLocker lock(&m_Mutex);
    KL_ASSERT(m_PersistentCookiesLoaded);
    return m_Sessions.contains(key);
}

int CWebSessions::size() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Sessions.size();
}
