// The rows of the feed against a real database: which entries an interval
// takes, what an activity row and its entry rows hold, and the row order.
#include "CActivitiesTestSupport.h"

#include "db/CDBLogMeta.h"
#include "models/CActivityListModel.h"

#include <algorithm>

namespace {

using R = CActivityListModel;

class CActivitiesRowsTest : public CActivitiesWorld
{
protected:
    // The rows of Space 3 between the two times, with the entry count.
    QList<CModelData> read(const QDateTime& from, const QDateTime& to, unsigned int& count)
    {
        return m_Feed->get(QSet<unsigned int>{3}, from, to, count);
    }
    static CActivityID idOf(const CModelData& row) { return row.value(R::ActivityID).value<CActivityID>(); }
};

TEST_F(CActivitiesRowsTest, theEndDaysOfAnIntervalAreFilteredByTimeOfDay)
{
    for (const int hour : {9, 10, 11})
        writeAt(3, at(1, QTime(hour, 0)));
    for (const int hour : {8, 9, 10})
        writeAt(3, at(2, QTime(hour, 0)));
    writeAt(3, at(3, QTime(23, 0)));

    struct Case
    {
        const char* name;
        QDateTime from, to;
        QMap<qint64, int> perDay;
    };
    const Case cases[] = {
        {"twoDays", at(1, QTime(10, 0)), at(2, QTime(9, 0)), {{1, 2}, {2, 2}}},
        {"oneDay", at(1, QTime(9, 30)), at(1, QTime(10, 30)), {{1, 1}}},
        {"dayBetween", at(1, QTime(11, 0)), at(3, QTime(0, 0)), {{1, 1}, {2, 3}}},
        {"nothing", at(1, QTime(11, 30)), at(1, QTime(12, 0)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned int count = 99;
        const QList<CModelData> rows = read(c.from, c.to, count);
        QMap<qint64, int> perDay;
        int total = 0;
        for (const CModelData& row : rows) {
            perDay[idOf(row).getJulianDay() - base()] = row.value(R::DetailCount).toInt();
            total += row.value(R::DetailCount).toInt();
            // The activity's time is its latest entry inside the interval.
            EXPECT_LE(row.value(R::Timestamp).toDateTime(), c.to);
            EXPECT_GE(row.value(R::Timestamp).toDateTime(), c.from);
        }
        EXPECT_EQ(perDay, c.perDay);
        EXPECT_EQ(count, unsigned(total));
    }

    unsigned int count = 5;
    EXPECT_TRUE(m_Feed->get(QSet<unsigned int>(), at(1, QTime(0, 0)), at(2, QTime(0, 0)), count).isEmpty());
    EXPECT_EQ(count, 0u);
    count = 5;
    EXPECT_TRUE(read(QDateTime(), at(2, QTime(0, 0)), count).isEmpty());
    EXPECT_EQ(count, 0u);
}

TEST_F(CActivitiesRowsTest, anActivityRowCountsIconsAndTimesItsGroup)
{
    const QDateTime latest = at(1, QTime(15, 0));
    writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_FileAdded);
    writeAt(3, latest, CDBLogType::LT_FileAdded);
    writeAt(3, at(1, QTime(12, 0)), CDBLogType::LT_FileAdded);
    writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_FileAdded, {}, 108, 8);
    writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_UserJoined);
    writeAt(3, at(2, QTime(9, 0)), CDBLogType::LT_UserJoined, {}, 107, 7);
    writeAt(3, at(2, QTime(10, 0)), CDBLogType::LT_UserJoined, {}, 108, 8);

