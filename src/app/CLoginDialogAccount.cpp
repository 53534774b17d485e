// The account flows beside login and registration: a new password after a
// mailed temporary password (or with the super PIN), the activation of a new
// account by its e-mail link, the unlock of a protected installation by its
// PIN or recovery code, and the choice of a provider by its code.
#include "app/CLoginDialogImpl.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

namespace {

QString loginAccountFieldText(KLTextField* field)
{
    return field ? QString::fromUtf8(field->text()) : QString();
}

void loginAccountSetText(KLTextField* field, const QString& text)
{
    if (field)
        field->setText(text.toUtf8().constData());
}

} // namespace

// ---- New password ----------------------------------------------------------------------------

bool CLoginDialogImpl::setupSuperPinUsage(const QString& userName)
{
    if (userName.isEmpty()) {
        m_RequireSuperPin = false;
        return true;
    }
    if (userName != m_SuperPinUser || m_SuperPinState == -1) {
        CLoginMessages* messages = enableDialog(false, false, false, nullptr, false);
        if (messages)
            messages->setMessage(false, CPhrase(1), false);
        CRegServer* regServer = sRegServer();
        QString url;
        CPhrase phrase;
        const CRegResult::Code code =
            regServer ? regServer->testForSuperPin(userName, url, phrase, nullptr) : CRegResult::eRegInternalError;
        m_SuperPinUser = userName;
        m_SuperPinState = -1;
        bool result = true;
        switch (code) {
        case CRegResult::eRegOK:
        case CRegResult::eRegNotSupported:
            m_SuperPinState = 0;
            break;
        case CRegResult::eRegSuperPinRequired:
            m_SuperPinState = 1;
            break;
        case CRegResult::eRegSelectUserByEmail:
            break;
        case CRegResult::eRegUnknownUser:
            phrase = CPhrase(46, userName);
            result = false;
            break;
        default:
            result = false;
            break;
        }
        m_RequireSuperPin = m_SuperPinState == 1;
        messages = enableDialog(true, true, false, nullptr, false);
        if (!result) {
            if (messages)
                messages->setMessage(true, phrase, false);
            return false;
        }
    } else {
        m_RequireSuperPin = m_SuperPinState == 1;
    }
    if (m_RequireSuperPin && !isCurrentWebPage()) {
        if (!m_Panels.contains(KL_SET_PWD_PANEL)) {
            m_Dialog->addPanel(KL_SET_PWD_PANEL);
            m_Dialog->addPanel(KL_WEB_SET_PWD_PANEL);
        }
        if (m_SetPwdSetAndLogin)
            m_SetPwdSetAndLogin->setDefault(true);
    }
    return true;
}

void CLoginDialogImpl::setNewPasswordPage(bool web)
{
    // Without an answer about the super PIN the login page keeps its message.
    if (!setupSuperPinUsage(m_LoginUserName.getUserName()))
        return;
    setTitles(CPhrase(36));
    setPage(LP_NEW_PASSWORD, web);
    m_SetPwdUserName.copy(&m_LoginUserName);
    loginAccountSetText(m_SetPwdTempPwd, QString());
    loginAccountSetText(m_SetPwdRepeatPassword, QString());
    loginAccountSetText(m_SetPwdNewPassword, loginAccountFieldText(m_LoginPassword));
    if (CLoginMessages* messages = enableDialog(true, true, false, nullptr, true))
        messages->setMessage(false, CPhrase(), false);
    if (defaultPreLogin(QString(), nullptr, false, CPhrase()))
        enableNewPassword(true, true, false, nullptr, true);
}

