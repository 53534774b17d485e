// The activity feed's refresh after one new entry in a day that already holds
// 1,000, 10,000 or 50,000 entries (one upload each), on a real database,
// against the raw library reading the same rows, in the same run:
// - Refresh/<day>/1: the refresh the feed runs for a report of a new entry:
//   it reads only the entries after the last one it read.
// - Refresh/<day>/0: the refresh of a changed day, which reads the whole day
//   again (the only refresh there was before).
// - Raw/<day>/1 and Raw/<day>/0: sqlite3 on the same file reads the new
//   entry, or every entry of the day, column by column.
// And the new-activity count each refresh ends with, after one new entry
// while 1,000, 10,000 or 100,000 entries are unviewed (newer than both the
// feed's and the Space's view time, on days the feed holds):
// - Unviewed/<n>: the feed's refresh after the new entry, counts included;
//   the counts carry on from the last refresh.
// - RawCount/<n>: sqlite3 counting the unviewed entries by Space and type,
//   as each refresh counted them before (twice: once for the total, once
//   for the Spaces' badges).
// Goal: the refresh after a new entry takes the same time in each day, and
// at each number of unviewed entries.
// "--smoke" does each once on days of 100, 200 and 300 entries (and 30, 60
// and 90 unviewed) and fails unless the feed holds every entry of each day
// once and its counts are those of the database.
#include "CBenchSupport.h"

#include "core/CActivities.h"
#include "core/CActivityDetailCache.h"
#include "db/CDBConnection.h"
#include "db/CDBLogType.h"
#include "kernel/CSettings.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDate>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr unsigned int kRefreshSpace = 1;
int s_DayEntries[3] = {1000, 10000, 50000};
// Unviewed entries from the view time of each case on; they lie on three
// days after the refreshed ones, the newest holding the fewest.
int s_Unviewed[3] = {1000, 10000, 100000};
const qint64 s_RefreshFirstDay = QDate(2026, 3, 1).toJulianDay();
CTestSpaces* s_RefreshWorld = nullptr;
QString s_RefreshFile;
CActivities* s_RefreshFeed = nullptr;
bool s_AllHeld = true;

// Days 0 to 2 are refreshed; 3 to 5 hold the unviewed entries.
qint64 refreshDay(int index) { return s_RefreshFirstDay + index; }
// The day the unviewed entries of case `index` start on.
int unviewedDayIndex(int index) { return 5 - index; }

bool fillDay(qint64 day, int entries)
{
    return CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) "
                       "SELECT ?, 7, 0, 107, ?, 0, ?, (i * 7919) % 86400000 FROM n"),
        {entries, kRefreshSpace, int(CDBLogType::LT_FileAdded), day});
}

// One more upload on the day, written behind the feed's back; its ID.
unsigned int addEntry(int index)
{
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, "
                                          "Date, Time) VALUES (?, 7, 0, 107, ?, 0, ?, 43200000)"),
                           {kRefreshSpace, int(CDBLogType::LT_FileAdded), refreshDay(index)}))
        return 0;
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
}

// The start of the day case `index`'s unviewed entries start on, in ms.
qint64 viewTimeOf(int index)
{
    return (refreshDay(unviewedDayIndex(index)) - 2440588) * 86400000LL;
}

// Both view times, the feed's and the Space's, at the case's.
bool setViewTimes(int index)
{
    return CSettings::instance()->setSetting(CSetting::LastActivityViewTime, static_cast<long long>(viewTimeOf(index))) &&
           CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET LastViewTime = ? WHERE ID = ?"),
                             {double(viewTimeOf(index)), kRefreshSpace});
}

// The entries newer than the case's view time, as the database counts them.
int unviewedInDatabase(int index)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE ((Date - 2440588) * 86400000 + Time) "
                                              ">= ?"),
                               {double(viewTimeOf(index))})
        .toInt();
}

// Whether the feed holds each entry of the day once.
bool holdsWholeDay(int index)
{
    const int stored = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Date = ?"),
                                           {refreshDay(index)})
                           .toInt();
    QMutexLocker lock(s_RefreshFeed);
    int held = 0;
    const JulianDayRange day(refreshDay(index), refreshDay(index));
    for (const CActivityID& id :
         s_RefreshFeed->getActivityIDs({kRefreshSpace}, day, CActivityDetailCache::CF_Activities))
        held += s_RefreshFeed->getDetailActivityIDs(id).size();
    return held == stored;
}

