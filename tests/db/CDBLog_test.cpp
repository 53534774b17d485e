#include "RecordTestSupport.h"
#include "db/CDBLog.h"

#include <QMetaEnum>

namespace {

class CDBLogTest : public CRecordTest
{
protected:
    static CDBLog entry(unsigned int spaceID, CDBLogType::LogType type = CDBLogType::LT_FileAdded)
    {
        CDBLog log;
        log.setSpaceID(spaceID);
        log.setType(type);
        log.setUserID(8);
        log.setTimestamp(utc(QStringLiteral("2020-01-01T00:00:00.123Z")));
        return log;
    }
    static unsigned int logColumn(const QString& column, unsigned int id)
    {
        return scalar(QStringLiteral("SELECT %1 FROM tbl_log WHERE ID = %2").arg(column).arg(id)).toUInt();
    }
};

} // namespace

TEST_F(CDBLogTest, sameTextInTwoSlotsIsStoredOnce)
{
    CDBLog log = entry(3);
    log.setDetailString(0, QStringLiteral("report.pdf"));
    log.setDetailString(1, QStringLiteral("report.pdf"));
    ASSERT_TRUE(log.insert());

    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 1);
    const unsigned int detailID = logColumn(QStringLiteral("DetailID1"), log.getID());
    EXPECT_NE(detailID, 0u);
    EXPECT_EQ(logColumn(QStringLiteral("DetailID2"), log.getID()), detailID);
    EXPECT_EQ(logColumn(QStringLiteral("DetailID3"), log.getID()), 0u);
    EXPECT_EQ(log.getDetail(0).getID(), detailID);
    EXPECT_EQ(log.getDetail(2).getID(), 0u);
    bool complete = false;
    EXPECT_TRUE(log.hasDetails(&complete));
    EXPECT_TRUE(complete);
}

TEST_F(CDBLogTest, storedTextsAreSharedWithinTheirSpaceOnly)
{
    CDBLog first = entry(3);
    first.setDetailString(0, QStringLiteral("a"));
    ASSERT_TRUE(first.insert());
    CDBLog again = entry(3);
    again.setDetailString(2, QStringLiteral("a"));
    ASSERT_TRUE(again.insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 1);
    EXPECT_EQ(again.getDetail(2).getID(), first.getDetail(0).getID());

    CDBLog otherSpace = entry(4);
    otherSpace.setDetailString(0, QStringLiteral("a"));
    ASSERT_TRUE(otherSpace.insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 2);
    EXPECT_NE(otherSpace.getDetail(0).getID(), first.getDetail(0).getID());
}

TEST_F(CDBLogTest, equalHashWithAnotherTextIsNotShared)
{
    EXPECT_EQ(CDBLogDetail::hashOf(QStringLiteral("a")), 3826002220u);
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logdetail (SpaceID, Detail, DetailHash) VALUES (3, 'b', 3826002220)")));
    CDBLog log = entry(3);
    log.setDetailString(0, QStringLiteral("a"));
    ASSERT_TRUE(log.insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Detail FROM tbl_logdetail WHERE ID = %1").arg(log.getDetail(0).getID()))
                  .toString(),
              QStringLiteral("a"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT DetailHash FROM tbl_logdetail WHERE ID = %1").arg(log.getDetail(0).getID()))
                  .toUInt(),
              3826002220u);
}

TEST_F(CDBLogTest, slotWithAnIDIsWrittenUnchanged)
{
    CDBLog log = entry(3);
    CDBLogDetail known;
    known.set(77, 3, CDBLogDetail::hashOf(QStringLiteral("x")), QStringLiteral("x"));
    log.setDetails(known, CDBLogDetail(), CDBLogDetail(), CDBLogDetail());
    ASSERT_TRUE(log.insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 0);
    EXPECT_EQ(logColumn(QStringLiteral("DetailID1"), log.getID()), 77u);
}

TEST_F(CDBLogTest, timeIsStoredAsJulianDayAndMillisecondsOfTheDay)
{
    CDBLog log = entry(3);
    ASSERT_TRUE(log.insert());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Date FROM tbl_log")).toLongLong(), 2458850);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Time FROM tbl_log")).toLongLong(), 123);
    ASSERT_EQ(CRecordNeighbours::s_ChangedActivityRanges.size(), 1);
    EXPECT_EQ(CRecordNeighbours::s_ChangedActivityRanges.first(), qMakePair(3u, 2458850LL));

    bool ok = false;
    const CDBLog loaded = CDBLog::getEntryByID(log.getID(), false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(loaded.getTimestamp(), utc(QStringLiteral("2020-01-01T00:00:00.123Z")));
}

