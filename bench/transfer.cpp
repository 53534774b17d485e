// The transfer tasks of a Space that lives on apache2 with mod_dav
// (127.0.0.1, started as the tests start it), against a plain
// QNetworkAccessManager loop sending the same files to the same server
// folder, in the same run:
//   Upload       16 blobs of 32 MiB queued in the Space's upload queue and
//                sent by one run of CTransferOutTask (fresh resource IDs each
//                time; the blob files lie in the transfer-out folder, as the
//                version cache leaves them)
//   RawUpload    16 QNetworkAccessManager PUTs of the same files to fresh
//                names in the folder the task's blobs went to
//   Download     the 16 blobs of the last upload queued for download and
//                fetched by one run of CDownloaderTask; a version-cache
//                double takes each file (checks its size) and removes it
//   RawDownload  16 QNetworkAccessManager GETs of the same blobs into files
//                of a local folder, each removed after it arrived
// Installation encryption is off (no super PIN), so the blobs travel as they
// lie. The table after the runs gives MB/s and the ratio each way; the goal
// is at least 0.7x raw in each direction.
//
// "--smoke" runs every case once with 4 blobs of 1 MiB.
#include "CBenchSupport.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CSettings.h"
#include "support/CApacheDav.h"
#include "support/CTestSpaces.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CDownloaderTask.h"
#include "transfer/CDownloaderTaskSources.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferOutTask.h"
#include "transfer/CTransferOutTaskSources.h"
#include "transfer/CTransferUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr quint32 kSpace = 3;
int s_Blobs = 16;
qint64 s_BlobSize = 32LL * 1024 * 1024;

bool plentyOfSpace(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

// A manager apart from the process-wide one, made after the Space manager
// has loaded the Space, as at start.
class CBenchTransferManager : public CTransferManager
{
public:
    CBenchTransferManager() = default;
    ~CBenchTransferManager() override = default;
};

// The tasks run on the benchmark's thread; their requests to run again are
// of no interest here.
class CBenchTransferOut : public CTransferOutTask
{
public:
    explicit CBenchTransferOut(quint32 spaceID) : CTransferOutTask(spaceID) {}
    void schedule(quint64) override {}
};

class CBenchDownloader : public CDownloaderTask
{
public:
    explicit CBenchDownloader(quint32 spaceID) : CDownloaderTask(spaceID) {}
    void schedule(quint64) override {}
};

// The version cache as the downloader sees it: it holds nothing, and takes a
// downloaded file by checking its size and removing it.
class CVersionCacheDouble : public ADownloaderTaskSources
{
public:
    CVersionCacheDouble(CTransferManager* queue, QSharedPointer<CSpace> space) : m_Queue(queue), m_Space(space) {}

    CTransferManager* queue() override { return m_Queue; }
    bool packageExists(quint32, const QByteArray&) override { return false; }
    bool downloadComplete(std::function<bool()>, quint32, const QByteArray& resourceID, quint64, bool&) override
    {
        const QString path = m_Space->getTransferInPath(QString::fromLatin1(resourceID)).absolutePathAndName();
        const bool whole = QFileInfo(path).size() == s_BlobSize;
        QFile::remove(path);
        QMutexLocker lock(&m_Mutex);
        if (whole)
            ++m_Taken;
        return whole;
    }
    int taken()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Taken;
    }
    void reset()
    {
        QMutexLocker lock(&m_Mutex);
        m_Taken = 0;
    }

private:
    CTransferManager* m_Queue;
    QSharedPointer<CSpace> m_Space;
    QMutex m_Mutex;
    int m_Taken = 0;
};

// The upload side's services: the benchmark's queue; the blobs lie in the
// transfer-out folder already, so nothing is re-created.
class CUploadSources : public ATransferOutTaskSources
{
public:
    explicit CUploadSources(CTransferManager* queue) : m_Queue(queue) {}
    CTransferManager* queue() override { return m_Queue; }
    void runningUploadsChanged(int) override {}

private:
    CTransferManager* m_Queue;
};

struct CWork
{
    CApacheDav* apache = nullptr;
    QTemporaryDir* local = nullptr;
    QSharedPointer<CSpace> space;
    CBenchTransferManager* manager = nullptr;
    CVersionCacheDouble* cache = nullptr;
    std::vector<QString> sources;
    std::vector<QByteArray> md5s;
    // The blobs of the last upload, on the server.
    QList<QByteArray> uploaded;
    // The server folder the task's blobs went to, below apache's root.
    QString serverFolder;
    unsigned int counter = 0;
};
CWork* s_Work = nullptr;

