// Two real `keldarine webgui` programs, A for alice and B for bob, each with
// its own home, data folder and API port, share a Space on a server.
// This side starts the registration stand-in, the server and the programs;
// two_programs_over_api.py is the two users, speaking only HTTP to them.
#include "milestone_api/MilestonePrograms.h"

#include "support/CDavServers.h"

#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CUserDataCrypter.h"
#include "core/CUserDevice.h"
#include "misc/CPath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>
#include <utility>

namespace {

const char* const c_Password = "Two-Programs-1";
// Every step waits for what it needs with a time limit of its own; this one
// only ends a run that hangs regardless.
const int c_ScriptLimitMs = 540000;
// On the hosting service a Space that reached the end of its log reads it
// again only a minute later, and six steps wait for that: the run took
// about seven minutes on a quiet machine as on a busy one, so its limit
// leaves room for a machine slower still.
const int c_HostedScriptLimitMs = 1080000;
// The runs on the hosting service have their programs read again after
// 20 s (a poll of the other servers' programs), not a minute: each step
// still waits for a read after the other program's change.
const char* const c_HostedEndOfLogWaitMs = "20000";

// The Space keys a program holds, as it reads them itself: the column of its
// database, under the local crypter of its logged-in user (an installation
// without a super PIN). Empty, with the reason in `error`, when unreadable.
QList<QByteArray> heldSpaceKeys(const CKeldarineWorld& world, const QString& user, QString& error)
{
    QList<QByteArray> keys;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(world.dataFile(QStringLiteral("keldarine.sqlite")));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("SELECT SpaceKey FROM tbl_space"))) {
            error = QStringLiteral("the database of %1 did not answer: %2").arg(user, query.lastError().text());
        } else {
            CUserDataCrypter crypter(user);
            while (query.next()) {
                QByteArray key;
                if (!crypter.decrypt([]() { return true; }, query.value(0).toByteArray(), key) || key.isEmpty()) {
                    error = QStringLiteral("a Space key of %1 did not decrypt").arg(user);
                    keys.clear();
                    break;
                }
                keys << key;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return keys;
}

// No file the server keeps holds a Space key: not its bytes, nor their hex
// (either case) or Base64 (either alphabet) forms.
void expectNoSpaceKeyOnServer(const CKeldarineWorld& world, const QString& user, const QString& root)
{
    QString error;
    const QList<QByteArray> keys = heldSpaceKeys(world, user, error);
    ASSERT_FALSE(keys.isEmpty()) << (error.isEmpty() ? QStringLiteral("%1 holds no Space key").arg(user) : error)
                                        .toStdString();
    QList<QByteArray> forms;
    for (const QByteArray& stored : keys) {
        // The program keeps the key as Base64 text.
        const QByteArray raw = QByteArray::fromBase64(stored);
        ASSERT_GE(raw.size(), 16) << "a Space key of " << raw.size() << " bytes";
        forms << raw << raw.toHex() << raw.toHex().toUpper() << stored << raw.toBase64()
              << raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    }
    int files = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray held = file.readAll();
        ++files;
        for (const QByteArray& form : forms)
            EXPECT_EQ(held.indexOf(form), -1) << file.fileName().toStdString() << " holds a Space key";
    }
    EXPECT_GT(files, 0) << "the server holds no files at all";
    if (!testing::Test::HasFailure())
        std::cout << "step 11: none of the " << files << " files on the server holds a Space key of "
                  << user.toStdString() << " (bytes, hex or Base64)" << std::endl;
}

// A host server whose Spaces the hosting service makes reaches a program as
// the registration server's depot, as an access file, or in a backup it
// restores; through the API alone it is the backup. This writes user's
// backup holding only that server, encrypted as the user's program encrypts
// its own backups without a super PIN.
bool writeServerBackup(const QString& path, const QString& user, const QUrl& serverUrl)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writer.writeStartElement(QStringLiteral("ServerList"));
    writer.writeStartElement(QStringLiteral("Server"));
    writeHostedServerRecord(writer, user, serverUrl);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("SpaceList"));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("UserList"));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    CUserDataCrypter crypter(user);
    return writer.writeEncrypted([]() { return true; }, CPath(path), crypter);
}

} // namespace

class TwoProgramsOverApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        for (const char* user : {"alice", "bob", "carol"})
            ASSERT_TRUE(m_Stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_Password)))
                << m_Stage.error().toStdString();
        // The programs poll the registration server as often as they may, so
        // that an invitation reaches B soon.
        m_Stage.addDistributorLine("poll-interval=20");
        m_Stage.addDistributorLine("background-poll-factor=1");
    }

    // Starts A and B and runs one of the driver's flows against them.
    void runFlow(const QString& flow, const CSpaceServer& server, int scriptLimitMs = c_ScriptLimitMs,
                 const QString& spaceName = QString())
    {
        CProgram a;
        CProgram b;
        if (!m_HostName.isEmpty() && (!a.world.setHostName(m_HostName) || !b.world.setHostName(m_HostName)))
            GTEST_SKIP() << "no UTS namespace here (needs root and unshare): no two machines of one host name";
        for (CProgram* side : {&a, &b})
            for (auto it = m_ProgramEnvironment.constBegin(); it != m_ProgramEnvironment.constEnd(); ++it)
                side->world.setEnvironmentValue(it.key(), it.value());
        startPrograms(m_Stage, a, b);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(a.world.homeFile(QStringLiteral("Spaces"))));
        ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));

        const CWebGuiStage::CScriptRun run = runScript(flow, server, a, b, scriptLimitMs, spaceName);

        shutDown({&a, &b});
        m_Logs = QStringList{CKeldarineWorld::logText(a.world.dataFile(QStringLiteral("logs"))),
                             CKeldarineWorld::logText(b.world.dataFile(QStringLiteral("logs")))};
        EXPECT_TRUE(run.finished) << "the driver did not end in time";
        if (run.exitCode != 0)
            ADD_FAILURE() << "the driver failed (" << run.exitCode << ")\nA: "
                          << CWebGuiStage::complaints(a.world, a.process).toStdString()
                          << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
        // The Space keys as A holds them, read once A has ended.
        if (run.exitCode == 0 && flow == QLatin1String("share"))
            expectNoSpaceKeyOnServer(a.world, QStringLiteral("alice"), server.root);
    }

    // One run of the driver's flow against A and B as they are now.
    CWebGuiStage::CScriptRun runScript(const QString& flow, const CSpaceServer& server, CProgram& a, CProgram& b,
                                       int scriptLimitMs = c_ScriptLimitMs, const QString& spaceName = QString())
    {
        QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
        const auto set = [&environment](const char* name, const QString& value) {
            environment.insert(QString::fromLatin1(name), value);
        };
        set("KL_FLOW", flow);
        set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(a.port));
        set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(b.port));
        set("KL_A_USER", QStringLiteral("alice"));
        set("KL_B_USER", m_BUser);
        set("KL_PASSWORD", QString::fromLatin1(c_Password));
        set("KL_A_SPACES", a.world.homeFile(QStringLiteral("Spaces")));
        set("KL_B_SPACES", b.world.homeFile(QStringLiteral("Spaces")));
        set("KL_A_LOGS", a.world.dataFile(QStringLiteral("logs")));
        set("KL_SERVER_TYPE", server.type);
        set("KL_SERVER_URL", server.url);
        set("KL_SERVER_USER", server.user);
        set("KL_SERVER_PASSWORD", server.password);
        set("KL_SERVER_ROOT", server.root);
        set("KL_SERVER_BACKUP", server.backup);
        set("KL_SPACE_NAME", spaceName);
        set("KL_REG_URL", m_Stage.registration().url(QString(), false).toString());
        return CWebGuiStage::runScript(QStringLiteral(KL_TWO_PROGRAMS_SCRIPT), environment, scriptLimitMs);
    }

    CWebGuiStage m_Stage;
    // B's user, and the host name both programs run under when set.
    QString m_BUser = QStringLiteral("bob");
    QString m_HostName;
    // Variables of both programs' environment (CKeldarineWorld) in runFlow.
    QMap<QString, QString> m_ProgramEnvironment;
    // The log files of A and of B, read once both ended.
    QStringList m_Logs;
};

