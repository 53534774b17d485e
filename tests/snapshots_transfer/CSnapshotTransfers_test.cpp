// Snapshots over real transfers, on the host stand-in (a klp Space) and on
// apache (a WebDAV Space): A makes a snapshot of a Space full of rows,
// stores, checks and packs it, announces it in the snapshot log and uploads
// the blob through the transfer-out task; B, a second process with its own
// home and database, joins the Space from that snapshot: it reads the
// snapshot log, downloads the blob through the downloader task, loads it and
// goes on in P_JOINING at the snapshot's position with A's rows, and its
// first read of the main log starts there. On a host server of protocol v3
// (a kl2 Space) B first checks the snapshot's position with one read of the
// main log; a server that answers it with "client recovery required"
// makes B withdraw the snapshot for every member and replay the log from its
// start. Every request goes to a server on 127.0.0.1.
#include "snapshots/CSnapshotWorld.h"

#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBSnapshot.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "support/TestHelperProcess.h"
#include "sync/CArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CLogPoller.h"
#include "transfer/CMultiGetLogTask.h"
#include "transfer/CMessageBuilder.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferOutTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

const QString kServerPassword = QStringLiteral("server secret");

bool plentyOfSpace(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

// Runs are performed on the test thread; requests to run again are
// recorded, never waited out.
template <class Task>
class CRun : public Task
{
public:
    explicit CRun(quint32 spaceID) : Task(spaceID) {}
    void attach(const QSharedPointer<CSpace>& space) { this->m_TaskSpace = space; }
    bool isRunnable(bool, bool) override { return true; }
    void schedule(quint64 ms) override { m_Scheduled.append(ms); }
    void run()
    {
        within([this] { this->performTask(); });
    }
    // One step of the task's work inside a run, as its run would take it.
    template <class Step>
    void within(Step step)
    {
        inTaskRun(this, [this, &step] {
            this->prepareTask();
            step();
        });
    }
    QList<quint64> m_Scheduled;
};

// The task that reads the logs of all Spaces on hosts of protocol v3, run
// for one Space on the test thread.
class CRunMultiGetLog : public CMultiGetLogTask
{
public:
    explicit CRunMultiGetLog(CSpaceManager* manager) : CMultiGetLogTask(manager) {}
    bool isRunnable(bool, bool) override { return true; }
    void schedule(quint64) override {}
    void scheduleAsap(bool) override {}
    void runFor(quint32 spaceID)
    {
        inTaskRun(this, [this, spaceID] { performForThese({spaceID}); });
    }
};

using CRunSnapshot = CRun<CSnapshotTask>;
using CRunTransferOut = CRun<CTransferOutTask>;
using CRunDownloader = CRun<CDownloaderTask>;

// The device's side of the services a Space's tasks need on this thread.
void prepareDevice(CSpace& space)
{
    space.setEnabled(true);
    space.setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    // The file system was scanned: a snapshot waits for that.
    space.setInitialScanned(true);
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
    CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
    CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
    CArchiveManager::instance()->onSettingsReset();
    CTransferManager::instance()->initialize();
}

// The frames of a log page (each: magic, checksum, length, id, data, end).
int framesIn(const QByteArray& page)
{
    int frames = 0;
    int at = 0;
    while (at + 46 <= page.size()) {
        if (page.mid(at, 4) != QByteArray::fromHex("fa01ab02"))
            return -1;
        const uchar* n = reinterpret_cast<const uchar*>(page.constData() + at + 6);
        const int length = int(n[0] | (n[1] << 8) | (n[2] << 16) | (quint32(n[3]) << 24));
        at += 42 + length + 4;
        ++frames;
    }
    return at == page.size() ? frames : -1;
}

// The clock the task reads, ahead of the system clock by what the test let
// pass: a snapshot waits 20 s after a read of the snapshot log, which the
// test skips instead of waiting.
std::atomic<qint64> s_ClockAhead{0};

qint64 testClock()
{
    return QDateTime::currentMSecsSinceEpoch() + s_ClockAhead.load();
}

int countOf(const QString& statement) { return CSnapshotWorld::count(statement); }

// The lines of a statement's rows, each row's columns joined by blanks.
QStringList rowsOf(const QString& table, const QString& statement)
{
    QStringList lines;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok || !query.execute())
        return {table + QStringLiteral(" <unreadable>")};
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns << query.value(i).toString();
        lines << table + QLatin1Char(' ') + columns.join(QLatin1Char(' '));
    }
    lines.sort();
    return lines;
}

