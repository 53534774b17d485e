#include "support/CHostStandIn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

QString CHostStandIn::scriptPath()
{
    return locateScript(QStringLiteral("host/hoststandin.py"));
}

bool CHostStandIn::start(const COptions& options)
{
    stop();
    m_Error.clear();
    if (!prepareState(options.stateDir))
        return false;
    QStringList arguments{QStringLiteral("--version"), options.version, QStringLiteral("--base"), options.base};
    if (!options.klpPassword.isEmpty())
        arguments << QStringLiteral("--klp-password") << options.klpPassword;
    return launch(scriptPath(), arguments, options.tls);
}

bool CHostStandIn::createSpace(const QString& id, const QString& password) const
{
    int status = 0;
    control("POST", QStringLiteral("spaces"),
            {{QStringLiteral("id"), id}, {QStringLiteral("password"), password}}, &status);
    return status == 200;
}

bool CHostStandIn::delayCommands(const QStringList& commands, double seconds) const
{
    QStringList words;
    for (const QString& command : commands)
        words.append(QRegularExpression::escape(command));
    // A ZODa3 command is the path segment after the base.
    const QJsonObject rule{{QStringLiteral("path"), QStringLiteral("/(%1)/").arg(words.join(QLatin1Char('|')))},
                           {QStringLiteral("action"), QStringLiteral("delay")},
                           {QStringLiteral("seconds"), seconds},
                           {QStringLiteral("count"), 0}};
    int status = 0;
    control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{rule}}}, &status);
    return status == 200;
}
