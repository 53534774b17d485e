// A writing session with a folder of a host server of the older protocol. The
// log-in reply brings a session id ("P1Session") and a one-time next code
// ("P1NextCode", hexadecimal); every later PUT or POST carries the id and a
// key code made from the Space's access password and the latest next code,
// and each reply with a next code renews it. A session is gone 20 s after its
// latest next code; the request steps then log in again.
#pragma once

#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QNetworkReply;
class QNetworkRequest;

class CKL2Session
{
public:
    // Milliseconds of a monotonic clock: the age of a session must not jump
    // with the time of day (midnight, a changed system clock).
    using Clock = std::function<qint64()>;
    static constexpr qint64 s_LifetimeMSecs = 20000;

    explicit CKL2Session(const CTransferUrl& url);

    void invalidate();
    // Takes over the session headers of a finished reply.
    void process(QNetworkReply* reply, const QString& method);
    void process(const QByteArray& sessionHeader, const QByteArray& nextCodeHeader, int httpStatus,
                 const QString& method);
    // Adds the session headers to a request about to be sent.
    void process(QNetworkRequest& request) const;

    // 32 capital hexadecimal digits; made afresh for each request.
    QByteArray generateKeyCode() const;
    bool isGone() const;
    // Whether the session serves the URL: the same folder of the same server
    // with the same credentials.
    bool is(const CTransferUrl& url) const;

    const CTransferUrl& getUrl() const { return m_Url; }
    const QByteArray& getSessionID() const { return m_SessionID; }
    const QByteArray& getNextCode() const { return m_NextCode; }

    // Replaces the clock (tests); returns the one before.
    static Clock setClock(Clock clock);

private:
    static qint64 now();

    CTransferUrl m_Url;
    QByteArray m_NextCode;
    QByteArray m_SessionID;
    // When the latest next code came, on the monotonic clock; -1: none yet.
    qint64 m_NextCodeTime = -1;
};

// The sessions of one HTTP client, in the order they were made. Used only in
// the thread of that client; no lock.
class CKL2SessionManager
{
public:
    // The live session for the URL's folder, made and stored when there is
    // none; gone sessions met on the way are dropped.
    CKL2Session& get(const CTransferUrl& url);
    // A copy of the stored session for the URL (gone or not), or a new one
    // that is not stored.
    CKL2Session const_get(const CTransferUrl& url) const;
    bool hasValidKL2Session(const CTransferUrl& url) const { return !const_get(url).isGone(); }

    int count() const { return m_Sessions.size(); }

private:
    QList<CKL2Session> m_Sessions;
};
