#include "models/CExportFileName.h"

QString CExportFileName::proposed(const QString& folder, const QString& title, const QString& spaceName,
                                  const QDateTime& now)
{
    return QStringLiteral("%1/%2_%3_%4.csv")
        .arg(folder, QString(title).replace(QLatin1Char(' '), QLatin1Char('_')), safeSpaceName(spaceName),
             now.toString(QStringLiteral("yyyyMMdd_hhmmss")));
}

QString CExportFileName::safeSpaceName(const QString& spaceName)
{
    QString name = spaceName;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return name;
}
