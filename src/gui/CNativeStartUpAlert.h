// The start-up's failure as an alert of the alert manager.
#pragma once

#include "app/AStartUpAlert.h"

class CNativeStartUpAlert : public AStartUpAlert
{
public:
    void showAlert(const QPointer<QObject>& receiver, const QByteArray& member, const QString& title,
                   const QString& text) override;
};

// The web-GUI start's asks, queued to the screen manager on the main thread.
class CScreenManagerStartUpWebGui : public AStartUpWebGui
{
public:
    void openWebGui() override;
    void showAlertMessage(const QString& title, const QString& text) override;
    void endFailedStart(int exitCode) override;
};
