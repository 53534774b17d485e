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
//
// And the check an imported or uploaded file's new name goes through
// (CFileNameValidatorCore::isValid with the name rules, the length and the
// database: no entry of the name in other letter case), for 200 new names
// in a folder that already holds N names (a third each "report 17.txt",
// "\u00C4rger 17.txt" and "\u5831\u544A 17.txt"), new names of one kind
// each case (0 ASCII, 1 with an umlaut first, 2 CJK):
// - NameCheck/<kind>/<N>: the check as the program makes it;
// - Listed/<kind>/<N>: the way before for names that are not ASCII: the
//   folder listed (CDBFile::listEntriesAsc) and every name compared with
//   QString::compare(Qt::CaseInsensitive);
// - Raw/<kind>/<N>: sqlite3 on the same file, one prepared look-up of the
//   exact name in the index (SpaceID, Path, Name, Flags), every column read.
// Goal: NameCheck within a few times Raw and flat from 1,000 to 30,000
// names, where Listed grows with the folder. "--smoke" runs each once at
// 100 names with 20 new ones.
#include "CBenchSupport.h"
#include "CGuiStall.h"

#include "core/CFileNameValidatorCore.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBCollations.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBTransactionGuard.h"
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

#include <sqlite3.h>

#include <chrono>
#include <map>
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

// ---- The name check of new names ----

std::vector<int> s_NameFolderSizes = {1000, 30000};
int s_NewNames = 200;
QString s_DatabaseFile;
bool s_NamesWrong = false;
// Seconds per checked name, by case name.
std::map<std::string, double> s_PerName;

QString nameFolder(int size) { return QStringLiteral("/names%1/").arg(size); }

QString nameOfKind(int kind, const QString& number)
{
    switch (kind) {
    case 0: return QStringLiteral("report %1.txt").arg(number);
    case 1: return QStringLiteral("\u00C4rger %1.txt").arg(number);
    default: return QStringLiteral("\u5831\u544A %1.txt").arg(number);
    }
}

QStringList newNames(int kind)
{
    QStringList names;
    for (int i = 0; i < s_NewNames; ++i)
        names.append(nameOfKind(kind, QStringLiteral("%1 neu").arg(i)));
    return names;
}

bool addNameFolders()
{
    for (const int size : s_NameFolderSizes) {
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        for (int i = 0; i < size; ++i) {
            if (!CTestSpaces::exec(
                    QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                                   "VersionNo) VALUES (?, 21, 4, 1.0e12, ?, ?, ?, 1)"),
                    {kSpace, QStringLiteral("N%1_%2").arg(size).arg(i), nameFolder(size),
                     nameOfKind(i % 3, QString::number(i))}))
                return false;
        }
        if (!guard.commit())
            return false;
    }
    return true;
}

