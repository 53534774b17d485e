// The file and folder requests through the real server on a real database:
// what the reading requests list, and that the changing requests answer
// only after their event group, with its outcome, and never let a path of
// the request reach the disk outside the Space.
//
// The test plays the synchroniser: it takes the generated event from the
// Space's GUI event manager, writes what the synchroniser would write, and
// completes the event with the result it chooses.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CGuiEventWaiter.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiveManager.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

constexpr quint32 kFilesDirectory = 1;
constexpr quint32 kFilesTrashed = 2;
constexpr quint32 kFilesVisible = 4;

class JsonFilesApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CSettings::instance()->setSetting(CSetting::DataPath, m_Dir.filePath(QStringLiteral("data")) + '/');
        // The folders of this test's data path, whatever ran before.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        m_ImportFolder = CArchiveManager::instance()->getLocalImportDataFolder(true).absolutePathAndName(false, false);
        ASSERT_FALSE(m_ImportFolder.isEmpty());
        for (const QString& name : QDir(m_ImportFolder).entryList(QDir::Files | QDir::System))
            QFile::remove(m_ImportFolder + '/' + name);

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12: alice may do everything; 14: she may only look.
        for (const auto& s : {std::make_pair(12u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(s.first));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                                                    {QStringLiteral("LocalDevice"), 20 + s.first},
                                                    {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        // Space 12: / with a.txt (5 bytes), the folder sub holding deep/b.txt
        // (7 bytes), an empty folder, a name held twice, and a trashed file.
        ASSERT_TRUE(addFile(1, 12, kFilesVisible | kFilesDirectory, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(5, 12, kFilesVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 50, 5));
        ASSERT_TRUE(addFile(7, 12, kFilesVisible | kFilesDirectory, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addFile(8, 12, kFilesVisible | kFilesDirectory, QStringLiteral("/sub/"), QStringLiteral("deep")));
        ASSERT_TRUE(addFile(9, 12, kFilesVisible, QStringLiteral("/sub/deep/"), QStringLiteral("b.txt"), 90, 7));
        ASSERT_TRUE(addFile(10, 12, kFilesVisible | kFilesDirectory, QStringLiteral("/"), QStringLiteral("empty")));
        ASSERT_TRUE(addFile(11, 12, kFilesVisible, QStringLiteral("/"), QStringLiteral("twice.txt")));
        ASSERT_TRUE(addFile(12, 12, kFilesVisible, QStringLiteral("/"), QStringLiteral("twice.txt")));
        ASSERT_TRUE(addFile(13, 12, kFilesVisible | kFilesTrashed, QStringLiteral("/"), QStringLiteral("old.txt"), 130, 1));
        ASSERT_TRUE(addFile(2, 14, kFilesVisible | kFilesDirectory, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(20, 14, kFilesVisible, QStringLiteral("/"), QStringLiteral("c.txt")));
        invalidate();
    }
    void TearDown() override
    {
        CGuiEventWaiter::s_WaitLimitMs = 120 * 1000;
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name,
                        quint32 version = 0, qint64 size = 0)
    {
        const bool file = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?, ?, ?, ?, ?)"),
            {id, space, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name, version, version,
             (flags & kFilesTrashed) ? 1.0e12 : 0.0, (flags & kFilesTrashed) ? 1 : 0});
        return file && (version == 0 || addVersion(version, space, id, size));
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file, qint64 size)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 22, 1000.0, ?, 1, 0, ?, ?, ?)"),
            {id, space, file, size, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    static void invalidate()
    {
        CGuiItemCache::instance()->invalidateSpace(12);
        CGuiItemCache::instance()->invalidateSpace(14);
    }

    static QVariant list(const Reply& reply) { return CJson::parse(reply.m_Body); }
    static QList<quint32> ids(const QVariant& value)
    {
        QList<quint32> result;
        for (const QVariant& entry : value.toList())
            result.append(entry.type() == QVariant::Map ? entry.toMap().value(QStringLiteral("id")).toUInt()
                                                        : entry.toUInt());
        return result;
    }
    QString spaceRoot(quint32 space = 12) const { return m_Dir.filePath(QStringLiteral("space%1").arg(space)); }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    QString m_ImportFolder;
};

} // namespace

// The rows of the file and version requests keep their attributes: changes
// only by POST, nothing without a login.
TEST_F(JsonFilesApiTest, everyRequestNeedsALoginAndChangesNeedAPost)
{
    const char* const postOnly[] = {"createFolder", "moveFile", "setTrashed", "deleteFileFromTrash", "lockFile",
                                    "unlockFile", "deleteVersion", "setCurrentVersion", "resolveVersionConflict"};
    const char* const any[] = {"getFile", "getFiles", "getFolderContent", "getFullFolderContent", "getFolderInfo",
                               "importLocalFile", "getVersion", "getVersions"};
    for (const char* name : postOnly) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error(call("/api/" + QByteArray(name))), 2);
        EXPECT_EQ(error(request("POST", "/web/" + QByteArray(name), {"Content-Type: application/json"}, "{}")), 50);
    }
    for (const char* name : any) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error(get("/web/" + QByteArray(name))), 50);
    }
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

