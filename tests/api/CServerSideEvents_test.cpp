// The "/sse" event stream through the real server, read by curl -N, on real
// Spaces of a test database.
#include "ApiTestWorld.h"
#include "RegStandInApiWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CServerSideEventHub.h"
#include "api/CServerSideEvents.h"
#include "api/CWebSocketServer.h"
#include "api/CWebSessions.h"
#include "core/CGuiItemCache.h"
#include "core/CSoftLocks.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace apitest;

namespace {

// The frames of a stream's body so far, each without its closing blank
// line; a frame still arriving is left out.
QList<QByteArray> sseFrames(const QByteArray& body)
{
    QList<QByteArray> frames;
    int pos = 0;
    for (;;) {
        const int end = body.indexOf("\n\n", pos);
        if (end < 0)
            return frames;
        frames.append(body.mid(pos, end - pos));
        pos = end + 2;
    }
}

// One client of the stream as the local programs read it: curl -N. curl
// shows the head only with the first frame.
class SseCurl
{
public:
    SseCurl(const QString& url, const QStringList& headers)
    {
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-N"), QStringLiteral("--max-time"),
                              QStringLiteral("60")};
        for (const QString& header : headers)
            arguments << QStringLiteral("-H") << header;
        arguments << url;
        QObject::connect(&m_Curl, &QProcess::readyReadStandardOutput,
                         [this]() { m_Output += m_Curl.readAllStandardOutput(); });
        m_Curl.start(QStringLiteral("curl"), arguments);
    }
    ~SseCurl()
    {
        m_Curl.kill();
        m_Curl.waitForFinished(5000);
    }
    bool waitForFrames(int count) { return waitUntil([this, count]() { return frames().size() >= count; }); }
    QList<QByteArray> frames() const { return sseFrames(m_Output); }

private:
    QProcess m_Curl;
    QByteArray m_Output;
};

// The same over a plain socket, which sees the head at once: the test
// knows when the stream listens.
class SseSocket
{
public:
    SseSocket(quint16 port, const QByteArray& request)
    {
        QObject::connect(&m_Socket, &QTcpSocket::readyRead, [this]() { m_Raw += m_Socket.readAll(); });
        m_Socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        m_Socket.write(request);
    }
    bool waitForHead() { return waitUntil([this]() { return m_Raw.contains("\r\n\r\n"); }); }
    // The server ended the stream: its last chunk has come.
    bool hasEnded() const { return m_Raw.endsWith("\r\n0\r\n\r\n"); }
    const QByteArray& raw() const { return m_Raw; }
    bool waitForFrames(int count) { return waitUntil([this, count]() { return frames().size() >= count; }); }
    // The chunked body decoded as far as it has come.
    QList<QByteArray> frames() const
    {
        const int start = m_Raw.indexOf("\r\n\r\n");
        if (start < 0)
            return {};
        QByteArray body;
        int pos = start + 4;
        for (;;) {
            const int lineEnd = m_Raw.indexOf("\r\n", pos);
            if (lineEnd < 0)
                break;
            bool ok = false;
            const int size = m_Raw.mid(pos, lineEnd - pos).toInt(&ok, 16);
            if (!ok || size == 0 || m_Raw.size() < lineEnd + 2 + size + 2)
                break;
            body += m_Raw.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
        return sseFrames(body);
    }

private:
    QTcpSocket m_Socket;
    QByteArray m_Raw;
};

class ServerSideEventsTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        api()->setRoutes(CHttpApi::defaultRoutes());
        // The local programs authorize with the login name and the API's
        // password.
        CRegServer* account = CRegServer::instance();
        account->setRegUserName(QStringLiteral("alice"));
        account->setRegServerDeviceID(42);
        account->setAccountActive(true);
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override
    {
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        CWebSessions::instance()->setClock([]() { return QDateTime::currentDateTimeUtc(); });
        m_World.reset();
        CSettings::instance()->setSetting(CSetting::FuseFilesystemAutoDeleteEnabled, false);
        CSettings::instance()->setSetting(CSetting::FuseFilesystemAutoDelete, 240);
        ApiServerTest::TearDown();
    }

