// The file handler: which requests it serves, how a path names an entry, and
// the chunked transfer of a file's bytes.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CFilesApi.h"
#include "api/CPreviewApi.h"
#include "api/CWebSessions.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/COfflineArchiveManager.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

TEST(FilesApiUrls, decodeToSpaceKeyFileAndVersion)
{
    struct Case
    {
        const char* path;
        quint32 space;
        const char* entry; // empty: does not decode
        bool trashed;
        quint32 file;
        quint32 version;
    };
    const Case cases[] = {
        {"/files/12/Reports/q1.pdf", 12, "/Reports/q1.pdf", false, 0, 0},
        {"/webdav/12/Reports/", 12, "/Reports/", false, 0, 0},
        {"/files/id/345/12/Reports/q1.pdf", 12, "/Reports/q1.pdf", false, 345, 0},
        {"/files/id/345/version/678/12/Reports/q1.pdf", 12, "/Reports/q1.pdf", false, 345, 678},
        {"/files/trash/id/345/12/q1.pdf", 12, "/q1.pdf", true, 345, 0},
        {"/files/12/a%20b.txt", 12, "/a b.txt", false, 0, 0},
        {"/files/12", 12, "/", false, 0, 0},
        {"/files/id/0/12/a.txt", 0, "", false, 0, 0},
        {"/files/id/x/12/a.txt", 0, "", false, 0, 0},
        {"/files/version/abc/12/a.txt", 0, "", false, 0, 0},
        {"/files/version//12/a.txt", 0, "", false, 0, 0},
        {"/files/Trash/12/a.txt", 0, "", false, 0, 0},
        {"/files/0/a.txt", 0, "", false, 0, 0},
        {"/files", 0, "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        quint32 file = 0;
        quint32 version = 0;
        const CSpacePathKey key = decodeWebdavUrl(QUrl(QString::fromLatin1(c.path)), file, version);
        if (QByteArray(c.entry).isEmpty()) {
            EXPECT_TRUE(key.getPath().isEmpty());
            continue;
        }
        EXPECT_EQ(key.getSpaceID(), c.space);
        EXPECT_EQ(key.getPath(), CPath(QString::fromUtf8(c.entry)));
        EXPECT_EQ(key.isTrashed(), c.trashed);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(version, c.version);
    }
}

TEST(FilesApiUrls, folderListsCarryNamesAsText)
{
    CDBFile file;
    file.setName(QStringLiteral("a b.txt"));
    CDBFile folder;
    folder.setName(QStringLiteral("sub"));
    folder.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    CDBFile hostile;
    hostile.setName(QStringLiteral("<img src=x onerror=alert(1)>'.txt"));
    EXPECT_EQ(CFilesApi::dirListHtml({file, folder}),
              "<a href='a%20b.txt'>a b.txt</a><br/><a href='sub/'>sub/</a><br/>");
    EXPECT_EQ(CFilesApi::dirListHtml({hostile}),
              "<a href='%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E%27.txt'>&lt;img src=x onerror=alert(1)&gt;'.txt"
              "</a><br/>");
    EXPECT_TRUE(CFilesApi::dirListHtml({}).isEmpty());
}

// "/files/<anything>?path=P&name=N[&preview=1][&stall=1]": sends the file P
// under the name N, and counts the transfers that completed.
class StallingDevice : public QIODevice
{
public:
    StallingDevice() { open(QIODevice::ReadOnly); }
    qint64 size() const override { return 10 * 1024 * 1024; }
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_Given)
            return 0;
        m_Given = true;
        memset(data, 'a', static_cast<size_t>(qMin<qint64>(maxSize, 1000)));
        return qMin<qint64>(maxSize, 1000);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool m_Given = false;
};

template <typename Base>
class DownloadProbe : public Base
{
public:
    DownloadProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, int* completed)
        : Base(request, response, api)
    {
        const QUrlQuery query(request->url());
        const QString path = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        const bool stall = query.hasQueryItem(QStringLiteral("stall"));
        ((this->waitForOnEnd() >>= [this, path, name, stall](Unit) {
            if (stall)
                return this->performDownload(std::make_unique<StallingDevice>(), QStringLiteral("stalling device"),
                                             name, QDateTime::currentDateTimeUtc());
            return this->performDownload(CPath(path), name);
        }) >>= [completed](Unit) {
            ++*completed;
            return pure<Cont>(Unit());
        }).evalCont();
    }
};

class FilesApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        // The server's default handlers, not the recording ones.
        api()->setRoutes(CHttpApi::defaultRoutes());
        CRegServer::instance()->setRegUserName(QStringLiteral("alice"));
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
    }
    void TearDown() override
    {
        CFilesApi::setStalledClientMs(0);
        CFilesApi::setFetchTimeoutMs(0);
        CRegServer::instance()->clearRecord();
        ApiServerTest::TearDown();
    }
    void probeDownloads()
    {
        CHttpApi::Routes routes = api()->routes();
        routes.m_Files = [this](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
            if (request->url().path().startsWith(QLatin1String("/files/preview")))
                new DownloadProbe<CPreviewApi>(request, response, server, &m_Completed);
            else
                new DownloadProbe<CFilesApi>(request, response, server, &m_Completed);
        };
        api()->setRoutes(routes);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_Dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QByteArray download(const QString& path, const QString& name, const QByteArray& extra = QByteArray())
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("path"), QString::fromUtf8(QUrl::toPercentEncoding(path)));
        query.addQueryItem(QStringLiteral("name"), QString::fromUtf8(QUrl::toPercentEncoding(name)));
        return "/files/x?" + query.toString(QUrl::FullyEncoded).toUtf8() + extra;
    }
    static QByteArray auth() { return "Authorization: Basic " + QByteArray("alice:pw").toBase64(); }

    QTemporaryDir m_Dir;
    int m_Completed = 0;
};

TEST_F(FilesApiTest, answersByAccessPathAndMethod)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(12));
    world.reload();
    struct Case
    {
        const char* what;
        QByteArray method;
        QByteArray path;
        bool authorized;
        int status;
        int error;
    };
    const Case cases[] = {
        {"no session", "GET", "/files/12/a.txt", false, 500, 50},
        {"preflight to an unknown Space", "OPTIONS", "/files/13/a.txt", false, 404, 40},
        {"preflight", "OPTIONS", "/files/12/a.txt", false, 200, 0},
        {"unknown Space", "GET", "/files/13/a.txt", true, 404, 40},
        {"file ID 0", "GET", "/files/id/0/12/a.txt", true, 404, 40},
        {"empty version", "GET", "/files/version//12/a.txt", true, 404, 40},
        {"Trash in capitals", "GET", "/files/Trash/12/a.txt", true, 404, 40},
        {"no Space", "GET", "/filesystem", true, 404, 40},
        {"dot dot", "GET", "/files/12/../12/a.txt", true, 400, 21},
        {"encoded dot dot", "GET", "/files/12/%2e%2e/a.txt", true, 400, 21},
        {"dot", "GET", "/webdav/12/./a.txt", true, 400, 21},
        {"line feed", "GET", "/files/12/a%0Ab.txt", true, 400, 21},
        {"HEAD", "HEAD", "/files/12/a.txt", true, 405, 2},
        {"POST", "POST", "/files/12/a.txt", true, 405, 2},
        {"DELETE", "DELETE", "/files/12/a.txt", true, 405, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> headers;
        if (c.authorized)
            headers.append(auth());
        const Reply reply = request(c.method, c.path, headers);
        EXPECT_EQ(reply.m_Status, c.status);
        if (c.method == "HEAD")
            continue;
        if (c.error == 0) {
            EXPECT_EQ(reply.header("access-control-allow-methods"), "POST, GET, OPTIONS, PUT, DELETE");
            continue;
        }
        EXPECT_EQ(CJson::parse(reply.m_Body).toMap().value(QStringLiteral("error")).toInt(), c.error);
    }
    EXPECT_EQ(get("/files/12/a.txt").m_Body, "{ \"error\" : 50, \"error_message\" : \"Missing session\", \"result\" : "
                                             "false, \"status_code\" : 500 }");

    // The web GUI's session admits as the Authorization header does; the
    // pre-login session does not.
    for (const char* resource : {"api", "none"}) {
        const QString setCookie = CWebSessions::instance()->createSession(
            QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QString::fromLatin1(resource),
            CWebSessions::kSessionCookie);
        ASSERT_FALSE(setCookie.isEmpty());
        const Reply reply = get("/files/13/a.txt", {"Cookie: " + setCookie.section(QLatin1Char(';'), 0, 0).toLatin1()});
        EXPECT_EQ(reply.m_Status, QByteArray(resource) == "api" ? 404 : 500) << resource;
    }
}

