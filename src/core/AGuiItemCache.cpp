#include "core/AGuiItemCache.h"

#include "db/CDBQuery.h"

QSet<QByteArray> AGuiItemCache::getResourceIDsForSinglePackages(quint32 spaceID)
{
    QSet<QByteArray> ids;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral(
        "SELECT p.ResourceID FROM tbl_package p WHERE p.SpaceID = ? AND "
        "(SELECT COUNT(*) FROM tbl_version v WHERE v.ResourceID = p.ResourceID) = 1"));
    query.addBindValue(spaceID);
    if (!query.execute())
        return ids;
    while (query.next())
        ids.insert(query.valueAsByteArray(0));
    return ids;
}
