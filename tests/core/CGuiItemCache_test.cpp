// The item cache's files and versions: read through on a miss only when
// asked, least recently used out first, path and folder look-ups always from
// the database, capacity grown before batches and squeezed on demand, whole
// Spaces dropped, and nothing read while the program stops.
#include "CGuiItemCacheTestSupport.h"

#include "core/AGuiItemCache.h"
#include "db/CDBConnection.h"

#include <QSet>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

TEST_F(CGuiItemCacheTest, readsOnAMissOnlyWhenAskedAndKeepsWhatItRead)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a.txt"));
    const CDBVersion version = addVersion(3, file.getID());
    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());

    EXPECT_EQ(cache().getFile(0, true).getID(), 0u);
    EXPECT_EQ(cache().getFile(file.getID(), false).getID(), 0u);
    EXPECT_EQ(cache().getVersion(version.getID(), false).getID(), 0u);
    EXPECT_TRUE(trace.statements().isEmpty());

    EXPECT_EQ(cache().getFile(file.getID(), true), file);
    EXPECT_EQ(cache().getVersion(version.getID(), true), version);
    EXPECT_EQ(trace.statements().size(), 2);
    trace.clear();
    EXPECT_EQ(cache().getFile(file.getID(), false), file);
    EXPECT_EQ(cache().getVersion(version.getID(), true), version);
    EXPECT_TRUE(trace.statements().isEmpty());

    // A row that is not there is read again next time: nothing was kept.
    EXPECT_EQ(cache().getFile(999, true).getID(), 0u);
    EXPECT_EQ(cache().getVersion(999, true).getID(), 0u);
    EXPECT_EQ(cache().getFillLevels().files.count, 1);
    EXPECT_EQ(cache().getFillLevels().versions.count, 1);
    trace.clear();
    EXPECT_EQ(cache().getFile(999, true).getID(), 0u);
    EXPECT_EQ(trace.statements().size(), 1);
}

TEST_F(CGuiItemCacheTest, aFullCacheEvictsTheLeastRecentlyUsedNotTheOneJustRead)
{
    // A folder of 1000 fills the cache without growing it (1000 is no more
    // than the maximum); the entries are stored by name, f00000 first.
    const QList<CDBFile> files = addFiles(3, QStringLiteral("/full/"), 1000);
    const CDBFile extra = addFile(3, QStringLiteral("/"), QStringLiteral("extra"));
    ASSERT_EQ(cache().getDirContent(CSpacePathKey(3, CPath(QStringLiteral("/full")), false)).size(), 1000);
    EXPECT_EQ(cache().getFillLevels().files.count, 1000);
    EXPECT_EQ(cache().getFillLevels().files.maximum, 1000);

    EXPECT_EQ(cache().getFile(files.at(0).getID(), false), files.at(0));
    EXPECT_EQ(cache().getFile(extra.getID(), true), extra);
    EXPECT_EQ(cache().getFillLevels().files.count, 1000);
    EXPECT_EQ(cache().getFile(files.at(0).getID(), false), files.at(0));
    EXPECT_EQ(cache().getFile(files.at(1).getID(), false).getID(), 0u);
    EXPECT_EQ(cache().getFile(files.at(2).getID(), false), files.at(2));
}

TEST_F(CGuiItemCacheTest, aKeyChoosesTheLastFileInTheFolderElseTheFirstRealOne)
{
    const CDBFileFlag::Flags virtualFile = fileFlags() | CDBFileFlag::Virtual;
    struct Entry
    {
        CDBFileFlag::Flags flags;
        unsigned int versionInFS;
    };
    struct Case
    {
        const char* name;
        QList<Entry> entries;
        int chosen;
    };
    const QList<Case> cases = {
        {"virtual, none in the folder, two in the folder",
            {{virtualFile, 0}, {fileFlags(), 0}, {fileFlags(), 7}, {fileFlags(), 8}}, 3},
        {"virtual, then two not in the folder", {{virtualFile, 0}, {fileFlags(), 0}, {fileFlags(), 0}}, 1},
        {"two virtual", {{virtualFile, 0}, {virtualFile, 0}}, 0},
    };
    unsigned int spaceID = 10;
    for (const Case& c : cases) {
        ++spaceID;
        QList<CDBFile> files;
        for (const Entry& entry : c.entries)
            files.append(
                addFile(spaceID, QStringLiteral("/a/"), QStringLiteral("x.txt"), entry.flags, entry.versionInFS));
        EXPECT_EQ(cache().getFile(CSpacePathKey(spaceID, CPath(QStringLiteral("/a/x.txt")), false)), files.at(c.chosen))
            << c.name;
    }
    EXPECT_EQ(cache().getFile(CSpacePathKey(spaceID, CPath(QStringLiteral("/a/none.txt")), false)).getID(), 0u);
}

