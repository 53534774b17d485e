// Local copies and desktop actions through the real server on real Spaces.
// The desktop's launchers are recorders first on the executable path: each
// appends its name and arguments to one file, so the tests see exactly what
// would have been started.
#include "SpaceMembersApiWorld.h"

#include "app/CFileBrowser.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include <cstdio>

using namespace apitest;

namespace {

const char* const c_OtherAddress = "10.77.0.1";
constexpr int c_Skip = 77;

} // namespace

// Runs in a network namespace of its own: the server listens on every
// address, and the desktop requests are asked for from loopback and from
// another address of this machine. Exit code 0, c_Skip, or 1 with the reason
// on standard error.
KL_TEST_HELPER(localOnlyRequestsInNamespace)
{
    QCoreApplication app(argc, argv);
    const QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin"});
    if (ip.isEmpty() || QProcess::execute(ip, {"link", "set", "lo", "up"}) != 0 ||
        QProcess::execute(ip, {"addr", "add", QStringLiteral("%1/32").arg(c_OtherAddress), "dev", "lo"}) != 0) {
        std::fprintf(stderr, "cannot set up the namespace's second address\n");
        return c_Skip;
    }
    CTestSettings settings;
    if (!settings.load())
        return 1;
    CHttpApi* api = CHttpApi::instance();
    api->setRoutes(CHttpApi::defaultRoutes());
    const quint16 port = freePort();
    CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, int(freePort()));
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("0.0.0.0:%1").arg(port));
    if (!api->listen(false)) {
        std::fprintf(stderr, "the server does not listen\n");
        return 1;
    }
    int failures = 0;
    for (const char* name : {"openLocalFile", "showInFileSystem"}) {
        for (const char* from : {"127.0.0.1", c_OtherAddress}) {
            const Reply reply =
                rawRequest(port,
                           QByteArray("POST /api/") + name + " HTTP/1.1\r\nHost: " + from + ':' +
                               QByteArray::number(port) +
                               "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
                           QHostAddress(QString::fromLatin1(from)));
            const QVariantMap answer = CJson::parse(reply.m_Body).toMap();
            const bool unknown = answer.value(QStringLiteral("error_message")).toString() ==
                                 QLatin1String("Unknown function");
            // From loopback the request exists (and wants a login); from
            // anywhere else it does not.
            if (unknown != (QByteArray(from) == c_OtherAddress)) {
                std::fprintf(stderr, "%s from %s: %s\n", name, from, reply.m_Body.constData());
                ++failures;
            }
        }
    }
    api->shutdown();
    // The server's connections go on the next pass of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return failures == 0 ? 0 : 1;
}

namespace {

class LocalCopiesApiTest : public SpaceMembersApiTest
{
protected:
    void SetUp() override
    {
        SpaceMembersApiTest::SetUp();
        ASSERT_TRUE(m_Launchers.isValid());
        m_OldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("XDG_CURRENT_DESKTOP");

        // Space 12 confirms reading automatically, Space 14 asks the user.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Flags = 64, ReadConfirmationMode = "
                                                     "CASE ID WHEN 14 THEN 1 ELSE 0 END")));
        m_World->reload();
        ASSERT_TRUE(addLocalFile(5, 12, QStringLiteral("/"), QStringLiteral("a b.txt"), 50));
        ASSERT_TRUE(addFile(6, 12, kVisible | kDirectory, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addLocalFile(7, 12, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 70));
        ASSERT_TRUE(addLocalFile(8, 14, QStringLiteral("/"), QStringLiteral("d.txt"), 80));
        invalidate();
    }
    void TearDown() override
    {
        if (!m_OldDesktop.isNull())
            qputenv("XDG_CURRENT_DESKTOP", m_OldDesktop);
        SpaceMembersApiTest::TearDown();
    }

    QString root(quint32 space) const { return m_Dir.filePath(QStringLiteral("space%1").arg(space)); }
    bool addLocalFile(quint32 id, quint32 space, const QString& path, const QString& name, quint32 version)
    {
        QDir().mkpath(root(space) + path);
        QFile file(root(space) + path + name);
        return addFile(id, space, kVisible, path, name, version) && file.open(QIODevice::WriteOnly) &&
               file.write("x") == 1;
    }
    static QByteArray fileUrl(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }
    // The launches recorded so far: name and arguments, tab-separated.
    QList<QByteArray> launches() const
    {
        QList<QByteArray> lines;
        for (const CLauncherCall& call : m_Launchers.calls())
            lines << (QStringList{call.tool} + call.arguments).join(QLatin1Char('\t')).toUtf8();
        return lines;
    }
    // Waits for the count of launches; launchers run detached.
    QList<QByteArray> waitForLaunches(int count) const
    {
        waitUntil([&]() { return launches().size() >= count; });
        return launches();
    }
    static double openTime(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = ?"), {version})
            .toDouble();
    }

    // First on PATH from the fixture's start to its end.
    CLauncherRecorder m_Launchers;
    QByteArray m_OldDesktop;
};

