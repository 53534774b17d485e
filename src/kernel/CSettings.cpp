// The settings store: one slot per setting of the table, typed reading with
// limits, validated writing, and the keyed entry point every source uses.
#include "kernel/CSettings.h"

#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSwitchBoard.h"

#include <QCoreApplication>
#include <QDir>
#include <QGlobalStatic>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <limits>

KL_DEFINE_SINGLETON(CSettings, klSettings)

namespace {

// Settings whose values are read while their own value is being resolved on
// this thread; a second visit means the values refer to each other.
thread_local QSet<int> t_Resolving;
// Whether the outermost read on this thread has already reported a cycle.
thread_local bool t_CycleReported = false;

const char* const kGroupPrefix = "Settings/";

} // namespace

// ---- CSetting -------------------------------------------------------------------

void CSetting::init(CSettings* owner, int index)
{
    const CSettingData& data = g_SettingData[index];
    if (data.ID != index)
        klPrintAssert("(int) g_SettingData[i].ID == i", __FILE__, __LINE__);
    {
        QMutexLocker lock(&owner->m_ValuesMutex);
        m_ID = static_cast<ID>(data.ID);
        m_MinimumValue = std::numeric_limits<long long>::min();
        m_MaximumValue = std::numeric_limits<long long>::max();
        m_Owner = owner;
        m_ReadOnly = false;
        m_EnumValues.clear();
        if (data.type == Enum && data.choices) {
            const QStringList choices = QString::fromLatin1(data.choices).split(QLatin1Char(','));
            for (const QString& c : choices)
                m_EnumValues.append(c.trimmed());
        } else if (data.type == Bool) {
            m_EnumValues << QStringLiteral("false") << QStringLiteral("true");
        }
        m_Value = QString();
    }
    if (!data.defaultValue.isNull())
        setValue(true, data.defaultValue, false, false, false);
}

bool CSetting::setValue(bool set, const QString& value, bool makeReadOnly, bool respectReadOnly, bool save,
                        bool* onDisk)
{
    if (onDisk)
        *onDisk = true;
    bool written = false;
    const QString key = QString::fromLatin1(g_SettingData[m_ID].key);
    // Resolve outside the lock: resolving may log.
    const QString v = set ? m_Owner->convertSetting(m_ID, m_Owner->resolveAtConstants(value)) : QString();
    bool refused = false;
    {
        QMutexLocker lock(&m_Owner->m_ValuesMutex);
        if (m_ReadOnly && respectReadOnly) {
            refused = true;
        } else {
            if (makeReadOnly)
                m_ReadOnly = true;
            if (set && v != m_Value) {
                m_Value = v;
                if (save && m_Owner->saved()) {
                    m_Owner->saved()->writeSettingValue(key, v, CSettings::isStoredEncrypted(m_ID));
                    written = true;
                }
            }
        }
    }
    if (refused) {
        KL_WARNING << "Parameter" << key << "is readonly";
        return false;
    }
    // A value answered as saved survives a power cut; the disk is waited
    // for outside the lock of the values.
    if (written && !m_Owner->saved()->syncToDisk()) {
        KL_CRITICAL << "Parameter" << key << "could not be saved";
        if (onDisk)
            *onDisk = false;
    }
    return true;
}

bool CSetting::removeValue()
{
    setValue(true, m_Owner->resolveAtConstants(g_SettingData[m_ID].defaultValue), false, false, false);
    if (!m_Owner->saved())
        return true;
    m_Owner->saved()->remove(QLatin1String(kGroupPrefix) + QString::fromLatin1(g_SettingData[m_ID].key));
    return m_Owner->saved()->syncToDisk();
}

QString CSetting::rawValue() const
{
    QMutexLocker lock(&m_Owner->m_ValuesMutex);
    return m_Value;
}

bool CSetting::isReadOnly() const
{
    QMutexLocker lock(&m_Owner->m_ValuesMutex);
    return m_ReadOnly;
}

QString CSetting::toString() const
{
    const QString raw = rawValue();
    if (!raw.contains(QLatin1Char('@')))
        return raw;
    if (t_Resolving.contains(m_ID)) {
        if (!t_CycleReported)
            KL_WARNING << "Parameter" << g_SettingData[m_ID].key << "refers to itself, left unresolved:" << raw;
        t_CycleReported = true;
        return raw;
    }
    if (t_Resolving.isEmpty())
        t_CycleReported = false;
    t_Resolving.insert(m_ID);
    const QString resolved = m_Owner->resolveAtSettings(raw);
    t_Resolving.remove(m_ID);
    return resolved;
}

