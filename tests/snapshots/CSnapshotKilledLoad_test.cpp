// A device killed in the middle of an inserting load: a second process loads
// a snapshot of more than two batches into the database this test made and
// is killed (SIGKILL) right after its first batch is committed. The load
// that runs again afterwards must leave every row exactly once.
#include "CSnapshotWorld.h"

#include "core/CUserManager.h"
#include "db/CDBCollations.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "kernel/CSettings.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>

namespace {

constexpr int kFiles = 2500;
constexpr int kVersionsPerFile = 3;

// Files with their versions written straight into the file, in one
// transaction, with the program's collations.
bool addFilesAndVersions(const QString& databaseFile)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              CDBCollations::registerOn(db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* version = nullptr;
    sqlite3_stmt* current = nullptr;
    ok = ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO tbl_file (SpaceID, CreatorID, VersionNo, Permissions, Flags, CreateTime, "
                            "GlobalID, Path, Name) VALUES (3, 21, ?, 30276, 4, 1.0e12, ?, '/', ?)",
                            -1, &file, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO tbl_version (SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, Flags, "
                            "Fingerprint, GlobalID, ResourceID) VALUES (3, ?, 21, 1.0e12, 10, ?, 0, "
                            "x'66666666666666666666666666666666', ?, ?)",
                            -1, &version, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "UPDATE tbl_file SET CurrentVersionID = ? WHERE ID = ?", -1, &current, nullptr) ==
             SQLITE_OK;
    const auto step = [&ok](sqlite3_stmt* s) {
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    };
    for (int f = 0; ok && f < kFiles; ++f) {
        const QByteArray id = 'F' + QByteArray::number(f).rightJustified(31, '0');
        const QByteArray name = "file" + QByteArray::number(f) + ".txt";
        sqlite3_bind_int(file, 1, kVersionsPerFile);
        sqlite3_bind_text(file, 2, id.constData(), id.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(file, 3, name.constData(), name.size(), SQLITE_TRANSIENT);
        step(file);
        const sqlite3_int64 fileRow = sqlite3_last_insert_rowid(db);
        for (int v = 1; ok && v <= kVersionsPerFile; ++v) {
            const QByteArray n = QByteArray::number(f * kVersionsPerFile + v).rightJustified(31, '0');
            const QByteArray versionID = 'V' + n;
            const QByteArray resourceID = 'R' + n;
            sqlite3_bind_int64(version, 1, fileRow);
            sqlite3_bind_int(version, 2, v);
            sqlite3_bind_text(version, 3, versionID.constData(), versionID.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(version, 4, resourceID.constData(), resourceID.size(), SQLITE_TRANSIENT);
            step(version);
        }
        sqlite3_bind_int64(current, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int64(current, 2, fileRow);
        step(current);
    }
    sqlite3_finalize(file);
    sqlite3_finalize(version);
    sqlite3_finalize(current);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

// The helper process: set once a committed transaction wrote new rows.
bool s_Inserted = false;

void onUpdate(void*, int operation, const char*, const char*, sqlite3_int64)
{
    if (operation == SQLITE_INSERT)
        s_Inserted = true;
}

// Called after each commit: the first one that inserted rows is the load's
// first batch (the clean-up before it only deletes).
int onWalCommit(void*, sqlite3*, const char*, int)
{
    if (s_Inserted)
        std::raise(SIGKILL);
    return SQLITE_OK;
}

const char* const kTables[][2] = {{"tbl_file", "SpaceID"},     {"tbl_version", "SpaceID"},
                                  {"tbl_user", "UserSpaceID"}, {"tbl_comment", "SpaceID"},
                                  {"tbl_inbox", "SpaceID"},    {"tbl_spacemeta", "SpaceID"},
                                  {"tbl_log", "SpaceID"},      {"tbl_logdetail", "SpaceID"},
                                  {"tbl_logmeta", "SpaceID"},  {"tbl_publishedversion", "SpaceID"}};

int rowsOf(const char* table, const char* spaceColumn)
{
    return CSnapshotWorld::count(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 3").arg(QLatin1String(table), QLatin1String(spaceColumn)));
}

} // namespace

// Arguments: the database file, the settings file, the snapshot's ID. Never
// returns normally: either it is killed after the first batch or it exits
// with a code that says where it stopped (without the destructors, which
// would empty the Space table of the test's database).
KL_TEST_HELPER(snapshotLoadKilledAfterFirstBatch)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        std::_Exit(2);
    CSettings::instance()->initSettings({QStringLiteral("--ini-file=") + QString::fromUtf8(argv[2])});
    CTestDatabase unused;
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                  CDBConnectOptions(QString::fromUtf8(argv[1]), QString(), QString(), QString(),
                                                    QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
    CTestSpaces spaces(unused);
    CUserManager::instance()->initAddressBook();
    const QSharedPointer<CSpace> space = spaces.space(CSnapshotWorld::kSpaceID);
    if (!space)
        std::_Exit(3);
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!connection || (!connection->isOpen() && !connection->openConnection()) || !connection->sqliteHandle())
        std::_Exit(4);
    sqlite3_update_hook(connection->sqliteHandle(), &onUpdate, nullptr);
    sqlite3_wal_hook(connection->sqliteHandle(), &onWalCommit, nullptr);
    std::unique_ptr<CGoTask> task(CTask::create<CGoTask>());
    CSnapshot snapshot(space.data(), task.get());
    snapshot.load(QByteArray(argv[3]), true);
    std::_Exit(5);
}

TEST(SnapshotKilledLoad, theLoadRunsAgainAndEveryTableHoldsOneCopy)
{
    CSnapshotWorld world;
    ASSERT_TRUE(world.isValid());
    const quint32 folder = world.addFolder(QStringLiteral("/"), QStringLiteral("Docs"));
    const quint32 file = world.addFile(QStringLiteral("/Docs/"), QStringLiteral("b.txt"));
    const quint32 version = world.addVersion(file, 1);
    ASSERT_TRUE(folder && file && version);
    ASSERT_TRUE(world.addComment(file, version));
    ASSERT_TRUE(world.addPublication(file, version, QStringLiteral("key"), QStringLiteral("short")));
    ASSERT_TRUE(world.addInbox(QStringLiteral("/Docs/"), false));
    ASSERT_TRUE(world.addGlobalMeta(2));
    ASSERT_TRUE(world.addLog(1, QStringLiteral("shared")));
    const QString databaseFile = world.spaces().database().fileName();
    ASSERT_TRUE(addFilesAndVersions(databaseFile));

    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    unsigned int records = 0;
    for (unsigned int n : snapshot.getLastCounts())
        records += n;
    ASSERT_GT(records, 2u * CSnapshot::s_BatchSize);
    QList<int> before;
    for (const auto& table : kTables)
        before.append(rowsOf(table[0], table[1]));
    // A joining device has no activity of its own, which a load would keep
    // beside the loaded entries.
    for (const char* table : {"tbl_logmeta", "tbl_log", "tbl_logdetail"})
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1 WHERE SpaceID = 3").arg(QLatin1String(table))));

    // Every connection closed: the helper writes the same file.
    CDBConnection::releaseAll();
    QProcess helper;
    startTestHelper(helper, QStringLiteral("snapshotLoadKilledAfterFirstBatch"),
                    {databaseFile, QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/keldarine.ini"),
                     QString::fromLatin1(snapshot.getSnapshotGlobalID())});
    ASSERT_TRUE(helper.waitForFinished(300000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit)
        << "exit code " << helper.exitCode() << "\n"
        << helper.readAllStandardError().toStdString();
    // It died half-way: the first batch is in, the rest is not.
    const int filesAfterKill = rowsOf("tbl_file", "SpaceID");
    EXPECT_GT(filesAfterKill, 0);
    EXPECT_LT(filesAfterKill, before.at(0));

    CSnapshot again(world.space(), world.task());
    ASSERT_TRUE(again.load(snapshot.getSnapshotGlobalID(), true));
    EXPECT_EQ(again.getLastCounts(), snapshot.getLastCounts());
    for (int i = 0; i < int(sizeof kTables / sizeof kTables[0]); ++i)
        EXPECT_EQ(rowsOf(kTables[i][0], kTables[i][1]), before.at(i)) << kTables[i][0];
    for (const char* table : {"tbl_file", "tbl_version", "tbl_comment", "tbl_inbox"})
        EXPECT_EQ(CSnapshotWorld::count(
                      QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT GlobalID) FROM %1 WHERE SpaceID = 3")
                          .arg(QLatin1String(table))),
                  0)
            << table;
}
