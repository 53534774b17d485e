// The offline cache: where copies lie, making and removing them with their
// flags and total, the offline-available flags, the temporary pins and the
// downloads that stop being needed.
#include "CArchiveWorld.h"

#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "sync/COfflineArchiveManager.h"
#include "COfflineAvailableWorld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kOfflineVisible = 4;
constexpr quint32 kOfflineVirtual = 32;
constexpr quint32 kInvalidPathName = 64;
constexpr quint32 kVersionArchived = 4;
constexpr quint32 kPinned = 256;

struct CCancelled
{
    quint32 spaceID;
    QList<QByteArray> resources;
};

class OfflineArchiveTest : public ::testing::Test
{
protected:
    CArchiveWorld world;
    QList<CCancelled> cancelled;

    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        manager()->setTotalOfflineAvailableCacheSize(0);
        manager()->resetVersionsTemporaryPinned();
        COfflineArchiveManager::setCancelDownloadsHandler(
            [this](quint32 spaceID, const QList<QByteArray>& ids) { cancelled.append({spaceID, ids}); });
    }
    void TearDown() override { COfflineArchiveManager::setCancelDownloadsHandler(nullptr); }

    static COfflineArchiveManager* manager() { return COfflineArchiveManager::instance(); }

    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name, quint32 current,
                        quint32 currentInFS = 0)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, 3, 1, ?, 1.0e12, ?, ?, ?, ?, ?)"),
            {id, flags | kOfflineVisible, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(), path, name, current,
             currentInFS});
    }
    static bool addVersion(quint32 id, quint32 fileID, const QByteArray& resource, quint32 flags,
                           const QByteArray& globalID = QByteArray())
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, 3, ?, 1, 1000.0, 10, 1, ?, ?, ?, ?)"),
            {id, fileID, flags, QByteArray(16, 'f'), globalID.isEmpty() ? entryName(int(id)).toLatin1() : globalID,
             resource});
    }
    static CDBVersion version(quint32 id) { return CDBVersion::getEntryByID(id); }
    static quint32 fileFlags(quint32 id)
    {
        // Every row of these tests is visible; the tests compare the rest.
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_file WHERE ID = ?"), {id}).toUInt() &
               ~kOfflineVisible;
    }
    static QByteArray readFile(const CPath& path)
    {
        QFile file(path.absolutePathAndName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // A package holding the content of version `n`, as the cache gives it.
    QByteArray cachedPackage(int n, const QByteArray& content)
    {
        QByteArray id;
        QByteArray hash;
        if (!world.archive()->copyToArchive(nullptr, 3, world.source(QStringLiteral("s%1").arg(n), content),
                                            entryName(n), id, hash, true))
            return QByteArray();
        return id;
    }
};

TEST_F(OfflineArchiveTest, copiesLieUnderUpperCaseIDsAndMatchTheCachePattern)
{
    const QByteArray lower = entryName(7).toLower().toLatin1();
    const CPath file = manager()->getOfflineArchiveFile(3, lower, QStringLiteral("report.txt"), true);
    const QString upper = entryName(7).toUpper();
    EXPECT_EQ(file.absolutePathAndName(),
              CArchiveWorld::dataFolder() + QStringLiteral("/offlineCache/") +
                  QString::fromLatin1(CArchiveWorld::kSpaceGlobalID) + QLatin1Char('/') + upper.left(2) +
                  QLatin1Char('/') + upper + QStringLiteral("/report.txt"));
    EXPECT_TRUE(QFileInfo(file.absolutePath()).isDir()) << "create makes the version's folder";
    EXPECT_TRUE(QRegularExpression(COfflineArchiveManager::offlineCopyPattern())
                    .match(file.absolutePathAndName())
                    .hasMatch());
}

TEST_F(OfflineArchiveTest, namesAndIDsThatAreNotOneComponentNeverBecomePaths)
{
    struct Case
    {
        QByteArray globalID;
        QString name;
    };
    const QByteArray good = entryName(1).toLatin1();
    const Case cases[] = {
        {good, QString()},
        {good, QStringLiteral(".")},
        {good, QStringLiteral("..")},
        {good, QStringLiteral("../../escape")},
        {good, QStringLiteral("a\\b")},
        {good, QStringLiteral("bell\x07")},
        {QByteArray("../../") + QByteArray(26, 'A'), QStringLiteral("x")},
        {QByteArray(31, 'A') + '.', QStringLiteral("x")},
        {QByteArray(33, 'A'), QStringLiteral("x")},
    };
    ASSERT_TRUE(addFile(1, 0, QStringLiteral("/"), QStringLiteral("x"), 1));
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_TRUE(manager()->getOfflineArchiveFile(3, c.globalID, c.name, true).isEmpty())
            << c.globalID.constData() << " " << c.name.toStdString();
        CDBVersion v;
        v.setID(1);
        v.setSpaceID(3);
        v.setFileID(1);
        v.setGlobalID(c.globalID);
        v.setResourceID(resourceID('R'));
        EXPECT_FALSE(manager()->removeFile(v, c.name)) << c.name.toStdString();
        EXPECT_GE(log.withTag(QStringLiteral("[Critical]")).size(), 1) << c.name.toStdString();
    }
    // Nothing appeared outside the cache.
    EXPECT_FALSE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/escape")));
}

