// The account's wipe-out (task 22): removes what a registration left on this
// device once the registration server ordered the device wiped out. In
// order: logging stops, the folder watcher goes, the account's address
// book, invitations and servers go and its row is marked (Current bit 4),
// each of its Spaces is wiped out (rows, caches, transfer and snapshot
// folders; the files in the Space folders stay, disconnected), then the
// Space rows, the registration row and the account's key rows go, logging
// starts again and doDeviceWipeOutFinished is emitted.
//
// A run that stops midway leaves the row marked: the next start finds the
// mark (CRegistrationData::loadRegistrationData) and queues the rest, and
// every step may be done twice.
//
// Locks: m_Mutex guards the queue of registrations only.
#pragma once

#include "core/CTask.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <functional>

class CPath;
class CSpace;

class CWipeOutTask : public QObject, public CTask
{
    Q_OBJECT

public:
    using Handler = std::function<void(unsigned int registrationID)>;

    // Queues the wipe-out of a registration row whose "Current" holds the
    // wiped-out bit and schedules the task (or hands the ID to an installed
    // handler).
    static void processWipeOut(unsigned int registrationID);
    // Tests install a handler; null goes back to the task.
    static void setHandler(Handler handler);
    // The process's task, made on first use.
    static CWipeOutTask* instance();

    // The whole wipe-out of one registration, in the caller's thread. False
    // when a step failed; what is done stays done and a repeat finishes it.
    bool wipeOut(unsigned int registrationID);
    // Registrations queued and not yet wiped out.
    QList<unsigned int> pendingRegistrations() const;

    // This client's own data of one Space: its version cache, offline
    // cache, transfer and snapshot folders, each only through the guarded
    // removal. The Space folder stays, disconnected. space may be null
    // (a Space the manager does not hold).
    static bool removeSpaceLocalData(quint32 spaceID, const QByteArray& globalSpaceID, const CPath& spaceRoot,
                                     QSharedPointer<CSpace> space);
    // Removes a folder of the client's own (never a link, a root, the Spaces
    // folder or one of the program's folders); true when nothing is there.
    static bool removeOwnFolder(const CPath& folder);

    void performTask() override;

signals:
    void doDeviceWipeOutFinished();

protected:
    CWipeOutTask();

    // The log files are closed while the account's data go, and opened
    // again from the settings afterwards.
    virtual void stopLogging();
    virtual void restartLogging();

private:
    void queue(unsigned int registrationID);
    bool wipeOutSpaces(unsigned int registrationID);

    mutable QMutex m_Mutex;
    QList<unsigned int> m_Pending;
};
