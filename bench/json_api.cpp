// Round trips through the local server's JSON API against a static handler
// on the same HTTP server kit that sends the very same bytes, in the same run:
//   Api/GetSpaceIds       = getSpaceIds with the "api" session cookie, one
//                           keep-alive client, one round trip per iteration
//   Static/GetSpaceIds    = the same reply from the static handler
//   Api/Concurrent        = 64 keep-alive clients at once, 500 mixed calls
//                           each; every reply must be 200, byte-equal to the
//                           single-client reply of its call, and no
//                           connection may drop
//   Static/Concurrent     = the same calls against the static handler
//   Api/FolderListing     = getFullFolderContent of a folder of 10,000 files
//                           of a real Space
//   Static/FolderListing  = the same listing sent statically
//   Api/EventFanOut       = from one Space change until each of 64 WebSocket
//                           clients and 64 "/sse" streams holds its message
//                           (no static side, no goal)
//   Api/Search            = findFiles over the same folder: default sort by
//                           name, all 10,000 entries in one page
//   Static/Search         = the same search result sent statically
//   Api/FolderListingAfresh, Api/SearchAfresh
//                         = the listing and the search with the replies the
//                           API keeps dropped before each round trip: what
//                           they cost after a change (no goal)
//   Api/ListingCrowd      = 50 keep-alive clients listing the 10,000-file
//                           folder 10 times each, one listing at a time per
//                           client, the kept reply dropped before the crowd
//   Api/ListingCrowdChanging
//                         = the same while a writer thread takes a new file
//                           into the folder every 20 ms and reports it, as
//                           the synchroniser does (each report drops the
//                           kept reply)
//   Static/ListingCrowd   = the same crowd against the static handler
//                           sending the listing's bytes
// The crowds report the p99 and the largest time from sending a listing to
// its whole answer (goals: the crowd's time at most 3x the static one's,
// p99 at most 2 s, with and without changes).
//   Api/RequestsDuringMove
//                         = a folder of 10,000 files is moved: its 10,000
//                           log entries are written in one transaction and
//                           reported to the program's activity feed, which
//                           shows that Space's days; one client sends
//                           getSpaceIds, one at a time, from the report
//                           until the feed's activity of the move holds
//                           every entry (the time measured), and each
//                           answer's time is noted
//   Api/RequestsIdle      = the same requests for as long with nothing
//                           moved: the baseline
// Goal: the p99 of the answers during the move at most 1 s.
// Both servers and all clients share the main thread's event loop, so each
// side pays the same for the clients. The tables after the runs give the
// times, requests/s and the ratios to the static side (goals: 1.5x for the
// single call, 3x for the listing and the search).
//
// "--smoke" runs the single calls 20 times and the crowds once, on small
// figures (8 clients of 20 calls, a listing and a search of 500 files, 8
// listeners of each kind).
#include "CBenchApiWorld.h"
#include "CBenchSupport.h"
#include "api/CApiReplyCache.h"
#include "core/CActivities.h"
#include "core/CActivityDataCache.h"
#include "core/CActivityDetailCache.h"
#include "core/CGuiItemCache.h"
#include "db/CDBFile.h"
#include "kernel/CSwitchBoard.h"
#include "db/CDBConnection.h"
#include "platform/http/CHttpServer.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr quint32 kSpace = 3;
constexpr quint32 kOtherSpace = 5;
constexpr quint32 kListingSpace = 7;
constexpr int kTimeoutMs = 60000;
// The whole crowd of a full run, which a sanitized tree serves slowly.
constexpr int kCrowdTimeoutMs = 600000;

int g_Clients = 64;
int g_CallsPerClient = 500;
int g_Entries = 10000;
int g_Listeners = 64;
quint16 g_WebSocketPort = 0;
bool g_Smoke = false;
quint16 g_ApiPort = 0;
quint16 g_StaticPort = 0;
QByteArray g_CookieLine;
CRunTimes g_Times;
std::map<std::string, double> g_RequestsPerSecond;

struct SReply
{
    int m_Status = 0;
    QByteArray m_ContentType;
    QByteArray m_Body;
};

// What the static handler sends for each request target: the reply the API
// gave a single client for it.
QMap<QByteArray, SReply> g_Canned;