TEST_F(TwoProgramsOverApi, shareASpaceOverWebDav)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    runFlow(QStringLiteral("share"), {QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(),
                                      QStringLiteral("davuser"), QStringLiteral("dav-pass-1"), m_Stage.dav().root()});
}

// A Space whose name needs escaping (a blank, an umlaut, "+", "&", "%" and
// "#") on each WebDAV server that Spaces can live on, apache apart (its
// entry above): files from A reach B and B's change reaches A. On nginx
// with LOCK the server refuses its own lock token for such a folder; the
// programs move on without the lock.
class TwoProgramsOnOtherDav : public TwoProgramsOverApi, public ::testing::WithParamInterface<CDavServer::Kind>
{
};

TEST_P(TwoProgramsOnOtherDav, shareASpaceWhoseNameNeedsEscapingBothWays)
{
    const CDavServer::Kind kind = GetParam();
    if (!CDavServer::isInstalled(kind))
        GTEST_SKIP() << CDavServer::name(kind).toStdString() << " is not installed (package "
                     << CDavServer::package(kind).toStdString() << ")";
    CDavServer server(kind);
    ASSERT_TRUE(server.start("davuser", "dav-pass-1")) << server.error().toStdString();
    runFlow(QStringLiteral("bothWays"),
            {QStringLiteral("WebDAV"), server.url(QString(), false).toString(), QStringLiteral("davuser"),
             QStringLiteral("dav-pass-1"), server.root()},
            c_ScriptLimitMs, QStringLiteral("Team Ablage \u00e4+&%#"));
    // Each program tells of a refused token at most once; on nginx, whose
    // refusal is certain, the one that wrote first tells of it.
    int told = 0;
    for (const QString& log : qAsConst(m_Logs)) {
        const int count = log.count(QStringLiteral("refuses its own folder lock token"));
        EXPECT_LE(count, 1);
        told += count;
    }
    if (kind == CDavServer::Nginx)
        EXPECT_GE(told, 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, TwoProgramsOnOtherDav,
                         ::testing::Values(CDavServer::Nginx, CDavServer::Lighttpd),
                         [](const ::testing::TestParamInfo<CDavServer::Kind>& info) {
                             return CDavServer::name(info.param).toStdString();
                         });

// The same flow on the host stand-in, as a personal host server ("DAVO"):
// the Space comes from its encrypted create and speaks the older protocol
// (KL2), here on a server too old for the newer one. The server password is
// what the program's server test and create are encrypted with; the
// stand-in's state folder holds what it was sent. The programs reach it over
// HTTPS, as they reach a real one: the statistics that let a host Space
// transfer come from its hosting service, which they ask over HTTPS only.
// The stand-in's certificate is made at its start, so no program could
// verify it.
TEST_F(TwoProgramsOverApi, shareASpaceOverKl2)
{
    const QString serverPassword = QStringLiteral("host-pass-1");
    ASSERT_TRUE(m_Stage.startHost(QStringLiteral("3.5.3"), serverPassword)) << m_Stage.error().toStdString();
    m_Stage.addDistributorLine("ignore-ssl-errors=true");
    runFlow(QStringLiteral("share"),
            {QStringLiteral("DAVO"), m_Stage.host().url(QStringLiteral("/base"), true).toString(),
             QStringLiteral("alice"), serverPassword, m_Stage.host().stateDir()});
}

// The same flow on a host server run by its hosting service, at a version
// that speaks the newer protocol (ZODa3). A gets the server by restoring a
// backup that holds it; its Space is then made by the hosting service, has
// a "kl2" address, and every log and blob request goes the newer way.
TEST_F(TwoProgramsOverApi, shareASpaceOverZoda3)
{
    QUrl url;
    ASSERT_NO_FATAL_FAILURE(startHostingService(m_Stage, QStringLiteral("alice"), url));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString backup = files.filePath(QStringLiteral("alice-server.klbk"));
    ASSERT_TRUE(writeServerBackup(backup, QStringLiteral("alice"), url));
    CSpaceServer server{QStringLiteral("Keldarine"), QString(), QString(), QString(), m_Stage.host().stateDir()};
    server.backup = backup;
    m_ProgramEnvironment.insert(QStringLiteral("KL_TEST_END_OF_LOG_WAIT_MS"),
                                QString::fromLatin1(c_HostedEndOfLogWaitMs));
    runFlow(QStringLiteral("share"), server, c_HostedScriptLimitMs);
    expectZoda3Transfers(m_Stage.host().stateDir());
}

// The rules by age with A's clock moved (libfaketime preloaded into A
// only): on the hosting service alice shares "Plain" and "Kept" (retention
// of a month, auto-trash, the delete guard) with bob; A two days behind,
// knowing the server's clock, trashes a file and dates it by the server's;
// A a year ahead, its trash clean-up started, trashes and purges nothing for
// anyone while both Spaces say why, and what it adds and trashes shows on
// both sides dated by the server's clock, not a year ahead; A back on the right clock takes in new
// files and its clean-up purges nothing: no entry was trashed longer ago
// than the expiry by the right clock. A runs anew before each of the last
// three steps.
TEST_F(TwoProgramsOverApi, aMemberWhoseClockRunsAheadTrashesAndPurgesNothing)
{
    const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFile::exists(faketime))
        GTEST_SKIP() << "libfaketime is not installed (package faketime)";
    QUrl url;
    ASSERT_NO_FATAL_FAILURE(startHostingService(m_Stage, QStringLiteral("alice"), url));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString backup = files.filePath(QStringLiteral("alice-server.klbk"));
    ASSERT_TRUE(writeServerBackup(backup, QStringLiteral("alice"), url));
    CSpaceServer server{QStringLiteral("Keldarine"), QString(), QString(), QString(), m_Stage.host().stateDir()};
    server.backup = backup;

    CProgram a;
    CProgram b;
    for (CProgram* side : {&a, &b})
        side->world.setEnvironmentValue(QStringLiteral("KL_TEST_END_OF_LOG_WAIT_MS"),
                                        QString::fromLatin1(c_HostedEndOfLogWaitMs));
    startPrograms(m_Stage, a, b);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QDir().mkpath(a.world.homeFile(QStringLiteral("Spaces"))));
    ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));

    // The sanitizer's allocator asks the clock while it sets itself up,
    // which would enter libfaketime before it is ready: with the release to
    // the system off, it does not ask. With libfaketime preloaded the leak
    // check at the end finds Qt's thread objects lost (indirectly only),
    // which it does not on the right clock: A's runs under the moved clock
    // go without it, its last run on the right clock keeps it.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    const auto setClock = [&](const QString& offset) {
        const bool moved = !offset.isEmpty();
        a.world.setEnvironmentValue(QStringLiteral("LD_PRELOAD"), moved ? faketime : QString());
        a.world.setEnvironmentValue(QStringLiteral("FAKETIME"), offset);
        // Only the wall clock moves, as on a computer whose clock is set wrong.
        a.world.setEnvironmentValue(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        a.world.setEnvironmentValue(
            QStringLiteral("ASAN_OPTIONS"),
            moved ? asan + QStringLiteral(":verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1:detect_leaks=0")
                  : asan);
    };
    const struct {
        const char* flow;
        const char* clock;
        int limitMs;
    } steps[] = {
        {"clockSetup", "", c_HostedScriptLimitMs},
        {"clockBehind", "-2d", c_ScriptLimitMs},
        {"clockAhead", "+365d", c_ScriptLimitMs},
        {"clockBack", "", c_ScriptLimitMs},
    };
    bool first = true;
    for (const auto& step : steps) {
        if (!first) {
            shutDown({&a});
            if (HasFailure()) {
                std::cout << "A's log before " << step.flow << " ends:\n"
                          << CKeldarineWorld::logText(a.world.dataFile(QStringLiteral("logs"))).right(12000).toStdString()
                          << std::endl;
                break;
            }
            setClock(QString::fromLatin1(step.clock));
            a.process = m_Stage.launchProgram(a.world, a.port);
            ASSERT_NE(a.process, nullptr) << m_Stage.error().toStdString();
            ASSERT_TRUE(m_Stage.awaitProgram(a.world, a.process, a.port)) << m_Stage.error().toStdString();
        }
        first = false;
        const CWebGuiStage::CScriptRun run = runScript(QString::fromLatin1(step.flow), server, a, b, step.limitMs);
        EXPECT_TRUE(run.finished) << step.flow << ": the driver did not end in time";
        if (run.exitCode != 0) {
            ADD_FAILURE() << step.flow << ": the driver failed (" << run.exitCode
                          << ")\nA: " << CWebGuiStage::complaints(a.world, a.process).toStdString()
                          << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
            // How A judged the server's clock meanwhile.
            const QStringList lines =
                CKeldarineWorld::logText(a.world.dataFile(QStringLiteral("logs"))).split(QLatin1Char('\n'));
            for (const QString& line : lines)
                if (line.contains(QLatin1String("rules by age")) || line.contains(QLatin1String("TimeDiff")) ||
                    line.contains(QLatin1String("time stamp")) || line.contains(QLatin1String("trash cleanup")))
                    std::cout << line.toStdString() << '\n';
            // And the rows it holds, as its database tells them.
            const QString name = QUuid::createUuid().toString();
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(a.world.dataFile(QStringLiteral("keldarine.sqlite")));
                db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
                QSqlQuery query(db);
                if (db.open() && query.exec(QStringLiteral("SELECT f.SpaceID, f.Name, f.Flags, f.TrashTime, v.ID, "
                                                           "v.Flags FROM tbl_file f LEFT JOIN tbl_version v ON "
                                                           "v.FileID = f.ID ORDER BY f.ID")))
                    while (query.next())
                        std::cout << "A's row: " << query.value(0).toString().toStdString() << ' '
                                  << query.value(1).toString().toStdString() << " flags "
                                  << query.value(2).toString().toStdString() << " trashed "
                                  << query.value(3).toString().toStdString() << " version "
                                  << query.value(4).toString().toStdString() << " flags "
                                  << query.value(5).toString().toStdString() << '\n';
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            break;
        }
    }
    shutDown({&a, &b});
}

