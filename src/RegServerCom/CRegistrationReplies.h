// Small helpers the command files of CRegistration share: replies as they may
// be logged, the key store's error as a log text, optional elements, and the
// Base64 texts of replies.
#pragma once

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "RegServerCom/CRegistration.h"
#include "cryptography/dude/DUDE.h"

#include <QByteArray>
#include <QString>

namespace RegistrationReplies {

// A reply as it may reach the log: secrets shown only by their length.
inline QString logged(CXMLReader& reader)
{
    return QString::fromUtf8(CRegLogRedactor::reply(reader.toString().toUtf8()));
}

inline QString keyStoreError(DUDE& dude)
{
    return QStringLiteral("%1 : %2").arg(dude.getError()->getCode()).arg(QString::fromUtf8(dude.getError()->getMessage()));
}

// A text element only when it has a value.
inline void optionalTag(QByteArray& body, const char* name, const QString& value)
{
    if (!value.isEmpty())
        CRegistration::dataTag(body, QLatin1String(name), value);
}

// The Base64 text of an element decoded leniently: characters outside the
// alphabet are skipped.
inline QByteArray base64Element(const CXMLReader& reader, const char* name)
{
    return QByteArray::fromBase64(reader.getStringValue(QLatin1String(name), QString()).toLatin1());
}

inline QString text(const CXMLReader& reader, const char* name)
{
    return reader.getStringValue(QLatin1String(name), QString());
}

inline quint64 unsignedNumber(const CXMLReader& reader, const char* name)
{
    return text(reader, name).trimmed().toULongLong();
}

// The element name of the client's version in requests.
inline const QString c_ClientVersion = QStringLiteral("clientversion");

// A text to encrypt: its UTF-8 up to the first zero character.
inline QByteArray utf8UpToZero(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

} // namespace RegistrationReplies