const QByteArray kSpaceIds = "/api/getSpaceIds";
const QByteArray kListing = "/api/getFullFolderContent?spaceId=" + QByteArray::number(kListingSpace) + "&filePath=/";
const QByteArray kSearch = "/api/findFiles?spaceIds=" + QByteArray::number(kListingSpace);
// The calls the concurrent clients mix.
const QList<QByteArray> kMixed = {kSpaceIds, "/api/getSpace?id=" + QByteArray::number(kSpace), "/api/getSpaceList",
                                  "/web/getSpaceIds", "/api/getSpace?id=" + QByteArray::number(kOtherSpace)};

// A keep-alive HTTP/1.1 client that sends one request at a time and reads
// replies framed by Content-Length or chunked.
class CKeepAliveClient : public QObject
{
public:
    using OnReply = std::function<void(CKeepAliveClient*, const SReply&)>;

    CKeepAliveClient(quint16 port, OnReply onReply)
        : m_Host("Host: 127.0.0.1:" + QByteArray::number(port))
        , m_OnReply(std::move(onReply))
    {
        connect(&m_Socket, &QTcpSocket::readyRead, this, [this] {
            m_Buffer += m_Socket.readAll();
            parse();
        });
        connect(&m_Socket, &QTcpSocket::connected, this, [this] {
            if (!m_Pending.isEmpty())
                m_Socket.write(m_Pending);
            m_Pending.clear();
        });
        connect(&m_Socket, &QTcpSocket::disconnected, this, [this] { m_Dropped = true; });
        connect(&m_Socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                m_Failed = true;
            m_Dropped = true;
        });
        m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    void send(const QByteArray& target)
    {
        QByteArray request = "GET " + target + " HTTP/1.1\r\n" + m_Host + "\r\n";
        if (!g_CookieLine.isEmpty())
            request += g_CookieLine + "\r\n";
        request += "\r\n";
        if (m_Socket.state() == QAbstractSocket::ConnectedState)
            m_Socket.write(request);
        else
            m_Pending += request;
    }

    bool dropped() const { return m_Dropped || m_Failed; }
    int m_Index = 0;  // which client of a crowd
    int m_Sent = 0;   // calls sent so far

private:
    void parse()
    {
        for (;;) {
            const int headEnd = m_Buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            SReply reply;
            const QList<QByteArray> lines = m_Buffer.left(headEnd).split('\n');
            reply.m_Status = lines.value(0).split(' ').value(1).toInt();
            int length = -1;
            bool chunked = false;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
                const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
                if (name == "content-length")
                    length = value.toInt();
                else if (name == "transfer-encoding")
                    chunked = value.toLower() == "chunked";
                else if (name == "content-type")
                    reply.m_ContentType = value;
            }
            int consumed = headEnd + 4;
            if (chunked) {
                for (;;) {
                    const int lineEnd = m_Buffer.indexOf("\r\n", consumed);
                    if (lineEnd < 0)
                        return;
                    bool ok = false;
                    const QByteArray sizeText = m_Buffer.mid(consumed, lineEnd - consumed).split(';').value(0);
                    const int size = sizeText.trimmed().toInt(&ok, 16);
                    if (!ok) {
                        m_Failed = true;
                        return;
                    }
                    if (m_Buffer.size() < lineEnd + 2 + size + 2)
                        return;
                    reply.m_Body += m_Buffer.mid(lineEnd + 2, size);
                    consumed = lineEnd + 2 + size + 2;
                    if (size == 0)
                        break;
                }
            } else {
                if (length < 0) {
                    m_Failed = true;
                    return;
                }
                if (m_Buffer.size() < consumed + length)
                    return;
                reply.m_Body = m_Buffer.mid(consumed, length);
                consumed += length;
            }
            m_Buffer.remove(0, consumed);
            m_OnReply(this, reply);
        }
    }

    // The server answers only requests that name it as the host.
    const QByteArray m_Host;
    QTcpSocket m_Socket;
    QByteArray m_Buffer;
    QByteArray m_Pending;
    OnReply m_OnReply;
    bool m_Dropped = false;
    bool m_Failed = false;
};

// Runs the event loop until done() holds or the time is up; done()'s result.
bool runUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs)
{
    return CBenchSupport::runUntil(done, timeoutMs);
}

