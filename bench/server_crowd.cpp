// The local server under a crowd of clients that never read, while a burst of
// events flows, with the figures before, during and after it:
//   - 200 "/sse" streams and 200 WebSockets of a logged-in page that take
//     none of their events, 1,000 idle connections and 100 clients that send
//     their request heads a byte a second, and one "/sse" stream and one
//     WebSocket that read everything (the web GUI's own page), opened by
//     bench/server_crowd.py in a process of its own (so its sockets and
//     memory are not counted here);
//   - while they stay, one burst from one of three sources:
//       reported  a thread of its own reports the 10,000 files of a folder
//                 one "fileEntryChanged" each, queued to the serving thread;
//       API move  the folder moved as the JSON API's moveFile asks for it:
//                 the event generator's move and queueEvents() on the serving
//                 thread, then the real synchroniser task on a worker thread
//                 until the group is done;
//       disk move the folder renamed on disk (rename(2) and the moved event
//                 the scanner stores), then the real archiver task on a
//                 worker thread until no event is left;
//     and fresh clients ask for the login information one after another
//     until the source is done and both event servers have handled all it
//     announced;
//   - then the crowd leaves; the readers read on until nothing more comes.
// Printed per source: resident memory and open descriptors of this process
// before, at the peak of the crowd and after it, the fresh requests' p99 and
// slowest answer, the longest pass of the serving thread's loop, how long
// the burst took, what the servers still held of the crowd at its end, and
// what the readers got.
// Goals per source: memory grows by less than 100 MB for the reported burst
// and by less than 256 MB for a move (whose own work comes on top), and is
// back within 20 MB of where it was once the crowd has left; the fresh
// requests' p99 is under 1 s and none takes 1.5 s; the descriptors return
// to their count before within 60 s of the crowd leaving (the sockets; a
// worker thread may keep a database connection); and each reader gets every
// file event, both in the same order.
//
// "--smoke" runs a crowd of 10 of each kind and bursts of 200 entries, and
// checks only that the fresh requests are answered, the readers get every
// event and the descriptors come back. "--cases=disk" (or "api", "reported",
// or several, comma-separated) runs those sources only; the moves still come
// one after the other, so the disk move alone moves the folder as it is.
#include "CBenchApiWorld.h"
#include "CBenchSpaceTask.h"
#include "CBenchSupport.h"
#include "CGapMeter.h"
#include "api/CHttpApi.h"
#include "api/CJsonApi.h"
#include "api/CServerSideEventHub.h"
#include "api/CVariantConverter.h"
#include "api/CWebSocketServer.h"
#include "core/CTask.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpStreamBudget.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperationsWorld.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSynchronizerTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr quint32 kSpace = CFSDBWorld::kSpaceID;

