#include "transfer/CProxyThread.h"

#include "kernel/CSettings.h"
#include "transfer/CNetworkSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

namespace {

QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

} // namespace

CProxyThread::CProxyThread(QObject* parent)
    : QThread(parent)
{
}

CProxyThread::~CProxyThread()
{
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Test)
            QMetaObject::invokeMethod(m_Test, "abort", Qt::QueuedConnection);
    }
    wait();
}

void CProxyThread::setProxySettings(ProxyMode mode, const char* pacFile, const char* host, unsigned int port,
                                    const char* user, const char* password)
{
    const QString hostName = text(host);
    m_Proxy.setHostName(hostName);
    m_Proxy.setPort(hostName.isEmpty() ? 0 : quint16(port));
    m_Proxy.setUser(text(user));
    m_Proxy.setPassword(text(password));
    m_PacFile = text(pacFile);
    switch (mode) {
    case NoProxy:
        m_Proxy.setType(QNetworkProxy::NoProxy);
        m_ProxyType = CIniFileSettings::ENoProxy;
        break;
    case SystemProxy:
        m_Proxy = CNetworkSettings::findSystemProxy();
        m_ProxyType = CIniFileSettings::EFindProxy;
        break;
    case ManualProxy:
        m_Proxy.setType(QNetworkProxy::HttpProxy);
        m_ProxyType = CIniFileSettings::EManualProxy;
        break;
    case PacFile:
        m_Proxy.setType(QNetworkProxy::NoProxy);
        m_ProxyType = CIniFileSettings::EPacFile;
        break;
    }
}

CIniFileSettings::proxyConfig CProxyThread::config() const
{
    CIniFileSettings::proxyConfig config;
    config.type = CIniFileSettings::TProxySettings(m_ProxyType);
    config.proxy = m_Proxy;
    config.pacFile = m_PacFile;
    return config;
}

bool CProxyThread::save()
{
    CSettings* settings = CSettings::instance();
    CIniFileSettings* saved = settings ? settings->saved() : nullptr;
    if (!saved)
        return false;
    saved->writeProxySettings(config(), true);
    saved->sync();
    return true;
}

void CProxyThread::run()
{
    auto* test = new CProxyTest;
    {
        QMutexLocker lock(&m_Mutex);
        // The wait has given up already: no test starts any more.
        if (CProxyTest::isFinal(m_Result)) {
            delete test;
            return;
        }
        m_Test = test;
    }
    // The loop ends when the result is final and the ping has wound down,
    // so that the test is never deleted under a running request.
    const auto check = [this, test]() {
        {
            QMutexLocker lock(&m_Mutex);
            m_Changed.wakeAll();
        }
        if (CProxyTest::isFinal(test->status()) && !test->isPingRunning())
            quit();
    };
    connect(test, &CProxyTest::doStatusChanged, test, check, Qt::DirectConnection);
    connect(test, &CProxyTest::doPingEnded, test, check, Qt::DirectConnection);
    test->startTest(config());
    if (!CProxyTest::isFinal(test->status()) || test->isPingRunning())
        exec();
    {
        QMutexLocker lock(&m_Mutex);
        if (!CProxyTest::isFinal(m_Result)) {
            m_Result = test->status();
            m_ResultText = test->message();
        }
        m_Test = nullptr;
        m_Changed.wakeAll();
    }
    delete test;
}

void CProxyThread::giveUpLocked()
{
    if (CProxyTest::isFinal(m_Result))
        return;
    m_Result = CProxyTest::TimedOut;
    m_ResultText = QCoreApplication::translate("CProxyTest", "Timeout");
}

void CProxyThread::waitForCompletion(int limitMs)
{
    QMutexLocker lock(&m_Mutex);
    QDeadlineTimer deadline(limitMs);
    bool timedOutSent = false;
    for (;;) {
        if (CProxyTest::isFinal(m_Result) || (m_Test && CProxyTest::isFinal(m_Test->status())))
            return;
        if (deadline.hasExpired()) {
            if (!m_Test || timedOutSent) {
                giveUpLocked();
                return;
            }
            // The test belongs to its thread: the time-out runs there, and
            // the wait goes on for the status it leaves.
            QMetaObject::invokeMethod(m_Test, "timedOut", Qt::QueuedConnection);
            timedOutSent = true;
            deadline.setRemainingTime(CNetworkSettings::s_ProxyTestTimeoutMs);
        }
        m_Changed.wait(&m_Mutex, deadline);
    }
}

CProxyTest::ProxyTestResult CProxyThread::getTestResult() const
{
    QMutexLocker lock(&m_Mutex);
    if (CProxyTest::isFinal(m_Result) || !m_Test)
        return m_Result;
    return m_Test->status();
}

QString CProxyThread::getTestResultText() const
{
    QMutexLocker lock(&m_Mutex);
    if (CProxyTest::isFinal(m_Result) || !m_Test)
        return m_ResultText;
    return m_Test->message();
}