void BM_Refresh(benchmark::State& state)
{
    const int index = int(state.range(0));
    const bool onlyNew = state.range(1) != 0;
    const JulianDayRange day(refreshDay(index), refreshDay(index));
    for (auto _ : state) {
        const unsigned int added = addEntry(index);
        if (added == 0) {
            state.SkipWithError("write");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        s_RefreshFeed->refreshCache({kRefreshSpace}, day, onlyNew ? added - 1 : 0);
        state.SetIterationTime(secondsSince(start));
    }
    if (!holdsWholeDay(index)) {
        s_AllHeld = false;
        state.SkipWithError("the feed does not hold the day");
    }
    state.counters["entries"] = double(s_DayEntries[index]);
}

void BM_Raw(benchmark::State& state)
{
    const int index = int(state.range(0));
    const bool onlyNew = state.range(1) != 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* read = nullptr;
    if (sqlite3_open_v2(s_RefreshFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT * FROM tbl_log WHERE SpaceID = ? AND Date = ? AND ID > ? ORDER BY ID", -1,
                           &read, nullptr) != SQLITE_OK) {
        sqlite3_finalize(read);
        sqlite3_close(db);
        state.SkipWithError("sqlite3");
        return;
    }
    sqlite3_busy_timeout(db, 10000);
    for (auto _ : state) {
        const unsigned int added = addEntry(index);
        const auto start = std::chrono::steady_clock::now();
        sqlite3_bind_int64(read, 1, kRefreshSpace);
        sqlite3_bind_int64(read, 2, refreshDay(index));
        sqlite3_bind_int64(read, 3, onlyNew ? sqlite3_int64(added) - 1 : 0);
        qint64 values = 0;
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(read); ++column)
                values += sqlite3_column_int64(read, column) != 0 ? 1 : 0;
        }
        sqlite3_reset(read);
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(values);
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
}

