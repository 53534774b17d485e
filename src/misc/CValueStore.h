// The attribute map of a record (an event, a snapshot record) with typed
// access. Values sit under key numbers in ascending order and are shared
// between copies until one side changes them. A record narrows what it keeps
// by overriding acceptValueForKey; the store itself accepts everything.
#pragma once

#include "misc/CPath.h"
#include "misc/CValueList.h"
#include "misc/CValueMap.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

template <typename Key>
class CValueStore : private CValueMap
{
public:
    CValueStore() = default;
    CValueStore(const CValueStore&) = default;
    CValueStore& operator=(const CValueStore&) = default;
    virtual ~CValueStore() = default;

    // Whether a value of that meta type may be kept under the key.
    virtual bool acceptValueForKey(Key key, int metaTypeId) const
    {
        Q_UNUSED(key)
        Q_UNUSED(metaTypeId)
        return true;
    }

    // ---- Reading. ok (may be null) tells whether the result is good: with
    // allowConversion false the stored value must have exactly the getter's
    // type, with true it suffices that it converts. A missing key or a failed
    // conversion gives the getter's empty value and ok false.
    QVariant get(Key key, bool* ok = nullptr) const
    {
        const auto it = constFind(static_cast<int>(key));
        const bool found = it != constEnd() && it->isValid();
        if (ok)
            *ok = found;
        return it != constEnd() ? *it : QVariant();
    }
    uint getUInt(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        return typed<uint>(key, ok, allowConversion, 0u);
    }
    bool getBool(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        return typed<bool>(key, ok, allowConversion, false);
    }
    qlonglong getLongLong(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        return typed<qlonglong>(key, ok, allowConversion, 0);
    }
    QDateTime getDateTime(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        return typed<QDateTime>(key, ok, allowConversion, QDateTime());
    }
    QString getString(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        const QString text = nullAsEmpty<QString>(key, ok, allowConversion, QString(QLatin1String("")));
        return text.isNull() ? QString(QLatin1String("")) : text;
    }
    QByteArray getByteArray(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        const QByteArray bytes = nullAsEmpty<QByteArray>(key, ok, allowConversion, QByteArray(""));
        return bytes.isNull() ? QByteArray("") : bytes;
    }
    CPath getPath(Key key, bool* ok = nullptr, bool allowConversion = true) const
    {
        bool found = false;
        const QString text = nullAsEmpty<QString>(key, &found, allowConversion, QString());
        if (ok)
            *ok = found;
        return found && !text.isEmpty() ? CPath(text) : CPath();
    }

    bool hasValue(Key key) const { return contains(static_cast<int>(key)); }
    int valueCount() const { return size(); }
    QList<int> valueKeys() const { return keys(); }
    // The whole map, in ascending key order.
    const CValueMap& values() const { return *this; }

    // ---- Writing. The record is asked first; a refused value is not kept.
    // No default check is made: an empty text or a 0 is kept, and only left
    // out when the record is written.
    template <typename T>
    void setValue(Key key, const T& value)
    {
        if (acceptValueForKey(key, qMetaTypeId<T>()))
            insert(static_cast<int>(key), QVariant::fromValue(value));
    }
    // A list key is asked with the type of its elements and keeps a CValueList.
    template <typename T>
    void setValueList(Key key, const QList<T>& list)
    {
        if (acceptValueForKey(key, qMetaTypeId<T>()))
            insert(static_cast<int>(key), QVariant::fromValue(toValueList(list)));
    }
    void removeValue(Key key) { remove(static_cast<int>(key)); }

    template <typename T>
    static CValueList toValueList(const QList<T>& list)
    {
        CValueList values;
        values.reserve(list.size());
        for (const T& element : list)
            values.append(QVariant::fromValue(element));
        return values;
    }
    // Elements that do not convert become T's empty value.
    template <typename T>
    static QList<T> fromValueList(const CValueList& values)
    {
        QList<T> list;
        list.reserve(values.size());
        for (const QVariant& element : values)
            list.append(element.value<T>());
        return list;
    }

protected:
    // For the codec and the record's own reset: the value is already checked.
    void insertValue(int key, const QVariant& value) { insert(key, value); }
    void clearValues() { clear(); }

private:
    template <typename T>
    T typed(Key key, bool* ok, bool allowConversion, const T& fallback) const
    {
        const auto it = constFind(static_cast<int>(key));
        if (it == constEnd()) {
            if (ok)
                *ok = false;
            return fallback;
        }
        const int type = qMetaTypeId<T>();
        if (it->userType() == type) {
            if (ok)
                *ok = true;
            return it->template value<T>();
        }
        QVariant converted = *it;
        const bool convertible = converted.convert(type);
        if (ok)
            *ok = allowConversion && convertible;
        return convertible ? converted.template value<T>() : fallback;
    }

    // A stored null text or byte array gives the empty result, and ok then
    // only says that a value is stored.
    template <typename T>
    T nullAsEmpty(Key key, bool* ok, bool allowConversion, const T& fallback) const
    {
        const auto it = constFind(static_cast<int>(key));
        if (it != constEnd() && it->isNull()) {
            if (ok)
                *ok = it->isValid();
            return fallback;
        }
        return typed<T>(key, ok, allowConversion, fallback);
    }
};
