// The transfer tasks of a Space against a plain QNetworkAccessManager loop
// sending the same files to the same server folder, in the same run, once
// for each server kind (all on 127.0.0.1, started as the tests start them):
//   apache2 with mod_dav   a WebDAV Space; goal: at least 0.7x raw each way
//   the host stand-in      a klp Space (the older host protocol, blobs
//                          stored in the stand-in's state folder); reported
//                          without a goal: a python server, it measures the
//                          stand-in as much as the client
// The cases of each kind ("Host" before the names for the stand-in):
//   Upload       16 blobs of 32 MiB queued in the Space's upload queue and
//                sent by one run of CTransferOutTask (fresh resource IDs each
//                time; the blob files lie in the transfer-out folder, as the
//                version cache leaves them)
//   RawUpload    16 QNetworkAccessManager PUTs of the same files to fresh
//                names in the folder the task's blobs went to (on the
//                stand-in: after one log-in, each PUT whole, with the
//                session's key code and the blob's MD5, as the protocol has
//                it)
//   Download     the 16 blobs of the last upload queued for download and
//                fetched by one run of CDownloaderTask; a version-cache
//                double takes each file (checks its size) and removes it
//   RawDownload  16 QNetworkAccessManager GETs of the same blobs into files
//                of a local folder, each removed after it arrived
// Installation encryption is off (no super PIN), so the blobs travel as they
// lie. The table after the runs gives MB/s and the ratio each way.
//
// "--smoke" runs every case once with 4 blobs of 1 MiB.
#include "CBenchSupport.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CSettings.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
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
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
#include <set>
#include <string>
#include <vector>

