#include "transfer/CAutoConfigProxyFactory.h"

#include "kernel/CGlobal.h"
#include "transfer/CPacEvaluator.h"

#include <QMutexLocker>
#include <QUrl>

CAutoConfigProxyFactory::CAutoConfigProxyFactory() = default;

CAutoConfigProxyFactory::~CAutoConfigProxyFactory() = default;

void CAutoConfigProxyFactory::setScript(const QString& code)
{
    // Loaded outside the lock: a slow script does not hold up queries of
    // the one it replaces.
    std::unique_ptr<CPacEvaluator> script(new CPacEvaluator(code));
    QMutexLocker lock(&m_Mutex);
    m_Script.swap(script);
}

QString CAutoConfigProxyFactory::script() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Script ? m_Script->code() : QString();
}

bool CAutoConfigProxyFactory::hasScriptError() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Script && m_Script->hasError();
}

QList<QNetworkProxy> CAutoConfigProxyFactory::queryProxy(const QNetworkProxyQuery& query)
{
    QList<QNetworkProxy> proxies;
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Script)
            proxies = parseAnswer(m_Script->evaluate(query.url()));
    }
    if (proxies.isEmpty())
        proxies << QNetworkProxy(QNetworkProxy::NoProxy);
    return proxies;
}

QList<QNetworkProxy> CAutoConfigProxyFactory::parseAnswer(const QString& answer)
{
    QList<QNetworkProxy> proxies;
    const QStringList parts = answer.isNull() ? QStringList{QString()} : answer.split(QLatin1Char(';'));
    for (const QString& raw : parts) {
        const QString part = raw.simplified();
        if (part.startsWith(QLatin1String("DIRECT"))) {
            proxies << QNetworkProxy(QNetworkProxy::NoProxy);
        } else if (part.startsWith(QLatin1String("PROXY"))) {
            const QUrl url(QStringLiteral("http://") + part.mid(5).simplified());
            // No port named: HTTP's own.
            const int port = url.port(80);
            proxies << QNetworkProxy(QNetworkProxy::HttpProxy, url.host(QUrl::FullyDecoded), quint16(port),
                                     url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
        } else {
            // Never the part itself: it may carry credentials.
            KL_WARNING << "unsupported proxy";
        }
    }
    return proxies;
}
