// Waits for the completion notice of one event group (the events one
// CGenerateEvent queued) and hands it to a continuation, whether the notice
// comes before or after the continuation is run. It deletes itself after
// the callback has run; the answer that waits on it is its parent, so a
// waiter whose answer goes first (a client gone, the program quitting) goes
// with it. A group none of whose events has ended within the wait limit is
// reported as timed out, so that no client waits without end; a group whose
// events keep ending is waited for however long it takes.
#pragma once

#include "misc/cont/Cont.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>

class CGuiEventWaiter : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        QByteArray m_EventGroupGlobalID;
        // False when the system could not apply the group.
        bool m_Result = false;
        // The group had not finished when the wait limit was reached.
        bool m_TimedOut = false;
    };

    // How long a waiter waits for the next event of its group to end, in
    // milliseconds.
    static int s_WaitLimitMs;

    explicit CGuiEventWaiter(const QByteArray& eventGroupGlobalID);
    ~CGuiEventWaiter() override;

    // Delivers the group's outcome once it has finished; guarded by guard.
    Cont<Outcome> getCont(QObject* guard);

public slots:
    void onGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result);
    void onGuiEventProcessingFinished(const QByteArray& eventGroupGlobalID, quint32 eventID, bool result);

private:
    void doCallbackAndFinish();
    void onWaitLimitReached();

    std::function<void(Outcome)> m_Cont;
    QTimer m_WaitLimit;
    QByteArray m_EventGroupGlobalID;
    bool m_Finished = false;
    bool m_Result = false;
    bool m_TimedOut = false;
};