void CLoginDialogImpl::getTemporaryPassword()
{
    KL_ASSERT(m_CurrentPage == LP_NEW_PASSWORD);
    if (m_CurrentPage != LP_NEW_PASSWORD)
        return;
    enableNewPassword(false, false, false, nullptr, false);
    CLoginMessages* messages = isCurrentWebPage() ? &m_WebSetPwdMessages : &m_SetPwdMessages;
    const QString name = m_SetPwdUserName.getUserName();
    highlightUserName(m_SetPwdUserName.getEditField(), name, &m_SetPwdUserName);
    messages->setMessage(false, CPhrase(), false);
    m_RequireSuperPin = false;

    bool resetPart = false;
    CPhrase phrase;
    CRegServer* regServer = sRegServer();
    if (!checkUserName(name, phrase, &m_SetPwdUserName)) {
        messages->setMessage(true, phrase, false);
    } else if (regServer && pingRegServer(name, messages)) {
        messages->setMessage(false, CPhrase(43), false);
        QString url;
        QStringList users;
        const CRegResult::Code code = regServer->requestTemporarPassword(name, url, phrase, &users);
        m_SuperPinUser.clear();
        m_SuperPinState = -1;
        switch (code) {
        case CRegResult::eRegOK:
            m_SuperPinUser = name;
            m_SuperPinState = 0;
            messages->setMessage(true, CPhrase(44), true);
            resetPart = true;
            break;
        case CRegResult::eRegSuperPinRequired:
            // The super PIN takes the temporary password's place.
            m_SuperPinUser = name;
            m_SuperPinState = 1;
            resetPart = true;
            break;
        case CRegResult::eRegUnknownUser:
            messages->setMessage(true, CPhrase(46, name), false);
            break;
        case CRegResult::eRegSelectUserByEmail:
            m_LoginUserName.fillComboBox(name, users);
            m_SetPwdUserName.fillComboBox(name, users);
            messages->setMessage(true, CPhrase(45), true);
            m_LoginUserName.setReadOnly(false);
            m_SetPwdUserName.setReadOnly(false);
            break;
        default:
            messages->setMessage(true, phrase, false);
            break;
        }
        if (code != CRegResult::eRegOK)
            openURL(url);
        m_RequireSuperPin = m_SuperPinState == 1;
    }
    enableNewPassword(true, true, resetPart, nullptr, false);
}

void CLoginDialogImpl::onNewPassGetTemp(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_NEW_PASSWORD);
    if (dialog->m_CurrentPage == LP_NEW_PASSWORD)
        dialog->getTemporaryPassword();
}

void CLoginDialogImpl::onNewPassLogin(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_NEW_PASSWORD);
    if (dialog->m_CurrentPage != LP_NEW_PASSWORD)
        return;
    const QString name = dialog->m_SetPwdUserName.getUserName();
    const QString password = loginAccountFieldText(dialog->m_SetPwdNewPassword);
    dialog->m_LoginUserName.copy(&dialog->m_SetPwdUserName);
    loginAccountSetText(dialog->m_LoginPassword, password);
    dialog->m_ActivationLogin.clear();
    if (dialog->loginNow(LP_NEW_PASSWORD) == LP_ACTIVATION)
        dialog->m_ActivationLogin = CCredentialDigest({name, password});
}

// ---- Activation ------------------------------------------------------------------------------

CLoginDialogImpl::ELoginPage CLoginDialogImpl::setActivationPage(ELoginPage returnPage, bool check)
{
    setTitles(CPhrase(35));
    setPage(LP_ACTIVATION, isCurrentWebPage());
    m_ActMessages.setMessage(false, CPhrase(), false);
    const CRegServer* regServer = sRegServer();
    const QString email = regServer ? regServer->getRegEmail() : QString();
    if (m_ActInfo) {
        const CPhrase info = email.isEmpty() ? CPhrase(19) : CPhrase(20, email);
        QByteArray argument;
        m_ActInfo->setText(info.toPhrase(argument));
    }
    return check ? checkActivation(false, returnPage) : LP_ACTIVATION;
}

