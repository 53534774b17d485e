#include "api/CZipApi.h"

#include "api/CDirZipJob.h"
#include "api/CWebSessions.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBFile.h"
#include "kernel/CGlobal.h"
#include "transfer/CTransferPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {

QString zipApiText(const char* text)
{
    return QCoreApplication::translate("CZipApi", text);
}

constexpr int c_DefaultSweepMs = 5000;
std::atomic<int> g_ZipApiSweepMs{c_DefaultSweepMs};

// The jobs of all sessions, on the server's thread. A job is found by its
// owner (the session's store key, empty for Basic authorization) and its
// folder's key; it goes when it is cancelled, when its session has ended or,
// without a session, after the inactivity limit of sessions.
class CZipJobRegistry : public QObject
{
public:
    struct SEntry
    {
        CDirZipJob* m_Job = nullptr;
        QDateTime m_LastUse;
    };

    // Made on the server's thread by its first request. It goes when the
    // application object does, after the server's thread has ended, and
    // takes the archives still on disk along.
    static CZipJobRegistry* instance()
    {
        if (!s_Registry && QCoreApplication::instance()) {
            s_Registry = new CZipJobRegistry();
            qAddPostRoutine(&CZipJobRegistry::destroy);
        }
        return s_Registry;
    }

    ~CZipJobRegistry() override { cancelAll(); }

    CDirZipJob* find(const QByteArray& owner, const QString& key)
    {
        auto found = m_Jobs.find(qMakePair(owner, key));
        if (found == m_Jobs.end())
            return nullptr;
        found->m_LastUse = QDateTime::currentDateTimeUtc();
        return found->m_Job;
    }

    void add(const QByteArray& owner, const QString& key, CDirZipJob* job)
    {
        cancel(owner, key);
        m_Jobs.insert(qMakePair(owner, key), SEntry{job, QDateTime::currentDateTimeUtc()});
        m_Sweep.start(g_ZipApiSweepMs.load());
    }

    void cancel(const QByteArray& owner, const QString& key)
    {
        auto found = m_Jobs.find(qMakePair(owner, key));
        if (found == m_Jobs.end())
            return;
        CDirZipJob* job = found->m_Job;
        m_Jobs.erase(found);
        if (m_Jobs.isEmpty())
            m_Sweep.stop();
        stop(job);
    }

    void cancelAll()
    {
        const QList<SEntry> entries = m_Jobs.values();
        m_Jobs.clear();
        m_Sweep.stop();
        // Deleting waits for the thread, which stops at its next chunk.
        for (const SEntry& entry : entries)
            delete entry.m_Job;
    }

    // Cancels the jobs whose session has ended.
    void sweep()
    {
        CWebSessions* sessions = CWebSessions::instance();
        const QDateTime now = sessions ? sessions->now() : QDateTime::currentDateTimeUtc();
        const QDateTime idleLimit = QDateTime::currentDateTimeUtc().addSecs(-CWebSessions::kInactivityLimit);
        QList<QPair<QByteArray, QString>> ended;
        for (auto it = m_Jobs.constBegin(); it != m_Jobs.constEnd(); ++it) {
            const QByteArray& owner = it.key().first;
            const bool alive = owner.isEmpty() ? it->m_LastUse >= idleLimit
                                               : sessions && sessions->value(owner).isAlive(now);
            if (!alive)
                ended.append(it.key());
        }
        for (const auto& key : ended) {
            KL_INFO << "Cancelling zip job of an ended session";
            cancel(key.first, key.second);
        }
    }

    int size() const { return m_Jobs.size(); }

    void setSweepInterval(int milliseconds)
    {
        if (m_Sweep.isActive())
            m_Sweep.start(milliseconds);
    }

private:
    static void destroy()
    {
        delete s_Registry;
        s_Registry = nullptr;
    }

    CZipJobRegistry()
    {
        connect(&m_Sweep, &QTimer::timeout, this, &CZipJobRegistry::sweep);
        // Queued to the server's thread when that is another one.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &CZipJobRegistry::cancelAll);
    }

    // A job whose thread runs is deleted once the thread has stopped; its
    // destructor removes the archive.
    static void stop(CDirZipJob* job)
    {
        job->requestInterruption();
        job->quit();
        QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
        // Two deleteLater calls delete once.
        if (!job->isRunning())
            job->deleteLater();
    }

    static CZipJobRegistry* s_Registry;
    QMap<QPair<QByteArray, QString>, SEntry> m_Jobs;
    QTimer m_Sweep;
};

CZipJobRegistry* CZipJobRegistry::s_Registry = nullptr;

} // namespace

CZipApi::CZipApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
}

QString CZipApi::jobKey(const QString& path, const QString& name, quint32 spaceID)
{
    const QByteArray pathBytes = path.toUtf8();
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray framed = QByteArray::number(pathBytes.size()) + ':' + pathBytes +
                              QByteArray::number(nameBytes.size()) + ':' + nameBytes + QByteArray::number(spaceID);
    return QString::fromLatin1(CHashMd5::hash(framed).toHex());
}

void CZipApi::setSessionSweepIntervalMs(int milliseconds)
{
    g_ZipApiSweepMs = milliseconds > 0 ? milliseconds : c_DefaultSweepMs;
    if (CZipJobRegistry* registry = CZipJobRegistry::instance())
        registry->setSweepInterval(g_ZipApiSweepMs);
}

