// The registration client: the current account's registration data, made on
// the kernel thread at boot and reached through CKernel::sRegServer(). It
// answers the account seams of the lower subsystems (the super PIN's
// account, the thin login account, the network state's registration half)
// from its records.
//
// What lies here so far is what the transport and the records need; the
// commands, the login status and the background tasks come with the client.
#pragma once

#include "RegServerCom/CRegResult.h"
#include "RegServerCom/CRegServerMessage.h"
#include "RegServerCom/CRegistrationData.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "core/CRightMap.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <QSharedPointer>

#include <atomic>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

class CInvitation;
class CInvitationMessage;
class CSpace;
class CPhrase;
class CRegServerPollerTask;
class CRegRepository;
class CXMLReader;

class CRegServer : public CRegistrationData, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CRegServer)

public:
    using RestoreHook = std::function<void(const QString& regServerName)>;

    bool isRegistrationBooted() const override;
    bool loadRegDataFromQuery(CDBQuery& query, CPhrase& phrase) override;

    // Sets the key store's pass phrase and imports a key file dropped into
    // the home folder.
    static bool importDUDEKeyFromFile();
    // The host name of this computer, or "No Name".
    static QString getDeviceName();
    static void getLocalDeviceDetails(CSettings::DevCat& category, QString& deviceName, QString& platform);

    // A request found the server URL unusable: for the account's own server
    // a new server list is asked for.
    void restoreRegServerUrl(const QString& regServerName);
    // Watches the requests for a new URL (tests; the rebalancing task).
    static void setRestoreHook(RestoreHook hook);

    // ---- Invitations
    // The value as it stands, or its encryption as lower-case hexadecimal
    // text: under the account's shared secret (empty text without one) or
    // under the password when one is given.
    QString conditionalEncrypt(bool useSharedSecret, const QString& password, const QString& value) const;
    // The invitation elements of the Space, handed to the armoured framing;
    // false when there is no such Space.
    bool prepareInvitationMessages(unsigned spaceID, const QDateTime& inviteTime, const QString& password,
                                   const QString& comment, CRightMap::ERightFlags rights, bool useOriginalName,
                                   QString& document);
    // Wraps the invitation elements into the armoured invitation document.
    // The framing is armourInvitation's; a test may put a hook in its place.
    void createInvitationDocument(const QString& xml, QString& document);
    using InvitationDocumentHook = std::function<void(const QString& xml, QString& document)>;
    static void setInvitationDocumentHook(InvitationDocumentHook hook);

    // The network state asks this client whether registration has booted and
    // for the user name.
    void installNetworkStateServices();
    // The ping request to the account's ping URL, as the network state
    // sends it: -2000 when no answer came.
    int pingAccountServer();
    // The login's check that the registration server can be reached: pings
    // the account's ping URL now (the network state's remembered answer
    // would let an unreachable server pass). The name is the one being
    // logged in; the ping goes to the current account's server.
    bool checkConnectionToRegServer(const QString& name);

    // ---- Messages to other users (sent by the invitation sender, task 7)
    // Prepares the message (an invitation records its invitee), stores it
    // under the local crypter in tbl_regservermessage and, with scheduleNow,
    // schedules the sender at once. False (nothing stored) for a null
    // message or a failed write.
    bool addInvitationJob(QSharedPointer<CRegServerMessage> invJob, bool scheduleNow);
    void scheduleSendInvitationAsap();
    // One pass of the invitation sender over the queued rows of the account.
    // False when a row has to wait for the server (the pass stopped there).
    bool sendQueuedRegServerMessages();
    // The invitation of a queued row: the invitee recorded in the Space.
    bool prepareInvitation(CInvitationMessage* invitation);
    // Once the invitation went out: the invitation events are written.
    bool sendInvitation(CInvitationMessage* invitation);
    // The one Space hash that send, revoke and sendsf carry for a Space:
    // lower-case hex MD5 of its global ID.
    static QString spaceHash(const QByteArray& globalSpaceID);
    // The armour around invitation elements, and back: the elements inside
    // one "<invitation>" root; false for a text that is no armoured
    // invitation.
    static QString armourInvitation(const QString& xml);
    static bool unarmourInvitation(const QString& document, QString& xml);

    // ---- Notification mails (sent by the message sender, task 14)
    void scheduleSendMessageAsap();
    // One pass over the account's tbl_notificationmessage rows; false when
    // a row has to wait for the server. quotaExceeded is set on a quota
    // answer.
    bool sendQueuedNotifications(bool& quotaExceeded);

    // ---- Members
    // Tells one member that the Space was deleted on its server.
    bool sendSpaceDeleted(const QSharedPointer<CSpace>& space, const QString& userName, const QString& regServer);
    // Removes a member of a Space at the registration server and locally.
    bool sendKickUser(unsigned int spaceID, unsigned int userID, CSpaceUser::UStatus& status, QString& errorText,
                      bool force);
    // Re-stores tbl_regservermessage and tbl_invitation texts under the
    // current local crypter (the super PIN's hook; the flag is not needed:
    // the stored containers name their own key).
    static bool reencryptInvitations(bool encrypt = true);
    // Local-crypter form of a stored message text, and back.
    static QByteArray sealStoredText(const QString& text);
    static bool openStoredText(const QByteArray& stored, QString& text);

    // The background task of that type owned by the client (made on first
    // use), or null for a type the client does not own.
    CTask* registrationTask(CTask::Task type);

    // ---- Pending invitations the user acts on
    // Joins the Space of an invitation of type 100 through the Space
    // creator (empty name and paths and unset options: the defaults) and
    // drops the invitation without doInvitationDeleted. False with the
    // creator's error text and spaceID 0 on failure.
    bool acceptInvitation(QSharedPointer<CInvitation> invitation, const QString& name, const CPath& path,
                          const CPath& backupPath, const COptional<bool>& offlineAvailable,
                          const COptional<bool>& mountVirtual, unsigned int& spaceID, QString& errorText);
    // Queues the refusal to the inviter and drops the invitation without
    // doInvitationDeleted; false for an invitation that is not pending.
    bool rejectInvitation(unsigned int invitationID);
    // Drops a pending invitation and emits doInvitationDeleted.
    bool removeInvitation(unsigned int invitationID, bool flag);

    // The refusal of an invitation as a queued message to its inviter.
    class CRejectInvitationMessage : public CRegServerMessage
    {
    public:
        MessageType getMessageType() const override { return MT_RejectInvitation; }
        QString toStoredXml() const override;
        bool fromStoredXml(const QString& xml);

        QString m_UserName;
        QString m_RegServerName;
        QByteArray m_GlobalSpaceID;
    };

    // ---- Look-up of users to invite (task 8)
    // Queues a typed name or address and schedules the look-up task; its
    // answer is the switchboard's doInviteUserSearchDone.
    void addSearchValue(const QString& value);
    // The registered user names of an e-mail address, asked of the server
    // (blocking): 0 with the names (none, one or several), or the server's
    // failure with phrase set. A name that is no e-mail address gives code
    // back unchanged, without a request.
    static CRegResult::Code getUserList(CRegResult::Code code, const QString& name, CPhrase& phrase,
                                        QStringList* userNames);

    // ---- Profiles (task 2) and the server list (task 12)
    // The next run of the profile task also fetches changed profiles.
    void downloadSetUserInfoAsap();
    void scheduleSetUserInfoAsap();
    // One run of the profile task; false when it has to wait for the server.
    bool runProfileTask();
    // "setinfo" with the own profile (and a changed picture) when a field
    // changed here.
    bool uploadOwnProfile();
    // The profiles of the users that "getUserDataChangeList" names.
    bool downloadChangedProfiles();
    void scheduleRebalanceAsap();
    // "getBalanceServer", then "getRegServerList" into the server list.
    bool runRebalance();

    // ---- Registration status, once-off login and the account's gates
    enum Status : int {
        S_NotRegistered = 0,
        S_NotActivated = 1,
        // Password wrong or login expired.
        S_PasswordWrong = 2,
        S_UserDisabled = 3,
        S_DeviceWipedOut = 4,
        S_LoggedIn = 5,
        // The local installation is encrypted under the super PIN and locked.
        S_SuperPinLocked = 6,
        // A once-off login step is pending.
        S_OnceOffLogin = 7
    };
    Q_ENUM(Status)
    enum OnceOffLoginFlag : int {
        OOL_None = 0,
        // Passed to setOnceOffLogin only: the pending login was completed.
        OOL_Completed = 1,
        OOL_ProtectionSettings = 2,
        OOL_ProtectionSettingsOpened = 4,
        OOL_ScreenLocked = 8,
        OOL_RegRepo = 16,
        OOL_Backups = 32
    };
    Q_DECLARE_FLAGS(OnceOffLoginFlags, OnceOffLoginFlag)
    Q_FLAG(OnceOffLoginFlags)
    // The service's web pages (the redirector's "page" items).
    enum GotoUrl : int {
        GU_Login = 5,
        GU_Registration = 8,
        GU_LostPassword = 9,
        GU_ProviderInfo = 12,
        GU_Privacy = 14,
        GU_Recovery = 15,
        GU_Help = 16
    };
    Q_ENUM(GotoUrl)
    // What the user typed where a result code concerns a password.
    enum PasswordType : int { PT_Password = 0, PT_TemporaryPassword = 1, PT_SuperPin = 2 };
    Q_ENUM(PasswordType)

    Status getRegistrationStatus() const;
    // Whether the status is one of those given (-1: none).
    bool hasRegistrationStatus(int s1, int s2 = -1, int s3 = -1, int s4 = -1) const;
    // No registration, or a status other than logged in, user disabled and
    // device wiped out; withProfile adds "require-profile" with a profile
    // lacking the full name or the e-mail address.
    bool isLoginRequired(bool withProfile) const;
    OnceOffLoginFlags getOnceOffLogin() const;
    void setOnceOffLogin(OnceOffLoginFlags flags);
    void setBackupsToLoad(const QStringList& files);
    QStringList getBackupsToLoad() const;
    void setInBackground(bool inBackground);
    bool isInBackground() const;
    bool getPreLoginDone() const;
    bool getPingDone() const;
    // The values of the last poll reply.
    int getUpdateAvailable() const;
    bool getVersionExpired() const;

    // Runs CStartUp::loginStatusChanged() on the start-up object's thread and
    // returns once it has run there.
    void loginStatusChanged();
    // Lets the background tasks start and reports the login status.
    void startBackgroundTasks();
    // The steps of the start after login. setCurrentLogin also records the
    // account whose data the run opens (openedAccount); another account's
    // login is refused from then on.
    void setCurrentLogin();
    QString openedAccount() const;
    // As before the start opened any account's data (a test world starts
    // each case so).
    void closeOpenedAccount();
    void initRegServer();
    // At a start with the stored registration: an installation whose
    // identity was made on another machine or for another data folder (a
    // copied home) takes a new identity and, with a stored login, stops as a
    // removed device does (isInstallationCopied() tells it apart) until a
    // login makes it a device of its own. True when it stopped so.
    bool noticeCopiedInstallation();
    // Whether the stored identity was made on another machine or for
    // another data folder, asked before noticeCopiedInstallation() makes a
    // new one (also without a stored login): the start first takes the
    // copy's Spaces anew, so that a start that fails in between finds the
    // copy again.
    static bool isCopiedInstallation();
    // After this program moved its own data folder from movedFrom: the
    // identity made there is still this installation's, not a copy's, and
    // its place is now the new folder.
    static void keepInstallationPlace(const CPath& movedFrom);
    // Repeats the pre-login for the account's distributor; its result.
    bool updatePreLoginSettings();

    // ---- Checks and texts (the login dialog)
    static bool checkPassword(const QString& password, CPhrase& phrase, bool newPassword);
    static bool verifyPassword(const QString& repeat, const QString& password, CPhrase& phrase);
    static bool checkTemporaryPassword(const QString& text, CPhrase& phrase);
    // Whether a new user name keeps the characters that "reg-name-complexity"
    // allows; else the phrase says which rule it breaks. The server has the
    // last word; this spares the user a request that would be refused.
    static bool isRegNameAllowed(const QString& name, CPhrase& phrase);
    static CPhrase translateServerStatus(CRegResult::Code code, const QString& userName, PasswordType type);
    // Turns a result code into the phrase to show and updates the login
    // flags; returns the code.
    CRegResult::Code handleRegServerStatus(CRegResult::Code code, const QString& userName, CPhrase& phrase,
                                           bool save, PasswordType type);
    CRegResult::Code handleSuperPinError(int reason, CRegResult::Code code, CPhrase& phrase, bool save);
    QString getGotoUrl(GotoUrl page, int width, int height, QString registrationServer, QString distributor,
                       QString cookie) const;
    // The password hash the account record and the server keep: a super-PIN
    // text gives the super PIN's server hash (isSuperPin set), any other
    // text the lower-case hex MD5 of the text as typed and the salt.
    QString getMD6Hash(const QString& password, bool* isSuperPin = nullptr) const;
    // Whether the name (the user name or the login name, in any letter case)
    // and the password are those of the stored account; the hashes are
    // compared in constant time.
    bool checkLoginNameAndPassword(const QString& name, const QString& password) const;
    // The account's shared secret for a password: the same on every device.
    static CKeyAES sharedSecretFor(const QString& password);
    void setAndSavePasswordWrong(bool wrong, const QString& text);

    // ---- Account flows (each waits for the server)
    CRegResult::Code login(QString userName, QString password, const QString& pin, QString temporaryPassword,
                           QString& url, CPhrase& phrase, QStringList* users);
    // Logs in with the token of the external authentication service's login
    // page, then connects this device with the account's hash; the user
    // secrets of that page become the account's secrets.
    CRegResult::Code authenticate(QString registrationServer, QString distributor, const QString& cookie,
                                  const QString& token, const QString& userSecret, const QString& altUserSecret,
                                  QString& url, CPhrase& phrase);
    // The pre-login for a distributor code (empty: the account's): server
    // list, distributor and client settings; a server that names another one
    // responsible is followed once. changed: the client settings differ from
    // those kept.
    bool preLogin(const QString& distributorCode, bool& changed, QString& url, CPhrase& phrase);
    // Applies client settings of a pre-login (kept with store false,
    // received with store true).
    bool processPreLoginSettings(bool& changed, const QString& settings, bool store);
    // Whether the server list holds that server (empty: the account's);
    // else phrase 64.
    bool checkRegServer(const QString& name, CPhrase& phrase) const;
    CRegResult::Code registerUser(QString userName, QString password, QString email, QString canvass,
                                  QString& url, CPhrase& phrase);
    CRegResult::Code checkIfRegistrationActivated(CPhrase& phrase, unsigned long long& capability, QString& url);
    bool requestActivationEmail(CRegResult::Code* code);
    CRegResult::Code requestTemporarPassword(QString userName, QString& url, CPhrase& phrase, QStringList* users);
    CRegResult::Code testForSuperPin(QString userName, QString& url, CPhrase& phrase, QStringList* users);
    CRegResult::Code sendNewEmail(QString email, QString userName, CPhrase& phrase);
    CRegResult::Code sendChangePassword(const QString& oldPassword, const QString& newPassword, CPhrase& phrase);
    // Clears the stored login: the next start asks for one.
    void logout();

    // ---- Poller (task 15) and received messages
    // true: a manual poll at once; false: the poller as soon as possible.
    void scheduleRegServerPollerAsap(bool manual);
    // The network came back: each of the client's tasks is scheduled when
    // it may run, else unscheduled.
    void justWentOnline();
    // One poll: the account's orders and the messages for this device.
    // False when the server could not be asked.
    bool pollRegServer();
    // A new account or device reads its messages from the first one.
    void forgetMessagePosition();
    // The delay before the next poll, in milliseconds.
    qint64 nextPollDelay() const;
    // The key repository (task 24): logged in, tasks may start, the
    // setting "enable-key-repository" on, no once-off login for it pending.
    bool isRegRepoRunnable() const;
    void scheduleRegRepoAsap();
    CRegRepository* repository() const { return m_Repository.get(); }
    // Pending invitations, read under the invitation mutex.
    QList<unsigned int> getInvitationIds() const;
    // Those whose Space settings were not read from the Space's host server
    // yet, in the same order.
    QList<unsigned int> getInvitationIdsNotCheckedForSettings() const;
    // Reads the invited Space's settings from its host server (web access,
    // data retention, default join mode), records them with the invitation
    // and marks its settings as checked. A Space on a server that keeps no
    // settings (WebDAV, an older or unknown host) is checked with nothing to
    // record. False, with nothing changed, for an invitation that is not
    // pending or not opened, and when the server cannot be read.
    bool checkAndUpdateSpaceSettings(unsigned int invitationID);
    QSharedPointer<CInvitation> getInvitationByID(unsigned int id) const;
    bool getInvitationBySpaceID(const QByteArray& globalSpaceID, QSharedPointer<CInvitation>& invitation) const;
    // Opens a password invitation read from its row (decryptMessage) and,
    // when the password is right, keeps the opening for the rest of this
    // run: while the row stays as it was, every later read of it comes out
    // opened, so a join that fails after the right password does not ask
    // for it again. The row itself stays sealed. True when nothing needed
    // opening.
    bool openInvitation(const QSharedPointer<CInvitation>& invitation, const QString& password);
    bool markInvitationAsRead(unsigned int id);
    // The poller task (made on first use).
    CRegServerPollerTask* pollerTask();
    // Tests: the number of poll replies whose destructive orders were
    // ignored for want of an authenticated channel.
    int ignoredOrders() const;