// One client, one call: its reply, or status 0 when none came.
SReply fetchOnce(quint16 port, const QByteArray& target)
{
    SReply result;
    bool got = false;
    CKeepAliveClient client(port, [&](CKeepAliveClient*, const SReply& reply) {
        result = reply;
        got = true;
    });
    client.send(target);
    runUntil([&] { return got || client.dropped(); });
    return result;
}

// A single keep-alive client doing one round trip per iteration.
void roundTrips(benchmark::State& state, quint16 port, const QByteArray& target, bool afresh = false)
{
    const SReply expected = g_Canned.value(target);
    bool got = false;
    bool equal = true;
    CKeepAliveClient client(port, [&](CKeepAliveClient*, const SReply& reply) {
        got = true;
        equal = equal && reply.m_Status == expected.m_Status && reply.m_Body == expected.m_Body;
    });
    for (auto _ : state) {
        got = false;
        CApiReplyCache* replies = afresh ? CApiReplyCache::current() : nullptr;
        if (replies)
            replies->clear();
        client.send(target);
        if (!runUntil([&] { return got || client.dropped(); }) || !got || !equal) {
            state.SkipWithError(client.dropped() ? "connection dropped" : "wrong or missing reply");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_ApiGetSpaceIds(benchmark::State& state) { roundTrips(state, g_ApiPort, kSpaceIds); }
void BM_StaticGetSpaceIds(benchmark::State& state) { roundTrips(state, g_StaticPort, kSpaceIds); }

// g_Clients clients at once, each g_CallsPerClient calls of the mix, one at a
// time on its own keep-alive connection.
void concurrent(benchmark::State& state, quint16 port, const char* name)
{
    double seconds = 0;
    for (auto _ : state) {
        int finished = 0;
        int wrong = 0;
        std::vector<std::unique_ptr<CKeepAliveClient>> clients;
        const auto next = [](CKeepAliveClient* client) {
            client->send(kMixed.at((client->m_Index + client->m_Sent) % kMixed.size()));
            ++client->m_Sent;
        };
        const auto onReply = [&](CKeepAliveClient* client, const SReply& reply) {
            const SReply expected = g_Canned.value(kMixed.at((client->m_Index + client->m_Sent - 1) % kMixed.size()));
            if (reply.m_Status != 200 || reply.m_Body != expected.m_Body)
                ++wrong;
            if (client->m_Sent < g_CallsPerClient)
                next(client);
            else
                ++finished;
        };
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < g_Clients; ++i) {
            clients.push_back(std::make_unique<CKeepAliveClient>(port, onReply));
            clients.back()->m_Index = i;
            next(clients.back().get());
        }
        const auto dropped = [&] {
            for (const auto& client : clients) {
                if (client->dropped())
                    return true;
            }
            return false;
        };
        const bool done =
            runUntil([&] { return finished == g_Clients || wrong > 0 || dropped(); }, kCrowdTimeoutMs);
        seconds += timer.nsecsElapsed() / 1e9;
        if (!done || wrong > 0 || dropped()) {
            state.SkipWithError(!done ? "timed out" : wrong > 0 ? "a reply differed from the single-client one"
                                                                : "a connection dropped");
            return;
        }
    }
    const double calls = double(g_Clients) * g_CallsPerClient * double(state.iterations());
    state.counters["req/s"] = calls / seconds;
    g_RequestsPerSecond[name] = calls / seconds;
}

void BM_ApiConcurrent(benchmark::State& state) { concurrent(state, g_ApiPort, "Api/Concurrent"); }
void BM_StaticConcurrent(benchmark::State& state) { concurrent(state, g_StaticPort, "Static/Concurrent"); }

// A large reply from the API, kept as the static side's bytes.
bool fetchLarge(const QByteArray& target, std::string& reason)
{
    const SReply reply = fetchOnce(g_ApiPort, target);
    if (reply.m_Status != 200) {
        reason = target.toStdString() + " answered " + std::to_string(reply.m_Status) + ": " +
                 reply.m_Body.left(200).toStdString();
        return false;
    }
    g_Canned.insert(target, reply);
    return true;
}

// The target's reply from the API once, as the static side's bytes; false
// (with the reason) when the API could not give it.
bool cannedLarge(const QByteArray& target, std::string& reason)
{
    // Asked once: the static side skips for the reason the API side did.
    static std::map<QByteArray, std::string> s_Reasons;
    if (g_Canned.contains(target))
        return true;
    const auto known = s_Reasons.find(target);
    if (known != s_Reasons.end()) {
        reason = known->second;
        return false;
    }
    const bool canned = fetchLarge(target, reason);
    s_Reasons[target] = reason;
    return canned;
}

void largeRoundTrips(benchmark::State& state, quint16 port, const QByteArray& target, bool afresh = false)
{
    std::string reason;
    if (!cannedLarge(target, reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    roundTrips(state, port, target, afresh);
}

void BM_ApiFolderListing(benchmark::State& state) { largeRoundTrips(state, g_ApiPort, kListing); }
void BM_StaticFolderListing(benchmark::State& state) { largeRoundTrips(state, g_StaticPort, kListing); }
void BM_ApiSearch(benchmark::State& state) { largeRoundTrips(state, g_ApiPort, kSearch); }
void BM_StaticSearch(benchmark::State& state) { largeRoundTrips(state, g_StaticPort, kSearch); }
void BM_ApiFolderListingAfresh(benchmark::State& state) { largeRoundTrips(state, g_ApiPort, kListing, true); }
void BM_ApiSearchAfresh(benchmark::State& state) { largeRoundTrips(state, g_ApiPort, kSearch, true); }

// The listing crowd: g_Listers clients of g_ListingsPerClient listings each.
// With `changing`, a writer thread adds a file to the listed folder every
// 20 ms meanwhile and reports it to the item cache, as the synchroniser
// reports the files it takes in.
int g_Listers = 50;
int g_ListingsPerClient = 10;
quint32 g_NextFileID = 900000;
std::map<std::string, std::pair<double, double>> g_Latencies; // p99, max (s)

bool addListedFile(quint32 id);

void listingCrowd(benchmark::State& state, quint16 port, bool changing, const char* name)
{
    std::string reason;
    if (!cannedLarge(kListing, reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        if (CApiReplyCache* replies = CApiReplyCache::current())
            replies->clear();
        std::atomic<bool> stop{false};
        std::atomic<bool> writeFailed{false};
        std::unique_ptr<QThread> writer;
        if (changing) {
            writer.reset(QThread::create([&stop, &writeFailed] {
                while (!stop.load()) {
                    if (!addListedFile(g_NextFileID++)) {
                        writeFailed = true;
                        return;
                    }
                    QThread::msleep(20);
                }
            }));
            writer->start();
        }
        int finished = 0;
        int wrong = 0;
        std::vector<std::unique_ptr<CKeepAliveClient>> clients;
        std::vector<QElapsedTimer> sent(static_cast<size_t>(g_Listers));
        const auto next = [&sent](CKeepAliveClient* client) {
            sent[size_t(client->m_Index)].start();
            client->send(kListing);
            ++client->m_Sent;
        };
        const auto onReply = [&](CKeepAliveClient* client, const SReply& reply) {
            latencies.push_back(sent[size_t(client->m_Index)].nsecsElapsed() / 1e9);
            if (reply.m_Status != 200 || !reply.m_Body.startsWith('['))
                ++wrong;
            if (client->m_Sent < g_ListingsPerClient)
                next(client);
            else
                ++finished;
        };
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < g_Listers; ++i) {
            clients.push_back(std::make_unique<CKeepAliveClient>(port, onReply));
            clients.back()->m_Index = i;
            next(clients.back().get());
        }
        const auto dropped = [&] {
            return std::any_of(clients.begin(), clients.end(), [](const auto& client) { return client->dropped(); });
        };
        const bool done = runUntil([&] { return finished == g_Listers || wrong > 0 || dropped(); }, kCrowdTimeoutMs);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        stop = true;
        if (writer)
            writer->wait();
        if (!done || wrong > 0 || dropped() || writeFailed) {
            state.SkipWithError(!done        ? "timed out"
                                : wrong > 0  ? "a listing failed"
                                : dropped()  ? "a connection dropped"
                                             : "the writer could not add a file");
            return;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 0 : latencies[size_t(double(latencies.size() - 1) * 0.99)];
    const double largest = latencies.empty() ? 0 : latencies.back();
    state.counters["p99_ms"] = p99 * 1e3;
    state.counters["max_ms"] = largest * 1e3;
    g_Latencies[name] = {p99, largest};
}

void BM_ApiListingCrowd(benchmark::State& state) { listingCrowd(state, g_ApiPort, false, "Api/ListingCrowd"); }
void BM_ApiListingCrowdChanging(benchmark::State& state)
{
    listingCrowd(state, g_ApiPort, true, "Api/ListingCrowdChanging");
}
void BM_StaticListingCrowd(benchmark::State& state) { listingCrowd(state, g_StaticPort, false, "Static/ListingCrowd"); }

// The move: each iteration writes g_Entries moves of one actor on a day of
// its own into the feed's Space, reports the day and asks getSpaceIds until
// the feed holds the whole activity; the idle case asks as often.
constexpr quint32 kMoveSpace = kSpace;
qint64 g_MoveDay = QDate::currentDate().toJulianDay() - 20;
int g_RequestsDuringMove = 0;

bool writeMove(qint64 day)
{
    return CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) "
                       "SELECT ?, 7, 0, 107, ?, 0, ?, 43200000 + i FROM n"),
        {g_Entries, kMoveSpace, int(CDBLogType::LT_FileMoved), day});
}

// The entries the feed holds in the move's activity of the day; 0 while a
// refresh holds the feed (the client's thread is the server's, which must
// not wait for it).
int movedEntries(qint64 day)
{
    CActivities* feed = CActivities::instance();
    if (!feed->tryLock())
        return 0;
    int entries = 0;
    const CActivityID activity(CDBLogType::LT_FileMoved, kMoveSpace, day, 107, 7);
    const CActivityDetailCache* cache =
        feed->dataCache()->getSpaceIDs().contains(kMoveSpace) ? feed->dataCache()->get(kMoveSpace) : nullptr;
    if (cache) {
        const auto& slot = cache->getGroupCacheByFlag(CActivityDetailCache::CF_Activities).at(CDBLogType::LT_FileMoved);
        const auto group = slot.constFind(activity.getGroupKey());
        entries = group != slot.constEnd() ? group->details.size() : 0;
    }
    feed->unlock();
    return entries;
}

void requestsWhile(benchmark::State& state, bool move, const char* name)
{
    std::vector<double> latencies;
    SReply last;
    QElapsedTimer sent;
    int answered = 0;
    CKeepAliveClient client(g_ApiPort, [&](CKeepAliveClient*, const SReply& reply) {
        latencies.push_back(sent.nsecsElapsed() / 1e9);
        last = reply;
        ++answered;
    });
    const auto ask = [&] {
        sent.start();
        client.send(kSpaceIds);
    };
    for (auto _ : state) {
        const qint64 day = ++g_MoveDay;
        if (move && !writeMove(day)) {
            state.SkipWithError("the moves could not be written");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        if (move)
            CActivities::instance()->accumulateChangedActivityRange(kMoveSpace, day);
        int requests = 0;
        bool whole = false;
        for (;;) {
            const int before = answered;
            ask();
            ++requests;
            if (!runUntil([&] { return answered > before || client.dropped(); }) || client.dropped() ||
                last.m_Status != 200) {
                state.SkipWithError("a request was not answered");
                return;
            }
            whole = move ? movedEntries(day) == g_Entries : requests >= g_RequestsDuringMove;
            if (whole)
                break;
            if (timer.elapsed() > kCrowdTimeoutMs) {
                state.SkipWithError("the activity of the move did not become whole");
                return;
            }
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (move)
            g_RequestsDuringMove = std::max(g_RequestsDuringMove, requests);
    }
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies.empty() ? 0 : latencies[size_t(double(latencies.size() - 1) * 0.99)];
    const double largest = latencies.empty() ? 0 : latencies.back();
    state.counters["requests"] = double(latencies.size());
    state.counters["p99_ms"] = p99 * 1e3;
    state.counters["max_ms"] = largest * 1e3;
    g_Latencies[name] = {p99, largest};
}

void BM_ApiRequestsDuringMove(benchmark::State& state) { requestsWhile(state, true, "Api/RequestsDuringMove"); }
void BM_ApiRequestsIdle(benchmark::State& state) { requestsWhile(state, false, "Api/RequestsIdle"); }

// The WebSocket clients and "/sse" streams of the fan-out, each with the
// number of messages it received.
struct SEventListeners
{
    std::vector<std::unique_ptr<QWebSocket>> m_WebSockets;
    std::vector<std::unique_ptr<QTcpSocket>> m_Streams;
    std::vector<int> m_Received; // WebSockets first, then streams
    std::vector<QByteArray> m_StreamTails;
    int m_StreamHeads = 0;
};
std::unique_ptr<SEventListeners> g_EventListeners;

bool openEventListeners()
{
    auto listeners = std::make_unique<SEventListeners>();
    SEventListeners* l = listeners.get();
    l->m_Received.assign(size_t(2 * g_Listeners), 0);
    l->m_StreamTails.resize(size_t(g_Listeners));
    const QByteArray cookie = g_CookieLine.mid(int(sizeof("Cookie: ")) - 1);
    for (int i = 0; i < g_Listeners; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                         [l, i](const QString&) { ++l->m_Received[size_t(i)]; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(g_WebSocketPort)));
        request.setRawHeader("Cookie", cookie);
        socket->open(request);
        l->m_WebSockets.push_back(std::move(socket));

        auto stream = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = stream.get();
        QObject::connect(raw, &QTcpSocket::readyRead, [l, i, raw]() {
            // A frame ends in a blank line; the head's "\r\n\r\n" holds none.
            QByteArray& tail = l->m_StreamTails[size_t(i)];
            const bool first = tail.isEmpty();
            tail += raw->readAll();
            if (first && tail.contains("\r\n\r\n"))
                ++l->m_StreamHeads;
            l->m_Received[size_t(g_Listeners + i)] += tail.count("\n\n");
            tail = tail.right(1);
        });
        raw->connectToHost(QHostAddress(QHostAddress::LocalHost), g_ApiPort);
        raw->write("GET /sse HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(g_ApiPort) + "\r\n" + g_CookieLine +
                   "\r\n\r\n");
        l->m_Streams.push_back(std::move(stream));
    }
    const bool open = runUntil(
        [l] {
            if (l->m_StreamHeads < g_Listeners)
                return false;
            for (const auto& socket : l->m_WebSockets) {
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return false;
            }
            return true;
        },
        kCrowdTimeoutMs);
    if (open)
        g_EventListeners = std::move(listeners);
    return open;
}

// Closes the fan-out's listeners and lets the servers see them go.
struct SEventListenersClosing
{
    ~SEventListenersClosing()
    {
        g_EventListeners.reset();
        runUntil([] { return false; }, 300);
    }
};

void BM_ApiEventFanOut(benchmark::State& state)
{
    // The listeners are open only while this case runs: the event loop
    // polls every open socket on each turn, which would slow the other
    // cases' round trips on both sides alike and hide the API's own cost.
    const SEventListenersClosing closing;
    if (!openEventListeners()) {
        state.SkipWithError("the listeners did not connect");
        return;
    }
    SEventListeners* l = g_EventListeners.get();
    for (auto _ : state) {
        const std::vector<int> before = l->m_Received;
        emit CSwitchBoard::instance()->doSpaceModified(kSpace);
        const bool all = runUntil(
            [l, &before] {
                for (size_t i = 0; i < before.size(); ++i) {
                    if (l->m_Received[i] <= before[i])
                        return false;
                }
                return true;
            },
            kTimeoutMs);
        if (!all) {
            state.SkipWithError("a listener did not get the message");
            return;
        }
    }
}

// Sends the canned reply of the request's target, once the request is in.
void serveStatically(CHttpServerRequest* request, CHttpServerResponse* response)
{
    const auto answer = [request, response] {
        const auto canned = g_Canned.constFind(request->rawUrl());
        if (canned == g_Canned.constEnd()) {
            response->setStatusCode(404);
            response->end();
            return;
        }
        response->setStatusCode(canned->m_Status);
        response->addHeader("Content-Type", canned->m_ContentType);
        response->addHeader("Content-Length", QByteArray::number(canned->m_Body.size()));
        response->end(canned->m_Body);
    };
    if (request->isComplete())
        answer();
    else
        QObject::connect(request, &CHttpServerRequest::end, response, answer);
}

class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        g_Times.add(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                m_Failed.push_back(CRunTimes::caseName(run));
        }
    }
    std::vector<std::string> m_Failed;
};

// One more file in the listed folder, written and reported as the
// synchroniser writes and reports the files it takes in.
bool addListedFile(quint32 id)
{
    const bool written = CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "TrashTime, TrasherID) VALUES (?, ?, 1, 4, 1.0e12, ?, '/', ?, 0.0, 0)"),
        {id, kListingSpace, QStringLiteral("N%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
         QStringLiteral("new-%1.txt").arg(id)});
    if (written)
        CGuiItemCache::instance()->maybeStoreFile(CDBFile::getEntryByID(id));
    return written;
}

bool addFolderOfFiles()
{
    if (!CTestSpaces::exec(QStringLiteral("BEGIN")))
        return false;
    for (int i = 1; i <= g_Entries; ++i) {
        const quint32 id = quint32(1000 + i);
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                               "TrashTime, TrasherID) VALUES (?, ?, 1, 4, 1.0e12, ?, '/', ?, 0.0, 0)"),
                {id, kListingSpace, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
                 QStringLiteral("file-%1.txt").arg(i, 5, 10, QLatin1Char('0'))})) {
            CTestSpaces::exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return CTestSpaces::exec(QStringLiteral("COMMIT"));
}

