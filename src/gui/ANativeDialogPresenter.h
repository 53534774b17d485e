// What puts a queued alert or choice on screen for its manager. The native
// dialogs are the program's; tests install one that records and answers.
#pragma once

#include <QAtomicInt>
#include <QObject>

#include <functional>

#include "gui/CAlertRequest.h"
#include "gui/CChoiceRequest.h"
#include "misc/CInstalledService.h"

// Called on the GUI thread. A presenter that shows the request returns the
// object that stands for it on screen, which the manager then owns: deleted
// once answered, or at once when the manager goes first. It calls answer
// once, on the GUI thread, when the user has answered. Null means nothing
// could be shown and answer will not be called.
class ANativeDialogPresenter
{
public:
    using AlertAnswer = std::function<void(const CAlertResponse&)>;
    using ChoiceAnswer = std::function<void(const CChoiceResponse&)>;

    virtual ~ANativeDialogPresenter() = default;
    virtual QObject* presentAlert(const CAlertRequest& request, AlertAnswer answer) = 0;
    virtual QObject* presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) = 0;
};

// Shows nothing and says so once, for a program that has no window.
class CNoNativeDialogPresenter : public ANativeDialogPresenter
{
public:
    QObject* presentAlert(const CAlertRequest& request, AlertAnswer answer) override;
    QObject* presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) override;

private:
    void warnOnce(const QString& title);
    QAtomicInt m_Warned = 0;
};
