// The registration of a new account, the checks and marks of the fields of
// all login pages, and the profile page that a required profile leads to
// after a login or an activation.
#include "app/CLoginDialogImpl.h"

#include "RegServerCom/CRegServer.h"
#include "core/CUserProfile.h"
#include "kernel/CGlobal.h"

#include <QRegularExpression>

namespace {

QString loginRegFieldText(KLTextField* field)
{
    return field ? QString::fromUtf8(field->text()) : QString();
}

// Names and addresses count what a person sees: a character outside the
// Basic Multilingual Plane is one character, not two.
int loginRegLength(const QString& text)
{
    return text.toUcs4().size();
}

} // namespace

// ---- Checks ---------------------------------------------------------------------------

bool CLoginDialogImpl::checkUserName(const QString& name, CPhrase& phrase, CEditUserName* control)
{
    if (name.isEmpty()) {
        phrase = CPhrase(!control || control->usingEditField() ? 40 : 41);
        return false;
    }
    int least = 2;
    if (!control) {
        // A new name: the server's name rules first.
        if (!CRegServer::isRegNameAllowed(name, phrase))
            return false;
        least = 5;
    }
    if (loginRegLength(name) < least) {
        phrase = CPhrase(42, QString::number(least));
        return false;
    }
    return true;
}

bool CLoginDialogImpl::checkEmail(const QString& email, CPhrase& phrase)
{
    if (email.isEmpty()) {
        phrase = CPhrase(22);
        return false;
    }
    static const QRegularExpression pattern(QStringLiteral("^.+@.+\\..+$"), QRegularExpression::CaseInsensitiveOption);
    if (loginRegLength(email) <= 5 || !pattern.match(email).hasMatch()) {
        phrase = CPhrase(23);
        return false;
    }
    return true;
}

bool CLoginDialogImpl::checkFullName(const QString& name, CPhrase& phrase)
{
    if (name.trimmed().isEmpty()) {
        phrase = CPhrase(21);
        return false;
    }
    return true;
}

// ---- Marks -------------------------------------------------------------------------------

void CLoginDialogImpl::highlightField(KLTextField* field, const CPhrase& phrase)
{
    if (!field)
        return;
    QByteArray argument;
    field->highlight(phrase.toPhrase(argument));
}

void CLoginDialogImpl::highlightUserName(KLTextField* field, const QString& text, CEditUserName* control)
{
    CPhrase phrase;
    if (checkUserName(text, phrase, control))
        phrase.clear();
    highlightField(field, phrase);
}

void CLoginDialogImpl::highlightEmail(KLTextField* field, const QString& text)
{
    CPhrase phrase;
    if (checkEmail(text, phrase))
        phrase.clear();
    highlightField(field, phrase);
}

void CLoginDialogImpl::highlightFullName(KLTextField* field, const QString& text)
{
    CPhrase phrase;
    if (checkFullName(text, phrase))
        phrase.clear();
    highlightField(field, phrase);
}

void CLoginDialogImpl::highlightTemporaryPassword(KLTextField* field, const QString& text)
{
    CPhrase phrase;
    if (CRegServer::checkTemporaryPassword(text, phrase))
        phrase.clear();
    highlightField(field, phrase);
}

void CLoginDialogImpl::highlightPassword(KLTextField* field, const QString& text, KLTextField* repeatField,
                                         bool newPassword)
{
    CPhrase phrase;
    if (CRegServer::checkPassword(text, phrase, newPassword))
        phrase.clear();
    highlightField(field, phrase);
    const QString repeat = loginRegFieldText(repeatField);
    if (repeatField && !repeat.isEmpty())
        highlightPasswordVerify(repeatField, repeat, field);
}

void CLoginDialogImpl::highlightPasswordVerify(KLTextField* field, const QString& text, KLTextField* passwordField)
{
    CPhrase phrase;
    if (CRegServer::verifyPassword(text, loginRegFieldText(passwordField), phrase))
        phrase.clear();
    highlightField(field, phrase);
}

// ---- Field callbacks: editing of a field is finished -----------------------------------

namespace {

// An empty field loses its mark; otherwise mark() marks it by its text.
template <class Mark>
void loginRegMarkFinished(CLoginDialogImpl* dialog, KLTextField* field, Mark mark)
{
    if (!field)
        return;
    const QString text = loginRegFieldText(field);
    if (text.isEmpty())
        dialog->lowlightField(field);
    else
        mark(text);
}

} // namespace

void CLoginDialogImpl::onRegNameChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_RegUserName;
    loginRegMarkFinished(dialog, field, [&](const QString& text) { dialog->highlightUserName(field, text, nullptr); });
}