CLoginDialogImpl::ELoginPage CLoginDialogImpl::checkActivation(bool byUser, ELoginPage returnPage)
{
    CLoginMessages* messages = nullptr;
    bool activationShown = false;
    const bool web = isCurrentWebPage();
    switch (m_CurrentPage) {
    case LP_LOGIN:
        messages = web ? &m_WebLoginMessages : &m_LoginMessages;
        break;
    case LP_REGISTRATION:
        messages = web ? &m_WebRegMessages : &m_RegMessages;
        break;
    case LP_NEW_PASSWORD:
        messages = web ? &m_WebSetPwdMessages : &m_SetPwdMessages;
        break;
    case LP_ACTIVATION:
        enableActivation(false, false, returnPage);
        messages = &m_ActMessages;
        activationShown = true;
        break;
    default:
        KL_ASSERT(false);
        activationShown = true;
        break;
    }
    auto show = [messages](bool isError, const CPhrase& phrase, bool notice) {
        if (messages)
            messages->setMessage(isError, phrase, notice);
    };
    show(false, CPhrase(24), false);

    CRegServer* regServer = sRegServer();
    CPhrase phrase;
    unsigned long long capability = 0;
    QString url;
    const CRegResult::Code code = regServer ? regServer->checkIfRegistrationActivated(phrase, capability, url)
                                            : CRegResult::eRegInternalError;
    enum class Outcome { Activated, ActivatedQuietly, ToLogin, Back, Stay };
    Outcome outcome = Outcome::Stay;
    switch (code) {
    case CRegResult::eRegOK:
        outcome = Outcome::Activated;
        break;
    case CRegResult::eRegPasswordIncorrect:
    case CRegResult::eRegLoginExpired:
        outcome = Outcome::ToLogin;
        break;
    case CRegResult::eRegUnknownUser:
    case CRegResult::eRegDeviceNotFound:
    case CRegResult::eRegDeviceRemoved:
        if (code == CRegResult::eRegUnknownUser) {
            m_LoginUserName.setReadOnly(false);
            m_SetPwdUserName.setReadOnly(false);
        }
        if (regServer && regServer->isPasswordWrong())
            klPrintAssert("!regServer()->isPasswordWrong()", __FILE__, __LINE__);
        outcome = Outcome::Back;
        break;
    case CRegResult::eRegNotActivated:
        // Asked by the timer, the page stays quiet.
        if (byUser)
            show(true, CPhrase(25), false);
        else
            show(true, CPhrase(), false);
        outcome = Outcome::Stay;
        break;
    case CRegResult::eRegInternalError:
        goToLogin(true, phrase);
        return LP_LOGIN;
    default:
        switch (regServer ? regServer->getRegistrationStatus() : CRegServer::S_NotActivated) {
        case CRegServer::S_NotActivated:
            show(true, phrase, false);
            outcome = Outcome::Stay;
            break;
        case CRegServer::S_NotRegistered:
            outcome = Outcome::Back;
            break;
        case CRegServer::S_UserDisabled:
        case CRegServer::S_DeviceWipedOut:
            KL_ASSERT(false);
            outcome = Outcome::ActivatedQuietly;
            break;
        case CRegServer::S_LoggedIn:
            outcome = Outcome::Activated;
            break;
        default:
            outcome = Outcome::ToLogin;
            break;
        }
        break;
    }

    if (outcome == Outcome::Stay) {
        if (!activationShown)
            setActivationPage(returnPage, false);
        enableActivation(true, true, returnPage);
        return LP_ACTIVATION;
    }
    if (regServer) {
        m_LoginDefaults.m_FillPending = true;
        m_LoginDefaults.m_ExternalAuth = regServer->isUseAuthService();
        m_LoginDefaults.m_LoginName = regServer->getLoginName();
        m_LoginDefaults.m_Email = regServer->getRegEmail();
        m_RegistrationDefaults = m_LoginDefaults;
    }
    switch (outcome) {
    case Outcome::Back:
        if (returnPage == LP_LOGIN) {
            goToLogin(true, phrase);
            return LP_LOGIN;
        }
        goToRegistration(true, phrase);
        return LP_REGISTRATION;
    case Outcome::ToLogin:
        goToLogin(true, phrase);
        return LP_LOGIN;
    case Outcome::Activated:
        show(true, CPhrase(26), true);
        return checkProfile();
    default:
        return checkProfile();
    }
}

