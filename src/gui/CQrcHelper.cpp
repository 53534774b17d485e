#include "gui/CQrcHelper.h"

#include "kernel/CGlobal.h"

#include <QFile>
#include <QTextStream>

QString CQrcHelper::getResourceAsString(const QString& rc) const
{
    if (rc.isEmpty()) {
        klPrintAssert("!rc.isEmpty()", __FILE__, __LINE__);
        return QString();
    }
    QString path;
    if (rc.startsWith(QLatin1String(":/")))
        path = rc;
    else if (rc.startsWith(QLatin1String("qrc:/")))
        path = rc.mid(3);
    else
        return QString();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    return stream.readAll();
}
