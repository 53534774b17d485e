#include "models/CSettingsContext.h"

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSpaceManager.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "transfer/ATransferManager.h"

#include <QGlobalStatic>
#include <QPointer>
#include <qqml.h>

namespace {

// Holds the program's one object; the tests' own objects are not held here.
class CProgramSettingsContext final : public CSettingsContext
{
};

} // namespace

Q_GLOBAL_STATIC(CProgramSettingsContext, klSettingsContext)

CSettingsContext* CSettingsContext::instance()
{
    return klSettingsContext();
}

bool CSettingsContext::exists()
{
    return klSettingsContext.exists();
}

bool CSettingsContext::isDestroyed()
{
    return klSettingsContext.isDestroyed();
}

void CSettingsContext::registerQmlTypes()
{
    qRegisterMetaType<CPathPair>("CPathPair");
    qRegisterMetaType<CSettingsContext::MenuState>("CSettingsContext::MenuState");
    qmlRegisterUncreatableType<CSettingsContext>("com.keldarine.settingscontext", 1, 0, "SettingsContext",
                                                 QStringLiteral("Error! Can't create type SettingsContext!"));
}

CSettingsContext::CSettingsContext(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CPathPair>("CPathPair");
    qRegisterMetaType<CSettingsContext::MenuState>("CSettingsContext::MenuState");
    connectSwitchBoard();
}

CSettingsContext::~CSettingsContext() = default;

void CSettingsContext::connectSwitchBoard()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    check(connect(board, &CSwitchBoard::settingChanged, this, &CSettingsContext::onSettingChanged));
    check(connect(board, &CSwitchBoard::settingsReset, this, &CSettingsContext::onSettingsReset));
    check(connect(board, &CSwitchBoard::doRegistrationChanged, this, &CSettingsContext::onRegistrationChanged));
    check(connect(this, &CSettingsContext::landscapeModeChanged, board, &CSwitchBoard::landscapeModeChanged,
                  Qt::QueuedConnection));
    check(connect(this, &CSettingsContext::notificationTypesChanged, board,
                  &CSwitchBoard::notificationSettingsChanged));
    check(connect(this, &CSettingsContext::immediateEmailNotificationTypesChanged, board,
                  &CSwitchBoard::immediateEmailNotificationSettingsChanged));
    check(connect(this, &CSettingsContext::dailyEmailNotificationTypesChanged, board,
                  &CSwitchBoard::dailyEmailNotificationSettingsChanged));
    check(connect(this, &CSettingsContext::syncNetworkConnectionChanged, board,
                  &CSwitchBoard::syncNetworkConnectionSettingChanged));
    check(connect(this, &CSettingsContext::downloadNetworkConnectionChanged, board,
                  &CSwitchBoard::downloadNetworkConnectionSettingChanged));
    check(connect(this, &CSettingsContext::downloadNetworkConnectionChanged, this,
                  &CSettingsContext::onDownloadSettingsChanged, Qt::QueuedConnection));
}

// ---- Typed access ------------------------------------------------------------

bool CSettingsContext::getFromSettingsAsBool(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    const bool value = settings && settings->getSettingAsBool(id);
    m_ValueCache.insert(id, value);
    return value;
}

qint64 CSettingsContext::getFromSettingsAsInt(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    const qint64 value = settings ? settings->getSettingAsInt(id) : 0;
    m_ValueCache.insert(id, value);
    return value;
}

QString CSettingsContext::getFromSettingsAsString(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    const QString value = settings ? settings->getSettingAsString(id) : QString();
    m_ValueCache.insert(id, value);
    return value;
}

QString CSettingsContext::pathSetting(CSetting::ID id)
{
    return CPath(getFromSettingsAsString(id)).absolutePathAndName(false, true);
}

void CSettingsContext::refreshBoolSetting(CSetting::ID id, BoolSignal signal)
{
    emit(this->*signal)(getFromSettingsAsBool(id));
}

void CSettingsContext::refreshIntSetting(CSetting::ID id, IntSignal signal)
{
    emit(this->*signal)(getFromSettingsAsInt(id));
}

