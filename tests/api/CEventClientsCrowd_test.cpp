// The event clients of the local server (WebSockets and "/sse" streams) under
// a crowd that leaves in every way while a burst of events is sent: clients
// that reset their connection, close it, or never read. The server must live
// (under AddressSanitizer: touch nothing of a client that has gone), drop
// those that do not read, and keep serving the clients that do, also while
// a folder renamed on disk is taken in by the archiver, which holds the
// database in batches meanwhile.
#include "ApiTestWorld.h"

#include "api/CServerSideEventHub.h"
#include "api/CVariantConverter.h"
#include "api/CWebSessions.h"
#include "api/CWebSocketServer.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpStreamBudget.h"
#include "support/CLazySocket.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperationsWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace apitest;

namespace {

class EventClientsCrowdTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        api()->setRoutes(CHttpApi::defaultRoutes());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        const QString root = m_Dir.filePath(QStringLiteral("space3"));
        ASSERT_TRUE(QDir().mkpath(root) && m_World->addSpace(3, {{QStringLiteral("SpaceRoot"), root}}));
        m_World->reload();
        m_Cookie = apiSessionCookie();
        ASSERT_FALSE(m_Cookie.isEmpty());
    }
    void TearDown() override
    {
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static CWebSocketServer* webSockets() { return api()->webSocketServer(); }
    static int streams() { return api()->eventHub()->streamCount(); }
    QByteArray webSocketHead() const
    {
        return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_WebSocketPort) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Version: 13\r\nCookie: " + m_Cookie + "\r\n\r\n";
    }
    QByteArray streamHead() const
    {
        return "GET /sse HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + m_Cookie + "\r\n\r\n";
    }
    // A client that never reads, served as a WebSocket or a stream.
    void openLazy(CLazySocket& socket, bool webSocket)
    {
        const int before = webSocket ? webSockets()->clientCount() : streams();
        ASSERT_TRUE(socket.connectTo(webSocket ? m_WebSocketPort : m_Port));
        socket.send(webSocket ? webSocketHead() : streamHead());
        ASSERT_TRUE(waitUntil([&]() { return (webSocket ? webSockets()->clientCount() : streams()) == before + 1; }));
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    QByteArray m_Cookie;
};

// A page and a local program that read all they are sent.
struct CPage
{
    QWebSocket m_Socket;
    QStringList m_Messages;
};
struct CProgram
{
    QTcpSocket m_Socket;
    QByteArray m_Received;
};

// The file whose event carries the number n, in its name.
CDBFile numberedFile(int n)
{
    CDBFile file;
    file.setID(quint32(100 + n));
    file.setSpaceID(3);
    file.setPath(QStringLiteral("/burst"));
    file.setName(QStringLiteral("e%1.txt").arg(n));
    file.setCreatorID(1);
    file.setFlags(CDBFileFlag::Flags(4));
    file.setGlobalID("E" + QByteArray::number(n));
    return file;
}

// The numbers of the file events in the order they came.
QList<int> eventNumbers(const QStringList& texts)
{
    static const QRegularExpression name(QStringLiteral("e(\\d+)\\.txt"));
    QList<int> numbers;
    for (const QString& text : texts) {
        const QRegularExpressionMatch match = name.match(text);
        if (match.hasMatch())
            numbers.append(match.captured(1).toInt());
    }
    return numbers;
}

QStringList streamFrames(const QByteArray& received)
{
    QStringList frames;
    for (const QByteArray& line : received.split('\n')) {
        if (line.startsWith("data: "))
            frames.append(QString::fromUtf8(line));
    }
    return frames;
}

