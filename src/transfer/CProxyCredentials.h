// User names and passwords for authenticating proxies, per proxy host and
// port, kept encrypted in one setting, and the answer to a network
// manager's proxy-authentication requests. Missing or refused credentials
// are announced through the switchboard so that the user can be asked.
#pragma once

#include <QAuthenticator>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>

class QNetworkAccessManager;

class CProxyCredentials : public QObject
{
    Q_OBJECT

public:
    using Key = QPair<QString, quint16>;
    using Credentials = QPair<QString, QString>;
    using Map = QMap<Key, Credentials>;

    // With a manager: becomes its child and answers its 407s. Without one:
    // only reads and stores.
    explicit CProxyCredentials(QNetworkAccessManager* manager = nullptr);

    Map read() const;
    void setCredentials(const QNetworkProxy& proxy, const QString& user, const QString& password);
    // Null unless both user and password are stored for the proxy's host
    // and port.
    QAuthenticator getCredentials(const QNetworkProxy& proxy) const;

signals:
    void doProxyAuthenticationRequired(const QNetworkProxy& proxy, const QString& realm);

public slots:
    void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);
};