    unsigned int count = 0;
    const QList<CModelData> rows = read(at(0, QTime(0, 0)), at(3, QTime(0, 0)), count);
    EXPECT_EQ(count, 7u);
    struct Expected
    {
        int detailCount;
        QString icon;
    };
    // Keyed by type, day and actor's address.
    QMap<QString, Expected> expected{
        {QStringLiteral("31_1_107"), {3, QStringLiteral("icon_file_type_default")}},
        {QStringLiteral("31_1_108"), {1, QStringLiteral("icon_file_type_default")}},
        {QStringLiteral("2_1_0"), {0, QStringLiteral("ic_activ_user")}},
        {QStringLiteral("2_2_0"), {2, QStringLiteral("ic_activ_group")}},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (const CModelData& row : rows) {
        const CActivityID id = idOf(row);
        const QString key = QStringLiteral("%1_%2_%3").arg(id.getType()).arg(id.getJulianDay() - base()).arg(id.getAddressID());
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(expected.contains(key));
        EXPECT_EQ(id.getLogID(), 0u);
        EXPECT_EQ(row.value(R::DetailCount).toInt(), expected[key].detailCount);
        EXPECT_EQ(row.value(R::IconUrl).toString(), expected[key].icon);
        EXPECT_EQ(row.value(R::Type).value<CDBLogType::LogType>(), id.getType());
        EXPECT_EQ(row.value(R::Timestamp), row.value(R::GroupTimestamp));
        EXPECT_EQ(row.value(R::Timestamp).toDateTime().timeSpec(), Qt::UTC);
        EXPECT_EQ(row.value(R::GroupMessage), row.value(R::Message));
        EXPECT_FALSE(row.value(R::Message).toString().isEmpty());
        EXPECT_FALSE(row.value(R::IsDetail).toBool());
        EXPECT_FALSE(row.value(R::HasSubDetail).toBool());
        EXPECT_EQ(row.value(R::MessageElideMode).toInt(), int(Qt::ElideRight));
        if (key == QLatin1String("31_1_107"))
            EXPECT_EQ(row.value(R::Timestamp).toDateTime(), latest);
        // The single row of an ID is the row the feed read gave.
        EXPECT_EQ(m_Feed->get(id), row);
    }
}

TEST_F(CActivitiesRowsTest, entryRowsStandUnderTheirActivity)
{
    const unsigned int renamed =
        writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_FileRenamed, {"/docs/", "a.txt", "/docs/", "b.txt"});
    writeAt(3, at(1, QTime(11, 0)), CDBLogType::LT_FileRenamed, {"/docs/", "c.txt", "/docs/", "d.txt"});
    writeAt(3, at(1, QTime(10, 0)), CDBLogType::LT_UserLeft);

    unsigned int count = 0;
    const QList<CModelData> rows = read(at(0, QTime(0, 0)), at(2, QTime(0, 0)), count);
    ASSERT_EQ(rows.size(), 2);
    const CModelData activity = rows.at(0).value(R::Type).value<CDBLogType::LogType>() == CDBLogType::LT_FileRenamed
        ? rows.at(0) : rows.at(1);
    const CActivityID id = idOf(activity);

    const QList<CModelData> details = m_Feed->getDetails(id);
    ASSERT_EQ(details.size(), 2);
    const QList<CActivityID> detailIDs = m_Feed->getDetailActivityIDs(id);
    ASSERT_EQ(detailIDs.size(), 2);
    EXPECT_EQ(detailIDs.first().getLogID(), renamed);
    for (int i = 0; i < details.size(); ++i) {
        const CModelData& row = details.at(i);
        EXPECT_EQ(idOf(row), detailIDs.at(i));
        EXPECT_TRUE(row.value(R::IsDetail).toBool());
        EXPECT_TRUE(row.value(R::IconUrl).toString().isEmpty());
        EXPECT_EQ(row.value(R::DetailCount).toInt(), 0);
        EXPECT_EQ(row.value(R::GroupMessage), activity.value(R::Message));
        EXPECT_EQ(row.value(R::GroupTimestamp), activity.value(R::Timestamp));
        EXPECT_EQ(row.value(R::HasSubDetail).toBool(), !row.value(R::SubMessage).toString().isEmpty());
        EXPECT_EQ(m_Feed->get(detailIDs.at(i)), row);
    }
    EXPECT_EQ(details.first().value(R::Message).toString(), QStringLiteral("Old: /docs/a.txt"));
    EXPECT_EQ(details.first().value(R::SubMessage).toString(), QStringLiteral("New: /docs/b.txt"));
    EXPECT_EQ(details.first().value(R::Timestamp).toDateTime(), at(1, QTime(9, 0)));
    EXPECT_EQ(m_Feed->getLogEntry(id).getID(), renamed);