void CLoginDialogImpl::onActivationClicked(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_ACTIVATION);
    if (dialog->m_CurrentPage == LP_ACTIVATION)
        dialog->checkActivation(true, dialog->m_ActivationPage);
}

void CLoginDialogImpl::onResendEmail(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_ACTIVATION);
    if (dialog->m_CurrentPage != LP_ACTIVATION)
        return;
    dialog->enableActivation(false, false, dialog->m_ActivationPage);
    dialog->m_ActMessages.setMessage(false, CPhrase(15), false);
    CRegServer* regServer = sRegServer();
    CRegResult::Code code = CRegResult::eRegInternalError;
    if (regServer && regServer->requestActivationEmail(&code)) {
        const QString email = regServer->getRegEmail();
        dialog->m_ActMessages.setMessage(true, email.isEmpty() ? CPhrase(16) : CPhrase(17, email), true);
    } else {
        CPhrase phrase;
        if (regServer)
            regServer->handleRegServerStatus(code, QString(), phrase, true, CRegServer::PT_Password);
        dialog->m_ActMessages.setMessage(true, phrase, false);
    }
    dialog->enableActivation(true, true, dialog->m_ActivationPage);
}

void CLoginDialogImpl::onActivationBack(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_ACTIVATION);
    if (dialog->m_CurrentPage != LP_ACTIVATION)
        return;
    dialog->m_Dialog->stopTimer();
    CLoginDefaults defaults;
    defaults.m_FillPending = true;
    if (const CRegServer* regServer = sRegServer()) {
        defaults.m_ExternalAuth = regServer->isUseAuthService();
        defaults.m_LoginName = regServer->getLoginName();
        defaults.m_Email = regServer->getRegEmail();
    }
    dialog->m_LoginDefaults = defaults;
    dialog->m_RegistrationDefaults = defaults;
    if (dialog->m_ActivationPage == LP_LOGIN)
        dialog->goToLogin(false, CPhrase());
    else if (dialog->m_ActivationPage == LP_REGISTRATION)
        dialog->goToRegistration(false, CPhrase());
}

// ---- PIN and recovery ------------------------------------------------------------------------

void CLoginDialogImpl::onPinChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_PinValue;
    if (!field)
        return;
    dialog->lowlightField(field);
    const QByteArray pin = QByteArray(field->text());
    // The PIN is tried the moment it has its length, shorter and longer
    // texts wait; after wrong ones the super-PIN service refuses tries until
    // its wait is over, and the page says how long.
    if (pin.size() != CSuperPIN::getPinLength())
        return;
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    CRegServer* regServer = sRegServer();
    if (CSuperPIN::instance()->unlockInstallationWithPin(QString::fromUtf8(pin), reason)) {
        KL_INFO << "The PIN opened the lock";
        if (regServer)
            regServer->setOnceOffLogin(CRegServer::OOL_Completed);
        dialog->closeDialog();
        return;
    }
    KL_INFO << "A PIN was refused:" << int(reason);
    CPhrase phrase;
    if (regServer)
        regServer->handleSuperPinError(reason, CRegResult::eRegOK, phrase, false);
    dialog->m_PinMessages.setMessage(true, phrase, false);
    field->selectAllAndSetFocus();
}

