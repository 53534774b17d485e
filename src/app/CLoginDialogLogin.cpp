// The road to a login: the pre-login every login, registration and
// password page runs first, the login with name and password, the login
// through the service's pages in the dialog's browser, and the picker of
// the accounts stored on this device.
#include "app/CLoginDialogImpl.h"

#include "app/CServerLink.h"

#include "core/CUserProfile.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

// The service's hidden fields a loaded page may carry.
const char* const g_LoginPageField = "kl_login_page";

QString loginField(KLBrowser* browser, const char* name)
{
    return QString::fromUtf8(browser->getField(name));
}

int loginUrlPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool loginSameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && loginUrlPort(a) == loginUrlPort(b);
}

} // namespace

// ---- Pre-login and the server's reach -------------------------------------------

bool CLoginDialogImpl::defaultPreLogin(const QString& distributorCode, KLControl* focus, bool isError,
                                       const CPhrase& message)
{
    CRegServer* server = sRegServer();
    if (!server || server->getPreLoginDone())
        return true;
    bool changed = false;
    QString url;
    const QString stored = server->getPreLoginSettings();
    if (!stored.isEmpty() && server->getRegistrationID() != 0 &&
        server->getRegistrationStatus() != CRegServer::S_NotRegistered) {
        server->processPreLoginSettings(changed, stored, false);
    } else {
        CLoginMessages* messages = enableDialog(false, false, false, nullptr, false);
        if (messages)
            messages->setMessage(false, CPhrase(1), false);
        const QString distributor = distributorCode.isEmpty() ? server->getDistributor() : distributorCode;
        CPhrase error;
        if (!server->preLogin(distributor, changed, url, error)) {
            // The page stays as it is with the error, and only its lower
            // row (retry) is usable: nothing on it can work without the
            // pre-login.
            if (messages)
                messages->setMessage(true, error, false);
            enableDialog(false, true, false, nullptr, false);
            openURL(url);
            return false;
        }
        if (messages)
            messages->setMessage(isError, message, false);
    }
    enableDialog(true, true, false, focus, true);
    bool result = true;
    if (changed) {
        setIsWebDefaults();
        goToCurrentPage(isError, message);
        result = false;
    }
    openURL(url);
    return result;
}

bool CLoginDialogImpl::pingRegServer(const QString& name, CLoginMessages* messages)
{
    CRegServer* server = sRegServer();
    if (!server)
        return false;
    if (server->getPingDone())
        return true;
    if (messages)
        messages->setMessage(false, CPhrase(1), false);
    if (!server->checkConnectionToRegServer(name)) {
        if (messages)
            messages->setMessage(true, CPhrase(28), false);
        return false;
    }
    return true;
}

// ---- Login with name and password --------------------------------------------------

void CLoginDialogImpl::onLogin(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_LOGIN);
    if (dialog->m_CurrentPage != LP_LOGIN)
        return;
    dialog->enableLogin(false, false, nullptr, false);
    const QString name = dialog->m_LoginUserName.getUserName();
    const QString password =
        dialog->m_LoginPassword ? QString::fromUtf8(dialog->m_LoginPassword->text()) : QString();
    if (dialog->m_ActivationLogin.matches({name, password})) {
        // That login ended on the activation page: it goes there again
        // without asking the server once more.
        if (dialog->setActivationPage(LP_LOGIN, true) == LP_DIALOG_CLOSED)
            dialog->closeDialog();
        return;
    }
    dialog->m_ActivationLogin.clear();
    if (dialog->loginNow(LP_LOGIN) == LP_ACTIVATION)
        dialog->m_ActivationLogin = CCredentialDigest({name, password});
}

