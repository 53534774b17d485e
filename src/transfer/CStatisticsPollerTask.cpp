#include "transfer/CStatisticsPollerTask.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "core/AUserManager.h"
#include "core/CSpaceUser.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QDomElement>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace {

QMutex s_RequestMutex;
CStatisticsPollerTask::StatisticsRequest s_Request;

const QString kMetaTypes = QStringLiteral("1,2,3,1000");

qint64 pollNowMs()
{
    return qint64(CDBAPI::now());
}

// The text of the first child element with the tag; empty when none.
QString elementText(const QDomElement& parent, const QString& tag, bool* found = nullptr)
{
    const QDomElement child = parent.firstChildElement(tag);
    if (found)
        *found = !child.isNull();
    return child.isNull() ? QString() : child.text();
}

// A positive number, or 0 when absent, 0 or no number.
qint64 positiveNumber(const QDomElement& parent, const QString& tag)
{
    bool ok = false;
    const qint64 value = elementText(parent, tag).toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

qint64 numberOrZero(const QDomElement& parent, const QString& tag)
{
    bool ok = false;
    const qint64 value = elementText(parent, tag).toLongLong(&ok);
    return ok ? value : 0;
}

// The meta entry's statistic types: max id, max age, enabled.
struct CMetaTypes
{
    const char* val;
    CSpaceStatistics::Type maxId;
    CSpaceStatistics::Type maxAge;
    CSpaceStatistics::Type enabled;
};
const CMetaTypes kMetaTypeTable[] = {
    {"1", CSpaceStatistics::SoftLockMaxId, CSpaceStatistics::SoftLockMaxAge, CSpaceStatistics::SoftLockEnabled},
    {"2", CSpaceStatistics::SettingsMaxId, CSpaceStatistics::SettingsMaxAge, CSpaceStatistics::SettingsEnabled},
    {"3", CSpaceStatistics::TaskSynchronizationMaxId, CSpaceStatistics::TaskSynchronizationMaxAge,
     CSpaceStatistics::TaskSynchronizationEnabled},
    {"1000", CSpaceStatistics::ReadConfirmationMaxId, CSpaceStatistics::ReadConfirmationMaxAge,
     CSpaceStatistics::ReadConfirmationEnabled},
};

CSpaceStatistics::CStatisticValues readSpaceValues(const QDomElement& space)
{
    using S = CSpaceStatistics;
    CSpaceStatistics::CStatisticValues values;
    const struct
    {
        const char* tag;
        S::Type type;
        QMetaType::Type metaType;
        bool skipEmpty;
    } fields[] = {
        {"straf", S::SpaceTraffic, QMetaType::ULongLong, true},
        {"sdisc", S::SpaceDisk, QMetaType::ULongLong, true},
        {"dtrafl", S::DepotTrafficLimit, QMetaType::ULongLong, true},
        {"dtrafu", S::DepotTrafficUsed, QMetaType::ULongLong, true},
        {"ddiscl", S::DepotDiskLimit, QMetaType::ULongLong, true},
        {"ddiscu", S::DepotDiskUsed, QMetaType::ULongLong, true},
        {"snid", S::PitLastSnapshotId, QMetaType::LongLong, true},
        {"snfreq", S::PitSnapshotFrequency, QMetaType::LongLong, true},
        {"snmage", S::PitSnapshotMaxAge, QMetaType::LongLong, true},
        {"clupphase", S::BlobCleanupPhase, QMetaType::UInt, false},
        {"cluptime", S::BlobCleanupStartTime, QMetaType::LongLong, false},
        {"cluplogp", S::BlobCleanupLogPosition, QMetaType::QString, true},
        {"clupslogp", S::BlobCleanupSnapshotLogPosition, QMetaType::QString, true},
        {"chid", S::LastServerChangeId, QMetaType::LongLong, true},
    };
    for (const auto& field : fields)
        values.setFromString(field.type, elementText(space, QLatin1String(field.tag)), field.metaType, field.skipEmpty);

    const QStringList wanted = kMetaTypes.split(QLatin1Char(','));
    const QDomElement meta = space.firstChildElement(QStringLiteral("meta"));
    for (QDomElement entry = meta.firstChildElement(); !entry.isNull(); entry = entry.nextSiblingElement()) {
        const QString val = elementText(entry, QStringLiteral("val"));
        if (!wanted.contains(val))
            continue;
        for (const CMetaTypes& types : kMetaTypeTable) {
            if (val != QLatin1String(types.val))
                continue;
            values.setFromString(types.maxId, elementText(entry, QStringLiteral("mid")), QMetaType::LongLong, true);
            values.setFromString(types.maxAge, elementText(entry, QStringLiteral("mage")), QMetaType::LongLong, true);
            values.setFromString(types.enabled, elementText(entry, QStringLiteral("mq")), QMetaType::UInt, true);
        }
    }
    return values;
}

quint64 valueAsU64(const CSpaceStatistics::CStatisticValues& values, CSpaceStatistics::Type type)
{
    const QVariant value = values.value(type);
    return value.isNull() ? 0 : value.toULongLong();
}

QString encodedStatisticsServer(const CTransferUrl& url)
{
    return url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

QString accountKey()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account ? account->getRegUserName() : QString();
}

// The member of the Space with this registration user name.
bool userIDByName(CSpaceManager* manager, quint32 spaceID, const QString& userName, quint32& userID)
{
    userID = 0;
    const QSharedPointer<CSpace> space = manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__);
    if (!space)
        return false;
    const CSpaceUser* user = space->getUserByUserName(userName);
    if (!user)
        return false;
    userID = user->getUserID();
    return userID != 0;
}