TEST_F(LocalCopiesApiTest, openLocalFileOpensTheFileOfThatSpaceAndCountsAsReadingIt)
{
    QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged);
    const Reply reply = post("/api/openLocalFile", "{\"spaceId\": 12, \"fileId\": 5}");
    EXPECT_EQ(reply.m_Status, 200);
    EXPECT_EQ(json(reply), (QVariantMap{{QStringLiteral("result"), true}}));
    // One argument, the URL, however the name is spelled.
    EXPECT_EQ(waitForLaunches(1), (QList<QByteArray>{"xdg-open\t" + fileUrl(root(12) + QStringLiteral("/a b.txt"))}));
    const double opened = openTime(50);
    EXPECT_GT(opened, 0.0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().value<CDBVersion>().getID(), 50u);

    // Opened once already: the second opening writes nothing.
    EXPECT_EQ(json(post("/api/openLocalFile", "{\"spaceId\": 12, \"fileId\": 5}")).value(QStringLiteral("result")),
              QVariant(true));
    EXPECT_EQ(waitForLaunches(2).size(), 2);
    EXPECT_EQ(openTime(50), opened);
    EXPECT_EQ(changed.size(), 1);

    // A Space that asks the user to confirm: opened, not marked.
    EXPECT_EQ(json(post("/api/openLocalFile", "{\"spaceId\": 14, \"fileId\": 8}")).value(QStringLiteral("result")),
              QVariant(true));
    EXPECT_EQ(waitForLaunches(3).size(), 3);
    EXPECT_EQ(openTime(80), 0.0);
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(LocalCopiesApiTest, openLocalFileRefusesWithoutOpeningAnything)
{
    // A record another member's client wrote, naming a place above the Space.
    ASSERT_TRUE(addFile(9, 12, kVisible, QStringLiteral("/../"), QStringLiteral("space14"), 90));
    invalidate();
    struct Case
    {
        QByteArray body;
        int status;
        int error;
        QString message;
    };
    const Case cases[] = {
        {"{}", 400, 20, QStringLiteral("Missing Space id")},
        {"{\"spaceId\": 0}", 400, 20, QStringLiteral("Missing Space id")},
        {"{\"fileId\": 5}", 400, 20, QStringLiteral("Missing Space id")},
        {"{\"spaceId\": 12}", 400, 20, QStringLiteral("Missing file id")},
        {"{\"spaceId\": 99, \"fileId\": 5}", 404, 40, QStringLiteral("Unknown Space: 99")},
        {"{\"spaceId\": 12, \"fileId\": 999}", 404, 43, QStringLiteral("File not found")},
        // The file of Space 12 named with Space 14's id.
        {"{\"spaceId\": 14, \"fileId\": 5}", 404, 43, QStringLiteral("File not found")},
        {"{\"spaceId\": 12, \"fileId\": 9}", 400, 21, QStringLiteral("Invalid path")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post("/api/openLocalFile", c.body);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), c.message);
    }
    EXPECT_EQ(openTime(50), 0.0);

    // A file missing from the local folder is no error, only not opened.
    ASSERT_TRUE(QFile::remove(root(12) + QStringLiteral("/a b.txt")));
    CLogCapture log;
    EXPECT_EQ(json(post("/api/openLocalFile", "{\"spaceId\": 12, \"fileId\": 5}")),
              (QVariantMap{{QStringLiteral("result"), false}}));
    bool logged = false;
    for (const CCapturedRecord& record : log.records())
        logged = logged || record.message.endsWith(QStringLiteral("does not exist"));
    EXPECT_TRUE(logged);
    EXPECT_EQ(openTime(50), 0.0);
    EXPECT_TRUE(launches().isEmpty());
}

