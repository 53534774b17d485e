#include "app/CLoginDialogImpl.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

CLoginDialogImpl::CLoginDialogImpl(KLLoginDialog* dialog) : QObject(nullptr), m_Dialog(dialog)
{
    if (CRegServer* server = sRegServer()) {
        m_LastRegServer = server->getRegServerName();
        m_LastDistributor = server->getDistributor();
    }
    m_UserList.loadList();
    m_LoginUserName.setup(m_UserList.enableUserPicker());
    m_SetPwdUserName.setup(m_UserList.enableUserPicker());
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        const bool connect_result = connect(this, SIGNAL(setCurrentScreen(QString)), board,
                                            SIGNAL(setCurrentScreen(QString)), Qt::QueuedConnection);
        KL_ASSERT(connect_result);
    }
}

CLoginDialogImpl::~CLoginDialogImpl()
{
    // Each control takes its receiver with it; none reaches another when it
    // goes.
    qDeleteAll(m_ControlList);
    m_ControlList.clear();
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
    newControl(id, control);
    if (!m_ControlList.contains(control))
        m_ControlList.append(control);
    m_ById.insert(id, control);
}

KLControl* CLoginDialogImpl::controlOf(KLControlImpl* impl)
{
    auto* receiver = dynamic_cast<KLLoginControImpl*>(impl);
    return receiver ? receiver->control() : nullptr;
}

// ---- Binders --------------------------------------------------------------
// The receiver goes in before the kind is tested: a control of the wrong
// kind still reports to the logic, which then finds no place for it.

KLPanel* CLoginDialogImpl::toPanel(KLControl* control)
{
    auto* panel = dynamic_cast<KLPanel*>(control);
    if (!panel)
        KL_CRITICAL << "Control is not a panel";
    return panel;
}

KLTextField* CLoginDialogImpl::toTextField(KLControl* control, Callback first, Callback second)
{
    if (control)
        control->setImpl(new KLLoginControImpl(control, this, first, second));
    auto* field = dynamic_cast<KLTextField*>(control);
    if (!field)
        KL_CRITICAL << "Control is not a text field";
    return field;
}

KLButton* CLoginDialogImpl::toButton(KLControl* control, Callback callback, bool visible)
{
    if (control)
        control->setImpl(new KLLoginControImpl(control, this, callback));
    auto* button = dynamic_cast<KLButton*>(control);
    if (!button) {
        KL_CRITICAL << "Control is not button";
        return nullptr;
    }
    button->setVisible(visible);
    return button;
}

KLSelector* CLoginDialogImpl::toSelector(KLControl* control, Callback callback)
{
    if (control)
        control->setImpl(new KLLoginControImpl(control, this, callback));
    auto* selector = dynamic_cast<KLSelector*>(control);
    if (!selector)
        KL_CRITICAL << "Control is not a selector";
    return selector;
}

KLMessage* CLoginDialogImpl::toMessage(KLControl* control)
{
    auto* message = dynamic_cast<KLMessage*>(control);
    if (!message)
        KL_CRITICAL << "Control is not a message box";
    return message;
}

KLAlert* CLoginDialogImpl::toAlert(KLControl* control)
{
    auto* alert = dynamic_cast<KLAlert*>(control);
    if (!alert)
        KL_CRITICAL << "Control is not an alert";
    return alert;
}

KLBrowser* CLoginDialogImpl::toBrowser(KLControl* control, Callback first, Callback second)
{
    if (control)
        control->setImpl(new KLLoginControImpl(control, this, first, second));
    auto* browser = dynamic_cast<KLBrowser*>(control);
    if (!browser)
        KL_CRITICAL << "Control is not a browser";
    return browser;
}

// ---- Wiring table ---------------------------------------------------------

