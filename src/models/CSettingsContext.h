// The one object through which the QML settings screens read and change the
// client's settings. It mirrors entries of the settings table as properties
// with change signals, adds what other services hold (autostart entry, key
// repository, default server, account) and the per-user UI store (window
// state, menu, landscape layout, language), and carries the settings actions
// that do more than write one entry (folders, backups, key repository).
//
// Main thread only. Work that touches files, Spaces or servers runs on FETCH
// through the fetcher controller and comes back with execCallback; every such
// job is dropped when this object is gone.
#pragma once

#include "system/CAutoStart.h"
#include "core/CNetworkState.h"
#include "core/CNotificationManager.h"
#include "core/CSpace.h"
#include "kernel/CSetting.h"
#include "misc/CPath.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class CAlertResponse;
class CChoiceResponse;


// The Spaces folder and the backup folder before a change of the Spaces
// folder: the key of the question whether to move the Spaces along.
typedef QPair<CPath, CPath> CPathPair;

class CSettingsContext : public QObject
{
    Q_OBJECT

public:
    enum MenuState
    {
        MenuUnknown = 0,
        MenuOpen = 1,
        MenuClosed = 2
    };
    Q_ENUM(MenuState)

    // Button IDs of the move questions (Cancel is 0).
    enum ChoiceButtonID
    {
        ChoiceMoveActiveSpacesConfirmed = 3,
        ChoiceMoveVirtualSpacesConfirmed = 4
    };

