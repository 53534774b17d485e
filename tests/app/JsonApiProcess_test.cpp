// The JSON API of the running program in web-GUI mode, asked as its clients
// ask it: python's http.client and curl, the bodies compared byte for byte.
#include "support/CKeldarineWorld.h"

#include "support/CLauncherRecorder.h"
#include "support/CLoopbackResponder.h"
#include "support/CTestSigning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Method, path and extra header lines; prints the status line, then the
// raw body.
const char* const s_JsonApiProcessClient = R"(
import http.client, sys
port, method, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
headers = dict(h.split(': ', 1) for h in sys.argv[4:])
c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
c.request(method, path, body=b'{}' if method == 'POST' else None, headers=headers)
r = c.getresponse()
body = r.read()
sys.stdout.buffer.write(b'%d %s %s\n' % (r.status, r.getheader('Content-Type', '').encode(),
                                        r.getheader('Cache-Control', '').encode()) + body)
)";

// Gives the world's program a folder of its own with the test distributor
// file; the first port of the pair its local server is to take, 0 where
// the world cannot be had.
quint16 prepareWebGui(CKeldarineWorld& world)
{
    if (!world.isValid() || !world.useOwnProgramFolder(CTestSigning::signedText(
                                QByteArrayLiteral("code=TEST\r\nreg-server-name=TestServer\r\n"))))
        return 0;
    return CLoopbackResponder::freePortPair();
}

// A start in web-GUI mode as at login, its local server on `port`.
QStringList webGuiAtLogin(quint16 port)
{
    return {QStringLiteral("webgui"), QStringLiteral("autostart"), QStringLiteral("--http-api-port=127.0.0.1:%1").arg(port)};
}

} // namespace

TEST(JsonApiProcess, theProgramAnswersUnknownAndRefusedRequests)
{
    CKeldarineWorld world;
    const quint16 port = prepareWebGui(world);
    ASSERT_NE(port, 0);
    QProcess* program = world.start(webGuiAtLogin(port));
    ASSERT_TRUE(world.waitForText(program, QStringLiteral("Starting api on port"))) << world.output(program).toStdString();

    const QByteArray head = "application/json; charset=utf-8 no-cache, no-store, must-revalidate\n";
    struct SCase {
        const char* method;
        const char* path;
        QStringList headers;
        QByteArray expected;
    };
    const SCase cases[] = {
        {"GET", "/api/noSuchRequest", {},
         "400 " + head + "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 400 }"},
        {"GET", "/api/getSpaces/", {},
         "400 " + head + "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 400 }"},
        {"GET", "/login/", {},
         "400 " + head + "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 400 }"},
        {"GET", "/api/kickMember", {},
         "405 " + head + "{ \"error\" : 2, \"error_message\" : \"HTTP method not allowed\", \"result\" : false, \"status_code\" : 405 }"},
        {"POST", "/api/kickMember", {QStringLiteral("Content-Type: application/json")},
         "500 " + head + "{ \"error\" : 50, \"error_message\" : \"Missing session\", \"result\" : false, \"status_code\" : 500 }"},
        {"GET", "/web/getSpaceList", {},
         "400 " + head + "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 400 }"},
        {"GET", "/api/importLocalFile", {QStringLiteral("Origin: https://evil.example")},
         "403 " + head + "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 403 }"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral("-c"), QString::fromLatin1(s_JsonApiProcessClient), QString::number(port),
                                 QString::fromLatin1(c.method), QString::fromLatin1(c.path)} +
                         c.headers);
        // The program runs apart, so a blocking wait holds nothing up.
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        EXPECT_EQ(python.readAllStandardOutput(), c.expected);
    }

    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:%1/api/noSuchRequest").arg(port)});
    ASSERT_TRUE(curl.waitForFinished(60000));
    EXPECT_EQ(curl.readAllStandardOutput(),
              "{ \"error\" : 3, \"error_message\" : \"Unknown function\", \"result\" : false, \"status_code\" : 400 }");

    int exitCode = -1;
    ASSERT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
    EXPECT_TRUE(world.waitForEnd(program));
    // Started at login, the program keeps quiet about its page.
    EXPECT_FALSE(world.output(program).contains(QStringLiteral("Keldarine is ready")));
}

