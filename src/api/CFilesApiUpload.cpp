// Uploads through the file handler: a PUT stores its body as a new file of a
// Space or as a new version of the file at that path.
//
// The body goes piece by piece into a temporary file of the import-data
// folder, which the import deletes once it has taken the content. Until the
// import events are queued the file is this answer's: a failed write, an
// error or a client that leaves deletes it, so no partial upload is ever
// imported and none is left behind.
#include "api/CFilesApi.h"

#include "api/CVariantConverter.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CGuiItemCache.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CDateTimeHelper.h"
#include "platform/http/CHttpServerRequest.h"
#include "sync/CArchiveManager.h"
#include "sync/CGenerateEvent.h"
#include "sync/CWorkingCacheManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <functional>

namespace {

QString uploadText(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("CFilesApi", text, disambiguation);
}

std::atomic<int> g_UploadWaitTimeoutMs{CFilesApi::c_UploadWaitTimeoutMs};

// Whether the data volume lacks the room to store `bytes` of an upload:
// its temporary and the import's copy into the version cache both go there.
bool uploadMeetsFullDisk(qint64 bytes)
{
    return !CWorkingCacheManager::dataVolumeHasRoomFor(bytes);
}

QString fullDiskText()
{
    return uploadText("Not enough disk space");
}

// What the wait for an upload's version has seen so far. The connections
// are made before the events are queued, so nothing the import reports can
// be missed, whichever order its reports arrive in.
struct SUploadVersionWait
{
    QByteArray m_GroupID;
    QString m_ImportPath;
    bool m_Sync = false;
    bool m_GroupDone = false;
    bool m_GroupOk = false;
    // The file the import put the content into, once it has said so.
    quint32 m_FileID = 0;
    CDBVersion m_Version;
    bool m_Current = false;
    // The last version reported of each file until the import has named
    // its file: the import reports its version just before itself.
    QHash<quint32, CDBVersion> m_LastVersionOfFile;
    bool m_Finished = false;
    std::function<void(const CDBVersion&)> m_Callback;
    // Set when the wait ended without a version; answered with error 1, or
    // 21 when the disk was full.
    QString m_Failure;
    bool m_Failed = false;
    bool m_DiskFull = false;
    // The upload's bytes, to tell a full disk from other failures.
    qint64 m_Size = 0;
};

} // namespace

void CFilesApi::setUploadWaitTimeoutMs(int milliseconds)
{
    g_UploadWaitTimeoutMs = milliseconds > 0 ? milliseconds : c_UploadWaitTimeoutMs;
}

int CFilesApi::uploadWaitTimeoutMs()
{
    return g_UploadWaitTimeoutMs;
}

QString CFilesApi::datedPhotoName(const QString& name, const QDateTime& localTime)
{
    if (name != QLatin1String("image.jpg") && name != QLatin1String("image.png") &&
        name != QLatin1String("image.jpeg"))
        return name;
    const QString base = name.section(QLatin1Char('.'), 0, 0);
    const QString suffix = name.section(QLatin1Char('.'), -1);
    QString stamp = QLocale::system().toString(
        localTime, CDateTimeHelper::getDateTimeFormatString(QLocale::ShortFormat, false, false));
    // A "/" would make the date a folder path.
    stamp.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral("%1 %2.%3").arg(base, stamp, suffix);
}

void CFilesApi::discardUpload()
{
    if (m_UploadFile) {
        m_UploadFile->close();
        m_UploadFile.reset();
    }
    if (m_UploadPath.isEmpty())
        return;
    const QString name = m_UploadPath.absolutePathAndName(false, false);
    m_UploadPath = CPath();
    if (QFile::exists(name) && !QFile::remove(name))
        KL_ERROR << "Unable to delete the upload's temporary file:" << name;
}

