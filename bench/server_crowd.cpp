// The local server under a crowd of clients that never read, with the
// figures before, during and after it:
//   - 200 "/sse" streams and 200 WebSockets of a logged-in page that take
//     none of their events, 1,000 idle connections and 100 clients that send
//     their request heads a byte a second, opened by bench/server_crowd.py in
//     a process of its own (so its sockets and memory are not counted here);
//   - while they stay, Space changes and invitation failures go out as
//     events (each to every stream and WebSocket still served), and a fresh
//     client asks for the Space IDs after every batch of them;
//   - then the crowd leaves.
// Printed: resident memory and open descriptors of this process before, at
// the peak of the crowd and after it, the slowest fresh request while the
// crowd stayed, and what the servers still held of the crowd at its end.
// Goals: memory grows by less than 100 MB, every fresh request is answered
// within 1 s, and the descriptors return to their count before.
//
// "--smoke" runs a crowd of 10 of each kind and 100 events, and checks only
// that the fresh requests are answered and the descriptors come back.
#include "CBenchApiWorld.h"
#include "CBenchSupport.h"
#include "api/CHttpApi.h"
#include "api/CWebSocketServer.h"
#include "db/CDBConnection.h"
#include "kernel/CSwitchBoard.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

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

// A new connection asking for the Space IDs: the milliseconds until its
// whole answer came, or -1 when none came within the time-out.
qint64 freshRequestMs(quint16 port, const QByteArray& cookieLine)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    socket.write("GET /api/getSpaceIds HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" +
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
    const int events = smoke ? 100 : 4000;
    const int batch = 50;

    int result = 0;
    {
        QTemporaryDir dir;
        CBenchApiWorld::logIn();
        CTestSpaces world;
        bool ready = world.isValid() && CBenchApiWorld::addSpaces(world, dir, {kSpace});
        if (ready)
            world.reload();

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

        // Settled: the first request has made what every later one reuses.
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

        // Events to everyone still served, and a fresh request after each
        // batch of them.
        SFigures peak = now();
        qint64 slowestMs = 0;
        int unanswered = 0;
        const QString failure(8000, QLatin1Char('x'));
        for (int sent = 0; sent < events; sent += batch) {
            for (int i = 0; i < batch; ++i) {
                emit CSwitchBoard::instance()->doSpaceModified(kSpace);
                emit CSwitchBoard::instance()->doInvitationFailed(kSpace, QStringLiteral("dora"), failure);
                if (i % 10 == 9)
                    QCoreApplication::processEvents();
            }
            const qint64 ms = freshRequestMs(apiPort, cookieLine);
            if (ms < 0)
                ++unanswered;
            slowestMs = qMax(slowestMs, ms);
            const SFigures figures = now();
            peak.m_Resident = qMax(peak.m_Resident, figures.m_Resident);
            peak.m_Descriptors = qMax(peak.m_Descriptors, figures.m_Descriptors);
        }
        const CWebSocketServer* eventServer = CHttpApi::instance()->webSocketServer();
        const int webSocketsServed = eventServer ? eventServer->clientCount() : -1;
        const SFigures during = now();

        crowd.write("quit\n");
        crowd.closeWriteChannel();
        runUntil([&]() { return crowd.state() == QProcess::NotRunning; }, 60000);
        QElapsedTimer back;
        back.start();
        const bool returned = runUntil([&]() { return openDescriptors() <= before.m_Descriptors; }, 120000);
        const qint64 backMs = back.elapsed();
        runUntil([] { return false; }, 200);
        const SFigures after = now();
        const qint64 lastMs = freshRequestMs(apiPort, cookieLine);

        std::printf("crowd: %d streams, %d WebSockets, %d idle, %d slow heads; %d events of each of two kinds\n",
                    streams, webSockets, idle, slow, events);
        std::printf("%-8s %14s %12s\n", "", "resident MB", "descriptors");
        std::printf("%-8s %14.1f %12d\n", "before", before.m_Resident, before.m_Descriptors);
        std::printf("%-8s %14.1f %12d   (%d once the crowd had opened)\n", "peak", peak.m_Resident,
                    peak.m_Descriptors, openedAt);
        std::printf("%-8s %14.1f %12d\n", "end", during.m_Resident, during.m_Descriptors);
        std::printf("%-8s %14.1f %12d   (%lld ms after the crowd left)\n", "after", after.m_Resident,
                    after.m_Descriptors, static_cast<long long>(backMs));
        std::printf("WebSockets still served at the end: %d of %d\n", webSocketsServed, webSockets);
        std::printf("fresh requests: slowest %lld ms, %d unanswered; after the crowd %lld ms\n",
                    static_cast<long long>(slowestMs), unanswered, static_cast<long long>(lastMs));
        const double growth = peak.m_Resident - before.m_Resident;
        std::printf("memory growth %.1f MB (goal < 100), slowest fresh request %lld ms (goal < 1000), "
                    "descriptors back: %s\n",
                    growth, static_cast<long long>(slowestMs), returned ? "yes" : "no");

        if (unanswered > 0 || lastMs < 0 || !returned)
            result = 1;
        if (!smoke && (growth >= 100.0 || slowestMs >= 1000))
            result = 1;

        CBenchApiWorld::stop();
        runUntil([] { return false; }, 50);
    }
    CDBConnection::releaseAll();
    return result;
}
