// The road to a login: the pre-login, the login with name and password, the
// login through the service's pages and the picker of stored accounts. Until
// it comes, only the list of users of an address follows a choice.
#include "app/CLoginDialogImpl.h"

void CLoginDialogImpl::onLogin(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onPickUserButtonClicked(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onUserPickerChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->m_LoginUserName.comboBoxChanged();
    dialog->m_SetPwdUserName.copy(&dialog->m_LoginUserName);
}
void CLoginDialogImpl::onLoginNameChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onLoginPasswordChanged(KLControlImpl*, CLoginDialogImpl*) {}
void CLoginDialogImpl::onBrowserLoaded(KLControlImpl*, CLoginDialogImpl*) {}