namespace {

int s_Blobs = 16;
qint64 s_BlobSize = 32LL * 1024 * 1024;

// The stand-in makes klp Spaces only for a client that knows its password.
const QString kServerPassword = QStringLiteral("server secret");

bool plentyOfSpace(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

// A manager apart from the process-wide one, made after the Space manager
// has loaded the Spaces, as at start.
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
    explicit CVersionCacheDouble(CTransferManager* queue) : m_Queue(queue) {}

    void addSpace(const QSharedPointer<CSpace>& space) { m_Spaces.insert(space->getSpaceID(), space); }

    CTransferManager* queue() override { return m_Queue; }
    bool packageExists(quint32, const QByteArray&) override { return false; }
    bool downloadComplete(std::function<bool()>, quint32 spaceID, const QByteArray& resourceID, quint64,
                          bool&) override
    {
        const QSharedPointer<CSpace> space = m_Spaces.value(spaceID);
        if (!space)
            return false;
        const QString path = space->getTransferInPath(QString::fromLatin1(resourceID)).absolutePathAndName();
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
    QHash<quint32, QSharedPointer<CSpace>> m_Spaces;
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

enum class Server { Apache, HostStandIn };

// One Space on one server kind, and what the cases learn of it.
struct CSide
{
    Server kind = Server::Apache;
    quint32 spaceID = 0;
    // Before the case names and in the table.
    std::string prefix;
    QSharedPointer<CSpace> space;
    // The Space's URL as the server made it.
    QString spaceUrl;
    // The local folder below which the server keeps what it stores.
    QString root;
    // The folder the task's blobs went to, found after the first upload.
    QString serverFolder;
    // The blobs of the last upload, on the server.
    QList<QByteArray> uploaded;
    // The stand-in: the Space's id and access password on the server.
    QString serverSpace;
    QByteArray password;
};

struct CWork
{
    CApacheDav* apache = nullptr;
    CHostStandIn* host = nullptr;
    QTemporaryDir* local = nullptr;
    CBenchTransferManager* manager = nullptr;
    CVersionCacheDouble* cache = nullptr;
    std::vector<QString> sources;
    std::vector<QByteArray> md5s;
    unsigned int counter = 0;
};
CWork* s_Work = nullptr;

// The cases that ran (a failed one too) and the time of each run; with
// --benchmark_repetitions the table gives the median of the repetitions.
std::set<std::string> s_Ran;
CRunTimes s_Times;

// MB/s of a case, 0 when it gave no figure.
double rate(const std::string& name)
{
    const double seconds = s_Times.seconds(name);
    return seconds > 0 ? double(s_Blobs) * double(s_BlobSize) / 1e6 / seconds : 0.0;
}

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

bool addVersion(quint32 spaceID, unsigned int id, const QByteArray& resourceID)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                            "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                                            "VALUES (?, ?, ?, 1, 1000.0, ?, 1, 0, ?, ?, ?)"),
                             {id, spaceID, id, s_BlobSize, QByteArray(16, 'f'),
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
bool queueUploads(CSide& side, QList<QByteArray>& ids)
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
        const QString path = side.space->getTransferOutPath(QString::fromLatin1(id)).absolutePathAndName();
        if (!QFile::copy(s_Work->sources[size_t(i)], path) || !addVersion(side.spaceID, ++versionID, id))
            return false;
        CUploadResource upload(0, id, side.spaceID, QVector<unsigned int>(), s_BlobSize,
                               CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferOutFlag::Flags(),
                               s_Work->md5s[size_t(i)], QByteArray());
        list.append(upload);
        ids.append(id);
    }
    return s_Work->manager->uploadMessageAndBlobs(side.spaceID, list);
}

// The name a blob's file has on the server's disk: apache keeps the name,
// the stand-in turns every name into hex digits.
QString storedName(const CSide& side, const QString& name)
{
    if (side.kind == Server::HostStandIn)
        return QString::fromLatin1(name.toUtf8().toHex());
    return name;
}

// Finds where on the server the task put the blob, once.
bool findServerFolder(CSide& side, const QByteArray& id)
{
    if (!side.serverFolder.isEmpty())
        return true;
    const QString name = storedName(side, QString::fromLatin1(id));
    QDirIterator it(side.root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == name) {
            side.serverFolder = QFileInfo(path).path();
            return true;
        }
    }
    return false;
}

QString serverPath(const CSide& side, const QString& name)
{
    return side.serverFolder + QLatin1Char('/') + storedName(side, name);
}

// A Space-relative place on the stand-in ("" is the Space's root).
QUrl hostUrl(const CSide& side, const QString& place)
{
    return s_Work->host->url(QStringLiteral("/base/%1/%2").arg(side.serverSpace, place));
}

QUrl serverUrl(const CSide& side, const QString& name)
{
    if (side.kind == Server::HostStandIn)
        return hostUrl(side, QStringLiteral("data/") + name);
    return s_Work->apache->url(side.serverFolder.mid(side.root.size() + 1) + QLatin1Char('/') + name);
}

void removeFromServer(const CSide& side, const QList<QByteArray>& ids)
{
    for (const QByteArray& id : ids)
        QFile::remove(serverPath(side, QString::fromLatin1(id)));
}

// One upload round: queued untimed, sent by the task; false when anything
// stayed behind or did not arrive whole.
bool uploadRound(CSide& side, benchmark::State* state)
{
    removeFromServer(side, side.uploaded);
    side.uploaded.clear();
    QList<QByteArray> ids;
    if (!queueUploads(side, ids))
        return false;
    std::unique_ptr<CBenchTransferOut> task(CTask::create<CBenchTransferOut>(side.spaceID));
    if (state)
        state->ResumeTiming();
    runTask(*task);
    if (state)
        state->PauseTiming();
    CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task.get());
    task.reset();
    side.uploaded = ids;
    if (!folderFiles(side.space->getTransferOutPath(QString())).isEmpty() ||
        CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout")).toInt() != 0 ||
        !findServerFolder(side, ids.first()))
        return false;
    for (const QByteArray& id : ids)
        if (QFileInfo(serverPath(side, QString::fromLatin1(id))).size() != s_BlobSize)
            return false;
    return true;
}

void finish(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * s_Blobs * s_BlobSize);
}

void BM_Upload(benchmark::State& state, CSide& side)
{
    for (auto _ : state) {
        state.PauseTiming();
        const bool ok = uploadRound(side, &state);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the upload did not complete");
            break;
        }
    }
    finish(state);
}

// Waits for the reply, which the caller deletes.
QNetworkReply* finished(QNetworkReply* reply)
{
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return reply;
}

// The stand-in's key code: the MD5 (upper-case hex) of the latest next code
// laid over the access password read as bytes, 01 where the two are equal.
QByteArray keyCode(const QByteArray& passwordHex, const QByteArray& nextCode)
{
    const QByteArray password = QByteArray::fromHex(passwordHex);
    QByteArray laid(password.size(), '\0');
    for (int i = 0; i < password.size(); ++i) {
        const char code = i < nextCode.size() ? nextCode[i] : '\0';
        laid[i] = code == password[i] ? '\x01' : char(code ^ password[i]);
    }
    return QCryptographicHash::hash(laid, QCryptographicHash::Md5).toHex().toUpper();
}