void CLoginDialogImpl::onRecoverySubmit(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_RECOVERY);
    if (dialog->m_CurrentPage != LP_RECOVERY)
        return;
    dialog->enabledRecovery(false, false, false);
    dialog->m_RecoveryMessages.setMessage(false, CPhrase(59), false);
    QString code = loginAccountFieldText(dialog->m_RecoveryCode);
    CSuperPIN* pin = CSuperPIN::instance();
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int result = 0;
    CRegServer* regServer = sRegServer();
    if (pin->initServerSuperPackage(code, QString(), false, reason, result, 0, QString()) == CSuperPIN::ENC_Unlocked) {
        dialog->m_RecoveryMessages.setMessage(false, CPhrase(), false);
        if (pin->unlockLocalInstallation(code, reason, result) == CSuperPIN::ENC_Unlocked) {
            if (regServer)
                regServer->setOnceOffLogin(CRegServer::OOL_Completed);
            dialog->closeDialog();
            return;
        }
    }
    CPhrase phrase;
    if (regServer)
        regServer->handleSuperPinError(reason, CRegResult::eRegOK, phrase, false);
    dialog->m_RecoveryMessages.setMessage(true, phrase, false);
    if (dialog->m_RecoveryCode)
        dialog->m_RecoveryCode->selectAllAndSetFocus();
    dialog->enabledRecovery(true, true, false);
}

// ---- Provider code ---------------------------------------------------------------------------

void CLoginDialogImpl::providerContinue(bool toLogin)
{
    KL_ASSERT(m_CurrentPage == CLoginDialogImpl::LP_PROVIDER);
    if (m_CurrentPage != LP_PROVIDER)
        return;
    const QString code = loginAccountFieldText(m_ProvProviderCode);
    // The pre-login for this code is done already.
    if (!m_DistributorCode.isEmpty() && m_DistributorCode.compare(code, Qt::CaseInsensitive) == 0) {
        if (toLogin)
            goToLogin(false, CPhrase());
        else
            goToRegistration(false, CPhrase());
        return;
    }
    if (toLogin)
        m_WebLogin = false;
    else
        m_WebRegistration = false;
    m_DistributorCode.clear();
    if (providerNow(code, toLogin))
        m_DistributorCode = code;
}

void CLoginDialogImpl::onProvContLogin(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->providerContinue(true);
}

void CLoginDialogImpl::onProvContRegister(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->providerContinue(false);
}

bool CLoginDialogImpl::providerNow(const QString& code, bool toLogin)
{
    enableDialog(false, false, false, nullptr, false);
    CRegServer* regServer = sRegServer();
    CSettings* settings = sSettings();
    CPhrase phrase;
    QString url;
    bool ok = false;
    if (code.isEmpty() && settings && settings->getSettingAsBool(CSetting::RequireProviderCode)) {
        phrase = CPhrase(49);
    } else if (regServer) {
        m_ProvMessages.setMessage(false, CPhrase(1), false);
        if (settings)
            settings->resetSettings(false);
        regServer->resetPreLoginRegData();
        regServer->setPreLoginRegData(QString(), QString(), QByteArray(), QString(), QStringLiteral("-> RESET!"));
        bool changed = false;
        ok = regServer->preLogin(code, changed, url, phrase);
    }
    if (ok) {
        m_RegistrationDefaults = CLoginDefaults();
        m_RegistrationDefaults.m_FillPending = true;
        if (code.compare(m_LoginDefaults.m_Distributor, Qt::CaseInsensitive) != 0) {
            m_LoginDefaults = CLoginDefaults();
            m_LoginDefaults.m_FillPending = true;
        }
        setIsWebDefaults();
        if (toLogin)
            goToLogin(!phrase.isEmpty(), phrase);
        else
            goToRegistration(!phrase.isEmpty(), phrase);
        openURL(url);
        return true;
    }
    m_ProvMessages.setMessage(true, phrase, false);
    enableDialog(true, true, false, nullptr, false);
    if (m_ProvProviderCode)
        m_ProvProviderCode->selectAllAndSetFocus();
    openURL(url);
    return false;
}