    static QByteArray basic() { return "Authorization: Basic " + QByteArray("alice:pw").toBase64(); }
    std::unique_ptr<SseSocket> stream(const QByteArray& query)
    {
        auto events = std::make_unique<SseSocket>(m_Port, "GET /sse" + query + " HTTP/1.1\r\nHost: " + host() +
                                                              "\r\n" + basic() + "\r\n\r\n");
        EXPECT_TRUE(events->waitForHead());
        return events;
    }
    // A stream of the default group opened with the session of that cookie
    // header text.
    std::unique_ptr<SseSocket> sessionStream(const QByteArray& cookie)
    {
        auto events = std::make_unique<SseSocket>(m_Port, "GET /sse HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " +
                                                              cookie + "\r\n\r\n");
        EXPECT_TRUE(events->waitForHead());
        return events;
    }
    QString root(quint32 id) const
    {
        return QDir::toNativeSeparators(m_Dir.filePath(QStringLiteral("space%1").arg(id)));
    }
    bool addSpace(quint32 id, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("space%1").arg(id)));
        return QDir().mkpath(m_Dir.filePath(QStringLiteral("space%1").arg(id))) && m_World->addSpace(id, columns);
    }
    QByteArray spaceFrame(const char* event, quint32 id) const
    {
        return QByteArrayLiteral("data: { \"event\" : \"") + event + "\", \"path\" : \"" + root(id).toUtf8() +
               "\", \"spaceId\" : " + QByteArray::number(id) + " }";
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
};

TEST_F(ServerSideEventsTest, isServedOnlyToTheSessionOrTheLocalProgramsOfThisServer)
{
    const QString apiCookie = CWebSessions::instance()->createSession(
        QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("api"),
        CWebSessions::kSessionCookie);
    const QString noneCookie = CWebSessions::instance()->createSession(
        QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("none"),
        CWebSessions::kSessionCookie);
    const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(m_Port);
    const struct
    {
        QList<QByteArray> headers;
        int status;
    } cases[] = {
        {{}, 500},
        {{"Authorization: Basic " + QByteArray("alice:wrong").toBase64()}, 500},
        {{"Cookie: " + noneCookie.section(QLatin1Char(';'), 0, 0).toLatin1()}, 500},
        {{basic(), "Origin: http://evil.example"}, 403},
        {{basic()}, 200},
        {{basic(), own}, 200},
        {{"Cookie: " + apiCookie.section(QLatin1Char(';'), 0, 0).toLatin1()}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.join(" | ").constData());
        // A stream never ends: its head is all there is to read.
        const Reply reply = rawRequest(
            m_Port, "GET /sse?events=menu HTTP/1.1\r\nHost: " + host() + "\r\n" + c.headers.join("\r\n") +
                        (c.headers.isEmpty() ? "" : "\r\n") + "Connection: close\r\n\r\n",
            QHostAddress(QHostAddress::LocalHost), c.status == 200 ? 500 : 10000);
        EXPECT_EQ(reply.m_Status, c.status);
        if (c.status == 500) {
            EXPECT_EQ(reply.m_Body, "{ \"error\" : 50, \"error_message\" : \"Missing session\", \"result\" : false, "
                                    "\"status_code\" : 500 }");
        }
        if (c.status == 200) {
            EXPECT_EQ(reply.header("content-type"), "text/event-stream; charset=utf-8");
            EXPECT_EQ(reply.header("cache-control"), "no-cache");
        }
        EXPECT_FALSE(reply.m_Raw.contains("data: "));
    }
}