// A raw writer's session on the stand-in; the apache side needs none.
struct CRawSession
{
    QByteArray session;
    QByteArray nextCode;

    bool takeCodes(QNetworkReply* reply)
    {
        session = reply->rawHeader("P1Session");
        nextCode = QByteArray::fromHex(reply->rawHeader("P1NextCode"));
        return reply->error() == QNetworkReply::NoError && !session.isEmpty();
    }
};

bool logIn(QNetworkAccessManager& manager, const CSide& side, CRawSession& session)
{
    if (side.kind != Server::HostStandIn)
        return true;
    QNetworkRequest request(hostUrl(side, QString()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    QNetworkReply* reply = finished(manager.post(request, QByteArray("LOGIN\r\n")));
    const bool ok = session.takeCodes(reply);
    reply->deleteLater();
    return ok;
}

// One PUT of a whole file under a fresh name; false when the server did not
// take it. The stand-in answers its errors with 200 and an XML body.
bool rawPut(QNetworkAccessManager& manager, const CSide& side, CRawSession& session, const QString& name,
            QFile& file, const QByteArray& md5)
{
    QNetworkRequest request(serverUrl(side, name));
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    if (side.kind == Server::HostStandIn) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        request.setRawHeader("P1Session", session.session);
        request.setRawHeader("P1KeyCode", keyCode(side.password, session.nextCode));
        request.setRawHeader("P1MD5Check", md5.toHex());
    }
    QNetworkReply* reply = finished(manager.put(request, &file));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = false;
    if (side.kind == Server::HostStandIn)
        ok = status == 200 && reply->readAll().isEmpty() && session.takeCodes(reply);
    else
        ok = status == 201 || status == 204;
    reply->deleteLater();
    return ok;
}

void BM_RawUpload(benchmark::State& state, CSide& side)
{
    if (side.serverFolder.isEmpty() && !uploadRound(side, nullptr)) {
        state.SkipWithError("no server folder");
        return;
    }
    QNetworkAccessManager manager;
    QStringList sent;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& name : sent)
            QFile::remove(serverPath(side, name));
        sent.clear();
        state.ResumeTiming();
        CRawSession session;
        if (!logIn(manager, side, session)) {
            state.SkipWithError("log-in failed");
            return;
        }
        for (int i = 0; i < s_Blobs; ++i) {
            QFile file(s_Work->sources[size_t(i)]);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("no source file");
                return;
            }
            const QString name = QStringLiteral("raw-%1").arg(++s_Work->counter);
            sent.append(name);
            if (!rawPut(manager, side, session, name, file, s_Work->md5s[size_t(i)])) {
                state.SkipWithError("PUT failed");
                return;
            }
        }
    }
    for (const QString& name : sent)
        QFile::remove(serverPath(side, name));
    finish(state);
}

void BM_Download(benchmark::State& state, CSide& side)
{
    if (side.uploaded.isEmpty() && !uploadRound(side, nullptr)) {
        state.SkipWithError("no blobs on the server");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        s_Work->cache->reset();
        bool queued = true;
        for (const QByteArray& id : side.uploaded)
            queued = queued && s_Work->manager->downloadBlob(side.spaceID, id, s_BlobSize,
                                                             CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                             CDBTransferLoadFlag::Flags(), false);
        std::unique_ptr<CBenchDownloader> task(CTask::create<CBenchDownloader>(side.spaceID));
        state.ResumeTiming();
        if (queued)
            runTask(*task);
        state.PauseTiming();
        CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task.get());
        task.reset();
        const bool ok = queued && s_Work->cache->taken() == s_Blobs &&
                        folderFiles(side.space->getTransferInPath(QString())).isEmpty() &&
                        CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")).toInt() == 0;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    finish(state);
}

