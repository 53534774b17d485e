// Fuzzes the cookie grammar and the form decoder with what a browser or a
// script may send in a "cookie" header or a query value. Each pair step must
// consume input, no entry may come back with an empty name, and escapes
// must not decode to control bytes other than TAB, LF and CR.
#include "api/CRequestDecoders.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QByteArray rest = bytes;
    while (!rest.isEmpty()) {
        const int before = rest.size();
        parseCookieNameValue(rest);
        if (rest.size() >= before)
            abort();
    }
    const QMap<QByteArray, QByteArray> cookies = parseCookieString(bytes);
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it) {
        if (it.key().isEmpty())
            abort();
    }
    // Escapes must not bring in control bytes that the text did not hold.
    const QString text = QString::fromUtf8(bytes);
    const auto isControl = [](QChar c) {
        return c.unicode() < 32 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r');
    };
    if (std::none_of(text.cbegin(), text.cend(), isControl)) {
        const QString decoded = decodeUtf8XWwwFormUrlencoded(text);
        if (std::any_of(decoded.cbegin(), decoded.cend(), isControl))
            abort();
    }
    return 0;
}
