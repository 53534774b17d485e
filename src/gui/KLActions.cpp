#include "gui/KLActions.h"

#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>

#include <memory>
#include <mutex>

class KLActionsSingleton final : public KLActions
{
public:
    ~KLActionsSingleton() override = default;
};

namespace {

struct KLActionsHolder
{
    std::mutex mutex;
    std::unique_ptr<KLActionsSingleton> actions;
    bool destroyed = false;

    ~KLActionsHolder()
    {
        std::lock_guard<std::mutex> lock(mutex);
        actions.reset();
        destroyed = true;
    }
};

KLActionsHolder& klActionsHolder()
{
    static KLActionsHolder holder;
    return holder;
}

bool klActionFollowsGuiState(KLActions::Type type, bool atCreation)
{
    if (type == KLActions::MacPreferences)
        return true;
    const int first = atCreation ? KLActions::UploadInfo : KLActions::ToggleSynchronization;
    return type >= first && type <= KLActions::InviteMember;
}

bool klGuiEnabled()
{
    CScreenManager* screens = CScreenManager::instance();
    return screens && screens->guiState() == CScreenManager::GUIEnabled;
}

} // namespace

KLActions* KLActions::instance()
{
    KLActionsHolder& holder = klActionsHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    if (holder.destroyed)
        return nullptr;
    if (!holder.actions)
        holder.actions = std::make_unique<KLActionsSingleton>();
    return holder.actions.get();
}

bool KLActions::exists()
{
    KLActionsHolder& holder = klActionsHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.actions != nullptr;
}

bool KLActions::isDestroyed()
{
    KLActionsHolder& holder = klActionsHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.destroyed;
}

void KLActions::release()
{
    KLActionsHolder& holder = klActionsHolder();
    std::unique_ptr<KLActionsSingleton> actions;
    {
        std::lock_guard<std::mutex> lock(holder.mutex);
        actions = std::move(holder.actions);
        holder.destroyed = true;
    }
}

KLActions::KLActions() : QObject(nullptr)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    if (CScreenManager* screens = CScreenManager::instance()) {
        const bool connect_result =
            connect(screens, &CScreenManager::guiStateChanged, this, &KLActions::onGUIStateChanged);
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
}

KLActions::~KLActions()
{
    qDeleteAll(m_Actions);
    m_Actions.clear();
}

QAction* KLActions::action(Type type)
{
    if (type < RestoreApplicationWindow || type > MacPreferences) {
        KL_WARNING << "No action of type" << int(type);
        return nullptr;
    }
    if (QAction* existing = m_Actions.value(type))
        return existing;
    auto* created = new QAction(nullptr);
    initAction(created, type);
    m_Actions.insert(type, created);
    return created;
}

void KLActions::initAction(QAction* action, Type type)
{
    if (!action) {
        klPrintAssert("actn", __FILE__, __LINE__);
        return;
    }
    QString text;
    bool bold = false;
    bool enabled = true;
    bool visible = true;
    switch (type) {
    case RestoreApplicationWindow: {
        QString product = tr("Keldarine");
        product.replace(QLatin1Char('&'), QLatin1String("&&"));
        text = tr("&Open %1").arg(product);
        break;
    }
    case SyncStatusInfo:
        text = tr("Retrieving Status...");
        bold = true;
        enabled = false;
        break;
    case AutoFileDownloadInfo:
        enabled = false;
        visible = false;
        break;
    case ToggleSynchronization:
        text = tr("Toggle Synchronization");
        enabled = false;
        break;
    case CommitLocalChanges:
        text = tr("Commit Local Changes");
        enabled = false;
        break;
    case UploadInfo:
    case DownloadInfo:
        bold = true;
        visible = false;
        break;
    case CreateSpace:
        text = tr("&Create Space...", "SPACEFOLDER");
        break;
    case ShowInvitations:
        text = tr("Show &Invitations");
        break;
    case ShowActivities:
        text = tr("Show &Activities");
        break;
    case ShowAddressBook:
        text = tr("Show Address Book");
        break;
    case ShowSettings:
    case MacPreferences:
        text = tr("Show &Settings");
        break;
    case InviteMember:
        text = tr("Invite &Member");
        break;
    case QuitApplication:
    case MacQuitApplication:
        text = tr("&Quit");
        break;
    }
    action->setText(text);
    if (bold) {
        QFont font = action->font();
        font.setWeight(QFont::Bold);
        action->setFont(font);
    }
    action->setEnabled(klActionFollowsGuiState(type, true) ? klGuiEnabled() : enabled);
    action->setVisible(visible);
}

void KLActions::onGUIStateChanged()
{
    const bool enabled = klGuiEnabled();
    for (auto it = m_Actions.cbegin(); it != m_Actions.cend(); ++it) {
        if (klActionFollowsGuiState(Type(it.key()), false))
            it.value()->setEnabled(enabled);
    }
}
