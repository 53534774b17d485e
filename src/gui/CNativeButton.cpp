#include "gui/CNativeButton.h"

class CNativeButtonPrivate
{
public:
    explicit CNativeButtonPrivate(CNativeButton* button) : q(button) {}

    CNativeButton* q;
    QString m_Text;
    QString m_ToolTip;
};

CNativeButton::CNativeButton(QObject* parent) : QObject(parent), d(new CNativeButtonPrivate(this)) {}

CNativeButton::CNativeButton(const QString& text, QObject* parent, const QString& toolTip)
    : QObject(parent), d(new CNativeButtonPrivate(this))
{
    d->m_Text = text;
    d->m_ToolTip = toolTip;
}

CNativeButton::~CNativeButton() = default;

QString CNativeButton::text() const
{
    return d->m_Text;
}

void CNativeButton::setText(const QString& text)
{
    d->m_Text = text;
}

QString CNativeButton::toolTip() const
{
    return d->m_ToolTip;
}

void CNativeButton::setToolTip(const QString& toolTip)
{
    d->m_ToolTip = toolTip;
}

void CNativeButton::click()
{
    emit clicked();
}
