// Makes the fatal ends of the process visible in the log: a crash, an
// exception nobody catches, a termination request before there is anything
// to quit. Also turns SIGTERM into an orderly quit of the application and
// SIGUSR2 into a log entry with the call stack of the thread that got it.
//
// Signal handlers may run while the interrupted thread holds any lock, the
// logger's and the allocator's included, so they never log or allocate:
// - SIGTERM and SIGUSR2 write one byte into a pipe that the main thread
//   watches once the application exists; the main thread quits or writes the
//   entry (for SIGUSR2 from the frames the handler captured on the receiving
//   thread).
// - SIGSEGV, and SIGTERM before the application exists, write their entry
//   with plain system calls to the log file's descriptor (published by the
//   logger through setLogFileDescriptor) or to standard error, then end the
//   process: by SIGSEGV again, or with exit status 1.
#pragma once

class CCrashHandler
{
public:
    CCrashHandler();
    virtual ~CCrashHandler();

    // SIGTERM.
    static void installProcessHandler();
    // The runtime's terminate handler, then SIGSEGV and SIGUSR2. Call once,
    // on the main thread, right after installProcessHandler().
    static void installThreadHandler();

    static void signalHandler(int signal);
    static void terminateHandler();
    static void unexpectedHandler();
    // Logs the calling thread's call stack and exits with status 1.
    [[noreturn]] static void errHandler(unsigned int code);

    // The descriptor of the current log file, or -1 for standard error. The
    // logger publishes a new file before it closes the old one, so a crash
    // entry never goes to a closed or reused descriptor.
    static void setLogFileDescriptor(int fd);
    static int logFileDescriptor();

    // Watches the pipe of the signal handlers from the application's thread.
    // Happens by itself when the application object is created after the
    // handlers were installed; true when the pipe is watched.
    static bool attachToApplication();
};
