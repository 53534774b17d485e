// The listings the local API keeps between requests (a folder's entries and
// a file search), through the real server on a real database: after every
// kind of change, announced the way the program announces it, the reply
// equals one made afresh; a change in another folder or Space leaves the
// kept reply in place.
//
// The test plays the writers: it changes the rows, then reports the change
// as they do, to the item cache (at once) or through the switchboard (the
// notifications the WebSocket and the event stream pass on).
#include "JsonApiTestWorld.h"

#include "api/CApiReplyCache.h"
#include "api/CListingBuilds.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBVersion.h"
#include "kernel/CSwitchBoard.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

constexpr quint32 kListedVisible = 4;
constexpr quint32 kListedFolder = 1;

class ApiReplyCacheTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12: on a v3 host, with read confirmation, so that locks and read
        // states show in the entries; 14: a plain Space.
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2")));
        for (quint32 id : {12u, 14u})
            ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("space%1").arg(id))));
        ASSERT_TRUE(m_World->addSpace(12, {{QStringLiteral("URL"), QStringLiteral("kl2s://12@zoda.example:443/spaces")},
                                           {QStringLiteral("LocalUser"), 22},
                                           {QStringLiteral("LocalDevice"), 32},
                                           {QStringLiteral("Flags"), 0x40},
                                           {QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("space12"))}}));
        ASSERT_TRUE(m_World->addMember(12, 22, QStringLiteral("alice"), 0x7FF, 32, QStringLiteral("DEVALICE12")));
        ASSERT_TRUE(m_World->addSpace(14, {{QStringLiteral("LocalUser"), 24},
                                           {QStringLiteral("LocalDevice"), 34},
                                           {QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("space14"))}}));
        ASSERT_TRUE(m_World->addMember(14, 24, QStringLiteral("alice"), 0x7FF, 34, QStringLiteral("DEVALICE14")));
        m_World->reload();
        ASSERT_TRUE(m_World->space(12) && m_World->space(12)->isZODa3Compatible());
        // Space 12: / with a.txt and b.txt, the folder sub with c.txt;
        // Space 14: / with d.txt.
        ASSERT_TRUE(addFile(1, 12, kListedVisible | kListedFolder, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(5, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 50, 5));
        ASSERT_TRUE(addFile(6, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("b.txt"), 60, 6));
        ASSERT_TRUE(addFile(7, 12, kListedVisible | kListedFolder, QStringLiteral("/"), QStringLiteral("sub")));
        ASSERT_TRUE(addFile(9, 12, kListedVisible, QStringLiteral("/sub/"), QStringLiteral("c.txt"), 90, 9));
        ASSERT_TRUE(addFile(2, 14, kListedVisible | kListedFolder, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(20, 14, kListedVisible, QStringLiteral("/"), QStringLiteral("d.txt"), 200, 20));
        // The process's caches outlive the databases of earlier tests.
        for (quint32 id : {12u, 14u})
            CGuiItemCache::instance()->invalidateSpace(id);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({12, 14});
        CApiReplyCache::current()->clear();
    }
    void TearDown() override
    {
        m_World.reset();
        ApiServerTest::TearDown();
    }

    static bool addFile(quint32 id, quint32 space, quint32 flags, const QString& path, const QString& name,
                        quint32 version = 0, qint64 size = 0)
    {
        const bool file = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 32, ?, 1.0e12, ?, ?, ?, ?, ?, 0.0, 0)"),
            {id, space, flags, globalID(id), path, name, version, version});
        return file && (version == 0 || addVersion(version, space, id, size));
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file, qint64 size)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 32, 1000.0, ?, 1, 0, ?, ?, ?)"),
            {id, space, file, size, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    static QByteArray globalID(quint32 fileID) { return QByteArray::number(fileID).rightJustified(32, 'F'); }
    static bool exec(const QString& statement, const QVariantList& values = {})
    {
        return CTestSpaces::exec(statement, values);
    }

    // What the writers report once they wrote a row.
    static CDBFile fileRow(quint32 id) { return CDBFile::getEntryByID(id); }
    static CDBVersion versionRow(quint32 id) { return CDBVersion::getEntryByID(id); }
    static void toItemCache(quint32 fileID) { CGuiItemCache::instance()->maybeStoreFile(fileRow(fileID)); }
    // The item cache is emptied without a report (as if its entries had
    // been evicted), so that only the notification can tell of the change.
    static void toSwitchBoard(quint32 fileID)
    {
        CGuiItemCache::instance()->squeeze(0);
        emit CSwitchBoard::instance()->fileEntryChanged(fileRow(fileID));
    }

    QByteArray listing(quint32 space = 12, const QByteArray& path = "/") const
    {
        const Reply reply =
            call("/api/getFullFolderContent?spaceId=" + QByteArray::number(space) + "&filePath=" + path);
        EXPECT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        return reply.m_Body;
    }
    QByteArray search() const
    {
        const Reply reply = post("/api/findFiles", "{\"spaceIds\":[12],\"path\":\"/\"}");
        EXPECT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        return reply.m_Body;
    }

    QTemporaryDir m_Dir;
};

} // namespace

