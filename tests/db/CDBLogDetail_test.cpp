// Detail texts and metas of activity-log entries.
#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "db/CDBLogDetail.h"
#include "db/CDBLogMeta.h"
#include "support/CTestStatementTrace.h"

#include <QMetaEnum>

namespace {

class CDBLogDetailTest : public CRecordTest
{
protected:
    static void addMetaRow(unsigned int logID, int type, quint64 value)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (3, %1, %2, %3)")
                             .arg(logID)
                             .arg(type)
                             .arg(value)));
    }
};

} // namespace

TEST_F(CDBLogDetailTest, hashFollowsTheText)
{
    CDBLogDetail detail;
    detail.setDetail(QStringLiteral("a"));
    EXPECT_EQ(detail.getHash(), 3826002220u);
    detail.setHash(3826002220u);
    EXPECT_EQ(detail.getDetail(), QStringLiteral("a")) << "the same hash keeps the text";
    detail.setHash(5);
    EXPECT_TRUE(detail.getDetail().isNull()) << "another hash drops the text";

    CDBLogDetail unhashed;
    unhashed.set(0, 3, 0, QStringLiteral("a"));
    EXPECT_EQ(unhashed.getHash(), 3826002220u);
    EXPECT_TRUE(unhashed.toString().contains(QStringLiteral("Hash: 3826002220")));
    unhashed.setHash(0);
    EXPECT_EQ(unhashed.getDetail(), QStringLiteral("a")) << "the stored hash was still 0";

    CDBLogDetail utf8;
    utf8.setDetail(QStringLiteral("\u00e4"));
    EXPECT_EQ(utf8.getHash(), CDBLogDetail::hashOf(QStringLiteral("\u00e4")));
    EXPECT_NE(utf8.getHash(), CDBLogDetail::hashOf(QStringLiteral("a")));
}

TEST_F(CDBLogDetailTest, emptinessAndValidity)
{
    CDBLogDetail detail;
    EXPECT_TRUE(detail.isEmpty());
    detail.setDetail(QString(QLatin1String("")));
    EXPECT_TRUE(detail.isEmpty()) << "an empty text counts as no text";
    EXPECT_EQ(detail.toString(), QStringLiteral("empty CDBLogDetail"));
    detail.setDetail(QStringLiteral("x"));
    EXPECT_TRUE(detail.isValid(false));
    EXPECT_FALSE(detail.isValid(true));
    detail.setID(4);
    EXPECT_TRUE(detail.isValid(true));
}

TEST_F(CDBLogDetailTest, rowWithAMismatchedHashLoadsWithTheTextsHash)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (3, 'a', 17)")));
    bool ok = false;
    const CDBLogDetail detail = CDBLogDetail::getEntryByID(1, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(detail.getDetail(), QStringLiteral("a"));
    EXPECT_EQ(detail.getHash(), 3826002220u);
    EXPECT_EQ(detail.getSpaceID(), 3u);
}

TEST_F(CDBLogDetailTest, emptySetsRunNoStatement)
{
    CTestStatementTrace trace;
    bool ok = false;
    EXPECT_TRUE(CDBLogDetail::getEntriesByHashes(3, QSet<unsigned int>(), &ok).isEmpty());
    EXPECT_TRUE(ok);
    ok = false;
    EXPECT_TRUE(CDBLogDetail::getEntriesByIDs(QList<unsigned int>(), &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(trace.statements().isEmpty());
}

TEST_F(CDBLogDetailTest, insertAndReadByHashesAndIDs)
{
    CDBLogDetail a;
    a.setSpaceID(3);
    a.setDetail(QStringLiteral("a"));
    ASSERT_TRUE(a.insert());
    CDBLogDetail b;
    b.setSpaceID(3);
    b.setDetail(QStringLiteral("b"));
    ASSERT_TRUE(b.insert());

    bool ok = false;
    const QList<CDBLogDetail> byHash =
        CDBLogDetail::getEntriesByHashes(3, {CDBLogDetail::hashOf(QStringLiteral("b"))}, &ok);
    ASSERT_EQ(byHash.size(), 1);
    EXPECT_TRUE(byHash.first() == b);
    EXPECT_TRUE(CDBLogDetail::getEntriesByHashes(4, {CDBLogDetail::hashOf(QStringLiteral("b"))}).isEmpty());
    EXPECT_EQ(CDBLogDetail::getEntriesByIDs({b.getID(), a.getID()}, &ok).size(), 2);
    EXPECT_EQ(CDBLogDetail::getEntriesByIDs({a.getID()}).first().getDetail(), QStringLiteral("a"));

    CDBLogDetail empty;
    empty.setSpaceID(3);
    CLogCapture log;
    EXPECT_FALSE(empty.insert()) << "no empty texts in the table";
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("!detail.isEmpty()")));
}

