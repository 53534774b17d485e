// Two real `keldarine webgui` programs sharing a Space on apache, as in
// TwoProgramsOverApi, through faults a user's machine meets: B killed while
// it downloads, apache stopped while A uploads, B's Space folder on a disk
// too small for a file, A's data folder on a disk that fills while it takes
// uploads. faults_over_api.py plays the users and asks this side, over its
// standard output and input, to kill and start B or to stop and start
// apache at the moment it chose.
#include "milestone_api/MilestonePrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <cstdio>

#include <iostream>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char* const c_FaultsPassword = "Faults-Over-Api-1";
const char* const c_DavUser = "davuser";
const char* const c_DavPassword = "dav-pass-1";
// Every step of the driver waits with a limit of its own; this one only ends
// a run that hangs regardless.
const int c_FaultsScriptLimitMs = 280000;

// A move of more files than the entries' 300, asked for by hand with
// KL_MOVED_COUNT, gets a limit that grows with them.
int scriptLimitMs()
{
    const int moved = qEnvironmentVariableIntValue("KL_MOVED_COUNT");
    return moved > 300 ? c_FaultsScriptLimitMs / 300 * moved : c_FaultsScriptLimitMs;
}

// Runs mount, umount or mkfs; true when it ended with status 0.
// Zeroes the last leaf page of the database's file table, as a disk that
// lost a page leaves it: the rows on that page are gone, the rest stands.
// Empty on success, else what failed. The database must be closed.
QString zeroALeafOfTheFileTable(const QString& databaseFile)
{
    int rootPage = 0;
    int pageSize = 0;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseFile);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("PRAGMA page_size")) && query.next())
            pageSize = query.value(0).toInt();
        if (db.isOpen() &&
            query.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'tbl_file'")) && query.next())
            rootPage = query.value(0).toInt();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (rootPage <= 0 || pageSize <= 0)
        return QStringLiteral("the file table's root page of %1 is not known").arg(databaseFile);
    if (QFile::exists(databaseFile + QStringLiteral("-wal")) &&
        QFileInfo(databaseFile + QStringLiteral("-wal")).size() > 0)
        return QStringLiteral("the database's write-ahead log was left behind");
    QFile file(databaseFile);
    if (!file.open(QIODevice::ReadWrite))
        return QStringLiteral("cannot open %1").arg(databaseFile);
    // Down the right-most children of the tree to its last leaf, which holds
    // the newest rows: files of the Space.
    int page = rootPage;
    for (int depth = 0; depth < 8; ++depth) {
        if (!file.seek(qint64(page - 1) * pageSize + (page == 1 ? 100 : 0)))
            return QStringLiteral("cannot read page %1").arg(page);
        const QByteArray header = file.read(12);
        if (header.size() < 12)
            return QStringLiteral("cannot read page %1").arg(page);
        if (quint8(header[0]) == 0x0D)
            break;
        if (quint8(header[0]) != 0x05)
            return QStringLiteral("page %1 is no page of a table").arg(page);
        page = (quint8(header[8]) << 24) | (quint8(header[9]) << 16) | (quint8(header[10]) << 8) | quint8(header[11]);
    }
    if (page == rootPage)
        return QStringLiteral("the file table holds a single page");
    if (!file.seek(qint64(page - 1) * pageSize) || file.write(QByteArray(pageSize, '\0')) != pageSize)
        return QStringLiteral("cannot write page %1").arg(page);
    file.close();
    return QString();
}