TEST_F(CDBLogTest, timesBeforeTheEpochKeepTheirDay)
{
    CDBLog log = entry(3);
    log.setTimestamp(utc(QStringLiteral("1969-12-31T23:59:59.000Z")));
    ASSERT_TRUE(log.insert());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Date FROM tbl_log")).toLongLong(), 2440587);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Time FROM tbl_log")).toLongLong(), 86399000);
}

TEST_F(CDBLogTest, notificationFlagsFollowTheCategories)
{
    struct Case
    {
        CDBLogType::LogType type;
        unsigned int spaceID;
        CDBLogFlags::LogFlags forced;
        unsigned int stored;
    };
    CRecordNeighbours::s_SilentSpaces = {9};
    const QList<Case> cases = {
        {CDBLogType::LT_EmailNotificationSent, 3, {}, 4 | 8 | 16},  // no category: never notified
        {CDBLogType::LT_FileAdded, 3, {}, 0},                       // wanted everywhere
        {CDBLogType::LT_FileAdded, 9, {}, 4 | 8 | 16},              // Space with notifications off
        {CDBLogType::LT_FileAdded, 0, {}, 0},                       // no Space: notifications on
        {CDBLogType::LT_FileAdded, 3, CDBLogFlags::LF_Local | CDBLogFlags::LF_NotificationShown, 2 | 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QMetaEnum::fromType<CDBLogType::LogType>().valueToKey(c.type));
        CDBLog log = entry(c.spaceID, c.type);
        ASSERT_TRUE(log.insert(c.forced));
        EXPECT_EQ(logColumn(QStringLiteral("Flags"), log.getID()), c.stored);
    }

    CRecordNeighbours::reset();
    CRecordNeighbours::s_DailyEmailCategories = CDBLogType::LC_Comments;
    EXPECT_EQ(CDBLogFlags::notificationFlags(3u, CDBLogType::LT_FileAdded),
              CDBLogFlags::LF_NotificationShown | CDBLogFlags::LF_ImmediateNotificationEmailSent);
    EXPECT_EQ(CDBLogFlags::notificationFlags(static_cast<CSpace*>(nullptr), CDBLogType::LT_CommentCreated),
              CDBLogFlags::LF_NotificationShown | CDBLogFlags::LF_ImmediateNotificationEmailSent |
                  CDBLogFlags::LF_DailyNotificationEmailSent);
}

TEST_F(CDBLogTest, failedMetaInsertLeavesNoTrace)
{
    ASSERT_TRUE(exec(QStringLiteral("CREATE TRIGGER failMeta BEFORE INSERT ON tbl_logmeta BEGIN SELECT RAISE(ABORT, 'x'); END")));
    CDBLog log = entry(3);
    log.setDetailString(0, QStringLiteral("new text"));
    log.addMeta(CDBLogMetaType::LMT_FileID, 12);
    CLogCapture capture;
    EXPECT_FALSE(log.insert());
    EXPECT_EQ(log.getID(), 0u);
    EXPECT_EQ(log.getDetail(0).getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_log")), 0);
    EXPECT_EQ(count(QStringLiteral("tbl_logdetail")), 0);
    EXPECT_TRUE(CRecordNeighbours::s_ChangedActivityRanges.isEmpty());
}

TEST_F(CDBLogTest, insertRefusesStoredOrIncompleteEntries)
{
    CDBLog stored = entry(3);
    ASSERT_TRUE(stored.insert());
    CDBLog noType = entry(3, CDBLogType::LT_None);
    CDBLog noTime = entry(3);
    noTime.setTimestamp(QDateTime());
    CLogCapture log;
    EXPECT_FALSE(stored.insert());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("!getID()")));
    EXPECT_FALSE(noType.insert());
    EXPECT_FALSE(noTime.insert());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("isValid(false)")));
    EXPECT_EQ(count(QStringLiteral("tbl_log")), 1);
}

