// The snapshot file of a large Space against raw SQLite reading and inserting
// the same rows in the same run. The Space (100k files in 10k folders, three
// versions per file, 50k activity entries with their detail and meta rows)
// is written with prepared statements, a tenth before the runs and the rest
// just before Store, each part in one transaction and not timed.
//   StoreTenth  CSnapshot::store of the Space while it holds a tenth of its
//               rows, so that the peak resident growth of the store can be
//               set beside the full one (it should not grow with the Space)
//   Store       CSnapshot::store of the whole Space
//   CheckLoad   CSnapshot::load of that file without inserting (the check the
//               task makes after each store)
//   InsertLoad  CSnapshot::load of that file with inserting (the Space's rows
//               are removed and written back from the records)
//   RawRead     every column of every tbl_file, tbl_version, tbl_log,
//               tbl_logdetail and tbl_logmeta row of the Space read through
//               the raw sqlite3 API
//   RawInsert   the same rows read and inserted into a second file with the
//               same tables and indices, 4000 rows per transaction (the
//               load's batch)
// Before each case "5" is written to /proc/self/clear_refs; VmHWM less the
// resident size at that moment is the case's peak growth. The table after
// the runs gives records/s, the file size, the peak growth and the ratios;
// no goal is set.
//
// "--smoke" runs every case once on 200 files in 20 folders and fails when a
// load does not give back the counts of the store.
#include "CBenchSupport.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "db/CDBCollations.h"
#include "db/CDBConnection.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshot.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr quint32 kSpace = 3;
const QByteArray kSpaceGlobalID("SPACE3SPACE3SPACE3SPACE3SPACE3AB");
const char* const kTables[] = {"tbl_file", "tbl_version", "tbl_logdetail", "tbl_log", "tbl_logmeta"};

int s_Folders = 10000;
int s_FilesPerFolder = 10;
int s_VersionsPerFile = 3;
int s_Activity = 50000;

class CBenchTask : public CTask
{
public:
    void performTask() override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CBenchTask()
        : CTask(T_Snapshot, QStringLiteral("BenchTask"), QStringLiteral("always runs"), -1)
    {
    }
};

struct CCase
{
    long long peakGrowthKB = 0;
    unsigned long long records = 0;
};

struct CWork
{
    QString databaseFile;
    QString rawFile;
    QSharedPointer<CSpace> space;
    CTask* task = nullptr;
    QByteArray snapshotID;
    qint64 fileSize = 0;
    qint64 tenthFileSize = 0;
    QMap<int, unsigned int> storeCounts;
    std::map<std::string, CCase> cases;
};
CWork* s_Work = nullptr;
// The time of each case; with --benchmark_repetitions the table gives the
// median of the repetitions.
CRunTimes s_Times;

long long statusKB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1);
    return -1;
}

// Starts a new peak: VmHWM falls back to the resident size of now.
long long resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKB("VmRSS");
}

unsigned long long sum(const QMap<int, unsigned int>& counts)
{
    unsigned long long total = 0;
    for (unsigned int n : counts)
        total += n;
    return total;
}

QByteArray globalID(char kind, long long n)
{
    return kind + QByteArray::number(n).rightJustified(31, '0');
}

sqlite3* openRaw(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 10000);
    // The schema's text columns name the program's collations.
    if (!CDBCollations::registerOn(db)) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Folders [firstFolder, lastFolder) with their files, versions and a share of