    // The landscape value before the window is set up, and the UI store's
    // default.
    static const bool s_defaultLandscapeMode = true;

private:
    Q_PROPERTY(QColor tintColor READ tintColor WRITE setTintColor NOTIFY tintColorChanged)
    Q_PROPERTY(qint64 workingSetSize READ workingSetSize WRITE setWorkingSetSize NOTIFY workingSetSizeChanged)
    Q_PROPERTY(QRect windowGeometry READ windowGeometry WRITE setWindowGeometry NOTIFY windowGeometryChanged)
    Q_PROPERTY(MenuState menuState READ menuState WRITE setMenuState NOTIFY menuStateChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString autoTr READ autoTr NOTIFY languageChanged)
    Q_PROPERTY(bool showTutorial READ showTutorial WRITE setShowTutorial NOTIFY showTutorialChanged)
    Q_PROPERTY(QString spacesPath READ spacesPath WRITE setSpacesPath NOTIFY spacesPathChanged)
    Q_PROPERTY(QString defaultSpacesPath READ defaultSpacesPath NOTIFY defaultSpacesPathChanged)
    Q_PROPERTY(bool scanOnStartup READ scanOnStartup WRITE setScanOnStartup NOTIFY scanOnStartupChanged)
    Q_PROPERTY(bool autoStart READ autoStart WRITE setAutoStart NOTIFY autoStartChanged)
    Q_PROPERTY(qint64 autoStartDelay READ autoStartDelay WRITE setAutoStartDelay NOTIFY autoStartDelayChanged)
    Q_PROPERTY(bool enableFuseAutoDelete READ enableFuseAutoDelete WRITE setEnableFuseAutoDelete NOTIFY
                   enableFuseAutoDeleteChanged)
    Q_PROPERTY(qint64 fuseAutoDelete READ fuseAutoDelete WRITE setFuseAutoDelete NOTIFY fuseAutoDeleteChanged)
    Q_PROPERTY(QString dataPath READ dataPath NOTIFY dataPathChanged)
    Q_PROPERTY(QString newDataPath READ newDataPath WRITE setNewDataPath NOTIFY newDataPathChanged)
    Q_PROPERTY(QString keldarineHome READ keldarineHome NOTIFY keldarineHomeChanged)
    Q_PROPERTY(bool importRunning READ importRunning NOTIFY importRunningChanged)
    Q_PROPERTY(QString backupPath READ backupPath WRITE setBackupPath NOTIFY backupPathChanged)
    Q_PROPERTY(QString autoExportPath READ autoExportPath WRITE setAutoExportPath NOTIFY autoExportPathChanged)
    Q_PROPERTY(bool performBackup READ performBackup WRITE setPerformBackup NOTIFY performBackupChanged)
    Q_PROPERTY(bool regRepoEnabled READ regRepoEnabled WRITE setRegRepoEnabled NOTIFY regRepoEnabledChanged)
    Q_PROPERTY(bool inviteByUserNameEnabled READ inviteByUserNameEnabled NOTIFY inviteByUserNameEnabledChanged)
    Q_PROPERTY(bool landscapeMode READ landscapeMode WRITE setLandscapeMode NOTIFY landscapeModeChanged)
    Q_PROPERTY(bool canMountFileSystem READ canMountFileSystem NOTIFY canMountFileSystemChanged)
    Q_PROPERTY(bool allowScreenshots READ allowScreenshots WRITE setAllowScreenshots NOTIFY allowScreenshotsChanged)
    Q_PROPERTY(bool useDeprecatedFileUri READ useDeprecatedFileUri WRITE setUseDeprecatedFileUri NOTIFY
                   useDeprecatedFileUriChanged)
    Q_PROPERTY(bool setPasswordEnabled READ setPasswordEnabled NOTIFY setPasswordEnabledChanged)
    Q_PROPERTY(QString defaultServerName READ defaultServerName NOTIFY defaultServerNameChanged)
    Q_PROPERTY(bool webHelpEnabled READ webHelpEnabled NOTIFY webHelpEnabledChanged)
    Q_PROPERTY(CNotificationManager::NotificationTypes notificationTypes READ notificationTypes WRITE
                   setNotificationTypes NOTIFY notificationTypesChanged)
    Q_PROPERTY(CNotificationManager::NotificationTypes immediateEmailNotificationTypes READ
                   immediateEmailNotificationTypes WRITE setImmediateEmailNotificationTypes NOTIFY
                       immediateEmailNotificationTypesChanged)
    Q_PROPERTY(CNotificationManager::NotificationTypes dailyEmailNotificationTypes READ dailyEmailNotificationTypes
                   WRITE setDailyEmailNotificationTypes NOTIFY dailyEmailNotificationTypesChanged)
    Q_PROPERTY(bool createSnapshotEnabled READ createSnapshotEnabled NOTIFY createSnapshotEnabledChanged)
    Q_PROPERTY(bool manualClientSnapshotEnabled READ manualClientSnapshotEnabled NOTIFY
                   manualClientSnapshotEnabledChanged)
    Q_PROPERTY(CNetworkState::NetworkConnection syncNetworkConnection READ syncNetworkConnection WRITE
                   setSyncNetworkConnection NOTIFY syncNetworkConnectionChanged)
    Q_PROPERTY(CNetworkState::NetworkConnection downloadNetworkConnection READ downloadNetworkConnection WRITE
                   setDownloadNetworkConnection NOTIFY downloadNetworkConnectionChanged)
    Q_PROPERTY(QString inboxUser READ inboxUser NOTIFY inboxUserChanged)
    Q_PROPERTY(QUrl inboxUrl READ inboxUrl NOTIFY inboxUrlChanged)
    Q_PROPERTY(bool setSpaceWebAccessEnabled READ setSpaceWebAccessEnabled NOTIFY setSpaceWebAccessEnabledChanged)
    Q_PROPERTY(CSpace::WebAccess defaultSpaceWebAccess READ defaultSpaceWebAccess WRITE setDefaultSpaceWebAccess
                   NOTIFY defaultSpaceWebAccessChanged)
    Q_PROPERTY(bool readConfirmationsEnabled READ readConfirmationsEnabled NOTIFY readConfirmationsEnabledChanged)
    Q_PROPERTY(qint64 activitiesAutoExportInterval READ activitiesAutoExportInterval WRITE
                   setActivitiesAutoExportInterval NOTIFY activitiesAutoExportIntervalChanged)
    Q_PROPERTY(qint64 readConfirmationAutoExportInterval READ readConfirmationAutoExportInterval WRITE
                   setReadConfirmationAutoExportInterval NOTIFY readConfirmationAutoExportIntervalChanged)
    Q_PROPERTY(bool fsLockingEnabled READ fsLockingEnabled WRITE setFsLockingEnabled NOTIFY fsLockingEnabledChanged)
    Q_PROPERTY(bool dataRetentionEnabled READ dataRetentionEnabled NOTIFY dataRetentionEnabledChanged)
    Q_PROPERTY(bool shortPublicUrlEnabled READ shortPublicUrlEnabled NOTIFY shortPublicUrlEnabledChanged)
    Q_PROPERTY(bool encryptedPublicFilesEnabled READ encryptedPublicFilesEnabled NOTIFY
                   encryptedPublicFilesEnabledChanged)
    Q_PROPERTY(bool hasDontShowAgainAlerts READ hasDontShowAgainAlerts NOTIFY hasDontShowAgainAlertsChanged)
    Q_PROPERTY(QString virtualFileSystemVolume READ virtualFileSystemVolume WRITE setVirtualFileSystemVolume NOTIFY
                   virtualFileSystemVolumeChanged)
    Q_PROPERTY(CSpace::DefaultJoinMode defaultJoinMode READ defaultJoinMode WRITE setDefaultJoinMode NOTIFY
                   defaultJoinModeChanged)
    Q_PROPERTY(bool defaultMountSpaceVirtual READ defaultMountSpaceVirtual WRITE setDefaultMountSpaceVirtual NOTIFY
                   defaultMountSpaceVirtualChanged)
    Q_PROPERTY(bool localEncryptionAllowed READ localEncryptionAllowed NOTIFY localEncryptionAllowedChanged)
    Q_PROPERTY(QString virtualSpacesPath READ virtualSpacesPath WRITE setVirtualSpacesPath NOTIFY
                   virtualSpacesPathChanged)
    Q_PROPERTY(QString defaultVirtualSpacesPath READ defaultVirtualSpacesPath NOTIFY defaultVirtualSpacesPathChanged)

public:
    // The program's one object, made on the first call; null once destroyed
    // at process exit.
    static CSettingsContext* instance();
    static bool exists();
    static bool isDestroyed();
    // QML registration of the type (uncreatable "SettingsContext" 1.0) and of
    // the question key.
    static void registerQmlTypes();

