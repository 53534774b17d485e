// Configuration a Space shares with its members: name/value pairs in
// tbl_spacemeta, meta items on a v3 host server, the five Space settings,
// the task synchronisation of the trash task, and what the Space reads
// about its host server (compatibility with the v3 protocol, version, poll
// interval, flags).
//
// Settings travel two ways. A change made here goes to the host server
// first, then into the columns with an event and an activity entry, all in
// one transaction; only an administrator of the Space may make one. A
// setting read from the host server is applied only when its author is a
// member with administrator rights: the server stores what any member sends.
#include "core/CSpace.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CMember.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePrivate.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBAPI.h"
#include "db/CDBHost.h"
#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "db/CQDateTimeConverter.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/KLID.h"

#include <QDateTime>
#include <QUrl>

#include <limits>

#define KL_SPACE_LOCK(type) CSpaceLocker spaceLocker_(this, type, __FILE__, __LINE__)

namespace {

CDBHost hostOf(const CSpace& space)
{
    CSpaceManager* manager = CSpaceManager::instance();
    const QString key = space.getEncodedServerString();
    return manager && !key.isEmpty() ? manager->getHostInfo(key) : CDBHost();
}

bool atLeastVersion(const std::array<int, 3>& version, int major, int minor, int patch)
{
    if (version[0] != major)
        return version[0] > major;
    if (version[1] != minor)
        return version[1] > minor;
    return version[2] >= patch;
}

// The activity entry of a change, filled with the member who made it.
CDBLog activityEntry(quint32 spaceID, const CMember& member, CDBLogType::LogType type, const QDateTime& time,
                     CDBLogFlags::LogFlags flags)
{
    CDBLog entry;
    entry.setType(type);
    entry.setTimestamp(time);
    entry.setSpaceID(spaceID);
    entry.setUserID(member.getUserID());
    entry.setDeviceID(member.getDeviceID());
    entry.setAddressID(member.getAddressID());
    entry.setFlags(flags);
    return entry;
}

// Records a change of a name/value pair inside the caller's transaction: the
// activity entry, and for a change made here the event that tells the other
// members (queued is then set); a change read back from the log makes no entry.
bool recordMetaDataChange(CSpace* space, CDBLogType::LogType type, const QStringList& details, CEvent* out,
                          const CEvent* received, bool* queued)
{
    const quint32 spaceID = space->getSpaceID();
    CMember member;
    QDateTime when;
    CDBLogFlags::LogFlags flags = CDBLogFlags::LF_None;
    if (out) {
        if (!space->getLocalMember(member))
            return failed("ok", __FILE__, __LINE__);
        when = out->getEventTimeStamp();
    } else if (received && !received->m_Header.isOwnReadBackEvent(spaceID)) {
        if (!space->getMemberByGlobalDeviceID(QString::fromLatin1(received->getUserGlobalID()), member))
            return failed("ok", __FILE__, __LINE__);
        when = received->getEventTimeStamp();
        flags = CDBLogFlags::LF_Synchronized;
    } else {
        return true;
    }
    CDBLog entry = activityEntry(spaceID, member, type, when, flags);
    for (int i = 0; i < details.size(); ++i)
        entry.setDetailString(i, details.at(i));
    if (!entry.insert())
        return failed("ok", __FILE__, __LINE__);
    if (!out)
        return true;
    out->m_Header.setLogID(entry.getID());
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager || !manager->insertEventOut(space, *out)) {
        KL_CRITICAL << "Failed to insert an event?" << spaceID;
        return false;
    }
    *queued = true;
    return true;
}

} // namespace

// ---- Compatibility and host information -------------------------------------------------------------

bool CSpace::isZODa3Compatible() const
{
    if (!m_ZODa3Compatible.load())
        return false;
    const CDBHost host = hostOf(*this);
    const QString userName = ALoginAccount::current()->getRegUserName();
    if (userName.isEmpty() || host.getEncryptedUrl().isEmpty())
        return false;
    if (host.getUrl(userName).getType() != CTransferUrl::eKL2)
        return false;
    return atLeastVersion({{host.getServerVersionMajor(), host.getServerVersionMinor(), host.getServerVersionPatch()}},
                          3, 5, 4);
}

void CSpace::setZODa3SpaceIsCompatible(bool compatible)
{
    if (compatible == isZODa3Compatible())
        return;
    {
        KL_SPACE_LOCK(LK_Write);
        m_ZODa3Compatible.store(compatible);
        if (!compatible) {
            d->m_SpaceStatus[1] = d->m_SpaceStatus[0];
            d->m_SpaceStatus[0] = 0;
        }
    }
    emit doSpaceModified(m_SpaceID);
    toggleTransferTasks();
}

bool CSpace::useZODa3() const
{
    {
        KL_SPACE_LOCK(LK_Read);
        if (d->m_SpaceUrl.getType() != CTransferUrl::eKL2)
            return false;
    }
    if (!isZODa3Compatible())
        return false;
    CSettings* settings = CSettings::instance();
    return !settings || settings->getSettingAsString(CSetting::EnableZoda3) != QLatin1String("false");
}

quint64 CSpace::getZODa3NextPollTime() const
{
    return m_ZODa3NextPollTime.load();
}

void CSpace::setZODa3NextPollTime(quint64 ms)
{
    m_ZODa3NextPollTime.store(ms);
}

