// Snapshots over real transfers, on the host stand-in (a klp Space) and on
// apache (a WebDAV Space): A makes a snapshot of a Space full of rows,
// stores, checks and packs it, announces it in the snapshot log and uploads
// the blob through the transfer-out task; B, a second process with its own
// home and database, joins the Space from that snapshot: it reads the
// snapshot log, downloads the blob through the downloader task, loads it and
// goes on in P_JOINING at the snapshot's position with A's rows. Every
// request goes to a server on 127.0.0.1.
#include "snapshots/CSnapshotWorld.h"

#include "core/CNetworkState.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBSnapshot.h"
#include "kernel/CSettings.h"
#include "snapshots/CSnapshotTask.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"
#include "sync/CArchiveManager.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferOutTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
        this->lockTask();
        this->enterPerform();
        this->unlockTask();
        this->prepareTask();
        this->performTask();
        this->lockTask();
        this->exitPerform();
        CPerformHold hold = this->takePerformHold();
        this->unlockTask();
        hold.reset();
    }
    QList<quint64> m_Scheduled;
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

// The rows a joiner must end with, by global ID or name, one line each.
QStringList spaceRows()
{
    QStringList lines;
    const struct
    {
        const char* table;
        const char* key;
        const char* space;
    } tables[] = {{"tbl_file", "GlobalID", "SpaceID"},
                  {"tbl_version", "GlobalID", "SpaceID"},
                  {"tbl_comment", "GlobalID", "SpaceID"},
                  {"tbl_inbox", "GlobalID", "SpaceID"},
                  {"tbl_spacemeta", "SpaceMetaName", "SpaceID"},
                  {"tbl_publishedversion", "PublishName", "SpaceID"}};
    for (const auto& t : tables) {
        bool ok = false;
        CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 3 ORDER BY %1")
                                                  .arg(QLatin1String(t.key), QLatin1String(t.table),
                                                       QLatin1String(t.space)),
                                              &ok);
        if (!ok || !query.execute()) {
            lines << QStringLiteral("%1 <unreadable>").arg(QLatin1String(t.table));
            continue;
        }
        while (query.next())
            lines << QStringLiteral("%1 %2").arg(QLatin1String(t.table), query.value(0).toString());
    }
    lines << QStringLiteral("tbl_log %1")
                 .arg(countOf(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 3")));
    return lines;
}

} // namespace

// B: joins Space 3 from its snapshot. Arguments: the Space URL, its key.
// Prints the rows it ended with, then "phase <n>", then "position <n>".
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
    // A joiner knows nothing of the Space's rows but its own member row.
    for (const char* statement : {"DELETE FROM tbl_device WHERE ID <> 20", "DELETE FROM tbl_user WHERE ID <> 10"})
        CTestSpaces::exec(QString::fromLatin1(statement));
    world.spaces().reload();
    const QSharedPointer<CSpace> space = world.spaces().space(CSnapshotWorld::kSpaceID);
    if (!space)
        return 4;
    prepareDevice(*space);
    std::unique_ptr<CRunSnapshot> snapshots(CTask::create<CRunSnapshot>(CSnapshotWorld::kSpaceID));
    std::unique_ptr<CRunDownloader> downloader(CTask::create<CRunDownloader>(CSnapshotWorld::kSpaceID));
    snapshots->attach(space);
    downloader->attach(space);
    // Snapshot log, record, download queued; download; load.
    for (int round = 0; round < 6 && space->getPhase() == CSpace::P_JOINING_FROM_SNAPSHOT; ++round) {
        snapshots->run();
        downloader->run();
    }
    for (const QString& line : spaceRows())
        std::printf("%s\n", qPrintable(line));
    std::printf("phase %d\n", int(space->getPhase()));
    // The main-log position as a number: the start of the log reads the
    // same whether its text is empty or "0_0".
    const QString stored =
        CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = 3")).toString();
    const auto parsed = space->getLogPosition(stored);
    std::printf("position %lld\n", parsed ? static_cast<long long>(parsed->getContinuousLogPosition()) : -1LL);
    CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(snapshots.get());
    CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(downloader.get());
    downloader.reset();
    snapshots.reset();
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
    return 0;
}

// The two kinds of server a Space lives on.
enum class Server { HostStandIn, Apache };