long long CSetting::toInt() const
{
    const QString s = toString();
    const char* key = g_SettingData[m_ID].key;
    long long n = 0;
    switch (g_SettingData[m_ID].type) {
    case Int: {
        bool ok = false;
        n = s.toLongLong(&ok, 10);
        if (!ok) {
            KL_WARNING << "Parameter" << key << "invalid integer value" << s;
            n = 0;
        }
        break;
    }
    case Enum:
    case Bool: {
        const int index = m_EnumValues.indexOf(s);
        if (index < 0)
            KL_WARNING << "Parameter" << key << "unrecognized value" << s;
        n = index < 0 ? 0 : index;
        break;
    }
    default:
        KL_WARNING << "Parameter" << key << "is a string value" << s;
        n = 0;
        break;
    }
    long long minimum, maximum;
    {
        QMutexLocker lock(&m_Owner->m_ValuesMutex);
        minimum = m_MinimumValue;
        maximum = m_MaximumValue;
    }
    if (n < minimum)
        n = minimum;
    if (n > maximum)
        n = maximum;
    return n;
}

bool CSetting::toBool() const
{
    return toInt() != 0;
}

double CSetting::toReal() const
{
    return toString().toDouble();
}

CPath CSetting::toCPath() const
{
    if (g_SettingData[m_ID].type != CSetting::Path)
        klPrintAssert("g_SettingData[(int) m_ID].type == CSetting::Path", __FILE__, __LINE__);
    return CPath(toString());
}

void CSetting::setMinimumValue(long long value)
{
    QMutexLocker lock(&m_Owner->m_ValuesMutex);
    m_MinimumValue = value;
}

void CSetting::setMaximumValue(long long value)
{
    QMutexLocker lock(&m_Owner->m_ValuesMutex);
    m_MaximumValue = value;
}

// ---- CSettings: life cycle ----------------------------------------------------------

