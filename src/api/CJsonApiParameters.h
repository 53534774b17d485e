// The parameters of one JSON API request and their typed readers. A request
// brings its parameters either as the members of a JSON object body (POST
// and PUT) or as query items (the URL's query, or a form-encoded POST or
// PUT body). A non-empty JSON object hides the query entirely, so the URL of
// a JSON POST can never smuggle a parameter in; only truth values fall back
// to the query.
//
// Every reader gives an absent value for a missing or unconvertible
// parameter and never answers the request itself: what absent means is the
// handler's decision.
#pragma once

#include "kernel/CDontShowAgainAlerts.h"
#include "misc/cont/COptional.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <QVariant>
#include <QVariantMap>

class CJsonApiParameters
{
public:
    // Lists longer than this are refused as a whole: no handler needs more,
    // and a client should not make us convert millions of elements.
    static constexpr int c_MaxListElements = 10000;

    void setJsonBody(const QVariant& body);
    void setQuery(const QUrlQuery& query);
    // Takes the parameters of a POST or PUT body: a JSON document when the
    // body starts like one (false when it does not parse, and then there are
    // no parameters at all), else a form-encoded query up to the first NUL.
    bool setFromBody(const QByteArray& body);
    const QVariant& jsonBody() const { return m_JsonBody; }
    const QUrlQuery& query() const { return m_Query; }

    COptional<bool> getBoolParameter(const QString& name) const;
    COptional<QString> getStringParameter(const QString& name) const;
    COptional<QDateTime> getDateTimeParameter(const QString& name) const;
    // False when the parameter came as something that is no text: a JSON
    // string with a surrogate without its partner, bytes that are no UTF-8
    // (in the body or percent-encoded in a query item). The string readers
    // give such a parameter with replacement characters, which must never
    // be taken for a name that was sent. True for an absent parameter.
    bool isTextParameter(const QString& name) const;

    // int, unsigned int, long long, unsigned long long, QDateTime,
    // CDontShowAgainAlerts::AlertType; bool and QString as the readers above.
    template <typename T>
    COptional<T> getParameter(const QString& name) const;
    // QString and unsigned int.
    template <typename T>
    COptional<QList<T>> getListParameter(const QString& name) const;

private:
    // The parameter as it came: the body member or the query item's text.
    COptional<QVariant> rawParameter(const QString& name) const;
    template <typename T>
    static COptional<T> convertParameter(const QVariant& raw);

    QVariant m_JsonBody;
    QVariantMap m_JsonObject; // the body's members; empty unless it is an object
    // The members as they came when some string of them was no text; empty
    // otherwise.
    QVariantMap m_RawTextObject;
    QUrlQuery m_Query;
};

template <typename T>
COptional<T> CJsonApiParameters::convertParameter(const QVariant& raw)
{
    if (!raw.isValid() || raw.isNull() || !raw.canConvert<T>())
        return COptional<T>();
    return COptional<T>(raw.value<T>());
}

template <>
COptional<CDontShowAgainAlerts::AlertType> CJsonApiParameters::convertParameter(const QVariant& raw);

template <typename T>
COptional<T> CJsonApiParameters::getParameter(const QString& name) const
{
    const COptional<QVariant> raw = rawParameter(name);
    return raw ? convertParameter<T>(*raw) : COptional<T>();
}

template <>
inline COptional<bool> CJsonApiParameters::getParameter(const QString& name) const
{
    return getBoolParameter(name);
}

template <>
inline COptional<QString> CJsonApiParameters::getParameter(const QString& name) const
{
    return getStringParameter(name);
}

template <typename T>
COptional<QList<T>> CJsonApiParameters::getListParameter(const QString& name) const
{
    QVariantList elements;
    if (!m_JsonObject.isEmpty()) {
        const auto it = m_JsonObject.constFind(name);
        if (it == m_JsonObject.constEnd() || it->userType() != QMetaType::QVariantList)
            return COptional<QList<T>>();
        elements = it->toList();
    } else if (m_Query.hasQueryItem(name)) {
        const QStringList parts = m_Query.queryItemValue(name).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& part : parts)
            elements.append(part);
    } else {
        return COptional<QList<T>>();
    }
    if (elements.size() > c_MaxListElements)
        return COptional<QList<T>>();
    QList<T> values;
    values.reserve(elements.size());
    for (const QVariant& element : elements) {
        const COptional<T> value = convertParameter<T>(element);
        if (!value)
            return COptional<QList<T>>();
        values.append(*value);
    }
    return COptional<QList<T>>(values);
}
