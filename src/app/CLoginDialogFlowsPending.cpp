// The registration, profile, new-password, activation, PIN, recovery and
// provider flows are not in this build yet: their buttons and fields do
// nothing, and what the login pages ask of them answers neutrally (names and
// fields pass, no page of theirs is shown).
#include "app/CLoginDialogImpl.h"

bool CLoginDialogImpl::checkUserName(const QString& name, CPhrase& phrase, CEditUserName*)
{
    Q_UNUSED(phrase)
    return !name.isEmpty();
}
bool CLoginDialogImpl::checkEmail(const QString&, CPhrase&) { return true; }
bool CLoginDialogImpl::checkFullName(const QString&, CPhrase&) { return true; }
void CLoginDialogImpl::highlightUserName(KLTextField*, const QString&, CEditUserName*) {}
void CLoginDialogImpl::highlightEmail(KLTextField*, const QString&) {}
void CLoginDialogImpl::highlightFullName(KLTextField*, const QString&) {}
void CLoginDialogImpl::highlightTemporaryPassword(KLTextField*, const QString&) {}
void CLoginDialogImpl::highlightPassword(KLTextField*, const QString&, KLTextField*, bool) {}
void CLoginDialogImpl::highlightPasswordVerify(KLTextField*, const QString&, KLTextField*) {}
void CLoginDialogImpl::highlightField(KLTextField*, const CPhrase&) {}
CLoginDialogImpl::ELoginPage CLoginDialogImpl::registerNow() { return m_CurrentPage; }
void CLoginDialogImpl::setUserProfilePage(bool, const CPhrase&) {}
CLoginDialogImpl::ELoginPage CLoginDialogImpl::checkProfile() { return m_CurrentPage; }
void CLoginDialogImpl::enableUserProfileButton() {}

void CLoginDialogImpl::setNewPasswordPage(bool) {}
bool CLoginDialogImpl::setupSuperPinUsage(const QString&) { return true; }
void CLoginDialogImpl::getTemporaryPassword() {}
CLoginDialogImpl::ELoginPage CLoginDialogImpl::setActivationPage(ELoginPage, bool) { return m_CurrentPage; }
CLoginDialogImpl::ELoginPage CLoginDialogImpl::checkActivation(bool, ELoginPage) { return m_CurrentPage; }
bool CLoginDialogImpl::providerNow(const QString&, bool) { return false; }

void CLoginDialogImpl::onRegistration(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onUserCont(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegNameChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegEmailChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegPasswordChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRegPasswordVerifyChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onNewPassNameChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onPasswordSentChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onNewPasswordChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onNewPasswordVerifyChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onUserNameChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onUserEmailChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onProfTextChanged(KLControlImpl*, CLoginDialogImpl*) {}

void CLoginDialogImpl::onNewPassGetTemp(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onNewPassLogin(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onActivationClicked(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onResendEmail(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onActivationBack(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onPinChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onRecoverySubmit(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onProvContLogin(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onProvContRegister(KLControlImpl*, CLoginDialogImpl*) {}
