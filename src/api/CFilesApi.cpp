#include "api/CFilesApi.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/CTransferPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

QString filesApiText(const char* text)
{
    return QCoreApplication::translate("CFilesApi", text);
}

// A decimal ID above 0, else 0.
quint32 positiveID(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok ? value : 0;
}

std::atomic<qint64> g_FilesApiStalledClientMs{CFilesApi::c_StalledClientSeconds * 1000};
std::atomic<int> g_FilesApiFetchTimeoutMs{CFilesApi::c_FetchTimeoutMs};

} // namespace

void CFilesApi::setStalledClientMs(qint64 milliseconds)
{
    g_FilesApiStalledClientMs = milliseconds > 0 ? milliseconds : c_StalledClientSeconds * 1000;
}

qint64 CFilesApi::stalledClientMs()
{
    return g_FilesApiStalledClientMs;
}

void CFilesApi::setFetchTimeoutMs(int milliseconds)
{
    g_FilesApiFetchTimeoutMs = milliseconds > 0 ? milliseconds : c_FetchTimeoutMs;
}

int CFilesApi::fetchTimeoutMs()
{
    return g_FilesApiFetchTimeoutMs;
}

CSpacePathKey decodeWebdavUrl(const QUrl& url, quint32& fileID, quint32& versionID)
{
    QStringList segments = CTransferPath(url.path(QUrl::FullyDecoded)).components();
    const bool folder = url.path(QUrl::FullyDecoded).endsWith(QLatin1Char('/'));
    if (segments.isEmpty())
        return CSpacePathKey();
    segments.removeFirst();
    bool trashed = false;
    if (!segments.isEmpty() && segments.first() == QLatin1String("trash")) {
        segments.removeFirst();
        trashed = true;
    }
    if (!segments.isEmpty() && segments.first() == QLatin1String("id")) {
        fileID = positiveID(segments.value(1));
        segments = segments.mid(2);
        if (fileID == 0)
            return CSpacePathKey();
    }
    if (!segments.isEmpty() && segments.first() == QLatin1String("version")) {
        versionID = positiveID(segments.value(1));
        segments = segments.mid(2);
        if (versionID == 0)
            return CSpacePathKey();
    }
    const quint32 spaceID = positiveID(segments.value(0));
    if (spaceID == 0)
        return CSpacePathKey();
    segments.removeFirst();
    QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
    if (folder)
        path += QLatin1Char('/');
    return CSpacePathKey(spaceID, CPath(path), trashed);
}

CFilesApi::CFilesApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CApiResponse(request, response, api, false)
{
}

CFilesApi::~CFilesApi()
{
    // A client that left mid-way must not leave the version pinned for ever.
    releasePin();
    // Nor an upload that never reached the import its temporary file.
    discardUpload();
}

void CFilesApi::run()
{
    if (validate()) {
        handleRequest();
        return;
    }
    if (m_HasError)
        return;
    jsonErrorCont<Unit>(MissingSession, QString()).evalCont();
}

bool CFilesApi::validate()
{
    if (validateSession(QStringLiteral("api"), true))
        return true;
    if (hasValidAuthorizationHeader())
        return true;
    return m_Request && m_Request->method() == CHttpServerRequest::MethodOptions;
}

bool CFilesApi::downloadAsAttachment()
{
    return true;
}

bool CFilesApi::isSafeEntryPath(const QString& decodedPath)
{
    const QStringList segments = decodedPath.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (const QChar c : segment)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return false;
    }
    return true;
}

