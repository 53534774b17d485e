#include "gui/CMessage.h"

#include "gui/CLoginDialog.h"

CMessage::CMessage(const QString& name, bool textItem, CLoginDialog* dialog)
    : m_Helper(name, false), m_TextItem(textItem), m_Dialog(dialog)
{
}

void CMessage::setText(KLPhrase phrase)
{
    if (m_TextItem) {
        m_Helper.setText(phrase);
        return;
    }
    if (m_Dialog)
        m_Dialog->showActivityIndicator(phrase.phraseID != KLPhrase_Empty);
}
