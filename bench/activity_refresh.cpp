// The activity feed's refresh after one new entry in a day that already holds
// 1,000, 10,000 or 50,000 entries (one upload each), on a real database,
// against the raw library reading the same rows, in the same run:
// - Refresh/<day>/1: the refresh the feed runs for a report of a new entry:
//   it reads only the entries after the last one it read.
// - Refresh/<day>/0: the refresh of a changed day, which reads the whole day
//   again (the only refresh there was before).
// - Raw/<day>/1 and Raw/<day>/0: sqlite3 on the same file reads the new
//   entry, or every entry of the day, column by column.
// Goal: the refresh after a new entry takes the same time in each day.
// "--smoke" does each once on days of 100, 200 and 300 entries and fails
// unless the feed holds every entry of each day once.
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
const qint64 s_RefreshFirstDay = QDate(2026, 3, 1).toJulianDay();
QString s_RefreshFile;
CActivities* s_RefreshFeed = nullptr;
bool s_AllHeld = true;

qint64 refreshDay(int index) { return s_RefreshFirstDay + index; }

bool fillDay(int index)
{
    return CTestSpaces::exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time) "
                       "SELECT ?, 7, 0, 107, ?, 0, ?, (i * 7919) % 86400000 FROM n"),
        {s_DayEntries[index], kRefreshSpace, int(CDBLogType::LT_FileAdded), refreshDay(index)});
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

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_DayEntries[0] = 100;
        s_DayEntries[1] = 200;
        s_DayEntries[2] = 300;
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
    if (!program.initialize())
        return 1;

    int result = 0;
    {
        CTestSpaces world;
        const CTestDataModels started;
        bool ready = world.isValid() && world.addSpace(kRefreshSpace);
        if (ready) {
            world.reload();
            s_RefreshFile = world.database().fileName();
            for (int index = 0; ready && index < 3; ++index)
                ready = fillDay(index);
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
                                               JulianDayRange(refreshDay(0), refreshDay(2)), false);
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
            if (!s_AllHeld)
                result = 1;
        }
        if (s_RefreshFeed)
            s_RefreshFeed->clear();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
