// The login dialog's logic. It sees only the abstract controls a front end
// hands in (addControl), keeps them, binds each to its callback and place,
// decides which page shows and runs the account flows behind the pages'
// buttons. It lives on the thread of its front end (KERN in the program);
// every control call it makes may wait for the GUI thread.
//
// One source file per concern: CLoginDialogImpl.cpp (construction and
// control wiring), CLoginDialogPages.cpp (pages and navigation),
// CLoginDialogEnabling.cpp (which controls a page shows and enables),
// CLoginDialogLogin.cpp (pre-login, login and web login), and the
// registration, new-password, activation, PIN, recovery and provider flows.
#pragma once

#include "RegServerCom/CLoginUser.h"
#include "RegServerCom/CRegServer.h"
#include "app/CCredentialDigest.h"
#include "app/CEditUserName.h"
#include "app/CLoginDefaults.h"
#include "app/CLoginMessages.h"
#include "app/KLLoginDialog.h"
#include "kernel/CPhrase.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

class CUserProfile;

class CLoginDialogImpl : public QObject, public CKernel
{
    Q_OBJECT

public:
    // The pages; a flow that closed the dialog returns LP_DIALOG_CLOSED.
    enum ELoginPage : int {
        LP_DIALOG_CLOSED = -2,
        LP_CURRENT = -2,
        LP_NONE = -1,
        LP_EULA = 0,
        LP_PROVIDER = 1,
        LP_ENTER_PIN = 2,
        LP_LOGIN = 3,
        LP_REGISTRATION = 4,
        LP_ACTIVATION = 5,
        LP_NEW_PASSWORD = 6,
        LP_USER_PROFILE = 7,
        LP_RECOVERY = 8
    };
    using Callback = KLLoginControImpl::Callback;

    explicit CLoginDialogImpl(KLLoginDialog* dialog);
    ~CLoginDialogImpl() override;
    CLoginDialogImpl(const CLoginDialogImpl&) = delete;
    CLoginDialogImpl& operator=(const CLoginDialogImpl&) = delete;

    KLLoginDialog* dialog() const { return m_Dialog; }

    // ---- Control wiring
    // Every identifier names a page or control the logic can work with.
    bool hasPanel(KLControlID id) const;
    bool hasProfilePanel() const { return true; }
    // Takes ownership and binds the control to its place and callbacks.
    void addControl(KLControlID id, KLControl* control);
    void newControl(KLControlID id, KLControl* control);
    // The control last handed in under id, or null (front-end checks).
    KLControl* control(KLControlID id) const { return m_ById.value(id, nullptr); }

    KLPanel* toPanel(KLControl* control);
    KLTextField* toTextField(KLControl* control, Callback first, Callback second);
    KLButton* toButton(KLControl* control, Callback callback, bool visible);
    KLSelector* toSelector(KLControl* control, Callback callback);
    KLMessage* toMessage(KLControl* control);
    KLAlert* toAlert(KLControl* control);
    KLBrowser* toBrowser(KLControl* control, Callback first, Callback second);
    void browserLoading(KLBrowser* browser);

    // ---- Pages and navigation
    void init();
    void start();
    void startPages();
    void refresh();
    void tick();
    // The current page goes, animated (the dialog closes).
    void hidePanel() { hidePage(true); }
    void setPage(ELoginPage page, bool web);
    void hidePage(KLControlID panel);
    void hidePage(bool animated);
    void hideAllPages();
    bool isCurrentWebPage() const;
    ELoginPage currentPage() const { return m_CurrentPage; }
    KLControlID currentPanel() const { return m_CurrentPanel; }

    void setEulaPage();
    void setProviderPage(bool isError, const CPhrase& message);
    void setEnterPinPage();
    void setRecoveryPage();
    bool setLoginPage(bool web, bool isError, const CPhrase& message);
    bool setRegistrationPage(bool web, bool isError, const CPhrase& message);
    void setWebPage(ELoginPage page, bool isError, const CPhrase& message);

    void goToLogin(bool isError, const CPhrase& message);
    void goToRegistration(bool isError, const CPhrase& message);
    void goToNewPassword();
    void goToCurrentPage(bool isError, const CPhrase& message);