// Started by hand, web-GUI mode tells the console once where the page is
// and, in a desktop session, opens it in the desktop's browser; a second
// start opens it again. Without a display nothing tries to start a browser
// (a launcher would only print its search for one into the console): a
// second start has the console name the page once more, and in a C locale
// the console shows those lines and nothing else.
TEST(JsonApiProcess, theConsoleNamesThePageOnceWhenStartedByHand)
{
    struct Case
    {
        const char* what;
        const char* display;  // null: no desktop session
        const char* lang;
        int openedAtStart;
    };
    const Case cases[] = {
        {"desktop session", ":0", "C.UTF-8", 1},
        {"no display, C locale", nullptr, "C", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLauncherRecorder recorder;
        ASSERT_TRUE(recorder.isValid());
        CKeldarineWorld world;
        const quint16 port = prepareWebGui(world);
        ASSERT_NE(port, 0);
        // The program draws off-screen either way; the variable is what
        // tells it a desktop session is there.
        if (c.display)
            world.setEnvironmentValue(QStringLiteral("DISPLAY"), QLatin1String(c.display));
        world.setEnvironmentValue(QStringLiteral("LANG"), QLatin1String(c.lang));
        QProcess* program =
            world.start({QStringLiteral("webgui"), QStringLiteral("--http-api-port=127.0.0.1:%1").arg(port)});
        const QString ready = QStringLiteral("Keldarine is ready: open http://127.0.0.1:%1/ in a web browser.").arg(port);
        EXPECT_TRUE(world.waitForText(program, ready)) << world.output(program).toStdString();
        const QStringList page{QStringLiteral("http://127.0.0.1:%1/").arg(port)};
        QList<CLauncherCall> opened;
        if (c.openedAtStart > 0) {
            opened = recorder.waitForCalls(c.openedAtStart, QString(), 60000);
            ASSERT_EQ(opened.size(), c.openedAtStart) << world.output(program).toStdString();
            EXPECT_EQ(opened.first().arguments, page);
        }
        // The wish of a second start is queued behind anything the start
        // itself asked for.
        int exitCode = -1;
        ASSERT_TRUE(world.run({QStringLiteral("webgui")}, exitCode));
        EXPECT_EQ(exitCode, 0);
        if (c.display) {
            opened = recorder.waitForCalls(c.openedAtStart + 1, QString(), 60000);
            ASSERT_EQ(opened.size(), c.openedAtStart + 1) << world.output(program).toStdString();
            EXPECT_EQ(opened.last().arguments, page);
        } else {
            const QString running =
                QStringLiteral("Keldarine is running: open http://127.0.0.1:%1/ in a web browser.").arg(port);
            EXPECT_TRUE(world.waitForText(program, running)) << world.output(program).toStdString();
            EXPECT_EQ(world.output(program).trimmed(), ready + QLatin1Char('\n') + running);
            EXPECT_TRUE(recorder.calls().isEmpty());
        }
        QString shutdownOutput;
        ASSERT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode, &shutdownOutput));
        EXPECT_EQ(exitCode, 0) << shutdownOutput.toStdString();
        // A program that does not end leaves its threads' stacks and the end
        // of its log in the failure.
        EXPECT_TRUE(world.waitForEnd(program))
            << CKeldarineWorld::threadStacks(program).toStdString()
            << CKeldarineWorld::logText(world.dataFile(QStringLiteral("logs"))).right(6000).toStdString();
        EXPECT_EQ(world.output(program).count(QStringLiteral("Keldarine is ready")), 1);
    }
}

