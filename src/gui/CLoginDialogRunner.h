// The start-up's login dialog in the QML window: one CLoginDialog at a time,
// a child of the start-up object on KERN.
#pragma once

#include "app/ALoginDialogRunner.h"
#include "gui/CLoginDialog.h"

#include <QPointer>

class CLoginDialogRunner : public ALoginDialogRunner
{
public:
    void runLoginDialog(QObject* startUp) override;
    void disconnectLoginDialog(QObject* startUp) override;
    void runLoginDialogAgain(QObject* startUp) override;
    void stopLoginDialogTimer() override;

    // The current dialog, null before the first run or once its start-up
    // object went.
    CLoginDialog* dialog() const { return m_Dialog.data(); }

private:
    // Read and written on KERN only.
    QPointer<CLoginDialog> m_Dialog;
};
