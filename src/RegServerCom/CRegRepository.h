// The key repository of the account at the registration server: one parcel
// per Space ("space-key", the Space's XML sealed under the account's shared
// secret), so that a new device of the account, or this one after a loss,
// gets its Spaces back. The registration client owns the one repository;
// the Spaces and the database record here what must change in it, and the
// repository task (24) takes it to the server.
//
// The to-do list (pending changes, a pending full synchronisation and a
// pending switch on or off) is kept with the registration (column
// "RegRepoData") so that a restart loses nothing. Its layout and the parcel
// list's are written down in docs/protocols/registration-service.md ("The
// key repository").
//
// Locks: m_Mutex guards the to-do list; it is never held across a request
// or a database call.
#pragma once

#include "core/CParcel.h"
#include "cryptography/CKeyAES.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>

#include <functional>

class CXMLReader;


class CRegRepository
{
public:
    enum ParcelAction {
        // A new or joined Space's key.
        PA_Add = 0,
        PA_None = PA_Add,
        // Only the status changes.
        PA_Update = 1,
        PA_Remove = 2,
        // The Space's data (address, key) were renewed.
        PA_UpdateSpaceData = 3
    };
    // 0 leaves a recorded status as it is.
    enum ParcelStatus { PS_Unchanged = 0, PS_Active = 1, PS_Kept = 2, PS_Left = 3 };

    // One pending change of a parcel.
    struct SParcelChange
    {
        int action = PA_Add;
        int status = PS_Unchanged;
        bool flag = false;
        bool operator==(const SParcelChange& o) const
        {
            return action == o.action && status == o.status && flag == o.flag;
        }
    };

    static const QString c_SpaceKeyType;
    // The account's capability bit of the repository.
    static constexpr quint64 c_CapabilityBit = 1;

    CRegRepository() = default;
    virtual ~CRegRepository() = default;
    CRegRepository(const CRegRepository&) = delete;
    CRegRepository& operator=(const CRegRepository&) = delete;

    // An installed repository (tests' doubles), else the registration
    // client's; null while there is neither.
    static CRegRepository* current();
    // The caller keeps it alive while it is installed; null removes it.
    static void install(CRegRepository* repository);
    // The registration client's own repository (null when it goes).
    static void setClientRepository(CRegRepository* repository);

    // Records a pending change of the parcel with that global ID: a later
    // change replaces the action, status 0 keeps the recorded status, a set
    // flag stays set. Nothing is recorded while a full synchronisation is
    // pending (it covers every Space). Saves the to-do list and schedules
    // the repository task.
    virtual void setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag);
    // Takes the to-do document loaded with the registration and restores
    // its pending work (an unreadable document restores nothing).
    virtual void regDataLoaded(const QByteArray& data);

    // ---- State
    QMap<QString, SParcelChange> pendingChanges() const;
    bool isFullSyncPending() const;
    // Every Space of this device goes up again at the next run (after
    // enabling, a device's first login or a new secret).
    void requestFullSync();
    // Enabled as far as this device knows, a pending switch counted.
    bool isRegRepoEnabled() const;
    // Records the switch, saves the to-do data and schedules the task.
    void enabledRegRepo(bool on);
    // No change, synchronisation or switch pending.
    bool isRegRepoWorkDone() const;
    // The to-do document as stored in "RegRepoData".
    QByteArray regRepoData() const;

    // ---- Server work (each waits for the server)
    // The "space-key" parcels with those statuses; a content that does not
    // open under the account's secrets is skipped (logged), never read.
    // disabled: the server answered that the repository is off (-1020,
    // -1014); false also on other failures.
    bool getSpaceParcels(std::function<bool()> isRunning, CParcelList& parcels, bool& disabled,
                         QList<ParcelStatus> statuses);
    // One run of the repository task: the switch, a full synchronisation,
    // the pending changes. False when it has to wait for the server; what
    // failed stays pending.
    bool runRepositoryTask(std::function<bool()> isRunning);

    // ---- Wire forms
    static QByteArray sealContents(const QByteArray& plain, const CKeyAES& secret);
    static bool openContents(const QByteArray& sealed, const CKeyAES& secret, QByteArray& plain);
    static QByteArray parcelQuery(const QString& type, const QList<int>& statuses, const QStringList& globalIDs);
    // The parcels of a getparcels reply, contents as sent (Base64 decoded).
    static CParcelList readParcels(CXMLReader& reader);

protected:
    // Writes the to-do document with the current registration.
    virtual bool saveRegRepoData(const QByteArray& data);
    virtual void scheduleTask();
    // The repository's work is done: the client tells its waiters.
    virtual void workDone();

private:
    QByteArray regRepoDataLocked() const;
    void saveAndSchedule();
    // Every Space of this device as a pending addition.
    void recordAllSpaces();
    bool uploadChanges(std::function<bool()> isRunning);
    // The active parcels of Spaces this device lacks become archived Spaces
    // (deleted ones stay deleted). False when the parcels could not be
    // fetched or the run was stopped.
    bool importMissingSpaces(std::function<bool()> isRunning);
    bool applySwitch();
    bool backupBeforeDisabling();

    mutable QMutex m_Mutex;
    QMap<QString, SParcelChange> m_Changes;
    bool m_FullSync = false;
    // -1: no switch pending; else the state asked for.
    int m_Switch = -1;
    bool m_Enabled = false;
};