TEST_F(FilesApiTest, sendsTheNamedFileOnlyWithinItsSpaceAndFile)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    for (const quint32 space : {12u, 13u}) {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(space));
        ASSERT_TRUE(QDir().mkpath(root));
        // Space 12 confirms reading automatically.
        ASSERT_TRUE(world.addSpace(space, {{QStringLiteral("SpaceRoot"), root},
                                           {QStringLiteral("Flags"), space == 12 ? 0x40 : 0}}));
    }
    world.reload();
    auto addFile = [](quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name,
                      quint32 version) {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 1, ?, 1.0e12, ?, ?, ?, ?, ?)"),
            {id, space, flags, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(), path, name,
             version, version});
    };
    auto addVersion = [](quint32 id, quint32 space, quint32 file) {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 1, 1000.0, 5, 1, 0, ?, ?, ?)"),
            {id, space, file, QByteArray(16, 'f'), QStringLiteral("V%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
             QByteArray("RES") + QByteArray::number(id)});
    };
    const quint32 visible = 4;
    const quint32 folder = 5;
    ASSERT_TRUE(addFile(5, 12, visible, QStringLiteral("/"), QStringLiteral("a b.txt"), 50) && addVersion(50, 12, 5));
    ASSERT_TRUE(addFile(6, 12, folder, QStringLiteral("/"), QStringLiteral("sub"), 0));
    ASSERT_TRUE(addFile(7, 12, visible, QStringLiteral("/sub/"), QStringLiteral("x<y>.txt"), 0));
    ASSERT_TRUE(addFile(8, 13, visible, QStringLiteral("/"), QStringLiteral("other.txt"), 80) &&
                addVersion(80, 13, 8));
    writeFile(QStringLiteral("space12/a b.txt"), "hello");
    writeFile(QStringLiteral("space13/other.txt"), "secret");
    struct Case
    {
        QByteArray path;
        int status;
        int error;
        QByteArray body;
    };
    const Case cases[] = {
        {"/files/12/a%20b.txt", 200, 0, "hello"},
        {"/files/id/5/12/any/path", 200, 0, "hello"},
        {"/files/id/5/version/50/12/a.txt", 200, 0, "hello"},
        {"/files/12/sub", 200, 0, "<a href='x%3Cy%3E.txt'>x&lt;y&gt;.txt</a><br/>"},
        {"/files/id/8/12/a.txt", 404, 44, ""},
        {"/files/id/5/version/80/12/a.txt", 404, 44, ""},
        {"/files/id/99/12/a.txt", 404, 44, ""},
        {"/files/12/missing.txt", 404, 43, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reply reply = get(c.path, {auth()});
        EXPECT_EQ(reply.m_Status, c.status);
        if (c.error != 0) {
            EXPECT_EQ(CJson::parse(reply.m_Body).toMap().value(QStringLiteral("error")).toInt(), c.error);
            EXPECT_FALSE(reply.m_Body.contains("secret"));
            continue;
        }
        EXPECT_EQ(reply.m_Body, c.body);
    }
    EXPECT_EQ(get("/files/12/a%20b.txt", {auth()}).header("content-disposition"),
              "attachment; filename*=UTF-8''a%20b.txt");
    const Reply list = get("/files/12/sub", {auth()});
    EXPECT_EQ(list.header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(list.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(list.header("content-security-policy"), "default-src 'none'");
    // A completed download counts as opening the version.
    EXPECT_TRUE(waitUntil([]() {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 50")).toDouble() > 0;
    }));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 80")).toDouble(), 0.0);
}

TEST_F(FilesApiTest, sendsFilesAsChunkedBodies)
{
    probeDownloads();
    const QByteArray big(4194304, 'q');
    struct Case
    {
        QString name;
        QByteArray bytes;
        QByteArray framed;
    };
    const Case cases[] = {
        {QStringLiteral("empty.txt"), QByteArray(), "0\r\n\r\n"},
        {QStringLiteral("small.txt"), "hello", "5\r\nhello\r\n0\r\n\r\n"},
        {QStringLiteral("big.bin"), big, "400000\r\n" + big + "\r\n0\r\n\r\n"},
    };
    int completed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Reply reply = get(download(writeFile(c.name, c.bytes), c.name));
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(reply.header("transfer-encoding"), "chunked");
        EXPECT_FALSE(reply.hasHeader("content-length"));
        EXPECT_TRUE(reply.m_Raw.endsWith("\r\n\r\n" + c.framed));
        EXPECT_EQ(reply.m_Body, c.bytes);
        ASSERT_TRUE(waitUntil([&]() { return m_Completed == completed + 1; }));
        ++completed;
    }
}

TEST_F(FilesApiTest, namesTheDownloadInTheHeaderPercentEncoded)
{
    probeDownloads();
    const QString path = writeFile(QStringLiteral("f"), "x");
    struct Case
    {
        QByteArray route;
        QString name;
        QByteArray disposition;
    };
    const Case cases[] = {
        {"/files/x", QStringLiteral("a b.txt"), "attachment; filename*=UTF-8''a%20b.txt"},
        {"/files/x", QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.pdf"),
         "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf"},
        {"/files/x", QStringLiteral("q\";x=\r\n.txt"), "attachment; filename*=UTF-8''q%22%3Bx%3D%0D%0A.txt"},
        {"/files/preview", QStringLiteral("a b.svg"), "filename*=UTF-8''a%20b.svg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QByteArray target = download(path, c.name);
        target.replace("/files/x", c.route);
        const Reply reply = get(target);
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(reply.header("content-disposition"), c.disposition);
        if (c.route == "/files/preview") {
            EXPECT_EQ(reply.header("content-security-policy"),
                      "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'");
            EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
        }
    }
}

TEST_F(FilesApiTest, previewsRunNoScriptInTheServersOrigin)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/chromedriver")))
        GTEST_SKIP() << "no /usr/bin/chromedriver: the browser checks need chromium-driver and python3-selenium";
    probeDownloads();
    // A member's HTML file that would act in the server's origin.
    const QString page = writeFile(QStringLiteral("evil.html"),
                                   "<html><head><title>quiet</title></head><body>member page"
                                   "<script>document.title = 'ran';</script></body></html>");
    const QString script =
        QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/preview_in_browser.py");
    const QByteArray target = download(page, QStringLiteral("evil.html")).replace("/files/x", "/files/preview");
    const ProcessResult run =
        runProcess(QStringLiteral("/usr/bin/python3"), {script, url(QString::fromUtf8(target))}, 120000);
    ASSERT_EQ(run.m_ExitCode, 0) << run.m_Errors.toStdString();
    const QVariantMap seen = CJson::parse(run.m_Output).toMap();
    EXPECT_EQ(seen.value(QStringLiteral("text")).toString(), QStringLiteral("member page"));
    EXPECT_EQ(seen.value(QStringLiteral("title")).toString(), QStringLiteral("quiet"));
}

TEST_F(FilesApiTest, unreadableFilesEndInAnErrorNeverInACompleteBody)
{
    probeDownloads();
    CLogCapture log(CLog::LL_Debug);
    for (const QString& path : {m_Dir.filePath(QStringLiteral("missing.txt")), m_Dir.path()}) {
        const Reply reply = get(download(path, QStringLiteral("a.txt")));
        EXPECT_EQ(reply.m_Status, 500);
        EXPECT_EQ(CJson::parse(reply.m_Body).toMap().value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("Unable to open file"));
    }
    EXPECT_EQ(log.count(QStringLiteral("Unable to open file:")), 2);

    // A read that gives nothing before the end: the client sees a broken
    // transfer, and the download does not tick on.
    const Reply stalled = get(download(QString(), QStringLiteral("a.txt"), "&stall=1"));
    EXPECT_EQ(stalled.m_Status, 200);
    EXPECT_FALSE(stalled.m_Complete);
    EXPECT_FALSE(stalled.m_Raw.endsWith("0\r\n\r\n"));
    EXPECT_EQ(log.count(QStringLiteral("Unable to read file:")), 1);
    waitUntil([]() { return false; }, 200);
    EXPECT_EQ(m_Completed, 0);
}

// Answers with the local path getLocalPathToFile yields for a file of Space
// 12 and its version 77.
class PathProbe : public CFilesApi
{
public:
    PathProbe(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api, CDBVersionFlag::Flags flags)
        : CFilesApi(request, response, api)
    {
        CDBFile file;
        file.setID(5);
        file.setSpaceID(12);
        file.setName(QStringLiteral("a.txt"));
        CDBVersion version;
        version.setID(77);
        version.setFileID(5);
        version.setSpaceID(12);
        version.setGlobalID("0123456789abcdef0123456789abcdef");
        version.setCreatorID(1);
        version.setFlags(flags);
        (getLocalPathToFile(file, version) >>= [this](CPath path) {
            return writeVariantResult(path.absolutePathAndName(false, false));
        }).evalCont();
    }
};

TEST_F(FilesApiTest, waitsForAVersionFetchedFromTheServer)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    // Offline-archive paths are named by the Space's global ID.
    ASSERT_TRUE(world.addSpace(12, {{QStringLiteral("GlobalID"), QByteArray("SPACE0123456789ABCDEF0123456789A")}}));
    world.reload();
    CHttpApi::Routes routes = api()->routes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        const bool pinned = request->url().path().endsWith(QLatin1String("pinned"));
        new PathProbe(request, response, server,
                      pinned ? CDBVersionFlag::Flags(CDBVersionFlag::TemporaryPinned) : CDBVersionFlag::Flags());
    };
    api()->setRoutes(routes);

    QByteArray received;
    bool closed = false;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, m_Port);
    ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /files/pinned HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));

    CDBVersion other;
    other.setID(78);
    other.setFlags(CDBVersionFlag::OfflineArchived);
    emit CSwitchBoard::instance()->versionOfflineArchivedChanged(other);
    CDBVersion notYet;
    notYet.setID(77);
    emit CSwitchBoard::instance()->versionOfflineArchivedChanged(notYet);
    EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));

    CDBVersion arrived = notYet;
    arrived.setFlag(CDBVersionFlag::OfflineArchived, true);
    emit CSwitchBoard::instance()->versionOfflineArchivedChanged(arrived);
    ASSERT_TRUE(waitUntil([&]() { return closed; }));
    const CPath expected = COfflineArchiveManager::instance()->getOfflineArchiveFile(
        12, "0123456789abcdef0123456789abcdef", QStringLiteral("a.txt"), false);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(received.endsWith("\"" + expected.absolutePathAndName(false, false).toUtf8() + "\""))
        << received.toStdString();
}

