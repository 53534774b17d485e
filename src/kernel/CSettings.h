// The process-wide store of all settings: typed reading and writing, the
// layered loading from every source, the folders and file names of the data
// directory, the distributor file and the move of the home folder.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSetting.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QFlags>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QScopedPointer>
#include <QStringList>
#include <QVariant>

#include <optional>

class CIniFile;
class CIniFileSettings;
class CIniValue;
class QSettings;

// The distributor's own values from the distributor file.
struct CDistributorData
{
    QString m_Code;
    QString m_RegServerListUrl;
    QString m_RegServerName;
    QString m_RegServerUrl;
    QString m_NotificationUrl;
    QString m_UpdateProgramUrl;
    QString m_LogUploadUrl;
    QString m_RedirectorUrl;
    QString m_PingUrl;
    QString m_RegistrationUrl;
    QString m_LostPasswordUrl;
    QString m_ChangeEmailUrl;
};

class CSettings : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CSettings)

public:
    // Qualifiers that a source may append to a key ("log-level-ro-linux").
    enum SettingBit
    {
        MAC_BIT = 1,
        WIN_BIT = 2,
        LINUX_BIT = 4,
        IOS_BIT = 8,
        ANDROID_BIT = 16,
        ALL_OS_BITS = 31,
        READ_ONLY_BIT = 32,
        REQUIRED_BIT = 64,
        AFFECTS_CURRENT_VERSION = 128,
        AGENT_BIT = 256
    };
    Q_DECLARE_FLAGS(SettingBits, SettingBit)

    // Category of a device as the registration server records it.
    typedef int DevCat;


    // ---- Values -------------------------------------------------------------
    QString getSettingAsString(CSetting::ID id) const;
    long long getSettingAsInt(CSetting::ID id) const;
    bool getSettingAsBool(CSetting::ID id) const;
    double getSettingAsReal(CSetting::ID id) const;
    CPath getSettingAsCPath(CSetting::ID id) const;

    CSetting::Type getSettingType(CSetting::ID id) const;
    QString getSettingKey(CSetting::ID id) const;
    QString getSettingLabel(CSetting::ID id) const;
    QString getSettingHelp(CSetting::ID id) const;
    QStringList getSettingEnumValues(CSetting::ID id) const;
    CSetting::ID getSettingID(const QString& key) const;
    CSetting::ID getSettingID(QString key, SettingBits& flags) const;
    QString convertSetting(CSetting::ID id, const QString& value) const;

    bool setSetting(CSetting::ID id, const QString& value);
    bool setSetting(CSetting::ID id, const char* value) { return setSetting(id, QString::fromUtf8(value)); }
    bool setSetting(CSetting::ID id, bool value);
    bool setSetting(CSetting::ID id, long long value);
    bool setSetting(CSetting::ID id, int value) { return setSetting(id, static_cast<long long>(value)); }
    void removeSetting(CSetting::ID id);
    bool initSetting(CSetting::ID id, bool set, const QString& value, bool readOnly, bool respectReadOnly);
    bool initSetting(const QString& key, bool set, const QString& value, bool respectReadOnly, bool warnUnknown,
                     CSetting::Origin origin);
    void setMinimumValue(CSetting::ID id, long long value);

    void init();
    bool resetDone() const;
    CIniFileSettings* saved() const { return m_Saved; }

    // ---- Sources and load order --------------------------------------------
    void initSettings(QStringList args);
    void resetSettings(bool moveHome);
    void setFromArgs();
    void setFromIniValues(const QList<CIniValue>& values, CSetting::Origin origin);
    void setFromKeldarineIni(QSettings& ini);
    void setFromSettingsGroup(const QMap<QString, QVariant>& values);
    static bool isOriginAllowed(CSetting::ID id, CSetting::Origin origin);
    // Values a source may not give a setting it may otherwise set.
    static bool isValueAllowed(CSetting::ID id, const QString& value, CSetting::Origin origin);
    static QString originText(CSetting::Origin origin);
    // Settings kept encrypted in the user's settings file.
    static bool isStoredEncrypted(CSetting::ID id);

    // ---- @-variables ---------------------------------------------------------
    QString resolveAtConstants(QString text) const;
    QString resolveAtSettings(QString text) const;
    QString resolveAtVariables(QString text) const;
    static void replaceAts(QString& text, const QString& variable, const QString& value);

    // ---- Base folders ----------------------------------------------------------
    CPath getExecutablePath() const;
    CPath getResourcePath() const;
    CPath getResourceDataPath() const;
    CPath getUserHome() const;
    CPath getUserSharedPath() const;
    static CPath getDefaultKeldarineHome();
    // A folder only this user can reach, for pipes and other rendezvous files:
    // $XDG_RUNTIME_DIR when it is ours and private, else the home folder.
    static CPath getUserRuntimePath();
    CPath getKLHome() const;
    CPath getDataPath() const;
    CPath getSpacesPath() const;
    CPath getVirtualSpacesPath() const;
    CPath getDefaultSpacesDirectory() const;
    CPath getDefaultVirtualSpacesDirectory() const;

    // Points "@resource_path" somewhere else than the program's folder (tests
    // and portable layouts); an empty path restores the program's folder.
    void overrideResourcePath(const CPath& path);

    // ---- Entries of the data and program folders -------------------------------
    CPath localLogsFolder() const;
    CPath localLogsForSend() const;
    CPath getPath2TempUpdate() const;
    CPath getLocalTransferInFolder() const;
    CPath getLocalTransferInFolder(unsigned int spaceNumber) const;
    CPath getLocalTransferInTmpFolder() const;
    CPath getLocalTransferOutFolder() const;
    CPath getLocalTransferOutFolder(unsigned int spaceNumber) const;
    CPath localSQLTempFolder() const;
    CPath getOfflineCacheFolder() const;
    CPath localMediaPath(const QString& name, bool create) const;
    CPath profilePicturePath(bool create) const;
    CPath fuseDataBasePath() const;
    CPath getLanguagesPath() const;
    CPath defaultMediaPath(const QString& name) const;
    CPath localOne2OneTool() const;
    QStringList getAListOfPossibleFilesInTheDataPath() const;

    CPath getApplicationIconPath() const;
    CPath getDefaultSpacesIconPath() const;
    CPath getLinuxFolderIconPath() const;
    CPath getLinuxFolderReadOnlyIconPath() const;
    CPath getLinuxFolderMetaIconPath() const;
    CPath getMacFolderIconPath() const;
    CPath getMacFolderReadOnlyIconPath() const;
    CPath getMacFolderMetaIconPath() const;
    CPath getWinVistaFolderIconPath() const;
    CPath getWinVistaFolderReadOnlyIconPath() const;
    CPath getWinVistaFolderMetaIconPath() const;

    static QString getSQLiteFileName();
    static QString getFuseSqliteName();
    static QString getRegistrationFileName();
    static QString getUserSettingsFileName();
    static QString getSuperPinFileName();
    static QString getIniFileName();
    static QString getConsolePipeName();
    static QString getFsFilterFileName();
    static QString getCompressionFilterFileName();
    QString getDefaultWebDavStartDir() const;

    QString DBDataBaseName() const;
    QString DBConnectOptions() const;
    QString DBUserName() const;
    QString DBPassword() const;
    QString DBHostName() const;
    int DBPort() const;

    // ---- Distributor and installation files ---------------------------------------
    CPath getDistributorFile() const;
    bool openDistributorFile();
    CIniFile* distributorFile() const;
    CDistributorData getDistributorData() const;
    QString getDistributorCode() const;
    QString getRegServerName() const;
    QString getRegServerListUrl() const;

    void readInstallIni();
    bool hasInstalledFeature(const QString& component);
    QString getLinuxInstallType() const;
    bool runsAsPortableApp() const;

    // ---- Process kind, platform and shared small decisions -------------------------
    void setSyncToFileSystemSupported(bool supported);
    bool isSyncToFileSystemSupported() const;
    void setIsWebGuiClient();
    bool isWebGuiClient() const;
    void setIsDaemon();
    bool isDaemon() const;
    void setRunsFromKapi();
    bool runsFromKapi() const;
    bool isWebportalAgent() const;
    QString getClientType() const;
    bool canMountFileSystem() const { return false; }
    QString getHardwareID() const { return QStringLiteral(""); }

    QString getPlatform(QString* description, DevCat* category) const;
    static QString platformCode(const QString& prettyProductName, const QString& productVersion);
    bool isKdeSession() const;

    QString getCsvSeparator() const;
    QString getDefaultServer() const;
    int getDefaultServerMode() const;
    bool setDefaultServer(const QString& server, bool temporary);
    void resetTempDefaultServer();
    bool protectionModeSet() const;
    bool usingPinProtection() const;
    bool isQtSupportedImageFormat(const QString& fileName) const;

    // ---- Home folder of another registration server -----------------------------------
    void moveDefaultHome();

