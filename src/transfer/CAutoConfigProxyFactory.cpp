#include "transfer/CAutoConfigProxyFactory.h"

#include <QRegularExpression>

QList<QNetworkProxy> CAutoConfigProxyFactory::queryProxy(const QNetworkProxyQuery&)
{
    static const QRegularExpression s_Proxy(QStringLiteral("PROXY\\s+([A-Za-z0-9.\\-]+):(\\d{1,5})"));
    const QRegularExpressionMatch match = s_Proxy.match(m_Script);
    if (match.hasMatch()) {
        const uint port = match.captured(2).toUInt();
        if (port > 0 && port <= 0xFFFF)
            return {QNetworkProxy(QNetworkProxy::HttpProxy, match.captured(1), quint16(port))};
    }
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}
