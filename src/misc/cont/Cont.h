// Continuations: a Cont<T> describes a computation that, once run, delivers
// one value of type T to a callback, now or later (a signal, a timer, a reply
// from another thread). Steps are chained with pure and >>= and run with
// runCont1 or evalCont.
//
// A continuation may carry a guard object, held weakly. When the guard is
// gone by the time the value arrives, the chain stops there instead of
// calling into freed objects. A stopped chain is not silent: whoever ran it
// with a stop handler (runCont1(k, onStopped)) is told, so a caller waiting
// for an answer can answer with an error instead of waiting for ever.
//
// Nothing here takes a lock or starts a thread; each step runs on the thread
// that delivers the previous value.
#pragma once

#include "misc/cont/Unit.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace ContPrivate {
// Logs that a chain stops because its guard object has been destroyed.
void logGuardLost();
} // namespace ContPrivate

template <typename T>
class Cont
{
public:
    using value_type = T;
    using Callback = std::function<void(T)>;
    using StopHandler = std::function<void()>;

    // Where a running chain reports to: the value, or that it stopped without
    // one. The stop handler may be empty.
    struct Receiver {
        Callback value;
        StopHandler stopped;
    };
    using RunFunction = std::function<void(const Receiver&)>;

    // A continuation whose computation is called with a callback that it must
    // call once with the result. guard may be null.
    template <typename Computation,
              typename = std::enable_if_t<std::is_invocable_v<Computation&, Callback>>>
    Cont(QObject* guard, Computation computation)
        : Cont(guard, WithStop(), [computation](const Callback& k, const StopHandler&) mutable { computation(k); })
    {
    }

    struct WithStop {
    };
    // The same for computations that can see that their guard went away
    // without the value ever coming (a signal whose receiver died with the
    // guard): they call stop() instead of the callback, which stops the chain
    // as a late value would.
    template <typename Computation>
    Cont(QObject* guard, WithStop, Computation computation)
        : m_Run([computation, weakGuard = QPointer<QObject>(guard), hasGuard = guard != nullptr](
                    const Receiver& receiver) mutable {
            // Stop and value share one flag so a chain ends exactly once.
            auto done = std::make_shared<std::atomic<bool>>(false);
            const Callback guarded = [weakGuard, hasGuard, receiver, done](T value) {
                if (done->exchange(true))
                    return;
                if (hasGuard && weakGuard.isNull()) {
                    ContPrivate::logGuardLost();
                    if (receiver.stopped)
                        receiver.stopped();
                    return;
                }
                receiver.value(std::move(value));
            };
            const StopHandler stop = [receiver, done]() {
                if (done->exchange(true))
                    return;
                ContPrivate::logGuardLost();
                if (receiver.stopped)
                    receiver.stopped();
            };
            computation(guarded, stop);
        })
    {
    }

    // Delivers a default-built T at once, on every run: the neutral first
    // step of a chain.
    Cont()
        : m_Run([](const Receiver& receiver) { receiver.value(T()); })
    {
    }

    // A continuation given directly by its run function; carries no guard.
    static Cont fromRunFunction(RunFunction run) { return Cont(RunTag(), std::move(run)); }

    // Ends the chain at once without a value and without a warning: the
    // answer has already been given (an error reply), so whoever waits for
    // the chain may stop waiting.
    static Cont halted()
    {
        return fromRunFunction([](const Receiver& receiver) {
            if (receiver.stopped)
                receiver.stopped();
        });
    }

    void run(const Receiver& receiver) const
    {
        const RunFunction run = m_Run;
        run(receiver);
    }

    void runCont1(Callback k) const { run(Receiver{std::move(k), StopHandler()}); }

    // Runs the chain; onStopped is called instead of k when a guard stops it.
    void runCont1(Callback k, StopHandler onStopped) const { run(Receiver{std::move(k), std::move(onStopped)}); }

    // Runs the chain for its effects; the value is dropped.
    void evalCont() const
    {
        runCont1([](T) {});
    }

private:
    struct RunTag {
    };
    Cont(RunTag, RunFunction run)
        : m_Run(std::move(run))
    {
    }

    RunFunction m_Run;
};

template <template <typename> class M, typename T>
struct Monad;

template <typename T>
struct Monad<Cont, T> {
    // Delivers value at once, inside the run call.
    static Cont<T> pure(T value)
    {
        return Cont<T>::fromRunFunction(
            [value](const typename Cont<T>::Receiver& receiver) { receiver.value(value); });
    }

    // Runs m, hands its value to f and runs the continuation f returns. A
    // stop anywhere reaches the stop handler of whoever runs the result.
    template <typename A, typename F>
    static Cont<T> bind(const Cont<A>& m, F f)
    {
        return Cont<T>::fromRunFunction([m, f](const typename Cont<T>::Receiver& receiver) mutable {
            m.run(typename Cont<A>::Receiver{[f, receiver](A a) mutable { f(std::move(a)).run(receiver); }, receiver.stopped});
        });
    }
};

template <template <typename> class M, typename T>
M<T> pure(T value)
{
    return Monad<M, T>::pure(std::move(value));
}

template <typename A, typename F, typename R = std::invoke_result_t<F&, A>>
R operator>>=(const Cont<A>& m, F f)
{
    return Monad<Cont, typename R::value_type>::bind(m, std::move(f));
}

// Runs m, drops its value and goes on with g().
template <typename A, typename G, typename R = std::invoke_result_t<G&>>
R operator>>(const Cont<A>& m, G g)
{
    return m >>= [g](const A&) mutable { return g(); };
}

// Applies f to each element in order; with continuations as results this only
// builds them, nothing runs.
template <template <typename> class L, typename A, typename F, typename B = std::invoke_result_t<F&, const A&>>
L<B> fmap(F f, const L<A>& list)
{
    L<B> result;
    result.reserve(list.size());
    for (const A& a : list)
        result.append(f(a));
    return result;
}

// Runs the continuations one after another and delivers their values in list
// order. Each element wraps the accumulator so far, so the last element is
// started first; its value is appended after the earlier ones all the same.
template <template <typename> class M, template <typename> class L, typename T>
M<L<T>> sequence(const L<M<T>>& list)
{
    M<L<T>> accumulator = pure<M>(L<T>());
    for (const M<T>& c : list) {
        const M<L<T>> previous = accumulator;
        accumulator = c >>= [previous](T x) {
            return previous >>= [x](L<T> values) {
                values.append(x);
                return pure<M>(std::move(values));
            };
        };
    }
    return accumulator;
}

template <template <typename> class M, template <typename> class L, typename A, typename F>
auto mapM(F f, const L<A>& list)
{
    using T = typename std::invoke_result_t<F&, const A&>::value_type;
    return sequence<M, L, T>(fmap<L, A>(std::move(f), list));
}
