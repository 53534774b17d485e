#include "CatalogueTestSupport.h"

#include "db/CDBPackage.h"

namespace {

class CDBPackageTest : public CCatalogueTest
{
protected:
    static CDBPackage package(CVersionCache::Status status)
    {
        CDBPackage p;
        p.setSpaceID(3);
        p.setResourceID("ab");
        p.setStatus(status);
        p.setSize(12);
        return p;
    }
};

} // namespace

TEST_F(CDBPackageTest, onlyNewDownloadedOrServerPackagesAreInserted)
{
    CLogCapture log;
    CDBPackage uploaded = package(CVersionCache::S_UPLOADED);
    EXPECT_FALSE(uploaded.commitDB());
    EXPECT_TRUE(asserted(log, QStringLiteral("CVersionCache::S_ON_SERVER")));
    EXPECT_EQ(count(QStringLiteral("tbl_package")), 0);

    for (CVersionCache::Status status : {CVersionCache::S_NEW, CVersionCache::S_DOWNLOADED, CVersionCache::S_ON_SERVER}) {
        CDBPackage p = package(status);
        p.setResourceID(QByteArray::number(int(status)));
        EXPECT_TRUE(p.commitDB());
        EXPECT_NE(p.getID(), 0u);
    }
    CDBPackage stored = CDBPackage::getEntryByResourceID(QByteArray::number(int(CVersionCache::S_NEW)));
    ASSERT_TRUE(stored.isValid());
    stored.setStatus(CVersionCache::S_UPLOADED);
    EXPECT_TRUE(stored.commitDB());
    EXPECT_EQ(CDBPackage::getEntryByID(stored.getID()).getStatus(), CVersionCache::S_UPLOADED);
}

TEST_F(CDBPackageTest, rowsLoadWithTimesAndEmptyResourceIDs)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Status, StatusUpdateTime, ErrorStatus) "
                                    "VALUES (3, x'6162', 6, 90061001.9, 1)")));
    bool ok = false;
    const CDBPackage loaded = CDBPackage::getEntryByResourceID("ab", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(loaded.getStatus(), CVersionCache::S_DOWNLOADED);
    EXPECT_EQ(loaded.getErrorStatus(), CVersionCache::ES_ResourceNotFound);
    EXPECT_EQ(loaded.getStatusUpdateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz")),
              QStringLiteral("02.01.1970 01:01:01:001"));
    EXPECT_EQ(loaded.getStatusUpdateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(loaded.getAccessTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(CDBPackage::getEntriesWithError().size(), 1);

    const CDBPackage missing = CDBPackage::getEntryByResourceID("none", &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(missing.isValid(false));

    CDBPackage nullID = package(CVersionCache::S_NEW);
    nullID.setResourceID(QByteArray());
    nullID.setSpaceID(4);
    EXPECT_TRUE(nullID.commitDB());
    EXPECT_EQ(scalar(QStringLiteral("SELECT ResourceID IS NULL FROM tbl_package WHERE SpaceID = 4")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(ResourceID) FROM tbl_package WHERE SpaceID = 4")).toInt(), 0);
}

TEST_F(CDBPackageTest, validityAndTextForm)
{
    CLogCapture log;
    const CDBPackage empty;
    EXPECT_FALSE(empty.isValid(false));
    EXPECT_EQ(empty.toString(), QStringLiteral("empty CDBPackage"));
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());

    CDBPackage p;
    p.setSpaceID(3);
    p.setResourceID("ab");
    EXPECT_TRUE(p.isValid(false));
    EXPECT_FALSE(p.isValid(true));
    EXPECT_TRUE(p.toString().endsWith(QStringLiteral("RID: \"4142\"")));
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_TRUE(p.toString().startsWith(QStringLiteral("ID: 0 SID: 3 Status: 0 Error: 0 SUT: 01.01.1970 00:00:00:000")));
}

TEST_F(CDBPackageTest, timeViewsFollowTheDouble)
{
    CDBPackage p;
    p.setAccessTime(QDateTime());
    EXPECT_EQ(p.getAccessTimeDouble(), 0.0);
    EXPECT_EQ(p.getAccessTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    const QDateTime local = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 3600);
    p.setStatusUpdateTime(local);
    EXPECT_EQ(p.getStatusUpdateTime().timeSpec(), Qt::OffsetFromUTC);
    p.setStatusUpdateTimeDouble(p.getStatusUpdateTimeDouble());
    EXPECT_EQ(p.getStatusUpdateTime().timeSpec(), Qt::OffsetFromUTC);
    p.setStatusUpdateTimeDouble(1000.0);
    EXPECT_EQ(p.getStatusUpdateTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(p.getStatusUpdateTime().timeSpec(), Qt::UTC);
}
