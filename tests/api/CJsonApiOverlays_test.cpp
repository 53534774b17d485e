// The overlay icons, hover texts and file states of the shell extension: the
// rule that picks each entry's icon, read through the process's caches from
// a real database, and the three requests through the real server.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "transfer/CTransferManager.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

// What one entry holds for the overlay rule.
struct SOverlayEntry
{
    const char* what;
    quint32 space;
    const char* path;
    const char* name;
    quint32 flags;
    int versionNo;     // -1: no version at all
    bool outOfDate;    // the local copy is an older version than the current one
    bool locked;       // this device holds the soft lock
    bool published;    // the version in the folder is published
    bool inbox;        // a folder with an upload inbox
    int overlay;
};

class OverlaysApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2")));
        // 3: on a server that keeps soft locks, with read confirmation.
        // 5: on a server without soft locks, offline-available.
        ASSERT_TRUE(addSpace(3, {{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")},
                                 {QStringLiteral("Flags"), 0x40}}));
        ASSERT_TRUE(addSpace(5, {{QStringLiteral("Flags"), 0x1}}));
        m_World->reload();
        ASSERT_TRUE(m_World->space(3) && m_World->space(5));
        for (quint32 spaceID : {3u, 5u})
            CGuiItemCache::instance()->invalidateSpace(spaceID);
    }
    void TearDown() override
    {
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    bool addSpace(quint32 id, QVariantHash columns)
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("LocalUser"), 10);
        columns.insert(QStringLiteral("LocalDevice"), 20);
        columns.insert(QStringLiteral("SpaceRoot"), root);
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE%1").arg(id));
    }

    CDBFile addEntry(quint32 space, const QString& path, const QString& name, quint32 flags)
    {
        CDBFile file;
        file.setSpaceID(space);
        file.setPath(path);
        file.setName(name);
        file.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'f'));
        file.setCreatorID(10);
        file.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
        file.setFlags(CDBFileFlag::Flags(int(flags)) | CDBFileFlag::Visible);
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(20);
            file.setTrashTime(QDateTime::fromMSecsSinceEpoch(1600000002000LL, Qt::UTC));
        }
        EXPECT_TRUE(file.commitDB(CDBFile::CM_Insert));
        return file;
    }
    CDBVersion addVersion(const CDBFile& file, quint32 versionNo)
    {
        CDBVersion version;
        version.setSpaceID(file.getSpaceID());
        version.setFileID(file.getID());
        version.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'v'));
        version.setCreatorID(20);
        version.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000001000LL, Qt::UTC));
        version.setSize(3);
        version.setVersionNo(versionNo);
        version.setResourceID(QByteArray::number(m_GlobalIDs).rightJustified(32, 'r'));
        EXPECT_TRUE(version.commitDB(CDBVersion::CM_Insert));
        return version;
    }
    void publish(const CDBFile& file, const CDBVersion& version)
    {
        CLocalCrypter crypter(m_World->account()->getRegUserName());
        QByteArray storedKey;
        ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray(16, 'k'), storedKey));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                           "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (?, ?, ?, 20, 3, 1.0e12, 0, 0, ?, '', 'pub.txt')"),
            {file.getSpaceID(), file.getID(), version.getID(), storedKey}));
    }

    // The entry as the case describes it, stored as the synchroniser stores it.
    CDBFile makeEntry(const SOverlayEntry& c)
    {
        CDBFile file = addEntry(c.space, QString::fromUtf8(c.path), QString::fromUtf8(c.name), c.flags);
        if (c.versionNo >= 0) {
            // The copy in the folder is numbered unless the case wants
            // every version unnumbered.
            const CDBVersion old = addVersion(file, c.versionNo == 0 ? 0 : 1);
            const CDBVersion current = addVersion(file, quint32(c.versionNo));
            file.setCurrentVersionID(current.getID());
            file.setCurrentVersionIDInFS(c.outOfDate ? old.getID() : current.getID());
            EXPECT_TRUE(file.commitDB(CDBFile::CM_Update));
            if (c.locked)
                EXPECT_TRUE(m_World->space(c.space)->setFileLock(file.getGlobalID(), current.getGlobalID()));
            if (c.published)
                publish(file, c.outOfDate ? old : current);
        }
        if (c.inbox)
            EXPECT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_inbox (SpaceID, CreatorID, CreateTime, GlobalID, Path) "
                               "VALUES (?, 20, 1.6e12, ?, ?)"),
                {c.space, QByteArray("IB") + file.getGlobalID(),
                 QString::fromUtf8(c.path) + QString::fromUtf8(c.name) + QLatin1Char('/')}));
        return file;
    }

    Reply call(const QByteArray& path) const
    {
        return get(path, {"Authorization: Basic " + QByteArray("alice:pw").toBase64()});
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    int m_GlobalIDs = 0;
};

} // namespace

