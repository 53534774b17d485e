// Files written one by one into a folder that already holds many names, as
// an offline-available Space writes what it receives. The folder "/big/" of
// a Space holds N files (1,000, 10,000 and 100,000), each on disk with its
// row and one version as after a scan; the versions of the first 500 are
// also in the version cache (one package), as after their download. Each
// iteration takes those 500 off the disk (untimed), then times:
//   Write/N  the synchroniser's unPurgeFileVersion of each, in batches of
//            100 as the offline-available task makes them: the checks of
//            the place (the name in other letter case among N names), the
//            temporary beside the target, the copy out of the version cache
//            into its part file renamed onto the temporary; then per batch
//            the temporaries forced onto the disk together, the renames to
//            the files' names, their folder forced and the rows' commit
//   Each/N   the same with each file placed, forced and recorded alone
//            (its bytes and its folder forced, its row committed)
//   Task/N   one run of the real offline-available task, which finds the
//            files its folder lacks and writes them as Write/N does; what
//            it reads of the Space's rows at each run is in this time
//   Raw/N    the plain work beneath, for the same files: open(2), write(2)
//            and close of each file at its name in "/big/" and one UPDATE
//            of its row in a transaction of its own
// The rows of the Space are offline-available, as in a Space whose folder
// follows its rows. The table after the runs gives the time per file at each
// size, the ratio to raw, and how much the time per file grows from the
// smallest folder to the largest; goal: within 1.5x.
//
// "--smoke" runs each case once at 100 and 1,000 names with 20 files and
// fails unless every file is back on disk under its name with its bytes and
// its row saying so, and nothing else is left in the folder.
#include "CBenchSpaceTask.h"
#include "CBenchSupport.h"

#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperationsWorld.h"
#include "sync/CLocalDiskOps.h"
#include "sync/COfflineAvailableSpaceTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_Written = 500;
bool g_Failed = false;
std::vector<int> g_Sizes = {1000, 10000, 100000};
// Seconds per written file of each case, by folder size.
std::map<int, double> g_WriteSeconds;
std::map<int, double> g_EachSeconds;
std::map<int, double> g_TaskSeconds;
// Files per forcing of the disk, as the offline-available task writes them.
constexpr int kPlacementBatch = 100;
std::map<int, double> g_RawSeconds;

const QString kFolder = QStringLiteral("big");
// What CFSDBWorld::addTakenInFolder puts into each file.
const QByteArray kContent("content of a moved file");

// A Space whose folder "/big/" holds `entries` files on disk, each with its
// row and one version; the rows of the files that are written are kept.
struct CWritesWorld
{
    // A global ID gives the Space its place in the version cache.
    // Downloads over any network, so that the task asks what it lacks.
    CFSDBWorld world{QVariantHash{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')},
                                  {QStringLiteral("DownloadNetworkConnection"), 2}}};
    int entries = 0;
    std::vector<CDBFile> written;
    std::vector<CDBVersion> versions;
    bool ok = false;

    explicit CWritesWorld(int size)
        : entries(size)
    {
        if (!world.isValid())
            return;
        CFSDBWorld::addEntry(QString(), QStringLiteral("/"), kDir);
        if (!world.addTakenInFolder(kFolder, entries).isValid())
            return;
        CDBQuery offline = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_file SET Flags = Flags | ? WHERE SpaceID = ?"));
        offline.bindValue(0, quint32(CDBFileFlag::OfflineAvailable));
        offline.bindValue(1, CFSDBWorld::kSpaceID);
        if (!offline.execute())
            return;
        world.spaces().reload();
        CDBQuery rows = CDBQuery::mkPrepared(QStringLiteral(
            "SELECT ID FROM tbl_file WHERE SpaceID = ? AND Path = '/big/' AND (Flags & 1) = 0 ORDER BY ID LIMIT ?"));
        rows.bindValue(0, CFSDBWorld::kSpaceID);
        rows.bindValue(1, g_Written);
        if (!rows.execute())
            return;
        while (rows.next()) {
            CDBFile file;
            file.setID(rows.value(0).toUInt());
            written.push_back(CFSDBWorld::reload(file));
        }
        // The version cache in a data folder of this world, as the archive
        // tests set it up.
        CSettings::instance()->setSetting(CSetting::DataPath, world.outside() + QLatin1Char('/'));
        CArchiveManager* archive = CArchiveManager::instance();
        archive->onSettingsReset();
        ok = world.space() != nullptr && int(written.size()) == g_Written
             && archive->refreshCurrentTotalPackageSizes(true);
        archive->setActualCacheSize(-1);
        // Their versions into the version cache, as a download leaves them.
        for (size_t i = 0; ok && i < written.size(); ++i) {
            CDBVersion version = CDBVersion::getEntryByID(written[i].getCurrentVersionID());
            QByteArray package;
            QByteArray hash;
            ok = version.isValid()
                 && archive->copyToArchive(nullptr, CFSDBWorld::kSpaceID, CPath(onDisk(written[i])),
                                                              QString::fromLatin1(version.getGlobalID()), package,
                                                              hash, false);
            if (!ok) {
                std::fprintf(stderr, "%s did not go into the version cache\n", qPrintable(written[i].getName()));
                break;
            }
            version.setFlag(CDBVersionFlag::Archived, true);
            version.setFlag(CDBVersionFlag::Compressed, true);
            version.setResourceID(package);
            version.setFingerprint(hash);
            ok = version.commitDB();
            versions.push_back(version);
        }
    }

