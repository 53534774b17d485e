// The activity requests through the real server on a real database, with a
// feed of the test's own: the default window and order, the filter words,
// and that a request's search neither sees nor changes the desktop list's.
#include "SpaceMembersApiWorld.h"

#include "core/CActivities.h"
#include "core/CSpace.h"
#include "kernel/CSwitchBoard.h"
#include "db/CDBLog.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QThread>

#include <atomic>

using namespace apitest;

namespace {

class ActivitiesApiTest : public SpaceMembersApiTest
{
protected:
    void SetUp() override
    {
        SpaceMembersApiTest::SetUp();
        m_Feed = std::make_unique<CActivities>();
        m_Previous = CActivityFeedService::current();
        CActivityFeedService::install(std::shared_ptr<AActivityFeed>(m_Feed.get(), [](AActivityFeed*) {}));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Space 12: a file added two days ago; Space 14: a comment
        // yesterday; an entry 40 days back lies outside the default window.
        m_FileAdded = write(12, now.addDays(-2), CDBLogType::LT_FileAdded, {{CDBLogMetaType::LMT_FileID, 5},
                                                                             {CDBLogMetaType::LMT_FileID, 6}});
        m_Commented = write(14, now.addDays(-1), CDBLogType::LT_CommentCreated, {});
        write(12, now.addDays(-40), CDBLogType::LT_FileAdded, {});
    }
    void TearDown() override
    {
        m_Feed->disconnect();
        QCoreApplication::sendPostedEvents();
        CActivityFeedService::install(m_Previous);
        m_Feed.reset();
        SpaceMembersApiTest::TearDown();
    }

    static unsigned int write(unsigned int spaceID, const QDateTime& time, CDBLogType::LogType type,
                              const QList<QPair<CDBLogMetaType::LogMetaType, quint64>>& metas)
    {
        CDBLog entry;
        entry.setSpaceID(spaceID);
        entry.setType(type);
        entry.setUserID(22);
        entry.setAddressID(0);
        entry.setTimestamp(time);
        for (const auto& meta : metas)
            entry.addMeta(meta.first, meta.second);
        EXPECT_TRUE(entry.insert());
        return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    }
    // The types of the activities a request lists, in order.
    QStringList types(const QByteArray& query) const
    {
        QStringList result;
        for (const QVariant& activity : parsed(call("/api/getActivities" + query)).toList())
            result.append(activity.toMap().value(QStringLiteral("type")).toString());
        return result;
    }

    std::unique_ptr<CActivities> m_Feed;
    std::shared_ptr<AActivityFeed> m_Previous;
    unsigned int m_FileAdded = 0;
    unsigned int m_Commented = 0;
};

} // namespace

TEST_F(ActivitiesApiTest, defaultWindowAllSpacesOldestFirstAndFilterWords)
{
    const QVariantList all = parsed(call("/api/getActivities")).toList();
    ASSERT_EQ(all.size(), 2);
    const QVariantMap first = all.first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("type")).toString(), QStringLiteral("fileAdded"));
    EXPECT_EQ(first.value(QStringLiteral("spaceId")).toUInt(), 12u);
    EXPECT_EQ(all.last().toMap().value(QStringLiteral("type")).toString(), QStringLiteral("commentCreated"));

    const QStringList everything{QStringLiteral("fileAdded"), QStringLiteral("commentCreated")};
    struct Case
    {
        QByteArray query;
        QStringList types;
    };
    const Case cases[] = {
        {"?typeFilter=comment", {QStringLiteral("commentCreated")}},
        {"?typeFilter=all,comment", everything},
        {"?typeFilter=fileAndVersion,publish", {QStringLiteral("fileAdded")}},
        {"?userFilter=", everything},
        {"?userFilter=all", everything},
        {"?spaceIds=14", {QStringLiteral("commentCreated")}},
        {"?fromDate=" + QDateTime::currentDateTimeUtc().addDays(-50).toString(Qt::ISODate).toLatin1(),
         QStringList{QStringLiteral("fileAdded")} + everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.constData());
        EXPECT_EQ(types(c.query), c.types);
    }

    struct Refusal
    {
        QByteArray query;
        const char* message;
    };
    const Refusal refusals[] = {
        {"?typeFilter=Comment", "Unknown activity filter: Comment"},
        {"?typeFilter=comment,nosuch", "Unknown activity filter: nosuch"},
        {"?userFilter=mine", "Unknown user filter: mine"},
        {"?toDate=yesterday", "Invalid Parameter: 'toDate' = yesterday"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.query.constData());
        const Reply reply = call("/api/getActivities" + r.query);
        EXPECT_EQ(error(reply), 21);
        EXPECT_EQ(message(reply), QString::fromLatin1(r.message));
    }
}

TEST_F(ActivitiesApiTest, metasGatherValuesOfOneKindUnderOneKey)
{
    const QVariantList all = parsed(call("/api/getActivities?spaceIds=12")).toList();
    ASSERT_EQ(all.size(), 1);
    const QString id = all.first().toMap().value(QStringLiteral("activityId")).toString();
    const QVariantMap metas = json(call("/api/getActivityMetas?activityId=" + id.toUtf8()));
    EXPECT_EQ(metas.value(QStringLiteral("type")).toString(), QStringLiteral("fileAdded"));
    EXPECT_EQ(metas.value(QStringLiteral("activityId")).toString(), id);
    QVariantList values = metas.value(QStringLiteral("fileId")).toList();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values.at(0).toULongLong() + values.at(1).toULongLong(), 11u);
    EXPECT_TRUE(parsed(call("/api/getActivityDetails?activityId=" + id.toUtf8())).type() == QVariant::List);
    EXPECT_EQ(message(call("/api/getActivityMetas")), QStringLiteral("Missing Parameter: 'activityId'"));
    EXPECT_EQ(message(call("/api/getActivityDetails")), QStringLiteral("Missing Parameter: 'activityId'"));
}

