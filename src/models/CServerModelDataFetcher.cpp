#include "models/CServerModelDataFetcher.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceStatistics.h"
#include "db/CDBHost.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "models/CServerListModel.h"
#include "transfer/CTransferUrl.h"

#include <QElapsedTimer>

namespace {

using ServerRow = CServerListModel;

// The host's version as recorded, compared with major.minor.patch.
bool hostVersionAtLeast(const CDBHost& host, int major, int minor, int patch)
{
    const int hostMajor = host.getServerVersionMajor();
    const int hostMinor = host.getServerVersionMinor();
    if (hostMajor != major)
        return hostMajor > major;
    if (hostMinor != minor)
        return hostMinor > minor;
    return host.getServerVersionPatch() >= patch;
}

QString depotBytesText(const CSpaceStatistics& statistics, CSpaceStatistics::Type type)
{
    return CStringHelper::bytesToTextRepresentation(qint64(statistics.get<quint64>(type, 0)), 0, 'f', 1,
                                                    QLatin1Char(' '));
}

} // namespace

CServerModelDataFetcher::CServerModelDataFetcher(QObject* parent) : CModelDataFetcher(Single, parent) {}

CFetchResult CServerModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    QElapsedTimer timer;
    timer.start();
    CFetchResult result(static_cast<const CFetchInfo&>(fetchRequest));
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch)
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
    const QVariant key = fetchRequest.key();
    const bool enabledKindsOnly = key.isValid() && key.canConvert<bool>() && key.toBool();
    const CModelDataList rows = fetchRows(enabledKindsOnly);
    result.setFullFetchResult(rows);
    KL_LOG << "server rows:" << rows.size() << "in" << timer.elapsed() << "ms";
    return result;
}

CModelDataList CServerModelDataFetcher::fetchRows(bool enabledKindsOnly)
{
    CModelDataList rows;
    if (!CSpaceManager::exists() || CSpaceManager::isDestroyed())
        return rows;
    CSpaceManager* spaces = CSpaceManager::instance();
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    // The Space manager's filter leaves personal servers in; the switch for
    // them is applied here.
    const bool personalServersOn = settings && settings->getSettingAsBool(CSetting::EnableKlps);
    const QString defaultServer = spaces->getDefaultServer();
    const QString self = ALoginAccount::current()->getRegUserName();

    CServerIterator servers = spaces->getServerIterator(enabledKindsOnly);
    QSharedPointer<CServer> locked;
    while (servers.next(locked)) {
        CModelData row;
        QByteArray globalID;
        CTransferUrl url;
        {
            const CServerUnlocker server(locked);
            locked.clear();
            url = server->getServerURL();
            const ServerRow::ServerType kind = ServerRow::getServerType(url);
            if (kind == ServerRow::InvalidServerType ||
                (enabledKindsOnly && url.getType() == CTransferUrl::eKLP && !personalServersOn))
                continue;
            globalID = server->getServerGlobalID();
            const CServer::Flags flags = server->getServerFlags();
            const QString ownerName = server->getOwnerName();

            CTransferUrl shown = ServerRow::withoutPassword(url);
            QString pathText = url.getPath().toString();
            if (kind == ServerRow::WebDAVServer) {
                CTransferPath folder = url.getPath().parent();
                folder.setIsDir(false);
                shown.setPath(folder);
                pathText = url.getPath().last();
            } else if (kind == ServerRow::CloudServer && server->getSpaceServerFlags().testFlag(CDBHostFlag::HttpsUsedByClients)) {
                shown.setScheme(QStringLiteral("kl2s"));
            }
            const bool kl2 = url.getType() == CTransferUrl::eKL2;
            const CDBHost host =
                spaces->getHostInfo(url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Unencoded));
            const bool atLeast362 = kl2 && hostVersionAtLeast(host, 3, 6, 2);

            row.insert(ServerRow::ServerID, server->getServerID());
            row.insert(ServerRow::ServerGlobalID, globalID);
            row.insert(ServerRow::ServerName, server->getServerName());
            row.insert(ServerRow::ServerDisplayTypeName, ServerRow::getServerDisplayTypeName(kind));
            row.insert(ServerRow::OwnerName, ownerName);
            row.insert(ServerRow::OwnerDisplayName, server->getOwnerDisplayName());
            row.insert(ServerRow::CreationTime, server->getCreationTime());
            row.insert(ServerRow::CreationDisplayTime,
                       CDateTimeHelper::dateTimeToGuiString(server->getCreationTime().toTimeSpec(Qt::LocalTime)));
            // The pages edit user, host and port; the password stays in the
            // server record.
            row.insert(ServerRow::ServerURL, QVariant::fromValue(ServerRow::withoutPassword(url)));
            row.insert(ServerRow::ServerDisplayURL, shown.toString(ServerRow::getUrlFormattingOptions(kind)));
            row.insert(ServerRow::ServerPath, pathText);
            row.insert(ServerRow::ServerHost, url.getHost());
            row.insert(ServerRow::UserName, url.getUserName());
            row.insert(ServerRow::Password, QString());
            row.insert(ServerRow::Port, url.getPort());
            row.insert(ServerRow::Type, int(kind));
            row.insert(ServerRow::Default, !defaultServer.isEmpty() && server->getServerName() == defaultServer);
            row.insert(ServerRow::Enabled, ServerRow::isEnabled(kind));
            row.insert(ServerRow::IsCompanyServer, flags.testFlag(CServer::IsCompanyServer));
            row.insert(ServerRow::IsMyCloudServer, server->isMyCloudServer());
            row.insert(ServerRow::IsRegServerDepot, server->isRegServerDepot());
            row.insert(ServerRow::IsDefaultDepot, flags.testFlag(CServer::IsDefaultDepot));
            row.insert(ServerRow::IsGroupDepot, flags.testFlag(CServer::IsGroupDepot));
            row.insert(ServerRow::IsAccountDepot, flags.testFlag(CServer::IsAccountDepot));
            row.insert(ServerRow::UseHttpsForPublish, flags.testFlag(CServer::UseHttpsForPublish));
            row.insert(ServerRow::RepositoryID, server->getRepositoryID());
            row.insert(ServerRow::ContractNumber, server->getContractNumber());
            row.insert(ServerRow::PublicKeyID, server->getPublicKeyID());
            row.insert(ServerRow::LogPageSize, server->getLogPageSize());
            row.insert(ServerRow::CanInformOwner, ServerRow::mayInformOwner(url, ownerName, self));
            row.insert(ServerRow::CanSetWebAccess, atLeast362);
            row.insert(ServerRow::CanSetDefaultJoinMode, atLeast362);
            row.insert(ServerRow::CanSetDataRetention, atLeast362);
            row.insert(ServerRow::IsServer375orLater, kl2 && hostVersionAtLeast(host, 3, 7, 5));
        }
        // No server stays locked while its Spaces are searched.
        const CSpaceStatistics statistics = spaces->getStatisticsForServer(globalID, false);
        row.insert(ServerRow::DepotLimit, depotBytesText(statistics, CSpaceStatistics::DepotDiskLimit));
        row.insert(ServerRow::DepotUsed, depotBytesText(statistics, CSpaceStatistics::DepotDiskUsed));
        row.insert(ServerRow::ShowDepotInfo,
                   (url.getType() == CTransferUrl::eKL2 || url.getType() == CTransferUrl::eKLP) &&
                       statistics.hasDepotVolumeInfos());
        rows.append(row);
    }
    return rows;
}
