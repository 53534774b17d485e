#include "gui/CPanel.h"

#include "gui/CAlert.h"
#include "gui/CBrowser.h"
#include "gui/CButton.h"
#include "gui/CControlHelper.h"
#include "gui/CLoginDialog.h"
#include "gui/CMessage.h"
#include "gui/CQmlManager.h"
#include "gui/CSelector.h"
#include "gui/CTextField.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

namespace {

enum class LoginControlKind { Panel, Button, TextField, Selector, Message, Alert, Browser };

struct LoginControlRow
{
    KLControlID id;
    LoginControlKind kind;
    const char* name;
};

// By value: the row of an identifier is at its index.
const LoginControlRow g_LoginControlRows[] = {
    {KL_LOADING_SCREEN, LoginControlKind::Panel, "logindialog_loading_screen"},
    {KL_EULA_PANEL, LoginControlKind::Panel, "kl_eula_panel"},
    {KL_EULA_DECLINE, LoginControlKind::Button, "kl_eula_decline"},
    {KL_EULA_ACCEPT, LoginControlKind::Button, "kl_eula_accept"},
    {KL_PROV_PANEL, LoginControlKind::Panel, "kl_prov_panel"},
    {KL_PROV_MESSAGE, LoginControlKind::Message, "kl_prov_message"},
    {KL_PROV_PROVIDER_CODE, LoginControlKind::TextField, "kl_prov_provider_code"},
    {KL_PROV_ALERT, LoginControlKind::Alert, "kl_prov_alert"},
    {KL_PROV_CONT_LOGIN, LoginControlKind::Button, "kl_prov_cont_login"},
    {KL_PROV_CONT_REGISTER, LoginControlKind::Button, "kl_prov_cont_register"},
    {KL_PIN_PANEL, LoginControlKind::Panel, "kl_pin_panel"},
    {KL_PIN_MESSAGE, LoginControlKind::Message, "kl_pin_message"},
    {KL_PIN_VALUE, LoginControlKind::TextField, "kl_pin_value"},
    {KL_PIN_CONT_LOGIN, LoginControlKind::Button, "kl_pin_cont_login"},
    {KL_PIN_ALERT, LoginControlKind::Alert, "kl_pin_alert"},
    {KL_LOGIN_PANEL, LoginControlKind::Panel, "kl_login_panel"},
    {KL_LOGIN_MESSAGE, LoginControlKind::Message, "kl_login_message"},
    {KL_LOGIN_USER_NAME, LoginControlKind::TextField, "kl_login_user_name"},
    {KL_LOGIN_USER_LIST, LoginControlKind::Selector, "kl_login_user_list"},
    {KL_LOGIN_PICK_USER, LoginControlKind::Selector, "kl_login_pick_user"},
    {KL_LOGIN_PASSWORD, LoginControlKind::TextField, "kl_login_password"},
    {KL_LOGIN_SET_NEW_PWD, LoginControlKind::Button, "kl_login_set_new_pwd"},
    {KL_LOGIN_LOGIN, LoginControlKind::Button, "kl_login_login"},
    {KL_LOGIN_ALERT, LoginControlKind::Alert, "kl_login_alert"},
    {KL_LOGIN_SWITCH, LoginControlKind::Button, "kl_login_switch"},
    {KL_LOGIN_RETRY, LoginControlKind::Button, "kl_login_retry"},
    {KL_LOGIN_BACK, LoginControlKind::Button, "kl_login_back"},
    {KL_LOGIN_REGISTER, LoginControlKind::Button, "kl_login_register"},
    {KL_WEB_LOGIN_PANEL, LoginControlKind::Panel, "kl_web_login_panel"},
    {KL_WEB_LOGIN_MESSAGE, LoginControlKind::Message, "kl_web_login_message"},
    {KL_WEB_LOGIN_BROWSER, LoginControlKind::Browser, "kl_web_login_browser"},
    {KL_WEB_LOGIN_ALERT, LoginControlKind::Alert, "kl_web_login_alert"},
    {KL_WEB_LOGIN_SWITCH, LoginControlKind::Button, "kl_web_login_switch"},
    {KL_WEB_LOGIN_RETRY, LoginControlKind::Button, "kl_web_login_retry"},
    {KL_WEB_LOGIN_BACK, LoginControlKind::Button, "kl_web_login_back"},
    {KL_WEB_LOGIN_REGISTER, LoginControlKind::Button, "kl_web_login_register"},
    {KL_WEB_LOGIN_RECOVERY, LoginControlKind::Button, "kl_web_login_recovery"},
    {KL_REG_PANEL, LoginControlKind::Panel, "kl_reg_panel"},
    {KL_REG_MESSAGE, LoginControlKind::Message, "kl_reg_message"},
    {KL_REG_USER_NAME, LoginControlKind::TextField, "kl_reg_user_name"},
    {KL_REG_EMAIL, LoginControlKind::TextField, "kl_reg_email"},
    {KL_REG_PASSWORD, LoginControlKind::TextField, "kl_reg_password"},
    {KL_REG_CONFIRM_PASSWORD, LoginControlKind::TextField, "kl_reg_confirm_password"},
    {KL_REG_REGISTER, LoginControlKind::Button, "kl_reg_register"},
    {KL_REG_ALERT, LoginControlKind::Alert, "kl_reg_alert"},
    {KL_REG_SWITCH, LoginControlKind::Button, "kl_reg_switch"},
    {KL_REG_RETRY, LoginControlKind::Button, "kl_reg_retry"},
    {KL_REG_LOGIN, LoginControlKind::Button, "kl_reg_login"},
    {KL_WEB_REG_PANEL, LoginControlKind::Panel, "kl_web_reg_panel"},
    {KL_WEB_REG_MESSAGE, LoginControlKind::Message, "kl_web_reg_message"},
    {KL_WEB_REG_ALERT, LoginControlKind::Alert, "kl_web_reg_alert"},
    {KL_WEB_REG_SWITCH, LoginControlKind::Button, "kl_web_reg_switch"},
    {KL_WEB_REG_RETRY, LoginControlKind::Button, "kl_web_reg_retry"},
    {KL_ACT_PANEL, LoginControlKind::Panel, "kl_act_panel"},
    {KL_ACT_MESSAGE, LoginControlKind::Message, "kl_act_message"},
    {KL_ACT_INFO, LoginControlKind::Message, "kl_act_info"},
    {KL_ACT_CHECK, LoginControlKind::Button, "kl_act_check"},
    {KL_ACT_ALERT, LoginControlKind::Alert, "kl_act_alert"},
    {KL_ACT_LOGIN, LoginControlKind::Button, "kl_act_login"},
    {KL_ACT_RESEND_ACT_EMAIL, LoginControlKind::Button, "kl_act_resend_act_email"},
    {KL_SET_PWD_PANEL, LoginControlKind::Panel, "kl_set_pwd_panel"},
    {KL_SET_PWD_MESSAGE, LoginControlKind::Message, "kl_set_pwd_message"},
    {KL_SET_PWD_USER_NAME, LoginControlKind::TextField, "kl_set_pwd_user_name"},
    {KL_SET_PWD_USER_LIST, LoginControlKind::Selector, "kl_set_pwd_user_list"},
    {KL_SET_PWD_PICK_USER, LoginControlKind::Selector, "kl_set_pwd_pick_user"},
    {KL_SET_PWD_TEMP_PWD, LoginControlKind::TextField, "kl_set_pwd_temp_pwd"},
    {KL_SET_PWD_NEW_PASSWORD, LoginControlKind::TextField, "kl_set_pwd_new_password"},
    {KL_SET_PWD_REPEAT_PASSWORD, LoginControlKind::TextField, "kl_set_pwd_repeat_password"},
    {KL_SET_PWD_RESEND_TEMP, LoginControlKind::Button, "kl_set_pwd_resend_temp"},
    {KL_SET_PWD_SET_AND_LOGIN, LoginControlKind::Button, "kl_set_pwd_set_and_login"},
    {KL_SET_PWD_ALERT, LoginControlKind::Alert, "kl_set_pwd_alert"},
    {KL_SET_PWD_SWITCH, LoginControlKind::Button, "kl_set_pwd_switch"},
    {KL_SET_PWD_LOGIN, LoginControlKind::Button, "kl_set_pwd_login"},
    {KL_SET_PWD_REGISTER, LoginControlKind::Button, ""},
    {KL_WEB_SET_PWD_PANEL, LoginControlKind::Panel, "kl_web_set_pwd_panel"},
    {KL_WEB_SET_PWD_MESSAGE, LoginControlKind::Message, "kl_web_set_pwd_message"},
    {KL_WEB_SET_PWD_ALERT, LoginControlKind::Alert, "kl_web_set_pwd_alert"},
    {KL_WEB_SET_PWD_SWITCH, LoginControlKind::Button, "kl_web_set_pwd_switch"},
    {KL_WEB_SET_PWD_REGISTER, LoginControlKind::Button, "kl_web_set_pwd_register"},
    {KL_PROF_PANEL, LoginControlKind::Panel, "kl_prof_panel"},
    {KL_PROF_MESSAGE, LoginControlKind::Message, "kl_prof_message"},
    {KL_PROF_NAME, LoginControlKind::TextField, "kl_prof_name"},
    {KL_PROF_EMAIL, LoginControlKind::TextField, "kl_prof_email"},
    {KL_PROF_TELEPHONE, LoginControlKind::TextField, "kl_prof_telephone"},
    {KL_PROF_MOBILE, LoginControlKind::TextField, "kl_prof_mobile"},
    {KL_PROF_ALERT, LoginControlKind::Alert, "kl_prof_alert"},
    {KL_PROF_CONTINUE, LoginControlKind::Button, "kl_prof_continue"},
    {KL_RECOVERY_PANEL, LoginControlKind::Panel, "kl_recovery_panel"},
    {KL_RECOVERY_CODE, LoginControlKind::TextField, "kl_recovery_code"},
    {KL_RECOVERY_SUBMIT, LoginControlKind::Button, "kl_recovery_submit"},
    {KL_RECOVERY_BACK, LoginControlKind::Button, "kl_recovery_back"},
    {KL_RECOVERY_ALERT, LoginControlKind::Alert, "kl_recovery_alert"},
    {KL_RECOVERY_MESSAGE, LoginControlKind::Message, "kl_recovery_message"},
};

const QString g_LoginWebScreenName = QStringLiteral("kl_web_login_screen");

bool isLoginControlID(int id)
{
    return id >= 0 && id < KL_CONTROL_ID_COUNT;
}

} // namespace