QString statisticsBoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

int boolStringToInt(const QString& text)
{
    if (text == QLatin1String("true"))
        return 1;
    if (text == QLatin1String("false"))
        return 0;
    return -1;
}

void CStatisticsPollerTask::setStatisticsRequest(StatisticsRequest request)
{
    QMutexLocker locker(&s_RequestMutex);
    s_Request = std::move(request);
}

CStatisticsPollerTask::CStatisticsPollerTask()
    : CTask(CTask::T_StatisticsPoller, QStringLiteral("CStatisticsPollerTask"), QString(), -1)
{
    const bool connect_result = connect(this, &CStatisticsPollerTask::hostInfoChanged, CSwitchBoard::instance(),
                                        &CSwitchBoard::hostInfoChanged, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CStatisticsPollerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (CRegistrationCallsService::current()->getRegistrationStatus() != 5)
        return false;
    if (!CTask::isRunnable(checkExpiry, inPerform))
        return false;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    if (!account || account->isUserDisabled() || account->isDeviceWipedOut())
        return false;
    CNetworkState* state = CKernel::sNetworkState();
    return state && state->getSyncState() == CNetworkState::SS_On;
}

qint64 CStatisticsPollerTask::statisticsInterval(const CDBHost& host)
{
    const qint64 z = qint64(host.getPollFrequency()) * qint64(host.getStatisticFactor());
    return qMax(z, kMinInterval);
}

bool CStatisticsPollerTask::isHostDue(const CDBHost& host, int spaceCount, bool kl2, qint64 now, bool webportalAgent)
{
    const qint64 last = host.getLastStatisticsPoll();
    const qint64 elapsed = std::llabs(now - last);
    const bool failed = host.getStatisticsPollerFlag();
    if (spaceCount > 0)
        return last == 0 || elapsed >= statisticsInterval(host) || (failed && elapsed >= kMinInterval);
    if (!kl2)
        return false;
    return last == 0 || elapsed >= kOneDay || (failed && webportalAgent && elapsed >= kOneHour);
}

qint64 CStatisticsPollerTask::pauseUntilDue(const CDBHost& host, qint64 now)
{
    const qint64 pause = std::llabs(statisticsInterval(host) + host.getLastStatisticsPoll() - now);
    return qMax(pause, kMinPause);
}

void CStatisticsPollerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (!manager)
        return;

    QHash<QString, ExtendedHostInfo> hosts;
    const QHash<QString, CDBHost> infos = manager->getHostInfos();
    const QString key = accountKey();
    for (auto it = infos.constBegin(); it != infos.constEnd(); ++it) {
        const CTransferUrl::TLogicalProtocolType type = it.value().getUrl(key).getType();
        if (type == CTransferUrl::eKL2 || type == CTransferUrl::eKLP)
            hosts.insert(it.key(), ExtendedHostInfo{it.value(), {}});
    }

    // Every Space whose phase wants statistics, not only the active ones: a
    // Space being joined waits for its first statistics before it loads
    // anything, so leaving it out would leave it joining for ever.
    CSpaceIterator spaces = manager->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (spaces.debug_next(space, CSpace::LK_None, __FILE__, __LINE__)) {
        if (!isRunnable(false, true))
            break;
        if (!space->shouldFetchSpaceStatistics())
            continue;
        const quint32 spaceID = space->getSpaceID();
        const bool asap = space->isStatisticsRequestedAsap();
        if (!asap && !space->statsOlderThan(20))
            continue;
        const CTransferUrl spaceUrl = space->getSpaceURL();
        const quint64 remoteID = space->getRemoteSpaceID();
        if (spaceUrl.getType() == CTransferUrl::eDAV || remoteID == 0)
            continue;
        ExtendedHostInfo& ext = hosts[space->getEncodedServerString()];
        if (!ext.m_Host.isValid(false)) {
            klPrintAssert("false", __FILE__, __LINE__);
            const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
            ext.m_Host.setRegistrationID(account ? account->getRegistrationID() : 0);
            ext.m_Host.setUrl(CTransferUrl::getServerUrlFromSpaceUrl(spaceUrl), key);
            ext.m_Host.setFlags(space->getSpaceServerFlags());
        }
        ext.m_Spaces.insert(remoteID, spaceID);
        if (asap || space->getStatsSetTime() == 0)
            ext.m_Host.setLastStatisticsPoll(0);
    }

    qint64 next = 0;
    if (!pollHosts(hosts, next))
        return;
    if (next == 0)
        next = kMinInterval;
    KL_TRACE << "next scheduled run in:" << next << "msecs";
    schedule(quint64(next));
}