void CFilesApi::handleRequest()
{
    if (!m_Request)
        return;
    const QUrl url = m_Request->url();
    // A name that walks up a folder or hides a control character names no
    // entry of a Space; nothing of it may reach a path on disk.
    if (!isSafeEntryPath(url.path(QUrl::FullyDecoded))) {
        jsonErrorCont<Unit>(InvalidParameter, QString()).evalCont();
        return;
    }
    // Bytes that are no UTF-8 would be read as replacement characters and
    // name another entry, or make one of a name nobody sent.
    if (!isTextUrlPath(url)) {
        jsonErrorCont<Unit>(InvalidFileKey, notTextNameMessage()).evalCont();
        return;
    }
    // A path drops a byte-order mark at the start of a name, which would
    // make "\uFEFFreport.txt" the existing "report.txt": refused instead.
    if (url.path(QUrl::FullyDecoded).contains(QStringLiteral("/") + QChar(0xFEFF))) {
        jsonErrorCont<Unit>(InvalidFileKey, CFileNameValidatorCore::errorToString(CFileNameValidatorCore::E_Invalid))
            .evalCont();
        return;
    }
    quint32 fileID = 0;
    quint32 versionID = 0;
    const CSpacePathKey key = decodeWebdavUrl(url, fileID, versionID);
    CSpaceManager* spaces = sSpaceManager();
    const QSharedPointer<CSpace> space =
        key.getPath().isEmpty() || !spaces ? QSharedPointer<CSpace>()
                                           : spaces->debug_getSpace(key.getSpaceID(), CSpace::LK_None, __FILE__,
                                                                    __LINE__);
    if (!space) {
        jsonErrorCont<Unit>(UnknownSpace, QString()).evalCont();
        return;
    }
    switch (m_Request->method()) {
    case CHttpServerRequest::MethodPut:
        // An import never makes a trashed file, so such a wait could never
        // end; refused before a byte of the body is stored.
        if (key.isTrashed()) {
            jsonErrorCont<Unit>(InvalidParameter, filesApiText("Files cannot be uploaded into the trash"))
                .evalCont();
            break;
        }
        uploadFile(key).evalCont();
        break;
    case CHttpServerRequest::MethodGet: {
        QPointer<CFilesApi> self(this);
        (waitForOnEnd() >>= [self, key, fileID, versionID](Unit) {
            return self ? self->downloadFile(key, fileID, versionID) : stopCont<Unit>();
        }).evalCont();
        break;
    }
    case CHttpServerRequest::MethodOptions:
        writeDevelopmentOptionsReply();
        break;
    default:
        jsonErrorCont<Unit>(MethodNotAllowed, QString()).evalCont();
        break;
    }
}

Cont<Unit> CFilesApi::downloadFile(const CSpacePathKey& key, quint32 fileID, quint32 versionID)
{
    setAllowOrigin();
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!cache)
        return jsonErrorCont<Unit>(InternalError, QString());
    CDBFile file;
    if (fileID != 0) {
        file = cache->getFile(fileID, true);
        // The path names the Space the client may see; a file of another
        // Space must not go out under its name.
        if (file.getID() == 0 || file.getSpaceID() != key.getSpaceID())
            return jsonErrorCont<Unit>(ResourceNotFound, filesApiText("File not found"));
    } else {
        const QList<CDBFile> files = cache->getFiles(key);
        if (files.size() != 1)
            return jsonErrorCont<Unit>(InvalidFileKey, filesApiText("File not found"));
        file = files.first();
    }
    if (file.isDirectory()) {
        // The list is markup around names any member chose: declared as
        // such, never sniffed, and with nothing in it allowed to run.
        addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8"));
        setNoSniff();
        setContentSecurityPolicy(QByteArrayLiteral("default-src 'none'"));
        return compressAndWrite(mkDirList(file));
    }
    const CDBVersion version =
        versionID != 0 ? cache->getVersion(versionID, true) : cache->getRecentVersion(file, true);
    // Likewise the bytes of another file's version must not go out under
    // this file's name.
    if (versionID != 0 &&
        (version.getID() == 0 || version.getFileID() != file.getID() || version.getSpaceID() != file.getSpaceID()))
        return jsonErrorCont<Unit>(ResourceNotFound, filesApiText("File not found"));
    QPointer<CFilesApi> self(this);
    const QString name = file.getName();
    const quint32 wantedVersionID = version.getID();
    return getLocalPathToFile(file, version) >>= [self, name, wantedVersionID](CPath path) {
        if (!self)
            return stopCont<Unit>();
        if (path.isEmpty())
            return self->jsonErrorCont<Unit>(InternalError, filesApiText("Unable to open file"));
        return self->performDownload(path, name) >> [self, wantedVersionID]() {
            if (self) {
                CGuiItemCache* cache = CGuiItemCache::instance();
                if (cache)
                    self->markFileRead(cache->getVersion(wantedVersionID, true));
                self->releasePin();
            }
            return pure<Cont>(Unit());
        };
    };
}

