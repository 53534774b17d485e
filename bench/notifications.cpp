// One step of the desktop notices on a real database with 1,000 pending
// activities (10 Spaces x 100 actors, one day), against the raw library doing
// the same work, in the same run.
// - Step: the desktop notification manager reads the pending activities from
//   the process's activity feed on FETCH (as in the window's program), makes
//   one notice per activity titled by its Space, marks the entries as shown
//   in the log, and queues the notices back on the GUI thread (the first
//   leaves at once); timed until they are queued. Before each step 1,000 new entries of a new day are
//   written and the feed refreshes that day, as new activities arrive.
// - Raw: sqlite3 on the same file reads the pending entries of a new day
//   with their detail and Space name, makes the same title and text for
//   each, and marks them in one transaction.
// - Gap: the longest gap of a 1-ms timer on the GUI thread while one step
//   runs from the event loop until its notices are queued (goal: 16 ms or
//   less).
// "--smoke" does each once on 50 activities and fails unless the step shows
// one notice per activity.
#include "CBenchSupport.h"
#include "CGuiStall.h"

#include "core/CActivities.h"
#include "db/CDBConnection.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogType.h"
#include "gui/CGuiNotificationManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDate>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kSpaces = 10;
int s_Actors = 100;
const qint64 s_FirstDay = QDate(2026, 1, 1).toJulianDay();
// Each batch of new entries is a day of its own.
qint64 s_NextDay = s_FirstDay;
int s_NextLogID = 1;
QString s_File;
int s_LastNotices = 0;

int pendingCount()
{
    return kSpaces * s_Actors;
}

QSet<unsigned int> benchSpaceIDs()
{
    QSet<unsigned int> ids{0};
    for (int id = 1; id <= kSpaces; ++id)
        ids.insert(unsigned(id));
    return ids;
}

// The desktop form on a desktop whose tray shows balloons.
class CBenchNotificationManager : public CGuiNotificationManager
{
public:
    bool supportsTrayMessages() const override { return true; }
};

// A day of new entries, each its own activity (Space and actor differ);
// the day, or -1 when the writing failed.
qint64 writeDay()
{
    const qint64 day = s_NextDay++;
    if (!CTestSpaces::exec(QStringLiteral("BEGIN")))
        return -1;
    for (int i = 0; i < pendingCount(); ++i) {
        const int id = s_NextLogID++;
        const unsigned int space = unsigned(1 + i % kSpaces);
        const unsigned int actor = unsigned(i / kSpaces);
        const QString name = QStringLiteral("/projects/p%1/report %2.txt").arg(i % 97).arg(id);
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logdetail (ID, SpaceID, DetailHash, Detail) "
                                              "VALUES (?, ?, ?, ?)"),
                               {id, space, qHash(name), name}) ||
            !CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_log (ID, SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, "
                               "Time, DetailID1) VALUES (?, ?, ?, 1, ?, ?, 0, ?, ?, ?)"),
                {id, space, 2000 + actor, 1000 + actor, int(CDBLogType::LT_FileAdded), day, (i * 7919) % 86400000,
                 id})) {
            CTestSpaces::exec(QStringLiteral("ROLLBACK"));
            return -1;
        }
    }
    return CTestSpaces::exec(QStringLiteral("COMMIT")) ? day : -1;
}

// New entries of a new day that the feed has read, pending.
bool arrive()
{
    const qint64 day = writeDay();
    if (day < 0)
        return false;
    CActivities* feed = CActivities::instance();
    if (!feed)
        return false;
    feed->refreshCache(benchSpaceIDs(), JulianDayRange(day, day));
    return true;
}

// The notices a step sends (the first leaves at once, the others wait in
// the queue), once they are back from FETCH.
int step()
{
    CBenchNotificationManager manager;
    manager.processNotifications();
    benchSpinUntil([&manager]() { return !manager.queuedNotifications().isEmpty(); });
    return manager.queuedNotifications().size() + 1;
}

void BM_NotificationStep(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = arrive();
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("no new entries");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        s_LastNotices = step();
        state.SetIterationTime(secondsSince(start));
        if (s_LastNotices != pendingCount()) {
            state.SkipWithError("not one notice per activity");
            break;
        }
    }
}

