// A page's status message. Only the activation page shows its message as a
// text; on every other page a message means "working": the activity
// indicator runs while there is one.
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"

#include <QObject>

class CLoginDialog;

class CMessage : public QObject, public KLMessage
{
    Q_OBJECT

public:
    CMessage(const QString& name, bool textItem, CLoginDialog* dialog);

    void setText(KLPhrase phrase) override;

private:
    CControlHelper m_Helper;
    bool m_TextItem;
    CLoginDialog* m_Dialog;
};
