// Which page the login dialog shows: the first one from the registration
// status, the moves between pages, what the settings allow, and the buttons
// that only lead from one page to another.
#include "app/CLoginDialogImpl.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CStopwatch.h"

#include <QThread>

namespace {

struct SLoginPageInfo
{
    KLControlID panel;
    KLControlID webPanel;  // KL_LOADING_SCREEN: none
    int title;             // phrase
};

// By page value, LP_EULA to LP_RECOVERY.
const SLoginPageInfo g_LoginPages[] = {
    {KL_EULA_PANEL, KL_LOADING_SCREEN, 31},     {KL_PROV_PANEL, KL_LOADING_SCREEN, 32},
    {KL_PIN_PANEL, KL_LOADING_SCREEN, 0},       {KL_LOGIN_PANEL, KL_WEB_LOGIN_PANEL, 33},
    {KL_REG_PANEL, KL_WEB_REG_PANEL, 34},       {KL_ACT_PANEL, KL_LOADING_SCREEN, 35},
    {KL_SET_PWD_PANEL, KL_WEB_SET_PWD_PANEL, 36}, {KL_PROF_PANEL, KL_LOADING_SCREEN, 37},
    {KL_RECOVERY_PANEL, KL_LOADING_SCREEN, 0},
};

const SLoginPageInfo* loginPageInfo(int page)
{
    if (page < CLoginDialogImpl::LP_EULA || page > CLoginDialogImpl::LP_RECOVERY)
        return nullptr;
    return &g_LoginPages[page];
}

bool isLoginWebPanel(KLControlID panel)
{
    return panel == KL_WEB_LOGIN_PANEL || panel == KL_WEB_REG_PANEL || panel == KL_WEB_SET_PWD_PANEL;
}

// The splash screen stays at least this long, so that it does not flash.
const qint64 g_LoginSplashMs = 650;

enum class ELoginHide { Nothing, Animated, Now, Unexpected };

struct SLoginTransition
{
    ELoginHide hide;
    bool animated;
};

// How the current page goes and the new one comes, for a change between two
// different pages.
SLoginTransition loginTransition(int to, int from)
{
    using P = CLoginDialogImpl;
    const SLoginTransition nothing{ELoginHide::Nothing, false};
    const SLoginTransition hideAnimated{ELoginHide::Animated, false};
    const SLoginTransition showAnimated{ELoginHide::Nothing, true};
    // Changes that happen in normal use but which the original table left
    // out: the page that goes is taken away at once.
    const SLoginTransition hideNow{ELoginHide::Now, false};
    switch (to) {
    case P::LP_NONE:
        return nothing;
    case P::LP_EULA:
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_PROVIDER)
            return hideAnimated;
        break;
    case P::LP_PROVIDER:
        if (from == P::LP_EULA)
            return showAnimated;
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_LOGIN || from == P::LP_REGISTRATION)
            return hideAnimated;
        break;
    case P::LP_ENTER_PIN:
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_LOGIN)
            return hideAnimated;
        break;
    case P::LP_LOGIN:
        if (from == P::LP_PROVIDER || from == P::LP_ENTER_PIN)
            return showAnimated;
        if (from == P::LP_REGISTRATION || from == P::LP_NEW_PASSWORD || from == P::LP_RECOVERY)
            return hideAnimated;
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_EULA || from == P::LP_ACTIVATION)
            return hideNow;
        break;
    case P::LP_REGISTRATION:
        if (from == P::LP_PROVIDER || from == P::LP_LOGIN)
            return showAnimated;
        if (from == P::LP_ACTIVATION)
            return hideAnimated;
        if (from == P::LP_NEW_PASSWORD)
            return {ELoginHide::Now, true};
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_EULA)
            return hideNow;
        break;
    case P::LP_ACTIVATION:
        if (from == P::LP_REGISTRATION)
            return showAnimated;
        if (from == P::LP_NONE)
            return nothing;
        if (from == P::LP_LOGIN)
            return hideNow;
        break;
    case P::LP_NEW_PASSWORD:
        if (from == P::LP_LOGIN)
            return showAnimated;
        break;
    case P::LP_USER_PROFILE:
        if (from == P::LP_REGISTRATION || from == P::LP_ACTIVATION)
            return showAnimated;
        if (from == P::LP_LOGIN || from == P::LP_NONE)
            return hideNow;
        break;
    case P::LP_RECOVERY:
        if (from == P::LP_LOGIN)
            return showAnimated;
        break;
    default:
        break;
    }
    return {ELoginHide::Unexpected, false};
}

} // namespace

