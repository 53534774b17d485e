// The storage servers behind the server pages: one row per server record of
// the Space manager (a cloud host server, a personal host server or a
// WebDAV server), the permissions that decide which kinds the user may add,
// import or export, the default server's abilities for the Space-creation
// page, and the server actions (CServerListModelActions.cpp).
//
// Two instances live as long as the window: the key false lists every server
// of a known kind ("_serverModel"), the key true only those of the kinds the
// settings switch on ("_filteredServerModel"). Rows come from
// CServerModelDataFetcher on FETCH; main thread otherwise.
//
// Passwords never reach a row: the Password role stays empty and the URLs
// carry no password, so the pages never hold a WebDAV or personal-server
// password; a change of access with an empty password keeps the stored one.
#pragma once

#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

class CTransferUrl;

class CServerListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(bool serverTestRunning READ serverTestRunning NOTIFY serverTestRunningChanged)
    Q_PROPERTY(uint usableServerCount READ usableServerCount NOTIFY usableServerCountChanged)
    Q_PROPERTY(bool canCreateWebDAVServer READ createWebDAVServerAllowed NOTIFY serverSettingsChanged)
    Q_PROPERTY(bool canCreatePersonalServer READ createPersonalServerAllowed NOTIFY serverSettingsChanged)
    Q_PROPERTY(bool canImportServer READ canImportServer NOTIFY serverSettingsChanged)
    Q_PROPERTY(bool canExportServer READ canExportServer NOTIFY serverSettingsChanged)
    Q_PROPERTY(ServerType defaultServerType READ defaultServerType NOTIFY serverSettingsChanged)
    Q_PROPERTY(bool canSetWebAccessOnDefaultServer READ canSetWebAccessOnDefaultServer NOTIFY serverSettingsChanged)
    Q_PROPERTY(bool canSetDefaultJoinModeOnDefaultServer READ canSetDefaultJoinModeOnDefaultServer NOTIFY
                   serverSettingsChanged)
    Q_PROPERTY(bool canSetDataRetentionOnDefaultServer READ canSetDataRetentionOnDefaultServer NOTIFY
                   serverSettingsChanged)
    Q_PROPERTY(bool defaultServerIsServer375orLater READ defaultServerIsServer375orLater NOTIFY
                   serverSettingsChanged)

