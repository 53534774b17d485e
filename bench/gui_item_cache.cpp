// The GUI item cache against plain Qt containers, in the same run:
// - Memory: a folder of 100,000 file rows stored through getDirContent into
//   an empty cache (the list it returns dropped); resident growth (VmRSS) and
//   heap growth (glibc mallinfo2) per cached row. Before it, a throw-away
//   cache reads the same folder and is destroyed and the heap trimmed, so
//   that the database's page cache and statements are warm and do not count.
//   Goal: at most 1 kB per row.
// - Hit path: getFile(id, false) of cached rows (mutex, least-recently-used
//   bookkeeping, copy) against QHash<quint32, CDBFile>::value of the same
//   records, over all IDs shuffled (/0) and ascending (/1). Goal: at most 2x.
//   A plain QCache of the same records, without the lock, shows how much of
//   the difference is the container's own bookkeeping.
// "--smoke" runs everything once on 2,000 rows (the test suite does that)
// and fails unless every row was cached and found.
#include "CBenchSupport.h"

#include "app/CStartUp.h"
#include "core/CGuiItemCache.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QCache>
#include <QHash>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

int s_Rows = 100000;
const unsigned int kSpace = 1;

// A cache of the benchmark's own, beside the process's one.
class CBenchItemCache : public CGuiItemCache
{
};

std::unique_ptr<CBenchItemCache> s_Cache;
QHash<quint32, CDBFile> s_Hash;
// Two orders of every ID: shuffled (each look-up misses the processor's
// caches) and ascending (the order rows were read in, as a list view asks).
std::vector<quint32> s_Orders[2];
double s_CacheHit[2] = {0, 0}, s_HashHit[2] = {0, 0}, s_QCacheHit[2] = {0, 0};
long long s_Found = 0;

CSpacePathKey bigFolder() { return CSpacePathKey(kSpace, CPath(QStringLiteral("/big")), false); }

bool createDatabase(const QString& file)
{
    CDBConnection::releaseAll();
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
        CDBConnectOptions(file, QString(), QString(), QString(), QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
    CStartUp startUp;
    CCreateDatabase create(&startUp);
    if (!create.createTables() || !create.setCurrentVersion() || !create.createIndices())
        return false;
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery insert = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_file (SpaceID, CurrentVersionID, CurrentVersionIDInFS, CreatorID, Flags, "
                       "CreateTime, VersionNo, GlobalID, Path, Name) VALUES (?, ?, ?, 1, ?, ?, 1, ?, '/big/', ?)"));
    for (int i = 1; i <= s_Rows; ++i) {
        insert.bindValue(0, kSpace);
        insert.bindValue(1, unsigned(i));
        insert.bindValue(2, unsigned(i));
        insert.bindValue(3, unsigned(CDBFileFlag::Visible));
        insert.bindValue(4, 1.7e12);
        insert.bindValue(5, QByteArray::number(i).rightJustified(32, '0'));
        insert.bindValue(6, QStringLiteral("Document %1.txt").arg(i));
        if (!insert.execute())
            return false;
    }
    return guard.commit();
}

struct CMemoryResult
{
    int cached = 0;
    long long rssGrowth = 0;
    long long heapGrowth = 0;
};
CMemoryResult s_Memory;

void BM_StoreFolder(benchmark::State& state)
{
    for (auto _ : state) {
        {
            // Warms the connection, its statement and SQLite's page cache.
            CBenchItemCache warm;
            if (warm.getDirContent(bigFolder()).size() != s_Rows) {
                state.SkipWithError("warm-up listing");
                return;
            }
        }
        malloc_trim(0);
        const long long rss = CBenchSupport::statusBytes("VmRSS");
        const long long heap = static_cast<long long>(mallinfo2().uordblks);
        const auto start = std::chrono::steady_clock::now();
        s_Cache = std::make_unique<CBenchItemCache>();
        bool ok = false;
        const int read = s_Cache->getDirContent(bigFolder(), &ok).size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s_Memory.rssGrowth = CBenchSupport::statusBytes("VmRSS") - rss;
        s_Memory.heapGrowth = static_cast<long long>(mallinfo2().uordblks) - heap;
        s_Memory.cached = s_Cache->getFillLevels().files.count;
        state.SetIterationTime(seconds);
        if (!ok || read != s_Rows)
            state.SkipWithError("listing");
    }
    state.counters["B/row rss"] = double(s_Memory.rssGrowth) / double(s_Rows);
    state.counters["B/row heap"] = double(s_Memory.heapGrowth) / double(s_Rows);
}

