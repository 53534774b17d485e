// The process-wide owner of the address book and the one place to ask about
// users: who an address-book entry is, which member of a Space a user name,
// device or global device ID belongs to, what a member is called and which
// rights count for him. Members and devices stay with their Spaces; the
// manager reaches them through the Space manager.
//
// Lock order: the database lock before m_Mutex; a Space's lock before
// m_Mutex (display names read the address book under a Space read lock).
// m_Mutex guards only m_AddressBook; no Space lock is awaited and nothing
// waits for the network while it is held. Every result is a copy; signals
// go out after the locks are released.
#pragma once

#include "IniFile/CVersionNumber.h"
#include "core/AUserManager.h"
#include "core/CRightMap.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class CEvent;
class CInvitationMessage;
class CSpace;
class CUserDevice;

struct SUserAndRegServer
{
    QString userRegName;
    QString regServerName;
};

class CUserManager : public QObject, public AUserManager, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CUserManager)

protected:
    CUserManager();

public:
    ~CUserManager() override;

    // ---- The address book ----------------------------------------------------------------
    // Replaces the map with the entries of this registration in the
    // database; false when they cannot be read (the map stays as it was).
    bool loadAddressBook(quint32 registrationID);
    // Empties the map (log-out).
    void clearAddressBook();
    // Puts an entry in (replacing one of its ID); for the maintenance that
    // writes rows first and memory after.
    void storeAddress(const CUserAddress& entry);

    CUserAddress getAddress(quint32 addressID) const override;
    CUserAddress getAddress(const QString& userRegName) const;
    CUserAddress getAddressByEmail(const QString& email) const;
    quint32 getAddressID(quint64 userID) const;
    QMap<quint32, CUserAddress> getAddressBook() const;
    // By user name (exact), or for an empty name by e-mail among the entries
    // without user name (ignoring case); 0 when none.
    quint32 getAddressBook(const QString& userRegName, const QString& email) override;
    QList<quint32> getAllAddressIDs() override;
    // Entries lacking a bit of flag (for A_None: carrying any flag) whose
    // display name contains filter (ignoring case).
    QList<quint32> getAllAddressIDs(CUserAddress::AFlags flag, const QString& filter) const;
    QList<CUserAddress> getAllAddressEntries() const;
    QString getFullNameByAdressID(quint32 addressID) const;
    // The lowest minimum client version of the entries, never above this
    // program's; the empty version when one is unset or the list is empty.
    CVersionNumber getMinimumClientVersionNumber(const QList<quint32>& addressIDs) override;
    quint32 getSelfAddressID() const override { return getSelf().getID(); }
    // The logged-in user's entry; without one an entry with ID 0 and the
    // account's user name.
    CUserAddress getSelf() const;
    bool iAmInboxUser() const;
    bool iAmMasterUser() const;
    QString getUserDisplayName(const QString& userRegName, const QString& email) const;

    // ---- Members of a Space ---------------------------------------------------------------
    bool getUserNameByID(quint32 spaceID, quint32 userID, QString& name) const;
    bool getUserStatusByID(quint32 spaceID, quint32 userID, CSpaceUser::UStatus& status) const;
    bool getUserIDByUserName(quint32 spaceID, const QString& userRegName, quint32& userID) const;
    // The rights that count for the member of the Space: Read/Write for the
    // inbox user; Administrator for the Space owner when ownerIsAdmin and
    // the owner lacks Master-User rights; the stored rights otherwise.
    // rights is 0 first; false when the Space or the member is not found.
    bool getUserRightsFlag(quint32 spaceID, quint32 userID, quint32& rights, bool ownerIsAdmin) const;
    bool getUserIDByDeviceID(quint32 spaceID, quint32 deviceID, quint32& userID) const;
    CUserAddress getAddressByDeviceID(quint32 spaceID, quint32 deviceID) const;
    QString getFullNameByID(quint32 spaceID, quint32 userID) const;
    QString getFullNameByDeviceID(quint32 spaceID, quint32 deviceID) const;
    QString getFullNameByRegName(quint32 spaceID, const QString& userRegName) const;
    // The first device with this global ID (text up to a zero byte), members
    // in user-ID order. The device stays the Space's: use it only while the
    // Space is held.
    bool getDeviceByGlobalID(quint32 spaceID, const QByteArray& globalID, CUserDevice*& device) const;
    // The registration name of the user whose device in the Space has this
    // global ID. False, leaving userName as it was, when the device or its
    // user is not found.
    bool getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID, QString& userName) override;
    bool getAllUserNamesBySpaceID(quint32 spaceID, QList<SUserAndRegServer>& list, bool activeOnly) const;
    // The member invited by this e-mail who has not registered (the caller
    // holds the Space); none for a kicked one.
    CSpaceUser* getEmailUser(const CSpace* space, const QString& email, quint32& rights) const;

    // ---- Across all Spaces ---------------------------------------------------------------
    QSet<quint32> getUserIDsByAddressID(quint32 addressID) const;
    // The member full names the entry has in the Spaces, each once.
    void getFullNames(QStringList& names, quint32 addressID) const;
    // The CUserAddress::Icon kinds of the entry's members that are in (or
    // invited to) a Space.
    QSet<int> getMemberIconKinds(quint32 addressID) const;

    // ---- Changes -------------------------------------------------------------------------
    // Adds (set) or removes the flags, stored; signals a change.
    void updateAddressFlag(quint32 addressID, CUserAddress::AFlags flags, bool set);
    bool makeAllVisible(quint32 spaceID) override;
    // Marks every visible entry for a profile check.
    bool setAddressFlagsToCheck();
    static void backupUsers();

    // ---- Membership events of a Space's log (CUserManagerJoin.cpp, CUserManagerLeave.cpp) ----
    // Each applies one event in log order and returns true when it is done;
    // false makes the synchroniser end the event with an error. An event
    // whose sender lacks the rights for it is refused with a warning and
    // counts as done, so every member's client decides alike and nothing is
    // retried. The sender is the member of the event's creator device as
    // the member table stands now: U_ACTIVE on a D_ACTIVE device, with the
    // rights that count for it. The device's own events read back from the
    // log pass the same checks and write no second activity entry.
    bool handleJoinSpace(unsigned int spaceID, CEvent event);
    bool handleSetUserData(unsigned int spaceID, CEvent event);
    bool handleInviteUser(unsigned int spaceID, CEvent event);
    bool handleLeaveSpace(unsigned int spaceID, CEvent event);
    bool handleKickUser(unsigned int spaceID, CEvent event);

    // The local user leaves: an ET_LeaveSpace event, its activity entry and
    // the leaving phase (archive kept or not, local files deleted or not).
    bool leaveSpace(unsigned int spaceID, bool keepArchive, bool deleteInFileSystem);
    // The event, entry and phase in one transaction; the caller holds the
    // Space for writing.
    bool createLeaveSpaceEventAndSetPhase(CSpace* space, bool keepArchive, bool deleteInFileSystem,
                                          bool& phaseChanged);
    // Kicks the member of the user name or e-mail on behalf of the device
    // senderGlobalID; with send_event the kick goes out as an event.
    bool kickUser(const QString& senderGlobalID, unsigned int spaceID, const QString& userName,
                  const QString& regServerName, const QString& email, const QDateTime& kickTime, bool send_event,
                  bool ownReadBackEvent);

    // ---- Invitations, local users and rights (CUserManagerInvite.cpp) --------------------
    // Records the invitee (U_INVITED, or U_INVITED_NOT_REGISTERED without
    // user name). send_event writes the invitation events; event is a
    // received ET_InviteUser (or null). userID, when given, receives the
    // user ID of a member that was U_NOT_IN_SPACE or is new, else 0.
    bool inviteUser(unsigned int spaceID, const QString& userName, const QString& regServerName,
                    const QString& email, const QDateTime& inviteTime, bool send_event,
                    CRightMap::ERightFlags rights, unsigned int* userID, CEvent* event);
    bool inviteUser(CInvitationMessage* inv, bool send_event, unsigned int* userID);
    // ET_InviteUser and ET_SetUserData with their entries, one transaction.
    bool createInviteUserEvents(CSpace* space, const QString& userName, const QString& regServerName,
                                const QString& email, const QDateTime& inviteTime, CRightMap::ERightFlags rights);
    // The Space's creator as an inactive member with Administrator rights.
    bool addCreatorUser(unsigned int spaceID, const QDateTime& createTime, const QString& userName,
                        const QString& regServerName, unsigned int& userID);
    // The logged-in user as an inactive member without device.
    bool addLocalUserInactive(unsigned int spaceID, const QDateTime& time, CRightMap::ERightFlags rights,
                              unsigned int& userID);
    // The logged-in user with this device as an active member, and its join
    // event (after an ET_SetUserData with the rights when withSetUserData).
    bool addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                      bool withSetUserData, quint32& userID) override;
    // A rights change the local user asks for: he must hold the right to
    // change rights, and the member's old and new rights must lie within his
    // own. The inbox user's rights are never changed this way.
    bool setUserRights(unsigned int spaceID, unsigned int userID, CRightMap::ERightFlags rights);

    // ---- Filling the address book (CUserManagerAddressBook.cpp) ---------------------------
    // Creates or updates the entry of a user name (or, without one, an
    // e-mail). written tells whether a row was written; an identical call
    // writes nothing. With lookupOnly a missing entry is not made.
    bool updateAddressBook(const QString& userRegName, const QString& regServerName, const QString& email,
                           const QString& minClientVersion, CUserAddress::VisibilityChangePolicy policy,
                           quint32& addressID, bool& written, bool backupUsers, bool lookupOnly,
                           const QString& publicSecret);
    bool updateAddressBook(const QString& userRegName, const QString& regServerName, const QString& email,
                           const QString& minClientVersion, int policy, quint32& addressID, bool& changed) override;
    // A new public secret for an existing entry.
    bool updateAddressBook(quint32 addressID, const QString& publicSecret);
    // Loads the account's entries at login, adding the own one when missing.
    void initAddressBook();
    bool addSelf();
    bool updateSelf(const QString& userRegName, const QString& email, const QString& minClientVersion);
    // The address book first, then the registration server.
    bool lookUpUser(const QString& userName, quint32& addressID) override;
    bool lookUpMasterUser(quint32& addressID);
    bool lookUpInboxUser(quint32& addressID);
    // Refreshes the entry's profile. The request runs with no lock held;
    // the result is applied only when the entry's secret and counts did not
    // change meanwhile.
    bool loadAddressUserProfile(quint32 addressID);

signals:
    void doUserAdded(quint32 spaceID, quint32 userID);
    void doUserRemoved(quint32 spaceID, quint32 userID);
    void doAddressAdded(quint32 addressID);
    void doAddressUpdated(quint32 addressID);

private:
    // Visits the Spaces that are not deleted, each read-locked in turn.
    template <class Visit>
    void forEachSpace(Visit visit) const;

    mutable QRecursiveMutex m_Mutex;
    QMap<quint32, CUserAddress> m_AddressBook;
};
