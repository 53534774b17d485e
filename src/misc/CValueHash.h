// Variants under integer keys, in hash order.
#pragma once

#include <QDebug>
#include <QHash>
#include <QMetaType>
#include <QVariant>

class CValueHash : public QHash<int, QVariant>
{
public:
    CValueHash() = default;
    CValueHash(const QHash<int, QVariant>& other)
        : QHash<int, QVariant>(other)
    {
    }

    // "[ Entries: n", then one line per entry: key and value.
    QString toString() const;
};
Q_DECLARE_TYPEINFO(CValueHash, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CValueHash)

QDebug operator<<(QDebug debug, const CValueHash& hash);