// ---- Start ------------------------------------------------------------------

void CLoginDialogImpl::init()
{
    ++m_InitCount;
    m_ShownTime = CStopwatch::now();
    hideAllPages();
    setPage(LP_NONE, false);
}

void CLoginDialogImpl::start()
{
    startPages();
    ++m_StartCount;
}

void CLoginDialogImpl::startPages()
{
    const qint64 passed = CStopwatch::now() - m_ShownTime;
    if (passed >= 0 && passed < g_LoginSplashMs)
        QThread::msleep(static_cast<unsigned long>(g_LoginSplashMs - passed));

    CRegServer* server = sRegServer();
    if (!server)
        return;
    const bool toLogin = server->isDefaultToLogin();

    CLoginDefaults defaults = fillPickUserMenu();
    server->initPreLoginRegData();
    if (server->getRegistrationID() != 0) {
        defaults.m_ExternalAuth = server->isUseAuthService();
        defaults.m_LoginName = server->getLoginName();
        defaults.m_Email = server->getRegEmail();
        defaults.m_Distributor = server->getRegDistributor();
        defaults.m_RegServerName = server->getRegServerName();
        defaults.m_ExtCookie = server->getExtCookie();
    }
    m_ProviderDefaults = defaults;
    m_LoginDefaults = defaults;
    m_RegistrationDefaults = defaults;
    m_SuperPinUser.clear();
    m_SuperPinState = -1;
    m_RequireSuperPin = false;

    setIsWebDefaults();

    switch (server->getRegistrationStatus()) {
    case CRegServer::S_NotRegistered: {
        if (!hasEulaAccepted()) {
            setEulaPage();
            break;
        }
        if (providerEnabled()) {
            setProviderPage(false, CPhrase());
            break;
        }
        CPhrase message;
        if (server->getRegistrationID() != 0)
            message = CPhrase(toLogin ? 10 : 11);
        if (toLogin)
            goToLogin(!message.isEmpty(), message);
        else
            goToRegistration(!message.isEmpty(), message);
        m_DistributorCode = server->getPreLoginDistCode();
        break;
    }
    case CRegServer::S_NotActivated:
        m_DistributorCode = server->getRegDistributor();
        if (setActivationPage(toLogin ? LP_LOGIN : LP_REGISTRATION, true) == LP_DIALOG_CLOSED)
            closeDialog();
        break;
    case CRegServer::S_PasswordWrong: {
        CPhrase message(13);
        if (server->isInstallationCopied())
            message = CPhrase(260);
        else if (server->isDeviceRemoved())
            message = CPhrase(121);
        else if (defaults.m_ExternalAuth)
            message = CPhrase(12);
        else if (server->isLoginExpired())
            message = CPhrase(155);
        m_WebLogin = defaults.m_ExternalAuth;
        goToLogin(true, message);
        break;
    }
    case CRegServer::S_UserDisabled:
    case CRegServer::S_DeviceWipedOut:
    case CRegServer::S_LoggedIn:
        if (checkProfile() == LP_DIALOG_CLOSED)
            closeDialog();
        break;
    case CRegServer::S_SuperPinLocked:
        m_WebLogin = defaults.m_ExternalAuth;
        if (sSettings() && sSettings()->usingPinProtection())
            setEnterPinPage();
        else
            goToLogin(false, CPhrase());
        break;
    case CRegServer::S_OnceOffLogin: {
        m_WebLogin = defaults.m_ExternalAuth;
        const CRegServer::OnceOffLoginFlags state = server->getOnceOffLogin();
        const bool pinStep = state.testFlag(CRegServer::OOL_ScreenLocked) &&
                             !(state & (CRegServer::OOL_ProtectionSettings | CRegServer::OOL_RegRepo |
                                        CRegServer::OOL_Backups));
        if (sSettings() && sSettings()->usingPinProtection() && pinStep)
            setEnterPinPage();
        else
            goToLogin(false, CPhrase());
        break;
    }
    default:
        break;
    }
}

