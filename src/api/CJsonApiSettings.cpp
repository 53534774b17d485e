// The application-wide settings of the API, and its application actions:
// the about information, a backup of Spaces and servers, the answer to a
// feature-upgrade question, a support request with log files, and quitting.
#include "api/CJsonApi.h"

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegServer.h"
#include "app/CStartUp.h"
#include "core/CBackup.h"
#include "core/CNotificationManager.h"
#include "core/CPathValidator.h"
#include "core/CSendLogFiles.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"

#include <QPointer>
#include <QTimer>

namespace {

// Settings whose value is a secret of the installation or of the program
// (passwords, credentials, keys, salts and pass phrases). No request reads
// them: an API client, or a page that got hold of a session, must not learn
// the API's own password or the proxy's credentials this way.
bool isSecretSetting(CSetting::ID id)
{
    switch (id) {
    case CSetting::HttpApiPrivateKey:
    case CSetting::ProxyCredentials:
    case CSetting::ScreenLockPin:
    case CSetting::HttpApiPassword:
        return true;
    default:
        // The fixed secrets of the product's own encryption and accounts.
        return id >= CSetting::SuperPinHashSalt && id < CSetting::NoSetting;
    }
}

bool isBitmaskSetting(CSetting::ID id)
{
    return id == CSetting::NotificationTypes || id == CSetting::ImmediateEmailNotificationTypes ||
           id == CSetting::DailyEmailNotificationTypes;
}

QVariantList notificationFlagsToVariant()
{
    // "Locked Files" is not offered as a choice.
    static const CNotificationManager::NotificationType types[] = {
        CNotificationManager::ConflictsAndErrors, CNotificationManager::InvitationsAndMembers,
        CNotificationManager::FilesAndVersions, CNotificationManager::Comments, CNotificationManager::PublishedFiles};
    QVariantList flags;
    for (const CNotificationManager::NotificationType type : types) {
        QVariantMap flag;
        flag.insert(QStringLiteral("bit"), static_cast<unsigned int>(type));
        flag.insert(QStringLiteral("label"), CNotificationManager::displayTextByType(type));
        flags.append(flag);
    }
    return flags;
}

} // namespace

QList<CSetting::ID> CJsonApi::getEditableSettings() const
{
    QList<CSetting::ID> ids = {CSetting::EnableKeyRepository,
                               CSetting::DefaultServer,
                               CSetting::NotificationTypes,
                               CSetting::ImmediateEmailNotificationTypes,
                               CSetting::DailyEmailNotificationTypes,
                               CSetting::AdminEmailNotification,
                               CSetting::AutoAcceptInvitation,
                               CSetting::HttpApiEnableFeatureAlerts,
                               CSetting::DefaultJoinMode};
    if (m_ApiType == WebApi)
        return ids;
    ids << CSetting::WorkingSetSize << CSetting::DataPath << CSetting::SpacesPath << CSetting::PerformBackup
        << CSetting::BackupPath << CSetting::ScanEnabled << CSetting::AutostartDelay
        << CSetting::AutoAcceptInvitationMode << CSetting::SyncNetworkConnection << CSetting::EnableFsLocking;
    CSettings* settings = sSettings();
    if (settings && settings->getSettingAsString(CSetting::EnableSpaceWebaccess).startsWith(QLatin1String("user-")))
        ids << CSetting::DefaultSpaceWebaccess;
    return ids;
}

QVariantMap CJsonApi::settingToVariant(CSetting::ID id) const
{
    QVariantMap object;
    CSettings* settings = sSettings();
    if (!settings)
        return object;
    object.insert(QStringLiteral("key"), settings->getSettingKey(id));
    object.insert(QStringLiteral("label"), settings->getSettingLabel(id));
    object.insert(QStringLiteral("help"), settings->getSettingHelp(id));
    const CSetting::Type type = settings->getSettingType(id);
    if (isBitmaskSetting(id)) {
        object.insert(QStringLiteral("type"), QStringLiteral("bitmask"));
        object.insert(QStringLiteral("value"), settings->getSettingAsInt(id));
        object.insert(QStringLiteral("flags"), notificationFlagsToVariant());
        return object;
    }
    switch (type) {
    case CSetting::Path:
        object.insert(QStringLiteral("type"), QStringLiteral("path"));
        object.insert(QStringLiteral("value"), settings->getSettingAsCPath(id).absolutePathAndName(true, false));
        break;
    case CSetting::Int:
        object.insert(QStringLiteral("type"), QStringLiteral("integer"));
        object.insert(QStringLiteral("value"), settings->getSettingAsInt(id));
        break;
    case CSetting::Enum:
        object.insert(QStringLiteral("type"), QStringLiteral("enum"));
        object.insert(QStringLiteral("value"), settings->getSettingAsString(id));
        object.insert(QStringLiteral("options"), settings->getSettingEnumValues(id));
        break;
    case CSetting::Bool:
        object.insert(QStringLiteral("type"), QStringLiteral("bool"));
        object.insert(QStringLiteral("value"), settings->getSettingAsBool(id));
        break;
    default:
        if (type != CSetting::String)
            KL_CRITICAL << "Unable to convert setting type" << static_cast<int>(type) << "to string";
        object.insert(QStringLiteral("type"), QStringLiteral("string"));
        object.insert(QStringLiteral("value"), settings->getSettingAsString(id));
        break;
    }
    return object;
}

