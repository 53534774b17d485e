// Variants in order.
#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QVariant>

class CValueList : public QList<QVariant>
{
public:
    CValueList() = default;
    CValueList(const QList<QVariant>& other)
        : QList<QVariant>(other)
    {
    }

    // "CValueList [ Entries: n" followed by the values.
    QString toString() const;
};
Q_DECLARE_TYPEINFO(CValueList, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(CValueList)

QDebug operator<<(QDebug debug, const CValueList& list);