void CLoginDialogImpl::refresh()
{
    goToCurrentPage(false, CPhrase());
}

void CLoginDialogImpl::tick()
{
    ++m_TickCount;
    if (m_CurrentPage == LP_ACTIVATION) {
        checkActivation(false, m_ActivationPage);
        return;
    }
    KL_ASSERT(m_CurrentPage == CLoginDialogImpl::LP_ACTIVATION);
    m_Dialog->stopTimer();
}

// ---- Showing pages ------------------------------------------------------------

bool CLoginDialogImpl::isCurrentWebPage() const
{
    return isLoginWebPanel(m_CurrentPanel);
}

void CLoginDialogImpl::hidePage(KLControlID panel)
{
    if (KLPanel* shown = m_Panels.value(panel, nullptr))
        shown->hide(false);
}

void CLoginDialogImpl::hidePage(bool animated)
{
    if (KLPanel* shown = m_Panels.value(m_CurrentPanel, nullptr))
        shown->hide(animated);
}

void CLoginDialogImpl::hideAllPages()
{
    for (KLControlID panel : {KL_EULA_PANEL, KL_PROV_PANEL, KL_PIN_PANEL, KL_LOGIN_PANEL, KL_WEB_LOGIN_PANEL,
                              KL_SET_PWD_PANEL, KL_WEB_SET_PWD_PANEL, KL_REG_PANEL, KL_WEB_REG_PANEL, KL_ACT_PANEL,
                              KL_PROF_PANEL, KL_RECOVERY_PANEL})
        hidePage(panel);
}

void CLoginDialogImpl::setPage(ELoginPage page, bool web)
{
    if (page == LP_CURRENT) {
        page = m_CurrentPage;
        web = isCurrentWebPage();
    }
    const SLoginPageInfo* info = loginPageInfo(page);
    KLControlID panel = KL_LOADING_SCREEN;
    if (info)
        panel = (web && info->webPanel != KL_LOADING_SCREEN) ? info->webPanel : info->panel;

    if (info && info->webPanel != KL_LOADING_SCREEN && !m_Panels.contains(info->panel)) {
        m_Dialog->addPanel(info->panel);
        m_Dialog->addPanel(info->webPanel);
    }
    if (panel != KL_LOADING_SCREEN && !m_Panels.contains(panel))
        m_Dialog->addPanel(panel);

    SLoginTransition change{ELoginHide::Nothing, false};
    if (page == m_CurrentPage && page != LP_NONE) {
        // The same page again: in its other variant the one shown goes.
        if (panel != m_CurrentPanel)
            change.hide = ELoginHide::Now;
    } else {
        change = loginTransition(page, m_CurrentPage);
        if (change.hide == ELoginHide::Unexpected) {
            KL_ASSERT(false);
            change = {ELoginHide::Nothing, false};
        }
    }
    if (web) {
        change.animated = false;
        if (isCurrentWebPage())
            change.hide = ELoginHide::Nothing;
    }

    if (change.hide != ELoginHide::Nothing)
        hidePage(change.hide == ELoginHide::Animated);
    m_CurrentPage = page;
    m_CurrentPanel = panel;

    if (page == LP_NONE) {
        m_Dialog->showSplashScreen(true);
        m_SplashShown = true;
        return;
    }
    if (m_SplashShown)
        m_Dialog->showSplashScreen(false);
    if (KLPanel* shown = m_Panels.value(panel, nullptr))
        shown->show(change.animated);
}