QString CPanel::controlName(KLControlID id)
{
    return isLoginControlID(id) ? QString::fromLatin1(g_LoginControlRows[id].name) : QString();
}

CPanel::CPanel(CLoginDialog* dialog, KLControlID id) : m_ID(id), m_Dialog(dialog)
{
    if (!isLoginControlID(id) || g_LoginControlRows[id].kind != LoginControlKind::Panel) {
        KL_WARNING << QStringLiteral("Got panel id %1 which is either not implemented, or an unknown id").arg(int(id));
        return;
    }
    m_Name = controlName(id);
    for (int c = id + 1; c < KL_CONTROL_ID_COUNT && g_LoginControlRows[c].kind != LoginControlKind::Panel; ++c) {
        const LoginControlRow& row = g_LoginControlRows[c];
        // One control of the new-password page has no item on any page.
        if (!*row.name)
            continue;
        const QString name = QString::fromLatin1(row.name);
        KLControl* control = nullptr;
        switch (row.kind) {
        case LoginControlKind::Button:
            control = new CButton(name);
            break;
        case LoginControlKind::TextField:
            control = new CTextField(name);
            break;
        case LoginControlKind::Selector:
            control = new CSelector(name);
            break;
        case LoginControlKind::Message:
            control = new CMessage(name, row.id == KL_ACT_INFO, dialog);
            break;
        case LoginControlKind::Alert:
            control = new CAlert(name);
            break;
        case LoginControlKind::Browser:
            control = new CBrowser(name);
            break;
        case LoginControlKind::Panel:
            break;
        }
        if (control && m_Dialog)
            m_Dialog->addControl(row.id, control);
        else
            delete control;
    }
    CQmlManager::instance()->setQmlProperty(itemName(), QStringLiteral("shown"), false);
}