TEST_F(CGuiItemCacheTest, pathLookUpsAlwaysReadTheDatabaseAndRefreshTheCopies)
{
    const CDBFile file = addFile(3, QStringLiteral("/a/"), QStringLiteral("x.txt"));
    const CSpacePathKey key(3, CPath(QStringLiteral("/a/x.txt")), false);
    ASSERT_EQ(cache().getFiles(key).size(), 1);
    // Changed behind the cache's back: the next path look-up reads it anew
    // and the copy by ID follows.
    ASSERT_TRUE(
        CTestDatabase::exec(QStringLiteral("UPDATE tbl_file SET VersionNo = 4 WHERE ID = %1").arg(file.getID())));
    CTestStatementTrace trace;
    bool ok = false;
    const QList<CDBFile> files = cache().getFiles(key, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().getVersionNo(), 4u);
    EXPECT_EQ(reads(trace, QStringLiteral("tbl_file")).size(), 1);
    EXPECT_EQ(cache().getFile(file.getID(), false).getVersionNo(), 4u);

    CLogCapture log;
    EXPECT_TRUE(cache().getFiles(CSpacePathKey(0, CPath(QStringLiteral("/a")), false)).isEmpty());
    EXPECT_TRUE(cache().getDirContent(CSpacePathKey(3, CPath(), false)).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("key.m_SpaceID && !key.m_Path.isEmpty()")), 2);
}

