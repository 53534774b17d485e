// A test of a proxy configuration (reachability and credentials), run while
// the caller polls its status. Until the real test exists the outcome is
// scripted: by default a test completes at once without error; a script set
// with setScript decides the status and message every test ends with
// (Running: the test never ends by itself).
#pragma once

#include "IniFile/CIniFileSettings.h"

#include <QObject>
#include <QString>

class CProxyTest : public QObject
{
    Q_OBJECT

public:
    enum ProxyTestResult { NotStarted = 0, Running = 1, CompletedOK = 2, Failed = 3, AuthenticationFailed = 4, TimedOut = 5 };
    Q_ENUM(ProxyTestResult)

    explicit CProxyTest(const CIniFileSettings::proxyConfig& config, QObject* parent = nullptr);

    void start();
    ProxyTestResult status() const { return m_Status; }
    const QString& message() const { return m_Message; }
    const CIniFileSettings::proxyConfig& config() const { return m_Config; }
    // Ends a test still running as TimedOut.
    void timedOut();

    static void setScript(ProxyTestResult result, const QString& message);
    static void resetScript();
    // The configuration the last test was started with.
    static CIniFileSettings::proxyConfig lastConfig();

private:
    CIniFileSettings::proxyConfig m_Config;
    ProxyTestResult m_Status = NotStarted;
    QString m_Message;
};