void CLoginDialogImpl::newControl(KLControlID id, KLControl* control)
{
    const bool shown = true;
    const bool hidden = false;
    switch (id) {
    case KL_EULA_PANEL:
    case KL_PROV_PANEL:
    case KL_PIN_PANEL:
    case KL_LOGIN_PANEL:
    case KL_WEB_LOGIN_PANEL:
    case KL_REG_PANEL:
    case KL_WEB_REG_PANEL:
    case KL_ACT_PANEL:
    case KL_SET_PWD_PANEL:
    case KL_WEB_SET_PWD_PANEL:
    case KL_PROF_PANEL:
    case KL_RECOVERY_PANEL:
        m_Panels.insert(id, toPanel(control));
        return;
    default:
        break;
    }
    if (id <= KL_LOADING_SCREEN || id >= KL_CONTROL_ID_COUNT)
        return;
    // Only panels have an entry of their own; a control holds its
    // identifier's entry empty.
    if (!m_Panels.contains(id))
        m_Panels.insert(id, nullptr);

    switch (id) {
    // Licence agreement
    case KL_EULA_DECLINE: m_EulaDecline = toButton(control, nullptr, shown); break;
    case KL_EULA_ACCEPT: m_EulaAccept = toButton(control, onEulaAccepted, shown); break;
    // Provider code
    case KL_PROV_MESSAGE: m_ProvMessages.setStatusMessage(toMessage(control)); break;
    case KL_PROV_PROVIDER_CODE: m_ProvProviderCode = toTextField(control, onTextChanged, nullptr); break;
    case KL_PROV_ALERT: m_ProvMessages.setErrorFrame(toAlert(control)); break;
    case KL_PROV_CONT_LOGIN: m_ProvContLogin = toButton(control, onProvContLogin, shown); break;
    case KL_PROV_CONT_REGISTER: m_ProvContRegister = toButton(control, onProvContRegister, shown); break;
    // PIN
    case KL_PIN_MESSAGE: m_PinMessages.setStatusMessage(toMessage(control)); break;
    case KL_PIN_VALUE: m_PinValue = toTextField(control, onPinChanged, nullptr); break;
    case KL_PIN_CONT_LOGIN: m_PinContLogin = toButton(control, onPinContLogin, shown); break;
    case KL_PIN_ALERT: m_PinMessages.setErrorFrame(toAlert(control)); break;
    // Login
    case KL_LOGIN_MESSAGE: m_LoginMessages.setStatusMessage(toMessage(control)); break;
    case KL_LOGIN_USER_NAME:
        m_LoginUserName.setUserName(toTextField(control, onTextChanged, onLoginNameChanged));
        break;
    case KL_LOGIN_USER_LIST: m_LoginUserName.setUserList(toSelector(control, onUserPickerChanged)); break;
    case KL_LOGIN_PICK_USER: m_LoginUserName.setPickUser(toSelector(control, onPickUserButtonClicked)); break;
    case KL_LOGIN_PASSWORD: m_LoginPassword = toTextField(control, onTextChanged, onLoginPasswordChanged); break;
    case KL_LOGIN_SET_NEW_PWD: m_LoginSetNewPwd = toButton(control, onLostPassword, shown); break;
    case KL_LOGIN_LOGIN: m_LoginLogin = toButton(control, onLogin, shown); break;
    case KL_LOGIN_ALERT: m_LoginMessages.setErrorFrame(toAlert(control)); break;
    case KL_LOGIN_SWITCH: m_LoginSwitch = toButton(control, onWebLogin, shown); break;
    case KL_LOGIN_RETRY: m_LoginRetry = toButton(control, onLoginRetry, hidden); break;
    case KL_LOGIN_BACK: m_LoginBack = toButton(control, onLoginProvider, shown); break;
    case KL_LOGIN_REGISTER: m_LoginRegister = toButton(control, onRegisterNow, shown); break;
    // Web login
    case KL_WEB_LOGIN_MESSAGE: m_WebLoginMessages.setStatusMessage(toMessage(control)); break;
    case KL_WEB_LOGIN_BROWSER: m_WebLoginBrowser = toBrowser(control, onBrowserLoading, onBrowserLoaded); break;
    case KL_WEB_LOGIN_ALERT: m_WebLoginMessages.setErrorFrame(toAlert(control)); break;
    case KL_WEB_LOGIN_SWITCH: m_WebLoginSwitch = toButton(control, onWebLogin, shown); break;
    case KL_WEB_LOGIN_RETRY: m_WebLoginRetry = toButton(control, onLoginRetry, hidden); break;
    case KL_WEB_LOGIN_BACK: m_WebLoginBack = toButton(control, onWebLoginBack, shown); break;
    case KL_WEB_LOGIN_REGISTER: m_WebLoginRegister = toButton(control, onRegisterNow, shown); break;
    case KL_WEB_LOGIN_RECOVERY: m_WebLoginRecovery = toButton(control, onRecovery, shown); break;
    // Registration
    case KL_REG_MESSAGE: m_RegMessages.setStatusMessage(toMessage(control)); break;
    case KL_REG_USER_NAME: m_RegUserName = toTextField(control, onTextChanged, onRegNameChanged); break;
    case KL_REG_EMAIL: m_RegEmail = toTextField(control, onTextChanged, onRegEmailChanged); break;
    case KL_REG_PASSWORD: m_RegPassword = toTextField(control, onTextChanged, onRegPasswordChanged); break;
    case KL_REG_CONFIRM_PASSWORD:
        m_RegConfirmPassword = toTextField(control, onTextChanged, onRegPasswordVerifyChanged);
        break;
    case KL_REG_REGISTER: m_RegRegister = toButton(control, onRegistration, shown); break;
    case KL_REG_ALERT: m_RegMessages.setErrorFrame(toAlert(control)); break;
    case KL_REG_SWITCH: m_RegSwitch = toButton(control, onWebRegistration, shown); break;
    case KL_REG_RETRY: m_RegRetry = toButton(control, onRegistrationRetry, shown); break;
    case KL_REG_LOGIN: m_RegLogin = toButton(control, onRegistrationBack, shown); break;
    // Web registration
    case KL_WEB_REG_MESSAGE: m_WebRegMessages.setStatusMessage(toMessage(control)); break;
    case KL_WEB_REG_ALERT: m_WebRegMessages.setErrorFrame(toAlert(control)); break;
    case KL_WEB_REG_SWITCH: m_WebRegSwitch = toButton(control, onWebRegistration, shown); break;
    case KL_WEB_REG_RETRY: m_WebRegRetry = toButton(control, onRegistrationRetry, shown); break;
    // Activation
    case KL_ACT_MESSAGE: m_ActMessages.setStatusMessage(toMessage(control)); break;
    case KL_ACT_INFO: m_ActInfo = toMessage(control); break;
    case KL_ACT_CHECK: m_ActCheck = toButton(control, onActivationClicked, shown); break;
    case KL_ACT_ALERT: m_ActMessages.setErrorFrame(toAlert(control)); break;
    case KL_ACT_LOGIN: m_ActLogin = toButton(control, onActivationBack, shown); break;
    case KL_ACT_RESEND_ACT_EMAIL: m_ActResendActEmail = toButton(control, onResendEmail, shown); break;
    // New password
    case KL_SET_PWD_MESSAGE: m_SetPwdMessages.setStatusMessage(toMessage(control)); break;
    case KL_SET_PWD_USER_NAME:
        m_SetPwdUserName.setUserName(toTextField(control, onTextChanged, onNewPassNameChanged));
        break;
    case KL_SET_PWD_USER_LIST: m_SetPwdUserName.setUserList(toSelector(control, onNewPassPickerChanged)); break;
    case KL_SET_PWD_PICK_USER: m_SetPwdUserName.setPickUser(toSelector(control, onPickUserButtonClicked)); break;
    case KL_SET_PWD_TEMP_PWD: m_SetPwdTempPwd = toTextField(control, onTextChanged, onPasswordSentChanged); break;
    case KL_SET_PWD_NEW_PASSWORD:
        m_SetPwdNewPassword = toTextField(control, onTextChanged, onNewPasswordChanged);
        break;
    case KL_SET_PWD_REPEAT_PASSWORD:
        m_SetPwdRepeatPassword = toTextField(control, onTextChanged, onNewPasswordVerifyChanged);
        break;
    case KL_SET_PWD_RESEND_TEMP: m_SetPwdResendTemp = toButton(control, onNewPassGetTemp, shown); break;
    case KL_SET_PWD_SET_AND_LOGIN: m_SetPwdSetAndLogin = toButton(control, onNewPassLogin, shown); break;
    case KL_SET_PWD_ALERT: m_SetPwdMessages.setErrorFrame(toAlert(control)); break;
    case KL_SET_PWD_SWITCH: m_SetPwdSwitch = toButton(control, onWebNewPass, shown); break;
    case KL_SET_PWD_LOGIN: m_SetPwdLogin = toButton(control, onNewPassBack, shown); break;
    case KL_SET_PWD_REGISTER: m_SetPwdRegister = toButton(control, onRegisterNow, shown); break;
    // Web new password
    case KL_WEB_SET_PWD_MESSAGE: m_WebSetPwdMessages.setStatusMessage(toMessage(control)); break;
    case KL_WEB_SET_PWD_ALERT: m_WebSetPwdMessages.setErrorFrame(toAlert(control)); break;
    case KL_WEB_SET_PWD_SWITCH: m_WebSetPwdSwitch = toButton(control, onWebNewPass, shown); break;
    case KL_WEB_SET_PWD_REGISTER: m_WebSetPwdRegister = toButton(control, onRegisterNow, shown); break;
    // Profile
    case KL_PROF_MESSAGE: m_ProfMessages.setStatusMessage(toMessage(control)); break;
    case KL_PROF_NAME: m_ProfName = toTextField(control, onProfTextChanged, onUserNameChanged); break;
    case KL_PROF_EMAIL: m_ProfEmail = toTextField(control, onProfTextChanged, onUserEmailChanged); break;
    case KL_PROF_TELEPHONE: m_ProfTelephone = toTextField(control, onProfTextChanged, onUserTelephoneChanged); break;
    case KL_PROF_MOBILE: m_ProfMobile = toTextField(control, onProfTextChanged, onUserMobileChanged); break;
    case KL_PROF_ALERT: m_ProfMessages.setErrorFrame(toAlert(control)); break;
    case KL_PROF_CONTINUE: m_ProfContinue = toButton(control, onUserCont, shown); break;
    // Recovery
    case KL_RECOVERY_CODE: m_RecoveryCode = toTextField(control, onTextChanged, onRecoveryCodeChanged); break;
    case KL_RECOVERY_SUBMIT: m_RecoverySubmit = toButton(control, onRecoverySubmit, shown); break;
    case KL_RECOVERY_BACK: m_RecoveryBack = toButton(control, onRecoveryBack, shown); break;
    case KL_RECOVERY_ALERT: m_RecoveryMessages.setErrorFrame(toAlert(control)); break;
    case KL_RECOVERY_MESSAGE: m_RecoveryMessages.setStatusMessage(toMessage(control)); break;
    default: break;
    }
}