bool CStatisticsPollerTask::pollHosts(QHash<QString, ExtendedHostInfo>& hosts, qint64& next)
{
    CSpaceManager* manager = CKernel::sSpaceManager();
    StatisticsRequest request;
    {
        QMutexLocker locker(&s_RequestMutex);
        request = s_Request;
    }
    CSettings* settings = CSettings::instance();
    const bool webportalAgent = settings && settings->isWebportalAgent();
    const QString key = accountKey();

    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        if (!isRunnable(false, true))
            return false;
        ExtendedHostInfo& ext = it.value();
        CDBHost& host = ext.m_Host;
        if (!host.isValid(false)) {
            klPrintAssert("false", __FILE__, __LINE__);
            continue;
        }
        const CTransferUrl url = host.getUrl(key);
        const bool kl2 = url.getType() == CTransferUrl::eKL2;
        const qint64 now = pollNowMs();
        const qint64 z = statisticsInterval(host);
        const int n = ext.m_Spaces.size();
        const QList<quint32> localIDs = ext.m_Spaces.values();

        if (kl2 && host.getServerVersionMajor() == 0 && host.getServerVersionMinor() == 0
            && host.getServerVersionPatch() == 0) {
            bool changed = false;
            if (manager->updateServerVersionNumber(host, changed) && changed) {
                if (!manager->setHostInfo(it.key(), localIDs, host, changed, true))
                    klPrintAssert("ok", __FILE__, __LINE__);
            }
        }

        if (!isHostDue(host, n, kl2, now, webportalAgent)) {
            if (n > 0) {
                const qint64 pause = pauseUntilDue(host, now);
                if (next == 0 || pause < next)
                    next = pause;
                KL_TRACE << "pause:" << next << url.toLogString();
            }
            continue;
        }
        if (!request)
            continue;

        // Ascending, so that one set of Spaces makes one request text.
        QList<quint64> remoteIDs = ext.m_Spaces.keys();
        std::sort(remoteIDs.begin(), remoteIDs.end());
        QStringList ids;
        for (quint64 remoteID : remoteIDs)
            ids << QString::number(remoteID);
        KL_TRACE << "polling:" << url.toLogString() << "(" << ids.join(QLatin1Char(',')) << ")"
                 << host.getLastStatisticsPoll() << std::llabs(now - host.getLastStatisticsPoll())
                 << statisticsBoolText(host.getStatisticsPollerFlag());
        QString name = host.getHostName();
        CXMLReader reader;
        ATransfer result;
        bool verifiedTls = false;
        int code = request(url, name, host.getFlags(), ids.join(QLatin1Char(',')), kMetaTypes, reader, result,
                           verifiedTls);
        host.setHostName(name);
        host.setLastStatisticsPoll(pollNowMs());
        if (code == 0)
            code = evaluateStatistics(reader, ext.m_Spaces, host, result, verifiedTls);
        if (code == 0) {
            KL_TRACE << "statistics processed for:" << name << url.toLogString() << ids;
            if (n > 0) {
                next = next == 0 ? z : qMin(next, z);
                KL_TRACE << "pause:" << next << url.toLogString();
            }
            continue;
        }

        host.setStatisticsPollerFlag(true);
        bool changed = false;
        if (!manager->setHostInfo(it.key(), localIDs, host, changed, true))
            klPrintAssert("ok", __FILE__, __LINE__);
        if (!result.hasError()) {
            const int networkError = code == kUnusableReply ? QNetworkReply::UnknownProxyError
                                                             : QNetworkReply::UnknownNetworkError;
            KL_CRITICAL << (code == kUnusableReply ? "No network err: setting UnknownProxyError"
                                                   : "No network err: setting UnknownNetworkError")
                        << code << name << url.toLogString();
            CHTTPImpl::CStatus status;
            status.m_Error = networkError;
            result = ATransfer::makeNetworkError(false, result.getJob(), status);
        }
        result.setZODa3(true);
        result.setHostServerStatus(COptional<ATransfer::HostServerStatus>());
        for (quint32 localID : localIDs) {
            const QSharedPointer<CSpace> space =
                manager->debug_getSpace(localID, CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
            if (!space)
                continue;
            // Held for the recording only; a hold left behind would keep the
            // database locked for every other thread.
            const CSpaceUnlocker unlock(space, space.data());
            bool restoreApplied = false;
            space->printDebugResult(result);
            space->setLastResult(result, restoreApplied, CSpace::SST_Log, CSpace::E_OFFLINE_STATISTICS);
        }
        if (n > 0) {
            next = kMinInterval;
            KL_TRACE << "pause:" << next << url.toLogString();
        }
    }
    return true;
}