// A version on its way may reach the Space folder before the offline
// archive, or only there (an empty file): the wait ends when the file's
// record says the folder holds that version and the file is there.
TEST_F(FilesApiTest, aVersionThatReachesTheSpaceFolderWhileWaitedForIsSentFromThere)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    const QString root = m_Dir.filePath(QStringLiteral("Space 12"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/docs")));
    ASSERT_TRUE(world.addSpace(12, {{QStringLiteral("GlobalID"), QByteArray("SPACE0123456789ABCDEF0123456789A")},
                                    {QStringLiteral("SpaceRoot"), root}}));
    world.reload();
    CHttpApi::Routes routes = api()->routes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new PathProbe(request, response, server, CDBVersionFlag::Flags(CDBVersionFlag::TemporaryPinned));
    };
    api()->setRoutes(routes);

    QByteArray received;
    bool closed = false;
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, m_Port);
    ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET /files/pinned HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));

    // Changes that do not put version 77 of file 5 into the folder: another
    // file, another version, and the right one before its bytes are there.
    CDBFile entry;
    entry.setID(5);
    entry.setSpaceID(12);
    entry.setPath(QStringLiteral("/docs"));
    entry.setName(QStringLiteral("a.txt"));
    entry.setCurrentVersionIDInFS(77);
    CDBFile other = entry;
    other.setID(6);
    CDBFile older = entry;
    older.setCurrentVersionIDInFS(76);
    for (const CDBFile& change : {other, older, entry})
        emit CSwitchBoard::instance()->fileEntryChanged(change);
    EXPECT_FALSE(waitUntil([&]() { return !received.isEmpty(); }, 300));

    QFile placed(root + QStringLiteral("/docs/a.txt"));
    ASSERT_TRUE(placed.open(QIODevice::WriteOnly));
    placed.close();
    emit CSwitchBoard::instance()->fileEntryChanged(entry);
    // A second announcement of the same change answers nothing twice.
    emit CSwitchBoard::instance()->fileEntryChanged(entry);
    ASSERT_TRUE(waitUntil([&]() { return closed; }));
    EXPECT_TRUE(received.endsWith("\"" + CPath(placed.fileName()).absolutePathAndName(false, false).toUtf8() + "\""))
        << received.toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 "), 1) << received.toStdString();
}