void BM_RawDownload(benchmark::State& state, CSide& side)
{
    if (side.uploaded.isEmpty() && !uploadRound(side, nullptr)) {
        state.SkipWithError("no blobs on the server");
        return;
    }
    const QString folder = s_Work->local->filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    QNetworkAccessManager manager;
    for (auto _ : state) {
        for (const QByteArray& id : side.uploaded) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(id);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                state.SkipWithError("no local file");
                return;
            }
            QNetworkReply* reply = manager.get(QNetworkRequest(serverUrl(side, QString::fromLatin1(id))));
            QObject::connect(reply, &QIODevice::readyRead, [&] { file.write(reply->readAll()); });
            finished(reply);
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

// Keeps the time of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            s_Ran.insert(CRunTimes::caseName(run));
        s_Times.add(runs);
    }
};

// The settings as at start-up, from the throw-away home (the data folder
// holds the Spaces' transfer folders); before the database, which they name.
void loadSettings(const QString& home)
{
    CSettings* settings = CSettings::instance();
    settings->overrideResourcePath(CPath(home));
    settings->initSettings({QStringLiteral("--ini-file=") + home + QStringLiteral("/keldarine.ini")});
}

// Makes the Space folder "S" on the server through the storage and points
// the side's Space row at it, as the transfer tests do. Empty on success.
QString moveSpaceToServer(const CTransferUrl& serverUrl, CSide& side)
{
    CTransferUrl spaceUrl;
    std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
    if (!runner->createSpace(0, serverUrl, {}, 0, QString(), QStringLiteral("S"), 0, QString(),
                             QStringLiteral("alice"), QString(), QString(), 0, false, spaceUrl))
        return runner->m_Result.toString();
    side.spaceUrl = spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
    if (!CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_space SET URL = ?, LogPageSize = 100, LogPosition = '' WHERE ID = ?"),
            {CTestSpaces::encrypted(side.spaceUrl), side.spaceID}))
        return QStringLiteral("updating the Space row");
    return QString();
}

// Where the side's Space lives: made on its server, and what the raw side
// needs of it. Empty on success.
QString placeSpace(CSide& side)
{
    if (side.kind == Server::Apache) {
        side.root = s_Work->apache->root();
        return moveSpaceToServer(CTransferUrl(s_Work->apache->url(), CTransferUrl::eDAV), side);
    }
    side.root = s_Work->host->stateDir();
    CTransferUrl serverUrl;
    serverUrl.setEncodedUrl(
        QStringLiteral("klp://:server%20secret@127.0.0.1:%1/base").arg(s_Work->host->port()).toUtf8());
    const QString moved = moveSpaceToServer(serverUrl, side);
    if (!moved.isEmpty())
        return moved;
    // "klp://<Space id>:<access password>@host:port/base"
    const QUrl url(side.spaceUrl);
    side.serverSpace = url.userName();
    side.password = url.password().toLatin1();
    if (side.serverSpace.isEmpty() || side.password.isEmpty())
        return QStringLiteral("no Space id or password in ") + url.toString(QUrl::RemoveUserInfo);
    return QString();
}

CTransferUrl::TLogicalProtocolType expectedType(const CSide& side)
{
    return side.kind == Server::Apache ? CTransferUrl::eDAV : CTransferUrl::eKLP;
}

// The sides' Spaces on their servers, the queue's settings, and the source
// files.
QString setUp(CTestSpaces& world, CWork& work, std::vector<std::unique_ptr<CSide>>& sides)
{
    CTask::setTasksMayStart(true);
    if (!world.isValid())
        return QStringLiteral("no database");
    for (auto& side : sides) {
        if (!world.addSpace(side->spaceID))
            return QStringLiteral("no Space");
        const QString placed = placeSpace(*side);
        if (!placed.isEmpty())
            return QString::fromStdString(side->prefix) + QStringLiteral(" Space: ") + placed;
    }
    world.reload();
    for (auto& side : sides) {
        side->space = world.space(side->spaceID);
        if (!side->space || side->space->getSpaceURL().getType() != expectedType(*side))
            return QStringLiteral("the Space is not of its server's kind");
        side->space->setEnabled(true);
        side->space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
    }
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, 4LL * 1024 * 1024 * 1024);
    CSettings::instance()->setSetting(CSetting::VersionCachePercentage, 25);
    CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
    for (auto& side : sides)
        if (!side->space->isTransferOutRunnable() || !side->space->isDownloaderRunnable())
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