// the activity, in one transaction through prepared statements.
bool addRows(const QString& file, int firstFolder, int lastFolder)
{
    sqlite3* db = openRaw(file);
    if (!db)
        return false;
    const char* const statements[] = {
        "INSERT INTO tbl_file (SpaceID, CreatorID, VersionNo, Permissions, Flags, CreateTime, GlobalID, Path, Name) "
        "VALUES (3, 21, 1, 30549, 5, 1.0e12, ?, '/', ?)",
        "INSERT INTO tbl_file (SpaceID, CreatorID, VersionNo, Permissions, Flags, CreateTime, GlobalID, Path, Name) "
        "VALUES (3, 21, ?, 30276, 4, 1.0e12, ?, ?, ?)",
        "INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, Fingerprint, "
        "GlobalID, ResourceID) VALUES (3, ?, 21, 1.0e12, ?, ?, 0, ?, ?, ?)",
        "UPDATE tbl_file SET CurrentVersionID = ? WHERE ID = ?",
        "INSERT INTO tbl_logdetail (SpaceID, DetailHash, Detail) VALUES (3, ?, ?)",
        "INSERT INTO tbl_log (SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, Time, ParentLogID, DetailID1) "
        "VALUES (3, 11, 21, 0, 1, 1, 20240101, 120000, 0, ?)",
        "INSERT INTO tbl_logmeta (SpaceID, LogID, Type, Value) VALUES (3, ?, 15, ?)"};
    std::vector<sqlite3_stmt*> st;
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const char* sql : statements) {
        sqlite3_stmt* s = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
        st.push_back(s);
    }
    const auto run = [&ok](sqlite3_stmt* s) {
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    };
    const QByteArray fingerprint(16, 'f');
    const int activityFrom = int(qint64(s_Activity) * firstFolder / s_Folders);
    const int activityTo = int(qint64(s_Activity) * lastFolder / s_Folders);
    for (int f = firstFolder; ok && f < lastFolder; ++f) {
        const QByteArray folderName = "d" + QByteArray::number(f);
        const QByteArray folderPath = "/" + folderName + "/";
        const QByteArray folderID = globalID('D', f);
        sqlite3_bind_text(st[0], 1, folderID.constData(), folderID.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st[0], 2, folderName.constData(), folderName.size(), SQLITE_TRANSIENT);
        run(st[0]);
        for (int i = 0; ok && i < s_FilesPerFolder; ++i) {
            const long long n = qint64(f) * s_FilesPerFolder + i;
            const QByteArray name = "file" + QByteArray::number(i) + ".txt";
            const QByteArray fileID = globalID('F', n);
            sqlite3_bind_int(st[1], 1, s_VersionsPerFile);
            sqlite3_bind_text(st[1], 2, fileID.constData(), fileID.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st[1], 3, folderPath.constData(), folderPath.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st[1], 4, name.constData(), name.size(), SQLITE_TRANSIENT);
            run(st[1]);
            const sqlite3_int64 fileRow = sqlite3_last_insert_rowid(db);
            sqlite3_int64 versionRow = 0;
            for (int v = 1; ok && v <= s_VersionsPerFile; ++v) {
                const long long vn = n * s_VersionsPerFile + v;
                const QByteArray versionID = globalID('V', vn);
                const QByteArray resourceID = globalID('R', vn);
                sqlite3_bind_int64(st[2], 1, fileRow);
                sqlite3_bind_int64(st[2], 2, 1000 + vn % 4096);
                sqlite3_bind_int(st[2], 3, v);
                sqlite3_bind_blob(st[2], 4, fingerprint.constData(), fingerprint.size(), SQLITE_STATIC);
                sqlite3_bind_text(st[2], 5, versionID.constData(), versionID.size(), SQLITE_TRANSIENT);
                sqlite3_bind_text(st[2], 6, resourceID.constData(), resourceID.size(), SQLITE_TRANSIENT);
                run(st[2]);
                versionRow = sqlite3_last_insert_rowid(db);
            }
            sqlite3_bind_int64(st[3], 1, versionRow);
            sqlite3_bind_int64(st[3], 2, fileRow);
            run(st[3]);
        }
    }
    for (int a = activityFrom; ok && a < activityTo; ++a) {
        const QByteArray detail = "/d" + QByteArray::number(a % s_Folders) + "/file" +
                                  QByteArray::number(a % s_FilesPerFolder) + ".txt changed " + QByteArray::number(a);
        sqlite3_bind_int(st[4], 1, 1 + a % 65521);
        sqlite3_bind_text(st[4], 2, detail.constData(), detail.size(), SQLITE_TRANSIENT);
        run(st[4]);
        sqlite3_bind_int64(st[5], 1, sqlite3_last_insert_rowid(db));
        run(st[5]);
        sqlite3_bind_int64(st[6], 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int(st[6], 2, a);
        run(st[6]);
    }
    for (sqlite3_stmt* s : st)
        sqlite3_finalize(s);
    if (!ok)
        std::fprintf(stderr, "fixture rows not written: %s\n", sqlite3_errmsg(db));
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// The raw side's target: the five tables and their indices as the program's
// schema made them.
bool makeRawTarget(const QString& from, const QString& to)
{
    QFile::remove(to);
    sqlite3* source = openRaw(from);
    sqlite3* target = openRaw(to);
    bool ok = source && target;
    sqlite3_stmt* s = nullptr;
    ok = ok && sqlite3_prepare_v2(source,
                                  "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name IN ('tbl_file', "
                                  "'tbl_version', 'tbl_logdetail', 'tbl_log', 'tbl_logmeta') ORDER BY type DESC",
                                  -1, &s, nullptr) == SQLITE_OK;
    while (ok && sqlite3_step(s) == SQLITE_ROW)
        ok = sqlite3_exec(target, reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), nullptr, nullptr,
                          nullptr) == SQLITE_OK;
    sqlite3_finalize(s);
    sqlite3_close(source);
    sqlite3_close(target);
    return ok;
}