// A stream opened with a session ends at the first event after the session
// did (a logout, the idle time-out, the absolute time-out) and gets nothing
// more, as a WebSocket of that session would; a stream whose session lives
// and one of the local programs' Basic authorization go on.
TEST_F(ServerSideEventsTest, endsStreamsAtTheFirstEventAfterTheirSessionEnded)
{
    QDateTime clock = QDateTime::currentDateTimeUtc();
    CWebSessions* sessions = CWebSessions::instance();
    sessions->setClock([&clock]() { return clock; });
    const auto keepUsing = [&](const QByteArray& cookie) {
        EXPECT_TRUE(sessions->validateSession(QString::fromLatin1(cookie), QStringLiteral("api"), true, true).first);
    };
    enum End { LogsOut, GoesIdle, ReachesItsLimit };
    const struct
    {
        const char* what;
        End end;
    } cases[] = {{"logout", LogsOut}, {"idle", GoesIdle}, {"absolute", ReachesItsLimit}};
    CSwitchBoard* board = CSwitchBoard::instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray ending = apiSessionCookie();
        if (c.end == ReachesItsLimit) {
            // In use all the while, until five minutes before its ten hours.
            for (int step = 0; step < 119; ++step) {
                clock = clock.addSecs(300);
                keepUsing(ending);
            }
        }
        const QByteArray living = apiSessionCookie();
        std::unique_ptr<SseSocket> ended = sessionStream(ending);
        std::unique_ptr<SseSocket> lives = sessionStream(living);
        std::unique_ptr<SseSocket> local = stream(QByteArray());
        emit board->doSpaceModified(3);
        for (SseSocket* events : {ended.get(), lives.get(), local.get()})
            ASSERT_TRUE(events->waitForFrames(1));

        switch (c.end) {
        case LogsOut:
            EXPECT_EQ(request("POST", "/api/logout", {"Cookie: " + ending}).m_Body, "{ \"result\" : true }");
            break;
        case GoesIdle:
            for (int minute = 1; minute <= 16; ++minute) {
                clock = clock.addSecs(60);
                keepUsing(living);
            }
            break;
        case ReachesItsLimit:
            clock = clock.addSecs(600);
            keepUsing(living);
            break;
        }
        emit board->doSpaceModified(5);
        ASSERT_TRUE(waitUntil([&]() { return ended->hasEnded(); }));
        const QByteArray endedRaw = ended->raw();
        emit board->doSpaceModified(7);
        for (SseSocket* events : {lives.get(), local.get()}) {
            ASSERT_TRUE(events->waitForFrames(3));
            EXPECT_EQ(events->frames().mid(1), (QList<QByteArray>{"data: { \"event\" : \"SpaceModified\", \"spaceId\" : 5 }",
                                                                  "data: { \"event\" : \"SpaceModified\", \"spaceId\" : 7 }"}));
            EXPECT_FALSE(events->hasEnded());
        }
        EXPECT_EQ(ended->frames(), QList<QByteArray>{"data: { \"event\" : \"SpaceModified\", \"spaceId\" : 3 }"});
        EXPECT_EQ(ended->raw(), endedRaw);
        EXPECT_TRUE(waitUntil([&]() { return api()->eventHub()->streamCount() == 2; }));
        // The cookie opens no stream any more.
        EXPECT_EQ(get("/sse", {"Cookie: " + ending}).m_Status, 500);
    }
}

// The menu announces the active Spaces at once and then follows each
// Space's root: the first change announces again, an unchanged root gives
// an overlay update, a moved root a rename, disabled transfers a deletion
// (once).
TEST_F(ServerSideEventsTest, menuFollowsTheActiveSpacesAndTheirRoots)
{
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(addSpace(5));
    ASSERT_TRUE(addSpace(6, {{QStringLiteral("TransferEnabled"), 0}}));
    m_World->reload();
    auto events = std::make_unique<SseCurl>(url(QStringLiteral("/sse?events=menu")),
                                            QStringList{QString::fromLatin1(basic())});
    ASSERT_TRUE(events->waitForFrames(2));
    EXPECT_EQ(events->frames(), (QList<QByteArray>{spaceFrame("SpaceAdded", 3), spaceFrame("SpaceAdded", 5)}));

    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->spaceActivitiesChanged(3); // the feed's notice is the pages' alone
    emit board->doSpaceModified(3);
    emit board->doSpaceModified(3);
    emit board->doSpaceModified(6); // never announced, does not qualify
    ASSERT_TRUE(events->waitForFrames(4));
    EXPECT_EQ(events->frames().value(2), spaceFrame("SpaceAdded", 3));
    EXPECT_TRUE(events->frames().value(3).startsWith("data: { \"event\" : \"SpaceOverlayUpdate\", \"overlay\" : "));
    EXPECT_TRUE(events->frames().value(3).endsWith("\"spaceId\" : 3 }"));

    const QString moved = m_Dir.filePath(QStringLiteral("moved3"));
    ASSERT_TRUE(QDir().mkpath(moved));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = ? WHERE ID = 3"), {moved}));
    m_World->reload();
    emit board->doSpaceModified(3);
    ASSERT_TRUE(events->waitForFrames(5));
    EXPECT_EQ(events->frames().value(4), "data: { \"event\" : \"SpaceRenamed\", \"path\" : \"" +
                                             QDir::toNativeSeparators(moved).toUtf8() + "\", \"spaceId\" : 3 }");

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET TransferEnabled = 0 WHERE ID = 3")));
    m_World->reload();
    emit board->doSpaceModified(3);
    emit board->doSpaceModified(3);
    emit board->doSpaceAdded(5);
    ASSERT_TRUE(events->waitForFrames(7));
    EXPECT_EQ(events->frames().mid(5), (QList<QByteArray>{"data: { \"event\" : \"SpaceDeleted\", \"spaceId\" : 3 }",
                                                          spaceFrame("SpaceAdded", 5)}));
}

