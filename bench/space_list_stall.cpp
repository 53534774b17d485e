// Whether the Space lists keep the GUI thread responsive while the database
// is busy: 1,000 Spaces in a real SQLite file, another thread holding a write
// transaction for 2 s, and meanwhile the program's five Space lists refresh,
// one of them fetches a Space's size figures and the inactive list marks its
// Spaces read. A 1-ms timer on the GUI thread records the longest gap
// between its ticks.
//   Stall     the five CSpaceListModels: their rows are read on FETCH
//   RawStall  a plain QAbstractListModel doing the same work the usual way,
//             reading the same rows on the GUI thread when told to refresh
// The table after the runs gives the longest gap of each side; the goal is
// no gap over 16 ms (one frame at 60 Hz) for Stall.
//
// "--smoke" runs each case once on 20 Spaces with a 200-ms transaction.
#include "CBenchSupport.h"
#include "CGuiStall.h"

#include "app/CStartUp.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CTrashStatusCache.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelDataFetcher.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int s_Spaces = 1000;
int s_HoldMs = 2000;
std::map<std::string, qint64> s_LongestGap;

// Holds a write transaction of the program's database for a while.
class CTransactionHolder : public QThread
{
public:
    std::atomic<bool> m_Holding{false};

protected:
    void run() override
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return;
        m_Holding = true;
        QThread::msleep(static_cast<unsigned long>(s_HoldMs));
        transaction.commit();
        m_Holding = false;
        // This thread's connection only: FETCH goes on with its own.
        CDBConnection::release();
    }
};

const int kFilters[] = {1 | 2, 1, 1, 2, 1 | 2 | 4};
const CAbstractListModel::SortSettingsID kSettings[] = {
    CAbstractListModel::SSID_None, CAbstractListModel::SSID_None, CAbstractListModel::SSID_ActiveSpaces,
    CAbstractListModel::SSID_InactiveSpaces, CAbstractListModel::SSID_Trash};

// Before each run: the archived Spaces unread again and the trash states
// forgotten, as notifications leave them.
void resetStallWork()
{
    CSpaceManager* manager = CSpaceManager::instance();
    for (int i = 1; i <= s_Spaces; ++i) {
        CTrashStatusCache::instance()->onTrashContentChanged(quint32(i));
        if (i % 7 != 0)
            continue;
        const QSharedPointer<CSpace> space = manager->debug_getSpace(quint32(i), CSpace::LK_None, __FILE__, __LINE__);
        if (space)
            space->setSpaceFlags(space->getSpaceFlags() | CSpace::SF_Unread);
    }
}

void BM_Stall(benchmark::State& state)
{
    std::vector<std::unique_ptr<CSpaceListModel>> lists;
    for (int i = 0; i < 5; ++i)
        lists.emplace_back(new CSpaceListModel(CSpaceListModel::SpaceFilters(kFilters[i]), false, kSettings[i],
                                               QStringLiteral("space")));
    // Loaded once before, as in the running program.
    int loaded = 0;
    for (auto& list : lists) {
        QObject::connect(list.get(), &CAbstractListModel::dataFetched, [&loaded]() { ++loaded; });
        list->refresh();
    }
    benchSpinUntil([&]() { return loaded >= 5; });
    for (auto _ : state) {
        resetStallWork();
        benchSpinUntil([&]() { return loaded >= 5; });
        loaded = 0;
        CTransactionHolder holder;
        holder.start();
        benchSpinUntil([&]() { return holder.m_Holding.load(); });
        CGapMeter meter;
        for (auto& list : lists)
            list->refresh();
        lists[0]->fetchSizeInfo(0);
        lists[3]->markAsRead();
        bool drained = false;
        QObject guard;
        benchSpinUntil([&]() { return holder.isFinished() && loaded >= 5; });
        CModelDataFetcherController::execAsync(&guard, [&guard, &drained]() {
            CModelDataFetcherController::execCallback(&guard, [&drained]() { drained = true; });
        });
        benchSpinUntil([&]() { return drained; });
        holder.wait();
        s_LongestGap["Stall"] = qMax(s_LongestGap["Stall"], meter.longestMs());
        if (loaded < 5)
            state.SkipWithError("a list got no rows");
    }
}

