#include "kernel/CLog.h"

#include "fs/CDir.h"
#include "fs/CFile.h"
#include "misc/CCrashHandler.h"
#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "kernel/CLogBackup.h"
#include "kernel/CLogContext.h"
#include "kernel/CSettings.h"

#include <QDateTime>
#include <QFile>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

KL_DEFINE_SINGLETON(CLog, klLog)

namespace {
// Cleared when the logger starts to go away at exit: a message arriving after
// that must not reach the half-destroyed object.
std::atomic<bool> s_LoggerAlive{false};
std::atomic<CLog::MessageWatcher> s_MessageWatcher{nullptr};

void tellMessageWatcher(QtMsgType type, const QString& text)
{
    if (const CLog::MessageWatcher watcher = s_MessageWatcher.load())
        watcher(type, text);
}

QString headerTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh:mm:ss:zzz"));
}

// Warnings and above, but not our own records that only ride on Qt's warning
// type to pass a warning level.
bool isForConsole(QtMsgType type, const CLogContext& context)
{
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return false;
    const QString category = context.getCategory();
    return category != QLatin1String("[Info]") && category != QLatin1String("[Log]") &&
           category != QLatin1String("[Trace]");
}
// Qt's own notes that come as warnings but tell of nothing wrong: logged as
// what they are, so the console keeps to what a person must read.
QtMsgType trueType(QtMsgType type, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return QtDebugMsg;
    return type;
}
} // namespace

CLog::CLog()
{
    s_LoggerAlive = true;
}

CLog::~CLog()
{
    s_LoggerAlive = false;
    stopLogging();
}

// ---- Settings ----------------------------------------------------------------------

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

CLog::_File_Logging_Strategy_ CLog::setFileLoggingStrategy(_File_Logging_Strategy_ strategy)
{
    QMutexLocker locker(&m_Mutex);
    return std::exchange(m_FileLoggingStrategy, strategy);
}

CLog::_File_Logging_Strategy_ CLog::getFileLoggingStrategy() const
{
    QMutexLocker locker(&m_Mutex);
    return m_FileLoggingStrategy;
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

QString CLog::getLogFileName() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LogFileName;
}

CPath CLog::getLoggingDir() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LoggingDir;
}

QStringList CLog::getPerThreadLogFileNames() const
{
    QMutexLocker locker(&m_Mutex);
    return m_PerThreadLogFileNames;
}

bool CLog::hasCrashReport() const
{
    QMutexLocker locker(&m_Mutex);
    return m_HasCrashReport;
}

// ---- Life cycle ---------------------------------------------------------------------

bool CLog::initLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel,
                       _File_Logging_Strategy_ strategy, bool perThread)
{
    QMutexLocker locker(&m_Mutex);
    m_LoggingDir = folder;
    m_LogLevel = level;
    m_LogChannel = channel;
    m_FileLoggingStrategy = strategy;
    m_PerThreadLogging = perThread;
    return true;
}

bool CLog::startLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel,
                        _File_Logging_Strategy_ strategy, bool perThread)
{
    const bool result = initLogging(folder, level, channel, strategy, perThread);
    start();
    return result;
}

// One handler replaces the other at once: Qt's default in between would pass
// a message of another thread (the display's loss, say) by the watcher.
void CLog::installHandler()
{
    qInstallMessageHandler(&CLog::globalMessageHandler);
}

void CLog::removeHandler()
{
    // Only our own handler is taken away; one that somebody installed over
    // ours stays. Qt's default would print our records raw, prefix and all.
    const QtMessageHandler previous = qInstallMessageHandler(&CLog::consoleMessageHandler);
    if (previous != &CLog::globalMessageHandler)
        qInstallMessageHandler(previous);
}

void CLog::start()
{
    QMutexLocker locker(&m_Mutex);
    installHandler();
}

void CLog::stop()
{
    stopLogging();
}

void CLog::stopLogging()
{
    QMutexLocker locker(&m_Mutex);
    removeHandler();
    if (m_LogFile) {
        closeLogFile(m_LogFile);
        delete m_LogFile;
        m_LogFile = nullptr;
    }
    for (CFile* file : qAsConst(m_ThreadLogFiles))
        closeLogFile(file);
    qDeleteAll(m_ThreadLogFiles);
    m_ThreadLogFiles.clear();
    m_PerThreadLogFileNames.clear();
}

void CLog::resetLogging()
{
    QMutexLocker locker(&m_Mutex);
    const QString newest = getLatestLogFile();
    stopLogging();
    if (!newest.isEmpty()) {
        CPath file(m_LoggingDir);
        file.append(CPath(newest));
        CFile::remove(file);
    }
    initLogFile(QString());
}

