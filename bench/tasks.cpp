// Dispatch cost of the task system against QThreadPool doing the same work
// in the same run:
//   Tasks/N  = 4N empty tasks queued on an ASAP queue of N workers before
//              the workers start, each asking for itself again with
//              scheduleAsap(false) until 200,000 runs are done
//   Pool/N   = QThreadPool with N threads and 4N empty runnables, each
//              handing itself to the pool again until 200,000 runs are done
// for N = 1, 2, 4 and 8. The table after the runs gives runs per second,
// microseconds per run and the ratio of the times per run (goal: at most 2).
//
// Apart from that, the idle dispatch latency: how long a request takes to
// reach a worker that sleeps because its queue was empty (IdleTask) against
// a pool thread waiting for work (IdlePool); the median over many requests.
//
// On a shared machine run it as
//   bench_tasks --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// so that both sides see the same load over time; the ratio table then uses
// the median repetition of each case.
//
// "--smoke" runs every case once with 2,000 runs (the test suite does that).
#include "CBenchSupport.h"
#include "core/CAsapTaskQueue.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

int g_Runs = 200000;
int g_IdleSamples = 200;

// Signalled once by the run that completes the count.
class CDone
{
public:
    void reset()
    {
        QMutexLocker lock(&m_Mutex);
        m_Done = false;
    }
    void set()
    {
        QMutexLocker lock(&m_Mutex);
        m_Done = true;
        m_Condition.wakeAll();
    }
    void wait()
    {
        QMutexLocker lock(&m_Mutex);
        while (!m_Done)
            m_Condition.wait(&m_Mutex);
    }

private:
    QMutex m_Mutex;
    QWaitCondition m_Condition;
    bool m_Done = false;
};

// Written by every run of both sides: on a cache line of its own.
alignas(64) std::atomic<int> g_Count{0};
CDone g_Done;

class CBenchTask : public CTask
{
public:
    void performTask() override
    {
        const int count = ++g_Count;
        if (count < g_Runs)
            scheduleAsap(false);
        else if (count == g_Runs)
            g_Done.set();
    }

protected:
    CBenchTask()
        : CTask(T_CleanupArchive, QStringLiteral("Bench"), QString(), -1)
    {
    }
};

class CBenchRunnable : public QRunnable
{
public:
    explicit CBenchRunnable(QThreadPool* pool)
        : m_Pool(pool)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        const int count = ++g_Count;
        if (count < g_Runs)
            m_Pool->start(this);
        else if (count == g_Runs)
            g_Done.set();
    }

private:
    QThreadPool* m_Pool;
};

// A fresh ASAP queue of `workers` workers, not yet started.
CTaskQueue* freshAsapQueue(int workers)
{
    CTaskManager* manager = CTaskManager::instance();
    manager->shutdownTasks(true);
    manager->resetQueues();
    CTaskQueue* queue = manager->asapQ();
    queue->setThreadCount(workers);
    return queue;
}

