// Inserting 100,000 file rows into a fresh database with the whole schema:
// through the program's query layer (prepared statement from the cache,
// transaction guard committing every getMaxTransactionalInsertCount() rows)
// against the raw sqlite3 C API doing the same in one transaction.
#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBCollations.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRows = 100000;

const char* const kInsert =
    "INSERT INTO tbl_file (SpaceID, CurrentVersionID, CurrentVersionIDInFS, CreatorID, TrasherID, VersionNo, "
    "Attributes, Permissions, Flags, DocumentMonth, DocumentYear, FSID, CreateTime, TrashTime, GlobalID, Path, Name) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

struct Row {
    QString globalID;
    QString path;
    QString name;
};

const QVector<Row>& rows()
{
    static const QVector<Row> data = [] {
        QVector<Row> result;
        result.reserve(kRows);
        for (int i = 0; i < kRows; ++i)
            result.append({QStringLiteral("G%1").arg(i, 31, 10, QLatin1Char('0')),
                           QStringLiteral("/folder %1/sub/").arg(i % 100), QStringLiteral("Document %1.txt").arg(i)});
        return result;
    }();
    return data;
}

double s_LayerSeconds = 0;
double s_LayerSingleSeconds = 0;
double s_RawSeconds = 0;

// batched: commitAndBegin every getMaxTransactionalInsertCount() rows, as the
// program does; otherwise one transaction like the raw run, which shows the
// layer's own cost apart from the cost of committing often.
void layerInsert(benchmark::State& state, bool batched, double& seconds)
{
    const QVector<Row>& data = rows();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        CDBConnection::releaseAll();
        CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                      CDBConnectOptions(dir.filePath(QStringLiteral("keldarine.sqlite")), QString(),
                                                        QString(), QString(), QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
        {
            CStartUp startUp;
            CCreateDatabase create(&startUp);
            if (!create.createTables() || !create.setCurrentVersion() || !create.createIndices()) {
                state.SkipWithError("schema");
                return;
            }
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        CDBTransactionGuard guard;
        guard.begin();
        const int batch = guard.getMaxTransactionalInsertCount();
        const double now = 1.7e12;
        // Statement texts are constants, as in the record classes.
        static const QString statement = QString::fromLatin1(kInsert);
        for (int i = 0; i < kRows; ++i) {
            CDBQuery query = CDBQuery::mkPrepared(statement);
            query.addBindValue(QVariant(1u));
            query.addBindValue(QVariant(0u));
            query.addBindValue(QVariant(0u));
            query.addBindValue(QVariant(7u));
            query.addBindValue(QVariant(0u));
            query.addBindValue(QVariant(1u));
            query.addBindValue(QVariant(0u));
            query.addBindValue(QVariant(0u));
            query.addBindValue(QVariant(4u));
            query.addBindValue(QVariant(3u));
            query.addBindValue(QVariant(2024u));
            query.addBindValue(QVariant(qulonglong(i)));
            query.addBindValue(QVariant(now));
            query.addBindValue(QVariant(0.0));
            query.addBindValue(data[i].globalID);
            query.addBindValue(data[i].path);
            query.addBindValue(data[i].name);
            if (!query.execute()) {
                state.SkipWithError("insert");
                return;
            }
            if (batched && (i + 1) % batch == 0 && !guard.commitAndBegin()) {
                state.SkipWithError("commit");
                return;
            }
        }
        guard.commit();

        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        CDBConnection::releaseAll();
        state.ResumeTiming();
    }
    seconds = total / double(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LayerInsert(benchmark::State& state) { layerInsert(state, true, s_LayerSeconds); }
void BM_LayerInsertOneTransaction(benchmark::State& state) { layerInsert(state, false, s_LayerSingleSeconds); }

bool rawExec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    sqlite3_bind_text16(stmt, index, text.utf16(), text.size() * 2, SQLITE_STATIC);
}

void BM_RawInsert(benchmark::State& state)
{
    const QVector<Row>& data = rows();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        const QByteArray file = dir.filePath(QStringLiteral("raw.sqlite")).toUtf8();
        if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK ||
            !CDBCollations::registerOn(db) || !rawExec(db, "PRAGMA page_size=4096") ||
            !rawExec(db, "PRAGMA journal_mode=WAL") || !rawExec(db, "PRAGMA synchronous=FULL") ||
            !rawExec(db, "PRAGMA cache_size=4096") || !rawExec(db, "PRAGMA encoding=\"UTF-16\"")) {
            state.SkipWithError("open");
            sqlite3_close(db);
            return;
        }
        {
            // The same schema texts, made on a throw-away connection of the layer.
            CStartUp startUp;
            CCreateDatabase create(&startUp);
            for (const CDBDefinition& d : create.tableDefinitions())
                if (!d.m_Deprecated)
                    rawExec(db, d.m_Sql.toUtf8().constData());
            for (const CDBDefinition& d : create.indexDefinitions())
                if (!d.m_Deprecated)
                    rawExec(db, d.m_Sql.toUtf8().constData());
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare");
            sqlite3_close(db);
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        rawExec(db, "BEGIN");
        const double now = 1.7e12;
        for (int i = 0; i < kRows; ++i) {
            // The types the Qt driver binds: 32-bit numbers as int, 64-bit as
            // int64, doubles, texts as UTF-16.
            sqlite3_bind_int(stmt, 1, 1);
            sqlite3_bind_int(stmt, 2, 0);
            sqlite3_bind_int(stmt, 3, 0);
            sqlite3_bind_int(stmt, 4, 7);
            sqlite3_bind_int(stmt, 5, 0);
            sqlite3_bind_int(stmt, 6, 1);
            sqlite3_bind_int(stmt, 7, 0);
            sqlite3_bind_int(stmt, 8, 0);
            sqlite3_bind_int(stmt, 9, 4);
            sqlite3_bind_int(stmt, 10, 3);
            sqlite3_bind_int(stmt, 11, 2024);
            sqlite3_bind_int64(stmt, 12, i);
            sqlite3_bind_double(stmt, 13, now);
            sqlite3_bind_double(stmt, 14, 0.0);
            bindText(stmt, 15, data[i].globalID);
            bindText(stmt, 16, data[i].path);
            bindText(stmt, 17, data[i].name);
            if (sqlite3_step(stmt) != SQLITE_DONE) {
                state.SkipWithError("step");
                break;
            }
            sqlite3_reset(stmt);
        }
        rawExec(db, "COMMIT");

        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        CDBConnection::releaseAll();
        state.ResumeTiming();
    }
    s_RawSeconds = total / double(state.iterations());
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerInsertOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    rows(); // build the data before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_LayerSeconds > 0 && s_RawSeconds > 0) {
        std::printf("raw: %.0f rows/s, layer: %.0f rows/s, layer/raw: %.2f (goal: at least 0.50)\n",
                    kRows / s_RawSeconds, kRows / s_LayerSeconds, s_RawSeconds / s_LayerSeconds);
    }
    if (s_LayerSingleSeconds > 0 && s_RawSeconds > 0) {
        std::printf("layer in one transaction: %.0f rows/s, layer/raw: %.2f\n", kRows / s_LayerSingleSeconds,
                    s_RawSeconds / s_LayerSingleSeconds);
    }
    CDBConnection::releaseAll();
    return 0;
}