Cont<Unit> CFilesApi::uploadFile(CSpacePathKey key)
{
    setAllowOrigin();
    // Photos from Apple's mobile browsers all come as "image.jpg" and the
    // like; each would become a new version of the last one.
    bool namedHere = false;
    if (guessUserAgent() == 1 && key.getPath().size() > 0) {
        CPath path = key.getPath();
        const QString name = datedPhotoName(path.name(), QDateTime::currentDateTime());
        if (name != path.name()) {
            path.replaceAt(path.size() - 1, name);
            key = CSpacePathKey(key.getSpaceID(), path, key.isTrashed());
            namedHere = true;
        }
    }
    const CSpaceActionValidator validator(key.getSpaceID());
    if (!validator.rightFileChange())
        return jsonErrorCont<Unit>(InsufficientRights, QString());
    if (!validator.spacePhaseActive())
        return jsonErrorCont<Unit>(InvalidParameter, uploadText("Space needs to be active", "SPACEFOLDER"));
    // The folders the path makes are held to the rule of a folder made on
    // its own, before a byte of the body is stored.
    bool looked = false;
    const CFileNameValidatorCore::Error folderError = newFoldersNameError(key, &looked);
    if (!looked)
        return jsonErrorCont<Unit>(InternalError, uploadText("Failed to check for existing file"));
    if (folderError != CFileNameValidatorCore::E_None)
        return jsonErrorCont<Unit>(InvalidFileKey, CFileNameValidatorCore::errorToString(folderError));
    // The file's own name: a new file's is held to the rule of every new
    // name (as a folder made or a file renamed here); the name of a file
    // that is there already makes a new version of it. A photo's dated name
    // is this program's own, made from one that passes.
    bool listed = false;
    const QList<CDBFile> existing = CDBFile::getEntries(key.getSpaceID(), key.getPath().dbPath(),
                                                        key.getPath().dbName(), CDBFileFlag::FF_VisibleNotTrashed, &listed);
    if (!listed)
        return jsonErrorCont<Unit>(InternalError, uploadText("Failed to check for existing file"));
    if (existing.isEmpty() && !namedHere) {
        const CFileNameValidatorCore::Error nameError =
            newFolderNameError(key.getSpaceID(), key.getPath(), key.isTrashed());
        if (nameError != CFileNameValidatorCore::E_None)
            return jsonErrorCont<Unit>(InvalidFileKey, CFileNameValidatorCore::errorToString(nameError));
    }
    // Until the background tasks run (with "autostart" that is a minute
    // after the start) nothing imports the body: the client would wait for
    // the whole upload time-out. It is told at once and may try again.
    if (!CTask::getTasksMayStart())
        return jsonErrorCont<Unit>(TemporarilyUnavailable,
                                   uploadText("The background tasks have not started yet, please try again shortly"));
    QPointer<CFilesApi> self(this);
    return uploadTempFile() >>= [self, key](CPath tempPath) {
        return self ? self->importUploadedFile(key, tempPath) : stopCont<Unit>();
    };
}

CFileNameValidatorCore::Error CFilesApi::newFoldersNameError(const CSpacePathKey& key, bool* looked)
{
    // The folders above the file that are not there yet, the deepest first:
    // below the first that is there, every one is made by the upload.
    QList<CPath> missing;
    CPath folder = key.getPath();
    *looked = true;
    while (folder.hasParent()) {
        folder = folder.parent();
        if (folder.components(true).isEmpty())
            break;
        bool ok = false;
        const QList<CDBFile> entries = CDBFile::getEntries(key.getSpaceID(), folder.dbPath(), folder.dbName(),
                                                           CDBFileFlag::FF_VisibleNotTrashed, &ok);
        if (!ok) {
            *looked = false;
            return CFileNameValidatorCore::E_None;
        }
        if (!entries.isEmpty())
            break;
        missing.prepend(folder);
    }
    for (const CPath& made : missing) {
        const CFileNameValidatorCore::Error error = newFolderNameError(key.getSpaceID(), made, key.isTrashed());
        if (error != CFileNameValidatorCore::E_None)
            return error;
    }
    return CFileNameValidatorCore::E_None;
}