void CSettingsContext::refreshStringSetting(CSetting::ID id, StringSignal signal)
{
    emit(this->*signal)(getFromSettingsAsString(id));
}

void CSettingsContext::refreshUrlSetting(CSetting::ID id, UrlSignal signal)
{
    emit(this->*signal)(QUrl(getFromSettingsAsString(id), QUrl::TolerantMode));
}

void CSettingsContext::refreshPathSetting(CSetting::ID id, StringSignal signal)
{
    emit(this->*signal)(pathSetting(id));
}

// ---- Writing -----------------------------------------------------------------

void CSettingsContext::setInSettings(CSetting::ID id, bool value, BoolSignal signal)
{
    const auto cached = m_ValueCache.constFind(id);
    if (cached != m_ValueCache.constEnd() && cached->toBool() == value)
        return;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->setSetting(id, value))
        return;
    m_ValueCache.insert(id, value);
    emit(this->*signal)(value);
}

void CSettingsContext::setInSettings(CSetting::ID id, qint64 value, IntSignal signal)
{
    const auto cached = m_ValueCache.constFind(id);
    if (cached != m_ValueCache.constEnd() && cached->toLongLong() == value)
        return;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->setSetting(id, static_cast<long long>(value)))
        return;
    m_ValueCache.insert(id, value);
    emit(this->*signal)(value);
}

void CSettingsContext::setInSettings(CSetting::ID id, const QString& value, StringSignal signal)
{
    const auto cached = m_ValueCache.constFind(id);
    if (cached != m_ValueCache.constEnd() && cached->toString() == value)
        return;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->setSetting(id, value))
        return;
    m_ValueCache.insert(id, value);
    emit(this->*signal)(value);
}

// ---- Reacting to the settings table ------------------------------------------

void CSettingsContext::onSettingChanged(int id)
{
    refreshMirroredSetting(id);
}