    bool providerEnabled() const;
    int loginEnabled() const;
    int webLoginEnabled() const;
    bool registrationEnabled() const;
    int webRegistrationEnabled() const;
    bool newPasswordEnabled() const;
    bool webNewPasswordEnabled() const;
    bool profileEnabled() const;
    void setIsWebDefaults();
    bool hasEulaAccepted() const;

    void setTitles(const CPhrase& title);
    // A page of the service in the user's browser: without the account's
    // web session, which belongs to the dialog's own view only.
    void openOutside(const QString& url);
    // A link the server sent, in the user's browser.
    void openURL(const QString& url);
    void hideLoginMessage();
    void lowlightField(KLTextField* field);
    void useAsyncControlCall(bool async) { m_AsyncControlCall = async; }
    bool isAsyncControlCall() const { return m_AsyncControlCall; }

    // ---- Enabling
    CLoginMessages* enableDialog(bool enable, bool enableLower, bool temporaryPassword, KLControl* focus,
                                 bool lowlight);
    void enableLogin(bool enable, bool enableLower, KLControl* focus, bool lowlight);
    void enableRegistration(bool enable, bool enableLower, KLTextField* focus, bool lowlight);
    void enableNewPassword(bool enable, bool enableLower, bool temporaryPassword, KLControl* focus, bool lowlight);
    void enableProvider(bool enable, bool enableLower, bool lowlight);
    void enabledEnterPin(bool enable, bool enableLower, bool lowlight);
    void enabledRecovery(bool enable, bool enableLower, bool lowlight);
    void enableActivation(bool enable, bool enableLower, ELoginPage returnPage);
    void enableLoginLowerPanel(bool enable);
    void enableRegistrationLowerPanel(bool enable);
    void enableNewPasswordLowerPanel(bool enable);
    void enableProviderLowerPanel(bool enable);
    void enableActivationLowerPanel(bool enable);

    // ---- Login and web login
    bool defaultPreLogin(const QString& distributorCode, KLControl* focus, bool isError, const CPhrase& message);
    bool pingRegServer(const QString& name, CLoginMessages* messages);
    ELoginPage loginNow(ELoginPage page);
    ELoginPage authorizeNow(const CLoginDefaults& defaults, const QString& token, const QString& userSecret,
                            const QString& altUserSecret);
    void performWebLogin(const CLoginDefaults& defaults, const QString& userSecret, const QString& altUserSecret,
                         const QString& token, const CUserProfile& profile);
    void setWebUrl(KLBrowser* browser, CRegServer::GotoUrl page, const CLoginDefaults& defaults);
    void browserLoaded(KLBrowser* browser);
    CLoginDefaults fillPickUserMenu();
    void highlightLoginButton();
    // Closes the dialog unless it is closed already.
    void closeDialog();

    // ---- Registration, field checks and profile
    bool checkUserName(const QString& name, CPhrase& phrase, CEditUserName* control);
    bool checkEmail(const QString& email, CPhrase& phrase);
    bool checkFullName(const QString& name, CPhrase& phrase);
    void highlightUserName(KLTextField* field, const QString& text, CEditUserName* control);
    void highlightEmail(KLTextField* field, const QString& text);
    void highlightFullName(KLTextField* field, const QString& text);
    void highlightTemporaryPassword(KLTextField* field, const QString& text);
    void highlightPassword(KLTextField* field, const QString& text, KLTextField* repeatField, bool newPassword);
    void highlightPasswordVerify(KLTextField* field, const QString& text, KLTextField* passwordField);
    void highlightField(KLTextField* field, const CPhrase& phrase);
    ELoginPage registerNow();
    void setUserProfilePage(bool isError, const CPhrase& message);
    ELoginPage checkProfile();
    void enableUserProfileButton();

    // ---- New password, activation, PIN, recovery and provider
    void setNewPasswordPage(bool web);
    bool setupSuperPinUsage(const QString& userName);
    void getTemporaryPassword();
    ELoginPage setActivationPage(ELoginPage returnPage, bool check);
    ELoginPage checkActivation(bool byUser, ELoginPage returnPage);
    bool providerNow(const QString& code, bool toLogin);
    // The provider page's two continue buttons: to the login or to the
    // registration.
    void providerContinue(bool toLogin);

