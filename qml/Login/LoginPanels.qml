import QtQuick 2.15

// Every page of the login dialog, loaded once on the dialog's first run.
Item {
    id: panels
    objectName: "login_panels"
    anchors.fill: parent
    z: 100

    // The screen the window leads with; a page shows itself when it is its
    // own name.
    property string currentScreen: (typeof _screenManager !== "undefined" && _screenManager
                                    && typeof _screenManager.currentScreen === "string")
                                   ? _screenManager.currentScreen : ""

    SplashScreen {}
    EulaScreen { currentScreen: panels.currentScreen }
    ProviderCodeScreen { currentScreen: panels.currentScreen }
    EnterPinPage { currentScreen: panels.currentScreen }
    LoginScreen { currentScreen: panels.currentScreen }
    LoginScreenWeb { currentScreen: panels.currentScreen }
    RegistrationPage { currentScreen: panels.currentScreen }
    CheckAccountReActivationPage { currentScreen: panels.currentScreen }
    ForgotPasswordPage { currentScreen: panels.currentScreen }
    RecoveryPage { currentScreen: panels.currentScreen }
    ProfilePage { currentScreen: panels.currentScreen }
    LoginActivityIndicator { objectName: "logindialog_activity_indicator" }
}
