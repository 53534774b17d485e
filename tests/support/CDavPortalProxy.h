// A forwarding HTTP server on 127.0.0.1 between a client and a WebDAV server
// (apache, say), for tests of what a captive portal or a misbehaving proxy on
// the way does. Every request goes on to the server unchanged (but for a
// MOVE's destination, which names the server), on a connection of its own,
// and the server's answer comes back unchanged, with
// one exception when told: a GET of a log slot (a path ending "/<n>L/<m>M")
// that the server answers with 404 gets "200" with a portal's HTML page, an
// empty body, or bytes shaped like a message that opens under no key. Told
// so, it answers the next GETs of a path with far more bytes than the
// server holds there (a proxy's slip), whatever the server said; or drops
// every size (getcontentlength) from the server's PROPFIND answers, as a
// server that stopped giving them would send them; or damages the next
// answers for a path on the way (a byte flipped, a body cut with or without
// its length); or moves every answer's Date off the server's clock.
//
// Answers go to the client in small pieces, each once the last was taken,
// through a small socket buffer, so that the body bytes counted per path are
// about what the client read before it closed the connection.
//
// It lives in the thread that made it, whose event loop must run while a
// client waits for it (QSignalSpy::wait, a local event loop).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class CDavPortalProxy : public QObject
{
    Q_OBJECT

public:
    enum EMode { ePassThrough, ePortalPage, eEmptyAnswer, eForgedMessage };

    // upstream: the server's origin (scheme, host, port); a URL of this
    // proxy keeps the path and user information of the URL it is given.
    explicit CDavPortalProxy(const QUrl& upstream, QObject* parent = nullptr);
    ~CDavPortalProxy() override;

    bool isListening() const { return m_Server.isListening(); }
    QUrl url(const QUrl& serverUrl) const;
    void setMode(EMode mode) { m_Mode = mode; }
    // The next times GETs of a path that ends with suffix are answered
    // "200" with bytes bytes, announced in Content-Length.
    void answerOverLong(const QString& suffix, qint64 bytes, int times)
    {
        m_OverLongSuffix = suffix;
        m_OverLongBytes = bytes;
        m_OverLongTimes = times;
    }

    // How the next answers "200" to GETs of a path that ends with suffix
    // come damaged on the way: one byte flipped in the middle of the body,
    // or the body cut at two thirds by a connection closed, its
    // Content-Length kept (Qt tells that) or dropped (nothing does).
    enum EDamage { eFlipByte, eCutWithLength, eCutWithoutLength };
    void damageNext(const QString& suffix, EDamage damage, int times = 1)
    {
        m_DamageSuffix = suffix;
        m_Damage = damage;
        m_DamageTimes = times;
    }
    int damaged() const { return m_Damaged; }
    // Every answer's Date that many seconds off the server's: a server
    // whose clock runs ahead of (or behind) its file times.
    void shiftDate(qint64 seconds) { m_DateShift = seconds; }
    // A cache that replays: every GET and PROPFIND of a path (and depth)
    // seen before is answered with the first answer the server gave it,
    // whatever the request asks; off again, what it kept is dropped.
    void replayAnswers(bool replay)
    {
        m_Replay = replay;
        if (!replay)
            m_Replayed.clear();
    }
    int replays() const { return m_Replays; }
    // GETs and PROPFINDs of paths in a log folder, and those of them that
    // did not ask for the server's own answer ("Cache-Control: no-cache").
    int logReads() const { return m_LogReads; }
    int logReadsWithoutNoCache() const { return m_LogReadsCacheable; }

    void dropListedSizes(bool drop) { m_DropSizes = drop; }
    // Answers to a Depth 0 PROPFIND of a log page folder lose the folder's
    // time and entity tag: a server whose folders give no stamp.
    void hideFolderStamps(bool hide) { m_HideFolderStamps = hide; }
    // Answers to a Depth 0 PROPFIND of a log page folder give the folder a
    // new time and entity tag at every look, whatever the server said, from
    // the look after the first `asServer` ones on: a forwarder that makes
    // its stamps up.
    void newFolderStampEachLook(bool renew, int asServer = 0)
    {
        m_RenewFolderStamps = renew;
        m_StampLooksAsServer = asServer;
    }
    // How a PROPFIND of a log slot (a small look) that the server answers
    // with 404 is answered instead: a 207 that names the slot with its 404
    // (legal), or one that names it as there (a lie the listings of its
    // page then contradict).
    enum ELookAnswer { eLookAsServer, eLookNamedMissing, eLookNamedThere };
    void answerLooks(ELookAnswer answer) { m_LookAnswer = answer; }
    // For the next request of the method: before runs when it arrives,
    // before it goes on to the server; after once the server answered it,
    // before the answer goes back. Both run in this proxy's thread.
    void aroundNext(const QByteArray& method, std::function<void()> before, std::function<void()> after)
    {
        m_AroundMethod = method;
        m_Before = std::move(before);
        m_After = std::move(after);
    }

    // The next request of the method is held before it goes on to the
    // server (requestHeld tells when it came) until release(): a request
    // slow on its way, as a congested proxy holds it. Given a pattern, only
    // a request whose Destination matches it (a MOVE onto a log slot, not
    // one of a blob).
    void holdNext(const QByteArray& method, const QString& destinationPattern = QString())
    {
        m_HoldMethod = method;
        m_HoldDestination = destinationPattern;
    }
    bool isHolding() const { return bool(m_Release); }
    void release();

    // GETs, and body bytes sent back, of the paths that end with suffix
    // (without those answered 401, a new client's challenge).
    int gets(const QString& suffix) const;
    qint64 bodyBytes(const QString& suffix) const;
    // How long ago (ms) each GET of a path that ends with suffix came, the
    // oldest first: when a reader first met a slot, and at how many polls.
    QList<qint64> getAges(const QString& suffix) const;
    // GETs of a path ending "/<n>L/<m>M" with m at or above the bound.
    int slotGetsFrom(int bound) const;
    // Answers put in the place of the server's 404.
    int substituted() const { return m_Substituted; }

signals:
    void requestHeld();

private:
    friend class CDavPortalConnection;
    void onNewConnection();
    // The answer for a GET of path that the server answered with 404, or
    // empty to pass the 404 on.
    QByteArray substituteFor(const QByteArray& method, const QString& path);
    // The over-long answer for a GET of path, or empty.
    QByteArray overLongFor(const QByteArray& method, const QString& path);
    // The server's answer to a PROPFIND without its sizes, when told so.
    QByteArray withoutSizes(const QByteArray& method, const QByteArray& answer) const;
    QByteArray withoutFolderStamps(const QByteArray& method, const QString& path, const QByteArray& depth,
                                   const QByteArray& answer) const;
    // The answer with what the pattern matches taken out of its body (read
    // whole, chunked or not), sent with its new length.
    static QByteArray withoutMatches(const QByteArray& answer, const QRegularExpression& pattern);
    // The answer for a PROPFIND of path that the server answered with 404,
    // or empty to pass the 404 on.
    QByteArray lookAnswerFor(const QByteArray& method, const QString& path) const;

    // The answer damaged as told (and whether the connection closes after
    // the part of it that is sent), or as it is.
    QByteArray damagedFor(const QByteArray& method, const QString& path, const QByteArray& answer);
    QByteArray withShiftedDate(const QByteArray& answer) const;
    // An answer's head lines without its framing (Content-Length,
    // Transfer-Encoding) and its body, unchunked.
    static void split(const QByteArray& answer, QByteArray& head, QByteArray& body);

    QTcpServer m_Server;
    QString m_DamageSuffix;
    EDamage m_Damage = eFlipByte;
    int m_DamageTimes = 0;
    int m_Damaged = 0;
    qint64 m_DateShift = 0;
    bool m_Replay = false;
    QHash<QByteArray, QByteArray> m_Replayed;
    int m_Replays = 0;
    int m_LogReads = 0;
    int m_LogReadsCacheable = 0;
    QUrl m_Upstream;
    EMode m_Mode = ePassThrough;
    QHash<QString, int> m_Gets;
    // When each GET came (m_Clock), by path.
    QHash<QString, QList<qint64>> m_GetTimes;
    QElapsedTimer m_Clock;
    QHash<QString, qint64> m_BodyBytes;
    int m_Substituted = 0;
    QString m_OverLongSuffix;
    qint64 m_OverLongBytes = 0;
    int m_OverLongTimes = 0;
    bool m_DropSizes = false;
    bool m_HideFolderStamps = false;
    bool m_RenewFolderStamps = false;
    mutable int m_StampsMade = 0;
    mutable int m_StampLooksAsServer = 0;
    ELookAnswer m_LookAnswer = eLookAsServer;
    QByteArray m_AroundMethod;
    std::function<void()> m_Before;
    std::function<void()> m_After;
    QByteArray m_HoldMethod;
    QString m_HoldDestination;
    std::function<void()> m_Release;
};
