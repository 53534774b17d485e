#include "CatalogueTestSupport.h"
#include "db/CDBTransactionGuard.h"

namespace {

class CDBAPIFrameTest : public CCatalogueTest
{
protected:
    void SetUp() override
    {
        CCatalogueTest::SetUp();
        for (unsigned int space : {7u, 7u, 3u, 5u, 7u})
            ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Event) VALUES (%1, 'e')").arg(space)));
    }
};

} // namespace

TEST_F(CDBAPIFrameTest, rowsByIDsWriteTheirTextBindingAndPaging)
{
    struct Case
    {
        const char* name;
        QList<unsigned int> ids;
        CDBGlobal::Limit limit;
        unsigned int lastSeenID;
        QString statement;
        bool prepared;
        QVariantList bound;
        QList<unsigned int> rowIDs;
    };
    const QString head = QStringLiteral("SELECT * FROM tbl_eventin WHERE SpaceID ");
    const QList<Case> cases = {
        {"one ID", {7}, CDBGlobal::LIMIT_None, 0, head + "= ?  ORDER BY ID ASC", true, {7u}, {1, 2, 5}},
        {"two IDs inline", {3, 5}, CDBGlobal::LIMIT_None, 0, head + "IN (3, 5)  ORDER BY ID ASC", false, {}, {3, 4}},
        {"page after 1", {7}, CDBGlobal::LIMIT_1000, 1, head + "= ?  AND ID > ? ORDER BY ID ASC LIMIT ?", true,
         {7u, 1u, 1000}, {2, 5}},
        {"limit one has no order", {7}, CDBGlobal::LIMIT_One, 0, head + "= ?  LIMIT ?", true, {7u, 1}, {1}},
        {"empty list", {}, CDBGlobal::LIMIT_None, 0, head + "IN ()  ORDER BY ID ASC", false, {}, {}},
        {"list with limit is prepared", {3, 7}, CDBGlobal::LIMIT_2000, 0, head + "IN (3, 7)  ORDER BY ID ASC LIMIT ?",
         true, {2000}, {1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBQuery query = CDBAPI().getRowsByIDsAsc(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), c.ids,
                                                  QString(), c.limit, c.lastSeenID);
        EXPECT_EQ(query.getStatement(), c.statement);
        EXPECT_EQ(query.isPrepared(), c.prepared);
        EXPECT_EQ(boundValues(query), c.bound);
        QList<unsigned int> ids;
        while (query.next())
            ids.append(query.valueAsUInt(QStringLiteral("ID")));
        EXPECT_EQ(ids, c.rowIDs);
    }
}

TEST_F(CDBAPIFrameTest, extraConditionNarrowsRowsAndDeletes)
{
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_eventin SET Type = 2 WHERE ID = 2")));
    CDBAPI api;
    CDBQuery query = api.getRowsByIDAsc(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), 7,
                                        QStringLiteral("Type = 2"), CDBGlobal::LIMIT_None, 0);
    EXPECT_EQ(query.getStatement(), QStringLiteral("SELECT * FROM tbl_eventin WHERE SpaceID = ?  AND Type = 2 ORDER BY ID ASC"));
    EXPECT_EQ(firstColumn(query), QList<unsigned int>({2}));

    EXPECT_TRUE(api.deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), 7, QStringLiteral("Type = 1")));
    EXPECT_EQ(firstColumn(api.getRowsByIDAsc(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), 7, QString(),
                                             CDBGlobal::LIMIT_None, 0)),
              QList<unsigned int>({2}));
    EXPECT_TRUE(api.deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), QList<unsigned int>{3, 4}, QString()));
    EXPECT_TRUE(api.deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), QList<unsigned int>{}, QString()));
    EXPECT_EQ(count(QStringLiteral("tbl_eventin")), 1);
}

TEST_F(CDBAPIFrameTest, hasRowsAndEmptiness)
{
    CDBAPI api;
    EXPECT_TRUE(api.hasRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), 5));
    EXPECT_FALSE(api.hasRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), 6));
    EXPECT_TRUE(api.hasRowsByIDs(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), {6, 3}));
    EXPECT_FALSE(api.hasRowsByIDs(QStringLiteral("tbl_eventin"), QStringLiteral("SpaceID"), {}));

    EXPECT_FALSE(api.isEmpty(QStringLiteral("tbl_eventin")));
    EXPECT_TRUE(api.isEmpty(QStringLiteral("tbl_eventout")));
    EXPECT_TRUE(api.deleteRows(QStringLiteral("tbl_eventin")));
    EXPECT_TRUE(api.isEmpty(QStringLiteral("tbl_eventin")));
}