// Any other value than the three groups, exactly spelt, is the default
// group, which sends nothing until a change; a soft lock shows the file's
// state and then its overlay. The feed's notice that it holds new entries of
// a Space goes there too: an activity that names no file (an entry never
// synchronised) comes with no other change, and a page showing the feed
// hears only that.
TEST_F(ServerSideEventsTest, defaultGroupWaitsForChangesAndShowsSoftLocksTwice)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    // Global IDs are stored as bytes.
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                       "VALUES (7, 3, 1, 4, 1.0e12, ?, '/docs', 'a.txt')"),
        {QByteArray("F7")}));
    CSoftLock lock;
    ASSERT_TRUE(lock.fromXML("<softlock><type>1</type><id>L1</id><fileGlobalID>F7</fileGlobalID></softlock>"));
    for (const QByteArray& query : {QByteArray("?events=Menu"), QByteArray(), QByteArray("?events=me%6Eu+")}) {
        SCOPED_TRACE(query.constData());
        std::unique_ptr<SseSocket> events = stream(query);
        emit CSwitchBoard::instance()->doSpaceModified(3);
        emit CSwitchBoard::instance()->softLockSet(3, lock);
        emit CSwitchBoard::instance()->spaceActivitiesChanged(3);
        ASSERT_TRUE(events->waitForFrames(4)) << events->frames().join("|").constData();
        const QList<QByteArray> frames = events->frames();
        EXPECT_EQ(frames.value(0), "data: { \"event\" : \"SpaceModified\", \"spaceId\" : 3 }");
        EXPECT_TRUE(frames.value(1).startsWith("data: { \"event\" : \"FileEntryChanged\", \"fileId\" : 7, "))
            << frames.value(1).constData();
        const QByteArray folder = QDir::toNativeSeparators(root(3) + "/docs").toUtf8();
        EXPECT_TRUE(frames.value(1).contains("\"path\" : \"" + folder + "\""))
            << frames.value(1).constData();
        EXPECT_TRUE(frames.value(2).startsWith("data: { \"event\" : \"OverlayUpdate\", \"fileId\" : 7, "))
            << frames.value(2).constData();
        EXPECT_EQ(frames.value(3), "data: { \"event\" : \"NewActivity\", \"spaceId\" : 3 }");
    }
}

