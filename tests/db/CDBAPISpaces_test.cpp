#include "CatalogueTestSupport.h"

namespace {

class CDBAPISpacesTest : public CCatalogueTest
{
protected:
    // Inserts a Space of account 1 with the global ID and phase.
    static bool insert(unsigned int& id, bool& reuse, const QByteArray& globalID,
                       CSpace::Phase phase = CSpace::Phase(10), CSpace::PhaseOptions options = CSpace::PF_None,
                       const QString& name = QStringLiteral("Plans"))
    {
        return CDBAPI().insertSpace(id, reuse, 1, 2, phase, options, CSpace::M_Normal, CSpace::SF_OfflineAvailable, name,
                                    "klps://host/space", globalID, QStringLiteral("/home/u/Plans"), QString(),
                                    "key", 7, "depot", 100, utc(QStringLiteral("2022-01-02T03:04:05.006Z")));
    }
    static QVariant spaceValue(unsigned int id, const QString& column)
    {
        return scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2").arg(column).arg(id));
    }
};

} // namespace

TEST_F(CDBAPISpacesTest, insertSpaceWritesANewRow)
{
    unsigned int id = 0;
    bool reuse = true;
    ASSERT_TRUE(insert(id, reuse, "g1"));
    EXPECT_FALSE(reuse);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(spaceValue(id, QStringLiteral("TransferEnabled")).toInt(), 1);
    EXPECT_EQ(spaceValue(id, QStringLiteral("RestoreID")).toInt(), 1);
    EXPECT_EQ(spaceValue(id, QStringLiteral("LogPosition")).toString(), QString());
    EXPECT_EQ(spaceValue(id, QStringLiteral("LogPosition IS NULL")).toInt(), 0);
    EXPECT_EQ(spaceValue(id, QStringLiteral("typeof(GlobalID)")).toString(), QStringLiteral("blob"));
    EXPECT_EQ(spaceValue(id, QStringLiteral("Flags")).toInt(), 1);
    EXPECT_EQ(spaceValue(id, QStringLiteral("CreationTime")).toDouble(),
              double(utc(QStringLiteral("2022-01-02T03:04:05.006Z")).toMSecsSinceEpoch()));
}

