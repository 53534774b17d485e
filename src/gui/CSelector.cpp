#include "gui/CSelector.h"

#include "kernel/CGlobal.h"

#include <QPointer>
#include <QThread>

CSelector::CSelector(const QString& name) : m_Helper(name, true)
{
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
    m_Helper.connectQmlSignalToSlot(SIGNAL(clicked()), this, SLOT(onFieldClicked()));
    m_Helper.connectSignalToQmlSlot(this, SIGNAL(setFocus()), SLOT(forceActiveFocus()));
    bool connect_result = connect(this, SIGNAL(setEnabled(bool)), &m_Helper, SLOT(setEnabled(bool)));
    KL_ASSERT(connect_result);
    connect_result = connect(this, SIGNAL(setVisible(bool)), &m_Helper, SLOT(setVisible(bool)));
    KL_ASSERT(connect_result);
    m_Helper.setQmlProperty("enabled", true, false);
    m_Helper.setQmlProperty("visible", true, false);
}

bool CSelector::isVisible()
{
    return m_Helper.getQmlProperty("visible").toBool();
}

void CSelector::clear()
{
    m_Texts.clear();
    m_Values.clear();
}

void CSelector::addTextItem(const char* text, const char* value)
{
    m_Texts.append(QString::fromUtf8(text ? text : ""));
    m_Values.append(QString::fromUtf8(value ? value : ""));
}

void CSelector::addPhraseItem(KLPhrase text, const char* value)
{
    m_Texts.append(m_Helper.translate(text));
    m_Values.append(QString::fromUtf8(value ? value : ""));
}

void CSelector::selectItem(int index)
{
    m_Index = index;
    m_Helper.setQmlProperty("text", index >= 0 && index < m_Texts.size() ? m_Texts.at(index) : QString(), true);
}

const char* CSelector::textItem(int index)
{
    m_Value = (index >= 0 && index < m_Values.size() ? m_Values.at(index) : QString()).toUtf8();
    return m_Value.constData();
}

void CSelector::onFieldClicked()
{
    m_Helper.setQmlProperty("menuOpen", true, true);
    CChoiceRequest request;
    request.setReceiver(QPointer<QObject>(this));
    request.setMember("1onChoiceMade(CChoiceResponse)");
    for (int i = 0; i < m_Texts.size(); ++i) {
        // A prompt such as "Select user..." is no choice of its own.
        if (i == 0 && m_Values.value(0).isEmpty())
            continue;
        request.addButton(m_Texts.at(i), CNativeButtonDialog::NonDestructiveRole, i + 1);
    }
    request.addButton(CNativeButtonDialog::Cancel, 0);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CSelector::onChoiceMade(CChoiceResponse response)
{
    // The answer comes on the GUI thread; the selector and the logic behind
    // it belong to the dialog's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onChoiceMade", Qt::QueuedConnection, Q_ARG(CChoiceResponse, response));
        return;
    }
    m_Helper.setQmlProperty("menuOpen", false, true);
    const int id = response.buttonID();
    if (id <= 0 || id > m_Texts.size())
        return;
    m_Index = id - 1;
    m_Helper.setQmlProperty("text", m_Texts.at(m_Index), true);
    itemSelected();
}
