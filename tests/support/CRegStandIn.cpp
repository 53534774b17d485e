#include "support/CRegStandIn.h"

#include "cryptography/dude/CDUDESecrets.h"
#include "kernel/CSettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

namespace {

// 40 letters and digits, as the form-B code is; used until the settings carry one.
const char c_TestAuthorizationCode[] = "Kt4RegStandInFormBTestCode0123456789abcd";

} // namespace

QString CRegStandIn::scriptPath()
{
    return locateScript(QStringLiteral("reg/regstandin.py"));
}

QByteArray CRegStandIn::authorizationCode()
{
    return QByteArray(c_TestAuthorizationCode);
}

bool CRegStandIn::writeConfig(const QString& path) const
{
    const QJsonObject config{
        {QStringLiteral("dude-store-pass-phrase"), QString::fromUtf8(CDUDESecrets::storePassPhrase())},
        {QStringLiteral("dude-integrity-constant"), QString::fromUtf8(CDUDESecrets::integrityConstant())},
        {QStringLiteral("reg-authorization-code"), QString::fromUtf8(authorizationCode())}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(QJsonDocument(config).toJson(QJsonDocument::Compact)) > 0;
}

bool CRegStandIn::start(const COptions& options)
{
    stop();
    m_Error.clear();
    m_Name = options.name;
    if (!prepareState(options.stateDir, QStringLiteral("state")))
        return false;
    const QString files = filesDir();
    if (files.isEmpty()) {
        m_Error = QStringLiteral("no temporary folder for the config");
        return false;
    }
    const QString config = files + QStringLiteral("/config.json");
    if (!writeConfig(config)) {
        m_Error = QStringLiteral("cannot write the config file");
        return false;
    }
    QStringList arguments{QStringLiteral("--config"), config, QStringLiteral("--name"), options.name};
    if (!options.seed.isEmpty())
        arguments << QStringLiteral("--seed") << options.seed;
    return launch(scriptPath(), arguments, options.tls);
}

bool CRegStandIn::addFault(const QJsonObject& rule) const
{
    int status = 0;
    control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{rule}}}, &status);
    return status == 200;
}

int CRegStandIn::heldRequests() const
{
    return control("GET", QStringLiteral("held")).value(QStringLiteral("held")).toInt();
}

bool CRegStandIn::waitForHeld(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (heldRequests() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

void CRegStandIn::releaseHeld() const
{
    control("POST", QStringLiteral("release"));
}
