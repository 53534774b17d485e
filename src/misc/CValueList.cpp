#include "misc/CValueList.h"

#include "misc/CVariantHelper.h"

QString CValueList::toString() const
{
    QString text;
    {
        QDebug debug(&text);
        debug.noquote() << "CValueList"
                        << "[ Entries:" << size();
        for (const QVariant& value : *this)
            CVariantHelper::variantToStringHelper(debug, value);
        debug << "]";
    }
    return text;
}

QDebug operator<<(QDebug debug, const CValueList& list)
{
    debug.nospace() << list.toString();
    return debug.space();
}
