#include "models/CServerListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CServerModelDataFetcher.h"
#include "transfer/CTransferUrl.h"

#include <QStringList>

CServerListModel::CServerListModel(bool key, bool initOnInitializeDataModels,
                                   CAbstractListModel::SortSettingsID sortSettingsID, const QString& name,
                                   QObject* parent)
    : CDataListModel(name, mkRoles<CServerListModel>("Role", name),
                     CModelDataFetcherController::registerFetcher(new CServerModelDataFetcher()), AlphabeticalAsc,
                     sortSettingsID, QVariant(key), parent)
{
    qRegisterMetaType<CTransferUrl>("CTransferUrl");
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    check(connect(board, SIGNAL(doSpaceModified(quint32)), this, SLOT(refreshThrottled())));
    check(connect(board, SIGNAL(doDepotChanged()), this, SLOT(refreshThrottled())));
    // The servers come from the database with the Spaces, once the login is
    // through (after an automatic login, after the models started).
    check(connect(board, SIGNAL(doSpaceManagerInitialized()), this, SLOT(refreshThrottled())));
    check(connect(board, SIGNAL(hostInfoChanged()), this, SLOT(refreshThrottled())));
    if (initOnInitializeDataModels)
        check(connect(board, SIGNAL(initializeDataModels()), this, SLOT(init())));
    check(connect(board, SIGNAL(initializeDataModels()), this, SIGNAL(serverSettingsChanged())));
    check(connect(board, SIGNAL(settingChanged(int)), this, SIGNAL(serverSettingsChanged())));
    check(connect(board, SIGNAL(doRegistrationChanged()), this, SIGNAL(serverSettingsChanged())));
    check(connect(board, SIGNAL(doAddressUpdated(quint32)), this, SLOT(onAddressChanged(uint))));
}

CServerListModel::~CServerListModel() = default;

// ---- Kinds and permissions ------------------------------------------------------------------

CServerListModel::ServerType CServerListModel::getServerType(const CTransferUrl& url)
{
    switch (url.getType()) {
    case CTransferUrl::eKL1:
    case CTransferUrl::eKL2:
        return CloudServer;
    case CTransferUrl::eDAV:
        return WebDAVServer;
    case CTransferUrl::eKLP:
        return PersonalServer;
    default:
        return InvalidServerType;
    }
}

QUrl::FormattingOptions CServerListModel::getUrlFormattingOptions(ServerType type)
{
    if (type == CloudServer || type == PersonalServer)
        return QUrl::FormattingOptions(QUrl::RemovePath) | QUrl::RemoveUserInfo;
    return QUrl::FormattingOptions(QUrl::RemoveUserInfo);
}

QString CServerListModel::getServerDisplayTypeName(ServerType type)
{
    switch (type) {
    case CloudServer:
        return tr("Keldarine Cloud");
    case PersonalServer:
        return tr("Keldarine Personal Server");
    case WebDAVServer:
        return tr("WebDAV Server");
    default:
        return QString();
    }
}

static bool serverSettingIsOn(CSetting::ID id)
{
    CSettings* settings = CSettings::exists() && !CSettings::isDestroyed() ? CSettings::instance() : nullptr;
    return settings && settings->getSettingAsBool(id);
}

bool CServerListModel::isFullUserLoggedIn()
{
    if (!CUserManager::exists() || CUserManager::isDestroyed())
        return false;
    // Either view of the account counts: the address book's own entry and
    // the account record.
    return !CUserManager::instance()->iAmInboxUser() && !ALoginAccount::current()->iAmInboxUser();
}

bool CServerListModel::createWebDAVServerAllowed()
{
    return isFullUserLoggedIn() && serverSettingIsOn(CSetting::EnableWebdav);
}

bool CServerListModel::createPersonalServerAllowed()
{
    return isFullUserLoggedIn() && serverSettingIsOn(CSetting::EnableKlps);
}

bool CServerListModel::canImportServer()
{
    return isFullUserLoggedIn() && serverSettingIsOn(CSetting::EnableImportServer);
}

bool CServerListModel::isEnabled(ServerType type)
{
    switch (type) {
    case PersonalServer:
        return createPersonalServerAllowed();
    case WebDAVServer:
        return createWebDAVServerAllowed();
    case CloudServer:
        return serverSettingIsOn(CSetting::EnableEnterpriseServer) && isFullUserLoggedIn();
    default:
        return false;
    }
}

bool CServerListModel::mayInformOwner(const CTransferUrl& serverUrl, const QString& ownerName,
                                      const QString& selfName)
{
    return serverUrl.getType() == CTransferUrl::eKL2 && !ownerName.isEmpty() && ownerName != selfName;
}

CTransferUrl CServerListModel::withoutPassword(const CTransferUrl& url)
{
    CTransferUrl copy = url;
    copy.setPassword(QString());
    return copy;
}

// ---- Properties -------------------------------------------------------------------------------

void CServerListModel::setServerTestRunning(bool running)
{
    if (m_ServerTestRunning == running)
        return;
    m_ServerTestRunning = running;
    emit serverTestRunningChanged();
}