using CCrowdSyncTask = CBenchSpaceTask<CSynchronizerTask>;
using CCrowdArchiverTask = CBenchSpaceTask<CArchiverTask>;

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    return CBenchSupport::runUntil(done, timeoutMs, 20);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The sockets among them: the crowd's connections, which must all go once it
// has left.
int openSockets()
{
    int sockets = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
        sockets += fd.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
    return sockets;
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

// What one source's burst left.
struct SCase
{
    const char* m_Name = "";
    SFigures m_Before;
    SFigures m_Peak;
    SFigures m_End;
    SFigures m_After;
    int m_OpenedAt = 0;
    QVector<qint64> m_Latencies;
    int m_Unanswered = 0;
    qint64 m_LongestPassMs = 0;
    qint64 m_BurstMs = 0;
    qint64 m_SourceMs = 0;
    int m_Taken = 0;
    int m_WebSocketsServed = 0;
    int m_StreamsServed = 0;
    qint64 m_HeldUnsent = 0;
    bool m_Returned = false;
    qint64 m_BackMs = 0;
    qint64 m_LastMs = -1;
    int m_ReadWebSocket = -1;
    int m_ReadStream = -1;
    bool m_ReadSame = false;
    const char* m_Failure = nullptr;

    qint64 slowest() const { return m_Latencies.isEmpty() ? 0 : *std::max_element(m_Latencies.begin(), m_Latencies.end()); }
    qint64 p99() const
    {
        if (m_Latencies.isEmpty())
            return 0;
        QVector<qint64> sorted = m_Latencies;
        std::sort(sorted.begin(), sorted.end());
        const int rank = int(std::ceil(0.99 * sorted.size())) - 1;
        return sorted.at(qBound(0, rank, sorted.size() - 1));
    }
    double growth() const { return m_Peak.m_Resident - m_Before.m_Resident; }
};

struct SSetting
{
    quint16 m_ApiPort = 0;
    quint16 m_WebSocketPort = 0;
    QByteArray m_Cookie;
    int m_Streams = 0;
    int m_WebSockets = 0;
    int m_Idle = 0;
    int m_Slow = 0;
};

// A source of events: what it does on the serving thread first (may be
// nothing), and what it does on a thread of its own; either gives a failure
// text or null.
struct SSource
{
    std::function<const char*()> m_OnServingThread;
    std::function<const char*()> m_OnItsThread;
};

SCase runCase(const char* name, const SSetting& setting, const SSource& source)
{
    SCase figures;
    figures.m_Name = name;
    const QByteArray cookieLine = "Cookie: " + setting.m_Cookie;
    runUntil([] { return false; }, 200);
    figures.m_Before = now();
    const int socketsBefore = openSockets();

    QProcess crowd;
    crowd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    crowd.start(QStringLiteral("python3"),
                {QStringLiteral(KL_SERVER_CROWD_SCRIPT), QString::number(setting.m_ApiPort),
                 QString::number(setting.m_WebSocketPort), QString::fromLatin1(setting.m_Cookie),
                 QString::number(setting.m_Streams), QString::number(setting.m_WebSockets),
                 QString::number(setting.m_Idle), QString::number(setting.m_Slow), QStringLiteral("1")});
    QByteArray crowdOutput;
    QObject::connect(&crowd, &QProcess::readyReadStandardOutput,
                     [&]() { crowdOutput += crowd.readAllStandardOutput(); });
    const auto servedAll = [&]() {
        const CWebSocketServer* webSockets = CHttpApi::instance()->webSocketServer();
        return webSockets && webSockets->clientCount() == setting.m_WebSockets + 1 &&
               CHttpApi::instance()->eventHub()->streamCount() == setting.m_Streams + 1;
    };
    if (!runUntil([&]() { return (crowdOutput.contains("open") && servedAll()) || crowd.state() == QProcess::NotRunning; },
                  600000) ||
        !crowdOutput.contains("open")) {
        crowd.kill();
        crowd.waitForFinished();
        figures.m_Failure = "the crowd did not open";
        return figures;
    }
    figures.m_OpenedAt = openDescriptors();

    // A probe on this thread counts what the servers were given (the
    // switchboard's signals reach it in their order); the source's end is
    // queued behind all it announced.
    figures.m_Peak = now();
    QObject probe;
    int taken = 0;
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged, &probe,
                     [&taken](const CDBFile&) { ++taken; }, Qt::QueuedConnection);
    bool drained = false;
    const char* sourceFailure = nullptr;
    qint64 sourceMs = 0;
    const auto handling = []() {
        const CWebSocketServer* webSockets = CHttpApi::instance()->webSocketServer();
        return (webSockets && webSockets->hasEventsPending()) || CHttpApi::instance()->eventHub()->hasEventsPending();
    };
    QElapsedTimer burst;
    QThread* worker = QThread::create([&]() {
        QElapsedTimer clock;
        clock.start();
        const char* failure = source.m_OnItsThread();
        const qint64 ms = clock.elapsed();
        QMetaObject::invokeMethod(
            &probe,
            [&, failure, ms]() {
                sourceFailure = failure;
                sourceMs = ms;
                drained = true;
            },
            Qt::QueuedConnection);
        CDBConnection::release();
    });
    // What the source does on the serving thread is part of the burst, as a
    // request handled there is.
    QTimer::singleShot(0, &probe, [&]() {
        const char* failure = source.m_OnServingThread ? source.m_OnServingThread() : nullptr;
        if (failure) {
            sourceFailure = failure;
            drained = true;
            return;
        }
        worker->start();
    });
    CGapMeter passes;
    burst.start();
    while (!drained || handling()) {
        const qint64 ms = freshRequestMs(setting.m_ApiPort, cookieLine);
        if (ms < 0)
            ++figures.m_Unanswered;
        else
            figures.m_Latencies.append(ms);
        // Counting the descriptors reads /proc on the serving thread: it is
        // done now and then only, so as not to slow what is measured.
        figures.m_Peak.m_Resident = qMax(figures.m_Peak.m_Resident, residentMB());
        if ((figures.m_Latencies.size() + figures.m_Unanswered) % 16 == 0)
            figures.m_Peak.m_Descriptors = qMax(figures.m_Peak.m_Descriptors, openDescriptors());
        if (burst.elapsed() > 600000)
            break;
    }
    figures.m_BurstMs = burst.elapsed();
    figures.m_LongestPassMs = passes.longestMs();
    worker->wait();
    delete worker;
    figures.m_SourceMs = sourceMs;
    if (sourceFailure)
        figures.m_Failure = sourceFailure;
    // The last slice's writes go out.
    runUntil([] { return false; }, 200);
    {
        const SFigures at = now();
        figures.m_Peak.m_Resident = qMax(figures.m_Peak.m_Resident, at.m_Resident);
        figures.m_Peak.m_Descriptors = qMax(figures.m_Peak.m_Descriptors, at.m_Descriptors);
    }
    figures.m_Taken = taken;
    const CWebSocketServer* eventServer = CHttpApi::instance()->webSocketServer();
    figures.m_WebSocketsServed = eventServer ? eventServer->clientCount() : -1;
    figures.m_StreamsServed = CHttpApi::instance()->eventHub()->streamCount();
    figures.m_HeldUnsent = CHttpStreamBudget::instance().total();
    figures.m_End = now();

    crowd.write("quit\n");
    crowd.closeWriteChannel();
    runUntil([&]() { return crowd.state() == QProcess::NotRunning; }, 120000);
    crowdOutput += crowd.readAllStandardOutput();
    // Its pipes are this process's own, not the crowd's.
    crowd.close();
    const int read = crowdOutput.indexOf("read ");
    if (read >= 0) {
        const QList<QByteArray> words = crowdOutput.mid(read, crowdOutput.indexOf('\n', read) - read).split(' ');
        if (words.size() == 4) {
            figures.m_ReadWebSocket = words.at(1).toInt();
            figures.m_ReadStream = words.at(2).toInt();
            figures.m_ReadSame = words.at(3) == "yes";
        }
    }
    QElapsedTimer back;
    back.start();
    figures.m_Returned = CBenchSupport::runUntil(
        [&]() { return openSockets() <= socketsBefore; }, 60000, 500);
    figures.m_BackMs = back.elapsed();
    if (!figures.m_Returned) {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries))
            std::printf("still open: %s -> %s\n", qPrintable(fd.fileName()), qPrintable(fd.symLinkTarget()));
    }
    runUntil([] { return false; }, 200);
    figures.m_After = now();
    figures.m_LastMs = freshRequestMs(setting.m_ApiPort, cookieLine);
    return figures;
}

