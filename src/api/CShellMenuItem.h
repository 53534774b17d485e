// The entries the file manager's shell extension may add to a context menu:
// one per context-menu action, with its text, the submenu it sits in and
// whether carrying it out needs the user in the GUI. The table is built once,
// in the language active then, and only read afterwards.
#pragma once

#include "api/CJsonApi.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantList>

class CShellMenuItem
{
public:
    CShellMenuItem() = default;
    CShellMenuItem(CJsonApi::ContextMenuAction action, const QString& text, const QString& submenu,
                   bool interactive);

    CJsonApi::ContextMenuAction action() const { return m_Action; }
    const QString& text() const { return m_Text; }
    // Empty for an item in the top level of the menu.
    const QString& submenu() const { return m_Submenu; }
    bool isInteractive() const { return m_Interactive; }

    // {"id", "text"} and "submenu" when the item has one.
    QVariantMap toVariantMap() const;

    static const QMap<CJsonApi::ContextMenuAction, CShellMenuItem>& items();
    // The actions that run without the GUI: the only ones a selection of
    // several paths offers.
    static const QSet<CJsonApi::ContextMenuAction>& nonInteractiveMenuItems();
    // The menu items of the actions, in the list's order, without those the
    // program's mode (daemon, web-GUI client, desktop) cannot show.
    static QVariantList toVariant(const QList<CJsonApi::ContextMenuAction>& actions);
    // The mode's rule alone.
    static bool isHiddenInThisMode(CJsonApi::ContextMenuAction action);

private:
    CJsonApi::ContextMenuAction m_Action = CJsonApi::CMA_CreateSpace;
    QString m_Text;
    QString m_Submenu;
    bool m_Interactive = true;
};
