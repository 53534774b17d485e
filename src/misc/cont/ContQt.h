// Continuations meeting Qt: waiting for a chain in a local event loop, and
// steps that complete when a QObject emits a signal.
#pragma once

#include "misc/cont/COptional.h"
#include "misc/cont/Cont.h"

#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <memory>

namespace ContPrivate {

// What a waiting evalWithEventLoop shares with the chain's callbacks, which
// may come from another thread, or late, after the wait has ended.
template <typename T>
struct SLoopWait {
    QMutex mutex;
    QEventLoop* loop = nullptr;
    bool finished = false;
    COptional<T> result;

    void finish(COptional<T> value)
    {
        QMutexLocker locker(&mutex);
        if (finished)
            return;
        finished = true;
        result = std::move(value);
        // Queued, so that a delivery before exec() or from another thread
        // still ends the loop; a quit sent to a loop that is gone is dropped
        // with it.
        if (loop)
            QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    }
};

} // namespace ContPrivate

// Runs c and waits for it in a local event loop, processing all events of
// this thread meanwhile. Gives the value, or nothing when the chain stopped
// because a guard object went away (or the thread's loops were told to quit).
// A chain that delivers at once returns without entering the loop.
template <typename T>
COptional<T> tryEvalWithEventLoop(const Cont<T>& c)
{
    auto wait = std::make_shared<ContPrivate::SLoopWait<T>>();
    QEventLoop loop;
    {
        QMutexLocker locker(&wait->mutex);
        wait->loop = &loop;
    }
    c.runCont1([wait](T value) { wait->finish(COptional<T>(std::move(value))); },
               [wait]() { wait->finish(COptional<T>()); });
    {
        QMutexLocker locker(&wait->mutex);
        if (wait->finished) {
            wait->loop = nullptr;
            return wait->result;
        }
    }
    loop.exec();
    QMutexLocker locker(&wait->mutex);
    wait->loop = nullptr;
    wait->finished = true; // a value arriving after this is not taken
    return wait->result;
}

// The same, giving the default value (false, an invalid QVariant, ...) when
// the chain stopped without a value.
template <typename T>
T evalWithEventLoop(const Cont<T>& c)
{
    return tryEvalWithEventLoop(c).value();
}

namespace ContPrivate {

// A continuation that completes with the next emission of signal, caught by a
// context object of this thread (a child of the guard, if any, else of a
// sender of this thread). Only the first emission counts: the context object
// is deleted with it, and the connection with it. A wait that ends without the
// signal (its loop told to quit, as at a program's stop) leaves the context to
// its parent: a parentless one would outlive the sender for good. The starter
// runs after connecting, so an emission during it is caught. When the guard
// dies first, the context dies with it and the chain stops instead of waiting
// for ever.
template <typename T, typename Sender, typename Signal, typename Starter, typename Deliver>
Cont<T> waitForSignal(Sender* sender, Signal signal, Starter starter, QObject* guard, Deliver deliver)
{
    using Callback = typename Cont<T>::Callback;
    using StopHandler = typename Cont<T>::StopHandler;
    QPointer<QObject> weakGuard(guard);
    return Cont<T>(guard, typename Cont<T>::WithStop(),
                   [sender, signal, starter, weakGuard, hasGuard = guard != nullptr, deliver](
                       const Callback& k, const StopHandler& stop) mutable {
                       if (hasGuard && weakGuard.isNull()) {
                           stop();
                           return;
                       }
                       QObject* parent = weakGuard.data();
                       if (!hasGuard && sender->thread() == QThread::currentThread())
                           parent = sender;
                       QObject* context = new QObject(parent);
                       auto fired = std::make_shared<bool>(false);
                       QObject::connect(sender, signal, context, deliver(context, k, fired));
                       if (hasGuard) {
                           QObject::connect(context, &QObject::destroyed, [fired, stop]() {
                               if (!*fired)
                                   stop();
                           });
                       }
                       starter();
                   });
}

} // namespace ContPrivate

template <typename Sender, typename Signal, typename Starter>
Cont<Unit> waitForQObjectSignal0c(Sender* sender, Signal signal, Starter starter, QObject* guard)
{
    return ContPrivate::waitForSignal<Unit>(
        sender, signal, std::move(starter), guard,
        [](QObject* context, const std::function<void(Unit)>& k, const std::shared_ptr<bool>& fired) {
            return [context, k, fired]() {
                *fired = true;
                delete context;
                k(Unit());
            };
        });
}

template <typename T, typename Sender, typename Signal, typename Starter>
Cont<T> waitForQObjectSignal1c(Sender* sender, Signal signal, Starter starter, QObject* guard)
{
    return ContPrivate::waitForSignal<T>(
        sender, signal, std::move(starter), guard,
        [](QObject* context, const std::function<void(T)>& k, const std::shared_ptr<bool>& fired) {
            return [context, k, fired](T value) {
                *fired = true;
                delete context;
                k(std::move(value));
            };
        });
}
