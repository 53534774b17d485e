#include "api/CRequestDecoders.h"

namespace {

void skipSpaces(QByteArray& text)
{
    int n = 0;
    while (n < text.size() && text.at(n) == ' ')
        ++n;
    if (n > 0)
        text.remove(0, n);
}

bool isPairSeparator(char c) { return c == ';' || c == ','; }

// Index of the first byte of text that is one of the given ones, or the size.
int findAny(const QByteArray& text, const char* bytes)
{
    for (int i = 0; i < text.size(); ++i) {
        for (const char* b = bytes; *b != '\0'; ++b) {
            if (text.at(i) == *b)
                return i;
        }
    }
    return text.size();
}

// Value of a hexadecimal digit, or -1.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

QByteArray parseCookieName(QByteArray& text)
{
    skipSpaces(text);
    const int end = findAny(text, ";=,");
    const QByteArray name = text.left(end);
    text.remove(0, end);
    return name;
}

QByteArray parseCookieValue(QByteArray& text)
{
    skipSpaces(text);
    if (text.isEmpty())
        return QByteArray();
    if (text.at(0) == '"') {
        const int close = text.indexOf('"', 1);
        if (close < 0) {
            const QByteArray value = text.mid(1);
            text.clear();
            return value;
        }
        const QByteArray value = text.mid(1, close - 1);
        text.remove(0, close + 1);
        return value;
    }
    const int end = findAny(text, ";,");
    const QByteArray value = text.left(end);
    text.remove(0, end);
    return value;
}

QPair<QByteArray, QByteArray> parseCookieNameValue(QByteArray& text)
{
    const QByteArray name = parseCookieName(text);
    skipSpaces(text);
    if (text.isEmpty())
        return qMakePair(name, QByteArray());
    if (isPairSeparator(text.at(0))) {
        text.remove(0, 1);
        return qMakePair(name, QByteArray());
    }
    // After the name only "=" can be left at the front.
    text.remove(0, 1);
    const QByteArray value = parseCookieValue(text);
    skipSpaces(text);
    if (!text.isEmpty() && isPairSeparator(text.at(0)))
        text.remove(0, 1);
    return qMakePair(name, value);
}

QMap<QByteArray, QByteArray> parseCookieString(const QByteArray& cookieText)
{
    QMap<QByteArray, QByteArray> cookies;
    QByteArray text = cookieText;
    while (!text.isEmpty()) {
        const QPair<QByteArray, QByteArray> pair = parseCookieNameValue(text);
        if (!pair.first.isEmpty())
            cookies.insert(pair.first, pair.second);
    }
    return cookies;
}

QString decodeUtf8XWwwFormUrlencoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    const int n = in.size();
    QByteArray out;
    out.reserve(n + 1);
    int i = 0;
    while (n - i >= 3) {
        const char c = in.at(i);
        if (c == '+') {
            out.append(' ');
            ++i;
            continue;
        }
        if (c == '%') {
            const int high = hexValue(in.at(i + 1));
            const int low = hexValue(in.at(i + 2));
            if (high >= 0 && low >= 0) {
                const int byte = high * 16 + low;
                // Control bytes could smuggle terminal or log escapes into
                // what we show; only the usual line and tab breaks pass.
                if (byte == 9 || byte == 10 || byte == 13 || byte >= 32)
                    out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    for (; i < n; ++i)
        out.append(in.at(i) == '+' ? ' ' : in.at(i));
    return QString::fromUtf8(out);
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0.
int utf8SequenceLength(const QByteArray& bytes, int i)
{
    const int n = bytes.size();
    const uchar b0 = uchar(bytes.at(i));
    if (b0 < 0x80)
        return 1;
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // overlong
        else if (b0 == 0xED)
            high = 0x9F; // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90; // overlong
        else if (b0 == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    if (n - i < length)
        return 0;
    const uchar b1 = uchar(bytes.at(i + 1));
    if (b1 < low || b1 > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        const uchar b = uchar(bytes.at(i + k));
        if (b < 0x80 || b > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

bool isUtf8Text(const QByteArray& bytes)
{
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString decodeUtf8KeepingInvalidBytes(const QByteArray& bytes)
{
    if (isUtf8Text(bytes))
        return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const int length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // Only bytes from 0x80 up can be out of place: U+DC80 to U+DCFF.
            text.append(QChar(ushort(0xDC00 + uchar(bytes.at(i)))));
            ++i;
            continue;
        }
        text.append(QString::fromUtf8(bytes.constData() + i, length));
        i += length;
    }
    return text;
}