void CZipApi::cancelAllJobs()
{
    if (CZipJobRegistry* registry = CZipJobRegistry::instance())
        registry->cancelAll();
}

int CZipApi::jobCount()
{
    CZipJobRegistry* registry = CZipJobRegistry::instance();
    return registry ? registry->size() : 0;
}

QByteArray CZipApi::jobOwner() const
{
    CWebSessions* sessions = CWebSessions::instance();
    if (!sessions)
        return QByteArray();
    const CWebSessions::CWebSession session =
        sessions->currentSession(QString::fromUtf8(requestHeader("cookie")), CWebSessions::kSessionCookie);
    if (session.isNull() || session.m_ResourceId != sessions->resourceId(QStringLiteral("api")) ||
        !session.isAlive(sessions->now()))
        return QByteArray();
    return session.m_Key;
}

void CZipApi::handleRequest()
{
    if (!m_Request)
        return;
    const QUrl url = m_Request->url();
    const QString decodedPath = url.path(QUrl::FullyDecoded);
    if (!isSafeEntryPath(decodedPath)) {
        jsonErrorCont<Unit>(InvalidParameter, QString()).evalCont();
        return;
    }
    if (!isTextUrlPath(url)) {
        jsonErrorCont<Unit>(InvalidFileKey, notTextNameMessage()).evalCont();
        return;
    }
    const QString word = CTransferPath(decodedPath).components().value(0);
    quint32 fileID = 0;
    quint32 versionID = 0;
    const CSpacePathKey key = decodeWebdavUrl(url, fileID, versionID);
    CSpaceManager* spaces = sSpaceManager();
    const QSharedPointer<CSpace> space =
        key.getPath().isEmpty() || !spaces
            ? QSharedPointer<CSpace>()
            : spaces->debug_getSpace(key.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__);
    if (!space) {
        jsonErrorCont<Unit>(UnknownSpace, QString()).evalCont();
        return;
    }
    setAllowOrigin();
    CGuiItemCache* cache = CGuiItemCache::instance();
    CDBFile folder;
    if (fileID != 0) {
        folder = cache ? cache->getFile(fileID, true) : CDBFile();
        // The path names the Space the client may see.
        if (folder.getID() == 0 || folder.getSpaceID() != key.getSpaceID()) {
            jsonErrorCont<Unit>(ResourceNotFound, zipApiText("File not found")).evalCont();
            return;
        }
    } else {
        const QList<CDBFile> found = cache ? cache->getFiles(key) : QList<CDBFile>();
        if (found.size() != 1) {
            jsonErrorCont<Unit>(InvalidFileKey, zipApiText("File not found")).evalCont();
            return;
        }
        folder = found.first();
    }
    if (m_Request->method() == CHttpServerRequest::MethodOptions) {
        writeDevelopmentOptionsReply();
        return;
    }

    CZipJobRegistry* registry = CZipJobRegistry::instance();
    if (!registry) {
        jsonErrorCont<Unit>(InternalError, QString()).evalCont();
        return;
    }
    registry->sweep();
    m_Owner = jobOwner();
    m_JobKey = jobKey(folder.getPath(), folder.getName(), folder.getSpaceID());
    CDirZipJob* job = registry->find(m_Owner, m_JobKey);

    switch (m_Request->method()) {
    case CHttpServerRequest::MethodPost:
        registry->cancel(m_Owner, m_JobKey);
        startZipJob(folder, word == QLatin1String("zipRecursive")).evalCont();
        break;
    case CHttpServerRequest::MethodGet:
        if (!job)
            jsonErrorCont<Unit>(ResourceNotFound,
                                zipApiText("No archive found for path %1").arg(folder.getPath() + folder.getName()))
                .evalCont();
        else if (word == QLatin1String("zipProgress"))
            writeVariantResult(getProgress(job)).evalCont();
        else
            downloadArchive(job).evalCont();
        break;
    case CHttpServerRequest::MethodDelete:
        registry->cancel(m_Owner, m_JobKey);
        writeVariantResult(boolToVariant(true)).evalCont();
        break;
    default:
        jsonErrorCont<Unit>(MethodNotAllowed, QString()).evalCont();
        break;
    }
}

Cont<Unit> CZipApi::startZipJob(const CDBFile& folder, bool recursive)
{
    auto* job = new CDirZipJob(folder, recursive);
    job->startThread();
    CZipJobRegistry::instance()->add(m_Owner, m_JobKey, job);
    return writeVariantResult(getProgress(job));
}

QVariantMap CZipApi::getProgress(CDirZipJob* job)
{
    QString error;
    const QVariantMap progress = job->getProgress(error);
    if (!error.isEmpty())
        return jsonError(InternalError, error);
    return progress;
}

Cont<Unit> CZipApi::downloadArchive(CDirZipJob* job)
{
    QString error;
    job->getProgress(error);
    // A failed job's archive is partial or absent: never sent as a success.
    if (!error.isEmpty())
        return jsonErrorCont<Unit>(InternalError, error);
    if (!job->isComplete())
        return jsonErrorCont<Unit>(ResourceNotFound, zipApiText("Archive isn't finished yet"));
    const CPath archive = job->getArchive();
    const QString name = job->getFolderName() + QStringLiteral(".zip");
    QPointer<CZipApi> self(this);
    return waitForOnEnd() >>= [self, archive, name](Unit) {
        return self ? self->performDownload(archive, name) : stopCont<Unit>();
    };
}
