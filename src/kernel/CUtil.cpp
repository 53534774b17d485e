#include "kernel/CUtil.h"

#include "cryptography/CSBase64.h"
#include "kernel/CGlobal.h"

namespace {

// Results that have no text are empty but never null.
QString emptyText()
{
    return QString(QLatin1String(""));
}

QString textAfter(const QString& str, int position, int separatorLength)
{
    const int count = str.size() - position - separatorLength;
    return count > 0 ? str.right(count) : emptyText();
}

bool isBase64Space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isBase64Digit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '/' || c == '_';
}

// The decoder reads '=' inside the text as a zero digit and turns a lone last
// digit into nothing, so glued or cut texts would decode into wrong bytes
// without complaint. Returns an empty text when the text is Base64, else why
// it is not.
QString base64Fault(const QByteArray& text)
{
    int digits = 0;
    int padding = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (isBase64Space(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (!isBase64Digit(c))
            return QStringLiteral("invalid character at offset %1").arg(i);
        if (padding > 0)
            return QStringLiteral("padding inside the text at offset %1").arg(i);
        ++digits;
    }
    if (padding > 2 || (padding > 0 && (digits + padding) % 4 != 0))
        return QStringLiteral("wrong padding");
    if (digits % 4 == 1)
        return QStringLiteral("incomplete last group");
    return QString();
}

} // namespace

QString CUtil::left(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.indexOf(sep, 0, cs);
    if (position < 0)
        return str;
    return position > 0 ? str.left(position) : emptyText();
}

QString CUtil::right(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.indexOf(sep, 0, cs);
    if (position < 0)
        return emptyText();
    return textAfter(str, position, sep.size());
}

QString CUtil::lastLeft(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.lastIndexOf(sep, -1, cs);
    if (position <= 0)
        return emptyText();
    return str.left(position);
}

QString CUtil::lastRight(QString str, QString sep, Qt::CaseSensitivity cs)
{
    const int position = str.lastIndexOf(sep, -1, cs);
    if (position < 0)
        return str;
    return textAfter(str, position, sep.size());
}

QString CUtil::removeTrailing(QString str, QString text, Qt::CaseSensitivity cs)
{
    // Every text "ends" with the empty text, and Qt finds that one before the
    // last character: nothing is to be removed then.
    if (text.isEmpty() || !str.endsWith(text, cs))
        return str;
    return lastLeft(str, text, cs);
}

void CUtil::chopAfter(QString& text, const char* marker)
{
    // An empty marker "occurs" at the start and would cut everything away.
    if (!marker || !*marker)
        return;
    const QLatin1String latin(marker);
    const int position = text.indexOf(latin);
    if (position >= 0)
        text.truncate(position + latin.size());
}

void CUtil::removeDirChar(QString& path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
}

QByteArray CUtil::fromBase64(const QString& text)
{
    if (text.isEmpty())
        return QByteArray();

    const QByteArray utf8 = text.toUtf8();
    const QString fault = base64Fault(utf8);
    if (!fault.isEmpty()) {
        KL_CRITICAL << "ERROR" << CSBase64::E_InvalidCharacter << ":" << "Base64 decode error-" << fault;
        return QByteArray();
    }

    CSBase64 coder;
    CSVarbin decoded = coder.base64_decode(utf8.constData());
    if (!decoded.getData()) {
        KL_CRITICAL << "ERROR" << coder.getError()->getCode() << ":" << coder.getError()->getMessage();
        return QByteArray();
    }
    QByteArray result(reinterpret_cast<const char*>(decoded.getData()), decoded.getSize());
    decoded.setNull(false);
    return result;
}