void Tasks(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<CTask>> tasks;
    for (int i = 0; i < 4 * workers; ++i)
        tasks.emplace_back(CTask::create<CBenchTask>());
    for (auto _ : state) {
        CTaskQueue* queue = freshAsapQueue(workers);
        g_Count = 0;
        g_Done.reset();
        for (const auto& task : tasks)
            task->scheduleAsap(false);
        QElapsedTimer timer;
        timer.start();
        queue->startThreads(QThread::InheritPriority);
        g_Done.wait();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        CTaskManager::instance()->shutdownTasks(true);
    }
    state.counters["runs"] = benchmark::Counter(static_cast<double>(g_Runs) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void Pool(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QThreadPool pool;
        pool.setMaxThreadCount(workers);
        std::vector<std::unique_ptr<CBenchRunnable>> runnables;
        for (int i = 0; i < 4 * workers; ++i)
            runnables.emplace_back(new CBenchRunnable(&pool));
        g_Count = 0;
        g_Done.reset();
        QElapsedTimer timer;
        timer.start();
        for (const auto& runnable : runnables)
            pool.start(runnable.get());
        g_Done.wait();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        pool.waitForDone();
    }
    state.counters["runs"] = benchmark::Counter(static_cast<double>(g_Runs) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// ---- Idle dispatch latency --------------------------------------------------------------------

QElapsedTimer g_Clock;
std::atomic<qint64> g_RequestedAt{0};
std::vector<qint64> g_Latencies;

class CLatencyTask : public CTask
{
public:
    void performTask() override
    {
        g_Latencies.push_back(g_Clock.nsecsElapsed() - g_RequestedAt.load());
        g_Done.set();
    }

protected:
    CLatencyTask()
        : CTask(T_CleanupArchive, QStringLiteral("Latency"), QString(), -1)
    {
    }
};

class CLatencyRunnable : public QRunnable
{
public:
    CLatencyRunnable() { setAutoDelete(false); }
    void run() override
    {
        g_Latencies.push_back(g_Clock.nsecsElapsed() - g_RequestedAt.load());
        g_Done.set();
    }
};

double medianMicroseconds()
{
    std::sort(g_Latencies.begin(), g_Latencies.end());
    return g_Latencies.empty() ? 0 : static_cast<double>(g_Latencies[g_Latencies.size() / 2]) / 1000;
}

// Lets the worker fall asleep on its empty queue before the next request.
void letWorkersIdle()
{
    QThread::msleep(3);
}

void IdleTask(benchmark::State& state)
{
    std::unique_ptr<CTask> task(CTask::create<CLatencyTask>());
    for (auto _ : state) {
        freshAsapQueue(1)->startThreads(QThread::InheritPriority);
        g_Latencies.clear();
        g_Clock.start();
        for (int i = 0; i < g_IdleSamples; ++i) {
            letWorkersIdle();
            g_Done.reset();
            g_RequestedAt = g_Clock.nsecsElapsed();
            task->scheduleAsap(false);
            g_Done.wait();
        }
        state.SetIterationTime(medianMicroseconds() / 1e6);
        CTaskManager::instance()->shutdownTasks(true);
    }
    state.counters["median_us"] = medianMicroseconds();
}

void IdlePool(benchmark::State& state)
{
    CLatencyRunnable runnable;
    for (auto _ : state) {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        g_Latencies.clear();
        g_Clock.start();
        for (int i = 0; i < g_IdleSamples; ++i) {
            letWorkersIdle();
            g_Done.reset();
            g_RequestedAt = g_Clock.nsecsElapsed();
            pool.start(&runnable);
            g_Done.wait();
        }
        state.SetIterationTime(medianMicroseconds() / 1e6);
        pool.waitForDone();
    }
    state.counters["median_us"] = medianMicroseconds();
}

// Prints the runs as usual and keeps each case's time per run, so the ratios
// can follow the table. With --benchmark_repetitions the ratios use the
// median of the repetitions (noise on a shared machine moves single runs far).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        m_Times.add(runs);
    }
    void printRatios() const
    {
        std::printf("\n%-8s %14s %14s %11s %11s %7s %6s\n", "workers", "tasks runs/s", "pool runs/s", "tasks us",
                    "pool us", "ratio", "goal");
        for (int workers : {1, 2, 4, 8}) {
            const double ours = seconds(name("Tasks", workers));
            const double pool = seconds(name("Pool", workers));
            if (ours <= 0 || pool <= 0)
                continue;
            const double oursPerRun = ours / g_Runs;
            const double poolPerRun = pool / g_Runs;
            std::printf("%-8d %14.0f %14.0f %11.3f %11.3f %6.2fx %5.1fx\n", workers, 1 / oursPerRun, 1 / poolPerRun,
                        oursPerRun * 1e6, poolPerRun * 1e6, oursPerRun / poolPerRun, 2.0);
        }
        const double idleTask = seconds("IdleTask");
        const double idlePool = seconds("IdlePool");
        if (idleTask > 0 && idlePool > 0)
            std::printf("idle dispatch latency (median): tasks %.1f us, pool %.1f us\n", idleTask * 1e6, idlePool * 1e6);
    }

private:
    static std::string name(const char* side, int workers)
    {
        return std::string(side) + "/" + std::to_string(workers);
    }

    // The median repetition's time of a case, 0 when it did not run.
    double seconds(const std::string& key) const { return m_Times.seconds(key); }

    CRunTimes m_Times;
};

} // namespace

int main(int argc, char** argv)
{
    // The task manager reads the settings; they live in a throw-away home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);

    int iterations = 5;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            g_Runs = 2000;
            g_IdleSamples = 5;
            iterations = 1;
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    for (int workers : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark("Tasks", Tasks)->Arg(workers)->UseManualTime()->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Pool", Pool)->Arg(workers)->UseManualTime()->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("IdleTask", IdleTask)->UseManualTime()->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("IdlePool", IdlePool)->UseManualTime()->Iterations(iterations)
        ->Unit(benchmark::kMicrosecond);

    CTask::setTasksMayStart(true);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    CTaskManager::instance()->shutdownTasks(true);
    return 0;
}