// alice on two machines of one host name ("desk", each program in a UTS
// namespace of its own): two devices of hers, and the Space A makes for her
// own devices reaches B by itself within two polls; B joins it. A second
// Space, made without that invitation, reaches B through A's backup: B
// joins it and its changes reach A. B leaves the first Space keeping its
// folder, A deletes a file of it for good, and B's full restore into the
// folder takes that file off.
TEST_F(TwoProgramsOverApi, twoMachinesOfOneNameAreTwoDevicesAndGetTheOwnInvitation)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    m_BUser = QStringLiteral("alice");
    m_HostName = QStringLiteral("desk");
    runFlow(QStringLiteral("ownDevices"), {QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(),
                                           QStringLiteral("davuser"), QStringLiteral("dav-pass-1"),
                                           m_Stage.dav().root()});
}

// alice's data folder copied from A to B (another folder, as on another
// machine), with a Space of hers; both then run side by side: B says it is
// a copy and asks for a login, which makes it a device of its own beside
// A's; A goes on as its own device. The copied Space is joined again on B as
// a member device of its own, keeping B's files: what each writes reaches
// the other, nothing twice; and the Space A makes for her own devices
// reaches B.
TEST_F(TwoProgramsOverApi, aCopiedHomeSaysSoAndItsLoginIsADeviceOfItsOwn)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    const CSpaceServer server{QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(),
                              QStringLiteral("davuser"), QStringLiteral("dav-pass-1"), m_Stage.dav().root()};
    m_BUser = QStringLiteral("alice");
    CProgram a;
    CProgram b;
    startPrograms(m_Stage, a, b);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QDir().mkpath(a.world.homeFile(QStringLiteral("Spaces"))));
    ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));
    const CWebGuiStage::CScriptRun before = runScript(QStringLiteral("copiedBefore"), server, a, b);
    ASSERT_TRUE(before.finished && before.exitCode == 0)
        << "A: " << CWebGuiStage::complaints(a.world, a.process).toStdString();
    ASSERT_TRUE(a.world.waitForEnd(a.process, 180000)) << "A did not end";
    shutDown({&b});

    // B's home becomes a copy of A's: the data folder, settings file and
    // all, and the Spaces folder with the Space A holds, files keeping
    // their modify times as a copy of a home does.
    const auto copyTree = [](const QString& from, const QString& to) {
        if (!QDir(to).removeRecursively())
            return false;
        QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = to + path.mid(from.size());
            if (it.fileInfo().isDir()) {
                if (!QDir().mkpath(target))
                    return false;
                continue;
            }
            QFile copy(target);
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(path, target) ||
                !copy.open(QIODevice::ReadWrite) ||
                !copy.setFileTime(it.fileInfo().lastModified(), QFileDevice::FileModificationTime))
                return false;
        }
        return true;
    };
    const QString aSpaces = a.world.homeFile(QStringLiteral("Spaces"));
    const QString bSpaces = b.world.homeFile(QStringLiteral("Spaces"));
    ASSERT_TRUE(copyTree(a.world.dataDir(), b.world.dataDir()));
    ASSERT_TRUE(copyTree(aSpaces, bSpaces));
    // The other machine has the home where the first had it; here both
    // share one file system, so the copy's Space is named at B's folder.
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(b.world.dataFile(QStringLiteral("keldarine.sqlite")));
            QSqlQuery query(db);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(query.prepare(QStringLiteral("UPDATE tbl_space SET SpaceRoot = ? || substr(SpaceRoot, ?) "
                                                     "WHERE substr(SpaceRoot, 1, ?) = ?")));
            query.addBindValue(bSpaces);
            query.addBindValue(aSpaces.size() + 1);
            query.addBindValue(aSpaces.size());
            query.addBindValue(aSpaces);
            ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
            EXPECT_EQ(query.numRowsAffected(), 1) << "A's Space in the copy";
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    for (CProgram* side : {&a, &b}) {
        side->process = m_Stage.launchProgram(side->world, side->port);
        ASSERT_NE(side->process, nullptr) << m_Stage.error().toStdString();
        ASSERT_TRUE(m_Stage.awaitProgram(side->world, side->process, side->port)) << m_Stage.error().toStdString();
    }
    const CWebGuiStage::CScriptRun after = runScript(QStringLiteral("copiedAfter"), server, a, b);
    EXPECT_TRUE(after.finished) << "the driver did not end in time";
    EXPECT_EQ(after.exitCode, 0) << "A: " << CWebGuiStage::complaints(a.world, a.process).toStdString()
                                 << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
    shutDown({&a, &b});

    // In the copied Space each machine is an active member device of its
    // own, each tied to its own device of the account, and each knows the
    // other's as an active member.
    const auto devicesOf = [](const CKeldarineWorld& world) {
        QStringList own;
        QStringList known;
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(world.dataFile(QStringLiteral("keldarine.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery query(db);
            // The active ones: the original's is no less a member than before.
            if (db.open() && query.prepare(QStringLiteral("SELECT d.DeviceGlobalID, d.RegServerDeviceID, "
                                                          "d.ID = s.LocalDevice FROM tbl_space s JOIN tbl_user u ON "
                                                          "u.UserSpaceID = s.ID JOIN tbl_device d ON d.DeviceUserID = "
                                                          "u.ID WHERE s.OriginalName = 'Copied' AND "
                                                          "d.DeviceStatus = ?"))) {
                query.addBindValue(static_cast<unsigned int>(CUserDevice::D_ACTIVE));
                if (!query.exec())
                    query.clear();
            }
            if (query.isActive())
                while (query.next()) {
                    known << query.value(0).toString();
                    if (query.value(2).toBool())
                        own << query.value(0).toString() << query.value(1).toString();
                }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return std::make_pair(own, known);
    };
    const auto onA = devicesOf(a.world);
    const auto onB = devicesOf(b.world);
    // Its member device (global ID) and the device of the account it is.
    ASSERT_EQ(onA.first.size(), 2) << onA.second.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(onB.first.size(), 2) << onB.second.join(QLatin1Char(' ')).toStdString();
    EXPECT_NE(onA.first[0], onB.first[0]);
    EXPECT_NE(onA.first[1], onB.first[1]);
    EXPECT_TRUE(onA.second.contains(onB.first[0])) << onA.second.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(onB.second.contains(onA.first[0])) << onB.second.join(QLatin1Char(' ')).toStdString();
}

// One home, two accounts taking turns: alice's Space on A, shared with bob
// on B; alice logs out (A ends), bob logs in on A started again and finds
// none of hers; he logs out, and alice, back on A started once more, has her
// Space listed and syncing: a new file of hers reaches B.
TEST_F(TwoProgramsOverApi, anotherAccountOnAHomeSeesNoneOfHersAndHerSpaceComesBack)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    const CSpaceServer server{QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(),
                              QStringLiteral("davuser"), QStringLiteral("dav-pass-1"), m_Stage.dav().root()};
    CProgram a;
    CProgram b;
    startPrograms(m_Stage, a, b);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QDir().mkpath(a.world.homeFile(QStringLiteral("Spaces"))));
    ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));
    for (const char* phase : {"homeAlice", "homeBob", "homeBack"}) {
        if (a.process->state() == QProcess::NotRunning) {
            a.process = m_Stage.launchProgram(a.world, a.port);
            ASSERT_NE(a.process, nullptr) << m_Stage.error().toStdString();
            ASSERT_TRUE(m_Stage.awaitProgram(a.world, a.process, a.port)) << m_Stage.error().toStdString();
        }
        const CWebGuiStage::CScriptRun run = runScript(QString::fromLatin1(phase), server, a, b);
        ASSERT_TRUE(run.finished) << phase << ": the driver did not end in time";
        ASSERT_EQ(run.exitCode, 0) << phase << "\nA: " << CWebGuiStage::complaints(a.world, a.process).toStdString()
                                   << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
        if (std::string(phase) != "homeBack") {
            // The logout ends A.
            ASSERT_TRUE(a.world.waitForEnd(a.process, 180000)) << phase << ": A did not end after the logout";
            EXPECT_EQ(a.process->exitCode(), 0) << a.world.output(a.process).right(20000).toStdString();
        }
    }
    shutDown({&a, &b});
}

