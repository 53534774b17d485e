#include "api/CJsonApi.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApi.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/http/CHttpServerRequest.h"
#include "platform/json/CJson.h"

#include <QUrlQuery>

CJsonApi::CJsonApi(CHttpServerRequest* request, CHttpServerResponse* response, const QString& apiRoot,
                   CHttpApi* api, ApiType apiType, bool isPipeRequest)
    : CJsonApi(request, response, apiRoot, api, apiType, isPipeRequest, StartMode::RunTable)
{
}

CJsonApi::CJsonApi(CHttpServerRequest* request, CHttpServerResponse* response, const QString& apiRoot,
                   CHttpApi* api, ApiType apiType, bool isPipeRequest, StartMode mode)
    : CApiResponse(request, response, api, isPipeRequest)
    , m_ApiRoot(apiRoot)
    , m_ApiType(apiType)
{
    if (CSettings* settings = sSettings())
        m_ExternalLoginUrl = settings->getSettingAsString(CSetting::HttpApiExternalLoginUrl);
    if (!m_ApiRoot.endsWith(QLatin1Char('/')))
        klPrintAssert("m_ApiRoot.endsWith('/')", __FILE__, __LINE__);
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connected =
            connect(this, &CJsonApi::menuAction, board, &CSwitchBoard::menuAction, Qt::QueuedConnection) &&
            connect(this, &CJsonApi::fuseStarted, board, &CSwitchBoard::fuseStarted, Qt::QueuedConnection);
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    if (mode == StartMode::RunTable)
        execute(functionTable());
}

CJsonApi::~CJsonApi() = default;

namespace {
// Each handler member becomes a plain function that builds its chain for one
// request; a captureless lambda per member, so the table holds no closures.
template <auto Handler>
Cont<QVariant> jsonApiHandlerChain(CJsonApi* api)
{
    return wrap(api, Handler);
}

template <auto Handler>
Cont<QByteArray> jsonApiRawHandlerChain(CJsonApi* api)
{
    return (api->*Handler)();
}
} // namespace

const CJsonApi::FunctionTable& CJsonApi::functionTable()
{
    static const FunctionTable table = makeFunctionTable();
    return table;
}

