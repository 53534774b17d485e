// The one bound on what all long-lived streams of the program hold unsent for
// their clients together (CHttpLimits::m_MaxStreamBacklogTotal), beside each
// stream's own bound. A stream enters with the function that drops it and
// reports what it holds whenever that changes (after a write, after its
// client took some); whoever has just written a batch to many streams calls
// enforce(), which drops the streams holding most first until the rest fit.
// Each drop is logged once, with the stream's name.
//
// Every stream lives on one thread, the serving thread of the local server:
// streams enter, report, leave and are dropped there, and enforce() runs
// there, so a stream is never touched while another thread deletes it. The
// first stream to enter a budget without streams names that thread; calls
// from any other thread while streams are held are a fault (asserted) and
// change nothing. The mutex only guards the figures that others (tests,
// benchmarks) read from their own threads.
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

class QThread;

class CHttpStreamBudget
{
public:
    using Drop = std::function<void()>;

    static CHttpStreamBudget& instance();

    qint64 limit() const;
    // For tests and benchmarks; the program keeps the default.
    void setLimit(qint64 limit);

    // Enters a stream, named for the log (its client's address), held until
    // it leaves or is dropped. drop must end the stream; the stream leaves by
    // itself afterwards or is forgotten here at once.
    void add(QObject* stream, const QString& name, const Drop& drop);
    void remove(QObject* stream);
    void report(QObject* stream, qint64 held);
    // What the streams hold together, as last reported.
    qint64 total() const;
    int streamCount() const;
    // Drops the streams that hold most until the others together hold no
    // more than the limit; the number dropped.
    int enforce();

private:
    CHttpStreamBudget();

    struct CStream
    {
        QString m_Name;
        Drop m_Drop;
        qint64 m_Held = 0;
    };

    // Whether the calling thread is the streams' thread (noting it when no
    // stream is held); asserted where it is not.
    bool onStreamThread();

    mutable QMutex m_Mutex;
    QHash<QObject*, CStream> m_Streams;
    // The thread all held streams live on; null while none is held.
    QThread* m_Thread = nullptr;
    qint64 m_Total = 0;
    qint64 m_Limit;
};
