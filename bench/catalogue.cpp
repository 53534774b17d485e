// The statement catalogue against the raw sqlite3 C API, on the same
// database file in the same run:
// - Folder listing: listFilesWithDetails of a folder of 10,000 entries in a
//   Space of 100,000, every row stepped and every column read by name,
//   against sqlite3_prepare_v2/bind/step/column_* with the same final text
//   and values on a second connection with the same pragmas and collations.
//   Goal: the catalogue takes at most 2x the raw time.
// - File inserts: 100,000 tbl_file rows through CDBFile::commitDB in a
//   CDBTransactionGuard committing every getMaxTransactionalInsertCount()
//   rows, against a prepared raw INSERT of the same columns committed every
//   1000 rows. Goal: at least 0.5x the raw rows per second.
// - Place look-ups: CDBFile::getEntries of 1,000 names of that folder under
//   the filter of the folder and name checks every new entry goes through,
//   against the raw statement of the same place, and against the former
//   statement that held the filter as the list of its flag values.
// "--smoke" runs both once on small data (the test suite does that).
#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBAPI.h"
#include "db/CDBCollations.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBTransactionGuard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

int s_Entries = 100000;   // entries of the Space
int s_BigFolder = 10000;  // of them directly in "/big/"
int s_Inserts = 100000;

double s_ListCatalogue = 0, s_ListRaw = 0, s_InsertRecord = 0, s_InsertRaw = 0;
double s_PlaceRaw = 0, s_PlaceCatalogue = 0, s_PlaceFlagList = 0;
const int kPlaceLookups = 1000;
qint64 s_ListedRows = 0;

const unsigned int kSpace = 1;

void useFreshDatabase(const QString& file)
{
    CDBConnection::releaseAll();
    CDBConnectOptions::setDefault(
        CDBConnection::QSQLITE,
        CDBConnectOptions(file, QString(), QString(), QString(), QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
}

bool createSchema()
{
    CStartUp startUp;
    CCreateDatabase create(&startUp);
    return create.createTables() && create.setCurrentVersion() && create.createIndices();
}

// Names of mixed case, so that the listing's NOCASE ordering has work to do.
QString entryName(int i)
{
    return (i % 3 == 0 ? QStringLiteral("Report %1.TXT") : i % 3 == 1 ? QStringLiteral("notes %1.md")
                                                                      : QStringLiteral("Photo %1.jpg"))
        .arg(i);
}

bool fillSpace()
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery file = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_file (SpaceID, CurrentVersionID, CurrentVersionIDInFS, CreatorID, Flags, "
                       "CreateTime, GlobalID, Path, Name) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"));
    CDBQuery version = CDBQuery::mkPrepared(
        QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, Flags, GlobalID, "
                       "ResourceID) VALUES (?, ?, ?, 1, ?, ?, 0, ?, ?)"));
    for (int i = 1; i <= s_Entries; ++i) {
        const QString path = i <= s_BigFolder ? QStringLiteral("/big/") : QStringLiteral("/other %1/").arg(i % 500);
        file.bindValue(0, kSpace);
        file.bindValue(1, unsigned(i));
        file.bindValue(2, unsigned(i));
        file.bindValue(3, unsigned(CDBFileFlag::Visible));
        file.bindValue(4, 1.7e12);
        file.bindValue(5, QByteArray("F") + QByteArray::number(i));
        file.bindValue(6, path);
        file.bindValue(7, entryName(i));
        version.bindValue(0, unsigned(i));
        version.bindValue(1, kSpace);
        version.bindValue(2, unsigned(i));
        version.bindValue(3, 1.7e12);
        version.bindValue(4, qlonglong(1000 + i));
        version.bindValue(5, QByteArray("V") + QByteArray::number(i));
        version.bindValue(6, QByteArray("R") + QByteArray::number(i));
        if (!file.execute() || !version.execute())
            return false;
    }
    return guard.commit();
}

// The listing the program runs for a folder view.
CDBQuery listBigFolder()
{
    return CDBAPI().listFilesWithDetails({kSpace}, QStringLiteral("/big/"),
                                         CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleNotTrashed, true), false,
                                         true, false, true, CDBFile::FC_None, QString(), CDBGlobal::LOC_Exact,
                                         Qt::CaseSensitive, CDBGlobal::LIMIT_None, 0, true);
}