bool CSettingsContext::refreshMirroredSetting(int id)
{
    switch (id) {
    case CSetting::KeldarineHome:
        refreshPathSetting(CSetting::KeldarineHome, &CSettingsContext::keldarineHomeChanged);
        break;
    case CSetting::DataPath:
        refreshPathSetting(CSetting::DataPath, &CSettingsContext::dataPathChanged);
        break;
    case CSetting::NewDataPath:
        refreshPathSetting(CSetting::NewDataPath, &CSettingsContext::newDataPathChanged);
        break;
    case CSetting::SpacesPath:
        refreshPathSetting(CSetting::SpacesPath, &CSettingsContext::spacesPathChanged);
        break;
    case CSetting::DefaultServer:
        // The property is the Space manager's default server, which need
        // not be the configured name: say what the getter says.
        getFromSettingsAsString(CSetting::DefaultServer);
        emit defaultServerNameChanged(defaultServerName());
        break;
    case CSetting::PerformBackup:
        refreshBoolSetting(CSetting::PerformBackup, &CSettingsContext::performBackupChanged);
        break;
    case CSetting::BackupPath:
        refreshPathSetting(CSetting::BackupPath, &CSettingsContext::backupPathChanged);
        break;
    case CSetting::ScanEnabled:
        refreshBoolSetting(CSetting::ScanEnabled, &CSettingsContext::scanOnStartupChanged);
        break;
    case CSetting::Language:
        refreshLanguage();
        break;
    case CSetting::AutostartDelay:
        refreshIntSetting(CSetting::AutostartDelay, &CSettingsContext::autoStartDelayChanged);
        break;
    case CSetting::EnableSetPassword:
        // Accounts of an external authentication service never set a
        // password here, whatever the setting says.
        emit setPasswordEnabledChanged(setPasswordEnabled());
        break;
    case CSetting::SpacesReplacement:
        emit defaultSpacesPathChanged(defaultSpacesPath());
        emit defaultVirtualSpacesPathChanged(defaultVirtualSpacesPath());
        break;
    case CSetting::WorkingSetSize:
        refreshWorkingSetSize();
        break;
    case CSetting::EnableCreateSnapshot:
        refreshBoolSetting(CSetting::EnableCreateSnapshot, &CSettingsContext::createSnapshotEnabledChanged);
        break;
    case CSetting::TintColor:
        refreshTintColor();
        break;
    case CSetting::ShowTutorial:
        refreshBoolSetting(CSetting::ShowTutorial, &CSettingsContext::showTutorialChanged);
        break;
    case CSetting::EnableInviteByUsername:
        refreshBoolSetting(CSetting::EnableInviteByUsername, &CSettingsContext::inviteByUserNameEnabledChanged);
        break;
    case CSetting::EnableWebHelp:
        refreshBoolSetting(CSetting::EnableWebHelp, &CSettingsContext::webHelpEnabledChanged);
        break;
    case CSetting::FuseFilesystemAutoDelete:
        refreshIntSetting(CSetting::FuseFilesystemAutoDelete, &CSettingsContext::fuseAutoDeleteChanged);
        break;
    case CSetting::FuseFilesystemAutoDeleteEnabled:
        refreshBoolSetting(CSetting::FuseFilesystemAutoDeleteEnabled, &CSettingsContext::enableFuseAutoDeleteChanged);
        break;
    case CSetting::VirtualFilesystemCache:
        refreshPathSetting(CSetting::VirtualFilesystemCache, &CSettingsContext::virtualSpacesPathChanged);
        break;
    case CSetting::NotificationTypes:
        refreshIntSetting(CSetting::NotificationTypes, &CSettingsContext::notificationTypesChanged);
        break;
    case CSetting::ImmediateEmailNotificationTypes:
        refreshIntSetting(CSetting::ImmediateEmailNotificationTypes,
                          &CSettingsContext::immediateEmailNotificationTypesChanged);
        break;
    case CSetting::DailyEmailNotificationTypes:
        refreshIntSetting(CSetting::DailyEmailNotificationTypes, &CSettingsContext::dailyEmailNotificationTypesChanged);
        break;
    case CSetting::DefaultJoinMode:
        refreshIntSetting(CSetting::DefaultJoinMode, &CSettingsContext::defaultJoinModeChanged);
        break;
    case CSetting::SyncNetworkConnection:
        refreshIntSetting(CSetting::SyncNetworkConnection, &CSettingsContext::syncNetworkConnectionChanged);
        if (CNetworkState* state = CNetworkState::instance())
            state->checkSyncState();
        break;
    case CSetting::DownloadNetworkConnection:
        refreshIntSetting(CSetting::DownloadNetworkConnection, &CSettingsContext::downloadNetworkConnectionChanged);
        break;
    case CSetting::DontShowAgainAlerts:
        emit hasDontShowAgainAlertsChanged(hasDontShowAgainAlerts());
        break;
    case CSetting::InboxUrl:
        refreshUrlSetting(CSetting::InboxUrl, &CSettingsContext::inboxUrlChanged);
        break;
    case CSetting::InboxUser:
        refreshStringSetting(CSetting::InboxUser, &CSettingsContext::inboxUserChanged);
        break;
    case CSetting::EnableSpaceWebaccess:
        emit setSpaceWebAccessEnabledChanged(setSpaceWebAccessEnabled());
        break;
    case CSetting::DefaultSpaceWebaccess:
        refreshIntSetting(CSetting::DefaultSpaceWebaccess, &CSettingsContext::defaultSpaceWebAccessChanged);
        break;
    case CSetting::EnableReadConfirmation:
        refreshBoolSetting(CSetting::EnableReadConfirmation, &CSettingsContext::readConfirmationsEnabledChanged);
        break;
    case CSetting::AutoExportPath:
        refreshPathSetting(CSetting::AutoExportPath, &CSettingsContext::autoExportPathChanged);
        break;
    case CSetting::ActivitiesAutoExportInterval:
        refreshIntSetting(CSetting::ActivitiesAutoExportInterval,
                          &CSettingsContext::activitiesAutoExportIntervalChanged);
        break;
    case CSetting::ReadConfirmationsAutoExportInterval:
        refreshIntSetting(CSetting::ReadConfirmationsAutoExportInterval,
                          &CSettingsContext::readConfirmationAutoExportIntervalChanged);
        break;
    case CSetting::EnableManualClientSnapshot:
        refreshBoolSetting(CSetting::EnableManualClientSnapshot,
                           &CSettingsContext::manualClientSnapshotEnabledChanged);
        break;
    case CSetting::EnableFsLocking:
        refreshBoolSetting(CSetting::EnableFsLocking, &CSettingsContext::fsLockingEnabledChanged);
        break;
    case CSetting::EnableDataRetention:
        refreshBoolSetting(CSetting::EnableDataRetention, &CSettingsContext::dataRetentionEnabledChanged);
        break;
    case CSetting::EnableShortPublicUrl:
        refreshBoolSetting(CSetting::EnableShortPublicUrl, &CSettingsContext::shortPublicUrlEnabledChanged);
        break;
    case CSetting::EnableEncryptedPublicFiles:
        refreshBoolSetting(CSetting::EnableEncryptedPublicFiles,
                           &CSettingsContext::encryptedPublicFilesEnabledChanged);
        break;
    case CSetting::DefaultMountSpaceVirtual:
        refreshBoolSetting(CSetting::DefaultMountSpaceVirtual, &CSettingsContext::defaultMountSpaceVirtualChanged);
        break;
    case CSetting::AllowLocalEncryption:
        refreshBoolSetting(CSetting::AllowLocalEncryption, &CSettingsContext::localEncryptionAllowedChanged);
        break;
    default:
        return false;
    }
    return true;
}