QByteArray CFilesApi::mkDirList(const CDBFile& folder)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    return cache ? dirListHtml(cache->getDirContent(CSpacePathKey(folder))) : QByteArray();
}

QByteArray CFilesApi::dirListHtml(const QList<CDBFile>& entries)
{
    QByteArray body;
    for (const CDBFile& entry : entries) {
        QString name = entry.getName();
        if (entry.isDirectory())
            name += QLatin1Char('/');
        // Names come from every member of the Space; as markup they could
        // run script in the server's origin.
        body += "<a href='" + QUrl::toPercentEncoding(name, "/") + "'>" + name.toHtmlEscaped().toUtf8() +
                "</a><br/>";
    }
    return body;
}

Cont<CPath> CFilesApi::getLocalPathToFile(const CDBFile& file, const CDBVersion& wanted)
{
    CDBVersion version = wanted;
    const QString name = file.getName();
    CSpaceManager* spaces = sSpaceManager();
    if (spaces && version.getID() != 0 && version.getID() == file.getCurrentVersionIDInFS()) {
        CPath local = spaces->getSpaceRoot(file.getSpaceID());
        local.append(CPath(file.getPath())).append(CPath(name));
        if (CFileInfo(local).exists())
            return pure<Cont>(local);
    }
    COfflineArchiveManager* archive = sOfflineArchiveManager();
    if (!archive || version.getID() == 0)
        return pure<Cont>(CPath());
    if (!version.getFlags().testFlag(CDBVersionFlag::OfflineArchived))
        archive->copyOfflineArchivedIfAvailable(version, name);
    if (version.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        const CPath archived = archive->getOfflineArchiveFile(file.getSpaceID(), version.getGlobalID(), name, false);
        if (CFileInfo(archived).exists())
            return pure<Cont>(archived);
    }
    if (!version.getGlobalID().isEmpty() && sArchiveManager()) {
        CPath exported = sArchiveManager()->getLocalExportDataFolder(true);
        if (!exported.isEmpty()) {
            exported.append(CPath(QString::fromLatin1(version.getGlobalID())));
            if (CFileInfo(exported).exists())
                return pure<Cont>(exported);
        }
    }

    QPointer<CFilesApi> self(this);
    const quint32 fileID = file.getID();
    return Cont<CPath>(this, [self, version, name, fileID](const Cont<CPath>::Callback& callback) {
        if (!self)
            return;
        // Goes with this answer: a client that leaves ends the wait.
        auto* context = new QObject(self.data());
        // Only once, whichever comes first: signals queued before the
        // context is gone still reach it.
        auto delivered = std::make_shared<bool>(false);
        auto deliver = [context, callback, delivered](const CPath& path) {
            if (*delivered)
                return;
            *delivered = true;
            context->deleteLater();
            QObject::disconnect(context, nullptr, nullptr, nullptr);
            callback(path);
        };
        const quint32 spaceID = version.getSpaceID();
        const QByteArray globalID = version.getGlobalID();
        const unsigned int versionID = version.getID();
        bool ok = QObject::connect(
            CSwitchBoard::instance(), &CSwitchBoard::versionOfflineArchivedChanged, context,
            [deliver, spaceID, globalID, versionID, name](const CDBVersion& changed) {
                if (changed.getID() != versionID || !changed.getFlags().testFlag(CDBVersionFlag::OfflineArchived))
                    return;
                COfflineArchiveManager* archive = sOfflineArchiveManager();
                deliver(archive ? archive->getOfflineArchiveFile(spaceID, globalID, name, false) : CPath());
            });
        // A version on its way, as that of a file announced a moment ago,
        // may reach the Space folder first; there the synchroniser puts it
        // whole, and an empty file never comes through the offline archive
        // at all. Waiting for the archive alone would hold such a download
        // until the fetch times out.
        const auto inFolder = [fileID, versionID](const CDBFile& entry) {
            CSpaceManager* spaces = sSpaceManager();
            if (!spaces || entry.getID() != fileID || entry.getCurrentVersionIDInFS() != versionID)
                return CPath();
            CPath local = spaces->getSpaceRoot(entry.getSpaceID());
            local.append(CPath(entry.getPath())).append(CPath(entry.getName()));
            return CFileInfo(local).exists() ? local : CPath();
        };
        ok = QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileEntryChanged, context,
                              [deliver, inFolder](const CDBFile& changed) {
                                  const CPath local = inFolder(changed);
                                  if (!local.isEmpty())
                                      deliver(local);
                              }) &&
             ok;
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        // It may have arrived before the connections were made.
        bool read = false;
        const CPath arrived = inFolder(CDBFile::getEntryByID(fileID, &read));
        if (read && !arrived.isEmpty()) {
            deliver(arrived);
            return;
        }
        auto* timeout = new QTimer(context);
        timeout->setSingleShot(true);
        QObject::connect(timeout, &QTimer::timeout, context, [deliver]() {
            KL_ERROR << "The version to download did not arrive in time";
            deliver(CPath());
        });
        timeout->start(fetchTimeoutMs());
        if (version.getFlags().testFlag(CDBVersionFlag::TemporaryPinned))
            return;
        COfflineArchiveManager* archive = sOfflineArchiveManager();
        self->m_PinnedForDownload = archive && archive->setVersionsTemporaryPinned(
                                                  {versionID}, CDBVersionFlag::TPH_LocalAPI, true, true);
        if (!self->m_PinnedForDownload) {
            klPrintAssert("m_PinnedForDownload", __FILE__, __LINE__);
            deliver(CPath());
            return;
        }
        self->m_PinnedVersionID = versionID;
    });
}