bool CPanel::isWebPanel() const
{
    return m_ID == KL_WEB_LOGIN_PANEL || m_ID == KL_WEB_REG_PANEL || m_ID == KL_WEB_SET_PWD_PANEL;
}

QString CPanel::itemName() const
{
    return isWebPanel() ? g_LoginWebScreenName : m_Name;
}

void CPanel::show(bool animated)
{
    if (m_Name.isEmpty())
        return;
    if (!m_Dialog || !m_Dialog->isQmlLoaded()) {
        if (m_Dialog)
            m_Dialog->setPendingPanel(this);
        return;
    }
    m_Dialog->showActivityIndicator(false);
    CQmlManager* manager = CQmlManager::instance();
    if (isWebPanel()) {
        manager->setQmlProperty(g_LoginWebScreenName, QStringLiteral("panel"), m_Name);
        animated = false;
    }
    manager->setQmlProperty(itemName(), QStringLiteral("displayAnimated"), animated);
    if (m_ID == KL_REG_PANEL) {
        CControlHelper newsletter(QStringLiteral("kl_reg_newsletter"), true);
        CSettings* settings = CKernel::sSettings();
        if (settings && settings->getSettingAsBool(CSetting::OfferNewsletter))
            newsletter.connectQmlSignalToSlot(SIGNAL(toggled(bool)), m_Dialog, SLOT(setAcceptNewsletter(bool)),
                                              Qt::UniqueConnection);
        else
            newsletter.setQmlProperty("visible", false, true);
    }
    manager->showScreen(itemName());
}

void CPanel::hide(bool animated)
{
    if (m_Name.isEmpty())
        return;
    if (isWebPanel())
        animated = false;
    CQmlManager* manager = CQmlManager::instance();
    manager->setQmlProperty(itemName(), QStringLiteral("hideAnimated"), animated);
    manager->setQmlProperty(itemName(), QStringLiteral("shown"), false);
}
