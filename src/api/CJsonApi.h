// One request of the JSON API: the web GUI ("/web/"), the shell extension
// and the mount process ("/api/"), and the login paths at the root. The
// object reads the request, finds its entry in the request table, checks the
// entry's attributes, runs the handler as a chain of continuations and
// writes exactly one reply; it deletes itself once the response is done.
#pragma once

#include "api/CApiResponse.h"
#include "api/CJsonApiParameters.h"
#include "api/ShellExtUTIL.h"
#include "core/CSpacePathKey.h"
#include "RegServerCom/CInviteMember.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSetting.h"
#include "misc/cont/COptional.h"
#include "misc/cont/Cont.h"
#include "misc/CDateTimeHelper.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QFlags>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <functional>

class CDBInbox;
class CPhrase;
class CSpace;
class CSpaceUser;
class CUserAddress;

class CJsonApi : public CApiResponse, public CJsonApiParameters
{
    Q_OBJECT

public:
    enum ApiType {
        DefaultApi = 0,
        WebApi = 1,
    };
    Q_ENUM(ApiType)

    // A flag counts as set when all of its bits are: LocalOnly carries
    // LoginRequired and NotForWeb with it.
    enum FunctionAttribute {
        PostOnly = 0x01,
        LoginRequired = 0x02,
        NotForWeb = 0x04,
        InboxUserOnly = 0x08,
        LocalOnly = 0x16,
    };
    Q_DECLARE_FLAGS(FunctionAttributes, FunctionAttribute)
    Q_FLAG(FunctionAttributes)

    // One entry of the request table: its attributes and exactly one handler,
    // a JSON one or (for the profile picture) one that gives raw bytes. The
    // table is built once for all requests; each request builds only the
    // chain of the entry it names.
    using HandlerFactory = Cont<QVariant> (*)(CJsonApi*);
    using RawHandlerFactory = Cont<QByteArray> (*)(CJsonApi*);
    struct CApiFunc {
        CApiFunc() = default;
        CApiFunc(FunctionAttributes attributes, HandlerFactory func)
            : m_Attributes(attributes)
            , m_Func(func)
        {
        }
        CApiFunc(FunctionAttributes attributes, RawHandlerFactory rawFunc)
            : m_Attributes(attributes)
            , m_RawFunc(rawFunc)
        {
        }

        FunctionAttributes m_Attributes;
        HandlerFactory m_Func = nullptr;
        RawHandlerFactory m_RawFunc = nullptr;
    };
    using FunctionTable = QMap<QString, CApiFunc>;

    // The largest body a request may carry: the largest legitimate one is a
    // profile picture of 1 MiB.
    static constexpr qint64 c_MaxBodySize = 4 * 1024 * 1024;

    CJsonApi(CHttpServerRequest* request, CHttpServerResponse* response, const QString& apiRoot, CHttpApi* api,
             ApiType apiType, bool isPipeRequest);
    ~CJsonApi() override;

    ApiType apiType() const { return m_ApiType; }
    const QString& apiRoot() const { return m_ApiRoot; }
    const QByteArray& rawBody() const { return m_RawBody; }

    // ---- Look-ups of the handlers: each either goes on with what it found
    // or answers the request with its error.

    // The one check every id a request names passes: true for a Space that
    // another account keeps on this installation (its row is under another
    // registration). A record of such a Space (file, version, comment,
    // inbox, activity) answers as one that does not exist, for the requests
    // that read as for those that change; the Space's own look-ups go
    // through the Space manager, which holds only the logged-in account's.
    // A Space with no row left is nobody's: its records keep the answers the
    // handlers give for a Space that is gone.
    static bool isAnotherAccountsSpace(quint32 spaceId);
    // The same for a storage server's row: the manager loads any row it is
    // asked for, so the row's registration is what tells.
    static bool isAnotherAccountsServer(quint32 serverId);
    // The file or version of the id; empty for an unknown id and for one of
    // another account's Space.
    static CDBFile ownFile(unsigned int fileId);
    static CDBVersion ownVersion(unsigned int versionId);

