// Folders downloaded as zip archives through the real server, on real Spaces
// whose files lie in their local folders; archives are read back with
// python's zipfile.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CDirZipJob.h"
#include "api/CWebSessions.h"
#include "api/CZipApi.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSettings.h"
#include "support/QtPrinters.h"
#include "support/CTestSpaces.h"
#include "kernel/CSwitchBoard.h"
#include "core/CGuiItemCache.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

TEST(ZipJobKeys, differForEveryFolderEvenWhereTheirPartsRunTogether)
{
    struct Folder
    {
        const char* path;
        const char* name;
        quint32 space;
    };
    // Each pair ran together into one text when the parts were joined as
    // they are.
    const Folder pairs[][2] = {
        {{"/", "x1", 2}, {"/", "x", 12}},
        {{"/a", "b", 1}, {"/", "ab", 1}},
        {{"/a/", "1", 1}, {"/a/1", "", 1}},
        {{"", "/", 11}, {"", "/1", 1}},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0].path) + pair[0].name);
        const QString first = CZipApi::jobKey(QString::fromUtf8(pair[0].path), QString::fromUtf8(pair[0].name),
                                              pair[0].space);
        const QString second = CZipApi::jobKey(QString::fromUtf8(pair[1].path), QString::fromUtf8(pair[1].name),
                                               pair[1].space);
        EXPECT_NE(first, second);
        EXPECT_EQ(first, first.toLower());
        EXPECT_EQ(first.size(), 32);
    }
}

TEST(ZipEntryNames, onlyNamesThatStayInsideTheTargetFolderAreSafe)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"Docs/a.txt", true},
        {"Docs/sub/", true},
        {"Docs/.hidden", true},
        {"Docs/a..b", true},
        {"Docs/../x", false},
        {"Docs/..", false},
        {"Docs/./x", false},
        {"Docs//x", false},
        {"/etc/passwd", false},
        {"\\x", false},
        {"Docs\\..\\x", false},
        {"C:/x", false},
        {"..", false},
        {"", false},
        {"Docs/a\nb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CDirZipJob::isSafeEntryName(QString::fromUtf8(c.name)), c.safe);
    }
}

class ZipApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        CSettings::instance()->setSetting(CSetting::DataPath, m_Dir.filePath(QStringLiteral("data")) + QLatin1Char('/'));
        ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("data"))));
        // The folders of this test's data path, and of none of it afterwards.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        CZipApi::setSessionSweepIntervalMs(50);
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override
    {
        CZipApi::cancelAllJobs();
        CZipApi::setSessionSweepIntervalMs(0);
        CArchiveManager::instance()->forgetFolders();
        m_World.reset();
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        ApiServerTest::TearDown();
    }

    QString root(quint32 space) const { return m_Dir.filePath(QStringLiteral("space%1").arg(space)); }

    // A Space with its root folder record.
    bool addSpace(quint32 space)
    {
        // A global ID of the generator's form names the Space's offline copies.
        return QDir().mkpath(root(space)) &&
               m_World->addSpace(space, {{QStringLiteral("SpaceRoot"), root(space)},
                                         {QStringLiteral("GlobalID"), QByteArray("SPACE") + QByteArray::number(space) +
                                                                          QByteArray(26, 'Q')}}) &&
               CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name) VALUES (?, ?, 1, 5, 1.0e12, ?, '', '/')"),
                   {space * 100000, space, QStringLiteral("R%1").arg(space, 31, 10, QLatin1Char('0')).toLatin1()});
    }
    static bool addRow(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name)
    {
        const quint32 version = (flags & 1) ? 0 : id;
        return CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name, CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 1, ?, 1.0e12, ?, ?, ?, "
                                  "?, ?)"),
                   {id, space, flags, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(), path, name,
                    version, version}) &&
               ((flags & 1) ||
                CTestSpaces::exec(
                    QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                   "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 1, 1.0e12, "
                                   "5, 1, 0, ?, ?, ?)"),
                    {id, space, id, QByteArray(16, 'f'),
                     QStringLiteral("V%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
                     QByteArray("RES") + QByteArray::number(id)}));
    }
    bool addFolder(quint32 id, quint32 space, const QString& path, const QString& name)
    {
        return addRow(id, space, 5, path, name) && QDir().mkpath(root(space) + path + name);
    }
    // A file whose current version lies in the local folder.
    bool addFile(quint32 id, quint32 space, const QString& path, const QString& name, const QByteArray& bytes)
    {
        QFile file(root(space) + path + name);
        return addRow(id, space, 4, path, name) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The cookie header of a new web session of the API.
    static QByteArray session()
    {
        const QString setCookie = CWebSessions::instance()->createSession(
            QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("api"),
            CWebSessions::kSessionCookie);
        EXPECT_FALSE(setCookie.isEmpty());
        return "Cookie: " + setCookie.section(QLatin1Char(';'), 0, 0).toLatin1();
    }
    Reply zip(const QByteArray& method, const QByteArray& path, const QByteArray& cookie) const
    {
        return request(method, path, {cookie});
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    // Polls the progress until the job is done or failed; the last reply.
    Reply waitForJob(const QByteArray& path, const QByteArray& cookie) const
    {
        Reply reply;
        waitUntil(
            [&]() {
                reply = zip("GET", "/zipProgress" + path, cookie);
                return reply.m_Status != 200 || json(reply).value(QStringLiteral("isDone")).toBool();
            },
            60000);
        return reply;
    }
    // The archives in the export-data folder.
    static QStringList archives()
    {
        const CPath folder = CArchiveManager::instance()->getLocalExportDataFolder(false);
        return folder.isEmpty() ? QStringList()
                                : QDir(folder.absolutePathAndName()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
    // "name=content" of every entry, as python's zipfile reads the archive.
    QStringList unzip(const QByteArray& bytes)
    {
        const QVariantMap entries = unzipMap(bytes);
        QStringList lines;
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            lines.append(it.key() + QLatin1Char('=') + it.value().toString());
        return lines;
    }
    QVariantMap unzipMap(const QByteArray& bytes)
    {
        const QString path = m_Dir.filePath(QStringLiteral("download.zip"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QVariantMap();
        file.close();
        const ProcessResult result = runProcess(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json, sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "assert z.testzip() is None\n"
                            "print(json.dumps({i.filename: z.read(i).decode('latin-1') for i in z.infolist()}))"),
             path});
        EXPECT_EQ(result.m_ExitCode, 0) << result.m_Errors.toStdString();
        return CJson::parse(result.m_Output).toMap();
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
};

TEST_F(ZipApiTest, zipsAFolderForItsOwnSessionAndDownloadsItUnderTheFolderName)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    ASSERT_TRUE(addFile(11, 7, QStringLiteral("/Docs/"), QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(addFolder(12, 7, QStringLiteral("/Docs/"), QStringLiteral("sub")));
    ASSERT_TRUE(addFile(13, 7, QStringLiteral("/Docs/sub/"), QStringLiteral("b.txt"), "beta"));
    ASSERT_TRUE(addFile(14, 7, QStringLiteral("/"), QStringLiteral("outside.txt"), "not in Docs"));
    m_World->reload();
    const QByteArray mine = session();
    const QByteArray other = session();

    const Reply started = zip("POST", "/zipRecursive/7/Docs", mine);
    ASSERT_EQ(started.m_Status, 200) << started.m_Body.toStdString();
    const QVariantMap progress = json(started);
    EXPECT_EQ(progress.keys(), (QStringList{QStringLiteral("filesZipped"), QStringLiteral("isDone"),
                                            QStringLiteral("status"), QStringLiteral("totalFiles")}));
    EXPECT_EQ(progress.value(QStringLiteral("totalFiles")).toInt(), 3);

    // Another session knows nothing of the job.
    for (const QByteArray word : {"zipProgress", "zip"}) {
        const Reply foreign = zip("GET", "/" + word + "/7/Docs", other);
        EXPECT_EQ(foreign.m_Status, 404);
        EXPECT_EQ(json(foreign).value(QStringLiteral("error")).toInt(), 44);
        EXPECT_EQ(json(foreign).value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("No archive found for path /Docs"));
    }

    const Reply done = waitForJob("/7/Docs", mine);
    ASSERT_EQ(done.m_Status, 200) << done.m_Body.toStdString();
    EXPECT_EQ(json(done).value(QStringLiteral("filesZipped")).toInt(), 3);
    const Reply download = zip("GET", "/zip/7/Docs", mine);
    ASSERT_EQ(download.m_Status, 200) << download.m_Body.left(300).toStdString();
    EXPECT_EQ(download.header("content-disposition"), "attachment; filename*=UTF-8''Docs.zip");
    EXPECT_EQ(unzip(download.m_Body),
              (QStringList{QStringLiteral("Docs/a.txt=alpha"), QStringLiteral("Docs/sub/="), QStringLiteral("Docs/sub/b.txt=beta")}));

    // A download leaves the job; the cancel removes it with its archive.
    EXPECT_EQ(archives().size(), 1);
    for (int i = 0; i < 2; ++i) {
        const Reply cancelled = zip("DELETE", "/zip/7/Docs", mine);
        EXPECT_EQ(cancelled.m_Status, 200);
        EXPECT_EQ(cancelled.m_Body, "{ \"result\" : true }");
    }
    EXPECT_TRUE(waitUntil([]() { return archives().isEmpty(); }));
    EXPECT_EQ(zip("GET", "/zipProgress/7/Docs", mine).m_Status, 404);
}

TEST_F(ZipApiTest, theSpaceRootIsZippedUnderTheSpaceName)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFile(11, 7, QStringLiteral("/"), QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(addFolder(12, 7, QStringLiteral("/"), QStringLiteral("sub")));
    ASSERT_TRUE(addFile(13, 7, QStringLiteral("/sub/"), QStringLiteral("b.txt"), "beta"));
    m_World->reload();
    const QByteArray cookie = session();
    // The Space's name is the name of its local folder.
    ASSERT_EQ(m_World->space(7)->getSpaceName(), QStringLiteral("space7"));

    // Without subfolders only the root's own files.
    ASSERT_EQ(zip("POST", "/zip/7", cookie).m_Status, 200);
    ASSERT_EQ(waitForJob("/7", cookie).m_Status, 200);
    Reply download = zip("GET", "/zip/7", cookie);
    ASSERT_EQ(download.m_Status, 200) << download.m_Body.left(300).toStdString();
    EXPECT_EQ(download.header("content-disposition"), "attachment; filename*=UTF-8''space7.zip");
    EXPECT_EQ(unzip(download.m_Body), (QStringList{QStringLiteral("space7/a.txt=alpha")}));

    ASSERT_EQ(zip("POST", "/zipRecursive/7", cookie).m_Status, 200);
    ASSERT_EQ(waitForJob("/7", cookie).m_Status, 200);
    download = zip("GET", "/zip/7", cookie);
    ASSERT_EQ(download.m_Status, 200);
    EXPECT_EQ(unzip(download.m_Body), (QStringList{QStringLiteral("space7/a.txt=alpha"), QStringLiteral("space7/sub/="), QStringLiteral("space7/sub/b.txt=beta")}));
}

TEST_F(ZipApiTest, foldersOfTheSamePathInTwoSpacesAreTwoJobsAndANewPostReplacesTheOldJob)
{
    for (const quint32 space : {7u, 8u}) {
        ASSERT_TRUE(addSpace(space));
        ASSERT_TRUE(addFolder(space * 10, space, QStringLiteral("/"), QStringLiteral("Docs")));
        ASSERT_TRUE(addFile(space * 10 + 1, space, QStringLiteral("/Docs/"), QStringLiteral("a.txt"),
                            "from " + QByteArray::number(space)));
    }
    m_World->reload();
    const QByteArray cookie = session();
    for (const QByteArray path : {"/7/Docs", "/8/Docs"}) {
        ASSERT_EQ(zip("POST", "/zip" + path, cookie).m_Status, 200);
        ASSERT_EQ(waitForJob(path, cookie).m_Status, 200);
    }
    EXPECT_EQ(CZipApi::jobCount(), 2);
    const QStringList before = archives();
    EXPECT_EQ(before.size(), 2);
    for (const quint32 space : {7u, 8u}) {
        const Reply download = zip("GET", "/zip/" + QByteArray::number(space) + "/Docs", cookie);
        EXPECT_EQ(unzip(download.m_Body),
                  (QStringList{QStringLiteral("Docs/a.txt=from %1").arg(space)}));
    }

    // The same folder again: the first job goes with its archive.
    ASSERT_EQ(zip("POST", "/zip/7/Docs", cookie).m_Status, 200);
    ASSERT_EQ(waitForJob("/7/Docs", cookie).m_Status, 200);
    EXPECT_EQ(CZipApi::jobCount(), 2);
    EXPECT_TRUE(waitUntil([&]() {
        const QStringList now = archives();
        return now.size() == 2 && now != before;
    }));
}

TEST_F(ZipApiTest, requestsThatNameNoFolderOrNoJobAreRefused)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    ASSERT_TRUE(addFolder(11, 7, QStringLiteral("/Docs/"), QStringLiteral("only")));
    m_World->reload();
    const QByteArray cookie = session();
    struct Case
    {
        QByteArray method;
        QByteArray path;
        int status;
        int error;
        QString message;
    };
    const Case cases[] = {
        {"GET", "/zipProgress/9/Docs", 404, 40, QStringLiteral("Unknown Space")},
        {"GET", "/zipProgress/7/Missing", 404, 43, QStringLiteral("File not found")},
        {"GET", "/zipProgress/id/999/7/Docs", 404, 44, QStringLiteral("File not found")},
        {"GET", "/zip/7/Docs", 404, 44, QStringLiteral("No archive found for path /Docs")},
        {"PUT", "/zip/7/Docs", 405, 2, QStringLiteral("HTTP method not allowed")},
        {"GET", "/zip/7/Docs/%2E%2E/x", 400, 21, QString()},
        // Without subfolders a folder of folders has nothing to zip; the job
        // reports it at once and at every poll.
        {"POST", "/zip/7/Docs", 500, 1, QStringLiteral("Nothing to zip")},
        {"GET", "/zipProgress/7/Docs", 500, 1, QStringLiteral("Nothing to zip")},
        {"GET", "/zip/7/Docs", 500, 1, QStringLiteral("Nothing to zip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        const Reply reply = zip(c.method, c.path, cookie);
        EXPECT_EQ(reply.m_Status, c.status) << reply.m_Body.toStdString();
        EXPECT_EQ(json(reply).value(QStringLiteral("error")).toInt(), c.error);
        if (!c.message.isEmpty())
            EXPECT_EQ(json(reply).value(QStringLiteral("error_message")).toString(), c.message);
    }
    // Neither a session nor Basic authorization: no access at all.
    EXPECT_EQ(json(zip("GET", "/zipProgress/7/Docs", QByteArray("X-None: 1"))).value(QStringLiteral("error")).toInt(),
              50);
}

TEST_F(ZipApiTest, anEntryNameThatWouldLeaveTheFolderFailsTheJobAndItsDownload)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    ASSERT_TRUE(addFile(11, 7, QStringLiteral("/Docs/"), QStringLiteral("a.txt"), "alpha"));
    // A record another member's client wrote, never a file here.
    ASSERT_TRUE(addRow(12, 7, 4, QStringLiteral("/Docs/"), QStringLiteral("..")));
    m_World->reload();
    const QByteArray cookie = session();
    ASSERT_NE(zip("POST", "/zip/7/Docs", cookie).m_Status, 0);
    const Reply failed = waitForJob("/7/Docs", cookie);
    EXPECT_EQ(failed.m_Status, 500);
    EXPECT_EQ(json(failed).value(QStringLiteral("error")).toInt(), 1);
    EXPECT_EQ(json(failed).value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Failed to add file .. to archive"));
    // What was written is partial: it never goes out as a download.
    const Reply download = zip("GET", "/zip/7/Docs", cookie);
    EXPECT_EQ(download.m_Status, 500);
    EXPECT_EQ(json(download).value(QStringLiteral("error_message")).toString(),
              QStringLiteral("Failed to add file .. to archive"));
    EXPECT_FALSE(download.m_Body.startsWith("PK"));
}

TEST_F(ZipApiTest, aJobEndsWithItsSessionAndTakesItsArchiveAlong)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    ASSERT_TRUE(addFile(11, 7, QStringLiteral("/Docs/"), QStringLiteral("a.txt"), "alpha"));
    m_World->reload();
    const QByteArray ending = session();
    const QByteArray staying = session();
    for (const QByteArray& cookie : {ending, staying}) {
        ASSERT_EQ(zip("POST", "/zip/7/Docs", cookie).m_Status, 200);
        ASSERT_EQ(waitForJob("/7/Docs", cookie).m_Status, 200);
    }
    ASSERT_EQ(archives().size(), 2);
    ASSERT_FALSE(CWebSessions::instance()->invalidateCurrentSession(QString::fromLatin1(ending.mid(8))).isEmpty());
    EXPECT_TRUE(waitUntil([]() { return CZipApi::jobCount() == 1 && archives().size() == 1; }));
    EXPECT_EQ(zip("GET", "/zip/7/Docs", staying).m_Status, 200);
}

TEST_F(ZipApiTest, aVersionNotOnThisDiskIsPinnedAwaitedAndZippedOnArrival)
{
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    ASSERT_TRUE(addFile(11, 7, QStringLiteral("/Docs/"), QStringLiteral("a.txt"), "alpha"));
    // b.txt's version is on the server only: no local file, no copy.
    ASSERT_TRUE(addRow(12, 7, 4, QStringLiteral("/Docs/"), QStringLiteral("b.txt")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 0 WHERE ID = 12")));
    m_World->reload();
    COfflineArchiveManager* offline = COfflineArchiveManager::instance();
    const QByteArray cookie = session();

    for (const bool arrives : {false, true}) {
        SCOPED_TRACE(arrives ? "the version arrives" : "the job is cancelled while it waits");
        ASSERT_EQ(zip("POST", "/zip/7/Docs", cookie).m_Status, 200);
        QVariantMap progress;
        ASSERT_TRUE(waitUntil([&]() {
            progress = json(zip("GET", "/zipProgress/7/Docs", cookie));
            return progress.value(QStringLiteral("status")).toString() == QLatin1String("Preparing b.txt");
        }));
        EXPECT_EQ(progress.value(QStringLiteral("filesZipped")).toInt(), 1);
        EXPECT_FALSE(progress.value(QStringLiteral("isDone")).toBool());
        EXPECT_EQ(zip("GET", "/zip/7/Docs", cookie).m_Status, 404);
        EXPECT_TRUE(waitUntil([&]() { return offline->getTemporaryPinHolders(12) != 0; }));
        if (!arrives) {
            EXPECT_EQ(zip("DELETE", "/zip/7/Docs", cookie).m_Status, 200);
            EXPECT_TRUE(waitUntil([&]() { return archives().isEmpty() && offline->getTemporaryPinHolders(12) == 0; }));
            continue;
        }
        // The offline archive takes the version in and tells so.
        CDBVersion version = CGuiItemCache::instance()->getVersion(12, true);
        const CPath copy = offline->getOfflineArchiveFile(7, version.getGlobalID(), QStringLiteral("b.txt"), true);
        ASSERT_FALSE(copy.isEmpty());
        QFile file(copy.absolutePathAndName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("beta"), 4);
        file.close();
        version.setFlags(version.getFlags() | CDBVersionFlag::OfflineArchived);
        emit CSwitchBoard::instance()->versionOfflineArchivedChanged(version);
        const Reply done = waitForJob("/7/Docs", cookie);
        ASSERT_EQ(done.m_Status, 200) << done.m_Body.toStdString();
        const Reply download = zip("GET", "/zip/7/Docs", cookie);
        ASSERT_EQ(download.m_Status, 200);
        EXPECT_EQ(unzip(download.m_Body),
                  (QStringList{QStringLiteral("Docs/a.txt=alpha"), QStringLiteral("Docs/b.txt=beta")}));
        EXPECT_EQ(offline->getTemporaryPinHolders(12), 0u);
    }
}

TEST_F(ZipApiTest, progressIsReadSafelyWhileTwoThousandFilesAreZipped)
{
    constexpr int kFiles = 2000;
    ASSERT_TRUE(addSpace(7));
    ASSERT_TRUE(addFolder(10, 7, QStringLiteral("/"), QStringLiteral("Docs")));
    // All rows in two statements: the files, then one version each.
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                       "CurrentVersionID, CurrentVersionIDInFS) SELECT i, 7, 1, 4, 1.0e12, printf('F%031d', i), "
                       "'/Docs/', printf('f%d.txt', i), i, i FROM n"),
        {1000 + kFiles - 1}));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                       "Fingerprint, GlobalID, ResourceID) SELECT i, 7, i, 1, 1.0e12, 5, 1, 0, zeroblob(16), "
                       "printf('V%031d', i), 'RES' || i FROM n"),
        {1000 + kFiles - 1}));
    for (int i = 1000; i < 1000 + kFiles; ++i) {
        QFile file(root(7) + QStringLiteral("/Docs/f%1.txt").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray::number(i)), QByteArray::number(i).size());
    }
    m_World->reload();
    const QByteArray cookie = session();
    ASSERT_EQ(zip("POST", "/zip/7/Docs", cookie).m_Status, 200);

    int last = 0;
    int polls = 0;
    bool done = false;
    waitUntil(
        [&]() {
            const Reply reply = zip("GET", "/zipProgress/7/Docs", cookie);
            if (reply.m_Status != 200) {
                ADD_FAILURE() << reply.m_Body.toStdString();
                return true;
            }
            const QVariantMap progress = json(reply);
            const int zipped = progress.value(QStringLiteral("filesZipped")).toInt();
            EXPECT_GE(zipped, last);
            EXPECT_LE(zipped, kFiles);
            EXPECT_EQ(progress.value(QStringLiteral("totalFiles")).toInt(), kFiles);
            EXPECT_FALSE(progress.value(QStringLiteral("status")).toString().isEmpty());
            last = zipped;
            ++polls;
            done = progress.value(QStringLiteral("isDone")).toBool();
            return done;
        },
        120000);
    ASSERT_TRUE(done);
    EXPECT_EQ(last, kFiles);
    const Reply download = zip("GET", "/zip/7/Docs", cookie);
    ASSERT_EQ(download.m_Status, 200);
    const QVariantMap entries = unzipMap(download.m_Body);
    EXPECT_EQ(entries.size(), kFiles);
    EXPECT_EQ(entries.value(QStringLiteral("Docs/f2999.txt")).toString(), QStringLiteral("2999"));
}

} // namespace