void CLoginDialogImpl::setTitles(const CPhrase& title)
{
    QByteArray argument;
    m_Dialog->setTitle(title.toPhrase(argument));
}

void CLoginDialogImpl::setEulaPage()
{
    m_BackPage = LP_EULA;
    setTitles(CPhrase(g_LoginPages[LP_EULA].title));
    setPage(LP_EULA, false);
}

void CLoginDialogImpl::setProviderPage(bool isError, const CPhrase& message)
{
    m_BackPage = LP_PROVIDER;
    setTitles(CPhrase(g_LoginPages[LP_PROVIDER].title));
    setPage(LP_PROVIDER, false);
    m_ProvMessages.setMessage(isError, message, false);
    enableProvider(true, true, true);
}

void CLoginDialogImpl::setEnterPinPage()
{
    m_BackPage = LP_ENTER_PIN;
    setTitles(CPhrase());
    // The PIN of an earlier unlock goes before the page shows. Once it
    // shows, its field has the page's first focus and keeps what is typed:
    // emptied after that (as the field empties itself when it is given the
    // focus), it lost the keys a person pressed while this thread was still
    // setting up the page.
    if (m_PinValue) {
        m_PinValue->setText("");
        m_PinValue->setEnabled(true);
    }
    setPage(LP_ENTER_PIN, false);
    if (m_PinValue)
        m_PinValue->setEnabled(true);
    m_PinMessages.setMessage(false, CPhrase(), false);
}

void CLoginDialogImpl::setRecoveryPage()
{
    m_BackPage = LP_LOGIN;
    setTitles(CPhrase());
    setPage(LP_RECOVERY, false);
    enableDialog(true, true, false, nullptr, false);
    m_RecoveryMessages.setMessage(false, CPhrase(), false);
}

bool CLoginDialogImpl::setLoginPage(bool web, bool isError, const CPhrase& message)
{
    m_BackPage = LP_LOGIN;
    setTitles(CPhrase(g_LoginPages[LP_LOGIN].title));
    setPage(LP_LOGIN, web);
    const QString distributor = m_LoginDefaults.m_FillPending ? m_LoginDefaults.m_Distributor : QString();
    KLControl* focus = m_LoginUserName.isReadOnly() ? static_cast<KLControl*>(m_LoginPassword)
                                                    : m_LoginUserName.selectedWidget();
    if (CLoginMessages* messages = enableDialog(true, true, false, focus, true))
        messages->setMessage(isError, message, false);
    return defaultPreLogin(distributor, focus, isError, message);
}

bool CLoginDialogImpl::setRegistrationPage(bool web, bool isError, const CPhrase& message)
{
    setTitles(CPhrase(g_LoginPages[LP_REGISTRATION].title));
    setPage(LP_REGISTRATION, web);
    const QString distributor =
        m_RegistrationDefaults.m_FillPending ? m_RegistrationDefaults.m_Distributor : QString();
    if (CLoginMessages* messages = enableDialog(true, true, false, m_RegUserName, true))
        messages->setMessage(isError, message, false);
    return defaultPreLogin(distributor, m_RegUserName, isError, message);
}

void CLoginDialogImpl::setWebPage(ELoginPage page, bool isError, const CPhrase& message)
{
    switch (page) {
    case LP_REGISTRATION:
        if (setRegistrationPage(true, isError, message))
            setWebUrl(m_WebLoginBrowser, CRegServer::GU_Registration, m_RegistrationDefaults);
        break;
    case LP_NEW_PASSWORD:
        setNewPasswordPage(true);
        setWebUrl(m_WebLoginBrowser, CRegServer::GU_LostPassword, m_LoginDefaults);
        break;
    case LP_LOGIN:
        if (setLoginPage(true, isError, message))
            setWebUrl(m_WebLoginBrowser, CRegServer::GU_Login, m_LoginDefaults);
        break;
    default:
        break;
    }
}