// Every column of tbl_file read by name, as a caller does.
qint64 readRows(CDBQuery& query)
{
    static const QStringList numbers = {"ID", "SpaceID", "CurrentVersionID", "CurrentVersionIDInFS", "CreatorID",
                                        "TrasherID", "VersionNo", "Attributes", "Permissions", "Flags",
                                        "DocumentMonth", "DocumentYear", "FSID"};
    qint64 rows = 0;
    qint64 sum = 0;
    while (query.next()) {
        for (const QString& column : numbers)
            sum += query.valueAsLongLong(column, nullptr, true);
        sum += qint64(query.valueAsDouble(QStringLiteral("CreateTime"), nullptr, true));
        sum += qint64(query.valueAsDouble(QStringLiteral("TrashTime"), nullptr, true));
        sum += query.valueAsByteArray(QStringLiteral("GlobalID"), nullptr, true).size();
        sum += query.valueAsString(QStringLiteral("Path"), nullptr, true).size();
        sum += query.valueAsString(QStringLiteral("Name"), nullptr, true).size();
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    return rows;
}

bool rawExec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A second connection to the file with the program's pragmas and collations.
sqlite3* openRaw(const QString& file)
{
    sqlite3* db = nullptr;
    const QByteArray name = file.toUtf8();
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        !CDBCollations::registerOn(db) || !rawExec(db, "PRAGMA page_size=4096") ||
        !rawExec(db, "PRAGMA journal_mode=WAL") || !rawExec(db, "PRAGMA synchronous=FULL") ||
        !rawExec(db, "PRAGMA cache_size=4096")) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

struct ListingWorld
{
    QTemporaryDir dir;
    QString file;
    sqlite3* raw = nullptr;
    QByteArray statement;
    QString path;
    bool ok = false;

    ListingWorld()
    {
        file = dir.filePath(QStringLiteral("keldarine.sqlite"));
        useFreshDatabase(file);
        if (!createSchema() || !fillSpace())
            return;
        CDBQuery sample = listBigFolder();
        statement = sample.getStatement().toUtf8();
        path = sample.boundValue(1).toString();
        raw = openRaw(file);
        ok = raw && sample.boundValue(0).toUInt() == kSpace && readRows(sample) == s_BigFolder;
    }
    ~ListingWorld()
    {
        sqlite3_close(raw);
        CDBConnection::releaseAll();
    }
};

ListingWorld* s_Listing = nullptr;

void BM_CatalogueListing(benchmark::State& state)
{
    if (!s_Listing->ok) {
        state.SkipWithError("set-up");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CDBQuery query = listBigFolder();
        s_ListedRows = readRows(query);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_ListCatalogue = total / double(state.iterations());
    state.counters["rows"] = double(s_ListedRows);
}

void BM_RawListing(benchmark::State& state)
{
    if (!s_Listing->ok) {
        state.SkipWithError("set-up");
        return;
    }
    double total = 0;
    qint64 rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(s_Listing->raw, s_Listing->statement.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare");
            return;
        }
        sqlite3_bind_int64(stmt, 1, kSpace);
        sqlite3_bind_text16(stmt, 2, s_Listing->path.utf16(), s_Listing->path.size() * 2, SQLITE_STATIC);
        const int columns = sqlite3_column_count(stmt);
        qint64 sum = 0;
        rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: sum += sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: sum += qint64(sqlite3_column_double(stmt, c)); break;
                case SQLITE_TEXT:
                    sum += QString::fromUtf16(static_cast<const ushort*>(sqlite3_column_text16(stmt, c)),
                                              sqlite3_column_bytes16(stmt, c) / 2)
                               .size();
                    break;
                case SQLITE_BLOB:
                    sum += QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c))
                               .size();
                    break;
                default: break;
                }
            }
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    s_ListRaw = total / double(state.iterations());
    state.counters["rows"] = double(rows);
}

// The names looked up: spread over the big folder.
QString placeName(int k) { return entryName(1 + (k * 7919) % s_BigFolder); }

