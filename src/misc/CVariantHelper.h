// Static operations on variants: the type a stored column converts to, the
// sorting order of two values (texts in natural order) and the debug text of
// any value, including the value containers and metadata entries.
#pragma once

#include <QDebug>
#include <QMap>
#include <QString>
#include <QVariant>

class CVariantHelper
{
public:
    // The variant type a value of the given meta type is converted to;
    // Invalid for types that are not stored as such.
    static QVariant::Type toVariantType(int type);

    // Two texts compare in natural order (case-insensitive), everything else
    // by the variant's own ordering.
    static bool lessThan(const QVariant& a, const QVariant& b);
    static bool greaterThan(const QVariant& a, const QVariant& b);

    // The value as T: directly when it holds a T, else by conversion, else a
    // default T.
    template <typename T>
    static T valueAs(const QVariant& value)
    {
        if (value.userType() == qMetaTypeId<T>())
            return value.value<T>();
        QVariant converted = value;
        if (converted.convert(qMetaTypeId<T>()))
            return converted.value<T>();
        return T();
    }

    // One member of a variant map as T. ok (required: without it the call
    // asserts and gives T()) is false for a missing key and for a null value
    // unless nulls are allowed; both give T(). Otherwise ok tells whether the
    // value fits: for the stored types of toVariantType, convertible to that
    // type (allowConversion) or of exactly that type; for any other T,
    // convertible to T. The value comes back as valueAs gives it, so a value
    // that fits but whose content does not convert is T() with ok true.
    template <typename T>
    static T mapValueAs(const QVariantMap& map, const QString& key, bool* ok, bool allowConversion, bool allowNull)
    {
        if (!ok) {
            reportMissingResultFlag();
            return T();
        }
        *ok = false;
        const auto it = map.constFind(key);
        if (it == map.constEnd() || (it->isNull() && !allowNull))
            return T();
        const QVariant::Type stored = toVariantType(qMetaTypeId<T>());
        if (stored == QVariant::Invalid)
            *ok = it->canConvert(qMetaTypeId<T>());
        else if (allowConversion)
            *ok = it->canConvert(int(stored));
        else
            *ok = it->userType() == int(stored);
        return valueAs<T>(*it);
    }

    // Writes the value's debug text; the stream comes back in no-space mode.
    static QDebug variantToStringHelper(QDebug debug, const QVariant& value);
    static QString variantToString(const QVariant& value);

    // The debug text of a keyed container: "[ Entries: n", one line per
    // entry (key, value), "]".
    template <typename Container>
    static QString keyedValuesToString(const Container& container)
    {
        QString text;
        {
            QDebug debug(&text);
            debug.noquote() << "[ Entries:" << container.size() << Qt::endl;
            for (auto it = container.constBegin(); it != container.constEnd(); ++it) {
                debug << it.key();
                debug.space();
                variantToStringHelper(debug, it.value()) << Qt::endl;
            }
            debug << "]";
        }
        return text;
    }

private:
    static void reportMissingResultFlag();
};
