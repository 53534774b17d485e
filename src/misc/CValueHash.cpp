#include "misc/CValueHash.h"

#include "misc/CVariantHelper.h"

QString CValueHash::toString() const
{
    return CVariantHelper::keyedValuesToString(*this);
}

QDebug operator<<(QDebug debug, const CValueHash& hash)
{
    debug.nospace() << hash.toString();
    return debug.space();
}
