#include "CatalogueTestSupport.h"

#include "db/CDBFlags.h"
#include "db/CDBPackage.h"
#include "db/CDBTransactionGuard.h"
#include "support/CTestStatementTrace.h"

namespace {

class CDBAPIPackagesTest : public CCatalogueTest
{
protected:
    static unsigned int addPackage(unsigned int space, const QByteArray& resourceID, CVersionCache::Status status,
                                   long long size, QVariantMap more = QVariantMap())
    {
        more.insert(QStringLiteral("SpaceID"), space);
        more.insert(QStringLiteral("ResourceID"), resourceID);
        more.insert(QStringLiteral("Status"), int(status));
        more.insert(QStringLiteral("Size"), static_cast<qlonglong>(size));
        return insertRow(QStringLiteral("tbl_package"), more);
    }
    static QVariant packageValue(const QByteArray& resourceID, const QString& column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM tbl_package WHERE ResourceID = x'%2'")
                          .arg(column, QString::fromLatin1(resourceID.toHex())));
    }
};

} // namespace

TEST_F(CDBAPIPackagesTest, totalsSplitIntoCleanableAndNot)
{
    CDBAPI api;
    long long total = -1, cleanable = -1, kept = -1;
    EXPECT_TRUE(api.getPackageTotal(total));
    EXPECT_TRUE(api.getCleanablePackageTotal(cleanable));
    EXPECT_TRUE(api.getNonCleanablePackageTotal(kept));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(cleanable, 0);
    EXPECT_EQ(kept, 0);

    long long size = 1;
    for (int status = CVersionCache::S_UNUSED; status <= CVersionCache::S_ON_SERVER; ++status) {
        ASSERT_NE(addPackage(3, QByteArray::number(status), CVersionCache::Status(status), size), 0u);
        size *= 2;
    }
    ASSERT_TRUE(api.getPackageTotal(total));
    ASSERT_TRUE(api.getCleanablePackageTotal(cleanable));
    ASSERT_TRUE(api.getNonCleanablePackageTotal(kept));
    EXPECT_EQ(total, 255);        // all but S_ON_SERVER (256)
    EXPECT_EQ(kept, 32 + 128);    // S_NEW and S_OFFLINE_AVAILABLE
    EXPECT_EQ(cleanable + kept, total);
}

TEST_F(CDBAPIPackagesTest, statusChangesStampTheTime)
{
    addPackage(3, "ab", CVersionCache::S_NEW, 10);
    addPackage(3, "cd", CVersionCache::S_UPLOADED, 10);
    addPackage(4, "ef", CVersionCache::S_NEW, 10);
    CDBAPI api;
    int rows = -1;
    EXPECT_TRUE(api.updatePackageStatus("ab", CVersionCache::S_OLD_OR_TRASHED, &rows));
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(packageValue("ab", QStringLiteral("StatusUpdateTime")).toDouble(), double(nowMs()));
    EXPECT_FALSE(api.updatePackageStatus("zz", CVersionCache::S_NEW, &rows));
    EXPECT_EQ(rows, 0);

    EXPECT_TRUE(api.updatePackageStatusForRestore(4, &rows));
    EXPECT_EQ(packageValue("ef", QStringLiteral("Status")).toInt(), int(CVersionCache::S_UPLOADED));
    EXPECT_EQ(packageValue("ab", QStringLiteral("Status")).toInt(), int(CVersionCache::S_OLD_OR_TRASHED));

    CLogCapture log;
    EXPECT_TRUE(api.updatePackage("cd", CVersionCache::S_DOWNLOADED, 77, nullptr));
    EXPECT_FALSE(asserted(log, QStringLiteral("S_DOWNLOADED")));
    EXPECT_TRUE(api.updatePackage("cd", CVersionCache::S_NEW, 0, nullptr));
    EXPECT_TRUE(asserted(log, QStringLiteral("((status == CVersionCache::S_DOWNLOADED) && (size > 0))")));
    EXPECT_EQ(packageValue("cd", QStringLiteral("Size")).toInt(), 0);

    setNow(QDateTime::fromMSecsSinceEpoch(nowMs() + 5000, Qt::UTC));
    EXPECT_TRUE(api.updatePackageErrorStatusByResourceID("ab", CVersionCache::ES_DecryptionFailed));
    const double stamped = packageValue("ab", QStringLiteral("StatusUpdateTime")).toDouble();
    EXPECT_EQ(stamped, double(nowMs()));
    setNow(QDateTime::fromMSecsSinceEpoch(nowMs() + 5000, Qt::UTC));
    EXPECT_TRUE(api.updatePackageErrorStatusByResourceID("ab", CVersionCache::ES_DecryptionFailed));
    EXPECT_EQ(packageValue("ab", QStringLiteral("StatusUpdateTime")).toDouble(), stamped);
    EXPECT_EQ(firstColumn(api.getPackagesWithError()).size(), 1);
    EXPECT_TRUE(api.updatePackageErrorStatusBySpaceID(3, CVersionCache::ES_None));
    EXPECT_FALSE(api.getPackagesWithError().next());
}