TEST_F(CGuiItemCacheTest, aFolderListsByNameWithoutCaseAndItsTrashOnlyTheTrashed)
{
    addFile(3, QStringLiteral("/d/"), QStringLiteral("b"));
    addFile(3, QStringLiteral("/d/"), QStringLiteral("A"), folderFlags());
    addFile(3, QStringLiteral("/d/"), QStringLiteral("c"));
    addFile(3, QStringLiteral("/d/"), QStringLiteral("gone"), trashed(fileFlags()));
    addFile(3, QStringLiteral("/d/"), QStringLiteral("hidden"), trashed(CDBFileFlag::None));
    addFile(3, QStringLiteral("/d/e/"), QStringLiteral("deeper"));
    addFile(4, QStringLiteral("/d/"), QStringLiteral("other Space"));

    EXPECT_EQ(names(cache().getDirContent(CSpacePathKey(3, CPath(QStringLiteral("/d")), false))),
        (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(names(cache().getDirContent(CSpacePathKey(3, CPath(QStringLiteral("/d")), true))),
        QStringList{QStringLiteral("gone")});
    EXPECT_EQ(cache().getFillLevels().files.count, 4);
}

TEST_F(CGuiItemCacheTest, theRecentVersionIsTheLocalOneElseTheCurrentElseTheNewest)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a.txt"));
    QList<CDBVersion> versions;
    for (int i = 0; i < 3; ++i)
        versions.append(addVersion(3, file.getID()));
    struct Case
    {
        const char* name;
        unsigned int inFS;
        unsigned int current;
        unsigned int expected;
    };
    const QList<Case> cases = {
        {"in the folder before current", versions.at(0).getID(), versions.at(1).getID(), versions.at(0).getID()},
        {"current without one in the folder", 0, versions.at(1).getID(), versions.at(1).getID()},
        {"neither: the newest", 0, 0, versions.at(2).getID()},
    };
    for (const Case& c : cases) {
        CDBFile probe = file;
        probe.setCurrentVersionIDInFS(c.inFS);
        probe.setCurrentVersionID(c.current);
        EXPECT_EQ(cache().getRecentVersion(probe, true).getID(), c.expected) << c.name;
    }
    // Without loading only what is cached counts.
    CFreshGuiItemCache empty;
    CDBFile current = file;
    current.setCurrentVersionID(versions.at(1).getID());
    EXPECT_EQ(empty.getRecentVersion(current, false).getID(), 0u);
    EXPECT_EQ(empty.getRecentVersion(file, false).getID(), 0u);

    CLogCapture log;
    const CDBFile folder = addFile(3, QStringLiteral("/"), QStringLiteral("d"), folderFlags());
    EXPECT_EQ(cache().getRecentVersion(folder, true).getID(), 0u);
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

// A listing looks the recent versions of all its files up together; each
// must be the one the single look-up gives, with far fewer statements.
TEST_F(CGuiItemCacheTest, recentVersionsTogetherAreThoseOfTheSingleLookUp)
{
    const CDBFile inFolder = addFile(3, QStringLiteral("/"), QStringLiteral("local"));
    const CDBFile current = addFile(3, QStringLiteral("/"), QStringLiteral("current"));
    const CDBFile newest = addFile(3, QStringLiteral("/"), QStringLiteral("newest"));
    const CDBFile none = addFile(3, QStringLiteral("/"), QStringLiteral("none"));
    const CDBFile onlyDeleted = addFile(3, QStringLiteral("/"), QStringLiteral("only deleted"));
    const CDBFile lost = addFile(3, QStringLiteral("/"), QStringLiteral("lost"));
    const CDBFile folder = addFile(3, QStringLiteral("/"), QStringLiteral("d"), folderFlags());
    const CDBVersion local = addVersion(3, inFolder.getID());
    const CDBVersion uploaded = addVersion(3, inFolder.getID());
    const CDBVersion set = addVersion(3, current.getID());
    addVersion(3, current.getID());
    addVersion(3, newest.getID());
    const CDBVersion kept = addVersion(3, newest.getID());
    const CDBVersion deleted = addVersion(3, newest.getID());
    const CDBVersion alone = addVersion(3, onlyDeleted.getID());
    addVersion(3, none.getID() + 1000);
    for (const CDBVersion& gone : {deleted, alone})
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("UPDATE tbl_version SET Flags = %1 WHERE ID = %2")
                                            .arg(int(CDBVersionFlag::Deleted))
                                            .arg(gone.getID())));

    CDBFile withLocal = inFolder;
    withLocal.setCurrentVersionIDInFS(local.getID());
    withLocal.setCurrentVersionID(uploaded.getID());
    CDBFile withCurrent = current;
    withCurrent.setCurrentVersionID(set.getID());
    CDBFile missing = lost;
    missing.setCurrentVersionID(deleted.getID() + 100);
    const QList<CDBFile> files{withLocal, withCurrent, newest, none, onlyDeleted, missing, folder};

    CTestStatementTrace trace;
    const QHash<unsigned int, CDBVersion> together = cache().getRecentVersions(files);
    EXPECT_LE(reads(trace, QStringLiteral("tbl_version")).size(), 2);
    CFreshGuiItemCache single;
    for (const CDBFile& file : files.mid(0, files.size() - 1)) {
        const CDBVersion expected = single.getRecentVersion(file, true);
        EXPECT_EQ(together.value(file.getID(), CDBVersion::emptyRecord()), expected)
            << file.getName().toStdString();
        if (expected.isValid(true))
            EXPECT_EQ(cache().getVersion(expected.getID(), false), expected) << file.getName().toStdString();
    }
    EXPECT_EQ(together.value(newest.getID()).getID(), kept.getID());
    EXPECT_EQ(together.size(), 3);
    EXPECT_FALSE(together.contains(folder.getID()));
}