// The first rule that holds decides: trash, then conflicts, then for files an
// unnumbered version, an old local copy, a lock, an unread version and a
// publication; folders show their inbox, the Space, or their local state.
TEST_F(OverlaysApiTest, theFirstRuleThatHoldsPicksTheIcon)
{
    const quint32 dir = CDBFileFlag::Directory;
    const quint32 offline = CDBFileFlag::OfflineAvailable;
    const SOverlayEntry cases[] = {
        {"trashed with a version conflict", 5, "/", "t.txt", CDBFileFlag::Trashed | CDBFileFlag::VersionConflict, 1,
         false, false, false, false, 4},
        {"trashed inbox folder", 5, "/", "tin", dir | CDBFileFlag::Trashed, -1, false, false, false, true, 4},
        {"name conflict without a version", 5, "/", "n.txt", CDBFileFlag::NameConflict, -1, false, false, false,
         false, 3},
        {"unnumbered, locked and out of date", 3, "/", "u.txt", 0, 0, true, true, false, false, 1},
        {"locked and current", 3, "/", "l.txt", 0, 2, false, true, false, false, 6},
        {"locked and out of date", 3, "/", "lo.txt", 0, 2, true, true, false, false, 7},
        {"unread and published", 3, "/", "r.txt", 0, 2, false, false, true, false, 9},
        {"published", 5, "/", "p.txt", 0, 2, false, false, true, false, 5},
        {"out of date, published", 5, "/", "op.txt", 0, 2, true, false, true, false, 7},
        {"up to date", 5, "/", "s.txt", 0, 2, false, false, false, false, 2},
        {"locked where the server keeps no locks", 5, "/", "nl.txt", 0, 2, false, true, false, false, 2},
        {"no readable version", 5, "/", "nv.txt", 0, -1, false, false, false, false, 2},
        {"inbox folder, not offline", 5, "/", "in", dir, -1, false, false, false, true, 5},
        {"offline folder", 5, "/", "off", dir | offline, -1, false, false, false, false, 2},
        {"folder without local copy", 5, "/", "on", dir, -1, false, false, false, false, 7},
    };
    std::vector<CDBFile> files;
    for (const SOverlayEntry& c : cases)
        files.push_back(makeEntry(c));
    CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({3, 5});
    for (quint32 spaceID : {3u, 5u})
        CGuiItemCache::instance()->invalidateSpace(spaceID);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QVariantMap overlay = getFileOverlayFromFile(files[i]);
        EXPECT_EQ(overlay.value(QStringLiteral("overlay")).toInt(), cases[i].overlay);
        EXPECT_EQ(overlay.value(QStringLiteral("fileId")).toUInt(), files[i].getID());
        EXPECT_EQ(overlay.value(QStringLiteral("spaceId")).toUInt(), cases[i].space);
        EXPECT_EQ(overlay.value(QStringLiteral("isDir")).toBool(), (cases[i].flags & dir) != 0);
    }

    // The record as cached counts, not the caller's copy; nothing for an
    // empty or invalid record.
    CDBFile stale = files.back();
    stale.setFlags(stale.getFlags() | CDBFileFlag::NameConflict);
    EXPECT_EQ(getFileOverlayFromFile(stale).value(QStringLiteral("overlay")).toInt(), 7);
    CLogCapture log;
    EXPECT_TRUE(getFileOverlayFromFile(CDBFile()).isEmpty());
    CDBFile invalid;
    invalid.setName(QStringLiteral("x"));
    EXPECT_TRUE(getFileOverlayFromFile(invalid).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("fileEntry.isValid()")), 1);
}