void CSettingsContext::onSettingsReset()
{
    refreshCanMountFileSystem();
    refreshTintColor();
    refreshWorkingSetSize();
    refreshLanguage();
    // The working-set size and the connections' side effects are not part of
    // a reset's refresh; the auto-delete switch is not refreshed either.
    static const int s_ResetOrder[] = {
        CSetting::ShowTutorial,          CSetting::SpacesPath,
        CSetting::ScanEnabled,           CSetting::DataPath,
        CSetting::NewDataPath,           CSetting::KeldarineHome,
        CSetting::BackupPath,            CSetting::PerformBackup,
        CSetting::EnableInviteByUsername, CSetting::EnableSetPassword,
        CSetting::DefaultServer,         CSetting::EnableWebHelp,
        CSetting::NotificationTypes,     CSetting::ImmediateEmailNotificationTypes,
        CSetting::DailyEmailNotificationTypes, CSetting::SyncNetworkConnection,
        CSetting::DownloadNetworkConnection, CSetting::EnableCreateSnapshot,
        CSetting::EnableManualClientSnapshot, CSetting::InboxUser,
        CSetting::InboxUrl,              CSetting::AutostartDelay,
        CSetting::FuseFilesystemAutoDelete, CSetting::DefaultSpaceWebaccess,
        CSetting::EnableReadConfirmation, CSetting::AutoExportPath,
        CSetting::ActivitiesAutoExportInterval, CSetting::ReadConfirmationsAutoExportInterval,
        CSetting::EnableFsLocking,       CSetting::EnableDataRetention,
        CSetting::EnableShortPublicUrl,  CSetting::EnableEncryptedPublicFiles,
        CSetting::DefaultJoinMode,       CSetting::DefaultMountSpaceVirtual,
        CSetting::AllowLocalEncryption,  CSetting::VirtualFilesystemCache,
    };
    for (const int id : s_ResetOrder) {
        if (id == CSetting::SyncNetworkConnection)
            refreshIntSetting(CSetting::SyncNetworkConnection, &CSettingsContext::syncNetworkConnectionChanged);
        else
            refreshMirroredSetting(id);
    }
    emit defaultSpacesPathChanged(defaultSpacesPath());
    emit defaultVirtualSpacesPathChanged(defaultVirtualSpacesPath());
    emit setSpaceWebAccessEnabledChanged(setSpaceWebAccessEnabled());
    emit hasDontShowAgainAlertsChanged(hasDontShowAgainAlerts());
}

void CSettingsContext::onRegistrationChanged()
{
    emit regRepoEnabledChanged(regRepoEnabled());
}

