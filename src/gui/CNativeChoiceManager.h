// The one way the program's logic offers the user a choice: requests from
// any thread wait in a queue, every one of them, and come on screen one at
// a time on the GUI thread; each answer goes once to the request's receiver.
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include "gui/CChoiceRequest.h"

class CNativeChoiceManager : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, in the application object's thread (the QML
    // set-up asks first); null once released.
    static CNativeChoiceManager* instance();
    static bool exists();
    static bool isDestroyed();
    // The entry releases the manager before the application object: a
    // choice still on screen is deleted and the waiting requests are
    // dropped unanswered.
    static void release();

    // Any thread; returns at once. Equal requests are all shown.
    void showChoice(const CChoiceRequest& request);

signals:
    void choiceDone(CChoiceResponse response);

protected:
    // The process-wide holder makes the one the program uses.
    CNativeChoiceManager();
    ~CNativeChoiceManager() override;

private slots:
    void onShowChoice();

private:
    void onChoiceDone(quint64 serial, const CChoiceResponse& answer);

    // The first request is the one on screen while one is shown.
    QList<CChoiceRequest> m_Queue;
    // What stands on screen for the first request, owned here.
    QPointer<QObject> m_CurrentDialog;
    // Which showing an answer belongs to; 0 while none is shown.
    quint64 m_ShownSerial = 0;
    quint64 m_LastSerial = 0;
    // Whether the shown request's member could be connected.
    bool m_MemberConnected = false;
    // Guards all of the above. Not held while the choice is made, so that
    // nothing it runs can deadlock on it.
    QMutex m_Mutex;
};

// The class the process-wide holder makes.
class CNativeChoiceManagerSingleton : public CNativeChoiceManager
{
    Q_OBJECT

public:
    CNativeChoiceManagerSingleton() = default;
};