// ---- Choosers ------------------------------------------------------------------

void CLoginDialogImpl::goToLogin(bool isError, const CPhrase& message)
{
    if (m_WebLogin) {
        if (webLoginEnabled() != 0) {
            setWebPage(LP_LOGIN, isError, message);
        } else if (loginEnabled() != 0) {
            m_WebLogin = false;
            setLoginPage(false, isError, message);
        }
        return;
    }
    if (loginEnabled() != 0) {
        setLoginPage(false, isError, message);
    } else if (webLoginEnabled() != 0) {
        m_WebLogin = true;
        setWebPage(LP_LOGIN, isError, message);
    }
}

void CLoginDialogImpl::goToRegistration(bool isError, const CPhrase& message)
{
    if (m_WebRegistration && webRegistrationEnabled() != 0) {
        setWebPage(LP_REGISTRATION, isError, message);
        return;
    }
    if (registrationEnabled()) {
        m_WebRegistration = false;
        setRegistrationPage(false, isError, message);
        return;
    }
    if (!m_WebRegistration && webRegistrationEnabled() != 0) {
        m_WebRegistration = true;
        setWebPage(LP_REGISTRATION, isError, message);
        return;
    }
    CRegServer* server = sRegServer();
    if (server && sSettings() && sSettings()->getSettingAsBool(CSetting::EnableBrowserRegistration)) {
        openOutside(server->getGotoUrl(CRegServer::GU_Registration, 0, 0, QString(), QString(), QString()));
        return;
    }
    goToLogin(isError, message);
}

void CLoginDialogImpl::goToNewPassword()
{
    if (m_WebNewPassword && webNewPasswordEnabled()) {
        setWebPage(LP_NEW_PASSWORD, false, CPhrase());
        return;
    }
    if (newPasswordEnabled()) {
        m_WebNewPassword = false;
        setNewPasswordPage(false);
        return;
    }
    if (!m_WebNewPassword && webNewPasswordEnabled()) {
        m_WebNewPassword = true;
        setWebPage(LP_NEW_PASSWORD, false, CPhrase());
        return;
    }
    CRegServer* server = sRegServer();
    if (server && sSettings() && sSettings()->getSettingAsBool(CSetting::EnableBrowserLostPassword))
        openOutside(server->getGotoUrl(CRegServer::GU_LostPassword, 0, 0, QString(), QString(), QString()));
}

void CLoginDialogImpl::goToCurrentPage(bool isError, const CPhrase& message)
{
    switch (m_CurrentPage) {
    case LP_LOGIN: goToLogin(isError, message); break;
    case LP_REGISTRATION: goToRegistration(isError, message); break;
    case LP_NEW_PASSWORD: goToNewPassword(); break;
    default: break;
    }
}

// ---- What the settings allow ----------------------------------------------------

namespace {

long long loginSettingInt(CSetting::ID id)
{
    CSettings* settings = CKernel::sSettings();
    return settings ? settings->getSettingAsInt(id) : 0;
}

bool loginSettingBool(CSetting::ID id)
{
    CSettings* settings = CKernel::sSettings();
    return settings && settings->getSettingAsBool(id);
}

} // namespace

bool CLoginDialogImpl::providerEnabled() const
{
    return loginSettingBool(CSetting::EnableProviderPanel);
}

int CLoginDialogImpl::loginEnabled() const
{
    const int value = static_cast<int>(loginSettingInt(CSetting::EnableLogin));
    CRegServer* server = sRegServer();
    if (!server || server->getPreLoginDone())
        return value;
    const int internal = m_UserList.internalCount();
    const int external = m_UserList.externalCount();
    if (internal == 0)
        return external <= 1 ? value : (value ? value : 1);
    // Accounts with a password are known here: the password login comes
    // first, unless the account in use signs in through the service.
    if (server->isUseAuthService())
        return value ? value : 1;
    return 2;
}

