// Files from one program to another through their HTTP APIs, against rclone
// taking the same files to the same server and back down, in the same run:
//   Api     two `keldarine webgui` programs, A (alice) and B (bob), share a
//           Space on apache; two_programs_api.py creates a new folder on A
//           and uploads the files into it through A's upload path (four at
//           a time), and the clock runs until B's Space folder holds every
//           one of them with equal bytes (watched through B's event stream)
//   Rclone  "rclone copy" of the same files from a local folder into a new
//           folder on the same apache, then "rclone copy" of that folder
//           down into another local folder, checked byte for byte
// 1,000 files of 1 to 4 KiB each, a new set per run (with
// KL_BENCH_SIZES=mixed of 1 KiB to 1 MiB, spread evenly over the powers of
// two). Accounts, the server, the Space and the join are set up through the
// APIs before the first clock starts (against the registration stand-in).
// The table after the runs gives seconds, files per second and the ratio;
// the goal is at most 1.0x rclone's time. The Api case also says where its
// time went: until A had answered the last upload, until B's stream had
// announced the last file, and the rest (B's downloads). Beside it: how
// long a file B saves halfway through the uploads takes to be listed by
// A's API, how long after the last upload was answered A's own folder is
// whole, the longest time either folder stood still while files were
// missing, and how far the cost per file varies over the set: B's wall time
// and CPU per file between its folder's marks, and A's between its answers
// (counters bfile, bfile_at, a_whole, b_stall, b_stall_at, a_stall,
// b_cost_ratio, b_cpu_ratio, a_cost_ratio, a_cpu_ratio; -1 where not seen).
// B keeps pace with A, so its wall time per file holds its waits for A and
// for its next look at the log. Its CPU per file leaves those out, but
// still comes in batches: B spends a batch's CPU before its files land.
//
// Each program's CPU time over the Api case (user and system, all threads,
// from /proc) is given per file, with the threads that took most of it.
//
// "--smoke" runs each case once with 20 files, "--files=N" with N. Without
// apache2, rclone or python3 nothing is measured. With KL_BENCH_TRACE set,
// each case's timeline and the requests apache answered go to stderr.
// With KL_BENCH_IDLE_AFTER=SECONDS both programs are left idle that long
// after the last case before they are stopped, their anonymous resident
// memory printed every 15 s, so that what a member gives back once its work
// is done is seen (and a memory sampler's last figure is the idle one).
//
// "--try" measures nothing: it sets up the same world (the stand-ins,
// apache, both programs and their accounts), prints the two addresses to
// open in a browser with what to log in with, and keeps everything running
// until it is interrupted (scripts/try-two-clients.sh starts it so);
// "--try --shared" shares the Space "Shared" through the APIs first.
#include "CBenchSupport.h"
#include "app/WebGuiStage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSocketNotifier>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

int s_Files = 1000;

const QByteArray kDavUser = "benchuser";
const QByteArray kDavPassword = "bench-password";
const char* const kPassword = "Two-Programs-1";

// One running program with its world.
struct CProgram
{
    CKeldarineWorld world;
    QProcess* process = nullptr;
    quint16 port = 0;
};

