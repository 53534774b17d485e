#include "RecordTestSupport.h"
#include "RegServerCom/CRegRepository.h"
#include "db/CDBAPI.h"

#include <QStringList>

namespace {

// The key repository's recorded parcel changes.
QStringList s_ParcelChanges;

class CRecordingRepository : public CRegRepository
{
public:
    void setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag) override
    {
        s_ParcelChanges.append(QStringLiteral("%1 %2 %3 %4").arg(globalID).arg(action).arg(status).arg(flag));
    }
};
CRecordingRepository s_Repository;

// Every table that holds a Space's rows by SpaceID, with one row each.
const char* const kSpaceRowTables[] = {
    "tbl_eventin", "tbl_eventout", "tbl_eventfs", "tbl_eventdelayed", "tbl_transferout", "tbl_transferload",
    "tbl_notificationmessage", "tbl_regservermessage", "tbl_package", "tbl_snapshot", "tbl_file", "tbl_version",
    "tbl_comment", "tbl_publishedversion", "tbl_log", "tbl_logdetail", "tbl_logmeta", "tbl_inbox",
    "tbl_readconfirmation", "tbl_appliedmessage"};

class CDBAPISpaceDeletionTest : public CRecordTest
{
protected:
    void SetUp() override
    {
        CRecordTest::SetUp();
        s_ParcelChanges.clear();
        CRegRepository::install(&s_Repository);
    }
    void TearDown() override
    {
        CRegRepository::install(nullptr);
        CRecordTest::TearDown();
    }
    static void fillSpace(unsigned int id, unsigned int phase)
    {
        const QString s = QString::number(id);
        const QStringList statements{
            QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, HostID, Phase, Mode, GlobalID, OriginalName, "
                           "SpaceKey, URL, CreationTime, LocalUser, LocalDevice, SpaceCreator, SpaceOwner, "
                           "LastViewTime) VALUES (%1, 1, 3, %2, 4, 'G%1', 'name', x'4b', x'55', 5.0, 10%1, 20%1, "
                           "10%1, 10%1, 7.0)")
                .arg(s)
                .arg(phase),
            QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID) VALUES (10%1, %1, 1)").arg(s),
            QStringLiteral("INSERT INTO tbl_device (ID, DeviceUserID, DeviceGlobalID) VALUES (20%1, 10%1, 'd')").arg(s),
            QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Type, Event) VALUES (%1, 1, x'00'), (%1, 2, x'00')").arg(s),
            QStringLiteral("INSERT INTO tbl_eventout (SpaceID, Event) VALUES (%1, x'00')").arg(s),
            QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (%1, x'01', x'00')").arg(s),
            QStringLiteral("INSERT INTO tbl_eventdelayed (SpaceID, OriginalEventID, DelayGroupID, Event) VALUES (%1, "
                           "1, 1, x'00')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, BlobMD5, GlobalID) VALUES (%1, 1, x'00', 'g')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_transferload (SpaceID, ResourceID) VALUES (%1, 'r%1')").arg(s),
            QStringLiteral("INSERT INTO tbl_notificationmessage (SpaceID, Type, Subject, Receivers) VALUES (%1, 1, "
                           "'s', 'r')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_regservermessage (SpaceID, MessageType, MessageText) VALUES (%1, 1, "
                           "x'00')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID) VALUES (%1, 'p%1')").arg(s),
            QStringLiteral("INSERT INTO tbl_snapshot (SpaceID, DatabaseVersion, SnapshotPhase, CreateTime, GlobalID, "
                           "CreatorGlobalID, KernelVersion, SpaceLogPosition) VALUES (%1, 51, 0, 0.0, 'n', 'c', 'k', "
                           "'p')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, Path, Name) VALUES (%1, 1, 5, "
                           "0.0, '', '/'), (%1, 1, 4, 0.0, '/', 'f')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Flags, GlobalID) VALUES "
                           "(%1, 1, 1, 0.0, 0, 'v%1')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, GlobalID) "
                           "VALUES (%1, 0, 0, 1, 0.0, 'c%1')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, PublishTime, "
                           "PublishName) VALUES (%1, 1, 1, 1, 0.0, 'p')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName, Type) VALUES (%1, 'local', 0), (%1, "
                           "'global', 1)")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) VALUES "
                           "(%1, 1, 1, 1, 1, 0, 1, 1)")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, DetailHash, Detail) VALUES (%1, 1, 'd')").arg(s),
            QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (%1, 1, 1, 1)").arg(s),
            QStringLiteral("INSERT INTO tbl_inbox (SpaceID, CreatorID, CreateTime, GlobalID, Path) VALUES (%1, 1, 0.0, "
                           "'i%1', '/')")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_readconfirmation (SpaceID, RemoteID, ConfirmationTime) VALUES (%1, 1, "
                           "1.0)")
                .arg(s),
            QStringLiteral("INSERT INTO tbl_appliedmessage (SpaceID, GlobalID, LogPosition) VALUES (%1, x'01', '0')")
                .arg(s),
        };
        for (const QString& statement : statements)
            ASSERT_TRUE(exec(statement)) << statement.toStdString();
    }
    static int rowsOf(const char* table, unsigned int spaceID)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SpaceID = %2").arg(QLatin1String(table)).arg(spaceID))
            .toInt();
    }
    static QString space(unsigned int id, const QString& columns)
    {
        return scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = %2").arg(columns).arg(id)).toString();
    }
};

} // namespace