TEST_F(LocalCopiesApiTest, showInFileSystemOpensTheFolderOnlyInsideTheSpace)
{
    ASSERT_TRUE(QFile::link(root(14), root(12) + QStringLiteral("/elsewhere")));
    ASSERT_TRUE(QFile::link(root(12) + QStringLiteral("/sub"), root(12) + QStringLiteral("/inside")));
    struct Case
    {
        QByteArray body;
        int error;            // 0: answered {"result": ...}
        bool result;
        QString opened;       // the folder the file manager was opened at
    };
    const Case cases[] = {
        {"{\"spaceId\": 12, \"path\": \"\"}", 0, true, root(12)},
        {"{\"spaceId\": 12, \"path\": \"sub\"}", 0, true, root(12) + QStringLiteral("/sub")},
        // A file: its folder.
        {"{\"spaceId\": 12, \"path\": \"sub/c.txt\"}", 0, true, root(12) + QStringLiteral("/sub")},
        // A link that stays inside the Space is followed.
        {"{\"spaceId\": 12, \"path\": \"inside\"}", 0, true, root(12) + QStringLiteral("/inside")},
        {"{\"spaceId\": 12, \"path\": \"missing\"}", 0, false, QString()},
        {"{\"spaceId\": 12, \"path\": \".\"}", 21, false, QString()},
        {"{\"spaceId\": 12, \"path\": \"..\"}", 21, false, QString()},
        {"{\"spaceId\": 12, \"path\": \"sub/../../space14\"}", 21, false, QString()},
        {"{\"spaceId\": 12, \"path\": \"elsewhere\"}", 21, false, QString()},
        {"{\"spaceId\": 12}", 20, false, QString()},
        {"{\"path\": \"\"}", 20, false, QString()},
        {"{\"spaceId\": 99, \"path\": \"\"}", 40, false, QString()},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post("/api/showInFileSystem", c.body);
        EXPECT_EQ(error(reply), c.error);
        if (c.error == 0)
            EXPECT_EQ(json(reply), (QVariantMap{{QStringLiteral("result"), c.result}}));
        if (c.opened.isEmpty()) {
            EXPECT_EQ(launches().size(), expected);
            continue;
        }
        ++expected;
        const QList<QByteArray> seen = waitForLaunches(expected);
        ASSERT_EQ(seen.size(), expected);
        EXPECT_EQ(seen.last(), "xdg-open\t" + fileUrl(c.opened));
    }
    EXPECT_EQ(message(post("/api/showInFileSystem", "{\"spaceId\": 12}")), QStringLiteral("Missing path"));
}

TEST_F(LocalCopiesApiTest, localCopiesAreFreedOrFetchedOnlyWhereThatChangesSomething)
{
    // Neither file is kept offline: nothing to free, so false.
    EXPECT_EQ(json(post("/api/removeLocallyFile", "{\"id\": 5}")), (QVariantMap{{QStringLiteral("result"), false}}));
    EXPECT_EQ(json(post("/api/restoreLocallyFile", "{\"id\": 5}")), (QVariantMap{{QStringLiteral("result"), true}}));
    EXPECT_EQ(json(post("/api/restoreLocallyFile", "{\"id\": 5}")), (QVariantMap{{QStringLiteral("result"), false}}));
    EXPECT_EQ(json(post("/api/removeLocallyFile", "{\"id\": 5}")), (QVariantMap{{QStringLiteral("result"), true}}));
    // Space 14 is archived: its copies stay as they are.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 10 WHERE ID = 14")));
    m_World->reload();
    struct Case
    {
        QByteArray body;
        int error;
        QString message;
    };
    const Case cases[] = {
        {"{}", 43, QStringLiteral("File not found")},
        {"{\"id\": 999}", 43, QStringLiteral("File not found")},
        {"{\"id\": 8}", 30, QStringLiteral("Insufficient rights")},
    };
    for (const QByteArray request : {"removeLocallyFile", "restoreLocallyFile"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((request + " " + c.body).constData());
            const Reply reply = post("/api/" + request, c.body);
            EXPECT_EQ(error(reply), c.error);
            EXPECT_EQ(message(reply), c.message);
        }
    }
}

TEST(LocalOnlyRequests, areUnknownFromAnAddressThatIsNotLoopback)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare is not installed: no second address to ask from";
    // A user namespace as well where plain network namespaces need root.
    QStringList options{QStringLiteral("-n")};
    if (QProcess::execute(unshare, {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
        options = QStringList{QStringLiteral("-r"), QStringLiteral("-n")};
    if (QProcess::execute(unshare, options + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "unshare is refused here: no network namespace with a second address";
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("localOnlyRequestsInNamespace"));
    helper.setProcessEnvironment(environment);
    helper.start(unshare, options + QStringList{QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(helper.waitForStarted(30000));
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QByteArray errors = helper.readAllStandardError();
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == c_Skip)
        GTEST_SKIP() << errors.right(2000).constData();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << errors.right(4000).constData();
}

TEST(FileBrowserLaunchers, theLauncherIsChosenByDesktopFromThePath)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    auto install = [&](const char* name) {
        QFile script(bin.filePath(QString::fromLatin1(name)));
        return script.open(QIODevice::WriteOnly) && script.write("#!/bin/sh\n") > 0 &&
               script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    };
    ASSERT_TRUE(install("kfmclient") && install("gnome-open"));
    // Only the recorders: no launcher of the system may be found.
    qputenv("PATH", QFile::encodeName(bin.path()));
    struct Case
    {
        const char* desktop;
        QStringList launcher;
    };
    const Case cases[] = {
        {"kde", {bin.filePath(QStringLiteral("kfmclient")), QStringLiteral("exec")}},
        {"GNOME", {bin.filePath(QStringLiteral("gnome-open"))}},
        {"XFCE", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_EQ(CFileBrowser::findLauncher(CFileBrowser::desktopEnvironment()), c.launcher);
    }
    ASSERT_TRUE(install("xdg-open"));
    EXPECT_EQ(CFileBrowser::findLauncher(QStringLiteral("KDE")), QStringList{bin.filePath(QStringLiteral("xdg-open"))});
    qputenv("PATH", oldPath);
    if (oldDesktop.isNull())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
}

} // namespace