void CServerListModel::onAddressChanged(uint addressID)
{
    if (!CUserManager::exists() || CUserManager::isDestroyed())
        return;
    const QString self = ALoginAccount::current()->getRegUserName();
    if (self.isEmpty())
        return;
    const CUserAddress address = CUserManager::instance()->getAddress(self);
    if (!address.getUserRegName().isEmpty() && address.getID() == addressID)
        emit serverSettingsChanged();
}

// ---- Rows -------------------------------------------------------------------------------------

void CServerListModel::init()
{
    CDataListModel::init();
}

bool CServerListModel::takeDefaultServerValues(const CModelData& row)
{
    const ServerType type = ServerType(row.value(Type).toUInt());
    const bool webAccess = row.value(CanSetWebAccess).toBool();
    const bool joinMode = row.value(CanSetDefaultJoinMode).toBool();
    const bool retention = row.value(CanSetDataRetention).toBool();
    const bool server375 = row.value(IsServer375orLater).toBool();
    const bool changed = type != m_DefaultServerType || webAccess != m_CanSetWebAccessOnDefaultServer ||
                         joinMode != m_CanSetDefaultJoinModeOnDefaultServer ||
                         retention != m_CanSetDataRetentionOnDefaultServer ||
                         server375 != m_DefaultServerIsServer375orLater;
    m_DefaultServerType = type;
    m_CanSetWebAccessOnDefaultServer = webAccess;
    m_CanSetDefaultJoinModeOnDefaultServer = joinMode;
    m_CanSetDataRetentionOnDefaultServer = retention;
    m_DefaultServerIsServer375orLater = server375;
    return changed;
}

bool CServerListModel::onNewData(CFetchResult fetchResult)
{
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    const uint before = m_UsableServerCount;
    uint count = 0;
    const CModelData* defaultRow = nullptr;
    for (const CModelData& row : m_Data) {
        if (row.value(Enabled).toBool())
            ++count;
        if (row.value(Default).toBool())
            defaultRow = &row;
    }
    m_UsableServerCount = count;
    // The pages bind the default server's abilities to serverSettingsChanged;
    // a new default or a host that learnt a version must reach them.
    const bool defaultChanged = defaultRow && takeDefaultServerValues(*defaultRow);
    if (count != before)
        emit usableServerCountChanged(count);
    if (defaultChanged)
        emit serverSettingsChanged();
    return true;
}

int CServerListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return ServerName;
    case NumericalAsc:
    case NumericalDesc:
        return ServerID;
    default:
        return Invalid;
    }
}

bool CServerListModel::isNaturalStrCompareRole(int role) const
{
    switch (role) {
    case ServerName:
    case ServerDisplayTypeName:
    case OwnerName:
    case OwnerDisplayName:
    case ServerDisplayURL:
    case ServerPath:
    case UserName:
        return true;
    default:
        return false;
    }
}

bool CServerListModel::isNaturalStrCompareRole(const QString& roleKey) const
{
    static const QStringList s_Keys{QStringLiteral("ServerName"),       QStringLiteral("ServerDisplayTypeName"),
                                    QStringLiteral("OwnerName"),        QStringLiteral("OwnerDisplayName"),
                                    QStringLiteral("ServerDisplayURL"), QStringLiteral("ServerPath"),
                                    QStringLiteral("UserName")};
    return s_Keys.contains(roleKey);
}

void CServerListModel::dataSort(CModelDataList& data, int sortRole, Qt::SortOrder order) const
{
    CDataListModel::dataSort(data, sortRole, order);
    for (int i = 0; i < data.size(); ++i) {
        if (data.at(i).value(Default).toBool()) {
            if (i > 0)
                data.move(i, 0);
            break;
        }
    }
}

int CServerListModel::sortGroup(const CModelData& row) const
{
    return row.value(Default).toBool() ? 0 : 1;
}

QVariantMap CServerListModel::getServerDataByUrl(const QByteArray& serverGlobalID, const CTransferUrl& url) const
{
    const ServerType type = getServerType(url);
    CModelData row;
    row.insert(ServerID, 0);
    row.insert(ServerGlobalID, serverGlobalID);
    // The page shows the user and host; the password stays with the Space.
    row.insert(Password, QString());
    row.insert(UserName, url.getUserName());
    row.insert(ServerHost, url.getHost());
    row.insert(Type, int(type));
    row.insert(ServerDisplayTypeName, getServerDisplayTypeName(type));
    row.insert(ServerName, QString());
    switch (url.getType()) {
    case CTransferUrl::eDAV: {
        CTransferUrl shown = withoutPassword(url);
        const CTransferPath path = url.getPath();
        CTransferPath folder = path.parent();
        folder.setIsDir(false);
        shown.setPath(folder);
        row.insert(ServerDisplayURL, shown.toString(getUrlFormattingOptions(WebDAVServer)));
        row.insert(ServerPath, path.last());
        break;
    }
    case CTransferUrl::eKLP:
        row.insert(Port, url.getPort());
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return QVariantMap();
    }
    return getVariantByModelData(row);
}
