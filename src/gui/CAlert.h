// A page's error and notice line. The pages carry no such line: an error
// shows a native alert while the page's alert is active, and notices are not
// shown.
#pragma once

#include "app/KLLoginDialog.h"
#include "gui/CControlHelper.h"

#include <QObject>

class CAlert : public QObject, public KLAlert
{
    Q_OBJECT

public:
    explicit CAlert(const QString& name);

    void setVisible(bool visible) override { m_Active = visible; }
    void setText(bool error, KLPhrase phrase) override;

private:
    CControlHelper m_Helper;
    bool m_Active = false;
};