void BM_RawStall(benchmark::State& state)
{
    std::vector<std::unique_ptr<CRawSpaceList>> lists;
    for (int i = 0; i < 5; ++i)
        lists.emplace_back(new CRawSpaceList(CSpaceListModel::SpaceFilters(kFilters[i])));
    for (auto _ : state) {
        resetStallWork();
        CTransactionHolder holder;
        holder.start();
        benchSpinUntil([&]() { return holder.m_Holding.load(); });
        CGapMeter meter;
        // Told to refresh by the timer's loop, as a notification would.
        int refreshed = 0;
        QTimer::singleShot(0, [&]() {
            for (auto& list : lists) {
                list->refresh();
                ++refreshed;
            }
            // The size figures of the first Space and the inactive list's
            // unread Spaces marked read, here as well.
            CSpaceManager* manager = CSpaceManager::instance();
            const QSharedPointer<CSpace> first = manager->debug_getSpace(1, CSpace::LK_None, __FILE__, __LINE__);
            if (first && first->refreshTotalFileCountAndSize() && first->refreshLocalFileCountAndSize() &&
                first->refreshTrashedFileCountAndSize())
                first->refreshPointInTimeSnapshotCountAndSize();
            for (int row = 0; row < lists[3]->rowCount(); ++row) {
                const QModelIndex index = lists[3]->index(row, 0);
                if (!lists[3]->data(index, CSpaceListModel::Unread).toBool())
                    continue;
                const CSpaceUnlockingPointer space(manager->debug_getSpace(
                    lists[3]->data(index, CSpaceListModel::ID).toUInt(), CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
                if (space)
                    space->setSpaceFlags(space->getSpaceFlags() & ~CSpace::SpaceFlags(CSpace::SF_Unread));
            }
        });
        benchSpinUntil([&]() { return holder.isFinished() && refreshed == 5; });
        holder.wait();
        s_LongestGap["RawStall"] = qMax(s_LongestGap["RawStall"], meter.longestMs());
    }
}

bool addSpaces(CTestSpaces& world)
{
    for (int i = 1; i <= s_Spaces; ++i) {
        QVariantHash columns{{QStringLiteral("OriginalName"), QStringLiteral("Space %1").arg(i * 7919 % 100003)},
                             {QStringLiteral("LocalUser"), 10}, {QStringLiteral("SpaceOwner"), 10}};
        if (i % 5 == 0)
            columns.insert(QStringLiteral("TransferEnabled"), 0);
        if (i % 7 == 0) {
            columns.insert(QStringLiteral("Phase"), int(CSpace::P_ARCHIVED));
            columns.insert(QStringLiteral("Flags"), 0x2);
        }
        if (!world.addSpace(quint32(i), columns))
            return false;
    }
    world.reload();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    if (program.smoke()) {
        s_Spaces = 20;
        s_HoldMs = 200;
    }
    if (!program.registerEachOnce({{"Stall", &BM_Stall}, {"RawStall", &BM_RawStall}}, false))
        return 1;
    CModelDataFetcherController::registerMetaTypes();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    registerSpaceFilterData();
    // Made here, on the main thread, as in the program.
    CNetworkState::instance();

    int result = 0;
    {
        CTestSpaces world;
        const CTestDataModels started;
        CTask::setTasksMayStart(true);
        if (!world.isValid() || !addSpaces(world)) {
            std::fprintf(stderr, "could not set up the Spaces\n");
            result = 1;
        } else {
            benchmark::RunSpecifiedBenchmarks();
            std::printf("\n%d Spaces, a write transaction held for %d ms\n", s_Spaces, s_HoldMs);
            std::printf("%-10s %16s\n", "case", "longest gap ms");
            for (const char* side : {"Stall", "RawStall"})
                std::printf("%-10s %16lld\n", side, static_cast<long long>(s_LongestGap[side]));
            const qint64 gap = s_LongestGap["Stall"];
            std::printf("longest GUI-thread gap of the Space lists: %lld ms (goal: 16 ms or less)\n",
                        static_cast<long long>(gap));
        }
        CModelDataFetcherController::destroy();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