void BM_CacheHit(benchmark::State& state)
{
    if (!s_Cache) {
        state.SkipWithError("no cache");
        return;
    }
    const std::vector<quint32>& order = s_Orders[state.range(0)];
    size_t next = 0;
    long long found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const CDBFile file = s_Cache->getFile(order[next], false);
        benchmark::DoNotOptimize(file);
        found += file.getID() != 0;
        if (++next == order.size())
            next = 0;
    }
    s_CacheHit[state.range(0)]
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    s_Found = found == static_cast<long long>(state.iterations()) ? found : -1;
}

// The cache's container alone, without its lock: where the time goes.
std::unique_ptr<QCache<quint32, CDBFile>> s_QCache;

void BM_QCacheHit(benchmark::State& state)
{
    const std::vector<quint32>& order = s_Orders[state.range(0)];
    size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const CDBFile* cached = s_QCache->object(order[next]);
        const CDBFile file = cached ? *cached : CDBFile();
        benchmark::DoNotOptimize(file);
        if (++next == order.size())
            next = 0;
    }
    s_QCacheHit[state.range(0)]
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

void BM_HashHit(benchmark::State& state)
{
    const std::vector<quint32>& order = s_Orders[state.range(0)];
    size_t next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const CDBFile file = s_Hash.value(order[next]);
        benchmark::DoNotOptimize(file);
        if (++next == order.size())
            next = 0;
    }
    s_HashHit[state.range(0)]
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Rows = 2000;

    QTemporaryDir dir;
    if (!dir.isValid() || !createDatabase(dir.filePath(QStringLiteral("keldarine.sqlite")))) {
        std::fprintf(stderr, "could not set up the database\n");
        return 1;
    }

    benchmark::RegisterBenchmark("BM_StoreFolder", BM_StoreFolder)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    for (auto hit : {std::make_pair("BM_CacheHit", BM_CacheHit), std::make_pair("BM_HashHit", BM_HashHit),
             std::make_pair("BM_QCacheHit", BM_QCacheHit)}) {
        benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(hit.first, hit.second)->Arg(0)->Arg(1);
        if (smoke)
            bench->Iterations(s_Rows);
    }
    if (!program.initialize())
        return 1;

    // The hash holds the same records the cache read; both are asked in one
    // shuffled order of every ID.
    {
        CBenchItemCache reader;
        s_QCache = std::make_unique<QCache<quint32, CDBFile>>(s_Rows);
        for (const CDBFile& file : reader.getDirContent(bigFolder())) {
            s_Hash.insert(file.getID(), file);
            s_QCache->insert(file.getID(), new CDBFile(file));
        }
    }
    for (int i = 1; i <= s_Rows; ++i)
        s_Orders[1].push_back(quint32(i));
    s_Orders[0] = s_Orders[1];
    std::shuffle(s_Orders[0].begin(), s_Orders[0].end(), std::mt19937(4711));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const bool complete = s_Memory.cached == s_Rows && s_Found > 0 && s_Hash.size() == s_Rows;
    const double perRow = double(s_Memory.rssGrowth) / double(s_Rows);
    std::printf("rows %d cached %d: resident growth %.0f B/row, heap growth %.0f B/row (goal <= 1024)\n", s_Rows,
        s_Memory.cached, perRow, double(s_Memory.heapGrowth) / double(s_Rows));
    for (int order : {0, 1}) {
        std::printf("%s: getFile hit %.1f ns, QHash value %.1f ns, plain QCache %.1f ns: ratio %.2f (goal <= 2)\n",
            order == 0 ? "shuffled" : "ascending", s_CacheHit[order] * 1e9, s_HashHit[order] * 1e9,
            s_QCacheHit[order] * 1e9, s_HashHit[order] > 0 ? s_CacheHit[order] / s_HashHit[order] : 0.0);
    }
    s_Cache.reset();
    s_QCache.reset();
    s_Hash.clear();
    CDBConnection::releaseAll();
    return complete ? 0 : 1;
}
