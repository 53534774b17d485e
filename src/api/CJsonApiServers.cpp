// The storage servers the client knows: list them, add a WebDAV or personal
// host server, change a server's address and access data, delete one. An
// address is stored only after the server test has passed on it. Also the
// process id of the running client for the local tools.
#include "api/CJsonApi.h"

#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "kernel/CKernel.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/cont/ContQt.h"
#include "transfer/CServerTest.h"
#include "transfer/CTransferPath.h"
#include "transfer/CTransferUrl.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

int CJsonApi::s_ServerTestLimitMs = 3 * 60 * 1000;

namespace {

const QString c_WebDavType = QStringLiteral("WebDAV");
const QString c_DavoType = QStringLiteral("DAVO");

QString jsonApiServerTypeName(CTransferUrl::TLogicalProtocolType type)
{
    switch (type) {
    case CTransferUrl::eKL2:
        return QStringLiteral("Keldarine");
    case CTransferUrl::eDAV:
        return c_WebDavType;
    case CTransferUrl::eKLP:
        return c_DavoType;
    case CTransferUrl::eKL1:
    case CTransferUrl::eNone:
        break;
    }
    return QString();
}

bool jsonApiServerKindEnabled(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return !settings || settings->getSettingAsBool(id);
}

} // namespace

QString CJsonApi::checkServerKind(const QString& type) const
{
    if (type == c_DavoType && !jsonApiServerKindEnabled(CSetting::EnableKlps))
        return tr("Creating DAVO servers is disabled");
    if (type == c_WebDavType && !jsonApiServerKindEnabled(CSetting::EnableWebdav))
        return tr("Creating WebDAV servers is disabled");
    return QString();
}

namespace {

// The server JSON; empty when there is no server of that id.
QVariantMap jsonApiServerMap(quint32 id)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (!spaces)
        return QVariantMap();
    const QString defaultName = spaces->getDefaultServer();
    const QSharedPointer<CServer> server = spaces->getServerById(id);
    if (!server)
        return QVariantMap();
    const CServerUnlocker unlocker(server);
    const CTransferUrl url = server->getServerURL();
    QVariantMap result;
    result.insert(QStringLiteral("name"), server->getServerName());
    result.insert(QStringLiteral("isDefault"), server->getServerName() == defaultName);
    result.insert(QStringLiteral("id"), server->getServerID());
    // The network scheme, and never the password.
    result.insert(QStringLiteral("url"), url.asString(CTransferUrl::LogComponents, false, CTransferUrl::Encoded));
    result.insert(QStringLiteral("username"), url.getUserName());
    const QString type = jsonApiServerTypeName(url.getType());
    if (!type.isEmpty())
        result.insert(QStringLiteral("type"), type);
    return result;
}

} // namespace

QVariant CJsonApi::serverToVariant(unsigned int id)
{
    const QVariantMap server = isAnotherAccountsServer(id) ? QVariantMap() : jsonApiServerMap(id);
    if (server.isEmpty())
        return jsonError(MissingParameter, tr("Unknown id=%1").arg(id));
    return server;
}

QVariant CJsonApi::getServer_()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    return serverToVariant(id ? *id : 0u);
}

QVariant CJsonApi::getServers()
{
    CSpaceManager* spaces = sSpaceManager();
    QVariantList list;
    const QList<quint32> ids = spaces ? spaces->getServerIds(false) : QList<quint32>();
    for (quint32 id : ids) {
        // A server deleted while the list was read is no error of the list.
        const QVariantMap server = jsonApiServerMap(id);
        if (!server.isEmpty())
            list.append(server);
    }
    return list;
}

QVariant CJsonApi::getServerIds()
{
    CSpaceManager* spaces = sSpaceManager();
    QVariantList list;
    const QList<quint32> ids = spaces ? spaces->getServerIds(false) : QList<quint32>();
    for (quint32 id : ids)
        list.append(id);
    return list;
}

QVariant CJsonApi::getServerInfo()
{
    QVariantMap result;
    result.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    return result;
}

QVariant CJsonApi::deleteServer()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    if (!id)
        return jsonError(MissingParameter, QString());
    CSpaceManager* spaces = sSpaceManager();
    CUserManager* users = CUserManager::instance();
    bool deleted = false;
    if (*id != 0 && spaces && !isAnotherAccountsServer(*id))
        deleted = spaces->deleteServer(*id, users ? users->getSelf().getID() : 0u);
    QVariantMap result;
    result.insert(QStringLiteral("result"), deleted);
    return result;
}