// The python side, which keeps both API sessions and B's event stream open
// for the whole run and answers one line per command.
class CApiDriver
{
public:
    bool start(const QProcessEnvironment& environment)
    {
        m_Process.setProcessEnvironment(environment);
        m_Process.setProcessChannelMode(QProcess::SeparateChannels);
        m_Process.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&m_Process, &QProcess::readyReadStandardError, &m_Process,
                         [this]() { std::fputs(m_Process.readAllStandardError().constData(), stderr); });
        m_Process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-B"), QStringLiteral(KL_API_SCRIPT)});
        return m_Process.waitForStarted(30000);
    }

    // The next line that answers (one starting with a word of `answers`);
    // the driver's progress lines on the way go to stderr. Empty when none
    // came in time or the driver ended.
    QString answer(const QStringList& answers, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (m_Process.canReadLine()) {
                const QString line = QString::fromUtf8(m_Process.readLine()).trimmed();
                if (answers.contains(line.section(QLatin1Char(' '), 0, 0)))
                    return line;
                std::fprintf(stderr, "%s\n", qPrintable(line));
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || m_Process.state() == QProcess::NotRunning)
                return QString();
            // The event loop runs meanwhile, so the programs' output is read.
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&m_Process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&m_Process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                             &QEventLoop::quit);
            deadline.start(static_cast<int>(left));
            loop.exec();
        }
    }

    void send(const QString& line) { m_Process.write((line + QLatin1Char('\n')).toUtf8()); }

    void stop()
    {
        if (m_Process.state() == QProcess::NotRunning)
            return;
        send(QStringLiteral("quit"));
        m_Process.closeWriteChannel();
        if (!m_Process.waitForFinished(30000))
            m_Process.kill();
        m_Process.waitForFinished(10000);
    }

private:
    QProcess m_Process;
};

// CPU time of one process, in clock ticks: the whole and by thread name.
struct CCpuTimes
{
    qint64 total = 0;
    std::map<QString, qint64> threads;
};

