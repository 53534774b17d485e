// Pending notifications against a real database: what the settings let in,
// what a read hands out and what marking marks.
#include "CActivitiesTestSupport.h"

#include "db/CDBLogFlags.h"
#include "models/CActivityListModel.h"

#include <QSignalSpy>

namespace {

class CActivitiesNotificationsTest : public CActivitiesWorld
{
protected:
    static int flagsOf(unsigned int logID)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = ?"), {logID}).toInt();
    }
    // The log IDs behind the rows of a read (with details, one per entry).
    static QSet<unsigned int> entriesOf(const CActivityRowsBySpace& rows)
    {
        QSet<unsigned int> ids;
        for (const QList<CModelData>& list : rows) {
            for (const CModelData& row : list) {
                const CActivityID id = row.value(CActivityListModel::ActivityID).value<CActivityID>();
                if (id.getLogID() != 0)
                    ids.insert(id.getLogID());
            }
        }
        return ids;
    }
};

TEST_F(CActivitiesNotificationsTest, markingMarksOnlyWhatTheLastReadHandedOut)
{
    setNotificationTypes(0, CActivities::CommentFilter, 0);
    const unsigned int first = write(3, 5, CDBLogType::LT_CommentCreated, {"/docs/", "a.txt", "one"});
    write(3, 5, CDBLogType::LT_FileAdded);
    m_Feed->initNotifications({0, 3, 5, 7});

    const CActivityRowsBySpace read = m_Feed->getImmediateEmailNotifications(CActivities::CommentFilter, true);
    EXPECT_EQ(entriesOf(read), QSet<unsigned int>{first});
    EXPECT_EQ(read.keys(), QList<unsigned int>{3});

    // A comment arrives between the read and the marking.
    const unsigned int second = write(3, 5, CDBLogType::LT_CommentCreated, {"/docs/", "a.txt", "two"});
    m_Feed->refreshCache({3}, days(5, 5));
    m_Feed->invalidateImmediateEmailNotificationsAndMarkAsProcessed(CActivities::CommentFilter);

    EXPECT_TRUE(flagsOf(first) & CDBLogFlags::LF_ImmediateNotificationEmailSent);
    EXPECT_FALSE(flagsOf(second) & CDBLogFlags::LF_ImmediateNotificationEmailSent);
    EXPECT_EQ(entriesOf(m_Feed->getImmediateEmailNotifications(CActivities::CommentFilter, true)),
              QSet<unsigned int>{second});

    // Marked entries stay in the feed.
    unsigned int count = 0;
    m_Feed->get(QSet<unsigned int>{3}, at(5, QTime(0, 0)), at(5, QTime(23, 59)), count);
    EXPECT_EQ(count, 3u);

    // A marking without a read before it marks nothing more than that read.
    m_Feed->invalidateImmediateEmailNotificationsAndMarkAsProcessed(CActivities::CommentFilter);
    EXPECT_TRUE(flagsOf(second) & CDBLogFlags::LF_ImmediateNotificationEmailSent);
    m_Feed->invalidateImmediateEmailNotificationsAndMarkAsProcessed(CActivities::CommentFilter);
    EXPECT_TRUE(m_Feed->getImmediateEmailNotifications(CActivities::CommentFilter, true).isEmpty());
}

TEST_F(CActivitiesNotificationsTest, readsAndMarksOfOtherTypesOrNoFiltersLeaveEntriesPending)
{
    setNotificationTypes(CActivities::All, 0, 0);
    const unsigned int comment = write(3, 5, CDBLogType::LT_CommentCreated, {"/docs/", "a.txt", "one"});
    const unsigned int file = write(5, 5, CDBLogType::LT_FileAdded);
    QSignalSpy announced(m_Feed.get(), &CActivities::newNotifications);
    m_Feed->initNotifications({0, 3, 5, 7});
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).value<JulianDayRange>(), days(5, 5));

    EXPECT_TRUE(m_Feed->getNotifications(0, false).isEmpty());
    const CActivityRowsBySpace all = m_Feed->getNotifications(CActivities::All, false);
    EXPECT_EQ(all.keys(), (QList<unsigned int>{3, 5}));
    // Without details only the activity rows come.
    EXPECT_TRUE(entriesOf(all).isEmpty());

    m_Feed->invalidateNotificationsAndMarkAsProcessed(0);
    m_Feed->invalidateNotificationsAndMarkAsProcessed(CActivities::CommentFilter);
    EXPECT_TRUE(flagsOf(comment) & CDBLogFlags::LF_NotificationShown);
    EXPECT_FALSE(flagsOf(file) & CDBLogFlags::LF_NotificationShown);
    EXPECT_EQ(m_Feed->getNotifications(CActivities::All, true).keys(), QList<unsigned int>{5});
}

TEST_F(CActivitiesNotificationsTest, settingsDecideWhatStaysPending)
{
    const unsigned int comment = write(3, 5, CDBLogType::LT_CommentCreated, {"/docs/", "a.txt", "one"});
    const unsigned int joined = write(3, 5, CDBLogType::LT_UserJoined);
    const unsigned int file = write(5, 6, CDBLogType::LT_FileAdded);
    struct Case
    {
        const char* name;
        int inApp;
        QSet<unsigned int> marked;
    };
    const Case cases[] = {
        {"all", CActivities::All, {}},
        {"none", 0, {comment, joined, file}},
        {"comments", CActivities::CommentFilter, {joined, file}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_log SET Flags = 0")));
        m_Feed->clear();
        setNotificationTypes(CActivities::All, 0, 0);
        m_Feed->initNotifications({0, 3, 5, 7});
        setNotificationTypes(c.inApp, 0, 0);
        m_Feed->checkNotifications(true, false, false);
        QSet<unsigned int> marked;
        for (const unsigned int id : {comment, joined, file}) {
            if (flagsOf(id) & CDBLogFlags::LF_NotificationShown)
                marked.insert(id);
        }
        EXPECT_EQ(marked, c.marked);
        QSet<unsigned int> pending = QSet<unsigned int>{comment, joined, file}.subtract(c.marked);
        EXPECT_EQ(entriesOf(m_Feed->getNotifications(CActivities::All, true)), pending);
    }
}

} // namespace