void CLoginDialogImpl::onRegEmailChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_RegEmail;
    loginRegMarkFinished(dialog, field, [&](const QString& text) { dialog->highlightEmail(field, text); });
}

void CLoginDialogImpl::onRegPasswordChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_RegPassword;
    loginRegMarkFinished(dialog, field, [&](const QString& text) {
        dialog->highlightPassword(field, text, dialog->m_RegConfirmPassword, true);
    });
}

void CLoginDialogImpl::onRegPasswordVerifyChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_RegConfirmPassword;
    loginRegMarkFinished(dialog, field, [&](const QString& text) {
        dialog->highlightPasswordVerify(field, text, dialog->m_RegPassword);
    });
}

void CLoginDialogImpl::onNewPassNameChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_SetPwdUserName.getEditField();
    loginRegMarkFinished(dialog, field, [&](const QString& text) {
        dialog->highlightUserName(field, text, &dialog->m_SetPwdUserName);
    });
}

void CLoginDialogImpl::onPasswordSentChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_SetPwdTempPwd;
    loginRegMarkFinished(dialog, field, [&](const QString& text) { dialog->highlightTemporaryPassword(field, text); });
}

void CLoginDialogImpl::onNewPasswordChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_SetPwdNewPassword;
    loginRegMarkFinished(dialog, field, [&](const QString& text) {
        dialog->highlightPassword(field, text, dialog->m_SetPwdRepeatPassword, true);
    });
}

void CLoginDialogImpl::onNewPasswordVerifyChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_SetPwdRepeatPassword;
    loginRegMarkFinished(dialog, field, [&](const QString& text) {
        dialog->highlightPasswordVerify(field, text, dialog->m_SetPwdNewPassword);
    });
}

void CLoginDialogImpl::onUserNameChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_ProfName;
    loginRegMarkFinished(dialog, field, [&](const QString& text) { dialog->highlightFullName(field, text); });
    dialog->enableUserProfileButton();
}

void CLoginDialogImpl::onUserEmailChanged(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KLTextField* field = dialog->m_ProfEmail;
    loginRegMarkFinished(dialog, field, [&](const QString& text) { dialog->highlightEmail(field, text); });
    dialog->enableUserProfileButton();
}

void CLoginDialogImpl::onProfTextChanged(KLControlImpl* impl, CLoginDialogImpl* dialog)
{
    dialog->lowlightField(dynamic_cast<KLTextField*>(controlOf(impl)));
    dialog->enableUserProfileButton();
}

// ---- Registration ----------------------------------------------------------------------------

void CLoginDialogImpl::onRegistration(KLControlImpl*, CLoginDialogImpl* dialog)
{
    KL_ASSERT(dialog->m_CurrentPage == CLoginDialogImpl::LP_REGISTRATION);
    if (dialog->m_CurrentPage != LP_REGISTRATION)
        return;
    const QString name = loginRegFieldText(dialog->m_RegUserName).trimmed();
    const QString email = loginRegFieldText(dialog->m_RegEmail).trimmed();
    const QString password = loginRegFieldText(dialog->m_RegPassword);
    const QString repeat = loginRegFieldText(dialog->m_RegConfirmPassword);
    // The same values again after a registration that reached the
    // activation page: that account waits for its activation already.
    if (dialog->m_Registration.matches({name, email, password}) && repeat == password) {
        dialog->setActivationPage(LP_REGISTRATION, true);
        return;
    }
    dialog->m_Registration.clear();
    if (dialog->registerNow() == LP_ACTIVATION)
        dialog->m_Registration = CCredentialDigest({name, email, password});
}