TEST_F(EventClientsCrowdTest, survivesClientsThatLeaveWhileABurstIsSent)
{
    // Of each kind, for the WebSockets and for the streams.
    constexpr int kEach = 6;
    // The lazy clients stay until the server drops them; the others leave
    // in the middle of the burst, one of each kind every few rounds.
    std::vector<std::unique_ptr<CLazySocket>> lazy, resetting, closing;
    for (const bool webSocket : {true, false}) {
        for (auto* kind : {&lazy, &resetting, &closing}) {
            for (int i = 0; i < kEach; ++i) {
                kind->push_back(std::make_unique<CLazySocket>());
                ASSERT_NO_FATAL_FAILURE(openLazy(*kind->back(), webSocket));
            }
        }
    }

    // One browser page and one local program that read all along.
    QWebSocket page;
    QStringList pageMessages;
    QObject::connect(&page, &QWebSocket::textMessageReceived,
                     [&](const QString& message) { pageMessages.append(message); });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_WebSocketPort)));
    request.setRawHeader("Cookie", m_Cookie);
    page.open(request);
    ASSERT_TRUE(waitUntil([&]() { return webSockets()->clientCount() == 3 * kEach + 1; }));
    QTcpSocket program;
    QByteArray programReceived;
    QObject::connect(&program, &QTcpSocket::readyRead, [&]() { programReceived += program.readAll(); });
    program.connectToHost(QHostAddress(QHostAddress::LocalHost), m_Port);
    program.write(streamHead());
    ASSERT_TRUE(waitUntil([&]() { return programReceived.contains("\r\n\r\n") && streams() == 3 * kEach + 1; }));

    // A file with a long name: its event is large for both kinds of client.
    CDBFile file;
    file.setID(7);
    file.setSpaceID(3);
    file.setPath(QStringLiteral("/docs"));
    file.setName(QString(3000, QLatin1Char('f')));
    file.setCreatorID(1);
    file.setFlags(CDBFileFlag::Flags(4));
    file.setGlobalID("F7");
    CSwitchBoard* board = CSwitchBoard::instance();
    int sent = 0;
    int round = 0;
    const auto crowdLeft = [&]() { return webSockets()->clientCount() > 1 || streams() > 1; };
    // Far beyond what the system buffers hold for a client that takes nothing.
    for (; round < 3000 && (round < 4 * kEach || crowdLeft()); ++round) {
        for (int i = 0; i < 10; ++i) {
            emit board->doSpaceModified(3);
            emit board->fileEntryChanged(file);
            ++sent;
            // Between two events of one burst, without the event loop in
            // between: the server learns of it while it writes to them.
            if (i == 4 && round % 4 == 0 && round / 4 < kEach) {
                for (std::size_t kind = 0; kind < 2; ++kind) {
                    resetting.at(kind * kEach + round / 4)->reset();
                    closing.at(kind * kEach + round / 4)->close();
                }
            }
        }
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(crowdLeft()) << round << " rounds";

    // The readers got every event once, in order.
    const auto programFrames = [&]() { return int(programReceived.count("data: ")); };
    ASSERT_TRUE(waitUntil([&]() { return pageMessages.size() == 2 * sent && programFrames() == 2 * sent; }, 60000))
        << pageMessages.size() << " messages and " << programFrames() << " frames of " << 2 * sent;
    const QList<QByteArray> frames = programReceived.split('\n');
    int frame = 0;
    for (int i = 0; i < pageMessages.size(); ++i) {
        const char* expected = i % 2 == 0 ? "\"event\" : \"SpaceModified\"" : "\"event\" : \"FileEntryChanged\"";
        ASSERT_TRUE(pageMessages.at(i).contains(QLatin1String(expected))) << i;
        while (frame < frames.size() && !frames.at(frame).startsWith("data: "))
            ++frame;
        ASSERT_LT(frame, frames.size());
        ASSERT_TRUE(frames.at(frame++).contains(expected)) << i;
    }
    EXPECT_EQ(page.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(program.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(waitUntil([&]() { return CHttpStreamBudget::instance().streamCount() == 2; }));

    // The server goes on: a later event still reaches both.
    emit board->doProfileChanged();
    emit board->doSpaceModified(3);
    EXPECT_TRUE(waitUntil([&]() {
        return pageMessages.size() == 2 * sent + 2 && programFrames() == 2 * sent + 1;
    }));
    page.close();
    program.abort();
    EXPECT_TRUE(waitUntil([&]() { return webSockets()->clientCount() == 0 && streams() == 0; }));
}

// The local server serves on the thread that made it listen, wherever the
// API object was made: here the object lives on this thread (as it does
// when the window asked for it first) and the server listens on a thread of
// its own. A stream is opened, gets its event and goes: each step of it in
// the stream budget happens on the serving thread, and no fault is named.
TEST_F(EventClientsCrowdTest, aServerListeningOnAnotherThreadThanItsObjectKeepsItsStreamsThere)
{
    api()->shutdown();
    QThread serving;
    serving.start();
    QObject onServing;
    onServing.moveToThread(&serving);
    // Stopped on every way out, a failed check among them.
    struct CStopServing
    {
        QThread& m_Thread;
        ~CStopServing()
        {
            m_Thread.quit();
            m_Thread.wait();
        }
    } stopServing{serving};
    const auto onServingThread = [&onServing](const std::function<void()>& work) {
        QMetaObject::invokeMethod(&onServing, work, Qt::BlockingQueuedConnection);
    };
    CLogCapture log;
    bool listening = false;
    onServingThread([&]() { listening = listenOn(QString::number(m_Port)); });
    ASSERT_TRUE(listening);

    CProgram program;
    QObject::connect(&program.m_Socket, &QTcpSocket::readyRead,
                     [&program]() { program.m_Received += program.m_Socket.readAll(); });
    program.m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_Port);
    program.m_Socket.write(streamHead());
    CHttpStreamBudget& budget = CHttpStreamBudget::instance();
    ASSERT_TRUE(waitUntil([&]() { return budget.streamCount() == 1 && program.m_Received.contains("\r\n\r\n"); }));
    // The stream's hub is made on the serving thread just after the stream
    // answered: events are announced until the first reaches it.
    int announced = 0;
    ASSERT_TRUE(waitUntil([&]() {
        emit CSwitchBoard::instance()->fileEntryChanged(numberedFile(++announced));
        return !eventNumbers(streamFrames(program.m_Received)).isEmpty();
    }));
    program.m_Socket.abort();
    EXPECT_TRUE(waitUntil([&]() { return budget.streamCount() == 0; }));

    onServingThread([]() { api()->shutdown(); });
    EXPECT_EQ(log.count(QStringLiteral("all streams on one thread")), 0);
}

TEST_F(EventClientsCrowdTest, keepsEveryClientsOrderWhileABatchIsWrittenOverManyPasses)
{
    // Enough clients that writing a slice's events to all of them takes
    // the loop several passes, during which two more clients come.
    constexpr int kReaders = 30;
    constexpr int kEvents = 400;
    std::vector<std::unique_ptr<CPage>> pages;
    std::vector<std::unique_ptr<CProgram>> programs;
    const auto open = [&]() {
        pages.push_back(std::make_unique<CPage>());
        CPage* page = pages.back().get();
        QObject::connect(&page->m_Socket, &QWebSocket::textMessageReceived,
                         [page](const QString& message) { page->m_Messages.append(message); });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_WebSocketPort)));
        request.setRawHeader("Cookie", m_Cookie);
        page->m_Socket.open(request);
        programs.push_back(std::make_unique<CProgram>());
        CProgram* program = programs.back().get();
        QObject::connect(&program->m_Socket, &QTcpSocket::readyRead,
                         [program]() { program->m_Received += program->m_Socket.readAll(); });
        program->m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_Port);
        program->m_Socket.write(streamHead());
    };
    const auto allServed = [&]() {
        for (const auto& program : programs) {
            if (!program->m_Received.contains("\r\n\r\n"))
                return false;
        }
        return webSockets()->clientCount() == int(pages.size()) && streams() == int(programs.size());
    };
    for (int i = 0; i < kReaders; ++i)
        open();
    ASSERT_TRUE(waitUntil(allServed));

    CSwitchBoard* board = CSwitchBoard::instance();
    int sent = 0;
    const auto emitEvents = [&](int count) {
        for (int i = 0; i < count; ++i)
            emit board->fileEntryChanged(numberedFile(++sent));
    };
    emitEvents(kEvents);
    // Once the first readers have part of the burst, the late ones come,
    // while the burst goes on.
    ASSERT_TRUE(waitUntil([&]() { return !pages.front()->m_Messages.isEmpty(); }));
    open();
    QElapsedTimer joining;
    joining.start();
    while (!allServed() && joining.elapsed() < 60000) {
        emitEvents(40);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_TRUE(allServed());
    emitEvents(kEvents);

    const auto taken = [&](std::size_t i) {
        return eventNumbers(pages.at(i)->m_Messages).size() +
               eventNumbers(streamFrames(programs.at(i)->m_Received)).size();
    };
    ASSERT_TRUE(waitUntil([&]() {
        // The last event has come to all.
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const QStringList& messages = pages.at(i)->m_Messages;
            const QByteArray& received = programs.at(i)->m_Received;
            const QList<int> page = eventNumbers(messages.mid(messages.size() - 1));
            const QList<int> program = eventNumbers({QString::fromUtf8(received.mid(received.lastIndexOf("data: ")))});
            if (page != QList<int>{sent} || program != QList<int>{sent})
                return false;
        }
        return true;
    }, 120000)) << taken(0) << " events taken by the first readers";

    QList<int> whole;
    for (int n = 1; n <= sent; ++n)
        whole.append(n);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool late = i == pages.size() - 1;
        for (const QList<int>& numbers :
             {eventNumbers(pages.at(i)->m_Messages), eventNumbers(streamFrames(programs.at(i)->m_Received))}) {
            if (!late) {
                EXPECT_EQ(numbers, whole) << "reader " << i;
                continue;
            }
            // What came after it joined, each once and in order, with
            // nothing missing.
            ASSERT_GE(numbers.size(), kEvents);
            EXPECT_EQ(numbers, whole.mid(numbers.first() - 1)) << "the late client";
        }
    }
    EXPECT_EQ(webSockets()->clientCount(), kReaders + 1);
    EXPECT_EQ(streams(), kReaders + 1);
}