// An old local copy shows the download icon while the current version of
// an offline-available file is queued for download, and only then.
TEST_F(OverlaysApiTest, anOldCopyShowsTheDownloadWhileTheCurrentVersionIsFetched)
{
    const SOverlayEntry kept{"", 5, "/", "kept.txt", CDBFileFlag::OfflineAvailable, 2, true, false, false, false, 0};
    const SOverlayEntry online{"", 5, "/", "online.txt", 0, 2, true, false, false, false, 0};
    const CDBFile offline = makeEntry(kept);
    const CDBFile other = makeEntry(online);
    CGuiItemCache::instance()->invalidateSpace(5);
    EXPECT_FALSE(isDownloading(offline));
    EXPECT_EQ(getFileOverlayFromFile(offline).value(QStringLiteral("overlay")).toInt(), 7);

    CTransferManager* transfers = CTransferManager::instance();
    for (const CDBFile& file : {offline, other}) {
        const CDBVersion current = CGuiItemCache::instance()->getVersion(file.getCurrentVersionID(), true);
        ASSERT_TRUE(transfers->downloadBlob(5, current.getResourceID(), 3, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                            CDBTransferLoadFlag::UserRequested, false));
    }
    EXPECT_TRUE(isDownloading(offline));
    EXPECT_EQ(getFileOverlayFromFile(offline).value(QStringLiteral("overlay")).toInt(), 8);
    // Not kept offline: its download is none of the folder's business.
    EXPECT_FALSE(isDownloading(other));
    EXPECT_EQ(getFileOverlayFromFile(other).value(QStringLiteral("overlay")).toInt(), 7);
    transfers->removeTransfersBySpaceID(5, true);
}

// A Space's own folder shows the Space: an error first, then whether it is
// kept offline; an unknown Space shows nothing.
TEST_F(OverlaysApiTest, theRootFolderShowsTheSpace)
{
    const CDBFile root3 = addEntry(3, QString(), QStringLiteral("/"), CDBFileFlag::Directory);
    const CDBFile root5 = addEntry(5, QString(), QStringLiteral("/"), CDBFileFlag::Directory);
    EXPECT_EQ(getFileOverlayFromFile(root3).value(QStringLiteral("overlay")).toInt(), 7);
    EXPECT_EQ(getFileOverlayFromFile(root5).value(QStringLiteral("overlay")).toInt(), 2);
    EXPECT_EQ(getSpaceOverlay(77), KL_OVERLAY_NONE);
    ASSERT_TRUE(m_World->space(5)->setSpaceError(CSpace::E_KEY_UNREADABLE, false));
    EXPECT_EQ(getFileOverlayFromFile(root5).value(QStringLiteral("overlay")).toInt(), 3);
    EXPECT_EQ(getSpaceOverlay(5), KL_OVERLAY_WARNNING);
}

// The file state: conflicts as the number 1 or 0, the rest as booleans; a
// folder has exactly six keys; locks only where the server keeps them.
TEST_F(OverlaysApiTest, fileStatesNameConflictsLocksAndSyncedVersions)
{
    const SOverlayEntry locked{"", 3, "/", "mine.txt", CDBFileFlag::VersionConflict, 2, false, true, true, false, 0};
    const CDBFile file = makeEntry(locked);
    const SOverlayEntry pending{"", 3, "/", "new.txt", CDBFileFlag::Trashed, 0, false, false, false, false, 0};
    const CDBFile unnumbered = makeEntry(pending);
    const CDBFile folder = addEntry(3, QStringLiteral("/a/"), QStringLiteral("sub"), CDBFileFlag::Directory);
    CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({3});
    CGuiItemCache::instance()->invalidateSpace(3);

    EXPECT_EQ(CJson::serialize(fileToFileStateVariant(file)),
              "{ \"fileId\" : " + QByteArray::number(file.getID()) +
                  ", \"hasConflict\" : 1, \"isDir\" : false, \"isLockedByMe\" : true, \"isLockedByOther\" : false, "
                  "\"isPublished\" : true, \"isTrashed\" : false, \"name\" : \"mine.txt\", \"synced\" : true }");
    const QVariantMap pendingState = fileToFileStateVariantM(unnumbered);
    EXPECT_EQ(CJson::serialize(pendingState.value(QStringLiteral("hasConflict"))), "0");
    EXPECT_EQ(CJson::serialize(pendingState.value(QStringLiteral("isTrashed"))), "true");
    EXPECT_FALSE(pendingState.value(QStringLiteral("synced")).toBool());
    EXPECT_EQ(CJson::serialize(fileToFileStatePathVariant(folder)),
              "{ \"fileId\" : " + QByteArray::number(folder.getID()) +
                  ", \"hasConflict\" : 0, \"isDir\" : true, \"isTrashed\" : false, \"name\" : \"sub\", "
                  "\"path\" : \"/a\", \"synced\" : true }");

    // A Space that is not active has no states to show.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 16 WHERE ID = 3")));
    m_World->reload();
    EXPECT_TRUE(fileToFileStateVariantM(file).isEmpty());
    EXPECT_EQ(CJson::serialize(fileToFileStatePathVariant(folder)), "{ \"path\" : \"/a\" }");
}

