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

// What the start-up asks of the screens in web-GUI mode: the browser at the
// web GUI once the local server listens, and a message box for a failed
// start. The window's library provides it (queued to its screen manager);
// without it the console line and the log are all there is.
class AStartUpWebGui
{
public:
    virtual ~AStartUpWebGui() = default;
    // Any thread; all return at once.
    virtual void openWebGui() = 0;
    virtual void showAlertMessage(const QString& title, const QString& text) = 0;
    // Ends the program's event loop with the exit code: a start that failed
    // has nobody to dismiss a box in web-GUI mode. Without the window's
    // library (in-process tests) nothing ends.
    virtual void endFailedStart(int exitCode) = 0;
};

class CNoStartUpWebGui : public AStartUpWebGui
{
public:
    void openWebGui() override {}
    void showAlertMessage(const QString&, const QString&) override {}
    void endFailedStart(int) override {}
};

using CStartUpWebGuiService = CInstalledService<AStartUpWebGui, CNoStartUpWebGui>;