TEST_F(JsonFilesApiTest, readingRequestsListWhatTheCacheHolds)
{
    EXPECT_EQ(json(call("/api/getFile?id=5")).value(QStringLiteral("name")).toString(), QStringLiteral("a.txt"));
    const Reply unknown = call("/api/getFile?id=999");
    EXPECT_EQ(unknown.m_Status, 404);
    EXPECT_EQ(message(unknown), QStringLiteral("File not found"));

    // A name held twice lists both; an unknown path lists nothing.
    QList<quint32> conflict = ids(list(call("/api/getFiles?spaceId=12&filePath=/twice.txt")));
    std::sort(conflict.begin(), conflict.end());
    EXPECT_EQ(conflict, (QList<quint32>{11, 12}));
    EXPECT_EQ(call("/api/getFiles?spaceId=12&filePath=/nothing.txt").m_Body, "[  ]");
    EXPECT_EQ(ids(list(call("/api/getFiles?spaceId=12&filePath=/old.txt&trashed=true"))), QList<quint32>{13});

    EXPECT_EQ(call("/api/getFolderContent?spaceId=12&filePath=/empty").m_Body, "[  ]");
    QList<quint32> root = ids(list(call("/api/getFolderContent?spaceId=12&filePath=/")));
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, (QList<quint32>{5, 7, 10, 11, 12}));
    // The full form carries each entry as file JSON, the web form without
    // the local details.
    const QVariantList full = list(call("/api/getFullFolderContent?spaceId=12&filePath=/sub")).toList();
    ASSERT_EQ(full.size(), 1);
    EXPECT_EQ(full.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("deep"));
    EXPECT_TRUE(full.first().toMap().contains(QStringLiteral("isInFileSystem")));
    const QVariantList web = list(call("/web/getFullFolderContent?spaceId=12&filePath=/sub")).toList();
    ASSERT_EQ(web.size(), 1);
    EXPECT_FALSE(web.first().toMap().contains(QStringLiteral("isInFileSystem")));

    // Files are counted at every depth, folders not at all; nothing at the
    // key is an error, not a file of size 0.
    EXPECT_EQ(call("/api/getFolderInfo?spaceId=12&filePath=/").m_Body, "{ \"files\" : 4, \"size\" : 12 }");
    EXPECT_EQ(call("/api/getFolderInfo?spaceId=12&filePath=/sub").m_Body, "{ \"files\" : 1, \"size\" : 7 }");
    EXPECT_EQ(call("/api/getFolderInfo?spaceId=12&filePath=/a.txt").m_Body, "{ \"files\" : 1, \"size\" : 5 }");
    // Unconfirmed versions at every depth below the folder, trashed files not.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = 0 WHERE ID IN (90, 130)")));
    invalidate();
    const QVariantList unconfirmed =
        list(call("/api/getFilesWithUnconfirmedVersionsOrDelayedUploads?spaceId=12&filePath=/")).toList();
    ASSERT_EQ(unconfirmed.size(), 1);
    EXPECT_EQ(unconfirmed.first().toMap().value(QStringLiteral("fileId")).toUInt(), 9u);
    EXPECT_EQ(unconfirmed.first().toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/sub/deep"));
    EXPECT_EQ(call("/api/getFilesWithUnconfirmedVersionsOrDelayedUploads?spaceId=12&filePath=/empty").m_Body, "[  ]");

    const Reply nothing = call("/api/getFolderInfo?spaceId=12&filePath=/nothing");
    EXPECT_EQ(nothing.m_Status, 404);
    EXPECT_EQ(error(nothing), 43);
    EXPECT_EQ(message(nothing), QStringLiteral("File not found"));
}