// A web-GUI start on a database file cut at half has nobody to show a box
// to: the console says why, the program ends with a failure at once, and
// the file is left for the person to mend or restore.
TEST(JsonApiProcess, aStartOnADamagedDatabaseSaysWhyAndEndsWithAFailure)
{
    CKeldarineWorld world;
    const quint16 port = prepareWebGui(world);
    ASSERT_NE(port, 0);
    const QStringList arguments = webGuiAtLogin(port);
    QProcess* first = world.start(arguments);
    ASSERT_TRUE(world.waitForText(first, QStringLiteral("Starting api on port"))) << world.output(first).toStdString();
    int exitCode = -1;
    ASSERT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
    ASSERT_TRUE(world.waitForEnd(first));

    const QString database = world.dataFile(QStringLiteral("keldarine.sqlite"));
    ASSERT_FALSE(QFile::exists(database + QStringLiteral("-wal")));
    const qint64 half = QFileInfo(database).size() / 2;
    ASSERT_GT(half, 0);
    ASSERT_TRUE(QFile::resize(database, half));

    QProcess* second = world.start(arguments);
    ASSERT_TRUE(world.waitForEnd(second)) << world.output(second).toStdString();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 1) << world.output(second).toStdString();
    const QString output = world.output(second);
    EXPECT_TRUE(output.contains(QStringLiteral("Error: Cannot access Database: failed to get database table count."))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("The database is damaged: "))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("start it again with --perform-db-recovery=true"))) << output.toStdString();
    EXPECT_EQ(QFileInfo(database).size(), half);
    // Nothing stays behind that a later start would take for a running one.
    QProcess* third = world.start(arguments);
    ASSERT_TRUE(world.waitForEnd(third)) << world.output(third).toStdString();
    EXPECT_EQ(third->exitCode(), 1) << world.output(third).toStdString();
    EXPECT_FALSE(world.output(third).contains(QStringLiteral("already running"))) << world.output(third).toStdString();

    // The recovery the words offer, asked for at the next start: a fresh
    // program's file cut at half has lost part of its list of tables, so
    // the recovery cannot read it; it says so, the start fails as before
    // and the file is left byte for byte, nothing of the recovery beside it
    // (the in-process tests recover files whose list survived).
    QFile cut(database);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    const QByteArray damaged = cut.readAll();
    cut.close();
    QProcess* fourth = world.start(QStringList(arguments) << QStringLiteral("--perform-db-recovery=true"));
    ASSERT_TRUE(world.waitForEnd(fourth)) << world.output(fourth).toStdString();
    const QString recovery = world.output(fourth);
    EXPECT_EQ(fourth->exitCode(), 1) << recovery.toStdString();
    EXPECT_TRUE(recovery.contains(QStringLiteral("The database could not be recovered: "))) << recovery.toStdString();
    EXPECT_TRUE(recovery.contains(QStringLiteral("It was left as it was."))) << recovery.toStdString();
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    EXPECT_TRUE(cut.readAll() == damaged);
    EXPECT_EQ(QFileInfo(database).dir().entryList({QStringLiteral("keldarine.sqlite.*")}, QDir::Files), QStringList());
}

// The pair a program is started on: a pair from the kernel's own range
// could be taken, before the program binds it, by the local end of any
// outgoing connection on the machine; one handed out twice would have two
// programs of parallel tests fight over it.
TEST(LoopbackPortPair, pairsComeFromBelowTheKernelsRangeAndAreHandedOutOnce)
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    ASSERT_TRUE(range.open(QIODevice::ReadOnly));
    const int floor = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt();
    ASSERT_GT(floor, 1024);
    QSet<int> handedOut;
    for (int i = 0; i < 40; ++i) {
        const quint16 first = CLoopbackResponder::freePortPair();
        ASSERT_NE(first, 0);
        EXPECT_LT(first + 1, floor);
        EXPECT_FALSE(handedOut.contains(first) || handedOut.contains(first + 1)) << first;
        handedOut << first << first + 1;
        QTcpServer api;
        QTcpServer events;
        EXPECT_TRUE(api.listen(QHostAddress::LocalHost, first)) << first;
        EXPECT_TRUE(events.listen(QHostAddress::LocalHost, quint16(first + 1))) << first + 1;
    }
}