// Three members, A alice's, B bob's and C carol's, on apache: bob's right to
// change files lowered while he copies files into his folder and raised
// again (every file of his reaches A and C once, whole); carol leaving and
// joining again into the folder she kept (one Space of the old name,
// nothing beside it, nothing doubled for the others); bob removed while
// his program runs and carol while hers is stopped: each is told, after
// the Space is gone and after C's start, where its files were kept.
// three_members_over_api.py is the three users, in three turns: C is
// stopped after the first and started again after the second.
TEST_F(TwoProgramsOverApi, threeMembersThroughALoweredRightALeaveAndTwoRemovals)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    const CSpaceServer server{QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(),
                              QStringLiteral("davuser"), QStringLiteral("dav-pass-1"), m_Stage.dav().root()};
    CProgram a;
    CProgram b;
    CProgram c;
    c.name = QStringLiteral("C");
    startPrograms(m_Stage, a, b);
    if (HasFatalFailure())
        return;
    c.process = m_Stage.launchProgram(c.world, c.port);
    ASSERT_NE(c.process, nullptr) << m_Stage.error().toStdString();
    ASSERT_TRUE(m_Stage.awaitProgram(c.world, c.process, c.port)) << m_Stage.error().toStdString();
    for (CProgram* program : {&a, &b, &c})
        ASSERT_TRUE(QDir().mkpath(program->world.homeFile(QStringLiteral("Spaces"))));
    const auto complaints = [&]() {
        return (QStringLiteral("\nA: ") + CWebGuiStage::complaints(a.world, a.process) + QStringLiteral("\nB: ") +
                CWebGuiStage::complaints(b.world, b.process) + QStringLiteral("\nC: ") +
                CWebGuiStage::complaints(c.world, c.process))
            .toStdString();
    };
    for (const char* turn : {"threeMembers", "threeRemoveStopped", "threeToldAfterStart"}) {
        if (std::string(turn) == "threeRemoveStopped") {
            shutDown({&c});
            if (HasFatalFailure())
                break;
        }
        if (std::string(turn) == "threeToldAfterStart") {
            c.process = m_Stage.launchProgram(c.world, c.port);
            ASSERT_NE(c.process, nullptr) << m_Stage.error().toStdString();
            ASSERT_TRUE(m_Stage.awaitProgram(c.world, c.process, c.port)) << m_Stage.error().toStdString();
        }
        QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
        const auto set = [&environment](const char* name, const QString& value) {
            environment.insert(QString::fromLatin1(name), value);
        };
        set("KL_FLOW", QString::fromLatin1(turn));
        int index = 0;
        for (const CProgram* program : {&a, &b, &c}) {
            const QString side = QStringLiteral("ABC").mid(index, 1);
            environment.insert(QStringLiteral("KL_%1_URL").arg(side),
                               QStringLiteral("http://127.0.0.1:%1").arg(program->port));
            environment.insert(QStringLiteral("KL_%1_SPACES").arg(side),
                               program->world.homeFile(QStringLiteral("Spaces")));
            ++index;
        }
        set("KL_A_USER", QStringLiteral("alice"));
        set("KL_B_USER", QStringLiteral("bob"));
        set("KL_C_USER", QStringLiteral("carol"));
        set("KL_PASSWORD", QString::fromLatin1(c_Password));
        set("KL_SERVER_TYPE", server.type);
        set("KL_SERVER_URL", server.url);
        set("KL_SERVER_USER", server.user);
        set("KL_SERVER_PASSWORD", server.password);
        set("KL_SERVER_ROOT", server.root);
        set("KL_REG_URL", m_Stage.registration().url(QString(), false).toString());
        const CWebGuiStage::CScriptRun run =
            CWebGuiStage::runScript(QStringLiteral(KL_THREE_MEMBERS_SCRIPT), environment, c_ScriptLimitMs);
        if (!run.finished || run.exitCode != 0) {
            ADD_FAILURE() << turn << ": the driver " << (run.finished ? "failed" : "did not end in time")
                          << complaints();
            break;
        }
    }
    shutDown({&a, &b, &c});
    // Which way bob's files went after the raise: refused by the log and
    // sent again, or held on B until then.
    const QString bLog = CKeldarineWorld::logText(b.world.dataFile(QStringLiteral("logs")));
    std::cout << "B kept " << bLog.count(QStringLiteral("refused by the log for want of rights; kept"))
              << " own changes the log refused and sent "
              << bLog.count(QStringLiteral("sending again own change refused before")) << " again" << std::endl;
}

// B downloads each of three new files the moment its stream announces it,
// while the bytes are still on their way to its folder: each download ends
// once the version is in B's Space folder or its offline archive, whichever
// comes first (an empty file only ever reaches the folder).
TEST_F(TwoProgramsOverApi, aDownloadAtTheAnnouncementEnds)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    runFlow(QStringLiteral("downloadOnArrival"),
            {QStringLiteral("WebDAV"), m_Stage.dav().url(QString(), false).toString(), QStringLiteral("davuser"),
             QStringLiteral("dav-pass-1"), m_Stage.dav().root()});
}

// Someone who tries alice's account on A with a wrong password is refused
// (error 21) while alice's session goes on; so is bob's login on A, which
// holds alice's data, in words that say what to do. Then A's device is
// removed at the registration service: A says so and asks for a login,
// which makes it a device again.
TEST_F(TwoProgramsOverApi, aWrongPasswordLeavesTheSessionAlone)
{
    runFlow(QStringLiteral("wrongPassword"), CSpaceServer());
}
