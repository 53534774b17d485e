// The proxy factory of a proxy auto-config (PAC) script. It keeps the
// script's text; until the script interpreter exists it answers every query
// with the first "PROXY host:port" the script names, or with no proxy.
#pragma once

#include <QNetworkProxyFactory>
#include <QString>

class CAutoConfigProxyFactory : public QNetworkProxyFactory
{
public:
    CAutoConfigProxyFactory() = default;

    void setScript(const QString& script) { m_Script = script; }
    const QString& script() const { return m_Script; }

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query = QNetworkProxyQuery()) override;

private:
    QString m_Script;
};