Cont<CTransferUrl> CJsonApi::createAndTestTransferURL(const QString& urlText, const QString& type,
                                                      const QString& username, const QString& password,
                                                      const QString& path)
{
    CTransferUrl url;
    // Pasted from a browser or typed: both name the same folder.
    url.setTypedUrl(urlText);
    // Only an address of the network schemes (or their logical forms) with a
    // host is worth a test; the rest would fail in the transfer layer.
    const QString scheme = url.getScheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.getHost().isEmpty() ||
        !url.isValid())
        return jsonErrorCont<CTransferUrl>(InvalidParameter, tr("Invalid Parameter: '%1'").arg(QStringLiteral("url")));
    if (type == c_WebDavType) {
        url.setScheme(scheme, CTransferUrl::eDAV);
        CTransferPath folder = url.getPath();
        folder.appendDir(CTransferPath(QStringLiteral("/") + path));
        url.setPath(folder);
    } else if (type == c_DavoType) {
        url.setScheme(scheme, CTransferUrl::eKLP);
    } else {
        return jsonErrorCont<CTransferUrl>(InvalidParameter,
                                           tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("type"), type));
    }
    url.setUserName(username);
    url.setPassword(password);

    // The test may be the sender of the signal that ends the wait, so it
    // goes later, from the event loop.
    const QSharedPointer<CServerTest> test(new CServerTest, &QObject::deleteLater);
    const int limitMs = s_ServerTestLimitMs;
    QPointer<CJsonApi> self(this);
    const Cont<Unit> finished = waitForQObjectSignal0c(
        test.data(), &CServerTest::testFinished,
        [test, url, limitMs]() {
            // No client waits for ever on a server that never answers: the
            // test then ends as timed out.
            QPointer<CServerTest> running(test.data());
            QTimer::singleShot(limitMs, test.data(), [running]() {
                if (running)
                    running->timedOut();
            });
            test->startTest(url, false);
        },
        this);
    return finished >>= [self, test, url](Unit) -> Cont<CTransferUrl> {
        if (!self)
            return stopCont<CTransferUrl>();
        if (test->getStatus() != CServerTest::Passed) {
            KL_LOG << "server test failed:" << test->getUrl().toLogString() << test->getResultText();
            QString message = test->getResultText();
            if (message.isEmpty())
                message = tr("Server test failed");
            return self->jsonErrorCont<CTransferUrl>(UnknownError, message);
        }
        // What was tested, without what the test itself put into its copy.
        return pure<Cont>(url);
    };
}

Cont<QVariant> CJsonApi::addServer()
{
    const QString url = getStringParameter(QStringLiteral("url")).value();
    const QString name = getStringParameter(QStringLiteral("name")).value();
    const QString username = getStringParameter(QStringLiteral("username")).value();
    const QString password = getStringParameter(QStringLiteral("password")).value();
    const QString path = getStringParameter(QStringLiteral("path")).value();
    const QString type = getStringParameter(QStringLiteral("type")).value();

    if (type != c_WebDavType && type != c_DavoType)
        return jsonErrorCont<QVariant>(InvalidParameter, tr("Invalid server type"));
    const QString disabled = checkServerKind(type);
    if (!disabled.isEmpty())
        return jsonErrorCont<QVariant>(UnknownError, disabled);
    if (name.trimmed().isEmpty())
        return jsonErrorCont<QVariant>(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("name")));
    CSpaceManager* spaces = sSpaceManager();
    if (!spaces)
        return jsonErrorCont<QVariant>(InternalError, QString());
    if (const QSharedPointer<CServer> existing = spaces->getServerByName(name)) {
        existing->unlockServer();
        return jsonErrorCont<QVariant>(UnknownError, tr("A server with this name already exists."));
    }

    QPointer<CJsonApi> self(this);
    return createAndTestTransferURL(url, type, username, password, path) >>=
           [self, name, type](CTransferUrl tested) -> Cont<QVariant> {
               CSpaceManager* manager = sSpaceManager();
               if (!self || !manager)
                   return stopCont<QVariant>();
               // Another request may have taken the name during the test.
               if (const QSharedPointer<CServer> existing = manager->getServerByName(name)) {
                   existing->unlockServer();
                   return self->jsonErrorCont<QVariant>(UnknownError, tr("A server with this name already exists."));
               }
               quint32 id = 0;
               const bool created = manager->createServer(id, name, tested, type == c_WebDavType ? 2000u : 0u);
               QVariantMap result;
               result.insert(QStringLiteral("result"), created);
               if (id != 0)
                   result.insert(QStringLiteral("id"), id);
               return pure<Cont>(QVariant(result));
           };
}

Cont<QVariant> CJsonApi::editServer()
{
    const COptional<unsigned int> idParameter = getParameter<unsigned int>(QStringLiteral("id"));
    const unsigned int id = idParameter ? *idParameter : 0u;
    const QString url = getStringParameter(QStringLiteral("url")).value();
    const QString username = getStringParameter(QStringLiteral("username")).value();
    const QString password = getStringParameter(QStringLiteral("password")).value();
    const QString path = getStringParameter(QStringLiteral("path")).value();
    const QString type = getStringParameter(QStringLiteral("type")).value();

    CSpaceManager* spaces = sSpaceManager();
    if (!spaces || isAnotherAccountsServer(id) || spaces->getServerNameByID(id).isEmpty())
        return jsonErrorCont<QVariant>(UnknownError, tr("Invalid server id"));
    // A kind of server that may not be added may not be reached by editing
    // another one either.
    const QString disabled = checkServerKind(type);
    if (!disabled.isEmpty())
        return jsonErrorCont<QVariant>(UnknownError, disabled);

    QPointer<CJsonApi> self(this);
    return createAndTestTransferURL(url, type, username, password, path) >>=
           [self, id](CTransferUrl tested) -> Cont<QVariant> {
               CSpaceManager* manager = sSpaceManager();
               if (!self || !manager)
                   return stopCont<QVariant>();
               const QSharedPointer<CServer> server = manager->getServerById(id);
               // Deleted while its new address was being tested.
               if (!server)
                   return self->jsonErrorCont<QVariant>(UnknownError, tr("Invalid server id"));
               const CServerUnlocker unlocker(server);
               QVariantMap result;
               result.insert(QStringLiteral("result"), server->setServerURL(tested, true));
               return pure<Cont>(QVariant(result));
           };
}