QVariant CJsonApi::getSettings()
{
    QVariantList list;
    for (const CSetting::ID id : getEditableSettings())
        list.append(settingToVariant(id));
    return list;
}

QVariant CJsonApi::getSetting()
{
    const COptional<QString> keyParameter = getStringParameter(QStringLiteral("key"));
    const QString key = keyParameter ? *keyParameter : QString();
    CSettings* settings = sSettings();
    const CSetting::ID id = settings ? settings->getSettingID(key) : CSetting::NoSetting;
    // A secret is refused exactly like a key that does not exist, so the
    // answer does not even confirm which secrets there are.
    if (id < 0 || id >= CSetting::NoSetting || isSecretSetting(id))
        return jsonError(InvalidParameter, tr("Invalid Parameter: '%1'").arg(key));
    return settingToVariant(id);
}

QVariant CJsonApi::setSetting()
{
    const COptional<QString> keyParameter = getStringParameter(QStringLiteral("key"));
    const COptional<QString> valueParameter = getStringParameter(QStringLiteral("value"));
    const QString key = keyParameter ? *keyParameter : QString();
    const QString value = valueParameter ? *valueParameter : QString();
    CSettings* settings = sSettings();
    const CSetting::ID id = settings ? settings->getSettingID(key) : CSetting::NoSetting;
    if (!settings || !getEditableSettings().contains(id))
        return jsonError(InvalidParameter, tr("Invalid Parameter: '%1'").arg(key));

    const CSetting::Type type = settings->getSettingType(id);
    if (type == CSetting::Path) {
        CPathValidator validator(CPath(value), false);
        bool valid = true;
        if (id == CSetting::DataPath)
            valid = validator.checkDataDir();
        else if (id == CSetting::SpacesPath)
            valid = validator.checkSpacesPath({CSetting::SpacesPath, CSetting::BackupPath}, false);
        else
            valid = validator.checkValidFileSystem();
        if (!valid)
            return jsonError(InvalidParameter, tr("Invalid path: %1").arg(validator.getErrorMsg()));
    } else {
        bool valid = true;
        if (type == CSetting::Enum)
            valid = settings->getSettingEnumValues(id).contains(value);
        if (id == CSetting::WorkingSetSize) {
            const long long size = value.toLongLong();
            valid = valid && size >= -1;
        } else if (id == CSetting::AutostartDelay) {
            valid = valid && value.toLongLong() >= 0;
        }
        if (!valid)
            return jsonError(InvalidParameter, tr("Invalid Parameter: '%1'").arg(value));
    }
    return boolToVariant(settings->setSetting(id, value));
}

QVariant CJsonApi::setFeatureChoice()
{
    const COptional<CDontShowAgainAlerts::AlertType> feature =
        getParameter<CDontShowAgainAlerts::AlertType>(QStringLiteral("featureId"));
    const COptional<bool> useNewFeature = getBoolParameter(QStringLiteral("useNewFeature"));
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    if (!feature || *feature == CDontShowAgainAlerts::General)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("featureId")));
    // Another account's Space keeps its choices; the answer is the one any
    // other id gets.
    if (spaceId && isAnotherAccountsSpace(*spaceId))
        return boolToVariant(true);
    CDontShowAgainAlerts::instance()->setFeatureUpgradeAction(
        *feature, spaceId ? *spaceId : 0u,
        useNewFeature && *useNewFeature ? CDontShowAgainAlerts::Yes : CDontShowAgainAlerts::No);
    return boolToVariant(true);
}