TEST_F(OfflineArchiveTest, copyIsMadeOnceAndCountedOnce)
{
    const QByteArray package = cachedPackage(1, "offline content");
    ASSERT_FALSE(package.isEmpty());
    ASSERT_TRUE(addFile(1, kOfflineAvailable, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addVersion(1, 1, package, kVersionArchived));
    QSignalSpy changed(manager(), &COfflineArchiveManager::versionOfflineArchivedChanged);

    CDBVersion v = version(1);
    ASSERT_TRUE(manager()->copyOfflineArchivedIfAvailable(v, QStringLiteral("a.txt")));
    const CPath copy = manager()->getOfflineArchiveFile(v, QStringLiteral("a.txt"), false);
    EXPECT_EQ(readFile(copy), QByteArray("offline content"));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kVersionArchived | kOfflineArchived);
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 10);
    EXPECT_EQ(changed.count(), 1);

    // Flagged and present: nothing is written or added.
    v = version(1);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 5 WHERE ID = 1")));
    EXPECT_TRUE(manager()->copyOfflineArchivedIfAvailable(v, QStringLiteral("a.txt")));
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 10);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 1")).toDouble(), 5.0)
        << "the row was not written back";

    // Flagged, file gone, package cached: copied again, not counted again.
    ASSERT_TRUE(QFile::remove(copy.absolutePathAndName()));
    v = version(1);
    EXPECT_TRUE(manager()->copyOfflineArchivedIfAvailable(v, QStringLiteral("a.txt")));
    EXPECT_EQ(readFile(copy), QByteArray("offline content"));
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 10);
}

TEST_F(OfflineArchiveTest, neitherCopyNorPackageWritesNothing)
{
    ASSERT_TRUE(addFile(1, kOfflineAvailable, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addVersion(1, 1, resourceID('N'), 0));
    CDBVersion v = version(1);
    EXPECT_TRUE(manager()->copyOfflineArchivedIfAvailable(v, QStringLiteral("a.txt")));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), 0u);
    EXPECT_FALSE(QFileInfo::exists(manager()->getOfflineArchivePath(v, false).absolutePathAndName()));
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 0);
}

