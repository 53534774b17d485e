// The settings of one Space: reading them all, changing one by key,
// switching its transfers, the data-retention life cycle of one file, and
// emptying its trash. Settings all members share go out as Space settings;
// the file-level changes answer once their event group was processed.
#include "api/CJsonApi.h"
#include "api/CVariantConverter.h"

#include "core/CGuiItemCache.h"
#include "core/CRightMap.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "kernel/CActionValidator.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "sync/CGenerateEvent.h"
#include "transfer/CTransferUrl.h"

#include <QDateTime>
#include <QPointer>

#include <array>

namespace {

bool spaceSettingsIsAdmin(const QSharedPointer<CSpace>& space)
{
    return CRightMap::isAdmin(space->getLocalUserRights(true));
}

QStringList spaceSettingsJoinModes()
{
    CSettings* settings = CKernel::sSettings();
    return settings ? settings->getSettingEnumValues(CSetting::DefaultJoinMode) : QStringList();
}

// The feature question stands when the user has not said yes for this
// Space and wants to be asked.
bool spaceSettingsFeatureQuestionPending(CDontShowAgainAlerts::AlertType feature, unsigned int spaceId)
{
    CSettings* settings = CKernel::sSettings();
    if (!settings || !settings->getSettingAsBool(CSetting::HttpApiEnableFeatureAlerts))
        return false;
    return CDontShowAgainAlerts::instance()->featureUpgradeAction(feature, spaceId) != CDontShowAgainAlerts::Yes;
}

bool spaceSettingsServer372OrLater(const QSharedPointer<CSpace>& space)
{
    const std::array<int, 3> version = space->getServerVersion();
    return version >= std::array<int, 3>{{3, 7, 2}};
}

} // namespace

QVariant CJsonApi::webAccessToVariant(int webAccess)
{
    switch (webAccess) {
    case CSpace::WA_Default:
        return QStringLiteral("default");
    case CSpace::WA_Disabled:
        return QStringLiteral("false");
    case CSpace::WA_Enabled:
        return QStringLiteral("true");
    default:
        KL_CRITICAL << "Unknown CSpace::WebAccess enum value:" << webAccess;
        return QStringLiteral("default");
    }
}

QVariant CJsonApi::getSpaceSettings()
{
    const COptional<unsigned int> idParameter = getParameter<unsigned int>(QStringLiteral("id"));
    const unsigned int id = idParameter ? *idParameter : 0u;
    if (id & c_InvitationIdBit)
        return QVariantMap();
    const bool webApi = m_ApiType == WebApi;
    return getSpaceNoLockByID(id, [webApi](const QSharedPointer<CSpace>& space) -> QVariant {
        QVariantMap object;
        if (!webApi) {
            const quint64 scan = space->getScanMode() == CSpace::SM_Automatic ? 0 : space->getScanInterval() / 1000;
            object.insert(QStringLiteral("scanInterval"), static_cast<qulonglong>(scan));
            object.insert(QStringLiteral("active"), space->getTransferEnabled(true));
            object.insert(QStringLiteral("webAccessEnabled"), webAccessToVariant(space->getWebAccess()));
            object.insert(QStringLiteral("availableOffline"), space->hasSpaceFlag(CSpace::SF_OfflineAvailable));
            object.insert(QStringLiteral("fsLockingEnabled"), space->hasSpaceFlag(CSpace::SF_FsLocking));
        }
        const quint32 versions = space->getServerVersionCount();
        object.insert(QStringLiteral("serverVersionCount"), versions == 0xFFFFFFFFu ? 0u : versions);
        object.insert(QStringLiteral("snapshotsEnabled"), space->isPITRecoveryEnabled());
        object.insert(QStringLiteral("snapshotFrequency"), space->getPITRecoverySnapshotFrequency());
        object.insert(QStringLiteral("snapshotMaxAge"), space->getPITRecoverySnapshotMaxAge());
        object.insert(QStringLiteral("trashExpiry"), space->getTrashExpiry());
        object.insert(QStringLiteral("enableReadConfirmations"), space->isReadConfirmationEnabled());
        object.insert(QStringLiteral("readConfirmationMaxAge"), space->getReadConfirmationMaxAge());
        object.insert(QStringLiteral("readConfirmationMode"), static_cast<int>(space->getReadConfirmationMode()));
        const int joinMode = space->getDefaultJoinMode();
        const QStringList joinModes = spaceSettingsJoinModes();
        object.insert(QStringLiteral("defaultJoinMode"),
                      joinMode >= 0 && joinMode < joinModes.size() ? joinModes.at(joinMode) : QString());
        if (space->isDataRetentionEnabled()) {
            object.insert(QStringLiteral("dataRetentionPeriod"), space->getDataRetentionPeriod());
            object.insert(QStringLiteral("dataRetentionAutoTrash"), space->isDataRetentionAutoTrashEnabled());
            object.insert(QStringLiteral("dataRetentionDeleteGuard"), space->isDataRetentionDeleteGuardEnabled());
        }
        return object;
    });
}