    // "spaceId", "filePath" and "trashed"; the empty key for a Space id that
    // is 0 or does not fit a signed 32-bit number (invitation ids).
    CSpacePathKey getFileKeyParameter(bool native) const;
    // A key of a Space that exists, with a path.
    static bool checkFileKey(const CSpacePathKey& key);
    QVariant checkFileKey(const CSpacePathKey& key, const std::function<QVariant(CSpacePathKey)>& next);
    QVariant withFileKey(const std::function<QVariant(CSpacePathKey)>& next, bool native);
    Cont<CSpacePathKey> withFileKeyCont();
    QVariant getFileByID(unsigned int fileId, const std::function<QVariant(const CDBFile&)>& next);
    Cont<CDBFile> getFileByIDCont(COptional<unsigned int> fileId);
    QVariant getSpaceNoLockByID(unsigned int spaceId,
                                const std::function<QVariant(const QSharedPointer<CSpace>&)>& next);
    Cont<QSharedPointer<CSpace>> getSpaceNoLockByIDCont(unsigned int spaceId);

    // The Space object of a Space, or the invitation object for an id with
    // the invitation bit; the local details only outside the web GUI.
    QVariant spaceToVariant(unsigned int id);
    QVariant fileToVariant(const CDBFile& file) const;
    // fileToVariant of each, their recent versions looked up together.
    QVariantList filesToVariant(const QList<CDBFile>& files) const;

    // How long "getSpaces" with "sync" waits for the key repository before
    // it answers that the list is not available yet.
    static int s_RegRepoWaitLimitMs;

protected:
    // For answers that run one look-up outside the request table: the
    // request is read like any other, but no entry is looked up.
    enum class StartMode { RunTable, ReadOnly };
    CJsonApi(CHttpServerRequest* request, CHttpServerResponse* response, const QString& apiRoot, CHttpApi* api,
             ApiType apiType, bool isPipeRequest, StartMode mode);

    // ---- Handlers of Spaces
    QVariant getSpace_();
    QVariant getSpaceIds();
    QVariant getSpaceList();
    Cont<QVariant> getSpaces();
    QVariant getSpaceStatistics();

    // ---- Handlers of members
    // The members the local user may see: in the Space, with a visible
    // address-book entry, and the local user itself or seen under its
    // rights. Error 21 for an invitation id, 40 for no Space.
    Cont<QList<CSpaceUser*>> getSpaceUsers(unsigned int spaceId);
    Cont<QVariant> getSpaceMembers();
    Cont<QVariant> getSpaceMemberIds();
    QVariant getMember();
    QVariant kickMember();
    QVariant setMemberPermissionLevel();
    QVariant getSpacePermissionLevels();

    // ---- Handlers that create, join and delete Spaces, and of snapshots
public:
    // What a snapshot action of the API is about to do; every one passes
    // checkSnapshotAction first.
    enum SnapshotAction {
        SnapshotSettings = 0,
        SnapshotCreate = 1,
        SnapshotRestore = 2,
        SnapshotDelete = 3,
        SnapshotCommit = 4,
    };
    // Empty when the action is allowed on the Space, else the reason.
    QString checkSnapshotAction(const QSharedPointer<CSpace>& space, SnapshotAction action) const;
    // The longest a "joinSpace" with "sync" waits for the Space to settle
    // before it answers error 60.
    static int s_JoinSpaceWaitLimitMs;

protected:
    QVariant createSpace();
    Cont<QVariant> joinSpace();
    QVariant deleteSpace();
    QVariant setSpacePath();
    QVariant acceptInvitation(unsigned int invitationId, const QString& name, const CPath& path,
                              const CPath& backupPath, const COptional<bool>& fileSystemEnabled,
                              const COptional<bool>& mountInVirtualFS, const COptional<QString>& password);
    QVariant restoreSpace(unsigned int spaceId, const QString& name, const CPath& path, const CPath& backupPath,
                          const COptional<bool>& fileSystemEnabled, const COptional<bool>& mountInVirtualFS,
                          bool fullRestore, unsigned long long snapshotId);
    QVariant deleteSpaceOrRejectInv(unsigned int id, bool delInFs, bool delOnServer, bool delInDB);
    // The Space object once the Space no longer joins, recovers or restores.
    Cont<QVariant> waitForSettledSpace(unsigned int spaceId);
    QVariant getSnapshots();
    QVariant createSnapshot();
    QVariant commitCurrentSnapshot();
    QVariant deleteSnapshot();
    // ---- Overlays and file states of the shell extension
    QVariant getFileOverlay();
    QVariant getFolderContentState();
    QVariant getOverlayHoverText();