void CSettingsContext::onDownloadSettingsChanged()
{
    const qint64 connection = getFromSettingsAsInt(CSetting::DownloadNetworkConnection);
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [connection]() {
        if (connection == CNetworkState::NC_None)
            CTransferManagerService::current()->stopCurrentDownloads(0);
        else if (CKernel::isSpaceManagerInitialized())
            CKernel::sSpaceManager()->toggleDownloaderAndOfflineAvailableTask();
    });
}

void CSettingsContext::refreshCanMountFileSystem()
{
    CSettings* settings = CSettings::instance();
    const bool can = settings && settings->canMountFileSystem();
    if (can == m_CanMountFileSystem)
        return;
    m_CanMountFileSystem = can;
    emit canMountFileSystemChanged(can);
}

void CSettingsContext::refreshWorkingSetSize()
{
    refreshIntSetting(CSetting::WorkingSetSize, &CSettingsContext::workingSetSizeChanged);
}

// ---- Properties --------------------------------------------------------------

bool CSettingsContext::showTutorial()
{
    return getFromSettingsAsBool(CSetting::ShowTutorial);
}

void CSettingsContext::setShowTutorial(bool on)
{
    setInSettings(CSetting::ShowIntroduction, on, &CSettingsContext::showTutorialChanged);
    setInSettings(CSetting::ShowTutorial, on, &CSettingsContext::showTutorialChanged);
}

QString CSettingsContext::spacesPath()
{
    return pathSetting(CSetting::SpacesPath);
}

QString CSettingsContext::defaultSpacesPath() const
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getDefaultSpacesDirectory().absolutePathAndName(false, true) : QString();
}

bool CSettingsContext::scanOnStartup()
{
    return getFromSettingsAsBool(CSetting::ScanEnabled);
}

void CSettingsContext::setScanOnStartup(bool on)
{
    setInSettings(CSetting::ScanEnabled, on, &CSettingsContext::scanOnStartupChanged);
    if (CKernel::isSpaceManagerInitialized())
        CKernel::sSpaceManager()->signalAllSpacesModified();
}

bool CSettingsContext::autoStart() const
{
    return m_AutoStart.isActive();
}

void CSettingsContext::setAutoStart(bool on)
{
    if (on)
        m_AutoStart.add();
    else
        m_AutoStart.remove();
    emit autoStartChanged(m_AutoStart.isActive());
}

qint64 CSettingsContext::autoStartDelay()
{
    return getFromSettingsAsInt(CSetting::AutostartDelay);
}

void CSettingsContext::setAutoStartDelay(qint64 delay)
{
    setInSettings(CSetting::AutostartDelay, delay, &CSettingsContext::autoStartDelayChanged);
}

bool CSettingsContext::enableFuseAutoDelete()
{
    return getFromSettingsAsInt(CSetting::FuseFilesystemAutoDeleteEnabled) != 0;
}

void CSettingsContext::setEnableFuseAutoDelete(bool on)
{
    setInSettings(CSetting::FuseFilesystemAutoDeleteEnabled, on, &CSettingsContext::enableFuseAutoDeleteChanged);
}

qint64 CSettingsContext::fuseAutoDelete()
{
    return getFromSettingsAsInt(CSetting::FuseFilesystemAutoDelete);
}

void CSettingsContext::setFuseAutoDelete(qint64 value)
{
    setInSettings(CSetting::FuseFilesystemAutoDelete, value, &CSettingsContext::fuseAutoDeleteChanged);
}

QString CSettingsContext::dataPath()
{
    return pathSetting(CSetting::DataPath);
}

QString CSettingsContext::newDataPath()
{
    return pathSetting(CSetting::NewDataPath);
}

QString CSettingsContext::keldarineHome()
{
    return pathSetting(CSetting::KeldarineHome);
}

QString CSettingsContext::backupPath()
{
    return pathSetting(CSetting::BackupPath);
}

QString CSettingsContext::autoExportPath()
{
    return pathSetting(CSetting::AutoExportPath);
}

bool CSettingsContext::performBackup()
{
    return getFromSettingsAsBool(CSetting::PerformBackup);
}

