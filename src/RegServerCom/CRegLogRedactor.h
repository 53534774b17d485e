// What of a registration-server conversation may reach the log. Replies and
// server-sent settings can hold shadow keys, password hashes, codes, tokens,
// packages and credentials: their values are shown only by their length.
// Request bodies are never logged at all.
#pragma once

#include <QByteArray>
#include <QString>

class CRegLogRedactor
{
public:
    // The XML text with the text of every secret element replaced by
    // "<redacted, n bytes>"; an element cut off by the end of the text is
    // redacted up to the end.
    static QByteArray reply(const QByteArray& xml);
    // Whether an element of that name carries a secret.
    static bool isSecretElement(const QString& name);
    // The value of a setting as it may be logged.
    static QString settingValue(const QString& key, const QString& value);
    static QString redacted(int bytes);
};