    // ---- The mounted file system's requests
    QVariant fuseFileSystemAction();
    QVariant fuseFileSystemLoad();
    QVariant fuseFileSystemStat();

    // ---- Handlers of invitations, user search and the address book
    // Every entry is checked (its own Space's rights included) before any
    // invitation is queued; each invitation goes to its own entry's Space
    // with its own text and password.
    Cont<QVariant> inviteMember();
    Cont<CInviteMember> findKnownUser(QVariantMap entry);
    Cont<CInviteMember> findUnknownUser(QVariantMap entry);
    bool inviteOneMember(unsigned int spaceId, const CInviteMember& invitee, const QString& text,
                         const QString& password);
    Cont<QVariant> findUser();
    QVariant getAddressbook();
    QVariant getAddressbookIds();
    QVariant getFullAddressbook();
    QVariant addAddressbook();

public:
    // The address object of an address-book entry or of a user found.
    static QVariantMap addressToVariant(const CUserAddress& address);
    // The one registered user name of an e-mail address; empty (phrase
    // set for several) otherwise.
    static QString findAltName(const QString& name, CPhrase& phrase);
    // Sessions without login that one address keeps at most.
    static constexpr int c_MaxAnonymousSessions = 16;

protected:
    // ---- Handlers of the login and the login information
    enum LoginType {
        PasswordLogin = 0,
        TempPasswordLogin = 1,
    };
    QVariant login();
    QVariant tempPasswordLogin();
    QVariant performExternalAuthentication();
    QVariant getLoginInformation();
    // "account" true: the account logs out of the program too (its
    // stored login is forgotten, every session ends) and the program
    // stops, as "quitApplication" with "logout" does, from the web GUI as
    // well.
    QVariant logout();
    QVariant loginImpl(LoginType type);
    QVariant getLoginInformationImpl(bool justLoggedIn);
    // status: the registration status (CRegServer::Status).
    QVariantMap loginInfoToVariant(int status, bool isLoginRequired);
    static bool isSuperPinActive(bool askServer);
    // Error 51 while the request's address is locked out after failed
    // logins; an invalid value to go on.
    QVariant refuseLockedOutLogin();
    // A failed server login counts against the request's address, a good
    // one clears its count.
    void countLoginOutcome(bool succeeded);
    // After a login that changed the account: every session ends.
    void endPreviousAccountsSessions(const QString& previousUser);
    // The session cookie's "none" session for a client that has none, at
    // most c_MaxAnonymousSessions per address.
    void ensureLoginSession();
    // The "api" session of a password login or external authentication.
    bool openAuthenticatedSession();
    // ---- Handlers of files and folders
    QVariant getFile();
    QVariant getFiles();
    QVariant getFolderContent();
    // Built away from the serving thread, one build per folder at a time
    // that every request meanwhile shares.
    Cont<QVariant> getFullFolderContent();
    // Error 43 "File not found" when nothing is at the key.
    QVariant getFolderInfo();
    // The visible files at and below the folder with an unconfirmed version
    // or an upload held back, as file states with their folder.
    QVariant getFilesWithUnconfirmedVersionsOrDelayedUploads();
    // The changing requests answer once their event group was processed;
    // error 1 when the synchroniser could not apply it, 60 when it did not
    // finish in time. Paths from the request are refused (21) when a
    // component is empty, ".", ".." or holds NUL, or when the local path
    // would leave the Space root or pass through a link.
    Cont<QVariant> createFolder();
    Cont<QVariant> moveFile();
    Cont<QVariant> moveFileImpl(const CDBFile& file);
    Cont<QVariant> setTrashed();
    // Error 40 when the file's Space is gone.
    Cont<QVariant> deleteFileFromTrash();
    // "result" false when the Space keeps no soft locks (no v3 protocol).
    Cont<QVariant> lockFile();
    Cont<QVariant> unlockFile();
    Cont<QVariant> setFileLockImpl(bool lock);
    // "importFile" must be a plain file directly in the import folder.
    Cont<QVariant> importLocalFile();