CLoginDialogImpl::ELoginPage CLoginDialogImpl::loginNow(ELoginPage page)
{
    const ELoginPage current_page = page;
    if (page != LP_LOGIN)
        KL_ASSERT(current_page == LP_NEW_PASSWORD);
    const bool onLogin = page == LP_LOGIN;
    CEditUserName* user = onLogin ? &m_LoginUserName : &m_SetPwdUserName;
    KLTextField* temporary = onLogin ? nullptr : m_SetPwdTempPwd;
    KLTextField* passwordField = onLogin ? m_LoginPassword : m_SetPwdNewPassword;
    KLTextField* repeat = onLogin ? nullptr : m_SetPwdRepeatPassword;
    CLoginMessages* messages =
        onLogin ? &m_LoginMessages : (isCurrentWebPage() ? &m_WebSetPwdMessages : &m_SetPwdMessages);
    if (onLogin)
        enableLogin(false, false, nullptr, false);
    else
        enableNewPassword(false, false, false, nullptr, false);

    auto textOf = [](KLTextField* field) { return field ? QString::fromUtf8(field->text()) : QString(); };
    const QString name = user->getUserName();
    const QString password = textOf(passwordField);
    const QString temporaryPassword = textOf(temporary);
    const QString repeated = textOf(repeat);
    highlightUserName(user->getEditField(), name, user);
    if (temporary)
        highlightTemporaryPassword(temporary, temporaryPassword);
    highlightPassword(passwordField, password, nullptr, !onLogin);
    if (repeat)
        highlightPasswordVerify(repeat, repeated, passwordField);

    CRegServer* server = sRegServer();
    KLControl* focus = nullptr;
    QString url;
    CPhrase phrase;
    bool checked = false;
    if (!checkUserName(name, phrase, user)) {
        if (server)
            server->setAndSavePasswordWrong(false, QString());
        focus = user->selectedWidget();
    } else if (!onLogin && !CRegServer::checkTemporaryPassword(temporaryPassword, phrase)) {
        focus = temporary;
    } else if (!CRegServer::checkPassword(password, phrase, !onLogin)) {
        focus = passwordField;
    } else if (repeat && !CRegServer::verifyPassword(repeated, password, phrase)) {
        focus = repeat;
    } else {
        checked = true;
    }

    if (!checked) {
        messages->setMessage(true, phrase, false);
    } else if (server && pingRegServer(name, messages)) {
        messages->setMessage(false, CPhrase(50), false);
        QStringList users;
        const int code = server->login(name, password, QString(), temporaryPassword, url, phrase,
                                       user->getUserList() ? &users : nullptr);
        auto orFallback = [&phrase](const CPhrase& fallback) { return phrase.isEmpty() ? fallback : phrase; };
        auto bothEditable = [this] {
            m_LoginUserName.setReadOnly(false);
            m_SetPwdUserName.setReadOnly(false);
        };
        switch (code) {
        case CRegResult::eRegOK:
        case CRegResult::eRegDeviceExists:
            // The screen lock's PIN and the local encryption are written
            // under the account's password later in the session, as after
            // a login through the API.
            if (CSuperPIN* superPin = CSuperPIN::instance())
                superPin->setTempPassPhrase(CKeyAES::fromByteArray(password.toUtf8()));
            messages->setMessage(true, CPhrase(51), true);
            return checkActivation(false, LP_LOGIN);
        case CRegResult::eRegSelectUserByEmail:
            m_LoginUserName.fillComboBox(name, users);
            m_SetPwdUserName.fillComboBox(name, users);
            bothEditable();
            messages->setMessage(true, orFallback(CPhrase(45)), true);
            focus = user->selectedWidget();
            break;
        case CRegResult::eRegUnknownUser:
            server->setAndSavePasswordWrong(false, QString());
            messages->setMessage(true, orFallback(CPhrase(46, name)), false);
            focus = user->selectedWidget();
            bothEditable();
            break;
        case CRegResult::eRegPasswordIncorrect:
            messages->setMessage(true, orFallback(CPhrase(onLogin ? 53 : 52)), false);
            focus = onLogin ? passwordField : temporary;
            break;
        case CRegResult::eRegLoginExpired:
            messages->setMessage(true, orFallback(CPhrase(155)), false);
            focus = passwordField;
            break;
        case CRegResult::eRegDeviceNotFound:
        case CRegResult::eRegDeviceRemoved: {
            auto regServer = [server] { return server; };
            KL_ASSERT(!regServer()->isPasswordWrong());
            bothEditable();
            messages->setMessage(true, phrase, false);
            focus = user->selectedWidget();
            break;
        }
        default:
            messages->setMessage(true, phrase, false);
            break;
        }
    }

    openURL(url);
    if (onLogin) {
        enableLogin(true, true, focus, false);
        return LP_LOGIN;
    }
    enableNewPassword(true, true, true, focus, false);
    return page;
}

