// A cold search of the activity feed against raw SQLite, in the same run,
// on one real database: 100,000 log entries over 10 Spaces and 200 days,
// each with its own detail texts, the member entries with metas; about 1% of
// the entries carry the searched term in a file name.
//   Feed/Search = setSearchTerm, then get over all Spaces and days, the data
//                 cache cleared before each iteration (not timed): every
//                 page of the log is read, every entry cached as activity,
//                 the hits as search results, and the hits' rows built
//   Raw/Search  = the page statements the feed ran (the search SELECT, as
//                 the statement trace saw it with its values filled in),
//                 each prepared and stepped through the sqlite3 C API on a
//                 connection of its own to the same file, every column of
//                 every row read
// Goal: at most 1.5x. Feed/Memory reads the same search once into an empty
// cache after a throw-away read warmed the page cache and statements, and
// reports the resident growth (VmRSS) and heap growth (glibc mallinfo2) per
// entry cached as activity. Goal: at most 1 kB per entry.
//
// "--smoke" runs each case once on 2,000 entries (the test suite does that)
// and fails unless every entry was cached and every hit found.
#include "CBenchSupport.h"

#include "core/CActivities.h"
#include "core/CActivityDataCache.h"
#include "core/CActivityDetailCache.h"
#include "db/CDBConnection.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "kernel/CSettings.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSpaces = 10;
constexpr int kDays = 200;
// One entry in this many carries the term.
constexpr int kHitEvery = 100;
const QString kTerm = QStringLiteral("needle");

int g_Entries = 100000;
int g_Hits = 0;
qint64 g_FirstDay = QDate(2026, 1, 1).toJulianDay();
QString g_File;
std::unique_ptr<CActivities> g_Feed;
QSet<unsigned int> g_SpaceIDs;
CRunTimes g_Times;

struct SFeedRead
{
    unsigned int count = 0;
    int rows = 0;
};

QDateTime firstMoment() { return QDateTime(QDate::fromJulianDay(g_FirstDay), QTime(0, 0), Qt::UTC); }
QDateTime lastMoment()
{
    return QDateTime(QDate::fromJulianDay(g_FirstDay + kDays - 1), QTime(23, 59, 59, 999), Qt::UTC);
}

// The entries: file entries of several types with a path (and for renames
// and moves a second one), comments, and member entries with a user meta.
bool fillLog()
{
    if (!CTestSpaces::exec(QStringLiteral("BEGIN")))
        return false;
    auto fail = [] {
        CTestSpaces::exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    const int types[] = {CDBLogType::LT_FileAdded,    CDBLogType::LT_FileAdded,      CDBLogType::LT_FileChanged,
                         CDBLogType::LT_FileRenamed,  CDBLogType::LT_FileDeleted,    CDBLogType::LT_CommentCreated,
                         CDBLogType::LT_UserJoined,   CDBLogType::LT_FileAdded};
    unsigned int detailID = 0;
    for (int i = 0; i < g_Entries; ++i) {
        const unsigned int logID = unsigned(i + 1);
        const unsigned int space = unsigned(1 + i % kSpaces);
        const qint64 day = g_FirstDay + (i / kSpaces) % kDays;
        const int type = types[i % 8];
        const bool hit = i % kHitEvery == kHitEvery / 2 + 1;
        g_Hits += hit ? 1 : 0;
        unsigned int details[4] = {0, 0, 0, 0};
        if (type != CDBLogType::LT_UserJoined) {
            const QString name = hit ? QStringLiteral("/projects/p%1/%2-%3.txt").arg(i % 97).arg(kTerm).arg(i)
                                     : QStringLiteral("/projects/p%1/report-%2.txt").arg(i % 97).arg(i);
            const int count = type == CDBLogType::LT_FileRenamed ? 3 : 1;
            for (int d = 0; d < count; ++d) {
                details[d] = ++detailID;
                const QString text = d == 0 ? name : QStringLiteral("/projects/p%1/old-%2.txt").arg(i % 97).arg(i);
                if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logdetail (ID, SpaceID, DetailHash, Detail) "
                                                      "VALUES (?, ?, ?, ?)"),
                                       {detailID, space, qHash(text), text}))
                    return fail();
            }
        } else if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) "
                                                     "VALUES (?, ?, ?, ?)"),
                                      {space, logID, int(CDBLogMetaType::LMT_UserID), 7})) {
            return fail();
        }
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_log (ID, SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, "
                               "Time, DetailID1, DetailID2, DetailID3, DetailID4) "
                               "VALUES (?, ?, 7, 1, 107, ?, 0, ?, ?, ?, ?, ?, ?)"),
                {logID, space, type, day, (i * 7919) % 86400000, details[0], details[1], details[2], details[3]}))
            return fail();
    }
    return CTestSpaces::exec(QStringLiteral("COMMIT"));
}

