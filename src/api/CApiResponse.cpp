#include "api/CApiResponse.h"

#include "api/CGuiEventWaiter.h"
#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBVersion.h"
#include "kernel/CSwitchBoard.h"
#include "kernel/CGlobal.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "platform/json/CJson.h"
#include "sync/CGenerateEvent.h"

#include <QCoreApplication>

CApiResponse::CApiResponse(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api,
                           bool isPipeRequest)
    : CHttpResponse(request, response, api)
    , m_OnEndCont(pure<Cont>(Unit()))
    , m_IsPipeRequest(isPipeRequest)
{
}

CApiResponse::~CApiResponse() = default;

void CApiResponse::onEnd()
{
    m_RequestEnded = true;
    // No step waits yet: the handler is still at work and its writer ends
    // the response when it comes, the request being complete by then.
    if (!m_HasOnEndSteps)
        return;
    const Cont<Unit> steps = m_OnEndCont;
    m_OnEndCont = pure<Cont>(Unit());
    m_HasOnEndSteps = false;
    steps.evalCont();
}

Cont<Unit> CApiResponse::waitForOnEnd()
{
    QPointer<CApiResponse> self(this);
    return Cont<Unit>(this, [self](const Cont<Unit>::Callback& callback) {
        if (!self)
            return;
        if (self->m_RequestEnded) {
            callback(Unit());
            return;
        }
        self->m_OnEndCont = self->m_OnEndCont >>= [callback](Unit) {
            callback(Unit());
            return pure<Cont>(Unit());
        };
        self->m_HasOnEndSteps = true;
    });
}

QVariantMap CApiResponse::jsonError(ApiError error, const QString& message)
{
    const quint32 status = errorToStatusCode(error);
    const QString text = message.isEmpty() ? getDefaultMessage(error) : message;
    QVariantMap map;
    map.insert(QStringLiteral("result"), false);
    map.insert(QStringLiteral("error"), static_cast<int>(error));
    map.insert(QStringLiteral("error_message"), text);
    map.insert(QStringLiteral("status_code"), status);
    m_HasError = true;
    m_ErrorStatusCode = status;
    if (error == InternalError)
        KL_ERROR << "Returning from API call" << (m_Request ? m_Request->url().path() : QString())
                 << "with internal error 500, message:" << text;
    return map;
}

quint32 CApiResponse::errorToStatusCode(ApiError error)
{
    switch (error) {
    case InternalError:
    case MissingSession:
        return 500;
    case MethodNotAllowed:
        return 405;
    case UnknownSpace:
    case UnknownUser:
    case UnknownAddressId:
    case InvalidFileKey:
    case ResourceNotFound:
        return 404;
    case UnknownError:
    case MissingParameter:
    case InvalidParameter:
    case InsufficientRights:
        return 400;
    }
    return 400;
}

QString CApiResponse::getDefaultMessage(ApiError error)
{
    switch (error) {
    case InternalError:
        return QCoreApplication::translate("CApiResponse", "Internal error");
    case MethodNotAllowed:
        return QCoreApplication::translate("CApiResponse", "HTTP method not allowed");
    case UnknownError:
        return QCoreApplication::translate("CApiResponse", "Unknown error");
    case MissingParameter:
        return QCoreApplication::translate("CApiResponse", "Missing parameter");
    case InvalidParameter:
        return QCoreApplication::translate("CApiResponse", "Invalid parameter");
    case InsufficientRights:
        return QCoreApplication::translate("CApiResponse", "Insufficient rights");
    case UnknownSpace:
        return QCoreApplication::translate("CApiResponse", "Unknown Space", "SPACEFOLDER");
    case UnknownUser:
        return QCoreApplication::translate("CApiResponse", "Unknown user");
    case UnknownAddressId:
        return QCoreApplication::translate("CApiResponse", "Unknown address id");
    case InvalidFileKey:
        return QCoreApplication::translate("CApiResponse", "Invalid file key");
    case ResourceNotFound:
        return QCoreApplication::translate("CApiResponse", "Requested resource not found");
    case MissingSession:
        return QCoreApplication::translate("CApiResponse", "Missing session");
    }
    return QCoreApplication::translate("CApiResponse", "Unknown error");
}

