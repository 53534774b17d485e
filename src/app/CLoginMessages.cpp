#include "app/CLoginMessages.h"

#include "app/KLLoginDialog.h"

void CLoginMessages::setMessage(bool isError, const CPhrase& phrase, bool notice)
{
    QByteArray argument;
    KLPhrase text = phrase.toPhrase(argument);
    // The pages show the catalogue's own punctuation.
    text.noDot = false;
    if (isError) {
        if (m_Alert) {
            m_Alert->setVisible(text.phraseID != KLPhrase_Empty);
            m_Alert->setText(!notice, text);
        }
        if (m_Status)
            m_Status->setText(KLPhrase());
        return;
    }
    if (m_Alert)
        m_Alert->setVisible(false);
    if (m_Status)
        m_Status->setText(text);
}

void CLoginMessages::setErrorVisible(bool visible)
{
    if (m_Alert)
        m_Alert->setVisible(visible);
}
