// A choice button of the login pages: its items are offered in a native
// choice when the user clicks it.
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"
#include "gui/CNativeDialogs.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

class CSelector : public QObject, public KLSelector
{
    Q_OBJECT

public:
    explicit CSelector(const QString& name);

    bool isVisible() override;
    void clear() override;
    void addTextItem(const char* text, const char* value) override;
    void addPhraseItem(KLPhrase text, const char* value) override;
    void selectItem(int index) override;
    int selectedItem() override { return m_Index; }
    int itemCount() override { return m_Texts.size(); }
    const char* textItem(int index) override;

signals:
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    void setFocus() override;

public slots:
    void onFieldClicked();
    void onChoiceMade(CChoiceResponse response);

private:
    CControlHelper m_Helper;
    QByteArray m_Value;
    QStringList m_Texts;
    QStringList m_Values;
    int m_Index = 0;
};
