#include "RecordTestSupport.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"

namespace {

const qint64 kDay = 86400000;
const long long kEpochDay = 2440588;

class CDBAPILogTest : public CRecordTest
{
protected:
    struct Entry
    {
        unsigned int id;
        unsigned int spaceID;
        int type;
        unsigned int flags;
        qint64 ms;  // time of the entry
        unsigned int userID = 0;
        unsigned int detail1 = 0;
        unsigned int parent = 0;
    };
    static void add(const Entry& e)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_log (ID, SpaceID, UserID, DeviceID, AddressID, Type, Flags, "
                                        "Date, Time, ParentLogID, DetailID1) VALUES (%1, %2, %3, 1, %3, %4, %5, %6, "
                                        "%7, %8, %9)")
                             .arg(e.id)
                             .arg(e.spaceID)
                             .arg(e.userID)
                             .arg(e.type)
                             .arg(e.flags)
                             .arg(kEpochDay + e.ms / kDay)
                             .arg(e.ms % kDay)
                             .arg(e.parent)
                             .arg(e.detail1)));
    }
    static void addDetail(unsigned int id, unsigned int spaceID, const QString& text)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logdetail (ID, SpaceID, DetailHash, Detail) VALUES (%1, %2, "
                                        "1, '%3')")
                             .arg(id)
                             .arg(spaceID)
                             .arg(text)));
    }
    static QList<unsigned int> ids(CDBQuery query)
    {
        QList<unsigned int> result;
        while (query.next())
            result.append(query.valueAsUInt(QStringLiteral("ID")));
        return result;
    }
    // Entry ID to its Search mark.
    static QMap<unsigned int, int> marks(CDBQuery query)
    {
        QMap<unsigned int, int> result;
        while (query.next()) {
            const unsigned int id = query.valueAsUInt(QStringLiteral("ID"));
            EXPECT_FALSE(result.contains(id)) << "entry " << id << " came twice";
            result.insert(id, query.valueAsInt(QStringLiteral("Search")));
        }
        return result;
    }
    using Types = QSet<CDBLogType::LogType>;
    static CDBQuery search(const QSet<unsigned int>& spaces, const QString& pattern, CDBGlobal::Limit limit,
                           const QSet<unsigned int>& searchUsers = {}, QPair<unsigned int, bool> user = {0, false},
                           QVarLengthArray<Types, 4> detailTypes = {Types{CDBLogType::LogType(1)}})
    {
        return CDBAPI().getLogAndSearch(0, 0, spaces, {0, false}, user, {CDBLogMetaType::LMT_None, 0}, pattern,
                                        CDBGlobal::LOC_Anywhere, Qt::CaseInsensitive, {}, searchUsers, {}, {}, {},
                                        detailTypes, true, limit, 0);
    }
};

} // namespace

TEST_F(CDBAPILogTest, synchronisingAnEntryMarksItsChildrenAndMovesThemAll)
{
    add({1, 1, 1, 2, 1000});
    add({2, 1, 1, 0, 2000, 0, 0, 1});
    add({3, 1, 1, 4, 3000, 0, 0, 1});
    add({4, 1, 1, 0, 4000});
    ASSERT_TRUE(CDBAPI().updateLogSynchronized(1, kEpochDay + 3, 77));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE (Flags & 1) = 1 AND Date = %1 AND Time = 77")
                         .arg(kEpochDay + 3))
                  .toInt(),
              3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = 3")).toUInt(), 5u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = 4")).toUInt(), 0u);
}

TEST_F(CDBAPILogTest, flagsAreSetAndClearedOnlyWhereTheyChange)
{
    add({1, 1, 1, 4, 1000});
    add({2, 1, 2, 0, 1000});
    add({3, 1, 3, 4, 1000});
    CDBAPI api;
    ASSERT_TRUE(api.setLogFlagByIDs({1, 2}, CDBLogFlags::LF_NotificationShown, true));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(Flags) FROM (SELECT Flags FROM tbl_log ORDER BY ID)")).toString(), QStringLiteral("4,4,4"));
    ASSERT_TRUE(api.setLogFlagByTypes({CDBLogType::LogType(1), CDBLogType::LogType(3)},
                                      CDBLogFlags::LF_NotificationShown, false));
    EXPECT_EQ(scalar(QStringLiteral("SELECT GROUP_CONCAT(Flags) FROM (SELECT Flags FROM tbl_log ORDER BY ID)")).toString(), QStringLiteral("0,4,0"));
}

