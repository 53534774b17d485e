#include "app/KLMobileMain.h"

#include "IniFile/CIniFileSettings.h"
#include "IniFile/CVersionNumber.h"
#include "api/CHttpApiSignals.h"
#include "app/CFileBrowser.h"
#include "app/CTranslations.h"
#include "core/CNotificationManager.h"
#include "core/CUpdateInfo.h"
#include "gui/CEffectImageProvider.h"
#include "gui/CEncryptedFileImageProvider.h"
#include "gui/CFeatureUpgradeConfirmation.h"
#include "gui/CFileExportInfo.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "gui/CGuiNotificationManager.h"
#include "gui/CKeyboardHelper.h"
#include "gui/CLoginDialogRunner.h"
#include "gui/CNativeActivityIndicator.h"
#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeChoice.h"
#include "gui/CNativeDateTimePicker.h"
#include "gui/CNativeDialogs.h"
#include "gui/CNativeStartUpAlert.h"
#include "gui/CNativeFileExport.h"
#include "gui/CNativeMediaPicker.h"
#include "gui/CNativeWebView.h"
#include "gui/CQmlManager.h"
#include "gui/CThumbnailProvider.h"
#include "gui/CQrcHelper.h"
#include "gui/CScreenLockManager.h"
#include "gui/CScreenManager.h"
#include "gui/QRCodeProvider.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"
#include "models/CAbstractListModel.h"
#include "models/CAddressListModel.h"
#include "models/CCacheContext.h"
#include "models/CCurrentUser.h"
#include "models/CErrorList.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CFileCommentListModel.h"
#include "models/CFileListModel.h"
#include "models/CInvitationListModel.h"
#include "models/CInviteNewMemberListModel.h"
#include "models/CModelDataFetcherController.h"
#include "models/CPitSnapshotListModel.h"
#include "models/CProxySettings.h"
#include "models/CReadConfirmationListModel.h"
#include "models/CServerListModel.h"
#include "models/CSettingsContext.h"
#include "models/CSpaceFileListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelKey.h"
#include "models/CSupportPage.h"
#include "models/CTransferActivityListModel.h"
#include "models/CTransferListModel.h"
#include "models/CUserListModel.h"
#include "models/CVersionListModel.h"
#include "transfer/CProxyTest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaType>
#include <QPair>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlFileSelector>
#include <QQuickWindow>
#include <QtWebEngine/qtwebengineglobal.h>
#include <qpa/qplatformnativeinterface.h>
#include <qqml.h>

#include <xcb/xcb.h>

const char kMainQmlFile[] = "qrc:/qml/keldarine_qml/main.qml";

namespace {

template <typename T>
void registerShellUncreatable(const char* uri, const char* name, const char* messageName = nullptr)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, name,
                                  QStringLiteral("Error! Can't create type %1!")
                                      .arg(QLatin1String(messageName ? messageName : name)));
}

// Value types that travel through queued signals and variants; the model
// classes' own functions register theirs with their comparators.
void registerShellValueTypes()
{
    typedef QPair<quint32, quint32> UInt32Pair;
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    CModelDataFetcherController::registerMetaTypes();
    qRegisterMetaType<CAlertResponse>("CAlertResponse");
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
    qRegisterMetaType<CVersionNumber>("CVersionNumber");
    // The three fetch keys, each with its comparators.
    registerFetchKeyMetaTypes();
    qRegisterMetaType<UInt32Pair>("UInt32Pair");
    if (!QMetaType::hasRegisteredComparators<UInt32Pair>() && !QMetaType::registerComparators<UInt32Pair>())
        klPrintAssert("ok", __FILE__, __LINE__);
    // Keys and rows of the models, known before the first model exists.
    qRegisterMetaType<CProxyTest::ProxyTestResult>("CProxyTest::ProxyTestResult");
    registerSpaceFilterData();
    CSpaceModelKey::registerMetaType();
    CUserListModel::registerMetaTypes();
    CReadConfirmationID::registerMetaTypes();
    CPitSnapshotListModel::registerMetaTypes();
    CFileCommentListModel::registerMetaTypes();
}

