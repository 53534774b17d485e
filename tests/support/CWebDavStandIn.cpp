#include "support/CWebDavStandIn.h"

#include <QDir>

QString CWebDavStandIn::scriptPath()
{
    return locateScript(QStringLiteral("webdav/webdavstandin.py"));
}

bool CWebDavStandIn::start()
{
    stop();
    m_Error.clear();
    if (!prepareState(QString(), QStringLiteral("state")))
        return false;
    return launch(scriptPath(), {}, false);
}

QString CWebDavStandIn::root() const
{
    return QDir(stateDir()).filePath(QStringLiteral("root"));
}

bool CWebDavStandIn::configure(const QJsonObject& knobs) const
{
    int status = 0;
    control("POST", QStringLiteral("config"), knobs, &status);
    return status == 200;
}

bool CWebDavStandIn::addFault(int status, int count, const QString& method, const QString& path) const
{
    QJsonObject rule{{QStringLiteral("status"), status}, {QStringLiteral("count"), count}};
    if (!method.isEmpty())
        rule.insert(QStringLiteral("method"), method);
    if (!path.isEmpty())
        rule.insert(QStringLiteral("path"), path);
    int answer = 0;
    control("POST", QStringLiteral("fault"), rule, &answer);
    return answer == 200;
}