    // ---- Handlers of versions
    Cont<CDBVersion> getVersionByVersionId();
    QVariant getVersions();
    Cont<QVariant> getVersion();
    // Error 40 when the version's Space is gone.
    Cont<QVariant> deleteVersion();
    Cont<QVariant> setCurrentVersion();
    Cont<QVariant> resolveVersionConflict();
    Cont<QVariant> setCurrentVersionImpl(bool resolveConflict);

    // ---- Handlers of publishing and of upload inboxes
    // Both answer once their event group was processed; "publicUrl" is
    // empty when an existing publication only changed its expiry date or
    // password.
    Cont<QVariant> publishFile();
    Cont<QVariant> publishFileImpl(const CDBFile& file);
    Cont<QVariant> unpublishFile();
    // The optional settings of "createInbox" and "updateInbox"; an absent
    // one is left as it is.
    struct SInboxSettings
    {
        COptional<QDateTime> m_Expiry;
        COptional<QString> m_Password;
        COptional<QString> m_Description;
        COptional<unsigned int> m_MaxFileCount;
        COptional<CDateTimeHelper::DateInterval> m_Interval;
        COptional<long long> m_MaxFileSize;
        COptional<long long> m_MaxSize;
    };
    // Empty when the request's settings are valid, else the error text.
    QString readInboxSettings(SInboxSettings& settings) const;
    Cont<QVariant> createInbox();
    Cont<QVariant> updateInbox();
    Cont<QVariant> deleteInbox();
    QVariant getInbox();
    // The requests of the inbox upload page. The login takes its password
    // from a POST body only and stops checking after a run of failures from
    // one address; a session keeps at most c_MaxInboxComments comments.
    QVariant getInboxInfo();
    QVariant loginToInbox();
    QVariant setInboxComment();

public:
    // The inbox object; the public form leaves out "id", "path",
    // "hasPassword" and "space".
    static QVariantMap inboxToVariant(const CDBInbox& inbox, bool publicForm);
    static constexpr int c_MaxInboxLoginFailures = 10;
    static constexpr qint64 c_InboxLoginWindowMs = 10 * 60 * 1000;
    static constexpr int c_MaxInboxComments = 100;
    // The clock of the inbox login's failure count (milliseconds, steady);
    // empty for the real one. For tests.
    static std::function<qint64()> s_InboxLoginClock;
    static void resetInboxLoginFailures();

