#include "RegServerCom/CRegLogRedactor.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QSet<QString>& secretElements()
{
    static const QSet<QString> names{
        QStringLiteral("password"),       QStringLiteral("md5password"),  QStringLiteral("newpassword"),
        QStringLiteral("newmd5password"), QStringLiteral("tmppassword"),  QStringLiteral("shadowkey"),
        QStringLiteral("code"),           QStringLiteral("authtoken"),    QStringLiteral("superpinpackage"),
        QStringLiteral("package"),        QStringLiteral("recoverydata"), QStringLiteral("pubdatasecret"),
        QStringLiteral("b64data"),        QStringLiteral("content"),      QStringLiteral("pubuserdata"),
        QStringLiteral("message")};
    return names;
}

} // namespace

QString CRegLogRedactor::redacted(int bytes)
{
    return QStringLiteral("<redacted, %1 bytes>").arg(bytes);
}

bool CRegLogRedactor::isSecretElement(const QString& name)
{
    return secretElements().contains(name.toLower());
}

QByteArray CRegLogRedactor::reply(const QByteArray& xml)
{
    // Opening tags of any element; the text up to the matching closing tag
    // (or the end of a cut text) of a secret one is replaced.
    static const QRegularExpression opening(QStringLiteral("<([A-Za-z_][A-Za-z0-9_.:-]*)(\\s[^<>]*)?(/?)>"));
    const QString text = QString::fromUtf8(xml);
    QString out;
    int from = 0;
    QRegularExpressionMatchIterator it = opening.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < from)
            continue;
        const QString name = match.captured(1);
        if (!match.captured(3).isEmpty() || !isSecretElement(name))
            continue;
        const int contentStart = match.capturedEnd();
        const QString closing = QStringLiteral("</") + name;
        int contentEnd = text.indexOf(closing, contentStart, Qt::CaseSensitive);
        if (contentEnd < 0)
            contentEnd = text.size();
        out += text.midRef(from, contentStart - from);
        out += redacted(text.midRef(contentStart, contentEnd - contentStart).toUtf8().size());
        from = contentEnd;
    }
    out += text.midRef(from);
    return out.toUtf8();
}

QString CRegLogRedactor::settingValue(const QString& key, const QString& value)
{
    const QString k = key.toLower();
    static const char* const secretParts[] = {"password", "pass-phrase", "credentials", "secret",
                                              "salt",     "key-material", "authorization-code", "pin"};
    for (const char* part : secretParts) {
        if (k.contains(QLatin1String(part)))
            return redacted(value.toUtf8().size());
    }
    return value;
}
