#include "misc/cont/Cont.h"
#include "misc/cont/ContQt.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString s_GuardLostText = QStringLiteral("Stopping Monad/Cont/callback chain, guard pointer no longer valid");

// Collects the warnings the program writes while it lives.
class CWarningCapture
{
public:
    CWarningCapture()
    {
        s_Warnings.clear();
        m_Previous = qInstallMessageHandler(&CWarningCapture::handle);
    }
    ~CWarningCapture() { qInstallMessageHandler(m_Previous); }

    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& w : s_Warnings)
            n += w.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_Warnings.append(message);
    }

    static QStringList s_Warnings;
    QtMessageHandler m_Previous;
};
QStringList CWarningCapture::s_Warnings;

// A step that hands its callback to the test, which delivers the value later.
template <typename T>
Cont<T> deferred(QObject* guard, std::function<void(T)>* slot)
{
    return Cont<T>(guard, [slot](std::function<void(T)> k) { *slot = std::move(k); });
}

// Ends every local event loop of the main thread if a test would otherwise
// hang; a test that sees it fire has failed.
class CWatchdog
{
public:
    explicit CWatchdog(int ms = 5000)
    {
        m_Timer.setSingleShot(true);
        QObject::connect(&m_Timer, &QTimer::timeout, [this]() {
            m_Fired = true;
            QCoreApplication::exit(1);
        });
        m_Timer.start(ms);
    }
    bool fired() const { return m_Fired; }

private:
    QTimer m_Timer;
    bool m_Fired = false;
};

} // namespace

TEST(Cont, pureChainDeliversInsideTheRunCall)
{
    const Cont<int> chain = pure<Cont>(20) >>= [](int v) { return pure<Cont>(v + 1); };
    const Cont<QString> text = chain >>= [](int v) { return pure<Cont>(QString::number(v * 2)); };

    QString result;
    text.runCont1([&result](QString v) { result = v; });
    EXPECT_EQ(result, QStringLiteral("42"));

    bool second = false;
    const Cont<bool> then = pure<Cont>(7) >> []() { return pure<Cont>(true); };
    then.runCont1([&second](bool v) { second = v; });
    EXPECT_TRUE(second);
}

TEST(Cont, runningTwiceRunsTheComputationTwice)
{
    int runs = 0;
    const Cont<int> c(nullptr, [&runs](std::function<void(int)> k) { k(++runs); });
    QList<int> seen;
    c.runCont1([&seen](int v) { seen.append(v); });
    c.evalCont();
    c.runCont1([&seen](int v) { seen.append(v); });
    EXPECT_EQ(seen, (QList<int>{1, 3}));
}

// The guard check happens when the value arrives; a deleted guard stops the
// chain, logs once and tells whoever ran the chain that no value will come.
TEST(Cont, deletedGuardStopsTheChainAndReportsIt)
{
    struct SCase {
        bool withGuard;
        bool deleteGuard;
        bool completes;
    };
    const SCase cases[] = {{true, false, true}, {true, true, false}, {false, false, true}};
    for (const SCase& c : cases) {
        CWarningCapture warnings;
        QObject* guard = new QObject;
        std::function<void(int)> deliver;
        int nextStepCalls = 0;
        int finalValue = -1;
        int stops = 0;

        const Cont<int> chain = (deferred<int>(c.withGuard ? guard : nullptr, &deliver) >>= [&](int v) {
            ++nextStepCalls;
            return pure<Cont>(v * 2);
        }) >>= [](int v) { return pure<Cont>(v + 1); };
        chain.runCont1([&finalValue](int v) { finalValue = v; }, [&stops]() { ++stops; });

        if (c.deleteGuard)
            delete guard;
        deliver(10);

        EXPECT_EQ(nextStepCalls, c.completes ? 1 : 0);
        EXPECT_EQ(finalValue, c.completes ? 21 : -1);
        EXPECT_EQ(stops, c.completes ? 0 : 1);
        EXPECT_EQ(warnings.count(s_GuardLostText), c.completes ? 0 : 1);
        if (!c.deleteGuard)
            delete guard;
    }
}