public:
    enum ServerType
    {
        InvalidServerType = 0,
        CloudServer = 1,
        PersonalServer = 2,
        WebDAVServer = 3
    };
    Q_ENUM(ServerType)

    // Every role of a row, from the framework's ID role on; the fetcher
    // fills them all.
    enum Role
    {
        ServerID = 5,
        ServerGlobalID = 6,
        ServerName = 7,
        ServerDisplayTypeName = 8,
        OwnerName = 9,
        OwnerDisplayName = 10,
        CreationTime = 11,
        CreationDisplayTime = 12,
        ServerURL = 13,
        ServerDisplayURL = 14,
        ServerPath = 15,
        ServerHost = 16,
        UserName = 17,
        Password = 18,
        Port = 19,
        Type = 20,
        Default = 21,
        Enabled = 22,
        DepotLimit = 23,
        DepotUsed = 24,
        ShowDepotInfo = 25,
        CanInformOwner = 27,
        CanSetWebAccess = 28,
        CanSetDefaultJoinMode = 29,
        CanSetDataRetention = 30,
        IsServer375orLater = 31,
        IsCompanyServer = 32,
        IsMyCloudServer = 33,
        IsRegServerDepot = 34,
        IsDefaultDepot = 35,
        IsGroupDepot = 36,
        IsAccountDepot = 37,
        UseHttpsForPublish = 38,
        RepositoryID = 39,
        ContractNumber = 40,
        PublicKeyID = 41,
        LogPageSize = 42
    };
    Q_ENUM(Role)

    CServerListModel(bool key, bool initOnInitializeDataModels, CAbstractListModel::SortSettingsID sortSettingsID,
                     const QString& name, QObject* parent = nullptr);
    ~CServerListModel() override;

    // ---- Kinds and permissions (any thread; no state) ----
    static ServerType getServerType(const CTransferUrl& url);
    static QUrl::FormattingOptions getUrlFormattingOptions(ServerType type);
    Q_INVOKABLE static QString getServerDisplayTypeName(ServerType type);
    Q_INVOKABLE static bool isEnabled(ServerType type);
    static bool createWebDAVServerAllowed();
    static bool createPersonalServerAllowed();
    static bool canImportServer();
    static bool canExportServer() { return true; }
    // The logged-in user is known (the user manager exists) and is no
    // inbox user.
    static bool isFullUserLoggedIn();
    // The rule of the CanInformOwner role: a kl2 server someone else owns.
    static bool mayInformOwner(const CTransferUrl& serverUrl, const QString& ownerName, const QString& selfName);
    // The URL without its password, for rows, logs and the pages.
    static CTransferUrl withoutPassword(const CTransferUrl& url);

    // ---- Properties ----
    bool serverTestRunning() const { return m_ServerTestRunning; }
    void setServerTestRunning(bool running);
    uint usableServerCount() const { return m_UsableServerCount; }
    ServerType defaultServerType() const { return m_DefaultServerType; }
    bool canSetWebAccessOnDefaultServer() const { return m_CanSetWebAccessOnDefaultServer; }
    bool canSetDefaultJoinModeOnDefaultServer() const { return m_CanSetDefaultJoinModeOnDefaultServer; }
    bool canSetDataRetentionOnDefaultServer() const { return m_CanSetDataRetentionOnDefaultServer; }
    bool defaultServerIsServer375orLater() const { return m_DefaultServerIsServer375orLater; }

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleKey) const override;

    // A row for the server of a Space that the list lacks; no password.
    Q_INVOKABLE QVariantMap getServerDataByUrl(const QByteArray& serverGlobalID, const CTransferUrl& url) const;

    // ---- Server actions (CServerListModelActions.cpp) ----
    Q_INVOKABLE void deleteServer(CModelData item);
    Q_INVOKABLE bool setDefaultServer(CModelData item);
    Q_INVOKABLE void createOrUpdateWebDAVServer(QVariant var, QString userName, QString password, QString url,
                                                QString startDir);
    Q_INVOKABLE void createOrUpdatePersonalServer(QVariant var, QString password, QString host, uint port);
    // The access file a person picks in the open dialog; empty on Cancel.
    // Main thread.
    Q_INVOKABLE QString chooseAccessFile();
    Q_INVOKABLE void importServer(QString fileName);
    Q_INVOKABLE void exportServer(uint id, QString filePathAndName, bool asCompanyDepot);
    Q_INVOKABLE void informDepotOwner(CModelData item);
    // Tests the URL and then creates (var a name), or changes the server of
    // that ID (var an integer) or global ID (var a byte string). Refused
    // while another test runs.
    void createOrUpdateServer(QVariant var, const CTransferUrl& url);
    // Queues the e-mail that asks a storage owner for more space; false
    // (after an "Error" alert) when it could not be queued. Any thread.
    static bool informCloudDepotOwner(const QString& owner, bool forSpace, const QString& idText,
                                      const QString& host, uint localSpaceID);

signals:
    void serverCreatedOrUpdated();
    void serverTestRunningChanged();
    void usableServerCountChanged(uint count);
    void serverSettingsChanged();

public slots:
    void init() override;
    bool onNewData(CFetchResult fetchResult) override;
    void dataSort(CModelDataList& data, int sortRole, Qt::SortOrder order) const override;
    void onDeleteServerConfirmation(CAlertResponse response);

protected slots:
    void onAddressChanged(uint addressID);

protected:
    using CDataListModel::onNewData;
    // The default server's row before all others, as dataSort puts it.
    int sortGroup(const CModelData& row) const override;

private:
    // Takes the five default-server members from a row; true when any
    // changed.
    bool takeDefaultServerValues(const CModelData& row);

    bool m_ServerTestRunning = false;
    uint m_UsableServerCount = 0;
    ServerType m_DefaultServerType = InvalidServerType;
    bool m_CanSetWebAccessOnDefaultServer = false;
    bool m_CanSetDefaultJoinModeOnDefaultServer = false;
    bool m_CanSetDataRetentionOnDefaultServer = false;
    bool m_DefaultServerIsServer375orLater = false;
};