signals:
    void doRegistrationStatusChanged();
    // The account's password hash here changed (a password change, a
    // login): what the local programs' Basic authorization is checked
    // against.
    void passwordChanged();
    void onceOffLoginChanged();
    void doUpdateAvailableChanged();
    void doClientVersionExpired();
    void doDeviceWipeOut();
    void doGotNewInvitation(bool newInvitation);
    void doDepotChanged();
    void doSpaceDeletedOnServer(quint32 spaceID);
    void regRepoWorkDone();
    void doInvitationDeleted();

protected:
    CRegServer();
    ~CRegServer() override;

protected:
    void gatesChanged() override;
    void preLoginDataChanged() override;
    // A profile field changed here: announced, and the profile task runs.
    void profileChanged() override;

private:
    void installAccountSeams();

    // ---- Poller and received messages (CRegServerPoller.cpp, CRegServerReceived.cpp)
    struct SReceivedMessage;
    // Stored, refused or to be tried again (false).
    bool handleReceivedMessage(const SReceivedMessage& message, bool& store);
    bool handleInvitationMessage(const SReceivedMessage& message, const QString& text);
    bool handleKickedMessage(const SReceivedMessage& message, const QString& text);
    bool handleDepotChangeMessage(const SReceivedMessage& message, const QString& text);
    bool handleSpaceDeletedMessage(const SReceivedMessage& message, const QString& text);
    void handleWipeOut();
    void applyPollOrders(CXMLReader& reader, bool authenticated);
    void connectClientSignals();
    // The account part and device part of a connect or register reply into
    // the record, saved as the current registration.
    // secret: the account's shared secret; null keeps the one stored for
    // the same user.
    // Another user's login (not allowed while this run holds the data of the
    // account it started with) takes that user's stored row first; refusal
    // receives the code of a refusal.
    bool takeAccount(CXMLReader& reply, const QString& hash, const CKeyAES* secret, CPhrase& phrase,
                     CRegResult::Code* refusal = nullptr);
    // The record becomes the user's stored registration row, or an empty
    // record for a new row; false (with the phrase) when the stored row does
    // not load.
    bool takeStoredAccount(const QString& userName, CPhrase& phrase);
    // connect with the hash and, on success, the account taken.
    CRegResult::Code connectAccount(const QString& userName, const QString& hash, const CKeyAES* secret,
                                    PasswordType type, QString& url, CPhrase& phrase, QStringList* users);
    void loginDone();
    QStringList usersOfEmail(const QString& phrase);

    mutable QRecursiveMutex m_InvitationMutex;
    // The invitation ids last read, for the registration and the database
    // write generation they were read under; asked for on every request of
    // the Space list, they are read again only after something was written.
    mutable QList<unsigned int> m_InvitationIds;
    mutable unsigned int m_InvitationIdsRegistration = 0;
    mutable quint64 m_InvitationIdsGeneration = 0;
    // The password invitations opened in this run, by row ID: the sealed
    // texts they were opened from (a row that changed is not the one
    // opened) and what they opened to. Under the invitation mutex.
    struct SOpenedInvitation
    {
        unsigned int registrationID = 0;
        QString sealedUrl;
        QString sealedKey;
        QString sealedRights;
        QString url;
        QString key;
        QString rights;
    };
    QHash<unsigned int, SOpenedInvitation> m_OpenedInvitations;
    // The opening kept for that row, applied to an invitation just read.
    void applyOpening(CInvitation& invitation) const;
    mutable QMutex m_StateMutex;
    std::atomic<int> m_OnceOffLogin{0};
    QStringList m_BackupsToLoad;
    std::atomic<bool> m_InBackground{false};
    std::atomic<bool> m_PreLoginDone{false};
    std::atomic<bool> m_PingDone{false};
    std::atomic<int> m_UpdateAvailable{0};
    std::atomic<bool> m_VersionExpired{false};
    std::atomic<int> m_PollFailures{0};
    std::atomic<qint64> m_MinPollSeconds{0};
    std::atomic<int> m_IgnoredOrders{0};
    std::atomic<bool> m_SignalsConnected{false};
    quint32 m_LastMessageID = 0;
    // The user name of the account the start opened (under m_StateMutex).
    QString m_OpenedAccount;
    std::unique_ptr<CRegServerPollerTask, void (*)(CRegServerPollerTask*)> m_Poller{nullptr, nullptr};

    // Deletes a pending invitation's row; false when it is not pending.
    bool dropInvitation(unsigned int invitationID);
    // The senders' signals to the switchboard, and the seams they answer.
    void connectSenderSignals();
    void installSenderSeams();

    // The client's own background tasks by type (guarded by m_TaskMutex).
    QMutex m_TaskMutex;
    std::map<int, std::shared_ptr<CTask>> m_OwnTasks;
    // The profile task's next run fetches changed profiles.
    std::atomic<bool> m_DownloadUserInfo{true};
    // The last change-list token taken in (guarded by m_TaskMutex).
    QString m_UserDataChangeList;
    std::unique_ptr<CRegRepository> m_Repository;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CRegServer::OnceOffLoginFlags)