TEST_F(CGuiItemCacheTest, versionsOfAFileAndByIDReadOnlyWhatIsMissing)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a.txt"));
    const CDBVersion v5 = addVersion(3, file.getID(), QByteArray(), 5);
    const CDBVersion v7 = addVersion(3, file.getID(), QByteArray(), 7);
    const CDBVersion v9 = addVersion(3, file.getID(), QByteArray(), 9);
    ASSERT_EQ(cache().getVersion(7, true), v7);

    CTestStatementTrace trace;
    bool ok = false;
    EXPECT_EQ(ids(cache().getVersionsByIdList({5, 7, 9, 7, 44}, &ok)), (QList<unsigned int>{7, 5, 9}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(reads(trace, QStringLiteral("tbl_version")).size(), 1);
    trace.clear();
    EXPECT_EQ(ids(cache().getVersionsByIdList({9, 5, 7}, &ok)), (QList<unsigned int>{9, 5, 7}));
    EXPECT_TRUE(trace.statements().isEmpty());
    ok = false;
    EXPECT_TRUE(cache().getVersionsByIdList({}, &ok).isEmpty());
    EXPECT_TRUE(ok);

    // The versions of a file are read on every call, ascending.
    trace.clear();
    EXPECT_EQ(ids(cache().getVersions(file.getID(), CDBVersionFlag::VF_All, &ok)), (QList<unsigned int>{5, 7, 9}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(reads(trace, QStringLiteral("tbl_version")).size(), 1);
    EXPECT_EQ(cache().getVersion(9, false), v9);
    EXPECT_EQ(cache().getVersion(5, false), v5);
}

TEST_F(CGuiItemCacheTest, capacityHintsGrowFilesByTheBatchAndVersionsByTwiceIt)
{
    struct Case
    {
        int hint;
        int files;
        int versions;
    };
    for (const Case& c : QList<Case>{{600, 1000, 2200}, {1000, 1000, 3000}, {1001, 2001, 3002}, {0, 1000, 1000}}) {
        CFreshGuiItemCache fresh;
        fresh.setCapacityHint(c.hint);
        EXPECT_EQ(fresh.getFillLevels().files.maximum, c.files) << c.hint;
        EXPECT_EQ(fresh.getFillLevels().versions.maximum, c.versions) << c.hint;
        EXPECT_EQ(fresh.getFillLevels().inboxes.maximum, 1000) << c.hint;
        // Never shrinks.
        fresh.setCapacityHint(0);
        EXPECT_EQ(fresh.getFillLevels().files.maximum, c.files) << c.hint;
        EXPECT_EQ(fresh.getFillLevels().versions.maximum, c.versions) << c.hint;
    }
}

TEST_F(CGuiItemCacheTest, squeezeKeepsTheMostRecentShareOrEmpties)
{
    const QList<CDBFile> files = addFiles(3, QStringLiteral("/"), 800);
    ASSERT_EQ(cache().getDirContent(CSpacePathKey(3, CPath(QStringLiteral("/")), false)).size(), 800);
    cache().squeeze(0.5f);
    EXPECT_EQ(cache().getFillLevels().files.maximum, 400);
    EXPECT_EQ(cache().getFillLevels().files.count, 400);
    // Stored in name order: the later half is the recent one.
    EXPECT_EQ(cache().getFile(files.at(399).getID(), false).getID(), 0u);
    EXPECT_EQ(cache().getFile(files.at(400).getID(), false), files.at(400));
    EXPECT_EQ(cache().getFile(files.at(799).getID(), false), files.at(799));

    struct Case
    {
        const char* name;
        float factor;
        int maximum;
        int count;
    };
    const QList<Case> cases = {
        {"a quarter of three", 0.25f, 0, 0},
        {"one", 1.0f, 1000, 3},
        {"two", 2.0f, 1000, 3},
        {"zero keeps the maximum", 0.0f, 1000, 0},
        {"not a number", std::nanf(""), 1000, 0},
    };
    for (const Case& c : cases) {
        CFreshGuiItemCache fresh;
        for (int i = 0; i < 3; ++i)
            fresh.getFile(files.at(i).getID(), true);
        fresh.squeeze(c.factor);
        EXPECT_EQ(fresh.getFillLevels().files.maximum, c.maximum) << c.name;
        EXPECT_EQ(fresh.getFillLevels().files.count, c.count) << c.name;
        // Stores keep nothing at a maximum of 0 until a hint raises it.
        fresh.getFile(files.at(5).getID(), true);
        EXPECT_EQ(fresh.getFillLevels().files.count, c.maximum == 0 ? 0 : c.count + 1) << c.name;
    }
}

TEST_F(CGuiItemCacheTest, refreshingTouchesOnlyCachedEntriesAndDroppingRemovesThem)
{
    CDBFile cached = addFile(3, QStringLiteral("/"), QStringLiteral("a"));
    CDBFile other = addFile(3, QStringLiteral("/"), QStringLiteral("b"));
    CDBVersion version = addVersion(3, cached.getID());
    CDBVersion otherVersion = addVersion(3, cached.getID());
    cache().getFile(cached.getID(), true);
    cache().getVersion(version.getID(), true);

    cached.setVersionNo(9);
    other.setVersionNo(9);
    version.setSize(12);
    otherVersion.setSize(12);
    cache().maybeStoreFiles(CDBFileList({cached, other}));
    cache().maybeStoreVersions({version, otherVersion});
    EXPECT_EQ(cache().getFile(cached.getID(), false).getVersionNo(), 9u);
    EXPECT_EQ(cache().getFile(other.getID(), false).getID(), 0u);
    EXPECT_EQ(cache().getVersion(version.getID(), false).getSize(), 12);
    EXPECT_EQ(cache().getVersion(otherVersion.getID(), false).getID(), 0u);

    cache().getVersion(otherVersion.getID(), true);
    cache().invalidateVersions({version.getID(), otherVersion.getID(), 4711});
    cache().invalidateFiles(CDBFileList({cached}));
    EXPECT_EQ(cache().getFillLevels().files.count, 0);
    EXPECT_EQ(cache().getFillLevels().versions.count, 0);
}

TEST_F(CGuiItemCacheTest, droppingASpaceKeepsEveryOtherSpace)
{
    for (unsigned int spaceID : {3u, 4u}) {
        const CDBFile folder = addFile(spaceID, QStringLiteral("/"), QStringLiteral("box"), folderFlags());
        addInbox(spaceID, QStringLiteral("/box"));
        const QByteArray resource = QByteArray("R") + QByteArray::number(spaceID);
        const CDBVersion version = addVersion(spaceID, folder.getID(), resource);
        cache().getVersion(version.getID(), true);
        EXPECT_FALSE(cache().getVersionsInPackage(resource, true).isEmpty());
        EXPECT_TRUE(cache().getInbox(CSpacePathKey(folder), true).isValid(true));
    }
    const CGuiItemCache::CFillLevels before = cache().getFillLevels();
    ASSERT_EQ(before.files.count, 2);
    ASSERT_EQ(before.versions.count, 2);
    ASSERT_EQ(before.inboxes.count, 2);
    ASSERT_EQ(before.packages.count, 2);

    cache().invalidateSpace(3);
    const CGuiItemCache::CFillLevels after = cache().getFillLevels();
    EXPECT_EQ(after.files.count, 1);
    EXPECT_EQ(after.versions.count, 1);
    EXPECT_EQ(after.inboxes.count, 1);
    EXPECT_EQ(after.packages.count, 1);
    EXPECT_EQ(cache().getVersionsInPackage("R4", false).size(), 1);
    EXPECT_TRUE(cache().getVersionsInPackage("R3", false).isEmpty());
}

TEST_F(CGuiItemCacheTest, whileTheProgramStopsOnlyWhatIsCachedByIDIsAnswered)
{
    const CDBFile file = addFile(3, QStringLiteral("/d/"), QStringLiteral("a.txt"));
    const CDBVersion version = addVersion(3, file.getID());
    const CDBFile uncached = addFile(3, QStringLiteral("/d/"), QStringLiteral("b.txt"));
    ASSERT_EQ(cache().getFile(file.getID(), true), file);
    ASSERT_EQ(cache().getVersion(version.getID(), true), version);
    CDBFile current = file;
    current.setCurrentVersionID(version.getID());

    CTask::setApplicationState(CTask::AS_GuiQuitting);
    CTestStatementTrace trace;
    EXPECT_EQ(cache().getFile(file.getID(), true), file);
    EXPECT_EQ(cache().getVersion(version.getID(), true), version);
    EXPECT_EQ(cache().getFile(uncached.getID(), true).getID(), 0u);
    EXPECT_EQ(cache().getRecentVersion(current, true).getID(), 0u);
    const CSpacePathKey key(3, CPath(QStringLiteral("/d/a.txt")), false);
    bool ok = true;
    EXPECT_TRUE(cache().getFiles(key, &ok).isEmpty());
    EXPECT_EQ(cache().getFile(key).getID(), 0u);
    EXPECT_TRUE(cache().getDirContent(CSpacePathKey(3, CPath(QStringLiteral("/d")), false)).isEmpty());
    EXPECT_TRUE(cache().getVersions(file.getID(), CDBVersionFlag::VF_All).isEmpty());
    EXPECT_TRUE(cache().getVersionsByIdList({version.getID()}).isEmpty());
    EXPECT_TRUE(trace.statements().isEmpty());
}

// Readers of folders, versions and inboxes beside writers that change rows
// inside transactions and refresh or drop the cached copies there: the lock
// order (database, then cache) keeps them all moving. A deadlock shows as
// the test's time-out.
TEST_F(CGuiItemCacheTest, readersAndWritersInTransactionsNeverDeadlock)
{
    const QList<CDBFile> files = addFiles(3, QStringLiteral("/box/"), 40);
    const CDBFile folder = addFile(3, QStringLiteral("/"), QStringLiteral("box"), folderFlags());
    const CDBInbox inbox = addInbox(3, QStringLiteral("/box"));
    for (const CDBFile& file : files.mid(0, 10))
        addVersion(3, file.getID(), "P");
    const CSpacePathKey folderKey(folder);

    std::atomic<int> failures{0};
    const auto reader = [&](int seed) {
        for (int round = 0; round < 40; ++round) {
            const int pick = (seed + round) % 10;
            bool ok = false;
            if (cache().getDirContent(folderKey, &ok).size() != 40 || !ok)
                ++failures;
            if (cache().getVersions(files.at(pick).getID(), CDBVersionFlag::VF_All, &ok).size() != 1 || !ok)
                ++failures;
            cache().invalidateInbox(folderKey);
            if (!cache().getInbox(folderKey, true).isValid(true))
                ++failures;
            cache().getVersionsInPackage("P", true);
            cache().getFilesByIDList({files.at(pick).getID(), files.at(pick + 20).getID()}, COptional<bool>());
        }
    };
    const auto writer = [&](int seed) {
        for (int round = 0; round < 40; ++round) {
            CDBFile file = cache().getFile(files.at((seed + round) % 40).getID(), true);
            CDBTransactionGuard transaction;
            if (!transaction.begin()) {
                ++failures;
                continue;
            }
            file.setVersionNo(file.getVersionNo() + 1);
            if (!file.commitDB())
                ++failures;
            cache().maybeStoreFile(file);
            cache().invalidateVersion(round);
            CDBInbox changed = inbox;
            changed.setDescription(QString::number(round));
            cache().maybeStoreInbox(changed, folder);
            cache().invalidateSpace(99);
            if (!transaction.commit())
                ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(i % 2 ? std::function<void(int)>(writer) : std::function<void(int)>(reader), i);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Every write reached the database and the cache alike.
    for (const CDBFile& file : files) {
        bool ok = false;
        const CDBFile stored = CDBFile::getEntryByID<unsigned int>(file.getID(), &ok);
        const CDBFile cached = cache().getFile(file.getID(), false);
        if (cached.getID() != 0)
            EXPECT_EQ(cached.getVersionNo(), stored.getVersionNo()) << qPrintable(file.getName());
    }
}
