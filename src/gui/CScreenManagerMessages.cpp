// The screen manager where the window meets the world outside the QML
// screens: the messages of a second start, the browser's pages in web-GUI
// mode, the message box of a failed web-GUI start, the help page, the
// notices of other members' soft locks, the warning that files made
// available offline will not download by themselves, and the crash flag.
#include "gui/CScreenManager.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApi.h"
#include "app/CUrlHelper.h"
#include "core/CNetworkState.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "gui/CAlertRequest.h"
#include "gui/CGuiNotificationManager.h"
#include "gui/CLoginDialog.h"
#include "gui/CNativeAlertManager.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"
#include "models/CModelDataFetcherController.h"

#include <QMessageBox>
#include <QPointer>
#include <QSharedPointer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

namespace {

bool messagesWebGuiMode()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isWebGuiClient();
}

// Every page asks for web-GUI mode first; outside it no page opens.
bool messagesRefuseOutsideWebGui()
{
    if (messagesWebGuiMode())
        return false;
    klPrintAssert("CKernel::sSettings()->isWebGuiClient()", __FILE__, __LINE__);
    return true;
}

// The local server's address of the page, opened by the desktop.
bool messagesOpenWebGuiPage(const QString& path, const QUrlQuery& query = QUrlQuery())
{
    CHttpApi* api = CHttpApi::instance();
    if (!api)
        return false;
    QUrl url = api->getLocalUrl(path);
    if (!query.isEmpty())
        url.setQuery(query);
    return CUrlHelper::openUrl(url);
}

// Where no browser can open the page, the console of the running program
// says its address, once for each wake-up.
void messagesSayWebGuiAddress()
{
    CHttpApi* api = CHttpApi::instance();
    if (!api)
        return;
    const QByteArray line =
        "Keldarine is running: open " + api->getLocalUrl(QString()).toEncoded() + " in a web browser.\n";
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// A page about a Space or a file needs its ID; 0 is the caller's fault.
bool messagesHasID(uint id, const char* condition)
{
    if (id != 0)
        return true;
    klPrintAssert(condition, __FILE__, __LINE__);
    return false;
}

} // namespace

// ---- Instance messages ----------------------------------------------------------

void CScreenManager::onMessageReceived(const QString& message)
{
    KL_LOG << "received message:" << message;
    if (message == QLatin1String("WAKE_UP")) {
        // A second start of web-GUI mode on a machine without a desktop
        // (scripts/run.sh on a server) cannot open a browser: the launcher
        // would only print its search for one into this program's console.
        if (messagesWebGuiMode() && CUrlHelper::hasDesktopSession())
            onShowWebGui();
        else if (messagesWebGuiMode())
            messagesSayWebGuiAddress();
        else
            onRestoreApplicationWindow();
    } else if (message == QLatin1String("SHUT_DOWN")) {
        onShutDownApplication();
    } else if (message == QLatin1String("SHOW_ACTIVITIES")) {
        emit showActivities();
    } else if (message == QLatin1String("SHOW_ADDRESSBOOK")) {
        emit showAddressBook();
    } else if (message == QLatin1String("SHOW_INVITATIONS")) {
        emit showInvitations();
    } else if (message == QLatin1String("SHOW_SETTINGS")) {
        emit showSettings();
    } else {
        KL_WARNING << "message unknown, ignoring ...";
    }
}

void CScreenManager::onUnreadInvitationsCountChanged(uint count)
{
    // The tray shows the count; this desktop has no badge of its own.
    Q_UNUSED(count)
}

// ---- The browser's pages --------------------------------------------------------

bool CScreenManager::onShowWebGui()
{
    if (messagesRefuseOutsideWebGui())
        return false;
    return messagesOpenWebGuiPage(QString());
}

bool CScreenManager::onShowWebGuiInvitations()
{
    if (messagesRefuseOutsideWebGui())
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/invites"));
}

bool CScreenManager::onShowWebGuiSettings()
{
    if (messagesRefuseOutsideWebGui())
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/settings"));
}

bool CScreenManager::onShowWebGuiActivities()
{
    if (messagesRefuseOutsideWebGui())
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/activities"));
}

bool CScreenManager::onShowWebGuiAddressBook()
{
    if (messagesRefuseOutsideWebGui())
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/userManager"));
}