std::array<int, 3> CSpace::getServerVersion() const
{
    const CDBHost host = hostOf(*this);
    return {{host.getServerVersionMajor(), host.getServerVersionMinor(), host.getServerVersionPatch()}};
}

qint64 CSpace::getPollInterval() const
{
    return qMax<qint64>(hostOf(*this).getPollFrequency(), 20000);
}

CDBHostFlag::Flags CSpace::getSpaceServerFlags() const
{
    return hostOf(*this).getFlags();
}

qint64 CSpace::getHostDefaultReadConfirmationMaxAge() const
{
    return hostOf(*this).getDefaultReadConfirmationMaxAge();
}

qint64 CSpace::getHostDefaultSoftLockMaxAge() const
{
    return hostOf(*this).getDefaultSoftLockMaxAge();
}

// ---- The stored settings --------------------------------------------------------------------------------

bool CSpace::hasZODa3SpaceSetting(const QString& name) const
{
    KL_SPACE_LOCK(LK_Read);
    return d->m_ZODa3SpaceSettings.contains(name);
}

COptional<CKLPv3SpaceSetting> CSpace::getZODa3SpaceSetting(QString id, bool take)
{
    KL_SPACE_LOCK(take ? LK_Write : LK_Read);
    const auto it = d->m_ZODa3SpaceSettings.constFind(id);
    if (it == d->m_ZODa3SpaceSettings.constEnd())
        return COptional<CKLPv3SpaceSetting>();
    const CKLPv3SpaceSetting setting = it.value();
    if (take)
        d->m_ZODa3SpaceSettings.remove(id);
    return COptional<CKLPv3SpaceSetting>(setting);
}

void CSpace::setZODa3SpaceSetting(const CKLPv3SpaceSetting& setting, bool overwrite, bool schedule)
{
    {
        KL_SPACE_LOCK(LK_Write);
        if (!overwrite && d->m_ZODa3SpaceSettings.contains(setting.id()))
            return;
        d->m_ZODa3SpaceSettings.insert(setting.id(), setting);
    }
    if (schedule && setting.type() == CKLPv3SpaceSetting::ReadConfirmation)
        scheduleReadConfirmationTaskAsap();
}

void CSpace::setZODA3SpaceSettings(const QMap<QString, CKLPv3SpaceSetting>& settings)
{
    // The settings come from the host server: only those of administrators
    // count.
    QMap<QString, CKLPv3SpaceSetting> accepted;
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it) {
        if (isSettingAuthorAdministrator(it.value()))
            accepted.insert(it.key(), it.value());
    }
    {
        KL_SPACE_LOCK(LK_Write);
        d->m_ZODa3SpaceSettings = accepted;
    }
    if (accepted.contains(CKLPv3SpaceSetting::typeToString(CKLPv3SpaceSetting::ReadConfirmation)))
        scheduleReadConfirmationTaskAsap();
}

bool CSpace::isSettingAuthorAdministrator(const CKLPv3SpaceMeta& setting) const
{
    bool admin = false;
    {
        KL_SPACE_LOCK(LK_Read);
        const CSpaceUser* author = setting.userName().isEmpty() ? nullptr : getUserByUserName(setting.userName());
        admin = author && CRightMap::isAdmin(author->getUserRights(d->m_SpaceOwner, true));
    }
    if (!admin)
        KL_WARNING << "Space" << m_SpaceID << "skips the setting" << setting.id() << "of" << setting.userName()
                   << ", who is no administrator of the Space";
    return admin;
}

// ---- Name/value pairs -------------------------------------------------------------------------------------