void notePerName(benchmark::State& state, double total, const std::string& what)
{
    const double perName = total / (double(s_NewNames) * double(std::max<benchmark::IterationCount>(1, state.iterations())));
    s_PerName[what + "/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1))] = perName;
    state.counters["us/name"] = perName * 1e6;
}

void BM_NameCheck(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int size = int(state.range(1));
    const QStringList names = newNames(kind);
    const CPath folder(s_SpaceRoot + nameFolder(size).chopped(1));
    const CFileNameValidatorCore::ValidateOptions options(CFileNameValidatorCore::VO_FileName |
                                                          CFileNameValidatorCore::VO_Length |
                                                          CFileNameValidatorCore::VO_ExistsInDB);
    // An entry of the folder in other letter case is found, so the check
    // is no empty answer.
    CFileNameValidatorCore::Error taken = CFileNameValidatorCore::E_None;
    if (CFileNameValidatorCore::isValid(nameOfKind(kind, QString::number(kind)).toUpper(), false, options, folder,
                                        false, kSpace, &taken) ||
        taken != CFileNameValidatorCore::E_FileExistsInDB) {
        s_NamesWrong = true;
        state.SkipWithError("an entry in other letter case was not found");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& name : names) {
            CFileNameValidatorCore::Error error = CFileNameValidatorCore::E_None;
            if (!CFileNameValidatorCore::isValid(name, false, options, folder, false, kSpace, &error))
                s_NamesWrong = true;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    notePerName(state, total, "NameCheck");
}

void BM_Listed(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int size = int(state.range(1));
    const QStringList names = newNames(kind);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& name : names) {
            bool ok = false;
            const QList<CDBFile> rows = CDBFile::listEntriesAsc(kSpace, nameFolder(size), CDBFileFlag::FF_VisibleNotTrashed,
                                                                false, CDBFile::FC_None, &ok);
            int same = 0;
            for (const CDBFile& row : rows)
                same += QString::compare(row.getName(), name, Qt::CaseInsensitive) == 0 ? 1 : 0;
            if (!ok || same != 0 || rows.size() != size)
                s_NamesWrong = true;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    notePerName(state, total, "Listed");
}

void BM_Raw(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const int size = int(state.range(1));
    sqlite3* db = nullptr;
    const QByteArray file = s_DatabaseFile.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        !CDBCollations::registerOn(db) ||
        sqlite3_prepare_v2(db, "SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ? AND Flags IN (4, 5)",
                           -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        state.SkipWithError("sqlite3 could not open the database");
        return;
    }
    std::vector<QByteArray> names;
    for (const QString& name : newNames(kind))
        names.push_back(name.toUtf8());
    const QByteArray folder = nameFolder(size).toUtf8();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray& name : names) {
            sqlite3_bind_int(statement, 1, int(kSpace));
            sqlite3_bind_text(statement, 2, folder.constData(), folder.size(), SQLITE_STATIC);
            sqlite3_bind_text(statement, 3, name.constData(), name.size(), SQLITE_STATIC);
            int rows = 0;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++rows;
                for (int c = 0; c < sqlite3_column_count(statement); ++c)
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            }
            sqlite3_reset(statement);
            if (rows != 0)
                s_NamesWrong = true;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    notePerName(state, total, "Raw");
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
    if (smoke) {
        s_Folders = s_FilesPerFolder = 10;
        s_NameFolderSizes = {100};
        s_NewNames = 20;
    }
    for (const auto& entry : {std::make_pair("BM_Importer", BM_Importer), std::make_pair("BM_RawWalk", BM_RawWalk)}) {
        benchmark::RegisterBenchmark(entry.first, entry.second)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(smoke ? 1 : 5);
    }
    for (const int size : s_NameFolderSizes) {
        for (int kind = 0; kind < 3; ++kind) {
            for (const auto& entry : {std::make_pair("Raw", BM_Raw), std::make_pair("NameCheck", BM_NameCheck),
                                      std::make_pair("Listed", BM_Listed)}) {
                benchmark::RegisterBenchmark(entry.first, entry.second)
                    ->Args({kind, size})
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(smoke ? 1 : 3);
            }
        }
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
        s_DatabaseFile = world.database().fileName();
        if (!disk.isValid() || !setUpSpace(world) || !writeTree() || !addNameFolders()) {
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
            std::printf("\nnew-name check, us per name (%d new names each):\n%6s %7s %10s %10s %10s %12s\n",
                        s_NewNames, "kind", "names", "check", "listed", "raw", "check / raw");
            for (const int size : s_NameFolderSizes) {
                for (int kind = 0; kind < 3; ++kind) {
                    const std::string args = "/" + std::to_string(kind) + "/" + std::to_string(size);
                    const double check = s_PerName["NameCheck" + args];
                    const double listed = s_PerName["Listed" + args];
                    const double raw = s_PerName["Raw" + args];
                    std::printf("%6d %7d %10.1f %10.1f %10.1f %11.1fx\n", kind, size, check * 1e6, listed * 1e6,
                                raw * 1e6, raw > 0 ? check / raw : 0.0);
                }
            }
            if (s_NamesWrong) {
                std::printf("a name check answered wrongly\n");
                result = 1;
            }
        }
        CModelDataFetcherController::destroy();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