bool CLog::reinitializeLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel, bool perThread)
{
    QMutexLocker locker(&m_Mutex);
    if (folder == m_LoggingDir && channel == m_LogChannel && perThread == m_PerThreadLogging) {
        if (level != getLogLevel())
            setLogLevel(level);
        return true;
    }
    const CPath previous = m_LoggingDir;
    stopLogging();
    // Logging is stopped meanwhile; the backup reads the settings, which may
    // log while holding their own lock, so the logger's is not held.
    locker.unlock();
    bool crashReportFound = false;
    CLogBackup().saveAndBackupLogs(previous, folder, crashReportFound);
    locker.relock();
    if (crashReportFound)
        m_HasCrashReport = true;
    return startLogging(folder, level, channel, perThread ? FLS_Overwrite : FLS_LatestFile, perThread);
}

bool CLog::reinitializeLogging()
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return false;
    CPath folder = settings->getDataPath();
    folder.append(CPath(QStringLiteral("logs")));
    const auto channel = _Log_Channel_(settings->getSettingAsInt(CSetting::LoggingChannel));
    const bool perThread = settings->getSettingAsBool(CSetting::LoggingPerThread);
    static const _Log_Level_ levels[] = {LL_Debug, LL_Warning, LL_Critical, LL_Fatal, LL_None};
    const long long index = settings->getSettingAsInt(CSetting::LogLevel);
    const _Log_Level_ level = index >= 0 && index <= 4 ? levels[index] : LL_Warning;
    return reinitializeLogging(folder, level, channel, perThread);
}

// ---- Message path ---------------------------------------------------------------------

void CLog::globalMessageHandler(QtMsgType qtType, const QMessageLogContext& context, const QString& text)
{
    const QtMsgType type = trueType(qtType, text);
    // Qt itself keeps a message raised inside this handler on the same thread
    // from coming back here: it goes straight to standard error.
    CLog* log = s_LoggerAlive ? instance() : nullptr;
    if (!log) {
        qInstallMessageHandler(&CLog::consoleMessageHandler);
        consoleMessageHandler(type, context, text);
        return;
    }
    log->handleMessage(type, context, text);
    tellMessageWatcher(type, text);
}

void CLog::setMessageWatcher(MessageWatcher watcher)
{
    s_MessageWatcher = watcher;
}

