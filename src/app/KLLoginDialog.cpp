#include "app/KLLoginDialog.h"

#include "app/CLoginDialogImpl.h"

KLControl::~KLControl()
{
    delete m_Impl;
}

void KLButton::buttonPressed()
{
    if (m_Impl)
        m_Impl->buttonPressed();
}

void KLTextField::textChanged()
{
    if (m_Impl)
        m_Impl->textChanged();
}

void KLTextField::textComplete()
{
    if (m_Impl)
        m_Impl->textComplete();
}

void KLSelector::itemSelected()
{
    if (m_Impl)
        m_Impl->itemSelected();
}

void KLBrowser::pageLoading()
{
    if (m_Impl)
        m_Impl->pageLoading();
}

void KLBrowser::pageLoaded()
{
    if (m_Impl)
        m_Impl->pageLoaded();
}

void KLLoginControImpl::buttonPressed()
{
    call(m_First);
    if (m_Dialog)
        m_Dialog->pressHandled();
}

KLLoginDialog::KLLoginDialog() : m_Impl(new CLoginDialogImpl(this)) {}

KLLoginDialog::~KLLoginDialog()
{
    delete m_Impl;
}

bool KLLoginDialog::hasPanel(KLControlID id)
{
    return m_Impl && m_Impl->hasPanel(id);
}

void KLLoginDialog::addControl(KLControlID id, KLControl* control)
{
    if (m_Impl)
        m_Impl->addControl(id, control);
}

void KLLoginDialog::init()
{
    if (m_Impl)
        m_Impl->init();
}

void KLLoginDialog::start()
{
    if (m_Impl)
        m_Impl->start();
}

void KLLoginDialog::refresh()
{
    if (m_Impl)
        m_Impl->refresh();
}

void KLLoginDialog::tick()
{
    if (m_Impl)
        m_Impl->tick();
}

bool KLLoginDialog::hasProfilePanel()
{
    return true;
}

void KLLoginDialog::hidePanel()
{
    if (m_Impl)
        m_Impl->hidePanel();
}
