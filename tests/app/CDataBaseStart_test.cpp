#include "app/CDataBaseStart.h"

#include "IniFile/CVersionNumber.h"
#include "app/CStartUp.h"
#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CSpace.h"
#include "db/CDBConnection.h"
#include "db/CDBHost.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/COldSchemaDatabase.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSmallDisk.h"
#include "transfer/CTransferUrl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// The start with the services of later subsystems recorded.
class CRecordingDataBaseStart : public CDataBaseStart
{
public:
    using CDataBaseStart::CDataBaseStart;

    QStringList importedPaths;
    // Path name to (result, count); an import may also write a row first.
    QHash<QString, QPair<bool, int>> importResults;
    QSet<unsigned int> transferInRepairs;
    QString userName = QStringLiteral("anna");

protected:
    bool importSpacesAndServers(const QString& path, int& count) override
    {
        importedPaths.append(QFileInfo(path).fileName());
        const QPair<bool, int> result = importResults.value(QFileInfo(path).fileName(), qMakePair(true, 0));
        // What an import writes before it fails must not stay.
        CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_server (RegistrationID, ServerName, ServerGlobalID, "
                                           "ServerURL, CreationTime, RepositoryID, ServerFlags, LogPageSize) VALUES (1, "
                                           "'%1', '%1', x'01', 0.0, 1, 0, 0)")
                                .arg(QFileInfo(path).fileName()));
        count = result.second;
        return result.first;
    }
    bool convertFromOldTransferIn(QSet<unsigned int>& spaceIDs) override
    {
        spaceIDs += transferInRepairs;
        return true;
    }
    bool disconnectSpaceFolder(const QString&) override { return true; }
    QString currentRegUserName() override { return userName; }
};

class CDataBaseStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_Path = CSettings::instance()->DBDataBaseName();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_Path).absolutePath()));
        ASSERT_TRUE(m_Backups.isValid());
        CSettings::instance()->setSetting(CSetting::BackupPath, m_Backups.path());
    }
    void TearDown() override
    {
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
        CDBGlobal::resetDatabaseDamage();
    }
    // Builds the database file with the fixture steps and moves it to where
    // the settings keep the database.
    template <class Fill>
    void makeDatabase(Fill fill)
    {
        {
            CTestDatabase fixture;
            ASSERT_TRUE(fixture.createSchemaFromCopy());
            fill();
            CDBConnection::releaseAll();
            QFile::remove(m_Path);
            ASSERT_TRUE(QFile::copy(fixture.fileName(), m_Path));
        }
        CDBConnection::releaseAll();
    }
    static QString lastControlRow()
    {
        return CTestDatabase::scalar(QStringLiteral("SELECT DatabaseVersion || ',' || KernelVersion FROM tbl_control "
                                                    "ORDER BY ID DESC LIMIT 1"))
            .toString();
    }
    void addBackup(const QString& name, int ageDays)
    {
        QFile file(m_Backups.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("backup");
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-ageDays),
                                     QFileDevice::FileModificationTime));
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Backups;
    QString m_Path;
    CStartUp m_StartUp;
};

const QString kCurrentRow = QStringLiteral("52,%1").arg(CVersionNumber().toKernelString());

// Enough rows of tbl_file for a b-tree of leaves below an interior page.
const char* const kManyFiles =
    "INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, CurrentVersionID, "
    "CurrentVersionIDInFS) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
    "SELECT 3, 1, 0, 1.0, randomblob(32), '/a/', 'file-' || i || '-' || hex(randomblob(24)), 0, 0 FROM n";
const char* const kReadEveryFile = "SELECT SUM(length(Name) + CreateTime) FROM tbl_file NOT INDEXED";

// The number of the first leaf page of the table whose b-tree starts at
// rootPage: down the first children of the interior pages.
int firstLeafPageOf(QFile& file, int rootPage, int pageSize)
{
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        const qint64 start = qint64(page - 1) * pageSize;
        const int header = page == 1 ? 100 : 0;
        if (!file.seek(start + header))
            return 0;
        const QByteArray head = file.read(14);
        if (head.size() < 14)
            return 0;
        if (quint8(head[0]) == 0x0D)
            return page;
        if (quint8(head[0]) != 0x05)
            return 0;
        // The first cell's offset, after the interior page's 12-byte header.
        const int cell = (quint8(head[12]) << 8) | quint8(head[13]);
        if (!file.seek(start + cell))
            return 0;
        const QByteArray child = file.read(4);
        if (child.size() < 4)
            return 0;
        page = (quint8(child[0]) << 24) | (quint8(child[1]) << 16) | (quint8(child[2]) << 8) | quint8(child[3]);
    }
    return 0;
}

