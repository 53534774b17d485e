// Which controls of a page are shown and usable, where the keyboard goes,
// which fields are filled once from an account's defaults, and which ways
// out of a page (switch, retry, back, register) the user is offered.
#include "app/CLoginDialogImpl.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

namespace {

template <class T>
void enablingShow(T* control, bool visible)
{
    if (control)
        control->setVisible(visible);
}

template <class T>
void enablingEnable(T* control, bool enabled)
{
    if (control)
        control->setEnabled(enabled);
}

void enablingFocus(KLControl* control)
{
    if (auto* field = dynamic_cast<KLTextField*>(control))
        field->selectAllAndSetFocus();
    else if (auto* selector = dynamic_cast<KLSelector*>(control))
        selector->setFocus();
    else if (auto* button = dynamic_cast<KLButton*>(control))
        button->setFocus();
}

void enablingText(KLTextField* field, const QString& text)
{
    if (field)
        field->setText(text.toUtf8().constData());
}

void enablingPhrase(KLButton* button, int phrase)
{
    if (!button)
        return;
    KLPhrase text;
    text.phraseID = static_cast<KLPhraseID>(phrase);
    button->setPhrase(text);
}

void enablingDefault(KLButton* button, bool isDefault)
{
    if (button)
        button->setDefault(isDefault);
}

int enablingStatus()
{
    CRegServer* server = CKernel::sRegServer();
    return server ? server->getRegistrationStatus() : 0;
}

// Password wrong, super PIN locked or a once-off step: the account is
// fixed, only its password (or PIN) is asked for.
bool enablingAccountFixed()
{
    CRegServer* server = CKernel::sRegServer();
    return server && server->hasRegistrationStatus(CRegServer::S_PasswordWrong, CRegServer::S_SuperPinLocked,
                                                    CRegServer::S_OnceOffLogin);
}

bool enablingPinProtection()
{
    CSettings* settings = CKernel::sSettings();
    return settings && settings->usingPinProtection();
}

// The retry buttons: while the pre-login has not been done for a device
// that has no registration yet.
bool enablingRetryShown()
{
    CRegServer* server = CKernel::sRegServer();
    if (!server || server->getPreLoginDone())
        return false;
    return server->getRegistrationID() == 0 || server->getRegistrationStatus() == CRegServer::S_NotRegistered;
}

} // namespace

CLoginMessages* CLoginDialogImpl::enableDialog(bool enable, bool enableLower, bool temporaryPassword,
                                               KLControl* focus, bool lowlight)
{
    const bool web = isCurrentWebPage();
    switch (m_CurrentPage) {
    case LP_NONE:
    case LP_PROVIDER:
        enableProvider(enable, enableLower, lowlight);
        return &m_ProvMessages;
    case LP_ENTER_PIN:
        enabledEnterPin(enable, enableLower, lowlight);
        return &m_PinMessages;
    case LP_LOGIN:
        enableLogin(enable, enableLower, focus, lowlight);
        return web ? &m_WebLoginMessages : &m_LoginMessages;
    case LP_REGISTRATION:
        enableRegistration(enable, enableLower, dynamic_cast<KLTextField*>(focus), lowlight);
        return web ? &m_WebRegMessages : &m_RegMessages;
    case LP_ACTIVATION:
        enableActivation(enable, enableLower, m_ActivationPage);
        return &m_ActMessages;
    case LP_NEW_PASSWORD:
        enableNewPassword(enable, enableLower, temporaryPassword, focus, lowlight);
        return web ? &m_WebSetPwdMessages : &m_SetPwdMessages;
    case LP_RECOVERY:
        enabledRecovery(enable, enableLower, lowlight);
        return &m_RecoveryMessages;
    case LP_USER_PROFILE:
        return &m_ProfMessages;
    case LP_EULA:
    default:
        return nullptr;
    }
}

