#include "support/CHostStandIn.h"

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