    // ---- File search
public:
    // The Flags values a flag filter name of "findFiles" stands for (without
    // its "!"); ok false and nothing for an unknown name.
    static QSet<unsigned int> stringToFileFlagInts(const QString& name, bool& ok);

protected:
    // ---- Handlers of comments, activities and read confirmations
    QVariant getComments();
    QVariant getSpaceComments();
    Cont<QVariant> addComment();
    Cont<QVariant> addSpaceComment();
    // Version id 0 comments on the Space itself. The rights come first,
    // then the text; the answer waits for the comment's event group.
    Cont<QVariant> addComment(unsigned int spaceId, unsigned int versionId);
    Cont<QVariant> removeComment();
    // Error 40 for a Space that does not exist.
    QVariant setLastViewTime();
    QVariantMap commentToVariant(const CDBQuery& query) const;
    QVariantMap commentToVariant(const QString& text, unsigned int commentId, unsigned int spaceId,
                                 unsigned int creatorDeviceId, unsigned int deleterId, const QDateTime& created) const;
    // The search and filters of a request go to the feed with the request
    // and the desktop list's own ones are given back afterwards, both under
    // one holding of the feed's lock: no client sees another's filters.
    QVariant getActivities();
    QVariant getActivityDetails();
    QVariant getActivityMetas();
    static bool sortActivitesByTime(const QVariant& a, const QVariant& b);
    // Error 40 for a Space that does not exist.
    QVariant getReadConfirmations();
    QVariantMap readConfirmationToVariant(const CDBQuery& query, const QSharedPointer<CSpace>& space) const;
    // Everything is checked (the version, then its Space) before the open
    // time is written.
    QVariant sendReadConfirmation();
    // ---- Application settings, about, backup and support
public:
    // The settings "getSettings" lists and "setSetting" may change, for
    // this request's API type.
    QList<CSetting::ID> getEditableSettings() const;
    // The setting object: key, label, help, type, value, and the choices
    // of an enum or the flags of a bitmask.
    QVariantMap settingToVariant(CSetting::ID id) const;

protected:
    QVariant getSettings();
    // Settings holding secrets are refused like unknown keys.
    QVariant getSetting();
    QVariant setSetting();
    QVariant setFeatureChoice();
    QVariant unsetFeatureChoice();
    QVariant about();
    QVariant createBackup();
    QVariant quitApplication();
    // The answer goes out, then the program stops (s_QuitProgram).
    static void quitSoon();

public:
    // Stops the program; empty for the real stop. For tests.
    static std::function<void()> s_QuitProgram;

protected:
    Cont<QVariant> sendSupportRequest();

    // ---- Space settings, sync, retention and trash
public:
    static QVariant webAccessToVariant(int webAccess);

protected:
    QVariant getSpaceSettings();
    QVariant setSpaceSetting();
    QVariant setSpaceSyncEnabled();
    // The event-based requests answer error 1 when the synchroniser
    // refused their group.
    Cont<QVariant> setRetentionStartTime();
    Cont<QVariant> setAutoDelete();
    Cont<QVariant> emptyTrash();
    // Every parameter, the sort keys included, is checked before anything
    // is listed: error 21 for two exclusive filters, an unknown filter or an
    // unknown sort key.
    QVariant findFiles();