SFeedRead readFeed()
{
    SFeedRead read;
    g_Feed->setSearchTerm(kTerm);
    read.rows = g_Feed->get(g_SpaceIDs, firstMoment(), lastMoment(), read.count).size();
    return read;
}

int cachedActivities()
{
    QMutexLocker lock(g_Feed.get());
    int entries = 0;
    for (const unsigned int space : g_Feed->dataCache()->getSpaceIDs()) {
        CActivityDetailCache* cache = g_Feed->dataCache()->get(space);
        for (const auto& slot : cache->getGroupCacheByFlag(CActivityDetailCache::CF_Activities)) {
            for (const ActivityGroup& group : slot)
                entries += group.details.size();
        }
    }
    return entries;
}

// ---- The statements the feed runs ----------------------------------------------------------

std::vector<std::string> g_Statements;

int onStatement(unsigned int type, void*, void* statement, void*)
{
    if (type != SQLITE_TRACE_STMT)
        return 0;
    auto* prepared = static_cast<sqlite3_stmt*>(statement);
    const char* text = sqlite3_sql(prepared);
    if (!text || std::strncmp(text, "SELECT r.*", 10) != 0)
        return 0;
    char* expanded = sqlite3_expanded_sql(prepared);
    if (expanded)
        g_Statements.emplace_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

// One feed read with the statement trace on this thread's connection.
bool captureStatements()
{
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    sqlite3* handle = connection ? connection->sqliteHandle() : nullptr;
    if (!handle)
        return false;
    g_Statements.clear();
    g_Feed->clear();
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &onStatement, nullptr);
    const SFeedRead read = readFeed();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return read.count == unsigned(g_Hits) && !g_Statements.empty();
}

// ---- Cases -------------------------------------------------------------------------------

struct SMemory
{
    int cached = 0;
    long long rssGrowth = 0;
    long long heapGrowth = 0;
};
SMemory g_Memory;
bool g_FeedFound = true;

void BM_FeedMemory(benchmark::State& state)
{
    for (auto _ : state) {
        g_Feed->clear();
        readFeed();
        g_Feed->clear();
        malloc_trim(0);
        const long long rss = CBenchSupport::statusBytes("VmRSS");
        const long long heap = static_cast<long long>(mallinfo2().uordblks);
        const auto start = std::chrono::steady_clock::now();
        const SFeedRead read = readFeed();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_Memory.rssGrowth = CBenchSupport::statusBytes("VmRSS") - rss;
        g_Memory.heapGrowth = static_cast<long long>(mallinfo2().uordblks) - heap;
        g_Memory.cached = cachedActivities();
        state.SetIterationTime(seconds);
        if (read.count != unsigned(g_Hits) || g_Memory.cached != g_Entries)
            state.SkipWithError("not every entry cached or hit found");
    }
    const double cached = g_Memory.cached > 0 ? double(g_Memory.cached) : 1.0;
    state.counters["B/row rss"] = double(g_Memory.rssGrowth) / cached;
    state.counters["B/row heap"] = double(g_Memory.heapGrowth) / cached;
}

