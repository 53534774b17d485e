// Thread identity, thread checks, assertions, fatal messages and the logging
// statements every part of the program uses.
#pragma once

#include <QDebug>
#include <QString>
#include <QVariant>

// ---- Thread identity ------------------------------------------------------
// A thread's name and info live on its QThread object; "MAIN" is reserved for
// the thread of the application object, "KERN" and "FETCH" name the kernel
// and model-data fetcher threads.
QString getCurrentThreadName();
QVariant getCurrentThreadInfo();
Qt::HANDLE getCurrentThreadID();
// The low 32 bits of the thread handle, the number that log records, call
// stacks and fatal messages show.
quint32 getCurrentThreadIDLow32();
void setCurrentThreadName(const QString& name);
void setCurrentThreadInfo(const QVariant& info);

// Loop conditions of workers; all false when Qt has no thread object here.
bool isCurrentThreadRunningNotInteruptRequested();
bool isCurrentThreadRunningInteruptRequested();
bool isCurrentThreadFinished();

// Thread checks: answer only, never log.
bool klCheckMainThread();
bool klCheckKernelMainThread();
bool klCheckMainThreadOrKernelMainThread();
bool klCheckModelDataFetcherThread();
bool klCheckGuiThread();

// ---- Assertions and fatal messages ---------------------------------------
// The assertion routines write one "[Assert]" record and return; the program
// goes on. Only klCoreDump and printFatalMessage end the process.
void klPrintAssert(const char* condition, const char* file, int line, const char* message = nullptr);
void klReturnAssertMsg(const char* condition, const char* file, int line, const char* returnText);
void klDebugBreak(const char* condition, const char* file, int line);
[[noreturn]] void klCoreDump(const char* condition, const char* file, int line);
[[noreturn]] void printFatalMessage(const char* file, const char* function, unsigned int line, const char* message);

// The name a source path is shown by in log lines and assertion texts: its
// last part, without the extension ("../src/kernel/CLog.cpp" -> "CLog").
QString getSourceFileName(const char* path);

// ---- Log records ----------------------------------------------------------
bool shouldLog(QtMsgType type, const QString& tag);
QDebug getLogMessageTemplate(const char* file, const char* function, unsigned int line, QtMsgType type,
                             const QString& tag);

// A logging statement: nothing is evaluated unless the level lets the type
// pass. Usage: KL_LOG << "opened" << path;
#define KL_LOG_STATEMENT(type, tag)                                                                    \
    for (bool kl_log_once_ = shouldLog(type, QStringLiteral(tag)); kl_log_once_; kl_log_once_ = false) \
    getLogMessageTemplate(__FILE__, __func__, __LINE__, type, QStringLiteral(tag))

#define KL_LOG KL_LOG_STATEMENT(QtDebugMsg, "[Log]")
#define KL_TRACE KL_LOG_STATEMENT(QtDebugMsg, "[Trace]")
#define KL_INFO KL_LOG_STATEMENT(QtWarningMsg, "[Info]")
#define KL_WARNING KL_LOG_STATEMENT(QtWarningMsg, "[Warning]")
#define KL_CRITICAL KL_LOG_STATEMENT(QtCriticalMsg, "[Critical]")
#define KL_ERROR KL_LOG_STATEMENT(QtCriticalMsg, "[Error]")

// Reports a violated expectation and goes on.
#define KL_ASSERT(cond)                                   \
    do {                                                  \
        if (!(cond))                                      \
            klPrintAssert(#cond, __FILE__, __LINE__);     \
    } while (false)
#define KL_ASSERT_MSG(cond, msg)                          \
    do {                                                  \
        if (!(cond))                                      \
            klPrintAssert(#cond, __FILE__, __LINE__, msg); \
    } while (false)
// Reports a violated expectation together with the value the caller is about
// to return: if (!ok) { KL_RETURN_ASSERT(ok, "false"); return false; }
#define KL_RETURN_ASSERT(cond, returnText) klReturnAssertMsg(#cond, __FILE__, __LINE__, returnText)