bool CSpace::setSpaceMetaData(const QString& metaName, const QString& metaValue, CDBSpaceMetaType::Type type,
                              bool sendEvent, CEvent* event)
{
    if (metaName.isEmpty())
        return failed("!metaName.isEmpty()", __FILE__, __LINE__);
    if (metaValue.isEmpty())
        return failed("!metaValue.isEmpty()", __FILE__, __LINE__);
    if (sendEvent && event)
        return failed("!(sendEvent && event)", __FILE__, __LINE__);
    bool queued = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        bool ok = false;
        CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(m_SpaceID, metaName, &ok);
        if (!ok)
            return false;
        const bool exists = row.getID() != 0;
        const QString old = exists ? row.getMetaValueString() : QString();
        if (exists && old == metaValue) {
            if (row.getType() == type)
                return true;
            if (type != CDBSpaceMetaType::Global) {
                KL_CRITICAL << "A space meta name/value pair of different type already exists" << metaName;
                return false;
            }
        }
        row.setSpaceID(m_SpaceID);
        row.setType(type);
        row.setMetaName(metaName);
        row.setMetaValueString(metaValue);
        if (!row.commitDB())
            return false;
        const QStringList details{metaName, old, metaValue};
        if (sendEvent && type == CDBSpaceMetaType::Global) {
            CEvent out(CEvent::ET_SetSpaceMetaData);
            out.m_Header.initHeader(m_SpaceID);
            out.m_SetSpaceMetaDataEvent.setSpaceMetaData(metaName, metaValue);
            out.m_SetSpaceMetaDataEvent.setMetaCreated(true);
            if (!recordMetaDataChange(this, CDBLogType::LT_SpaceMetaDataChanged, details, &out, nullptr, &queued))
                return false;
        } else if (!recordMetaDataChange(this, CDBLogType::LT_SpaceMetaDataChanged, details, nullptr, event,
                                         &queued)) {
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    emit spaceMetaDataChanged(m_SpaceID);
    if (queued)
        scheduleMessageBuilderAsap();
    return true;
}

bool CSpace::deleteSpaceMetaData(const QString& metaName, bool sendEvent, CEvent* event)
{
    if (metaName.isEmpty())
        return failed("!metaName.isEmpty()", __FILE__, __LINE__);
    if (sendEvent && event)
        return failed("!(sendEvent && event)", __FILE__, __LINE__);
    bool queued = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        bool ok = false;
        CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(m_SpaceID, metaName, &ok);
        if (!ok)
            return false;
        const bool exists = row.getID() != 0;
        const QString old = row.getMetaValueString();
        if (exists && !row.deleteDB())
            return false;
        const QStringList details{metaName, old};
        if (sendEvent && exists && row.getType() == CDBSpaceMetaType::Global) {
            CEvent out(CEvent::ET_SetSpaceMetaData);
            out.m_Header.initHeader(m_SpaceID);
            out.m_SetSpaceMetaDataEvent.setSpaceMetaData(metaName, QString());
            out.m_SetSpaceMetaDataEvent.setMetaDeleted(true);
            if (!recordMetaDataChange(this, CDBLogType::LT_SpaceMetaDataDeleted, details, &out, nullptr, &queued))
                return false;
        } else if (!recordMetaDataChange(this, CDBLogType::LT_SpaceMetaDataDeleted, details, nullptr, event,
                                         &queued)) {
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    emit spaceMetaDataChanged(m_SpaceID);
    if (queued)
        scheduleMessageBuilderAsap();
    return true;
}

// ---- Meta items on the host server ----------------------------------------------------------------------

bool CSpace::setZODa3MetaData(const QString& id, const QByteArray& data, CKLPv3SpaceMeta::ZODa3MetaType type,
                              QList<ATransfer::CSpaceMetaData>& result, CKLPv3SpaceMeta::CreationMode mode,
                              std::function<bool()> goOn)
{
    if (mode != CKLPv3SpaceMeta::NewMeta && mode != CKLPv3SpaceMeta::AddMeta && mode != CKLPv3SpaceMeta::PutMeta)
        return false;
    QByteArray encrypted;
    if (!CSAESWrapper::encryptWithKey(std::move(goOn), 2, CSAES::CT_Default, data, getSpaceKeyBytes(), &encrypted))
        return false;
    if (encrypted.size() <= 0) {
        KL_CRITICAL << "meta_data.size <= 0" << encrypted.size() << data.size();
        return false;
    }
    const std::unique_ptr<CHostTransfer> transfer =
        CHostTransfer::create(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
    const CTransferUrl url = getSpaceURL();
    const CDBHostFlag::Flags flags = getSpaceServerFlags();
    const quint64 restoreID = getRestoreID();
    bool ok = false;
    switch (mode) {
    case CKLPv3SpaceMeta::AddMeta:
        ok = transfer->addMeta(m_SpaceID, url, id, encrypted, flags, restoreID, type, result);
        break;
    case CKLPv3SpaceMeta::PutMeta:
        ok = transfer->putMeta(m_SpaceID, url, id, encrypted, flags, restoreID, type, result);
        break;
    case CKLPv3SpaceMeta::NewMeta:
        ok = transfer->newMeta(m_SpaceID, url, id, encrypted, flags, restoreID, type, result);
        break;
    }
    printDebugResult(transfer->m_Result);
    return ok;
}

bool CSpace::deleteZODa3MetaData(const QString& id, CKLPv3SpaceMeta::ZODa3MetaType type)
{
    if (type == CKLPv3SpaceMeta::SpaceSettings)
        return failed("mType != CKLPv3SpaceMeta::SpaceSettings", __FILE__, __LINE__);
    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    const bool ok = transfer->delMeta(m_SpaceID, getSpaceURL(), id, getSpaceServerFlags(), getRestoreID());
    printDebugResult(transfer->m_Result);
    return ok;
}

// ---- Task synchronisation ------------------------------------------------------------------------------------

bool CSpace::setZODA3TaskSynchronization(const CKLPv3TaskSynchronization& entry, bool publish)
{
    if (entry.task() != CKLPv3TaskSynchronization::SpaceTrashTask)
        return false;
    qint64 time = entry.timeStamp().isValid() ? entry.timeStamp().toMSecsSinceEpoch() : 0;
    const QString position = entry.value().toString();
    if (publish) {
        QList<ATransfer::CSpaceMetaData> result;
        if (!setZODa3MetaData(entry.id(), entry.toXML(), CKLPv3SpaceMeta::TaskSynchronizations, result,
                              CKLPv3SpaceMeta::PutMeta, CTask::isApplicationRunning))
            return false;
        if (result.size() != 1)
            return failed("result.size() == 1", __FILE__, __LINE__);
        time = result.first().mModifyTime.isValid() ? result.first().mModifyTime.toMSecsSinceEpoch() : 0;
    }
    return storeTrashTaskSynchronization(time, position);
}

// ---- The five Space settings --------------------------------------------------------------------------------

namespace {

// A setting's values read and compared with the Space's.
struct CSettingChange
{
    bool changed = false;
    CDBLogType::LogType activity = CDBLogType::LT_None;
    // Web access, trash clean-up, default join mode.
    quint32 number = 0;
    // Read confirmation.
    bool enabled = false;
    qint64 maxAge = 0;
    quint32 mode = 0;
    QDateTime start;
    // Data retention.
    bool autoTrash = false;
    bool deleteGuard = false;
    quint32 retentionType = 0;
    quint32 period = 0;
};

} // namespace

bool CSpace::setSpaceSetting(const CKLPv3SpaceSetting& setting, bool publish, const COptional<quint64>& lastRemoteID,
                             QString* refusal)
{
    if (refusal)
        refusal->clear();
    if (!setting.value().isValid() || !CKLPv3SpaceSetting::isKnownSetting(setting.id()))
        return failed("setting.value.isValid() && CKLPv3SpaceSetting::isKnownSetting(setting.id)", __FILE__, __LINE__);
    const CKLPv3SpaceSetting::Type type = setting.type();
    if (type == CKLPv3SpaceSetting::NoSetting)
        return false;
    if (publish && !CRightMap::isAdmin(getLocalUserRights(true))) {
        if (refusal)
            *refusal = tr("Only an administrator of the Space can change its setting \"%1\".").arg(setting.id());
        return failed("CRightMap::isAdmin(getLocalUserRights())", __FILE__, __LINE__);
    }
    if (publish && getSpaceURL().getType() != CTransferUrl::eKL2) {
        // Only a host-service Space carries Space settings: a WebDAV or a
        // personal host server would store nothing for the other members.
        if (refusal)
            *refusal = tr("The server of this Space cannot keep its setting \"%1\".").arg(setting.id());
        KL_WARNING << "a Space setting its server cannot keep was refused:" << setting.id() << m_SpaceID;
        return false;
    }
    if (!publish && !isSettingAuthorAdministrator(setting)) {
        // Refused, and done with as far as the server's settings go: the next
        // reading brings it again. The caller learns that nothing was stored,
        // so that a change of a member without the rights never looks stored.
        setSettingsRetrievedFromServer(true);
        if (refusal) {
            const QString author = setting.userName().isEmpty() ? tr("an unknown user") : setting.userName();
            *refusal = tr("The setting \"%1\" of %2 was not stored: only an administrator of the Space can change it.")
                           .arg(setting.id(), author);
        }
        return false;
    }

    // 2. The new values and whether the Space changes.
    CSettingChange c;
    const QVariantMap values = setting.value().toMap();
    const bool isMap = type == CKLPv3SpaceSetting::ReadConfirmation || type == CKLPv3SpaceSetting::DataRetention;
    if (isMap && values.isEmpty())
        return failed("ok", __FILE__, __LINE__);
    bool ok = true;
    switch (type) {
    case CKLPv3SpaceSetting::WebAccess:
        c.number = setting.value().toUInt(&ok);
        c.changed = ok && c.number != quint32(getWebAccess());
        c.activity = CDBLogType::LT_WebAccessChanged;
        break;
    case CKLPv3SpaceSetting::ReadConfirmation: {
        c.enabled = values.value(QStringLiteral("enabled"), false).toBool();
        bool ok1 = false, ok2 = false, ok3 = false;
        c.maxAge = values.value(QStringLiteral("maxAge")).toLongLong(&ok1);
        c.mode = values.value(QStringLiteral("mode")).toUInt(&ok2);
        const qint64 start = values.value(QStringLiteral("startTime")).toLongLong(&ok3);
        ok = ok1 && ok2 && ok3;
        c.start = start ? QDateTime::fromMSecsSinceEpoch(start, Qt::UTC) : QDateTime();
        const bool current = isReadConfirmationEnabled();
        c.activity = c.enabled == current ? CDBLogType::LT_ReadConfirmationsChanged
                                          : (c.enabled ? CDBLogType::LT_ReadConfirmationsEnabled
                                                       : CDBLogType::LT_ReadConfirmationsDisabled);
        const QDateTime currentStart = getReadConfirmationStartTime();
        const bool sameStart = c.start.isValid() == currentStart.isValid() &&
                               (!c.start.isValid() || c.start.toMSecsSinceEpoch() == currentStart.toMSecsSinceEpoch());
        const bool same = c.enabled == current && c.maxAge == getReadConfirmationMaxAge() &&
                          c.mode == quint32(getReadConfirmationMode()) && sameStart;
        c.changed = !same || (lastRemoteID.isPresent() && lastRemoteID.value() != getLastReadConfirmationRemoteID());
        break;
    }
    case CKLPv3SpaceSetting::DataRetention: {
        c.autoTrash = values.value(QStringLiteral("autoTrash"), false).toBool();
        c.deleteGuard = values.value(QStringLiteral("deleteGuard"), false).toBool();
        bool ok1 = false, ok2 = false;
        c.retentionType = values.value(QStringLiteral("type")).toUInt(&ok1);
        c.period = values.value(QStringLiteral("period")).toUInt(&ok2);
        ok = ok1 && ok2;
        c.activity = CDBLogType::LT_DataRetentionChanged;
        const DataRetentionType current = getDataRetentionType();
        if (current != DR_None && quint32(current) != c.retentionType)
            c.changed = false;
        else
            c.changed = c.period > getDataRetentionPeriod() ||
                        c.autoTrash != isDataRetentionAutoTrashEnabled() ||
                        c.deleteGuard != isDataRetentionDeleteGuardEnabled();
        break;
    }
    case CKLPv3SpaceSetting::AutomaticTrashCleanup:
        c.number = setting.value().toUInt(&ok);
        c.changed = ok && c.number != getTrashExpiry();
        c.activity = CDBLogType::LT_AutomaticTrashCleanupChanged;
        break;
    case CKLPv3SpaceSetting::DefaultJoinMode:
        c.number = setting.value().toUInt(&ok);
        c.changed = ok && int(c.number) != int(getDefaultJoinMode());
        c.activity = CDBLogType::LT_DefaultJoinModeChanged;
        break;
    case CKLPv3SpaceSetting::NoSetting:
        return false;
    }
    if (!ok)
        return failed("ok", __FILE__, __LINE__);

    // 3. A change made here reaches the host server before anything local.
    if (c.changed && publish && !publishSetting(setting, c.enabled, c.maxAge))
        return false;

    // 4. and 5. The columns, the event and the activity entry.
    bool phaseChanged = false;
    {
        KL_SPACE_LOCK(LK_DatabaseWrite);
        if (c.changed) {
            CDBTransactionGuard transaction;
            if (!transaction.begin())
                return false;
            CDBAPI api;
            const quint32 id = m_SpaceID;
            SpaceFlags flags = d->m_SpaceFlags;
            const SpaceFlags flagsBefore = flags;
            qint64 maxAge = d->m_ReadConfirmationMaxAge;
            ReadConfirmationMode mode = d->m_ReadConfirmationMode;
            QDateTime start = d->m_ReadConfirmationStartTime;
            quint64 remoteID = d->m_LastReadConfirmationRemoteID;
            quint32 period = d->m_DataRetentionPeriod;
            DataRetentionType retentionType = d->m_DataRetentionType;
            qint32 trashExpiry = d->m_TrashExpiry;
            DefaultJoinMode joinMode = d->m_DefaultJoinMode;
            switch (type) {
            case CKLPv3SpaceSetting::WebAccess:
                if (c.number == WA_Default)
                    flags &= ~SpaceFlags(SF_WebAccessEnabled | SF_WebAccessDisabled);
                else if (c.number == WA_Disabled)
                    flags = (flags & ~SpaceFlags(SF_WebAccessEnabled)) | SF_WebAccessDisabled;
                else if (c.number == WA_Enabled)
                    flags = (flags & ~SpaceFlags(SF_WebAccessDisabled)) | SF_WebAccessEnabled;
                break;
            case CKLPv3SpaceSetting::ReadConfirmation:
                flags.setFlag(SF_ReadConfirmation, c.enabled);
                if (c.enabled) {
                    maxAge = c.maxAge;
                    mode = ReadConfirmationMode(c.mode);
                    start = c.start;
                    if (lastRemoteID.isPresent())
                        remoteID = lastRemoteID.value();
                } else {
                    maxAge = 0;
                    mode = RM_Automatic;
                    start = QDateTime();
                    remoteID = 0;
                }
                break;
            case CKLPv3SpaceSetting::DataRetention:
                flags.setFlag(SF_RetentionAutoTrash, c.autoTrash);
                flags.setFlag(SF_RetentionDeleteGuard, c.deleteGuard);
                if (c.period > period)
                    period = c.period;
                retentionType = DataRetentionType(c.retentionType);
                break;
            case CKLPv3SpaceSetting::AutomaticTrashCleanup:
                trashExpiry = -qint32(qMin<quint32>(c.number, quint32(std::numeric_limits<qint32>::max())));
                break;
            case CKLPv3SpaceSetting::DefaultJoinMode:
                joinMode = DefaultJoinMode(int(c.number));
                break;
            case CKLPv3SpaceSetting::NoSetting:
                break;
            }
            bool written = true;
            if (flags != flagsBefore)
                written = written && api.updateSpaceValueUInt(id, QStringLiteral("Flags"), uint(flags));
            if (maxAge != d->m_ReadConfirmationMaxAge)
                written = written &&
                          api.updateSpaceValueUInt(id, QStringLiteral("ReadConfirmationMaxAge"), qulonglong(maxAge));
            if (mode != d->m_ReadConfirmationMode)
                written = written && api.updateSpaceValueUInt(id, QStringLiteral("ReadConfirmationMode"), uint(mode));
            if (start != d->m_ReadConfirmationStartTime)
                written = written &&
                          api.updateSpaceValueDouble(id, QStringLiteral("ReadConfirmationStartTime"), timeValue(start));
            if (remoteID != d->m_LastReadConfirmationRemoteID)
                written = written && api.updateSpaceValueUInt(id, QStringLiteral("LastReadConfirmationRemoteID"),
                                                              qulonglong(remoteID));
            if (period != d->m_DataRetentionPeriod)
                written = written && api.updateSpaceValueUInt(id, QStringLiteral("DataRetentionPeriod"), uint(period));
            if (retentionType != d->m_DataRetentionType)
                written = written &&
                          api.updateSpaceValueUInt(id, QStringLiteral("DataRetentionType"), uint(retentionType));
            if (trashExpiry != d->m_TrashExpiry)
                written = written && api.updateSpaceValueInt(id, QStringLiteral("TrashExpiry"), trashExpiry);
            if (joinMode != d->m_DefaultJoinMode)
                written = written && api.updateSpaceValueInt(id, QStringLiteral("DefaultJoinMode"), int(joinMode));
            if (!written)
                return false;

            if (publish && (d->m_Phase == P_ACTIVE || d->m_Phase == P_ACTIVE_IMPORT_SPACE_FROM_FS)) {
                if (!writeSettingEvent(setting, c.activity, c.number, c.enabled, c.maxAge, c.mode, c.start,
                                       c.retentionType, c.period, c.autoTrash, c.deleteGuard))
                    return false;
            }
            if (type == CKLPv3SpaceSetting::WebAccess &&
                !checkAndHandlePhaseForWebAccess(WebAccess(c.number), phaseChanged))
                return false;
            if (!transaction.commit())
                return false;
            d->m_SpaceFlags = flags;
            d->m_ReadConfirmationMaxAge = maxAge;
            d->m_ReadConfirmationMode = mode;
            d->m_ReadConfirmationStartTime = start;
            d->m_LastReadConfirmationRemoteID = remoteID;
            d->m_DataRetentionPeriod = period;
            d->m_DataRetentionType = retentionType;
            d->m_TrashExpiry = trashExpiry;
            d->m_DefaultJoinMode = joinMode;
            if (type == CKLPv3SpaceSetting::ReadConfirmation && publish) {
                d->m_ZODa3SpaceSettings.insert(setting.id(), setting);
                markStatisticsRequested();
            }
        } else if (type == CKLPv3SpaceSetting::WebAccess) {
            if (!checkAndHandlePhaseForWebAccess(WebAccess(c.number), phaseChanged))
                return false;
        }
        if (!publish)
            setSettingsRetrievedFromServer(true);
    }

    // 7. Tasks and signals after the lock.
    if (c.changed && publish) {
        scheduleMessageBuilderAsap();
        if (type == CKLPv3SpaceSetting::ReadConfirmation) {
            scheduleReadConfirmationTaskAsap();
            if (CSpaceManager* manager = CSpaceManager::instance())
                manager->scheduleStatisticsPollerAsap();
        }
    }
    if (phaseChanged) {
        if (CSpaceManager* manager = CSpaceManager::instance())
            manager->schedulePhaseTaskAsap();
        toggleTasks(false, false);
    }
    if (c.changed) {
        emit doSpaceModified(m_SpaceID);
        emit spaceSettingsChanged();
    }
    return true;
}

bool CSpace::publishSetting(const CKLPv3SpaceSetting& setting, bool enabled, qint64 maxAge)
{
    const QByteArray xml = setting.toXML();
    QList<ATransfer::CSpaceMetaData> result;
    const auto putSetting = [&](CKLPv3SpaceMeta::CreationMode mode) {
        return setZODa3MetaData(setting.id(), xml, CKLPv3SpaceMeta::SpaceSettings, result, mode,
                                CTask::isApplicationRunning);
    };
    const auto putOptions = [&]() {
        const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
        COptional<bool> on(enabled);
        COptional<qint64> age(maxAge);
        const bool ok = transfer->optMeta(m_SpaceID, getSpaceURL(), getSpaceServerFlags(),
                                          CKLPv3SpaceMeta::ReadConfirmations, on, age,
                                          ALoginAccount::current()->getRegUserName());
        printDebugResult(transfer->m_Result);
        return ok;
    };
    if (setting.type() != CKLPv3SpaceSetting::ReadConfirmation)
        return putSetting(CKLPv3SpaceMeta::PutMeta);
    if (!isReadConfirmationEnabled() && enabled)
        return putOptions() && putSetting(CKLPv3SpaceMeta::AddMeta);
    return putSetting(CKLPv3SpaceMeta::PutMeta) && putOptions();
}

bool CSpace::writeSettingEvent(const CKLPv3SpaceSetting& setting, CDBLogType::LogType activity, quint32 number,
                               bool enabled, qint64 maxAge, quint32 mode, const QDateTime& start,
                               quint32 retentionType, quint32 period, bool autoTrash, bool deleteGuard)
{
    // The caller holds lock type 3 in a transaction; d still holds the old
    // values.
    CEvent::EventType eventType = CEvent::ET_SetWebAccess;
    switch (setting.type()) {
    case CKLPv3SpaceSetting::WebAccess:
        eventType = CEvent::ET_SetWebAccess;
        break;
    case CKLPv3SpaceSetting::ReadConfirmation:
        eventType = CEvent::ET_SetReadConfirmation;
        break;
    case CKLPv3SpaceSetting::DataRetention:
        eventType = CEvent::ET_SetDataRetention;
        break;
    case CKLPv3SpaceSetting::AutomaticTrashCleanup:
        eventType = CEvent::ET_SetAutomaticTrashCleanup;
        break;
    case CKLPv3SpaceSetting::DefaultJoinMode:
        eventType = CEvent::ET_SetDefaultJoinMode;
        break;
    case CKLPv3SpaceSetting::NoSetting:
        return false;
    }
    CEvent out(eventType);
    out.m_Header.initHeader(m_SpaceID);
    if (CGlobalIDGenerator* generator = CGlobalIDGenerator::instance())
        out.m_Header.setEventGroupGlobalID(generator->createGlobalID());
    CMember member;
    if (!getLocalMember(member))
        return failed("ok", __FILE__, __LINE__);
    const QDateTime when = setting.timeStamp().isValid() ? setting.timeStamp() : CDBAPI::nowDateTime();
    CDBLog entry = activityEntry(m_SpaceID, member, activity, when, CDBLogFlags::LF_None);
    switch (setting.type()) {
    case CKLPv3SpaceSetting::WebAccess:
        entry.addMeta(CDBLogMetaType::LMT_WebAccess, quint64(getWebAccess()));
        entry.addMeta(CDBLogMetaType::LMT_NewWebAccess, number);
        out.m_SetWebAccessEvent.setWebAccess(number);
        break;
    case CKLPv3SpaceSetting::ReadConfirmation:
        if (enabled) {
            entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationMaxAge, quint64(d->m_ReadConfirmationMaxAge));
            entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationNewMaxAge, quint64(maxAge));
            entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationMode, quint64(d->m_ReadConfirmationMode));
            entry.addMeta(CDBLogMetaType::LMT_ReadConfirmationNewMode, mode);
            out.m_SetReadConfirmationEvent.setMaxAge(maxAge);
            out.m_SetReadConfirmationEvent.setMode(mode);
            out.m_SetReadConfirmationEvent.setStartTime(start);
        }
        out.m_SetReadConfirmationEvent.setDisabled(!enabled);
        break;
    case CKLPv3SpaceSetting::DataRetention:
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionType, quint64(d->m_DataRetentionType));
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionPeriod, d->m_DataRetentionPeriod);
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionNewPeriod, period);
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionAutoTrash,
                      d->m_SpaceFlags.testFlag(SF_RetentionAutoTrash) ? 1 : 0);
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionNewAutoTrash, autoTrash ? 1 : 0);
        entry.addMeta(CDBLogMetaType::LMT_DataRetentionDeleteGuard, deleteGuard ? 1 : 0);
        out.m_SetDataRetentionEvent.setDataRetentionType(retentionType);
        out.m_SetDataRetentionEvent.setDataRetentionPeriod(period);
        out.m_SetDataRetentionEvent.setDataRetentionAutoTrash(autoTrash);
        out.m_SetDataRetentionEvent.setDataRetentionDeleteGuard(deleteGuard);
        break;
    case CKLPv3SpaceSetting::AutomaticTrashCleanup: {
        const qint32 old = d->m_TrashExpiry;
        entry.addMeta(CDBLogMetaType::LMT_AutomaticTrashCleanupInterval, quint64(old < 0 ? -qint64(old) : old));
        entry.addMeta(CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, number);
        out.m_SetAutomaticTrashCleanupEvent.setTrashExpiry(number);
        break;
    }
    case CKLPv3SpaceSetting::DefaultJoinMode:
        entry.addMeta(CDBLogMetaType::LMT_DefaultJoinMode,
                      d->m_DefaultJoinMode == JM_None ? 0 : quint64(d->m_DefaultJoinMode));
        entry.addMeta(CDBLogMetaType::LMT_NewDefaultJoinMode, number);
        out.m_SetDefaultJoinModeEvent.setDefaultJoinMode(number);
        break;
    case CKLPv3SpaceSetting::NoSetting:
        return false;
    }
    if (!entry.insert())
        return failed("ok", __FILE__, __LINE__);
    out.m_Header.setLogID(entry.getID());
    CSpaceManager* manager = CSpaceManager::instance();
    if (!manager || !manager->insertEventOut(this, out)) {
        KL_CRITICAL << "Failed to insert an event?" << m_SpaceID;
        return false;
    }
    return true;
}