QVariant CJsonApi::setSpaceSetting()
{
    COptional<unsigned int> idParameter = getParameter<unsigned int>(QStringLiteral("id"));
    if (!idParameter || *idParameter == 0)
        idParameter = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const unsigned int id = idParameter ? *idParameter : 0u;
    const COptional<QString> keyParameter = getStringParameter(QStringLiteral("key"));
    const QString key = keyParameter ? *keyParameter : QString();
    const COptional<QString> valueText = getStringParameter(QStringLiteral("value"));
    const QString text = valueText ? *valueText : QString();
    const QString invalid = tr("Invalid Parameter: '%1' = %2");
    if (id & c_InvitationIdBit)
        return jsonError(UnknownSpace, invalid.arg(QStringLiteral("id")).arg(id));

    return getSpaceNoLockByID(id, [this, id, key, text, valueText, invalid](const QSharedPointer<CSpace>& space) {
        const bool webApi = m_ApiType == WebApi;
        const bool admin = spaceSettingsIsAdmin(space);
        // The error object marks the reply as failed when it is made, so it
        // is made only when it is the answer.
        const auto refuseValue = [this, &invalid, &text]() -> QVariant {
            return jsonError(InvalidParameter, invalid.arg(QStringLiteral("value")).arg(text));
        };
        const auto unsignedValue = [&text](bool* ok) { return text.toUInt(ok); };
        // A setting not stored says why when the Space gave a reason.
        QString settingRefusal;
        const auto settingStored = [this, &settingRefusal](bool stored, bool failureIsError = false) -> QVariant {
            if (stored)
                return QVariant(boolToVariant(true));
            if (!settingRefusal.isEmpty() || failureIsError)
                return QVariant(jsonError(UnknownError, settingRefusal));
            return QVariant(boolToVariant(false));
        };

        if (key == QLatin1String("serverVersionCount")) {
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            bool ok = false;
            const unsigned int count = unsignedValue(&ok);
            if (!ok)
                return refuseValue();
            return QVariant(boolToVariant(space->setServerVersionCount(count == 0 ? 0xFFFFFFFFu : count, true, nullptr)));
        }
        if (key == QLatin1String("scanInterval") && !webApi) {
            if (space->isReadOnlySpace())
                return QVariant(jsonError(InsufficientRights, QString()));
            bool ok = false;
            const quint64 seconds = text.toULongLong(&ok);
            if (!ok)
                return refuseValue();
            if (seconds == 0)
                return QVariant(boolToVariant(space->setScanMode(CSpace::SM_Automatic)));
            if (seconds < 60)
                return QVariant(jsonError(InvalidParameter, tr("Invalid value %1s. Minimum is one minute").arg(text)));
            const bool done = space->setScanMode(CSpace::SM_Periodic) && space->setScanInterval(seconds * 1000);
            return QVariant(boolToVariant(done));
        }
        if (key == QLatin1String("spaceUrl")) {
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            CTransferUrl url;
            url.setEncodedUrl(text.toUtf8());
            if (!url.isValid())
                return refuseValue();
            CSpaceManager* spaces = CKernel::sSpaceManager();
            return QVariant(
                boolToVariant(spaces && spaces->setServerAccessInSpaces(space->getGlobalServerID(), url, true, false)));
        }
        if (key == QLatin1String("active") && !webApi) {
            const COptional<bool> enabled = getBoolParameter(QStringLiteral("value"));
            if (!enabled)
                return refuseValue();
            return QVariant(boolToVariant(space->setTransferStateInDB(*enabled)));
        }
        if (key == QLatin1String("webAccessEnabled") && !webApi) {
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            if (spaceSettingsFeatureQuestionPending(CDontShowAgainAlerts::WebAccess, id))
                return QVariant(featureUpgradeResponse(CDontShowAgainAlerts::WebAccess, id));
            int access = -1;
            if (text == QLatin1String("true"))
                access = CSpace::WA_Enabled;
            else if (text == QLatin1String("false"))
                access = CSpace::WA_Disabled;
            else if (text == QLatin1String("default"))
                access = CSpace::WA_Default;
            if (access < 0)
                return refuseValue();
            return settingStored(space->setSpaceSetting(CKLPv3SpaceSetting::webAccessEnabled(access), true,
                                                        COptional<quint64>(), &settingRefusal));
        }
        if (key == QLatin1String("defaultJoinMode")) {
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            const int mode = spaceSettingsJoinModes().indexOf(text);
            if (mode < 0)
                return refuseValue();
            if (space->getDefaultJoinMode() == CSpace::JM_None &&
                spaceSettingsFeatureQuestionPending(CDontShowAgainAlerts::DefaultJoinMode, id))
                return QVariant(featureUpgradeResponse(CDontShowAgainAlerts::DefaultJoinMode, id));
            return settingStored(space->setSpaceSetting(CKLPv3SpaceSetting::defaultJoinMode(mode), true,
                                                        COptional<quint64>(), &settingRefusal));
        }
        if (key == QLatin1String("snapshotsEnabled") || key == QLatin1String("snapshotFrequency") ||
            key == QLatin1String("snapshotMaxAge")) {
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            const QString refusal = checkSnapshotAction(space, SnapshotSettings);
            if (!refusal.isEmpty())
                return QVariant(jsonError(UnknownError, refusal));
            COptional<bool> enabled;
            COptional<qint64> frequency;
            COptional<qint64> maxAge;
            if (key == QLatin1String("snapshotsEnabled"))
                enabled = getBoolParameter(QStringLiteral("value"));
            else if (key == QLatin1String("snapshotFrequency"))
                frequency = getParameter<qint64>(QStringLiteral("value"));
            else
                maxAge = getParameter<qint64>(QStringLiteral("value"));
            if (!space->setPointInTimeRecoverySnapshotSettings(enabled, frequency, maxAge))
                return QVariant(jsonError(UnknownError, QString()));
            return QVariant(boolToVariant(true));
        }
        if (key == QLatin1String("trashExpiry")) {
            if (!CSpaceActionValidator(id).rightFileDeleteFinally())
                return QVariant(jsonError(InsufficientRights, QString()));
            if (spaceSettingsFeatureQuestionPending(CDontShowAgainAlerts::AutomaticTrashCleanup, id))
                return QVariant(featureUpgradeResponse(CDontShowAgainAlerts::AutomaticTrashCleanup, id));
            const unsigned int days = text.toUInt();
            return settingStored(space->setSpaceSetting(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(days), true,
                                                        COptional<quint64>(), &settingRefusal),
                                 true);
        }
        if (key == QLatin1String("enableReadConfirmations") || key == QLatin1String("readConfirmationMaxAge") ||
            key == QLatin1String("readConfirmationMode")) {
            if (spaceSettingsFeatureQuestionPending(CDontShowAgainAlerts::ReadConfirmation, id))
                return QVariant(featureUpgradeResponse(CDontShowAgainAlerts::ReadConfirmation, id));
            QString refusal;
            if (!space->isZODa3Compatible() || !spaceSettingsServer372OrLater(space))
                refusal = tr("Space does not support read-confirmations", "SPACEFOLDER");
            else if (!CSpaceActionValidator(id).spacePhaseActive())
                refusal = tr("Space needs to be active", "SPACEFOLDER");
            else if (!admin)
                refusal = tr("Insufficient rights");
            if (!refusal.isEmpty())
                return QVariant(jsonError(UnknownError, refusal));
            bool enabled = space->isReadConfirmationEnabled();
            qint64 maxAge = space->getReadConfirmationMaxAge();
            unsigned int mode = space->getReadConfirmationMode();
            if (key == QLatin1String("enableReadConfirmations")) {
                const COptional<bool> value = getBoolParameter(QStringLiteral("value"));
                enabled = value && *value;
            } else if (key == QLatin1String("readConfirmationMaxAge")) {
                const COptional<qint64> value = getParameter<qint64>(QStringLiteral("value"));
                maxAge = value ? *value : 0;
            } else {
                const COptional<unsigned int> value = getParameter<unsigned int>(QStringLiteral("value"));
                mode = value ? *value : 0u;
            }
            const CKLPv3SpaceSetting setting =
                CKLPv3SpaceSetting::readConfirmationEnabled(enabled, maxAge, mode, QDateTime::currentDateTimeUtc());
            if (!space->setSpaceSetting(setting, true, COptional<quint64>()))
                return QVariant(jsonError(UnknownError, QString()));
            return QVariant(boolToVariant(true));
        }
        if ((key == QLatin1String("availableOffline") || key == QLatin1String("fsLockingEnabled")) && !webApi) {
            const COptional<bool> value = getBoolParameter(QStringLiteral("value"));
            bool set = value && *value;
            CSpace::SpaceFlag flag = CSpace::SF_FsLocking;
            if (key == QLatin1String("availableOffline")) {
                flag = CSpace::SF_OfflineAvailable;
                CUserManager* users = CUserManager::instance();
                set = set && !(users && users->iAmInboxUser());
            }
            CSpace::SpaceFlags flags = space->getSpaceFlags();
            flags.setFlag(flag, set);
            if (!space->setSpaceFlags(flags))
                return QVariant(jsonError(UnknownError, QString()));
            return QVariant(boolToVariant(true));
        }
        if (key == QLatin1String("dataRetentionPeriod") || key == QLatin1String("dataRetentionAutoTrash")) {
            if (!space->isDataRetentionEnabled())
                return QVariant(jsonError(
                    InvalidParameter, tr("Data Retention can't be enabled after the Space has been created", "SPACEFOLDER")));
            if (!admin)
                return QVariant(jsonError(InsufficientRights, QString()));
            unsigned int period = space->getDataRetentionPeriod();
            bool autoTrash = space->isDataRetentionAutoTrashEnabled();
            if (key == QLatin1String("dataRetentionPeriod")) {
                const COptional<unsigned int> value = getParameter<unsigned int>(QStringLiteral("value"));
                period = value ? *value : 0u;
            } else {
                const COptional<bool> value = getBoolParameter(QStringLiteral("value"));
                autoTrash = value && *value;
            }
            const CKLPv3SpaceSetting setting = CKLPv3SpaceSetting::dataRetentionEnabled(
                space->getDataRetentionType(), period, autoTrash, space->isDataRetentionDeleteGuardEnabled());
            if (!space->setSpaceSetting(setting, true, COptional<quint64>()))
                return QVariant(jsonError(UnknownError, QString()));
            return QVariant(boolToVariant(true));
        }
        return QVariant(jsonError(InvalidParameter, invalid.arg(QStringLiteral("key")).arg(key)));
    });
}