// A new folder is answered with its record once the group was processed;
// a refused name, a failed group and a group that never ends each get their
// own error.
TEST_F(JsonFilesApiTest, createFolderAnswersAfterItsGroupWithItsOutcome)
{
    const Reply existing = post("/api/createFolder", "{\"spaceId\":12,\"filePath\":\"/sub\"}");
    EXPECT_EQ(existing.m_Status, 404);
    EXPECT_EQ(error(existing), 43);
    EXPECT_EQ(message(existing), QStringLiteral("Directory already exists."));
    EXPECT_EQ(message(post("/api/createFolder", "{\"spaceId\":12,\"filePath\":\"/a.txt\"}")),
              QStringLiteral("File already exists."));
    EXPECT_EQ(error(post("/api/createFolder", "{\"spaceId\":14,\"filePath\":\"/new\"}")), 30);
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));

    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/createFolder", "{\"spaceId\":12,\"filePath\":\"/sub/new\"}");
        const CEvent event = takeEvent();
        EXPECT_EQ(event.getEventType(), CEventType::ET_CreateDirectory);
        EXPECT_FALSE(waitUntil([&]() { return open->m_Closed; }, 200));
        ASSERT_TRUE(addFile(30, 12, kFilesVisible | kFilesDirectory, QStringLiteral("/sub/"), QStringLiteral("new")));
        invalidate();
        events()->complete(event, true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 200);
        EXPECT_TRUE(open->json().value(QStringLiteral("result")).toBool());
        EXPECT_EQ(open->json().value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), 30u);
    }
    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/createFolder", "{\"spaceId\":12,\"filePath\":\"/refused\"}");
        events()->complete(takeEvent(), false);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 500);
        EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 1);
        EXPECT_EQ(open->json().value(QStringLiteral("error_message")).toString(), QStringLiteral("Failed to process events"));
    }
    {
        CGuiEventWaiter::s_WaitLimitMs = 200;
        const std::unique_ptr<OpenRequest> open = postOpen("/api/createFolder", "{\"spaceId\":12,\"filePath\":\"/late\"}");
        const CEvent event = takeEvent();
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 503);
        EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 60);
        // The group ending late changes nothing of the answer given.
        events()->complete(event, true);
        waitUntil([]() { return false; }, 50);
    }
    {
        // A group that takes longer than the limit in all, but whose events
        // keep ending, is answered when it is done: the folder's move, its
        // events ending one by one, each well within the limit of the last. The
        // margins are wide: a busy machine can hold the loop for a second.
        CGuiEventWaiter::s_WaitLimitMs = 4000;
        const std::unique_ptr<OpenRequest> open =
            postOpen("/api/moveFile", "{\"fileId\":7,\"newFilePath\":\"/moved\"}");
        for (int i = 0; i < 3; ++i) {
            waitUntil([]() { return false; }, 2400);
            EXPECT_FALSE(open->m_Closed) << "answered before event " << i;
            events()->complete(takeEvent(), true);
        }
        // The rest of the group (the folder's own entry) ends at once.
        while (events()->hasNext(CGuiEventManager::PS_All))
            events()->complete(events()->getNext(), true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 200);
        EXPECT_EQ(open->body(), "{ \"result\" : true }");
    }
}