    // The written files off the disk, their rows saying so.
    bool takeOff()
    {
        for (CDBFile& row : written) {
            CDBFile file = CFSDBWorld::reload(row);
            file.setCurrentVersionIDInFS(0);
            file.setFSID(0);
            if (!QFile::remove(onDisk(file)) || !file.commitDB())
                return false;
        }
        return true;
    }

    QString onDisk(const CDBFile& file) const
    {
        return world.root() + QLatin1Char('/') + kFolder + QLatin1Char('/') + file.getName();
    }

    // Every written file back under its name with its row saying so, and
    // nothing else of the program's left in the folder.
    bool whole() const
    {
        for (const CDBFile& file : written) {
            QFile back(onDisk(file));
            if (!back.open(QIODevice::ReadOnly) || back.readAll() != kContent
                || CFSDBWorld::reload(file).getCurrentVersionIDInFS() == 0) {
                std::fprintf(stderr, "%s is not back\n", qPrintable(file.getName()));
                return false;
            }
        }
        const int names = QDir(world.root() + QLatin1Char('/') + kFolder)
                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                              .size();
        if (names != entries) {
            std::fprintf(stderr, "the folder holds %d names, not %d\n", names, entries);
            return false;
        }
        return true;
    }
};

std::unique_ptr<CWritesWorld> g_World;

CWritesWorld* worldOf(int size)
{
    if (!g_World || g_World->entries != size) {
        g_World.reset();
        g_World = std::make_unique<CWritesWorld>(size);
    }
    return g_World->ok ? g_World.get() : nullptr;
}

void fail(benchmark::State& state, const char* why)
{
    g_Failed = true;
    state.SkipWithError(why);
}

double perFile(double total, const benchmark::State& state)
{
    const double files = double(g_Written) * double(std::max<benchmark::IterationCount>(1, state.iterations()));
    return total / files;
}

// The fixture both cases share: the world of the case's size, the written
// files taken off the disk before each iteration (untimed), then `writeAll`,
// which writes them back and gives the seconds its timed part took, then the
// folder checked; the time per file goes to `perFileSeconds`.
template <typename WriteAll>
void timeFolderWrites(benchmark::State& state, std::map<int, double>& perFileSeconds, const char* failure,
                      WriteAll writeAll)
{
    const int size = int(state.range(0));
    CWritesWorld* world = worldOf(size);
    if (!world) {
        fail(state, "set-up");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        if (!world->takeOff()) {
            fail(state, "taking the files off the disk");
            return;
        }
        double seconds = 0;
        const bool written = writeAll(*world, seconds);
        state.SetIterationTime(seconds);
        total += seconds;
        if (!written || !world->whole()) {
            fail(state, failure);
            return;
        }
    }
    perFileSeconds[size] = perFile(total, state);
    state.counters["us/file"] = perFileSeconds[size] * 1e6;
}

bool writeFiles(CWritesWorld& world, double& seconds, bool batched)
{
    CRunnableOps ops(world.world.space(), nullptr);
    if (batched)
        ops.beginPlacementBatch();
    bool written = true;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < world.written.size() && written; ++i) {
        CDBFile file = CFSDBWorld::reload(world.written[i]);
        CDBVersion version = world.versions[i];
        written = ops.unPurgeFileVersion(file, version);
        if (written && ops.pendingPlacements() >= kPlacementBatch)
            written = ops.flushPlacements();
    }
    written = ops.flushPlacements() && written;
    seconds = secondsSince(start);
    return written;
}

void BM_Write(benchmark::State& state)
{
    timeFolderWrites(state, g_WriteSeconds, "the files were not written whole", [](CWritesWorld& world, double& seconds) {
        const bool written = writeFiles(world, seconds, true);
        // The notices of the writes, as the program's main thread takes them.
        QCoreApplication::sendPostedEvents();
        return written;
    });
}

