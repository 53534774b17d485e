// The user-name input of the login and new-password pages: a field to type
// a name, or, when several accounts share the e-mail address typed, a list
// of their users; beside it a picker of the accounts stored on this device.
// It owns none of the controls.
#pragma once

#include <QString>
#include <QStringList>

class KLControl;
class KLSelector;
class KLTextField;

class CEditUserName
{
public:
    // Whether the picker of stored accounts may be shown at all.
    void setup(bool pickerAllowed) { m_PickerAllowed = pickerAllowed; }

    void setUserName(KLTextField* field) { m_EditField = field; }
    void setUserList(KLSelector* list) { m_UserList = list; }
    void setPickUser(KLSelector* picker) { m_PickUser = picker; }
    KLTextField* getEditField() const { return m_EditField; }
    KLSelector* getUserList() const { return m_UserList; }
    KLSelector* getPickUser() const { return m_PickUser; }

    // Back to typing, with that name in the field.
    void setUserName(const QString& name);
    // Takes the other control's mode, typed name and list position.
    void copy(CEditUserName* other);
    void setEnabled(bool enabled);
    void setReadOnly(bool readOnly);
    bool isReadOnly();
    // The list's last item asks to type a name instead.
    void comboBoxChanged();
    // Whether the name is typed (the field shows), not chosen from the list.
    bool usingEditField();
    // The control that carries the name now.
    KLControl* selectedWidget();
    void setFocus();
    // A typed name trimmed; a chosen one as the list holds it.
    QString getUserName();
    // The users of one e-mail address to choose from, behind a prompt and
    // before an item that leads back to typing.
    void fillComboBox(const QString& email, const QStringList& users);

private:
    bool m_UsingEditField = true;
    KLTextField* m_EditField = nullptr;
    KLSelector* m_UserList = nullptr;
    KLSelector* m_PickUser = nullptr;
    bool m_PickerAllowed = false;
};
