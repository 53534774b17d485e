// Waits for the completion notice of one event group (the events one
// CGenerateEvent queued) and hands it to a continuation, whether the notice
// comes before or after the continuation is run. It deletes itself after
// the callback has run.
#pragma once

#include "misc/cont/Cont.h"

#include <QByteArray>
#include <QObject>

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
    };

    explicit CGuiEventWaiter(const QByteArray& eventGroupGlobalID);
    ~CGuiEventWaiter() override;

    // Delivers the group's outcome once it has finished; guarded by guard.
    Cont<Outcome> getCont(QObject* guard);

public slots:
    void onGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result);

private:
    void doCallbackAndFinish();

    std::function<void(Outcome)> m_Cont;
    QByteArray m_EventGroupGlobalID;
    bool m_Finished = false;
    bool m_Result = false;
};
