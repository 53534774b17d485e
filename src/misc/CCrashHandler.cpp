#include "misc/CCrashHandler.h"

#include "kernel/CCallStack.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// ---- State shared with the signal handlers ---------------------------------
// Everything here is set up before the handlers are installed and then only
// touched with atomics or by the one handler that won a flag.

constexpr int s_MaxFrames = 64;
constexpr char s_QuitRequest = 'T';
constexpr char s_StackRequest = 'U';

std::atomic<int> s_LogFd{-1};
// The self-pipe: handlers write its end [1], the main thread reads [0].
int s_Pipe[2] = {-1, -1};
std::atomic<bool> s_PipeWatched{false};
// The one fatal entry of the process: a second crashing thread writes none.
std::atomic<bool> s_FatalEntryStarted{false};

// The frames of the thread that received SIGUSR2, kept until the main
// thread has written them; further requests meanwhile are dropped.
std::atomic<bool> s_StackPending{false};
void* s_StackFrames[s_MaxFrames];
int s_StackFrameCount = 0;
char s_StackThreadName[17];
quint32 s_StackThreadID = 0;

pthread_t s_MainThread;
bool s_MainThreadKnown = false;
long s_UtcOffsetSeconds = 0;

// ---- Async-signal-safe text --------------------------------------------------
class CSignalSafeText
{
public:
    void append(const char* text)
    {
        while (*text && m_Length < int(sizeof(m_Buffer)))
            m_Buffer[m_Length++] = *text++;
    }
    void append(char c)
    {
        if (m_Length < int(sizeof(m_Buffer)))
            m_Buffer[m_Length++] = c;
    }
    // Decimal, at least width digits (zero-padded) or right-aligned in width
    // blanks.
    void appendNumber(unsigned long value, int width, char fill)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < int(sizeof(digits)));
        for (int i = count; i < width; ++i)
            append(fill);
        while (count > 0)
            append(digits[--count]);
    }
    void writeTo(int fd) const
    {
        int done = 0;
        while (done < m_Length) {
            const ssize_t n = ::write(fd, m_Buffer + done, size_t(m_Length - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += int(n);
        }
    }

private:
    char m_Buffer[512];
    int m_Length = 0;
};

// The local time as "yy-MM-dd hh:mm:ss.zzz", from the offset taken when the
// handlers were installed (the time-zone functions are not safe here).
void appendLogTime(CSignalSafeText& text)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = (long long)now.tv_sec + s_UtcOffsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    text.appendNumber((unsigned long)(year % 100), 2, '0');
    text.append('-');
    text.appendNumber((unsigned long)month, 2, '0');
    text.append('-');
    text.appendNumber((unsigned long)day, 2, '0');
    text.append(' ');
    text.appendNumber((unsigned long)(seconds / 3600), 2, '0');
    text.append(':');
    text.appendNumber((unsigned long)(seconds / 60 % 60), 2, '0');
    text.append(':');
    text.appendNumber((unsigned long)(seconds % 60), 2, '0');
    text.append('.');
    text.appendNumber((unsigned long)(now.tv_nsec / 1000000), 3, '0');
}

// The calling thread's name: "MAIN" for the thread that installed the
// handlers, else the name the system keeps for it.
void currentThreadName(char (&name)[17])
{
    std::memset(name, 0, sizeof(name));
    if (s_MainThreadKnown && pthread_equal(pthread_self(), s_MainThread)) {
        std::memcpy(name, "MAIN", 4);
        return;
    }
    if (::prctl(PR_GET_NAME, name, 0, 0, 0) != 0)
        std::memcpy(name, "unknown", 7);
    name[16] = 0;
}

quint32 currentThreadIDLow32()
{
    return quint32(quintptr(pthread_self()));
}

bool criticalEntriesLogged()
{
    // Never creates the logger here: that would allocate.
    return !CLog::exists() || CLog::instance()->checkLogLevel(QtCriticalMsg);
}

