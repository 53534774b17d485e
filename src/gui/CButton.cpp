#include "gui/CButton.h"

#include "kernel/CGlobal.h"
#include "transfer/CNetworkSettings.h"

CButton::CButton(const QString& name) : m_Helper(name, true)
{
    m_Helper.connectQmlSignalToSlot(SIGNAL(clicked()), this, SLOT(buttonClicked()));
    m_Helper.connectSignalToQmlSlot(this, SIGNAL(setFocus()), SLOT(forceActiveFocus()));
    bool connect_result = connect(this, SIGNAL(setVisible(bool)), &m_Helper, SLOT(setVisible(bool)));
    KL_ASSERT(connect_result);
    connect_result = connect(this, SIGNAL(setEnabled(bool)), &m_Helper, SLOT(setEnabled(bool)));
    KL_ASSERT(connect_result);
    m_Helper.setQmlProperty("enabled", true, false);
    m_Helper.setQmlProperty("visible", true, false);
}

void CButton::setDefault(bool isDefault)
{
    m_Helper.callQmlMethod("setDefault", nullptr, QVariant(isDefault));
}

void CButton::setText(const char* text)
{
    m_Helper.setText(text);
}

void CButton::setPhrase(KLPhrase phrase)
{
    m_Helper.setText(phrase);
}

void CButton::buttonClicked()
{
    // A proxy prompt the user cancelled earlier may come again: the click is
    // a fresh try, and the request it starts may need those credentials.
    if (CNetworkSettings* network = CNetworkSettings::instance())
        network->askAgainForMissingCredentials();
    buttonPressed();
}
