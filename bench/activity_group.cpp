// Taking the entries of one activity into its group, against the plain map
// the group keeps them in, in the same run:
//   Group/Insert = ActivityGroup::addDetail of the 10,000 entries of one
//                  folder's move (each checked against those already there)
//   Plain/Insert = QMultiMap::insert of the same times and log IDs, no check
// The times of day repeat (many entries of one millisecond) as a move's do.
// Goal: at most 3x the plain map's time; a walk over the entries for each
// check made the group's insert quadratic (hundreds of times the map's).
// Each case also checks what it built: every entry once, in time order.
//
// "--smoke" runs each case once on 1,000 entries (the test suite does that).
#include "CBenchSupport.h"

#include "core/CActivityID.h"

#include <QMultiMap>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

int g_Entries = 10000;
CRunTimes g_Times;
bool g_Whole = true;

struct SEntry
{
    int timeOfDay;
    unsigned int logID;
};

std::vector<SEntry> moveEntries()
{
    std::vector<SEntry> entries;
    entries.reserve(size_t(g_Entries));
    for (int i = 0; i < g_Entries; ++i)
        entries.push_back({43200000 + (i * 7919) % 3000, unsigned(1000 + i)});
    return entries;
}

bool inTimeOrder(const QMultiMap<int, unsigned int>& details)
{
    if (details.size() != g_Entries)
        return false;
    int previous = -1;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        if (it.key() < previous)
            return false;
        previous = it.key();
    }
    return true;
}

void BM_GroupInsert(benchmark::State& state)
{
    const std::vector<SEntry> entries = moveEntries();
    for (auto _ : state) {
        ActivityGroup group;
        for (const SEntry& entry : entries)
            group.addDetail(entry.timeOfDay, entry.logID);
        // Each entry comes a second time, as a refresh reads it again.
        for (const SEntry& entry : entries)
            g_Whole = !group.addDetail(entry.timeOfDay, entry.logID) && g_Whole;
        g_Whole = inTimeOrder(group.details) && g_Whole;
        benchmark::DoNotOptimize(group.details.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * g_Entries);
}

void BM_PlainInsert(benchmark::State& state)
{
    const std::vector<SEntry> entries = moveEntries();
    for (auto _ : state) {
        QMultiMap<int, unsigned int> details;
        for (const SEntry& entry : entries)
            details.insert(entry.timeOfDay, entry.logID);
        g_Whole = inTimeOrder(details) && g_Whole;
        benchmark::DoNotOptimize(details.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * g_Entries);
}

class CTimesReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        g_Times.add(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    if (program.smoke())
        g_Entries = 1000;
    for (const auto& entry : {std::make_pair("Group/Insert", &BM_GroupInsert),
                              std::make_pair("Plain/Insert", &BM_PlainInsert)}) {
        benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(entry.first, entry.second);
        bench->Unit(benchmark::kMillisecond);
        if (program.smoke())
            bench->Iterations(1);
    }
    if (!program.initialize())
        return 1;
    CTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!g_Whole) {
        std::fprintf(stderr, "a group did not hold every entry once in time order\n");
        return 1;
    }
    const double group = g_Times.seconds("Group/Insert");
    const double plain = g_Times.seconds("Plain/Insert");
    if (group > 0 && plain > 0)
        std::printf("%d entries: group %.3f ms, plain map %.3f ms, group/plain: %.2f (goal: at most 3.00)\n",
                    g_Entries, group * 1e3, plain * 1e3, group / plain);
    return 0;
}
