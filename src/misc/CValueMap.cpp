#include "misc/CValueMap.h"

#include "misc/CVariantHelper.h"

QString CValueMap::toString() const
{
    return CVariantHelper::keyedValuesToString(*this);
}

QDebug operator<<(QDebug debug, const CValueMap& map)
{
    debug.nospace() << map.toString();
    return debug.space();
}
