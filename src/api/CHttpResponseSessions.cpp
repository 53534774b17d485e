// The request-level session operations of the response base: they read the
// request's cookies and this response's own Set-Cookie, and hand the store's
// cookie texts to the reply.
#include "api/CHttpResponse.h"

#include "RegServerCom/ALoginAccount.h"
#include "db/CDBInbox.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

namespace {

QString inboxResource(const CDBInbox& inbox)
{
    return QString::fromUtf8(inbox.getGlobalID() + inbox.getPasswordHash());
}

} // namespace

QString CHttpResponse::requestCookieText() const
{
    return QString::fromUtf8(requestHeader("cookie"));
}

QString CHttpResponse::sessionCookieText() const
{
    // A session made earlier while answering this same request is found
    // through the Set-Cookie it put on the reply, which also overrides the
    // cookie of that name the request brought.
    const QByteArray own = m_Response ? m_Response->headers().value("set-cookie") : QByteArray();
    return QString::fromUtf8(requestHeader("cookie") + "; " + own);
}

bool CHttpResponse::createSession(const QString& resource, const QByteArray& cookieName)
{
    CWebSessions* sessions = CWebSessions::instance();
    if (!sessions)
        return false;
    CSettings* settings = CSettings::instance();
    const CWebSessions::CookieType type = settings && settings->isWebGuiClient() ? CWebSessions::PersistentCookie
                                                                                 : CWebSessions::SessionCookie;
    const QString remoteAddress = m_Request ? m_Request->remoteAddress() : QString();
    const QString setCookie = sessions->createSession(
        remoteAddress, getKnownHeader(QNetworkRequest::UserAgentHeader), type, resource, cookieName);
    // A session that could not be stored is no login: no cookie goes out,
    // and the caller answers with an error.
    if (setCookie.isEmpty())
        return false;
    setSetCookieHeader(setCookie);
    return true;
}

bool CHttpResponse::createInboxSession(const CDBInbox& inbox)
{
    if (!ALoginAccount::current()->iAmInboxUser()) {
        KL_CRITICAL << "Attempted to create inbox session for non-inbox user";
        return false;
    }
    return createSession(inboxResource(inbox), CWebSessions::kInboxSessionCookie);
}

bool CHttpResponse::validateSession(const QString& resource, bool checkTimeOut)
{
    return validateNamedSession(resource, checkTimeOut, CWebSessions::kSessionCookie);
}

bool CHttpResponse::validateNamedSession(const QString& resource, bool checkTimeOut, const QByteArray& cookieName)
{
    CWebSessions* sessions = CWebSessions::instance();
    if (!sessions)
        return false;
    const QPair<bool, QString> result =
        sessions->validateSession(requestCookieText(), resource, checkTimeOut, true, cookieName);
    if (!result.second.isEmpty())
        setSetCookieHeader(result.second);
    return result.first;
}

bool CHttpResponse::validateInboxSession(const CDBInbox& inbox)
{
    if (!ALoginAccount::current()->iAmInboxUser())
        return false;
    const bool hasPassword = !inbox.getPasswordHash().isEmpty();
    // Only a password-protected inbox has logins that time out.
    if (validateNamedSession(inboxResource(inbox), hasPassword, CWebSessions::kInboxSessionCookie))
        return true;
    if (hasPassword)
        return false;
    // An inbox without password admits every visitor, with a session of its
    // own for the comments and the list of uploads.
    return createInboxSession(inbox);
}

QVariant CHttpResponse::getSessionValue(CWebSessions::SessionField field) const
{
    CWebSessions* sessions = CWebSessions::instance();
    return sessions ? sessions->getSessionValue(sessionCookieText(), field) : QVariant();
}

void CHttpResponse::setSessionValue(CWebSessions::SessionField field, const QVariant& value)
{
    if (CWebSessions* sessions = CWebSessions::instance())
        sessions->setSessionValue(sessionCookieText(), field, value);
}

bool CHttpResponse::invalidateCurrentSession()
{
    CWebSessions* sessions = CWebSessions::instance();
    if (!sessions)
        return false;
    const QString setCookie = sessions->invalidateCurrentSession(requestCookieText());
    if (setCookie.isEmpty())
        return false;
    setSetCookieHeader(setCookie);
    return true;
}

void CHttpResponse::setSetCookieHeader(const QString& text)
{
    addHeader("Set-Cookie", text.toUtf8());
}