void CLoginDialogImpl::enableLogin(bool enable, bool enableLower, KLControl* focus, bool lowlight)
{
    if (isCurrentWebPage()) {
        enablingEnable(m_WebLoginBrowser, enable);
        enableLoginLowerPanel(enableLower);
        return;
    }
    if (m_LoginDefaults.m_FillPending) {
        m_LoginDefaults.m_FillPending = false;
        // A name a person typed while the pre-login ran stays, with its
        // password: only a stored name other than the one shown replaces
        // it (and then the password typed for the other name goes).
        const QString shown = m_LoginUserName.getEditField() ? m_LoginUserName.getUserName() : QString();
        const QString stored = m_LoginDefaults.m_LoginName;
        if (stored.isEmpty() ? shown.isEmpty() : shown != stored) {
            m_LoginUserName.setUserName(stored);
            enablingText(m_LoginPassword, QString());
        }
    }
    m_LoginUserName.setEnabled(enable);
    enablingEnable(m_LoginPassword, enable);
    enablingEnable(m_LoginLogin, enable);
    CSettings* settings = sSettings();
    const bool lostPassword = settings && (settings->getSettingAsInt(CSetting::EnableLostPassword) != 0 ||
                                           settings->getSettingAsInt(CSetting::EnableWebLostPassword) != 0 ||
                                           settings->getSettingAsBool(CSetting::EnableBrowserLostPassword));
    enablingShow(m_LoginSetNewPwd, lostPassword);
    enablingEnable(m_LoginSetNewPwd, enable);
    if (lowlight) {
        lowlightField(m_LoginUserName.getEditField());
        lowlightField(m_LoginPassword);
    }
    if (enable) {
        if (enablingAccountFixed()) {
            m_LoginUserName.setEnabled(false);
            CRegServer* server = sRegServer();
            if (server && server->isUseAuthService()) {
                enablingEnable(m_LoginLogin, false);
                enablingEnable(m_LoginSetNewPwd, false);
            } else {
                focus = m_LoginPassword;
            }
        }
        enablingFocus(focus ? focus : m_LoginLogin);
    }
    enablingDefault(m_LoginLogin, false);
    enableLoginLowerPanel(enableLower);
}

void CLoginDialogImpl::enableLoginLowerPanel(bool enable)
{
    const bool web = isCurrentWebPage();
    KLButton* switchButton = web ? m_WebLoginSwitch : m_LoginSwitch;
    KLButton* retry = web ? m_WebLoginRetry : m_LoginRetry;
    KLButton* back = web ? m_WebLoginBack : m_LoginBack;
    KLButton* registerButton = web ? m_WebLoginRegister : m_LoginRegister;
    const int status = enablingStatus();

    enablingShow(switchButton, loginEnabled() != 0 && webLoginEnabled() != 0);
    enablingShow(retry, enablingRetryShown());
    bool backShown = false;
    switch (status) {
    case CRegServer::S_SuperPinLocked:
        backShown = enablingPinProtection();
        break;
    case CRegServer::S_OnceOffLogin: {
        CRegServer* server = sRegServer();
        const bool pinStep = server && server->getOnceOffLogin().testFlag(CRegServer::OOL_ScreenLocked);
        backShown = pinStep ? enablingPinProtection() : true;
        break;
    }
    case CRegServer::S_PasswordWrong:
        backShown = false;
        break;
    default:
        backShown = providerEnabled();
        break;
    }
    enablingShow(back, backShown);
    enablingPhrase(back, 153);  // "<< Back"
    enablingShow(m_WebLoginRecovery, status == CRegServer::S_SuperPinLocked);
    CSettings* settings = sSettings();
    enablingShow(registerButton, registrationEnabled() || webRegistrationEnabled() != 0 ||
                                     (settings && settings->getSettingAsBool(CSetting::EnableBrowserRegistration)));
    enablingEnable(registerButton, enable && !enablingAccountFixed());
    enablingEnable(switchButton, enable);
    enablingEnable(retry, enable);
    enablingEnable(back, enable);
    if (web)
        enablingEnable(m_WebLoginRecovery, enable);
}