int CLoginDialogImpl::webLoginEnabled() const
{
    const int value = static_cast<int>(loginSettingInt(CSetting::EnableWebLogin));
    CRegServer* server = sRegServer();
    if (!server || server->getPreLoginDone() || m_UserList.externalCount() < 1)
        return value;
    if (m_UserList.internalCount() == 0 || server->isUseAuthService())
        return 2;
    return value ? value : 1;
}

namespace {

bool loginRegistrationClosed()
{
    CRegServer* server = CKernel::sRegServer();
    const int status = server ? server->getRegistrationStatus() : 0;
    return status >= 2 && status <= 7;
}

} // namespace

bool CLoginDialogImpl::registrationEnabled() const
{
    return !loginRegistrationClosed() && loginSettingBool(CSetting::EnableRegistration);
}

int CLoginDialogImpl::webRegistrationEnabled() const
{
    return loginRegistrationClosed() ? 0 : static_cast<int>(loginSettingInt(CSetting::EnableWebRegistration));
}

bool CLoginDialogImpl::newPasswordEnabled() const
{
    return loginSettingBool(CSetting::EnableLostPassword);
}

bool CLoginDialogImpl::webNewPasswordEnabled() const
{
    return loginSettingBool(CSetting::EnableWebLostPassword);
}

bool CLoginDialogImpl::profileEnabled() const
{
    return loginSettingBool(CSetting::RequireProfile);
}

void CLoginDialogImpl::setIsWebDefaults()
{
    if (loginEnabled() == 2)
        m_WebLogin = false;
    else if (webLoginEnabled() == 2)
        m_WebLogin = true;
    else if (webLoginEnabled() == 0)
        m_WebLogin = false;
    else if (loginEnabled() == 0)
        m_WebLogin = true;

    if (loginSettingInt(CSetting::EnableRegistration) == 2)
        m_WebRegistration = false;
    else if (webRegistrationEnabled() == 2)
        m_WebRegistration = true;
    else if (webRegistrationEnabled() == 0)
        m_WebRegistration = false;
    else if (!registrationEnabled())
        m_WebRegistration = true;

    if (loginSettingInt(CSetting::EnableLostPassword) == 2)
        m_WebNewPassword = false;
    else if (loginSettingInt(CSetting::EnableWebLostPassword) == 2)
        m_WebNewPassword = true;
    else if (!webNewPasswordEnabled())
        m_WebNewPassword = false;
    else if (!newPasswordEnabled())
        m_WebNewPassword = true;
}

bool CLoginDialogImpl::hasEulaAccepted() const
{
    CSettings* settings = sSettings();
    if (!settings)
        return true;
    const QString type = settings->getLinuxInstallType().toUpper();
    if (type == QLatin1String("RPM") || type == QLatin1String("DEB"))
        return settings->getSettingAsBool(CSetting::EulaAccepted);
    return true;
}

void CLoginDialogImpl::lowlightField(KLTextField* field)
{
    if (field)
        field->highlight(KLPhrase());
}

// ---- Buttons that lead from page to page -------------------------------------------

void CLoginDialogImpl::onEulaAccepted(KLControlImpl*, CLoginDialogImpl* dialog)
{
    if (CSettings* settings = sSettings())
        settings->setSetting(CSetting::EulaAccepted, true);
    dialog->start();
}

void CLoginDialogImpl::onTextChanged(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    dialog->lowlightField(dynamic_cast<KLTextField*>(controlOf(impl)));
}

void CLoginDialogImpl::onRecovery(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_LOGIN);
    if (dialog->m_CurrentPage == LP_LOGIN)
        dialog->setRecoveryPage();
}

void CLoginDialogImpl::onLostPassword(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_LOGIN);
    if (dialog->m_CurrentPage == LP_LOGIN && !dialog->isCurrentWebPage())
        dialog->goToNewPassword();
}

void CLoginDialogImpl::onWebNewPass(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->m_WebNewPassword = !dialog->m_WebNewPassword;
    dialog->goToNewPassword();
}

