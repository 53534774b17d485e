// Host rows made from the servers and Spaces of an older database: one
// host per account and server address, with the statistics the Spaces
// kept and the host settings of their Space metadata.
#include "db/CDBAPI.h"

#include "core/CServer.h"
#include "db/CDBHost.h"
#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"

#include <QMap>

using CDBStatement::runPlain;


namespace {

using HostKey = QPair<unsigned int, QString>;

QString baseAddress(const CTransferUrl& url)
{
    return url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
}

// A host of the account at the base address that keeps only scheme, host
// and port.
void initHost(CDBHost& host, unsigned int registrationID, const QString& base, const QString& userName)
{
    host.setRegistrationID(registrationID);
    CTransferUrl url;
    url.setEncodedUrl(base.toUtf8());
    host.setUrl(url, userName);
}

} // namespace

bool CDBAPI::createHostsFromStatistics(const QHash<unsigned int, QPair<unsigned int, long long>>& statistics)
{
    QMap<HostKey, CDBHost> hosts;
    const CSettings* settings = CSettings::instance();
    const long long pollInterval = settings ? settings->getSettingAsInt(CSetting::PollInterval) : 60;

    CDBQuery servers = runPlain(QStringLiteral("SELECT s.RegistrationID, s.ServerURL, s.PublicKeyID, s.ServerFlags, "
                                               "r.UserRegName FROM tbl_server s, tbl_registration r WHERE "
                                               "s.RegistrationID = r.ID"));
    if (!servers.isActive())
        return false;
    while (servers.next()) {
        const unsigned int registrationID = servers.valueAsUInt(QStringLiteral("RegistrationID"), nullptr, true);
        const QString userName = servers.valueAsString(QStringLiteral("UserRegName"), nullptr, true);
        const QString base = baseAddress(CTransferUrl::fromLocalEncrypted(
            servers.valueAsByteArray(QStringLiteral("ServerURL"), nullptr, true), userName));
        CDBHost& host = hosts[qMakePair(registrationID, base)];
        if (host == CDBHost::s_Empty) {
            initHost(host, registrationID, base, userName);
            host.setHostName(servers.valueAsString(QStringLiteral("PublicKeyID"), nullptr, true));
            host.setPollFrequency(pollInterval * 1000);
        }
        const unsigned int flags = servers.valueAsUInt(QStringLiteral("ServerFlags"), nullptr, true);
        if (flags & CServer::UseHttpsForPublish)
            host.setFlag(CDBHostFlag::UseHttpsForPublish, true);
        if (flags & CServer::HttpsUsedByClients)
            host.setFlag(CDBHostFlag::HttpsUsedByClients, true);
        if (flags & CServer::PITSnapshots)
            host.setFlag(CDBHostFlag::PITSnapshots, true);
    }

    QHash<unsigned int, HostKey> spaces;
    CDBQuery spaceRows = runPlain(QStringLiteral("SELECT s.ID, s.URL, s.RegistrationID, r.UserRegName FROM tbl_space "
                                                 "s, tbl_registration r WHERE s.RegistrationID = r.ID AND s.URL IS NOT "
                                                 "NULL AND s.URL != '-' AND s.URL != x'2D'"));
    if (!spaceRows.isActive())
        return false;
    while (spaceRows.next()) {
        const unsigned int spaceID = spaceRows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        const QPair<unsigned int, long long> stats = statistics.value(spaceID, qMakePair(0u, 60000LL));
        const unsigned int registrationID = spaceRows.valueAsUInt(QStringLiteral("RegistrationID"), nullptr, true);
        const QString userName = spaceRows.valueAsString(QStringLiteral("UserRegName"), nullptr, true);
        const QString base = baseAddress(CTransferUrl::fromLocalEncrypted(
            spaceRows.valueAsByteArray(QStringLiteral("URL"), nullptr, true), userName));
        const HostKey key = qMakePair(registrationID, base);
        spaces.insert(spaceID, key);
        CDBHost& host = hosts[key];
        if (host == CDBHost::s_Empty)
            initHost(host, registrationID, base, userName);
        host.setPollFrequency(stats.second);
        if (stats.first & CDBHostFlag::UseHttpsForPublish)
            host.setFlag(CDBHostFlag::UseHttpsForPublish, true);
        if (stats.first & CDBHostFlag::HttpsUsedByClients)
            host.setFlag(CDBHostFlag::HttpsUsedByClients, true);
        if (stats.first & CDBHostFlag::PITSnapshots)
            host.setFlag(CDBHostFlag::PITSnapshots, true);
    }

    CDBQuery metas = runPlain(QStringLiteral("SELECT * FROM tbl_spacemeta WHERE SpaceMetaName IN "
                                             "('com.keldarine.host-use-https-publish', 'com.keldarine.host-use-https', "
                                             "'com.keldarine.host-snapshot-threshold', "
                                             "'com.keldarine.host-pit-snapshot-enabled')"));
    if (!metas.isActive())
        return false;
    while (metas.next()) {
        const unsigned int spaceID = metas.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true);
        if (!spaces.contains(spaceID))
            continue;
        CDBHost& host = hosts[spaces.value(spaceID)];
        bool isNumber = false;
        long long value = metas.valueAsString(QStringLiteral("SpaceMetaValue"), nullptr, true).toLongLong(&isNumber, 10);
        if (!isNumber)
            value = 0;
        const QString name = metas.valueAsString(QStringLiteral("SpaceMetaName"), nullptr, true);
        if (name == QLatin1String("com.keldarine.host-use-https-publish"))
            host.setFlag(CDBHostFlag::UseHttpsForPublish, value != 0);
        else if (name == QLatin1String("com.keldarine.host-use-https"))
            host.setFlag(CDBHostFlag::HttpsUsedByClients, value != 0);
        else if (name == QLatin1String("com.keldarine.host-snapshot-threshold"))
            host.setSnapshotThreshold(value);
        else if (name == QLatin1String("com.keldarine.host-pit-snapshot-enabled"))
            host.setFlag(CDBHostFlag::PITSnapshots, value != 0);
    }

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        if (!it.value().commitDB(CDBHost::CM_Auto))
            return false;
    }
    for (auto it = spaces.constBegin(); it != spaces.constEnd(); ++it) {
        if (!updateSpaceValueUInt(it.key(), QStringLiteral("HostID"),
                                  static_cast<unsigned long long>(hosts.value(it.value()).getID())))
            return false;
    }
    if (!CDBStatement::execPlain(QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceMetaName LIKE "
                                                "'com.keldarine.host-%' OR SpaceMetaName LIKE 'com.keldarine.davo-%' "
                                                "OR SpaceMetaName IN('com.keldarine.depot-status', "
                                                "'com.keldarine.space-file-system')")))
        return false;
    return guard.commit();
}
