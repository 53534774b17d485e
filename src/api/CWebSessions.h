// The browser sessions of the local server: the web GUI's login ("api"), the
// pre-login marker ("none") and the visitors of upload inboxes (the inbox's
// global ID and password hash). Each session is bound to a resource, ends
// after inactivity or an absolute limit, can be invalidated with a clearing
// cookie and holds a few values for the handlers. In web-GUI client mode the
// "api" sessions live a month and are kept in tbl_cookie, so that a browser
// stays logged in across restarts of the program.
//
// The store never holds a cookie's value: sessions are keyed by
// CDBAPI::cookieKeyHash of it, as tbl_cookie keeps them, and every presented
// cookie is hashed before it is looked up. A copy of the memory or of the
// database therefore opens no session.
//
// Each cookie name is looked up for its own kind only: "SessionID" for the
// web GUI, "InboxSessionID" for inbox visitors. A browser that carries both
// keeps both.
//
// Every operation takes m_Mutex (recursive: loading holds it while it
// inserts); the compound operations (validate, invalidate, values) are
// sequences of store calls, and of two concurrent updates of one session the
// later insert wins. Only loading touches the database under m_Mutex.
#pragma once

#include "kernel/CSingleton.h"
#include "misc/cont/COptional.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class CWebSessions
{
    KL_DECLARE_SINGLETON(CWebSessions)

public:
    enum CookieType
    {
        PersistentCookie = 0,
        SessionCookie = 1
    };

    // Keys of the per-session values; the handler that writes a value owns
    // its content.
    enum SessionField
    {
        InboxComments = 0,            // QVariantMap: comment number (decimal) to text
        InboxCommentCount = 1,        // int: number of the last stored comment
        InboxUploadedFiles = 2,       // QVariantList of QVariantMap
        ZipJobs = 3,                  // QVariantMap: job key to job handle
        AccessProtectionSettings = 4  // bool: logged in with the password
    };

    struct CWebSession
    {
        // The store key: cookieKeyHash of the cookie's value. A null key is
        // the null session, which look-ups give for "no session".
        QByteArray m_Key;
        QByteArray m_CookieName;
        QDateTime m_LastActivity;
        QDateTime m_CreateTime;
        QString m_RemoteAddress;
        QString m_UserAgent;
        bool m_Invalid = false;
        CookieType m_CookieType = SessionCookie;
        // Lower-case hex MD5 of the resource text followed by the run's salt.
        QString m_ResourceId;
        // Row in tbl_cookie; present only for a session stored there.
        COptional<quint32> m_CookieID;
        QMap<SessionField, QVariant> m_Values;

        bool isNull() const { return m_Key.isNull(); }
        // Whether the session is still valid at now (UTC); logs why not.
        bool checkTimeOut(const QDateTime& now) const;
        // The same rule without a log line.
        bool isAlive(const QDateTime& now) const;
        // The last moment at which isAlive holds unless the session is
        // used again (which only moves the moment on); null when invalid.
        QDateTime aliveUntil() const;
    };

    // Time-outs, in seconds.
    static constexpr qint64 kInactivityLimit = 900;
    static constexpr qint64 kAbsoluteLimit = 36000;

    static const QByteArray kSessionCookie;       // "SessionID"
    static const QByteArray kInboxSessionCookie;  // "InboxSessionID"

    using Clock = std::function<QDateTime()>;

    // Public so that a test can keep a store of its own; the program uses
    // instance().
    CWebSessions();

    // The source of "now" (UTC) for creation, renewal and time-outs.
    void setClock(Clock clock);
    QDateTime now() const;

    // Creates and stores a session and returns its Set-Cookie text. Empty,
    // with nothing stored, when the tbl_cookie row cannot be written.
    QString createSession(const QString& remoteAddress, const QString& userAgent, CookieType type,
                          const QString& resource, const QByteArray& cookieName);

    // The session that the cookie of that name in cookieText names, or the
    // null session.
    CWebSession currentSession(const QString& cookieText, const QByteArray& cookieName = kSessionCookie);

    // Whether the named session is valid for the resource, and a Set-Cookie
    // text to send (empty, or the clearing text of a session that failed).
    QPair<bool, QString> validateSession(const QString& cookieText, const QString& resource, bool checkTimeOut,
                                         bool renew, const QByteArray& cookieName = kSessionCookie);

    // Marks the session invalid (deleting its tbl_cookie row) and returns
    // its clearing Set-Cookie text.
    QString invalidateSession(CWebSession& session);
    // Empty when the cookie names no session.
    QString invalidateCurrentSession(const QString& cookieText, const QByteArray& cookieName = kSessionCookie);

    // Keeps at most keep sessions of the resource from the remote address,
    // dropping the oldest (and those already invalid): room for one more
    // before a new one is made. The number dropped.
    int dropOldestSessions(const QString& remoteAddress, const QString& resource, int keep);
    // Forgets every session (the stored ones stay in the database with the
    // account they belong to); the current account's stored ones are read
    // again at the next request.
    void dropAllSessions();

    // Values live in the session of the field's own cookie: the inbox
    // fields in "InboxSessionID", the others in "SessionID".
    QVariant getSessionValue(const QString& cookieText, SessionField field);
    void setSessionValue(const QString& cookieText, SessionField field, const QVariant& value);
    static QByteArray cookieNameOf(SessionField field);

    // Loads the "api" sessions of the current account from tbl_cookie once
    // per run, after deleting the rows older than a month.
    bool loadPersistentCookies();

    // Counts the sessions that ended other than by their time running out:
    // invalidated, removed or dropped (and a change of clock). A holder of a
    // session's check may keep it until this count moves or the session's
    // aliveUntil() has passed.
    quint64 endCount() const { return m_EndCount.load(); }

    // Store access by store key (the cookie value's hash).
    void insert(const QByteArray& key, const CWebSession& session);
    void remove(const QByteArray& key);
    CWebSession value(const QByteArray& key) const;
    bool contains(const QByteArray& key) const;
    int size() const;

    static QMap<QByteArray, QByteArray> parseCookieString(const QByteArray& cookieText);

    // m_ResourceId of a session bound to resource.
    QString resourceId(const QString& resource) const;

private:
    mutable QRecursiveMutex m_Mutex;
    QMap<QByteArray, CWebSession> m_Sessions;
    bool m_PersistentCookiesLoaded = false;
    std::atomic<quint64> m_EndCount{0};
    const QString m_Salt;
    Clock m_Clock;
};

QDebug operator<<(QDebug debug, const CWebSessions::CWebSession& session);
