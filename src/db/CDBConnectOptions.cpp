#include "db/CDBConnectOptions.h"

#include "kernel/CSettings.h"
#include "kernel/CGlobal.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_OptionsMutex;
QMap<CDBConnection::Type, CDBConnectOptions> s_DefaultOptions;
} // namespace

CDBConnectOptions::CDBConnectOptions(const QString& databaseName, const QString& hostName, const QString& userName,
                                     const QString& password, const QString& connectOptions, int port)
    : m_DatabaseName(databaseName),
      m_HostName(hostName),
      m_UserName(userName),
      m_Password(password),
      m_ConnectOptions(connectOptions),
      m_Port(port)
{
}

CDBConnectOptions::~CDBConnectOptions() = default;

void CDBConnectOptions::setDefault(CDBConnection::Type type, const CDBConnectOptions& options)
{
    QMutexLocker locker(&s_OptionsMutex);
    s_DefaultOptions.insert(type, options);
}

CDBConnectOptions CDBConnectOptions::getDefault(CDBConnection::Type type)
{
    QMutexLocker locker(&s_OptionsMutex);
    auto it = s_DefaultOptions.find(type);
    if (it == s_DefaultOptions.end())
        it = s_DefaultOptions.insert(type, makeDefault(type));
    return it.value();
}

CDBConnectOptions CDBConnectOptions::makeDefault(CDBConnection::Type type)
{
    switch (type) {
    case CDBConnection::QMYSQL:
    case CDBConnection::QMARIADB:
        return CDBConnectOptions(QStringLiteral("kl"), QStringLiteral("localhost"), QStringLiteral("root"), QString(),
                                 QStringLiteral("MYSQL_OPT_RECONNECT=1;CLIENT_FOUND_ROWS=1"), 3333);
    case CDBConnection::QSQLITE:
    case CDBConnection::QSQLITE2:
        // The file in the data folder, never a bare name: a connection made
        // before the start has set its options would otherwise create an
        // empty database in whatever folder the program was started from.
        return CDBConnectOptions(CSettings::instance()->DBDataBaseName(), QString(), QString(), QString(),
                                 CSettings::instance()->DBConnectOptions(), -1);
    default:
        KL_CRITICAL << QStringLiteral("%1 not supported ...").arg(CDBConnection::typeToString(type));
        return CDBConnectOptions(QString(), QString(), QString(), QString(), QString(), -1);
    }
}

void CDBConnectOptions::setDefaultSocket(CDBConnection::Type type, const QString& socket)
{
    if (socket.isEmpty())
        return;
    if (!CDBConnection::isMySQLType(type)) {
        KL_WARNING << QStringLiteral("socket not supported for %1").arg(CDBConnection::typeToString(type));
        return;
    }
    CDBConnectOptions options = getDefault(type);
    if (options.m_ConnectOptions.isEmpty())
        options.m_ConnectOptions = QStringLiteral("UNIX_SOCKET=%1").arg(socket);
    else
        options.m_ConnectOptions += QStringLiteral(";UNIX_SOCKET=%1").arg(socket);
    setDefault(type, options);
}