void CFilesApi::releasePin()
{
    if (!m_PinnedForDownload)
        return;
    m_PinnedForDownload = false;
    COfflineArchiveManager* archive = sOfflineArchiveManager();
    const bool ok = archive && archive->setVersionsTemporaryPinned({m_PinnedVersionID},
                                                                   CDBVersionFlag::TPH_LocalAPI, false, true);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
}

namespace {

// What the ticks of one download share.
struct SDownload
{
    std::unique_ptr<QIODevice> file;
    QTimer timer;
    QPointer<CHttpServerResponse> response;
    QPointer<CHttpServerRequest> request;
    QPointer<CFilesApi> owner;
    Cont<Unit>::Callback callback;
    QString source;
    qint64 lastBacklogChange = 0;
    qint64 lastBacklog = 0;
    qint64 stalledMs = 0;
    bool terminated = false;
    bool finished = false;
};

} // namespace

Cont<Unit> CFilesApi::performDownload(const CPath& path, const QString& fileName)
{
    const QString name = path.absolutePathAndName(false, false);
    std::unique_ptr<CFile> file;
    if (CEncryptedFile::isInEncryptedArea(path))
        file = std::make_unique<CEncryptedFile>(path);
    else
        file = std::make_unique<CFile>(path);
    if (QFileInfo(name).isDir() || !file->open(QIODevice::ReadOnly)) {
        KL_ERROR << "Unable to open file:" << name;
        return jsonErrorCont<Unit>(InternalError, filesApiText("Unable to open file"));
    }
    return performDownload(std::move(file), name, fileName, QFileInfo(name).lastModified());
}