QVariant CJsonApi::setSpaceSyncEnabled()
{
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    const COptional<bool> enabled = getBoolParameter(QStringLiteral("enabled"));
    const bool enable = enabled && *enabled;
    return getSpaceNoLockByID(id ? *id : 0u, [enable](const QSharedPointer<CSpace>& space) {
        return QVariant(boolToVariant(space->setTransferStateInDB(enable)));
    });
}

namespace {

// The file of a life-cycle request: error 43 when it is unknown.
CDBFile spaceSettingsLifeCycleFile(const COptional<unsigned int>& fileId)
{
    return fileId ? CJsonApi::ownFile(*fileId) : CDBFile();
}

} // namespace

Cont<QVariant> CJsonApi::setRetentionStartTime()
{
    const COptional<unsigned int> fileId = getParameter<unsigned int>(QStringLiteral("fileId"));
    const CDBFile file = spaceSettingsLifeCycleFile(fileId);
    if (!file.isValid(true))
        return jsonErrorCont<QVariant>(InvalidFileKey, QString());
    const COptional<QDateTime> startTime = getDateTimeParameter(QStringLiteral("startTime"));
    if (!startTime || !startTime->isValid())
        return jsonErrorCont<QVariant>(InvalidParameter, tr("Invalid value for startTime"));
    const QDateTime start = *startTime;
    QPointer<CJsonApi> self(this);
    return getSpaceNoLockByIDCont(file.getSpaceID()) >>= [self, file, start](QSharedPointer<CSpace> space) {
        if (!self)
            return stopCont<QVariant>();
        if (!CSpaceActionValidator(space->getSpaceID()).rightFileChange())
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        if (!space->isDataRetentionEnabled())
            return self->jsonErrorCont<QVariant>(
                InvalidParameter, tr("data-retention is not enabled for this Space", "SPACEFOLDER"));
        const int period = static_cast<int>(space->getDataRetentionPeriod());
        // Every member's retention judges the start: "now" is the server's
        // as known here, so that a clock running behind cannot date a
        // document out of its period for everyone.
        const QDateTime now = CServerClock::stampTime(space->getEncodedServerString());
        // One month of grace beyond the period itself.
        if (start < now.addMonths(-period - 1))
            return self->jsonErrorCont<QVariant>(InvalidParameter,
                                                 tr("Invalid startTime, must not be older than the retention period"));
        // A document's period starts no later than today, as the window
        // offers it: a start far ahead would hold the document for ever.
        if (start.toLocalTime().date() > now.toLocalTime().date())
            return self->jsonErrorCont<QVariant>(InvalidParameter,
                                                 tr("Invalid startTime, must not be later than today"));
        const QDate date = start.toUTC().date();
        const COptional<unsigned int> month =
            period < 12 ? COptional<unsigned int>(static_cast<unsigned int>(date.month())) : COptional<unsigned int>();
        CGenerateEvent generator;
        generator.setFileLifeCycleData(file.getID(), month, static_cast<unsigned int>(date.year()), COptional<bool>());
        return self->queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
    };
}