void CLoginDialogImpl::onWebLogin(KLControlImpl*, CLoginDialogImpl* dialog)
{
    switch (dialog->m_CurrentPage) {
    case LP_REGISTRATION: dialog->m_WebRegistration = !dialog->m_WebRegistration; break;
    case LP_NEW_PASSWORD: dialog->m_WebNewPassword = !dialog->m_WebNewPassword; break;
    case LP_LOGIN: dialog->m_WebLogin = !dialog->m_WebLogin; break;
    default: break;
    }
    dialog->goToCurrentPage(false, CPhrase());
}

void CLoginDialogImpl::onWebRegistration(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->m_WebRegistration = !dialog->m_WebRegistration;
    dialog->goToRegistration(false, CPhrase());
}

void CLoginDialogImpl::onRegisterNow(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_LOGIN ||
              dialog->m_CurrentPage == CLoginDialogImpl::LP_NEW_PASSWORD);
    if (dialog->m_CurrentPage == LP_LOGIN || dialog->m_CurrentPage == LP_NEW_PASSWORD)
        dialog->goToRegistration(false, CPhrase());
}

void CLoginDialogImpl::onRegistrationBack(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_REGISTRATION);
    if (dialog->m_CurrentPage != LP_REGISTRATION)
        return;
    if (dialog->m_BackPage == LP_PROVIDER) {
        dialog->m_ProviderDefaults.m_FillPending = true;
        if (CRegServer* server = sRegServer())
            dialog->m_ProviderDefaults.m_Distributor = server->getPreLoginDistCode();
        dialog->setProviderPage(false, CPhrase());
        return;
    }
    dialog->goToLogin(false, CPhrase());
}

void CLoginDialogImpl::onNewPassBack(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_NEW_PASSWORD);
    if (dialog->m_CurrentPage != LP_NEW_PASSWORD)
        return;
    dialog->m_LoginUserName.copy(&dialog->m_SetPwdUserName);
    if (dialog->m_LoginPassword && dialog->m_SetPwdNewPassword) {
        const QByteArray password = dialog->m_SetPwdNewPassword->text();
        dialog->m_LoginPassword->setText(password.constData());
    }
    dialog->goToLogin(false, CPhrase());
}

void CLoginDialogImpl::onRecoveryBack(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_RECOVERY);
    if (dialog->m_CurrentPage == LP_RECOVERY)
        dialog->goToLogin(false, CPhrase());
}

void CLoginDialogImpl::onPinContLogin(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_ENTER_PIN);
    if (dialog->m_CurrentPage == LP_ENTER_PIN)
        dialog->goToLogin(false, CPhrase());
}

void CLoginDialogImpl::onLoginProvider(KLControlImpl*, CLoginDialogImpl* dialog)
{
    CRegServer* server = sRegServer();
    if (!server)
        return;
    if (server->getRegistrationStatus() == CRegServer::S_OnceOffLogin) {
        if (server->getOnceOffLogin().testFlag(CRegServer::OOL_ScreenLocked)) {
            if (sSettings() && sSettings()->usingPinProtection())
                dialog->setEnterPinPage();
            return;
        }
        server->setOnceOffLogin(CRegServer::OOL_None);
        dialog->closeDialog();
        return;
    }
    dialog->m_ProviderDefaults.m_FillPending = true;
    dialog->m_ProviderDefaults.m_Distributor = server->getPreLoginDistCode();
    dialog->setProviderPage(false, CPhrase());
}

void CLoginDialogImpl::onWebLoginBack(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    switch (dialog->m_CurrentPage) {
    case LP_LOGIN: onLoginProvider(impl, dialog); break;
    case LP_REGISTRATION: onRegistrationBack(impl, dialog); break;
    case LP_NEW_PASSWORD: onNewPassBack(impl, dialog); break;
    default: break;
    }
}

void CLoginDialogImpl::onLoginRetry(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->goToCurrentPage(false, CPhrase());
}

void CLoginDialogImpl::onRegistrationRetry(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->goToCurrentPage(false, CPhrase());
}