// The number of a leaf page of the table whose b-tree starts at rootPage:
// down the right-most children of the interior pages.
int leafPageOf(QFile& file, int rootPage, int pageSize)
{
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        if (!file.seek(qint64(page - 1) * pageSize + (page == 1 ? 100 : 0)))
            return 0;
        const QByteArray header = file.read(12);
        if (header.size() < 12)
            return 0;
        if (quint8(header[0]) == 0x0D)
            return page;
        if (quint8(header[0]) != 0x05)
            return 0;
        page = (quint8(header[8]) << 24) | (quint8(header[9]) << 16) | (quint8(header[10]) << 8) | quint8(header[11]);
    }
    return 0;
}

} // namespace

TEST_F(CDataBaseStartTest, aNewDatabaseGetsTheCurrentVersion)
{
    QFile::remove(m_Path);
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_TRUE(CDataBaseStart::isStarted());
    EXPECT_EQ(lastControlRow(), kCurrentRow);
    // A second call returns at once.
    EXPECT_TRUE(start.startDataBase(error));
}

TEST_F(CDataBaseStartTest, aDatabaseOfANewerVersionIsRefused)
{
    makeDatabase([] { ASSERT_TRUE(COldSchemaDatabase::setVersion(53, QStringLiteral("4.9.3000"))); });
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    EXPECT_FALSE(start.startDataBase(error));
    EXPECT_EQ(error, QStringLiteral("Cannot access Database: the database was created by version 4.9.3000 of "
                                    "Keldarine. Upgrade is required."));
    EXPECT_FALSE(CDataBaseStart::isStarted());
}

TEST_F(CDataBaseStartTest, aRefusalIsWrittenInTheLanguageOfTheProgram)
{
    makeDatabase([] { ASSERT_TRUE(COldSchemaDatabase::setVersion(53, QStringLiteral("4.9.3000"))); });
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/translations/Translations/application_de.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    const bool started = start.startDataBase(error);
    QCoreApplication::removeTranslator(&german);
    EXPECT_FALSE(started);
    EXPECT_EQ(error, QStringLiteral("Kein Zugriff auf die Datenbank: die Datenbank wurde von Keldarine-Version 4.9.3000 "
                                    "angelegt. Eine Aktualisierung ist erforderlich."));
}

TEST_F(CDataBaseStartTest, version51GetsTheTableOfMessagesTakenIn)
{
    makeDatabase([] {
        ASSERT_TRUE(COldSchemaDatabase::dropAppliedMessagesTable());
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_eventin (SpaceID, Type, Event) VALUES "
                                                       "(7, 1, x'01')")));
        ASSERT_TRUE(COldSchemaDatabase::setVersion(51));
    });
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_EQ(lastControlRow(), kCurrentRow);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt(), 1);
    EXPECT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_appliedmessage (SpaceID, Type, GlobalID, "
                                                   "LogPosition) VALUES (7, 1, x'01', '3')")));
}

TEST_F(CDataBaseStartTest, version44MakesHostsFromTheOldSpaceStatistics)
{
    makeDatabase([] {
        ASSERT_TRUE(COldSchemaDatabase::addSpaceStatisticsColumns());
        ASSERT_TRUE(COldSchemaDatabase::useTenColumnReadConfirmations());
        CTransferUrl url;
        url.setEncodedUrl("davo://sid:pw@h.example:8443/space");
        const QByteArray encrypted = CTransferUrl::toLocalEncrypted(url, QStringLiteral("anna"));
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_registration (ID, UserRegName, Current, "
                                                       "LoginData, RegServerList) VALUES (1, 'anna', 1, x'00', "
                                                       "x'00')")));
        for (int id = 1; id <= 2; ++id)
            ASSERT_TRUE(CTestDatabase::exec(
                QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                               "SpaceKey, URL, CreationTime, SpaceServerFlags, PollInterval) VALUES (%1, 1, 5, 0, "
                               "'S%1', 's', x'00', x'%2', 0.0, 2, 30)")
                    .arg(id)
                    .arg(QString::fromLatin1(encrypted.toHex()))));
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_readconfirmation (SpaceID, RemoteID, "
                                                       "ConfirmationTime) VALUES (1, 4, 1.0)")));
        ASSERT_TRUE(COldSchemaDatabase::setVersion(44));
    });
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_EQ(lastControlRow(), kCurrentRow);
    bool ok = false;
    const QList<CDBHost> hosts = CDBHost::getList(CDBAPI().getAllHostInfosDesc(1), &ok);
    ASSERT_EQ(hosts.size(), 1);
    EXPECT_EQ(hosts.first().getPollFrequency(), 30000);
    EXPECT_TRUE(hosts.first().getStoredFlags().testFlag(CDBHostFlag::HttpsUsedByClients));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(DISTINCT HostID) || ',' || MIN(HostID) FROM "
                                                   "tbl_space"))
                  .toString(),
              QStringLiteral("1,%1").arg(hosts.first().getID()));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_readconfirmation")).toInt(), 1);
}