// The files of the file events a client got, in their order: the id and
// the name, as a WebSocket message ("id") and a stream frame ("fileId") name
// them.
QStringList fileEventsOf(const QStringList& texts)
{
    static const QRegularExpression id(QStringLiteral("\"(?:id|fileId)\" : (\\d+)"));
    static const QRegularExpression name(QStringLiteral("\"name\" : \"([^\"]*)\""));
    QStringList files;
    for (const QString& text : texts) {
        if (!text.contains(QLatin1String("\"event\" : \"FileEntryChanged\"")))
            continue;
        files.append(id.match(text).captured(1) + QLatin1Char(' ') + name.match(text).captured(1));
    }
    return files;
}

// The archiver's task, run in place as a worker runs it, that always may go
// on.
class CDiskMoveArchiverTask : public CRecordingTask<CArchiverTask>
{
public:
    using CRecordingTask<CArchiverTask>::CRecordingTask;
    bool isRunnable(bool, bool) override { return true; }
};

// The server's half, with a folder of the Space of the file-system
// operations' world (on disk, with rows and versions) in place of the crowd
// test's own Space.
class EventClientsDiskMoveTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        api()->setRoutes(CHttpApi::defaultRoutes());
        m_World = std::make_unique<CFSDBWorld>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(CFSDBWorld::addEntry(QString(), QStringLiteral("/"), kDir).isValid());
        ASSERT_TRUE(m_World->addTakenInFolder(QStringLiteral("big"), kFiles).isValid());
        m_World->spaces().reload();
        m_Cookie = apiSessionCookie();
        ASSERT_FALSE(m_Cookie.isEmpty());
    }
    void TearDown() override
    {
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // More than two of the archiver's batches, and for a client that never
    // reads far more than its bound.
    static constexpr int kFiles = 1200;
    std::unique_ptr<CFSDBWorld> m_World;
    QByteArray m_Cookie;
};