CSettings::CSettings()
    : QObject(nullptr)
{
    m_Saved = new CIniFileSettings();
    for (int i = 0; i < CSetting::s_Count; ++i) {
        if (CSetting::isAssigned(i))
            m_KeyToID.insert(QString::fromLatin1(g_SettingData[i].key), static_cast<CSetting::ID>(i));
    }
    init();
    // Consumers on any thread learn of changes through the switchboard.
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = board
                          && connect(this, &CSettings::settingChanged, board, &CSwitchBoard::settingChanged,
                                     Qt::QueuedConnection)
                          && connect(this, &CSettings::settingsReset, board, &CSwitchBoard::settingsReset,
                                     Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CSettings::~CSettings()
{
    delete m_Saved;
    m_Saved = nullptr;
}

void CSettings::init()
{
    for (int i = 0; i < CSetting::s_Count; ++i) {
        if (CSetting::isAssigned(i))
            m_Settings[i].init(this, i);
    }
    m_Settings[CSetting::VersionCacheCleanupInterval].setMinimumValue(120);
    m_Settings[CSetting::VersionCacheCleanupInterval].setMaximumValue(900);
    m_Settings[CSetting::VersionCacheTimeout].setMinimumValue(300);
    m_Settings[CSetting::VersionCacheTimeout].setMaximumValue(1800);
    m_Settings[CSetting::PollInterval].setMinimumValue(20);
    m_Settings[CSetting::BlockSize].setMinimumValue(256000);
    m_Settings[CSetting::AutostartDelay].setMinimumValue(1);
    m_Settings[CSetting::AutostartDelay].setMaximumValue(60);
    m_Settings[CSetting::FuseFilesystemAutoDelete].setMinimumValue(15);
}

bool CSettings::resetDone() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_ResetDone;
}

// ---- CSettings: reading --------------------------------------------------------------

QString CSettings::getSettingAsString(CSetting::ID id) const
{
    return setting(id).toString();
}

long long CSettings::getSettingAsInt(CSetting::ID id) const
{
    return setting(id).toInt();
}

bool CSettings::getSettingAsBool(CSetting::ID id) const
{
    return setting(id).toBool();
}

double CSettings::getSettingAsReal(CSetting::ID id) const
{
    return setting(id).toReal();
}

CPath CSettings::getSettingAsCPath(CSetting::ID id) const
{
    return setting(id).toCPath();
}

CSetting::Type CSettings::getSettingType(CSetting::ID id) const
{
    return static_cast<CSetting::Type>(g_SettingData[id].type);
}

QString CSettings::getSettingKey(CSetting::ID id) const
{
    return QString::fromLatin1(g_SettingData[id].key);
}

QString CSettings::getSettingLabel(CSetting::ID id) const
{
    return phraseText(g_SettingData[id].labelPhrase);
}

QString CSettings::getSettingHelp(CSetting::ID id) const
{
    return phraseText(g_SettingData[id].helpPhrase);
}

QString CSettings::phraseText(int phraseID)
{
    if (phraseID == 0)
        return QStringLiteral("");
    return CPhrase(phraseID, QString(), 0, true).toString();
}

QStringList CSettings::getSettingEnumValues(CSetting::ID id) const
{
    QStringList values;
    if (!g_SettingData[id].choices)
        return values;
    const QStringList parts = QString::fromLatin1(g_SettingData[id].choices).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        values.append(p.trimmed());
    return values;
}

CSetting::ID CSettings::getSettingID(const QString& key) const
{
    return m_KeyToID.value(key, CSetting::NoSetting);
}

namespace {

// True when every condition in the text holds for this program's version.
bool versionConditionsHold(const QString& conditions)
{
    static const QRegularExpression one(QStringLiteral("(eq|ne|lt|gt|le|ge)(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    const CVersionNumber current;
    bool all = true;
    QRegularExpressionMatchIterator it = one.globalMatch(conditions);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        const CVersionNumber given = CVersionNumber::readKernelString(m.captured(2), &ok);
        if (!ok) {
            all = false;
            continue;
        }
        const QString op = m.captured(1);
        bool holds = false;
        if (op == QLatin1String("eq"))
            holds = current == given;
        else if (op == QLatin1String("ne"))
            holds = current != given;
        else if (op == QLatin1String("lt"))
            holds = current < given;
        else if (op == QLatin1String("gt"))
            holds = given < current;
        else if (op == QLatin1String("le"))
            holds = !(given < current);
        else if (op == QLatin1String("ge"))
            holds = !(current < given);
        all = all && holds;
    }
    return all;
}

} // namespace

CSetting::ID CSettings::getSettingID(QString key, SettingBits& flags) const
{
    static const QRegularExpression conditions(
        QStringLiteral("^(?:(?:eq|ne|lt|gt|le|ge)\\d+\\.\\d+\\.\\d+\\.\\d+)+$"));
    flags = AFFECTS_CURRENT_VERSION;
    bool versionOk = true;
    // A key is looked up whole first, so a setting whose key ends in a word
    // that is also a qualifier ("http-user-agent") is found as it is.
    while (!m_KeyToID.contains(key)) {
        const int dash = key.lastIndexOf(QLatin1Char('-'));
        const QString suffix = dash < 0 ? key : key.mid(dash + 1);
        if (suffix == QLatin1String("req"))
            flags |= REQUIRED_BIT;
        else if (suffix == QLatin1String("ro"))
            flags |= READ_ONLY_BIT;
        else if (suffix == QLatin1String("mac"))
            flags |= MAC_BIT;
        else if (suffix == QLatin1String("win"))
            flags |= WIN_BIT;
        else if (suffix == QLatin1String("linux"))
            flags |= LINUX_BIT;
        else if (suffix == QLatin1String("ios"))
            flags |= IOS_BIT;
        else if (suffix == QLatin1String("android"))
            flags |= ANDROID_BIT;
        else if (suffix == QLatin1String("unix"))
            flags |= MAC_BIT | LINUX_BIT;
        else if (suffix == QLatin1String("mobile"))
            flags |= IOS_BIT | ANDROID_BIT;
        else if (suffix == QLatin1String("agent"))
            flags |= AGENT_BIT;
        else if (conditions.match(suffix).hasMatch())
            versionOk = versionOk && versionConditionsHold(suffix);
        else
            break;
        key = dash < 0 ? QString() : key.left(dash);
    }
    // Every version condition of the key must hold, not only the first.
    if (!versionOk)
        flags &= ~SettingBits(AFFECTS_CURRENT_VERSION);
    return m_KeyToID.value(key, CSetting::NoSetting);
}

QString CSettings::convertSetting(CSetting::ID id, const QString& value) const
{
    if (!CSetting::isAssigned(id)) {
        KL_CRITICAL << "Invalid setting" << static_cast<int>(id);
        return value;
    }
    if (id == CSetting::AutoAcceptInvitationMode) {
        if (value == QLatin1String("current-version-only") || value == QLatin1String("all-versions"))
            return QStringLiteral("offline-available");
        if (value == QLatin1String("directory-information-only"))
            return QStringLiteral("non-offline-available");
        if (value == QLatin1String("no-sync-to-filesystem"))
            return QStringLiteral("archived");
    }
    return value;
}

// ---- CSettings: writing -------------------------------------------------------------

bool CSettings::setSetting(CSetting::ID id, const QString& value)
{
    if (!CSetting::isAssigned(id)) {
        KL_CRITICAL << "Invalid setting" << static_cast<int>(id);
        return false;
    }
    bool onDisk = true;
    const bool r = setting(id).setValue(true, value, false, true, true, &onDisk);
    // The value holds in this run whether or not the file took it; the
    // answer says whether it was saved.
    if (r)
        emit settingChanged(id);
    return r && onDisk;
}

bool CSettings::setSetting(CSetting::ID id, bool value)
{
    return setSetting(id, value ? QStringLiteral("true") : QStringLiteral("false"));
}

bool CSettings::setSetting(CSetting::ID id, long long value)
{
    if (!CSetting::isAssigned(id)) {
        KL_CRITICAL << "Invalid setting" << static_cast<int>(id);
        return false;
    }
    QString text;
    if (g_SettingData[id].type == CSetting::Enum) {
        const QStringList values = getSettingEnumValues(id);
        if (value < 0 || value >= values.size()) {
            KL_CRITICAL << "Invalid enum" << static_cast<int>(id) << value;
            return false;
        }
        text = values.at(static_cast<int>(value)).trimmed();
    } else {
        text = QString::number(value);
    }
    return setSetting(id, text);
}

void CSettings::removeSetting(CSetting::ID id)
{
    setting(id).removeValue();
    emit settingChanged(id);
}

bool CSettings::initSetting(CSetting::ID id, bool set, const QString& value, bool readOnly, bool respectReadOnly)
{
    const bool r = setting(id).setValue(set, resolveAtConstants(value), readOnly, respectReadOnly, false);
    if (r)
        emit settingChanged(id);
    return r;
}

void CSettings::setMinimumValue(CSetting::ID id, long long value)
{
    setting(id).setMinimumValue(value);
}

bool CSettings::isStoredEncrypted(CSetting::ID id)
{
    // The local API's password must not lie readable in the user's file.
    return id == CSetting::HttpApiPassword;
}

// ---- CSettings: sources ---------------------------------------------------------------

QString CSettings::originText(CSetting::Origin origin)
{
    switch (origin) {
    case CSetting::PreLoginSettings:
        return QStringLiteral("pre-login settings");
    case CSetting::ProgramArgs:
        return QStringLiteral("program args");
    case CSetting::DistributorFile:
        return QStringLiteral("DISTRIBUTOR file");
    case CSetting::IniFile:
        return getIniFileName() + QStringLiteral(" file");
    case CSetting::SettingsFile:
        return getUserSettingsFileName() + QStringLiteral(" file");
    case CSetting::RegistrationServer:
        return QStringLiteral("Registration Server");
    }
    return QString::number(origin);
}

namespace {

// What the two remote origins (pre-login settings and the registration
// server) may never set: where files and folders lie, the local API and its
// credentials, the switches that weaken transport security, and settings
// holding built-in secrets (add those here as they are introduced).
bool isProtectedFromRemote(CSetting::ID id)
{
    switch (id) {
    case CSetting::KeldarineHome:
    case CSetting::DataPath:
    case CSetting::NewDataPath:
    case CSetting::CleanupDataPath:
    case CSetting::IniFilePath:
    case CSetting::SettingsFilePath:
    case CSetting::ConsolePipe:
    case CSetting::SpacesPath:
    case CSetting::BackupPath:
    case CSetting::FsFilterFile:
    case CSetting::CompressionFilterFile:
    case CSetting::HttpApiCertificate:
    case CSetting::HttpApiPrivateKey:
    case CSetting::VirtualFilesystemCache:
    case CSetting::AutoExportPath:
    case CSetting::TemporaryExportPath:
    case CSetting::HttpApiPort:
    case CSetting::HttpWebsocketPort:
    case CSetting::HttpApiPassword:
    case CSetting::EnableShellExtension:
    case CSetting::ShellExtensionUser:
    case CSetting::IgnoreSslErrors:
    case CSetting::SendPlaintextPassword:
    case CSetting::SuperPinHashSalt:
    case CSetting::LegacyPinSalt:
    case CSetting::RecoveryKeyLabel:
    case CSetting::RecoveryKeyText:
    case CSetting::MasterKeyMaterial:
    case CSetting::SuperPinDataPassword:
    case CSetting::DUDEStorePassPhrase:
    case CSetting::DUDEKeyPassPhrase:
    case CSetting::DUDEIntegrityConstant:
    case CSetting::RegAuthorizationCode:
    case CSetting::ProfileDataPassword:
    case CSetting::UserBlobPassword:
    case CSetting::PasswordHashSalt:
    case CSetting::SharedSecretText:
        return true;
    default:
        return false;
    }
}

bool originOneOf(CSetting::Origin origin, std::initializer_list<CSetting::Origin> allowed)
{
    for (CSetting::Origin a : allowed)
        if (a == origin)
            return true;
    return false;
}

} // namespace

bool CSettings::isOriginAllowed(CSetting::ID id, CSetting::Origin origin)
{
    using S = CSetting;
    if ((origin == S::PreLoginSettings || origin == S::RegistrationServer) && isProtectedFromRemote(id))
        return false;
    switch (id) {
    case S::KeldarineHome:
    case S::IniFilePath:
    case S::SettingsFilePath:
        return origin != S::RegistrationServer;
    case S::DataPath:
    case S::CleanupDataPath:
        return origin == S::SettingsFile;
    case S::NewDataPath:
        return originOneOf(origin, {S::DistributorFile, S::IniFile, S::SettingsFile, S::RegistrationServer});
    case S::LibraryPath:
    case S::PerformDbRecovery:
        return originOneOf(origin, {S::ProgramArgs, S::SettingsFile});
    case S::PollInterval:
    case S::BackgroundPollFactor:
    case S::SendPlaintextPassword:
    case S::MasterUser:
    // Whoever names a user here has every new Space shared with that user.
    case S::AutoInviteUsers:
    case S::ActiveSpacesLimit:
    case S::EnableWebHelp:
    case S::EnablePublish:
    case S::InboxUrl:
    case S::InboxUser:
    case S::EnableSpaceWebaccess:
    case S::AllowWebaccessByDefault:
        return originOneOf(origin, {S::DistributorFile, S::RegistrationServer});
    case S::EnableRegistration:
    case S::RegNameComplexity:
    case S::AllowEmailLogin:
        return originOneOf(origin, {S::PreLoginSettings, S::DistributorFile, S::IniFile});
    case S::EnableChangeEmail:
    case S::EnableEnterpriseServer:
    case S::EnableKlps:
    case S::EnableWebdav:
    case S::RequireProfile:
    case S::EnableSetPassword:
    case S::AllowStoreForwardInvitations:
    case S::EnableImportServer:
        return originOneOf(origin, {S::DistributorFile, S::IniFile, S::RegistrationServer});
    case S::EnableDataRetention:
    case S::EnableShortPublicUrl:
    case S::EnableEncryptedPublicFiles:
        return origin == S::DistributorFile;
    // The count of wrong PINs is the program's own: no argument, file or
    // server may set it back to a free try.
    case S::PinFailureCount:
    case S::PinFailureTime:
        return origin == S::SettingsFile;
    default:
        return true;
    }
}

// The server may ask for HTTPS to its registration servers, never turn it
// off: either remote origin may set "enable-https-regserver" to "true" only.
bool CSettings::isValueAllowed(CSetting::ID id, const QString& value, CSetting::Origin origin)
{
    if (id == CSetting::EnableHttpsRegserver &&
        (origin == CSetting::PreLoginSettings || origin == CSetting::RegistrationServer))
        return value.trimmed() == QLatin1String("true");
    return true;
}

bool CSettings::initSetting(const QString& key, bool set, const QString& value, bool respectReadOnly,
                            bool warnUnknown, CSetting::Origin origin)
{
    SettingBits flags;
    const CSetting::ID id = getSettingID(key, flags);
    if (id == CSetting::NoSetting) {
        if (key.startsWith(QLatin1Char('#')))
            return false;
        if (flags & REQUIRED_BIT)
            KL_CRITICAL << "Unknown required parameter:" << key;
        else if (warnUnknown)
            KL_WARNING << "Ignoring unknown parameter:" << key << static_cast<int>(origin);
        return false;
    }
    if (!isOriginAllowed(id, origin) || !isValueAllowed(id, value, origin)) {
        KL_CRITICAL << "Parameter" << key << "may not be set by the" << originText(origin);
        return false;
    }
    if (!(flags & AFFECTS_CURRENT_VERSION))
        return false;
    if ((flags & AGENT_BIT) && !isDaemon())
        return false;
    if ((flags & ALL_OS_BITS) && !(flags & LINUX_BIT))
        return false;
    return initSetting(id, set, value, flags.testFlag(READ_ONLY_BIT), respectReadOnly);
}

void CSettings::setFromArgs()
{
    static const QStringList commands = {QStringLiteral("shutdown"),        QStringLiteral("autostart"),
                                         QStringLiteral("webgui"),          QStringLiteral("showActivities"),
                                         QStringLiteral("showAddressBook"), QStringLiteral("showInvitations"),
                                         QStringLiteral("showSettings")};
    const QStringList args = m_Args;
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1String("--"))) {
            if (arg.compare(QLatin1String("--device=softwarecontext"), Qt::CaseInsensitive) == 0
                || arg.compare(QLatin1String("--single-process"), Qt::CaseInsensitive) == 0)
                continue;
            const int eq = arg.indexOf(QLatin1Char('='));
            QString key = eq < 0 ? arg : arg.left(eq);
            key = key.mid(key.indexOf(QLatin1String("--")) + 2);
            const QString value = eq < 0 ? QString() : arg.mid(eq + 1);
            initSetting(key, eq >= 0, value, false, true, CSetting::ProgramArgs);
        } else if (!commands.contains(arg, Qt::CaseInsensitive)) {
            KL_WARNING << "Unknown command line argument:" << arg;
        }
    }
}