CLoginDialogImpl::ELoginPage CLoginDialogImpl::registerNow()
{
    KL_ASSERT(m_CurrentPage == LP_REGISTRATION);
    if (m_CurrentPage != LP_REGISTRATION)
        return m_CurrentPage;
    CLoginMessages* messages = &m_RegMessages;
    enableRegistration(false, false, nullptr, false);
    messages->setMessage(false, CPhrase(), false);

    const QString name = loginRegFieldText(m_RegUserName).trimmed();
    const QString email = loginRegFieldText(m_RegEmail).trimmed();
    const QString password = loginRegFieldText(m_RegPassword);
    const QString repeat = loginRegFieldText(m_RegConfirmPassword);
    highlightUserName(m_RegUserName, name, nullptr);
    highlightEmail(m_RegEmail, email);
    highlightPassword(m_RegPassword, password, nullptr, true);
    highlightPasswordVerify(m_RegConfirmPassword, repeat, m_RegPassword);

    CRegServer* regServer = sRegServer();
    CPhrase phrase;
    KLTextField* focus = nullptr;
    bool ownMessage = false;
    // The first check that fails names its phrase and the field to correct.
    const bool failed = [&] {
        if (!checkUserName(name, phrase, nullptr))
            focus = m_RegUserName;
        else if (!checkEmail(email, phrase))
            focus = m_RegEmail;
        else if (!CRegServer::checkPassword(password, phrase, true))
            focus = m_RegPassword;
        else if (!CRegServer::verifyPassword(repeat, password, phrase))
            focus = m_RegConfirmPassword;
        else if (!regServer || !regServer->loadRegistrationData(phrase))
            return true;
        else if (!pingRegServer(name, messages))
            ownMessage = true;
        else
            return false;
        return true;
    }();

    QString url;
    if (!failed) {
        messages->setMessage(false, CPhrase(59), false);
        const CRegResult::Code code = regServer->registerUser(name, password, email, QString(), url, phrase);
        if (code == CRegResult::eRegOK)
            return setActivationPage(LP_REGISTRATION, true);
        if (code == CRegResult::eRegEmailInUse || code == CRegResult::eRegEmailOnForeignServer)
            focus = m_RegEmail;
        else if (code == CRegResult::eRegUserNameInUse)
            focus = m_RegUserName;
    }
    if (!ownMessage)
        messages->setMessage(true, phrase, false);
    if (!url.isEmpty())
        openURL(url);
    enableRegistration(true, true, focus, false);
    return LP_REGISTRATION;
}

// ---- User profile ----------------------------------------------------------------------------

CLoginDialogImpl::ELoginPage CLoginDialogImpl::checkProfile()
{
    const CRegServer* regServer = sRegServer();
    if (profileEnabled() && regServer && regServer->getFullName().isEmpty()) {
        setUserProfilePage(false, CPhrase(27));
        return LP_USER_PROFILE;
    }
    closeDialog();
    return LP_DIALOG_CLOSED;
}

void CLoginDialogImpl::setUserProfilePage(bool isError, const CPhrase& message)
{
    const CRegServer* regServer = sRegServer();
    const QString fullName = regServer ? regServer->getFullName() : QString();
    QString email = regServer ? regServer->getProfileEmail() : QString();
    if (email.isEmpty() && regServer)
        email = regServer->getRegEmail();
    setTitles(CPhrase(37));
    setPage(LP_USER_PROFILE, isCurrentWebPage());
    m_ProfMessages.setMessage(isError, message, false);
    struct Fill
    {
        KLTextField* field;
        QString value;
    };
    const Fill fills[] = {{m_ProfName, fullName},
                          {m_ProfEmail, email},
                          {m_ProfTelephone, regServer ? regServer->getPhone() : QString()},
                          {m_ProfMobile, regServer ? regServer->getMobile() : QString()}};
    for (const Fill& fill : fills) {
        if (!fill.field)
            continue;
        fill.field->setText(fill.value.toUtf8().constData());
        lowlightField(fill.field);
    }
    if (m_ProfName)
        m_ProfName->selectAllAndSetFocus();
    if (m_ProfContinue) {
        m_ProfContinue->setEnabled(!fullName.isEmpty());
        if (!fullName.isEmpty())
            m_ProfContinue->setDefault(false);
    }
}

void CLoginDialogImpl::enableUserProfileButton()
{
    const QString name = loginRegFieldText(m_ProfName).trimmed();
    const QString email = loginRegFieldText(m_ProfEmail).trimmed();
    highlightFullName(m_ProfName, name);
    highlightEmail(m_ProfEmail, email);
    CPhrase phrase;
    const bool complete = checkFullName(name, phrase) && checkEmail(email, phrase);
    if (m_ProfContinue)
        m_ProfContinue->setEnabled(complete);
}

void CLoginDialogImpl::onUserCont(KLControlImpl*, CLoginDialogImpl* dialog)
{
    const QString name = loginRegFieldText(dialog->m_ProfName).trimmed();
    const QString email = loginRegFieldText(dialog->m_ProfEmail).trimmed();
    const CUserProfile profile(name, email, loginRegFieldText(dialog->m_ProfTelephone).trimmed(),
                               loginRegFieldText(dialog->m_ProfMobile).trimmed(), QString());
    dialog->highlightFullName(dialog->m_ProfName, name);
    dialog->highlightEmail(dialog->m_ProfEmail, email);
    CPhrase phrase;
    if (!dialog->checkFullName(name, phrase) || !dialog->checkEmail(email, phrase)) {
        dialog->m_ProfMessages.setMessage(true, phrase, false);
        return;
    }
    dialog->m_ProfMessages.setMessage(false, CPhrase(18), false);
    CRegServer* regServer = sRegServer();
    // A failed save keeps the page with its status: nothing is lost.
    if (regServer && regServer->saveProfileData(profile))
        dialog->closeDialog();
}
