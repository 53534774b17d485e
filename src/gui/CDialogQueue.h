// The queue steps the alert and the choice managers share: requests from any
// thread wait in turn; the first comes on screen on the manager's thread
// once the one before it is answered; each showing carries a number, so that
// a late or second answer is dropped; the request's receiver hears the
// answer through the manager's done signal once, and no later one.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>

template <class Request>
class CDialogQueue
{
public:
    // The request just answered, as the answer step hands it back.
    struct Answered
    {
        Request request;
        // Whether its receiver's member could be connected.
        bool memberConnected = false;
    };

    // What stands on screen goes with the manager; waiting requests go
    // unanswered.
    ~CDialogQueue() { delete m_CurrentDialog.data(); }

    // Any thread. The show step (a slot of the manager, named showSlot) is
    // posted when the request is the only one.
    void append(QObject* manager, const char* showSlot, const Request& request)
    {
        QMutexLocker lock(&m_Mutex);
        appendLocked(manager, showSlot, request);
    }

    // As append(), but a request equal to one waiting or shown is dropped.
    void appendUnlessQueued(QObject* manager, const char* showSlot, const Request& request)
    {
        QMutexLocker lock(&m_Mutex);
        for (const Request& queued : qAsConst(m_Queue)) {
            if (queued == request)
                return;
        }
        appendLocked(manager, showSlot, request);
    }

    // The show step, on the manager's thread: the first request comes on
    // screen unless one is there already. Its receiver's member is connected
    // to the manager's doneSignal; prepare(Request&) may set up more on the
    // request kept in the queue. present(request, serial) shows it and
    // returns what stands on screen, owned here from then on; when it
    // returns null, cancel(serial) is posted, so that the asker hears of it
    // and the requests behind it still come. The lock is not held while
    // present runs, so that nothing it runs can deadlock on it.
    template <class Prepare, class Present, class Cancel>
    void showFirst(QObject* manager, const char* doneSignal, Prepare prepare, Present present, Cancel cancel)
    {
        QMutexLocker lock(&m_Mutex);
        if (m_Queue.isEmpty() || m_ShownSerial != 0)
            return;
        delete m_CurrentDialog.data();
        Request& shown = m_Queue.first();
        const quint64 serial = ++m_LastSerial;
        m_ShownSerial = serial;
        m_MemberConnected = false;
        if (shown.receiver() && !shown.member().isEmpty()) {
            // A member naming no slot fails here with the toolkit's warning;
            // the request is shown all the same.
            m_MemberConnected = bool(QObject::connect(manager, doneSignal, shown.receiver().data(),
                                                      shown.member().constData(), Qt::QueuedConnection));
        }
        prepare(shown);
        const Request request = shown;
        lock.unlock();

        QObject* dialog = present(request, serial);
        if (!dialog) {
            QMetaObject::invokeMethod(manager, [cancel, serial] { cancel(serial); }, Qt::QueuedConnection);
            return;
        }
        lock.relock();
        if (m_ShownSerial == serial)
            m_CurrentDialog = dialog;
        else
            dialog->deleteLater();
    }

    // The answer step: false for an answer to no showing in course.
    // Otherwise what stood on screen goes, the request leaves the queue into
    // answered and the next one's show step is posted.
    bool takeAnswered(QObject* manager, const char* showSlot, quint64 serial, Answered& answered)
    {
        QMutexLocker lock(&m_Mutex);
        if (serial != m_ShownSerial || m_Queue.isEmpty())
            return false;
        m_ShownSerial = 0;
        answered.memberConnected = m_MemberConnected;
        if (m_CurrentDialog)
            m_CurrentDialog->deleteLater();
        m_CurrentDialog.clear();
        answered.request = m_Queue.takeFirst();
        if (!m_Queue.isEmpty())
            QMetaObject::invokeMethod(manager, showSlot, Qt::QueuedConnection);
        return true;
    }

    // After the done signal: later answers no longer reach the request's
    // receiver. The calls already posted stay.
    static void disconnectMember(QObject* manager, const char* doneSignal, const Answered& answered)
    {
        if (answered.memberConnected && answered.request.receiver())
            QObject::disconnect(manager, doneSignal, answered.request.receiver().data(),
                                answered.request.member().constData());
    }

private:
    void appendLocked(QObject* manager, const char* showSlot, const Request& request)
    {
        m_Queue.append(request);
        if (m_Queue.size() == 1)
            QMetaObject::invokeMethod(manager, showSlot, Qt::QueuedConnection);
    }

    // The first request is the one on screen while one is shown.
    QList<Request> m_Queue;
    // What stands on screen for the first request.
    QPointer<QObject> m_CurrentDialog;
    // Which showing an answer belongs to; 0 while none is shown.
    quint64 m_ShownSerial = 0;
    quint64 m_LastSerial = 0;
    // Whether the shown request's member could be connected.
    bool m_MemberConnected = false;
    // Guards all of the above.
    QMutex m_Mutex;
};