TEST_F(CDataBaseStartTest, aRepairOfAMissingSpaceRollsEveryPhaseChangeBack)
{
    makeDatabase([] {
        ASSERT_TRUE(COldSchemaDatabase::addUserMetaTable());
        ASSERT_TRUE(COldSchemaDatabase::addInvitationReadColumn());
        ASSERT_TRUE(COldSchemaDatabase::addSnapshotEventColumn());
        ASSERT_TRUE(COldSchemaDatabase::addSpaceStatisticsColumns());
        ASSERT_TRUE(COldSchemaDatabase::addDeprecatedTransferTables());
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, "
                                                       "GlobalID, OriginalName, SpaceKey, URL, CreationTime) VALUES "
                                                       "(1, 1, 5, 0, 'S1', 's', x'00', '-', 0.0)")));
        ASSERT_TRUE(COldSchemaDatabase::setVersion(34));
    });
    CRecordingDataBaseStart start(&m_StartUp);
    start.transferInRepairs = {1, 99};
    QString error;
    EXPECT_FALSE(start.startDataBase(error));
    EXPECT_EQ(error, QStringLiteral("Cannot access Database: unable to finish Database Update."));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = 1")).toUInt(), 5u);
}

TEST_F(CDataBaseStartTest, repairedSpacesGetTheRecoveryPhaseWithTheirOptions)
{
    makeDatabase([] {
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, "
                                                       "GlobalID, OriginalName, SpaceKey, URL, CreationTime) VALUES "
                                                       "(1, 1, %1, 0, 'S1', 's', x'00', '-', 0.0)")
                                            .arg(5 | (4 << 16))));
    });
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    ASSERT_TRUE(start.handleSpacesToBeRepaired(51, {1}, false));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT Phase FROM tbl_space")).toUInt(), 25u | (5u << 16));
    ASSERT_TRUE(start.handleSpacesToBeRepaired(51, {1}, true));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT Phase FROM tbl_space")).toUInt(), 7u | (5u << 16));
}

TEST_F(CDataBaseStartTest, aTooOldDatabaseGetsTheNewestBackupThatImports)
{
    makeDatabase([] { ASSERT_TRUE(COldSchemaDatabase::setVersion(1, QStringLiteral("3.0.100"))); });
    addBackup(QStringLiteral("anna_21-01-01+10-00-00.klbk"), 3);
    addBackup(QStringLiteral("anna_21-01-02+10-00-00.klbk"), 2);
    addBackup(QStringLiteral("anna_21-01-03+10-00-00.klbk"), 1);
    addBackup(QStringLiteral("bert_21-01-04+10-00-00.klbk"), 0);
    CRecordingDataBaseStart start(&m_StartUp);
    start.importResults.insert(QStringLiteral("anna_21-01-03+10-00-00.klbk"), qMakePair(false, 0));
    start.importResults.insert(QStringLiteral("anna_21-01-02+10-00-00.klbk"), qMakePair(true, 0));
    start.importResults.insert(QStringLiteral("anna_21-01-01+10-00-00.klbk"), qMakePair(true, 2));
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_EQ(start.importedPaths, (QStringList{QStringLiteral("anna_21-01-03+10-00-00.klbk"),
                                                QStringLiteral("anna_21-01-02+10-00-00.klbk"),
                                                QStringLiteral("anna_21-01-01+10-00-00.klbk")}));
    EXPECT_EQ(lastControlRow(), kCurrentRow);
    // Only the successful import left rows; the old files are gone.
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT GROUP_CONCAT(ServerName) FROM tbl_server")).toString(),
              QStringLiteral("anna_21-01-01+10-00-00.klbk"));
    EXPECT_FALSE(QFile::exists(m_Path + QStringLiteral(".replaced")));
}