// The four cases of a side, uploads first: the downloads fetch what the last
// upload left.
void registerCases(CSide* side, bool smoke)
{
    using Case = void (*)(benchmark::State&, CSide&);
    for (const auto& entry :
         {std::make_pair("Upload", Case(&BM_Upload)), std::make_pair("RawUpload", Case(&BM_RawUpload)),
          std::make_pair("Download", Case(&BM_Download)), std::make_pair("RawDownload", Case(&BM_RawDownload))}) {
        const std::string name = side->prefix + entry.first;
        const Case run = entry.second;
        auto* bench = benchmark::RegisterBenchmark(name.c_str(), [run, side](benchmark::State& state) {
            run(state, *side);
        });
        bench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 3);
    }
}

// The closing table of the directions whose cases ran (a filter may leave
// some out); false when a case that ran gave no figure.
bool printTable(const std::vector<std::unique_ptr<CSide>>& sides)
{
    bool complete = true;
    std::printf("\n%d blobs of %lld bytes per run\n%-8s %-10s %10s %10s %7s %6s\n", s_Blobs,
                static_cast<long long>(s_BlobSize), "server", "direction", "MB/s", "raw MB/s", "ratio", "goal");
    for (const auto& side : sides) {
        for (const char* direction : {"Upload", "Download"}) {
            const std::string oursName = side->prefix + direction;
            const std::string rawName = side->prefix + "Raw" + direction;
            if (!s_Ran.count(oursName) && !s_Ran.count(rawName))
                continue;
            const double ours = rate(oursName);
            const double raw = rate(rawName);
            if ((s_Ran.count(oursName) && ours <= 0) || (s_Ran.count(rawName) && raw <= 0))
                complete = false;
            std::printf("%-8s %-10s %10.1f %10.1f %6.2fx %5s\n",
                        side->kind == Server::Apache ? "apache" : "stand-in", direction, ours, raw,
                        raw > 0 ? ours / raw : 0.0, side->kind == Server::Apache ? "0.7x" : "-");
        }
    }
    return complete;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_Blobs = 4;
        s_BlobSize = 1024 * 1024;
    }

    std::vector<std::unique_ptr<CSide>> sides;
    const bool withApache = CApacheDav::isInstalled();
    if (withApache) {
        sides.emplace_back(new CSide());
        sides.back()->kind = Server::Apache;
        sides.back()->spaceID = 3;
    } else {
        std::printf("apache2 is not installed (package apache2): the WebDAV cases are left out\n");
    }
    sides.emplace_back(new CSide());
    sides.back()->kind = Server::HostStandIn;
    sides.back()->spaceID = 4;
    sides.back()->prefix = "Host";
    for (const auto& side : sides)
        registerCases(side.get(), smoke);
    if (!program.initialize())
        return 1;

    CApacheDav apache;
    if (withApache && !apache.start()) {
        std::fprintf(stderr, "apache2 did not start: %s\n", qPrintable(apache.error()));
        return 1;
    }
    CHostStandIn host;
    CHostStandIn::COptions options;
    options.klpPassword = kServerPassword;
    if (!host.start(options)) {
        std::fprintf(stderr, "the host stand-in did not start: %s\n", qPrintable(host.errorString()));
        return 1;
    }
    int result = 0;
    loadSettings(program.homePath());
    {
        QTemporaryDir local;
        CTestSpaces world;
        CWork work;
        work.apache = &apache;
        work.host = &host;
        work.local = &local;
        s_Work = &work;
        const QString failure = setUp(world, work, sides);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "could not set up the Spaces: %s\n", qPrintable(failure));
            result = 1;
        } else {
            std::unique_ptr<CBenchTransferManager> manager(new CBenchTransferManager());
            auto cache = std::make_shared<CVersionCacheDouble>(manager.get());
            for (const auto& side : sides)
                cache->addSpace(side->space);
            auto uploads = std::make_shared<CUploadSources>(manager.get());
            CDownloaderTaskSourcesService::install(cache);
            CTransferOutTaskSourcesService::install(uploads);
            work.manager = manager.get();
            work.cache = cache.get();

            CTableReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            if (!printTable(sides))
                result = 1;

            CDownloaderTaskSourcesService::install(nullptr);
            CTransferOutTaskSourcesService::install(nullptr);
            manager.reset();
        }
        s_Work = nullptr;
        for (auto& side : sides)
            side->space.reset();
    }
    benchmark::Shutdown();
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
    return result;
}
