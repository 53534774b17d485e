// The process-wide logger. Once started it is Qt's message handler: every
// record of the program, every message of Qt itself and the fatal message
// pass through it, are filtered by the level and written as one line each,
// to the console or to a log file in the log folder: one shared file, or one
// file per thread. A file past 30 MiB is zipped away and a fresh one opened.
//
// Until start(), after the stop and at exit the console handler has them:
// warnings and above, in the log's readable form, on standard error.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QHash>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>

#include <atomic>

class CFile;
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
    // standard error with LC_StdoutStderr; LC_FileAndConsole writes the file
    // first and then the console that way. LC_File shows the console what
    // the console handler would (warnings and above). Above 4: nowhere.
    enum _Log_Channel_ : qint32 {
        LC_Stdout = 0,
        LC_Stderr = 1,
        LC_StdoutStderr = 2,
        LC_File = 3,
        LC_FileAndConsole = 4,
    };
    Q_ENUM(_Log_Channel_)

    // How a log file is named and opened: a new timestamped name, the fixed
    // name appended to or overwritten, or the newest existing log file.
    enum _File_Logging_Strategy_ : qint32 {
        FLS_UniqueFile = 0,
        FLS_Append = 1,
        FLS_Overwrite = 2,
        FLS_LatestFile = 3,
    };
    Q_ENUM(_File_Logging_Strategy_)

    // A file larger than this is rotated before the next record.
    static const qint64 s_MaxLogFileSize = 31457280;

    // Setters return the previous value.
    _Log_Level_ setLogLevel(_Log_Level_ level);
    _Log_Level_ getLogLevel() const;
    // A level sent from outside: values above LL_Debug are ignored.
    void changeLogLevel(unsigned int level);
    // Read without the mutex: every logging statement asks it.
    bool checkLogLevel(QtMsgType type) const;

    _Log_Channel_ setLogChannel(_Log_Channel_ channel);
    _Log_Channel_ getLogChannel() const;
    _File_Logging_Strategy_ setFileLoggingStrategy(_File_Logging_Strategy_ strategy);
    _File_Logging_Strategy_ getFileLoggingStrategy() const;
    bool setMinimalOutput(bool minimal);
    bool isMinimalOutput() const;
    bool setPerThreadLogging(bool perThread);
    bool getPerThreadLogging() const;
    QString getLogFileName() const;
    CPath getLoggingDir() const;
    QStringList getPerThreadLogFileNames() const;
    // Saving the logs of an earlier folder found crash reports.
    bool hasCrashReport() const;

    // Stores the settings; opens nothing (files open with the first record).
    bool initLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel,
                     _File_Logging_Strategy_ strategy, bool perThread);
    // initLogging and then installs the handler.
    bool startLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel,
                      _File_Logging_Strategy_ strategy, bool perThread);
    // Gives the messages to the console handler and closes every file with
    // its stop block.
    void stopLogging();
    // Deletes the newest log file and opens the shared file again.
    void resetLogging();
    // Moves logging to another folder, channel or layout, saving and backing
    // up the logs of the old folder into the new one; only the level changes
    // when nothing else does.
    bool reinitializeLogging(const CPath& folder, _Log_Level_ level, _Log_Channel_ channel, bool perThread);
    // The same from the settings: the data folder's "logs", "log-level",
    // "logging-channel" and "logging-per-thread".
    bool reinitializeLogging();

    // The handler Qt calls; ignores nothing of Qt's context but the category
    // that marks our own records.
    static void globalMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    // Qt's handler while no logger runs. Our own records below a warning
    // ("[Info]", "[Log]", "[Trace]") stay off the console: they belong in a
    // log file. Needs no logger object, so it serves at exit too.
    static void consoleMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    // Sees every message of Qt's after it was written, on the thread that
    // raised it: for the few messages that announce the process's end
    // (Qt ends a program whose X server went away right after saying so).
    using MessageWatcher = void (*)(QtMsgType type, const QString& text);
    static void setMessageWatcher(MessageWatcher watcher);

public Q_SLOTS:
    // Installs this logger as Qt's message handler.
    void start();
    // stopLogging().
    void stop();

protected:
    CLog();
    ~CLog() override;

    // Filters, parses and writes one message, on the thread that emitted it.
    virtual void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void logMessage(const CLogContext& context, const QString& text, QtMsgType type);
    bool logMessageToStream(const CLogContext& context, const QString& text, QTextStream* stream);
    void logMessageToConsole(const CLogContext& context, const QString& text, QtMsgType type, bool split);
    // Writes a start or stop block: 80 hyphens, the text, 80 hyphens.
    bool logHeaderToStream(const QString& text, QTextStream* stream);

    // The file side.
    bool logMessageToFile(const CLogContext& context, const QString& text);
    CFile* getThreadLogFile(const QString& threadName);
    bool initLogFile(const QString& threadName);
    void closeLogFile(CFile* file);
    // "<yyyyMMdd_hhmmss>_<base>", with a counter before the base when that
    // name is taken ("20261211_210000_1_log.log").
    QString getUniqueFileName(const QString& baseName = QString()) const;
    // The newest file of the log folder whose name ends in the base name,
    // leaving out the logs of the shell extension and other helpers.
    QString getLatestLogFile() const;

private:
    void installHandler();
    void removeHandler();

    std::atomic<qint32> m_LogLevel{LL_Warning};

    // Guards every member below and the whole writing of a line, so lines of
    // different threads never mix; files are opened, rotated and closed under
    // it. Taken before the context stacks' mutex.
    mutable QRecursiveMutex m_Mutex;
    bool m_HasCrashReport = false;
    _Log_Channel_ m_LogChannel = LC_StdoutStderr;
    _File_Logging_Strategy_ m_FileLoggingStrategy = FLS_UniqueFile;
    QString m_LogFileName = QStringLiteral("log.log");
    QStringList m_PerThreadLogFileNames;
    CFile* m_LogFile = nullptr;
    QHash<QString, CFile*> m_ThreadLogFiles;
    bool m_PerThreadLogging = false;
    CPath m_LoggingDir;
    bool m_MinimalOutput = false;
    bool m_OpeningLogFile = false;
    // A file that stayed over the limit because zipping it failed: it is not
    // opened again, or every record would rotate it anew.
    QString m_StuckFile;
};