signals:
    void settingChanged(int id);
    void settingsReset();

protected:
    CSettings();
    ~CSettings() override;

private:
    friend class CSetting;

    const CSetting& setting(CSetting::ID id) const { return m_Settings[id]; }
    CSetting& setting(CSetting::ID id) { return m_Settings[id]; }
    static QString safeName(const QString& name);
    static QString phraseText(int phraseID);
    CPath resolvedPath(const QString& templ) const;

    CSetting m_Settings[CSetting::s_Count];
    QMap<QString, CSetting::ID> m_KeyToID;
    QStringList m_Args;
    CIniFileSettings* m_Saved = nullptr;
    QScopedPointer<CIniFile> m_DistributorFile;
    CDistributorData m_DistributorData;
    QString m_TempDefaultServer;
    std::optional<bool> m_SyncToFileSystemSupported;
    std::optional<bool> m_RunsFromKapi;
    std::optional<bool> m_IsDaemon;
    std::optional<bool> m_IsWebGuiClient;
    QMutex m_InstalledFeaturesMutex{QMutex::Recursive};
    QMap<QString, QVariant> m_InstalledFeatures;
    bool m_ResetDone = false;

    // Guards every stored value, read-only mark and limit of the slots; taken
    // only while one is copied or replaced, never while another setting is
    // resolved. Taken before the user settings file's own lock.
    mutable QMutex m_ValuesMutex;
    // Guards the distributor file object and data, the temporary default
    // server and the resource path override.
    mutable QMutex m_StateMutex{QMutex::Recursive};
    CPath m_ResourcePathOverride;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSettings::SettingBits)

// Whether the settings exist and let Spaces sync to the file system.
inline bool fileSyncSupported()
{
    CSettings* settings = CSettings::instance();
    return settings && settings->isSyncToFileSystemSupported();
}
