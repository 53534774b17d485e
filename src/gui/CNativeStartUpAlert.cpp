#include "gui/CNativeStartUpAlert.h"

#include "gui/CNativeAlertManager.h"

void CNativeStartUpAlert::showAlert(const QPointer<QObject>& receiver, const QByteArray& member,
                                    const QString& title, const QString& text)
{
    CAlertRequest request;
    request.setReceiver(receiver);
    request.setMember(member);
    request.setTitle(title);
    request.setText(text);
    request.setButtons(CNativeButtonDialog::Ok);
    if (CNativeAlertManager* manager = CNativeAlertManager::instance())
        manager->showAlert(request);
}