// Each change alters the listing and the search of / in Space 12; what is
// sent after it must be byte for byte what a reply made afresh holds.
TEST_F(ApiReplyCacheTest, aKeptReplyEqualsAFreshOneAfterEveryKindOfChange)
{
    struct Change
    {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"new file, reported to the item cache",
         [] {
             ASSERT_TRUE(addFile(30, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("new.txt"), 300, 3));
             toItemCache(30);
         }},
        {"new file, notified",
         [] {
             ASSERT_TRUE(addFile(31, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("other.txt"), 310, 3));
             toSwitchBoard(31);
         }},
        {"new version",
         [] {
             ASSERT_TRUE(addVersion(51, 12, 5, 51));
             ASSERT_TRUE(exec(QStringLiteral(
                 "UPDATE tbl_file SET CurrentVersionID = 51, CurrentVersionIDInFS = 51 WHERE ID = 5")));
             CGuiItemCache::instance()->maybeStoreVersion(versionRow(51));
             toItemCache(5);
         }},
        {"new version, notified",
         [] {
             ASSERT_TRUE(addVersion(61, 12, 6, 61));
             ASSERT_TRUE(exec(QStringLiteral(
                 "UPDATE tbl_file SET CurrentVersionID = 61, CurrentVersionIDInFS = 61 WHERE ID = 6")));
             CGuiItemCache::instance()->squeeze(0);
             emit CSwitchBoard::instance()->newFileVersionReceived(fileRow(6), versionRow(61));
         }},
        {"rename",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'bee.txt' WHERE ID = 6")));
             toItemCache(6);
         }},
        {"read mark",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 1.0e12 WHERE ID = 51")));
             CGuiItemCache::instance()->invalidateVersions({51});
         }},
        {"read mark, notified",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 1.0e12 WHERE ID = 61")));
             CGuiItemCache::instance()->squeeze(0);
             emit CSwitchBoard::instance()->readConfirmationsChanged(12, {61});
         }},
        {"lock",
         [this] {
             QSignalSpy locked(CSwitchBoard::instance(), &CSwitchBoard::softLockSet);
             ASSERT_TRUE(m_World->space(12)->setFileLock(globalID(5), QByteArray()));
             ASSERT_TRUE(locked.count() > 0 || locked.wait(5000));
         }},
        {"comment",
         [] { emit CSwitchBoard::instance()->fileVersionCommented(12, 6, 61, 700); }},
        {"publication",
         [] {
             ASSERT_TRUE(exec(QStringLiteral(
                 "INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                 "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                 "VALUES (1, 12, 5, 51, 32, 0, 1.0e12, 0, 0, '', '', 'a.txt')")));
             // The Space's modification notice refreshes the publications.
             emit CSwitchBoard::instance()->doSpaceModified(12);
         }},
        {"offline copy",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Flags = Flags | ? WHERE ID = 30"),
                              {quint32(CDBFileFlag::OfflineAvailable)}));
             CGuiItemCache::instance()->maybeStoreFiles(CDBFileList(QList<CDBFile>{fileRow(30)}));
         }},
        {"moved away",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Path = '/sub/' WHERE ID = 31")));
             toSwitchBoard(31);
         }},
        {"moved here",
         [] {
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Path = '/' WHERE ID = 9")));
             toItemCache(9);
         }},
        {"trashed",
         [] {
             ASSERT_TRUE(exec(QStringLiteral(
                 "UPDATE tbl_file SET Flags = Flags | 2, TrashTime = 1.0e12, TrasherID = 32 WHERE ID = 6")));
             CGuiItemCache::instance()->invalidateFiles(CDBFileList(QList<CDBFile>{fileRow(6)}));
         }},
        {"deleted",
         [] {
             const CDBFile gone = fileRow(9);
             ASSERT_TRUE(exec(QStringLiteral("DELETE FROM tbl_file WHERE ID = 9")));
             CGuiItemCache::instance()->invalidateFile(gone.getID());
         }},
        {"Space read anew",
         [this] {
             // Read confirmation off: no entry shows a read state any more.
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_space SET Flags = 0 WHERE ID = 12")));
             m_World->reload();
         }},
    };

    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const QByteArray listed = listing();
        const QByteArray found = search();
        change.make();
        const QByteArray listedAfter = listing();
        const QByteArray foundAfter = search();
        EXPECT_NE(listedAfter, listed);
        EXPECT_NE(foundAfter, found);
        CApiReplyCache::current()->clear();
        EXPECT_EQ(listedAfter, listing());
        EXPECT_EQ(foundAfter, search());
    }
}

