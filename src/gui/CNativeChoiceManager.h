// The one way the program's logic offers the user a choice: requests from
// any thread wait in a queue, every one of them, and come on screen one at
// a time on the GUI thread; each answer goes once to the request's receiver.
#pragma once

#include <QObject>

#include "gui/CChoiceRequest.h"
#include "gui/CDialogQueue.h"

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

    CDialogQueue<CChoiceRequest> m_Queue;
};

// The class the process-wide holder makes.
class CNativeChoiceManagerSingleton : public CNativeChoiceManager
{
    Q_OBJECT

public:
    CNativeChoiceManagerSingleton() = default;
};
