// The local server under a crowd of clients that never read, while a burst of
// events flows, with the figures before, during and after it:
//   - 200 "/sse" streams and 200 WebSockets of a logged-in page that take
//     none of their events, 1,000 idle connections and 100 clients that send
//     their request heads a byte a second, opened by bench/server_crowd.py in
//     a process of its own (so its sockets and memory are not counted here);
//   - while they stay, a thread of its own reports the 10,000 files of a
//     folder's move as the synchroniser does (one "fileEntryChanged" each,
//     queued to the serving thread, each to go to every stream and WebSocket
//     still served), and fresh clients ask for the login information one
//     after another until the serving thread has taken the whole burst;
//   - then the crowd leaves.
// Printed: resident memory and open descriptors of this process before, at
// the peak of the crowd and after it, the slowest fresh request while the
// burst was taken, how long the serving thread took for the burst, and what
// the servers still held of the crowd at its end.
// Goals: memory grows by less than 100 MB, every fresh request is answered
// within 1 s, and the descriptors return to their count before within 60 s of
// the crowd leaving.
//
// "--smoke" runs a crowd of 10 of each kind and a burst of 200 events, and
// checks only that the fresh requests are answered and the descriptors come
// back.
#include "CBenchApiWorld.h"
#include "CBenchSupport.h"
#include "api/CHttpApi.h"
#include "api/CJsonApi.h"
#include "api/CServerSideEventHub.h"
#include "api/CVariantConverter.h"
#include "api/CWebSocketServer.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpStreamBudget.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr quint32 kSpace = 3;

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    return CBenchSupport::runUntil(done, timeoutMs, 20);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

double residentMB()
{
    return double(CBenchSupport::statusBytes("VmRSS")) / (1024.0 * 1024.0);
}

// A new connection asking for the login information (what a page asks first):
// the milliseconds until its whole answer came, or -1 when none came within
// the time-out.
qint64 freshRequestMs(quint16 port, const QByteArray& cookieLine)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket.write("GET /getLoginInformation HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" +
                 cookieLine + "\r\nConnection: close\r\n\r\n");
    const bool answered = runUntil(
        [&]() { return socket.state() == QAbstractSocket::UnconnectedState && !received.isEmpty(); }, 30000);
    if (!answered || !received.startsWith("HTTP/1.1 200"))
        return -1;
    return timer.elapsed();
}

struct SFigures
{
    double m_Resident = 0;
    int m_Descriptors = 0;
};

