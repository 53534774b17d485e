// The start-up's failure as an alert of the alert manager.
#pragma once

#include "app/AStartUpAlert.h"

class CNativeStartUpAlert : public AStartUpAlert
{
public:
    void showAlert(const QPointer<QObject>& receiver, const QByteArray& member, const QString& title,
                   const QString& text) override;
};