std::string serverName(const ::testing::TestParamInfo<Server>& info)
{
    return info.param == Server::HostStandIn ? "HostStandIn" : "Apache";
}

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

        // The Space is made on the server through the facade.
        CTransferUrl serverUrl;
        if (GetParam() == Server::HostStandIn) {
            CHostStandIn::COptions options;
            options.klpPassword = kServerPassword;
            ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
            serverUrl.setEncodedUrl(
                QStringLiteral("klp://:server%20secret@127.0.0.1:%1/base").arg(m_Host.port()).toUtf8());
        } else {
            ASSERT_TRUE(m_Dav.start("member", "s3cr3t")) << m_Dav.error().toStdString();
            serverUrl = CTransferUrl(m_Dav.url(), CTransferUrl::eDAV);
        }
        CTransferUrl spaceUrl;
        {
            std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
            ASSERT_TRUE(runner->createSpace(1, serverUrl, {}, 0, QString(), QStringLiteral("Snapshots"), 0, QString(),
                                            QStringLiteral("alice"), QString(), QString(), 0, false, spaceUrl))
                << runner->m_Result.toString().toStdString();
        }
        m_Url = spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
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
        prepareDevice(*m_Space);
        // The size estimate reads the database file where the settings place it.
        const QString databaseFile = CSettings::instance()->DBDataBaseName();
        QDir().mkpath(QFileInfo(databaseFile).absolutePath());
        ASSERT_TRUE(QFile::copy(m_World->spaces().database().fileName(), databaseFile));

        m_Snapshots.reset(CTask::create<CRunSnapshot>(CSnapshotWorld::kSpaceID));
        m_Snapshots->attach(m_Space);
        m_TransferOut.reset(CTask::create<CRunTransferOut>(CSnapshotWorld::kSpaceID));
        m_TransferOut->attach(m_Space);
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

    // Folders, files with versions, comments, a publication with its key,
    // an inbox, Global metadata and activity.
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
        ASSERT_TRUE(w.addGlobalMeta(3));
        ASSERT_TRUE(w.addLog(1, QStringLiteral("shared a.txt")));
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

    // The Space's folder of blobs on the server.
    QString serverDataFolder() const
    {
        CTransferUrl url;
        url.setEncodedUrl(m_Url.toUtf8());
        if (GetParam() == Server::HostStandIn)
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
        if (GetParam() == Server::HostStandIn) {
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
    QString m_Key;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CRunSnapshot> m_Snapshots;
    std::unique_ptr<CRunTransferOut> m_TransferOut;
};

TEST_P(SnapshotTransfers, aSnapshotIsUploadedAnnouncedAndLoadedByAJoiner)
{
    CLogCapture log;
    EXPECT_EQ(snapshotUntil(CSnapshot::Uploading), CSnapshot::Uploading) << log.messages().join('\n').toStdString();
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
    const CDBSnapshot record = CDBSnapshot::getEntriesBySpaceID(CSnapshotWorld::kSpaceID).value(0);

    // On the server: the blob under data/, one message in the snapshot log.
    EXPECT_EQ(QDir(serverDataFolder()).entryList(QDir::Files).size(), 1) << serverDataFolder().toStdString();
    EXPECT_EQ(snapshotLogMessages(), 1);

    // B joins in a second process.
    QProcess b;
    startTestHelper(b, QStringLiteral("joinFromSnapshot"), {m_Url, m_Key});
    ASSERT_TRUE(b.waitForFinished(180000)) << "watchdog: the joiner did not end";
    const QByteArray errors = b.readAllStandardError();
    ASSERT_EQ(b.exitCode(), 0) << errors.toStdString();
    QStringList lines = QString::fromUtf8(b.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << errors.toStdString();
    const QString position = lines.takeLast();
    const QString phase = lines.takeLast();
    EXPECT_EQ(phase, QStringLiteral("phase %1").arg(int(CSpace::P_JOINING))) << errors.toStdString();
    const auto snapshotPosition = m_Space->getLogPosition(record.getSpaceLogPosition());
    ASSERT_TRUE(snapshotPosition);
    EXPECT_EQ(position, QStringLiteral("position %1").arg(snapshotPosition->getContinuousLogPosition()))
        << record.getSpaceLogPosition().toStdString() << "\n" << errors.toStdString();
    // Every kind of row came over, each once.
    const QStringList rowsOfA = spaceRows();
    EXPECT_EQ(rowsOfA.size(), 14) << rowsOfA.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines, rowsOfA);
}

INSTANTIATE_TEST_SUITE_P(On, SnapshotTransfers, ::testing::Values(Server::HostStandIn, Server::Apache), serverName);
