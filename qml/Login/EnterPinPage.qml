import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    id: pinPage
    objectName: "kl_pin_panel"
    title: qsTr("Enter PIN")
    initialFocus: pin

    // The length the screen lock asks for.
    property int pinLength: (typeof screenLockManager !== "undefined" && screenLockManager
                             && typeof screenLockManager.pinLength === "number" && screenLockManager.pinLength > 0)
                            ? screenLockManager.pinLength : 4

    LoginTextField {
        id: pin
        objectName: "kl_pin_value"
        placeholderText: qsTr("PIN")
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhDigitsOnly
        maximumLength: pinPage.pinLength
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        clearOnFocus: true
    }
    LoginButton {
        objectName: "kl_pin_cont_login"
        text: qsTr("Continue")
        isDefault: true
    }
}