bool runMount(const QString& program, const QStringList& arguments, QString& said)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(30000);
    said = QString::fromLocal8Bit(process.readAll()).trimmed();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class FaultsOverApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        for (const char* user : {"alice", "bob"})
            ASSERT_TRUE(m_Stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_FaultsPassword)))
                << m_Stage.error().toStdString();
        m_Stage.addDistributorLine("poll-interval=20");
        m_Stage.addDistributorLine("background-poll-factor=1");
        if (!m_Stage.startDav(c_DavUser, c_DavPassword))
            GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    }

    void TearDown() override
    {
        // Before the worlds' folders go: a mounted folder would stay behind.
        if (!m_Mounted.isEmpty()) {
            QString said;
            if (!runMount(QStringLiteral("umount"), {m_Mounted}, said))
                EXPECT_TRUE(runMount(QStringLiteral("umount"), {QStringLiteral("-l"), m_Mounted}, said))
                    << "cannot unmount " << m_Mounted.toStdString() << ": " << said.toStdString();
        }
    }

    // An ext4 image of `mib` MiB at `image`, mounted on `folder`. False, with
    // the reason in `why`, where mounting is not permitted.
    bool mountImage(const QString& folder, const QString& image, qint64 mib, QString& why)
    {
        if (!QDir().mkpath(folder)) {
            why = QStringLiteral("no folder ") + folder;
            return false;
        }
        if (::geteuid() != 0) {
            why = QStringLiteral("mounting a disk image needs root");
            return false;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(mib * 1024 * 1024)) {
            why = QStringLiteral("no image file ") + image;
            return false;
        }
        file.close();
        // No blocks kept for root: the program runs as root here, and the
        // free space it sees is all there is.
        if (!runMount(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
                                                    QStringLiteral("0"), image},
                      why))
            return false;
        if (!runMount(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, folder}, why))
            return false;
        m_Mounted = folder;
        m_Image = image;
        return true;
    }

    // B's folder for Space folders on a small disk of its own: an ext4
    // image of 32 MiB mounted there (the program takes no Space folder on a
    // tmpfs, whose volume it does not know).
    bool mountSmallDiskForB(QString& why)
    {
        return mountImage(m_B.world.homeFile(QStringLiteral("Spaces")),
                          m_B.world.homeFile(QStringLiteral("small-disk.img")), 32, why);
    }

    // A's data folder (its database, log, version cache and import folder)
    // on a small disk of its own: a tmpfs of 192 MiB, or where a tmpfs
    // cannot be mounted an ext4 image of that size.
    bool mountSmallDataDiskForA(QString& why) { return mountSmallDataDisk(m_A, 192, why); }

    // The same for a side's data folder, of `mib` MiB.
    bool mountSmallDataDisk(CProgram& side, qint64 mib, QString& why)
    {
        const QString folder = side.world.dataDir();
        if (!QDir().mkpath(folder)) {
            why = QStringLiteral("no folder ") + folder;
            return false;
        }
        QString tmpfsWhy;
        if (::geteuid() == 0 &&
            runMount(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=%1m").arg(mib), QStringLiteral("tmpfs"), folder},
                     tmpfsWhy)) {
            m_Mounted = folder;
            return true;
        }
        if (mountImage(folder, side.world.homeFile(QStringLiteral("data-disk.img")), mib, why))
            return true;
        why = QStringLiteral("no tmpfs (%1) and no disk image (%2)").arg(tmpfsWhy, why);
        return false;
    }

    // What the driver asks for midway: "killB" (SIGKILL, then B started
    // again on its home and data folder; the answer is its new URL),
    // "recoverB" (B stopped, a page of its file table zeroed, B started with
    // the database recovery; the answer is its new URL),
    // "stopA" and "startA", "unmountA", "detachA" and "mountA",
    // "stopServer", "startServer" (the answer is apache's new port).
    QByteArray answer(const QString& command)
    {
        if (command == QLatin1String("killB")) {
            m_B.process->kill();
            if (!m_B.world.waitForEnd(m_B.process))
                return "error B did not end after SIGKILL";
            m_B.process = m_Stage.startProgram(m_B.world, m_B.port);
            if (!m_B.process)
                return "error B did not start again: " + m_Stage.error().toUtf8();
            // The log folder holds the first run's lines already: only the
            // new process's own output tells that its API listens.
            const QString ready = QStringLiteral("open http://127.0.0.1:%1/").arg(m_B.port);
            if (!m_B.world.waitUntil([this, &ready]() { return m_B.world.output(m_B.process).contains(ready); }))
                return "error B's API did not start again: " + m_B.world.output(m_B.process).right(4000).toUtf8();
            return QStringLiteral("http://127.0.0.1:%1").arg(m_B.port).toUtf8();
        }
        if (command == QLatin1String("recoverB")) {
            // B stopped as a person stops it, a page of its file table lost
            // meanwhile, and B started again with the recovery its words
            // offer for a damaged database.
            QProcess* stop = m_B.world.start({QStringLiteral("shutdown")});
            if (!m_B.world.waitForEnd(stop) || !m_B.world.waitForEnd(m_B.process, 180000))
                return "error B did not stop: " + m_B.world.output(m_B.process).right(4000).toUtf8();
            const QString damage = zeroALeafOfTheFileTable(m_B.world.dataFile(QStringLiteral("keldarine.sqlite")));
            if (!damage.isEmpty())
                return "error " + damage.toUtf8();
            m_B.process = m_Stage.startProgram(m_B.world, m_B.port, {QStringLiteral("--perform-db-recovery=true")});
            if (!m_B.process)
                return "error B did not start with the recovery: " + m_Stage.error().toUtf8();
            const QString ready = QStringLiteral("open http://127.0.0.1:%1/").arg(m_B.port);
            if (!m_B.world.waitUntil([this, &ready]() { return m_B.world.output(m_B.process).contains(ready); }))
                return "error B's API did not start again: " + m_B.world.output(m_B.process).right(4000).toUtf8();
            // The recovery says what it lost: rows of the file table.
            if (!m_B.world.output(m_B.process).contains(QLatin1String("were lost (tbl_file)")))
                return "error B's recovery lost no row of its file table: " +
                       m_B.world.output(m_B.process).right(4000).toUtf8();
            return QStringLiteral("http://127.0.0.1:%1").arg(m_B.port).toUtf8();
        }
        // A stopped (its own shutdown) while the driver changes its folder,
        // and started again on its home and data folder: the answer is its
        // new URL.
        if (command == QLatin1String("stopA")) {
            shutDown({&m_A});
            if (HasFailure())
                return "error A did not shut down";
            m_AStopped = true;
            return "stopped";
        }
        if (command == QLatin1String("startA")) {
            m_A.process = m_Stage.startProgram(m_A.world, m_A.port);
            if (!m_A.process)
                return "error A did not start again: " + m_Stage.error().toUtf8();
            m_AStopped = false;
            const QString ready = QStringLiteral("open http://127.0.0.1:%1/").arg(m_A.port);
            if (!m_A.world.waitUntil([this, &ready]() { return m_A.world.output(m_A.process).contains(ready); }))
                return "error A's API did not start again: " + m_A.world.output(m_A.process).right(4000).toUtf8();
            return QStringLiteral("http://127.0.0.1:%1").arg(m_A.port).toUtf8();
        }
        // A's disk detached at once (`umount -l`), while files of it may
        // be open.
        if (command == QLatin1String("detachA")) {
            QString said;
            if (!runMount(QStringLiteral("umount"), {QStringLiteral("-l"), m_Mounted}, said))
                return "error cannot detach A's disk: " + said.toUtf8();
            m_Unmounted = m_Mounted;
            m_Mounted.clear();
            return "detached";
        }
        if (command == QLatin1String("stopServer")) {
            m_Stage.dav().stop();
            return "stopped";
        }
        if (command == QLatin1String("unmountA")) {
            // The program may hold a file of the disk open for a moment.
            QString said;
            bool done = false;
            for (int attempt = 0; attempt < 20 && !done; ++attempt) {
                done = runMount(QStringLiteral("umount"), {m_Mounted}, said);
                if (!done)
                    QThread::msleep(250);
            }
            if (!done && !runMount(QStringLiteral("umount"), {QStringLiteral("-l"), m_Mounted}, said))
                return "error cannot unmount A's disk: " + said.toUtf8();
            m_Unmounted = m_Mounted;
            m_Mounted.clear();
            return "unmounted";
        }
        if (command == QLatin1String("mountA")) {
            QString said;
            if (!runMount(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_Image, m_Unmounted},
                          said))
                return "error cannot mount A's disk again: " + said.toUtf8();
            m_Mounted = m_Unmounted;
            return "mounted";
        }
        if (command == QLatin1String("startServer")) {
            if (!m_Stage.startDav(c_DavUser, c_DavPassword))
                return "error apache did not start again: " + m_Stage.error().toUtf8();
            return QByteArray::number(m_Stage.dav().port());
        }
        return "error unknown command " + command.toUtf8();
    }

    // Starts A and B (B's folder for Space folders may already be mounted)
    // and runs one of the driver's flows against them; without `withB` A
    // alone, the flow's B being A again.
    void runFaults(const QString& flow, bool withB = true, int limitMs = scriptLimitMs())
    {
        if (withB) {
            startPrograms(m_Stage, m_A, m_B);
        } else {
            m_A.name = QStringLiteral("A");
            m_A.process = m_Stage.startProgram(m_A.world, m_A.port);
            ASSERT_NE(m_A.process, nullptr) << m_Stage.error().toStdString();
        }
        if (HasFatalFailure())
            return;
        CProgram& b = withB ? m_B : m_A;
        ASSERT_TRUE(QDir().mkpath(m_A.world.homeFile(QStringLiteral("Spaces"))));
        ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));

        QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
        const auto set = [&environment](const char* name, const QString& value) {
            environment.insert(QString::fromLatin1(name), value);
        };
        set("KL_FLOW", flow);
        set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(m_A.port));
        set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(b.port));
        set("KL_A_USER", QStringLiteral("alice"));
        set("KL_B_USER", QStringLiteral("bob"));
        set("KL_PASSWORD", QString::fromLatin1(c_FaultsPassword));
        set("KL_A_SPACES", m_A.world.homeFile(QStringLiteral("Spaces")));
        set("KL_B_SPACES", b.world.homeFile(QStringLiteral("Spaces")));
        set("KL_A_DATA", m_A.world.dataDir());
        set("KL_B_DATA", b.world.dataDir());
        set("KL_A_SPACES_DISK", m_ASpacesDisk ? QStringLiteral("1") : QStringLiteral("0"));
        set("KL_SERVER_TYPE", QStringLiteral("WebDAV"));
        set("KL_SERVER_URL", m_Stage.dav().url(QString(), false).toString());
        set("KL_SERVER_USER", QString::fromLatin1(c_DavUser));
        set("KL_SERVER_PASSWORD", QString::fromLatin1(c_DavPassword));
        set("KL_SERVER_ROOT", m_Stage.dav().root());
        const CWebGuiStage::CScriptRun run =
            CWebGuiStage::runScript(QStringLiteral(KL_FAULTS_SCRIPT), environment, limitMs,
                                    [this](const QString& command) { return answer(command); });

        if (withB && m_AStopped)
            shutDown({&m_B});
        else if (withB)
            shutDown({&m_A, &m_B});
        else
            shutDown({&m_A});
        EXPECT_TRUE(run.finished) << "the driver did not end in time";
        if (run.exitCode != 0)
            ADD_FAILURE() << "the driver failed (" << run.exitCode << ")\nA: "
                          << CWebGuiStage::complaints(m_A.world, m_A.process).toStdString()
                          << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
    }

    CWebGuiStage m_Stage;
    CProgram m_A;
    CProgram m_B;
    QString m_Mounted;
    // The image mounted last, and the folder it was unmounted from.
    QString m_Image;
    QString m_Unmounted;
    // A's folder for Space folders is a disk of its own.
    bool m_ASpacesDisk = false;
    // A was stopped by the driver and not started again.
    bool m_AStopped = false;
};

