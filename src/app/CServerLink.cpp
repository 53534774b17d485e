#include "app/CServerLink.h"

#include "kernel/CGlobal.h"

bool CServerLink::mayOpen(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QUrl CServerLink::checked(const QString& text, const char* source)
{
    const QUrl url(text, QUrl::TolerantMode);
    if (mayOpen(url))
        return url;
    KL_WARNING << (source ? source : "") << "does not open a link of scheme \"" + url.scheme() + "\"";
    return QUrl();
}