// ---- Callbacks of the wiring -----------------------------------------------

void CLoginDialogImpl::onNewPassPickerChanged(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    Q_UNUSED(impl)
    dialog->m_SetPwdUserName.comboBoxChanged();
    dialog->m_LoginUserName.copy(&dialog->m_SetPwdUserName);
}

void CLoginDialogImpl::onBrowserLoading(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    dialog->browserLoading(dynamic_cast<KLBrowser*>(controlOf(impl)));
}

void CLoginDialogImpl::onRecoveryCodeChanged(KLControlImpl*, CLoginDialogImpl*) {}

void CLoginDialogImpl::onUserTelephoneChanged(KLControlImpl*, CLoginDialogImpl*) {}

void CLoginDialogImpl::onUserMobileChanged(KLControlImpl*, CLoginDialogImpl*) {}

void CLoginDialogImpl::browserLoading(KLBrowser* browser)
{
    Q_UNUSED(browser)
    const bool requested = m_PageRequested;
    m_PageRequested = false;
    // A load the dialog did not ask for: the user followed a link in the
    // page, and what the page said before no longer applies.
    if (!requested)
        hideLoginMessage();
}

void CLoginDialogImpl::hideLoginMessage()
{
    m_LoginMessages.setMessage(false, CPhrase(), false);
    m_WebLoginMessages.setMessage(false, CPhrase(), false);
}