struct CFigures
{
    double mbps = 0;
};
std::map<std::string, CFigures> s_Figures;

bool makeSource(const QString& path, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(seed);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < s_BlobSize;) {
        for (int i = 0; i + 8 <= chunk.size(); i += 8) {
            const quint64 value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        const qint64 part = qMin<qint64>(chunk.size(), s_BlobSize - written);
        if (file.write(chunk.constData(), part) != part)
            return false;
        written += part;
    }
    return true;
}

// A resource ID in the generator's form: 32 letters or digits, fresh each time.
QByteArray nextResourceID()
{
    return QByteArray("R") + QByteArray::number(++s_Work->counter).rightJustified(31, '0');
}

bool addVersion(unsigned int id, const QByteArray& resourceID)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                            "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                                            "VALUES (?, ?, ?, 1, 1000.0, ?, 1, 0, ?, ?, ?)"),
                             {id, kSpace, id, s_BlobSize, QByteArray(16, 'f'),
                              QByteArray("V") + QByteArray::number(id).rightJustified(31, '0'), resourceID});
}

// One run as a worker performs it.
void runTask(CTask& task)
{
    task.lockTask();
    task.enterPerform();
    task.unlockTask();
    task.prepareTask();
    task.performTask();
    task.lockTask();
    task.exitPerform();
    CPerformHold hold = task.takePerformHold();
    task.unlockTask();
    hold.reset();
}

QStringList folderFiles(const CPath& folder)
{
    return QDir(folder.absolutePathAndName()).entryList(QDir::Files);
}

// The blob files of a fresh upload in the transfer-out folder, used by a
// version each and queued; their IDs in ids.
bool queueUploads(QList<QByteArray>& ids)
{
    static unsigned int versionID = 100;
    // The blobs count as transfer-out files of the working cache, as when
    // the version cache writes them; the task gives the room back.
    const qint64 total = qint64(s_Blobs) * s_BlobSize;
    CWorkingCacheReservation reservation(nullptr, total, CWorkingCacheReservation::RT_Transfer);
    if (!reservation.isConfirmed())
        return false;
    reservation.moveReservationToTransfer(total, 0, total, 0);
    QList<CUploadResource> list;
    for (int i = 0; i < s_Blobs; ++i) {
        const QByteArray id = nextResourceID();
        const QString path = s_Work->space->getTransferOutPath(QString::fromLatin1(id)).absolutePathAndName();
        if (!QFile::copy(s_Work->sources[size_t(i)], path) || !addVersion(++versionID, id))
            return false;
        CUploadResource upload(0, id, kSpace, QVector<unsigned int>(), s_BlobSize,
                               CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferOutFlag::Flags(),
                               s_Work->md5s[size_t(i)], QByteArray());
        list.append(upload);
        ids.append(id);
    }
    return s_Work->manager->uploadMessageAndBlobs(kSpace, list);
}

// Finds where on the server the task put the blob, once.
bool findServerFolder(const QByteArray& id)
{
    if (!s_Work->serverFolder.isEmpty())
        return true;
    QDirIterator it(s_Work->apache->root(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == QString::fromLatin1(id)) {
            s_Work->serverFolder = QFileInfo(path).path().mid(s_Work->apache->root().size() + 1);
            return true;
        }
    }
    return false;
}

QString serverPath(const QString& name)
{
    return s_Work->apache->root() + QLatin1Char('/') + s_Work->serverFolder + QLatin1Char('/') + name;
}

QUrl serverUrl(const QString& name) { return s_Work->apache->url(s_Work->serverFolder + QLatin1Char('/') + name); }

void removeFromServer(const QList<QByteArray>& ids)
{
    for (const QByteArray& id : ids)
        QFile::remove(serverPath(QString::fromLatin1(id)));
}

// One upload round: queued untimed, sent by the task; false when anything
// stayed behind or did not arrive whole.
bool uploadRound(benchmark::State* state)
{
    removeFromServer(s_Work->uploaded);
    s_Work->uploaded.clear();
    QList<QByteArray> ids;
    if (!queueUploads(ids))
        return false;
    std::unique_ptr<CBenchTransferOut> task(CTask::create<CBenchTransferOut>(kSpace));
    if (state)
        state->ResumeTiming();
    runTask(*task);
    if (state)
        state->PauseTiming();
    CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task.get());
    task.reset();
    s_Work->uploaded = ids;
    if (!folderFiles(s_Work->space->getTransferOutPath(QString())).isEmpty() ||
        CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")).toInt() != 0 ||
        !findServerFolder(ids.first()))
        return false;
    for (const QByteArray& id : ids)
        if (QFileInfo(serverPath(QString::fromLatin1(id))).size() != s_BlobSize)
            return false;
    return true;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * s_Blobs * s_BlobSize);
}

