#include "api/CInboxApi.h"

#include "api/CGuiEventWaiter.h"
#include "api/CVariantConverter.h"
#include "api/CWebSessions.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "sync/CArchiveManager.h"
#include "sync/CGenerateEvent.h"

#include <QCoreApplication>
#include <QDate>
#include <QPointer>
#include <QStorageInfo>
#include <QStringList>

#include <limits>
#include <memory>

namespace {

QString inboxApiText(const char* text, const char* disambiguation = nullptr)
{
    return QCoreApplication::translate("CInboxApi", text, disambiguation);
}

// One component the uploader may name: no "." or "..", nothing empty, no
// control character or NUL, and within the rule the import applies.
bool isInboxApiFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return CGenerateEvent::isInboxUploadNameAcceptable(name);
}

// a + b would exceed limit, without overflowing on the way.
bool inboxApiExceeds(quint64 used, quint64 length, quint64 limit)
{
    return used > limit || length > limit - used;
}

} // namespace

CInboxApi::CInboxApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api)
    : CFilesApi(request, response, api)
{
}

bool CInboxApi::splitUploadPath(const QString& decodedPath, QByteArray& inboxGlobalID, int& commentNumber,
                                QString& fileName)
{
    // Decoded in full, a "/" of the name splits it, as it must: the name is
    // one entry of the inbox folder, never a path into it.
    const QStringList parts = decodedPath.split(QLatin1Char('/'));
    inboxGlobalID = parts.value(2).toUtf8();
    commentNumber = parts.value(3).toInt();
    fileName = parts.value(4);
    return parts.size() == 5 && parts.at(0).isEmpty() && parts.at(1) == QLatin1String("inboxUpload") &&
           !inboxGlobalID.isEmpty();
}

bool CInboxApi::parseContentLength(const QByteArray& text, quint64& length)
{
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 20)
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    length = digits.toULongLong(&ok);
    return ok;
}

bool CInboxApi::validate()
{
    if (!m_Request)
        return false;
    QByteArray globalID;
    int commentNumber = 0;
    QString fileName;
    splitUploadPath(m_Request->url().path(QUrl::FullyDecoded), globalID, commentNumber, fileName);
    const CDBInbox inbox = globalID.isEmpty() ? CDBInbox() : CDBInbox::getEntryByGlobalID(globalID);
    if (inbox.isValid(true))
        return validateInboxSession(inbox) || m_Request->method() == CHttpServerRequest::MethodOptions;
    refuseBeforeBody(UnknownError, inboxApiText("Invalid inbox"));
    return false;
}

void CInboxApi::refuseBeforeBody(ApiError error, const QString& text, int status)
{
    // The body is not wanted; closing spares reading all of it.
    const bool bodyPending = !m_RequestEnded;
    if (bodyPending)
        addHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    QVariantMap reply = jsonError(error, text);
    if (status != 0) {
        m_ErrorStatusCode = static_cast<quint32>(status);
        reply.insert(QStringLiteral("status_code"), status);
    }
    writeVariantResult(reply).evalCont();
    if (bodyPending && m_Response)
        m_Response->end();
}

