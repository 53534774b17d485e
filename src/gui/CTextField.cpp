#include "gui/CTextField.h"

#include "kernel/CGlobal.h"

CTextField::CTextField(const QString& name) : m_Helper(name, true)
{
    m_Helper.connectQmlSignalToSlot(SIGNAL(textChanged()), this, SLOT(onTextChanged()));
    m_Helper.connectQmlSignalToSlot(SIGNAL(editingFinished()), this, SLOT(onTextComplete()));
    m_Helper.connectSignalToQmlSlot(this, SIGNAL(selectAllAndSetFocus()), SLOT(selectAllAndSetFocus()));
    bool connect_result = connect(this, SIGNAL(setEnabled(bool)), &m_Helper, SLOT(setEnabled(bool)));
    KL_ASSERT(connect_result);
    connect_result = connect(this, SIGNAL(setVisible(bool)), &m_Helper, SLOT(setVisible(bool)));
    KL_ASSERT(connect_result);
    connect_result = connect(this, SIGNAL(setText(const char*)), &m_Helper, SLOT(setText(const char*)));
    KL_ASSERT(connect_result);
    m_Helper.setQmlProperty("enabled", true, false);
    m_Helper.setQmlProperty("visible", true, false);
}

bool CTextField::isVisible()
{
    return m_Helper.getQmlProperty("visible").toBool();
}

void CTextField::setReadOnly(bool readOnly)
{
    m_Helper.setQmlProperty("readonly", readOnly, true);
}

bool CTextField::isReadOnly()
{
    return m_Helper.getQmlProperty("readonly").toBool();
}

const char* CTextField::text()
{
    m_Text = m_Helper.getQmlProperty("text").toString().toUtf8();
    return m_Text.constData();
}

void CTextField::highlight(KLPhrase phrase)
{
    m_Helper.setQmlProperty("highlight", m_Helper.translate(phrase), false);
}

void CTextField::onTextChanged()
{
    textChanged();
}

void CTextField::onTextComplete()
{
    textComplete();
}