TEST_F(CDBAPILogTest, sharedEntriesAreNeitherLocalNorRemote)
{
    const QList<unsigned int> flags{0, 1, 2, 3, 4, 12, 29, 32, 33, 34, 37};
    unsigned int id = 1;
    for (unsigned int f : flags)
        add({id++, 1, 1, f, 1000});
    add({id++, 2, 1, 0, 1000});
    QSet<unsigned int> got;
    CDBQuery query = CDBAPI().getNonLocalNonRemoteLogBySpaceIDs({1}, CDBGlobal::LIMIT_None, 0);
    while (query.next())
        got.insert(query.valueAsUInt(QStringLiteral("Flags")));
    EXPECT_EQ(got, (QSet<unsigned int>{0, 1, 4, 12, 29}));

    bool ok = false;
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_log SET RemoteID = ID * 100")));
    const QSet<unsigned long long> remote = CDBAPI().getAllRemoteLogIDs(1, &ok);
    EXPECT_TRUE(ok);
    // Flags 32, 33 and 37 are remote; 34 (local and remote) is no valid entry.
    EXPECT_EQ(remote, (QSet<unsigned long long>{800, 900, 1100}));
}

TEST_F(CDBAPILogTest, metasOfSharedEntriesArePagedByMetaID)
{
    add({1, 1, 1, 0, 1000});
    add({2, 1, 1, 2, 1000});
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_logmeta (ID, SpaceID, LogID, Type, Value) VALUES (%1, 1, %2, 1, "
                                        "5)")
                             .arg(i)
                             .arg(i == 2 ? 2 : 1)));
    EXPECT_EQ(ids(CDBAPI().getNonLocalNonRemoteLogMetaBySpaceIDs({1}, CDBGlobal::LIMIT_None, 0)),
              (QList<unsigned int>{1, 3}));
    EXPECT_EQ(ids(CDBAPI().getNonLocalNonRemoteLogMetaBySpaceIDs({1, 2}, CDBGlobal::LIMIT_1000, 1)),
              QList<unsigned int>{3});
}

TEST_F(CDBAPILogTest, notificationsSkipEntriesWhoseThreeNotificationsAreDone)
{
    add({1, 1, 1, 12, 1000});
    add({2, 1, 1, 28, 1000});
    add({3, 1, 1, 29, 1000});
    add({4, 1, 2, 0, 1000});
    add({5, 2, 1, 0, 1000});
    CDBAPI api;
    EXPECT_EQ(ids(api.getLogForNotifications(0, 0, {1}, {}, {}, true, CDBGlobal::LIMIT_None, 0)),
              (QList<unsigned int>{1, 4}));
    EXPECT_EQ(ids(api.getLogForNotifications(0, 0, {}, {CDBLogType::LogType(1), CDBLogType::LogType(2)},
                                             {CDBLogType::LogType(2)}, false, CDBGlobal::LIMIT_None, 0)),
              (QList<unsigned int>{5, 1}));
    EXPECT_EQ(ids(api.getLogForNotifications(0, 0, {}, {}, {CDBLogType::LogType(2)}, true, CDBGlobal::LIMIT_None,
                                             1)),
              QList<unsigned int>{5});
}

TEST_F(CDBAPILogTest, pagesRunBothWays)
{
    for (unsigned int id = 1; id <= 5; ++id)
        add({id * 100, 1, int(id), 0, qint64(id) * kDay});
    CDBAPI api;
    EXPECT_EQ(ids(api.getLog(0, 0, {}, {}, false, CDBGlobal::LIMIT_None, 500)), (QList<unsigned int>{400, 300, 200, 100}));
    EXPECT_EQ(ids(api.getLog(kEpochDay + 2, kEpochDay + 4, {1}, {CDBLogType::LogType(3)}, true, CDBGlobal::LIMIT_None,
                             0)),
              (QList<unsigned int>{200, 400}));
    EXPECT_EQ(ids(api.getLog(0, 0, {}, {}, true, CDBGlobal::LIMIT_One, 0)).size(), 1);
    // Looked up by ID after the position, the same entries by every condition.
    EXPECT_EQ(ids(api.getLog(kEpochDay + 2, kEpochDay + 5, {1}, {CDBLogType::LogType(3)}, true, CDBGlobal::LIMIT_None,
                             200, true)),
              (QList<unsigned int>{400, 500}));
}