void BM_Upload(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const bool ok = uploadRound(&state);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the upload did not complete");
            break;
        }
    }
    finish(state);
}

void BM_RawUpload(benchmark::State& state)
{
    if (s_Work->serverFolder.isEmpty() && !uploadRound(nullptr)) {
        state.SkipWithError("no server folder");
        return;
    }
    QNetworkAccessManager manager;
    QStringList sent;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : sent)
            QFile::remove(serverPath(name));
        sent.clear();
        state.ResumeTiming();
        for (int i = 0; i < s_Blobs; ++i) {
            QFile file(s_Work->sources[size_t(i)]);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("no source file");
                return;
            }
            const QString name = QStringLiteral("raw-%1").arg(++s_Work->counter);
            QNetworkRequest request(serverUrl(name));
            request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
            QNetworkReply* reply = manager.put(request, &file);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            sent.append(name);
            if (status != 201 && status != 204) {
                state.SkipWithError("PUT failed");
                return;
            }
        }
    }
    for (const QString& name : sent)
        QFile::remove(serverPath(name));
    finish(state);
}

void BM_Download(benchmark::State& state)
{
    if (s_Work->uploaded.isEmpty() && !uploadRound(nullptr)) {
        state.SkipWithError("no blobs on the server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s_Work->cache->reset();
        bool queued = true;
        for (const QByteArray& id : s_Work->uploaded)
            queued = queued && s_Work->manager->downloadBlob(kSpace, id, s_BlobSize, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                             CDBTransferLoadFlag::Flags(), false);
        std::unique_ptr<CBenchDownloader> task(CTask::create<CBenchDownloader>(kSpace));
        state.ResumeTiming();
        if (queued)
            runTask(*task);
        state.PauseTiming();
        CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task.get());
        task.reset();
        const bool ok = queued && s_Work->cache->taken() == s_Blobs &&
                        folderFiles(s_Work->space->getTransferInPath(QString())).isEmpty() &&
                        CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")).toInt() == 0;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    finish(state);
}

void BM_RawDownload(benchmark::State& state)
{
    if (s_Work->uploaded.isEmpty() && !uploadRound(nullptr)) {
        state.SkipWithError("no blobs on the server");
        return;
    }
    const QString folder = s_Work->local->filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    QNetworkAccessManager manager;
    for (auto _ : state) {
        for (const QByteArray& id : s_Work->uploaded) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(id);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                state.SkipWithError("no local file");
                return;
            }
            QNetworkReply* reply = manager.get(QNetworkRequest(serverUrl(QString::fromLatin1(id))));
            QEventLoop loop;
            QObject::connect(reply, &QIODevice::readyRead, [&] { file.write(reply->readAll()); });
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            file.write(reply->readAll());
            file.close();
            const bool ok = reply->error() == QNetworkReply::NoError && file.size() == s_BlobSize;
            reply->deleteLater();
            QFile::remove(path);
            if (!ok) {
                state.SkipWithError("GET failed");
                return;
            }
        }
    }
    finish(state);
}

// Keeps the MB/s of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            if (seconds > 0)
                s_Figures[run.run_name.function_name].mbps = double(s_Blobs) * double(s_BlobSize) / 1e6 / seconds;
        }
    }
};

// The settings as at start-up, from the throw-away home (the data folder
// holds the Space's transfer folders); before the database, which they name.
void loadSettings(const QString& home)
{
    CSettings* settings = CSettings::instance();
    settings->overrideResourcePath(CPath(home));
    settings->initSettings({QStringLiteral("--ini-file=") + home + QStringLiteral("/keldarine.ini")});
}