TEST_F(CDBAPISpacesTest, insertSpaceTakesOverOnlyADeletedSpace)
{
    unsigned int deleted = 0;
    unsigned int live = 0;
    bool reuse = false;
    ASSERT_TRUE(insert(deleted, reuse, "left", CSpace::P_DELETED, CSpace::PF_None, QStringLiteral("Old")));
    ASSERT_TRUE(insert(live, reuse, "live"));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_space SET TransferEnabled = 0, RestoreID = 9")));

    struct Case
    {
        const char* name;
        QByteArray globalID;
        bool takeover;
        bool result;
        unsigned int id;
    };
    const QList<Case> cases = {
        {"not allowed: nothing changes, id untouched", "left", false, true, 77},
        {"live Space: refused, id untouched", "live", true, false, 77},
        {"deleted Space taken over", "left", true, true, deleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int id = 77;
        bool flag = c.takeover;
        EXPECT_EQ(insert(id, flag, c.globalID, CSpace::Phase(10), CSpace::PF_None, QStringLiteral("New")), c.result);
        EXPECT_TRUE(flag);
        EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 2);
    EXPECT_EQ(spaceValue(deleted, QStringLiteral("OriginalName")).toString(), QStringLiteral("New"));
    EXPECT_EQ(spaceValue(deleted, QStringLiteral("Phase")).toInt(), 10);
    EXPECT_EQ(spaceValue(deleted, QStringLiteral("RestoreID")).toInt(), 1);
    EXPECT_EQ(spaceValue(live, QStringLiteral("OriginalName")).toString(), QStringLiteral("Plans"));
    EXPECT_EQ(spaceValue(live, QStringLiteral("TransferEnabled")).toInt(), 0);
}

TEST_F(CDBAPISpacesTest, deletedSpacesAreRowsStoredAsExactly100)
{
    unsigned int id = 0;
    bool reuse = false;
    ASSERT_TRUE(insert(id, reuse, "deleted", CSpace::P_DELETED));
    ASSERT_TRUE(insert(id, reuse, "withOptions", CSpace::P_DELETED, CSpace::PF_Export));
    ASSERT_TRUE(insert(id, reuse, "live"));
    EXPECT_EQ(spaceValue(2, QStringLiteral("Phase")).toUInt(), 100u | (16u << 16));

    CDBAPI api;
    CDBQuery all = api.getAllSpacesAsc(1);
    EXPECT_EQ(boundValues(all), QVariantList({1u, 100u}));
    EXPECT_EQ(firstColumn(all), QList<unsigned int>({2, 3}));
    EXPECT_EQ(api.getDeletedSpaceGlobalIDs(1), QSet<QByteArray>({"deleted"}));

    bool ok = false;
    EXPECT_TRUE(api.nonDeletedSpaceGlobalIDExists("live", &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(api.nonDeletedSpaceGlobalIDExists("deleted", &ok));
    EXPECT_TRUE(api.nonDeletedSpaceGlobalIDExists("live", nullptr));

    EXPECT_TRUE(api.removeDeletedSpace("live"));
    EXPECT_TRUE(api.removeDeletedSpace("deleted"));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 2);

    EXPECT_TRUE(api.updateSpacePhase(3, CSpace::P_DELETED, CSpace::PF_None));
    EXPECT_EQ(api.getDeletedSpaceGlobalIDs(1), QSet<QByteArray>({"live"}));
    EXPECT_EQ(firstColumn(api.getOneSpace(3, 1)), QList<unsigned int>({3}));
    EXPECT_EQ(firstColumn(api.getOneSpace(3, 2)), QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.getOneSpace(3, 0)), QList<unsigned int>({3}));
}

TEST_F(CDBAPISpacesTest, spaceValuesChangeByColumnName)
{
    unsigned int id = 0;
    bool reuse = false;
    ASSERT_TRUE(insert(id, reuse, "g"));
    CDBAPI api;
    EXPECT_TRUE(api.updateSpaceValueInt(id, QStringLiteral("DefaultJoinMode"), -1));
    EXPECT_EQ(changes(), 0);
    EXPECT_TRUE(api.updateSpaceValueUInt(id, QStringLiteral("HostID"), 5u));
    EXPECT_TRUE(api.updateSpaceValueUInt(id, QStringLiteral("LastServerChangeRemoteID"), 5000000000ull));
    EXPECT_TRUE(api.updateSpaceValueDouble(id, QStringLiteral("LastViewTime"), 12.5));
    EXPECT_TRUE(api.updateRestoreID(id, 42));
    EXPECT_TRUE(api.updateLogPosition(id, QStringLiteral("3:4"), CTransferTypes::DB_TRANSFERIN_MESSAGE));
    EXPECT_TRUE(api.updateLogPosition(id, QStringLiteral("5:6"), CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE));
    EXPECT_TRUE(api.updateSpaceValueByteArray(id, QStringLiteral("DepotGlobalID"), QByteArray()));
    EXPECT_TRUE(api.updateSpaceValueString(id, QStringLiteral("SpaceRoot"), QString()));

    EXPECT_EQ(spaceValue(id, QStringLiteral("HostID")).toUInt(), 5u);
    EXPECT_EQ(spaceValue(id, QStringLiteral("LastServerChangeRemoteID")).toULongLong(), 5000000000ull);
    EXPECT_EQ(spaceValue(id, QStringLiteral("LastViewTime")).toDouble(), 12.5);
    EXPECT_EQ(spaceValue(id, QStringLiteral("RestoreID")).toInt(), 42);
    EXPECT_EQ(spaceValue(id, QStringLiteral("LogPosition")).toString(), QStringLiteral("3:4"));
    EXPECT_EQ(spaceValue(id, QStringLiteral("SnapshotLogPosition")).toString(), QStringLiteral("5:6"));
    EXPECT_EQ(spaceValue(id, QStringLiteral("DepotGlobalID IS NULL")).toInt(), 1);
    EXPECT_EQ(spaceValue(id, QStringLiteral("SpaceRoot IS NULL")).toInt(), 1);

    CLogCapture log;
    EXPECT_FALSE(api.updateLogPosition(id, QStringLiteral("x"), CTransferTypes::DB_TRANSFEROUT_SNAPSHOTBLOB));
    EXPECT_FALSE(api.updateSpaceValueByteArray(id, QStringLiteral("GlobalID = x'00', URL"), "u"));
    EXPECT_FALSE(api.updateSpaceValueInt(id, QStringLiteral("NoSuchColumn"), 1));
    EXPECT_TRUE(asserted(log, QStringLiteral("DB_TRANSFERIN_MESSAGE")));
    EXPECT_TRUE(asserted(log, QStringLiteral("isSchemaColumn")));
    EXPECT_EQ(spaceValue(id, QStringLiteral("GlobalID")).toByteArray(), QByteArray("g"));
}

TEST_F(CDBAPISpacesTest, serversAreInsertedListedAndChanged)
{
    CDBAPI api;
    unsigned int id = 99;
    ASSERT_TRUE(api.insertServer(id, 1, QStringLiteral("Host"), "sgid", QStringLiteral("owner"), "encrypted",
                                 utc(QStringLiteral("2020-05-06T07:08:09.010Z")), 3, QStringLiteral("C-1"),
                                 QStringLiteral("K-1"), CServer::Flags(CServer::PITSnapshots), 50));
    EXPECT_EQ(id, 1u);
    unsigned int second = 0;
    ASSERT_TRUE(api.insertServer(second, 2, QStringLiteral("Other"), "sgid2", QString(), "e", QDateTime(), 0,
                                 QString(), QString(), CServer::None, 0));
    unsigned int duplicate = 55;
    EXPECT_FALSE(api.insertServer(duplicate, 2, QStringLiteral("Dup"), "sgid2", QString(), "e", QDateTime(), 0,
                                  QString(), QString(), CServer::None, 0));
    EXPECT_EQ(duplicate, 0u);

    EXPECT_EQ(firstColumn(api.getAllServers(1)), QList<unsigned int>({1}));
    CDBQuery one = api.getOneServer(1);
    ASSERT_TRUE(one.next());
    EXPECT_EQ(one.valueAsUInt(QStringLiteral("ServerFlags"), nullptr, true), 16u);
    EXPECT_EQ(one.valueAsByteArray(QStringLiteral("ServerURL")), QByteArray("encrypted"));

    EXPECT_TRUE(api.updateServerValueByteArray(1, QStringLiteral("ServerURL"), "new"));
    EXPECT_TRUE(api.updateServerValueString(1, QStringLiteral("ServerName"), QStringLiteral("Renamed")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT ServerName FROM tbl_server WHERE ID = 1")).toString(), QStringLiteral("Renamed"));
    EXPECT_TRUE(api.deleteServer(1));
    EXPECT_EQ(count(QStringLiteral("tbl_server")), 1);
}

TEST_F(CDBAPISpacesTest, spaceMetaReadsPageAndFilterByType)
{
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName, SpaceMetaValue, Type) "
                                        "VALUES (3, 'n%1', 'v', %2)")
                             .arg(i)
                             .arg(i % 2)));
    }
    CDBAPI api;
    CDBQuery all = api.getSpaceMetaValues(3, CDBSpaceMetaType::Undefined, CDBGlobal::LIMIT_None, 0);
    EXPECT_EQ(all.getStatement(), QStringLiteral("SELECT * FROM tbl_spacemeta WHERE SpaceID = ? ORDER BY ID ASC"));
    EXPECT_EQ(firstColumn(all), QList<unsigned int>({1, 2, 3, 4}));
    CDBQuery global = api.getSpaceMetaValues(3, CDBSpaceMetaType::Global, CDBGlobal::LIMIT_1000, 2);
    EXPECT_EQ(boundValues(global), QVariantList({3u, 1, 2u, 1000}));
    EXPECT_EQ(firstColumn(global), QList<unsigned int>({4}));

    EXPECT_EQ(firstColumn(api.getSpaceMetaByName(3, QStringLiteral("N2"))), QList<unsigned int>({3}));
    CLogCapture log;
    CDBQuery refused = api.getSpaceMetaByName(3, QString());
    EXPECT_FALSE(refused.next());
    EXPECT_TRUE(asserted(log, QStringLiteral("!name.isEmpty()")));
}
