// A squid proxy run from a temporary configuration without cache, listening
// on a local address, with Basic authentication against an htpasswd file
// (apache2-utils). Tests skip when squid or htpasswd is missing, or when
// squid ends at start (its reason in error(), at once): where /dev/shm is
// closed to squid's user (a chroot with /dev bound but not its /dev/shm),
// a root process gives it a /dev/shm of its own in a mount namespace.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CSquidProxy
{
public:
    explicit CSquidProxy(const QHostAddress& address = QHostAddress::LocalHost);
    ~CSquidProxy();

    // Starts squid with one user; false (with the reason in error()) when
    // it could not be started.
    bool start(const QByteArray& user, const QByteArray& password);
    quint16 port() const { return m_Port; }
    QString error() const { return m_Error; }
    QByteArray accessLog() const;
    // Whether a line of the access log holds every fragment, waiting up to
    // timeoutMs with the event loop running: squid writes a request's line
    // only after its answer went out, through its log daemon.
    bool logged(const QList<QByteArray>& fragments, int timeoutMs = 10000) const;

private:
    QHostAddress m_Address;
    QTemporaryDir m_Dir;
    QProcess m_Process;
    quint16 m_Port = 0;
    QString m_Error;
};