TEST_F(FilesApiTest, aClientThatStopsReadingIsCutOff)
{
    probeDownloads();
    CFilesApi::setStalledClientMs(300);
    CLogCapture log(CLog::LL_Debug);
    // More than the kernel's buffers hold, so the backlog stops moving.
    const QString path = writeFile(QStringLiteral("big.bin"), QByteArray(32 * 1024 * 1024, 'z'));
    QTcpSocket socket;
    // Qt stops taking bytes from the kernel once this much is unread.
    socket.setReadBufferSize(64 * 1024);
    socket.connectToHost(QHostAddress::LocalHost, m_Port);
    ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET " + download(path, QStringLiteral("big.bin")) + " HTTP/1.1\r\nHost: " + host() +
                 "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(waitUntil([&]() { return log.count(QStringLiteral("Waited for > 10s for client to read")) == 1; }));
    EXPECT_EQ(m_Completed, 0);
}

TEST_F(FilesApiTest, aFetchThatEndsWithoutTheVersionReleasesThePin)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(12, {{QStringLiteral("GlobalID"), QByteArray("SPACE0123456789ABCDEF0123456789A")}}));
    world.reload();
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS) VALUES (5, 12, 1, 4, 1.0e12, ?, '/', 'a.txt', 77, 0)"),
        {QByteArray("FILE00000000000000000000000000005")}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                       "Fingerprint, GlobalID, ResourceID) VALUES (77, 12, 5, 1, 1000.0, 10, 1, 0, ?, ?, ?)"),
        {QByteArray(16, 'f'), QByteArray("0123456789abcdef0123456789abcdef"), QByteArray("RES1")}));
    CHttpApi::Routes routes = api()->routes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new PathProbe(request, response, server, CDBVersionFlag::Flags());
    };
    api()->setRoutes(routes);
    COfflineArchiveManager* archive = COfflineArchiveManager::instance();
    // The client leaves while the version is fetched, or the fetch takes
    // longer than allowed and the answer is that no file could be had.
    for (const bool timesOut : {false, true}) {
        SCOPED_TRACE(timesOut ? "time-out" : "client leaves");
        CFilesApi::setFetchTimeoutMs(timesOut ? 500 : 0);
        CLogCapture log(CLog::LL_Debug);
        QByteArray received;
        {
            QTcpSocket socket;
            QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { received += socket.readAll(); });
            socket.connectToHost(QHostAddress::LocalHost, m_Port);
            ASSERT_TRUE(waitUntil([&]() { return socket.state() == QAbstractSocket::ConnectedState; }));
            socket.write("GET /files/fetch HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
            ASSERT_TRUE(waitUntil([&]() { return archive->getTemporaryPinHolders(77) != 0; }));
            EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = 77")).toUInt() &
                          CDBVersionFlag::TemporaryPinned,
                      quint32(CDBVersionFlag::TemporaryPinned));
            if (timesOut) {
                ASSERT_TRUE(waitUntil([&]() { return received.endsWith("\r\n\r\n\"\""); }));
                EXPECT_EQ(log.count(QStringLiteral("did not arrive in time")), 1);
            }
        }
        EXPECT_TRUE(waitUntil([&]() { return archive->getTemporaryPinHolders(77) == 0; }));
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = 77")).toUInt() &
                      CDBVersionFlag::TemporaryPinned,
                  0u);
    }
}

TEST_F(FilesApiTest, aVersionThatCannotBePinnedYieldsNoPath)
{
    CHttpApi::Routes routes = api()->routes();
    routes.m_Files = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new PathProbe(request, response, server, CDBVersionFlag::Flags());
    };
    api()->setRoutes(routes);
    CLogCapture log(CLog::LL_Debug);
    const Reply reply = get("/files/unpinned");
    EXPECT_EQ(reply.m_Body, "\"\"");
    EXPECT_EQ(log.assertions(QStringLiteral("m_PinnedForDownload")), 1);
}

} // namespace