    // The program uses instance(); tests make objects of their own so that
    // each starts with an empty value cache.
    explicit CSettingsContext(QObject* parent = nullptr);
    ~CSettingsContext() override;

    // ---- Typed access to the settings table --------------------------------
    bool getFromSettingsAsBool(CSetting::ID id);
    qint64 getFromSettingsAsInt(CSetting::ID id);
    QString getFromSettingsAsString(CSetting::ID id);

    // ---- Properties ----------------------------------------------------------
    QColor tintColor();
    void setTintColor(const QColor& color);
    qint64 workingSetSize();
    void setWorkingSetSize(qint64 size);
    QRect windowGeometry() const;
    void setWindowGeometry(const QRect& rect);
    Qt::WindowState windowState() const;
    void setWindowState(Qt::WindowState state);
    MenuState menuState() const;
    void setMenuState(MenuState state);
    QString language();
    void setLanguage(const QString& language);
    QString autoTr() const { return QString(); }
    bool showTutorial();
    void setShowTutorial(bool on);
    QString spacesPath();
    void setSpacesPath(const QString& path);
    QString defaultSpacesPath() const;
    bool scanOnStartup();
    void setScanOnStartup(bool on);
    bool autoStart() const;
    void setAutoStart(bool on);
    qint64 autoStartDelay();
    void setAutoStartDelay(qint64 delay);
    bool enableFuseAutoDelete();
    void setEnableFuseAutoDelete(bool on);
    qint64 fuseAutoDelete();
    void setFuseAutoDelete(qint64 value);
    QString dataPath();
    QString newDataPath();
    void setNewDataPath(const QString& path);
    QString keldarineHome();
    bool importRunning() const { return m_ImportRunning; }
    QString backupPath();
    void setBackupPath(const QString& path);
    QString autoExportPath();
    void setAutoExportPath(const QString& path);
    bool performBackup();
    void setPerformBackup(bool on);
    bool regRepoEnabled() const;
    void setRegRepoEnabled(bool on);
    bool inviteByUserNameEnabled();
    bool landscapeMode() const;
    void setLandscapeMode(bool on);
    bool canMountFileSystem() const { return m_CanMountFileSystem; }
    bool allowScreenshots() const { return true; }
    void setAllowScreenshots(bool) {}
    bool useDeprecatedFileUri() const { return false; }
    void setUseDeprecatedFileUri(bool) {}
    bool setPasswordEnabled();
    QString defaultServerName() const;
    bool webHelpEnabled();
    CNotificationManager::NotificationTypes notificationTypes();
    void setNotificationTypes(CNotificationManager::NotificationTypes types);
    CNotificationManager::NotificationTypes immediateEmailNotificationTypes();
    void setImmediateEmailNotificationTypes(CNotificationManager::NotificationTypes types);
    CNotificationManager::NotificationTypes dailyEmailNotificationTypes();
    void setDailyEmailNotificationTypes(CNotificationManager::NotificationTypes types);
    bool createSnapshotEnabled();
    bool manualClientSnapshotEnabled();
    CNetworkState::NetworkConnection syncNetworkConnection();
    void setSyncNetworkConnection(CNetworkState::NetworkConnection connection);
    CNetworkState::NetworkConnection downloadNetworkConnection();
    void setDownloadNetworkConnection(CNetworkState::NetworkConnection connection);
    QString inboxUser();
    QUrl inboxUrl();
    bool setSpaceWebAccessEnabled();
    CSpace::WebAccess defaultSpaceWebAccess();
    void setDefaultSpaceWebAccess(CSpace::WebAccess access);
    bool readConfirmationsEnabled();
    qint64 activitiesAutoExportInterval();
    void setActivitiesAutoExportInterval(qint64 interval);
    qint64 readConfirmationAutoExportInterval();
    void setReadConfirmationAutoExportInterval(qint64 interval);
    bool fsLockingEnabled();
    void setFsLockingEnabled(bool) {}
    bool dataRetentionEnabled();
    bool shortPublicUrlEnabled();
    bool encryptedPublicFilesEnabled();
    bool hasDontShowAgainAlerts();
    QString virtualFileSystemVolume() const { return QString(); }
    void setVirtualFileSystemVolume(const QString&) {}
    CSpace::DefaultJoinMode defaultJoinMode();
    void setDefaultJoinMode(CSpace::DefaultJoinMode mode);
    bool defaultMountSpaceVirtual();
    void setDefaultMountSpaceVirtual(bool on);
    bool localEncryptionAllowed();
    QString virtualSpacesPath();
    void setVirtualSpacesPath(const QString& path);
    QString defaultVirtualSpacesPath() const;

