// Many threads on the queues of 20 Spaces at once: task threads take
// entries, report progress and end them in every way, while others pause,
// resume, delay, cancel and stop. Afterwards the manager's invariants hold,
// no entry was ever held by two takers, and memory agrees with the rows.
// Runs in a child process under a watchdog; scripts/tsan.sh runs it under
// ThreadSanitizer as well.
#include "CTransferQueueWorld.h"

#include "core/CSpace.h"
#include "support/TestHelperProcess.h"
#include "transfer/CHostTransfer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr int kWatchdogMs = 120000;
constexpr unsigned int kFirstSpace = 10;
constexpr unsigned int kSpaces = 20;
constexpr unsigned int kTaskThreads = 4;
constexpr int kRounds = 400;

QByteArray idOf(unsigned int spaceID, int n, char kind)
{
    return (QByteArray(1, kind) + QByteArray::number(spaceID * 1000 + n)).leftJustified(32, 'x');
}

// Who holds which entry now; a second taker is a failure.
class CHolders
{
public:
    bool take(unsigned int spaceID, const QByteArray& key)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Held.insert(std::make_pair(spaceID, key)).second) {
            ++m_Doubles;
            return false;
        }
        return true;
    }
    void release(unsigned int spaceID, const QByteArray& key)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Held.erase(std::make_pair(spaceID, key));
    }
    int doubles() const { return m_Doubles.load(); }

private:
    std::mutex m_Mutex;
    std::set<std::pair<unsigned int, QByteArray>> m_Held;
    std::atomic<int> m_Doubles{0};
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Takes uploads of any Space, so that several takers compete for one
// queue, and downloads as the downloader of its share of the Spaces only: a
// download is named by its resource, which a cancel and a new request may
// give to a new entry while the old one's taker still reports on it; in the
// program one downloader per Space excludes that.
void taskThread(CTransferManager& manager, CHolders& holders, unsigned int share, unsigned int seed)
{
    std::mt19937 random(seed);
    for (int round = 0; round < kRounds; ++round) {
        const bool uploads = random() % 2;
        const unsigned int spaceID = uploads ? kFirstSpace + random() % kSpaces
                                             : kFirstSpace + share + kTaskThreads * (random() % (kSpaces / kTaskThreads));
        if (uploads) {
            const CUploadResource entry = manager.getNextUpload(spaceID);
            if (entry == CUploadResource::s_Empty)
                continue;
            const QByteArray key = QByteArray::number(entry.getID());
            if (!holders.take(spaceID, key))
                continue;
            {
                CHostTransfer transfer;
                manager.uploadInProgress(spaceID, entry.getID(), &transfer);
                for (qint64 done = 10; done <= 30; done += 10)
                    manager.updateProgress(
                        CProgressReference(CTransferTypes::Upload, spaceID, entry.getID(), entry.getGlobalID()), done,
                        30);
                // The claim goes before the entry goes back: from the end
                // call on, the manager may rightly hand it to the next taker.
                holders.release(spaceID, key);
                if (random() % 3 == 0)
                    manager.uploadComplete(spaceID, entry.getType(), entry.getID(), entry.getGlobalID());
                else
                    manager.uploadStopped(spaceID, entry.getID());
            }
        } else {
            const CDownloadResource entry = manager.getNextDownload(spaceID);
            if (entry == CDownloadResource::s_Empty)
                continue;
            if (!holders.take(spaceID, entry.getGlobalID()))
                continue;
            {
                CHostTransfer transfer;
                manager.downloadInProgress(spaceID, entry.getGlobalID(), &transfer);
                manager.updateProgress(
                    CProgressReference(CTransferTypes::Download, spaceID, entry.getID(), entry.getGlobalID()), 5, 10);
                holders.release(spaceID, entry.getGlobalID());
                switch (random() % 3) {
                case 0:
                    manager.downloadComplete(spaceID, entry.getGlobalID(), true, false);
                    break;
                case 1:
                    manager.downloadComplete(spaceID, entry.getGlobalID(), false, false);
                    break;
                default:
                    manager.downloadAborted(spaceID, entry.getGlobalID());
                    break;
                }
            }
        }
    }
}

void controlThread(CTransferManager& manager, unsigned int seed)
{
    std::mt19937 random(seed);
    for (int round = 0; round < kRounds / 4; ++round) {
        const unsigned int spaceID = kFirstSpace + random() % kSpaces;
        const CTransferTypes::Direction direction = random() % 2 ? CTransferTypes::Upload : CTransferTypes::Download;
        switch (random() % 8) {
        case 0:
            manager.pauseAll(spaceID, direction);
            break;
        case 1:
            manager.resumeAll(spaceID, direction);
            break;
        case 2: {
            const CUploadResource entry = manager.getNextUpload(spaceID, false, false);
            if (entry != CUploadResource::s_Empty)
                manager.pause(spaceID, CTransferTypes::Upload, entry.getID(), entry.getGlobalID());
            break;
        }
        case 3:
            manager.setUploadDelayed({spaceID}, random() % 2);
            break;
        case 4:
            manager.cancelBlobUploads(spaceID, {idOf(spaceID, static_cast<int>(random() % 6), 'b')});
            break;
        case 5:
            manager.cancelDownloads(spaceID, {idOf(spaceID, static_cast<int>(random() % 6), 'd')});
            break;
        case 6:
            manager.stopCurrentTransfers(random() % 2 ? spaceID : 0);
            break;
        default:
            manager.downloadBlob(spaceID, idOf(spaceID, static_cast<int>(random() % 6), 'd'), 10,
                                 CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferLoadFlag::UserRequested, false);
            break;
        }
    }
}

