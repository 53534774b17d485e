#include "kernel/CGlobal.h"

#include "kernel/CCallStack.h"
#include "kernel/CLog.h"
#include "kernel/CLogContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

namespace {

bool isApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool currentThreadIsNamed(QLatin1String name)
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->objectName() == name;
}

} // namespace

// ---- Thread identity ------------------------------------------------------

QString getCurrentThreadName()
{
    if (isApplicationThread())
        return QStringLiteral("MAIN");
    const QThread* thread = QThread::currentThread();
    if (!thread)
        return QStringLiteral("unknown thread");
    if (!thread->objectName().isEmpty())
        return thread->objectName();
    return QStringLiteral("(%1)").arg(quint64(quintptr(getCurrentThreadID())));
}

QVariant getCurrentThreadInfo()
{
    const QThread* thread = QThread::currentThread();
    return thread ? thread->property("info") : QVariant();
}

Qt::HANDLE getCurrentThreadID()
{
    return QThread::currentThreadId();
}

quint32 getCurrentThreadIDLow32()
{
    return quint32(quintptr(getCurrentThreadID()));
}

void setCurrentThreadName(const QString& name)
{
    if (QThread* thread = QThread::currentThread())
        thread->setObjectName(name);
}

void setCurrentThreadInfo(const QVariant& info)
{
    if (QThread* thread = QThread::currentThread())
        thread->setProperty("info", info);
}

bool isCurrentThreadRunningNotInteruptRequested()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->isRunning() && !thread->isInterruptionRequested();
}

bool isCurrentThreadRunningInteruptRequested()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->isRunning() && thread->isInterruptionRequested();
}

bool isCurrentThreadFinished()
{
    const QThread* thread = QThread::currentThread();
    return thread && thread->isFinished();
}

// ---- Thread checks --------------------------------------------------------

bool klCheckMainThread()
{
    return isApplicationThread();
}

bool klCheckKernelMainThread()
{
    return currentThreadIsNamed(QLatin1String("KERN"));
}

bool klCheckMainThreadOrKernelMainThread()
{
    return klCheckMainThread() || klCheckKernelMainThread();
}

bool klCheckModelDataFetcherThread()
{
    return currentThreadIsNamed(QLatin1String("FETCH"));
}

bool klCheckGuiThread()
{
    // By class name, so the engine needs no QtGui for the question.
    return isApplicationThread() && QCoreApplication::instance()->inherits("QGuiApplication");
}

// ---- Assertions and fatal messages ---------------------------------------

QString getSourceFileName(const char* path)
{
    if (!path)
        return QString(QLatin1String(""));
    QString name = QString::fromLocal8Bit(path).split(QDir::separator()).last();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name;
}

namespace {

// All markers are filled in one pass, so a condition or message that happens
// to contain "%2" is shown as written.
QString assertText(const char* condition, const char* file, int line)
{
    return QStringLiteral("ASSERT: \"%1\" in file %2, line %3")
        .arg(QString::fromLatin1(condition), getSourceFileName(file), QString::number(line));
}

} // namespace

void klPrintAssert(const char* condition, const char* file, int line, const char* message)
{
    if (!shouldLog(QtCriticalMsg, QStringLiteral("[Assert]")))
        return;
    const QString text = message ? QStringLiteral("ASSERT: \"%1\" in file %2, line %3, msg %4")
                                       .arg(QString::fromLatin1(condition), getSourceFileName(file),
                                            QString::number(line), QString::fromLatin1(message))
                                 : assertText(condition, file, line);
    getLogMessageTemplate(__FILE__, __func__, __LINE__, QtCriticalMsg, QStringLiteral("[Assert]")) << text;
}

void klReturnAssertMsg(const char* condition, const char* file, int line, const char* returnText)
{
    if (!shouldLog(QtCriticalMsg, QStringLiteral("[Assert]")))
        return;
    const QString text = QStringLiteral("ASSERT: \"%1\" in file %2, line %3. will return \"%4\"")
                             .arg(QString::fromLatin1(condition), getSourceFileName(file), QString::number(line),
                                  QString::fromLatin1(returnText ? returnText : ""));
    getLogMessageTemplate(__FILE__, __func__, __LINE__, QtCriticalMsg, QStringLiteral("[Assert]")) << text;
}

void klDebugBreak(const char* condition, const char* file, int line)
{
    if (!shouldLog(QtCriticalMsg, QStringLiteral("[Assert]")))
        return;
    const CCallStack stack(0);
    getLogMessageTemplate(__FILE__, __func__, __LINE__, QtCriticalMsg, QStringLiteral("[Assert]"))
        << assertText(condition, file, line) << stack;
}

void klCoreDump(const char* condition, const char* file, int line)
{
    printFatalMessage(__FILE__, __func__, __LINE__, assertText(condition, file, line).toLocal8Bit().constData());
}

void printFatalMessage(const char* file, const char* function, unsigned int line, const char* message)
{
    const QByteArray text =
        QString::asprintf("[ %i : %s : %s] [ %s : %i : %s ] %s", qint32(getCurrentThreadIDLow32()),
                          getCurrentThreadName().toLocal8Bit().constData(),
                          getCurrentThreadInfo().toString().toLocal8Bit().constData(),
                          getSourceFileName(file).toLocal8Bit().constData(), qint32(line), function ? function : "",
                          message ? message : "")
            .toUtf8();
    // The text is complete: it must not be read as a format a second time.
    QMessageLogger(nullptr, 0, nullptr).fatal("%s", text.constData());
}

// ---- Log records ----------------------------------------------------------

bool shouldLog(QtMsgType type, const QString& tag)
{
    Q_UNUSED(tag)
    const CLog* log = CLog::instance();
    return log ? log->checkLogLevel(type) : true;
}

QDebug getLogMessageTemplate(const char* file, const char* function, unsigned int line, QtMsgType type,
                             const QString& tag)
{
    // The record category marks the message as one of ours, so that only our
    // own statements have their prefix parsed (see CLogContext::fromQtMessage).
    const QMessageLogger logger(file, int(line), function, CLogContext::s_RecordCategory);
    QDebug stream = type == QtDebugMsg     ? logger.debug()
                    : type == QtInfoMsg    ? logger.info()
                    : type == QtWarningMsg ? logger.warning()
                                           : logger.critical();
    stream.noquote() << QStringLiteral("<@[%1|%2|%3|%4]@>")
                            .arg(tag, getSourceFileName(file), QString::fromLatin1(function ? function : ""),
                                 QString::number(line));
    return stream;
}