bool CScreenManager::onShowWebGuiInviteMember(uint spaceID)
{
    if (messagesRefuseOutsideWebGui())
        return false;
    if (!messagesHasID(spaceID, "spaceID"))
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/space/%1/members?invite").arg(spaceID));
}

bool CScreenManager::onShowWebGuiCreateSpace(const QString& path, bool fromExistingFolder)
{
    if (messagesRefuseOutsideWebGui())
        return false;
    if (fromExistingFolder && path.isEmpty()) {
        klPrintAssert("!fromExistingFolder || !path.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("create"), QString());
    // The folder comes from the local API: as a query value it is encoded
    // whole, so that "&", "#", "?" or "%" in it cannot end it or add items.
    if (fromExistingFolder)
        query.addQueryItem(QStringLiteral("path"), QString::fromLatin1(QUrl::toPercentEncoding(path)));
    return messagesOpenWebGuiPage(QStringLiteral("/space"), query);
}

bool CScreenManager::onShowWebGuiSpaceInfo(uint spaceID)
{
    if (messagesRefuseOutsideWebGui())
        return false;
    if (!messagesHasID(spaceID, "spaceID"))
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/space/%1/info").arg(spaceID));
}

bool CScreenManager::onShowWebGuiFileInfo(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID,
                                          const QVariantList& pathComponents)
{
    Q_UNUSED(isInactiveScreen)
    Q_UNUSED(isInTrash)
    Q_UNUSED(pathComponents)
    if (messagesRefuseOutsideWebGui())
        return false;
    if (!messagesHasID(spaceID, "spaceID"))
        return false;
    if (!messagesHasID(fileID, "fileID"))
        return false;
    return messagesOpenWebGuiPage(QStringLiteral("/space/%1/info/%2").arg(spaceID).arg(fileID));
}

bool CScreenManager::onShowWebGuiFileVersionComment(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID,
                                                    uint versionID, uint commentID, const QVariantList& pathComponents)
{
    Q_UNUSED(isInactiveScreen)
    Q_UNUSED(isInTrash)
    Q_UNUSED(versionID)
    Q_UNUSED(commentID)
    Q_UNUSED(pathComponents)
    if (messagesRefuseOutsideWebGui())
        return false;
    if (!messagesHasID(spaceID, "spaceID"))
        return false;
    if (!messagesHasID(fileID, "fileID"))
        return false;
    // The page shows the file's comments: the file, not the comment, is named.
    return messagesOpenWebGuiPage(QStringLiteral("/space/%1/files?comments=%2").arg(spaceID).arg(fileID));
}

// ---- Message box and help -------------------------------------------------------

void CScreenManager::onShowAlertMessage(const QString& title, const QString& text)
{
    if (!klCheckGuiThread())
        klPrintAssert("klCheckGuiThread()", __FILE__, __LINE__);
    if (!messagesWebGuiMode()) {
        klPrintAssert("CKernel::sSettings()->isWebGuiClient()", __FILE__, __LINE__);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void CScreenManager::showWebHelp()
{
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->getSettingAsBool(CSetting::EnableWebHelp)) {
        klPrintAssert("CKernel::sSettings()->getSettingAsBool(CSetting::EnableWebHelp)", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        CRegServer* account = CKernel::sRegServer();
        // The desktop's browser is no place for the account's web session:
        // the link goes without its cookie.
        const QString link = account ? CLoginDialog::withoutCookie(account->getGotoUrl(
                                           CRegServer::GU_Help, 0, 0, QString(), QString(), QString()))
                                     : QString();
        CModelDataFetcherController::execCallback(guard, [link]() {
            if (link.isEmpty()) {
                KL_CRITICAL << "web help url is empty";
                return;
            }
            CUrlHelper::openUrl(QUrl(link, QUrl::TolerantMode));
        });
    });
}

bool CScreenManager::hasCrashReport() const
{
    const CLog* logger = CKernel::sLogger();
    return logger && logger->hasCrashReport();
}

// ---- Soft-lock notices ----------------------------------------------------------

void CScreenManager::onSoftLockSet(uint spaceID, const CSoftLock& lock)
{
    notifySoftLock(spaceID, lock, true);
}

void CScreenManager::onSoftLockRemoved(uint spaceID, const CSoftLock& lock)
{
    notifySoftLock(spaceID, lock, false);
}

void CScreenManager::notifySoftLock(uint spaceID, const CSoftLock& lock, bool set)
{
    // The web GUI's program has the plain notification manager and no
    // desktop notices: a desktop one made beside it would mail every
    // activity a second time.
    if (messagesWebGuiMode())
        return;
    CGuiNotificationManager::instance();
    if (!(CNotificationManager::getNotificationTypes() & CNotificationManager::LockedFiles))
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID, lock, set]() {
        const QSharedPointer<CSpace> space =
            CKernel::isSpaceManagerInitialized()
                ? CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
                : QSharedPointer<CSpace>();
        if (!space) {
            klPrintAssert("space", __FILE__, __LINE__);
            return;
        }
        bool ok = false;
        const CDBFile file = CDBFile::getEntryByGlobalID(lock.fileGlobalId(), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        // No such file: nothing to tell.
        if (file.getID() == 0)
            return;
        CModelDataFetcherController::execCallback(guard, [space, file, lock, set]() {
            const QString path = CPath(file.getPath() + file.getName()).toNative(false);
            const QString who = lock.displayName().isEmpty() ? lock.userName() : lock.displayName();
            // Both placeholders in one step: a "%" in the path is no placeholder.
            const QString text = set ? CScreenManager::tr("File \"%1\" locked by \"%2\"").arg(path, who)
                                     : CScreenManager::tr("File \"%1\" unlocked").arg(path);
            const QString title = CScreenManager::tr("Space %1", "SPACEFOLDER").arg(space->getSpaceName());
            if (CGuiNotificationManager* notices = CGuiNotificationManager::instance())
                notices->showNotification(title, text, QString());
        });
    });
}

// ---- Automatic-download warning -------------------------------------------------

void CScreenManagerCalls::showAutoFileDownloadWarning(KLSpaceID spaceID)
{
    if (CScreenManager* screens = CScreenManager::instance())
        screens->queueAutoFileDownloadWarning(spaceID);
}

void CScreenManager::queueAutoFileDownloadWarning(KLSpaceID spaceID)
{
    CDontShowAgainAlerts* answers = CDontShowAgainAlerts::instance();
    if (answers && answers->hasAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning, 0, QString()))
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, spaceID]() {
        const QSharedPointer<CSpace> space =
            CKernel::isSpaceManagerInitialized()
                ? CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__)
                : QSharedPointer<CSpace>();
        if (!space) {
            klPrintAssert("space", __FILE__, __LINE__);
            return;
        }
        const CNetworkState::NetworkConnection connection = space->getDownloadNetworkConnection(true);
        const CNetworkState* network = CNetworkState::instance();
        const bool overWifi =
            network && network->getNetworkReachability() == CNetworkState::NR_ReachableViaWifi;
        const bool warn = connection == CNetworkState::NC_None || (connection == CNetworkState::NC_Wifi && !overWifi);
        if (!warn)
            return;
        const bool wifiOnly = connection == CNetworkState::NC_Wifi;
        CModelDataFetcherController::execCallback(guard, [wifiOnly]() {
            CAlertRequest request;
            request.setTitle(CScreenManager::tr("Info"));
            request.setText(QStringLiteral("%1\n%2\n%3").arg(
                wifiOnly ? CScreenManager::tr("Automatic File Download is currently restricted.")
                         : CScreenManager::tr("Automatic File Download is currently disabled."),
                wifiOnly ? CScreenManager::tr("Files will be automatically downloaded when connected to WiFi.\nWhen not connected to "
                              "WiFi, files must be manually downloaded by clicking or tapping on them.")
                         : CScreenManager::tr("Files must be manually downloaded by clicking or tapping on them."),
                CScreenManager::tr("To change the current configuration go to the settings 'Synchronization' menu.")));
            request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::DontShowAgain);
            request.setContinuation([](CAlertResponse response) {
                if (response.button() != CNativeButtonDialog::DontShowAgain)
                    return;
                if (CDontShowAgainAlerts* store = CDontShowAgainAlerts::instance())
                    store->setAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning, 0, QString());
            });
            if (CNativeAlertManager* alerts = CNativeAlertManager::instance())
                alerts->showAlert(request);
        });
    });
}