// utime + stime of a /proc/.../stat file; the name in brackets may hold
// spaces, so the fields are counted after its closing bracket.
qint64 ticksOf(const QString& statFile, QString* name)
{
    QFile file(statFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const int open = text.indexOf('(');
    const int close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return 0;
    if (name)
        *name = QString::fromUtf8(text.mid(open + 1, close - open - 1));
    // After ")": state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : 0;
}

CCpuTimes cpuTimes(qint64 pid)
{
    CCpuTimes times;
    const QString base = QStringLiteral("/proc/%1").arg(pid);
    times.total = ticksOf(base + QStringLiteral("/stat"), nullptr);
    const QString tasks = base + QStringLiteral("/task");
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QString name;
        const qint64 ticks = ticksOf(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"), &name);
        times.threads[name] += ticks;
    }
    return times;
}

// "A 4.21 ms a file (OFAVA 1.20, Sync 0.95, ...)": the CPU a program spent
// from `before` to `after` for `files` files, and its busiest threads. A
// thread that ended on the way is not among them, but counts in the whole.
QString cpuPerFile(const char* who, const CCpuTimes& before, const CCpuTimes& after, int files)
{
    const double msPerTick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    const auto perFile = [&](qint64 ticks) { return ticks * msPerTick / std::max(files, 1); };
    std::vector<std::pair<qint64, QString>> busiest;
    for (const auto& thread : after.threads) {
        const auto earlier = before.threads.find(thread.first);
        busiest.emplace_back(thread.second - (earlier == before.threads.end() ? 0 : earlier->second), thread.first);
    }
    std::sort(busiest.begin(), busiest.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    QStringList parts;
    for (std::size_t i = 0; i < busiest.size() && i < 5 && busiest[i].first > 0; ++i)
        parts << QStringLiteral("%1 %2").arg(busiest[i].second).arg(perFile(busiest[i].first), 0, 'f', 2);
    return QStringLiteral("%1 %2 ms a file (%3)")
        .arg(QString::fromLatin1(who))
        .arg(perFile(after.total - before.total), 0, 'f', 2)
        .arg(parts.join(QStringLiteral(", ")));
}

struct CWork
{
    CApiDriver* driver = nullptr;
    qint64 pidA = 0;
    qint64 pidB = 0;
    CApacheDav* dav = nullptr;
    QString rclone;
    QString davPassword;   // obscured, as rclone takes it
    QTemporaryDir* local = nullptr;
    // The files of the last Api run, which rclone copies.
    QString lastSet;
    int run = 0;
};
CWork* s_Work = nullptr;

// Seconds of each case's last run, and the Api case's parts; the cases
// that ran (a filter may leave one out, which is no failure).
std::map<std::string, double> s_Seconds;
std::map<std::string, bool> s_Ran;
// The programs' CPU per file in each case's last run.
std::map<std::string, QString> s_Cpu;

// With KL_BENCH_TRACE set, the requests apache answered during a case, by
// method, go to stderr: what each side asked of the server for the files.
void traceRequests(const CApacheDav& dav, const char* what)
{
    static const bool trace = qEnvironmentVariableIsSet("KL_BENCH_TRACE");
    if (!trace)
        return;
    std::map<QByteArray, int> methods;
    for (const CApacheDav::CRequest& request : dav.requests())
        ++methods[request.method];
    std::fprintf(stderr, "%s: apache answered", what);
    for (const auto& entry : methods)
        std::fprintf(stderr, " %d %s", entry.second, entry.first.constData());
    std::fprintf(stderr, "\n");
}

// "key value key value ..." of an answer line, after its first word.
std::map<QString, double> figures(const QString& line)
{
    std::map<QString, double> values;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < words.size(); i += 2)
        values[words[i]] = words[i + 1].toDouble();
    return values;
}

// A case answered by one line "seconds <s> ...": its time and the
// programs' CPU are noted, and the line returned; empty after a skip.
QString timedLine(benchmark::State& state, CWork& work, const QString& command, const char* name)
{
    work.dav->markLog();
    const CCpuTimes startA = cpuTimes(work.pidA);
    const CCpuTimes startB = cpuTimes(work.pidB);
    work.driver->send(command);
    const QString line = work.driver->answer({QStringLiteral("seconds"), QStringLiteral("failed")},
                                             300000 + s_Files * 600);
    if (!line.startsWith(QLatin1String("seconds "))) {
        state.SkipWithError(line.isEmpty() ? "the API driver did not answer" : qPrintable(line));
        return QString();
    }
    s_Cpu[name] = cpuPerFile("A", startA, cpuTimes(work.pidA), s_Files) + QStringLiteral("; ") +
                  cpuPerFile("B", startB, cpuTimes(work.pidB), s_Files);
    traceRequests(*work.dav, name);
    const double seconds = figures(line).at(QStringLiteral("seconds"));
    state.SetIterationTime(seconds);
    s_Seconds[name] = seconds;
    return line;
}

void BM_Api(benchmark::State& state)
{
    CWork& work = *s_Work;
    s_Ran["Api"] = true;
    for (auto _ : state) {
        const QString folder = QStringLiteral("api%1").arg(++work.run);
        const QString local = work.local->filePath(folder);
        const QString line =
            timedLine(state, work, QStringLiteral("sync %1 %2 %3").arg(s_Files).arg(folder, local), "Api");
        if (line.isEmpty())
            return;
        const std::map<QString, double> values = figures(line);
        s_Seconds["Api uploaded"] = values.at(QStringLiteral("uploaded"));
        s_Seconds["Api announced"] = values.at(QStringLiteral("announced"));
        s_Seconds["Api unannounced"] = values.at(QStringLiteral("missing"));
        // What the set did beside B's download: B's own file saved halfway
        // through the uploads, A's own folder, and the longest stills of the
        // two folders (see two_programs_api.py).
        for (const char* key : {"bfile", "bfile_at", "a_whole", "b_stall", "b_stall_at", "a_stall", "b_cost_ratio",
                                "b_cpu_ratio", "a_cost_ratio", "a_cpu_ratio"}) {
            const auto found = values.find(QString::fromLatin1(key));
            const double value = found == values.end() ? -1.0 : found->second;
            s_Seconds[std::string("Api ") + key] = value;
            state.counters[key] = value;
        }
        work.lastSet = local;
    }
}

// The same files written straight into A's Space folder: A takes them in
// from its disk, B receives them.
void BM_Disk(benchmark::State& state)
{
    CWork& work = *s_Work;
    s_Ran["Disk"] = true;
    for (auto _ : state) {
        const QString folder = QStringLiteral("disk%1").arg(++work.run);
        if (timedLine(state, work, QStringLiteral("sync %1 %2 %3 disk").arg(s_Files).arg(folder, work.local->filePath(folder)),
                       "Disk").isEmpty())
            return;
    }
}

// B joins a new Space of A's that already holds the files on the server.
void BM_Join(benchmark::State& state)
{
    CWork& work = *s_Work;
    s_Ran["Join"] = true;
    for (auto _ : state) {
        const QString name = QStringLiteral("Join%1").arg(++work.run);
        if (timedLine(state, work, QStringLiteral("join %1 %2 %3").arg(s_Files).arg(name, work.local->filePath(name)),
                       "Join").isEmpty())
            return;
    }
}

bool runRclone(const CWork& work, const QStringList& arguments)
{
    QProcess rclone;
    rclone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rclone.start(work.rclone, QStringList(arguments)
                                  << (QStringLiteral("--webdav-url=") + work.dav->url(QString(), false).toString())
                                  << (QStringLiteral("--webdav-user=") + QString::fromLatin1(kDavUser))
                                  << (QStringLiteral("--webdav-pass=") + work.davPassword));
    // A copy of 100,000 files takes rclone most of an hour each way.
    return rclone.waitForFinished(3600000 + s_Files * 100) && rclone.exitStatus() == QProcess::NormalExit && rclone.exitCode() == 0;
}

// Every file of `source` is in `copy` with its bytes, and nothing else.
bool sameFiles(const QString& source, const QString& copy)
{
    const QStringList names = QDir(source).entryList(QDir::Files, QDir::Name);
    if (names.isEmpty() || QDir(copy).entryList(QDir::Files, QDir::Name) != names)
        return false;
    for (const QString& name : names) {
        QFile original(source + QLatin1Char('/') + name);
        QFile copied(copy + QLatin1Char('/') + name);
        if (!original.open(QIODevice::ReadOnly) || !copied.open(QIODevice::ReadOnly) ||
            original.readAll() != copied.readAll())
            return false;
    }
    return true;
}

void BM_Rclone(benchmark::State& state)
{
    CWork& work = *s_Work;
    s_Ran["Rclone"] = true;
    for (auto _ : state) {
        if (work.lastSet.isEmpty()) {
            state.SkipWithError("no files: the Api case did not run");
            return;
        }
        const QString folder = QStringLiteral("rclone%1").arg(++work.run);
        const QString down = work.local->filePath(folder);
        work.dav->markLog();
        QElapsedTimer clock;
        clock.start();
        const bool copied = runRclone(work, {QStringLiteral("copy"), work.lastSet, QStringLiteral(":webdav:") + folder}) &&
                            runRclone(work, {QStringLiteral("copy"), QStringLiteral(":webdav:") + folder, down});
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!copied) {
            state.SkipWithError("rclone copy failed");
            return;
        }
        traceRequests(*work.dav, "Rclone");
        if (!sameFiles(work.lastSet, down)) {
            state.SkipWithError("rclone's copy back does not hold every file with its bytes");
            return;
        }
        state.SetIterationTime(seconds);
        s_Seconds["Rclone"] = seconds;
    }
}

