// The system calls of a real run, in the order they ended, for tests of what
// a program forces onto the disk and when: the test program starts itself
// again as one of its helpers (support/TestHelperProcess.h) under strace,
// which records the calls it is asked for, every thread's, with the path of
// each descriptor. Where strace is missing or may not trace (no ptrace),
// unavailable() says so, for a GTEST_SKIP.
//
//   CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,rename"));
//   if (!trace.unavailable().isEmpty())
//       GTEST_SKIP() << trace.unavailable().toStdString();
//   ASSERT_TRUE(trace.run(QStringLiteral("myHelper"), {argument})) << trace.failure().toStdString();
//   for (const CTracedCall& call : trace.calls()) ... call.isForcing(), call.fdPath(), call.names()
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One system call that succeeded (its result not negative).
struct CTracedCall
{
    QString name;
    // What strace wrote between the parentheses; a call another thread
    // interrupted is joined from its two lines.
    QString arguments;
    qint64 result = 0;

    // The path of the descriptor given as first argument ("" where none).
    QString fdPath() const;
    // The quoted paths and strings among the arguments, in their order.
    QStringList names() const;
    // fsync or fdatasync.
    bool isForcing() const;
    bool isForcingOf(const QString& path) const { return isForcing() && fdPath() == path; }
    // A write of bytes to the descriptor of `path`.
    bool isWriteTo(const QString& path) const;
    // A read of bytes from the descriptor of `path`.
    bool isReadFrom(const QString& path) const;
    bool isRename() const { return name.startsWith(QLatin1String("rename")); }
};

class CSystemCallTrace
{
public:
    // `calls`: strace's list of calls to record ("fsync,rename,...").
    explicit CSystemCallTrace(const QString& calls);
    CSystemCallTrace(const CSystemCallTrace&) = delete;
    CSystemCallTrace& operator=(const CSystemCallTrace&) = delete;

    // Why no trace can be taken here; empty where one can.
    QString unavailable() const { return m_Unavailable; }
    // A folder that lives as long as this object, for files the helper and
    // the test share.
    QString scratchPath(const QString& name) const;

    // Runs helper `helper` of this test program with `arguments` under the
    // tracer and reads the trace; true when the helper ended with exit code
    // 0 within `timeoutMs`, else failure() says how it ended.
    bool run(const QString& helper, const QStringList& arguments, int timeoutMs = 180000);
    QString failure() const { return m_Failure; }

    QByteArray standardOutput() const { return m_Output; }
    // The trace as strace wrote it, for a failure's message.
    QByteArray raw() const { return m_Raw; }
    const QList<CTracedCall>& calls() const { return m_Calls; }

    // The index of the first call after `from` for which `test` holds; -1
    // where none does.
    template <typename Test>
    int firstAfter(int from, Test test) const
    {
        for (int i = from + 1; i < m_Calls.size(); ++i) {
            if (test(m_Calls.at(i)))
                return i;
        }
        return -1;
    }
    // After the last write of `path` before call `until`, that file was
    // forced before `until`.
    bool forcedAfterLastWrite(const QString& path, int until) const;

    static QList<CTracedCall> parse(const QByteArray& trace);

private:
    QString m_Wanted;
    QString m_Unavailable;
    QString m_Failure;
    QTemporaryDir m_Scratch;
    QByteArray m_Output;
    QByteArray m_Raw;
    QList<CTracedCall> m_Calls;
};