TEST_F(CDataBaseStartTest, aFailedReCreationPutsTheOldDatabaseBack)
{
    makeDatabase([] {
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE marker (x INTEGER)")));
        ASSERT_TRUE(COldSchemaDatabase::setVersion(1, QStringLiteral("3.0.100")));
    });
    addBackup(QStringLiteral("anna_21-01-03+10-00-00.klbk"), 1);
    CRecordingDataBaseStart start(&m_StartUp);
    start.importResults.insert(QStringLiteral("anna_21-01-03+10-00-00.klbk"), qMakePair(false, 0));
    QString error;
    EXPECT_FALSE(start.startDataBase(error));
    EXPECT_EQ(error, QStringLiteral("Failed to Upgrade Database from Version 3.0.100: unable to import most recent "
                                    "backup."));
    EXPECT_FALSE(QFile::exists(m_Path + QStringLiteral(".replaced")));
    EXPECT_TRUE(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM marker")).isValid());
    EXPECT_EQ(lastControlRow(), QStringLiteral("1,3.0.100"));
}

TEST_F(CDataBaseStartTest, withoutBackupsTheNewDatabaseStartsEmpty)
{
    makeDatabase([] { ASSERT_TRUE(COldSchemaDatabase::setVersion(0, QStringLiteral("3.0.060 Beta"))); });
    CRecordingDataBaseStart start(&m_StartUp);
    CLogCapture log(CLog::LL_Debug);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_FALSE(log.containing(QStringLiteral("No backup found")).isEmpty());
    EXPECT_EQ(lastControlRow(), kCurrentRow);
}

// One zeroed leaf page of tbl_file while the program is stopped: the start
// reads no file row and goes on, the first read of the table finds the
// damage and keeps it for the process, and nothing of the file goes.
TEST_F(CDataBaseStartTest, aZeroedPageOfTheFileTableIsKeptFromTheFirstFailedReadAndNothingIsDeleted)
{
    CDBGlobal::resetDatabaseDamage();
    QFile::remove(m_Path);
    int rootPage = 0;
    int pageSize = 0;
    {
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(3000)));
        rootPage = CTestDatabase::scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'tbl_file'"))
                       .toInt();
        pageSize = CTestDatabase::scalar(QStringLiteral("PRAGMA page_size")).toInt();
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
    ASSERT_GT(rootPage, 1);
    ASSERT_EQ(pageSize, 4096);
    // Closed cleanly, everything is in the main file.
    ASSERT_FALSE(QFile::exists(m_Path + QStringLiteral("-wal")));
    QFile file(m_Path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const int leaf = leafPageOf(file, rootPage, pageSize);
    ASSERT_GT(leaf, rootPage);
    ASSERT_TRUE(file.seek(qint64(leaf - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
    const qint64 size = file.size();
    file.close();

    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    EXPECT_FALSE(CDBGlobal::isDatabaseDamaged());
    {
        CLogCapture log(CLog::LL_Critical);
        EXPECT_FALSE(CTestDatabase::scalar(QString::fromLatin1(kReadEveryFile)).isValid());
        EXPECT_TRUE(CDBGlobal::isDatabaseDamaged());
        EXPECT_EQ(CDBGlobal::databaseDamageText(), QStringLiteral("database disk image is malformed"));
        EXPECT_EQ(log.containing(QStringLiteral("the database is damaged")).size(), 1);
        // Said once, however often it is met again, and no statement that
        // meets it reports a fault of its own.
        EXPECT_FALSE(CTestDatabase::scalar(QString::fromLatin1(kReadEveryFile)).isValid());
        const int before = log.count(QStringLiteral("database disk image is malformed"));
        for (int i = 0; i < 3; ++i) {
            bool made = false;
            CDBQuery read = CDBQuery::mkQuery(QString::fromLatin1(kReadEveryFile), &made);
            EXPECT_TRUE(!made || !read.execute() || !read.next());
        }
        EXPECT_EQ(log.containing(QStringLiteral("the database is damaged")).size(), 1);
        EXPECT_EQ(log.assertions(), 0);
        // Each of them met the damage (its statement's error logged).
        EXPECT_GE(log.count(QStringLiteral("database disk image is malformed")), before + 3);
    }
    // The rows of other tables still read; the file is where it was, whole.
    EXPECT_EQ(lastControlRow(), kCurrentRow);
    CDataBaseStart::stopDatabase();
    CDBConnection::releaseAll();
    EXPECT_EQ(QFileInfo(m_Path).size(), size);
    EXPECT_FALSE(CSettings::instance()->getSettingAsBool(CSetting::PerformDbRecovery));
    CDBGlobal::resetDatabaseDamage();
}

// Cut at half, the file cannot even be counted: the start fails, says that
// the file is damaged, and leaves it as it is.
TEST_F(CDataBaseStartTest, aDatabaseCutAtHalfFailsTheStartInWordsAndStays)
{
    CDBGlobal::resetDatabaseDamage();
    QFile::remove(m_Path);
    {
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(3000)));
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
    const qint64 half = QFileInfo(m_Path).size() / 2;
    ASSERT_TRUE(QFile::resize(m_Path, half));

    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    EXPECT_FALSE(start.startDataBase(error));
    EXPECT_FALSE(CDataBaseStart::isStarted());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot access Database: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("The database is damaged: "))) << error.toStdString();
    CDBConnection::releaseAll();
    EXPECT_EQ(QFileInfo(m_Path).size(), half);
    CDBGlobal::resetDatabaseDamage();
}

// A process killed in the middle leaves its last transactions in the -wal
// file, or, where the -wal is lost too, the main file as of the last
// checkpoint: both open as they are, nothing of them read as damage.
TEST_F(CDataBaseStartTest, aDatabaseOfAKilledProcessOpensWithOrWithoutItsWal)
{
    CDBGlobal::resetDatabaseDamage();
    QFile::remove(m_Path);
    QTemporaryDir copies;
    ASSERT_TRUE(copies.isValid());
    const QString withWal = copies.filePath(QStringLiteral("with-wal.sqlite"));
    const QString withoutWal = copies.filePath(QStringLiteral("without-wal.sqlite"));
    const QString shmOnly = copies.filePath(QStringLiteral("shm-only.sqlite"));
    {
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(1000)));
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(500)));
        // The files as a kill would leave them: the connection still open.
        ASSERT_TRUE(QFile::exists(m_Path + QStringLiteral("-wal")));
        ASSERT_TRUE(QFile::copy(m_Path, withWal));
        ASSERT_TRUE(QFile::copy(m_Path + QStringLiteral("-wal"), withWal + QStringLiteral("-wal")));
        ASSERT_TRUE(QFile::copy(m_Path, withoutWal));
        ASSERT_TRUE(QFile::copy(m_Path, shmOnly));
        ASSERT_TRUE(QFile::copy(m_Path + QStringLiteral("-shm"), shmOnly + QStringLiteral("-shm")));
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
    const struct {
        const char* name;
        QString copy;
        int files;
    } cases[] = {{"-wal left", withWal, 1500}, {"-wal lost", withoutWal, 1000}, {"-wal lost, -shm left", shmOnly, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_Path);
        QFile::remove(m_Path + QStringLiteral("-wal"));
        QFile::remove(m_Path + QStringLiteral("-shm"));
        ASSERT_TRUE(QFile::copy(c.copy, m_Path));
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFile::exists(c.copy + suffix))
                ASSERT_TRUE(QFile::copy(c.copy + suffix, m_Path + suffix));
        }
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file NOT INDEXED")).toInt(), c.files);
        EXPECT_FALSE(CDBGlobal::isDatabaseDamaged());
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
}

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files beside the database whose names start with `prefix`.
QStringList besideTheDatabase(const QString& path, const QString& prefix)
{
    return QDir(QFileInfo(path).absolutePath())
        .entryList({QFileInfo(path).fileName() + prefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
}

} // namespace

// The recovery the person asks for ("perform-db-recovery") on the damaged
// files of the tests above: it reads the rows of a copy around the damage
// into a new file, which takes the database's place only once it passed
// its integrity check; the damaged file is kept byte for byte beside it. A
// file whose list of tables is gone cannot be recovered: then it is left as
// it was, nothing of the recovery stays, and the start says so. A healthy
// file (a failed upgrade asks the same) comes through whole.
TEST_F(CDataBaseStartTest, aRecoveryAskedForWorksOnACopyAndKeepsTheDamagedFile)
{
    enum Damage { None, ZeroedLeaf, ZeroedFirstLeaf, CutAtHalf, ZeroedFirstPage };
    const struct {
        const char* name;
        Damage damage;
        bool recovered;
    } cases[] = {{"healthy", None, true},
                 {"the last leaf page of tbl_file zeroed", ZeroedLeaf, true},
                 {"the first leaf page of tbl_file zeroed", ZeroedFirstLeaf, true},
                 {"cut at half", CutAtHalf, true},
                 {"the first page zeroed", ZeroedFirstPage, false}};
    const int files = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDBGlobal::resetDatabaseDamage();
        for (const QString& name : besideTheDatabase(m_Path, QString()))
            QFile::remove(QFileInfo(m_Path).absolutePath() + QLatin1Char('/') + name);
        int rootPage = 0;
        {
            CRecordingDataBaseStart start(&m_StartUp);
            QString error;
            ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
            ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(files)));
            rootPage = CTestDatabase::scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = "
                                                            "'tbl_file'"))
                           .toInt();
            CDataBaseStart::stopDatabase();
            CDBConnection::releaseAll();
        }
        ASSERT_FALSE(QFile::exists(m_Path + QStringLiteral("-wal")));
        {
            QFile file(m_Path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const int pageSize = 4096;
            if (c.damage == ZeroedLeaf) {
                const int leaf = leafPageOf(file, rootPage, pageSize);
                ASSERT_GT(leaf, rootPage);
                ASSERT_TRUE(file.seek(qint64(leaf - 1) * pageSize));
                ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
            } else if (c.damage == ZeroedFirstLeaf) {
                const int leaf = firstLeafPageOf(file, rootPage, pageSize);
                ASSERT_GT(leaf, rootPage);
                ASSERT_TRUE(file.seek(qint64(leaf - 1) * pageSize));
                ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
            } else if (c.damage == ZeroedFirstPage) {
                ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
            } else if (c.damage == CutAtHalf) {
                ASSERT_TRUE(file.resize(file.size() / 2));
            }
        }
        const QByteArray damaged = bytesOf(m_Path);

        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true));
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        CLogCapture log(CLog::LL_Warning);
        const bool started = start.startDataBase(error);
        const QString said = CDataBaseStart::takeRecoveryText();
        EXPECT_FALSE(CSettings::instance()->getSettingAsBool(CSetting::PerformDbRecovery));
        // Nothing of the recovery's own work stays beside the database.
        EXPECT_TRUE(besideTheDatabase(m_Path, QStringLiteral(".recover")).isEmpty());
        if (!c.recovered) {
            EXPECT_TRUE(said.startsWith(QStringLiteral("The database could not be recovered: "))) << said.toStdString();
            EXPECT_TRUE(said.endsWith(QStringLiteral("It was left as it was."))) << said.toStdString();
            EXPECT_FALSE(started);
            EXPECT_TRUE(error.contains(said)) << error.toStdString();
            CDataBaseStart::stopDatabase();
            CDBConnection::releaseAll();
            EXPECT_EQ(bytesOf(m_Path), damaged);
            EXPECT_TRUE(besideTheDatabase(m_Path, QStringLiteral(".damaged")).isEmpty());
            continue;
        }
        ASSERT_TRUE(started) << error.toStdString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("The database was recovered: "))) << said.toStdString();
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        const int left = CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file NOT INDEXED")).toInt();
        const int highest = CTestDatabase::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_file NOT INDEXED")).toInt();
        EXPECT_FALSE(CTestDatabase::scalar(QString::fromLatin1(kReadEveryFile)).isNull());
        EXPECT_FALSE(CDBGlobal::isDatabaseDamaged());
        // An ID the damaged file had handed out is not handed out again.
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, CurrentVersionID, "
            "CurrentVersionIDInFS) VALUES (3, 1, 0, 1.0, randomblob(32), '/a/', 'after the recovery', 0, 0)")));
        const int next = CTestDatabase::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE Name = 'after the "
                                                              "recovery'"))
                             .toInt();
        if (c.damage == None) {
            EXPECT_EQ(left, files);
            EXPECT_EQ(next, files + 1);
            EXPECT_FALSE(said.contains(QStringLiteral("What could not be read")));
        } else if (c.damage == ZeroedLeaf) {
            // One leaf of the table is lost, the last one: the rows up to it came.
            EXPECT_GT(left, files - 100);
            EXPECT_LT(left, files);
            EXPECT_EQ(highest, left);
            EXPECT_TRUE(said.contains(QStringLiteral("What could not be read: tbl_file: the rows after %1").arg(left)))
                << said.toStdString();
            EXPECT_EQ(next, files + 1);
        } else if (c.damage == ZeroedFirstLeaf) {
            // The rows of the first leaf are lost; past it every row came.
            const int lowest =
                CTestDatabase::scalar(QStringLiteral("SELECT MIN(ID) FROM tbl_file NOT INDEXED")).toInt();
            EXPECT_GT(lowest, 1);
            EXPECT_LT(lowest, 100);
            EXPECT_EQ(left, files - (lowest - 1));
            EXPECT_EQ(highest, files);
            EXPECT_TRUE(said.contains(QStringLiteral("What could not be read: tbl_file: the rows up to %1")
                                          .arg(lowest - 1)))
                << said.toStdString();
        } else {
            EXPECT_LT(left, files);
            EXPECT_TRUE(said.contains(QStringLiteral("What could not be read: "))) << said.toStdString();
        }
        EXPECT_EQ(lastControlRow(), kCurrentRow);
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
        // The damaged file, byte for byte, under the name the words give.
        const QStringList kept = besideTheDatabase(m_Path, QStringLiteral(".damaged-"));
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(said.contains(kept.first())) << said.toStdString();
        EXPECT_EQ(bytesOf(QFileInfo(m_Path).absolutePath() + QLatin1Char('/') + kept.first()), damaged);
    }
    CDBGlobal::resetDatabaseDamage();
}

