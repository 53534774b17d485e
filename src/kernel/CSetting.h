// One setting of the program: its slot in the settings store and the
// built-in table of all settings (key, type, default, choices, phrases).
#pragma once

#include <QString>
#include <QStringList>

class CPath;
class CSettings;

class CSetting
{
public:
    // The numeric identity of a setting; equals its position in the table.
    // 99 and 110 are unassigned. The ID one past the last stands for "no such
    // setting" wherever a key is looked up. The fixed underlying type keeps
    // an unassigned number read from outside a defined value to check.
    enum ID : int
    {
        KeldarineHome = 0,
        DataPath = 1,
        NewDataPath = 2,
        CleanupDataPath = 3,
        IniFilePath = 4,
        SettingsFilePath = 5,
        LibraryPath = 6,
        LogLevel = 7,
        LoggingChannel = 8,
        LoggingPerThread = 9,
        ConsolePipe = 10,
        SpacesPath = 11,
        VersionCacheTimeout = 12,
        VersionCacheCleanupInterval = 13,
        CheckForUpdates = 14,
        IgnoreVersion = 15,
        DefaultServer = 16,
        DefaultServerMode = 17,
        PerformBackup = 18,
        BackupPath = 19,
        PollInterval = 20,
        BackgroundPollFactor = 21,
        InternetConnections = 22,
        UseBlocks = 23,
        BlockSize = 24,
        BlockSizeV3 = 25,
        AutoAcceptInvitation = 26,
        BackupDbOnStartup = 27,
        BackupDbOnUpdate = 28,
        PerformDbRecovery = 29,
        HttpUserAgent = 30,
        HttpTimeout = 31,
        ScanEnabled = 32,
        FsFilterFile = 33,
        CompressionFilterFile = 34,
        DefaultFilePermissions = 35,
        DefaultDirPermissions = 36,
        Language = 37,
        CustomUserRights = 38,
        HttpApiPort = 39,
        HttpApiCertificate = 40,
        HttpApiPrivateKey = 41,
        HttpWebsocketPort = 42,
        EnableProviderPanel = 43,
        RequireProviderCode = 44,
        FixedProviderCode = 45,
        EnableLogin = 46,
        EnableWebLogin = 47,
        EnableRegistration = 48,
        EnableWebRegistration = 49,
        EnableBrowserRegistration = 50,
        EnableLostPassword = 51,
        EnableWebLostPassword = 52,
        EnableBrowserLostPassword = 53,
        EnableChangeEmail = 54,
        EnableBrowserChangeEmail = 55,
        EnableEnterpriseServer = 56,
        EnableKlps = 57,
        EnableWebdav = 58,
        SendPlaintextPassword = 59,
        RegNameComplexity = 60,
        AutostartDelay = 61,
        RequireProfile = 62,
        AllowEmailLogin = 63,
        DisplayFullName = 64,
        EnableSetPassword = 65,
        HashCompareFiles = 66,
        SpaceReplacement = 67,
        SpacesReplacement = 68,
        DefaultServerVersionCount = 69,
        AllowStoreForwardInvitations = 70,
        DefaultInvitationRights = 71,
        InstallationType = 72,
        EnableNetworkVolumes = 73,
        ProxyCredentials = 74,
        EnableImportServer = 75,
        AutoInviteUsers = 76,
        MasterUser = 77,
        AutoAcceptInvitationMode = 78,
        WorkingSetSize = 79,
        VersionCachePercentage = 80,
        EnableFolderDecoration = 81,
        EnableLoadSnapshot = 82,
        EnableCreateSnapshot = 83,
        EnableKeyRepository = 84,
        EulaAccepted = 85,
        SuppressDepotLimitWarning = 86,
        DefaultProviderCode = 87,
        UserProfileRefreshFreq = 88,
        TintColor = 89,
        ScreenLockTimeout = 90,
        ScreenLockPin = 91,
        RequiredPinLength = 92,
        ScreenLockUsePassword = 93,
        ShowIntroduction = 94,
        ShowTutorial = 95,
        LastActivityViewTime = 96,
        ActivityViewInterval = 97,
        EnableInviteByUsername = 98,
        ActiveSpacesLimit = 100,
        EnableCreateFavoriteLinkToSpaces = 101,
        DefaultPublishExpiryDays = 102,
        EnableZoda3 = 103,
        OfferNewsletter = 104,
        AcceptNewsletter = 105,
        EnableWebHelp = 106,
        IdleShutdownTimeout = 107,
        HttpApiExternalRegisterUrl = 108,
        HttpApiExternalLoginUrl = 109,
        HttpApiCompressReplies = 111,
        HttpApiEnableFeatureAlerts = 112,
        EnableShellExtension = 113,
        ShellExtensionUser = 114,
        FuseFilesystemLoggingLevel = 115,
        FuseFilesystemDownlodTimeout = 116,
        FuseFilesystemAutoDelete = 117,
        FuseFilesystemAutoDeleteEnabled = 118,
        VirtualFilesystemCache = 119,
        DefaultDriveLetter = 120,
        HttpApiPassword = 121,
        EnableProviderOnlySearch = 122,
        NotificationTypes = 123,
        ImmediateEmailNotificationTypes = 124,
        DailyEmailNotificationTypes = 125,
        LastDailyEmailNotificationTime = 126,
        EnableHttpsHostserver = 127,
        AdminEmailNotification = 128,
        EnablePublish = 129,
        EnableHttpsRegserver = 130,
        DefaultJoinMode = 131,
        SyncNetworkConnection = 132,
        DownloadNetworkConnection = 133,
        DontShowAgainAlerts = 134,
        IgnoreSslErrors = 135,
        InboxUrl = 136,
        InboxUser = 137,
        WebguiBannerUrl = 138,
        InboxHeader = 139,
        InboxFooter = 140,
        WebguiHeader = 141,
        WebguiFooter = 142,
        OpenFileVersioningDelay = 143,
        EnableSpaceWebaccess = 144,
        DefaultSpaceWebaccess = 145,
        AllowWebaccessByDefault = 146,
        AgentType = 147,
        EnableReadConfirmation = 148,
        AutoExportPath = 149,
        ActivitiesAutoExportInterval = 150,
        ReadConfirmationsAutoExportInterval = 151,
        LastActivitiesAutoExportTime = 152,
        LastReadConfirmationsAutoExportTime = 153,
        EnableProxyCaching = 154,
        EnableManualClientSnapshot = 155,
        DisplayFolderDate = 156,
        EnableExtendedFsSupport = 157,
        DefaultFsLocking = 158,
        EnableFsLocking = 159,
        DefaultReadConfirmationMode = 160,
        CsvSeparator = 161,
        EnableDataRetention = 162,
        EnableShortPublicUrl = 163,
        EnableEncryptedPublicFiles = 164,
        DefaultTrashExpiry = 165,
        DefaultMountSpaceVirtual = 166,
        TemporaryExportPath = 167,
        AllowLocalEncryption = 168,
        // Values the encryption of local data and of the super PIN is built
        // on. Each is fixed for the product: data written under one value
        // cannot be read under another.
        SuperPinHashSalt = 169,
        LegacyPinSalt = 170,
        RecoveryKeyLabel = 171,
        RecoveryKeyText = 172,
        MasterKeyMaterial = 173,
        SuperPinDataPassword = 174,
        // The fixed secrets of the program's own public-key scheme: the
        // pass phrase of the key store's blocks, the key pass phrase that
        // devices exchange keys under, and the integrity text of RSA
        // payloads. Every installation must use the same values.
        DUDEStorePassPhrase = 175,
        DUDEKeyPassPhrase = 176,
        DUDEIntegrityConstant = 177,
        // The client's fixed code in requests that carry no account: 40
        // letters and digits the registration server checks.
        RegAuthorizationCode = 178,
        // The fixed passwords of the public profile and of the user blobs
        // (profile pictures): every client must read what any client wrote.
        ProfileDataPassword = 179,
        UserBlobPassword = 180,
        // The fixed salt of the account password's hash, and the fixed
        // second text of the account's shared secret: every device of an
        // account must make the same hash and secret from one password.
        PasswordHashSalt = 181,
        SharedSecretText = 182,
        // Wrong PINs in a row and the time of the last one (ms since 1970):
        // the wait before the next try outlives a restart.
        PinFailureCount = 183,
        PinFailureTime = 184,
        NoSetting = 185
    };

