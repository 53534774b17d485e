#include "app/CLoginDialogImpl.h"

CLoginDialogImpl::CLoginDialogImpl(KLLoginDialog* dialog) : m_Dialog(dialog) {}

CLoginDialogImpl::~CLoginDialogImpl()
{
    // Controls before panels would not matter: none reaches another when it
    // goes.
    qDeleteAll(m_Owned);
}

bool CLoginDialogImpl::hasPanel(KLControlID id) const
{
    Q_UNUSED(id)
    return true;
}

void CLoginDialogImpl::addControl(KLControlID id, KLControl* control)
{
    if (!control)
        return;
    if (!m_Owned.contains(control))
        m_Owned.append(control);
    m_Controls.insert(id, control);
}

void CLoginDialogImpl::init()
{
    ++m_InitCount;
}

void CLoginDialogImpl::start()
{
    ++m_StartCount;
}

void CLoginDialogImpl::refresh() {}

void CLoginDialogImpl::tick()
{
    ++m_TickCount;
}

void CLoginDialogImpl::hidePanel() {}