// The three requests: native paths, the file-name filter before any record,
// an empty object for no entry, and nothing of it under the web root.
TEST_F(OverlaysApiTest, requestsAnswerOverlaysStatesAndHoverTexts)
{
    const CDBFile folder = addEntry(5, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::Directory);
    const SOverlayEntry inDocs{"", 5, "/docs/", "b.txt", 0, 2, false, false, false, false, 0};
    const CDBFile b = makeEntry(inDocs);
    const SOverlayEntry conflicted{"", 5, "/docs/", "a.txt", CDBFileFlag::NameConflict, 2, false, false, false,
                                   false, 0};
    const CDBFile a = makeEntry(conflicted);
    // An office lock file: the synchroniser never takes it up.
    const CDBFile filtered = addEntry(5, QStringLiteral("/docs/"), QStringLiteral("~$report.docx"), 0);
    CGuiItemCache::instance()->invalidateSpace(5);

    EXPECT_EQ(call("/api/getFileOverlay?spaceId=5&filePath=/docs/b.txt").m_Body,
              "{ \"fileId\" : " + QByteArray::number(b.getID()) +
                  ", \"isDir\" : false, \"name\" : \"b.txt\", \"overlay\" : 2, \"path\" : \"/docs/\", "
                  "\"spaceId\" : 5 }");
    EXPECT_EQ(CJson::parse(call("/api/getFileOverlay?spaceId=5&filePath=/docs").m_Body)
                  .toMap()
                  .value(QStringLiteral("fileId"))
                  .toUInt(),
              folder.getID());
    ASSERT_TRUE(filtered.isValid(true));
    EXPECT_EQ(call("/api/getFileOverlay?spaceId=5&filePath=/docs/~%24report.docx").m_Body,
              "{ \"fileId\" : 0, \"isDir\" : false, \"name\" : \"\", \"overlay\" : 0, \"path\" : \"\", "
              "\"spaceId\" : 0 }");
    EXPECT_EQ(call("/api/getFileOverlay?spaceId=5&filePath=/docs/none.txt").m_Body, "{  }");
    EXPECT_EQ(CJson::parse(call("/api/getFileOverlay?spaceId=9&filePath=/docs").m_Body)
                  .toMap()
                  .value(QStringLiteral("error"))
                  .toInt(),
              40);

    // The folder's entries by name, ignoring case.
    const QVariantList states = CJson::parse(call("/api/getFolderContentState?spaceId=5&filePath=/docs").m_Body).toList();
    ASSERT_EQ(states.size(), 3);
    EXPECT_EQ(states.at(0).toMap().value(QStringLiteral("fileId")).toUInt(), a.getID());
    EXPECT_EQ(states.at(0).toMap().value(QStringLiteral("hasConflict")).toInt(), 1);
    EXPECT_EQ(states.at(1).toMap().value(QStringLiteral("fileId")).toUInt(), b.getID());

    EXPECT_EQ(call("/api/getOverlayHoverText").m_Body,
              "{ \"locked\" : \"File is Locked\", \"old\" : \"File is Not Current Version\", \"published\" : \"File "
              "is Published\", \"synced\" : \"All Synced\", \"unsynced\" : \"Syncing File(s)\", \"warning\" : \"User "
              "Action Required\" }");
    for (const char* path : {"/web/getOverlayHoverText", "/web/getFileOverlay?spaceId=5&filePath=/docs",
                             "/web/getFolderContentState?spaceId=5&filePath=/docs"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CJson::parse(call(path).m_Body).toMap().value(QStringLiteral("error_message")).toString(),
                  QStringLiteral("Unknown function"));
    }
    // Without a login nothing is told.
    EXPECT_EQ(CJson::parse(get("/api/getOverlayHoverText").m_Body).toMap().value(QStringLiteral("error")).toInt(), 50);
}
