// The small world of the activity list's tests: Spaces 3 and 5 in a real
// database, entries written through CDBLog as the program writes them (so
// the process's activity feed reads them), Chatham time so that local and
// UTC days differ, and the list's clock held at a fixed local moment.
#pragma once

#include "core/CActivities.h"
#include "core/CTask.h"
#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "models/CActivityListModel.h"
#include "models/CFetchKeyMetaTypes.h"

#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"
#include "support/CTestTimeZone.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <memory>

class CActivityWorld : public ::testing::Test
{
protected:
    using R = CActivityListModel;

    // Chatham, 15 March 2026 10:00 (UTC+13:45): the UTC day is the 14th.
    static QDateTime now() { return QDateTime(QDate(2026, 3, 15), QTime(10, 0), Qt::LocalTime); }
    // A local time on a day relative to today.
    static QDateTime localAt(int dayOffset, const QTime& time)
    {
        return QDateTime(now().date().addDays(dayOffset), time, Qt::LocalTime);
    }

    void SetUp() override
    {
        registerFetchKeyMetaTypes();
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(3, {{"OriginalName", QStringLiteral("Plans")}}));
        ASSERT_TRUE(m_World.addSpace(5, {{"OriginalName", QStringLiteral("Docs")}}));
        m_World.reload();
        m_Feed = CActivities::instance();
        ASSERT_NE(m_Feed, nullptr);
        clearFeed();
        m_PreviousClock = CActivityListModel::setClock([] { return now(); });
    }
    void TearDown() override
    {
        CActivityListModel::setClock(m_PreviousClock);
        drainFetch();
        clearFeed();
        CTask::setApplicationState(CTask::AS_Running);
    }
    void clearFeed()
    {
        QMutexLocker lock(m_Feed);
        m_Feed->clear();
        m_Feed->setDetailsRequested({});
        m_Feed->setSearchTerm(QString());
        m_Feed->setSearchFilterOptions(CActivities::NoFilter, 0);
        m_Feed->setUserFilterOptions(CActivities::NoUserFilter, 0, 0);
    }

    struct Written
    {
        unsigned int logID = 0;
        CActivityID group; // the activity it belongs to (log ID 0)
        CActivityID detail() const { return group.detail(logID); }
    };
    // An entry as the program writes it.
    static Written write(unsigned int spaceID, const QDateTime& time,
                         CDBLogType::LogType type = CDBLogType::LT_FileAdded, unsigned int addressID = 107,
                         unsigned int userID = 7, const QList<QPair<CDBLogMetaType::LogMetaType, quint64>>& metas = {})
    {
        CDBLog entry;
        entry.setSpaceID(spaceID);
        entry.setType(type);
        entry.setUserID(userID);
        entry.setAddressID(addressID);
        entry.setTimestamp(time.toUTC());
        for (const auto& meta : metas)
            entry.addMeta(meta.first, meta.second);
        EXPECT_TRUE(entry.insert());
        Written written;
        written.logID = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
        written.group = CActivityID::activityOf(entry);
        return written;
    }
    // Lets the feed read the last month of these Spaces, as the list's full
    // fetch does before the user can click or open a row.
    void loadFeed(const QSet<unsigned int>& spaceIDs)
    {
        QMutexLocker lock(m_Feed);
        unsigned int count = 0;
        m_Feed->get(spaceIDs, localAt(-30, QTime(0, 0)).toUTC(), now().toUTC(), count);
    }
    static CActivityID idOf(const CModelData& row) { return row.value(R::ActivityID).value<CActivityID>(); }

    CTimeZone m_Zone{"Pacific/Chatham"};
    CTestSpaces m_World;
    CTestDataModels m_Started;
    CActivities* m_Feed = nullptr;
    CActivityListModel::Clock m_PreviousClock;
};