TEST_F(CDBLogTest, fullReadBringsTextsAndMetas)
{
    CDBLog log = entry(3);
    log.setDetailString(0, QStringLiteral("/docs/"));
    log.setDetailString(1, QStringLiteral("a.txt"));
    log.addMeta(CDBLogMetaType::LMT_FileID, 12);
    log.addMeta(CDBLogMetaType::LMT_VersionID, 30);
    log.addMeta(CDBLogMetaType::LMT_VersionID, 31);
    ASSERT_TRUE(log.insert());
    EXPECT_EQ(count(QStringLiteral("tbl_logmeta")), 3);

    bool ok = false;
    const CDBLog loaded = CDBLog::getEntryByID(log.getID(), true, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.getDetail(0).getDetail(), QStringLiteral("/docs/"));
    EXPECT_EQ(loaded.getDetail(1).getDetail(), QStringLiteral("a.txt"));
    EXPECT_EQ(loaded.getDetail(2).getID(), 0u);
    EXPECT_TRUE(loaded.getDetail(2).getDetail().isEmpty());
    bool metasLoaded = false;
    EXPECT_TRUE(loaded.hasMetas(&metasLoaded));
    EXPECT_TRUE(metasLoaded);
    const CDBLog::Metas metas = loaded.getMetas();
    EXPECT_EQ(metas.value(CDBLogMetaType::LMT_FileID).getValue(), 12u);
    EXPECT_EQ(metas.values(CDBLogMetaType::LMT_VersionID).size(), 2);
    EXPECT_EQ(metas.value(CDBLogMetaType::LMT_FileID).getLogID(), log.getID());

    CDBLog brief = CDBLog::getEntryByID(log.getID(), false, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(brief.getDetail(0).getDetail().isEmpty());
    EXPECT_NE(brief.getDetail(0).getID(), 0u);
    EXPECT_TRUE(brief.fetchFullDetails());
    EXPECT_EQ(brief.getDetail(1).getDetail(), QStringLiteral("a.txt"));
    EXPECT_EQ(brief.getMetas().size(), 3);
}

TEST_F(CDBLogTest, remoteIDsBeyondThirtyTwoBitsReadBackWhole)
{
    CDBLog log = entry(3);
    ASSERT_TRUE(log.insert());
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_log SET RemoteID = 4294967298")));
    EXPECT_EQ(CDBLog::getEntryByID(log.getID(), false).getRemoteID(), 4294967298ull);
}

TEST_F(CDBLogTest, entriesByIDOrParentSkipADamagedRow)
{
    CDBLog parent = entry(3);
    ASSERT_TRUE(parent.insert());
    CDBLog child = entry(3);
    child.setParentLogID(parent.getID());
    ASSERT_TRUE(child.insert());
    CDBLog damaged = entry(3);
    damaged.setParentLogID(parent.getID());
    ASSERT_TRUE(damaged.insert());
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_log SET Date = 999999999999 WHERE ID = %1").arg(damaged.getID())));

    CLogCapture log;
    bool ok = false;
    const QList<CDBLog> entries = CDBLog::getEntriesByIDOrParentID(parent.getID(), &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).getID(), parent.getID());
    EXPECT_EQ(entries.at(1).getID(), child.getID());
}