// The Space's rows that a snapshot carries, by global ID or by what names
// them where a row has none (members by their address, activity by its
// content), one line each and sorted, so that two devices' databases
// compare line by line. Local row IDs and the flags a load marks its rows
// with are left out: they differ between devices.
QStringList spaceRows()
{
    QStringList lines;
    const struct
    {
        const char* table;
        const char* statement;
    } tables[] = {
        {"tbl_user", "SELECT a.UserRegName AS Name, u.UserRights AS Rights FROM tbl_user u "
                     "JOIN tbl_addressbook a ON a.ID = u.AddressID WHERE u.UserSpaceID = 3"},
        {"tbl_device", "SELECT d.DeviceGlobalID AS Device, a.UserRegName AS Name FROM tbl_device d "
                       "JOIN tbl_user u ON u.ID = d.DeviceUserID JOIN tbl_addressbook a ON a.ID = u.AddressID "
                       "WHERE u.UserSpaceID = 3 AND d.DeviceGlobalID <> 'DEVALIC2'"},
        {"tbl_file", "SELECT f.GlobalID AS File, f.Path AS Path, f.Name AS Name, f.Flags & 1 AS Folder, "
                     "v.GlobalID AS Current FROM tbl_file f LEFT JOIN tbl_version v ON v.ID = f.CurrentVersionID "
                     "WHERE f.SpaceID = 3"},
        {"tbl_version", "SELECT v.GlobalID AS Version, f.GlobalID AS File, v.VersionNo AS No, v.Size AS Size, "
                        "hex(v.Fingerprint) AS Print FROM tbl_version v JOIN tbl_file f ON f.ID = v.FileID "
                        "WHERE v.SpaceID = 3"},
        {"tbl_comment", "SELECT c.GlobalID AS Comment, v.GlobalID AS Version, c.Comment AS Text FROM tbl_comment c "
                        "JOIN tbl_version v ON v.ID = c.VersionID WHERE c.SpaceID = 3"},
        {"tbl_inbox", "SELECT GlobalID, Path, Flags & 1 AS Deleted FROM tbl_inbox WHERE SpaceID = 3"},
        {"tbl_spacemeta", "SELECT SpaceMetaName, SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = 3 AND Type = 1"},
        {"tbl_log", "SELECT l.Type AS Type, l.Date AS Date, l.Time AS Time, d.Detail AS Detail FROM tbl_log l "
                    "LEFT JOIN tbl_logdetail d ON d.ID = l.DetailID1 WHERE l.SpaceID = 3"},
        {"tbl_logmeta", "SELECT m.Type AS Type, m.Value AS Value, d.Detail AS Detail FROM tbl_logmeta m "
                        "JOIN tbl_log l ON l.ID = m.LogID LEFT JOIN tbl_logdetail d ON d.ID = l.DetailID1 "
                        "WHERE m.SpaceID = 3"},
    };
    for (const auto& t : tables)
        lines << rowsOf(QLatin1String(t.table), QLatin1String(t.statement));
    // A publication with its key and short URL path in the clear: the
    // secrets travel in the snapshot and are stored encrypted anew, with
    // the local data crypter.
    QStringList publications;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("SELECT v.GlobalID AS Version, p.PublishName AS Name, p.Key AS Key, p.ShortUrlPath AS Path "
                       "FROM tbl_publishedversion p JOIN tbl_version v ON v.ID = p.VersionID WHERE p.SpaceID = 3"),
        &ok);
    if (!ok || !query.execute())
        return lines << QStringLiteral("tbl_publishedversion <unreadable>");
    while (query.next()) {
        QByteArray key;
        QByteArray path;
        if (!CSpace::decryptDatabaseField(query.value(2).toByteArray(), key) ||
            !CSpace::decryptDatabaseField(query.value(3).toByteArray(), path))
            key = path = "<undecryptable>";
        publications << QStringLiteral("tbl_publishedversion %1 %2 %3 %4")
                            .arg(query.value(0).toString(), query.value(1).toString(), QString::fromUtf8(key),
                                 QString::fromUtf8(path));
    }
    publications.sort();
    return lines << publications;
}

} // namespace