// B is killed (SIGKILL) while the 5 MiB file comes from apache and started
// again on the same folders: it ends up with exactly the three files, each
// whole, nothing twice and no temporary file left.
TEST_F(FaultsOverApi, bKilledWhileDownloadingFinishesAfterItsRestart)
{
    runFaults(QStringLiteral("killDuringDownload"));
}

// B is killed (SIGKILL) three times, at random points, while it takes in 200
// files, and started again each time: its folder ends up as A's, every file
// whole, with no temporary file of the program left behind. Then B is
// stopped, a page of its database's file table is lost, and B is started
// with the database recovery: both members list each file once, and an edit
// on each reaches the other. An entry of its own (FaultsOverApiKills).
class FaultsOverApiKills : public FaultsOverApi
{
};

TEST_F(FaultsOverApiKills, bKilledAtRandomPointsOfAManyFileSyncEndsWithoutTemporaryFiles)
{
    // The recovery and the Space taken anew after the kills.
    runFaults(QStringLiteral("killsDuringManyFiles"), true, 2 * scriptLimitMs());
}

// apache stops while A's upload of the 5 MiB file is on its way and comes
// back a little later: the upload completes, the server holds whole blobs
// only, and B receives the file.
TEST_F(FaultsOverApi, anUploadCutByAStoppedServerCompletesOnceItIsBack)
{
    runFaults(QStringLiteral("serverStoppedDuringUpload"));
}