void writeByte(int fd, char byte)
{
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void installSignal(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &CCrashHandler::signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

void prepareSharedState()
{
    static std::atomic<bool> prepared{false};
    if (prepared.exchange(true))
        return;
    s_MainThread = pthread_self();
    s_MainThreadKnown = true;
    const time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local))
        s_UtcOffsetSeconds = local.tm_gmtoff;
    if (::pipe2(s_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_Pipe[0] = -1;
        s_Pipe[1] = -1;
    }
    // The first backtrace() loads its unwinder, which allocates: do it now,
    // not in a handler.
    void* frames[2];
    ::backtrace(frames, 2);
}

// Writes the calling thread's call stack as one critical entry, with system
// calls only.
void writeStackEntry(const char* function, int line)
{
    if (!criticalEntriesLogged())
        return;
    void* frames[s_MaxFrames];
    const int count = ::backtrace(frames, s_MaxFrames);
    char threadName[17];
    currentThreadName(threadName);
    const int logFd = s_LogFd.load();
    const int fd = logFd >= 0 ? logFd : STDERR_FILENO;

    CSignalSafeText header;
    appendLogTime(header);
    header.append(" [Critical] ");
    header.append(threadName);
    header.append(" CCrashHandler:");
    header.append(function);
    header.append('(');
    header.appendNumber((unsigned long)line, 0, ' ');
    header.append(") Callstack for \"");
    header.append(threadName);
    header.append("\"(");
    header.appendNumber(currentThreadIDLow32(), 0, ' ');
    header.append("):\n");
    header.writeTo(fd);
    for (int i = 0; i < count; ++i) {
        CSignalSafeText prefix;
        prefix.append("[bt] ");
        prefix.appendNumber((unsigned long)i, 3, ' ');
        prefix.append(' ');
        prefix.writeTo(fd);
        // Writes the symbol and a line end, without allocating.
        ::backtrace_symbols_fd(frames + i, 1, fd);
    }
    if (logFd >= 0)
        ::fdatasync(logFd);
}

// The one fatal entry of the process: a second crashing thread writes none.
void writeFatalEntry(const char* function, int line)
{
    if (!s_FatalEntryStarted.exchange(true))
        writeStackEntry(function, line);
}

// A call stack as critical records: the heading, then one record for each
// frame. The logger writes a line break inside a record as "\n", so a stack
// in one record would land on one unreadable line; these are the lines a
// crash entry has.
void logCallStack(const char* function, int line, const QString& threadName, quint32 threadID,
                  const QStringList& frames)
{
    const auto logLine = [function, line](const QString& text) {
        getLogMessageTemplate(__FILE__, function, unsigned(line), QtCriticalMsg, QStringLiteral("[Critical]"))
            << text;
    };
    logLine(QStringLiteral("Callstack for \"%1\"(%2):").arg(threadName, QString::number(threadID)));
    for (const QString& frame : frames)
        logLine(frame);
}

void writeSignalStackEntry()
{
    if (!s_StackPending.load(std::memory_order_acquire))
        return;
    if (shouldLog(QtCriticalMsg, QStringLiteral("[Critical]"))) {
        QStringList lines;
        char** symbols = ::backtrace_symbols(s_StackFrames, s_StackFrameCount);
        for (int i = 0; i < s_StackFrameCount; ++i) {
            const QString symbol = symbols ? QString::fromLocal8Bit(symbols[i])
                                           : QStringLiteral("[0x%1]").arg(quintptr(s_StackFrames[i]), 0, 16);
            lines << QStringLiteral("[bt] %1 %2").arg(i, 3).arg(symbol);
        }
        std::free(symbols);
        logCallStack("signalHandler", __LINE__, QString::fromLocal8Bit(s_StackThreadName), s_StackThreadID, lines);
    }
    s_StackPending.store(false, std::memory_order_release);
}

void readPipe()
{
    char bytes[32];
    ssize_t count = 0;
    while ((count = ::read(s_Pipe[0], bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (bytes[i] == s_QuitRequest)
                QCoreApplication::quit();
            else if (bytes[i] == s_StackRequest)
                writeSignalStackEntry();
        }
    }
}

void attachAtApplicationStart()
{
    CCrashHandler::attachToApplication();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(attachAtApplicationStart)

CCrashHandler::CCrashHandler() = default;

CCrashHandler::~CCrashHandler() = default;

void CCrashHandler::installProcessHandler()
{
    prepareSharedState();
    installSignal(SIGTERM);
    attachToApplication();
}

void CCrashHandler::installThreadHandler()
{
    prepareSharedState();
    std::set_terminate(&CCrashHandler::terminateHandler);
#if __cplusplus < 201703L
    // Gone from the language since C++17; kept for older builds only.
    std::set_unexpected(&CCrashHandler::unexpectedHandler);
#endif
    installSignal(SIGSEGV);
    installSignal(SIGUSR2);
}

void CCrashHandler::setLogFileDescriptor(int fd)
{
    s_LogFd.store(fd);
}

int CCrashHandler::logFileDescriptor()
{
    return s_LogFd.load();
}

bool CCrashHandler::attachToApplication()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (s_Pipe[0] < 0 || !application || QThread::currentThread() != application->thread())
        return false;
    if (s_PipeWatched.load())
        return true;
    auto* notifier = new QSocketNotifier(s_Pipe[0], QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { readPipe(); });
    // With the application gone, SIGTERM has nothing to quit any more.
    QObject::connect(notifier, &QObject::destroyed, [] { s_PipeWatched.store(false); });
    s_PipeWatched.store(true);
    return true;
}

void CCrashHandler::signalHandler(int signal)
{
    const int savedErrno = errno;
    switch (signal) {
    case SIGUSR2:
        if (!s_StackPending.exchange(true, std::memory_order_acq_rel)) {
            s_StackFrameCount = ::backtrace(s_StackFrames, s_MaxFrames);
            currentThreadName(s_StackThreadName);
            s_StackThreadID = currentThreadIDLow32();
            if (s_PipeWatched.load()) {
                writeByte(s_Pipe[1], s_StackRequest);
            } else {
                // No event loop to hand the entry to: write it from here,
                // the way a crash entry is written.
                writeStackEntry("signalHandler", __LINE__);
                s_StackPending.store(false, std::memory_order_release);
            }
        }
        break;
    case SIGTERM:
        if (s_PipeWatched.load()) {
            writeByte(s_Pipe[1], s_QuitRequest);
            break;
        }
        writeFatalEntry("errHandler", __LINE__);
        ::_exit(1);
    case SIGSEGV: {
        writeFatalEntry("signalHandler", __LINE__);
        // End the way a crash ends: the default action, core dump included.
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, nullptr);
        ::raise(SIGSEGV);
        break;
    }
    default:
        writeFatalEntry("errHandler", __LINE__);
        ::_exit(1);
    }
    errno = savedErrno;
}

void CCrashHandler::terminateHandler()
{
    errHandler(0);
}

void CCrashHandler::unexpectedHandler()
{
    errHandler(1);
}

void CCrashHandler::errHandler(unsigned int code)
{
    Q_UNUSED(code)
    if (shouldLog(QtCriticalMsg, QStringLiteral("[Critical]")))
        logCallStack(__func__, __LINE__, getCurrentThreadName(), getCurrentThreadIDLow32(), CCallStack().getStack());
    std::exit(1);
}