// Rows of tbl_file lost in a recovery would let the first scan send the
// files they stood for as new entries: the working Space with a folder is
// put up to be taken anew from its server (its folder set aside, what
// matches by path brought back), and the words say so and name it. A
// recovery that lost nothing, and a Space that is not working, stay as
// they were.
TEST_F(CDataBaseStartTest, aRecoveryThatLostFileRowsTakesTheWorkingSpacesAnew)
{
    const struct {
        const char* name;
        bool zeroLeaf;
    } cases[] = {{"nothing lost", false}, {"a leaf page of tbl_file zeroed", true}};
    const unsigned int active = CSpace::P_ACTIVE | (4u << 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDBGlobal::resetDatabaseDamage();
        for (const QString& name : besideTheDatabase(m_Path, QString()))
            QFile::remove(QFileInfo(m_Path).absolutePath() + QLatin1Char('/') + name);
        int rootPage = 0;
        {
            CRecordingDataBaseStart start(&m_StartUp);
            QString error;
            ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
            ASSERT_TRUE(CTestDatabase::exec(
                QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                               "SpaceKey, URL, CreationTime) VALUES (3, 1, %1, 0, 'S3', 'Projects <b>', x'00', "
                               "'-', 0.0), (4, 1, %2, 4, 'S4', 'Old', x'00', '-', 0.0)")
                    .arg(active)
                    .arg(static_cast<unsigned int>(CSpace::P_ARCHIVED))));
            ASSERT_TRUE(CTestDatabase::exec(QString::fromLatin1(kManyFiles).arg(3000)));
            rootPage = CTestDatabase::scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = "
                                                            "'tbl_file'"))
                           .toInt();
            CDataBaseStart::stopDatabase();
            CDBConnection::releaseAll();
        }
        if (c.zeroLeaf) {
            QFile file(m_Path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            const int leaf = leafPageOf(file, rootPage, 4096);
            ASSERT_GT(leaf, rootPage);
            ASSERT_TRUE(file.seek(qint64(leaf - 1) * 4096));
            ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
        }
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true));
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        CLogCapture log(CLog::LL_Warning);
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        const QString said = CDataBaseStart::takeRecoveryText();
        const unsigned int phase3 =
            CTestDatabase::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = 3")).toUInt();
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = 4")).toUInt(),
                  static_cast<unsigned int>(CSpace::P_ARCHIVED));
        if (!c.zeroLeaf) {
            EXPECT_EQ(phase3, active);
            EXPECT_FALSE(said.contains(QStringLiteral("taken anew"))) << said.toStdString();
        } else {
            EXPECT_EQ(phase3, CSpace::P_RECOVER_BACKUPFS | ((4u | CSpace::PF_MoveFilesFromBackupInFS) << 16));
            EXPECT_TRUE(said.contains(QStringLiteral("Rows that tie the files on disk to their Spaces were lost "
                                                     "(tbl_file). Nothing is sent for those files as new: the "
                                                     "Spaces \"Projects <b>\" are taken anew")))
                << said.toStdString();
            EXPECT_FALSE(said.contains(QStringLiteral("\"Old\"")));
        }
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
    CDBGlobal::resetDatabaseDamage();
}