TEST_F(CDBLogDetailTest, getEntryTakesZeroOrOneRow)
{
    bool ok = false;
    EXPECT_TRUE(CDBLogDetail::getEntryByID(1, &ok).isEmpty());
    EXPECT_TRUE(ok);

    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (3, 'a', 1)")));
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (3, 'b', 2)")));
    CDBQuery both = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_logdetail"));
    ASSERT_TRUE(both.execute());
    CLogCapture log;
    EXPECT_TRUE(CDBLogDetail::getEntry(both, &ok) == CDBLogDetail::s_Empty);
    EXPECT_FALSE(ok);
}

TEST_F(CDBLogDetailTest, metasOfOneTypeComeInReverseRowOrder)
{
    addMetaRow(7, CDBLogMetaType::LMT_VersionID, 30);
    addMetaRow(7, CDBLogMetaType::LMT_FileID, 12);
    addMetaRow(7, CDBLogMetaType::LMT_VersionID, 31);
    addMetaRow(8, CDBLogMetaType::LMT_VersionID, 99);

    bool ok = false;
    const QMultiMap<CDBLogMetaType::LogMetaType, CDBLogMeta> metas = CDBLogMeta::getEntriesByLogID(7, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(metas.size(), 3);
    const QList<CDBLogMeta> versions = metas.values(CDBLogMetaType::LMT_VersionID);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions.at(0).getValue(), 31u);
    EXPECT_EQ(versions.at(1).getValue(), 30u);
    EXPECT_EQ(CDBLogMeta::getEntriesByLogIDs({7, 8}, &ok).size(), 4);
}

TEST_F(CDBLogDetailTest, damagedMetaRowIsLoggedAndLeftOut)
{
    addMetaRow(7, CDBLogMetaType::LMT_FileID, 12);
    addMetaRow(0, CDBLogMetaType::LMT_FileID, 13);
    addMetaRow(7, CDBLogMetaType::LMT_None, 14);
    CDBQuery query = CDBAPI().getLogMetasByLogIDs({7, 0});
    CLogCapture log;
    bool ok = false;
    const QList<CDBLogMeta> metas = CDBLogMeta::getList(query, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas.first().getValue(), 12u);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 2);
    EXPECT_EQ(CDBLogMeta::getEntriesByLogID(7).size(), 1);
}

TEST_F(CDBLogDetailTest, metaValuesAreUnsigned64Bit)
{
    CDBLogMeta meta(0, 3, 7, CDBLogMetaType::LMT_TotalDiskSize, 0x123456789ull);
    ASSERT_TRUE(meta.insert());
    EXPECT_NE(meta.getID(), 0u);
    EXPECT_EQ(CDBLogMeta::getEntryByID(meta.getID()).getValue(), 0x123456789ull);

    CLogCapture log;
    EXPECT_FALSE(meta.insert());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("!getID()")));
    EXPECT_FALSE(CDBLogMeta(0, 3, 0, CDBLogMetaType::LMT_FileID, 1).insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logmeta")), 1);
}

TEST_F(CDBLogDetailTest, textForms)
{
    EXPECT_EQ(CDBLogMeta().toString(), QStringLiteral("empty CDBLogMeta"));
    EXPECT_EQ(CDBLogMeta(1, 2, 3, CDBLogMetaType::LMT_UserID, 5).toString(),
              QStringLiteral("ID: 1 SpaceID: 2 LogID: 3 Type: 4 Value: 5 "));
    CDBLogDetail detail;
    detail.set(1, 2, 0, QStringLiteral("a"));
    EXPECT_EQ(detail.toString(), QStringLiteral("ID: 1 SpaceID: 2 Hash: 3826002220 Detail: a"));
    EXPECT_STREQ(QMetaEnum::fromType<CDBLogDetailType::LogDetailType>().valueToKey(4), "LDT_4");
    EXPECT_STREQ(QMetaEnum::fromType<CDBLogMetaType::LogMetaType>().valueToKey(58), "LMT_NewDefaultJoinMode");
}