// The frames of a burst reach every stream of the group once each, in the
// order of the signals, whatever the other groups get meanwhile; a stream
// opened in the middle of a burst gets what comes after it, not what was
// sent before.
TEST_F(ServerSideEventsTest, burstReachesEveryStreamOfItsGroupOnceInOrder)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    std::unique_ptr<SseSocket> first = stream(QByteArray());
    std::unique_ptr<SseSocket> second = stream(QByteArrayLiteral("?events=other"));
    std::unique_ptr<SseSocket> menu = stream(QByteArrayLiteral("?events=menu"));
    ASSERT_TRUE(menu->waitForFrames(1));
    CSwitchBoard* board = CSwitchBoard::instance();
    const int burst = 3000;
    for (quint32 id = 1; id <= burst; ++id) {
        emit board->doSpaceModified(id);
        if (id == 2000) {
            // Let the first half go out while the burst goes on.
            QCoreApplication::processEvents();
        }
    }
    std::unique_ptr<SseSocket> late = stream(QByteArray());
    emit board->doSpaceModified(burst + 1);
    for (SseSocket* events : {first.get(), second.get()}) {
        ASSERT_TRUE(events->waitForFrames(burst + 1));
        const QList<QByteArray> frames = events->frames();
        ASSERT_EQ(frames.size(), burst + 1);
        for (int i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames.at(i), "data: { \"event\" : \"SpaceModified\", \"spaceId\" : " +
                                        QByteArray::number(i + 1) + " }");
        }
    }
    ASSERT_TRUE(late->waitForFrames(1));
    waitUntil([]() { return false; }, 100);
    EXPECT_EQ(late->frames(), QList<QByteArray>({"data: { \"event\" : \"SpaceModified\", \"spaceId\" : " +
                                                 QByteArray::number(burst + 1) + " }"}));
    // The menu heard of Space 3 only (the others are unknown): the start,
    // then its first change announcing it again.
    ASSERT_TRUE(menu->waitForFrames(2));
    EXPECT_EQ(menu->frames(), QList<QByteArray>({spaceFrame("SpaceAdded", 3), spaceFrame("SpaceAdded", 3)}));
}

// Publications name the version, and its file and folder when the file is
// known; an unknown file still gives the version alone.
TEST_F(ServerSideEventsTest, defaultGroupNamesPublishedVersionsByTheirFile)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                       "VALUES (7, 3, 1, 4, 1.0e12, ?, '/docs', 'a.txt')"),
        {QByteArray("F7")}));
    std::unique_ptr<SseSocket> events = stream(QByteArray());
    CDBPublishedVersion published;
    published.setFileID(7);
    published.setVersionID(70);
    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->fileVersionPublished(published);
    emit board->fileVersionUnpublished(3, 7, 70);
    emit board->fileVersionUnpublished(3, 99, 990);
    ASSERT_TRUE(events->waitForFrames(3)) << events->frames().join("|").constData();
    const QByteArray where = ", \"fileId\" : 7, \"path\" : \"" +
                             QDir::toNativeSeparators(root(3) + "/docs").toUtf8() + "\", \"spaceId\" : 3, ";
    EXPECT_EQ(events->frames(),
              (QList<QByteArray>{"data: { \"event\" : \"FileVersionPublished\"" + where + "\"versionId\" : 70 }",
                                 "data: { \"event\" : \"FileVersionUnpublished\"" + where + "\"versionId\" : 70 }",
                                 "data: { \"event\" : \"FileVersionUnpublished\", \"versionId\" : 990 }"}));
}