// In the order of the program's QML modules.
void registerShellQmlTypes()
{
    qmlRegisterType<CNativeActivityIndicator>("com.keldarine.nativeactivityindicator", 1, 0,
                                              "NativeActivityIndicator");
    qmlRegisterType<CNativeAlertDialog>("com.keldarine.nativealertdialog", 1, 0, "NativeAlertDialog");
    qmlRegisterType<CNativeChoice>("com.keldarine.nativechoice", 1, 0, "NativeChoice");
    qmlRegisterType<CNativeWebView>("com.keldarine.nativewebview", 1, 0, "NativeWebView");
    qmlRegisterType<CNativeDateTimePicker>("com.keldarine.nativedatetimepicker", 1, 0, "NativeDateTimePicker");
    qmlRegisterType<CNativeMediaPicker>("com.keldarine.nativemediapicker", 1, 0, "NativeMediaPicker");
    qmlRegisterType<CSupportPage>("com.keldarine.supportPage", 1, 0, "CSupportPage");
    qmlRegisterType<CFeatureUpgradeConfirmation>("com.keldarine.featureupgradeconfirmation", 1, 0,
                                                 "FeatureUpgradeConfirmation");
    registerShellUncreatable<CNativeFileExport>("com.keldarine.nativefileexport", "NativeFileExport");
    registerShellUncreatable<CFileExportInfo>("com.keldarine.fileexportinfo", "FileExportInfo");
    registerShellUncreatable<CStringHelper>("com.keldarine.stringhelper", "StringHelper");
    registerShellUncreatable<CDateTimeHelper>("com.keldarine.datetimehelper", "DateTimeHelper");
    registerShellUncreatable<CAbstractListModel>("com.keldarine.abstractlistmodel", "AbstractListModel");
    registerShellUncreatable<CIniFileSettings>("com.keldarine.inifilesettings", "IniFileSettings");
    registerShellUncreatable<CProxyTest>("com.keldarine.proxytest", "ProxyTest");
    registerShellUncreatable<CInvitationListModel>("com.keldarine.invitationlistmodel", "InvitationListModel");
    registerShellUncreatable<CSpaceFileListModel>("com.keldarine.spacefilelistmodel", "CSpaceFileListModel");
    registerShellUncreatable<CSpaceListModel>("com.keldarine.spacelistmodel", "SpaceListModel");
    CFileListModel::registerQmlTypes();
    registerShellUncreatable<CUserListModel>("com.keldarine.userlistmodel", "UserListModel");
    registerShellUncreatable<CAddressListModel>("com.keldarine.addresslistmodel", "AddressListModel");
    registerShellUncreatable<CServerListModel>("com.keldarine.serverlistmodel", "ServerListModel");
    CTransferActivityListModel::registerQmlTypes();
    CTransferListModel::registerQmlTypes();
    registerShellUncreatable<CScreenManager>("com.keldarine.screenmanager", "ScreenManager");
    CPitSnapshotListModel::registerQmlTypes();
    registerShellUncreatable<CReadConfirmationListModel>("com.keldarine.creadconfirmationlistmodel",
                                                         "CReadConfirmationListModel");
    CVersionListModel::registerQmlTypes();
    registerShellUncreatable<CNotificationManager>("com.keldarine.notificationmanager", "NotificationManager");
    CSettingsContext::registerQmlTypes();
    registerShellUncreatable<CDontShowAgainAlerts>("com.keldarine.dontshowagainalerts", "DontShowAgainAlerts");
}