    // ---- Context menu of the shell extension
public:
    // The entries of the file manager's context menu; the number is the
    // item's "id" on the wire. A fixed type: any id a client sends is a
    // value of it, checked before use.
    enum ContextMenuAction : int {
        CMA_CreateSpace = 0,
        CMA_ConvertToSpace = 1,
        CMA_InviteMember = 2,
        CMA_ShowInfo = 3,
        CMA_ShowSpaceInfo = 4,
        CMA_ShowFileVersions = 5,
        CMA_ShowFileActivities = 6,
        CMA_ShowComments = 7,
        CMA_Publish = 8,
        CMA_UnpublishCurrentVersion = 9,
        CMA_UnpublishAllVersions = 10,
        CMA_CopyUrl = 11,
        CMA_SendUrlViaEmail = 12,
        CMA_ShowActivities = 13,
        CMA_ShowSpaceActivities = 14,
        CMA_ShowInvitations = 15,
        CMA_ShowTrash = 16,
        CMA_CommitLocalChanges = 17,
        CMA_LockFile = 18,
        CMA_DownloadCurrentVersion = 19,
        CMA_RemoveLocally = 20,
        CMA_UnlockFile = 21,
        CMA_CreateInbox = 22,
        CMA_UpdateInbox = 23,
        CMA_CopyInboxUrl = 24,
        CMA_SendInboxUrlViaEmail = 25,
        CMA_ConfirmRead = 26,
        CMA_Last = CMA_ConfirmRead,
    };
    // The actions for one local path, in menu order, before the mode hides
    // any; empty when a look-up or check fails.
    static QList<ContextMenuAction> contextMenuItemsByPath(const CPath& path, bool selected);
    static QList<ContextMenuAction> contextMenuItemsforFile(const QSharedPointer<CSpace>& space, const CDBFile& file);
    // "mailto:?subject=..&body=..", both parts percent-encoded whole.
    static QString contextMenuMailtoUrl(const QString& subject, const QString& url);

protected:
    QVariant contextMenuItems();
    // Runs the action on each path in turn; the first answer whose "result"
    // is not true ends the run and is the answer.
    Cont<QVariant> contextMenuAction();
    Cont<QVariant> contextMenuActionOnPaths(QStringList paths, ContextMenuAction action, QVariant reply);
    Cont<QVariant> contextMenuActionByPath(const CPath& path, ContextMenuAction action);
    QVariant contextMenuNewSpaceActionByPath(const CPath& path, ContextMenuAction action);
    QVariant contextMenuSpaceActionByPath(const CPath& path, ContextMenuAction action);
    // Publishing actions answer once their event group was processed: error
    // 1 when the synchroniser refused it.
    Cont<QVariant> contextFileMenuActionByPath(const CPath& path, ContextMenuAction action);
    QVariant contextMenuUrlAction(const QSharedPointer<CSpace>& space, const CDBFile& file, const CPath& path,
                                  ContextMenuAction action);

    // ---- Storage servers and the process id
public:
    // How long an added or changed server's test may run before it counts
    // as timed out.
    static int s_ServerTestLimitMs;

protected:
    // The server JSON, or error 20 "Unknown id=N".
    QVariant serverToVariant(unsigned int id);
    QVariant getServer_();
    QVariant getServers();
    QVariant getServerIds();
    QVariant getServerInfo();
    // An address is stored only once the server test passed on it; adding
    // and editing both refuse a kind of server the settings disable.
    Cont<QVariant> addServer();
    Cont<QVariant> editServer();
    QVariant deleteServer();
    Cont<CTransferUrl> createAndTestTransferURL(const QString& url, const QString& type, const QString& username,
                                                const QString& password, const QString& path);
    // Empty, or the error text for a "DAVO" or "WebDAV" server while its
    // kind is disabled.
    QString checkServerKind(const QString& type) const;

    // ---- The program's HTTP proxy
    // The setters answer a logged-in caller, or a loopback one while nobody
    // is logged in on this device; "getProxySettings" never gives the
    // stored password, and "setProxySettings" without one keeps it.
    QVariant getProxySettings();
    QVariant setProxySettings();
    QVariant setProxyCredentials();
    QVariant cancelProxyAuthentication();
    // Error 50 for a caller that may not change the proxy; an invalid value
    // to go on.
    QVariant refuseProxyChange();
    // ---- Local copies and desktop actions
    // Frees (false) or fetches again (true) the local copies of a file, or
    // of a folder's entries, kept available offline.
    QVariant removeLocallyFile();
    QVariant restoreLocallyFile();
    QVariant setLocalCopiesKept(bool offline);
    // Open a file of the Space with the desktop's application (counting as
    // reading it) and show a path of the Space in the file manager; both
    // only for paths that stay inside the Space's root folder.
    QVariant openLocalFile();
    QVariant showInFileSystem();

