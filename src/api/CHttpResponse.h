// The base of every answer of the local HTTP server: one object per request,
// made by the router, that writes its reply through the server's response
// and deletes itself once that response is done. It brings what all answers
// share: header helpers, a small HTML reply, request-header access, the
// local-request and Basic authorization checks, the browser's languages and
// gzip compression of reply bodies.
//
// The object must not touch the request or the response after the response
// reported done; both are held weakly for that reason.
#pragma once

#include "api/CWebSessions.h"
#include "kernel/CKernel.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class CDBInbox;
class CHttpApi;

class CHttpResponse : public QObject, public CKernel
{
    Q_OBJECT

public:
    // Bodies shorter than this go out uncompressed.
    static constexpr int c_MinCompressSize = 860;

    CHttpResponse(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);
    ~CHttpResponse() override;

    // Each adds one reply header.
    void setETag(const QByteArray& body);
    void noCache();
    void setLastModified(const QDateTime& time);
    void setContentTypeByFileName(const QString& fileName);
    void setContentLength(const QByteArray& body);
    // "X-Content-Type-Options: nosniff": the browser takes the declared type
    // and never guesses markup into a text or a script.
    void setNoSniff();
    void setContentSecurityPolicy(const QByteArray& policy);

    // A small HTML page around the message, which is escaped as text.
    void generateReply(quint16 status, const QByteArray& message);
    // The cross-origin headers, for requests from the server's own origins
    // only: a page elsewhere must not read answers made with the user's
    // credentials.
    void setAllowOrigin();

    QString getKnownHeader(QNetworkRequest::KnownHeaders header) const;
    bool isLocalRequest() const;
    // Whether a remote address text ("::1", "[::1]", "127.0.0.1") is a
    // loopback address; one that does not parse is not.
    static bool isLoopbackAddressText(const QString& remoteAddress);
    // A Basic authorization header with the account's credentials, or with
    // the login name and the "http-api-password" setting.
    bool hasValidAuthorizationHeader() const;
    QStringList getBrowserLanguages() const;
    // The language tags of an "accept-language" value, in order, without
    // weights and without "und".
    static QStringList parseBrowserLanguages(const QByteArray& acceptLanguage);
    // 1 for the mobile Safari family (iPhone, iPod, iPad with AppleWebKit),
    // 0 otherwise.
    int guessUserAgent() const;

    // The body as it should go out: gzip-compressed (with "Content-Encoding")
    // when the setting allows it, the body is large enough and the client
    // accepts gzip; else unchanged.
    QByteArray compressByteArray(const QByteArray& body);
    // A gzip member (RFC 1952) around the raw deflate data of the body.
    static QByteArray gzip(const QByteArray& body);

    CHttpServerRequest* request() const { return m_Request; }
    CHttpServerResponse* response() const { return m_Response; }
    CHttpApi* api() const { return m_Api; }

    // ---- Browser sessions (defined in CHttpResponseSessions.cpp) ----------------
    // The request's cookies name the session; a session made while answering
    // goes out as this reply's Set-Cookie (one per reply, the last wins).
    //
    // A new session bound to resource, persistent in web-GUI client mode.
    // False, and no Set-Cookie, when it could not be stored: the caller
    // answers with an error rather than a login.
    bool createSession(const QString& resource, const QByteArray& cookieName);
    // A visitor session of the inbox ("InboxSessionID"); only for an inbox
    // user.
    bool createInboxSession(const CDBInbox& inbox);
    // Whether the request's "SessionID" names a valid session of resource;
    // one that failed its time-out gets its clearing cookie on the reply.
    bool validateSession(const QString& resource, bool checkTimeOut);
    // Whether the request's "InboxSessionID" fits the inbox and its
    // password; an inbox without password admits every visitor, handing out
    // a new session to one without a fitting cookie.
    bool validateInboxSession(const CDBInbox& inbox);
    // Values of the session of the field's cookie, also of one made earlier
    // while answering this request.
    QVariant getSessionValue(CWebSessions::SessionField field) const;
    void setSessionValue(CWebSessions::SessionField field, const QVariant& value);
    // Ends the request's "SessionID" session: true when one was found and
    // its clearing cookie is on the reply.
    bool invalidateCurrentSession();
    void setSetCookieHeader(const QString& text);

private:
    bool validateNamedSession(const QString& resource, bool checkTimeOut, const QByteArray& cookieName);
    QString requestCookieText() const;
    QString sessionCookieText() const;
    // ---- End of browser sessions -------------------------------------------------

public slots:
    // The request has arrived completely; by default the reply is ended.
    virtual void onEnd();

protected:
    QByteArray requestHeader(const QByteArray& name) const;
    void addHeader(const QByteArray& name, const QByteArray& value);

    QPointer<CHttpServerRequest> m_Request;
    QPointer<CHttpServerResponse> m_Response;
    CHttpApi* m_Api = nullptr;
};
