// One page of the login dialog and the controls on it. The page's item is
// found by name, as every control's is; the three web pages share one item.
#pragma once

#include "app/KLLoginDialog.h"

#include <QObject>
#include <QString>

class CLoginDialog;

class CPanel : public QObject, public KLPanel
{
    Q_OBJECT

public:
    // Creates the page's controls and hands each to the dialog.
    CPanel(CLoginDialog* dialog, KLControlID id);

    void show(bool animated) override;
    void hide(bool animated) override;

    KLControlID id() const { return m_ID; }
    QString panelName() const { return m_Name; }
    // The item the page is shown with.
    QString itemName() const;
    bool isWebPanel() const;

    // The item's object name of a page or control ("" for none).
    static QString controlName(KLControlID id);

private:
    KLControlID m_ID;
    QString m_Name;
    CLoginDialog* m_Dialog;
};
