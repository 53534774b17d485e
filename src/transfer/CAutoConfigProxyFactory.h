// The proxy factory of a proxy auto-config (PAC) script: every query asks
// the script for the URL and turns its answer ("PROXY host:port; DIRECT")
// into the proxies to try, in order. It never fails a query: a missing,
// broken or silent script sends the request direct.
//
// Qt asks a factory from the thread of each network manager that uses it;
// the script answers one query at a time.
#pragma once

#include <QMutex>
#include <QNetworkProxyFactory>
#include <QString>

#include <memory>

class CPacEvaluator;

class CAutoConfigProxyFactory : public QNetworkProxyFactory
{
public:
    CAutoConfigProxyFactory();
    ~CAutoConfigProxyFactory() override;

    // Loads the script in place of the current one.
    void setScript(const QString& code);
    // The text of the current script; empty without one.
    QString script() const;
    // A script is set and failed to load or in a call.
    bool hasScriptError() const;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query = QNetworkProxyQuery()) override;

    // The proxies of a script's answer; a null answer gives none.
    static QList<QNetworkProxy> parseAnswer(const QString& answer);

private:
    // Guards m_Script; held for a whole query.
    mutable QMutex m_Mutex;
    std::unique_ptr<CPacEvaluator> m_Script;
};
