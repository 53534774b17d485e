// A push button or a clickable link of the login pages.
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"

#include <QObject>

class CButton : public QObject, public KLButton
{
    Q_OBJECT

public:
    explicit CButton(const QString& name);

    void setDefault(bool isDefault) override;
    void setText(const char* text) override;
    void setPhrase(KLPhrase phrase) override;

    // The interface's setVisible, setEnabled and setFocus are these signals:
    // wired at construction to the item.
signals:
    void setFocus() override;
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;

public slots:
    void buttonClicked();

private:
    CControlHelper m_Helper;
};