void CLoginDialogImpl::enableRegistration(bool enable, bool enableLower, KLTextField* focus, bool lowlight)
{
    if (isCurrentWebPage()) {
        enablingEnable(m_WebLoginBrowser, enable);
        enableRegistrationLowerPanel(enableLower);
        return;
    }
    if (m_RegistrationDefaults.m_FillPending) {
        m_RegistrationDefaults.m_FillPending = false;
        enablingText(m_RegUserName, m_RegistrationDefaults.m_LoginName);
        enablingText(m_RegEmail, m_RegistrationDefaults.m_Email);
        enablingText(m_RegPassword, QString());
        enablingText(m_RegConfirmPassword, QString());
    }
    for (KLTextField* field : {m_RegUserName, m_RegEmail, m_RegPassword, m_RegConfirmPassword}) {
        enablingEnable(field, enable);
        if (lowlight)
            lowlightField(field);
    }
    enablingEnable(m_RegRegister, enable);
    if (enable) {
        enablingFocus(focus ? static_cast<KLControl*>(focus) : m_RegRegister);
        enablingDefault(m_RegRegister, false);
    }
    enableRegistrationLowerPanel(enableLower);
}

void CLoginDialogImpl::enableRegistrationLowerPanel(bool enable)
{
    const bool web = isCurrentWebPage();
    KLButton* switchButton = web ? m_WebRegSwitch : m_RegSwitch;
    KLButton* retry = web ? m_WebRegRetry : m_RegRetry;
    KLButton* back = web ? m_WebLoginBack : m_RegLogin;
    enablingShow(switchButton, registrationEnabled() && webRegistrationEnabled() != 0);
    enablingShow(retry, enablingRetryShown());
    enablingShow(back, true);
    // "<< Back" to the provider page it came from, else "<< Login".
    enablingPhrase(back, m_BackPage == LP_PROVIDER && providerEnabled() ? 153 : 38);
    enablingEnable(switchButton, enable);
    enablingEnable(retry, enable);
    enablingEnable(back, enable);
}

void CLoginDialogImpl::enableNewPassword(bool enable, bool enableLower, bool temporaryPassword, KLControl* focus,
                                         bool lowlight)
{
    if (isCurrentWebPage()) {
        enablingEnable(m_WebLoginBrowser, enable);
        enableNewPasswordLowerPanel(enableLower);
        return;
    }
    m_SetPwdUserName.setEnabled(enable);
    for (KLTextField* field : {m_SetPwdTempPwd, m_SetPwdNewPassword, m_SetPwdRepeatPassword})
        enablingEnable(field, enable);
    enablingEnable(m_SetPwdResendTemp, enable);
    enablingEnable(m_SetPwdSetAndLogin, enable);
    if (lowlight) {
        for (KLTextField* field :
             {m_SetPwdUserName.getEditField(), m_SetPwdTempPwd, m_SetPwdNewPassword, m_SetPwdRepeatPassword})
            lowlightField(field);
    }
    if (enable) {
        const bool fixed = enablingAccountFixed();
        if (fixed)
            m_SetPwdUserName.setEnabled(false);
        if (temporaryPassword || m_RequireSuperPin) {
            enablingFocus(focus ? focus : m_SetPwdTempPwd);
            enablingDefault(m_SetPwdSetAndLogin, m_RequireSuperPin);
        } else {
            // First stage: only the name and the request of a temporary
            // password are usable.
            for (KLTextField* field : {m_SetPwdTempPwd, m_SetPwdNewPassword, m_SetPwdRepeatPassword})
                enablingEnable(field, false);
            enablingEnable(m_SetPwdSetAndLogin, false);
            KLControl* select_field = focus;
            KL_ASSERT(!select_field);
            if (!fixed)
                m_SetPwdUserName.setFocus();
            enablingDefault(m_SetPwdResendTemp, false);
        }
    }
    enableNewPasswordLowerPanel(enableLower);
}

