#include "cryptography/dude/CDUDEStatements.h"

#include "db/CDBQuery.h"

#include <QVariantList>

bool CDUDEStatements::existsDUDEEntryByDevice(const QString& device, unsigned int selector, bool* ok)
{
    QString condition;
    QVariantList values{device};
    if (selector == VS_AnyButFirst) {
        condition = QStringLiteral(" AND Version != ?");
        values.append(1000u);
    } else if (selector != VS_Any) {
        condition = QStringLiteral(" AND Version = ?");
        values.append(selector);
    }
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM tbl_vxpgkey WHERE Device = ?%1)").arg(condition), &prepared);
    bool ran = false;
    if (prepared) {
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        ran = query.execute() && query.next();
    }
    if (ok)
        *ok = ran;
    return ran && query.value(0).toInt() != 0;
}