void CSettings::setFromIniValues(const QList<CIniValue>& values, CSetting::Origin origin)
{
    for (const CIniValue& v : values)
        initSetting(v.key, true, v.value, false, origin != CSetting::DistributorFile, origin);
}

void CSettings::setFromKeldarineIni(QSettings& ini)
{
    const QStringList topKeys = ini.childKeys();
    for (const QString& key : topKeys) {
        const QVariant value = ini.value(key);
        if (value.isValid())
            initSetting(key, true, value.toString(), true, true, CSetting::IniFile);
    }
    ini.beginGroup(QStringLiteral("Settings"));
    const QStringList keys = ini.childKeys();
    for (const QString& key : keys) {
        const QVariant value = ini.value(key);
        if (value.isValid())
            initSetting(key, true, value.toString(), true, true, CSetting::IniFile);
    }
    ini.endGroup();
}

void CSettings::setFromSettingsGroup(const QMap<QString, QVariant>& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isValid())
            continue;
        bool wasPlain = true;
        const QString text = CIniFileSettings::settingText(it.value(), &wasPlain);
        initSetting(it.key(), true, text, true, true, CSetting::SettingsFile);
        // A secret saved before it was kept encrypted is stored again.
        SettingBits flags;
        const CSetting::ID id = getSettingID(it.key(), flags);
        if (id != CSetting::NoSetting && isStoredEncrypted(id) && wasPlain && !text.isEmpty())
            m_Saved->writeSettingValue(it.key(), text, true);
    }
}

void CSettings::initSettings(QStringList args)
{
    args.removeAll(QStringLiteral("--enable-multi-processes"));
    if (!args.isEmpty()
        && args.first().compare(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), Qt::CaseInsensitive)
               == 0)
        args.removeFirst();
    m_Args = args;
    resetSettings(true);
}

void CSettings::resetSettings(bool moveHome)
{
    init();
    setFromArgs();
    QSettings ini(getSettingAsCPath(CSetting::IniFilePath).absolutePathAndName(false, false), QSettings::IniFormat);
    if (openDistributorFile()) {
        setFromIniValues(distributorFile()->getValueList(QString()), CSetting::DistributorFile);
        setFromArgs();
    }
    setFromKeldarineIni(ini);
    if (moveHome)
        moveDefaultHome();
    m_Saved->setFile(getSettingAsCPath(CSetting::SettingsFilePath));
    setFromSettingsGroup(m_Saved->readSettings(QStringLiteral("Settings")));
    setFromArgs();
    CDontShowAgainAlerts::instance()->initialize();
    emit settingsReset();
    QMutexLocker lock(&m_StateMutex);
    m_ResetDone = true;
}