Cont<CPath> CFilesApi::uploadTempFile()
{
    CArchiveManager* archive = sArchiveManager();
    CPath path = archive ? archive->getLocalImportDataFolder(true) : CPath();
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return jsonErrorCont<CPath>(InternalError, QString());
    }
    CGlobalIDGenerator* ids = CGlobalIDGenerator::instance();
    const QByteArray id = ids ? ids->createGlobalID() : QByteArray();
    if (id.isEmpty() || !m_Request)
        return jsonErrorCont<CPath>(InternalError, QString());
    path.append(CPath(QString::fromUtf8(id)));
    auto file = std::make_shared<CEncryptedFile>(path);
    m_UploadPath = path;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_ERROR << "Unable to open the upload's temporary file:" << path.absolutePathAndName(false, false);
        discardUpload();
        return jsonErrorCont<CPath>(InternalError, uploadText("Unable to open file"));
    }
    m_UploadFile = file;

    QPointer<CFilesApi> self(this);
    auto received = std::make_shared<qint64>(0);
    QObject::connect(m_Request, &CHttpServerRequest::data, this, [self, received](const QByteArray& piece) {
        if (!self || !self->m_UploadFile || self->m_UploadFailed)
            return;
        *received += piece.size();
        if (self->m_UploadFile->write(piece) == piece.size())
            return;
        // A file with a hole in it must never be imported as the user's
        // content: stop here and tell the client at once.
        KL_ERROR << "Unable to write the upload to its temporary file:"
                 << self->m_UploadPath.absolutePathAndName(false, false);
        self->m_UploadFailed = true;
        self->discardUpload();
        if (uploadMeetsFullDisk(*received))
            self->jsonErrorCont<Unit>(InvalidParameter, fullDiskText()).evalCont();
        else
            self->jsonErrorCont<Unit>(InternalError, uploadText("Unable to write file")).evalCont();
    });
    return waitForOnEnd() >>= [self](Unit) {
        if (!self || self->m_UploadFailed)
            return stopCont<CPath>();
        const std::shared_ptr<CEncryptedFile> file = self->m_UploadFile;
        if (!file)
            return stopCont<CPath>();
        const bool flushed = file->flush();
        const qint64 size = file->size();
        file->close();
        if (!flushed || file->error() != QFileDevice::NoError) {
            KL_ERROR << "Unable to complete the upload's temporary file:"
                     << self->m_UploadPath.absolutePathAndName(false, false);
            self->discardUpload();
            if (uploadMeetsFullDisk(size))
                return self->jsonErrorCont<CPath>(InvalidParameter, fullDiskText());
            return self->jsonErrorCont<CPath>(InternalError, uploadText("Unable to write file"));
        }
        return pure<Cont>(self->m_UploadPath);
    };
}

