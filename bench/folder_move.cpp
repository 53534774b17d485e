// The move of one folder of many files, as the synchroniser takes it in. The
// folder "/big/" of a Space holds g_Entries files, each on disk with its row
// and version as the program keeps them; it is renamed to "/big-moved/":
//   Sync/ApiMove        as the JSON API's moveFile asks for it: the event
//                       generator's move and queueEvents(), then the real
//                       synchroniser task run until the group is done (one
//                       event per entry, each sent to the other members)
//   Sync/IncomingMove   the same move made by another member: its events
//                       stored in tbl_eventin as the log poller stores them,
//                       then the task run until none is left
//   Arch/DiskMove       the same move made by the user on disk: rename(2) of
//                       the folder and the moved event the scanner stores
//                       (untimed), then the real archiver task run until
//                       no event is left (one event per entry sent out)
//   Raw/RenameAndUpdate rename(2) of the folder and one UPDATE of the Path of
//                       its rows in one transaction, the plain work beneath
// Every iteration starts from a fresh Space, built untimed. Goal: 10,000
// entries taken in within 60 s each way.
//
// "--smoke" moves 300 entries once each way and fails unless every file
// ends up under the new name on disk and in the database, nothing is left
// under the old one and the group reported success.
#include "CBenchSpaceTask.h"
#include "CBenchSupport.h"

#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiverTask.h"
#include "sync/CFSDBOperationsWorld.h"
#include "sync/CGenerateEvent.h"
#include "sync/CFileRecord.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSynchronizerTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

int g_Entries = 10000;
bool g_Smoke = false;
bool g_Failed = false;
// Seconds per move of each case, for the table after the runs.
double g_ApiSeconds = 0;
double g_IncomingSeconds = 0;
double g_DiskSeconds = 0;
double g_RawSeconds = 0;

const QString kOld = QStringLiteral("big");
const QString kNew = QStringLiteral("big-moved");

using CBenchSyncTask = CBenchSpaceTask<CSynchronizerTask>;
using CBenchArchiverTask = CBenchSpaceTask<CArchiverTask>;

// A Space whose folder "/big/" holds g_Entries files on disk, each with its
// row and one version, as after a scan had taken them in.
struct CMoveWorld
{
    CFSDBWorld world;
    CDBFile root;
    CDBFile big;
    bool ok = false;

    CMoveWorld()
    {
        if (!world.isValid())
            return;
        root = CFSDBWorld::addEntry(QString(), QStringLiteral("/"), kDir);
        big = world.addTakenInFolder(kOld, g_Entries);
        if (!root.isValid() || !big.isValid())
            return;
        // The Space reads its root folder when it is loaded.
        world.spaces().reload();
        ok = world.space() != nullptr;
    }

    // Every file under the new name on disk and in the database, nothing
    // under the old one.
    bool moved() const
    {
        const QDir disk(world.root());
        const int onDisk = QDir(world.root() + QLatin1Char('/') + kNew).entryList(QDir::Files).size();
        const int rows = CTestSpaces::scalar(
                             QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = ? AND Path = ? AND "
                                            "(Flags & 7) = 4 AND CurrentVersionIDInFS <> 0"),
                             {CFSDBWorld::kSpaceID, QStringLiteral("/big-moved/")})
                             .toInt();
        const int left = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = ? AND "
                                                             "Path LIKE '/big/%' AND (Flags & 4) <> 0"),
                                             {CFSDBWorld::kSpaceID})
                             .toInt();
        const bool ok = onDisk == g_Entries && rows == g_Entries && left == 0 && !disk.exists(kOld);
        if (!ok)
            std::fprintf(stderr, "after the move: %d files on disk, %d rows under the new name, %d under the old, "
                                 "old folder %s\n",
                         onDisk, rows, left, disk.exists(kOld) ? "still there" : "gone");
        return ok;
    }
};

void fail(benchmark::State& state, const char* why)
{
    g_Failed = true;
    state.SkipWithError(why);
}

// One case: each iteration builds a fresh world (untimed), lets `prepare`
// add what the case needs (untimed), times `move`, and then checks that the
// folder moved whole. The seconds per move.
double timeMoves(benchmark::State& state, const std::function<bool(CMoveWorld&)>& prepare,
                 const std::function<const char*(CMoveWorld&, CBenchSyncTask&)>& move)
{
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<CMoveWorld>();
        if (!world->ok || !prepare(*world)) {
            state.ResumeTiming();
            fail(state, "set-up");
            break;
        }
        std::unique_ptr<CBenchSyncTask, void (*)(CBenchSyncTask*)> task(
            CTask::create<CBenchSyncTask>(CFSDBWorld::kSpaceID), [](CBenchSyncTask* t) { delete t; });
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        const char* failure = move(*world, *task);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        if (failure)
            fail(state, failure);
        else if (!world->moved())
            fail(state, "the folder was not moved whole");
        task.reset();
        world.reset();
        // The notices of the move, as the program's main thread takes them.
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
        if (failure)
            break;
    }
    const double seconds = total / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["entries/s"] = seconds > 0 ? g_Entries / seconds : 0;
    return seconds;
}