    // ---- Callbacks (a control's receiver calls them with itself)
    // Wiring
    static void onNewPassPickerChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onBrowserLoading(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRecoveryCodeChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserTelephoneChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserMobileChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    // Pages and navigation
    static void onEulaAccepted(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onTextChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRecovery(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onLostPassword(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onWebNewPass(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onWebLogin(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onWebRegistration(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegisterNow(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegistrationBack(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onNewPassBack(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRecoveryBack(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onWebLoginBack(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onPinContLogin(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onLoginProvider(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onLoginRetry(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegistrationRetry(KLControlImpl* impl, CLoginDialogImpl* dialog);
    // Login and web login
    static void onLogin(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onPickUserButtonClicked(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserPickerChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onLoginNameChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onLoginPasswordChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onBrowserLoaded(KLControlImpl* impl, CLoginDialogImpl* dialog);
    // Registration and profile
    static void onRegistration(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserCont(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegNameChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegEmailChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegPasswordChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRegPasswordVerifyChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onNewPassNameChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onPasswordSentChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onNewPasswordChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onNewPasswordVerifyChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserNameChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onUserEmailChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onProfTextChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    // New password, activation, PIN, recovery and provider
    static void onNewPassGetTemp(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onNewPassLogin(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onActivationClicked(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onResendEmail(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onActivationBack(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onPinChanged(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onRecoverySubmit(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onProvContLogin(KLControlImpl* impl, CLoginDialogImpl* dialog);
    static void onProvContRegister(KLControlImpl* impl, CLoginDialogImpl* dialog);

    // The control a receiver reports for (null for another kind of receiver).
    static KLControl* controlOf(KLControlImpl* impl);

    // What the logic holds, for checks of the wiring.
    CLoginMessages* loginMessages() { return &m_LoginMessages; }
    CLoginMessages* newPasswordMessages() { return &m_SetPwdMessages; }
    CEditUserName* loginUserName() { return &m_LoginUserName; }
    CEditUserName* newPasswordUserName() { return &m_SetPwdUserName; }
    KLPanel* panel(KLControlID id) const { return m_Panels.value(id, nullptr); }

    // How often the front end has driven the logic, for whoever checks the
    // front end's order of calls.
    int initCount() const { return m_InitCount; }
    // Starts that have finished: a start may wait for the server, and the
    // thread serves other events meanwhile.
    int startCount() const { return m_StartCount; }
    int tickCount() const { return m_TickCount; }
    // Button presses whose callbacks have returned.
    int pressesHandled() const { return m_PressesHandled; }
    void pressHandled() { ++m_PressesHandled; }

signals:
    // Crosses to the switchboard, queued.
    void setCurrentScreen(const QString& screen);

protected:
    KLLoginDialog* m_Dialog;

    // ---- Controls: all of them owned, in order of arrival
    QList<KLControl*> m_ControlList;
    QMap<int, KLControl*> m_ById;
    QMap<KLControlID, KLPanel*> m_Panels;

    CLoginMessages m_ProvMessages;
    CLoginMessages m_PinMessages;
    CLoginMessages m_LoginMessages;
    CLoginMessages m_WebLoginMessages;
    CLoginMessages m_RegMessages;
    CLoginMessages m_WebRegMessages;
    CLoginMessages m_ActMessages;
    CLoginMessages m_SetPwdMessages;
    CLoginMessages m_WebSetPwdMessages;
    CLoginMessages m_ProfMessages;
    CLoginMessages m_RecoveryMessages;
    CEditUserName m_LoginUserName;
    CEditUserName m_SetPwdUserName;

    KLButton* m_EulaDecline = nullptr;
    KLButton* m_EulaAccept = nullptr;
    KLTextField* m_ProvProviderCode = nullptr;
    KLButton* m_ProvContLogin = nullptr;
    KLButton* m_ProvContRegister = nullptr;
    KLTextField* m_PinValue = nullptr;
    KLButton* m_PinContLogin = nullptr;
    KLTextField* m_LoginPassword = nullptr;
    KLButton* m_LoginSetNewPwd = nullptr;
    KLButton* m_LoginLogin = nullptr;
    KLButton* m_LoginSwitch = nullptr;
    KLButton* m_LoginRetry = nullptr;
    KLButton* m_LoginBack = nullptr;
    KLButton* m_LoginRegister = nullptr;
    KLBrowser* m_WebLoginBrowser = nullptr;
    KLButton* m_WebLoginSwitch = nullptr;
    KLButton* m_WebLoginRetry = nullptr;
    KLButton* m_WebLoginBack = nullptr;
    KLButton* m_WebLoginRegister = nullptr;
    KLButton* m_WebLoginRecovery = nullptr;
    KLTextField* m_RegUserName = nullptr;
    KLTextField* m_RegEmail = nullptr;
    KLTextField* m_RegPassword = nullptr;
    KLTextField* m_RegConfirmPassword = nullptr;
    KLButton* m_RegRegister = nullptr;
    KLButton* m_RegSwitch = nullptr;
    KLButton* m_RegRetry = nullptr;
    KLButton* m_RegLogin = nullptr;
    KLButton* m_WebRegSwitch = nullptr;
    KLButton* m_WebRegRetry = nullptr;
    KLMessage* m_ActInfo = nullptr;
    KLButton* m_ActCheck = nullptr;
    KLButton* m_ActLogin = nullptr;
    KLButton* m_ActResendActEmail = nullptr;
    KLTextField* m_SetPwdTempPwd = nullptr;
    KLTextField* m_SetPwdNewPassword = nullptr;
    KLTextField* m_SetPwdRepeatPassword = nullptr;
    KLButton* m_SetPwdResendTemp = nullptr;
    KLButton* m_SetPwdSetAndLogin = nullptr;
    KLButton* m_SetPwdSwitch = nullptr;
    KLButton* m_SetPwdLogin = nullptr;
    KLButton* m_SetPwdRegister = nullptr;
    KLButton* m_WebSetPwdSwitch = nullptr;
    KLButton* m_WebSetPwdRegister = nullptr;
    KLTextField* m_ProfName = nullptr;
    KLTextField* m_ProfEmail = nullptr;
    KLTextField* m_ProfTelephone = nullptr;
    KLTextField* m_ProfMobile = nullptr;
    KLButton* m_ProfContinue = nullptr;
    KLTextField* m_RecoveryCode = nullptr;
    KLButton* m_RecoverySubmit = nullptr;
    KLButton* m_RecoveryBack = nullptr;

    // ---- Pages and navigation
    ELoginPage m_CurrentPage = LP_NONE;
    KLControlID m_CurrentPanel = KL_LOADING_SCREEN;
    ELoginPage m_BackPage = LP_NONE;
    bool m_WebLogin = false;
    bool m_WebRegistration = false;
    bool m_WebNewPassword = false;
    CLoginUserList m_UserList;
    CLoginDefaults m_ProviderDefaults;
    CLoginDefaults m_LoginDefaults;
    CLoginDefaults m_RegistrationDefaults;
    QString m_DistributorCode;
    ELoginPage m_ActivationPage = LP_LOGIN;
    qint64 m_ShownTime = 0;
    bool m_SplashShown = false;
    bool m_AsyncControlCall = false;

    // ---- Login and web login
    // The last login that ended on the activation page, as a keyed digest
    // of its name and password: a repeat goes there without a request.
    CCredentialDigest m_ActivationLogin;
    CRegServer::GotoUrl m_LastGotoUrl = static_cast<CRegServer::GotoUrl>(0);
    QString m_LastRegServer;
    QString m_LastDistributor;
    QString m_LastCookie;
    // The address last asked for: only pages from its origin are read.
    QString m_LastWebUrl;
    // The dialog itself asked the browser for its page: the next start of
    // loading keeps the login messages.
    bool m_PageRequested = true;

    // ---- Registration
    // The last registration that ended on the activation page, as a keyed
    // digest of its name, e-mail address and password: the same values
    // again go there without registering twice.
    CCredentialDigest m_Registration;

    // ---- New password
    QString m_SuperPinUser;
    int m_SuperPinState = -1;
    bool m_RequireSuperPin = false;

private:
    std::atomic<int> m_InitCount{0};
    std::atomic<int> m_StartCount{0};
    std::atomic<int> m_TickCount{0};
    std::atomic<int> m_PressesHandled{0};
};