void CLoginDialogImpl::highlightLoginButton()
{
    const QString name = m_LoginUserName.getUserName();
    CPhrase phrase;
    if (!checkUserName(name, phrase, &m_LoginUserName))
        return;
    const QString password = m_LoginPassword ? QString::fromUtf8(m_LoginPassword->text()) : QString();
    if (CRegServer::checkPassword(password, phrase, false) && m_LoginLogin)
        m_LoginLogin->setDefault(false);
}

void CLoginDialogImpl::onLoginNameChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_LoginUserName.getEditField();
    const QString text = field ? QString::fromUtf8(field->text()) : QString();
    if (text.isEmpty())
        dialog->lowlightField(field);
    else
        dialog->highlightUserName(field, text, &dialog->m_LoginUserName);
    dialog->highlightLoginButton();
}

void CLoginDialogImpl::onLoginPasswordChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_LoginPassword;
    const QString text = field ? QString::fromUtf8(field->text()) : QString();
    if (text.isEmpty())
        dialog->lowlightField(field);
    else
        dialog->highlightPassword(field, text, nullptr, false);
    dialog->highlightLoginButton();
}

void CLoginDialogImpl::onUserPickerChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    dialog->m_LoginUserName.comboBoxChanged();
    dialog->m_SetPwdUserName.copy(&dialog->m_LoginUserName);
    dialog->highlightLoginButton();
}

// ---- Accounts stored on this device ------------------------------------------------

CLoginDefaults CLoginDialogImpl::fillPickUserMenu()
{
    CLoginDefaults defaults;
    const bool enabled = m_UserList.enableUserPicker();
    KLSelector* pickers[] = {m_LoginUserName.getPickUser(), m_SetPwdUserName.getPickUser()};
    for (KLSelector* picker : pickers) {
        if (!picker)
            continue;
        picker->setVisible(enabled);
        picker->clear();
    }
    const QList<CLoginUser>& users = m_UserList.users();
    if (enabled) {
        for (int i = 0; i < users.size(); ++i) {
            const QByteArray text = users.at(i).getDisplayName().toUtf8();
            const QByteArray value = QByteArray::number(i);
            for (KLSelector* picker : pickers) {
                if (picker)
                    picker->addTextItem(text.constData(), value.constData());
            }
        }
    }
    defaults.m_FillPending = true;
    if (users.size() == 1) {
        const CLoginUser& user = users.first();
        defaults.m_ExternalAuth = user.isUseAuthService();
        defaults.m_LoginName = user.getLoginName();
        defaults.m_Email = user.getRegEmail();
        defaults.m_Distributor = user.getDistributor();
        defaults.m_RegServerName = user.getRegServerName();
        defaults.m_ExtCookie = user.getExtCookie();
    } else if (users.size() > 1) {
        int chosen = users.size() - 1;
        for (int i = users.size() - 1; i >= 0; --i) {
            if (!users.at(i).isUseAuthService()) {
                chosen = i;
                break;
            }
        }
        const CLoginUser& user = users.at(chosen);
        defaults.m_ExternalAuth = user.isUseAuthService();
        defaults.m_Distributor = user.getDistributor();
        defaults.m_RegServerName = user.getRegServerName();
    }
    return defaults;
}