bool printCase(const SCase& figures, bool smoke, double growthGoal)
{
    std::printf("\n%s:\n", figures.m_Name);
    if (figures.m_Failure)
        std::printf("  FAILED: %s\n", figures.m_Failure);
    std::printf("  %-8s %14s %12s\n", "", "resident MB", "descriptors");
    std::printf("  %-8s %14.1f %12d\n", "before", figures.m_Before.m_Resident, figures.m_Before.m_Descriptors);
    std::printf("  %-8s %14.1f %12d   (%d once the crowd had opened)\n", "peak", figures.m_Peak.m_Resident,
                figures.m_Peak.m_Descriptors, figures.m_OpenedAt);
    std::printf("  %-8s %14.1f %12d\n", "end", figures.m_End.m_Resident, figures.m_End.m_Descriptors);
    std::printf("  %-8s %14.1f %12d   (%lld ms after the crowd left)\n", "after", figures.m_After.m_Resident,
                figures.m_After.m_Descriptors, static_cast<long long>(figures.m_BackMs));
    std::printf("  file events %d; source done in %lld ms, burst handled in %lld ms; longest pass of the loop "
                "%lld ms\n",
                figures.m_Taken, static_cast<long long>(figures.m_SourceMs),
                static_cast<long long>(figures.m_BurstMs), static_cast<long long>(figures.m_LongestPassMs));
    std::printf("  fresh requests during the burst: %d, p99 %lld ms, slowest %lld ms, %d unanswered; after the "
                "crowd %lld ms\n",
                int(figures.m_Latencies.size()), static_cast<long long>(figures.p99()),
                static_cast<long long>(figures.slowest()), figures.m_Unanswered,
                static_cast<long long>(figures.m_LastMs));
    std::printf("  still served at the end: %d WebSockets, %d streams (the two readers among them), holding "
                "%.1f MB unsent\n",
                figures.m_WebSocketsServed, figures.m_StreamsServed, double(figures.m_HeldUnsent) / (1024.0 * 1024.0));
    std::printf("  the readers got %d (WebSocket) and %d (stream) of %d file events, in the same order: %s\n",
                figures.m_ReadWebSocket, figures.m_ReadStream, figures.m_Taken, figures.m_ReadSame ? "yes" : "no");
    const double kept = figures.m_After.m_Resident - figures.m_Before.m_Resident;
    std::printf("  memory growth %.1f MB (goal < %.0f), %.1f MB kept after the crowd (goal < 20), p99 %lld ms (goal < "
                "1000), slowest %lld ms (goal < 1500), descriptors back within 60 s: %s\n",
                figures.growth(), growthGoal, kept, static_cast<long long>(figures.p99()),
                static_cast<long long>(figures.slowest()), figures.m_Returned ? "yes" : "no");
    bool ok = !figures.m_Failure && figures.m_Unanswered == 0 && figures.m_LastMs >= 0 && figures.m_Returned &&
              figures.m_Taken > 0 && figures.m_ReadWebSocket == figures.m_Taken &&
              figures.m_ReadStream == figures.m_Taken && figures.m_ReadSame;
    if (!smoke && (figures.growth() >= growthGoal || kept >= 20.0 || figures.p99() >= 1000 ||
                   figures.slowest() >= 1500))
        ok = false;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    CTask::s_AppState.store(0);
    CSwitchBoard::instance();
    const bool smoke = program.smoke();
    SSetting setting;
    setting.m_Streams = smoke ? 10 : 200;
    setting.m_WebSockets = smoke ? 10 : 200;
    setting.m_Idle = smoke ? 10 : 1000;
    setting.m_Slow = smoke ? 10 : 100;
    const int entries = smoke ? 200 : 10000;

    bool ok = true;
    {
        CBenchApiWorld::logIn();
        // The folder "/big/" of the Space, each file on disk with its row and
        // version, as after a scan had taken it in.
        CFSDBWorld world;
        const CDBFile root = world.isValid() ? CFSDBWorld::addEntry(QString(), QStringLiteral("/"), kDir) : CDBFile();
        const CDBFile big = root.isValid() ? world.addTakenInFolder(QStringLiteral("big"), entries) : CDBFile();
        bool ready = big.isValid();
        if (ready) {
            world.spaces().reload();
            ready = world.space() != nullptr;
        }
        ready = ready && CBenchApiWorld::listen(&setting.m_ApiPort, &setting.m_WebSocketPort);
        setting.m_Cookie = CBenchApiWorld::sessionCookie();
        ready = ready && !setting.m_Cookie.isEmpty() &&
                freshRequestMs(setting.m_ApiPort, "Cookie: " + setting.m_Cookie) >= 0;
        if (!ready) {
            std::fprintf(stderr, "could not set up the account, the Space and the servers\n");
            return 1;
        }
        bool listed = false;
        const QList<CDBFile> files =
            CDBFile::listEntriesAsc(kSpace, QStringLiteral("/"), QStringLiteral("big"),
                                    CDBFileFlag::FF_VisibleNotTrashed, true, CDBFile::FC_None, QString(),
                                    CDBGlobal::LOC_Exact, Qt::CaseSensitive, &listed);
        if (!listed || files.size() != entries) {
            std::fprintf(stderr, "the folder's files could not be read\n");
            return 1;
        }
        // Settled: the first event's messages have made what every later one
        // reuses (the MIME database among them).
        filetoWebVariant(files.first());
        fileToFileStateVariantM(files.first());

        SSource reported;
        reported.m_OnItsThread = [&files]() -> const char* {
            for (const CDBFile& file : files)
                emit CSwitchBoard::instance()->fileEntryChanged(file);
            return nullptr;
        };

        // As the JSON API's moveFile does it on the serving thread, and the
        // synchroniser task on its worker until the move's group is done.
        QByteArray group;
        SSource apiMove;
        apiMove.m_OnServingThread = [&]() -> const char* {
            CGenerateEvent generator;
            generator.move(big.getID(), root.getID(), QStringLiteral("big-api"), CGenerateEvent::eKeepTrash);
            group = generator.getEventGroupGlobalID();
            return generator.queueEvents().size() == entries + 1 ? nullptr : "the API move was not queued whole";
        };
        apiMove.m_OnItsThread = [&]() -> const char* {
            std::unique_ptr<CCrowdSyncTask, void (*)(CCrowdSyncTask*)> task(
                CTask::create<CCrowdSyncTask>(kSpace), [](CCrowdSyncTask* t) { delete t; });
            CGuiEventManager* gui = world.space()->getGuiEventManager();
            for (int runs = 0; gui->getProcessResult(group) == 1 && runs < 1000; ++runs)
                task->run();
            return gui->getProcessResult(group) == 2 ? nullptr : "the API move's group failed";
        };

        // As the user renames the folder on disk: the scanner's event, then
        // the archiver task on its worker until no event is left.
        QString diskFrom = QStringLiteral("big-api");
        SSource diskMove;
        diskMove.m_OnItsThread = [&]() -> const char* {
            if (!world.renameFolderOnDisk(diskFrom, QStringLiteral("big-disk")))
                return "the folder could not be renamed on disk";
            std::unique_ptr<CCrowdArchiverTask, void (*)(CCrowdArchiverTask*)> task(
                CTask::create<CCrowdArchiverTask>(kSpace), [](CCrowdArchiverTask* t) { delete t; });
            int left = 1;
            for (int runs = 0; left > 0 && runs < 20; ++runs) {
                task->run();
                left = CFSDBWorld::count(QStringLiteral("tbl_eventfs"));
            }
            return left == 0 ? nullptr : "the move on disk was left untaken";
        };

        QStringList only;
        for (int i = 1; i < argc; ++i) {
            if (qstrncmp(argv[i], "--cases=", 8) == 0)
                only = QString::fromLatin1(argv[i] + 8).split(QLatin1Char(','));
        }
        const auto wanted = [&only](const char* key) { return only.isEmpty() || only.contains(QLatin1String(key)); };
        diskMove.m_OnServingThread = [&]() -> const char* {
            // Without the API move before it, the folder has its first name.
            if (!QFileInfo::exists(world.root() + QLatin1Char('/') + diskFrom))
                diskFrom = QStringLiteral("big");
            return nullptr;
        };

        std::printf("crowd: %d streams, %d WebSockets, %d idle, %d slow heads, two readers; a folder of %d files\n",
                    setting.m_Streams, setting.m_WebSockets, setting.m_Idle, setting.m_Slow, entries);
        const SFigures start = now();
        QList<SCase> cases;
        const char* const reportedName = "reported (one fileEntryChanged per file, from a thread)";
        if (wanted("reported"))
            cases.append(runCase(reportedName, setting, reported));
        if (wanted("api"))
            cases.append(runCase("API move (moveFile's events, the synchroniser task)", setting, apiMove));
        if (wanted("disk"))
            cases.append(runCase("disk move (renamed on disk, the archiver task)", setting, diskMove));
        for (const SCase& figures : cases)
            ok = printCase(figures, smoke, figures.m_Name == reportedName ? 100.0 : 256.0) && ok;
        const SFigures end = now();
        // What the allocator keeps of what was freed, against what the
        // program still holds.
        malloc_trim(0);
        const SFigures trimmed = now();
        std::printf("\nresident memory over the bursts: %.1f MB before the first, %.1f MB after the last, "
                    "%.1f MB once the allocator gave back what is free (malloc_trim)\n",
                    start.m_Resident, end.m_Resident, trimmed.m_Resident);

        CBenchApiWorld::stop();
        runUntil([] { return false; }, 50);
    }
    CDBConnection::releaseAll();
    return ok ? 0 : 1;
}
