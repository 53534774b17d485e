import QtQuick 2.15
import QtQuick.Controls 2.15

LoginPage {
    objectName: "kl_prov_panel"
    title: qsTr("Provider Code")
    initialFocus: code

    LoginTextField {
        id: code
        objectName: "kl_prov_provider_code"
        placeholderText: qsTr("Provider code")
    }
    LoginButton {
        objectName: "kl_prov_cont_login"
        text: qsTr("Continue to Login")
        isDefault: true
    }
    LoginButton {
        objectName: "kl_prov_cont_register"
        text: qsTr("Continue to Registration")
    }
    LoginButton {
        objectName: "kl_prov_info_link"
        text: qsTr("What is a provider code?")
        flat: true
    }
}