SFigures now()
{
    return SFigures{residentMB(), openDescriptors()};
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    const int streams = smoke ? 10 : 200;
    const int webSockets = smoke ? 10 : 200;
    const int idle = smoke ? 10 : 1000;
    const int slow = smoke ? 10 : 100;
    const int events = smoke ? 200 : 10000;

    int result = 0;
    {
        QTemporaryDir dir;
        CBenchApiWorld::logIn();
        CTestSpaces world;
        bool ready = world.isValid() && CBenchApiWorld::addSpaces(world, dir, {kSpace});
        // The moved folder's files, as the synchroniser reports them.
        ready = ready && CTestSpaces::exec(
                             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                            "INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                            "Path, Name) SELECT 1000 + i, ?, 1, 4, 1.0e12, CAST('F' || i AS BLOB), "
                                            "'/moved', 'file-' || i || '.txt' FROM n"),
                             {events, kSpace});
        if (ready)
            world.reload();
        QVector<CDBFile> moved;
        moved.reserve(events);
        for (int i = 1; i <= events; ++i) {
            CDBFile file;
            file.setID(quint32(1000 + i));
            file.setSpaceID(kSpace);
            file.setPath(QStringLiteral("/moved"));
            file.setName(QStringLiteral("file-%1.txt").arg(i));
            // As the rows above hold them.
            file.setCreatorID(1);
            file.setFlags(CDBFileFlag::Flags(4));
            file.setCreateTimeDouble(1.0e12);
            file.setGlobalID("F" + QByteArray::number(i));
            moved.append(file);
        }

        quint16 apiPort = 0;
        quint16 webSocketPort = 0;
        ready = ready && CBenchApiWorld::listen(&apiPort, &webSocketPort);
        const QByteArray cookie = CBenchApiWorld::sessionCookie();
        const QByteArray cookieLine = "Cookie: " + cookie;
        ready = ready && !cookie.isEmpty() && freshRequestMs(apiPort, cookieLine) >= 0;
        if (!ready) {
            std::fprintf(stderr, "could not set up the account, the Space and the servers\n");
            return 1;
        }

        // Settled: the first request and the first event's messages have made
        // what every later one reuses (the MIME database among them).
        filetoWebVariant(moved.first());
        fileToFileStateVariantM(moved.first());
        runUntil([] { return false; }, 200);
        const SFigures before = now();

        QProcess crowd;
        crowd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        crowd.start(QStringLiteral("python3"),
                    {QStringLiteral(KL_SERVER_CROWD_SCRIPT), QString::number(apiPort), QString::number(webSocketPort),
                     QString::fromLatin1(cookie), QString::number(streams), QString::number(webSockets),
                     QString::number(idle), QString::number(slow)});
        QByteArray crowdOutput;
        QObject::connect(&crowd, &QProcess::readyReadStandardOutput,
                         [&]() { crowdOutput += crowd.readAllStandardOutput(); });
        if (!runUntil([&]() { return crowdOutput.contains("open") || crowd.state() == QProcess::NotRunning; },
                      600000) ||
            !crowdOutput.contains("open")) {
            std::fprintf(stderr, "the crowd did not open\n");
            crowd.kill();
            crowd.waitForFinished();
            return 1;
        }
        const int openedAt = openDescriptors();

        // The burst from a thread of its own, queued to the serving thread as
        // the synchroniser's reports are; a probe on this thread counts what
        // has been taken (the queue keeps the order).
        SFigures peak = now();
        qint64 slowestMs = 0;
        int unanswered = 0;
        int asked = 0;
        QObject probe;
        int taken = 0;
        QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged, &probe,
                         [&taken](const CDBFile&) { ++taken; }, Qt::QueuedConnection);
        std::atomic<bool> emitted{false};
        // Taken by the servers is not yet sent: the burst lasts until both
        // have handled every event.
        const auto handling = []() {
            const CWebSocketServer* webSockets = CHttpApi::instance()->webSocketServer();
            return (webSockets && webSockets->hasEventsPending()) ||
                   CHttpApi::instance()->eventHub()->hasEventsPending();
        };
        QThread* reporter = QThread::create([&moved, &emitted]() {
            for (const CDBFile& file : qAsConst(moved))
                emit CSwitchBoard::instance()->fileEntryChanged(file);
            emitted = true;
        });
        QElapsedTimer burst;
        burst.start();
        reporter->start();
        while (!emitted || taken < events || handling()) {
            const qint64 ms = freshRequestMs(apiPort, cookieLine);
            ++asked;
            if (ms < 0)
                ++unanswered;
            slowestMs = qMax(slowestMs, ms);
            // Counting the descriptors reads /proc on the serving thread: it
            // is done now and then only, so as not to slow what is measured.
            peak.m_Resident = qMax(peak.m_Resident, residentMB());
            if (asked % 16 == 0)
                peak.m_Descriptors = qMax(peak.m_Descriptors, openDescriptors());
            if (burst.elapsed() > 600000)
                break;
        }
        const qint64 burstMs = burst.elapsed();
        reporter->wait();
        delete reporter;
        // The last slice's writes go out.
        runUntil([] { return false; }, 200);
        {
            const SFigures figures = now();
            peak.m_Resident = qMax(peak.m_Resident, figures.m_Resident);
            peak.m_Descriptors = qMax(peak.m_Descriptors, figures.m_Descriptors);
        }
        const CWebSocketServer* eventServer = CHttpApi::instance()->webSocketServer();
        const int webSocketsServed = eventServer ? eventServer->clientCount() : -1;
        const int streamsServed = CHttpApi::instance()->eventHub()->streamCount();
        const qint64 heldUnsent = CHttpStreamBudget::instance().total();
        const SFigures during = now();

        crowd.write("quit\n");
        crowd.closeWriteChannel();
        runUntil([&]() { return crowd.state() == QProcess::NotRunning; }, 60000);
        // Its pipes are this process's own, not the crowd's.
        crowd.close();
        QElapsedTimer back;
        back.start();
        const bool returned = CBenchSupport::runUntil([&]() { return openDescriptors() <= before.m_Descriptors; },
                                                      60000, 500);
        const qint64 backMs = back.elapsed();
        if (!returned) {
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
                std::printf("still open: %s -> %s\n", qPrintable(fd.fileName()), qPrintable(fd.symLinkTarget()));
        }
        runUntil([] { return false; }, 200);
        const SFigures after = now();
        const qint64 lastMs = freshRequestMs(apiPort, cookieLine);

        std::printf("crowd: %d streams, %d WebSockets, %d idle, %d slow heads; a burst of %d file events\n",
                    streams, webSockets, idle, slow, events);
        std::printf("%-8s %14s %12s\n", "", "resident MB", "descriptors");
        std::printf("%-8s %14.1f %12d\n", "before", before.m_Resident, before.m_Descriptors);
        std::printf("%-8s %14.1f %12d   (%d once the crowd had opened)\n", "peak", peak.m_Resident,
                    peak.m_Descriptors, openedAt);
        std::printf("%-8s %14.1f %12d\n", "end", during.m_Resident, during.m_Descriptors);
        std::printf("%-8s %14.1f %12d   (%lld ms after the crowd left)\n", "after", after.m_Resident,
                    after.m_Descriptors, static_cast<long long>(backMs));
        std::printf("still served at the end: %d of %d WebSockets, %d of %d streams, holding %.1f MB unsent\n",
                    webSocketsServed, webSockets, streamsServed, streams, double(heldUnsent) / (1024.0 * 1024.0));
        std::printf("one event: %d bytes to a WebSocket\n",
                    int(CWebSocketServer::eventMessage(QStringLiteral("FileEntryChanged"),
                                                       filetoWebVariant(moved.first()))
                            .size()));
        std::printf("burst taken in %lld ms (%d of %d events)\n", static_cast<long long>(burstMs), taken, events);
        std::printf("fresh requests during the burst: %d, slowest %lld ms, %d unanswered; after the crowd %lld ms\n",
                    asked, static_cast<long long>(slowestMs), unanswered, static_cast<long long>(lastMs));
        const double growth = peak.m_Resident - before.m_Resident;
        std::printf("memory growth %.1f MB (goal < 100), slowest fresh request %lld ms (goal < 1000), "
                    "descriptors back within 60 s: %s\n",
                    growth, static_cast<long long>(slowestMs), returned ? "yes" : "no");

        if (unanswered > 0 || lastMs < 0 || !returned || taken < events)
            result = 1;
        if (!smoke && (growth >= 100.0 || slowestMs >= 1000))
            result = 1;

        CBenchApiWorld::stop();
        runUntil([] { return false; }, 50);
    }
    CDBConnection::releaseAll();
    return result;
}