void CSettingsContext::setPerformBackup(bool on)
{
    setInSettings(CSetting::PerformBackup, on, &CSettingsContext::performBackupChanged);
}

bool CSettingsContext::regRepoEnabled() const
{
    CRegRepository* repository = CRegRepository::current();
    return repository && repository->isRegRepoEnabled();
}

bool CSettingsContext::inviteByUserNameEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableInviteByUsername);
}

bool CSettingsContext::setPasswordEnabled()
{
    const bool enabled = getFromSettingsAsBool(CSetting::EnableSetPassword);
    if (!enabled)
        return false;
    return !(CRegServer::exists() && CRegServer::instance()->isUseAuthService());
}

QString CSettingsContext::defaultServerName() const
{
    if (!CKernel::isSpaceManagerInitialized())
        return QString();
    return CKernel::sSpaceManager()->getDefaultServer();
}

bool CSettingsContext::webHelpEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableWebHelp);
}

CNotificationManager::NotificationTypes CSettingsContext::notificationTypes()
{
    return CNotificationManager::NotificationTypes(QFlag(int(getFromSettingsAsInt(CSetting::NotificationTypes))));
}

void CSettingsContext::setNotificationTypes(CNotificationManager::NotificationTypes types)
{
    setInSettings(CSetting::NotificationTypes, qint64(int(types)), &CSettingsContext::notificationTypesChanged);
}

CNotificationManager::NotificationTypes CSettingsContext::immediateEmailNotificationTypes()
{
    return CNotificationManager::NotificationTypes(QFlag(int(getFromSettingsAsInt(CSetting::ImmediateEmailNotificationTypes))));
}

void CSettingsContext::setImmediateEmailNotificationTypes(CNotificationManager::NotificationTypes types)
{
    setInSettings(CSetting::ImmediateEmailNotificationTypes, qint64(int(types)),
                  &CSettingsContext::immediateEmailNotificationTypesChanged);
}

CNotificationManager::NotificationTypes CSettingsContext::dailyEmailNotificationTypes()
{
    return CNotificationManager::NotificationTypes(QFlag(int(getFromSettingsAsInt(CSetting::DailyEmailNotificationTypes))));
}

void CSettingsContext::setDailyEmailNotificationTypes(CNotificationManager::NotificationTypes types)
{
    setInSettings(CSetting::DailyEmailNotificationTypes, qint64(int(types)),
                  &CSettingsContext::dailyEmailNotificationTypesChanged);
}

bool CSettingsContext::createSnapshotEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableCreateSnapshot);
}

bool CSettingsContext::manualClientSnapshotEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableManualClientSnapshot);
}

CNetworkState::NetworkConnection CSettingsContext::syncNetworkConnection()
{
    return CNetworkState::NetworkConnection(getFromSettingsAsInt(CSetting::SyncNetworkConnection));
}

void CSettingsContext::setSyncNetworkConnection(CNetworkState::NetworkConnection connection)
{
    setInSettings(CSetting::SyncNetworkConnection, qint64(connection),
                  &CSettingsContext::syncNetworkConnectionChanged);
}

CNetworkState::NetworkConnection CSettingsContext::downloadNetworkConnection()
{
    return CNetworkState::NetworkConnection(getFromSettingsAsInt(CSetting::DownloadNetworkConnection));
}

void CSettingsContext::setDownloadNetworkConnection(CNetworkState::NetworkConnection connection)
{
    setInSettings(CSetting::DownloadNetworkConnection, qint64(connection),
                  &CSettingsContext::downloadNetworkConnectionChanged);
}

QString CSettingsContext::inboxUser()
{
    return getFromSettingsAsString(CSetting::InboxUser);
}

QUrl CSettingsContext::inboxUrl()
{
    return QUrl(getFromSettingsAsString(CSetting::InboxUrl), QUrl::TolerantMode);
}

bool CSettingsContext::setSpaceWebAccessEnabled()
{
    const QString value = getFromSettingsAsString(CSetting::EnableSpaceWebaccess);
    return value == QLatin1String("user-default") || value == QLatin1String("user-false")
           || value == QLatin1String("user-true");
}

