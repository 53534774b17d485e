#include "transfer/CProxyCredentials.h"

#include "core/CNetworkState.h"
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QDataStream>
#include <QIODevice>
#include <QNetworkAccessManager>

namespace {

// Host and port only: a proxy's user and password never reach the log.
QString proxyHostText(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

} // namespace

CProxyCredentials::CProxyCredentials(QNetworkAccessManager* manager)
    : QObject(manager)
{
    if (!manager)
        return;
    bool connected = bool(connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
                                  &CProxyCredentials::onProxyAuthenticationRequired, Qt::DirectConnection));
    // The switchboard belongs to the main thread: it is not made here.
    if (CSwitchBoard* board = CSwitchBoard::exists() ? CSwitchBoard::instance() : nullptr)
        connected = connected && bool(connect(this, &CProxyCredentials::doProxyAuthenticationRequired, board,
                                              &CSwitchBoard::doProxyAuthenticationRequired, Qt::QueuedConnection));
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CProxyCredentials::Map CProxyCredentials::read() const
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return Map();
    const QString stored = settings->getSettingAsString(CSetting::ProxyCredentials);
    if (stored.isEmpty())
        return Map();
    CStaticMasterCrypter crypter;
    QByteArray plain;
    if (!crypter.decrypt(CTask::isApplicationRunning, QByteArray::fromBase64(stored.toLatin1()), plain)) {
        KL_CRITICAL << "Failed to decrypt proxy credentials";
        settings->setSetting(CSetting::ProxyCredentials, QString());
        return Map();
    }
    Map map;
    QDataStream stream(plain);
    stream >> map;
    return map;
}

void CProxyCredentials::setCredentials(const QNetworkProxy& proxy, const QString& user, const QString& password)
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return;
    Map map = read();
    map.insert(Key(proxy.hostName(), proxy.port()), Credentials(user, password));
    QByteArray plain;
    {
        QDataStream stream(&plain, QIODevice::WriteOnly);
        stream << map;
    }
    CStaticMasterCrypter crypter;
    QByteArray encrypted;
    if (!crypter.encrypt(CTask::isApplicationRunning, plain, encrypted) || encrypted.isEmpty()) {
        KL_CRITICAL << "Failed to encrypt proxy credentials";
        return;
    }
    settings->setSetting(CSetting::ProxyCredentials, QString::fromLatin1(encrypted.toBase64()));
    if (CNetworkState::isInitialized())
        QMetaObject::invokeMethod(CNetworkState::instance(), "onCheckOnline", Qt::QueuedConnection);
}

QAuthenticator CProxyCredentials::getCredentials(const QNetworkProxy& proxy) const
{
    QAuthenticator authenticator;
    const Credentials stored = read().value(Key(proxy.hostName(), proxy.port()));
    if (!stored.first.isEmpty() && !stored.second.isEmpty()) {
        authenticator.setUser(stored.first);
        authenticator.setPassword(stored.second);
    }
    return authenticator;
}

void CProxyCredentials::onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    if (!authenticator) {
        klPrintAssert("authenticator", __FILE__, __LINE__);
        return;
    }
    const QAuthenticator stored = CProxyCredentials().getCredentials(proxy);
    if (stored.isNull()) {
        KL_LOG << "requesting proxy credentials" << proxyHostText(proxy);
        emit doProxyAuthenticationRequired(proxy, authenticator->realm());
        return;
    }
    if (authenticator->user() == stored.user() && authenticator->password() == stored.password()) {
        KL_LOG << "wrong proxy credentials supplied" << proxyHostText(proxy);
        emit doProxyAuthenticationRequired(proxy, authenticator->realm());
        return;
    }
    authenticator->setUser(stored.user());
    authenticator->setPassword(stored.password());
}
