#include "api/CApiResponse.h"

#include "api/CGuiEventWaiter.h"
#include "api/CRequestDecoders.h"
#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBVersion.h"
#include "kernel/CSwitchBoard.h"
#include "kernel/CGlobal.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/http/CHttpServerResponse.h"
#include "RegServerCom/CRegServer.h"
#include "platform/json/CJson.h"
#include "sync/CGenerateEvent.h"
#include "transfer/CNetworkSettings.h"

#include <QCoreApplication>
#include <QNetworkProxy>

#include <cstring>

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
    if (error == ProxyAuthenticationRequired) {
        CNetworkSettings* network = CNetworkSettings::instance();
        if (network && network->isAuthRequired()) {
            QString realm;
            const QNetworkProxy proxy = network->getUnauthenticatedProxy(realm);
            map.insert(QStringLiteral("proxyHost"), proxy.hostName());
            map.insert(QStringLiteral("proxyPort"), static_cast<int>(proxy.port()));
            map.insert(QStringLiteral("proxyRealm"), realm);
        }
    }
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
    case ProxyAuthenticationRequired:
    case SuperPinRequired:
    case UpgradeInProgress:
    case WebLoginDisabled:
    case InboxDisabled:
        return 500;
    // A client reads 100 as "go on sending"; a resource that is not there
    // yet is a 503.
    case TemporarilyUnavailable:
        return 503;
    case UpgradeRequired:
    case SuperPinConfirmationRequired:
        return 409;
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
    case InvalidLogin:
    case RegistrationNotActivated:
    case AuthenticationRequired:
        return 400;
    }
    return 500;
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
    case InvalidLogin:
        return QCoreApplication::translate("CApiResponse", "Invalid login");
    case ProxyAuthenticationRequired:
        return QCoreApplication::translate("CApiResponse", "Proxy authentication required");
    case SuperPinRequired:
        return QCoreApplication::translate("CApiResponse", "Super PIN required");
    case AuthenticationRequired:
        return QCoreApplication::translate("CApiResponse", "Authentication required");
    case TemporarilyUnavailable:
        return QCoreApplication::translate("CApiResponse", "Requested resource temporarily unavailable");
    case UpgradeInProgress:
        return QCoreApplication::translate("CApiResponse", "Upgrade in progress, please try again shortly");
    case WebLoginDisabled:
        return QCoreApplication::translate("CApiResponse", "This web-login has been disabled");
    case InboxDisabled:
        return QCoreApplication::translate("CApiResponse", "This inbox has been disabled");
    case UpgradeRequired:
        return QCoreApplication::translate("CApiResponse", "Upgrade required");
    case SuperPinConfirmationRequired:
        return QCoreApplication::translate("CApiResponse", "Confirmation required for super PIN activation");
    case RegistrationNotActivated:
        break;
    }
    // Callers of codes without a text of their own pass a message.
    return QStringLiteral("%1::%2 (%3)")
        .arg(QStringLiteral("CJsonApi"), QStringLiteral("ApiError"), QString::number(static_cast<int>(error)));
}

QVariantMap CApiResponse::featureUpgradeResponse(CDontShowAgainAlerts::AlertType feature, unsigned int spaceId)
{
    QVariantMap map = jsonError(UpgradeRequired, QString());
    CDontShowAgainAlerts* alerts = CDontShowAgainAlerts::instance();
    map.insert(QStringLiteral("featureSpaceId"), spaceId);
    map.insert(QStringLiteral("featureId"), static_cast<int>(feature));
    map.insert(QStringLiteral("featureQuestion"), alerts ? alerts->featureUpgradeQuestion(feature) : QString());
    map.insert(QStringLiteral("featureHasOldBehaviour"), alerts && alerts->featureHasOldBehaviour(feature));
    return map;
}

QVariant CApiResponse::missingRightsError()
{
    return jsonError(InsufficientRights, QString());
}