CSpace::WebAccess CSettingsContext::defaultSpaceWebAccess()
{
    return CSpace::WebAccess(getFromSettingsAsInt(CSetting::DefaultSpaceWebaccess));
}

void CSettingsContext::setDefaultSpaceWebAccess(CSpace::WebAccess access)
{
    setInSettings(CSetting::DefaultSpaceWebaccess, qint64(access), &CSettingsContext::defaultSpaceWebAccessChanged);
}

bool CSettingsContext::readConfirmationsEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableReadConfirmation);
}

qint64 CSettingsContext::activitiesAutoExportInterval()
{
    return getFromSettingsAsInt(CSetting::ActivitiesAutoExportInterval);
}

void CSettingsContext::setActivitiesAutoExportInterval(qint64 interval)
{
    setInSettings(CSetting::ActivitiesAutoExportInterval, interval,
                  &CSettingsContext::activitiesAutoExportIntervalChanged);
}

qint64 CSettingsContext::readConfirmationAutoExportInterval()
{
    return getFromSettingsAsInt(CSetting::ReadConfirmationsAutoExportInterval);
}

void CSettingsContext::setReadConfirmationAutoExportInterval(qint64 interval)
{
    setInSettings(CSetting::ReadConfirmationsAutoExportInterval, interval,
                  &CSettingsContext::readConfirmationAutoExportIntervalChanged);
}

bool CSettingsContext::fsLockingEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableFsLocking);
}

bool CSettingsContext::dataRetentionEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableDataRetention);
}

bool CSettingsContext::shortPublicUrlEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableShortPublicUrl);
}

bool CSettingsContext::encryptedPublicFilesEnabled()
{
    return getFromSettingsAsBool(CSetting::EnableEncryptedPublicFiles);
}

bool CSettingsContext::hasDontShowAgainAlerts()
{
    return !getFromSettingsAsString(CSetting::DontShowAgainAlerts).isEmpty();
}

CSpace::DefaultJoinMode CSettingsContext::defaultJoinMode()
{
    return CSpace::DefaultJoinMode(getFromSettingsAsInt(CSetting::DefaultJoinMode));
}

void CSettingsContext::setDefaultJoinMode(CSpace::DefaultJoinMode mode)
{
    setInSettings(CSetting::DefaultJoinMode, qint64(mode), &CSettingsContext::defaultJoinModeChanged);
}

bool CSettingsContext::defaultMountSpaceVirtual()
{
    return getFromSettingsAsBool(CSetting::DefaultMountSpaceVirtual);
}

void CSettingsContext::setDefaultMountSpaceVirtual(bool on)
{
    setInSettings(CSetting::DefaultMountSpaceVirtual, on, &CSettingsContext::defaultMountSpaceVirtualChanged);
}

bool CSettingsContext::localEncryptionAllowed()
{
    return getFromSettingsAsBool(CSetting::AllowLocalEncryption);
}

QString CSettingsContext::virtualSpacesPath()
{
    return pathSetting(CSetting::VirtualFilesystemCache);
}

QString CSettingsContext::defaultVirtualSpacesPath() const
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getDefaultVirtualSpacesDirectory().absolutePathAndName(false, true) : QString();
}

// ---- Invokables of this object ---------------------------------------------------

QString CSettingsContext::getVersionString() const
{
    return CVersionNumber().toGuiString(true);
}

QString CSettingsContext::defaultWebDAVStartdir() const
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getDefaultWebDavStartDir() : QString();
}

QString CSettingsContext::getPrivacyPolicyUrl() const
{
    if (!CRegServer::exists())
        return QString();
    return CRegServer::instance()->getGotoUrl(CRegServer::GU_Privacy, 0, 0, QString(), QString(), QString());
}

void CSettingsContext::clearDontShowAgainAlerts()
{
    if (CDontShowAgainAlerts* alerts = CDontShowAgainAlerts::instance())
        alerts->clear();
}

QList<QString> CSettingsContext::unusedDrives(bool ignorePersistentNetworkDrives) const
{
    Q_UNUSED(ignorePersistentNetworkDrives)
    return {};
}