// Makes the Space folder "S" on apache through the storage and points the
// Space's row at it, as the transfer tests do. Empty on success.
QString moveSpaceToWebDav(const CApacheDav& dav)
{
    CTransferUrl spaceUrl;
    std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    if (!runner->createSpace(0, CTransferUrl(dav.url(), CTransferUrl::eDAV), {}, 0, QString(), QStringLiteral("S"), 0,
                             QString(), QStringLiteral("alice"), QString(), QString(), 0, false, spaceUrl))
        return runner->m_Result.toString();
    if (spaceUrl.getType() != CTransferUrl::eDAV)
        return QStringLiteral("not a WebDAV URL");
    if (!CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_space SET URL = ?, LogPageSize = 100, LogPosition = '' WHERE ID = ?"),
            {CTestSpaces::encrypted(spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents)), kSpace}))
        return QStringLiteral("updating the Space row");
    return QString();
}

// The Space on apache, its queue and the doubles, and the source files.
QString setUp(CTestSpaces& world, CWork& work)
{
    CTask::setTasksMayStart(true);
    if (!world.isValid() || !world.addSpace(kSpace))
        return QStringLiteral("no Space");
    const QString moved = moveSpaceToWebDav(*work.apache);
    if (!moved.isEmpty())
        return moved;
    world.reload();
    work.space = world.space(kSpace);
    if (!work.space || work.space->getSpaceURL().getType() != CTransferUrl::eDAV)
        return QStringLiteral("the Space is not on WebDAV");
    work.space->setEnabled(true);
    work.space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, 4LL * 1024 * 1024 * 1024);
    CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
    CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
    if (!work.space->isTransferOutRunnable() || !work.space->isDownloaderRunnable())
        return QStringLiteral("the Space's tasks may not run");

    for (int i = 0; i < s_Blobs; ++i) {
        const QString path = work.local->filePath(QStringLiteral("source-%1").arg(i));
        if (!makeSource(path, quint64(i) + 1))
            return QStringLiteral("writing the source files");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("reading the source files");
        work.sources.push_back(path);
        work.md5s.push_back(CHashMd5::hash(file.readAll()));
    }
    return QString();
}

} // namespace

int main(int argc, char** argv)
{
    CBenchSupport::seedRandom();

    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> args;
    const bool smoke = CBenchSupport::takeSmokeFlag(argc, argv, args);
    if (smoke) {
        s_Blobs = 4;
        s_BlobSize = 1024 * 1024;
    }
    if (!CApacheDav::isInstalled()) {
        std::printf("apache2 is not installed (package apache2): nothing measured\n");
        return 0;
    }
    // Uploads first: the downloads fetch what the last upload left.
    for (const auto& entry : {std::make_pair("Upload", &BM_Upload), std::make_pair("RawUpload", &BM_RawUpload),
                              std::make_pair("Download", &BM_Download),
                              std::make_pair("RawDownload", &BM_RawDownload)}) {
        auto* bench = benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseRealTime();
        bench->Iterations(smoke ? 1 : 3);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    CApacheDav apache;
    if (!apache.start()) {
        std::fprintf(stderr, "apache2 did not start: %s\n", qPrintable(apache.error()));
        return 1;
    }
    int result = 0;
    loadSettings(home.path());
    {
        QTemporaryDir local;
        CTestSpaces world;
        CWork work;
        work.apache = &apache;
        work.local = &local;
        const QString failure = setUp(world, work);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "could not set up the Space: %s\n", qPrintable(failure));
            result = 1;
        } else {
            std::unique_ptr<CBenchTransferManager> manager(new CBenchTransferManager());
            auto cache = std::make_shared<CVersionCacheDouble>(manager.get(), work.space);
            auto uploads = std::make_shared<CUploadSources>(manager.get());
            CDownloaderTaskSourcesService::install(cache);
            CTransferOutTaskSourcesService::install(uploads);
            work.manager = manager.get();
            work.cache = cache.get();
            s_Work = &work;

            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);

            std::printf("\n%d blobs of %lld bytes per run\n%-10s %10s %10s %7s %6s\n", s_Blobs,
                        static_cast<long long>(s_BlobSize), "direction", "MB/s", "raw MB/s", "ratio", "goal");
            for (const char* direction : {"Upload", "Download"}) {
                const double ours = s_Figures[direction].mbps;
                const double raw = s_Figures[std::string("Raw") + direction].mbps;
                if (ours <= 0 || raw <= 0)
                    result = 1;
                std::printf("%-10s %10.1f %10.1f %6.2fx %5s\n", direction, ours, raw, raw > 0 ? ours / raw : 0.0,
                            "0.7x");
            }
            s_Work = nullptr;
            CDownloaderTaskSourcesService::install(nullptr);
            CTransferOutTaskSourcesService::install(nullptr);
            manager.reset();
        }
        work.space.reset();
    }
    benchmark::Shutdown();
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
    return result;
}