void BM_Each(benchmark::State& state)
{
    timeFolderWrites(state, g_EachSeconds, "the files were not written whole", [](CWritesWorld& world, double& seconds) {
        const bool written = writeFiles(world, seconds, false);
        QCoreApplication::sendPostedEvents();
        return written;
    });
}

// The task as a worker runs it, its wishes to come back left unqueued.
class CBenchOfflineTask : public CBenchSpaceTask<COfflineAvailableSpaceTask>
{
public:
    using CBenchSpaceTask::CBenchSpaceTask;
    void scheduleAsap(bool) override {}
};

void BM_Task(benchmark::State& state)
{
    timeFolderWrites(state, g_TaskSeconds, "the task did not write the files whole", [](CWritesWorld&, double& seconds) {
        std::unique_ptr<CBenchOfflineTask, void (*)(CBenchOfflineTask*)> task(
            CTask::create<CBenchOfflineTask>(CFSDBWorld::kSpaceID), [](CBenchOfflineTask* t) { delete t; });
        const auto start = std::chrono::steady_clock::now();
        task->run();
        seconds = secondsSince(start);
        QCoreApplication::sendPostedEvents();
        return true;
    });
}

void BM_Raw(benchmark::State& state)
{
    timeFolderWrites(state, g_RawSeconds, "the raw writes failed", [](CWritesWorld& world, double& seconds) {
        std::vector<QByteArray> paths;
        for (const CDBFile& file : world.written)
            paths.push_back(QFile::encodeName(world.onDisk(file)));
        bool written = true;
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < paths.size() && written; ++i) {
            const int fd = ::open(paths[i].constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            struct stat info;
            written = fd >= 0 && ::write(fd, kContent.constData(), size_t(kContent.size())) == kContent.size()
                      && ::fstat(fd, &info) == 0;
            if (fd >= 0)
                written = ::close(fd) == 0 && written;
            CDBTransactionGuard guard;
            CDBQuery row = CDBQuery::mkPrepared(
                QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = CurrentVersionID, FSID = ? WHERE ID = ?"));
            row.bindValue(0, written ? qint64(info.st_ino) : qint64(0));
            row.bindValue(1, world.written[i].getID());
            written = written && guard.begin() && row.execute() && guard.commit();
        }
        seconds = secondsSince(start);
        return written;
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
    CSettings::instance()->resetSettings(false);

    int iterations = 3;
    std::vector<char*> args;
    if (CBenchSupport::takeSmokeFlag(argc, argv, args)) {
        g_Sizes = {100, 1000};
        g_Written = 20;
        iterations = 1;
    }
    int count = int(args.size());
    for (int size : g_Sizes) {
        // Both cases of one size run on the same world, built once.
        benchmark::RegisterBenchmark("Raw", BM_Raw)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("Write", BM_Write)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("Each", BM_Each)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
        benchmark::RegisterBenchmark("Task", BM_Task)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_World.reset();
    CDBConnection::releaseAll();

    if (int(g_WriteSeconds.size()) == int(g_Sizes.size()) && int(g_RawSeconds.size()) == int(g_Sizes.size())) {
        const auto of = [](std::map<int, double>& seconds, int size) {
            return seconds.count(size) ? seconds[size] * 1e6 : 0.0;
        };
        std::printf("%8s %14s %13s %13s %12s %8s\n", "names", "write us/file", "each us/file", "task us/file",
                    "raw us/file", "ratio");
        for (int size : g_Sizes)
            std::printf("%8d %14.1f %13.1f %13.1f %12.1f %7.2fx\n", size, g_WriteSeconds[size] * 1e6,
                        of(g_EachSeconds, size), of(g_TaskSeconds, size), g_RawSeconds[size] * 1e6,
                        g_WriteSeconds[size] / g_RawSeconds[size]);
        const double growth = g_WriteSeconds[g_Sizes.back()] / g_WriteSeconds[g_Sizes.front()];
        std::printf("a file written into a folder of %d names takes %.2fx the time of one into %d names; goal: "
                    "within 1.5x\n",
                    g_Sizes.back(), growth, g_Sizes.front());
        if (int(g_TaskSeconds.size()) == int(g_Sizes.size()))
            std::printf("and through the offline-available task %.2fx; goal: within 1.5x\n",
                        g_TaskSeconds[g_Sizes.back()] / g_TaskSeconds[g_Sizes.front()]);
    }
    return g_Failed ? 1 : 0;
}