TEST_F(EventClientsDiskMoveTest, aReaderGetsEveryEventOfAFolderRenamedOnDiskInOrderBesideClientsThatNeverRead)
{
    CWebSocketServer* webSockets = api()->webSocketServer();
    CServerSideEventHub* hub = api()->eventHub();
    // Clients that never read, of both kinds.
    constexpr int kLazy = 4;
    std::vector<std::unique_ptr<CLazySocket>> lazy;
    for (int i = 0; i < 2 * kLazy; ++i) {
        const bool webSocket = i < kLazy;
        lazy.push_back(std::make_unique<CLazySocket>());
        ASSERT_TRUE(lazy.back()->connectTo(webSocket ? m_WebSocketPort : m_Port));
        lazy.back()->send(webSocket ? "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_WebSocketPort) +
                                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nCookie: " +
                                          m_Cookie + "\r\n\r\n"
                                    : "GET /sse HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + m_Cookie + "\r\n\r\n");
    }
    // The web GUI's page and a local program, which read all along.
    CPage page;
    QObject::connect(&page.m_Socket, &QWebSocket::textMessageReceived,
                     [&](const QString& message) { page.m_Messages.append(message); });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_WebSocketPort)));
    request.setRawHeader("Cookie", m_Cookie);
    page.m_Socket.open(request);
    CProgram program;
    QObject::connect(&program.m_Socket, &QTcpSocket::readyRead,
                     [&]() { program.m_Received += program.m_Socket.readAll(); });
    program.m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_Port);
    program.m_Socket.write("GET /sse HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + m_Cookie + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&]() {
        return webSockets->clientCount() == kLazy + 1 && hub->streamCount() == kLazy + 1 &&
               program.m_Received.contains("\r\n\r\n");
    }));

    // What the archiver announces, in its order, as the servers take it.
    QStringList announced;
    QObject probe;
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged, &probe,
                     [&](const CDBFile& file) {
                         announced.append(QString::number(file.getID()) + QLatin1Char(' ') + file.getName());
                     }, Qt::QueuedConnection);

    // The user renames the folder; the archiver takes the move in on a
    // worker thread, as the program's task threads do.
    ASSERT_TRUE(m_World->renameFolderOnDisk(QStringLiteral("big"), QStringLiteral("big-renamed")));
    std::atomic<bool> done{false};
    std::atomic<int> left{1};
    QThread* worker = QThread::create([&]() {
        const std::unique_ptr<CDiskMoveArchiverTask> task(
            CTask::create<CDiskMoveArchiverTask>(CFSDBWorld::kSpaceID));
        for (int runs = 0; left > 0 && runs < 20; ++runs) {
            task->run();
            left = CFSDBWorld::count(QStringLiteral("tbl_eventfs"));
        }
        done = true;
    });
    worker->start();
    // The event loop serves the clients meanwhile.
    ASSERT_TRUE(waitUntil([&]() { return done.load(); }, 240000));
    worker->wait();
    delete worker;
    ASSERT_EQ(left.load(), 0);

    // Both readers got every file event once, in the order announced; the
    // clients that never read were dropped by their bound.
    ASSERT_GE(announced.size(), kFiles);
    const auto streamTexts = [&]() { return streamFrames(program.m_Received); };
    ASSERT_TRUE(waitUntil([&]() {
        // Read only once both servers have handled everything.
        return !hub->hasEventsPending() && !webSockets->hasEventsPending() &&
               fileEventsOf(page.m_Messages).size() >= announced.size() &&
               fileEventsOf(streamTexts()).size() >= announced.size();
    }, 120000)) << fileEventsOf(page.m_Messages).size() << " and " << fileEventsOf(streamTexts()).size() << " of "
                << announced.size();
    EXPECT_EQ(fileEventsOf(page.m_Messages), announced);
    EXPECT_EQ(fileEventsOf(streamTexts()), announced);
    EXPECT_TRUE(waitUntil([&]() { return webSockets->clientCount() == 1 && hub->streamCount() == 1; }));
    EXPECT_EQ(page.m_Socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(program.m_Socket.state(), QAbstractSocket::ConnectedState);

    // Moved as it was: every file under its new name.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Path = ? AND (Flags & 7) = 4"),
                                  {QStringLiteral("/big-renamed/")})
                  .toInt(),
              kFiles);
    page.m_Socket.close();
    program.m_Socket.abort();
    EXPECT_TRUE(waitUntil([&]() { return webSockets->clientCount() == 0 && hub->streamCount() == 0; }));
}

} // namespace
