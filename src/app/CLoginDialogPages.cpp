// Which page the login dialog shows and the buttons that lead from page to
// page. Until the pages come, the logic only counts how the front end drives
// it, and the buttons do nothing.
#include "app/CLoginDialogImpl.h"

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

void CLoginDialogImpl::hidePage(bool animated)
{
    Q_UNUSED(animated)
}

void CLoginDialogImpl::onEulaAccepted(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onTextChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRecovery(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onLostPassword(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onWebNewPass(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onWebLogin(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onWebRegistration(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegisterNow(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegistrationBack(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onNewPassBack(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRecoveryBack(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onWebLoginBack(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onPinContLogin(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onLoginProvider(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onLoginRetry(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegistrationRetry(KLControlImpl*, CLoginDialogImpl*) {}

