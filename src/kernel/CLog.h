// The process-wide logger. Once started it is Qt's message handler: every
// record of the program, every message of Qt itself and the fatal message
// pass through it, are filtered by the level and written as one line each.
//
// Until start() the records go through Qt's default output (standard error,
// record prefix included) and only the level test applies.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QObject>
#include <QRecursiveMutex>

#include <atomic>

class CLogContext;
class QTextStream;

class CLog : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CLog)

public:
    // Which Qt message types pass: fatal from 1, critical from 2, warning from
    // 3, debug from 4. Qt's info messages never pass.
    enum _Log_Level_ : qint32 {
        LL_None = 0,
        LL_Fatal = 1,
        LL_Critical = 2,
        LL_Warning = 3,
        LL_Debug = 4,
    };
    Q_ENUM(_Log_Level_)

    // Where lines go. Debug lines go to standard output and all others to
    // standard error with LC_StdoutStderr.
    enum _Log_Channel_ : qint32 {
        LC_Stdout = 0,
        LC_Stderr = 1,
        LC_StdoutStderr = 2,
        LC_File = 3,
        LC_FileAndConsole = 4,
    };
    Q_ENUM(_Log_Channel_)

    // Setters return the previous value.
    _Log_Level_ setLogLevel(_Log_Level_ level);
    _Log_Level_ getLogLevel() const;
    // A level sent from outside: values above LL_Debug are ignored.
    void changeLogLevel(unsigned int level);
    // Read without the mutex: every logging statement asks it.
    bool checkLogLevel(QtMsgType type) const;

    _Log_Channel_ setLogChannel(_Log_Channel_ channel);
    _Log_Channel_ getLogChannel() const;
    bool setMinimalOutput(bool minimal);
    bool isMinimalOutput() const;
    bool setPerThreadLogging(bool perThread);
    bool getPerThreadLogging() const;

    // The handler Qt calls; ignores nothing of Qt's context but the category
    // that marks our own records.
    static void globalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

public Q_SLOTS:
    // Installs this logger as Qt's message handler.
    void start();
    // Gives the messages back to Qt's default output.
    void stop();

protected:
    CLog();
    ~CLog() override;

    // Filters, parses and writes one message, on the thread that emitted it.
    virtual void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void logMessage(const CLogContext& context, const QString& text, QtMsgType type);
    bool logMessageToStream(const CLogContext& context, const QString& text, QTextStream* stream);
    void logMessageToConsole(const CLogContext& context, const QString& text, QtMsgType type, bool split);

private:
    std::atomic<qint32> m_LogLevel{LL_Warning};

    // Guards every member below and the whole writing of a line, so lines of
    // different threads never mix.
    mutable QRecursiveMutex m_Mutex;
    _Log_Channel_ m_LogChannel = LC_StdoutStderr;
    bool m_PerThreadLogging = false;
    bool m_MinimalOutput = false;
};
