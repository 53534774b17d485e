// The program's own presenter: each alert in a native alert dialog, each
// choice in a native choice, made, filled, connected and shown on the GUI
// thread. A dialog that cannot be shown ends as a cancel, so its manager
// still gets an answer.
#pragma once

#include "gui/ANativeDialogPresenter.h"

class CNativeDialogPresenter : public ANativeDialogPresenter
{
public:
    QObject* presentAlert(const CAlertRequest& request, AlertAnswer answer) override;
    QObject* presentChoice(const CChoiceRequest& request, ChoiceAnswer answer) override;
};

using CNativeDialogPresenterService = CInstalledService<ANativeDialogPresenter, CNativeDialogPresenter>;