    enum Type
    {
        String = 0,
        Path = 1,
        Int = 2,
        Enum = 3,
        Bool = 4
    };

    // Where a value came from; decides which settings a source may touch.
    enum Origin
    {
        PreLoginSettings = 0,
        ProgramArgs = 1,
        DistributorFile = 2,
        IniFile = 3,
        SettingsFile = 4,
        RegistrationServer = 5
    };

    static constexpr int s_Count = NoSetting;

    static QString s_SystemLocaleLanguage;
    static QString s_DefaultInvitationRights;
    static QString s_DefaultNotificationTypes;
    static QString s_CurrentTimeStamp;

    // True for the IDs that name a setting of the table.
    static bool isAssigned(int id);

    void init(CSettings* owner, int index);
    // With `save`, a changed value is written to the user settings file and
    // forced onto the disk before this returns; *onDisk (when given) is
    // false when that failed.
    bool setValue(bool set, const QString& value, bool makeReadOnly, bool respectReadOnly, bool save,
                  bool* onDisk = nullptr);
    // Back to the default; false when the file could not be written.
    bool removeValue();

    QString toString() const;
    long long toInt() const;
    bool toBool() const;
    double toReal() const;
    CPath toCPath() const;

    void setMinimumValue(long long value);
    void setMaximumValue(long long value);

    ID id() const { return m_ID; }
    bool isReadOnly() const;
    // The stored text, setting variables still unresolved.
    QString rawValue() const;
    const QStringList& enumValues() const { return m_EnumValues; }

private:
    CSettings* m_Owner = nullptr;
    ID m_ID = NoSetting;
    bool m_ReadOnly = false;
    QString m_Value;
    long long m_MinimumValue = 0;
    long long m_MaximumValue = 0;
    QStringList m_EnumValues;
};

// One entry of the built-in table.
struct CSettingData
{
    int ID;
    const char* key; // null for the unassigned IDs
    int type;
    QString defaultValue;
    const char* choices;
    int helpPhrase;
    int labelPhrase;
};

extern const CSettingData g_SettingData[CSetting::s_Count];
