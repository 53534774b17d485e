#include "CatalogueTestSupport.h"

namespace {

class CDBAPIEventsTest : public CCatalogueTest
{
protected:
    static constexpr CTransferTypes::Type Message = CTransferTypes::DB_TRANSFERIN_MESSAGE;
    static constexpr CTransferTypes::Type Snapshot = CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE;
};

} // namespace

TEST_F(CDBAPIEventsTest, firstQueuedEventCarriesTheQueueSize)
{
    CDBAPI api;
    CDBQuery empty = api.getFirstEventOutAndMaxMessageSize(4, Message);
    ASSERT_TRUE(empty.next());
    for (int column = 0; column < empty.getColumns(); ++column)
        EXPECT_TRUE(empty.isNull(column)) << empty.getColumnName(column).toStdString();
    EXPECT_FALSE(empty.next());

    ASSERT_TRUE(api.insertEventOut(4, QByteArray(10, 'a'), Message));
    ASSERT_TRUE(api.insertEventOut(4, QByteArray(20, 'b'), Message));
    ASSERT_TRUE(api.insertEventOut(4, QByteArray(7, 'c'), Snapshot));
    ASSERT_TRUE(api.insertEventOut(5, QByteArray(9, 'd'), Message));
    CDBQuery query = api.getFirstEventOutAndMaxMessageSize(4, Message);
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.valueAsLongLong(QStringLiteral("Size"), nullptr, true), 30);
    EXPECT_EQ(query.valueAsUInt(QStringLiteral("ID"), nullptr, true), 1u);
    EXPECT_EQ(query.valueAsByteArray(QStringLiteral("Event")), QByteArray(10, 'a'));
}

TEST_F(CDBAPIEventsTest, eventOutQueueIsReadAndTrimmedPerType)
{
    CDBAPI api;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(api.insertEventOut(4, "m", Message));
        ASSERT_TRUE(api.insertEventOut(4, "s", Snapshot));
    }
    ASSERT_TRUE(api.insertEventOut(4, QByteArray(), Message));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE Event = x''")).toInt(), 1);

    CDBQuery page = api.getAllEventOutAsc(4, Message, 1);
    EXPECT_EQ(page.getStatement(),
              QStringLiteral("SELECT * FROM tbl_eventout WHERE SpaceID = ?  AND Type = 1 AND ID > ? ORDER BY ID ASC LIMIT ?"));
    EXPECT_EQ(boundValues(page), QVariantList({4u, 1u, 2000}));
    EXPECT_EQ(firstColumn(page), QList<unsigned int>({3, 5, 7}));

    EXPECT_TRUE(api.deleteEventOut(4, Message, 5));
    EXPECT_EQ(firstColumn(api.getAllEventOutAsc(4, Message, 0)), QList<unsigned int>({7}));
    EXPECT_EQ(firstColumn(api.getAllEventOutAsc(4, Snapshot, 0)), QList<unsigned int>({2, 4, 6}));
}

TEST_F(CDBAPIEventsTest, eventInQueueSelectsItsLogType)
{
    CDBAPI api;
    ASSERT_TRUE(api.insertEventIn(4, "a", Message));
    ASSERT_TRUE(api.insertEventIn(4, "b", Snapshot));
    ASSERT_TRUE(api.insertEventIn(4, "c", Message));
    EXPECT_EQ(firstColumn(api.getAllEventInAsc(4, Message, CDBGlobal::LIMIT_None)), QList<unsigned int>({1, 3}));
    EXPECT_EQ(firstColumn(api.getAllEventInAsc(4, CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB, CDBGlobal::LIMIT_None)),
              QList<unsigned int>({2}));
    EXPECT_EQ(api.getAllEventInAsc(4, Message, CDBGlobal::LIMIT_One).getStatement(),
              QStringLiteral("SELECT * FROM tbl_eventin WHERE SpaceID = ?  AND Type = 1 LIMIT ?"));
    EXPECT_TRUE(api.deleteEventIn(QList<unsigned int>{1, 2}));
    EXPECT_TRUE(api.deleteEventIn(3));
    EXPECT_EQ(count(QStringLiteral("tbl_eventin")), 0);
}

TEST_F(CDBAPIEventsTest, delayedEventsGroupAndReturnUnderTheirOriginalIDs)
{
    CDBAPI api;
    struct Row
    {
        unsigned int space, original, group;
    };
    for (const Row& row : {Row{4, 40, 2}, Row{4, 41, 1}, Row{4, 40, 1}, Row{5, 50, 9}}) {
        unsigned int id = 0;
        bool constraint = true;
        ASSERT_TRUE(api.insertEventDelayed(row.space, QByteArray::number(row.original), row.original, row.group, id,
                                           &constraint));
        EXPECT_NE(id, 0u);
        EXPECT_FALSE(constraint);
    }
    EXPECT_EQ(api.getDelayGroupIDsAsc(4), QList<unsigned int>({1, 2}));
    EXPECT_EQ(api.getDelayGroupIDsByOriginalEventIDAsc(40), QList<unsigned int>({1, 2}));
    EXPECT_EQ(firstColumn(api.getAllEventDelayedByDelayGroupIDAsc(4, 1, CDBGlobal::LIMIT_One)), QList<unsigned int>({2}));
    EXPECT_EQ(api.getAllEventDelayedByDelayGroupIDAsc(4, 1, CDBGlobal::LIMIT_One).getStatement(),
              QStringLiteral("SELECT * FROM tbl_eventdelayed WHERE SpaceID = ? AND DelayGroupID = ? ORDER BY ID ASC LIMIT ?"));
    EXPECT_EQ(firstColumn(api.getEventDelayedByOriginalEventIDAsc(40)), QList<unsigned int>({1, 3}));

    int inserted = -1;
    EXPECT_TRUE(api.copyAllEventDelayedToEventIn(4, &inserted));
    EXPECT_EQ(inserted, 2);  // one row per distinct original event
    EXPECT_EQ(firstColumn(api.getAllEventInAsc(4, Message, CDBGlobal::LIMIT_None)), QList<unsigned int>({40, 41}));
    EXPECT_TRUE(api.deleteAllEventDelayed(4));
    EXPECT_TRUE(api.copyAllEventDelayedToEventIn());
    EXPECT_EQ(firstColumn(api.getAllEventInAsc(5, Message, CDBGlobal::LIMIT_None)), QList<unsigned int>({50}));
    EXPECT_TRUE(api.deleteEventDelayedByOriginalEventID(50));
    EXPECT_TRUE(api.isEmpty(QStringLiteral("tbl_eventdelayed")));
}

