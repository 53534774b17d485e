// Uploads through the file handler: the body reaches the import whole or not
// at all, the answer names the version the import made, and every way an
// upload can end early leaves no temporary file behind.
//
// The test plays the synchroniser: it takes the import event from the
// Space's GUI event manager, records the version in the database and
// announces it as the synchroniser does.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CFilesApi.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "support/CTestFileSizeLimit.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiveManager.h"
#include "sync/CGuiEventManager.h"
#include "sync/CWorkingCacheManager.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

const char* const c_UploadTestIPad =
    "Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148";

// The free bytes the data volume reports to the upload's disk checks.
std::atomic<qint64> g_UploadTestFreeBytes{0};

bool uploadTestVolumeFree(qint64& freeBytes)
{
    freeBytes = g_UploadTestFreeBytes.load();
    return true;
}

// A request whose answer comes while the test runs the event loop.
struct OpenUpload
{
    QTcpSocket m_Socket;
    QByteArray m_Received;
    bool m_Closed = false;

    int status() const { return m_Received.mid(9, 3).toInt(); }
    QVariantMap json() const { return CJson::parse(m_Received.mid(m_Received.indexOf("\r\n\r\n") + 4)).toMap(); }
};

class FilesApiUploadTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        api()->setRoutes(CHttpApi::defaultRoutes());
        CRegServer::instance()->setRegUserName(QStringLiteral("alice"));
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        CSettings::instance()->setSetting(CSetting::DataPath, m_Dir.filePath(QStringLiteral("data")) + '/');
        // The folders of this test's data path, whatever ran before.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        m_ImportFolder = CArchiveManager::instance()->getLocalImportDataFolder(true).absolutePathAndName(false, false);
        ASSERT_FALSE(m_ImportFolder.isEmpty());
        // The folder is the process's, fixed by the first test that set it.
        for (const QString& name : importFolderFiles())
            QFile::remove(m_ImportFolder + '/' + name);

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        const QString root = m_Dir.filePath(QStringLiteral("space12"));
        ASSERT_TRUE(QDir().mkpath(root));
        // 12: alice may change files; 14: she may only look; 15: archived.
        const struct
        {
            quint32 space;
            quint32 rights;
            quint32 phase;
        } spaces[] = {{12, 0x7FF, CSpace::P_ACTIVE}, {14, 0x001, CSpace::P_ACTIVE}, {15, 0x7FF, 16}};
        for (const auto& s : spaces) {
            ASSERT_TRUE(m_World->addSpace(s.space, {{QStringLiteral("LocalUser"), 10 + s.space},
                                                   {QStringLiteral("LocalDevice"), 20 + s.space},
                                                   {QStringLiteral("Phase"), s.phase},
                                                   {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(s.space, 10 + s.space, QStringLiteral("alice"), s.rights, 20 + s.space,
                                          QStringLiteral("DEVALICE%1").arg(s.space)));
        }
        m_World->reload();
        CGuiItemCache::instance()->invalidateSpace(12);
        // a.txt with version 50; a trashed old.txt; the folder sub.
        ASSERT_TRUE(addFile(5, 4, QStringLiteral("a.txt"), 50) && addVersion(50, 5));
        ASSERT_TRUE(addFile(6, 4 | 2, QStringLiteral("old.txt"), 0));
        ASSERT_TRUE(addFile(7, 4 | 1, QStringLiteral("sub"), 0));
        // The program's background tasks are running; the test plays the
        // one that imports.
        CTask::setTasksMayStart(true);
    }
    void TearDown() override
    {
        CTask::setTasksMayStart(false);
        CTask::setApplicationState(CTask::AS_Running);
        CFilesApi::setUploadWaitTimeoutMs(0);
        CRegServer::instance()->clearRecord();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 flags, const QString& name, quint32 version)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, 12, 22, ?, 1.0e12, ?, '/', ?, ?, ?)"),
            {id, flags, fileGlobalID(id), name, version, version});
    }
    static QByteArray fileGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'F'); }
    static bool addVersion(quint32 id, quint32 file)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, 12, ?, 22, 1000.0, 5, 1, 0, ?, ?, ?)"),
            {id, file, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    static CDBVersion version(quint32 id)
    {
        CGuiItemCache::instance()->invalidateVersions({id});
        return CGuiItemCache::instance()->getVersion(id, true);
    }
    static CDBFile file(quint32 id)
    {
        CGuiItemCache::instance()->invalidateSpace(12);
        return CGuiItemCache::instance()->getFile(id, true);
    }

    // Sends the head and as much of the body as given; the Content-Length
    // is the full body's unless stated.
    std::unique_ptr<OpenUpload> put(const QByteArray& path, const QByteArray& body, const QByteArray& agent = "curl",
                                    qint64 contentLength = -1)
    {
        return send("PUT " + path, "User-Agent: " + agent, body, contentLength);
    }
    // A JSON API request whose answer comes while the test plays the
    // synchroniser.
    std::unique_ptr<OpenUpload> postJson(const QByteArray& path, const QVariantMap& json)
    {
        return send("POST " + path, "Content-Type: application/json", CJson::serialize(json), -1);
    }
    std::unique_ptr<OpenUpload> send(const QByteArray& requestLine, const QByteArray& header, const QByteArray& body,
                                     qint64 contentLength)
    {
        auto upload = std::make_unique<OpenUpload>();
        OpenUpload* raw = upload.get();
        QObject::connect(&raw->m_Socket, &QTcpSocket::readyRead, [raw]() { raw->m_Received += raw->m_Socket.readAll(); });
        QObject::connect(&raw->m_Socket, &QTcpSocket::disconnected, [raw]() { raw->m_Closed = true; });
        raw->m_Socket.connectToHost(QHostAddress::LocalHost, m_Port);
        EXPECT_TRUE(waitUntil([raw]() { return raw->m_Socket.state() == QAbstractSocket::ConnectedState; }));
        raw->m_Socket.write(requestLine + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" + header +
                            "\r\nAuthorization: Basic " + QByteArray("alice:pw").toBase64() +
                            "\r\nContent-Length: " +
                            QByteArray::number(contentLength < 0 ? body.size() : contentLength) + "\r\n\r\n" + body);
        return upload;
    }
    CGuiEventManager* events() const { return m_World->space(12)->getGuiEventManager(); }
    // The import event the upload queued.
    CEvent takeImport()
    {
        EXPECT_TRUE(waitUntil([this]() { return events()->hasNext(CGuiEventManager::PS_All); }));
        return events()->hasNext(CGuiEventManager::PS_All) ? events()->getNext() : CEvent();
    }
    QStringList importFolderFiles() const { return QDir(m_ImportFolder).entryList(QDir::Files); }
    static QByteArray readStored(const QString& path)
    {
        CEncryptedFile file{CPath(path)};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // What the synchroniser announces after importing into the file.
    static void announceImport(const CEvent& event, quint32 fileID, quint32 versionID)
    {
        CSwitchBoard* board = CSwitchBoard::instance();
        emit board->versionEntryChanged(version(versionID));
        emit board->fileVersionImported(fileID, file(fileID).getName(),
                                        event.m_ImportFileVersionEvent.getImportPathAndName());
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QString m_ImportFolder;
};

TEST_F(FilesApiUploadTest, storesTheBodyAsAVersionOfTheFileThereOrAsANewFile)
{
    struct Case
    {
        const char* what;
        QByteArray path;
        QByteArray agent;
        QByteArray body;
        quint32 existing; // the file that gets the version, 0 for a new file
        const char* name; // of a new file; empty: dated photo name
    };
    const Case cases[] = {
        {"existing file", "/files/12/a.txt", "curl", QByteArray(3 * 1024 * 1024 + 17, 'x'), 5, ""},
        {"only a trashed namesake", "/files/12/old.txt", "curl", "new content", 0, "old.txt"},
        {"empty body", "/webdav/12/empty.txt", "curl", QByteArray(), 0, "empty.txt"},
        {"photo from an iPad", "/files/12/image.png", c_UploadTestIPad, "png", 0, ""},
        {"photo from another browser", "/files/12/image.png", "Mozilla/5.0 (X11; Linux) AppleWebKit/537", "png", 0,
         "image.png"},
    };
    quint32 nextID = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<OpenUpload> upload = put(c.path, c.body, c.agent);
        const CEvent event = takeImport();
        ASSERT_EQ(event.getEventType(), CEventType::ET_ImportFileVersion);
        const CImportFileVersionEvent& import = event.m_ImportFileVersionEvent;
        // The whole body, in the import-data folder, given to the import to
        // delete.
        EXPECT_EQ(QFileInfo(import.getImportPathAndName()).absolutePath(), m_ImportFolder);
        EXPECT_EQ(readStored(import.getImportPathAndName()), c.body);
        EXPECT_TRUE(import.getImportFileDeleteSource());
        quint32 fileID = c.existing;
        if (fileID != 0) {
            EXPECT_EQ(import.getFileGlobalID(), fileGlobalID(fileID));
        } else {
            EXPECT_EQ(import.getPath(), QStringLiteral("/"));
            if (*c.name) {
                EXPECT_EQ(import.getName(), QString::fromLatin1(c.name));
            } else {
                EXPECT_EQ(import.getName(), CFilesApi::datedPhotoName(QStringLiteral("image.png"),
                                                                      QDateTime::currentDateTime()));
                EXPECT_FALSE(import.getName().contains(QLatin1Char('/')));
            }
            fileID = ++nextID;
            ASSERT_TRUE(addFile(fileID, 4, import.getName(), 0));
        }
        const quint32 versionID = ++nextID;
        ASSERT_TRUE(addVersion(versionID, fileID));
        // A report about an older version of the file is no answer.
        emit CSwitchBoard::instance()->versionEntryChanged(version(50));
        EXPECT_FALSE(waitUntil([&]() { return !upload->m_Received.isEmpty(); }, 200));
        announceImport(event, fileID, versionID);
        events()->complete(event, true);
        QFile::remove(import.getImportPathAndName());
        ASSERT_TRUE(waitUntil([&]() { return upload->m_Closed; }));
        EXPECT_EQ(upload->status(), 200) << upload->m_Received.toStdString();
        const QVariantMap reply = upload->json();
        EXPECT_EQ(reply.value(QStringLiteral("result")), QVariant(true));
        EXPECT_EQ(reply.value(QStringLiteral("newVersionId")).toUInt(), versionID);
        EXPECT_EQ(reply.value(QStringLiteral("file")).toMap().value(QStringLiteral("id")).toUInt(), fileID);
        EXPECT_EQ(reply.size(), 3);
    }
    EXPECT_EQ(CFilesApi::datedPhotoName(QStringLiteral("Image.png"), QDateTime::currentDateTime()),
              QStringLiteral("Image.png"));
    EXPECT_EQ(CFilesApi::datedPhotoName(QStringLiteral("image.gif"), QDateTime::currentDateTime()),
              QStringLiteral("image.gif"));
}

TEST_F(FilesApiUploadTest, withSyncAnswersOnceTheNewVersionIsCurrent)
{
    const std::unique_ptr<OpenUpload> upload = put("/files/12/a.txt?sync", "v2");
    const CEvent event = takeImport();
    ASSERT_TRUE(addVersion(60, 5));
    announceImport(event, 5, 60);
    events()->complete(event, true);
    QFile::remove(event.m_ImportFileVersionEvent.getImportPathAndName());
    // Recorded, but version 50 is still the current one.
    EXPECT_FALSE(waitUntil([&]() { return !upload->m_Received.isEmpty(); }, 300));
    emit CSwitchBoard::instance()->fileEntryChanged(file(5));
    EXPECT_FALSE(waitUntil([&]() { return !upload->m_Received.isEmpty(); }, 200));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 60 WHERE ID = 5")));
    emit CSwitchBoard::instance()->fileEntryChanged(file(5));
    ASSERT_TRUE(waitUntil([&]() { return upload->m_Closed; }));
    EXPECT_EQ(upload->status(), 200);
    EXPECT_EQ(upload->json().value(QStringLiteral("newVersionId")).toUInt(), 60u);
    EXPECT_EQ(upload->json()
                  .value(QStringLiteral("file"))
                  .toMap()
                  .value(QStringLiteral("currentVersionId"))
                  .toUInt(),
              60u);
}

TEST_F(FilesApiUploadTest, refusedUploadsStoreNothing)
{
    struct Case
    {
        const char* what;
        QByteArray path;
        bool tasksStarted;
        int status;
        int error;
        const char* message;
    };
    const Case cases[] = {
        {"into the trash", "/files/trash/12/a.txt", true, 400, 21, "Files cannot be uploaded into the trash"},
        {"without the right to change files", "/files/14/a.txt", true, 400, 30, "Insufficient rights"},
        {"into an archived Space", "/files/15/a.txt", true, 400, 21, "Space needs to be active"},
        {"onto a folder", "/files/12/sub", true, 500, 1, "Failed to queue events"},
        // Nothing would import it for a while ("autostart" delays the
        // tasks): answered at once instead of at the upload time-out.
        {"before the background tasks have started", "/files/12/a.txt", false, 503, 60,
         "The background tasks have not started yet, please try again shortly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTask::setTasksMayStart(c.tasksStarted);
        const std::unique_ptr<OpenUpload> upload = put(c.path, "body");
        ASSERT_TRUE(waitUntil([&]() { return upload->m_Closed; }));
        EXPECT_EQ(upload->status(), c.status);
        EXPECT_EQ(upload->json().value(QStringLiteral("error")).toInt(), c.error);
        EXPECT_EQ(upload->json().value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
        EXPECT_TRUE(importFolderFiles().isEmpty()) << importFolderFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
    }
}

// A folder's name follows one rule however the folder comes: a name that
// "createFolder" refuses is refused as a folder of an upload's path too, at
// the top or below an existing folder, with the same error and before a byte
// is stored; the names it takes (letters of any script, blanks inside, dots
// inside) make their folders both ways.
TEST_F(FilesApiUploadTest, foldersOfAnUploadPathFollowTheRuleOfCreateFolder)
{
    const struct
    {
        QString name;
        bool taken;
    } cases[] = {
        {QStringLiteral("<img src=y onerror=alert(3)>"), false},
        {QStringLiteral("a|b"), false},
        {QStringLiteral("ends in a blank "), false},
        {QStringLiteral("ends in a dot."), false},
        {QStringLiteral("CON"), false},
        {QStringLiteral("PROGRA~1"), false},
        {QStringLiteral("Cafe\u0301"), false}, // not in composed form
        {QString(300, QLatin1Char('x')), false},
        {QStringLiteral("Gr\u00fc\u00dfe und \u65e5\u672c"), true},
        {QStringLiteral("two  blanks inside"), true},
        {QStringLiteral("v1.2 (final)"), true},
        {QStringLiteral("Caf\u00e9 #1 & 50%"), true},
    };
    // "createFolder" asks for the account's login.
    logInAsAlice();
    for (const auto& c : cases) {
        for (const QString& parent : {QString(), QStringLiteral("sub/")}) {
            SCOPED_TRACE((parent + c.name.left(40)).toStdString());
            const std::unique_ptr<OpenUpload> created =
                postJson("/api/createFolder",
                         {{QStringLiteral("spaceId"), 12}, {QStringLiteral("filePath"), '/' + parent + c.name}});
            const std::unique_ptr<OpenUpload> upload =
                put("/files/12/" + QUrl::toPercentEncoding(parent + c.name, "/") + "/inside.txt", "content");
            if (!c.taken) {
                ASSERT_TRUE(waitUntil([&]() { return created->m_Closed && upload->m_Closed; }));
                EXPECT_EQ(created->json().value(QStringLiteral("error")).toInt(), 43);
                EXPECT_EQ(upload->status(), created->status());
                EXPECT_EQ(upload->json(), created->json());
                if (c.name.startsWith(QLatin1Char('<')))
                    EXPECT_EQ(upload->json().value(QStringLiteral("error_message")).toString(),
                              QStringLiteral("Filename is invalid."));
                EXPECT_TRUE(importFolderFiles().isEmpty());
                EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
                continue;
            }
            // Both reach the synchroniser, which refuses them here: only the
            // names are the subject.
            for (int i = 0; i < 2; ++i) {
                const CEvent event = takeImport();
                if (event.getEventType() == CEventType::ET_ImportFileVersion) {
                    EXPECT_EQ(event.m_ImportFileVersionEvent.getPath(), '/' + parent + c.name + '/');
                    QFile::remove(event.m_ImportFileVersionEvent.getImportPathAndName());
                } else {
                    EXPECT_EQ(event.getEventType(), CEventType::ET_CreateDirectory);
                }
                events()->complete(event, false);
            }
            ASSERT_TRUE(waitUntil([&]() { return created->m_Closed && upload->m_Closed; }));
            EXPECT_EQ(created->json().value(QStringLiteral("error")).toInt(), 1);
            EXPECT_EQ(upload->json().value(QStringLiteral("error")).toInt(), 1);
        }
    }
}

TEST_F(FilesApiUploadTest, anUploadCutShortIsDeleted)
{
    // The client leaves before the whole body has come.
    {
        const std::unique_ptr<OpenUpload> upload = put("/files/12/a.txt", "only a part", "curl", 1000);
        ASSERT_TRUE(waitUntil([&]() { return importFolderFiles().size() == 1; }));
        upload->m_Socket.abort();
    }
    EXPECT_TRUE(waitUntil([&]() { return importFolderFiles().isEmpty(); }));

    // The disk takes only part of the body: the file may grow no further
    // than 1 MiB while the upload is written.
    bool answered = false;
    std::unique_ptr<OpenUpload> upload;
    {
        CTestFileSizeLimit limit(1024 * 1024);
        ASSERT_TRUE(limit.isValid());
        upload = put("/files/12/a.txt", QByteArray(3 * 1024 * 1024, 'y'));
        answered = waitUntil([&]() { return upload->m_Closed; });
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(upload->status(), 500);
    EXPECT_EQ(upload->json().value(QStringLiteral("error_message")).toString(), QStringLiteral("Unable to write file"));
    EXPECT_TRUE(importFolderFiles().isEmpty());
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

TEST_F(FilesApiUploadTest, aVersionThatNeverComesEndsTheWaitWithAnError)
{
    CFilesApi::setUploadWaitTimeoutMs(300);
    struct Case
    {
        const char* what;
        bool groupFails;
        const char* message;
    };
    const Case cases[] = {
        {"import failed", true, "Failed to process events"},
        {"no version in time", false, "The upload was not stored in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<OpenUpload> upload = put("/files/12/a.txt", "v3");
        const CEvent event = takeImport();
        if (c.groupFails)
            events()->complete(event, false);
        ASSERT_TRUE(waitUntil([&]() { return upload->m_Closed; }));
        EXPECT_EQ(upload->status(), 500);
        EXPECT_EQ(upload->json().value(QStringLiteral("error")).toInt(), 1);
        EXPECT_EQ(upload->json().value(QStringLiteral("error_message")).toString(), QString::fromLatin1(c.message));
        if (!c.groupFails)
            events()->complete(event, true);
        QFile::remove(event.m_ImportFileVersionEvent.getImportPathAndName());
    }
}

// A data volume without room for the upload: wherever the upload meets it
// (the body's temporary, the check before the import, the import itself,
// the working cache's budget that the import asks), the answer says so with
// error 21 and nothing stays in the import folder. With room, the same
// failures keep their own answers (the tests above).
TEST_F(FilesApiUploadTest, aFullDiskIsAnsweredAsSuchWhereverTheUploadMeetsIt)
{
    struct Case
    {
        const char* what;
        qint64 bodyLimit;  // RLIMIT_FSIZE while the body is written; 0: none
        bool fullBeforeImport;
        bool budgetRefuses;  // the disk has room, the cache's budget has not
    };
    const Case cases[] = {
        {"the body's temporary", 1024 * 1024, true, false},
        {"the check before the import", 0, true, false},
        {"the import", 0, false, false},
        {"the working cache's budget", 0, false, true},
    };
    CWorkingCacheManager::setVolumeFreeSource(uploadTestVolumeFree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_UploadTestFreeBytes = c.fullBeforeImport ? CWorkingCacheManager::c_DiskHeadroom : (1LL << 40);
        std::unique_ptr<CTestFileSizeLimit> limit(new CTestFileSizeLimit(static_cast<rlim_t>(c.bodyLimit)));
        ASSERT_TRUE(limit->isValid());
        const std::unique_ptr<OpenUpload> upload = put("/files/12/a.txt", QByteArray(3 * 1024 * 1024, 'z'));
        if (!c.fullBeforeImport) {
            const CEvent event = takeImport();
            // The disk filled meanwhile, or the budget refused the import's
            // reservation; the import took the temporary away.
            const QString source = event.m_ImportFileVersionEvent.getImportPathAndName();
            if (c.budgetRefuses)
                CWorkingCacheManager::noteRefusedForRoom(CPath(source));
            else
                g_UploadTestFreeBytes = CWorkingCacheManager::c_DiskHeadroom;
            QFile::remove(source);
            events()->complete(event, false);
        }
        const bool answered = waitUntil([&]() { return upload->m_Closed; });
        limit.reset();
        ASSERT_TRUE(answered);
        EXPECT_EQ(upload->status(), 400);
        EXPECT_EQ(upload->json().value(QStringLiteral("error")).toInt(), 21);
        EXPECT_EQ(upload->json().value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("Not enough disk space"));
        EXPECT_TRUE(importFolderFiles().isEmpty()) << importFolderFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
    }
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
}

TEST_F(FilesApiUploadTest, anUploadPendingWhenTheProgramStopsLeavesNothingBehind)
{
    const std::unique_ptr<OpenUpload> upload = put("/files/12/a.txt", "pending at the stop");
    const CEvent event = takeImport();
    ASSERT_EQ(importFolderFiles().size(), 1);
    // The program stops with the import still queued: the server goes and
    // its answers with it. What the wait held must go too (the leak check
    // at the end of the run sees it otherwise), and so must the file the
    // lost import would have taken.
    CTask::setApplicationState(CTask::AS_Stopping);
    api()->shutdown();
    EXPECT_TRUE(waitUntil([&]() { return importFolderFiles().isEmpty(); }))
        << importFolderFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(upload->status(), 0) << upload->m_Received.toStdString();
    CTask::setApplicationState(CTask::AS_Running);
    events()->complete(event, false);
}

} // namespace

// A name is stored as it was given or refused in words: never changed into
// another on its way in (a lone surrogate or a byte that is no UTF-8 into
// the replacement character, a leading byte-order mark dropped), which would
// make a file of a name nobody sent or a version of another file. Upload,
// "createFolder" and "moveFile" hold it to one rule; every valid name, of
// any script and with pairs of surrogates, is taken exactly as it came.
TEST_F(FilesApiUploadTest, aNameIsTakenAsGivenOrRefusedInWordsByEveryWayIn)
{
    const QString notText = QStringLiteral("Its name is not UTF-8 text, which is never synchronized.");
    const struct
    {
        const char* what;
        QByteArray json; // inside the JSON string's quotes
        QByteArray url;  // as the upload's path names it
        QString taken;   // empty: refused
        QString message; // of the refusals where all three say the same
    } cases[] = {
        {"a lone low surrogate", "x\\udcffy.txt", "x%ED%B3%BFy.txt", QString(), notText},
        {"a lone high surrogate", "\\ud800.txt", "%ED%A0%80.txt", QString(), notText},
        {"a byte that is no UTF-8", "x\xFFy.txt", "x%FFy.txt", QString(), notText},
        {"a leading byte-order mark on an existing name", "\\ufeffa.txt", "%EF%BB%BFa.txt", QString(), QString()},
        {"a backslash", "x\\\\y.txt", "x%5Cy.txt", QString(), QString()},
        {"a control character", "x\\ty.txt", "x%09y.txt", QString(), QString()},
        {"not in composed form", "Cafe\\u0301.txt", "Cafe%CC%81.txt", QString(), QStringLiteral("Filename is invalid.")},
        {"a pair of surrogates", "\\ud83d\\ude00.txt", "%F0%9F%98%80.txt", QString::fromUtf8("\xF0\x9F\x98\x80.txt"),
         QString()},
        {"the replacement character itself", "x\\ufffdy.txt", "x%EF%BF%BDy.txt",
         QStringLiteral("x") + QChar(QChar::ReplacementCharacter) + QStringLiteral("y.txt"), QString()},
        {"letters of other scripts", "Gr\\u00fc\\u00dfe \\u65e5\\u672c.txt", "Gr%C3%BC%C3%9Fe%20%E6%97%A5%E6%9C%AC.txt",
         QStringLiteral("Gr\u00fc\u00dfe \u65e5\u672c.txt"), QString()},
    };
    logInAsAlice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log;
        const QByteArray json = "application/json";
        std::vector<std::unique_ptr<OpenUpload>> requests;
        requests.push_back(put("/files/12/" + c.url, "content"));
        requests.push_back(send("POST /api/createFolder", "Content-Type: " + json,
                                "{\"spaceId\":12,\"filePath\":\"/" + c.json + "\"}", -1));
        requests.push_back(send("POST /api/moveFile", "Content-Type: " + json,
                                "{\"fileId\":5,\"newFilePath\":\"/sub/" + c.json + "\"}", -1));
        if (c.taken.isEmpty()) {
            for (const auto& request : requests) {
                ASSERT_TRUE(waitUntil([&]() { return request->m_Closed; }));
                EXPECT_GE(request->status(), 400) << request->m_Received.toStdString();
                EXPECT_LT(request->status(), 500) << request->m_Received.toStdString();
                const QString message = request->json().value(QStringLiteral("error_message")).toString();
                EXPECT_FALSE(message.isEmpty());
                if (!c.message.isEmpty())
                    EXPECT_EQ(message, c.message);
            }
            EXPECT_TRUE(importFolderFiles().isEmpty());
            EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
        } else {
            // Each reaches the synchroniser with the name as it was sent,
            // and the upload as a new file; only the names are the subject.
            QStringList names;
            for (int i = 0; i < 3; ++i) {
                const CEvent event = takeImport();
                switch (event.getEventType()) {
                case CEventType::ET_ImportFileVersion:
                    EXPECT_TRUE(event.m_ImportFileVersionEvent.getFileGlobalID().isEmpty());
                    names.append(event.m_ImportFileVersionEvent.getName());
                    QFile::remove(event.m_ImportFileVersionEvent.getImportPathAndName());
                    break;
                case CEventType::ET_CreateDirectory:
                    names.append(event.m_CreateDirectoryEvent.getName());
                    break;
                case CEventType::ET_MoveFile:
                    names.append(event.m_MoveFileEvent.getNewName());
                    break;
                default:
                    ADD_FAILURE() << "event type " << event.getEventType();
                }
                events()->complete(event, false);
            }
            EXPECT_EQ(names, QStringList({c.taken, c.taken, c.taken}));
            for (const auto& request : requests)
                ASSERT_TRUE(waitUntil([&]() { return request->m_Closed; }));
        }
        EXPECT_EQ(log.assertions(), 0) << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}