// B's Space folder lies on a disk the 5 MiB file does not fit: B says so
// through its API, A loses nothing, and once there is room B completes.
TEST_F(FaultsOverApi, aFullDiskOnBIsReportedAndOvercomeOnceThereIsRoom)
{
    QString why;
    if (!mountSmallDiskForB(why))
        GTEST_SKIP() << "no small disk for B's Space folder: " << why.toStdString();
    runFaults(QStringLiteral("diskFull"));
}

// B's data folder lies on a small disk with 10 MiB left while A uploads a new
// version of 30 MiB of a file B holds, five times over, the room given back
// after each: B says its data volume is full and keeps its copy whole, nothing
// goes into either member's trash, and each new version arrives once there is
// room. An entry of its own (FaultsOverApiReceiverDisk), with a limit of its
// own for five rounds.
class FaultsOverApiReceiverDisk : public FaultsOverApi
{
};

TEST_F(FaultsOverApiReceiverDisk, aNewVersionThatDoesNotFitOnBKeepsBsCopyAndArrivesOnceThereIsRoom)
{
    QString why;
    if (!mountSmallDataDisk(m_B, 320, why))
        GTEST_SKIP() << "no small disk for B's data folder: " << why.toStdString();
    // B looks for room again every 5 s while its disk is full, not every
    // 30 s: each round waits for that look once the room is back.
    m_B.world.setEnvironmentValue(QStringLiteral("KL_TEST_FULL_DISK_CHECK_MS"), QStringLiteral("5000"));
    runFaults(QStringLiteral("receiverDataDiskFull"), true, 3 * c_FaultsScriptLimitMs);
    const QString logged = CKeldarineWorld::logText(m_B.world.dataFile(QStringLiteral("logs"))) +
                           m_B.world.output(m_B.process);
    // The download met the full disk and ended there, not at every chunk.
    EXPECT_GT(logged.count(QStringLiteral("not enough free disk space")), 0) << "the log was not read";
    EXPECT_LT(logged.count(QStringLiteral("error writing to device")), 10);
    EXPECT_EQ(logged.count(QStringLiteral("Failed to decrypt")), 0);
}

