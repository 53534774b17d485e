#include "CSystemCallTrace.h"

#include "TestHelperProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

namespace {

// strace, and why it cannot be used here; looked for once a process.
struct CTracer
{
    QString program;
    QString why;
};

const CTracer& tracer()
{
    static const CTracer found = [] {
        CTracer t;
        t.program = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (t.program.isEmpty()) {
            t.why = QStringLiteral("strace is not installed (Debian package strace): the order of the system calls "
                                   "cannot be read");
            return t;
        }
        QProcess probe;
        probe.start(t.program, {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            t.why = QStringLiteral("strace may not trace here (no ptrace): ") +
                    QString::fromLocal8Bit(probe.readAllStandardError()).left(300);
        return t;
    }();
    return found;
}

} // namespace

QString CTracedCall::fdPath() const
{
    static const QRegularExpression descriptor(QStringLiteral("^\\d+<([^>]*)>"));
    const QRegularExpressionMatch match = descriptor.match(arguments);
    return match.hasMatch() ? match.captured(1) : QString();
}

QStringList CTracedCall::names() const
{
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList found;
    for (QRegularExpressionMatchIterator it = quoted.globalMatch(arguments); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

bool CTracedCall::isForcing() const
{
    return name == QLatin1String("fsync") || name == QLatin1String("fdatasync");
}

bool CTracedCall::isWriteTo(const QString& path) const
{
    return (name == QLatin1String("write") || name == QLatin1String("pwrite64") || name == QLatin1String("writev") ||
            name == QLatin1String("pwritev")) &&
           result > 0 && fdPath() == path;
}

bool CTracedCall::isReadFrom(const QString& path) const
{
    return (name == QLatin1String("read") || name == QLatin1String("pread64") || name == QLatin1String("readv") ||
            name == QLatin1String("preadv")) &&
           result > 0 && fdPath() == path;
}

CSystemCallTrace::CSystemCallTrace(const QString& calls)
    : m_Wanted(calls)
    , m_Unavailable(tracer().why)
{
    if (m_Unavailable.isEmpty() && !m_Scratch.isValid())
        m_Unavailable = QStringLiteral("no temporary folder for the trace");
}

QString CSystemCallTrace::scratchPath(const QString& name) const
{
    return m_Scratch.filePath(name);
}

bool CSystemCallTrace::run(const QString& helper, const QStringList& arguments, int timeoutMs)
{
    m_Failure.clear();
    m_Output.clear();
    m_Raw.clear();
    m_Calls.clear();
    if (!m_Unavailable.isEmpty()) {
        m_Failure = m_Unavailable;
        return false;
    }
    const QString tracePath = scratchPath(QStringLiteral("trace"));
    QFile::remove(tracePath);
    // The leak check cannot run under a tracer.
    QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    sanitizer += QByteArray(sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0";
    // -f: every thread; -y: descriptors with their paths; -s0: no data of
    // writes (paths are shown whole all the same); -qq: no notes of exits.
    QProcess process;
    startTestHelperUnder(process,
                         {QStringLiteral("/usr/bin/env"), QStringLiteral("ASAN_OPTIONS=") + QString::fromLatin1(sanitizer),
                          tracer().program, QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"),
                          QStringLiteral("-s0"), QStringLiteral("-e"), QStringLiteral("trace=") + m_Wanted,
                          QStringLiteral("-o"), tracePath},
                         helper, arguments);
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    m_Output = process.readAllStandardOutput();
    QFile file(tracePath);
    if (file.open(QIODevice::ReadOnly))
        m_Raw = file.readAll();
    m_Calls = parse(m_Raw);
    if (!ended)
        m_Failure = QStringLiteral("helper %1 did not end within %2 ms").arg(helper).arg(timeoutMs);
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        m_Failure = QStringLiteral("helper %1 ended with %2 %3: %4")
                        .arg(helper)
                        .arg(process.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code")
                                                                          : QStringLiteral("signal"))
                        .arg(process.exitCode())
                        .arg(QString::fromLocal8Bit(process.readAllStandardError().right(4000)));
    else if (m_Calls.isEmpty())
        m_Failure = QStringLiteral("the trace holds no call: ") + QString::fromLocal8Bit(m_Raw.left(2000));
    return m_Failure.isEmpty();
}

bool CSystemCallTrace::forcedAfterLastWrite(const QString& path, int until) const
{
    int lastWrite = -1;
    for (int i = 0; i < until && i < m_Calls.size(); ++i) {
        if (m_Calls.at(i).isWriteTo(path))
            lastWrite = i;
    }
    if (lastWrite < 0)
        return false;
    for (int i = lastWrite + 1; i < until && i < m_Calls.size(); ++i) {
        if (m_Calls.at(i).isForcingOf(path))
            return true;
    }
    return false;
}

// With -f every line begins with the thread's ID. A call another thread
// interrupted comes in two lines, "name(arguments <unfinished ...>" and
// "<... name resumed>rest) = result"; it counts where it ended.
QList<CTracedCall> CSystemCallTrace::parse(const QByteArray& trace)
{
    static const QRegularExpression whole(QStringLiteral("^(\\d+\\s+)?(\\w+)\\((.*)\\)\\s+=\\s+(-?\\d+)"));
    static const QRegularExpression begun(QStringLiteral("^(\\d+)\\s+(\\w+)\\((.*)\\s<unfinished \\.\\.\\.>$"));
    static const QRegularExpression ended(
        QStringLiteral("^(\\d+)\\s+<\\.\\.\\. (\\w+) resumed>(.*)\\)\\s+=\\s+(-?\\d+)"));
    QList<CTracedCall> calls;
    std::map<QString, QString> open;
    for (const QByteArray& raw : trace.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        QRegularExpressionMatch match = begun.match(line);
        if (match.hasMatch()) {
            open[match.captured(1)] = match.captured(3);
            continue;
        }
        match = ended.match(line);
        if (match.hasMatch()) {
            const qint64 result = match.captured(4).toLongLong();
            if (result >= 0)
                calls.append({match.captured(2), open[match.captured(1)] + match.captured(3), result});
            open.erase(match.captured(1));
            continue;
        }
        match = whole.match(line);
        if (match.hasMatch()) {
            const qint64 result = match.captured(4).toLongLong();
            if (result >= 0)
                calls.append({match.captured(2), match.captured(3), result});
        }
    }
    return calls;
}