// The same work on the raw library: read a day's pending entries with their
// detail and Space name, make each notice's title and text, mark them.
void BM_RawStep(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(s_File.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("open");
        return;
    }
    sqlite3_busy_timeout(db, 10000);
    const char* const select =
        "SELECT l.ID, l.SpaceID, s.OriginalName, d.Detail FROM tbl_log l "
        "LEFT JOIN tbl_logdetail d ON d.ID = l.DetailID1 LEFT JOIN tbl_space s ON s.ID = l.SpaceID "
        "WHERE l.Date = ? AND (l.Flags & 4) = 0 ORDER BY l.SpaceID, l.Date, l.Time";
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* mark = nullptr;
    if (sqlite3_prepare_v2(db, select, -1, &read, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "UPDATE tbl_log SET Flags = Flags | 4 WHERE ID = ?", -1, &mark, nullptr) !=
            SQLITE_OK) {
        sqlite3_finalize(read);
        sqlite3_finalize(mark);
        sqlite3_close(db);
        state.SkipWithError("prepare");
        return;
    }
    int notices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const qint64 day = writeDay();
        state.ResumeTiming();
        if (day < 0) {
            state.SkipWithError("no new entries");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        QStringList titles;
        QStringList texts;
        QList<sqlite3_int64> ids;
        sqlite3_bind_int64(read, 1, day);
        while (sqlite3_step(read) == SQLITE_ROW) {
            ids.append(sqlite3_column_int64(read, 0));
            const QString space = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 2)));
            const QString detail = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 3)));
            titles.append(QStringLiteral("Activity in Space '%1'").arg(space));
            texts.append(QStringLiteral("User added 1 file(s): %1").arg(detail));
        }
        sqlite3_reset(read);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const sqlite3_int64 id : qAsConst(ids)) {
            sqlite3_bind_int64(mark, 1, id);
            sqlite3_step(mark);
            sqlite3_reset(mark);
        }
        const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        state.SetIterationTime(secondsSince(start));
        notices = titles.size();
        benchmark::DoNotOptimize(texts);
        if (!committed || notices != pendingCount()) {
            state.SkipWithError("raw step");
            break;
        }
    }
    sqlite3_finalize(read);
    sqlite3_finalize(mark);
    sqlite3_close(db);
}

// One step started from the event loop while a 1-ms timer on the GUI thread
// records its longest gap; -1 when the step did not show every activity.
qint64 stepGapMs()
{
    if (!arrive())
        return -1;
    CGapMeter gaps;
    // A few ticks first, so the meter measures the step and not its start.
    benchSpinUntil([&]() { return false; }, 20);
    int notices = 0;
    QTimer::singleShot(0, [&]() { notices = step(); });
    benchSpinUntil([&]() { return notices > 0; });
    benchSpinUntil([&]() { return false; }, 20);
    return notices == pendingCount() ? gaps.longestMs() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Actors = 5;
    for (const auto& entry :
         {std::make_pair("BM_NotificationStep", BM_NotificationStep), std::make_pair("BM_RawStep", BM_RawStep)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        bench->Iterations(smoke ? 1 : 10);
    }
    if (!program.initialize())
        return 1;
    CModelDataFetcherController::registerMetaTypes();
    // As the program's window does: the feed's long work goes to FETCH.
    CModelDataFetcherController::handFeedWorkToFetch();

    int result = 0;
    {
        CTestSpaces world;
        const CTestDataModels started;
        bool ready = world.isValid();
        for (int id = 1; ready && id <= kSpaces; ++id)
            ready = world.addSpace(quint32(id));
        CActivities* feed = nullptr;
        if (ready) {
            world.reload();
            s_File = world.database().fileName();
            // Only the desktop notices are loaded beside the feed.
            CSettings* settings = CSettings::instance();
            settings->setSetting(CSetting::NotificationTypes, int(CNotificationManager::All));
            settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
            settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
            feed = CActivities::instance();
            if (feed)
                feed->initNotifications(benchSpaceIDs());
        }
        const qint64 gap = feed ? stepGapMs() : -1;
        if (gap < 0) {
            std::fprintf(stderr, "could not set up the log or show its notices\n");
            result = 1;
        } else {
            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double model = reporter.seconds("BM_NotificationStep");
            const double raw = reporter.seconds("BM_RawStep");
            std::printf("\n%d pending activities per step, %d notices in the last step\n", pendingCount(),
                        s_LastNotices);
            std::printf("step: manager %.2f ms, raw %.2f ms: ratio %.2f\n", model * 1e3, raw * 1e3,
                        raw > 0 ? model / raw : 0.0);
            std::printf("longest GUI-thread gap of one step: %lld ms (goal: 16 ms or less)\n",
                        static_cast<long long>(gap));
            if (s_LastNotices != pendingCount())
                result = 1;
        }
        CModelDataFetcherController::destroy();
        if (feed)
            feed->clear();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
