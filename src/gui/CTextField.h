// A line edit of the login pages.
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"

#include <QByteArray>
#include <QObject>

class CTextField : public QObject, public KLTextField
{
    Q_OBJECT

public:
    explicit CTextField(const QString& name);

    bool isVisible() override;
    void setReadOnly(bool readOnly) override;
    bool isReadOnly() override;
    const char* text() override;
    void highlight(KLPhrase phrase) override;

    // The interface's setEnabled, setText, selectAllAndSetFocus and
    // setVisible are these signals, wired at construction to the item.
signals:
    void setEnabled(bool enabled) override;
    void setText(const char* utf8_text) override;
    void selectAllAndSetFocus() override;
    void setVisible(bool visible) override;

public slots:
    void onTextChanged();
    void onTextComplete();

private:
    CControlHelper m_Helper;
    QByteArray m_Text;
};