// A's data folder lies on a small disk that is filled, fifteen times over,
// to leave 3 to 15 MiB while six uploads of 6 MiB each come: each upload is
// refused with "Not enough disk space" and the Space says its data volume
// is full; nothing stays in the import folder; once the room is back the
// next upload is stored. In the end every stored version downloads byte for
// byte, and the log holds no assertion and no read of a broken package. An
// entry of its own (FaultsOverApiDataDisk).
class FaultsOverApiDataDisk : public FaultsOverApi
{
};

TEST_F(FaultsOverApiDataDisk, uploadsOntoAFullDataDiskAreRefusedWholeAndTheNextOneAfterRoomIsStored)
{
    QString why;
    if (!mountSmallDataDiskForA(why))
        GTEST_SKIP() << "no small disk for A's data folder: " << why.toStdString();
    runFaults(QStringLiteral("dataDiskFull"), false);
    // The whole log of the run, read before the disk goes.
    const QString logged = CKeldarineWorld::logText(m_A.world.dataFile(QStringLiteral("logs"))) +
                           m_A.world.output(m_A.process);
    EXPECT_GT(logged.count(QStringLiteral("not enough free disk space")), 0) << "the log was not read";
    for (const char* text : {"ASSERT", "Unexpected EOF"}) {
        const int at = logged.indexOf(QLatin1String(text));
        EXPECT_LT(at, 0) << "A logged \"" << text << "\": " << logged.mid(qMax(0, at - 300), 1200).toStdString();
    }
}

// A's Space folder goes away while A runs, renamed, replaced by a symbolic
// link to a folder outside (a private key, a file named as one of the
// Space's: none of it reaches B) and (where a disk image can be mounted for
// A's Spaces) with that disk unmounted, and comes back:
// A says "Space Path Not Found" within seconds, B keeps every file and its
// trash stays empty meanwhile, A resumes without a restart (a file written
// on its disk afterwards reaches B), and a file really deleted on A's disk
// goes on B as well. The disk detached (`umount -l`) under a writer by path
// that makes a folder on the bare mount point: A waits, nothing of it reaches
// B. Then A stopped and a backup of its folder restored one change older (a
// file added, one edited, one renamed since) while B writes: A ends with the
// current files at their current names, B loses nothing and gets nothing
// twice.
TEST_F(FaultsOverApi, aSpaceFolderThatGoesAwayIsNotFoundAndResumesWhenBack)
{
    QString why;
    m_ASpacesDisk = mountImage(m_A.world.homeFile(QStringLiteral("Spaces")),
                               m_A.world.homeFile(QStringLiteral("spaces-disk.img")), 32, why);
    if (!m_ASpacesDisk)
        std::printf("no disk of its own for A's Spaces (%s): the unmount is left out\n", qPrintable(why));
    // Its steps in a row, A stopped and started again among them: twice
    // the driver's usual limit.
    runFaults(QStringLiteral("spaceFolderAway"), true, 2 * c_FaultsScriptLimitMs);
}