// The objects made here go with the engine: released after it by the entry,
// before the application object, never after it.
void setShellContextObjects(QQmlApplicationEngine* engine)
{
    QQmlContext* context = engine->rootContext();
    const auto owned = [engine](QObject* object) {
        object->setParent(engine);
        return object;
    };
    const auto set = [context](const char* name, const QVariant& value) {
        context->setContextProperty(QLatin1String(name), value);
    };
    const auto publish = [context](const char* name, QObject* object) {
        context->setContextProperty(QLatin1String(name), object);
    };

    // Values: in this desktop build every device flag is false.
    set("_isDevice", false);
    const bool widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    set("_doubleClickInterval", widgets ? QApplication::doubleClickInterval() : 400);
    set("_isCellularDevice", false);
    set("_isTablet", false);
    set("_hasIcloudSupport", false);
    set("_globalTopMargin", 0);
    set("_pixelScalingFactor", 1);
    set("_isBrightdesk", false);

    // Services.
    publish("_stringhelper", owned(new CStringHelper()));
    publish("_dateTimeHelper", owned(new CDateTimeHelper()));
    publish("nativeFileExport", CNativeFileExport::instance());
    publish("_httpApi", CHttpApiSignals::instance());
    publish("_fileBrowser", owned(new CFileBrowser()));
    publish("_proxySettings", CProxySettings::instance());
    publish("_errorList", CErrorList::instance());
    publish("_screenManager", CScreenManager::instance());
    publish("_qrchelper", new CQrcHelper(engine));
    publish("_keyboardHelper", CKeyboardHelper::instance());
    publish("screenLockManager", CScreenLockManager::instance());
    publish("_cache", owned(new CCacheContext()));
    publish("_user", owned(new CCurrentUser()));
    publish("_settings", CSettingsContext::instance());
    publish("_notificationManager", CGuiNotificationManager::instance());
    publish("_dontShowAgainAlerts", CDontShowAgainAlerts::instance());

    // List models. The file lists share one version list, published as the
    // file list model reads it back.
    CFileListModel::setVersionModel(new CVersionListModel(CAbstractListModel::SSID_None, QStringLiteral("version")));
    publish("_versionModel", owned(CFileListModel::getVersionModel()));
    publish("_commentModel",
            owned(new CFileCommentListModel(CAbstractListModel::SSID_None, QStringLiteral("comment"))));
    publish("userListModel", owned(new CUserListModel(CAbstractListModel::SSID_None, QStringLiteral("user"))));
    publish("_userSpaceListModel",
            owned(new CSpaceListModel(CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces, false,
                                      CAbstractListModel::SSID_None, QStringLiteral("space"))));
    publish("_invitedMembersModel",
            owned(new CInviteNewMemberListModel(CAbstractListModel::SSID_None, QStringLiteral("user"))));
    auto* spaceActivities = new CTransferActivityListModel(false, CAbstractListModel::SSID_None);
    spaceActivities->setMode(CTransferActivityListModel::SingleSpaceUnViewed);
    publish("_spaceactivitymodel", owned(spaceActivities));
    publish("_autoCompleteSpaceAddressListModel",
            owned(new CAddressListModel(false, CAbstractListModel::SSID_None, QStringLiteral("address"))));
    publish("_unfilteredSpaceListModel",
            owned(new CSpaceListModel(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_None,
                                      QStringLiteral("space"))));
    publish("_spacemodel", owned(new CSpaceFileListModel(CSpaceListModel::ActiveSpaces, true,
                                                         CAbstractListModel::SSID_ActiveSpaces)));
    publish("_archivedspacemodel", owned(new CSpaceFileListModel(CSpaceListModel::InactiveSpaces, true,
                                                                 CAbstractListModel::SSID_InactiveSpaces)));
    publish("_trashspacemodel",
            owned(new CSpaceFileListModel(CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces
                                              | CSpaceListModel::HasTrashedPaths,
                                          true, CAbstractListModel::SSID_Trash)));
    publish("_addressListModel",
            owned(new CAddressListModel(true, CAbstractListModel::SSID_AddressBook, QStringLiteral("address"))));
    publish("_autoCompleteAddressListModel",
            owned(new CAddressListModel(true, CAbstractListModel::SSID_None, QStringLiteral("address"))));
    publish("_serverModel",
            owned(new CServerListModel(false, true, CAbstractListModel::SSID_None, QStringLiteral("server"))));
    publish("_filteredServerModel",
            owned(new CServerListModel(true, true, CAbstractListModel::SSID_None, QStringLiteral("server"))));
    publish("_invitationslistmodel", owned(new CInvitationListModel(true, CAbstractListModel::SSID_Invitations,
                                                                    QStringLiteral("invitation"))));
    publish("_activitymodel", owned(new CTransferActivityListModel(true, CAbstractListModel::SSID_Activities)));
    publish("_pitsnapshotmodel",
            owned(new CPitSnapshotListModel(CAbstractListModel::SSID_None, QStringLiteral("pitsnapshot"))));
    publish("_readConfirmationModel", owned(new CReadConfirmationListModel(CAbstractListModel::SSID_None,
                                                                           QStringLiteral("readconfirmation"))));
    publish("_updateInfo", owned(new CUpdateInfo()));
}

} // namespace

bool announceWebEngineProcess(const QString& applicationDir)
{
    CPath path(applicationDir);
    path.append(CPath(QStringLiteral("libexecs")));
    path.append(CPath(QStringLiteral("QtWebEngineProcess")));
    const QString text = path.absolutePathAndName(false, true);
    if (text.isEmpty())
        return false;
    const bool ok = QFileInfo::exists(text) && qputenv("QTWEBENGINEPROCESS_PATH", text.toUtf8());
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    return ok;
}

