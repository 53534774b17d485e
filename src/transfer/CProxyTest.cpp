#include "transfer/CProxyTest.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

namespace {

QMutex s_ScriptMutex;
CProxyTest::ProxyTestResult s_Result = CProxyTest::CompletedOK;
QString s_Message;
CIniFileSettings::proxyConfig s_LastConfig;

} // namespace

CProxyTest::CProxyTest(const CIniFileSettings::proxyConfig& config, QObject* parent)
    : QObject(parent)
    , m_Config(config)
{
}

void CProxyTest::start()
{
    ProxyTestResult result;
    QString message;
    {
        QMutexLocker lock(&s_ScriptMutex);
        s_LastConfig = m_Config;
        result = s_Result;
        message = s_Message;
    }
    m_Status = Running;
    if (result == Running || result == NotStarted)
        return;
    QTimer::singleShot(0, this, [this, result, message]() {
        if (m_Status != Running)
            return;
        m_Status = result;
        m_Message = message;
    });
}

void CProxyTest::timedOut()
{
    if (m_Status != NotStarted && m_Status != Running)
        return;
    m_Status = TimedOut;
    m_Message = QStringLiteral("Timeout");
}

void CProxyTest::setScript(ProxyTestResult result, const QString& message)
{
    QMutexLocker lock(&s_ScriptMutex);
    s_Result = result;
    s_Message = message;
}

void CProxyTest::resetScript()
{
    setScript(CompletedOK, QString());
}

CIniFileSettings::proxyConfig CProxyTest::lastConfig()
{
    QMutexLocker lock(&s_ScriptMutex);
    return s_LastConfig;
}
