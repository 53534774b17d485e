#include "gui/CChoiceRequest.h"

void CChoiceRequest::addButton(CNativeButtonDialog::StandardButton button, int id)
{
    StandardButton entry;
    entry.id = id;
    entry.button = button;
    m_Buttons.append(QVariant::fromValue(entry));
}

void CChoiceRequest::addButton(const QString& text, CNativeButtonDialog::ButtonRole role, int id)
{
    CustomButton entry;
    entry.id = id;
    entry.text = text;
    entry.role = role;
    m_Buttons.append(QVariant::fromValue(entry));
}

CChoiceRequest cancellableChoice(const QString& title, const QVariant& key, const QPointer<QObject>& receiver,
                                 const char* member)
{
    CChoiceRequest request;
    request.setTitle(title);
    request.setKey(key);
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.setReceiver(receiver);
    request.setMember(member);
    return request;
}