QVariantMap CApiResponse::regResultToVariant(CRegResult::Code code, const CPhrase& phrase, ApiError fallback)
{
    if (code == CRegResult::eRegOK)
        return boolToVariant(true);
    ApiError error = fallback;
    if (code == CRegResult::eRegCommsFailure) {
        CNetworkSettings* network = CNetworkSettings::instance();
        if (network && network->isAuthRequired())
            error = ProxyAuthenticationRequired;
    } else if (code == CRegResult::eRegSuperPinRequired) {
        error = SuperPinRequired;
    }
    QString text;
    if (phrase.isEmpty()) {
        CRegServer* account = sRegServer();
        text = CRegServer::translateServerStatus(code, account ? account->getLoginName() : QString(),
                                                 CRegServer::PT_Password)
                   .toString();
    } else {
        text = phrase.toString();
    }
    return jsonError(error, text);
}

QVariantMap CApiResponse::errnoReply(int number, const QString& message)
{
    QString text = message;
    if (text.isEmpty())
        text = number == -1 ? QStringLiteral("Internal error") : QString::fromLocal8Bit(std::strerror(number));
    QVariantMap map;
    map.insert(QStringLiteral("result"), true);
    map.insert(QStringLiteral("errno"), number);
    map.insert(QStringLiteral("internalError"), number == -1);
    map.insert(QStringLiteral("error_message"), text);
    KL_CRITICAL << "errnoReply: " << number << " : " << message;
    return map;
}

Cont<QVariant> CApiResponse::writeVariantResultVariant(const QVariant& value)
{
    return answeredCont<QVariant>(writeVariantResult(value));
}

Cont<Unit> CApiResponse::writeVariantResult(const QVariant& value)
{
    // One reply per request: a second one would be appended to the first
    // body. Checked before the null test so a refused second write changes
    // neither the status nor the log of the first.
    if (m_BodyWritten) {
        klPrintAssert("!m_BodyWritten", __FILE__, __LINE__);
        return stopCont<Unit>();
    }
    QVariant result = value;
    if (result.isNull())
        result = jsonError(InternalError, QStringLiteral("ResultVariant Null"));
    noCache();
    if (!m_WithoutAllowOrigin)
        setAllowOrigin();
    setNoSniff();
    bool ok = false;
    QByteArray json = CJson::serialize(result, &ok);
    // A value that has no JSON form (a non-finite number) must not leave the
    // client with an empty 200: it is an internal error.
    if (!ok)
        json = CJson::serialize(jsonError(InternalError, QStringLiteral("Reply has no JSON form")));
    addHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
    return compressAndWrite(json);
}

Cont<Unit> CApiResponse::compressAndWrite(const QByteArray& body)
{
    if (m_BodyWritten) {
        klPrintAssert("!m_BodyWritten", __FILE__, __LINE__);
        return stopCont<Unit>();
    }
    m_BodyWritten = true;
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
    // The waiter goes with the answer it waits for: a client that hangs up,
    // or a program that quits, while the group is still being applied takes
    // it along instead of leaving it behind.
    waiter->setParent(this);
    QPointer<CApiResponse> self(this);
    return waiter->getCont(this) >>= [self](CGuiEventWaiter::Outcome outcome) {
        if (!self)
            return stopCont<QByteArray>();
        if (outcome.m_TimedOut)
            return self->jsonErrorCont<QByteArray>(TemporarilyUnavailable, QString());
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

QString CApiResponse::notTextNameMessage()
{
    return QCoreApplication::translate("CUnsyncableEntries", "Its name is not UTF-8 text, which is never synchronized.");
}

bool CApiResponse::isTextUrlPath(const QUrl& url)
{
    return isUtf8Text(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

CFileNameValidatorCore::Error CApiResponse::newFolderNameError(quint32 spaceId, const CPath& path, bool inTrash)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    CPath fullPath = spaces ? spaces->getSpaceRoot(spaceId) : CPath();
    fullPath.append(path);
    CPath parent;
    if (fullPath.components(true).isEmpty())
        parent = CPath(fullPath.root());
    else if (fullPath.hasParent())
        parent = CPath(fullPath.parent().absolutePathAndName());
    CFileNameValidatorCore::Error error = CFileNameValidatorCore::E_None;
    const CFileNameValidatorCore::ValidateOptions options(
        CFileNameValidatorCore::VO_FileName | CFileNameValidatorCore::VO_Length | CFileNameValidatorCore::VO_ExistsInDB);
    if (CFileNameValidatorCore::isValid(path.name(), true, options, parent, inTrash, spaceId, &error))
        return CFileNameValidatorCore::E_None;
    return error == CFileNameValidatorCore::E_None ? CFileNameValidatorCore::E_Invalid : error;
}
