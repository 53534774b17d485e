// Tests a proxy configuration before it is used: the registration server's
// ping URL is fetched through the configured proxy (a manual proxy, the
// system's proxy or a PAC script) and the outcome is classified into a
// result with a message for the user. Configurations that need no request
// (no proxy, PAC problems) finish inside startTest.
//
// The test belongs to the thread that made it: its ping completes through
// that thread's event loop. The status is atomic and the texts sit behind a
// mutex, so other threads may read them while the test runs; timedOut and
// abort must run on the test's own thread (queue them from elsewhere).
#pragma once

#include "IniFile/CIniFileSettings.h"
#include "transfer/CHTTPImpl.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class CHttpProtocol;

class CProxyTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProxyTestResult status READ status NOTIFY doStatusChanged)

public:
    enum ProxyTestResult {
        NotStarted = 0,
        Running = 1,
        CompletedOK = 2,
        CouldNotReadPacFile = 3,
        RequestProxyFailed = 4,
        UnknownWebSite = 5,
        BadHostServerStatus = 6,
        HostServerError = 7,
        NetworkError = 8,
        ProxyAuthenticationRequiredError = 9,
        TimedOut = 10,
        Aborted = 11,
        UnknownError = 12
    };
    Q_ENUM(ProxyTestResult)

    explicit CProxyTest(QObject* parent = nullptr);
    ~CProxyTest() override;

    // Starts the test; a running test is started anew and the earlier ping
    // is forgotten.
    void startTest(CIniFileSettings::proxyConfig config);

    ProxyTestResult status() const { return m_Status.load(); }
    void setStatus(ProxyTestResult status);
    // The user text of the current result; null for success.
    QString message() const;
    int hostServerStatus() const;
    int hostServerErrorCode() const;
    CHTTPImpl::CStatus httpStatus() const;
    // The ping request has not yet wound down (also after an abort).
    bool isPingRunning() const;

    // Neither running nor not started.
    static bool isFinal(ProxyTestResult status) { return status != NotStarted && status != Running; }

signals:
    void doStatusChanged(CProxyTest::ProxyTestResult status);
    void doTestFinished(CProxyTest::ProxyTestResult status, const QString& message);
    // The ping request ended, whether or not it still counted.
    void doPingEnded();

public slots:
    void onPingFinished(bool error);
    // End a running test; a test already ended keeps its result.
    void timedOut();
    void abort();
    void cancelPing();

private:
    void setMessage(const QString& message);
    void finishWith(ProxyTestResult status, const QString& message);
    void endEarly(ProxyTestResult status, const QString& message);
    void makePing();

    mutable QMutex m_Mutex;
    QString m_Message;
    int m_HostServerStatus = 0;
    int m_HostServerErrorCode = 0;
    CHTTPImpl::CStatus m_HttpStatus{QNetworkReply::UnknownNetworkError, 0, QString(), {}, QString()};
    CHttpProtocol* m_Ping = nullptr;
    std::atomic<ProxyTestResult> m_Status{NotStarted};
};