void CLoginDialogImpl::onPickUserButtonClicked(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_LOGIN ||
              dialog->m_CurrentPage == CLoginDialogImpl::LP_NEW_PASSWORD);
    const ELoginPage page = dialog->m_CurrentPage;
    if (page != LP_LOGIN && page != LP_NEW_PASSWORD)
        return;
    auto* picker = dynamic_cast<KLSelector*>(controlOf(impl));
    const int index = picker ? picker->selectedItem() : -1;
    const QList<CLoginUser>& users = dialog->m_UserList.users();
    if (index < 0 || index >= users.size())
        return;
    const CLoginUser& user = users.at(index);
    CRegServer* server = sRegServer();
    if (!server)
        return;
    if (user.isUseAuthService()) {
        CLoginDefaults defaults;
        defaults.m_FillPending = true;
        defaults.m_RegServerName = user.getRegServerName();
        defaults.m_Distributor = user.getDistributor();
        defaults.m_ExtCookie = user.getExtCookie();
        dialog->m_LoginDefaults = defaults;
        dialog->m_RegistrationDefaults = defaults;
        CPhrase phrase;
        if (server->checkRegServer(defaults.m_RegServerName, phrase)) {
            if (page == LP_LOGIN)
                dialog->m_WebLogin = true;
            else
                dialog->m_WebNewPassword = true;
            dialog->setWebPage(page, false, CPhrase());
        } else {
            (page == LP_LOGIN ? dialog->m_LoginMessages : dialog->m_SetPwdMessages).setMessage(true, phrase, false);
        }
    } else if (page == LP_LOGIN) {
        dialog->m_LoginUserName.setUserName(user.getLoginName());
        if (dialog->m_LoginPassword)
            dialog->m_LoginPassword->selectAllAndSetFocus();
    } else {
        dialog->m_SetPwdUserName.setUserName(user.getLoginName());
    }
    if (user.getDistributor() != server->getPreLoginDistCode()) {
        // The next login runs the pre-login for this account's distributor.
        server->setPreLoginRegData(user.getDistributor(), QString(), QByteArray(), user.getRegServerName(),
                                   QStringLiteral("-> REVERT!"));
    }
}

// ---- The service's pages in the dialog's browser ----------------------------------------

void CLoginDialogImpl::setWebUrl(KLBrowser* browser, CRegServer::GotoUrl page, const CLoginDefaults& defaults)
{
    CRegServer* server = sRegServer();
    if (!browser || !server || page == 0)
        return;
    const QString regServer = defaults.m_RegServerName.isEmpty() ? server->getRegServerName() : defaults.m_RegServerName;
    const QString distributor = defaults.m_Distributor.isEmpty() ? server->getDistributor() : defaults.m_Distributor;
    const QString url = server->getGotoUrl(page, browser->width(), browser->height(), regServer, distributor,
                                           defaults.m_ExtCookie);
    if (page == m_LastGotoUrl && regServer == m_LastRegServer && distributor == m_LastDistributor &&
        defaults.m_ExtCookie == m_LastCookie && QString::fromUtf8(browser->url()) == url)
        return;
    m_LastGotoUrl = page;
    m_LastRegServer = regServer;
    m_LastDistributor = distributor;
    m_LastCookie = defaults.m_ExtCookie;
    m_LastWebUrl = url;
    m_PageRequested = true;
    browser->setURL(url.toUtf8().constData());
}

void CLoginDialogImpl::onBrowserLoaded(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    dialog->browserLoaded(dynamic_cast<KLBrowser*>(controlOf(impl)));
}