TEST(Cont, evalWithEventLoopReturnsAtOnceForAnImmediateValue)
{
    bool queuedRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&queuedRan]() { queuedRan = true; }, Qt::QueuedConnection);

    EXPECT_TRUE(evalWithEventLoop(pure<Cont>(true)));
    EXPECT_FALSE(queuedRan) << "the local event loop must not have run";

    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
}

TEST(Cont, evalWithEventLoopWaitsForTheFirstEmission)
{
    CWatchdog watchdog;
    QObject sender;
    const Cont<QString> named = waitForQObjectSignal1c<QString>(
        &sender, &QObject::objectNameChanged,
        [&sender]() {
            QTimer::singleShot(0, &sender, [&sender]() {
                sender.setObjectName(QStringLiteral("first"));
                sender.setObjectName(QStringLiteral("second"));
            });
        },
        nullptr);

    int deliveries = 0;
    const QString result = evalWithEventLoop(named >>= [&deliveries](QString v) {
        ++deliveries;
        return pure<Cont>(v);
    });
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(result, QStringLiteral("first"));
    sender.setObjectName(QStringLiteral("third"));
    EXPECT_EQ(deliveries, 1);
}

TEST(Cont, signalEmittedWhileStartingIsCaught)
{
    QTimer timer;
    bool done = false;
    waitForQObjectSignal0c(&timer, &QTimer::objectNameChanged,
                           [&timer]() { timer.setObjectName(QStringLiteral("now")); }, nullptr)
        .runCont1([&done](Unit) { done = true; });
    EXPECT_TRUE(done);
}

TEST(Cont, unitStepCompletesWithTheSignal)
{
    CWatchdog watchdog;
    QTimer timer;
    timer.setSingleShot(true);
    const Cont<bool> chain = waitForQObjectSignal0c(&timer, &QTimer::timeout, [&timer]() { timer.start(1); }, nullptr) >>
        []() { return pure<Cont>(true); };
    EXPECT_TRUE(evalWithEventLoop(chain));
    EXPECT_FALSE(watchdog.fired());
}

// A caller waiting on a chain whose guard dies must get an answer: the
// stopped chain ends the wait with no value.
TEST(Cont, guardDeletedWhileWaitingForASignalEndsTheWait)
{
    CWarningCapture warnings;
    CWatchdog watchdog;
    QObject sender;
    QObject* guard = new QObject;
    const Cont<QString> named = waitForQObjectSignal1c<QString>(
        &sender, &QObject::objectNameChanged, [guard]() { QTimer::singleShot(0, [guard]() { delete guard; }); },
        guard);

    const COptional<QString> result = tryEvalWithEventLoop(named);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_FALSE(result);
    EXPECT_EQ(warnings.count(s_GuardLostText), 1);

    // The connection died with the guard: a late emission goes nowhere.
    sender.setObjectName(QStringLiteral("late"));
    EXPECT_EQ(warnings.count(s_GuardLostText), 1);
}

TEST(Cont, guardDeletedBeforeTheValueArrivesEndsTheWaitWithTheDefault)
{
    CWarningCapture warnings;
    CWatchdog watchdog;
    QObject* guard = new QObject;
    std::function<void(bool)> deliver;
    QTimer::singleShot(0, [&]() {
        delete guard;
        deliver(true);
    });
    EXPECT_FALSE(evalWithEventLoop(deferred<bool>(guard, &deliver)));
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(warnings.count(s_GuardLostText), 1);
}

TEST(Cont, signalWaitWithAGuardAlreadyGoneDoesNotStart)
{
    CWarningCapture warnings;
    QObject sender;
    QObject* guard = new QObject;
    bool started = false;
    const Cont<Unit> wait =
        waitForQObjectSignal0c(&sender, &QObject::objectNameChanged, [&started]() { started = true; }, guard);
    delete guard;

    int stops = 0;
    wait.runCont1([](Unit) { ADD_FAILURE() << "no value expected"; }, [&stops]() { ++stops; });
    EXPECT_FALSE(started);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(warnings.count(s_GuardLostText), 1);
}