TEST_F(CDBAPIFrameTest, nextIDCountsEveryIDEverGiven)
{
    CDBTransactionGuard guard;
    ASSERT_TRUE(guard.begin());
    CDBAPI api;
    EXPECT_EQ(api.getNextID(QStringLiteral("tbl_vxpgkey")), 1u);
    EXPECT_EQ(api.getLastID(QStringLiteral("tbl_eventin")), 5u);
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM tbl_eventin WHERE ID = 5")));
    EXPECT_EQ(api.getNextID(QStringLiteral("tbl_eventin")), 6u);
    EXPECT_TRUE(guard.commit());
}

TEST_F(CDBAPIFrameTest, setValueByIDWritesOnlyChangesAndHandlesNull)
{
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName, SpaceMetaValue) VALUES (1, 'n', 'v')")));
    struct Case
    {
        const char* name;
        QVariant value;
        int changedRows;
        QVariant stored;
    };
    const QList<Case> cases = {
        {"same value is not rewritten", QStringLiteral("v"), 0, QStringLiteral("v")},
        {"new value", QStringLiteral("w"), 1, QStringLiteral("w")},
        {"null replaces a value", QVariant(QVariant::String), 1, QVariant()},
        {"null stays null", QVariant(QVariant::String), 0, QVariant()},
        {"a value replaces null", QStringLiteral("x"), 1, QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CDBAPI().setValueByID(1, QStringLiteral("tbl_spacemeta"), QStringLiteral("SpaceMetaValue"), c.value));
        EXPECT_EQ(changes(), c.changedRows);
        EXPECT_EQ(scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE ID = 1")).toString(),
                  c.stored.toString());
        EXPECT_EQ(scalar(QStringLiteral("SELECT SpaceMetaValue IS NULL FROM tbl_spacemeta WHERE ID = 1")).toInt(),
                  c.stored.isNull() ? 1 : 0);
    }
    EXPECT_TRUE(CDBAPI().setValueByID(99, QStringLiteral("tbl_spacemeta"), QStringLiteral("SpaceMetaValue"), 1));
}

TEST_F(CDBAPIFrameTest, namesOutsideTheSchemaAreRefused)
{
    CLogCapture log;
    CDBAPI api;
    const QString injected = QStringLiteral("tbl_eventin; DROP TABLE tbl_file");
    EXPECT_FALSE(api.setValueByID(1, QStringLiteral("tbl_eventin"), QStringLiteral("Nope"), 1));
    EXPECT_FALSE(api.setValueByID(1, injected, QStringLiteral("Event"), 1));
    EXPECT_FALSE(api.deleteRows(injected));
    EXPECT_FALSE(api.isEmpty(QStringLiteral("tbl_missing")));
    EXPECT_FALSE(api.deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID = 1 OR 1"), 1, QString()));
    CDBQuery refused = api.getRowsByIDsAsc(injected, QStringLiteral("SpaceID"), {7}, QString(), CDBGlobal::LIMIT_None, 0);
    EXPECT_TRUE(refused.getStatement().isEmpty());
    EXPECT_FALSE(refused.next());
    EXPECT_FALSE(api.deleteRowsByID(QStringLiteral("tbl_eventin"), QStringLiteral("ID"), 1, QStringLiteral("Event = 'e'")));

    EXPECT_TRUE(asserted(log, QStringLiteral("isSchemaColumn")));
    EXPECT_TRUE(asserted(log, QStringLiteral("isSchemaTable")));
    EXPECT_TRUE(asserted(log, QStringLiteral("isOwnCondition")));
    EXPECT_EQ(count(QStringLiteral("tbl_eventin")), 5);
    EXPECT_TRUE(CDBAPI::isSchemaTable(QStringLiteral("tbl_file")));
    EXPECT_TRUE(CDBAPI::isSchemaColumn(QStringLiteral("tbl_transferout"), QStringLiteral("BlobMD5")));
    EXPECT_FALSE(CDBAPI::isSchemaColumn(QStringLiteral("tbl_eventfs"), QStringLiteral("UNIQUE")));
}

TEST_F(CDBAPIFrameTest, pragmaRunsCodeConstantsOnly)
{
    CLogCapture log;
    bool ok = false;
    CDBQuery query = CDBAPI().pragma(QStringLiteral("page_size"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(query.next());
    CDBAPI().pragma(QStringLiteral("foreign_keys=OFF"), &ok);
    EXPECT_TRUE(ok);

    ok = true;
    query = CDBAPI().pragma(QStringLiteral("page_size; DELETE FROM tbl_eventin"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(query.next());
    EXPECT_TRUE(asserted(log, QStringLiteral("isPragmaText")));
    EXPECT_EQ(count(QStringLiteral("tbl_eventin")), 5);
}

TEST_F(CDBAPIFrameTest, clockIsReplaceable)
{
    setNow(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC));
    EXPECT_EQ(CDBAPI::now(), double(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC).toMSecsSinceEpoch()));
    CDBAPI::setClock(nullptr);
    EXPECT_NEAR(CDBAPI::now(), double(QDateTime::currentMSecsSinceEpoch()), 60000.0);
}