namespace {

// A check of the disks of its own: the process-wide one keeps its statuses.
class CFullDiskStartCheck : public CDiskFreeSpaceCheck
{
public:
    CFullDiskStartCheck() = default;
    ~CFullDiskStartCheck() override = default;
};

} // namespace

// A program up with the disk of its data folder full (the little room left
// at its start used up): the check of the disks finds the data folder full,
// which every Space waits on. Its entry cannot be written there (the
// database lies on that disk), and it still counts the disk as full, so
// that it looks again in half a minute rather than after the two minutes of
// a failed check; the first check once there is room clears the error, with
// no new start. On a small real file system (a tmpfs over the data folder).
TEST_F(CDataBaseStartTest, aStartOnAFullDiskGoesOnByItselfOnceTheDiskHasRoom)
{
    const QString folder = QFileInfo(m_Path).absolutePath();
    CTestSmallDisk disk(folder, 64 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    CAppDataManager* data = CAppDataManager::instance();
    ASSERT_EQ(data->getVolumeInfo().rootPath(), CPath(folder));
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    // Up with the room that was left, which is gone now.
    ASSERT_TRUE(disk.fill(0));
    CFullDiskStartCheck check;
    {
        CLogCapture log(CLog::LL_Warning);
        EXPECT_FALSE(check.check());
        EXPECT_EQ(log.count(QStringLiteral("in file CDiskFreeSpaceCheck")), 0);
    }
    EXPECT_TRUE(data->hasError(CAppDataManager::ADE_LowDiskSpace));
    EXPECT_TRUE(check.isAnyVolumeFull());

    ASSERT_TRUE(disk.unfill());
    EXPECT_TRUE(check.check());
    EXPECT_FALSE(data->hasError(CAppDataManager::ADE_LowDiskSpace));
    EXPECT_FALSE(check.isAnyVolumeFull());
    data->unsetError(CAppDataManager::ADE_LowDiskSpace);
}

// A start on the full disk of the data folder says that the disk is full
// and names the folder, instead of only the step that met it in SQLite's
// words; with room back the next start opens the database with what it
// held. On a small real file system (a tmpfs over the database's folder).
TEST_F(CDataBaseStartTest, aStartOnAFullDiskNamesTheDiskAndLosesNothing)
{
    const QString folder = QFileInfo(m_Path).absolutePath();
    CTestSmallDisk disk(folder, 8 * 1024 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    {
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, "
                                                       "GlobalID, OriginalName, SpaceKey, URL, CreationTime) VALUES "
                                                       "(1, 1, 5, 0, 'S1', 'kept', x'00', '-', 0.0)")));
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
    const QString words = QStringLiteral("The disk of %1 is full (").arg(QDir::toNativeSeparators(folder));
    const struct {
        qint64 left;
        bool fails;
    } cases[] = {{0, true}, {2 * 1024, true}, {14 * 1024, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        ASSERT_TRUE(disk.fill(c.left));
        {
            CRecordingDataBaseStart start(&m_StartUp);
            QString error;
            CLogCapture log(CLog::LL_Warning);
            const bool started = start.startDataBase(error);
            if (c.fails)
                EXPECT_FALSE(started);
            // Where it fails, whatever step met the full disk, the words say it.
            if (!started)
                EXPECT_TRUE(error.contains(words)) << error.toStdString();
            CDataBaseStart::stopDatabase();
            CDBConnection::releaseAll();
            CDBGlobal::resetDatabaseDamage();
        }
        ASSERT_TRUE(disk.unfill());
        CRecordingDataBaseStart start(&m_StartUp);
        QString error;
        ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
        EXPECT_FALSE(error.contains(words));
        EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT OriginalName FROM tbl_space WHERE ID = 1")).toString(),
                  QStringLiteral("kept"));
        CDataBaseStart::stopDatabase();
        CDBConnection::releaseAll();
    }
}