TEST_F(CDBAPILogTest, entriesWithEqualTimesAreNotSkippedWhenPagingByTime)
{
    add({1, 1, 1, 0, kDay + 5});
    add({2, 1, 1, 0, kDay + 5});
    add({3, 1, 1, 0, kDay + 5});
    add({4, 1, 1, 0, kDay + 1});
    CDBAPI api;
    EXPECT_FALSE(api.getLogAndDetailsOrderedByTimestamp(0, kEpochDay + 9, 1, CDBGlobal::LIMIT_None, 0, 0, 0).isActive());
    EXPECT_EQ(ids(api.getLogAndDetailsOrderedByTimestamp(kEpochDay, kEpochDay + 9, 1, CDBGlobal::LIMIT_None, 0, 0, 0)),
              (QList<unsigned int>{4, 1, 2, 3}));
    EXPECT_EQ(ids(api.getLogAndDetailsOrderedByTimestamp(kEpochDay, kEpochDay + 9, 1, CDBGlobal::LIMIT_None,
                                                         kEpochDay + 1, 5, 1)),
              (QList<unsigned int>{2, 3}));
}

TEST_F(CDBAPILogTest, countsSinceTheSpacesLastViewIncludeTheViewInstant)
{
    const qint64 view = 3 * kDay + 5000;
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                                    "SpaceKey, URL, CreationTime, LastViewTime) VALUES (1, 1, 5, 0, 'S1', 's', x'00', "
                                    "x'00', 0.0, %1)")
                         .arg(view)));
    add({1, 1, 7, 0, view});
    add({2, 1, 7, 0, view - 1});
    add({3, 1, 7, 0, view + 2 * kDay});
    add({4, 1, 8, 0, view + 10});
    const auto counts = CDBAPI().getLogCountsSinceLastViewTime({1}, {CDBLogType::LogType(8)});
    ASSERT_EQ(counts.size(), 1);
    const auto value = counts.value(qMakePair(1u, CDBLogType::LogType(7)));
    EXPECT_EQ(value.first, 2u);
    EXPECT_EQ(value.second, QDateTime::fromMSecsSinceEpoch(view + 2 * kDay, Qt::UTC));
}

// Counted between two IDs: after the first (0: from the start), up to and
// with the second (0: to the end), by the Space's view time and by the
// setting's; the rows of the log by the same bounds.
TEST_F(CDBAPILogTest, countsBetweenTwoIDsTakeTheEntriesAfterTheFirstThroughTheSecond)
{
    const qint64 view = 3 * kDay + 5000;
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                                    "SpaceKey, URL, CreationTime, LastViewTime) VALUES (1, 1, 5, 0, 'S1', 's', x'00', "
                                    "x'00', 0.0, %1)")
                         .arg(view)));
    CSettings::instance()->setSetting(CSetting::LastActivityViewTime, QString::number(view));
    add({1, 1, 7, 0, view});
    add({2, 1, 7, 0, view - 1});
    add({3, 1, 7, 0, view + 2 * kDay});
    add({4, 1, 7, 0, view + 10});
    add({5, 1, 7, 0, view - kDay});
    const struct
    {
        unsigned int after;
        unsigned int through;
        unsigned int counted;
        qint64 rows;
    } cases[] = {{0, 0, 3, 5}, {1, 0, 2, 4}, {0, 1, 1, 1}, {1, 3, 1, 2}, {3, 4, 1, 1}, {4, 0, 0, 1}, {5, 0, 0, 0}};
    CDBAPI api;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "after " << c.after << ", through " << c.through);
        for (const QSet<unsigned int>& spaces : {QSet<unsigned int>{1}, QSet<unsigned int>()}) {
            const auto counts = api.getLogCountsSinceLastViewTime(spaces, {}, c.after, c.through);
            EXPECT_EQ(counts.value(qMakePair(1u, CDBLogType::LogType(7))).first, c.counted);
            EXPECT_EQ(counts.size(), c.counted != 0 ? 1 : 0);
        }
        bool ok = false;
        EXPECT_EQ(api.getLogRowCount(c.after, c.through, &ok), c.rows);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(api.getLastLogID(), 5u);
    EXPECT_EQ(api.getSpaceLastViewTimes({1, 2}), (QMap<unsigned int, double>{{1, double(view)}}));
    CSettings::instance()->removeSetting(CSetting::LastActivityViewTime);
}

TEST_F(CDBAPILogTest, countsWithoutSpacesUseTheStoredViewTimeInFullMilliseconds)
{
    // A time beyond 32 bits of milliseconds.
    const qint64 view = 1700000000123LL;
    CSettings::instance()->setSetting(CSetting::LastActivityViewTime, QString::number(view));
    add({1, 1, 7, 0, view});
    add({2, 2, 7, 0, view - 1});
    const auto counts = CDBAPI().getLogCountsSinceLastViewTime({}, {});
    CSettings::instance()->removeSetting(CSetting::LastActivityViewTime);
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.firstKey().first, 1u);
}

