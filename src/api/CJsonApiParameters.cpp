#include "api/CJsonApiParameters.h"

#include "api/CRequestDecoders.h"
#include "platform/json/CJson.h"

#include <QMetaEnum>

void CJsonApiParameters::setJsonBody(const QVariant& body)
{
    m_JsonBody = body;
    m_JsonObject = body.userType() == QMetaType::QVariantMap ? body.toMap() : QVariantMap();
    m_RawTextObject = QVariantMap();
}

void CJsonApiParameters::setQuery(const QUrlQuery& query)
{
    m_Query = query;
}

bool CJsonApiParameters::setFromBody(const QByteArray& body)
{
    m_Query = QUrlQuery();
    if (body.startsWith('{') || body.startsWith('[')) {
        bool ok = false;
        bool notText = false;
        const QVariant json =
            CJson::parseKeepingLoneSurrogates(decodeUtf8KeepingInvalidBytes(body), &ok, &notText);
        // The handlers read the text as before; a name that held what is no
        // text is told by isTextParameter.
        setJsonBody(ok ? (notText ? CJson::withoutLoneSurrogates(json) : json) : QVariant());
        if (ok && notText && json.userType() == QMetaType::QVariantMap)
            m_RawTextObject = json.toMap();
        return ok;
    }
    setJsonBody(QVariant());
    const int nul = body.indexOf('\0');
    m_Query = QUrlQuery(QString::fromUtf8(nul < 0 ? body : body.left(nul)));
    return true;
}

COptional<QVariant> CJsonApiParameters::rawParameter(const QString& name) const
{
    if (!m_JsonObject.isEmpty()) {
        const auto it = m_JsonObject.constFind(name);
        return it == m_JsonObject.constEnd() ? COptional<QVariant>() : COptional<QVariant>(*it);
    }
    if (m_Query.hasQueryItem(name))
        return COptional<QVariant>(QVariant(m_Query.queryItemValue(name)));
    return COptional<QVariant>();
}

bool CJsonApiParameters::isTextParameter(const QString& name) const
{
    if (!m_JsonObject.isEmpty()) {
        const auto it = m_RawTextObject.constFind(name);
        return it == m_RawTextObject.constEnd() || it->userType() != QMetaType::QString ||
               !CJson::hasLoneSurrogate(it->toString());
    }
    if (!m_Query.hasQueryItem(name))
        return true;
    return isUtf8Text(
        QByteArray::fromPercentEncoding(m_Query.queryItemValue(name, QUrl::FullyEncoded).toLatin1()));
}

COptional<bool> CJsonApiParameters::getBoolParameter(const QString& name) const
{
    const auto it = m_JsonObject.constFind(name);
    if (it != m_JsonObject.constEnd()) {
        const int type = it->userType();
        const bool converts = type == QMetaType::Bool || type == QMetaType::QString || type == QMetaType::Int ||
                              type == QMetaType::UInt || type == QMetaType::LongLong ||
                              type == QMetaType::ULongLong || type == QMetaType::Double;
        if (converts)
            return COptional<bool>(it->toBool());
    }
    if (!m_Query.hasQueryItem(name))
        return COptional<bool>();
    const QString value = m_Query.queryItemValue(name);
    const bool isFalse = value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
                         value == QLatin1String("0") || value.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0;
    return COptional<bool>(!isFalse);
}

COptional<QString> CJsonApiParameters::getStringParameter(const QString& name) const
{
    if (!m_JsonObject.isEmpty()) {
        const auto it = m_JsonObject.constFind(name);
        if (it == m_JsonObject.constEnd())
            return COptional<QString>();
        return COptional<QString>(it->toString());
    }
    if (!m_Query.hasQueryItem(name))
        return COptional<QString>();
    return COptional<QString>(decodeUtf8XWwwFormUrlencoded(m_Query.queryItemValue(name, QUrl::FullyEncoded)));
}

COptional<QDateTime> CJsonApiParameters::getDateTimeParameter(const QString& name) const
{
    const COptional<QString> text = getStringParameter(name);
    if (!text)
        return COptional<QDateTime>();
    return COptional<QDateTime>(QDateTime::fromString(*text, Qt::ISODate));
}

template <>
COptional<CDontShowAgainAlerts::AlertType> CJsonApiParameters::convertParameter(const QVariant& raw)
{
    using AlertType = CDontShowAgainAlerts::AlertType;
    const QMetaEnum alertTypes = QMetaEnum::fromType<AlertType>();
    const int type = raw.userType();
    if (type == QMetaType::QString) {
        bool isNumber = false;
        const int number = raw.toString().toInt(&isNumber);
        if (isNumber)
            return COptional<AlertType>(static_cast<AlertType>(number));
        bool isKey = false;
        const int value = alertTypes.keyToValue(raw.toString().toLatin1().constData(), &isKey);
        return isKey ? COptional<AlertType>(static_cast<AlertType>(value)) : COptional<AlertType>(AlertType());
    }
    if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
        type == QMetaType::ULongLong || type == QMetaType::Double)
        return COptional<AlertType>(static_cast<AlertType>(raw.toInt()));
    return COptional<AlertType>();
}