void placeLookups(benchmark::State& state, double& seconds, const std::function<int(const QString&)>& lookUp)
{
    if (!s_Listing->ok) {
        state.SkipWithError("set-up");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int found = 0;
        for (int k = 0; k < kPlaceLookups; ++k)
            found += lookUp(placeName(k));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (found != kPlaceLookups) {
            state.SkipWithError("a name was not found");
            return;
        }
    }
    seconds = total / double(state.iterations());
    state.counters["look-ups/s"] =
        benchmark::Counter(double(kPlaceLookups) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CataloguePlaceLookup(benchmark::State& state)
{
    placeLookups(state, s_PlaceCatalogue, [](const QString& name) {
        return CDBFile::getEntries(kSpace, QStringLiteral("/big/"), name, CDBFileFlag::FF_VisibleNotTrashed).size();
    });
}

void BM_CataloguePlaceLookupFlagList(benchmark::State& state)
{
    const QString filter = CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleNotTrashed, true);
    placeLookups(state, s_PlaceFlagList, [&filter](const QString& name) {
        return CDBFile::getList(CDBAPI().getFile(kSpace, QStringLiteral("/big/"), name, filter)).size();
    });
}

void BM_RawPlaceLookup(benchmark::State& state)
{
    sqlite3_stmt* stmt = nullptr;
    if (!s_Listing->ok || sqlite3_prepare_v2(s_Listing->raw,
                                             "SELECT * FROM tbl_file WHERE SpaceID = ? AND Path = ? AND Name = ?", -1,
                                             &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare");
        return;
    }
    const QString path = QStringLiteral("/big/");
    placeLookups(state, s_PlaceRaw, [&](const QString& name) {
        sqlite3_bind_int64(stmt, 1, kSpace);
        sqlite3_bind_text16(stmt, 2, path.utf16(), path.size() * 2, SQLITE_STATIC);
        sqlite3_bind_text16(stmt, 3, name.utf16(), name.size() * 2, SQLITE_STATIC);
        int rows = 0;
        qint64 sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                sum += sqlite3_column_type(stmt, c) == SQLITE_TEXT ? sqlite3_column_bytes16(stmt, c)
                                                                   : sqlite3_column_int64(stmt, c);
            ++rows;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(sum);
        return rows;
    });
    sqlite3_finalize(stmt);
}

CDBFile makeFile(int i)
{
    CDBFile file;
    file.setSpaceID(kSpace);
    file.setCreatorID(7);
    file.setFlags(CDBFileFlag::Visible);
    file.setVersionNo(1);
    file.setDocumentYear(2024);
    file.setDocumentMonth(3);
    file.setFSID(i);
    file.setCreateTimeDouble(1.7e12);
    file.setGlobalID(QByteArray("G") + QByteArray::number(i));
    file.setPath(QStringLiteral("/folder %1/sub/").arg(i % 100));
    file.setName(QStringLiteral("Document %1.txt").arg(i));
    return file;
}

void BM_RecordInsert(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        useFreshDatabase(dir.filePath(QStringLiteral("keldarine.sqlite")));
        if (!createSchema()) {
            state.SkipWithError("schema");
            return;
        }
        QVector<CDBFile> files;
        files.reserve(s_Inserts);
        for (int i = 0; i < s_Inserts; ++i)
            files.append(makeFile(i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        CDBTransactionGuard guard;
        guard.begin();
        const int batch = guard.getMaxTransactionalInsertCount();
        for (int i = 0; i < s_Inserts; ++i) {
            if (!files[i].commitDB()) {
                state.SkipWithError("insert");
                return;
            }
            if (batch > 0 && (i + 1) % batch == 0 && !guard.commitAndBegin()) {
                state.SkipWithError("commit");
                return;
            }
        }
        guard.commit();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        files.clear();
        CDBConnection::releaseAll();
        state.ResumeTiming();
    }
    s_InsertRecord = total / double(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(s_Inserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    sqlite3_bind_text16(stmt, index, text.utf16(), text.size() * 2, SQLITE_TRANSIENT);
}

void BM_RawInsert(benchmark::State& state)
{
    static const char* const insert =
        "INSERT INTO tbl_file (SpaceID, CurrentVersionID, CurrentVersionIDInFS, CreatorID, TrasherID, VersionNo, "
        "Attributes, Permissions, Flags, DocumentMonth, DocumentYear, FSID, CreateTime, TrashTime, GlobalID, Path, "
        "Name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("keldarine.sqlite"));
        useFreshDatabase(file);
        if (!createSchema()) {
            state.SkipWithError("schema");
            return;
        }
        CDBConnection::releaseAll();
        sqlite3* db = openRaw(file);
        sqlite3_stmt* stmt = nullptr;
        if (!db || sqlite3_prepare_v2(db, insert, -1, &stmt, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare");
            sqlite3_close(db);
            return;
        }
        QVector<CDBFile> files;
        files.reserve(s_Inserts);
        for (int i = 0; i < s_Inserts; ++i)
            files.append(makeFile(i));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        rawExec(db, "BEGIN");
        for (int i = 0; i < s_Inserts; ++i) {
            const CDBFile& f = files[i];
            sqlite3_bind_int64(stmt, 1, f.getSpaceID());
            sqlite3_bind_int64(stmt, 2, f.getCurrentVersionID());
            sqlite3_bind_int64(stmt, 3, f.getCurrentVersionIDInFS());
            sqlite3_bind_int64(stmt, 4, f.getCreatorID());
            sqlite3_bind_int64(stmt, 5, f.getTrasherID());
            sqlite3_bind_int64(stmt, 6, f.getVersionNo());
            sqlite3_bind_int64(stmt, 7, 0);
            sqlite3_bind_int64(stmt, 8, 0);
            sqlite3_bind_int64(stmt, 9, unsigned(int(f.getFlags())));
            sqlite3_bind_int64(stmt, 10, f.getDocumentMonth());
            sqlite3_bind_int64(stmt, 11, f.getDocumentYear());
            sqlite3_bind_int64(stmt, 12, f.getFSID());
            sqlite3_bind_double(stmt, 13, f.getCreateTimeDouble());
            sqlite3_bind_double(stmt, 14, f.getTrashTimeDouble());
            const QByteArray id = f.getGlobalID();
            sqlite3_bind_blob(stmt, 15, id.constData(), id.size(), SQLITE_TRANSIENT);
            bindText(stmt, 16, f.getPath());
            bindText(stmt, 17, f.getName());
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                state.SkipWithError("step");
                break;
            }
            sqlite3_reset(stmt);
            if ((i + 1) % 1000 == 0 && !(rawExec(db, "COMMIT") && rawExec(db, "BEGIN"))) {
                state.SkipWithError("commit");
                break;
            }
        }
        rawExec(db, "COMMIT");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        files.clear();
        state.ResumeTiming();
    }
    s_InsertRaw = total / double(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(s_Inserts) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    int iterations = 5;
    int insertIterations = 2;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            s_Entries = 1000;
            s_BigFolder = 100;
            s_Inserts = 2000;
            iterations = 1;
            insertIterations = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = int(args.size());
    benchmark::RegisterBenchmark("BM_RawListing", BM_RawListing)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_CatalogueListing", BM_CatalogueListing)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_RawPlaceLookup", BM_RawPlaceLookup)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_CataloguePlaceLookup", BM_CataloguePlaceLookup)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_CataloguePlaceLookupFlagList", BM_CataloguePlaceLookupFlagList)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_RawInsert", BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(insertIterations);
    benchmark::RegisterBenchmark("BM_RecordInsert", BM_RecordInsert)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(insertIterations);
    benchmark::Initialize(&count, args.data());

    int result = 0;
    {
        ListingWorld world;
        s_Listing = &world;
        if (!world.ok) {
            std::fprintf(stderr, "could not set up the listing database\n");
            result = 1;
        }
        benchmark::RunSpecifiedBenchmarks();
        s_Listing = nullptr;
    }
    benchmark::Shutdown();
    if (s_ListCatalogue > 0 && s_ListRaw > 0) {
        std::printf("listing of %lld rows: raw %.2f ms, catalogue %.2f ms, catalogue/raw: %.2f (goal: at most 2.00)\n",
                    static_cast<long long>(s_ListedRows), s_ListRaw * 1000, s_ListCatalogue * 1000,
                    s_ListCatalogue / s_ListRaw);
    }
    if (s_PlaceRaw > 0 && s_PlaceCatalogue > 0 && s_PlaceFlagList > 0) {
        std::printf("%d place look-ups: raw %.2f ms, catalogue %.2f ms (%.2fx raw), with the flag list in the "
                    "statement %.2f ms (%.2fx raw)\n",
                    kPlaceLookups, s_PlaceRaw * 1000, s_PlaceCatalogue * 1000, s_PlaceCatalogue / s_PlaceRaw,
                    s_PlaceFlagList * 1000, s_PlaceFlagList / s_PlaceRaw);
    }
    if (s_InsertRecord > 0 && s_InsertRaw > 0) {
        std::printf("inserts: raw %.0f rows/s, record %.0f rows/s, record/raw: %.2f (goal: at least 0.50)\n",
                    s_Inserts / s_InsertRaw, s_Inserts / s_InsertRecord, s_InsertRaw / s_InsertRecord);
    }
    CDBConnection::releaseAll();
    return result;
}