    // ---- Account, profile and recovery
public:
    // The largest profile picture, and the body limit of the request that
    // names it; every other request keeps c_MaxBodySize.
    static constexpr qint64 c_MaxProfilePictureSize = 1024 * 1024;
    static qint64 maxBodySizeOf(const QString& name);

protected:
    QVariant requestResetPassword();
    QVariant requestActivationEmail();
    QVariant setAccountEmail();
    // Only the fields given change.
    QVariant setProfileInfo();
    // PNG, JPEG or SVG by the bytes' own type, POST or PUT.
    QVariant setProfilePicture();
    QVariant clearProfilePicture();
    // The picture bytes, sent with nosniff and a sandboxing policy (an SVG
    // as a download); errors as JSON, not cached.
    Cont<QByteArray> getProfilePicture();
    // Both need a session opened with the password, not Basic alone.
    QVariant exportRecoveryData();
    QVariant setLocalEncryptionEnabled();
    QVariant importSpaceKeys();

    // ---- App registration
    // Each needs a login; failed password or shadow-key checks count against
    // the remote address like failed logins.
    QVariant registerApp();
    QVariant verifyAppRegisteration();
    QVariant deregisterApp();
    // "deviceid", "shadowkey" and "username" ("?" when absent) of an app
    // device; an invalid value to go on, else the error (or the lock-out).
    QVariant readAppDevice(quint64& deviceId, QString& shadowKey, QString& username);

signals:
    void menuAction(quint32, quint32, const QString&);
    void fileEntryChanged(CDBFile fileEntry);
    void fuseStarted();

private:
    static const FunctionTable& functionTable();
    static FunctionTable makeFunctionTable();
    void execute(const FunctionTable& table);
    // Keeps the body: a JSON document when it looks like one, else a query.
    void readBody();
    Cont<Unit> executeFunction(const FunctionTable& table);
    Cont<Unit> checkFunction(FunctionAttributes attributes);
    Cont<Unit> unknownFunction();
    // A page of another site: a foreign Origin, or the browser saying so.
    bool isCrossSiteRequest() const;

    QByteArray m_RawBody;
    QString m_ApiRoot;
    QString m_ExternalLoginUrl;
    ApiType m_ApiType;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CJsonApi::FunctionAttributes)

// The chain of a handler member: nothing is called until the chain runs, and
// each run calls the handler once.
template <typename T, typename C>
Cont<T> wrap(C* api, T (C::*handler)())
{
    return pure<Cont>(true) >> [api, handler]() { return pure<Cont>((api->*handler)()); };
}

template <typename T, typename C>
Cont<T> wrap(C* api, Cont<T> (C::*handler)())
{
    return pure<Cont>(true) >> [api, handler]() { return (api->*handler)(); };
}

// A Space whose transfer is off, or that its user left or archived; no Space
// is not inactive.
bool INACTIVE_SPACE(CSpace* space);

// ---- Overlays, file states and the mounted file system's stat objects

// {"name", "path", "spaceId", "fileId", "isDir", "overlay"} of the entry as
// the item cache holds it now; empty for an empty or invalid record.
QVariantMap getFileOverlayFromFile(CDBFile file);
// The overlay of a whole Space: 3 in error, else 2 or 7 by its
// offline-available flag; 0 for no Space (or none loaded yet).
KLOverlay getSpaceOverlay(quint32 spaceId);
// The offline-available file's current version is being downloaded now.
bool isDownloading(CDBFile file);
// {"name", "isDir", "fileId", "hasConflict", "isTrashed", "synced"}, and for
// files "isPublished", "isLockedByMe", "isLockedByOther"; empty when the
// record is invalid or its Space is missing or not active.
QVariantMap fileToFileStateVariantM(const CDBFile& file);
QVariant fileToFileStateVariant(const CDBFile& file);
// The same with "path", the entry's folder in native form.
QVariant fileToFileStatePathVariant(const CDBFile& file);
// The stat object of the mounted file system; empty when the record is
// invalid or its Space is missing or not active.
QVariantMap fileToFileSysytemStatVariantM(const CDBFile& file);
QVariant fileToFileSysytemStatVariant(const CDBFile& file);
// POSIX permission bits of Qt's permission flags (the "user" flags count as
// the owner's); no file-type bits.
unsigned int permissionsToMode(QFlags<QFileDevice::Permission> permissions);