// The overlay group starts with the active Spaces and the files still
// uploading, then turns each version change (one per version of a read
// confirmation) into that file's overlay number.
TEST_F(ServerSideEventsTest, overlayGroupAnnouncesUploadsThenVersionOverlays)
{
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    const auto addFile = [](quint32 id, quint32 flags, const char* name, quint32 versionNo) {
        return CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name, CurrentVersionID, CurrentVersionIDInFS) VALUES (?, 3, 1, ?, 1.0e12, ?, "
                                  "'/docs', ?, ?, ?)"),
                   {id, flags, QByteArray("F") + QByteArray::number(id), QString::fromLatin1(name), id * 10,
                    id * 10}) &&
               CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                  "VersionNo, Flags, GlobalID) VALUES (?, 3, ?, 1, 1.0e12, 5, ?, 0, ?)"),
                   {id * 10, id, versionNo, QByteArray("V") + QByteArray::number(id)});
    };
    const quint32 visible = CDBFileFlag::Visible;
    ASSERT_TRUE(addFile(7, visible, "uploading.txt", 0));
    ASSERT_TRUE(addFile(8, visible, "plain.txt", 1));
    ASSERT_TRUE(addFile(9, visible | CDBFileFlag::VersionConflict, "conflict.txt", 2));
    ASSERT_TRUE(addFile(6, visible | CDBFileFlag::Trashed, "trashed.txt", 0)); // not in the burst

    std::unique_ptr<SseSocket> events = stream("?events=overlay");
    ASSERT_TRUE(events->waitForFrames(2)) << events->frames().join("|").constData();
    EXPECT_EQ(events->frames().value(0), spaceFrame("SpaceAdded", 3));
    EXPECT_TRUE(events->frames().value(1).startsWith("data: { \"event\" : \"OverlayFileSyncingState\", "))
        << events->frames().value(1).constData();
    EXPECT_TRUE(events->frames().value(1).contains("\"fileId\" : 7")) << events->frames().value(1).constData();

    CGuiItemCache* cache = CGuiItemCache::instance();
    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->versionEntryChanged(cache->getVersionsByIdList({70}).value(0));
    emit board->versionEntryChanged(cache->getVersionsByIdList({80}).value(0));
    emit board->readConfirmationsChanged(3, CVersionIDList{90, 80});
    ASSERT_TRUE(events->waitForFrames(6)) << events->frames().join("|").constData();
    const auto versionFrame = [](const char* name, quint32 id, int overlay) {
        return QByteArrayLiteral("data: { \"event\" : \"OverlayVersionUpdate\", \"fileId\" : ") +
               QByteArray::number(id) + ", \"isDir\" : false, \"name\" : \"" + name +
               "\", \"overlay\" : " + QByteArray::number(overlay) + ", \"path\" : \"/docs\", \"spaceId\" : 3 }";
    };
    const QList<QByteArray> changes = events->frames().mid(2);
    EXPECT_EQ(changes.mid(0, 2), (QList<QByteArray>{versionFrame("uploading.txt", 7, 1),
                                                    versionFrame("plain.txt", 8, 2)}));
    // The confirmation's versions arrive in the cache's order.
    QList<QByteArray> confirmed = changes.mid(2, 2);
    std::sort(confirmed.begin(), confirmed.end());
    EXPECT_EQ(confirmed, (QList<QByteArray>{versionFrame("plain.txt", 8, 2), versionFrame("conflict.txt", 9, 3)}));
}

TEST_F(ServerSideEventsTest, mountGroupSendsOnlyItsSettingsAndVirtualSpaces)
{
    ASSERT_TRUE(addSpace(3)); // not virtual
    m_World->reload();
    CSettings::instance()->setSetting(CSetting::FuseFilesystemAutoDelete, 300);
    CSettings::instance()->setSetting(CSetting::FuseFilesystemAutoDeleteEnabled, false);
    std::unique_ptr<SseSocket> events = stream("?events=FuseFileSystem");
    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->doSpaceModified(3);
    emit board->settingChanged(int(CSetting::FuseFilesystemLoggingLevel) - 1);
    emit board->settingChanged(int(CSetting::FuseFilesystemAutoDeleteEnabled) + 1);
    emit board->settingChanged(int(CSetting::FuseFilesystemAutoDelete));
    emit board->virtualSpaceChanged(3, false);
    ASSERT_TRUE(events->waitForFrames(2));
    EXPECT_EQ(events->frames(),
              (QList<QByteArray>{"data: { \"autoDelete\" : 0, \"downloadTimeout\" : 4, \"event\" : \"UpdateSettings\", "
                                 "\"loggingLevel\" : 0 }",
                                 "data: { \"event\" : \"SpaceDeleted\", \"spaceId\" : 3 }"}));
}