QSet<QByteArray> rows(const QString& statement, unsigned int spaceID)
{
    QSet<QByteArray> result;
    CDBQuery query = CDBQuery::mkPrepared(statement);
    query.bindValue(0, spaceID);
    if (query.execute()) {
        while (query.next())
            result.insert(query.value(0).toByteArray());
    }
    return result;
}

int failures = 0;
void check(bool condition, const QString& what)
{
    if (!condition) {
        ++failures;
        fprintf(stderr, "FAILED: %s\n", qPrintable(what));
    }
}

} // namespace

KL_TEST_HELPER(transferStress)
{
    QCoreApplication app(argc, argv);
    CTestSpaces world;
    check(world.isValid(), QStringLiteral("test world"));
    for (unsigned int s = kFirstSpace; s < kFirstSpace + kSpaces; ++s)
        check(world.addSpace(s), QStringLiteral("Space %1").arg(s));
    world.reload();
    CTestTransferManager manager;
    for (unsigned int s = kFirstSpace; s < kFirstSpace + kSpaces; ++s) {
        QList<CUploadResource> batch;
        for (int n = 0; n < 6; ++n) {
            const bool blob = n % 2 == 0;
            batch.append(CUploadResource(0, idOf(s, n, blob ? 'b' : 'm'), s, QVector<unsigned int>{1}, 30,
                                         blob ? CTransferTypes::DB_TRANSFEROUT_BLOB : CTransferTypes::DB_TRANSFEROUT_MESSAGE,
                                         CDBTransferOutFlag::Flags(), QByteArray(16, 'm'), QByteArray()));
            manager.downloadBlob(s, idOf(s, n, 'd'), 10 + n, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                 CDBTransferLoadFlag::UserRequested, false);
        }
        check(manager.uploadMessageAndBlobs(s, batch), QStringLiteral("queueing in %1").arg(s));
    }

    const QtMessageHandler previous = qInstallMessageHandler(quiet);
    CHolders holders;
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kTaskThreads; ++t)
        threads.emplace_back(taskThread, std::ref(manager), std::ref(holders), t, 17 + t);
    for (unsigned int t = 0; t < 2; ++t)
        threads.emplace_back(controlThread, std::ref(manager), 91 + t);
    for (std::thread& thread : threads)
        thread.join();
    qInstallMessageHandler(previous);

    check(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")).toUInt() < kSpaces * 6,
          QStringLiteral("no upload ever completed"));
    check(holders.doubles() == 0, QStringLiteral("%1 entries were handed out twice").arg(holders.doubles()));
    check(manager.invariantViolation().isEmpty(), manager.invariantViolation());
    check(!manager.activeTransfers(), QStringLiteral("transfers still running"));

    // Released from every pause and delay, memory shows what the rows hold.
    for (unsigned int s = kFirstSpace; s < kFirstSpace + kSpaces; ++s) {
        manager.resumeAll(s, CTransferTypes::Upload);
        manager.resumeAll(s, CTransferTypes::Download);
        manager.setUploadDelayed({s}, false);
        QSet<QByteArray> uploads;
        for (CUploadResource next = manager.getNextUpload(s, true, false); next != CUploadResource::s_Empty;
             next = manager.getNextUpload(s, true, false))
            uploads.insert(QByteArray::number(next.getID()));
        for (const QByteArray& id : uploads)
            manager.uploadStopped(s, id.toUInt());
        // Single entries paused by the user stay paused; they are rows too.
        const QSet<QByteArray> paused =
            rows(QStringLiteral("SELECT ID FROM tbl_transferout WHERE SpaceID = ? AND (Flags & 2) != 0"), s);
        check(uploads + paused == rows(QStringLiteral("SELECT ID FROM tbl_transferout WHERE SpaceID = ?"), s),
              QStringLiteral("uploads of %1 differ from the rows").arg(s));
        QSet<QByteArray> downloads;
        for (CDownloadResource next = manager.getNextDownload(s, true, false); next != CDownloadResource::s_Empty;
             next = manager.getNextDownload(s, true, false))
            downloads.insert(next.getGlobalID());
        for (const QByteArray& id : downloads)
            manager.downloadAborted(s, id);
        check(downloads == rows(QStringLiteral("SELECT ResourceID FROM tbl_transferload WHERE SpaceID = ?"), s),
              QStringLiteral("downloads of %1 differ from the rows").arg(s));
    }
    check(manager.invariantViolation().isEmpty(), manager.invariantViolation());
    return failures == 0 ? 0 : 1;
}

TEST(CTransferStress, queuesOfManySpacesStayWholeUnderConcurrentUse)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startTestHelper(process, QStringLiteral("transferStress"));
    const bool finished = process.waitForFinished(kWatchdogMs);
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished) << "watchdog: not done after 120 s\n" << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
}
