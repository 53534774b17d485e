#include "core/CAppLanguage.h"

#include "kernel/CSettings.h"

#include <QLocale>
#include <QRegularExpression>

QString CAppLanguage::currentCode()
{
    CSettings* settings = CSettings::instance();
    QString name = settings ? settings->getSettingAsString(CSetting::Language) : QString();
    if (name.isEmpty())
        name = QLocale::system().name();
    const int cut = name.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    const QString code = (cut < 0 ? name : name.left(cut)).toLower();
    // "C" and "POSIX" name no language.
    if (code.size() < 2 || code == QLatin1String("posix"))
        return QStringLiteral("en");
    return code;
}