TEST_F(CDBAPIEventsTest, fileSystemEventsAreUniquePerSpaceAndDigest)
{
    CDBAPI api;
    bool constraint = true;
    ASSERT_TRUE(api.insertEventFs(4, "one", "md5", &constraint));
    EXPECT_FALSE(constraint);
    ASSERT_TRUE(api.insertEventFs(4, "again", "md5", &constraint));
    EXPECT_TRUE(constraint);
    ASSERT_TRUE(api.insertEventFs(5, "other", "md5", &constraint));
    EXPECT_FALSE(constraint);
    EXPECT_EQ(count(QStringLiteral("tbl_eventfs")), 2);

    // Each Space updates only its own row, though the digests are equal.
    bool changed = false;
    EXPECT_TRUE(api.updateEventFSByEventMd5(4, "two", "md5", &changed));
    EXPECT_TRUE(changed);
    CDBQuery own = api.getEventFsByEventMD5Asc(4, "md5");
    ASSERT_TRUE(own.next());
    EXPECT_EQ(own.valueAsByteArray(QStringLiteral("Event")), QByteArray("two"));
    CDBQuery other = api.getEventFsByEventMD5Asc(5, "md5");
    ASSERT_TRUE(other.next());
    EXPECT_EQ(other.valueAsByteArray(QStringLiteral("Event")), QByteArray("other"));

    changed = true;
    EXPECT_TRUE(api.updateEventFSByEventMd5(4, "x", "unknown", &changed));
    EXPECT_FALSE(changed);

    EXPECT_EQ(firstColumn(api.getAllEventFsAsc(4, CDBGlobal::LIMIT_None)), QList<unsigned int>({1}));
    EXPECT_TRUE(api.deleteAllEventFs(4));
    EXPECT_TRUE(api.deleteEventFs(firstColumn(api.getAllEventFsAsc(5, CDBGlobal::LIMIT_None))));
    EXPECT_TRUE(api.isEmpty(QStringLiteral("tbl_eventfs")));
}

TEST_F(CDBAPIEventsTest, eventCountLooksOnlyAtTheSelectedTables)
{
    CDBAPI api;
    ASSERT_TRUE(api.insertEventIn(4, "a", Message));
    const CDBAPI::EventTables outgoing = CDBAPI::EventOut | CDBAPI::TransferOut;
    const CDBAPI::EventTables all(31);
    EXPECT_TRUE(api.isEventCountZero(4, outgoing));
    EXPECT_FALSE(api.isEventCountZero(4, all));
    EXPECT_TRUE(api.isEventCountZero(5, all));
    EXPECT_FALSE(api.isEventCountZero(QList<unsigned int>{5, 4}, all));

    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, BlobMD5, GlobalID) VALUES (5, 1, 'm', 'g')")));
    EXPECT_FALSE(api.isEventCountZero(5, outgoing));

    CLogCapture log;
    EXPECT_FALSE(api.isEventCountZero(0u, all));
    EXPECT_FALSE(api.isEventCountZero(QList<unsigned int>{}, all));
    EXPECT_FALSE(api.isEventCountZero(4, CDBAPI::EventTables()));
    EXPECT_TRUE(asserted(log, QStringLiteral("spaceID")));
    EXPECT_TRUE(asserted(log, QStringLiteral("!ids.isEmpty()")));
    EXPECT_TRUE(asserted(log, QStringLiteral("tables != 0")));
}

TEST_F(CDBAPIEventsTest, deleteEventTablesEmptiesTheSpacesQueues)
{
    CDBAPI api;
    unsigned int id = 0;
    for (unsigned int space : {4u, 5u}) {
        ASSERT_TRUE(api.insertEventIn(space, "a", Message));
        ASSERT_TRUE(api.insertEventOut(space, "b", Message));
        ASSERT_TRUE(api.insertEventFs(space, "c", "d", nullptr));
        ASSERT_TRUE(api.insertEventDelayed(space, "e", 1, 1, id, nullptr));
    }
    EXPECT_TRUE(api.deleteEventTables(4));
    EXPECT_TRUE(api.isEventCountZero(4, CDBAPI::EventTables(31)));
    EXPECT_FALSE(api.isEventCountZero(5, CDBAPI::EventIn));
}
