// The login dialog's logic. This form keeps the controls a front end hands
// in and is driven through the calls a front end makes; the pages, their
// checks and the account flows grow here.
#pragma once

#include "app/KLLoginDialog.h"

#include <QList>
#include <QMap>

class CLoginDialogImpl : public CKernel
{
public:
    explicit CLoginDialogImpl(KLLoginDialog* dialog);
    ~CLoginDialogImpl();
    CLoginDialogImpl(const CLoginDialogImpl&) = delete;
    CLoginDialogImpl& operator=(const CLoginDialogImpl&) = delete;

    KLLoginDialog* dialog() const { return m_Dialog; }

    // Every identifier names a page or control the logic can work with.
    bool hasPanel(KLControlID id) const;
    // Takes ownership; a later control under the same identifier is the one
    // used, the earlier one is kept until the logic goes.
    void addControl(KLControlID id, KLControl* control);
    // The control last handed in under id, or null.
    KLControl* control(KLControlID id) const { return m_Controls.value(id, nullptr); }

    void init();
    void start();
    void refresh();
    void tick();
    void hidePanel();

    // How often the front end has driven the logic, for whoever checks the
    // front end's order of calls.
    int initCount() const { return m_InitCount; }
    int startCount() const { return m_StartCount; }
    int tickCount() const { return m_TickCount; }

private:
    KLLoginDialog* m_Dialog;
    QMap<int, KLControl*> m_Controls;
    QList<KLControl*> m_Owned;
    int m_InitCount = 0;
    int m_StartCount = 0;
    int m_TickCount = 0;
};