TEST_F(CDBAPIPackagesTest, accessTimeMovesAtMostOnceAMinute)
{
    const double t = double(nowMs());
    addPackage(3, "recent", CVersionCache::S_DOWNLOADED, 1, {{"AccessTime", t - 30000.0}});
    addPackage(3, "old", CVersionCache::S_DOWNLOADED, 1, {{"AccessTime", t - 61000.0}});
    CDBAPI api;
    EXPECT_TRUE(api.updatePackageAccessTime("recent"));
    EXPECT_EQ(changes(), 0);
    EXPECT_EQ(packageValue("recent", QStringLiteral("AccessTime")).toDouble(), t - 30000.0);
    EXPECT_TRUE(api.updatePackageAccessTime("old"));
    EXPECT_EQ(packageValue("old", QStringLiteral("AccessTime")).toDouble(), t);
}

TEST_F(CDBAPIPackagesTest, statusUpdateTimesCommitInBatches)
{
    QList<unsigned int> ids;
    {
        CDBTransactionGuard setup;
        ASSERT_TRUE(setup.begin());
        for (int i = 0; i < 1200; ++i)
            ids.append(addPackage(3, QByteArray::number(i), CVersionCache::S_NEW, 1));
        ASSERT_TRUE(setup.commit());
    }
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_package SET StatusUpdateTime = 1e15 WHERE ID = %1").arg(ids.at(5))));
    CTestStatementTrace trace;
    EXPECT_TRUE(CDBAPI().updatePackageStatusUpdateTime(ids));
    EXPECT_EQ(trace.startingWith(QStringLiteral("COMMIT")).size(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_package WHERE StatusUpdateTime = %1").arg(nowMs())).toInt(), 1199);

    CLogCapture log;
    EXPECT_TRUE(CDBAPI().updatePackageStatusUpdateTime({}));
    EXPECT_TRUE(asserted(log, QStringLiteral("!ids.isEmpty()")));
}

TEST_F(CDBAPIPackagesTest, cleanupCheckPagesThroughBothParts)
{
    const double old = 1000.0;
    const double recent = double(nowMs());
    QList<unsigned int> expected;
    for (int i = 0; i < 12; ++i) {
        const CVersionCache::Status status = CVersionCache::Status(i % 9);
        const bool accessedLongAgo = i % 2 == 0;
        const unsigned int id = addPackage(3, QByteArray::number(i), status, 1,
                                           {{"StatusUpdateTime", old}, {"AccessTime", accessedLongAgo ? old : recent}});
        const bool examined = status <= CVersionCache::S_META || status == CVersionCache::S_OFFLINE_AVAILABLE ||
                              ((status == CVersionCache::S_UPLOADED || status == CVersionCache::S_DOWNLOADED) &&
                               accessedLongAgo);
        if (examined)
            expected.append(id);
    }
    const QDateTime limit = QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC);
    CDBAPI api;
    EXPECT_EQ(firstColumn(api.getPackagesForCleanupCheck(limit, limit, CDBGlobal::LIMIT_None, 0)), expected);
    CDBQuery page = api.getPackagesForCleanupCheck(limit, limit, CDBGlobal::LIMIT_1000, expected.at(2));
    EXPECT_EQ(boundValues(page), QVariantList({5000.0, expected.at(2), 5000.0, 5000.0, expected.at(2), 1000}));
    EXPECT_EQ(firstColumn(page), expected.mid(3));

    // A bad row among good ones leaves the good ones.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_package SET SpaceID = 0 WHERE ID = %1").arg(expected.at(1))));
    bool ok = false;
    const QList<CDBPackage> packages =
        CDBPackage::getPackagesForCleanupCheck(limit, limit, CDBGlobal::LIMIT_1000, 0, &ok);
    EXPECT_TRUE(ok);
    QList<unsigned int> loaded;
    for (const CDBPackage& package : packages)
        loaded.append(package.getID());
    QList<unsigned int> good = expected;
    good.removeAt(1);
    EXPECT_EQ(loaded, good);
}

TEST_F(CDBAPIPackagesTest, blobsInUseAndToDownload)
{
    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    addVersion(3, file, 0, {{"ResourceID", QByteArray("onServer")}, {"Size", 30}});
    addVersion(3, file, 0, {{"ResourceID", QByteArray("cached")}, {"Size", 20}});
    addVersion(3, file, 0, {{"ResourceID", QByteArray("noPackage")}, {"Size", 10}});
    addVersion(3, file, CDBVersionFlag::Deleted, {{"ResourceID", QByteArray("gone")}});
    addPackage(3, "onServer", CVersionCache::S_ON_SERVER, 30);
    addPackage(3, "cached", CVersionCache::S_DOWNLOADED, 20);
    insertRow(QStringLiteral("tbl_snapshot"),
              {{"SpaceID", 3}, {"DatabaseVersion", 51}, {"SnapshotPhase", 3}, {"CreateTime", 1.0},
               {"GlobalID", QByteArray("s")}, {"ResourceID", QByteArray("cached")}, {"CreatorGlobalID", QByteArray("c")},
               {"KernelVersion", QByteArray("k")}, {"SpaceLogPosition", QByteArray("p")}});

    CDBAPI api;
    CDBQuery download = api.getResourceIDsForDownload(3, QString(), CDBFile::FC_None,
                                                      CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeleted, true),
                                                      CDBVersion::NoCondition);
    QList<QByteArray> ids;
    while (download.next())
        ids.append(download.valueAsByteArray(QStringLiteral("ResourceID")));
    EXPECT_EQ(ids, QList<QByteArray>({"noPackage", "onServer"}));

    unsigned int count = 0;
    QSet<QByteArray> inUse;
    EXPECT_TRUE(api.getBlobsInUse(3, count, &inUse));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(inUse, QSet<QByteArray>({"onServer", "cached", "noPackage"}));
    EXPECT_TRUE(api.hasNonDeletedVersionsInPackage("cached"));
    EXPECT_FALSE(api.hasNonDeletedVersionsInPackage("gone"));
    EXPECT_EQ(api.getResourceIDsBySpaceID(3), QSet<QByteArray>({"onServer", "cached"}));
    EXPECT_TRUE(api.deletePackages(3));
    EXPECT_TRUE(api.isEmpty(QStringLiteral("tbl_package")));
}