int CStatisticsPollerTask::evaluateStatistics(CXMLReader& reader, const QHash<quint64, quint32>& spaces,
                                              CDBHost& host, ATransfer transfer, bool verifiedTls)
{
    return evaluateStatistics(reader, spaces, host, std::move(transfer), verifiedTls,
                              [this] { return isRunnable(false, true); });
}

int CStatisticsPollerTask::evaluateStatistics(CXMLReader& reader, const QHash<quint64, quint32>& spaces,
                                              CDBHost& host, ATransfer transfer, bool verifiedTls,
                                              const std::function<bool()>& goOn)
{
    const QMap<QString, QDomElement> root = reader.getRootElements();
    if (!root.contains(QStringLiteral("host")) || !root.contains(QStringLiteral("spacelist")))
        return kUnusableReply;
    const QDomElement hostElement = root.value(QStringLiteral("host"));
    const QDomElement spaceList = root.value(QStringLiteral("spacelist"));

    const int oldMajor = host.getServerVersionMajor();
    const int oldMinor = host.getServerVersionMinor();
    const int oldPatch = host.getServerVersionPatch();
    host.setServerVersion(elementText(hostElement, QStringLiteral("sver")));
    qint64 seconds = positiveNumber(hostElement, QStringLiteral("pfreq"));
    if (seconds == 0)
        seconds = positiveNumber(hostElement, QStringLiteral("interval"));
    if (seconds > 0)
        host.setPollFrequency(seconds * 1000);
    qint64 factor = positiveNumber(hostElement, QStringLiteral("sfact"));
    if (factor == 0)
        factor = positiveNumber(hostElement, QStringLiteral("statisticfactor"));
    if (factor > 0)
        host.setStatisticFactor(factor);
    host.setSnapshotThreshold(numberOrZero(hostElement, QStringLiteral("sshot")));
    host.setDefaultReadConfirmationMaxAge(numberOrZero(hostElement, QStringLiteral("rnmad")));
    host.setDefaultSoftLockMaxAge(numberOrZero(hostElement, QStringLiteral("slmag")));

    const auto flagText = [&hostElement](const char* tag) {
        return elementText(hostElement, QLatin1String(tag)) == QLatin1String("true");
    };
    CSettings* settings = CSettings::instance();
    const int forced =
        boolStringToInt(settings ? settings->getSettingAsString(CSetting::EnableHttpsHostserver) : QString());
    if (forced >= 0) {
        host.setFlag(CDBHostFlag::HttpsUsedByClients, forced == 1);
        host.setFlag(CDBHostFlag::UseHttpsForPublish, forced == 1);
    } else if (verifiedTls) {
        host.setFlag(CDBHostFlag::HttpsUsedByClients, flagText("scp"));
        host.setFlag(CDBHostFlag::UseHttpsForPublish, flagText("spub"));
    } else {
        // Whoever is on the path of an unprotected reply may ask for more
        // protection, never for less.
        if (flagText("scp"))
            host.setFlag(CDBHostFlag::HttpsUsedByClients, true);
        if (flagText("spub"))
            host.setFlag(CDBHostFlag::UseHttpsForPublish, true);
    }
    host.setFlag(CDBHostFlag::PITSnapshots, flagText("snq"));
    host.setFlag(CDBHostFlag::ProxyCaching, flagText("pcac"));
    host.setFlag(CDBHostFlag::PublicUrlPrefix, !hostElement.firstChildElement(QStringLiteral("pubpre")).isNull());

    host.setStatisticsPollerFlag(false);
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (!manager)
        return 0;
    bool changed = false;
    if (!manager->setHostInfo(encodedStatisticsServer(host.getUrl(accountKey())), spaces.values(), host, changed,
                              true)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return 0;
    }
    if (changed) {
        if (!spaceList.hasChildNodes())
            manager->schedulePhaseTaskAsap();
        emit hostInfoChanged();
    }
    const bool versionChanged = oldMajor != host.getServerVersionMajor()
                                || oldMinor != host.getServerVersionMinor()
                                || oldPatch != host.getServerVersionPatch();

    QSet<QByteArray> depots;
    const std::shared_ptr<AUserManager> users = CUserManagerService::current();
    for (QDomElement element = spaceList.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (!goOn())
            break;
        bool ok = false;
        const quint64 remoteID = elementText(element, QStringLiteral("sid")).toULongLong(&ok);
        const quint32 localID = ok ? spaces.value(remoteID, 0) : 0;
        const QSharedPointer<CSpace> space =
            localID ? manager->debug_getSpace(localID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (!space)
            continue;

        const CSpaceStatistics::CStatisticValues values = readSpaceValues(element);
        const QString creator = elementText(element, QStringLiteral("sowner"));
        const QString owner = elementText(element, QStringLiteral("downer"));
        const QString email = elementText(element, QStringLiteral("demail"));
        const QString regServer = elementText(element, QStringLiteral("dregserver"));
        const QString status = elementText(element, QStringLiteral("sstat"));
        const quint32 created = elementText(element, QStringLiteral("screated")).toUInt();

        space->setStatisticValues(values, versionChanged);

        // Creator and owner decide rights; only a reply whose origin is
        // verified may name them.
        if (verifiedTls && users) {
            quint32 userID = 0;
            if (!creator.isEmpty() && userIDByName(manager, localID, creator, userID))
                space->setSpaceCreatorInDB(userID);
            if (!owner.isEmpty()) {
                quint32 ownerID = 0;
                if (!userIDByName(manager, localID, owner, ownerID)) {
                    ownerID = 0;
                    quint32 address = users->getAddressBook(owner, email);
                    bool addressChanged = false;
                    if (address == 0
                        && !users->updateAddressBook(owner, regServer, email, QString(), CUserAddress::V_Invisible,
                                                     address, addressChanged))
                        KL_CRITICAL << "Cannot create local address book entry:" << localID << owner;
                    if (address != 0
                        && !space->addUser(address, owner, CSpaceUser::U_NOT_IN_SPACE,
                                           QDateTime::currentDateTimeUtc(), CRightMap::ERightFlags(), ownerID, false))
                        KL_CRITICAL << "Failed to add user:" << localID << owner;
                } else if (!email.isEmpty() || !regServer.isEmpty()) {
                    quint32 address = users->getAddressBook(owner, email);
                    const CUserAddress entry = users->getAddress(address);
                    if (entry.getPublicDataSecret().isEmpty()
                        && ((!email.isEmpty() && email != entry.getRegEmail())
                            || (!regServer.isEmpty() && regServer != entry.getRegServerName()))) {
                        bool addressChanged = false;
                        if (!users->updateAddressBook(owner, regServer, email, QString(),
                                                      CUserAddress::V_InvisibleIfNew, address, addressChanged))
                            KL_CRITICAL << "Update local address book entry failed:" << localID << owner;
                    }
                }
                if (ownerID != 0)
                    space->setSpaceOwnerInDB(ownerID, false);
            }
        }
        if (created != 0)
            space->setSpaceCreationTimeInDB(QDateTime::fromSecsSinceEpoch(created, Qt::UTC));

        transfer.setZODa3(space->useZODa3());
        transfer.setHostServerStatus(status.isEmpty() ? COptional<ATransfer::HostServerStatus>()
                                                      : COptional<ATransfer::HostServerStatus>(
                                                          ATransfer::HostServerStatus(status.toInt())));
        const QByteArray depot = space->getGlobalServerID();
        if (!depots.contains(depot)) {
            depots.insert(depot);
            const bool reached = valueAsU64(values, CSpaceStatistics::DepotDiskLimit)
                                 < valueAsU64(values, CSpaceStatistics::DepotDiskUsed);
            if (!manager->handleDepotLimitReached(depot, COptional<bool>(transfer.isZODa3()), reached))
                KL_CRITICAL << depot << statisticsBoolText(transfer.isZODa3()) << statisticsBoolText(reached);
        }
        bool restoreApplied = false;
        space->printDebugResult(transfer);
        space->setLastResult(transfer, restoreApplied, CSpace::SST_Log, CSpace::E_OFFLINE_STATISTICS);
    }
    return 0;
}
