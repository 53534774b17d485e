#include "api/CBackupApi.h"

#include "api/CInboxApi.h"
#include "api/CWebSessions.h"
#include "core/AActivityExport.h"
#include "core/CBackup.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/QRCode.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTemporaryFile>
#include <QUrlQuery>

#include <memory>

namespace {

// The Space phases in which a Space's activities may be exported.
bool csvExportPhase(CSpace::Phase phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS ||
           phase == CSpace::P_UNPURGING_SPACE_IN_FS || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
}

} // namespace

// ---- Backup -----------------------------------------------------------------------------------

CBackupApi::CBackupApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
}

CBackupApi::~CBackupApi()
{
    removeBackup();
}

bool CBackupApi::hasPasswordSession()
{
    return validateSession(QStringLiteral("api"), true) &&
           getSessionValue(CWebSessions::AccessProtectionSettings).toBool();
}

void CBackupApi::removeBackup()
{
    if (m_BackupPath.isEmpty())
        return;
    const CPath path = m_BackupPath;
    m_BackupPath = CPath();
    if (CFile::exists(path) && !CFile::remove(path))
        KL_WARNING << "Failed to remove temporary backup file" << path;
}

void CBackupApi::handleRequest()
{
    if (!m_Request)
        return;
    switch (m_Request->method()) {
    case CHttpServerRequest::MethodOptions:
        writeDevelopmentOptionsReply();
        return;
    case CHttpServerRequest::MethodGet:
    case CHttpServerRequest::MethodPut:
        break;
    default:
        jsonErrorCont<Unit>(MethodNotAllowed, QString()).evalCont();
        return;
    }
    if (!hasPasswordSession()) {
        jsonErrorCont<Unit>(AuthenticationRequired, QString()).evalCont();
        return;
    }
    if (m_Request->method() == CHttpServerRequest::MethodPut) {
        quint64 announced = 0;
        const QByteArray length = m_Request->headers().value(QByteArrayLiteral("content-length"));
        if (!length.isEmpty() && CInboxApi::parseContentLength(length, announced) &&
            announced > static_cast<quint64>(c_MaxBackupSize)) {
            refuseLargeBackup(announced);
            return;
        }
        m_Request->setMaxBodySize(c_MaxBackupSize);
        importBackup().evalCont();
        return;
    }
    QPointer<CBackupApi> self(this);
    (waitForOnEnd() >>= [self](Unit) { return self ? self->downloadBackup() : stopCont<Unit>(); }).evalCont();
}

void CBackupApi::refuseLargeBackup(quint64 announced)
{
    const QString text = QCoreApplication::translate("CBackupApi", "The backup is larger than %1 MiB")
                             .arg(c_MaxBackupSize / (1024 * 1024));
    QVariantMap reply = jsonError(InvalidParameter, text);
    reply.insert(QStringLiteral("status_code"), 413);
    m_ErrorStatusCode = 413;
    if (announced > static_cast<quint64>(c_MaxDrainedBackupSize)) {
        addHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        writeVariantResult(reply).evalCont();
        return;
    }
    // Nothing of the body is kept: it is read to its end and dropped.
    m_Request->setMaxBodySize(static_cast<qint64>(announced));
    QPointer<CBackupApi> self(this);
    (waitForOnEnd() >>= [self, reply](Unit) { return self ? self->writeVariantResult(reply) : stopCont<Unit>(); })
        .evalCont();
}

Cont<Unit> CBackupApi::importBackup()
{
    QPointer<CBackupApi> self(this);
    return uploadTempFile() >>= [self](CPath path) {
        if (!self)
            return stopCont<Unit>();
        // The backup reader takes the file as it lies on disk. An upload
        // stored under the local encryption goes to it as a private plain
        // copy, which goes with this step; the backup itself is encrypted
        // with the super PIN in either case.
        CPath source = path;
        QTemporaryFile plain;
        if (CEncryptedFile(path).isEncrypted(nullptr)) {
            if (plain.open()) {
                plain.close();
                source = CEncryptedFile::copy(path, CPath(plain.fileName())) ? CPath(plain.fileName()) : CPath();
            } else {
                source = CPath();
            }
        }
        int count = 0;
        CBackupImport report;
        const bool read = !source.isEmpty() && CBackup().importSpacesAndServers(source, false, count, false, &report);
        // Whatever the import made of it, the upload is not kept.
        self->discardUpload();
        const QString failed = QCoreApplication::translate("CBackupApi", "Failed to import backup");
        // The reader's own text names the temporary copy: the person is told
        // what it means instead.
        if (!read)
            return self->jsonErrorCont<Unit>(
                InternalError,
                QCoreApplication::translate("CBackupApi",
                                            "%1: the file cannot be decrypted, it is damaged or no backup of "
                                            "this account")
                    .arg(failed));
        if (report.failed())
            return self->jsonErrorCont<Unit>(InternalError,
                                             QStringLiteral("%1: %2").arg(failed, report.errors.join(QStringLiteral("; "))));
        QVariantMap answer = boolToVariant(true);
        answer.insert(QStringLiteral("servers"), report.servers);
        answer.insert(QStringLiteral("spaces"), report.spaces);
        answer.insert(QStringLiteral("contacts"), report.users);
        answer.insert(QStringLiteral("notImported"), report.errors);
        return self->writeVariantResult(answer);
    };
}