TEST_F(CDBAPISpaceDeletionTest, leavingASpaceKeepsOnlyItsGlobalID)
{
    fillSpace(1, 5);
    fillSpace(2, 5);
    ASSERT_TRUE(CDBAPI().deleteSpace(1, false, true, false, false, "G1", false));
    for (const char* table : kSpaceRowTables) {
        EXPECT_EQ(rowsOf(table, 1), 0) << table;
        EXPECT_GT(rowsOf(table, 2), 0) << table;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(SpaceMetaName) FROM tbl_spacemeta WHERE SpaceID = 1")).toString(),
              QStringLiteral("local"));
    EXPECT_EQ(space(1, QStringLiteral("Phase || ',' || HostID || ',' || CAST(URL AS TEXT) || ',' || CAST(SpaceKey AS "
                                      "TEXT) || ',' || LocalUser || LocalDevice || SpaceCreator || SpaceOwner")),
              QStringLiteral("100,0,-,-,0000"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_user WHERE UserSpaceID = 1")).toInt(), 0);
    EXPECT_EQ(s_ParcelChanges, QStringList{QStringLiteral("G1 1 3 0")});
}

TEST_F(CDBAPISpaceDeletionTest, keepingASpaceClearsOnlyItsLocalColumns)
{
    fillSpace(1, 5);
    ASSERT_TRUE(CDBAPI().deleteSpace(1, true, false, true, false, "G1", false));
    EXPECT_EQ(space(1, QStringLiteral("Phase || ',' || HostID || ',' || hex(SpaceKey) || ',' || LocalUser || ',' || "
                                      "LocalDevice || ',' || SpaceOwner || ',' || LastViewTime")),
              QStringLiteral("5,3,4B,101,0,0,0.0"));
    EXPECT_EQ(rowsOf("tbl_package", 1), 1);
    EXPECT_EQ(rowsOf("tbl_spacemeta", 1), 0);
    // The creator's and local user's member row stays, without devices.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_user WHERE UserSpaceID = 1")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("tbl_device")), 0);
    EXPECT_EQ(s_ParcelChanges, QStringList{QStringLiteral("G1 1 2 0")});

    ASSERT_TRUE(CDBAPI().deleteSpace(1, true, false, true, true, "G1", false));
    ASSERT_TRUE(CDBAPI().deleteSpace(1, true, false, true, true, "G1", true));
    EXPECT_EQ(s_ParcelChanges, (QStringList{QStringLiteral("G1 1 2 0"), QStringLiteral("G1 2 0 0")}));
}

TEST_F(CDBAPISpaceDeletionTest, wipingOutKeepsTheRowAndAWipedPhase)
{
    fillSpace(1, 5);
    fillSpace(2, 201);
    CDBAPI api;
    ASSERT_TRUE(api.wipeOutSpace(1));
    ASSERT_TRUE(api.wipeOutSpace(2));
    EXPECT_EQ(space(1, QStringLiteral("Phase || ',' || Mode || ',' || LocalUser || ',' || hex(URL)")),
              QStringLiteral("200,0,0,"));
    EXPECT_EQ(space(2, QStringLiteral("Phase || ',' || Mode")), QStringLiteral("201,4"));
    for (unsigned int id : {1u, 2u}) {
        for (const char* table : kSpaceRowTables)
            EXPECT_EQ(rowsOf(table, id), 0) << table << " " << id;
        EXPECT_EQ(rowsOf("tbl_spacemeta", id), 0);
    }
    EXPECT_EQ(count(QStringLiteral("tbl_user")), 0);
    EXPECT_TRUE(s_ParcelChanges.isEmpty());
}

TEST_F(CDBAPISpaceDeletionTest, snapshotFragmentsGoButTheRootAndSnapshotEventsStay)
{
    fillSpace(1, 5);
    ASSERT_TRUE(CDBAPI().cleanUpSnapshotFragments(1, false, true, true));
    EXPECT_EQ(rowsOf("tbl_file", 1), 1);
    EXPECT_EQ(rowsOf("tbl_package", 1), 1);
    EXPECT_EQ(rowsOf("tbl_snapshot", 1), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(Type) FROM tbl_eventin WHERE SpaceID = 1")).toString(),
              QStringLiteral("2"));
    EXPECT_EQ(rowsOf("tbl_version", 1), 0);
}

TEST_F(CDBAPISpaceDeletionTest, purgeStatementsLimitAndOrder)
{
    CDBAPI api;
    EXPECT_TRUE(api.mkPurgeVersionStmt(1000).endsWith(QStringLiteral(" LIMIT 1000")));
    EXPECT_FALSE(api.mkPurgeVersionStmt(0).contains(QStringLiteral("LIMIT")));
    // Each statement runs with the Space as its one placeholder.
    for (const QString& statement : {api.mkPurgeVersionStmt(0), api.mkPurgeFileStmt(), api.mkPurgeDirStmt(),
                                     api.mkUnpurgeDirStmt(true), api.mkUnpurgeDirStmt(false)}) {
        CDBQuery query = CDBQuery::mkPrepared(statement);
        query.bindValue(0, 1u);
        EXPECT_TRUE(query.execute()) << statement.toStdString();
    }
}