Cont<QVariant> CJsonApi::setAutoDelete()
{
    const COptional<unsigned int> fileId = getParameter<unsigned int>(QStringLiteral("fileId"));
    const CDBFile file = spaceSettingsLifeCycleFile(fileId);
    if (!file.isValid(true))
        return jsonErrorCont<QVariant>(InvalidFileKey, QString());
    const COptional<bool> autoDelete = getBoolParameter(QStringLiteral("autoDelete"));
    const bool deleteBlocker = !(autoDelete && *autoDelete);
    QPointer<CJsonApi> self(this);
    return getSpaceNoLockByIDCont(file.getSpaceID()) >>= [self, file, deleteBlocker](QSharedPointer<CSpace> space) {
        if (!self)
            return stopCont<QVariant>();
        if (!CSpaceActionValidator(space->getSpaceID()).rightFileChange())
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        if (!space->isDataRetentionEnabled())
            return self->jsonErrorCont<QVariant>(
                InvalidParameter, tr("data-retention is not enabled for this Space", "SPACEFOLDER"));
        CGenerateEvent generator;
        generator.setFileLifeCycleData(file.getID(), COptional<unsigned int>(), COptional<unsigned int>(),
                                       COptional<bool>(deleteBlocker));
        return self->queueEventsAndWait(generator) >> []() { return pure<Cont>(QVariant(boolToVariant(true))); };
    };
}