void CInboxApi::handleRequest()
{
    if (!m_Request)
        return;
    switch (m_Request->method()) {
    case CHttpServerRequest::MethodPut:
        break;
    case CHttpServerRequest::MethodOptions:
        writeDevelopmentOptionsReply();
        return;
    default:
        refuseBeforeBody(MethodNotAllowed, QString());
        return;
    }

    QByteArray globalID;
    int commentNumber = -1;
    QString fileName;
    const bool wellFormed =
        splitUploadPath(m_Request->url().path(QUrl::FullyDecoded), globalID, commentNumber, fileName);
    const CDBInbox inbox = CDBInbox::getEntryByGlobalID(globalID);
    if (!inbox.isValid(true)) {
        refuseBeforeBody(UnknownError, inboxApiText("Invalid inbox"));
        return;
    }
    if (!wellFormed || !isInboxApiFileName(fileName)) {
        refuseBeforeBody(InvalidParameter, inboxApiText("Invalid file name"));
        return;
    }
    // Bytes that are no UTF-8 would become replacement characters.
    if (!isTextUrlPath(m_Request->url())) {
        refuseBeforeBody(InvalidParameter, notTextNameMessage());
        return;
    }
    quint64 contentLength = 0;
    if (!checkBeforeBody(inbox, fileName, contentLength))
        return;

    // The last check: a comment stays in the session when the upload is
    // refused before it is used.
    QString comment;
    if (commentNumber != -1) {
        QVariantMap comments = getSessionValue(CWebSessions::InboxComments).toMap();
        const QString number = QString::number(commentNumber);
        if (!comments.contains(number)) {
            refuseBeforeBody(UnknownError,
                             inboxApiText("Unable to get file comment, unknown id %1").arg(commentNumber));
            return;
        }
        comment = comments.value(number).toString();
        comments.remove(number);
        setSessionValue(CWebSessions::InboxComments, comments);
    }

    CPath target(inbox.getPath());
    target.append(CPath(QStringList{fileName}));
    const CSpacePathKey key(inbox.getSpaceID(), target, false);

    // The server holds the body to the declared length; should more come all
    // the same, the upload is dropped rather than stored cut or grown.
    m_Request->setMaxBodySize(static_cast<qint64>(contentLength));
    auto received = std::make_shared<quint64>(0);
    QPointer<CInboxApi> self(this);
    QObject::connect(m_Request, &CHttpServerRequest::data, this, [self, received, contentLength](const QByteArray& piece) {
        if (!self || self->m_UploadFailed)
            return;
        *received += static_cast<quint64>(piece.size());
        if (*received <= contentLength)
            return;
        KL_WARNING << "Inbox upload longer than its Content-Length, dropped";
        self->m_UploadFailed = true;
        self->discardUpload();
        self->refuseBeforeBody(InvalidParameter, inboxApiText("Upload larger than announced"), 413);
    });
    (uploadTempFile() >>= [self, inbox, key, comment](CPath tempPath) {
        return self ? self->addFile(inbox, key, tempPath, comment) : stopCont<Unit>();
    }).evalCont();
}