// B: joins Space 3 from its snapshot. Arguments: the Space URL, its key and,
// for a Space on a host server of protocol v3, the host's URL. Prints the
// rows it ended with, "phase <n>", "own device <n>" (1 while its own
// device is still the local user's), "position <n>", then
// "snapshot <phase>" for each snapshot record.
KL_TEST_HELPER(joinFromSnapshot)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CTask::setTasksMayStart(true);
    CSnapshotWorld world({{QStringLiteral("Phase"), int(CSpace::P_JOINING_FROM_SNAPSHOT)},
                          {QStringLiteral("URL"), QString::fromUtf8(argv[1])},
                          {QStringLiteral("SpaceKey"), QString::fromUtf8(argv[2])},
                          {QStringLiteral("LogPageSize"), 100},
                          {QStringLiteral("LogPosition"), QString()}});
    if (!world.isValid())
        return 3;
    if (argc > 3 && !world.spaces().addHost(1, QString::fromUtf8(argv[3]), QStringLiteral("3.7.5")))
        return 3;
    // A joiner knows nothing of the Space's rows but its own member row:
    // alice on a second device, one the snapshot does not name.
    for (const char* statement : {"DELETE FROM tbl_device WHERE ID <> 20", "DELETE FROM tbl_user WHERE ID <> 10",
                                  "UPDATE tbl_device SET DeviceGlobalID = 'DEVALIC2' WHERE ID = 20"})
        CTestSpaces::exec(QString::fromLatin1(statement));
    world.spaces().reload();
    const QSharedPointer<CSpace> space = world.spaces().space(CSnapshotWorld::kSpaceID);
    if (!space)
        return 4;
    prepareDevice(*space);
    std::unique_ptr<CRunSnapshot> snapshots(CTask::create<CRunSnapshot>(CSnapshotWorld::kSpaceID));
    std::unique_ptr<CRunDownloader> downloader(CTask::create<CRunDownloader>(CSnapshotWorld::kSpaceID));
    std::unique_ptr<CRunTransferOut> transferOut(CTask::create<CRunTransferOut>(CSnapshotWorld::kSpaceID));
    snapshots->attach(space);
    downloader->attach(space);
    transferOut->attach(space);
    // Snapshot log, record, download queued; download; load.
    for (int round = 0; round < 6 && space->getPhase() == CSpace::P_JOINING_FROM_SNAPSHOT; ++round) {
        snapshots->run();
        downloader->run();
    }
    for (const QString& line : spaceRows())
        std::printf("%s\n", qPrintable(line));
    std::printf("phase %d\n", int(space->getPhase()));
    // The joiner's own device stays the local user's, whatever was loaded.
    std::printf("own device %d\n",
                CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_device d JOIN tbl_space s ON s.ID = 3 "
                                                     "WHERE d.ID = s.LocalDevice AND d.DeviceUserID = s.LocalUser AND "
                                                     "d.DeviceGlobalID = 'DEVALIC2'")));
    // The main-log position the phase ended with, as a number: the start of
    // the log reads the same whether its text is empty or "0_0".
    const QString stored =
        CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = 3")).toString();
    const auto parsed = space->getLogPosition(stored);
    std::printf("position %lld\n", parsed ? static_cast<long long>(parsed->getContinuousLogPosition()) : -1LL);
    // What the snapshot steps queued (a withdrawal: the blob's deletion and
    // the delete event) goes out; then the Space reads its main log on.
    for (int i = 0; i < 4 && CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")) > 0; ++i)
        transferOut->run();
    // Its main log is read by the log poller, or on a host of protocol v3
    // by the task that reads all Spaces of a host at once.
    if (space->getPhase() == CSpace::P_JOINING && space->useZODa3()) {
        std::unique_ptr<CRunMultiGetLog> logs(CTask::create<CRunMultiGetLog>(CSpaceManager::instance()));
        logs->runFor(CSnapshotWorld::kSpaceID);
    } else if (space->getPhase() == CSpace::P_JOINING) {
        CLogPoller poller(space, snapshots.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        if (!poller.process(1))
            std::fprintf(stderr, "main log: %s\n", qPrintable(poller.m_LastResult.toString()));
    }
    for (const CDBSnapshot& record : CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID))
        std::printf("snapshot %d\n", int(record.getPhase()));
    for (CTask* task : std::initializer_list<CTask*>{snapshots.get(), downloader.get(), transferOut.get()})
        CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task);
    transferOut.reset();
    downloader.reset();
    snapshots.reset();
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
    return 0;
}

