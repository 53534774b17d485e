// What a connection needs to reach its database, and the process-wide table
// of defaults per driver type that every new connection copies.
#pragma once

#include "db/CDBConnection.h"

#include <QString>

class CDBConnectOptions
{
public:
    CDBConnectOptions() = default;
    CDBConnectOptions(const QString& databaseName, const QString& hostName, const QString& userName,
                      const QString& password, const QString& connectOptions, int port);
    virtual ~CDBConnectOptions();
    CDBConnectOptions(const CDBConnectOptions&) = default;
    CDBConnectOptions& operator=(const CDBConnectOptions&) = default;

    static void setDefault(CDBConnection::Type type, const CDBConnectOptions& options);
    static CDBConnectOptions getDefault(CDBConnection::Type type);
    static CDBConnectOptions makeDefault(CDBConnection::Type type);
    static void setDefaultSocket(CDBConnection::Type type, const QString& socket);

    const QString& getDatabaseName() const { return m_DatabaseName; }
    const QString& getHostName() const { return m_HostName; }
    const QString& getUserName() const { return m_UserName; }
    const QString& getPassword() const { return m_Password; }
    const QString& getConnectOptions() const { return m_ConnectOptions; }
    int getPort() const { return m_Port; }

private:
    QString m_DatabaseName;
    QString m_HostName;
    QString m_UserName;
    QString m_Password;
    QString m_ConnectOptions;
    int m_Port = -1;
};