void BM_Unviewed(benchmark::State& state)
{
    const int index = int(state.range(0));
    const int newest = 5;
    const JulianDayRange day(refreshDay(newest), refreshDay(newest));
    if (!setViewTimes(index)) {
        state.SkipWithError("view times");
        return;
    }
    // The view times moved: the first refresh after that counts afresh.
    s_RefreshFeed->refreshCache({kRefreshSpace}, day, 0);
    for (auto _ : state) {
        const unsigned int added = addEntry(newest);
        if (added == 0) {
            state.SkipWithError("write");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        s_RefreshFeed->refreshCache({kRefreshSpace}, day, added - 1);
        state.SetIterationTime(secondsSince(start));
    }
    const quint32 stored = quint32(unviewedInDatabase(index));
    const QSharedPointer<CSpace> space = s_RefreshWorld->space(kRefreshSpace);
    if (s_RefreshFeed->newActivitiesCount() != stored || !space || space->getNewActivitiesCount() != stored) {
        std::fprintf(stderr, "Unviewed/%d: the feed counts %u and the Space %u, the database %u\n", index,
                     s_RefreshFeed->newActivitiesCount(), space ? space->getNewActivitiesCount() : 0u, stored);
        s_AllHeld = false;
        state.SkipWithError("the counts are not the database's");
    }
    state.counters["unviewed"] = double(stored);
}

void BM_RawCount(benchmark::State& state)
{
    const int index = int(state.range(0));
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_open_v2(s_RefreshFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT COUNT(*) AS Num, l.SpaceID, l.Type, MAX(((l.Date - 2440588) * 86400000 + l.Time)) "
                           "FROM tbl_log l WHERE (l.Date >= ?) AND (((l.Date - 2440588) * 86400000 + l.Time) >= ?) "
                           "GROUP BY l.SpaceID, l.Type",
                           -1, &count, nullptr) != SQLITE_OK) {
        sqlite3_finalize(count);
        sqlite3_close(db);
        state.SkipWithError("sqlite3");
        return;
    }
    sqlite3_busy_timeout(db, 10000);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_bind_int64(count, 1, refreshDay(unviewedDayIndex(index)));
        sqlite3_bind_double(count, 2, double(viewTimeOf(index)));
        qint64 counted = 0;
        while (sqlite3_step(count) == SQLITE_ROW)
            counted += sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(counted);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_DayEntries[0] = 100;
        s_DayEntries[1] = 200;
        s_DayEntries[2] = 300;
        s_Unviewed[0] = 30;
        s_Unviewed[1] = 60;
        s_Unviewed[2] = 90;
    }
    for (const auto& entry : {std::make_pair("BM_Refresh", BM_Refresh), std::make_pair("BM_Raw", BM_Raw)}) {
        for (int onlyNew = 1; onlyNew >= 0; --onlyNew) {
            benchmark::internal::Benchmark* bench =
                benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
            for (int index = 0; index < 3; ++index)
                bench->Args({index, onlyNew});
            bench->Iterations(smoke ? 1 : (onlyNew ? 50 : 5));
        }
    }
    for (const auto& entry : {std::make_pair("Unviewed", BM_Unviewed), std::make_pair("RawCount", BM_RawCount)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        for (int index = 0; index < 3; ++index)
            bench->Arg(index);
        bench->Iterations(smoke ? 1 : 50);
    }
    if (!program.initialize())
        return 1;

    int result = 0;
    {
        CTestSpaces world;
        s_RefreshWorld = &world;
        const CTestDataModels started;
        bool ready = world.isValid() && world.addSpace(kRefreshSpace);
        if (ready) {
            world.reload();
            s_RefreshFile = world.database().fileName();
            for (int index = 0; ready && index < 3; ++index)
                ready = fillDay(refreshDay(index), s_DayEntries[index]);
            // The newest day holds the first case's unviewed entries, each
            // earlier day those the next case adds.
            for (int index = 0; ready && index < 3; ++index)
                ready = fillDay(refreshDay(unviewedDayIndex(index)),
                                s_Unviewed[index] - (index > 0 ? s_Unviewed[index - 1] : 0));
            // The feed alone, without the notification kinds beside it.
            CSettings* settings = CSettings::instance();
            settings->setSetting(CSetting::NotificationTypes, 0);
            settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
            settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
            s_RefreshFeed = CActivities::instance();
        }
        if (ready && s_RefreshFeed) {
            QMutexLocker lock(s_RefreshFeed);
            ready = s_RefreshFeed->updateCache({kRefreshSpace},
                                               JulianDayRange(refreshDay(0), refreshDay(5)), false);
        }
        if (!ready || !s_RefreshFeed) {
            std::fprintf(stderr, "could not set up the log or show it in the feed\n");
            result = 1;
        } else {
            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            std::printf("\nrefresh after one new entry, ms (new entries only / whole day / raw new / raw day):\n");
            for (int index = 0; index < 3; ++index) {
                const auto seconds = [&reporter, index](const char* name, int onlyNew) {
                    return reporter.seconds(
                               QStringLiteral("%1/%2/%3").arg(QLatin1String(name)).arg(index).arg(onlyNew)
                                   .toUtf8()
                                   .constData()) *
                           1e3;
                };
                std::printf("  %6d entries: %.3f / %.3f / %.3f / %.3f\n", s_DayEntries[index],
                            seconds("BM_Refresh", 1), seconds("BM_Refresh", 0), seconds("BM_Raw", 1),
                            seconds("BM_Raw", 0));
            }
            std::printf("refresh after one new entry, ms, by unviewed entries (refresh / raw count of all):\n");
            for (int index = 0; index < 3; ++index) {
                const auto seconds = [&reporter, index](const char* name) {
                    return reporter.seconds(
                               QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(index).toUtf8().constData()) *
                           1e3;
                };
                std::printf("  %6d unviewed: %.3f / %.3f\n", s_Unviewed[index], seconds("Unviewed"),
                            seconds("RawCount"));
            }
            if (!s_AllHeld)
                result = 1;
        }
        if (s_RefreshFeed)
            s_RefreshFeed->clear();
        s_RefreshWorld = nullptr;
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