void CLoginDialogImpl::enableNewPasswordLowerPanel(bool enable)
{
    const bool web = isCurrentWebPage();
    KLButton* switchButton = web ? m_WebSetPwdSwitch : m_SetPwdSwitch;
    KLButton* back = web ? m_WebLoginBack : m_SetPwdLogin;
    KLButton* registerButton = web ? m_WebSetPwdRegister : nullptr;
    enablingShow(switchButton, newPasswordEnabled() && webNewPasswordEnabled());
    enablingShow(back, true);
    enablingPhrase(back, 38);  // "<< Login"
    CSettings* settings = sSettings();
    enablingShow(registerButton, registrationEnabled() || webRegistrationEnabled() != 0 ||
                                     (settings && settings->getSettingAsBool(CSetting::EnableBrowserRegistration)));
    enablingEnable(registerButton, enable && !enablingAccountFixed());
    enablingEnable(switchButton, enable);
    enablingEnable(back, enable);
}

void CLoginDialogImpl::enableProvider(bool enable, bool enableLower, bool lowlight)
{
    CSettings* settings = sSettings();
    if (m_ProvProviderCode) {
        if (settings && settings->getSettingAsBool(CSetting::FixedProviderCode)) {
            m_ProvProviderCode->setVisible(false);
            m_ProvProviderCode->setText("");
        } else {
            m_ProvProviderCode->setVisible(true);
            if (m_ProviderDefaults.m_FillPending) {
                m_ProviderDefaults.m_FillPending = false;
                QString code = m_ProviderDefaults.m_Distributor;
                if (code.isEmpty() && settings)
                    code = settings->getSettingAsString(CSetting::DefaultProviderCode);
                enablingText(m_ProvProviderCode, code);
            }
        }
        m_ProvProviderCode->setEnabled(enable);
        if (lowlight)
            lowlightField(m_ProvProviderCode);
        if (enable && m_ProvProviderCode->isVisible() && *m_ProvProviderCode->text())
            m_ProvProviderCode->selectAllAndSetFocus();
    }
    enableProviderLowerPanel(enableLower);
}

void CLoginDialogImpl::enableProviderLowerPanel(bool enable)
{
    enablingEnable(m_ProvContLogin, enable);
    enablingEnable(m_ProvContRegister, enable);
}

void CLoginDialogImpl::enabledEnterPin(bool enable, bool enableLower, bool lowlight)
{
    Q_UNUSED(enableLower)
    if (!m_PinValue)
        return;
    m_PinValue->setEnabled(enable);
    m_PinValue->selectAllAndSetFocus();
    if (lowlight)
        lowlightField(m_PinValue);
}

void CLoginDialogImpl::enabledRecovery(bool enable, bool enableLower, bool lowlight)
{
    Q_UNUSED(enableLower)
    if (m_RecoveryCode) {
        m_RecoveryCode->setEnabled(enable);
        m_RecoveryCode->selectAllAndSetFocus();
        if (lowlight)
            lowlightField(m_RecoveryCode);
    }
    enablingEnable(m_RecoverySubmit, enable);
}

void CLoginDialogImpl::enableActivation(bool enable, bool enableLower, ELoginPage returnPage)
{
    enablingEnable(m_ActCheck, enable);
    enablingEnable(m_ActResendActEmail, enable);
    if (enable) {
        if (m_ActCheck) {
            m_ActCheck->setFocus();
            m_ActCheck->setDefault(false);
        }
        if (returnPage == LP_LOGIN)
            enablingPhrase(m_ActLogin, 38);  // "<< Login"
        else if (returnPage == LP_REGISTRATION)
            enablingPhrase(m_ActLogin, 39);  // "<< Registration"
        m_ActivationPage = returnPage;
        m_Dialog->startTimer(60);
    } else {
        m_Dialog->stopTimer();
    }
    enableActivationLowerPanel(enableLower);
}

void CLoginDialogImpl::enableActivationLowerPanel(bool enable)
{
    enablingEnable(m_ActLogin, enable);
}