TEST_F(JsonFilesApiTest, moveFileFindsItsEntryAndTargetBeforeAnyRight)
{
    struct Case
    {
        const char* what;
        QByteArray body;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"a target folder that does not exist, in a Space without rights", "{\"fileId\":20,\"newFilePath\":\"/none/c.txt\"}", 43, "No such target path"},
        {"no new path", "{\"fileId\":5}", 43, "No such target path"},
        {"no rights", "{\"fileId\":20,\"newFilePath\":\"/d.txt\"}", 30, "Insufficient rights"},
        {"a name held twice", "{\"spaceId\":12,\"filePath\":\"/twice.txt\",\"newFilePath\":\"/sub/t.txt\"}", 3, "Name conflict"},
        {"nothing at the path", "{\"spaceId\":12,\"filePath\":\"/gone.txt\",\"newFilePath\":\"/sub/t.txt\"}", 21, "File not found"},
        {"an unknown id", "{\"fileId\":999,\"newFilePath\":\"/sub/t.txt\"}", 43, "File not found"},
        {"a name the target holds", "{\"fileId\":5,\"newFilePath\":\"/sub/deep\"}", 43, "Directory already exists."},
        {"an invalid name", "{\"fileId\":5,\"newFilePath\":\"/sub/a:b\"}", 43, "Filename is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = post("/api/moveFile", c.body);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));

    // By path or by id, the move is one event; the answer waits for it.
    for (const QByteArray& body : {QByteArray("{\"spaceId\":12,\"filePath\":\"/a.txt\",\"newFilePath\":\"/sub/b.txt\"}"),
                                   QByteArray("{\"fileId\":5,\"newFilePath\":\"/sub/b.txt\"}")}) {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/moveFile", body);
        const CEvent event = takeEvent();
        EXPECT_EQ(event.getEventType(), CEventType::ET_MoveFile);
        events()->complete(event, true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 200);
        EXPECT_EQ(open->body(), "{ \"result\" : true }");
    }
}

// A move still waiting for its group when its client hangs up, or when the
// program quits and the server goes, takes its waiter along: nothing of the
// wait is left behind (under AddressSanitizer a waiter left over is a leak
// at exit), and the group ending afterwards calls nothing.
TEST_F(JsonFilesApiTest, aMoveStillWaitingGoesWithItsAnswer)
{
    CLogCapture log(CLog::LL_Debug);
    const QString gone = QStringLiteral("Object destroyed, callback function will not be called");
    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/moveFile", "{\"fileId\":5,\"newFilePath\":\"/sub/b.txt\"}");
        const CEvent event = takeEvent();
        ASSERT_EQ(event.getEventType(), CEventType::ET_MoveFile);
        open->m_Socket.abort();
        ASSERT_TRUE(waitUntil([&]() { return log.count(gone) == 1; })) << "the waiter outlived its client";
        events()->complete(event, true);
        waitUntil([]() { return false; }, 50);
        EXPECT_EQ(log.count(gone), 1);
    }
    {
        // A folder's move: its own event first, then those of its files.
        const std::unique_ptr<OpenRequest> open = postOpen("/api/moveFile", "{\"fileId\":7,\"newFilePath\":\"/moved\"}");
        const CEvent event = takeEvent();
        ASSERT_EQ(event.getEventType(), CEventType::ET_MoveDirectory);
        EXPECT_FALSE(waitUntil([&]() { return open->m_Closed; }, 200));
        // What the program does when it quits.
        api()->shutdown();
        ASSERT_TRUE(waitUntil([&]() { return log.count(gone) == 2; })) << "the waiter outlived the server";
        EXPECT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->status(), 0) << "no answer once the server is gone";
        while (events()->hasNext(CGuiEventManager::PS_All))
            events()->complete(events()->getNext(), true);
        events()->complete(event, true);
        waitUntil([]() { return false; }, 50);
        EXPECT_EQ(log.count(gone), 2);
    }
}