// A moves a folder of 300 files, and the user renames it back on A's disk
// while the move is still being taken in: on both members the folder ends up
// under its first name with every file once and whole, nothing under the
// name of the move or in the trash, on disk and in the API's listings. The
// move is made through the API's moveFile and, in the second case, on disk.
// An entry of its own for each (FaultsOverApiMoves).
class FaultsOverApiMoves : public FaultsOverApi
{
};

TEST_F(FaultsOverApiMoves, aMoveThroughTheApiRenamedBackOnDiskEndsAsTheUserLeftIt)
{
    runFaults(QStringLiteral("moveBackViaApi"));
}

TEST_F(FaultsOverApiMoves, aMoveOnDiskRenamedBackEndsAsTheUserLeftIt)
{
    runFaults(QStringLiteral("moveBackOnDisk"));
}

// A and B change the same entry at about the same time, while the message
// of one of them is held on its way to the log and the other's lands first:
// both rename the same file, or the same folder (each member's message last
// once); A renames a file that B trashes; A moves a file into a folder that B
// renames. Both end alike, on disk and in the API, as the log ordered their
// changes. An entry of its own for each.
TEST_F(FaultsOverApiMoves, membersRenamingTheSameFileAtOnceEndAlike)
{
    runFaults(QStringLiteral("renamedFilesAtOnce"));
}

TEST_F(FaultsOverApiMoves, membersRenamingTheSameFolderAtOnceEndAlike)
{
    runFaults(QStringLiteral("renamedFoldersAtOnce"));
}

TEST_F(FaultsOverApiMoves, aRenameAgainstATrashAndAMoveIntoARenamedFolderEndAlike)
{
    runFaults(QStringLiteral("trashedAndMovedIntoAtOnce"));
}

// On A's disk a folder is replaced by a file of its name and a file by a
// folder of its name; then every entry of the Space is deleted there, and
// each top entry of A's trash is brought back through the API. A's Space
// folder lies on an ext4 disk of its own where one can be mounted, which
// gives a deleted entry's number to the next new one: both members hold the
// new entries after the swap without A asking for a scan of its own, and
// after the restore what stood at each name last is back there on both,
// with the entries it had replaced still in the trash.
TEST_F(FaultsOverApiMoves, aSwapOfKindsAndARestoreAfterEverythingWasDeletedBringBackTheNewerEntries)
{
    QString why;
    if (!mountImage(m_A.world.homeFile(QStringLiteral("Spaces")), m_A.world.homeFile(QStringLiteral("a-disk.img")),
                    64, why))
        std::cout << "A's Space folder stays on the test's disk: " << why.toStdString() << std::endl;
    runFaults(QStringLiteral("replacedAndRestored"));
    const QString logged = CKeldarineWorld::logText(m_A.world.dataFile(QStringLiteral("logs"))) +
                           m_A.world.output(m_A.process);
    for (const char* text : {"source exists", "path to scan is not a directory", "ASSERT"}) {
        const int at = logged.indexOf(QLatin1String(text));
        EXPECT_LT(at, 0) << "A logged \"" << text << "\": " << logged.mid(qMax(0, at - 300), 1200).toStdString();
    }
}

// On A's disk a file renamed onto another synced one of the same size,
// both written within a second: both members end with the mover's bytes as
// the file's current version, its old bytes as its older version and the
// mover in the trash, and B sends nothing of its own. Then, at once, the old
// bytes copied back over the file (current again for both), two files and
// two folders whose names differ only in letter case (both members hold
// both, at the same two names of their own, a folder with its content) and
// renames in letter case, a file's and a folder's (only the new spelling on
// both). An entry of its own.
TEST_F(FaultsOverApiMoves, aRenameOntoAFileAndNamesOfOtherLetterCaseEndAlike)
{
    runFaults(QStringLiteral("renamedOntoAndCaseTwins"));
}

// Report.txt made on A's disk and report.txt on B's, in one folder at about
// the same time, A's message held on its way to the log while B's lands
// first: neither file is lost, both members hold both at the same two
// names, and both go on. An entry of its own.
TEST_F(FaultsOverApiMoves, caseTwinsMadeOnTwoMembersAtOnceAreBothKeptAlike)
{
    runFaults(QStringLiteral("caseTwinsOnBoth"));
}