    // Unknown groups and entries give nothing.
    const CActivityID elsewhere(CDBLogType::LT_FileRenamed, 3, base() + 9, id.getAddressID(), id.getUserID());
    EXPECT_TRUE(m_Feed->getDetails(elsewhere).isEmpty());
    EXPECT_TRUE(m_Feed->get(elsewhere).isEmpty());
    EXPECT_TRUE(m_Feed->get(id.detail(999999)).isEmpty());
    EXPECT_TRUE(m_Feed->get(CActivityID()).isEmpty());
    EXPECT_TRUE(m_Feed->getLogEntry(CActivityID()).isEmpty());
}

TEST(CActivitiesIconsTest, eachTypeHasItsIcon)
{
    const struct
    {
        int type;
        int count;
        const char* icon;
    } cases[] = {
        {CDBLogType::LT_UserInvited, 1, "ic_activ_user"},
        {CDBLogType::LT_UserRegEmailChanged, 2, "ic_activ_group"},
        {CDBLogType::LT_SpaceUnDeletedOnServer, 1, "ic_space_delete"},
        {CDBLogType::LT_ServerAccessDeleted, 1, "ic_flaeche_key"},
        {CDBLogType::LT_InvitationReceived, 1, "ic_kontext_invite"},
        {CDBLogType::LT_SpaceCommentDeleted, 1, "ic_kontext_comment"},
        {CDBLogType::LT_FileDeleteBlockerChanged, 3, "icon_file_type_default"},
        {CDBLogType::LT_FolderUntrashed, 1, "ic_kontext_trash"},
        {CDBLogType::LT_FolderChanged, 1, "ic_folder"},
        {CDBLogType::LT_ReadConfirmationAutoExportFailed, 1, "ic_alert"},
        {CDBLogType::LT_InboxChanged, 1, "ic_kontext_link"},
        {CDBLogType::LT_EmailNotificationFailedToSend, 1, "envelope"},
        {CDBLogType::LT_DefaultJoinModeChanged, 1, "ic_bar_gear"},
        {CDBLogType::LT_None, 1, ""},
        {87, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CActivities::getIconName(static_cast<CDBLogType::LogType>(c.type), c.count),
                  QString::fromLatin1(c.icon));
    }
}

// A row of the comparator's tests: group (type, day) and log ID, message
// (its first letter the group's), own and group minute, Space name.
CModelData sortRow(CDBLogType::LogType type, qint64 day, unsigned int logID, const QString& message, int minute,
                   int groupMinute, const QString& spaceName = QStringLiteral("S"))
{
    const CActivityID id(type, 3, 2460000 + day, 107, 7, logID);
    const QDate date = QDate::fromJulianDay(2460000 + day);
    CModelData row;
    row.insert(R::ActivityID, QVariant::fromValue(id));
    row.insert(R::Message, message);
    row.insert(R::GroupMessage, message.left(1));
    row.insert(R::Timestamp, QDateTime(date, QTime(10, minute), Qt::UTC));
    row.insert(R::GroupTimestamp, QDateTime(date, QTime(10, groupMinute), Qt::UTC));
    row.insert(R::SpaceName, spaceName);
    return row;
}

