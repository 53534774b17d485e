// The proxy test on a thread of its own: the thread makes a CProxyTest,
// starts it with the configuration set beforehand and runs its event loop
// until the test has a final result and its ping has wound down. Another
// thread waits for the result and may store the configuration in the user
// settings file.
#pragma once

#include "IniFile/CIniFileSettings.h"
#include "transfer/CProxyTest.h"

#include <QMutex>
#include <QNetworkProxy>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class CProxyThread : public QThread
{
    Q_OBJECT

public:
    enum ProxyMode { NoProxy = 0, SystemProxy = 1, ManualProxy = 2, PacFile = 3 };
    Q_ENUM(ProxyMode)

    explicit CProxyThread(QObject* parent = nullptr);
    ~CProxyThread() override;

    // Null texts count as empty; without a host the port is 0. Call before
    // start().
    void setProxySettings(ProxyMode mode, const char* pacFile, const char* host, unsigned int port,
                          const char* user, const char* password);
    CIniFileSettings::proxyConfig config() const;
    // Writes the configuration into the user settings file; false without
    // one.
    bool save();

    // Returns once the result is final. When the limit passes, the test is
    // timed out on its own thread and the wait goes on for its final
    // status; without a test (or when the test's thread does not answer
    // within the limit again) the result is TimedOut "Timeout".
    void waitForCompletion(int limitMs = 30000);

    CProxyTest::ProxyTestResult getTestResult() const;
    QString getTestResultText() const;

protected:
    void run() override;

private:
    void giveUpLocked();

    int m_ProxyType = CIniFileSettings::ENoProxy;
    QNetworkProxy m_Proxy;
    QString m_PacFile;

    mutable QMutex m_Mutex;
    QWaitCondition m_Changed;
    CProxyTest* m_Test = nullptr;
    // The result once the test is gone, or the wait gave up.
    CProxyTest::ProxyTestResult m_Result = CProxyTest::NotStarted;
    QString m_ResultText;
};