Cont<QVariant> CJsonApi::emptyTrash()
{
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    QPointer<CJsonApi> self(this);
    return getSpaceNoLockByIDCont(spaceId ? *spaceId : 0u) >>= [self](QSharedPointer<CSpace> space) {
        if (!self)
            return stopCont<QVariant>();
        CGenerateEvent generator;
        generator.deleteFileFromTrash(space->getSpaceID(), space->getLocalSpaceRootFileID());
        const unsigned int spaceID = space->getSpaceID();
        const bool retention = space->isDataRetentionEnabled();
        return self->queueEventsAndWait(generator) >> [spaceID, retention]() {
            // What the trash kept, and why: the caller would otherwise take
            // a guarded file for deleted.
            QVariantMap reply = boolToVariant(true);
            const int kept = CDBAPI().countTrashedFilesWithLiveVersions(spaceID);
            if (kept > 0) {
                reply.insert(QStringLiteral("keptInTrash"), kept);
                reply.insert(QStringLiteral("keptReason"),
                             retention ? tr("Kept in the trash: %1. Their retention period has not passed, or they "
                                            "are protected from deletion.")
                                             .arg(kept)
                                       : tr("Kept in the trash: %1. They could not be deleted now.").arg(kept));
            }
            return pure<Cont>(QVariant(reply));
        };
    };
}
