#include "app/CEditUserName.h"

#include "app/KLLoginDialog.h"
#include "core/CUserAddress.h"

namespace {

KLPhrase editUserNamePhrase(int id)
{
    KLPhrase phrase;
    phrase.phraseID = static_cast<KLPhraseID>(id);
    return phrase;
}

// Catalogue numbers of the list's first and last items.
const int g_EditUserNameSelectPhrase = 29;  // "Select user..."
const int g_EditUserNameTypePhrase = 30;    // "Enter username..."

} // namespace

void CEditUserName::setUserName(const QString& name)
{
    if (m_EditField) {
        m_EditField->setText(name.toUtf8().constData());
        m_EditField->setVisible(true);
    }
    m_UsingEditField = true;
    if (m_UserList)
        m_UserList->setVisible(false);
}

void CEditUserName::copy(CEditUserName* other)
{
    if (!other || other == this)
        return;
    m_UsingEditField = other->m_UsingEditField;
    if (m_EditField && other->m_EditField) {
        m_EditField->setVisible(m_UsingEditField);
        const QByteArray text = other->m_EditField->text();
        m_EditField->setText(text.constData());
    }
    if (m_UserList && other->m_UserList) {
        m_UserList->setVisible(!m_UsingEditField);
        m_UserList->selectItem(other->m_UserList->selectedItem());
    }
}

void CEditUserName::setEnabled(bool enabled)
{
    if (m_EditField)
        m_EditField->setEnabled(enabled);
    if (m_UserList)
        m_UserList->setEnabled(enabled);
    if (m_PickUser)
        m_PickUser->setVisible(enabled && m_PickerAllowed);
}

void CEditUserName::setReadOnly(bool readOnly)
{
    if (m_EditField)
        m_EditField->setReadOnly(readOnly);
    if (m_PickUser)
        m_PickUser->setVisible(!readOnly && m_PickerAllowed);
}

bool CEditUserName::isReadOnly()
{
    if (m_UserList && !m_UsingEditField)
        return false;
    return m_EditField && m_EditField->isReadOnly();
}

void CEditUserName::comboBoxChanged()
{
    if (!m_UserList || !m_EditField)
        return;
    if (m_UserList->selectedItem() != m_UserList->itemCount() - 1)
        return;
    m_UsingEditField = true;
    m_EditField->setVisible(true);
    m_EditField->selectAllAndSetFocus();
    m_UserList->setVisible(false);
}

bool CEditUserName::usingEditField()
{
    // The mode as this control set it: a field reads as invisible while its
    // page is not in front, which says nothing about the mode.
    return m_EditField && m_UsingEditField;
}

KLControl* CEditUserName::selectedWidget()
{
    if (usingEditField())
        return m_EditField;
    return m_UserList;
}

void CEditUserName::setFocus()
{
    if (usingEditField())
        m_EditField->selectAllAndSetFocus();
    else if (m_UserList)
        m_UserList->setFocus();
}

QString CEditUserName::getUserName()
{
    if (usingEditField())
        return QString::fromUtf8(m_EditField->text()).trimmed();
    if (m_UserList)
        return QString::fromUtf8(m_UserList->textItem(m_UserList->selectedItem()));
    return QString();
}

void CEditUserName::fillComboBox(const QString& email, const QStringList& users)
{
    if (!m_UserList)
        return;
    m_UserList->clear();
    m_UserList->addPhraseItem(editUserNamePhrase(g_EditUserNameSelectPhrase), "");
    for (const QString& user : users) {
        const QByteArray text = CUserAddress::getQualifiedName(user, email).toUtf8();
        const QByteArray value = user.toUtf8();
        m_UserList->addTextItem(text.constData(), value.constData());
    }
    // Without this item the last user's position would be the one that
    // switches to typing: choosing that user would lose the choice.
    m_UserList->addPhraseItem(editUserNamePhrase(g_EditUserNameTypePhrase), "");
    m_UserList->selectItem(0);
    m_UsingEditField = false;
    if (m_EditField)
        m_EditField->setVisible(false);
    m_UserList->setVisible(true);
    if (m_PickUser)
        m_PickUser->setVisible(false);
}