TEST(Cont, evalWithEventLoopTakesAValueFromAnotherThread)
{
    CWatchdog watchdog;
    QThread* worker = nullptr;
    const Cont<QVariant> remote(nullptr, [&worker](std::function<void(QVariant)> k) {
        worker = QThread::create([k]() {
            k(QVariant(QStringLiteral("from worker")));
        });
        worker->start();
    });
    EXPECT_EQ(evalWithEventLoop(remote), QVariant(QStringLiteral("from worker")));
    EXPECT_FALSE(watchdog.fired());
    worker->wait();
    delete worker;
}

// As at a program's stop: a task thread waits for a reply, its loops are told
// to quit, and the object that was to send the reply goes afterwards. What
// the wait made goes with it (a leak otherwise, which the sanitizer's leak
// check at the end of the program reports).
TEST(Cont, aSignalWaitEndedByItsThreadsQuitLeavesNothingOnceTheSenderIsGone)
{
    QSemaphore started;
    bool stopped = false;
    int heldWhileWaiting = -1;
    bool contextGone = false;
    QThread* worker = QThread::create([&]() {
        QObject* sender = new QObject;
        const Cont<Unit> wait = waitForQObjectSignal0c(
            sender, &QObject::objectNameChanged, [&started]() { started.release(); }, nullptr);
        stopped = !tryEvalWithEventLoop(wait).isPresent();
        const QList<QObject*> held = sender->findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly);
        heldWhileWaiting = held.size();
        const QPointer<QObject> context = held.value(0);
        delete sender;
        contextGone = context.isNull();
    });
    worker->start();
    ASSERT_TRUE(started.tryAcquire(1, 30000));
    worker->quit();
    ASSERT_TRUE(worker->wait(30000));
    delete worker;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(heldWhileWaiting, 1);
    EXPECT_TRUE(contextGone);
}

TEST(Cont, sequenceDeliversInListOrderWhileStartingTheLastFirst)
{
    QList<int> started;
    const auto step = [&started](int n) {
        return Cont<int>(nullptr, [&started, n](std::function<void(int)> k) {
            started.append(n);
            k(n * 10);
        });
    };
    QList<int> values;
    sequence<Cont, QList, int>(QList<Cont<int>>{step(1), step(2), step(3)}).runCont1([&values](QList<int> v) {
        values = v;
    });
    EXPECT_EQ(values, (QList<int>{10, 20, 30}));
    EXPECT_EQ(started, (QList<int>{3, 2, 1}));

    QList<QString> names;
    mapM<Cont, QList>([](int n) { return pure<Cont>(QString::number(n)); }, QList<int>{4, 5}).runCont1(
        [&names](QList<QString> v) { names = v; });
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("4"), QStringLiteral("5")}));

    bool emptyDelivered = false;
    sequence<Cont, QList, int>(QList<Cont<int>>()).runCont1([&emptyDelivered](QList<int> v) {
        emptyDelivered = v.isEmpty();
    });
    EXPECT_TRUE(emptyDelivered);
}

TEST(Cont, fmapOnlyBuildsTheSteps)
{
    int runs = 0;
    const QList<Cont<int>> steps = fmap<QList, int>(
        [&runs](int n) {
            return Cont<int>(nullptr, [&runs, n](std::function<void(int)> k) {
                ++runs;
                k(n);
            });
        },
        QList<int>{1, 2, 3});
    EXPECT_EQ(steps.size(), 3);
    EXPECT_EQ(runs, 0);
}

TEST(Cont, aStoppedElementStopsTheWholeSequence)
{
    CWarningCapture warnings;
    QObject* guard = new QObject;
    std::function<void(int)> deliver;
    QList<Cont<int>> steps{pure<Cont>(1), deferred<int>(guard, &deliver), pure<Cont>(3)};

    int stops = 0;
    bool delivered = false;
    sequence<Cont, QList, int>(steps).runCont1([&delivered](QList<int>) { delivered = true; },
                                               [&stops]() { ++stops; });
    delete guard;
    deliver(2);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(warnings.count(s_GuardLostText), 1);
}

TEST(Cont, defaultBuiltDeliversTheDefaultValueOnEveryRun)
{
    int runs = 0;
    QVariant variant(7);
    Cont<QVariant>().runCont1([&](QVariant v) {
        ++runs;
        variant = v;
    });
    QByteArray bytes("x");
    Cont<QByteArray>().runCont1([&](QByteArray v) {
        ++runs;
        bytes = v;
    });
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(variant.isValid());
    EXPECT_TRUE(bytes.isEmpty());
}