Cont<Unit> CFilesApi::performDownload(std::unique_ptr<QIODevice> file, const QString& source,
                                      const QString& fileName, const QDateTime& lastModified)
{
    setContentTypeByFileName(fileName);
    if (m_Response)
        m_Response->setStatusCode(200);
    addHeader(QByteArrayLiteral("Transfer-Encoding"), QByteArrayLiteral("chunked"));
    const QByteArray encoded = QUrl::toPercentEncoding(fileName);
    addHeader(QByteArrayLiteral("Content-Disposition"),
              (downloadAsAttachment() ? QByteArrayLiteral("attachment; filename*=UTF-8''")
                                      : QByteArrayLiteral("filename*=UTF-8''")) +
                  encoded);
    setLastModified(lastModified);

    auto state = std::make_shared<SDownload>();
    state->file = std::move(file);
    state->response = m_Response;
    state->request = m_Request;
    state->owner = this;
    state->source = source;
    state->stalledMs = stalledClientMs();
    state->timer.setInterval(0);
    QPointer<CFilesApi> self(this);
    return Cont<Unit>(this, [self, state](const Cont<Unit>::Callback& callback) {
        if (!self)
            return;
        state->callback = callback;
        auto finish = [state]() {
            if (state->finished)
                return;
            state->finished = true;
            state->timer.stop();
            // The tick holds the state and the state the timer: cut the
            // circle so that both go.
            QObject::disconnect(&state->timer, nullptr, nullptr, nullptr);
            state->file->close();
            if (state->response)
                state->response->end();
            // However the transfer ended, the version need not stay pinned.
            if (state->owner)
                state->owner->releasePin();
            if (state->terminated) {
                const Cont<Unit>::Callback done = std::move(state->callback);
                state->callback = nullptr;
                if (done)
                    done(Unit());
            } else
                KL_WARNING << "Connection interrupted while the requested file was being written to the http "
                              "response!";
        };
        QObject::connect(&state->timer, &QTimer::timeout, self.data(), [state, finish]() {
            QTcpSocket* socket = state->request ? state->request->socket() : nullptr;
            if (!state->response || !socket || !socket->isOpen() ||
                socket->state() != QAbstractSocket::ConnectedState) {
                finish();
                return;
            }
            const qint64 backlog = socket->bytesToWrite();
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (backlog != state->lastBacklog) {
                state->lastBacklog = backlog;
                state->lastBacklogChange = now;
            }
            if (state->lastBacklogChange != 0 && now - state->lastBacklogChange > state->stalledMs) {
                KL_WARNING << "Waited for > 10s for client to read from socket, ending response. Bytes waiting for "
                              "read:"
                           << backlog;
                socket->abort();
                // Bytes that never left are no completed download, even
                // when the last chunk had been handed to the socket.
                state->terminated = false;
                finish();
                return;
            }
            if (state->terminated) {
                if (backlog == 0)
                    finish();
                return;
            }
            if (state->file->atEnd()) {
                state->response->write(QByteArrayLiteral("0\r\n\r\n"));
                state->terminated = true;
                return;
            }
            if (backlog >= c_MaxBacklog)
                return;
            const QByteArray block = state->file->read(c_BlockSize);
            if (block.isEmpty()) {
                // Nothing read before the end: the file shrank or cannot be
                // read further. The client must see a broken transfer, never
                // a complete one, and the timer must not spin on.
                KL_ERROR << "Unable to read file:" << state->source;
                socket->abort();
                finish();
                return;
            }
            state->response->write(QByteArray::number(block.size(), 16));
            state->response->write(QByteArrayLiteral("\r\n"));
            state->response->write(block);
            state->response->write(QByteArrayLiteral("\r\n"));
        });
        state->timer.start();
    });
}
