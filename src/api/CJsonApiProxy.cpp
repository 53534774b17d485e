// The HTTP proxy the whole program connects through: read the stored choice,
// test and store a new one, answer a proxy's request for credentials or give
// up on it. Whoever sets the proxy sees all our traffic, so the setters
// answer only a logged-in caller, or a local one while nobody is logged in
// (to set up the proxy before the first login); the stored password is
// never handed out.
#include "api/CJsonApi.h"

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CProxyCredentials.h"
#include "transfer/CProxyTest.h"

#include <QCoreApplication>
#include <QNetworkProxy>

namespace {

struct SProxyTypeName
{
    const char* name;
    CIniFileSettings::TProxySettings type;
};

const SProxyTypeName c_ProxyTypeNames[] = {
    {"none", CIniFileSettings::ENoProxy},
    {"system", CIniFileSettings::EFindProxy},
    {"manual", CIniFileSettings::EManualProxy},
    {"automatic", CIniFileSettings::EPacFile},
};

QString jsonApiProxyTypeName(CIniFileSettings::TProxySettings type)
{
    for (const SProxyTypeName& entry : c_ProxyTypeNames) {
        if (entry.type == type)
            return QLatin1String(entry.name);
    }
    return QString();
}

// Case-sensitive; anything else means no proxy.
CIniFileSettings::TProxySettings jsonApiProxyTypeFromName(const QString& name)
{
    for (const SProxyTypeName& entry : c_ProxyTypeNames) {
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    return CIniFileSettings::ENoProxy;
}

CIniFileSettings* jsonApiSavedSettings()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->saved() : nullptr;
}

} // namespace

QVariant CJsonApi::refuseProxyChange()
{
    CRegServer* account = sRegServer();
    const bool loggedIn = account && !account->isLoginRequired(false);
    if (loggedIn) {
        if (!validateSession(QStringLiteral("api"), true) && !hasValidAuthorizationHeader())
            return jsonError(MissingSession, QString());
        return QVariant();
    }
    // Before the first login only this device's own programs may set it up;
    // the gate has already refused pages of other sites.
    if (!isLocalRequest())
        return jsonError(MissingSession, QString());
    return QVariant();
}

QVariant CJsonApi::getProxySettings()
{
    CIniFileSettings* saved = jsonApiSavedSettings();
    const CIniFileSettings::proxyConfig config =
        saved ? saved->readIncompleteProxySettings() : CIniFileSettings::proxyConfig();
    const CProxyCredentials::Credentials credentials =
        CProxyCredentials().read().value(CProxyCredentials::Key(config.proxy.hostName(), config.proxy.port()));
    QVariantMap result;
    const QString type = jsonApiProxyTypeName(config.type);
    if (!type.isEmpty())
        result.insert(QStringLiteral("type"), type);
    result.insert(QStringLiteral("host"), config.proxy.hostName());
    result.insert(QStringLiteral("port"), config.proxy.port() == 0 ? 8080 : int(config.proxy.port()));
    result.insert(QStringLiteral("username"), credentials.first);
    // The password stays here; the GUI only learns that there is one.
    result.insert(QStringLiteral("password"), QString());
    result.insert(QStringLiteral("hasPassword"), !credentials.second.isEmpty());
    result.insert(QStringLiteral("pacFile"), config.pacFile);
    return result;
}

QVariant CJsonApi::setProxySettings()
{
    const QVariant refused = refuseProxyChange();
    if (refused.isValid())
        return refused;
    const CIniFileSettings::TProxySettings type =
        jsonApiProxyTypeFromName(getStringParameter(QStringLiteral("type")).value());
    const QString host = getStringParameter(QStringLiteral("host")).value();
    const COptional<unsigned int> portParameter = getParameter<unsigned int>(QStringLiteral("port"));
    const unsigned int port = portParameter ? *portParameter : 0u;
    if (port > 0xFFFFu)
        return jsonError(InvalidParameter, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("port")).arg(port));
    const COptional<QString> username = getStringParameter(QStringLiteral("username"));
    const COptional<QString> password = getStringParameter(QStringLiteral("password"));
    const QString pacFile = getStringParameter(QStringLiteral("pacFile")).value();

    CNetworkSettings* network = CNetworkSettings::instance();
    CIniFileSettings* saved = jsonApiSavedSettings();
    if (!network || !saved)
        return jsonError(InternalError, QString());
    const CIniFileSettings::proxyConfig config =
        network->getProxySettings(type, host, static_cast<quint16>(port), pacFile);
    network->askAgainForMissingCredentials();

    // The GUI never got the stored password: a request without one keeps it
    // (and the user name, when that is left out too).
    CProxyCredentials credentials;
    const CProxyCredentials::Credentials stored =
        credentials.read().value(CProxyCredentials::Key(config.proxy.hostName(), config.proxy.port()));
    credentials.setCredentials(config.proxy, username ? *username : stored.first,
                               password ? *password : stored.second);

    QString message;
    const CProxyTest::ProxyTestResult result = network->runTest(config, message);
    if (result == CProxyTest::CompletedOK) {
        saved->writeProxySettings(config, true);
        saved->sync();
        QVariantMap reply;
        reply.insert(QStringLiteral("result"), true);
        return reply;
    }
    KL_INFO << "Proxy test failed with:" << int(result) << message;
    if (result == CProxyTest::ProxyAuthenticationRequiredError) {
        // The proxy's request for credentials reaches the network settings
        // through the event queue; the caller answers it with
        // "setProxyCredentials", which needs to know the proxy.
        if (!network->isAuthRequired())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (!network->isAuthRequired())
            network->onProxyAuthenticationRequired(config.proxy, QString());
        return jsonError(ProxyAuthenticationRequired, message);
    }
    return jsonError(UnknownError, message);
}

QVariant CJsonApi::setProxyCredentials()
{
    const QVariant refused = refuseProxyChange();
    if (refused.isValid())
        return refused;
    CNetworkSettings* network = CNetworkSettings::instance();
    if (!network)
        return jsonError(InternalError, QString());
    QString message;
    const CProxyTest::ProxyTestResult result =
        network->authenticate(getStringParameter(QStringLiteral("username")).value(),
                              getStringParameter(QStringLiteral("password")).value(), message);
    if (result != CProxyTest::CompletedOK) {
        KL_INFO << "Proxy authentication failed with:" << message;
        return jsonError(UnknownError, message);
    }
    // The proxy that asked has its answer.
    network->resetAuthentication();
    QVariantMap reply;
    reply.insert(QStringLiteral("result"), true);
    return reply;
}

QVariant CJsonApi::cancelProxyAuthentication()
{
    const QVariant refused = refuseProxyChange();
    if (refused.isValid())
        return refused;
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->cancelAuthentication();
    QVariantMap reply;
    reply.insert(QStringLiteral("result"), true);
    return reply;
}
