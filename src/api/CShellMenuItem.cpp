#include "api/CShellMenuItem.h"

#include "kernel/CKernel.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>

namespace {

QString shellMenuText(const char* text)
{
    return QCoreApplication::translate("CJsonApi", text);
}

// The texts that name Spaces as folders carry their own disambiguation.
QString shellMenuSpaceText(const char* text)
{
    return QCoreApplication::translate("CJsonApi", text, "SPACEFOLDER");
}

QMap<CJsonApi::ContextMenuAction, CShellMenuItem> makeShellMenuItems()
{
    using A = CJsonApi;
    const QString show = shellMenuText("Show");
    const QString publish = shellMenuText("Publish");
    const QString unpublish = shellMenuText("Unpublish");
    const QList<CShellMenuItem> list = {
        {A::CMA_CreateSpace, shellMenuSpaceText("Create Space..."), QString(), true},
        {A::CMA_ConvertToSpace, shellMenuSpaceText("Convert to Space"), QString(), true},
        {A::CMA_InviteMember, shellMenuText("Invite Member..."), QString(), true},
        {A::CMA_ShowInfo, shellMenuText("Info"), show, true},
        {A::CMA_ShowSpaceInfo, shellMenuText("Info"), show, true},
        {A::CMA_ShowFileVersions, shellMenuText("File Versions"), show, true},
        {A::CMA_ShowFileActivities, shellMenuText("File Activities"), show, true},
        {A::CMA_ShowComments, shellMenuText("Comments"), show, true},
        {A::CMA_Publish, shellMenuText("Publish"), publish, false},
        {A::CMA_UnpublishCurrentVersion, shellMenuText("Current Version"), unpublish, false},
        {A::CMA_UnpublishAllVersions, shellMenuText("All Versions"), unpublish, false},
        {A::CMA_CopyUrl, shellMenuText("Copy URL"), QString(), true},
        {A::CMA_SendUrlViaEmail, shellMenuText("Send URL via Email"), QString(), true},
        {A::CMA_ShowActivities, shellMenuText("Activities"), show, true},
        {A::CMA_ShowSpaceActivities, shellMenuSpaceText("Space Activities"), show, true},
        {A::CMA_ShowInvitations, shellMenuText("Invitations"), show, true},
        {A::CMA_ShowTrash, shellMenuText("Trash"), show, true},
        {A::CMA_CommitLocalChanges, shellMenuText("Commit local changes"), QString(), true},
        {A::CMA_LockFile, shellMenuText("Lock file"), QString(), false},
        {A::CMA_DownloadCurrentVersion, shellMenuText("Download Current Version"), QString(), false},
        {A::CMA_RemoveLocally, shellMenuText("Remove Locally"), QString(), false},
        {A::CMA_UnlockFile, shellMenuText("Unlock file"), QString(), false},
        {A::CMA_CreateInbox, shellMenuText("Create Inbox"), QString(), true},
        {A::CMA_UpdateInbox, shellMenuText("Update Inbox"), QString(), true},
        {A::CMA_CopyInboxUrl, shellMenuText("Copy Inbox URL"), QString(), true},
        {A::CMA_SendInboxUrlViaEmail, shellMenuText("Send Inbox URL via Email"), QString(), true},
        {A::CMA_ConfirmRead, shellMenuText("Confirm read"), QString(), false},
    };
    QMap<CJsonApi::ContextMenuAction, CShellMenuItem> items;
    for (const CShellMenuItem& item : list)
        items.insert(item.action(), item);
    return items;
}

} // namespace

CShellMenuItem::CShellMenuItem(CJsonApi::ContextMenuAction action, const QString& text, const QString& submenu,
                               bool interactive)
    : m_Action(action)
    , m_Text(text)
    , m_Submenu(submenu)
    , m_Interactive(interactive)
{
}

QVariantMap CShellMenuItem::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), int(m_Action));
    map.insert(QStringLiteral("text"), m_Text);
    if (!m_Submenu.isEmpty())
        map.insert(QStringLiteral("submenu"), m_Submenu);
    return map;
}

const QMap<CJsonApi::ContextMenuAction, CShellMenuItem>& CShellMenuItem::items()
{
    static const QMap<CJsonApi::ContextMenuAction, CShellMenuItem> s_Items = makeShellMenuItems();
    return s_Items;
}

const QSet<CJsonApi::ContextMenuAction>& CShellMenuItem::nonInteractiveMenuItems()
{
    static const QSet<CJsonApi::ContextMenuAction> s_NonInteractive = []() {
        QSet<CJsonApi::ContextMenuAction> set;
        for (const CShellMenuItem& item : items()) {
            if (!item.isInteractive())
                set.insert(item.action());
        }
        return set;
    }();
    return s_NonInteractive;
}

bool CShellMenuItem::isHiddenInThisMode(CJsonApi::ContextMenuAction action)
{
    CSettings* settings = CKernel::sSettings();
    const bool daemon = settings && settings->isDaemon();
    const bool webGui = settings && settings->isWebGuiClient();
    switch (action) {
    // Screens only the desktop window has.
    case CJsonApi::CMA_ShowFileVersions:
    case CJsonApi::CMA_ShowFileActivities:
    case CJsonApi::CMA_Publish:
    case CJsonApi::CMA_ShowSpaceActivities:
    case CJsonApi::CMA_ShowTrash:
    case CJsonApi::CMA_CreateInbox:
    case CJsonApi::CMA_UpdateInbox:
        return daemon || webGui;
    case CJsonApi::CMA_CreateSpace:
    case CJsonApi::CMA_ConvertToSpace:
    case CJsonApi::CMA_InviteMember:
    case CJsonApi::CMA_ShowInfo:
    case CJsonApi::CMA_ShowSpaceInfo:
    case CJsonApi::CMA_ShowComments:
    case CJsonApi::CMA_ShowInvitations:
        return daemon;
    // The web GUI's one list of all activities; the desktop shows a Space's.
    case CJsonApi::CMA_ShowActivities:
        return daemon || !webGui;
    default:
        return false;
    }
}

QVariantList CShellMenuItem::toVariant(const QList<CJsonApi::ContextMenuAction>& actions)
{
    const QMap<CJsonApi::ContextMenuAction, CShellMenuItem>& table = items();
    QVariantList list;
    for (CJsonApi::ContextMenuAction action : actions) {
        const auto it = table.constFind(action);
        if (it == table.constEnd() || isHiddenInThisMode(action))
            continue;
        list.append(it->toVariantMap());
    }
    return list;
}
