// Waiting in a local event loop for one emission of a signal, as each request
// to a host server and each hosting look-up does, against a plain QEventLoop
// with a connection to the same signal in the same run:
//   ContWait/N = waitForQObjectSignal1c + evalWithEventLoop, N waits
//   RawWait/N  = QEventLoop, a context object connected to the signal, N waits
// In both the sender emits from a call posted by the starter. Each case
// reports the program's anonymous resident memory after its waits
// ("anon_kib") and what the waits left under the sender ("left"), and the
// table after the runs gives the time a wait and its ratio to RawWait.
//
// "--smoke" runs each case once with 100 waits.
#include "CBenchSupport.h"
#include "misc/cont/ContQt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

bool g_Smoke = false;

// The next name for the sender: a name it already has emits nothing.
QString nextName(int i)
{
    return (i & 1) ? QStringLiteral("odd") : QStringLiteral("even");
}

void postRename(QObject* sender, int i)
{
    QMetaObject::invokeMethod(
        sender, [sender, i]() { sender->setObjectName(nextName(i)); }, Qt::QueuedConnection);
}

void report(benchmark::State& state, QObject& sender)
{
    state.counters["anon_kib"] = double(CBenchSupport::statusBytes("RssAnon")) / 1024;
    state.counters["left"] = double(sender.children().size());
}

void BM_ContWait(benchmark::State& state)
{
    const int waits = g_Smoke ? 100 : int(state.range(0));
    QObject sender;
    for (auto _ : state) {
        for (int i = 0; i < waits; ++i) {
            QObject* const from = &sender;
            const QString name = evalWithEventLoop(waitForQObjectSignal1c<QString>(
                from, &QObject::objectNameChanged, [from, i]() { postRename(from, i); }, nullptr));
            benchmark::DoNotOptimize(name);
        }
    }
    report(state, sender);
}
BENCHMARK(BM_ContWait)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RawWait(benchmark::State& state)
{
    const int waits = g_Smoke ? 100 : int(state.range(0));
    QObject sender;
    for (auto _ : state) {
        for (int i = 0; i < waits; ++i) {
            QEventLoop loop;
            QObject context;
            QString name;
            QObject::connect(&sender, &QObject::objectNameChanged, &context, [&loop, &name](const QString& value) {
                name = value;
                loop.quit();
            });
            postRename(&sender, i);
            loop.exec();
            benchmark::DoNotOptimize(name);
        }
    }
    report(state, sender);
}
BENCHMARK(BM_RawWait)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    g_Smoke = program.smoke();
    if (!program.initialize())
        return 1;
    CTimedConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* count : {"10000", "100000"}) {
        const double cont = reporter.seconds((std::string("BM_ContWait/") + count).c_str());
        const double raw = reporter.seconds((std::string("BM_RawWait/") + count).c_str());
        const double waits = g_Smoke ? 100 : std::stod(count);
        if (cont > 0 && raw > 0)
            std::printf("%s waits: %.2f us a wait through the chain, %.2f us raw, %.2fx\n", count,
                        cont / waits * 1e6, raw / waits * 1e6, cont / raw);
    }
    return 0;
}