TEST_F(OfflineArchiveTest, removingTheLastCopyRemovesTheVersionFolderAndTotalStaysAtZero)
{
    const QByteArray package = cachedPackage(1, "x");
    ASSERT_TRUE(addFile(1, kOfflineAvailable, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addVersion(1, 1, package, kVersionArchived));
    CDBVersion v = version(1);
    ASSERT_TRUE(manager()->copyOfflineArchivedIfAvailable(v, QStringLiteral("a.txt")));
    const QString folder = manager()->getOfflineArchivePath(v, false).absolutePathAndName();
    ASSERT_TRUE(QFileInfo(folder).isDir());

    manager()->setTotalOfflineAvailableCacheSize(4);
    EXPECT_TRUE(manager()->removeOfflineArchived(v, QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo(folder).dir().exists()) << "the two upper folders stay";
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kVersionArchived);
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 0);
    manager()->decTotalOfflineAvailableCacheSize(100);
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 0);

    // An absent copy still takes an empty version folder with it.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(manager()->removeFile(v, QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(OfflinePackageRule, decidesWhetherAPackageIsNeeded)
{
    struct Case
    {
        const char* what;
        unsigned int spaceFlags;
        unsigned int versionID;
        unsigned int current;
        unsigned int inFS;
        quint32 fileFlags;
        quint32 versionFlags;
        bool required;
    };
    const Case cases[] = {
        {"trashed file", 1, 5, 5, 0, kTrashed | kOfflineAvailable, kVersionOffline, false},
        {"deleted version", 1, 5, 5, 0, kOfflineAvailable, 1 | kVersionOffline, false},
        {"not offline, not wanted", 0, 5, 5, 0, 0, 0, false},
        {"not offline, version wanted", 0, 5, 5, 0, 0, kVersionOffline, true},
        {"not offline, pinned", 0, 5, 5, 0, 0, kPinned, true},
        {"wanted but already offline archived", 0, 5, 5, 0, 0, kVersionOffline | kOfflineArchived, false},
        {"offline file, older version", 0, 4, 5, 0, kOfflineAvailable, 0, false},
        {"offline file, current not on disk", 0, 5, 5, 4, kOfflineAvailable, 0, true},
        {"offline Space, current not on disk", 1, 5, 5, 0, 0, 0, true},
        {"current already on disk", 0, 5, 5, 5, kOfflineAvailable, 0, false},
        {"current on disk but wanted itself", 0, 5, 5, 5, kOfflineAvailable, kVersionOffline, true},
        {"invalid path name", 0, 5, 5, 0, kOfflineAvailable | kInvalidPathName, 0, false},
        {"virtual", 0, 5, 5, 0, kOfflineAvailable | kOfflineVirtual, 0, false},
        {"virtual but wanted", 0, 5, 5, 0, kOfflineAvailable | kOfflineVirtual, kPinned, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(COfflineArchiveManager::checkPackageRequired(
                      c.spaceFlags, c.versionID, c.current, c.inFS, CDBFileFlag::Flags(QFlag(int(c.fileFlags))),
                      CDBVersionFlag::Flags(QFlag(int(c.versionFlags)))),
                  c.required)
            << c.what;
}

TEST_F(OfflineArchiveTest, pinsCountHoldersAndClearStaleFlags)
{
    ASSERT_TRUE(addFile(1, 0, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addVersion(1, 1, resourceID('P'), 0));
    ASSERT_TRUE(addVersion(2, 1, resourceID('Q'), kPinned));
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned({1}, CDBVersionFlag::TPH_LocalAPI, true, true));
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned({1}, CDBVersionFlag::TPH_FileExport, true, true));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kPinned);
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned({1}, CDBVersionFlag::TPH_LocalAPI, false, true));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), kPinned) << "the export still holds it";
    EXPECT_TRUE(cancelled.isEmpty());
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned({1}, CDBVersionFlag::TPH_FileExport, false, true));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), 0u);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0].resources, QList<QByteArray>{resourceID('P')});

    // Nobody holds version 2: unpinning clears the stale flag.
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned({2}, CDBVersionFlag::TPH_LocalAPI, false, false));
    EXPECT_EQ(CArchiveWorld::versionFlags(2), 0u);

    CLogCapture log;
    EXPECT_FALSE(manager()->setVersionsTemporaryPinned({}, CDBVersionFlag::TPH_LocalAPI, true, false));
    EXPECT_EQ(log.assertions("!versionIDs.isEmpty()"), 1);
}

