// The one way the program's logic puts an alert to the user: requests from
// any thread wait in a queue and come on screen one at a time on the GUI
// thread; a notice equal to one waiting or shown is dropped; each answer
// goes once to the request's receiver and continuation.
#pragma once

#include <QObject>

#include "gui/CAlertRequest.h"
#include "gui/CDialogQueue.h"

class CNativeAlertManager : public QObject
{
    Q_OBJECT

public:
    // Made on the first call, in the application object's thread (the QML
    // set-up asks first); null once released.
    static CNativeAlertManager* instance();
    static bool exists();
    static bool isDestroyed();
    // The entry releases the manager before the application object: a
    // dialog still on screen is deleted and the waiting requests are
    // dropped unanswered.
    static void release();

    // Any thread; returns at once.
    void showAlert(const CAlertRequest& request);
    // A request with only these, given to the process's manager.
    static void showAlertRequest(const QString& title, const QString& text,
                                 CNativeButtonDialog::StandardButtons buttons,
                                 const CAlertRequest::Continuation& continuation);

signals:
    void alertDone(CAlertResponse response);

protected:
    // The process-wide holder makes the one the program uses.
    CNativeAlertManager();
    ~CNativeAlertManager() override;

private slots:
    void onShowAlert();

private:
    void onAlertDone(quint64 serial, const CAlertResponse& answer);

    CDialogQueue<CAlertRequest> m_Queue;
};

// The class the process-wide holder makes.
class CNativeAlertManagerSingleton : public CNativeAlertManager
{
    Q_OBJECT

public:
    CNativeAlertManagerSingleton() = default;
};