// Names and paths that would reach outside the Space: through "..", through
// a link placed in the Space folder, through an import name that climbs or
// names a link. Each is refused before any event, and nothing outside
// changes.
TEST_F(JsonFilesApiTest, requestPathsNeverReachOutsideTheSpace)
{
    const QString outside = m_Dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile secret(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write("keep") == 4);
    secret.close();
    ASSERT_TRUE(QFile::link(outside, spaceRoot() + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), m_ImportFolder + QStringLiteral("/linked.txt")));
    QFile plain(m_ImportFolder + QStringLiteral("/plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && plain.write("new") == 3);
    plain.close();
    ASSERT_TRUE(QDir(m_ImportFolder).mkdir(QStringLiteral("folder")));
    // The database knows the link as a folder, as it would after a local
    // program replaced the folder by a link.
    ASSERT_TRUE(addFile(40, 12, kFilesVisible | kFilesDirectory, QStringLiteral("/"), QStringLiteral("link")));
    invalidate();

    const auto quoted = [](const char* text) { return CJson::serialize(QString::fromUtf8(text)); };
    struct Case
    {
        const char* request;
        QByteArray body;
    };
    const QByteArray nul = CJson::serialize(QString::fromUtf8("/x") + QChar(0) + QStringLiteral("y"));
    const Case cases[] = {
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/sub/../../outside/x") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/../outside/x") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/./x") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("//x") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/x/") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/..") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/sub\\..\\..\\x") + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + nul + "}"},
        {"createFolder", "{\"spaceId\":12,\"filePath\":" + quoted("/link/x") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/sub/../../outside/a.txt") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/sub/..") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/sub/../b.txt") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/sub/.") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + quoted("/link/a.txt") + "}"},
        {"moveFile", "{\"fileId\":5,\"newFilePath\":" + CJson::serialize(QStringLiteral("/sub/a") + QChar(0)) + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("../secret.txt") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("..") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("/plain.txt") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("linked.txt") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("folder") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":\"/n.txt\",\"importFile\":" + quoted("folder/../plain.txt") + "}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":" + quoted("/link/n.txt") + ",\"importFile\":\"plain.txt\"}"},
        {"importLocalFile", "{\"spaceId\":12,\"filePath\":" + quoted("/sub/../../n.txt") + ",\"importFile\":\"plain.txt\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.body.toStdString());
        const Reply reply = post("/api/" + QByteArray(c.request), c.body);
        EXPECT_GE(reply.m_Status, 400);
        EXPECT_LT(reply.m_Status, 500);
        EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
        if (events()->hasNext(CGuiEventManager::PS_All))
            events()->complete(events()->getNext(), false);
    }
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("secret.txt")});
    QFile check(outside + QStringLiteral("/secret.txt"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "keep");
    EXPECT_TRUE(QFile::exists(m_ImportFolder + QStringLiteral("/plain.txt")));
    EXPECT_TRUE(QFileInfo(m_ImportFolder + QStringLiteral("/linked.txt")).isSymLink());
}

TEST_F(JsonFilesApiTest, trashRequestsGenerateTheirEventAndKnowAGoneSpace)
{
    // Into the trash with "inTrash", out of it without.
    for (const QByteArray& body : {QByteArray("{\"fileId\":5,\"inTrash\":true}"), QByteArray("{\"fileId\":13}")}) {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/setTrashed", body);
        events()->complete(takeEvent(), true);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->body(), "{ \"result\" : true }");
    }
    EXPECT_EQ(error(post("/api/setTrashed", "{\"fileId\":20,\"inTrash\":true}")), 30);

    {
        const std::unique_ptr<OpenRequest> open = postOpen("/api/deleteFileFromTrash", "{\"fileId\":13}");
        events()->complete(takeEvent(), false);
        ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
        EXPECT_EQ(open->json().value(QStringLiteral("error")).toInt(), 1);
    }
    // A file whose Space is no longer there.
    ASSERT_TRUE(addFile(60, 99, kFilesVisible | kFilesTrashed, QStringLiteral("/"), QStringLiteral("orphan.txt")));
    const Reply orphan = post("/api/deleteFileFromTrash", "{\"fileId\":60}");
    EXPECT_EQ(orphan.m_Status, 404);
    EXPECT_EQ(error(orphan), 40);
    EXPECT_EQ(error(post("/api/deleteFileFromTrash", "{\"fileId\":20}")), 30);
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