QStringList sortedMessages(QList<CModelData> rows, int role, Qt::SortOrder order)
{
    std::stable_sort(rows.begin(), rows.end(), [role, order](const CModelData& a, const CModelData& b) {
        return CActivities::comparator(a, b, role, order);
    });
    QStringList messages;
    for (const CModelData& row : rows)
        messages.append(row.value(R::Message).toString() + QLatin1Char('@') +
                        QString::number(row.value(R::ActivityID).value<CActivityID>().getJulianDay() - 2460000));
    return messages;
}

TEST(CActivitiesComparatorTest, activitiesKeepTheirEntriesAndDaysTheirOrder)
{
    // Two activities on day 2 (messages "B" and "A" with entries "Bx",
    // "By" and "Ay"), one on day 1 ("C").
    const QList<CModelData> rows{
        sortRow(CDBLogType::LT_FileAdded, 2, 11, QStringLiteral("By"), 5, 5),
        sortRow(CDBLogType::LT_FileAdded, 1, 0, QStringLiteral("C"), 1, 1),
        sortRow(CDBLogType::LT_FileAdded, 2, 0, QStringLiteral("B"), 5, 5),
        sortRow(CDBLogType::LT_FileAdded, 2, 10, QStringLiteral("Bx"), 2, 5),
        sortRow(CDBLogType::LT_FileRenamed, 2, 20, QStringLiteral("Ay"), 9, 9),
        sortRow(CDBLogType::LT_FileRenamed, 2, 0, QStringLiteral("A"), 9, 9),
    };
    const struct
    {
        int role;
        Qt::SortOrder order;
        QStringList expected;
    } cases[] = {
        {R::Message, Qt::AscendingOrder, {"A@2", "Ay@2", "B@2", "Bx@2", "By@2", "C@1"}},
        {R::Message, Qt::DescendingOrder, {"B@2", "By@2", "Bx@2", "A@2", "Ay@2", "C@1"}},
        {R::Timestamp, Qt::AscendingOrder, {"C@1", "B@2", "Bx@2", "By@2", "A@2", "Ay@2"}},
        {R::Timestamp, Qt::DescendingOrder, {"A@2", "Ay@2", "B@2", "By@2", "Bx@2", "C@1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.role << " " << c.order);
        EXPECT_EQ(sortedMessages(rows, c.role, c.order), c.expected);
    }
}

TEST(CActivitiesComparatorTest, equalMessagesSortBySpaceNameThenID)
{
    const CModelData a = sortRow(CDBLogType::LT_FileAdded, 1, 0, QStringLiteral("M"), 1, 1, QStringLiteral("Beta"));
    const CModelData b = sortRow(CDBLogType::LT_FileRenamed, 1, 0, QStringLiteral("M"), 1, 1, QStringLiteral("Alpha"));
    const CModelData c = sortRow(CDBLogType::LT_FileMoved, 1, 0, QStringLiteral("M"), 1, 1, QStringLiteral("Alpha"));
    EXPECT_TRUE(CActivities::comparator(b, a, R::Message, Qt::AscendingOrder));
    EXPECT_FALSE(CActivities::comparator(a, b, R::Message, Qt::AscendingOrder));
    EXPECT_TRUE(CActivities::comparator(b, c, R::Message, Qt::AscendingOrder));
    EXPECT_FALSE(CActivities::comparator(c, b, R::Message, Qt::AscendingOrder));
}

} // namespace

namespace {

class CActivitiesApiTest : public CActivitiesWorld
{
};

TEST_F(CActivitiesApiTest, activitiesEntriesAndMetasLeaveAsMaps)
{
    const unsigned int first = writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_FileAdded, {"/docs/", "a.txt"});
    writeAt(3, at(1, QTime(10, 0)), CDBLogType::LT_FileAdded, {"/docs/", "b.txt"});
    writeAt(3, at(1, QTime(11, 0)), CDBLogType::LT_FileAdded, {"/docs/", "c.txt"});
    writeAt(3, at(1, QTime(9, 0)), CDBLogType::LT_UserLeft);
    for (const quint64 value : {41u, 42u})
        ASSERT_TRUE(CDBLogMeta(0, 3, first, CDBLogMetaType::LMT_FileID, value).insert());
    ASSERT_TRUE(CDBLogMeta(0, 3, first, CDBLogMetaType::LMT_VersionID, 7).insert());

    const QList<QVariant> objects = m_Feed->getForApi({3}, at(0, QTime(0, 0)), at(2, QTime(0, 0)));
    ASSERT_EQ(objects.size(), 2);
    QVariantMap files;
    QVariantMap left;
    for (const QVariant& object : objects)
        (object.toMap().value(QStringLiteral("type")) == QLatin1String("fileAdded") ? files : left) = object.toMap();
    EXPECT_EQ(files.value(QStringLiteral("hasDetails")), QVariant(true));
    EXPECT_EQ(files.value(QStringLiteral("count")), QVariant(3));
    EXPECT_EQ(files.value(QStringLiteral("spaceId")).toUInt(), 3u);
    EXPECT_EQ(files.value(QStringLiteral("dateTime")).toDateTime(), at(1, QTime(11, 0)));
    EXPECT_FALSE(files.value(QStringLiteral("message")).toString().isEmpty());
    EXPECT_TRUE(files.value(QStringLiteral("subMessage")).toString().isEmpty());
    EXPECT_EQ(left.value(QStringLiteral("type")).toString(), QStringLiteral("userLeft"));
    EXPECT_EQ(left.value(QStringLiteral("hasDetails")), QVariant(false));
    EXPECT_EQ(left.value(QStringLiteral("count")), QVariant(0));

    const QString activityId = files.value(QStringLiteral("activityId")).toString();
    const QVariantList details = m_Feed->getDetailsForApi(activityId).toList();
    ASSERT_EQ(details.size(), 3);
    const QVariantMap detail = details.first().toMap();
    EXPECT_EQ(detail.value(QStringLiteral("activityId")).toString(), CActivityID(activityId).detail(first).toString());
    EXPECT_EQ(detail.value(QStringLiteral("type")).toString(), QStringLiteral("fileAdded"));
    EXPECT_EQ(detail.value(QStringLiteral("spaceId")).toUInt(), 3u);
    EXPECT_EQ(detail.value(QStringLiteral("message")).toString(), QStringLiteral("/docs/a.txt"));

    // The activity's metas are those of its first entry; a type present
    // twice keeps both values.
    const QVariantMap metas = m_Feed->getMetasForApi(activityId).toMap();
    EXPECT_EQ(metas.value(QStringLiteral("type")).toString(), QStringLiteral("fileAdded"));
    EXPECT_EQ(metas.value(QStringLiteral("activityId")).toString(), activityId);
    EXPECT_EQ(metas.value(QStringLiteral("spaceId")).toUInt(), 3u);
    QList<quint64> fileIDs;
    for (const QVariant& value : metas.value(QStringLiteral("fileId")).toList())
        fileIDs.append(value.value<quint64>());
    std::sort(fileIDs.begin(), fileIDs.end());
    EXPECT_EQ(fileIDs, (QList<quint64>{41, 42}));
    EXPECT_EQ(metas.value(QStringLiteral("versionId")).toList(), QVariantList{QVariant::fromValue<quint64>(7)});

    // Text that is no ID.
    EXPECT_TRUE(m_Feed->getDetailsForApi(QStringLiteral("31_x")).toList().isEmpty());
    const QVariantMap none = m_Feed->getMetasForApi(QStringLiteral("31_x")).toMap();
    EXPECT_EQ(none, (QVariantMap{{QStringLiteral("type"), QStringLiteral("none")},
                                 {QStringLiteral("activityId"), QStringLiteral("31_x")},
                                 {QStringLiteral("spaceId"), 0u}}));
}

} // namespace
