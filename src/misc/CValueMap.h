// Variants under integer keys, ordered by key. The base of the attribute
// stores of events and snapshots.
#pragma once

#include <QDebug>
#include <QMap>
#include <QMetaType>
#include <QVariant>

class CValueMap : public QMap<int, QVariant>
{
public:
    CValueMap() = default;
    CValueMap(const QMap<int, QVariant>& other)
        : QMap<int, QVariant>(other)
    {
    }

    // "[ Entries: n", then one line per entry: key and value.
    QString toString() const;
};
Q_DECLARE_TYPEINFO(CValueMap, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CValueMap)

QDebug operator<<(QDebug debug, const CValueMap& map);