    // ---- Invokables ----------------------------------------------------------
    Q_INVOKABLE QVariantList getDefaultWorkingSetSizeLimits() const;
    Q_INVOKABLE QString getVersionString() const;
    Q_INVOKABLE QStringList getBackupsToLoad() const;
    Q_INVOKABLE void writeLocalBackupFileIfRequired(bool force);
    Q_INVOKABLE bool importFromBackupFiles(const QStringList& backupFiles);
    Q_INVOKABLE void importFromKeyRepository();
    Q_INVOKABLE QString defaultWebDAVStartdir() const;
    Q_INVOKABLE QString getPrivacyPolicyUrl() const;
    Q_INVOKABLE void clearDontShowAgainAlerts();
    Q_INVOKABLE QList<QString> unusedDrives(bool ignorePersistentNetworkDrives) const;

    // ---- Other operations ----------------------------------------------------
    void enableLandscapeModeChange();
    void checkFuseDrives() {}
    void refreshCanMountFileSystem();
    void refreshWorkingSetSize();
    void refreshTintColor();
    void refreshLanguage();
    void checkAndApplyNewDataPath(const QString& path);
    void enableKeyRepository(bool on);
    // Whether a local backup file is due (a new backup folder, a key import).
    bool isBackupRequired() const { return m_BackupRequired; }

public slots:
    void onSettingChanged(int id);
    void onSettingsReset();
    void onRegistrationChanged();
    void onDownloadSettingsChanged();
    void onMountFileSystemChanged() {}

protected slots:
    void onDisableKeyRepositoryConfirmed(const CAlertResponse& response);
    void onAcceptMoveActiveSpaces(const CChoiceResponse& response);
    void onAcceptMoveVirtualSpaces(const CChoiceResponse& response);
    void onAcceptEnableFsLocking(const CChoiceResponse&) {}

signals:
    void tintColorChanged(QColor color);
    void workingSetSizeChanged(qint64 size);
    void windowGeometryChanged();
    void menuStateChanged(CSettingsContext::MenuState state);
    void languageChanged(QString language);
    void showTutorialChanged(bool on);
    void spacesPathChanged(QString path);
    void defaultSpacesPathChanged(QString path);
    void scanOnStartupChanged(bool on);
    void autoStartChanged(bool on);
    void autoStartDelayChanged(qint64 delay);
    void enableFuseAutoDeleteChanged(bool on);
    void fuseAutoDeleteChanged(qint64 value);
    void dataPathChanged(QString path);
    void newDataPathChanged(QString path);
    void keldarineHomeChanged(QString path);
    void importRunningChanged(bool running);
    void backupPathChanged(QString path);
    void autoExportPathChanged(QString path);
    void performBackupChanged(bool on);
    void regRepoEnabledChanged(bool on);
    void inviteByUserNameEnabledChanged(bool on);
    void landscapeModeChanged(bool on);
    void canMountFileSystemChanged(bool on);
    void allowScreenshotsChanged(bool on);
    void useDeprecatedFileUriChanged(bool on);
    void setPasswordEnabledChanged(bool on);
    void defaultServerNameChanged(QString name);
    void webHelpEnabledChanged(bool on);
    void notificationTypesChanged(qint64 types);
    void immediateEmailNotificationTypesChanged(qint64 types);
    void dailyEmailNotificationTypesChanged(qint64 types);
    void createSnapshotEnabledChanged(bool on);
    void manualClientSnapshotEnabledChanged(bool on);
    void syncNetworkConnectionChanged(qint64 connection);
    void downloadNetworkConnectionChanged(qint64 connection);
    void inboxUserChanged(QString user);
    void inboxUrlChanged(QUrl url);
    void setSpaceWebAccessEnabledChanged(bool on);
    void defaultSpaceWebAccessChanged(qint64 access);
    void readConfirmationsEnabledChanged(bool on);
    void activitiesAutoExportIntervalChanged(qint64 interval);
    void readConfirmationAutoExportIntervalChanged(qint64 interval);
    void fsLockingEnabledChanged(bool on);
    void dataRetentionEnabledChanged(bool on);
    void shortPublicUrlEnabledChanged(bool on);
    void encryptedPublicFilesEnabledChanged(bool on);
    void hasDontShowAgainAlertsChanged(bool on);
    void virtualFileSystemVolumeChanged(QString volume);
    void defaultJoinModeChanged(qint64 mode);
    void defaultMountSpaceVirtualChanged(bool on);
    void localEncryptionAllowedChanged(bool on);
    void virtualSpacesPathChanged(QString path);
    void defaultVirtualSpacesPathChanged(QString path);

protected:
    // The change signals a refresh or a write emits, as member pointers.
    typedef void (CSettingsContext::*BoolSignal)(bool);
    typedef void (CSettingsContext::*IntSignal)(qint64);
    typedef void (CSettingsContext::*StringSignal)(QString);
    typedef void (CSettingsContext::*UrlSignal)(QUrl);