// The mount hears of entries of virtual Spaces only; a trashed folder whose
// place still holds a live folder is not gone for it.
TEST_F(ServerSideEventsTest, mountGroupFollowsTheEntriesOfVirtualSpaces)
{
    ASSERT_TRUE(addSpace(4, {{QStringLiteral("Flags"), 0x100}}));
    ASSERT_TRUE(addSpace(3));
    m_World->reload();
    const auto addEntry = [](quint32 id, quint32 space, quint32 flags, const char* name) {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "Permissions, TrashTime, TrasherID) VALUES (?, ?, 1, ?, 1.0e12, ?, '/', ?, ?, ?, ?)"),
            {id, space, flags, QByteArray("F") + QByteArray::number(id), QString::fromLatin1(name), 0x7755,
             (flags & 2) ? 1.0e12 : 0.0, (flags & 2) ? 1 : 0});
    };
    const quint32 liveFolder = 1 | 4;
    const quint32 trashedFolder = 1 | 2 | 4;
    ASSERT_TRUE(addEntry(8, 4, liveFolder, "d"));
    ASSERT_TRUE(addEntry(9, 4, trashedFolder, "d"));
    ASSERT_TRUE(addEntry(10, 4, trashedFolder, "e"));
    ASSERT_TRUE(addEntry(11, 3, liveFolder, "f"));
    std::unique_ptr<SseSocket> events = stream("?events=FuseFileSystem");
    ASSERT_TRUE(events->waitForFrames(1));
    EXPECT_EQ(events->frames().value(0), spaceFrame("SpaceAdded", 4));

    CSwitchBoard* board = CSwitchBoard::instance();
    for (const quint32 id : {11u, 8u, 9u, 10u})
        emit board->fileEntryChanged(CGuiItemCache::instance()->getFile(id, true));
    emit board->settingChanged(int(CSetting::FuseFilesystemLoggingLevel));
    ASSERT_TRUE(events->waitForFrames(4)) << events->frames().join("|").constData();
    EXPECT_EQ(events->frames().mid(1, 2),
              (QList<QByteArray>{"data: { \"creationDate\" : 1000000000000.0, \"event\" : \"FileChanged\", "
                                 "\"fileId\" : 8, \"isCached\" : false, \"isDir\" : true, \"isTrashed\" : false, "
                                 "\"isVirtual\" : false, \"isVisible\" : true, \"name\" : \"d\", \"path\" : \"/\", "
                                 "\"permissions\" : 493, \"size\" : 0, \"spaceId\" : 4 }",
                                 "data: { \"event\" : \"FileDeleted\", \"fileId\" : 10, \"isDir\" : true, "
                                 "\"isTrashed\" : true, \"name\" : \"e\", \"path\" : \"/\", \"spaceId\" : 4 }"}));
    EXPECT_TRUE(events->frames().value(3).contains("\"event\" : \"UpdateSettings\""));
}

// The local programs' stream against the registration stand-in, with a real
// account whose password the page changes.
class BasicStreamsTest : public RegStandInApiTest
{
protected:
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QString());
        RegStandInApiTest::TearDown();
    }
    std::unique_ptr<SseSocket> openStream(const QByteArray& authorization)
    {
        auto events = std::make_unique<SseSocket>(m_Port, "GET /sse HTTP/1.1\r\nHost: " + host() + "\r\n" +
                                                              authorization + "\r\n\r\n");
        EXPECT_TRUE(events->waitForHead());
        EXPECT_TRUE(events->raw().startsWith("HTTP/1.1 200 ")) << events->raw().left(300).constData();
        return events;
    }
    static QByteArray basicOf(const QByteArray& name, const QByteArray& password)
    {
        return "Authorization: Basic " + QByteArray(name + ':' + password).toBase64();
    }
    static QByteArray modified(int spaceId)
    {
        return "data: { \"event\" : \"SpaceModified\", \"spaceId\" : " + QByteArray::number(spaceId) + " }";
    }
    void changeAccountPassword(const QByteArray& cookie, const QByteArray& from, const QByteArray& to)
    {
        const Reply reply = form("/tempPasswordLogin",
                                 "password=" + to + "&verifyPassword=" + to + "&tempPassword=" + from, {cookie});
        EXPECT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        CRegServer* account = CRegServer::instance();
        EXPECT_EQ(account->getLocalUserPasswordMD5(), account->getMD6Hash(QString::fromLatin1(to)));
    }
};

