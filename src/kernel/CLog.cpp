#include "kernel/CLog.h"

#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "kernel/CLogContext.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <cstdio>

KL_DEFINE_SINGLETON(CLog, klLog)

namespace {
// Cleared when the logger starts to go away at exit: a message arriving after
// that must not reach the half-destroyed object.
std::atomic<bool> s_LoggerAlive{false};
} // namespace

CLog::CLog()
{
    s_LoggerAlive = true;
}

CLog::~CLog()
{
    s_LoggerAlive = false;
    stop();
}

CLog::_Log_Level_ CLog::setLogLevel(_Log_Level_ level)
{
    QMutexLocker locker(&m_Mutex);
    return _Log_Level_(m_LogLevel.exchange(level));
}

CLog::_Log_Level_ CLog::getLogLevel() const
{
    return _Log_Level_(m_LogLevel.load());
}

void CLog::changeLogLevel(unsigned int level)
{
    if (level > unsigned(LL_Debug))
        return;
    QMutexLocker locker(&m_Mutex);
    if (m_LogLevel.load() != qint32(level))
        m_LogLevel = qint32(level);
}

bool CLog::checkLogLevel(QtMsgType type) const
{
    const qint32 level = m_LogLevel.load(std::memory_order_relaxed);
    switch (type) {
    case QtDebugMsg:
        return level > LL_Warning;
    case QtWarningMsg:
        return level > LL_Critical;
    case QtCriticalMsg:
        return level > LL_Fatal;
    case QtFatalMsg:
        return level > LL_None;
    default:
        return false;
    }
}

CLog::_Log_Channel_ CLog::setLogChannel(_Log_Channel_ channel)
{
    QMutexLocker locker(&m_Mutex);
    return std::exchange(m_LogChannel, channel);
}

CLog::_Log_Channel_ CLog::getLogChannel() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LogChannel;
}

bool CLog::setMinimalOutput(bool minimal)
{
    QMutexLocker locker(&m_Mutex);
    return std::exchange(m_MinimalOutput, minimal);
}

bool CLog::isMinimalOutput() const
{
    QMutexLocker locker(&m_Mutex);
    return m_MinimalOutput;
}

bool CLog::setPerThreadLogging(bool perThread)
{
    QMutexLocker locker(&m_Mutex);
    return std::exchange(m_PerThreadLogging, perThread);
}

bool CLog::getPerThreadLogging() const
{
    QMutexLocker locker(&m_Mutex);
    return m_PerThreadLogging;
}

void CLog::start()
{
    QMutexLocker locker(&m_Mutex);
    qInstallMessageHandler(nullptr);
    qInstallMessageHandler(&CLog::globalMessageHandler);
}

void CLog::stop()
{
    QMutexLocker locker(&m_Mutex);
    // Only our own handler is taken away; one that somebody installed over
    // ours stays.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    if (previous != &CLog::globalMessageHandler)
        qInstallMessageHandler(previous);
}

void CLog::globalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt itself keeps a message raised inside this handler on the same thread
    // from coming back here: it goes straight to standard error.
    CLog* log = s_LoggerAlive ? instance() : nullptr;
    if (!log) {
        qInstallMessageHandler(nullptr);
        qt_message_output(type, context, text);
        return;
    }
    log->handleMessage(type, context, text);
}

void CLog::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!checkLogLevel(type))
        return;
    QString message = text;
    const CLogContext logContext = CLogContext::fromQtMessage(type, context, message);
    logMessage(logContext, message, type);
}

void CLog::logMessage(const CLogContext& context, const QString& text, QtMsgType type)
{
    QMutexLocker locker(&m_Mutex);
    switch (m_LogChannel) {
    case LC_Stdout:
    case LC_Stderr:
        logMessageToConsole(context, text, type, false);
        break;
    case LC_StdoutStderr:
    case LC_FileAndConsole:
        logMessageToConsole(context, text, type, true);
        break;
    case LC_File:
    default:
        // Log files are not written by this logger yet.
        break;
    }
}

void CLog::logMessageToConsole(const CLogContext& context, const QString& text, QtMsgType type, bool split)
{
    const bool toStdout = split ? type == QtDebugMsg : m_LogChannel == LC_Stdout;
    QFile console;
    if (!console.open(toStdout ? stdout : stderr, QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream stream(&console);
    logMessageToStream(context, text, &stream);
}

bool CLog::logMessageToStream(const CLogContext& context, const QString& text, QTextStream* stream)
{
    if (!stream)
        return false;
    QMutexLocker locker(&m_Mutex);
    const QString line = CLogContext::formatLine(QDateTime::currentDateTime(), context, text, CContext::getStack(),
                                                 m_MinimalOutput, m_PerThreadLogging);
    KL_ASSERT(!line.startsWith(QLatin1Char(' ')));
    *stream << line << '\n';
    stream->flush();
    return true;
}
