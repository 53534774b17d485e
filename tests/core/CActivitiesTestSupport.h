// The small world of the activity feed's tests: Spaces 3, 5 and 7 in a real
// database, Chatham time (local and UTC days differ), no notification type
// chosen unless a test chooses one, and a feed of the test's own that log
// writers report to, as they report to the program's feed.
#pragma once

#include "core/CActivities.h"
#include "core/CActivityDataCache.h"
#include "core/CActivityDetailCache.h"
#include "core/CTask.h"
#include "db/CDBLog.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include "support/CTestSpaces.h"
#include "support/CTestTimeZone.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>

class CActivitiesWorld : public ::testing::Test
{
protected:
    using CF = CActivityDetailCache;
    // Days of the tests are offsets from this UTC day.
    static qint64 base() { return QDate(2026, 3, 1).toJulianDay(); }
    static JulianDayRange days(qint64 first, qint64 last) { return JulianDayRange(base() + first, base() + last); }

    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        for (const quint32 id : {3u, 5u, 7u})
            ASSERT_TRUE(m_World.addSpace(id));
        m_World.reload();
        setNotificationTypes(0, 0, 0);
        m_Feed.reset(new CActivities);
        m_Previous = CActivityFeedService::current();
        // Reports of the writers reach this feed; it outlives the service's
        // hold on it only as long as the test.
        CActivityFeedService::install(std::shared_ptr<AActivityFeed>(m_Feed.get(), [](AActivityFeed*) {}));
    }
    void TearDown() override
    {
        // Announcements of this feed, also those its queued refreshes would
        // make, must not reach the next test's listeners on the switchboard.
        m_Feed->disconnect();
        QCoreApplication::sendPostedEvents();
        CActivityFeedService::install(m_Previous);
        CTask::setApplicationState(CTask::AS_Running);
        m_Feed.reset();
        setNotificationTypes(0, 0, 0);
    }

    static void setNotificationTypes(int inApp, int immediate, int daily)
    {
        CSettings* settings = CKernel::sSettings();
        settings->setSetting(CSetting::NotificationTypes, inApp);
        settings->setSetting(CSetting::ImmediateEmailNotificationTypes, immediate);
        settings->setSetting(CSetting::DailyEmailNotificationTypes, daily);
    }

    // An entry written as the program writes it (reported to the feed);
    // its ID.
    static unsigned int write(unsigned int spaceID, qint64 day, CDBLogType::LogType type = CDBLogType::LT_FileAdded,
                              const QStringList& details = {}, unsigned int addressID = 107, unsigned int userID = 7)
    {
        return writeAt(spaceID, at(day, QTime(12, 0)), type, details, addressID, userID);
    }
    // A UTC time on a test day.
    static QDateTime at(qint64 day, const QTime& time)
    {
        return QDateTime(QDate::fromJulianDay(base() + day), time, Qt::UTC);
    }
    // The same at a chosen time.
    static unsigned int writeAt(unsigned int spaceID, const QDateTime& time,
                                CDBLogType::LogType type = CDBLogType::LT_FileAdded, const QStringList& details = {},
                                unsigned int addressID = 107, unsigned int userID = 7)
    {
        CDBLog entry;
        entry.setSpaceID(spaceID);
        entry.setType(type);
        entry.setUserID(userID);
        entry.setAddressID(addressID);
        entry.setTimestamp(time);
        for (int i = 0; i < details.size(); ++i)
            EXPECT_TRUE(entry.setDetailString(unsigned(i), details.at(i)));
        EXPECT_TRUE(entry.insert());
        return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    }
    // Many plain entries of one type on one day in one statement.
    static bool writeMany(unsigned int spaceID, qint64 day, int type, int count)
    {
        return CTestSpaces::exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) "
                           "SELECT ?, 7, 0, 107, ?, 0, ?, i FROM n"),
            {count, spaceID, type, base() + day});
    }

    // The entries cached under the flag per day (offsets from base()).
    QMap<qint64, int> entriesByDay(unsigned int spaceID, CF::CacheFlag flag = CF::CF_Activities) const
    {
        QMap<qint64, int> result;
        if (!m_Feed->dataCache()->getSpaceIDs().contains(spaceID))
            return result;
        for (const auto& slot : m_Feed->dataCache()->get(spaceID)->getGroupCacheByFlag(flag)) {
            for (const ActivityGroup& group : slot)
                result[group.id.getJulianDay() - base()] += group.details.size();
        }
        return result;
    }
    // The statements that read log entries (not counts).
    static int logReads(const QStringList& statements)
    {
        int reads = 0;
        for (const QString& statement : statements)
            reads += statement.contains(QStringLiteral("SELECT l.* FROM tbl_log l")) ? 1 : 0;
        return reads;
    }

    CTimeZone m_Zone{"Pacific/Chatham"};
    CTestSpaces m_World;
    std::unique_ptr<CActivities> m_Feed;
    std::shared_ptr<AActivityFeed> m_Previous;
};