// Soft locks exist only in Spaces of a v3 host; elsewhere a lock is never
// reported as set.
TEST_F(JsonFilesApiTest, lockFileReportsOnlyALockThatWasSet)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
    ASSERT_TRUE(m_World->addSpace(16, {{QStringLiteral("URL"), QStringLiteral("kl2s://16@zoda.example:443/spaces")},
                                       {QStringLiteral("LocalUser"), 26},
                                       {QStringLiteral("LocalDevice"), 36},
                                       {QStringLiteral("SpaceRoot"), spaceRoot(16)}}));
    ASSERT_TRUE(m_World->addMember(16, 26, QStringLiteral("alice"), 0x7FF, 36, QStringLiteral("DEVALICE16")));
    m_World->reload();
    ASSERT_TRUE(m_World->space(16)->isZODa3Compatible());
    ASSERT_TRUE(addFile(70, 16, kFilesVisible, QStringLiteral("/"), QStringLiteral("v3.txt")));

    const auto result = [](const Reply& reply) {
        const QVariantMap map = json(reply);
        EXPECT_EQ(map.value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt() != 0, true);
        return map.value(QStringLiteral("result")).toBool();
    };
    // Without v3: nothing is set, and the answer says so.
    EXPECT_FALSE(result(post("/api/lockFile", "{\"fileId\":5}")));
    EXPECT_FALSE(result(post("/api/unlockFile", "{\"fileId\":5}")));
    EXPECT_TRUE(m_World->space(12)->getFileLock(QByteArray::number(5).rightJustified(32, 'F')).isEmpty());

    EXPECT_TRUE(result(post("/api/lockFile", "{\"fileId\":70}")));
    EXPECT_FALSE(m_World->space(16)->getFileLock(QByteArray::number(70).rightJustified(32, 'F')).isEmpty());
    EXPECT_FALSE(result(post("/api/lockFile", "{\"fileId\":70}")));
    EXPECT_TRUE(result(post("/api/unlockFile", "{\"fileId\":70}")));

    const Reply folder = post("/api/lockFile", "{\"fileId\":7}");
    EXPECT_EQ(error(folder), 21);
    EXPECT_EQ(error(post("/api/lockFile", "{\"fileId\":20}")), 30);
    EXPECT_EQ(error(post("/api/unlockFile", "{\"fileId\":999}")), 43);
}

TEST_F(JsonFilesApiTest, importLocalFileAddsAVersionOrANewFile)
{
    QFile plain(m_ImportFolder + QStringLiteral("/v2.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && plain.write("v2") == 2);
    plain.close();
    struct Case
    {
        QByteArray body;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"{\"spaceId\":12,\"filePath\":\"/a.txt\",\"importFile\":\"a/b\"}", 21, "Invalid Parameter: 'a/b'"},
        {"{\"spaceId\":12,\"filePath\":\"/a.txt\"}", 20, "importFile"},
        {"{\"spaceId\":12,\"filePath\":\"/a.txt\",\"importFile\":\"missing.txt\"}", 21, "File not found"},
        {"{\"spaceId\":77,\"filePath\":\"/a.txt\",\"importFile\":\"v2.txt\"}", 40, "Invalid Parameter: 'spaceId' = 77"},
        {"{\"spaceId\":12,\"importFile\":\"v2.txt\"}", 40, "Invalid Parameter: 'spaceId' = 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Reply reply = post("/api/importLocalFile", c.body);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }

    const std::unique_ptr<OpenRequest> open =
        postOpen("/api/importLocalFile", "{\"spaceId\":12,\"filePath\":\"/a.txt\",\"importFile\":\"v2.txt\"}");
    const CEvent event = takeEvent();
    EXPECT_EQ(event.getEventType(), CEventType::ET_ImportFileVersion);
    ASSERT_TRUE(addVersion(60, 12, 5, 2));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET CreateTime = 2000.0, VersionNo = 2 WHERE ID = 60")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 60, CurrentVersionIDInFS = 60 WHERE ID = 5")));
    invalidate();
    events()->complete(event, true);
    ASSERT_TRUE(waitUntil([&]() { return open->m_Closed; }));
    EXPECT_EQ(open->status(), 200);
    EXPECT_EQ(open->json().value(QStringLiteral("newVersionId")).toUInt(), 60u);
    EXPECT_EQ(open->json().value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), 5u);
}