bool CSpace::checkAndUpdateSettings()
{
    const Phase phase = getPhase();
    bool phaseAllows = false;
    switch (phase) {
    case P_INIT_JOIN:
    case P_INIT_RECOVER:
    case P_RECOVER_DELINFS:
    case P_RECOVER_BACKUPFS:
    case P_USER_LEFT_ARCHIVE:
    case P_USER_LEFT_ARCHIVE_DELINFS:
    case P_USER_LEFT_DELETE:
    case P_USER_LEFT_DELETE_DELINFS:
    case P_ARCHIVED:
    case P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS:
    case P_PIT_RECOVERED:
    case P_CLEANUP_BLOBS:
        phaseAllows = true;
        break;
    default:
        phaseAllows = SYNC_PHASE(phase) && hasStatisticsRetrievedFromServer();
        break;
    }
    if (!phaseAllows || !isZODa3Compatible() || !atLeastVersion(getServerVersion(), 3, 6, 2)) {
        if (hasStatisticsRetrievedFromServer())
            setSettingsRetrievedFromServer(true);
        return true;
    }
    const quint32 status = getSpaceStatus(SST_All);
    if (status & (0x4 | 0x400))
        return true;

    // The URL carries the Space's access password: it stays out of the log.
    const CTransferUrl url = getSpaceURL();
    QUrl shown = url.getUrl();
    shown.setPassword(QString());
    KL_TRACE << "Space" << m_SpaceID << "reads its settings from" << shown.toString(QUrl::RemovePassword);

    const quint64 restoreID = phase == P_ARCHIVED ? 0 : getRestoreID();
    QList<CKLPv3SpaceSetting> settings;
    ATransfer result;
    int found = 0;
    const bool requested = readServerSettings(KLID(KLID::eSpace, m_SpaceID), url, getSpaceServerFlags(), restoreID,
                                              getSpaceKeyBytes(), settings, result, &found);
    if (!requested) {
        if (phase == P_ARCHIVED) {
            KL_CRITICAL << result;
            if (result.getHostServerErrorCode() != ATransfer::eHostServerErrorSpaceDisabled)
                return false;
            if (result.getHostServerStatus().isPresent()) {
                const QBitArray before = getTaskRunnability(QBitArray(CTask::NTasks, true));
                bool changed = false;
                bool fetchStatistics = false;
                setSpaceStatus(false, result.getHostServerStatus().value(), SST_Log, E_OFFLINE_LOG, changed,
                               fetchStatistics);
                const QBitArray after = getTaskRunnability(QBitArray(CTask::NTasks, true));
                toggleTasksByRunnability(before, after, true);
                if (fetchStatistics) {
                    if (CSpaceManager* manager = CSpaceManager::instance())
                        manager->scheduleStatisticsPollerAsap();
                }
                if (changed)
                    emit doSpaceModified(m_SpaceID);
            }
            setSettingsRetrievedFromServer(true);
            return true;
        }
        settings.clear();
        found = 0;
    }
    if (found == 0) {
        setSettingsRetrievedFromServer(true);
        return requested;
    }
    bool allApplied = true;
    for (const CKLPv3SpaceSetting& setting : qAsConst(settings)) {
        // A setting of a member without the rights is refused for good:
        // reading it again would not change that.
        QString refusal;
        if (!setSpaceSetting(setting, false, COptional<quint64>(), &refusal) && refusal.isEmpty())
            allApplied = false;
    }
    return requested && allApplied;
}