// A computation that calls its continuation twice gets one delivery per run:
// the rest of a request's chain writes the reply, and a second delivery
// would write a second one. With the guard gone the one delivery is dropped,
// even when the guard went before the run; the computation still runs.
TEST(Cont, aRunDeliversAtMostOnce)
{
    struct SCase {
        bool withGuard;
        bool deleteBeforeRun;
        int expectedSteps;
        int expectedWarnings;
    };
    const SCase cases[] = {{false, false, 1, 0}, {true, false, 1, 0}, {true, true, 0, 1}};
    for (const SCase& c : cases) {
        CWarningCapture warnings;
        QObject* guard = new QObject;
        int computations = 0;
        const Cont<int> twice(c.withGuard ? guard : nullptr, [&computations](std::function<void(int)> k) {
            ++computations;
            k(1);
            k(2);
        });
        if (c.deleteBeforeRun) {
            delete guard;
            guard = nullptr;
        }
        QList<int> seen;
        (twice >>= [&seen](int v) {
            seen.append(v);
            return pure<Cont>(Unit());
        }).evalCont();
        EXPECT_EQ(computations, 1);
        EXPECT_EQ(seen.size(), c.expectedSteps);
        if (!seen.isEmpty())
            EXPECT_EQ(seen.first(), 1);
        EXPECT_EQ(warnings.count(s_GuardLostText), c.expectedWarnings);
        delete guard;
    }
}

// A chain that has answered with an error ends through the stop path:
// nothing bound after it runs, nobody is warned, and a caller waiting for it
// in a local event loop gets no value at once instead of waiting for ever.
TEST(Cont, aHaltedChainEndsTheWaitAtOnceWithoutAWarning)
{
    CWarningCapture warnings;
    CWatchdog watchdog;
    int after = 0;
    const Cont<QVariant> chain = Cont<QVariant>::halted() >>= [&after](QVariant v) {
        ++after;
        return pure<Cont>(v);
    };
    EXPECT_FALSE(tryEvalWithEventLoop(chain).isPresent());
    EXPECT_FALSE(evalWithEventLoop(chain).isValid());
    EXPECT_EQ(evalWithEventLoop(pure<Cont>(QVariant(5))), QVariant(5));
    EXPECT_EQ(after, 0);
    EXPECT_EQ(warnings.count(s_GuardLostText), 0);
    EXPECT_FALSE(watchdog.fired());
}

TEST(Cont, mapMMakesEveryStepBeforeAnyRuns)
{
    QStringList events;
    const auto make = [&events](QVariantMap object) {
        const QString name = object.value(QStringLiteral("n")).toString();
        events.append(QStringLiteral("make ") + name);
        return Cont<QString>(nullptr, [&events, name](std::function<void(QString)> k) {
            events.append(QStringLiteral("run ") + name);
            k(name);
        });
    };
    const QList<QVariantMap> objects{{{QStringLiteral("n"), QStringLiteral("a")}},
                                     {{QStringLiteral("n"), QStringLiteral("b")}}};
    const Cont<QList<QString>> all = mapM<Cont, QList>(make, objects);
    EXPECT_EQ(events, (QStringList{QStringLiteral("make a"), QStringLiteral("make b")}));
    QList<QString> names;
    all.runCont1([&names](QList<QString> v) { names = v; });
    EXPECT_EQ(names, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(events.mid(2), (QStringList{QStringLiteral("run b"), QStringLiteral("run a")}));
}

TEST(Cont, aSequenceStopsAtTheElementThatStops)
{
    QList<int> ran;
    const auto step = [&ran](int n) {
        return Cont<int>(nullptr, [&ran, n](std::function<void(int)> k) {
            ran.append(n);
            k(n);
        });
    };
    bool delivered = false;
    sequence<Cont, QList, int>(QList<Cont<int>>{step(1), Cont<int>::halted(), step(3)}).runCont1(
        [&delivered](QList<int>) { delivered = true; });
    EXPECT_FALSE(delivered);
    EXPECT_EQ(ran, QList<int>{3});
}
