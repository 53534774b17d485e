// Fuzzes the local server's reading of the Host, Origin and Referer headers,
// which any web page can set to whatever it likes. The first byte picks the
// header, the rest is its value. For a server on 127.0.0.1:45455 nothing may
// pass that does not name port 45455.
#include "FuzzSupport.h"

#include "api/CLocalOriginPolicy.h"

#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size == 0)
        return 0;
    const CLocalOriginPolicy policy(QHostAddress(QHostAddress::LocalHost), 45455, false);
    const QByteArray value(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (policy.isAllowedHost(value))
            check(value.trimmed().endsWith(":45455"));
        break;
    case 1:
        if (policy.isOwnOrigin(value))
            check(QUrl(QString::fromLatin1(value.trimmed())).port() == 45455);
        break;
    default:
        if (policy.isOwnReferer(value))
            check(QUrl(QString::fromLatin1(value.trimmed())).port() == 45455);
        check(policy.isCrossSiteRequestAllowed("GET", value, value, value));
        policy.isCrossSiteRequestAllowed("POST", QByteArray(), value, value);
        break;
    }
    return 0;
}