Cont<Unit> CApiResponse::writeVariantResult(const QVariant& value)
{
    QVariant result = value;
    if (result.isNull())
        result = jsonError(InternalError, QStringLiteral("ResultVariant Null"));
    noCache();
    setAllowOrigin();
    setNoSniff();
    bool ok = false;
    QByteArray json = CJson::serialize(result, &ok);
    if (!ok)
        json = CJson::serialize(jsonError(InternalError, QString()));
    addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
    return compressAndWrite(json);
}

Cont<Unit> CApiResponse::compressAndWrite(const QByteArray& body)
{
    const QByteArray bytes = compressByteArray(body);
    setContentLength(bytes);
    if (m_Response) {
        m_Response->setStatusCode(m_HasError ? static_cast<int>(m_ErrorStatusCode) : 200);
        m_Response->write(bytes);
    }
    QPointer<CApiResponse> self(this);
    return waitForOnEnd() >>= [self](Unit) {
        if (self && self->m_Response)
            self->m_Response->end();
        return stopCont<Unit>();
    };
}

void CApiResponse::writeDevelopmentOptionsReply()
{
    setAllowOrigin();
    addHeader(QByteArrayLiteral("Access-Control-Allow-Methods"), QByteArrayLiteral("POST, GET, OPTIONS, PUT, DELETE"));
    addHeader(QByteArrayLiteral("Access-Control-Allow-Headers"),
              QByteArrayLiteral("Content-Type, Cache-Control, Origin, X-PINGOTHER"));
    addHeader(QByteArrayLiteral("Content-Length"), QByteArrayLiteral("0"));
    if (m_Response)
        m_Response->setStatusCode(200);
    QPointer<CApiResponse> self(this);
    (waitForOnEnd() >>= [self](Unit) {
        if (self && self->m_Response)
            self->m_Response->end();
        return pure<Cont>(Unit());
    }).evalCont();
}

Cont<QByteArray> CApiResponse::queueEventsAndWait(CGenerateEvent& generator)
{
    const QByteArray groupID = generator.getEventGroupGlobalID();
    // Connected before the events are queued, so that a group processed at
    // once is not missed.
    auto* waiter = new CGuiEventWaiter(groupID);
    const int queued = generator.queueEvents().size();
    if (queued == 0) {
        waiter->deleteLater();
        return jsonErrorCont<QByteArray>(InternalError,
                                         QCoreApplication::translate("CApiResponse", "Failed to queue events"));
    }
    return waitForEventGroup(waiter);
}

Cont<QByteArray> CApiResponse::waitForEventGroup(CGuiEventWaiter* waiter)
{
    QPointer<CApiResponse> self(this);
    return waiter->getCont(this) >>= [self](CGuiEventWaiter::Outcome outcome) {
        if (!self)
            return stopCont<QByteArray>();
        if (!outcome.m_Result)
            return self->jsonErrorCont<QByteArray>(
                InternalError, QCoreApplication::translate("CApiResponse", "Failed to process events"));
        return pure<Cont>(outcome.m_EventGroupGlobalID);
    };
}

void CApiResponse::markFileRead(CDBVersion version)
{
    if (version.getID() == 0 || version.getOpenTimeDouble() != 0.0)
        return;
    CSpaceManager* spaces = sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(version.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
               : QSharedPointer<CSpace>();
    if (!space || !space->isReadConfirmationEnabled() ||
        space->getReadConfirmationMode() != CSpace::RM_Automatic)
        return;
    version.setOpenTime(QDateTime::currentDateTimeUtc());
    const bool ok = version.commitDB();
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    if (const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current())
        cache->maybeStoreVersion(version);
    if (CSwitchBoard* board = CSwitchBoard::instance())
        emit board->versionEntryChanged(version);
    space->scheduleReadConfirmationTaskAsap();
}

QVariantMap boolToVariant(bool value)
{
    QVariantMap map;
    map.insert(QStringLiteral("result"), value);
    return map;
}