// The servers a Space lives on: the host stand-in with a klp Space (the
// older protocol only), apache with a WebDAV Space, and the host stand-in
// with a kl2 Space at server version 3.7.5 (protocol v3 for the logs).
enum class Server { HostStandIn, Apache, HostProtocolV3 };

std::string serverName(const ::testing::TestParamInfo<Server>& info)
{
    switch (info.param) {
    case Server::HostStandIn:
        return "HostStandIn";
    case Server::Apache:
        return "Apache";
    case Server::HostProtocolV3:
        break;
    }
    return "HostProtocolV3";
}

// What B printed.
struct CJoiner
{
    QStringList rows;
    QStringList snapshots;
    QString phase;
    QString position;
    QString ownDevice;
    QString errors;
};

class SnapshotTransfers : public ::testing::TestWithParam<Server>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Server::Apache && !CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed";
        CTask::setTasksMayStart(true);
        s_ClockAhead = 0;
        CDBAPI::setClock(testClock);
        m_Key = QStringLiteral("c3BhY2Uta2V5LW9mLXRoZS10ZXN0cy0zMi1ieXRlcyE=");
        m_World.reset(new CSnapshotWorld({{QStringLiteral("SpaceKey"), m_Key}}));
        ASSERT_TRUE(m_World->isValid());

        // The Space is made on the server through the facade, or (kl2) by
        // the stand-in as the hosting service would.
        CTransferUrl serverUrl;
        if (GetParam() == Server::HostStandIn) {
            CHostStandIn::COptions options;
            options.klpPassword = kServerPassword;
            ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
            serverUrl.setEncodedUrl(
                QStringLiteral("klp://:server%20secret@127.0.0.1:%1/base").arg(m_Host.port()).toUtf8());
        } else if (GetParam() == Server::Apache) {
            ASSERT_TRUE(m_Dav.start("member", "s3cr3t")) << m_Dav.error().toStdString();
            serverUrl = CTransferUrl(m_Dav.url(), CTransferUrl::eDAV);
        }
        if (GetParam() == Server::HostProtocolV3) {
            ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
            // The test's clock runs ahead of the stand-in's by what it skips.
            m_Host.control("POST", QStringLiteral("config"), QJsonObject{{"tolerance", 3600}});
            const QString password = QStringLiteral("0123456789abcdef0123456789abcdef");
            ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), password));
            m_HostUrl = QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port());
            m_Url = QStringLiteral("kl2://42:%1@127.0.0.1:%2/base").arg(password).arg(m_Host.port());
            ASSERT_TRUE(m_World->spaces().addHost(1, m_HostUrl, QStringLiteral("3.7.5")));
        } else {
            CTransferUrl spaceUrl;
            std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
            ASSERT_TRUE(runner->createSpace(1, serverUrl, {}, 0, QString(), QStringLiteral("Snapshots"), 0, QString(),
                                            QStringLiteral("alice"), QString(), QString(), 0, false, spaceUrl))
                << runner->m_Result.toString().toStdString();
            m_Url = spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
        }
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_space SET URL = ?, LogPageSize = 100, LogPosition = '' WHERE ID = 3"),
            {CTestSpaces::encrypted(m_Url)}));
        fillSpace();
        // Forced, as after a member asked for one.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = Phase | ? WHERE ID = 3"),
                                      {int(CSpace::PF_ForceCreateSnapshot) << 16}));
        m_World->spaces().reload();
        m_Space = m_World->spaces().space(CSnapshotWorld::kSpaceID);
        ASSERT_TRUE(m_Space);
        ASSERT_TRUE(m_Space->hasToForceSnapshot());
        ASSERT_EQ(m_Space->isZODa3Compatible(), GetParam() == Server::HostProtocolV3);
        prepareDevice(*m_Space);

        m_Snapshots.reset(CTask::create<CRunSnapshot>(CSnapshotWorld::kSpaceID));
        m_Snapshots->attach(m_Space);
        m_TransferOut.reset(CTask::create<CRunTransferOut>(CSnapshotWorld::kSpaceID));
        m_TransferOut->attach(m_Space);
        shareFolders();

        // The size estimate reads the database file where the settings place it.
        const QString databaseFile = CSettings::instance()->DBDataBaseName();
        QDir().mkpath(QFileInfo(databaseFile).absolutePath());
        ASSERT_TRUE(QFile::copy(m_World->spaces().database().fileName(), databaseFile));
    }
    void TearDown() override
    {
        for (CTask* task : {static_cast<CTask*>(m_Snapshots.get()), static_cast<CTask*>(m_TransferOut.get())})
            if (task)
                CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task);
        m_TransferOut.reset();
        m_Snapshots.reset();
        m_Space.reset();
        m_World.reset();
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        CDBAPI::setClock(nullptr);
    }

    // Every kind of row a snapshot carries: members with and without
    // devices (the world's), folders, files with versions, comments, a
    // publication with its key, a live and a deleted inbox, Global metadata
    // and activity with its detail and meta.
    void fillSpace()
    {
        CSnapshotWorld& w = *m_World;
        ASSERT_TRUE(w.addFolder(QStringLiteral("/"), QStringLiteral("Docs")));
        ASSERT_TRUE(w.addFolder(QStringLiteral("/Docs/"), QStringLiteral("Old")));
        const quint32 a = w.addFile(QStringLiteral("/Docs/"), QStringLiteral("a.txt"));
        const quint32 b = w.addFile(QStringLiteral("/Docs/Old/"), QStringLiteral("b.txt"));
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(w.addVersion(a, 1, false));
        const quint32 a2 = w.addVersion(a, 2);
        const quint32 b1 = w.addVersion(b, 1);
        ASSERT_TRUE(a2 && b1);
        ASSERT_TRUE(w.addComment(a, a2));
        ASSERT_TRUE(w.addPublication(b, b1, QStringLiteral("publication key"), QStringLiteral("short")));
        ASSERT_TRUE(w.addInbox(QStringLiteral("/Docs/"), false));
        ASSERT_TRUE(w.addInbox(QStringLiteral("/Gone/"), true));
        ASSERT_TRUE(w.addGlobalMeta(3));
        ASSERT_TRUE(w.addLog(1, QStringLiteral("shared a.txt")));
        ASSERT_TRUE(w.addLog(1, QStringLiteral("commented a.txt")));
    }

    // The Space's history before the snapshot: the events that made its two
    // folders, each in a message of its own, sent and read back, so that
    // the snapshot lies after two messages of the main log and not at its
    // start.
    void shareFolders()
    {
        const QString positionBefore = m_Space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE)->toString();
        for (const auto& folder : {std::make_pair("/", "Docs"), std::make_pair("/Docs/", "Old")}) {
            CEvent event(CEventType::ET_CreateDirectory);
            event.m_Header.initHeader(CSnapshotWorld::kSpaceID);
            // Old enough to be sent at once.
            event.setEventTimeStamp(QDateTime::currentDateTimeUtc().addSecs(-10));
            event.m_CreateDirectoryEvent.setPath(QString::fromLatin1(folder.first));
            event.m_CreateDirectoryEvent.setName(QString::fromLatin1(folder.second));
            ASSERT_TRUE(CSpaceManager::instance()->insertEventOut(m_Space.data(), event));
            CMessageBuilder builder(m_Space.data(), m_Snapshots.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
            ASSERT_TRUE(builder.shouldPrepareTransfer());
            bool more = false;
            ASSERT_TRUE(builder.process(more));
            uploadAll();
            ASSERT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")), 0);
        }
        CLogPoller poller(m_Space, m_Snapshots.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        ASSERT_TRUE(poller.process(-1)) << poller.m_LastResult.toString().toStdString();
        // The synchroniser takes the device's own events back as done: the
        // folders are there already.
        CDBAPI db;
        CDBQuery incoming = db.getAllEventInAsc(CSnapshotWorld::kSpaceID, CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                                CDBGlobal::LIMIT_1000);
        QList<unsigned int> read;
        while (incoming.next())
            read << incoming.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        ASSERT_EQ(read.size(), 2);
        ASSERT_TRUE(db.deleteEventIn(read));
        const auto position = m_Space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        ASSERT_TRUE(position);
        ASSERT_GT(position->getContinuousLogPosition(), 0) << positionBefore.toStdString();
    }

    // Runs the snapshot task until the record reaches the phase (at most
    // a few runs); the phase it reached.
    CSnapshot::Phase snapshotUntil(CSnapshot::Phase wanted)
    {
        CSnapshot::Phase phase = CSnapshot::Phase(-1);
        for (int i = 0; i < 4; ++i) {
            m_Snapshots->run();
            const QList<CDBSnapshot> records = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID);
            if (records.size() == 1)
                phase = records.first().getPhase();
            if (phase == wanted)
                break;
            s_ClockAhead += 20000;
        }
        return phase;
    }
    void uploadAll()
    {
        for (int i = 0; i < 4 && countOf(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")) > 0; ++i)
            m_TransferOut->run();
    }
    // A makes, uploads and announces its snapshot; its record.
    CDBSnapshot publishSnapshot()
    {
        CLogCapture log;
        EXPECT_EQ(snapshotUntil(CSnapshot::Uploading), CSnapshot::Uploading)
            << log.messages().join('\n').toStdString();
        // The flag goes with the record's transaction.
        EXPECT_FALSE(m_Space->hasToForceSnapshot());
        const int spaceFlags = countOf(QStringLiteral("SELECT Phase >> 16 FROM tbl_space WHERE ID = 3"));
        EXPECT_EQ(spaceFlags & CSpace::PF_ForceCreateSnapshot, 0);
        uploadAll();
        EXPECT_EQ(countOf(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")), 0)
            << log.messages().join('\n').toStdString();
        // Reading its own announcement back completes the record.
        EXPECT_EQ(snapshotUntil(CSnapshot::Uploaded_And_Synced), CSnapshot::Uploaded_And_Synced)
            << log.messages().join('\n').toStdString();
        return CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).value(0);
    }

    // B joins in a second process.
    CJoiner join()
    {
        CJoiner joiner;
        QStringList arguments{m_Url, m_Key};
        if (!m_HostUrl.isEmpty())
            arguments << m_HostUrl;
        QProcess b;
        startTestHelper(b, QStringLiteral("joinFromSnapshot"), arguments);
        if (!b.waitForFinished(180000)) {
            ADD_FAILURE() << "watchdog: the joiner did not end";
            return joiner;
        }
        joiner.errors = QString::fromUtf8(b.readAllStandardError());
        EXPECT_EQ(b.exitCode(), 0) << joiner.errors.toStdString();
        for (const QString& line : QString::fromUtf8(b.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("snapshot ")))
                joiner.snapshots << line;
            else if (line.startsWith(QLatin1String("phase ")))
                joiner.phase = line;
            else if (line.startsWith(QLatin1String("position ")))
                joiner.position = line;
            else if (line.startsWith(QLatin1String("own device ")))
                joiner.ownDevice = line;
            else
                joiner.rows << line;
        }
        return joiner;
    }

    // The requests for the main log a server saw from the mark on: each
    // one's path with where it starts reading ("<path> <range or Seek-Pos>"; for
    // protocol v3 the path up to the position); the mark is the number of
    // requests seen before.
    int markRequests()
    {
        if (GetParam() == Server::Apache) {
            m_Dav.markLog();
            return 0;
        }
        return m_Host.requestLog().size();
    }
    QStringList mainLogRequests(int mark) const
    {
        QStringList reads;
        if (GetParam() == Server::Apache) {
            for (const CApacheDav::CRequest& request : m_Dav.requests())
                if (request.method == "GET" && request.path.contains(QLatin1String("/log/")))
                    reads << request.path + QLatin1Char(' ') + QString::fromLatin1(request.headers.value("Range"));
            return reads;
        }
        const QList<QJsonObject> lines = m_Host.requestLog();
        for (int i = mark; i < lines.size(); ++i) {
            const QString path = lines.at(i).value(QStringLiteral("path")).toString();
            if (!path.contains(QLatin1String("/protolog")))
                continue;
            const QJsonObject headers = lines.at(i).value(QStringLiteral("headers")).toObject();
            // Where a read of the older protocol starts in the page.
            QString seek;
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (it.key().compare(QLatin1String("Seek-Pos"), Qt::CaseInsensitive) == 0)
                    seek = it.value().toString();
            if (path.contains(QLatin1String("/getlog/")))
                reads << path.section(QLatin1String("/mmod~"), 0, 0) + QLatin1Char('/');
            else
                reads << path + QLatin1Char(' ') + seek;
        }
        return reads;
    }
    // The pattern of the request that reads the main log at a position.
    QRegularExpression mainLogRequestAt(const QString& position) const
    {
        CTransferUrl url;
        url.setEncodedUrl(m_Url.toUtf8());
        const auto parsed = m_Space->getLogPosition(position);
        if (!parsed)
            return QRegularExpression(QStringLiteral("<no position>"));
        const qint64 at = parsed->getContinuousLogPosition();
        QString pattern;
        switch (GetParam()) {
        case Server::Apache:
            // Message n of page p: "log/<p>L/<n>M".
            pattern = QRegularExpression::escape(
                QStringLiteral("%1log/%2L/%3M ").arg(url.getPath().toString()).arg(at / 100).arg(at % 100));
            break;
        case Server::HostStandIn:
            // Page and offset: "protolog/<page>.log", "Seek-Pos: <offset>".
            pattern = QRegularExpression::escape(
                QStringLiteral("/base/%1/protolog/%2.log %3")
                    .arg(url.getUserName(), position.section('_', 0, 0), position.section('_', 1, 1)));
            break;
        case Server::HostProtocolV3:
            pattern = QStringLiteral("/base/getlog/protolog/spid~42/rid~[0-9]+/lpos~%1/")
                          .arg(QRegularExpression::escape(position));
            break;
        }
        return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'),
                                  QRegularExpression::DontCaptureOption);
    }

    // The Space's folder of blobs on the server.
    QString serverDataFolder() const
    {
        CTransferUrl url;
        url.setEncodedUrl(m_Url.toUtf8());
        if (GetParam() != Server::Apache)
            return m_Host.stateDir() + QStringLiteral("/spaces/") +
                   QString::fromLatin1(url.getUserName().toUtf8().toHex()) + QStringLiteral("/data");
        return davSpaceFolder() + QStringLiteral("data");
    }
    // "/dav/<Space>/" on apache is root()/<Space>/ on disk.
    QString davSpaceFolder() const
    {
        CTransferUrl url;
        url.setEncodedUrl(m_Url.toUtf8());
        return m_Dav.root() + QLatin1Char('/') + url.getPath().toString().mid(5);
    }
    // The messages in the Space's snapshot log on the server.
    int snapshotLogMessages() const
    {
        if (GetParam() != Server::Apache) {
            CTransferUrl url;
            url.setEncodedUrl(m_Url.toUtf8());
            const CStandInProcess::CReply page =
                m_Host.request("GET", "/_standin/log/" + url.getUserName().toUtf8() + "/snapshot/last.log");
            return page.status == 200 ? framesIn(page.body) : -1;
        }
        // Taken slots "<n>M" of every page of the snapshot log.
        int messages = 0;
        const QRegularExpression slot(QStringLiteral("^[0-9]+M$"));
        QDirIterator pages(davSpaceFolder() + QStringLiteral("snapshot"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (pages.hasNext()) {
            for (const QString& name : QDir(pages.next()).entryList(QDir::Files))
                messages += slot.match(name).hasMatch() ? 1 : 0;
        }
        return messages;
    }

    CHostStandIn m_Host;
    CApacheDav m_Dav;
    std::unique_ptr<CSnapshotWorld> m_World;
    QString m_Url;
    QString m_HostUrl;
    QString m_Key;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CRunSnapshot> m_Snapshots;
    std::unique_ptr<CRunTransferOut> m_TransferOut;
};

TEST_P(SnapshotTransfers, aSnapshotIsUploadedAnnouncedAndLoadedByAJoiner)
{
    const CDBSnapshot record = publishSnapshot();
    ASSERT_EQ(record.getPhase(), CSnapshot::Uploaded_And_Synced);

    // On the server: the blob under data/, one message in the snapshot log.
    EXPECT_EQ(QDir(serverDataFolder()).entryList(QDir::Files).size(), 1) << serverDataFolder().toStdString();
    EXPECT_EQ(snapshotLogMessages(), 1);

    const int mark = markRequests();
    const CJoiner b = join();
    EXPECT_EQ(b.phase, QStringLiteral("phase %1").arg(int(CSpace::P_JOINING))) << b.errors.toStdString();
    const auto snapshotPosition = m_Space->getLogPosition(record.getSpaceLogPosition());
    ASSERT_TRUE(snapshotPosition);
    ASSERT_GT(snapshotPosition->getContinuousLogPosition(), 0);
    EXPECT_EQ(b.position, QStringLiteral("position %1").arg(snapshotPosition->getContinuousLogPosition()))
        << record.getSpaceLogPosition().toStdString() << "\n" << b.errors.toStdString();
    EXPECT_EQ(b.snapshots, QStringList{QStringLiteral("snapshot %1").arg(int(CSnapshot::Synced))});
    EXPECT_EQ(b.ownDevice, QStringLiteral("own device 1"));
    // B reads the main log on from the snapshot's position, not from its
    // start.
    const QStringList reads = mainLogRequests(mark);
    EXPECT_TRUE(mainLogRequestAt(record.getSpaceLogPosition()).match(reads.value(0)).hasMatch())
        << reads.join('\n').toStdString() << "\nwanted: "
        << mainLogRequestAt(record.getSpaceLogPosition()).pattern().toStdString();
    // Every kind of row came over, each once.
    const QStringList rowsOfA = spaceRows();
    EXPECT_EQ(rowsOfA.size(), 23) << rowsOfA.join(QLatin1Char('\n')).toStdString();
    // The secrets are among what is compared, and the deleted inbox stays
    // deleted.
    const QRegularExpression publication(QStringLiteral("^tbl_publishedversion \\S+ pub publication key short$"));
    EXPECT_EQ(rowsOfA.filter(publication).size(), 1) << rowsOfA.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rowsOfA.filter(QRegularExpression(QStringLiteral("^tbl_inbox \\S+ /Gone/ 1$"))).size(), 1);
    EXPECT_EQ(b.rows, rowsOfA) << b.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(On, SnapshotTransfers,
                         ::testing::Values(Server::HostStandIn, Server::Apache, Server::HostProtocolV3), serverName);

// On a host server of protocol v3, B checks the snapshot's position with one
// read of the main log before it loads anything.
class SnapshotWithdrawal : public SnapshotTransfers
{
};

TEST_P(SnapshotWithdrawal, aPositionTheServerNoLongerServesWithdrawsTheSnapshotForEveryMember)
{
    const CDBSnapshot record = publishSnapshot();
    ASSERT_EQ(record.getPhase(), CSnapshot::Uploaded_And_Synced);
    // The server asks for client recovery at that position.
    m_Host.control("POST", QStringLiteral("faults"),
                   QJsonObject{{"rules", QJsonArray{QJsonObject{{"path", "/getlog/protolog/"},
                                                                {"action", "entry_error"},
                                                                {"err", -25018},
                                                                {"count", 1}}}}});
    const int mark = markRequests();
    const CJoiner b = join();
    // B checked the snapshot's position with one read of the main log;
    // its next read starts at the start of the log.
    const QStringList reads = mainLogRequests(mark);
    EXPECT_EQ(reads.size(), 2) << reads.join('\n').toStdString();
    EXPECT_TRUE(mainLogRequestAt(record.getSpaceLogPosition()).match(reads.value(0)).hasMatch())
        << reads.join('\n').toStdString();
    EXPECT_TRUE(mainLogRequestAt(QStringLiteral("0_0")).match(reads.value(1)).hasMatch())
        << reads.join('\n').toStdString();
    const QJsonArray rules = m_Host.control("GET", QStringLiteral("faults")).value(QStringLiteral("faults")).toArray();
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(rules.first().toObject().value(QStringLiteral("fired")).toInt(), 1);

    // B withdrew the snapshot and replays the log from its start, with
    // nothing of the snapshot loaded.
    EXPECT_EQ(b.phase, QStringLiteral("phase %1").arg(int(CSpace::P_JOINING))) << b.errors.toStdString();
    EXPECT_EQ(b.position, QStringLiteral("position 0")) << b.errors.toStdString();
    EXPECT_EQ(b.snapshots, QStringList{QStringLiteral("snapshot %1").arg(int(CSnapshot::Deleting))});
    EXPECT_FALSE(b.rows.join('\n').contains(QLatin1String("tbl_file"))) << b.rows.join('\n').toStdString();
    EXPECT_FALSE(b.rows.join('\n').contains(QLatin1String("tbl_log "))) << b.rows.join('\n').toStdString();
    // The blob is gone from the server; the delete event follows the
    // create event in the snapshot log.
    EXPECT_EQ(QDir(serverDataFolder()).entryList(QDir::Files).size(), 0) << serverDataFolder().toStdString();
    EXPECT_EQ(snapshotLogMessages(), 2);

    // A learns of it with its next read of the snapshot log.
    bool read = false;
    m_Snapshots->within([&] { read = m_Snapshots->readAndProcessSnapshotLog(); });
    EXPECT_TRUE(read);
    const QList<CDBSnapshot> records = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().getPhase(), CSnapshot::Deleted);
}

INSTANTIATE_TEST_SUITE_P(On, SnapshotWithdrawal, ::testing::Values(Server::HostProtocolV3), serverName);