// A change that nobody reports stays unseen while the reply is kept: so the
// reports of changes elsewhere, which must not drop it, show whether they
// did.
TEST_F(ApiReplyCacheTest, changesInAnotherFolderOrSpaceKeepTheReply)
{
    const QByteArray kept = listing();
    const QByteArray keptSearch = search();
    const QByteArray keptSub = listing(12, "/sub");
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'unreported.txt' WHERE ID = 6")));

    // Another folder of the Space, by both ways of reporting.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'c2.txt' WHERE ID = 9")));
    toItemCache(9);
    emit CSwitchBoard::instance()->fileEntryChanged(fileRow(9));
    ASSERT_TRUE(addVersion(91, 12, 9, 91));
    CGuiItemCache::instance()->maybeStoreVersion(versionRow(91));
    // Another Space: its files, versions, locks, comments and the Space.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'd2.txt' WHERE ID = 20")));
    toItemCache(20);
    emit CSwitchBoard::instance()->fileEntryChanged(fileRow(20));
    CGuiItemCache::instance()->maybeStoreVersion(versionRow(200));
    emit CSwitchBoard::instance()->fileVersionCommented(14, 20, 200, 1);
    emit CSwitchBoard::instance()->softLockSet(14, CSoftLock());
    emit CSwitchBoard::instance()->doSpaceModified(14);
    CGuiItemCache::instance()->invalidateSpace(14);

    EXPECT_EQ(listing(), kept);
    EXPECT_EQ(search(), keptSearch);
    const QByteArray sub = listing(12, "/sub");
    EXPECT_NE(sub, keptSub);
    EXPECT_TRUE(sub.contains("c2.txt"));
    EXPECT_TRUE(listing(14).contains("d2.txt"));

    // The rename's own report drops it.
    toItemCache(6);
    EXPECT_TRUE(listing().contains("unreported.txt"));
    EXPECT_TRUE(search().contains("unreported.txt"));
}

// A folder's rename rewrites the paths below it; a writer may report the
// folder alone.
TEST_F(ApiReplyCacheTest, aFolderReportedAloneDropsTheListingsBelowIt)
{
    const QByteArray kept = listing(12, "/sub");
    ASSERT_TRUE(kept.contains("c.txt"));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'sub2' WHERE ID = 7")));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Path = '/sub2/' WHERE Path = '/sub/'")));
    toItemCache(7);
    const QByteArray served = listing(12, "/sub");
    CApiReplyCache::current()->clear();
    EXPECT_EQ(served, listing(12, "/sub"));
    EXPECT_FALSE(served.contains("c.txt"));
}