void CLoginDialogImpl::browserLoaded(KLBrowser* browser)
{
    CRegServer* server = sRegServer();
    if (!browser || !server)
        return;
    // The user may follow links anywhere, and the fields name the server
    // that receives the token: only the service's own pages, at the address
    // the dialog asked for, are read.
    const QUrl page(QString::fromUtf8(browser->fieldsUrl()), QUrl::TolerantMode);
    if (!loginSameOrigin(page, QUrl(m_LastWebUrl, QUrl::TolerantMode))) {
        if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))
            KL_WARNING << "Login browser ignores the fields of a page that is not the service's";
        return;
    }
    const QString kind = loginField(browser, g_LoginPageField);
    const QString regServer = loginField(browser, "kl_registration_server");
    const QString distributor = loginField(browser, "kl_distributor_code");
    const QString token = loginField(browser, "kl_authentication_token");
    const QString cookie = loginField(browser, "kl_authentication_cookie");
    const QString userSecret = loginField(browser, "kl_user_secret");
    const QString altUserSecret = loginField(browser, "kl_alt_user_secret");
    const CUserProfile profile(loginField(browser, "kl_profile_name"), loginField(browser, "kl_profile_email"),
                               loginField(browser, "kl_profile_telephone"), loginField(browser, "kl_profile_mobile"),
                               loginField(browser, "kl_profile_notes"));

    if (kind == QLatin1String("login") && m_CurrentPage != LP_LOGIN) {
        m_LastGotoUrl = CRegServer::GU_Login;
        m_WebLogin = true;
        if (m_WebLoginBrowser && m_WebLoginBrowser != browser)
            m_WebLoginBrowser->copyPage(browser);
        setLoginPage(true, false, CPhrase());
    } else if (kind == QLatin1String("register") && m_CurrentPage != LP_REGISTRATION) {
        m_LastGotoUrl = CRegServer::GU_Registration;
        m_WebRegistration = true;
        if (m_WebLoginBrowser && m_WebLoginBrowser != browser)
            m_WebLoginBrowser->copyPage(browser);
        setRegistrationPage(true, false, CPhrase());
    } else if (kind == QLatin1String("lostpassword") && m_CurrentPage != LP_NEW_PASSWORD) {
        m_LastGotoUrl = CRegServer::GU_LostPassword;
        m_WebNewPassword = true;
        if (m_WebLoginBrowser && m_WebLoginBrowser != browser)
            m_WebLoginBrowser->copyPage(browser);
        setNewPasswordPage(true);
    }

    if (token.isEmpty())
        return;
    CPhrase phrase;
    if (!server->checkRegServer(regServer, phrase)) {
        KL_WARNING << "Login browser ignores a sign-in for a registration server it does not know";
        return;
    }
    CLoginDefaults defaults;
    defaults.m_FillPending = true;
    defaults.m_Distributor = distributor;
    defaults.m_RegServerName = regServer;
    defaults.m_ExtCookie = cookie;
    performWebLogin(defaults, userSecret, altUserSecret, token, profile);
}

CLoginDialogImpl::ELoginPage CLoginDialogImpl::authorizeNow(const CLoginDefaults& defaults, const QString& token,
                                                            const QString& userSecret, const QString& altUserSecret)
{
    CLoginMessages* messages = enableDialog(false, false, false, nullptr, false);
    CRegServer* server = sRegServer();
    if (server && pingRegServer(QString(), messages)) {
        if (messages)
            messages->setMessage(false, CPhrase(47), false);
        QString url;
        CPhrase phrase;
        // The client takes the server before the distributor.
        const int code = server->authenticate(defaults.m_RegServerName, defaults.m_Distributor, defaults.m_ExtCookie,
                                              token, userSecret, altUserSecret, url, phrase);
        if (code == CRegResult::eRegOK) {
            if (messages)
                messages->setMessage(true, CPhrase(48), true);
            return checkActivation(false, LP_LOGIN);
        }
        if (messages)
            messages->setMessage(true, phrase, false);
        openURL(url);
    }
    enableDialog(true, true, false, nullptr, false);
    return LP_LOGIN;
}

void CLoginDialogImpl::performWebLogin(const CLoginDefaults& defaults, const QString& userSecret,
                                       const QString& altUserSecret, const QString& token,
                                       const CUserProfile& profile)
{
    const ELoginPage result = authorizeNow(defaults, token, userSecret, altUserSecret);
    if (result != LP_ACTIVATION && result != LP_DIALOG_CLOSED)
        return;
    if (CRegServer* server = sRegServer())
        server->saveProfileData(profile);
}

// ---- Links to the user's browser --------------------------------------------------------

void CLoginDialogImpl::openURL(const QString& url)
{
    // What a server sends may be anything: a local file, a program's scheme.
    if (url.isEmpty() || CServerLink::checked(url, "Login dialog").isEmpty())
        return;
    m_Dialog->openURL(url.toUtf8().constData());
}

void CLoginDialogImpl::openOutside(const QString& url)
{
    // An empty cookie asks the server for the account's: the desktop's
    // browser is no place for the account's web session.
    QUrl parsed(url, QUrl::TolerantMode);
    QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("cookie"))) {
        query.removeAllQueryItems(QStringLiteral("cookie"));
        parsed.setQuery(query);
        openURL(parsed.toString(QUrl::FullyEncoded));
        return;
    }
    openURL(url);
}

void CLoginDialogImpl::closeDialog()
{
    if (m_Dialog->isRunning())
        m_Dialog->quit();
}