CJsonApi::FunctionTable CJsonApi::makeFunctionTable()
{
    FunctionTable table;
    const auto add = [&table](const QString& name, FunctionAttributes attributes, HandlerFactory handler) {
        table.insert(name, CApiFunc(attributes, handler));
    };
    add(QStringLiteral("getServer"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getServer_>);
    add(QStringLiteral("getSpace"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpace_>);
    add(QStringLiteral("addAddressbook"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::addAddressbook>);
    add(QStringLiteral("contextMenuAction"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::contextMenuAction>);
    add(QStringLiteral("contextMenuItems"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::contextMenuItems>);
    add(QStringLiteral("findUser"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::findUser>);
    add(QStringLiteral("addServer"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::addServer>);
    add(QStringLiteral("editServer"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::editServer>);
    add(QStringLiteral("deleteServer"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteServer>);
    add(QStringLiteral("createFolder"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::createFolder>);
    add(QStringLiteral("createSpace"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::createSpace>);
    add(QStringLiteral("deleteFileFromTrash"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteFileFromTrash>);
    add(QStringLiteral("emptyTrash"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::emptyTrash>);
    add(QStringLiteral("deleteSpace"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteSpace>);
    add(QStringLiteral("inviteMember"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::inviteMember>);
    add(QStringLiteral("joinSpace"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::joinSpace>);
    add(QStringLiteral("kickMember"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::kickMember>);
    add(QStringLiteral("setMemberPermissionLevel"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setMemberPermissionLevel>);
    add(QStringLiteral("setProfilePicture"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::setProfilePicture>);
    add(QStringLiteral("clearProfilePicture"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::clearProfilePicture>);
    add(QStringLiteral("setProfileInfo"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setProfileInfo>);
    add(QStringLiteral("importLocalFile"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::importLocalFile>);
    add(QStringLiteral("moveFile"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::moveFile>);
    add(QStringLiteral("publishFile"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::publishFile>);
    add(QStringLiteral("removeLocallyFile"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::removeLocallyFile>);
    add(QStringLiteral("restoreLocallyFile"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::restoreLocallyFile>);
    add(QStringLiteral("setTrashed"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setTrashed>);
    add(QStringLiteral("unpublishFile"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::unpublishFile>);
    add(QStringLiteral("setRetentionStartTime"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setRetentionStartTime>);
    add(QStringLiteral("setAutoDelete"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setAutoDelete>);
    add(QStringLiteral("lockFile"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::lockFile>);
    add(QStringLiteral("unlockFile"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::unlockFile>);
    add(QStringLiteral("addComment"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<static_cast<Cont<QVariant> (CJsonApi::*)()>(&CJsonApi::addComment)>);
    add(QStringLiteral("addSpaceComment"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::addSpaceComment>);
    add(QStringLiteral("removeComment"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::removeComment>);
    add(QStringLiteral("getComments"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getComments>);
    add(QStringLiteral("getSpaceComments"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceComments>);
    add(QStringLiteral("setLastViewTime"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setLastViewTime>);
    add(QStringLiteral("getActivities"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getActivities>);
    add(QStringLiteral("getActivityDetails"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getActivityDetails>);
    add(QStringLiteral("getActivityMetas"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getActivityMetas>);
    add(QStringLiteral("getAddressbook"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getAddressbook>);
    add(QStringLiteral("getAddressbookIds"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getAddressbookIds>);
    add(QStringLiteral("getFile"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFile>);
    add(QStringLiteral("getFiles"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFiles>);
    add(QStringLiteral("getFolderContent"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFolderContent>);
    add(QStringLiteral("getFolderContentState"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getFolderContentState>);
    add(QStringLiteral("getFolderInfo"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFolderInfo>);
    add(QStringLiteral("getFileOverlay"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getFileOverlay>);
    add(QStringLiteral("fuseFileSystemAction"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::fuseFileSystemAction>);
    add(QStringLiteral("fuseFileSystemLoad"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::fuseFileSystemLoad>);
    add(QStringLiteral("fuseFileSystemStat"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::fuseFileSystemStat>);
    add(QStringLiteral("getFullAddressbook"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFullAddressbook>);
    add(QStringLiteral("getFullFolderContent"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getFullFolderContent>);
    add(QStringLiteral("getMember"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getMember>);
    table.insert(QStringLiteral("getProfilePicture"), CApiFunc(FunctionAttributes(LoginRequired), &jsonApiRawHandlerChain<&CJsonApi::getProfilePicture>));
    add(QStringLiteral("getOverlayHoverText"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getOverlayHoverText>);
    add(QStringLiteral("getServerIds"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getServerIds>);
    add(QStringLiteral("getServers"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getServers>);
    add(QStringLiteral("getServerInfo"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getServerInfo>);
    add(QStringLiteral("getSettings"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSettings>);
    add(QStringLiteral("getSpaceIds"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceIds>);
    add(QStringLiteral("getSpaceList"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getSpaceList>);
    add(QStringLiteral("getFilesWithUnconfirmedVersionsOrDelayedUploads"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getFilesWithUnconfirmedVersionsOrDelayedUploads>);
    add(QStringLiteral("findFiles"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::findFiles>);
    add(QStringLiteral("getSpaceMemberIds"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceMemberIds>);
    add(QStringLiteral("getSpaceMembers"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceMembers>);
    add(QStringLiteral("getSpaceStatistics"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceStatistics>);
    add(QStringLiteral("getSpacePermissionLevels"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpacePermissionLevels>);
    add(QStringLiteral("getSpaces"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaces>);
    add(QStringLiteral("getVersion"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getVersion>);
    add(QStringLiteral("getVersions"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getVersions>);
    add(QStringLiteral("deleteVersion"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteVersion>);
    add(QStringLiteral("setCurrentVersion"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setCurrentVersion>);
    add(QStringLiteral("resolveVersionConflict"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::resolveVersionConflict>);
    add(QStringLiteral("setAccountEmail"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setAccountEmail>);
    add(QStringLiteral("getSetting"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSetting>);
    add(QStringLiteral("setSetting"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setSetting>);
    add(QStringLiteral("setFeatureChoice"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setFeatureChoice>);
    add(QStringLiteral("unsetFeatureChoice"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::unsetFeatureChoice>);
    add(QStringLiteral("setProxyCredentials"), FunctionAttributes(PostOnly | NotForWeb), &jsonApiHandlerChain<&CJsonApi::setProxyCredentials>);
    add(QStringLiteral("cancelProxyAuthentication"), FunctionAttributes(PostOnly | NotForWeb), &jsonApiHandlerChain<&CJsonApi::cancelProxyAuthentication>);
    add(QStringLiteral("setProxySettings"), FunctionAttributes(PostOnly | NotForWeb), &jsonApiHandlerChain<&CJsonApi::setProxySettings>);
    add(QStringLiteral("getProxySettings"), FunctionAttributes(LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::getProxySettings>);
    add(QStringLiteral("getSpaceSettings"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSpaceSettings>);
    add(QStringLiteral("setSpaceSetting"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setSpaceSetting>);
    add(QStringLiteral("setSpaceSyncEnabled"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::setSpaceSyncEnabled>);
    add(QStringLiteral("setSpacePath"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::setSpacePath>);
    add(QStringLiteral("about"), FunctionAttributes(), &jsonApiHandlerChain<&CJsonApi::about>);
    add(QStringLiteral("getLoginInformation"), FunctionAttributes(), &jsonApiHandlerChain<&CJsonApi::getLoginInformation>);
    add(QStringLiteral("login"), FunctionAttributes(PostOnly), &jsonApiHandlerChain<&CJsonApi::login>);
    add(QStringLiteral("registerApp"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::registerApp>);
    add(QStringLiteral("deregisterApp"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deregisterApp>);
    add(QStringLiteral("verifyAppRegisteration"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::verifyAppRegisteration>);
    add(QStringLiteral("tempPasswordLogin"), FunctionAttributes(PostOnly), &jsonApiHandlerChain<&CJsonApi::tempPasswordLogin>);
    add(QStringLiteral("requestResetPassword"), FunctionAttributes(PostOnly), &jsonApiHandlerChain<&CJsonApi::requestResetPassword>);
    add(QStringLiteral("requestActivationEmail"), FunctionAttributes(), &jsonApiHandlerChain<&CJsonApi::requestActivationEmail>);
    add(QStringLiteral("logout"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::logout>);
    add(QStringLiteral("performExternalAuthentication"), FunctionAttributes(PostOnly), &jsonApiHandlerChain<&CJsonApi::performExternalAuthentication>);
    add(QStringLiteral("quitApplication"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::quitApplication>);
    add(QStringLiteral("loginToInbox"), FunctionAttributes(PostOnly | InboxUserOnly), &jsonApiHandlerChain<&CJsonApi::loginToInbox>);
    add(QStringLiteral("getInboxInfo"), FunctionAttributes(InboxUserOnly), &jsonApiHandlerChain<&CJsonApi::getInboxInfo>);
    add(QStringLiteral("setInboxComment"), FunctionAttributes(InboxUserOnly), &jsonApiHandlerChain<&CJsonApi::setInboxComment>);
    add(QStringLiteral("getInbox"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getInbox>);
    add(QStringLiteral("createInbox"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::createInbox>);
    add(QStringLiteral("updateInbox"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::updateInbox>);
    add(QStringLiteral("deleteInbox"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteInbox>);
    add(QStringLiteral("openLocalFile"), FunctionAttributes(PostOnly | LocalOnly), &jsonApiHandlerChain<&CJsonApi::openLocalFile>);
    add(QStringLiteral("showInFileSystem"), FunctionAttributes(PostOnly | LocalOnly), &jsonApiHandlerChain<&CJsonApi::showInFileSystem>);
    add(QStringLiteral("createBackup"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::createBackup>);
    add(QStringLiteral("importSpaceKeys"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::importSpaceKeys>);
    add(QStringLiteral("getSnapshots"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getSnapshots>);
    add(QStringLiteral("createSnapshot"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::createSnapshot>);
    add(QStringLiteral("commitCurrentSnapshot"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::commitCurrentSnapshot>);
    add(QStringLiteral("deleteSnapshot"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::deleteSnapshot>);
    add(QStringLiteral("sendSupportRequest"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::sendSupportRequest>);
    add(QStringLiteral("getReadConfirmations"), FunctionAttributes(LoginRequired), &jsonApiHandlerChain<&CJsonApi::getReadConfirmations>);
    add(QStringLiteral("sendReadConfirmation"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::sendReadConfirmation>);
    add(QStringLiteral("setLocalEncryptionEnabled"), FunctionAttributes(PostOnly | LoginRequired | NotForWeb), &jsonApiHandlerChain<&CJsonApi::setLocalEncryptionEnabled>);
    add(QStringLiteral("exportRecoveryData"), FunctionAttributes(PostOnly | LoginRequired), &jsonApiHandlerChain<&CJsonApi::exportRecoveryData>);
    return table;
}

void CJsonApi::execute(const FunctionTable& table)
{
    CHttpServerRequest* request = m_Request;
    if (!request)
        return;
    // The server lets GETs of foreign pages through, and some requests act
    // on a GET; a page of another site must not reach any of them, nor read
    // that they exist.
    if (isCrossSiteRequest()) {
        m_WithoutAllowOrigin = true;
        QVariantMap refused = jsonError(UnknownError, tr("Unknown function"));
        m_ErrorStatusCode = 403;
        refused.insert(QStringLiteral("status_code"), 403);
        writeVariantResult(refused).evalCont();
        return;
    }
    const CHttpServerRequest::Method method = request->method();
    if (method == CHttpServerRequest::MethodOptions &&
        !request->headers().value(QByteArrayLiteral("origin")).trimmed().isEmpty()) {
        writeDevelopmentOptionsReply();
        return;
    }
    if (method == CHttpServerRequest::MethodPost || method == CHttpServerRequest::MethodPut) {
        // A body announced beyond the bound is refused unread with an answer
        // the client can show; the connection then closes without reading
        // it. (A chunked body that grows too large is cut off by the
        // connection itself.)
        bool hasLength = false;
        const qint64 announced =
            request->headers().value(QByteArrayLiteral("content-length")).trimmed().toLongLong(&hasLength);
        const QString name = request->url().path(QUrl::FullyDecoded).mid(m_ApiRoot.size());
        const qint64 limit = maxBodySizeOf(name);
        if (hasLength && announced > limit) {
            // A picture too big gets the handler's own answer.
            if (limit == c_MaxProfilePictureSize) {
                writeVariantResult(jsonError(InvalidParameter, tr("Profile picture too big"))).evalCont();
                return;
            }
            QVariantMap tooLarge = jsonError(InvalidParameter, tr("Request body too large"));
            m_ErrorStatusCode = 413;
            tooLarge.insert(QStringLiteral("status_code"), 413);
            writeVariantResult(tooLarge).evalCont();
            return;
        }
        request->collectData(limit);
        QPointer<CJsonApi> self(this);
        (waitForOnEnd() >> [self, table]() {
            if (!self)
                return stopCont<Unit>();
            self->readBody();
            return self->executeFunction(table);
        }).evalCont();
        return;
    }
    setQuery(QUrlQuery(request->url()));
    executeFunction(table).evalCont();
}

void CJsonApi::readBody()
{
    m_RawBody = m_Request->body();
    if (!setFromBody(m_RawBody))
        KL_WARNING << "got invalid json" << m_RawBody.size() << m_Request->url().toString();
}

bool CJsonApi::isCrossSiteRequest() const
{
    const QByteArray origin = requestHeader(QByteArrayLiteral("origin")).trimmed();
    if (!origin.isEmpty() && (!m_Api || !m_Api->isOwnOrigin(origin)))
        return true;
    return requestHeader(QByteArrayLiteral("sec-fetch-site")).trimmed().toLower() == "cross-site";
}

Cont<Unit> CJsonApi::unknownFunction()
{
    return writeVariantResult(jsonError(UnknownError, tr("Unknown function")));
}

Cont<Unit> CJsonApi::executeFunction(const FunctionTable& table)
{
    // The routing never hands over a path that equals its root, so an empty
    // name is as unknown as any other name not in the table.
    const QString name = m_Request->url().path(QUrl::FullyDecoded).mid(m_ApiRoot.size());
    const auto it = table.constFind(name);
    if (name.isEmpty() || it == table.constEnd())
        return unknownFunction();
    const CApiFunc& entry = *it;
    QPointer<CJsonApi> self(this);
    if (entry.m_RawFunc) {
        const RawHandlerFactory handler = entry.m_RawFunc;
        return checkFunction(entry.m_Attributes) >> [self, handler]() {
            if (!self)
                return stopCont<Unit>();
            return handler(self.data()) >>= [self](QByteArray bytes) {
                return self ? self->compressAndWrite(bytes) : stopCont<Unit>();
            };
        };
    }
    const HandlerFactory handler = entry.m_Func;
    return checkFunction(entry.m_Attributes) >> [self, handler]() {
        if (!self || !handler)
            return stopCont<Unit>();
        return handler(self.data()) >>= [self](QVariant value) {
            return self ? self->writeVariantResult(value) : stopCont<Unit>();
        };
    };
}

Cont<Unit> CJsonApi::checkFunction(FunctionAttributes attributes)
{
    // Hidden requests are refused first, with the answer of a name that does
    // not exist, so that neither the method nor the login tells them apart.
    if (attributes.testFlag(NotForWeb) && m_ApiType == WebApi)
        return answeredCont<Unit>(unknownFunction());
    if (attributes.testFlag(InboxUserOnly)) {
        CUserManager* users = CUserManager::instance();
        if (!users || !users->iAmInboxUser())
            return answeredCont<Unit>(unknownFunction());
    }
    if (attributes.testFlag(LocalOnly) && !isLocalRequest())
        return answeredCont<Unit>(unknownFunction());
    if (attributes.testFlag(PostOnly) && m_Request->method() != CHttpServerRequest::MethodPost)
        return jsonErrorCont<Unit>(MethodNotAllowed, QString());
    if (attributes.testFlag(LoginRequired)) {
        CRegServer* account = sRegServer();
        if (!account || account->isLoginRequired(false))
            return jsonErrorCont<Unit>(MissingSession, QString());
        if (!validateSession(QStringLiteral("api"), true) && !hasValidAuthorizationHeader())
            return jsonErrorCont<Unit>(MissingSession, QString());
    }
    return pure<Cont>(Unit());
}

bool INACTIVE_SPACE(CSpace* space)
{
    if (!space)
        return false;
    if (!space->getTransferEnabled(false))
        return true;
    switch (space->getPhase()) {
    case CSpace::P_USER_LEFT_ARCHIVE:
    case CSpace::P_USER_LEFT_ARCHIVE_DELINFS:
    case CSpace::P_ARCHIVED:
    case CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
        return true;
    default:
        return false;
    }
}