// A browser takes the listing compressed: the kept reply's compressed form,
// unpacked, holds what a fresh reply holds, and it follows a change.
TEST_F(ApiReplyCacheTest, aKeptReplyGoesCompressedLikeAFreshOne)
{
    // Enough entries for the reply to be worth compressing.
    for (quint32 id = 100; id < 140; ++id)
        ASSERT_TRUE(addFile(id, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("many-%1.txt").arg(id)));
    CGuiItemCache::instance()->invalidateSpace(12);
    const auto compressedListing = [this] {
        const Reply reply =
            get("/api/getFullFolderContent?spaceId=12&filePath=/", {authorization(), "Accept-Encoding: gzip"});
        EXPECT_EQ(reply.header("content-encoding"), QByteArray("gzip"));
        return reply.m_Body;
    };
    const auto unpacked = [](const QByteArray& body) {
        const QString script =
            QStringLiteral("import sys,gzip;sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))");
        return runProcess(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}, 60000, body).m_Output;
    };

    const QByteArray made = compressedListing();
    const QByteArray kept = compressedListing();
    EXPECT_EQ(kept, made);
    EXPECT_EQ(unpacked(kept), listing());

    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'renamed.txt' WHERE ID = 5")));
    toItemCache(5);
    const QByteArray changed = compressedListing();
    EXPECT_TRUE(unpacked(changed).contains("renamed.txt"));
    CApiReplyCache::current()->clear();
    EXPECT_EQ(changed, compressedListing());
}

// Another Space's changes, heard while a reply is being made, do not keep
// it from being kept: an unreported change afterwards stays unseen.
TEST_F(ApiReplyCacheTest, changesElsewhereWhileAReplyIsMadeLetItBeKept)
{
    // Fewer changes than the cache remembers (4,096), spread over the
    // making: with more (a slow machine's long build under a writer that
    // never pauses) it rightly keeps nothing, since it can no longer tell
    // what they touched.
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        for (int change = 0; change < 1000 && !stop.load(); ++change) {
            CGuiItemCache::instance()->invalidateSpace(14);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const QByteArray made = listing();
    stop = true;
    writer.join();
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET Name = 'unreported.txt' WHERE ID = 6")));
    EXPECT_EQ(listing(), made);
}

// A listing is built away from the serving thread, one build at a time:
// requests while it runs take its result; requests after a change wait for
// the one build that follows, which shows the change, and keep it.
TEST_F(ApiReplyCacheTest, requestsDuringABuildShareItAndThoseAfterAChangeShareTheNext)
{
    CListingBuilds* builds = CListingBuilds::forThisThread();
    const int startedBefore = builds->buildsStarted();
    std::vector<std::unique_ptr<OpenRequest>> first;
    std::unique_ptr<OpenRequest> afterChange;
    {
        // The build waits for the database, which this thread holds (and,
        // serving the requests, may take again).
        CDBConnection::lockDatabase();
        CGuiItemCache::instance()->invalidateSpace(12);
        for (int i = 0; i < 4; ++i)
            first.push_back(getOpen("/api/getFullFolderContent?spaceId=12&filePath=/"));
        EXPECT_TRUE(waitUntil([builds] { return builds->requestsWaiting() == 4; }, 60000));
        EXPECT_EQ(builds->buildsStarted(), startedBefore + 1);

        // Not ASSERT: the database must be let go whatever happens.
        EXPECT_TRUE(addFile(30, 12, kListedVisible, QStringLiteral("/"), QStringLiteral("new.txt"), 300, 3));
        toItemCache(30);
        afterChange = getOpen("/api/getFullFolderContent?spaceId=12&filePath=/");
        auto later = getOpen("/api/getFullFolderContent?spaceId=12&filePath=/");
        EXPECT_TRUE(waitUntil([builds] { return builds->requestsWaiting() == 6; }, 60000));
        // The next build starts only once the running one is done.
        EXPECT_EQ(builds->buildsStarted(), startedBefore + 1);
        first.push_back(std::move(later));
        CDBConnection::unlockDatabase();
    }
    const auto done = [](const std::unique_ptr<OpenRequest>& open) { return open->m_Closed; };
    EXPECT_TRUE(waitUntil([&] { return done(afterChange) && std::all_of(first.begin(), first.end(), done); }, 120000));
    EXPECT_EQ(builds->buildsStarted(), startedBefore + 2);
    EXPECT_EQ(builds->buildsInFlight(), 0);

    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(first.at(i)->status(), 200);
        EXPECT_EQ(first.at(i)->body(), first.front()->body());
    }
    EXPECT_TRUE(afterChange->body().contains("new.txt"));
    EXPECT_EQ(first.back()->body(), afterChange->body());
    // The later build was kept: the next request is answered from it.
    EXPECT_EQ(listing(), afterChange->body());
    EXPECT_EQ(builds->buildsStarted(), startedBefore + 2);
}