Cont<Unit> CFilesApi::importUploadedFile(const CSpacePathKey& key, const CPath& tempPath)
{
    // The import copies the body into the version cache: a disk that cannot
    // take that copy refuses it here, before anything is queued.
    const qint64 size = QFileInfo(tempPath.absolutePathAndName(false, false)).size();
    if (uploadMeetsFullDisk(size)) {
        discardUpload();
        return jsonErrorCont<Unit>(InvalidParameter, fullDiskText());
    }
    CGenerateEvent generator;
    const bool sync = m_Request && QUrlQuery(m_Request->url()).hasQueryItem(QStringLiteral("sync"));
    bool ok = false;
    const QList<CDBFile> entries = CDBFile::getEntries(key.getSpaceID(), key.getPath().dbPath(),
                                                       key.getPath().dbName(), CDBFileFlag::FF_VisibleNotTrashed, &ok);
    if (!ok) {
        discardUpload();
        return jsonErrorCont<Unit>(InternalError, uploadText("Failed to check for existing file"));
    }
    if (entries.isEmpty())
        generator.importFileVersion(key.getSpaceID(), key.getPath(), tempPath, true);
    else
        generator.importFileVersion(entries.first().getID(), tempPath, true);

    auto wait = std::make_shared<SUploadVersionWait>();
    wait->m_GroupID = generator.getEventGroupGlobalID();
    wait->m_ImportPath = tempPath.absolutePathAndName(false, false);
    wait->m_Sync = sync;
    wait->m_Size = size;
    // Goes with this answer: a client that leaves ends the wait.
    auto* context = new QObject(this);

    // Delivers the version or the failure once, when everything needed has
    // been seen; the connections end with it.
    auto settle = [wait, context]() {
        if (wait->m_Finished)
            return;
        if (wait->m_Failed) {
            // Settled already, waiting for the chain to take it.
        } else if (wait->m_GroupDone && !wait->m_GroupOk) {
            wait->m_Failed = true;
            // The disk filled between the check above and the import, or
            // the import found no room in the working cache's budget.
            wait->m_DiskFull = CWorkingCacheManager::takeRefusedForRoom(CPath(wait->m_ImportPath)) ||
                               uploadMeetsFullDisk(wait->m_Size);
            wait->m_Failure = wait->m_DiskFull ? fullDiskText()
                                               : QCoreApplication::translate("CApiResponse", "Failed to process events");
        } else if (!wait->m_GroupDone || wait->m_FileID == 0 || (wait->m_Sync && !wait->m_Current)) {
            return;
        }
        if (!wait->m_Callback)
            return;
        wait->m_Finished = true;
        QObject::disconnect(context, nullptr, nullptr, nullptr);
        context->deleteLater();
        const std::function<void(const CDBVersion&)> callback = std::move(wait->m_Callback);
        wait->m_Callback = nullptr;
        callback(wait->m_Version);
    };
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connected =
        board &&
        QObject::connect(board, &CSwitchBoard::doGuiEventGroupProcessingFinished, context,
                         [wait, settle](const QByteArray& groupID, bool result) {
                             if (groupID != wait->m_GroupID || wait->m_GroupDone)
                                 return;
                             wait->m_GroupDone = true;
                             wait->m_GroupOk = result;
                             settle();
                         });
    connected = connected && QObject::connect(board, &CSwitchBoard::versionEntryChanged, context,
                                              [wait](const CDBVersion& version) {
                                                  if (wait->m_FileID == 0)
                                                      wait->m_LastVersionOfFile.insert(version.getFileID(), version);
                                              });
    connected = connected && QObject::connect(board, &CSwitchBoard::fileVersionImported, context,
                                              [wait, settle](quint32 fileID, const QString&, const QString& source) {
                                                  if (wait->m_FileID != 0 || source != wait->m_ImportPath)
                                                      return;
                                                  wait->m_FileID = fileID;
                                                  wait->m_Version = wait->m_LastVersionOfFile.value(fileID);
                                                  wait->m_LastVersionOfFile.clear();
                                                  if (wait->m_Version.getID() == 0)
                                                      wait->m_Version = CDBVersion::getNewestVersion(fileID);
                                                  if (wait->m_Sync) {
                                                      CGuiItemCache* cache = CGuiItemCache::instance();
                                                      const CDBFile file =
                                                          cache ? cache->getFile(fileID, true) : CDBFile();
                                                      wait->m_Current = wait->m_Version.getID() != 0 &&
                                                                        file.getCurrentVersionID() ==
                                                                            wait->m_Version.getID();
                                                  }
                                                  settle();
                                              });
    connected = connected && QObject::connect(board, &CSwitchBoard::fileEntryChanged, context,
                                              [wait, settle](const CDBFile& file) {
                                                  if (wait->m_FileID == 0 || file.getID() != wait->m_FileID ||
                                                      wait->m_Version.getID() == 0)
                                                      return;
                                                  wait->m_Current =
                                                      file.getCurrentVersionID() == wait->m_Version.getID();
                                                  settle();
                                              });
    if (!connected)
        klPrintAssert("ok", __FILE__, __LINE__);
    // This answer goes before the import has reported (the client left, or
    // the program stops): the waiting continuation kept in the wait holds the
    // wait itself, so it is dropped here or neither is ever freed. At a stop
    // the queued import is lost with the event queue, so nothing will take
    // the temporary file any more and it is deleted.
    QObject::connect(context, &QObject::destroyed, [wait]() {
        if (wait->m_Finished)
            return;
        wait->m_Finished = true;
        wait->m_Callback = nullptr;
        if (wait->m_FileID == 0 && CTask::getApplicationState() != CTask::AS_Running &&
            QFile::exists(wait->m_ImportPath) && !QFile::remove(wait->m_ImportPath))
            KL_ERROR << "Unable to delete the upload's temporary file:" << wait->m_ImportPath;
    });
    auto* timeout = new QTimer(context);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, context, [wait, settle]() {
        KL_ERROR << "The uploaded version was not stored in time:" << wait->m_ImportPath;
        if (wait->m_Failed)
            return;
        wait->m_Failed = true;
        wait->m_Failure = uploadText("The upload was not stored in time");
        settle();
    });

    if (generator.queueEvents().isEmpty()) {
        delete context;
        discardUpload();
        return jsonErrorCont<Unit>(InternalError, QCoreApplication::translate("CApiResponse", "Failed to queue events"));
    }
    // From here the temporary file is the import's, which deletes it.
    m_UploadFile.reset();
    m_UploadPath = CPath();
    timeout->start(uploadWaitTimeoutMs());

    QPointer<CFilesApi> self(this);
    const Cont<CDBVersion> versionWait(this, [wait, settle](const Cont<CDBVersion>::Callback& callback) {
        wait->m_Callback = callback;
        settle();
    });
    return versionWait >>= [self, wait](CDBVersion version) {
        if (!self)
            return stopCont<Unit>();
        if (wait->m_Failed)
            return self->jsonErrorCont<Unit>(wait->m_DiskFull ? InvalidParameter : InternalError, wait->m_Failure);
        QVariantMap reply = boolToVariant(true);
        CGuiItemCache* cache = CGuiItemCache::instance();
        reply.insert(QStringLiteral("file"), filetoWebVariant(cache ? cache->getFile(version.getFileID(), true)
                                                                    : CDBFile()));
        reply.insert(QStringLiteral("newVersionId"), static_cast<uint>(version.getID()));
        return self->writeVariantResult(reply);
    };
}