QString obscured(const QString& rclone, const QByteArray& password)
{
    QProcess process;
    process.start(rclone, {QStringLiteral("obscure"), QString::fromLatin1(password)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLatin1(process.readAllStandardOutput().trimmed());
}

// The registration stand-in with alice and bob, apache and the two programs;
// empty when all run, else what failed.
QString setUp(CWebGuiStage& stage, CProgram& a, CProgram& b)
{
    if (!stage.start())
        return stage.error();
    for (const char* user : {"alice", "bob"}) {
        if (!stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(kPassword)))
            return stage.error();
    }
    // B learns of the invitation at its next poll of the registration
    // server: as often as it may, so that the set-up is short.
    stage.addDistributorLine("poll-interval=20");
    stage.addDistributorLine("background-poll-factor=1");
    if (!stage.startDav(kDavUser, kDavPassword))
        return stage.error();
    for (CProgram* program : {&a, &b}) {
        program->process = stage.startProgram(program->world, program->port);
        if (!program->process)
            return stage.error();
        if (!QDir().mkpath(program->world.homeFile(QStringLiteral("Spaces"))))
            return QStringLiteral("no folder for the Spaces");
    }
    return QString();
}

QProcessEnvironment driverEnvironment(CWebGuiStage& stage, CProgram& a, CProgram& b)
{
    QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
    const auto set = [&environment](const char* name, const QString& value) {
        environment.insert(QString::fromLatin1(name), value);
    };
    set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(a.port));
    set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(b.port));
    set("KL_A_USER", QStringLiteral("alice"));
    set("KL_B_USER", QStringLiteral("bob"));
    set("KL_PASSWORD", QString::fromLatin1(kPassword));
    set("KL_A_SPACES", a.world.homeFile(QStringLiteral("Spaces")));
    set("KL_B_SPACES", b.world.homeFile(QStringLiteral("Spaces")));
    set("KL_SERVER_TYPE", QStringLiteral("WebDAV"));
    set("KL_SERVER_URL", stage.dav().url(QString(), false).toString());
    set("KL_SERVER_USER", QString::fromLatin1(kDavUser));
    set("KL_SERVER_PASSWORD", QString::fromLatin1(kDavPassword));
    set("KL_SERVER_ROOT", stage.dav().root());
    // Whose CPU time the driver reads between the marks of a set.
    if (a.process && b.process) {
        set("KL_A_PID", QString::number(a.process->processId()));
        set("KL_B_PID", QString::number(b.process->processId()));
    }
    return environment;
}

