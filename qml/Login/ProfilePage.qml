import QtQuick 2.15
import QtQuick.Controls 2.15

// The account's profile, when the service asks for one before the first use.
LoginPage {
    objectName: "kl_prof_panel"
    title: qsTr("Your Profile")
    initialFocus: name

    LoginTextField { id: name; objectName: "kl_prof_name"; placeholderText: qsTr("Full name") }
    LoginTextField { id: email; objectName: "kl_prof_email"; placeholderText: qsTr("E-mail address") }
    LoginTextField { objectName: "kl_prof_telephone"; placeholderText: qsTr("Telephone") }
    LoginTextField { objectName: "kl_prof_mobile"; placeholderText: qsTr("Mobile") }
    LoginButton {
        objectName: "kl_prof_continue"
        text: qsTr("Continue")
        isDefault: true
        allowed: name.text.trim() !== "" && /^[^@\s]+@[^@\s]+\.[^@\s]{2,}$/.test(email.text.trim())
    }
}
