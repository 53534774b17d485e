// The alert dialog's window while it is shown, and what it fills in.
#pragma once

#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeButtonDialogPrivate.h"

#include <QPointer>

class CNativeAlertDialogPrivate : public CNativeButtonDialogPrivate
{
    Q_OBJECT

public:
    void show();
    bool initComponent(const CNativeComponentPlace& place) override;
    void finalize();
    // Drops the window of an earlier show() without a word to anybody.
    void discardComponent() override;
    void readTextFields();

    CNativeAlertDialog* q() const { return static_cast<CNativeAlertDialog*>(q_ptr); }

    int m_Style = CNativeAlertDialog::Default;
    QString m_Title;
    QString m_Text;
    QHash<CNativeAlertDialog::TextField, QString> m_TextFields;
    bool m_RichText = false;

public slots:
    void onDialogClosed();
    void onButtonClicked(int id);
};
