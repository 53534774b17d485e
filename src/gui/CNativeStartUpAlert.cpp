#include "gui/CNativeStartUpAlert.h"

#include "gui/CNativeAlertManager.h"
#include "gui/CScreenManager.h"

#include <QCoreApplication>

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

void CScreenManagerStartUpWebGui::openWebGui()
{
    if (CScreenManager* screens = CScreenManager::instance())
        QMetaObject::invokeMethod(screens, "onShowWebGui", Qt::QueuedConnection);
}

void CScreenManagerStartUpWebGui::showAlertMessage(const QString& title, const QString& text)
{
    if (CScreenManager* screens = CScreenManager::instance())
        QMetaObject::invokeMethod(screens, "onShowAlertMessage", Qt::QueuedConnection, Q_ARG(QString, title),
                                  Q_ARG(QString, text));
}

void CScreenManagerStartUpWebGui::endFailedStart(int exitCode)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [exitCode]() { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}