// Reads every column of the Space's rows of each table; with a target, each
// row goes into the same table there, batch rows per transaction.
bool rawPass(const QString& from, sqlite3* target, unsigned long long& rows, unsigned long long& bytes)
{
    sqlite3* db = openRaw(from);
    if (!db)
        return false;
    bool ok = true;
    int inBatch = 0;
    for (const char* table : kTables) {
        sqlite3_stmt* select = nullptr;
        const std::string query = std::string("SELECT * FROM ") + table + " WHERE SpaceID = 3 ORDER BY ID";
        ok = ok && sqlite3_prepare_v2(db, query.c_str(), -1, &select, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        const int columns = ok ? sqlite3_column_count(select) : 0;
        if (ok && target) {
            std::string sql = std::string("INSERT INTO ") + table + " VALUES (?";
            for (int c = 1; c < columns; ++c)
                sql += ", ?";
            sql += ")";
            ok = sqlite3_prepare_v2(target, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
        }
        while (ok && sqlite3_step(select) == SQLITE_ROW) {
            if (target && inBatch == 0)
                ok = sqlite3_exec(target, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(select, c)) {
                case SQLITE_INTEGER: bytes += sqlite3_column_int64(select, c) != 0 ? 8 : 0; break;
                case SQLITE_FLOAT: bytes += sqlite3_column_double(select, c) != 0 ? 8 : 0; break;
                case SQLITE_TEXT:
                    sqlite3_column_text(select, c);
                    bytes += unsigned(sqlite3_column_bytes(select, c));
                    break;
                case SQLITE_BLOB:
                    sqlite3_column_blob(select, c);
                    bytes += unsigned(sqlite3_column_bytes(select, c));
                    break;
                default: break;
                }
                if (insert)
                    sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
            }
            ++rows;
            if (insert) {
                ok = ok && sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
                if (++inBatch == CSnapshot::s_BatchSize) {
                    ok = sqlite3_exec(target, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
                    inBatch = 0;
                }
            }
        }
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
    }
    if (target && inBatch > 0)
        ok = sqlite3_exec(target, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// One run of a case: the peak restarted before, the time and growth kept.
template <typename Body>
void measure(benchmark::State& state, const char* name, Body body)
{
    CCase result;
    for (auto _ : state) {
        state.PauseTiming();
        const long long base = resetPeak();
        state.ResumeTiming();
        if (!body(result)) {
            state.SkipWithError("the case failed");
            return;
        }
        state.PauseTiming();
        result.peakGrowthKB = statusKB("VmHWM") - base;
        state.ResumeTiming();
    }
    s_Work->cases[name] = result;
}

bool store(CCase& result, qint64& fileSize)
{
    CWork& work = *s_Work;
    CSnapshot snapshot(work.space.data(), work.task);
    if (!snapshot.store())
        return false;
    work.snapshotID = snapshot.getSnapshotGlobalID();
    work.storeCounts = snapshot.getLastCounts();
    fileSize = CFileInfo(snapshot.getSnapshotFileName(), false).size();
    result.records = sum(work.storeCounts);
    return true;
}

void BM_StoreTenth(benchmark::State& state)
{
    measure(state, "StoreTenth", [](CCase& result) { return store(result, s_Work->tenthFileSize); });
}

void BM_Store(benchmark::State& state)
{
    CWork& work = *s_Work;
    // The other nine tenths of the Space, before the timed loop.
    const bool grown = addRows(work.databaseFile, s_Folders / 10, s_Folders);
    if (!grown) {
        state.SkipWithError("the Space could not be filled");
        return;
    }
    measure(state, "Store", [](CCase& result) { return store(result, s_Work->fileSize); });
}

bool load(CCase& result, bool insert)
{
    CWork& work = *s_Work;
    if (work.snapshotID.isEmpty())
        return false;
    CSnapshot snapshot(work.space.data(), work.task);
    if (!snapshot.load(work.snapshotID, insert))
        return false;
    result.records = sum(snapshot.getLastCounts());
    // Every record the store wrote comes back.
    return snapshot.getLastCounts() == work.storeCounts;
}

void BM_CheckLoad(benchmark::State& state)
{
    measure(state, "CheckLoad", [](CCase& result) { return load(result, false); });
}

void BM_InsertLoad(benchmark::State& state)
{
    measure(state, "InsertLoad", [](CCase& result) { return load(result, true); });
}

void BM_RawRead(benchmark::State& state)
{
    measure(state, "RawRead", [](CCase& result) {
        unsigned long long bytes = 0;
        return rawPass(s_Work->databaseFile, nullptr, result.records, bytes) && bytes > 0;
    });
}

void BM_RawInsert(benchmark::State& state)
{
    CWork& work = *s_Work;
    const bool made = makeRawTarget(work.databaseFile, work.rawFile);
    if (!made) {
        state.SkipWithError("no raw target");
        return;
    }
    measure(state, "RawInsert", [](CCase& result) {
        sqlite3* target = openRaw(s_Work->rawFile);
        unsigned long long bytes = 0;
        const bool ok = target && rawPass(s_Work->databaseFile, target, result.records, bytes);
        sqlite3_close(target);
        return ok;
    });
}

// Keeps the wall time of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        s_Times.add(runs);
    }
};

// The settings as at start-up, from the throw-away home (the data folder
// holds the snapshots folder); before the database, which they name.
void loadSettings(const QString& home)
{
    CSettings* settings = CSettings::instance();
    settings->overrideResourcePath(CPath(home));
    settings->initSettings({QStringLiteral("--ini-file=") + home + QStringLiteral("/keldarine.ini")});
}

bool setUpSpace(CTestSpaces& world)
{
    const QVariantHash columns{{QStringLiteral("LocalUser"), 10},   {QStringLiteral("LocalDevice"), 20},
                               {QStringLiteral("SpaceCreator"), 10}, {QStringLiteral("SpaceOwner"), 10},
                               {QStringLiteral("GlobalID"), kSpaceGlobalID}};
    if (!world.isValid() || !world.addSpace(kSpace, columns) ||
        !world.addMember(kSpace, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")) ||
        !world.addMember(kSpace, 11, QStringLiteral("bob"), 0x7FF, 21, QStringLiteral("DEVBOB")))
        return false;
    world.reload();
    CUserManager::instance()->initAddressBook();
    return !world.space(kSpace).isNull();
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_Folders = 20;
        s_Activity = 100;
    }
    // Each case once, in this order: the loads read what the store wrote.
    if (!program.registerEachOnce({{"StoreTenth", &BM_StoreTenth},
                                   {"Store", &BM_Store},
                                   {"RawRead", &BM_RawRead},
                                   {"CheckLoad", &BM_CheckLoad},
                                   {"RawInsert", &BM_RawInsert},
                                   {"InsertLoad", &BM_InsertLoad}},
                                  false))
        return 1;

    int result = 0;
    loadSettings(program.homePath());
    {
        CTestSpaces world;
        CWork work;
        std::unique_ptr<CTask> task;
        if (!setUpSpace(world) ||
            !addRows(work.databaseFile = world.database().fileName(), 0, s_Folders / 10)) {
            std::fprintf(stderr, "could not set up the Space\n");
            result = 1;
        } else {
            task.reset(CTask::create<CBenchTask>());
            work.space = world.space(kSpace);
            work.task = task.get();
            work.rawFile = world.database().folder() + QStringLiteral("/raw.sqlite");
            s_Work = &work;
            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);

            std::printf("\n%d files in %d folders, %d versions, %d activity entries; snapshot file %lld bytes "
                        "(a tenth of the Space: %lld bytes)\n",
                        s_Folders * s_FilesPerFolder, s_Folders, s_Folders * s_FilesPerFolder * s_VersionsPerFile,
                        s_Activity, static_cast<long long>(work.fileSize),
                        static_cast<long long>(work.tenthFileSize));
            std::printf("%-11s %10s %12s %10s %14s %9s\n", "case", "records", "records/s", "ms",
                        "peak growth kB", "vs raw");
            const std::map<std::string, std::string> rawOf{
                {"StoreTenth", ""}, {"Store", "RawRead"},     {"CheckLoad", "RawRead"},
                {"InsertLoad", "RawInsert"}, {"RawRead", ""}, {"RawInsert", ""}};
            for (const char* name : {"StoreTenth", "Store", "CheckLoad", "InsertLoad", "RawRead", "RawInsert"}) {
                const CCase& c = work.cases[name];
                const double seconds = s_Times.seconds(name);
                if (seconds <= 0 || c.records == 0) {
                    std::printf("%-11s failed\n", name);
                    result = 1;
                    continue;
                }
                const std::string& rawName = rawOf.at(name);
                const double rawSeconds = rawName.empty() ? 0.0 : s_Times.seconds(rawName);
                std::string ratio = "-";
                if (rawSeconds > 0) {
                    // Time per record against the raw side's time per row.
                    const CCase& raw = work.cases[rawName];
                    char text[32];
                    std::snprintf(text, sizeof text, "%.2fx",
                                  (seconds / double(c.records)) / (rawSeconds / double(raw.records)));
                    ratio = text;
                }
                std::printf("%-11s %10llu %12.0f %10.1f %14lld %9s\n", name, c.records, double(c.records) / seconds,
                            seconds * 1e3, c.peakGrowthKB, ratio.c_str());
            }
            s_Work = nullptr;
        }
        work.space.clear();
        task.reset();
        CUserManager::instance()->clearAddressBook();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
