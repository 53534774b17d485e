// The world the local server's benchmarks serve: alice logged in on device
// 42, Spaces with their folders in a temporary directory, the HTTP API and its
// WebSocket server on two free loopback ports, and an "api" session.
#pragma once

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApi.h"
#include "api/CWebSessions.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CSettings.h"
#include "support/CTestSpaces.h"

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <initializer_list>

namespace CBenchApiWorld {

// The account every request is made as, without a super PIN as a login
// finds it (without it known, the login information asks the registration
// server, which the benchmarks have none of).
inline void logIn()
{
    CRegServer* account = CRegServer::instance();
    account->setRegUserName(QStringLiteral("alice"));
    account->setRegServerDeviceID(42);
    account->setAccountActive(true);
    CSuperPIN::instance()->setSuperPinStatus(CSuperPIN::ENC_Off);
}

// A Space per ID, its folder "space<ID>" in dir.
inline bool addSpaces(CTestSpaces& world, const QTemporaryDir& dir, std::initializer_list<quint32> ids)
{
    for (const quint32 id : ids) {
        const QString root = dir.filePath(QStringLiteral("space%1").arg(id));
        if (!QDir().mkpath(root) || !world.addSpace(id, {{QStringLiteral("SpaceRoot"), root}}))
            return false;
    }
    return true;
}

// The HTTP API with the default routes, and its WebSocket server, on two
// distinct free loopback ports.
inline bool listen(quint16* apiPort, quint16* webSocketPort)
{
    const auto freePort = []() -> quint16 {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    };
    *apiPort = freePort();
    *webSocketPort = freePort();
    while (*webSocketPort != 0 && *webSocketPort == *apiPort)
        *webSocketPort = freePort();
    if (*apiPort == 0 || *webSocketPort == 0)
        return false;
    CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, int(*webSocketPort));
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("127.0.0.1:%1").arg(*apiPort));
    CHttpApi* api = CHttpApi::instance();
    api->setRoutes(CHttpApi::defaultRoutes());
    return api->listen(false);
}

// A new "api" session's cookie ("name=value"); empty when none was made.
inline QByteArray sessionCookie()
{
    const QString setCookie = CWebSessions::instance()->createSession(
        QStringLiteral("127.0.0.1"), QString(), CWebSessions::SessionCookie, QStringLiteral("api"),
        CWebSessions::kSessionCookie);
    return setCookie.section(QLatin1Char(';'), 0, 0).toLatin1();
}

// The servers closed, their ports cleared and alice logged out again.
inline void stop()
{
    CHttpApi::instance()->shutdown();
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QString());
    CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, 0);
    CRegServer* account = CRegServer::instance();
    account->setAccountActive(false);
    account->setRegServerDeviceID(0);
    account->setRegUserName(QString());
    CSuperPIN::instance()->resetSuperPinStatus();
}

} // namespace CBenchApiWorld