// A home copied from another machine holds Spaces joined as the original's
// member devices: each one that sends in that device's name, of every
// account on it, is put up to be taken anew (its folder set aside, the
// matching files brought back); one being left only goes, its folder kept
// and no leave sent in the original's name; one already left stays.
TEST_F(CDataBaseStartTest, aCopiedHomesSpacesOfEveryAccountSendNothingAsTheOriginalsDevice)
{
    CRecordingDataBaseStart start(&m_StartUp);
    QString error;
    ASSERT_TRUE(start.startDataBase(error)) << error.toStdString();
    const unsigned int options = 4u;
    const unsigned int retaken = options | CSpace::PF_MoveFilesFromBackupInFS;
    const struct {
        unsigned int id;
        unsigned int registration;
        unsigned int phase;
        unsigned int after;
        unsigned int afterOptions;
    } spaces[] = {
        {3, 1, CSpace::P_ACTIVE, CSpace::P_RECOVER_BACKUPFS, retaken},
        {5, 2, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, CSpace::P_RECOVER_BACKUPFS, retaken},
        {6, 1, CSpace::P_JOINING_FROM_SNAPSHOT, CSpace::P_RECOVER_BACKUPFS, retaken},
        {7, 2, CSpace::P_USER_LEAVING_ARC_DELINFS, CSpace::P_USER_LEFT_ARCHIVE, options},
        {8, 1, CSpace::P_USER_LEAVING_DEL, CSpace::P_USER_LEFT_DELETE, options},
        {4, 1, CSpace::P_ARCHIVED, CSpace::P_ARCHIVED, options},
    };
    for (const auto& s : spaces)
        ASSERT_TRUE(CTestDatabase::exec(
            QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, SpaceKey, "
                           "URL, CreationTime) VALUES (%1, %2, %3, 0, 'S%1', 'Space %1', x'00', '-', 0.0)")
                .arg(s.id)
                .arg(s.registration)
                .arg(s.phase | (options << 16))));
    CLogCapture log(CLog::LL_Warning);
    ASSERT_TRUE(start.takeCopiedSpacesAnew());
    for (const auto& s : spaces) {
        SCOPED_TRACE(s.id);
        const QString phase = QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(s.id);
        EXPECT_EQ(CTestDatabase::scalar(phase).toUInt(), s.after | (s.afterOptions << 16));
    }
    const QStringList said = log.messages().filter(QStringLiteral("a copied home"));
    ASSERT_EQ(said.size(), 1);
    for (const char* named : {"\"Space 3\"", "\"Space 7\""})
        EXPECT_TRUE(said.first().contains(QLatin1String(named))) << said.first().toStdString();
    EXPECT_FALSE(said.first().contains(QStringLiteral("\"Space 4\"")));
    CDataBaseStart::stopDatabase();
    CDBConnection::releaseAll();
}