bool CInboxApi::checkBeforeBody(const CDBInbox& inbox, const QString& fileName, quint64& contentLength)
{
    CSpaceManager* spaces = sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(inbox.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
               : QSharedPointer<CSpace>();
    if (!space) {
        KL_CRITICAL << "Failed to get space with SpaceID" << inbox.getSpaceID();
        refuseBeforeBody(ResourceNotFound, QString());
        return false;
    }
    // Without a declared length nothing could be checked before the bytes
    // are stored.
    if (!requestHeader(QByteArrayLiteral("transfer-encoding")).isEmpty() ||
        !parseContentLength(requestHeader(QByteArrayLiteral("content-length")), contentLength) ||
        contentLength > static_cast<quint64>(std::numeric_limits<qint64>::max())) {
        refuseBeforeBody(InvalidParameter, inboxApiText("Content-Length required"), 411);
        return false;
    }
    if (inbox.isDeleted() || inbox.getDeleterID() != 0) {
        refuseBeforeBody(UnknownError, inboxApiText("Inbox invalid"));
        return false;
    }
    if (inbox.getExpiryTime().isValid() && !(QDateTime::currentDateTimeUtc() < inbox.getExpiryTime())) {
        refuseBeforeBody(UnknownError, inboxApiText("Inbox expired"));
        return false;
    }

    const CSpaceStatistics statistics = space->getStatistics();
    const quint64 depotLimit = statistics.get<quint64>(CSpaceStatistics::DepotDiskLimit, 0);
    const quint64 depotUsed = statistics.get<quint64>(CSpaceStatistics::DepotDiskUsed, 0);
    if (inboxApiExceeds(depotUsed, contentLength, depotLimit)) {
        KL_WARNING << "blocking inbox upload to space id" << inbox.getSpaceID()
                   << "-> not enough space for file of size:" << contentLength;
        refuseBeforeBody(InvalidParameter, inboxApiText("Not enough space left in depot", "OTHER"));
        return false;
    }

    // The inbox's own limits, as the import will count them; the counters of
    // an interval that has passed no longer hold. The import checks again,
    // with the uploads queued meanwhile.
    const bool sameInterval = CDateTimeHelper::isValidInterval(QDate::fromJulianDay(inbox.getLastResetDate()),
                                                                QDateTime::currentDateTimeUtc().date(),
                                                                inbox.getMaxFileCountInterval());
    const quint64 uploadCount = sameInterval ? inbox.getUploadCount() : 0;
    const quint64 uploadSize = sameInterval ? static_cast<quint64>(qMax<long long>(0, inbox.getUploadSize())) : 0;
    const unsigned int maxFileCount = inbox.getMaxFileCount();
    if (maxFileCount != 0 && maxFileCount != 0xFFFFFFFFu && uploadCount >= maxFileCount) {
        refuseBeforeBody(InvalidParameter, inboxApiText("Upload limit reached"));
        return false;
    }
    if (inbox.getMaxFileSize() > 0 && contentLength > static_cast<quint64>(inbox.getMaxFileSize())) {
        refuseBeforeBody(InvalidParameter, inboxApiText("File too large"));
        return false;
    }
    if (inbox.getMaxSize() > 0 && inboxApiExceeds(uploadSize, contentLength, static_cast<quint64>(inbox.getMaxSize()))) {
        refuseBeforeBody(InvalidParameter, inboxApiText("Inbox size limit reached"));
        return false;
    }

    CArchiveManager* archive = sArchiveManager();
    const CPath folder = archive ? archive->getLocalImportDataFolder(true) : CPath();
    const QStorageInfo disk(folder.absolutePathAndName(false, false));
    if (disk.isValid() && disk.bytesAvailable() >= 0 && contentLength > static_cast<quint64>(disk.bytesAvailable())) {
        refuseBeforeBody(InvalidParameter, inboxApiText("Not enough disk space"));
        return false;
    }

    if (CGenerateEvent::isInboxUploadNameTaken(inbox, fileName)) {
        refuseBeforeBody(UnknownError, inboxApiText("File already exists."));
        return false;
    }
    return true;
}

Cont<Unit> CInboxApi::addFile(const CDBInbox& inbox, const CSpacePathKey& key, const CPath& tempPath,
                              const QString& comment)
{
    CGenerateEvent generator;
    QString error;
    // The inbox's own hash passes the import's password test: the visitor's
    // access was decided by the inbox session.
    if (!generator.importToInbox(inbox.getID(), inbox.getPasswordHash(), tempPath, key.getPath().name(), comment,
                                 true, error)) {
        discardUpload();
        return jsonErrorCont<Unit>(InternalError, error);
    }
    auto* waiter = new CGuiEventWaiter(generator.getEventGroupGlobalID());
    if (generator.queueEvents().isEmpty()) {
        waiter->deleteLater();
        discardUpload();
        return jsonErrorCont<Unit>(InternalError,
                                   QCoreApplication::translate("CApiResponse", "Failed to queue events"));
    }
    // From here the temporary file is the import's, which deletes it.
    m_UploadFile.reset();
    m_UploadPath = CPath();

    QPointer<CInboxApi> self(this);
    return (waitForEventGroup(waiter) >>= [self, key](QByteArray) {
               return self ? self->getFileByFileKeyCont(key) : stopCont<CDBFile>();
           }) >>= [self, comment](CDBFile file) {
        if (!self)
            return stopCont<Unit>();
        const QVariant webFile = filetoWebVariant(file);
        QVariantMap reply = boolToVariant(true);
        reply.insert(QStringLiteral("file"), webFile);
        // The session's list is what "getInboxInfo" shows the page.
        QVariantMap uploaded;
        uploaded.insert(QStringLiteral("file"), webFile);
        uploaded.insert(QStringLiteral("comment"), comment.isNull() ? QString(QLatin1String("")) : comment);
        QVariantList uploads = self->getSessionValue(CWebSessions::InboxUploadedFiles).toList();
        uploads.append(uploaded);
        self->setSessionValue(CWebSessions::InboxUploadedFiles, uploads);
        return self->writeVariantResult(reply);
    };
}
