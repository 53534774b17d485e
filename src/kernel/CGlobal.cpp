// Provisional bodies so that code calling the kernel core links; the kernel
// core work replaces them with the full behaviour.
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

QString getCurrentThreadName()
{
    QThread* t = QThread::currentThread();
    if (QCoreApplication::instance() && t == QCoreApplication::instance()->thread())
        return QStringLiteral("MAIN");
    return t ? t->objectName() : QStringLiteral("unknown thread");
}
QVariant getCurrentThreadInfo() { return QThread::currentThread() ? QThread::currentThread()->property("info") : QVariant(); }
Qt::HANDLE getCurrentThreadID() { return QThread::currentThreadId(); }
void setCurrentThreadName(const QString& name) { if (QThread::currentThread()) QThread::currentThread()->setObjectName(name); }
void setCurrentThreadInfo(const QVariant& info) { if (QThread::currentThread()) QThread::currentThread()->setProperty("info", info); }
bool isCurrentThreadRunningNotInteruptRequested() { return true; }
bool isCurrentThreadRunningInteruptRequested() { return false; }
bool isCurrentThreadFinished() { return false; }
bool klCheckMainThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }
bool klCheckKernelMainThread() { return QThread::currentThread() && QThread::currentThread()->objectName() == QLatin1String("KERN"); }
bool klCheckMainThreadOrKernelMainThread() { return klCheckMainThread() || klCheckKernelMainThread(); }
bool klCheckModelDataFetcherThread() { return QThread::currentThread() && QThread::currentThread()->objectName() == QLatin1String("FETCH"); }
bool klCheckGuiThread() { return false; }

void klPrintAssert(const char* condition, const char* file, int line, const char* message)
{
    qCritical("ASSERT: \"%s\" in file %s, line %d%s%s", condition, file, line, message ? ", msg " : "", message ? message : "");
}
void klReturnAssertMsg(const char* condition, const char* file, int line, const char* returnText)
{
    qCritical("ASSERT: \"%s\" in file %s, line %d. will return \"%s\"", condition, file, line, returnText ? returnText : "");
}
void klDebugBreak(const char* condition, const char* file, int line) { klPrintAssert(condition, file, line); }
void klCoreDump(const char* condition, const char* file, int line)
{
    qFatal("ASSERT: \"%s\" in file %s, line %d", condition, file, line);
    std::abort();
}
void printFatalMessage(const char* file, const char* function, unsigned int line, const char* message)
{
    qFatal("%s", message);
    std::abort();
}
bool shouldLog(QtMsgType, const QString&) { return true; }
QDebug getLogMessageTemplate(const char*, const char*, unsigned int, QtMsgType type, const QString&)
{
    return QDebug(type).noquote();
}