void initWebEngine()
{
    announceWebEngineProcess(QCoreApplication::applicationDirPath());
    QtWebEngine::initialize();
}

// The QML files are resources of a static library: kept by name.
static void initShellResources()
{
    Q_INIT_RESOURCE(KeldarineQml);
}

// An X11 window of Qt's has no background of its own: from the moment it is
// mapped until the scene graph's first frame arrives, it shows what the
// screen held beneath it, black on a bare display. The server paints the
// window's colour there instead, so the first thing seen is the window's own
// background. Set before the window is shown, so that it holds from the map.
static void giveNativeWindowItsColour(QQuickWindow* window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* connection =
        native ? static_cast<xcb_connection_t*>(native->nativeResourceForIntegration("connection")) : nullptr;
    if (!connection)
        return;
    window->create();
    const QRgb colour = window->color().rgba();
    // A visual without alpha takes the colour's red, green and blue bits.
    const uint32_t pixel = window->format().hasAlpha() ? uint32_t(colour) : uint32_t(colour & 0xffffffu);
    xcb_change_window_attributes(connection, xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}

QQmlApplicationEngine* setupQmlEngine()
{
    return setupQmlEngineWith(QUrl(QLatin1String(kMainQmlFile)));
}

QQmlApplicationEngine* setupQmlEngineWith(const QUrl& mainFile)
{
    initShellResources();
    auto* engine = new QQmlApplicationEngine();
    registerShellValueTypes();
    // Made now, so that they live on the main thread.
    CNativeAlertManager::instance();
    CNativeChoiceManager::instance();
    CStartUpAlertService::install(std::make_shared<CNativeStartUpAlert>());
    CLoginDialogRunnerService::install(std::make_shared<CLoginDialogRunner>());
    CGuiEventsFinishedTriggerManager::instance();
    // The window's notification manager is the desktop form; the entry
    // installed it before the start-up object could make the plain one.
    CGuiNotificationManager::installAsProgramManager();
    if (CNotificationManager::exists())
        klPrintAssert("!CNotificationManager::exists()", __FILE__, __LINE__);
    CGuiNotificationManager::instance();
    CModelDataFetcherController::handFeedWorkToFetch();
    auto* selector = new QQmlFileSelector(engine, engine);
    selector->setExtraSelectors({QStringLiteral("desktop")});
    registerShellQmlTypes();
    setShellContextObjects(engine);
    // The engine owns its providers from here on.
    engine->addImageProvider(QStringLiteral("encrypted"), new CEncryptedFileImageProvider());
    engine->addImageProvider(QStringLiteral("thumbnail"), new CThumbnailProvider());
    engine->addImageProvider(QStringLiteral("effect"), new CEffectImageProvider(engine));
    engine->addImageProvider(QStringLiteral("qrcode"), new QRCodeProvider());
    engine->load(mainFile);
    if (engine->rootObjects().isEmpty()) {
        klPrintAssert("!engine->rootObjects().isEmpty()", __FILE__, __LINE__);
        delete engine;
        return nullptr;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (!window)
        printFatalMessage(__FILE__, __func__, __LINE__, "Error: Your root item has to be a Window.");
    window->setTitle(QCoreApplication::translate("KLMobileMain", "Keldarine"));
    giveNativeWindowItsColour(window);
    window->installEventFilter(CScreenManager::instance());
    CScreenManager::instance()->setApplicationWindow(window);
    CQmlManager::instance()->setQmlApplicationEngine(engine);
    // A language chosen in the settings shows at once: the translators are
    // swapped and every translated text of the window is evaluated again.
    // Rows carry texts made when they were fetched (dates, states, kinds of
    // server): the lists the window keeps fetch theirs again.
    QObject::connect(CSettingsContext::instance(), &CSettingsContext::languageChanged, engine,
                     [engine](const QString& language) {
                         if (CTranslations* translations = CTranslations::instance())
                             translations->updateTranslations({language});
                         engine->retranslate();
                         for (const char* name : {"_userSpaceListModel", "_serverModel", "_activitymodel",
                                                  "_invitationslistmodel", "_addressListModel"}) {
                             const QVariant shown = engine->rootContext()->contextProperty(QLatin1String(name));
                             if (auto* model = qobject_cast<CAbstractListModel*>(shown.value<QObject*>()))
                                 model->refresh();
                         }
                     });
    return engine;
}