// The stacks of every thread of a program that has not ended, written
// beside its log (so that KL_BENCH_KEEP_LOGS keeps them); the file's path, or
// empty when gdb is not there or could not attach.
QString writeStacks(CProgram& program)
{
    const QString stacks = CKeldarineWorld::threadStacks(program.process);
    if (stacks.isEmpty())
        return QString();
    const QString path = program.world.dataFile(QStringLiteral("logs/stacks-at-shutdown.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stacks.toLocal8Bit()) < 0)
        return QString();
    return path;
}

// With KL_BENCH_KEEP_LOGS set, the program's log folder (with the stacks
// of a program that did not end) is copied into <that folder>/<name>
// before its home goes with the benchmark's end.
void keepLogs(const CProgram& program, const char* name)
{
    const QString keep = qEnvironmentVariable("KL_BENCH_KEEP_LOGS");
    if (keep.isEmpty() || !program.process)
        return;
    const QDir logs(program.world.dataFile(QStringLiteral("logs")));
    const QString target = QDir(keep).filePath(QString::fromLatin1(name));
    if (!QDir().mkpath(target)) {
        std::fprintf(stderr, "could not make %s for the logs\n", qPrintable(target));
        return;
    }
    for (const QString& file : logs.entryList(QDir::Files)) {
        const QString copy = QDir(target).filePath(file);
        QFile::remove(copy);
        if (!QFile::copy(logs.filePath(file), copy))
            std::fprintf(stderr, "could not copy %s\n", qPrintable(logs.filePath(file)));
    }
    std::fprintf(stderr, "%s's logs are in %s\n", name, qPrintable(target));
}

// Asks a program to end as a person would (a second start of it with
// "shutdown") and waits for its end. The request is confirmed by the running
// program's main thread within half a second; a request that was not
// confirmed is asked again. Said on standard error when it did not end:
// whether and when the request was confirmed, how long it was waited for, and
// where the stacks of its threads are.
bool shutDown(CProgram& program, const char* name)
{
    if (!program.process)
        return true;
    constexpr int kAskMs = 60000;
    constexpr int kEndMs = 60000;
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    qint64 confirmedAt = -1;
    QString said;
    while (confirmedAt < 0 && clock.elapsed() < kAskMs && program.process->state() != QProcess::NotRunning) {
        int exitCode = -1;
        ++asked;
        if (!program.world.run({QStringLiteral("shutdown")}, exitCode, &said))
            break;
        if (exitCode == 0)
            confirmedAt = clock.elapsed();
    }
    if (!program.world.waitForEnd(program.process, kEndMs)) {
        const QString stacks = writeStacks(program);
        std::fprintf(stderr, "%s did not end within %.1f s of being asked: the request %s after %d tries%s%s\n", name,
                     clock.elapsed() / 1000.0,
                     confirmedAt < 0 ? "was never confirmed"
                                     : qPrintable(QStringLiteral("was confirmed at %1 s").arg(confirmedAt / 1000.0)),
                     asked, stacks.isEmpty() ? "" : "; the stacks of its threads are in ",
                     qPrintable(stacks));
        if (!said.trimmed().isEmpty())
            std::fprintf(stderr, "the last request said: %s\n", qPrintable(said.trimmed()));
        return false;
    }
    std::fprintf(stderr, "%s ended %.1f s after it was asked (the request confirmed at %.1f s, %d tries)\n", name,
                 clock.elapsed() / 1000.0, confirmedAt / 1000.0, asked);
    return confirmedAt >= 0 && program.process->exitStatus() == QProcess::NormalExit &&
           program.process->exitCode() == 0;
}

// RssAnon of a process in KiB from /proc, -1 if it cannot be read.
qint64 rssAnonKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// KL_BENCH_IDLE_AFTER: the programs stand idle before they are stopped.
void standIdle(qint64 pidA, qint64 pidB)
{
    const int seconds = qEnvironmentVariableIntValue("KL_BENCH_IDLE_AFTER");
    if (seconds <= 0)
        return;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::printf("idle %3lld s: A %.1f MiB, B %.1f MiB (RssAnon)\n", clock.elapsed() / 1000,
                    rssAnonKib(pidA) / 1024.0, rssAnonKib(pidB) / 1024.0);
        std::fflush(stdout);
        const qint64 left = seconds * 1000LL - clock.elapsed();
        if (left <= 0)
            break;
        // The driver's own loop keeps reading the programs' output meanwhile.
        QEventLoop wait;
        QTimer::singleShot(int(std::min<qint64>(left, 15000)), &wait, &QEventLoop::quit);
        wait.exec();
    }
}

// The write end of the pipe a SIGINT or SIGTERM is reported through, so
// that the event loop ends and everything is stopped in order.
int s_SignalPipe[2] = {-1, -1};

void reportSignal(int)
{
    const char byte = 1;
    const ssize_t written = ::write(s_SignalPipe[1], &byte, 1);
    (void)written;
}

// "--try": the world of the benchmark, kept running for a person with a
// browser until SIGINT or SIGTERM.
int tryTwoPrograms(bool shared)
{
    CWebGuiStage stage;
    CProgram a;
    CProgram b;
    CApiDriver driver;
    QString failure = setUp(stage, a, b);
    if (failure.isEmpty() && shared) {
        if (!driver.start(driverEnvironment(stage, a, b)))
            failure = QStringLiteral("python3 did not start");
        else if (driver.answer({QStringLiteral("ready"), QStringLiteral("failed")}, 400000) != QLatin1String("ready"))
            failure = QStringLiteral("the Space could not be shared");
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        driver.stop();
        return 1;
    }
    const QString dav = stage.dav().url(QString(), false).toString();
    std::printf("\nTwo programs are running, each with its own home folder:\n"
                "  A: http://127.0.0.1:%u/  log in as alice, password %s  (home %s)\n"
                "  B: http://127.0.0.1:%u/  log in as bob, password %s  (home %s)\n"
                "Test stand-ins on 127.0.0.1:\n"
                "  registration stand-in  %s\n"
                "  apache WebDAV          %s  user %s, password %s (files in %s)\n",
                a.port, kPassword, qPrintable(a.world.home()), b.port, kPassword, qPrintable(b.world.home()),
                qPrintable(stage.registration().url().toString()), qPrintable(dav), kDavUser.constData(),
                kDavPassword.constData(), qPrintable(stage.dav().root()));
    if (shared)
        std::printf("The Space \"Shared\" is shared: A's folder %s/Spaces/Shared, B's %s/Spaces/Shared.\n",
                    qPrintable(a.world.home()), qPrintable(b.world.home()));
    else
        std::printf("On A: Servers, add the WebDAV server above; Spaces, create one on it and invite bob.\n"
                    "On B: Invitations, accept it with a folder (e.g. %s/Spaces/Shared).\n",
                    qPrintable(b.world.home()));
    std::printf("Ctrl-C stops everything and removes the folders.\n");
    std::fflush(stdout);

    if (::pipe(s_SignalPipe) != 0)
        return 1;
    // A loop of its own, not the application's: once the application is
    // told to quit, every later event loop ends at once, and the waits for
    // the programs' ends below would never see them.
    QEventLoop running;
    QSocketNotifier notifier(s_SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &running, &QEventLoop::quit);
    std::signal(SIGINT, reportSignal);
    std::signal(SIGTERM, reportSignal);
    running.exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    std::printf("Stopping.\n");
    std::fflush(stdout);
    driver.stop();
    int result = 0;
    for (CProgram* program : {&a, &b}) {
        if (!shutDown(*program, program == &a ? "A" : "B")) {
            std::fprintf(stderr, "a program did not end clean:\n%s\n",
                         qPrintable(program->world.output(program->process).right(20000)));
            result = 1;
        }
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchSupport::seedRandom();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> given;
    if (CBenchSupport::takeSmokeFlag(argc, argv, given))
        s_Files = 20;
    std::vector<char*> args;
    bool tryIt = false;
    bool shared = false;
    for (char* argument : given) {
        const QByteArray text(argument);
        if (text.startsWith("--files=") && text.mid(8).toInt() > 0)
            s_Files = text.mid(8).toInt();
        else if (text == "--try")
            tryIt = true;
        else if (text == "--shared")
            shared = true;
        else
            args.push_back(argument);
    }
    if (tryIt)
        return tryTwoPrograms(shared);
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (!CApacheDav::isInstalled() || rclone.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        std::printf("apache2, rclone or python3 is not installed (packages apache2, rclone, python3): "
                    "nothing measured\n");
        return 0;
    }
    if (!CBenchSupport::registerEachOnce({{"Api", &BM_Api}, {"Disk", &BM_Disk}, {"Join", &BM_Join}, {"Rclone", &BM_Rclone}}, true, args))
        return 1;

    int result = 0;
    {
        CWebGuiStage stage;
        CProgram a;
        CProgram b;
        CApiDriver driver;
        QTemporaryDir local;
        CWork work;
        work.driver = &driver;
        work.dav = &stage.dav();
        work.local = &local;
        work.rclone = rclone;
        work.davPassword = obscured(rclone, kDavPassword);
        QString failure = work.davPassword.isEmpty() ? QStringLiteral("rclone obscure failed") : setUp(stage, a, b);
        if (failure.isEmpty() && !driver.start(driverEnvironment(stage, a, b)))
            failure = QStringLiteral("python3 did not start");
        if (failure.isEmpty()) {
            // The invitation waits for B's next poll of the registration server.
            const QString ready = driver.answer({QStringLiteral("ready"), QStringLiteral("failed")}, 400000);
            if (ready != QLatin1String("ready"))
                failure = QStringLiteral("could not share the Space: ") +
                          (ready.isEmpty() ? QStringLiteral("the API driver did not answer") : ready);
        }
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(failure));
            for (CProgram* program : {&a, &b})
                if (program->process)
                    std::fprintf(stderr, "%s\n", qPrintable(CWebGuiStage::complaints(program->world, program->process)));
            driver.stop();
            return 1;
        }
        work.pidA = a.process->processId();
        work.pidB = b.process->processId();
        s_Work = &work;
        benchmark::RunSpecifiedBenchmarks();
        s_Work = nullptr;
        standIdle(work.pidA, work.pidB);
        driver.stop();
        for (CProgram* program : {&a, &b}) {
            if (!shutDown(*program, program == &a ? "A" : "B")) {
                std::fprintf(stderr, "a program did not end clean:\n%s\n",
                             qPrintable(program->world.output(program->process).right(20000)));
                result = 1;
            }
            keepLogs(*program, program == &a ? "A" : "B");
        }

        const double api = s_Seconds["Api"];
        const double copy = s_Seconds["Rclone"];
        const bool mixed = qgetenv("KL_BENCH_SIZES") == "mixed";
        std::printf("\n%d files of %s per run\n%-8s %10s %10s %7s %6s\n", s_Files, mixed ? "1 KiB-1 MiB" : "1-4 KiB",
                    "case", "seconds", "files/s", "ratio", "goal");
        for (const auto& entry : {std::make_pair("Api", api), std::make_pair("Disk", s_Seconds["Disk"]),
                                  std::make_pair("Join", s_Seconds["Join"]), std::make_pair("Rclone", copy)}) {
            if (!s_Ran[entry.first])
                continue;
            std::printf("%-8s %10.2f %10.1f %6.2fx %6s\n", entry.first, entry.second,
                        entry.second > 0 ? s_Files / entry.second : 0.0, copy > 0 ? entry.second / copy : 0.0,
                        std::string(entry.first) == "Api" ? "1.0x" : "");
        }
        if (api > 0 && s_Seconds["Api unannounced"] > 0)
            std::printf("Api: the last upload answered at %.2f s, B's stream did not announce %.0f of the files\n",
                        s_Seconds["Api uploaded"], s_Seconds["Api unannounced"]);
        else if (api > 0)
            std::printf("Api: the last upload answered at %.2f s, B's stream had announced every file at %.2f s\n",
                        s_Seconds["Api uploaded"], s_Seconds["Api announced"]);
        if (api > 0) {
            const auto said = [](double seconds) {
                return seconds < 0 ? QStringLiteral("not seen") : QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
            };
            std::printf("Api: B's own file, saved halfway through the uploads, in A's API after %s (at %s on the clock, "
                        "%s the last upload was answered)\n",
                        qPrintable(said(s_Seconds["Api bfile"])), qPrintable(said(s_Seconds["Api bfile_at"])),
                        s_Seconds["Api bfile_at"] >= 0 && s_Seconds["Api bfile_at"] <= s_Seconds["Api uploaded"]
                            ? "before"
                            : "after");
            std::printf("Api: A's own folder whole %s after the last upload was answered; longest still of B's folder "
                        "%.1f s (at %.0f files), of A's %.1f s; B's cost per file, highest stretch over lowest, "
                        "%.2fx\n",
                        qPrintable(said(s_Seconds["Api a_whole"])), s_Seconds["Api b_stall"],
                        s_Seconds["Api b_stall_at"], s_Seconds["Api a_stall"], s_Seconds["Api b_cost_ratio"]);
            std::printf("Api: cost per file, highest stretch over lowest: B's CPU %.2fx; A's wall time between its "
                        "answers %.2fx, its CPU %.2fx\n",
                        s_Seconds["Api b_cpu_ratio"], s_Seconds["Api a_cost_ratio"], s_Seconds["Api a_cpu_ratio"]);
        }
        for (const auto& entry : s_Cpu)
            std::printf("CPU over the %s case: %s\n", entry.first.c_str(), qPrintable(entry.second));
        // A case that ran and has no time failed; one left out by a filter
        // did not.
        for (const char* name : {"Api", "Disk", "Join", "Rclone"})
            if (s_Ran[name] && s_Seconds[name] <= 0)
                result = 1;
    }
    benchmark::Shutdown();
    return result;
}