bool CSpace::readServerSettings(const KLID& id, const CTransferUrl& url, CDBHostFlag::Flags hostFlags,
                                quint64 restoreID, const CKeyAES& key, QList<CKLPv3SpaceSetting>& settings,
                                ATransfer& result, int* found)
{
    settings.clear();
    if (found)
        *found = 0;
    QList<ATransfer::CSpaceMetaData> entries;
    const std::unique_ptr<CHostTransfer> transfer = CHostTransfer::create();
    // A local Space goes through the overload a test's transfer can stand
    // in for; an invitation has no local Space the transfer could look up.
    const bool requested =
        id.kind() == KLID::eSpace
            ? transfer->getMeta(id.number(), url, QString(), hostFlags, restoreID, CKLPv3SpaceMeta::SpaceSettings,
                                entries, COptional<qint64>(), COptional<qint64>())
            : transfer->getMeta(id, url, QString(), hostFlags, restoreID, CKLPv3SpaceMeta::SpaceSettings, entries,
                                COptional<qint64>(), COptional<qint64>());
    result = transfer->m_Result;
    if (!requested)
        return false;
    if (found)
        *found = entries.size();
    for (const ATransfer::CSpaceMetaData& entry : qAsConst(entries)) {
        if (entry.mType != CKLPv3SpaceMeta::SpaceSettings)
            continue;
        CKLPv3SpaceSetting setting;
        if (!setting.fromEncryptedTransferData(entry, key, CTask::isApplicationRunning))
            continue;
        if (!CKLPv3SpaceSetting::isKnownSetting(setting.id()))
            continue;
        const CKLPv3SpaceSetting::Type type = setting.type();
        if (type == CKLPv3SpaceSetting::WebAccess || type == CKLPv3SpaceSetting::DataRetention ||
            type == CKLPv3SpaceSetting::DefaultJoinMode)
            settings.append(setting);
    }
    return true;
}

