// The one way the program's logic puts an alert to the user: requests from
// any thread wait in a queue and come on screen one at a time on the GUI
// thread; a notice equal to one waiting or shown is dropped; each answer
// goes once to the request's receiver and continuation.
#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include "gui/CAlertRequest.h"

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

    // The first request is the one on screen while one is shown.
    QList<CAlertRequest> m_Queue;
    // What stands on screen for the first request, owned here.
    QPointer<QObject> m_CurrentDialog;
    // Which showing an answer belongs to; 0 while none is shown.
    quint64 m_ShownSerial = 0;
    quint64 m_LastSerial = 0;
    // Whether the shown request's member could be connected.
    bool m_MemberConnected = false;
    // Guards all of the above. Not held while the dialog is made, so that
    // nothing it runs can deadlock on it.
    QMutex m_Mutex;
};

// The class the process-wide holder makes.
class CNativeAlertManagerSingleton : public CNativeAlertManager
{
    Q_OBJECT

public:
    CNativeAlertManagerSingleton() = default;
};