void BM_FeedSearch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_Feed->clear();
        state.ResumeTiming();
        const SFeedRead read = readFeed();
        benchmark::DoNotOptimize(read.rows);
        if (read.count != unsigned(g_Hits)) {
            g_FeedFound = false;
            state.SkipWithError("hits missing");
            break;
        }
    }
    state.counters["hits"] = g_Hits;
}

void BM_RawSearch(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(g_File.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("open");
        return;
    }
    // Each statement prepared, stepped to its end with every column read,
    // and finalized; the hits counted. False when one does not prepare.
    auto run = [db](long long& hits, long long& sum) {
        hits = 0;
        for (const std::string& text : g_Statements) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, text.c_str(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                return false;
            }
            const int columns = sqlite3_column_count(statement);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_INTEGER:
                        sum += sqlite3_column_int64(statement, c);
                        break;
                    case SQLITE_FLOAT:
                        sum += static_cast<long long>(sqlite3_column_double(statement, c));
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB:
                        sum += sqlite3_column_bytes(statement, c);
                        break;
                    default:
                        break;
                    }
                }
                // The last column says whether the row is a hit.
                hits += sqlite3_column_int(statement, columns - 1);
            }
            sqlite3_finalize(statement);
        }
        return true;
    };
    long long hits = 0;
    long long sum = 0;
    // The schema and the pages are read once before timing, as the feed's
    // connection has them.
    bool ok = run(hits, sum);
    for (auto _ : state) {
        if (ok)
            ok = run(hits, sum);
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
    if (!ok)
        state.SkipWithError("prepare");
    else if (hits != g_Hits)
        state.SkipWithError("hits missing");
    state.counters["hits"] = double(hits);
}

class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        g_Times.add(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                m_Failed = true;
        }
    }
    bool m_Failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        g_Entries = 2000;

    benchmark::RegisterBenchmark("Feed/Memory", BM_FeedMemory)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    for (auto side : {std::make_pair("Feed/Search", BM_FeedSearch), std::make_pair("Raw/Search", BM_RawSearch)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(side.first, side.second)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke)
            bench->Iterations(1);
    }
    if (!program.initialize())
        return 1;

    int result = 0;
    {
        CTestSpaces world;
        bool ready = world.isValid();
        for (int id = 1; ready && id <= kSpaces; ++id) {
            ready = world.addSpace(quint32(id));
            g_SpaceIDs.insert(unsigned(id));
        }
        ready = ready && fillLog();
        if (ready) {
            world.reload();
            g_File = world.database().fileName();
            // No notification kind is loaded beside the feed.
            CSettings* settings = CSettings::instance();
            settings->setSetting(CSetting::NotificationTypes, 0);
            settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
            settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
            g_Feed = std::make_unique<CActivities>();
            ready = captureStatements();
        }
        if (!ready) {
            std::fprintf(stderr, "could not set up the log or read it through the feed\n");
            result = 1;
        } else {
            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double feed = g_Times.seconds("Feed/Search");
            const double raw = g_Times.seconds("Raw/Search");
            std::printf("\nentries %d, hits %d, page statements %zu\n", g_Entries, g_Hits, g_Statements.size());
            std::printf("cold search: feed %.1f ms, raw sqlite3 %.1f ms: ratio %.2f (goal <= 1.5)\n", feed * 1e3,
                        raw * 1e3, raw > 0 ? feed / raw : 0.0);
            std::printf("cached %d of %d entries: resident growth %.0f B/entry, heap growth %.0f B/entry "
                        "(goal <= 1024)\n",
                        g_Memory.cached, g_Entries,
                        double(g_Memory.rssGrowth) / double(qMax(1, g_Memory.cached)),
                        double(g_Memory.heapGrowth) / double(qMax(1, g_Memory.cached)));
            if (reporter.m_Failed || !g_FeedFound)
                result = 1;
            if (smoke && g_Memory.cached != g_Entries)
                result = 1;
        }
        g_Feed.reset();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