// A stream opened with the Basic authorization ends at the first event after
// the password it was opened with stopped standing: the account's password
// changed by the page while it authorizes, the API's own password changed
// in the setting, the account logged out; a password changed away and set
// back ends it too. A stream of the API's own password goes on when only
// the account's password changes, and when the setting is set to what it
// held. The page's stream of a session is not touched, and the password that
// stands now opens a stream that gets the next event.
TEST_F(BasicStreamsTest, endAtTheFirstEventAfterTheirPasswordStoppedStanding)
{
    enum Change { AccountPassword, AccountPasswordAndBack, ApiPassword, ApiPasswordAndBack, SameApiPassword, LogOut };
    const struct
    {
        const char* what;
        bool ownApiPassword;
        Change change;
        bool ends;
    } cases[] = {
        {"account password changed", false, AccountPassword, true},
        {"account password changed and set back", false, AccountPasswordAndBack, true},
        {"account password changed under the API's own", true, AccountPassword, false},
        {"API password changed", true, ApiPassword, true},
        {"API password changed and set back", true, ApiPasswordAndBack, true},
        {"API password set to what it held", true, SameApiPassword, false},
        {"API password set where the account's authorized", false, ApiPassword, true},
        {"account logged out", false, LogOut, true},
        {"account logged out under the API's own password", true, LogOut, true},
    };
    CSwitchBoard* board = CSwitchBoard::instance();
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray name = "streamer" + QByteArray::number(++round);
        makeAccount(QString::fromLatin1(name), QStringLiteral("password-old"));
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::HttpApiPassword, c.ownApiPassword ? QStringLiteral("pw") : QString());
        const QByteArray page = logIn(name, "password-old");
        ASSERT_FALSE(page.isEmpty());
        QByteArray password = c.ownApiPassword ? "pw" : "password-old";
        std::unique_ptr<SseSocket> local = openStream(basicOf(name, password));
        std::unique_ptr<SseSocket> pageStream = openStream(page);
        emit board->doSpaceModified(1);
        ASSERT_TRUE(local->waitForFrames(1));
        ASSERT_TRUE(pageStream->waitForFrames(1));

        switch (c.change) {
        case AccountPassword:
            changeAccountPassword(page, "password-old", "password-new");
            password = c.ownApiPassword ? password : "password-new";
            break;
        case AccountPasswordAndBack:
            changeAccountPassword(page, "password-old", "password-new");
            changeAccountPassword(page, "password-new", "password-old");
            break;
        case ApiPassword:
            settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw-new"));
            password = "pw-new";
            break;
        case ApiPasswordAndBack:
            settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw-new"));
            settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
            break;
        case SameApiPassword:
            settings->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
            break;
        case LogOut:
            CRegServer::instance()->logout();
            break;
        }
        std::unique_ptr<SseSocket> fresh = c.change == LogOut ? nullptr : openStream(basicOf(name, password));
        emit board->doSpaceModified(2);
        if (c.change != LogOut) {
            ASSERT_TRUE(fresh->waitForFrames(1));
            ASSERT_TRUE(pageStream->waitForFrames(2));
            EXPECT_EQ(fresh->frames(), QList<QByteArray>{modified(2)});
            EXPECT_EQ(pageStream->frames(), (QList<QByteArray>{modified(1), modified(2)}));
        }
        // Either way the stream has its answer by now or soon.
        ASSERT_TRUE(waitUntil([&]() { return local->hasEnded() || local->frames().size() >= 2; }));
        EXPECT_EQ(local->hasEnded(), c.ends);
        EXPECT_EQ(local->frames(), (QList<QByteArray>{modified(1), modified(2)}).mid(0, c.ends ? 1 : 2));
    }
}

// The WebSocket takes the session's cookie alone: the local programs' Basic
// authorization, good for "/sse", is closed like no authorization.
TEST_F(BasicStreamsTest, theWebSocketTakesNoBasicAuthorization)
{
    makeAccount(QStringLiteral("wes"), QStringLiteral("password-old"));
    ASSERT_FALSE(logIn("wes", "password-old").isEmpty());
    CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
    std::unique_ptr<SseSocket> local = openStream(basicOf("wes", "pw"));

    QWebSocket socket;
    bool closed = false;
    QStringList messages;
    QObject::connect(&socket, &QWebSocket::disconnected, [&closed]() { closed = true; });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&messages](const QString& text) { messages << text; });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(m_WebSocketPort)));
    request.setRawHeader("Authorization", "Basic " + QByteArray("wes:pw").toBase64());
    socket.open(request);
    ASSERT_TRUE(waitUntil([&closed]() { return closed; }));
    emit CSwitchBoard::instance()->doSpaceModified(1);
    ASSERT_TRUE(local->waitForFrames(1));
    EXPECT_EQ(socket.closeReason(), QStringLiteral("Invalid/missing session"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(api()->webSocketServer()->clientCount(), 0);
}

} // namespace