bool CSpace::hostKeepsSettings(const CDBHost& host)
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account ? account->getRegUserName() : QString();
    if (userName.isEmpty() || host.getEncryptedUrl().isEmpty() ||
        host.getUrl(userName).getType() != CTransferUrl::eKL2)
        return false;
    return atLeastVersion({{host.getServerVersionMajor(), host.getServerVersionMinor(), host.getServerVersionPatch()}},
                          3, 6, 2);
}

// ---- What the statistics tell about the meta item types -------------------------------------------------

bool CSpace::isZODa3ReadConfirmationEnabled() const
{
    KL_SPACE_LOCK(LK_Read);
    bool ok = false;
    const qint64 value = d->m_Statistics.get<QVariant>(CSpaceStatistics::ReadConfirmationEnabled, QVariant())
                             .toLongLong(&ok);
    return ok && value != 0;
}

qint64 CSpace::getZODa3ReadConfirmationMaxAge() const
{
    qint64 age = 0;
    {
        KL_SPACE_LOCK(LK_Read);
        age = d->m_Statistics.get<qint64>(CSpaceStatistics::ReadConfirmationMaxAge, 0);
    }
    return age > 0 ? age : getHostDefaultReadConfirmationMaxAge();
}

qint64 CSpace::getZODa3SoftLockMaxAge() const
{
    qint64 age = 0;
    {
        KL_SPACE_LOCK(LK_Read);
        age = d->m_Statistics.get<qint64>(CSpaceStatistics::SoftLockMaxAge, 0);
    }
    return age > 0 ? age : getHostDefaultSoftLockMaxAge();
}

void CSpace::markStatisticsRequested()
{
    KL_SPACE_LOCK(LK_Write);
    d->m_Statistics.setRequested(true);
}

bool CSpace::storeTrashTaskSynchronization(qint64 time, const QString& position)
{
    const CKL2Protocol::CKL2LogPos logPos(position);
    KL_SPACE_LOCK(LK_DatabaseWrite);
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    // The statistics object changes only with a successful commit.
    CSpaceStatistics statistics = d->m_Statistics;
    if (!statistics.set(CSpaceStatistics::LastTrashTaskTime, time, true, false) ||
        !statistics.set(CSpaceStatistics::LastTrashTaskLogPosition, QVariant(logPos.toString()), true, false))
        return false;
    if (!transaction.commit())
        return false;
    d->m_Statistics = statistics;
    return true;
}
