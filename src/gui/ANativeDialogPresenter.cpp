#include "gui/ANativeDialogPresenter.h"

#include "kernel/CGlobal.h"

void CNoNativeDialogPresenter::warnOnce(const QString& title)
{
    if (m_Warned.testAndSetRelaxed(0, 1))
        KL_WARNING << "No dialogs can be shown; not shown:" << title;
}

QObject* CNoNativeDialogPresenter::presentAlert(const CAlertRequest& request, AlertAnswer)
{
    warnOnce(request.title());
    return nullptr;
}

QObject* CNoNativeDialogPresenter::presentChoice(const CChoiceRequest& request, ChoiceAnswer)
{
    warnOnce(request.title());
    return nullptr;
}