TEST_F(CDBLogTest, valueBehaviour)
{
    CDBLog log;
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(log.toString(), QStringLiteral("empty CDBLog"));
    CLogCapture capture;
    EXPECT_FALSE(log.isValid(false));
    EXPECT_TRUE(capture.records().isEmpty());

    log.setSpaceID(3);
    log.setDetailString(0, QStringLiteral("a"));
    EXPECT_EQ(log.getDetail(0).getSpaceID(), 3u);
    log.setSpaceID(5);
    EXPECT_EQ(log.getDetail(0).getSpaceID(), 5u);
    EXPECT_EQ(log.getDetail(1).getSpaceID(), 0u) << "empty slots keep theirs";
    log.setDetailString(0, QString());
    EXPECT_EQ(log.getDetail(0).getHash(), 0u);
    EXPECT_EQ(log.getDetail(0).getSpaceID(), 5u);
    EXPECT_FALSE(log.setDetailString(4, QStringLiteral("x")));

    log.addMeta(CDBLogMetaType::LMT_FileID, 1);
    log.setID(40);
    EXPECT_EQ(log.getMetas().first().getLogID(), 40u);

    CDBLog copy = log;
    copy.setUserID(9);
    EXPECT_EQ(log.getUserID(), 0u) << "copies detach on change";
}

TEST_F(CDBLogTest, textForm)
{
    CDBLog log = entry(3);
    EXPECT_EQ(log.toString(), QStringLiteral("ID: 0 SpaceID: 3 UserID: 8 DeviceID: 0 AddressID: 0 Type: 31 Flags: 0 "
                                             "Timestamp: 01.01.2020 00:00:00:123 ID1: 0 ID2: 0 ID3: 0 ID4: 0"));
    log.setDetailString(1, QStringLiteral("a"));
    EXPECT_TRUE(log.toString().endsWith(QStringLiteral(
        "ID4: 0 Hash1: 0 Hash2: 3826002220 Hash3: 0 Hash4: 0 Detail1:  Detail2: a Detail3:  Detail4: ")));
}

TEST_F(CDBLogTest, typeTables)
{
    EXPECT_EQ(CDBLogType::logCategoriesByLogType(CDBLogType::LT_ActivityAutoExportFailed), CDBLogType::LogCategories());
    EXPECT_TRUE(CDBLogType::logTypesByLogCategory(CDBLogType::LC_ConflictsAndErrors)
                    .contains(CDBLogType::LT_ActivityAutoExportFailed));
    EXPECT_EQ(CDBLogType::logCategoriesByLogType(CDBLogType::LT_FolderChanged),
              CDBLogType::LogCategories(CDBLogType::LC_FilesAndVersions));
    EXPECT_FALSE(CDBLogType::logTypesByLogCategory(CDBLogType::LC_FilesAndVersions)
                     .contains(CDBLogType::LT_FolderChanged));
    EXPECT_EQ(CDBLogType::logCategoriesByLogType(CDBLogType::LT_InvitationFailed),
              CDBLogType::LC_ConflictsAndErrors | CDBLogType::LC_InvitationsAndMembers);
    EXPECT_EQ(int(CDBLogType::logCategoriesByLogType(CDBLogType::LT_VersionPublished)), 20);
    EXPECT_TRUE(CDBLogType::logTypesByLogCategory(CDBLogType::LC_All).isEmpty());
    EXPECT_EQ(CDBLogType::s_FileAndVersionLogTypes.size(), 14 + 13 + 4);

    EXPECT_TRUE(CDBLogType::logTypesForSearchableDetail(0).isEmpty());
    EXPECT_TRUE(CDBLogType::logTypesForSearchableDetail(5).isEmpty());
    using D = CDBLogDetailType;
    EXPECT_EQ(CDBLogType::getSearchableLogDetailTypes(CDBLogType::LT_FileMoved),
              (QSet<D::LogDetailType>{D::LDT_1, D::LDT_2, D::LDT_3, D::LDT_4}));
    EXPECT_EQ(CDBLogType::getSearchableLogDetailTypes(CDBLogType::LT_SpaceMetaDataChanged),
              (QSet<D::LogDetailType>{D::LDT_1, D::LDT_3}));
    EXPECT_EQ(CDBLogType::getSearchableLogDetailTypes(CDBLogType::LT_UserProfileEmailChanged),
              QSet<D::LogDetailType>{D::LDT_2});
    EXPECT_TRUE(CDBLogType::getSearchableLogDetailTypes(CDBLogType::LT_None).isEmpty());
    EXPECT_STREQ(QMetaEnum::fromType<CDBLogType::LogType>().valueToKey(86), "LT_DefaultJoinModeChanged");
}