TEST_F(CDBAPILogTest, searchPatternsMatchWildcardCharactersLiterally)
{
    addDetail(1, 1, QStringLiteral("100% sure"));
    addDetail(2, 1, QStringLiteral("1000 sure"));
    addDetail(3, 1, QStringLiteral("a_b"));
    addDetail(4, 1, QStringLiteral("axb"));
    addDetail(5, 1, QStringLiteral("x^y"));
    for (unsigned int id = 1; id <= 5; ++id)
        add({id, 1, 1, 0, 1000, 0, id});
    const QList<QPair<QString, unsigned int>> cases{
        {QStringLiteral("0%"), 1}, {QStringLiteral("_"), 3}, {QStringLiteral("^"), 5}};
    for (const auto& c : cases) {
        const QMap<unsigned int, int> result = marks(search({1}, c.first, CDBGlobal::LIMIT_None));
        ASSERT_EQ(result.size(), 5) << c.first.toStdString();
        for (auto it = result.constBegin(); it != result.constEnd(); ++it)
            EXPECT_EQ(it.value(), it.key() == c.second ? 1 : 0) << c.first.toStdString() << " entry " << it.key();
    }
}

TEST_F(CDBAPILogTest, searchMarksHitsOfThePageEvenWithHitsInOtherSpaces)
{
    // Hits in Space 2 come first by ID; the page of Space 1 must still have
    // its own hits marked.
    addDetail(1, 2, QStringLiteral("report"));
    addDetail(2, 1, QStringLiteral("report"));
    addDetail(3, 1, QStringLiteral("other"));
    add({1, 2, 1, 0, 1000, 0, 1});
    add({2, 2, 1, 0, 1000, 0, 1});
    add({10, 1, 1, 0, 1000, 0, 2});
    add({11, 1, 1, 0, 1000, 0, 3});
    add({12, 1, 1, 0, 1000, 0, 2});
    const QMap<unsigned int, int> result = marks(search({1}, QStringLiteral("report"), CDBGlobal::Limit(2)));
    EXPECT_EQ(result, (QMap<unsigned int, int>{{10, 1}, {11, 0}}));
}

TEST_F(CDBAPILogTest, anEntryFoundByTextAndByMemberComesOnce)
{
    addDetail(1, 1, QStringLiteral("report"));
    add({1, 1, 1, 0, 1000, 7, 1});
    add({2, 1, 1, 0, 1000, 8, 0});
    add({3, 1, 1, 0, 1000, 7, 0});
    const QMap<unsigned int, int> result = marks(search({1}, QStringLiteral("report"), CDBGlobal::LIMIT_None, {7}));
    EXPECT_EQ(result, (QMap<unsigned int, int>{{1, 1}, {2, 0}, {3, 1}}));
}

TEST_F(CDBAPILogTest, aUserFilterAloneMarksTheUsersEntries)
{
    add({1, 1, 1, 0, 1000, 7});
    add({2, 1, 1, 0, 1000, 8});
    add({3, 2, 1, 0, 1000, 7});
    const QMap<unsigned int, int> result = marks(search({1}, QString(), CDBGlobal::LIMIT_None, {}, {7, true}));
    EXPECT_EQ(result, (QMap<unsigned int, int>{{1, 1}, {2, 0}}));
}

TEST_F(CDBAPILogTest, searchWithoutPageConditionsOrDetailTypesStillRuns)
{
    addDetail(1, 1, QStringLiteral("report"));
    add({1, 1, 1, 0, 1000, 7, 1});
    add({2, 2, 1, 0, 1000, 8, 0});
    // No Space, no range, no cursor and no left-out type: no WHERE at all.
    CDBQuery all = search({}, QStringLiteral("report"), CDBGlobal::LIMIT_None);
    ASSERT_TRUE(all.isActive());
    EXPECT_EQ(marks(all), (QMap<unsigned int, int>{{1, 1}, {2, 0}}));
    // A pattern with no detail column to search finds nothing.
    CDBQuery none = search({}, QStringLiteral("report"), CDBGlobal::LIMIT_None, {}, {0, false}, {});
    ASSERT_TRUE(none.isActive());
    EXPECT_EQ(marks(none), (QMap<unsigned int, int>{{1, 0}, {2, 0}}));
    // Nothing to search at all is refused.
    EXPECT_FALSE(search({1}, QString(), CDBGlobal::LIMIT_None).isActive());
}