    void refreshBoolSetting(CSetting::ID id, BoolSignal signal);
    void refreshIntSetting(CSetting::ID id, IntSignal signal);
    void refreshStringSetting(CSetting::ID id, StringSignal signal);
    void refreshUrlSetting(CSetting::ID id, UrlSignal signal);
    void refreshPathSetting(CSetting::ID id, StringSignal signal);

    // The only way this object writes the settings table: nothing when the
    // cache already holds the value, else the write and, when accepted, the
    // cache entry and the signal.
    void setInSettings(CSetting::ID id, bool value, BoolSignal signal);
    void setInSettings(CSetting::ID id, qint64 value, IntSignal signal);
    void setInSettings(CSetting::ID id, const QString& value, StringSignal signal);

private:
    QString pathSetting(CSetting::ID id);
    // Refreshes one setting of the table of reactions; false for an ID the
    // table has no row for.
    bool refreshMirroredSetting(int id);
    void connectSwitchBoard();
    void finishImport(bool ok, const QStringList& errors, bool requireBackup);

    QHash<int, QVariant> m_ValueCache;
    bool m_BackupRequired = false;
    // Reading the switch looks the entries up, which takes the found
    // entry's name and clears duplicates.
    mutable CAutoStart m_AutoStart;
    bool m_LandscapeChangeEnabled = false;
    bool m_CanMountFileSystem = false;
    bool m_ImportRunning = false;
};

Q_DECLARE_METATYPE(CPathPair)