// The desktop list set its search once and reads again and again; requests
// with other filters run meanwhile, and an error leaves nothing behind.
TEST_F(ActivitiesApiTest, requestsNeitherSeeNorChangeTheListsSearch)
{
    m_Feed->setSearchTerm(QString());
    m_Feed->setSearchFilterOptions(CActivities::CommentFilter, 0);
    const QDateTime from = QDateTime::currentDateTimeUtc().addDays(-30);
    std::atomic<bool> stop{false};
    std::atomic<int> listReads{0};
    std::atomic<int> listWrong{0};
    QThread* list = QThread::create([&]() {
        while (!stop.load()) {
            QMutexLocker lock(m_Feed.get());
            const QList<QVariant> rows = m_Feed->getForApi({12, 14}, from, QDateTime::currentDateTimeUtc());
            if (rows.size() != 1 ||
                rows.first().toMap().value(QStringLiteral("type")).toString() != QLatin1String("commentCreated"))
                ++listWrong;
            ++listReads;
        }
    });
    list->start();
    int requestsWrong = 0;
    for (int i = 0; i < 20; ++i) {
        if (types("?typeFilter=fileAndVersion") != QStringList{QStringLiteral("fileAdded")})
            ++requestsWrong;
        EXPECT_EQ(error(call("/api/getActivities?searchTerm=x&typeFilter=publish&userFilter=bad")), 21);
    }
    ASSERT_TRUE(waitUntil([&]() { return listReads.load() > 20; }));
    stop = true;
    list->wait();
    delete list;
    EXPECT_EQ(requestsWrong, 0);
    EXPECT_EQ(listWrong.load(), 0);
    EXPECT_EQ(m_Feed->getSearchFilter(), CActivities::Filters(CActivities::CommentFilter));
    EXPECT_TRUE(m_Feed->getSearchTerm().isEmpty());
    EXPECT_EQ(m_Feed->getUserFilter(), CActivities::NoUserFilter);
}

// What this device alone knows (entries of the Space folder that are never
// synchronised) is a local activity of the member here: each new one is
// announced, the feed lists it among the Space's and its details name each
// entry and why, also when it joins an activity the feed has read already
// (a scan tells several, one after the other, while a page reads between).
TEST_F(ActivitiesApiTest, theMembersOwnLocalActivitiesAreListedWithTheirDetails)
{
    const QSharedPointer<CSpace> space = m_World->space(12);
    ASSERT_TRUE(space);
    // The feed holds the Space's days already, as the page's first read
    // leaves it.
    ASSERT_FALSE(parsed(call("/api/getActivities")).toList().isEmpty());
    int told = 0;
    const QMetaObject::Connection notice = QObject::connect(
        CSwitchBoard::instance(), &CSwitchBoard::spaceActivitiesChanged, [&told](quint32 id) { told += id == 12u ? 1 : 0; });
    const QStringList names{QStringLiteral("/back\\slash.txt"), QStringLiteral("/two\\nlines.txt"),
                            QStringLiteral("/<img src=x>\\.txt")};
    // One entry, then two at once, as a scan tells them.
    for (const int n : {1, 3}) {
        SCOPED_TRACE(n);
        const int before = told;
        for (int k = n == 1 ? 0 : 1; k < n; ++k)
            ASSERT_TRUE(space->addLocalTemporaryError(names.at(k) + QStringLiteral(" is not synchronized."),
                                                      QStringLiteral("Its name holds a backslash.")));
        EXPECT_TRUE(waitUntil([&]() { return told > before && !m_Feed->refreshPending(); }, 20000))
            << "no notice of the new activity";
        for (const QByteArray& query :
             {QByteArray(), QByteArray("?spaceIds=12"), QByteArray("?typeFilter=conflictAndError")}) {
            SCOPED_TRACE(query.constData());
            QVariantMap found;
            for (const QVariant& activity : parsed(call("/api/getActivities" + query)).toList()) {
                const QVariantMap map = activity.toMap();
                if (map.value(QStringLiteral("type")).toString() == QLatin1String("temporaryError") &&
                    map.value(QStringLiteral("spaceId")).toUInt() == 12u)
                    found = map;
            }
            ASSERT_FALSE(found.isEmpty()) << "the local activity is not listed";
            EXPECT_EQ(found.value(QStringLiteral("count")).toInt(), n);
            const QVariantList details = parsed(call("/api/getActivityDetails?activityId=" +
                                                     found.value(QStringLiteral("activityId")).toString().toUtf8()))
                                             .toList();
            QStringList shown;
            for (const QVariant& detail : details)
                shown.append(detail.toMap().value(QStringLiteral("message")).toString());
            EXPECT_EQ(shown.size(), n) << shown.join(QLatin1Char('|')).toStdString();
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(shown.join(QLatin1Char('|')).contains(names.at(i) + QStringLiteral(" is not synchronized.")))
                    << names.at(i).toStdString();
        }
    }
    QObject::disconnect(notice);
}