void CLog::consoleMessageHandler(QtMsgType qtType, const QMessageLogContext& context, const QString& text)
{
    const QtMsgType type = trueType(qtType, text);
    QString message = text;
    const CLogContext logContext = CLogContext::fromQtMessage(type, context, message);
    if (isForConsole(type, logContext)) {
        const QByteArray line =
            CLogContext::formatLine(QDateTime::currentDateTime(), logContext, message, QStringList(), false, false)
                .toLocal8Bit() +
            '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    tellMessageWatcher(type, text);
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
        logMessageToConsole(context, text, type, true);
        break;
    case LC_File:
        // Whoever runs the program in a terminal still sees what went wrong.
        logMessageToFile(context, text);
        if (isForConsole(type, context))
            logMessageToConsole(context, text, type, true);
        break;
    case LC_FileAndConsole:
        logMessageToFile(context, text);
        logMessageToConsole(context, text, type, true);
        break;
    default:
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

bool CLog::logHeaderToStream(const QString& text, QTextStream* stream)
{
    if (!stream)
        return false;
    stream->setCodec("UTF-8");
    stream->setGenerateByteOrderMark(false);
    const QString rule(80, QLatin1Char('-'));
    *stream << rule << text << rule << '\n';
    stream->flush();
    return true;
}

// ---- Files ------------------------------------------------------------------------------

bool CLog::logMessageToFile(const CLogContext& context, const QString& text)
{
    QMutexLocker locker(&m_Mutex);
    CFile* file = getThreadLogFile(context.getThreadName());
    if (!file || !file->isOpen())
        return false;
    QTextStream stream(file);
    return logMessageToStream(context, text, &stream);
}

CFile* CLog::getThreadLogFile(const QString& threadName)
{
    QMutexLocker locker(&m_Mutex);
    CFile* file = nullptr;
    const bool perThread = !threadName.isEmpty() && m_PerThreadLogging;
    if (perThread) {
        if (!m_ThreadLogFiles.contains(threadName))
            initLogFile(threadName);
        file = m_ThreadLogFiles.value(threadName, nullptr);
        if (!file)
            return nullptr;
    } else {
        if (!m_LogFile)
            initLogFile(QString());
        file = m_LogFile;
        if (!file)
            return nullptr;
    }
    if (file->isOpen() && file->size() > s_MaxLogFileSize) {
        closeLogFile(file);
        const CPath path = file->path();
        const bool ok = CLogBackup().backupLog(path, m_LoggingDir);
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        if (CFile::exists(path))
            m_StuckFile = path.name();
        if (file == m_LogFile) {
            m_LogFile = nullptr;
        } else {
            m_ThreadLogFiles.remove(threadName);
            m_PerThreadLogFileNames.removeAll(path.name());
        }
        delete file;
        return getThreadLogFile(threadName);
    }
    return file;
}

QString CLog::getUniqueFileName(const QString& baseName) const
{
    QMutexLocker locker(&m_Mutex);
    const QString base = baseName.isEmpty() ? m_LogFileName : baseName;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // A counter, not a wait for the next second: every logging thread would
    // stand still meanwhile.
    QString name = QStringLiteral("%1_%2").arg(stamp, base);
    for (int n = 1; CFile::exists(CPath(m_LoggingDir).append(CPath(name))); ++n)
        name = QStringLiteral("%1_%2_%3").arg(stamp).arg(n).arg(base);
    return name;
}

QString CLog::getLatestLogFile() const
{
    QMutexLocker locker(&m_Mutex);
    if (m_LoggingDir.isEmpty())
        return QString();
    const QList<CFileInfo> files =
        CDir(m_LoggingDir).entryInfoList({QStringLiteral("*") + m_LogFileName}, false,
                                         QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Time);
    for (const CFileInfo& file : files) {
        const QString name = file.fileName();
        if (!name.contains(QLatin1String("shell")) && !name.contains(QLatin1String("fuse"))
            && !name.contains(QLatin1String("Outlook")))
            return name;
    }
    return QString();
}

bool CLog::initLogFile(const QString& threadName)
{
    QMutexLocker locker(&m_Mutex);
    // Something logged while a file is opened on this thread reaches no file.
    if (m_OpeningLogFile)
        return false;
    m_OpeningLogFile = true;
    const QString fixed = threadName.isEmpty() ? m_LogFileName : QStringLiteral("%1.log").arg(threadName);
    QString name;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text;
    switch (m_FileLoggingStrategy) {
    case FLS_UniqueFile:
        name = getUniqueFileName(threadName.isEmpty() ? QString() : fixed);
        break;
    case FLS_Append:
        name = fixed;
        break;
    case FLS_Overwrite:
        name = fixed;
        mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text;
        break;
    case FLS_LatestFile:
        name = getLatestLogFile();
        if (name.isEmpty())
            name = getUniqueFileName(threadName.isEmpty() ? QString() : fixed);
        break;
    default:
        m_OpeningLogFile = false;
        return false;
    }
    if (!m_StuckFile.isEmpty() && name == m_StuckFile && !(mode & QIODevice::Truncate))
        name = getUniqueFileName(threadName.isEmpty() ? QString() : fixed);
    m_StuckFile.clear();

    if (!CDir(m_LoggingDir).exists())
        CDir().mkpath(m_LoggingDir);
    CPath path(m_LoggingDir);
    path.append(CPath(name));
    CFile* file = new CFile(path);
    if (!file->open(mode)) {
        delete file;
        m_OpeningLogFile = false;
        return false;
    }
    if (!threadName.isEmpty()) {
        delete m_ThreadLogFiles.value(threadName, nullptr);
        m_ThreadLogFiles.insert(threadName, file);
        m_PerThreadLogFileNames.append(name);
    } else {
        if (m_LogFile) {
            klPrintAssert("m_LogFile == 0", __FILE__, __LINE__);
            closeLogFile(m_LogFile);
            delete m_LogFile;
        }
        m_LogFile = file;
    }
    // A crash entry goes to the shared file, or to the first file of a
    // per-thread layout.
    if (threadName.isEmpty() || CCrashHandler::logFileDescriptor() < 0)
        CCrashHandler::setLogFileDescriptor(file->handle());
    QTextStream stream(file);
    logHeaderToStream(QStringLiteral("\nStart logging: %1\n").arg(headerTime()), &stream);
    m_OpeningLogFile = false;
    return true;
}

void CLog::closeLogFile(CFile* file)
{
    QMutexLocker locker(&m_Mutex);
    if (!file || !file->isOpen())
        return;
    QTextStream stream(file);
    logHeaderToStream(QStringLiteral("\nStop logging: %1\n").arg(headerTime()), &stream);
    // Never leave the crash handler a descriptor that is closed, or reused
    // by whatever opens next.
    if (CCrashHandler::logFileDescriptor() == file->handle())
        CCrashHandler::setLogFileDescriptor(-1);
    file->close();
}