TEST_F(CDBAPIPackagesTest, transferQueuesAreDelayedAndListed)
{
    auto upload = [](unsigned int space, int type, int flags, const QByteArray& gid) {
        return insertRow(QStringLiteral("tbl_transferout"), {{"SpaceID", space}, {"Type", type}, {"Flags", flags},
                                                             {"BlobMD5", QByteArray("m")}, {"GlobalID", gid}});
    };
    const unsigned int blob = upload(3, 1, 0, "b1");
    const unsigned int message = upload(3, 2, 0, "m1");
    const unsigned int publish = upload(3, 5, 2, "p1");
    const unsigned int otherSpace = upload(4, 1, 0, "b2");
    insertRow(QStringLiteral("tbl_transferload"), {{"SpaceID", 3}, {"Flags", 0}, {"ResourceID", QByteArray("r0")}});
    insertRow(QStringLiteral("tbl_transferload"), {{"SpaceID", 3}, {"Flags", 1}, {"ResourceID", QByteArray("r1")}});

    CDBAPI api;
    EXPECT_TRUE(api.delayTransferOutBlobs({3}, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_transferout WHERE ID = %1").arg(publish)).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_transferout WHERE ID = %1").arg(message)).toInt(), 0);
    EXPECT_EQ(api.getDelayedResourceIDs({3, 4}, true), (QList<QPair<unsigned int, unsigned int>>{{3, blob}}));
    EXPECT_EQ(api.getDelayedResourceIDs({3, 4}, false), (QList<QPair<unsigned int, unsigned int>>{{4, otherSpace}}));
    EXPECT_TRUE(api.delayTransferOutBlobs({}, false));
    EXPECT_TRUE(api.delayTransferOutBlobs({3}, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_transferout WHERE ID = %1").arg(publish)).toInt(), 2);

    EXPECT_TRUE(api.userDelayTransferBlobs({3}, CTransferTypes::Download, true));
    const auto paused = api.getUserDelayedBlobs({3}, CTransferTypes::Download, true);
    ASSERT_EQ(paused.size(), 2);
    EXPECT_TRUE(api.userDelayTransferBlobs({3}, CTransferTypes::Download, false));
    // A download whose flags are 0 is no valid combination and is not listed.
    const auto running = api.getUserDelayedBlobs({3}, CTransferTypes::Download, false);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running.first().second.toByteArray(), QByteArray("r1"));
    EXPECT_EQ(api.getUserDelayedBlobs({3}, CTransferTypes::Upload, false).size(), 1);

    EXPECT_EQ(firstColumn(api.getAllTransferResources({3}, {}, false, true)), QList<unsigned int>({blob, message, publish}));
    EXPECT_EQ(firstColumn(api.getAllTransferResources({3}, {CTransferTypes::DB_TRANSFEROUT_MESSAGE}, false, true)),
              QList<unsigned int>({message}));
    CLogCapture log;
    EXPECT_FALSE(api.getAllTransferResources({3}, {CTransferTypes::DB_TRANSFEROUT_BLOB, CTransferTypes::DB_TRANSFEROUT_MESSAGE},
                                             true, true)
                     .next());
    EXPECT_TRUE(asserted(log, QStringLiteral("includeVersionCount")));

    EXPECT_FALSE(api.listDuplicateBlobsInTransferOut(false).next());
    const unsigned int again = upload(3, 1, 0, "b1");
    EXPECT_EQ(firstColumn(api.listDuplicateBlobsInTransferOut(false)), QList<unsigned int>({blob, again}));
    EXPECT_TRUE(api.deleteTransferTables(3));
    EXPECT_EQ(count(QStringLiteral("tbl_transferout")), 1);
    EXPECT_EQ(count(QStringLiteral("tbl_transferload")), 0);
}
