// How the start-up object runs the login dialog of the QML window: the
// window's library provides the dialog, the start-up only asks. Without a
// window (web-GUI mode, tests of the engine) nothing runs and the calls do
// nothing. Every call comes on the start-up object's thread (KERN), where the
// dialog lives as a child of the start-up object.
#pragma once

#include "misc/CInstalledService.h"

class QObject;

class ALoginDialogRunner
{
public:
    virtual ~ALoginDialogRunner() = default;
    // A new dialog, the previous one deleted; its loginFinished() reaches
    // startUp's slot onLoginFinished() queued; then it runs.
    virtual void runLoginDialog(QObject* startUp) = 0;
    // startUp no longer hears the dialog's loginFinished().
    virtual void disconnectLoginDialog(QObject* startUp) = 0;
    // The dialog runs again (made first, as startUp's child, when there is
    // none), unless it still runs.
    virtual void runLoginDialogAgain(QObject* startUp) = 0;
    // The dialog's timer stops, if there is a dialog.
    virtual void stopLoginDialogTimer() = 0;
};

class CNoLoginDialogRunner : public ALoginDialogRunner
{
public:
    void runLoginDialog(QObject*) override {}
    void disconnectLoginDialog(QObject*) override {}
    void runLoginDialogAgain(QObject*) override {}
    void stopLoginDialogTimer() override {}
};

using CLoginDialogRunnerService = CInstalledService<ALoginDialogRunner, CNoLoginDialogRunner>;