void BM_ApiMove(benchmark::State& state)
{
    g_ApiSeconds = timeMoves(
        state, [](CMoveWorld&) { return true; },
        [](CMoveWorld& world, CBenchSyncTask& task) -> const char* {
            CGenerateEvent generator;
            generator.move(world.big.getID(), world.root.getID(), kNew, CGenerateEvent::eKeepTrash);
            const QByteArray group = generator.getEventGroupGlobalID();
            if (generator.queueEvents().size() != g_Entries + 1)
                return "the move was not queued whole";
            CGuiEventManager* gui = world.world.space()->getGuiEventManager();
            while (gui->getProcessResult(group) == 1)
                task.run();
            return gui->getProcessResult(group) == 2 ? nullptr : "the move's group failed";
        });
}

// The events of the move as another member's device sent them, stored in
// tbl_eventin in their order.
bool storeIncomingMove(CMoveWorld& world)
{
    QList<CGuiEvent> events;
    {
        CGenerateEvent generator;
        generator.move(world.big.getID(), world.root.getID(), kNew, CGenerateEvent::eKeepTrash);
        events = generator.getEvents();
    }
    if (events.size() != g_Entries + 1)
        return false;
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    for (CGuiEvent& guiEvent : events) {
        CEvent& event = guiEvent.event;
        event.m_Header.setEventOrigin(CEventType::EO_Log);
        event.setUserGlobalID(CFSDBWorld::kOtherDevice);
        event.setUserName(QStringLiteral("bob"));
        if (!CDBAPI().insertEventIn(CFSDBWorld::kSpaceID, event.storeForDB(),
                                    CTransferTypes::DB_TRANSFERIN_MESSAGE))
            return false;
    }
    return guard.commit();
}

void BM_IncomingMove(benchmark::State& state)
{
    g_IncomingSeconds = timeMoves(state, storeIncomingMove, [](CMoveWorld&, CBenchSyncTask& task) -> const char* {
        // At most 1,000 stored events a run, as the task reads them.
        int left = g_Entries + 1;
        for (int runs = 0; left > 0 && runs < 4 * (g_Entries / 1000 + 2); ++runs) {
            task.run();
            left = CFSDBWorld::count(QStringLiteral("tbl_eventin"));
        }
        return left == 0 ? nullptr : "events were left unapplied";
    });
}

// The user's rename on disk, and the event the scanner stores for it.
bool renameOnDisk(CMoveWorld& world)
{
    return world.world.renameFolderOnDisk(kOld, kNew);
}

void BM_DiskMove(benchmark::State& state)
{
    g_DiskSeconds = timeMoves(state, renameOnDisk, [](CMoveWorld&, CBenchSyncTask&) -> const char* {
        std::unique_ptr<CBenchArchiverTask, void (*)(CBenchArchiverTask*)> task(
            CTask::create<CBenchArchiverTask>(CFSDBWorld::kSpaceID), [](CBenchArchiverTask* t) { delete t; });
        int left = 1;
        for (int runs = 0; left > 0 && runs < 10; ++runs) {
            task->run();
            left = CFSDBWorld::count(QStringLiteral("tbl_eventfs"));
        }
        if (left != 0)
            return "the move on disk was left untaken";
        return CFSDBWorld::count(QStringLiteral("tbl_eventout")) == g_Entries + 1 ? nullptr
                                                                                 : "the move was not sent whole";
    });
}

void BM_RawRenameAndUpdate(benchmark::State& state)
{
    g_RawSeconds = timeMoves(
        state, [](CMoveWorld&) { return true; },
        [](CMoveWorld& world, CBenchSyncTask&) -> const char* {
            const QByteArray from = QFile::encodeName(world.world.root() + QLatin1Char('/') + kOld);
            const QByteArray to = QFile::encodeName(world.world.root() + QLatin1Char('/') + kNew);
            if (std::rename(from.constData(), to.constData()) != 0)
                return "rename(2) failed";
            CDBTransactionGuard guard;
            if (!guard.begin())
                return "no transaction";
            CDBQuery rows = CDBQuery::mkPrepared(
                QStringLiteral("UPDATE tbl_file SET Path = '/big-moved/' || substr(Path, 6) WHERE SpaceID = ? AND "
                               "Path >= '/big/' AND Path < '/big0'"));
            rows.bindValue(0, CFSDBWorld::kSpaceID);
            CDBQuery folder = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_file SET Name = ? WHERE ID = ?"));
            folder.bindValue(0, kNew);
            folder.bindValue(1, world.big.getID());
            return rows.execute() && folder.execute() && guard.commit() ? nullptr : "the raw update failed";
        });
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);
    CBenchSupport::seedRandom();
    CSwitchBoard::instance();
    CTask::s_AppState.store(0);

    int iterations = 2;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            g_Smoke = true;
            g_Entries = 300;
            iterations = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    benchmark::RegisterBenchmark("Raw/RenameAndUpdate", BM_RawRenameAndUpdate)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("Sync/ApiMove", BM_ApiMove)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("Sync/IncomingMove", BM_IncomingMove)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("Arch/DiskMove", BM_DiskMove)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CDBConnection::releaseAll();

    if (g_RawSeconds > 0 && g_ApiSeconds > 0 && g_IncomingSeconds > 0 && g_DiskSeconds > 0) {
        std::printf("move of %d entries: raw %.3f s, API %.2f s (%.0f×), incoming %.2f s (%.0f×), on disk %.2f s "
                    "(%.0f×); goal: 60 s each\n",
                    g_Entries, g_RawSeconds, g_ApiSeconds, g_ApiSeconds / g_RawSeconds, g_IncomingSeconds,
                    g_IncomingSeconds / g_RawSeconds, g_DiskSeconds, g_DiskSeconds / g_RawSeconds);
    }
    return g_Failed ? 1 : 0;
}