void printRatio(const char* label, const std::string& ours, const std::string& plain, double goal)
{
    char goalBuffer[16] = "-";
    if (goal > 0)
        std::snprintf(goalBuffer, sizeof(goalBuffer), "%.1fx", goal);
    const std::string goalText = goalBuffer;
    const double a = g_Times.seconds(ours);
    const double b = g_Times.seconds(plain);
    if (a <= 0 || b <= 0) {
        std::printf("%-16s %12s %12s %8s %7s  (skipped)\n", label, "-", "-", "-", goalText.c_str());
        return;
    }
    std::printf("%-16s %12.1f %12.1f %7.2fx %7s\n", label, a * 1e6, b * 1e6, a / b, goalText.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    g_Smoke = program.smoke();
    if (g_Smoke) {
        g_Clients = 8;
        g_CallsPerClient = 20;
        g_Entries = 500;
        g_Listeners = 8;
    }
    const auto single = [](const char* name, void (*function)(benchmark::State&)) {
        benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(name, function)->UseRealTime();
        if (g_Smoke)
            bench->Iterations(20);
        else
            bench->MinTime(1.0);
        bench->Unit(benchmark::kMicrosecond);
    };
    single("Api/GetSpaceIds", &BM_ApiGetSpaceIds);
    single("Static/GetSpaceIds", &BM_StaticGetSpaceIds);
    for (const auto& crowd : {std::make_pair("Api/Concurrent", &BM_ApiConcurrent),
                              std::make_pair("Static/Concurrent", &BM_StaticConcurrent)})
        benchmark::RegisterBenchmark(crowd.first, crowd.second)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    single("Api/FolderListing", &BM_ApiFolderListing);
    single("Static/FolderListing", &BM_StaticFolderListing);
    single("Api/EventFanOut", &BM_ApiEventFanOut);
    single("Api/Search", &BM_ApiSearch);
    single("Static/Search", &BM_StaticSearch);
    single("Api/FolderListingAfresh", &BM_ApiFolderListingAfresh);
    single("Api/SearchAfresh", &BM_ApiSearchAfresh);
    if (g_Smoke) {
        g_Listers = 8;
        g_ListingsPerClient = 3;
    }
    for (const auto& move : {std::make_pair("Api/RequestsDuringMove", &BM_ApiRequestsDuringMove),
                             std::make_pair("Api/RequestsIdle", &BM_ApiRequestsIdle)})
        benchmark::RegisterBenchmark(move.first, move.second)
            ->UseManualTime()
            ->Iterations(g_Smoke ? 1 : 3)
            ->Unit(benchmark::kMillisecond);
    for (const auto& crowd : {std::make_pair("Api/ListingCrowd", &BM_ApiListingCrowd),
                              std::make_pair("Api/ListingCrowdChanging", &BM_ApiListingCrowdChanging),
                              std::make_pair("Static/ListingCrowd", &BM_StaticListingCrowd)})
        benchmark::RegisterBenchmark(crowd.first, crowd.second)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    if (!program.initialize())
        return 1;

    int result = 0;
    {
        QTemporaryDir dir;
        // The logged-in account, then the Spaces it reads.
        CBenchApiWorld::logIn();
        CTestSpaces world;
        bool ready = world.isValid() && CBenchApiWorld::addSpaces(world, dir, {kSpace, kOtherSpace, kListingSpace});
        ready = ready && addFolderOfFiles();
        if (ready)
            world.reload();

        ready = ready && CBenchApiWorld::listen(&g_ApiPort, &g_WebSocketPort);

        CHttpServer plain;
        QObject::connect(&plain, &CHttpServer::newRequest, &plain, &serveStatically);
        ready = ready && plain.listen(QHostAddress::LocalHost, 0);
        g_StaticPort = plain.serverPort();

        const QByteArray cookie = CBenchApiWorld::sessionCookie();
        g_CookieLine = "Cookie: " + cookie;
        ready = ready && !cookie.isEmpty();

        // The single-client replies every later one is compared with.
        for (const QByteArray& target : kMixed) {
            if (!ready)
                break;
            const SReply reply = fetchOnce(g_ApiPort, target);
            if (reply.m_Status != 200) {
                std::fprintf(stderr, "%s answered %d: %s\n", target.constData(), reply.m_Status,
                             reply.m_Body.left(200).constData());
                ready = false;
            }
            g_Canned.insert(target, reply);
        }

        // The feed shows the days of the moves, as an open activity list
        // does.
        if (ready) {
            CActivities* feed = CActivities::instance();
            QMutexLocker lock(feed);
            ready = feed->updateCache({kMoveSpace}, JulianDayRange(g_MoveDay, g_MoveDay + 10), false);
        }
        if (!ready) {
            std::fprintf(stderr, "could not set up the account, the Spaces and the servers\n");
            result = 1;
        } else {
            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);

            std::printf("\n%-16s %12s %12s %8s %7s\n", "case", "api us", "static us", "ratio", "goal");
            printRatio("GetSpaceIds", "Api/GetSpaceIds", "Static/GetSpaceIds", 1.5);
            printRatio("Concurrent", "Api/Concurrent", "Static/Concurrent", 0);
            printRatio("FolderListing", "Api/FolderListing", "Static/FolderListing", 3.0);
            printRatio("Search", "Api/Search", "Static/Search", 3.0);
            printRatio("ListingAfresh", "Api/FolderListingAfresh", "Static/FolderListing", 0);
            printRatio("SearchAfresh", "Api/SearchAfresh", "Static/Search", 0);
            printRatio("ListingCrowd", "Api/ListingCrowd", "Static/ListingCrowd", 3.0);
            printRatio("CrowdChanging", "Api/ListingCrowdChanging", "Static/ListingCrowd", 3.0);
            std::printf("\nfrom sending to the whole answer: %d clients x %d listings (goal: p99 <= 2000 ms); "
                        "getSpaceIds while a move of %d files is taken in, and idle (goal: p99 <= 1000 ms):\n",
                        g_Listers, g_ListingsPerClient, g_Entries);
            for (const auto& latency : g_Latencies)
                std::printf("  %-26s p99 %8.1f ms  max %8.1f ms\n", latency.first.c_str(),
                            latency.second.first * 1e3, latency.second.second * 1e3);
            std::printf("\nreply bodies: listing %d bytes, search %d bytes\n",
                        int(g_Canned.value(kListing).m_Body.size()), int(g_Canned.value(kSearch).m_Body.size()));
            std::printf("\n%d clients x %d mixed calls: api %.0f req/s, static %.0f req/s\n", g_Clients,
                        g_CallsPerClient, g_RequestsPerSecond["Api/Concurrent"],
                        g_RequestsPerSecond["Static/Concurrent"]);
            // Every case must have run cleanly.
            for (const std::string& name : reporter.m_Failed) {
                std::fprintf(stderr, "%s did not run cleanly\n", name.c_str());
                result = 1;
            }
        }
        g_EventListeners.reset();
        plain.closeAllConnections();
        plain.stopListening();
        CBenchApiWorld::stop();
        runUntil([] { return false; }, 50);
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
