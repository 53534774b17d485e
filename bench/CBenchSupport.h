// What every benchmark program does before it measures: seed the random
// source, keep the user's own folders out of reach, and take "--smoke" out of
// the arguments Google Benchmark gets; and how the ratio tables after the
// runs read the runs' times.
#pragma once

#include "cryptography/CSAES.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CBenchSupport
{
public:
    // Runs the event loop, deferred deletes included, until done() holds or
    // the time is up; done()'s result.
    static bool runUntil(const std::function<bool()>& done, int timeoutMs, int sliceMs = 50)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, sliceMs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // The random source serves only once seeded, as at boot.
    static void seedRandom()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
        CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                                static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));
    }

    // HOME and the XDG folders point into the temporary folder, so settings,
    // data and caches of the program stay there.
    static void isolateHome(const QTemporaryDir& home)
    {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    }

    // A field of /proc/self/status ("VmRSS", "VmHWM", ...) in bytes; -1 when
    // it cannot be read.
    static long long statusBytes(const char* key)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray prefix = QByteArray(key) + ':';
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
        }
        return -1;
    }

    // The arguments without "--smoke"; true when it was among them.
    static bool takeSmokeFlag(int argc, char** argv, std::vector<char*>& args)
    {
        bool smoke = false;
        for (int i = 0; i < argc; ++i) {
            if (std::strcmp(argv[i], "--smoke") == 0)
                smoke = true;
            else
                args.push_back(argv[i]);
        }
        return smoke;
    }

    // Registers each case to run once, in the order given (later cases read
    // what earlier ones left), and lets Google Benchmark take its arguments.
    // False when one of them is unknown.
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    static bool registerEachOnce(std::initializer_list<Case> cases, bool manualTime, std::vector<char*>& args)
    {
        for (const Case& entry : cases) {
            benchmark::internal::Benchmark* bench =
                benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->Iterations(1);
            if (manualTime)
                bench->UseManualTime();
            else
                bench->UseRealTime();
        }
        int count = int(args.size());
        benchmark::Initialize(&count, args.data());
        return !benchmark::ReportUnrecognizedArguments(count, args.data());
    }
};

// What a benchmark program holds for its run, made first thing in main():
// the random source seeded, HOME and the XDG folders in a temporary folder,
// the application object, and the arguments without "--smoke" for Google
// Benchmark once the cases are registered.
class CBenchProgram
{
public:
    CBenchProgram(int& argc, char** argv) : m_Prepared(prepare(m_Home)), m_App(argc, argv)
    {
        m_Smoke = CBenchSupport::takeSmokeFlag(argc, argv, m_Args);
    }

    bool smoke() const { return m_Smoke; }
    // The temporary home the program's settings and data go to.
    QString homePath() const { return m_Home.path(); }

    // Lets Google Benchmark take its arguments; false when one of them is
    // unknown.
    bool initialize()
    {
        int count = int(m_Args.size());
        benchmark::Initialize(&count, m_Args.data());
        return !benchmark::ReportUnrecognizedArguments(count, m_Args.data());
    }
    // CBenchSupport::registerEachOnce() with the program's arguments.
    bool registerEachOnce(std::initializer_list<CBenchSupport::Case> cases, bool manualTime)
    {
        return CBenchSupport::registerEachOnce(cases, manualTime, m_Args);
    }

private:
    static bool prepare(const QTemporaryDir& home)
    {
        CBenchSupport::seedRandom();
        CBenchSupport::isolateHome(home);
        return true;
    }

    // In this order: the home is set before the application object is made.
    QTemporaryDir m_Home;
    bool m_Prepared;
    QCoreApplication m_App;
    std::vector<char*> m_Args;
    bool m_Smoke = false;
};

// The time per iteration of each case, taken from the runs a reporter gets,
// for the ratio tables printed after the runs. Each repetition
// (--benchmark_repetitions) is one figure and a case's time is their median;
// when only the aggregates are reported (--benchmark_report_aggregates_only,
// --benchmark_display_aggregates_only) the "median" aggregate stands for them.
// The other aggregates (mean, stddev, cv) are no run's time and never used.
// A case is named by its function name and, when it has any, its arguments
// ("Tasks/4"), without the "/repeats:" or "/min_time:" parts of the full
// name; failed runs are left out.
class CRunTimes
{
public:
    using Run = benchmark::BenchmarkReporter::Run;

    static std::string caseName(const Run& run)
    {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty())
            name += "/" + run.run_name.args;
        return name;
    }

    // cpuTime takes the CPU time instead of the wall (or manual) time.
    void add(const std::vector<Run>& runs, bool cpuTime = false)
    {
        for (const Run& run : runs) {
            if (run.iterations <= 0 || run.error_occurred)
                continue;
            const double total = cpuTime ? run.cpu_accumulated_time : run.real_accumulated_time;
            const double perIteration = total / double(run.iterations);
            if (run.run_type == Run::RT_Iteration)
                m_Samples[caseName(run)].push_back(perIteration);
            else if (run.aggregate_name == "median")
                m_Medians[caseName(run)] = perIteration;
        }
    }

    // Seconds per iteration of a case; 0 when it did not run.
    double seconds(const std::string& name) const
    {
        const auto samples = m_Samples.find(name);
        if (samples != m_Samples.end() && !samples->second.empty()) {
            std::vector<double> sorted = samples->second;
            std::sort(sorted.begin(), sorted.end());
            const size_t middle = sorted.size() / 2;
            return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
        }
        const auto median = m_Medians.find(name);
        return median != m_Medians.end() ? median->second : 0.0;
    }

private:
    std::map<std::string, std::vector<double>> m_Samples;
    std::map<std::string, double> m_Medians;
};

// The console report, with the runs' times kept for the ratio lines a
// benchmark prints after it.
class CTimedConsoleReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Times.add(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    double seconds(const char* name) const { return m_Times.seconds(name); }

private:
    CRunTimes m_Times;
};

// Wall-clock seconds since start, for manually timed iterations.
inline double secondsSince(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
