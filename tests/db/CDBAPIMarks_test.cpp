#include "CatalogueTestSupport.h"

#include "db/CDBFlags.h"

namespace {

class CDBAPIMarksTest : public CCatalogueTest
{
protected:
    static unsigned int flagsOf(const QString& table, unsigned int id)
    {
        return scalar(QStringLiteral("SELECT Flags FROM %1 WHERE ID = %2").arg(table).arg(id)).toUInt();
    }
};

} // namespace

TEST_F(CDBAPIMarksTest, countsAndSizesOfASpace)
{
    CDBAPI api;
    unsigned long long count = 99, size = 99;
    EXPECT_TRUE(api.getFileCountAndSize(3, count, size));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(size, 0u);

    const unsigned int a = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    const unsigned int b = addFile(3, QStringLiteral("/"), QStringLiteral("b"), VisibleFile);
    const unsigned int t = addFile(3, QStringLiteral("/"), QStringLiteral("t"), TrashedFile);
    addVersion(3, a, 0, {{"Size", 10}});
    const unsigned int local = addVersion(3, a, 0, {{"Size", 20}});
    addVersion(3, a, CDBVersionFlag::Deleted, {{"Size", 1000}});
    addVersion(3, b, 0, {{"Size", 5}});
    addVersion(3, t, 0, {{"Size", 7}});
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = %1 WHERE ID = %2").arg(local).arg(a)));

    EXPECT_TRUE(api.getFileCountAndSize(3, count, size));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(size, 35u);
    EXPECT_TRUE(api.getLocalFileCountAndSize(3, count, size));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, 20u);
    EXPECT_TRUE(api.getTrashedFileCountAndSize(3, count, size));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(size, 7u);

    unsigned int versions = 0;
    EXPECT_TRUE(api.getFileVersionCount(a, versions));
    EXPECT_EQ(versions, 3u);
    CDBQuery perFile = api.getVersionCountForAllFiles({3});
    EXPECT_TRUE(perFile.getStatement().contains(QStringLiteral("WHERE SpaceID IN(3)")));
    EXPECT_EQ(firstColumn(perFile), QList<unsigned int>({a, b, t}));
    addVersion(4, addFile(4, QStringLiteral("/"), QStringLiteral("x"), VisibleFile), 0);
    EXPECT_EQ(firstColumn(api.getVersionCountForAllFiles({})).size(), 4);

    EXPECT_TRUE(api.hasMatchingFileFlags(3, QString()));
    EXPECT_FALSE(api.hasMatchingFileFlags(5, QString()));
    EXPECT_FALSE(api.hasMatchingFileFlags(3, CDBFileFlag().getFlagFilter(CDBFileFlag::FF_Directories, true)));
}

TEST_F(CDBAPIMarksTest, offlineMarksChangeOnlyWhatDiffers)
{
    const unsigned int folder = addFile(3, QStringLiteral("/"), QStringLiteral("d"), VisibleFolder);
    const unsigned int file = addFile(3, QStringLiteral("/d/"), QStringLiteral("f"), VisibleFile,
                                      {{"CurrentVersionIDInFS", 1}});
    CDBAPI api;
    EXPECT_TRUE(api.setCurrentInFSOfflineAvailable(3));
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_file"), file), VisibleFile | CDBFileFlag::OfflineAvailable);
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_file"), folder), VisibleFolder);
    EXPECT_TRUE(api.setFilesOfflineAvailable(3, true));
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_file"), folder), VisibleFolder | CDBFileFlag::OfflineAvailable);
    EXPECT_TRUE(api.setFilesOfflineAvailable(3, true));
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(api.setFilesOfflineAvailable(3, false));
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_file"), file), VisibleFile);

    const unsigned int v = addVersion(3, file, CDBVersionFlag::Received | CDBVersionFlag::TemporaryPinned,
                                      {{"ResourceID", QByteArray("r")}});
    EXPECT_TRUE(api.setVersionArchivedByResource("r", true));
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_version"), v), unsigned(CDBVersionFlag::Archived | CDBVersionFlag::TemporaryPinned));
    setNow(QDateTime::fromMSecsSinceEpoch(nowMs() + 1000, Qt::UTC));
    EXPECT_TRUE(api.setVersionArchivedByResource("r", false));
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_version"), v), unsigned(CDBVersionFlag::TemporaryPinned));
    EXPECT_EQ(scalar(QStringLiteral("SELECT ArchiveTime FROM tbl_version WHERE ID = %1").arg(v)).toDouble(), double(nowMs()));

    EXPECT_TRUE(api.setVersionOfflineAvailableByFileID(file, true));
    EXPECT_TRUE(exec(QStringLiteral("UPDATE tbl_version SET Flags = Flags | 64")));
    EXPECT_TRUE(api.resetVersionsOfflineAvailableAndOfflineArchived(3));
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_version"), v), unsigned(CDBVersionFlag::TemporaryPinned));
    EXPECT_TRUE(api.resetVersionsTemporaryPinned());
    EXPECT_EQ(flagsOf(QStringLiteral("tbl_version"), v), 0u);

    EXPECT_TRUE(api.setFileCurrentVersionID(file, v));
    EXPECT_EQ(scalar(QStringLiteral("SELECT CurrentVersionID FROM tbl_file WHERE ID = %1").arg(file)).toUInt(), v);
}

TEST_F(CDBAPIMarksTest, openTimesFollowReadConfirmations)
{
    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    const unsigned int unopened = addVersion(3, file, 0);
    const unsigned int opened = addVersion(3, file, 0, {{"OpenTime", 500.0}});
    const unsigned int late = addVersion(3, file, 0, {{"OpenTime", 5000.0}});
    addVersion(4, addFile(4, QStringLiteral("/"), QStringLiteral("x"), VisibleFile), 0, {{"OpenTime", 9.0}});
    auto confirm = [](unsigned int version, unsigned int user, double time) {
        return insertRow(QStringLiteral("tbl_readconfirmation"),
                         {{"SpaceID", 3}, {"VersionID", version}, {"UserID", user}, {"ConfirmationTime", time}});
    };
    confirm(unopened, 7, 111.0);
    confirm(opened, 7, 222.0);
    confirm(unopened, 9, 333.0);

    CDBAPI api;
    QSet<unsigned int> changed;
    EXPECT_TRUE(api.updateVersionOpenTimesForLocalUser(3, {7}, changed));
    EXPECT_EQ(changed, QSet<unsigned int>({unopened}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = %1").arg(unopened)).toDouble(), 111.0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = %1").arg(opened)).toDouble(), 500.0);

    EXPECT_TRUE(api.resetVersionOpenTimes(3, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), true, changed));
    EXPECT_EQ(changed, QSet<unsigned int>({unopened, opened}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = %1").arg(late)).toDouble(), 5000.0);

    EXPECT_TRUE(api.resetVersionOpenTimes(3, QDateTime(), false, changed));
    EXPECT_EQ(changed, QSet<unsigned int>({unopened, opened, late}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT SUM(OpenTime) FROM tbl_version WHERE SpaceID = 3")).toDouble(), 0.0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE SpaceID = 4")).toDouble(), 9.0);

    const QMap<unsigned int, double> added = api.getFileAddedTimes({file, 999});
    EXPECT_EQ(added.keys(), QList<unsigned int>({file}));
}