Cont<Unit> CBackupApi::downloadBackup()
{
    CPath path;
    if (!CBackup().backupSpacesAndServers(false, CParcelList(), &path) || path.isEmpty())
        return jsonErrorCont<Unit>(UnknownError, QCoreApplication::translate("CBackupApi", "Failed to create backup"));
    // From here the file is this answer's: it goes when the download has
    // been sent, and with the answer when the client leaves before.
    m_BackupPath = path;
    QPointer<CBackupApi> self(this);
    return performDownload(path, path.name()) >> [self]() {
        if (self)
            self->removeBackup();
        return pure<Cont>(Unit());
    };
}

// ---- CSV export -------------------------------------------------------------------------------

CCSVExportApi::CCSVExportApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
}

quint32 CCSVExportApi::spaceIdOfPath(const QString& decodedPath)
{
    QStringList segments = decodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool ok = false;
    const uint id = segments.value(1).toUInt(&ok);
    return ok ? id : 0;
}

void CCSVExportApi::handleRequest()
{
    if (!m_Request)
        return;
    switch (m_Request->method()) {
    case CHttpServerRequest::MethodOptions:
        writeDevelopmentOptionsReply();
        return;
    case CHttpServerRequest::MethodGet: {
        const quint32 spaceID = spaceIdOfPath(m_Request->url().path(QUrl::FullyDecoded));
        QPointer<CCSVExportApi> self(this);
        (waitForOnEnd() >>= [self, spaceID](Unit) { return self ? self->exportCsv(spaceID) : stopCont<Unit>(); })
            .evalCont();
        return;
    }
    default:
        jsonErrorCont<Unit>(MethodNotAllowed, QString()).evalCont();
        return;
    }
}

Cont<Unit> CCSVExportApi::exportCsv(quint32 spaceID)
{
    CSpaceManager* spaces = sSpaceManager();
    const QSharedPointer<CSpace> space = spaces && spaceID != 0
        ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
        : QSharedPointer<CSpace>();
    if (!space)
        return jsonErrorCont<Unit>(UnknownError,
                                   QCoreApplication::translate("CCSVExportApi", "Invalid Space id", "SPACEFOLDER"));
    if (!csvExportPhase(space->getPhase()))
        return jsonErrorCont<Unit>(UnknownError,
                                   QCoreApplication::translate("CCSVExportApi", "Invalid Space phase", "SPACEFOLDER"));
    // Only an administrator sees every member's activities; refused here,
    // before the export would have to.
    if (!CRightMap::isAdmin(space->getLocalUserRights(true)))
        return jsonErrorCont<Unit>(UnknownError,
                                   QCoreApplication::translate("CCSVExportApi", "Failed to export CSV file"));
    m_Folder = std::make_unique<QTemporaryDir>();
    if (!m_Folder->isValid())
        return jsonErrorCont<Unit>(UnknownError,
                                   QCoreApplication::translate("CCSVExportApi", "Failed to create temporary dir"));
    // The Space's creator chose its name, "/" and ".." included: it names
    // only the download, never the file on disk.
    const QString downloadName = QStringLiteral("%1_%2.csv").arg(
        space->getSpaceName(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
    CPath filePath(m_Folder->path());
    filePath.append(CPath(QStringLiteral("activities.csv")));
    const qint64 firstDay = space->getCreationTime().date().toJulianDay();
    const qint64 lastDay = QDate::currentDate().toJulianDay();

    bool exported = false;
    {
        const std::shared_ptr<AActivityExport> feed = CActivityExportService::current();
        // The feed's lock comes before any Space lock the export takes.
        QMutex* feedMutex = feed->mutex();
        if (feedMutex)
            feedMutex->lock();
        QFile file(filePath.absolutePathAndName(false, false));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            exported = feed->exportSpaceActivities(spaceID, firstDay, lastDay, &file);
            exported = file.flush() && exported;
            file.close();
        }
        if (feedMutex)
            feedMutex->unlock();
    }
    if (!exported)
        return jsonErrorCont<Unit>(UnknownError,
                                   QCoreApplication::translate("CCSVExportApi", "Failed to export CSV file"));
    return performDownload(filePath, downloadName);
}

// ---- QR code ----------------------------------------------------------------------------------

CQRCodeApi::CQRCodeApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
}

void CQRCodeApi::handleRequest()
{
    if (!m_Request)
        return;
    switch (m_Request->method()) {
    case CHttpServerRequest::MethodOptions:
        writeDevelopmentOptionsReply();
        return;
    case CHttpServerRequest::MethodGet:
        break;
    default:
        jsonErrorCont<Unit>(MethodNotAllowed, QString()).evalCont();
        return;
    }
    const QString text = QUrlQuery(m_Request->url()).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
    const QByteArray image = createQRCode(text, 0, 0, 0);
    // A text too long for a code gives no image; an empty 200 would look
    // like a broken picture.
    if (image.isEmpty()) {
        jsonErrorCont<Unit>(InvalidParameter, QCoreApplication::translate("CQRCodeApi", "Text cannot be encoded"))
            .evalCont();
        return;
    }
    addHeader(QByteArrayLiteral("Content-Type"), QMimeDatabase().mimeTypeForData(image).name().toUtf8());
    compressAndWrite(image).evalCont();
}