// While files are taken into the folder, each listing holds exactly the
// files written before some moment between its request and its answer: the
// ones reported before it was sent at least, each once, and no later one
// without every earlier one.
TEST_F(ApiReplyCacheTest, aListingWhileTheFolderChangesIsWholeAndCurrent)
{
    const int files = 150;
    // Files whose writing began, and files written and reported.
    std::atomic<int> begun{0};
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; i < files && !stop; ++i) {
            const quint32 id = quint32(1000 + i);
            begun = i + 1;
            if (!addFile(id, 12, kListedVisible, QStringLiteral("/"),
                         QStringLiteral("in-%1.txt").arg(i, 4, 10, QLatin1Char('0')), id, i))
                return;
            toItemCache(id);
            written = i + 1;
        }
    }));
    writer->start();
    int listings = 0;
    bool whole = true;
    while (whole) {
        const int before = written.load();
        const QByteArray body = listing();
        const int after = begun.load();
        ++listings;
        QSet<quint32> ids;
        int taken = 0;
        for (const QVariant& entry : CJson::parse(body).toList()) {
            const QVariantMap map = entry.toMap();
            const quint32 id = map.value(QStringLiteral("id")).toUInt();
            whole = whole && map.value(QStringLiteral("path")).toString() == QStringLiteral("/") && !ids.contains(id);
            ids.insert(id);
            taken += id >= 1000 ? 1 : 0;
        }
        for (int i = 0; i < taken; ++i)
            whole = whole && ids.contains(quint32(1000 + i));
        whole = whole && taken >= before && taken <= after;
        EXPECT_TRUE(whole) << "listing " << listings << ": " << taken << " new files, " << before << " written before, "
                           << after << " begun after";
        if (before == files || writer->isFinished())
            break;
    }
    stop = true;
    writer->wait();
    EXPECT_EQ(written.load(), files);
    EXPECT_GT(listings, 1);
}

// A large folder's entries are written in slices side by side: the listing
// holds them all once, in the order of the folder's content.
TEST_F(ApiReplyCacheTest, aLargeFolderIsListedWholeInItsOrder)
{
    ASSERT_TRUE(exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
        "INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, CurrentVersionID, "
        "CurrentVersionIDInFS, TrashTime, TrasherID) "
        "SELECT 10000 + i, 12, 32, 4, 1.0e12, printf('%032d', 10000 + i), '/', printf('many-%05d.txt', i), 0, 0, "
        "0.0, 0 FROM n")));
    CGuiItemCache::instance()->invalidateSpace(12);
    const QVariantList order = CJson::parse(call("/api/getFolderContent?spaceId=12&filePath=/").m_Body).toList();
    // a.txt, b.txt and sub besides.
    ASSERT_EQ(order.size(), 2503);
    const QVariantList listed = CJson::parse(listing()).toList();
    ASSERT_EQ(listed.size(), order.size());
    QSet<quint32> ids;
    for (int i = 0; i < listed.size(); ++i) {
        const QVariantMap entry = listed.at(i).toMap();
        ASSERT_EQ(entry.value(QStringLiteral("id")).toUInt(), order.at(i).toUInt()) << "at " << i;
        ids.insert(entry.value(QStringLiteral("id")).toUInt());
    }
    EXPECT_EQ(ids.size(), 2503);
}
