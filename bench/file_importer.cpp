// The file importer on a real Space: a dropped tree of 10,000 files in 100
// folders imported into the Space's root folder, against the raw way in the
// same run.
// - Import: the importer walks the 100 dropped folders on FETCH (one event
//   group each) until it reports the run finished, just after the last group
//   is queued; the raw side walks the same folders with QDirIterator (filter
//   0x670E, subfolders) on the calling thread and generates the same events,
//   one CGenerateEvent per dropped folder with one import per file. Both
//   queue the same events; the ratio is importer time / raw time.
// - Stall: a 1-ms timer on the GUI thread while the importer runs; goal: no
//   gap over 16 ms.
// The queued groups are dropped after each run, so every run meets the same
// Space. "--smoke" does each once on 10 folders of 10 files.
#include "CBenchSupport.h"
#include "CGuiStall.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBConnection.h"
#include "gui/CFileImporter.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int s_Folders = 100;
int s_FilesPerFolder = 100;
constexpr unsigned int kSpace = 3;

QString s_DropRoot;
QString s_SpaceRoot;
unsigned int s_RootFolderID = 0;
qint64 s_LongestGapMs = 0;
int s_ImporterEvents = 0;
int s_RawEvents = 0;
bool s_ImporterFinished = true;

QList<QUrl> droppedFolders()
{
    QList<QUrl> urls;
    for (int folder = 0; folder < s_Folders; ++folder)
        urls.append(QUrl::fromLocalFile(s_DropRoot + QStringLiteral("/folder %1").arg(folder, 3, 10, QLatin1Char('0'))));
    return urls;
}

bool writeTree()
{
    for (const QUrl& url : droppedFolders()) {
        const QString folder = url.toLocalFile();
        if (!QDir().mkpath(folder))
            return false;
        for (int file = 0; file < s_FilesPerFolder; ++file) {
            QFile out(folder + QStringLiteral("/file %1.txt").arg(file, 3, 10, QLatin1Char('0')));
            if (!out.open(QIODevice::WriteOnly) || out.write("dropped bytes\n") != 14)
                return false;
        }
    }
    return true;
}

CGuiEventManager* spaceEvents()
{
    const QSharedPointer<CSpace> space = CSpaceManager::instance()->debug_getSpace(kSpace, CSpace::LK_None,
                                                                                   __FILE__, __LINE__);
    return space ? space->getGuiEventManager() : nullptr;
}

// Drops what a run queued (and the locks its groups hold), and serves what
// the dropping posted to the GUI thread, so that the next run's gaps are
// its own.
int clearQueued()
{
    CGuiEventManager* events = spaceEvents();
    if (!events)
        return 0;
    const int count = events->getOpenEvents().size();
    events->removeAll();
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    return count;
}

void BM_Importer(benchmark::State& state)
{
    const QList<QUrl> urls = droppedFolders();
    for (auto _ : state) {
        auto* importer = new CFileImporter;
        importer->initForImport(s_RootFolderID, urls, false);
        bool finished = false;
        bool ended = false;
        QObject::connect(importer, &CFileImporter::finished, importer, [&] { finished = ended = true; });
        QObject::connect(importer, &CFileImporter::canceled, importer, [&] { ended = true; });
        QObject::connect(importer, &CFileImporter::finished, importer, &QObject::deleteLater, Qt::QueuedConnection);
        QObject::connect(importer, &CFileImporter::canceled, importer, &QObject::deleteLater, Qt::QueuedConnection);
        const QPointer<CFileImporter> gone(importer);
        CGapMeter gaps;
        const auto start = std::chrono::steady_clock::now();
        importer->start();
        benchSpinUntil([&] { return ended; }, 600000);
        state.SetIterationTime(secondsSince(start));
        s_LongestGapMs = qMax(s_LongestGapMs, gaps.longestMs());
        s_ImporterFinished = s_ImporterFinished && finished;
        benchSpinUntil([&] { return gone.isNull(); });
        s_ImporterEvents = clearQueued();
    }
}

void BM_RawWalk(benchmark::State& state)
{
    const QList<QUrl> urls = droppedFolders();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QUrl& url : urls) {
            const QString source = url.toLocalFile();
            const QString target = QStringLiteral("/") + QFileInfo(source).fileName();
            CGenerateEvent generator;
            generator.createDirectory(kSpace, CPath(target), false);
            QDirIterator entries(source, QDir::Filters(0x670E), QDirIterator::Subdirectories);
            while (entries.hasNext()) {
                const QString entry = entries.next();
                const CPath entryTarget(target + entry.mid(source.size()));
                if (entries.fileInfo().isDir())
                    generator.createDirectory(kSpace, entryTarget, false);
                else
                    generator.importFileVersion(kSpace, entryTarget, CPath(entry), false);
            }
            generator.queueEvents();
        }
        state.SetIterationTime(secondsSince(start));
        s_RawEvents = clearQueued();
    }
}

bool setUpSpace(CTestSpaces& world)
{
    if (!world.isValid() || !QDir().mkpath(s_SpaceRoot) ||
        !world.addSpace(kSpace, {{QStringLiteral("SpaceRoot"), s_SpaceRoot}}) ||
        !world.addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF) ||
        !CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                          "Path, Name, CurrentVersionIDInFS) VALUES (?, 21, 5, 1.0e12, 'ROOT', '', "
                                          "'/', 4294967295)"),
                           {kSpace}))
        return false;
    s_RootFolderID = CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE GlobalID = 'ROOT'")).toUInt();
    world.reload();
    const QSharedPointer<CSpace> space = world.space(kSpace);
    return s_RootFolderID != 0 && space && space->getLocalSpaceRootFileID() == s_RootFolderID;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchSupport::seedRandom();
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> args;
    const bool smoke = CBenchSupport::takeSmokeFlag(argc, argv, args);
    if (smoke)
        s_Folders = s_FilesPerFolder = 10;
    for (const auto& entry : {std::make_pair("BM_Importer", BM_Importer), std::make_pair("BM_RawWalk", BM_RawWalk)}) {
        benchmark::RegisterBenchmark(entry.first, entry.second)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(smoke ? 1 : 5);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CModelDataFetcherController::registerMetaTypes();

    int result = 0;
    {
        QTemporaryDir disk;
        s_DropRoot = disk.path() + QStringLiteral("/dropped");
        s_SpaceRoot = disk.path() + QStringLiteral("/space");
        CTestSpaces world;
        const CTestDataModels started;
        if (!disk.isValid() || !setUpSpace(world) || !writeTree()) {
            std::fprintf(stderr, "could not set up the Space and the dropped tree\n");
            result = 1;
        } else {
            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double importer = reporter.seconds("BM_Importer");
            const double raw = reporter.seconds("BM_RawWalk");
            const int files = s_Folders * s_FilesPerFolder;
            std::printf("\n%d files in %d folders; events queued: importer %d, raw %d; importer finished: %s\n", files,
                        s_Folders, s_ImporterEvents, s_RawEvents, s_ImporterFinished ? "yes" : "NO");
            std::printf("longest GUI-thread gap while importing: %lld ms (goal: 16 ms or less)\n",
                        static_cast<long long>(s_LongestGapMs));
            std::printf("import until the last group is queued: importer %.1f ms, raw walk %.1f ms: ratio %.2f\n",
                        importer * 1e3, raw * 1e3, raw > 0 ? importer / raw : 0.0);
            if (!s_ImporterFinished || s_ImporterEvents != s_RawEvents || s_ImporterEvents != files + s_Folders)
                result = 1;
        }
        CModelDataFetcherController::destroy();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