TEST_F(OfflineArchiveTest, longPinListsAreHandledWholeAndUnchangedRowsNotSignalled)
{
    ASSERT_TRUE(addFile(1, 0, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    QList<unsigned int> ids;
    for (quint32 id = 1; id <= 1001; ++id) {
        ASSERT_TRUE(addVersion(id, 1, resourceID('P'), id == 1001 ? kPinned : 0));
        ids.append(id);
    }
    QSignalSpy changed(manager(), &COfflineArchiveManager::versionEntryChanged);
    ASSERT_TRUE(manager()->setVersionsTemporaryPinned(ids, CDBVersionFlag::TPH_LocalAPI, true, false));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE Flags = 256")).toInt(), 1001);
    EXPECT_EQ(changed.count(), 1000) << "version 1001 was pinned already";
    EXPECT_EQ(manager()->getTemporaryPinHolders(1001), unsigned(CDBVersionFlag::TPH_LocalAPI));
    ASSERT_TRUE(manager()->resetVersionsTemporaryPinned());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE Flags = 256")).toInt(), 0);
    EXPECT_EQ(manager()->getTemporaryPinHolders(1001), 0u);
}

TEST_F(OfflineArchiveTest, folderFlagsItselfAndChildrenButNeverTheRoot)
{
    ASSERT_TRUE(addFile(1, kDirectory, QStringLiteral(""), QStringLiteral("/"), 0));
    ASSERT_TRUE(addFile(2, kDirectory, QStringLiteral("/"), QStringLiteral("docs"), 0));
    ASSERT_TRUE(addFile(3, 0, QStringLiteral("/docs/"), QStringLiteral("a.txt"), 0));
    ASSERT_TRUE(addFile(4, kDirectory, QStringLiteral("/docs/"), QStringLiteral("sub"), 0));
    ASSERT_TRUE(addFile(5, 0, QStringLiteral("/docs/sub/"), QStringLiteral("deep.txt"), 0));

    ASSERT_TRUE(manager()->setOfflineFileAccess(2, true, false, true));
    EXPECT_EQ(fileFlags(2), kDirectory | kOfflineAvailable);
    EXPECT_EQ(fileFlags(3), kOfflineAvailable);
    EXPECT_EQ(fileFlags(4), kDirectory | kOfflineAvailable);
    EXPECT_EQ(fileFlags(5), 0u) << "not recursive";

    ASSERT_TRUE(manager()->setOfflineFileAccess(1, true, true, true));
    EXPECT_EQ(fileFlags(1), kDirectory) << "the Space's root is never flagged";
    EXPECT_EQ(fileFlags(5), kOfflineAvailable);

    // A plain file already in the asked state changes nothing.
    EXPECT_FALSE(manager()->setOfflineFileAccess(5, true, false, true));
}

TEST_F(OfflineArchiveTest, unofflineCancelsASharedDownloadOnlyWhenNoOtherFileNeedsIt)
{
    // Both files' current versions lie in the same package.
    ASSERT_TRUE(addFile(1, kOfflineAvailable, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addFile(2, kOfflineAvailable, QStringLiteral("/"), QStringLiteral("b.txt"), 2));
    ASSERT_TRUE(addVersion(1, 1, resourceID('S'), kVersionOffline));
    ASSERT_TRUE(addVersion(2, 2, resourceID('S'), 0));

    ASSERT_TRUE(manager()->setOfflineFileAccess(1, false, false, true));
    EXPECT_EQ(fileFlags(1), 0u);
    EXPECT_EQ(CArchiveWorld::versionFlags(1), 0u) << "the version's own wish goes with the file's";
    EXPECT_TRUE(cancelled.isEmpty()) << "b.txt still needs the package";
    EXPECT_EQ(fileFlags(2), kOfflineAvailable);

    ASSERT_TRUE(manager()->setOfflineFileAccess(2, false, false, true));
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(cancelled[0].spaceID, 3u);
    EXPECT_EQ(cancelled[0].resources, QList<QByteArray>{resourceID('S')});
}

TEST_F(OfflineArchiveTest, versionWishCancelsOnlyWhenTheResourceIsFree)
{
    ASSERT_TRUE(addFile(1, 0, QStringLiteral("/"), QStringLiteral("a.txt"), 9));
    ASSERT_TRUE(addVersion(1, 1, resourceID('V'), kVersionOffline));
    ASSERT_TRUE(addVersion(2, 1, resourceID('V'), kPinned));
    QSignalSpy changed(manager(), &COfflineArchiveManager::versionEntryChanged);
    ASSERT_TRUE(manager()->setOfflineFileVersionAccess(1u, false, true));
    EXPECT_EQ(CArchiveWorld::versionFlags(1), 0u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(cancelled.isEmpty()) << "version 2 is pinned";
    // Unchanged: true, no write, no signal.
    EXPECT_TRUE(manager()->setOfflineFileVersionAccess(1u, false, true));
    EXPECT_EQ(changed.count(), 1);
    CLogCapture log;
    EXPECT_FALSE(manager()->setOfflineFileVersionAccess(77u, true, true));
    EXPECT_EQ(log.assertions("ok"), 1);
}

TEST_F(OfflineArchiveTest, totalIsLoadedFromTheRowsOnceAndChangesReachTheSwitchBoard)
{
    ASSERT_TRUE(addFile(1, 0, QStringLiteral("/"), QStringLiteral("a.txt"), 1));
    ASSERT_TRUE(addVersion(1, 1, resourceID('A'), kOfflineArchived));
    ASSERT_TRUE(addVersion(2, 1, resourceID('B'), kOfflineArchived | 1));
    ASSERT_TRUE(addVersion(3, 1, resourceID('C'), kVersionArchived));
    ASSERT_TRUE(manager()->refreshTotalOfflineAvailableCacheSize(true));
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 10) << "deleted versions do not count";
    manager()->incTotalOfflineAvailableCacheSize(5);
    EXPECT_TRUE(manager()->refreshTotalOfflineAvailableCacheSize(false)) << "known: not read again";
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 15);
    CLogCapture log;
    manager()->incTotalOfflineAvailableCacheSize(-1);
    EXPECT_EQ(log.assertions("(size >= 0)"), 1);
    EXPECT_EQ(manager()->getTotalOfflineAvailableCacheSize(), 15);

    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::versionOfflineArchivedChanged);
    manager()->signalVersionOfflineArchivedChanged(version(1));
    ASSERT_TRUE(relayed.count() == 1 || relayed.wait(5000));
    EXPECT_EQ(relayed.at(0).at(0).value<CDBVersion>().getID(), 1u);
}

} // namespace