QVariant CJsonApi::unsetFeatureChoice()
{
    const COptional<CDontShowAgainAlerts::AlertType> feature =
        getParameter<CDontShowAgainAlerts::AlertType>(QStringLiteral("featureId"));
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    if (spaceId && isAnotherAccountsSpace(*spaceId))
        return boolToVariant(true);
    CDontShowAgainAlerts::instance()->setFeatureUpgradeAction(feature ? *feature : CDontShowAgainAlerts::General,
                                                              spaceId ? *spaceId : 0u,
                                                              CDontShowAgainAlerts::AskUser);
    return boolToVariant(true);
}

QVariant CJsonApi::about()
{
    QVariantMap object;
    const CVersionNumber version;
    object.insert(QStringLiteral("version"), version.toGuiString(true));
    object.insert(QStringLiteral("versionNumber"), version.toExtendedKernelString());
    CRegServer* account = sRegServer();
    object.insert(QStringLiteral("updateAvailable"), account && account->getUpdateAvailable() != 0);
    CSettings* settings = sSettings();
    if (settings && settings->isWebGuiClient()) {
        CArchiveManager* archive = CArchiveManager::instance();
        object.insert(QStringLiteral("ImportVersionsPath"),
                      archive ? archive->getLocalImportDataFolder(false).absolutePathAndName(false, false) : QString());
    }
    return object;
}

QVariant CJsonApi::createBackup()
{
    CBackup backup;
    CPath path;
    if (!backup.backupSpacesAndServers(false, CParcelList(), &path))
        return jsonError(UnknownError, tr("Failed to create backup"));
    QVariantMap reply = boolToVariant(true);
    reply.insert(QStringLiteral("path"), path.absolutePathAndName(false, false));
    return reply;
}

QVariant CJsonApi::quitApplication()
{
    const COptional<bool> logout = getBoolParameter(QStringLiteral("logout"));
    if (logout && *logout) {
        if (CRegServer* account = sRegServer())
            account->logout();
    }
    quitSoon();
    return boolToVariant(true);
}

std::function<void()> CJsonApi::s_QuitProgram;

void CJsonApi::quitSoon()
{
    // The reply goes out before the program begins to stop.
    QTimer::singleShot(100, []() {
        if (s_QuitProgram)
            s_QuitProgram();
        else
            CStartUp::quit();
    });
}

Cont<QVariant> CJsonApi::sendSupportRequest()
{
    QPointer<CJsonApi> self(this);
    return Cont<QVariant>(this, [self](const std::function<void(QVariant)>& next) {
        if (!self)
            return;
        const auto text = [self](const QString& name) {
            const COptional<QString> value = self->getStringParameter(name);
            return value ? *value : QString();
        };
        const COptional<bool> sendLogs = self->getBoolParameter(QStringLiteral("sendLogs"));
        const bool attachLogs = !sendLogs || *sendLogs;

        auto* sender = new CSendLogFiles();
        sender->initialize();
        sender->reset(QStringList());
        sender->setContactName(text(QStringLiteral("contactName")));
        sender->setContactEmail(text(QStringLiteral("contactEmail")));
        sender->setContactTel(text(QStringLiteral("contactTel")));
        sender->setDescription(text(QStringLiteral("description")));
        sender->setAttachLogFiles(attachLogs);
        // The sender lives until its final state whether or not the client
        // is still there; the answer is dropped when the request is gone.
        auto answered = std::make_shared<bool>(false);
        const auto finish = [self, sender, next, answered]() {
            if (*answered)
                return;
            *answered = true;
            const QString error = sender->errorMessage();
            sender->deleteLater();
            if (!self)
                return;
            next(error.isEmpty() ? QVariant(boolToVariant(true)) : QVariant(self->jsonError(InternalError, error)));
        };
        QObject::connect(sender, &CSendLogFiles::stateChanged, sender, [sender, finish](int state) {
            switch (state) {
            case CSendLogFiles::S_Prepared:
                if (!sender->sendLogs() && sender->state() != CSendLogFiles::S_Aborted)
                    finish();
                return;
            case CSendLogFiles::S_Sent:
            case CSendLogFiles::S_Aborted:
            case CSendLogFiles::S_Finished:
                finish();
                return;
            default:
                return;
            }
        });
        const bool started = attachLogs ? sender->prepareLogs() : sender->sendLogs();
        // A start refused without reaching a final state would leave the
        // client waiting.
        if (!started)
            finish();
    });
}
