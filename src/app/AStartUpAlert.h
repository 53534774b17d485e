// How the start-up object puts its failure before the user of the QML
// window: the window's library provides it, the start-up only asks. Without
// a window there is nobody to show it to, and the failure stays in the log.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "misc/CInstalledService.h"

class AStartUpAlert
{
public:
    virtual ~AStartUpAlert() = default;
    // Any thread. Shows title and text with an OK button; once the user has
    // dismissed it, member (as SLOT() writes it) of receiver runs, if the
    // receiver still lives.
    virtual void showAlert(const QPointer<QObject>& receiver, const QByteArray& member, const QString& title,
                           const QString& text) = 0;
};

class CNoStartUpAlert : public AStartUpAlert
{
public:
    void showAlert(const QPointer<QObject>&, const QByteArray&, const QString&, const QString&) override {}
};

using CStartUpAlertService = CInstalledService<AStartUpAlert, CNoStartUpAlert>;
