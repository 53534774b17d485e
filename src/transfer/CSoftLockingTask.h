// Writes this device's side of a Space's soft locks to the v3 host server:
// deletes there the locks the local lock list has given up and creates or
// refreshes the locks it has to publish. Which locks these are, and when a
// published lock is due again, the lock list decides; reading the other
// members' locks is the multi-Space log poller's work.
//
// One pass works through an ASoftLockingTarget; performTask() hands it the
// task's Space. The pass keeps no state: the lock list remembers which locks
// are synced.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "core/CSoftLocks.h"
#include "core/CSpaceTask.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// What a pass needs of its Space.
class ASoftLockingTarget
{
public:
    // A lock to publish as the lock list holds it now; an empty id means the
    // lock is gone.
    struct CLockToPublish
    {
        QString id;
        CSoftLock::Type type = CSoftLock::Invalid;
        bool synced = false;
        QByteArray xml;
    };

    virtual ~ASoftLockingTarget() = default;
    virtual bool checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                                std::function<bool()> goOn) = 0;
    virtual bool deleteServerLock(const QString& id) = 0;
    virtual void removeSoftLock(const QString& id) = 0;
    virtual CLockToPublish getSoftLock(const QString& id) = 0;
    virtual bool writeServerLock(const QString& id, const QByteArray& xml, CKLPv3SpaceMeta::CreationMode mode,
                                 std::function<bool()> goOn) = 0;
    virtual void setSoftLockSynced(const QString& id, const QDateTime& time) = 0;
};

// A Space as the target of a pass, the one performTask() uses.
class CSpaceSoftLockingTarget : public ASoftLockingTarget
{
public:
    explicit CSpaceSoftLockingTarget(CSpace& space);

    bool checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                        std::function<bool()> goOn) override;
    bool deleteServerLock(const QString& id) override;
    void removeSoftLock(const QString& id) override;
    CLockToPublish getSoftLock(const QString& id) override;
    bool writeServerLock(const QString& id, const QByteArray& xml, CKLPv3SpaceMeta::CreationMode mode,
                         std::function<bool()> goOn) override;
    void setSoftLockSynced(const QString& id, const QDateTime& time) override;

private:
    CSpace& m_Space;
};

class CSoftLockingTask : public QObject, public CSpaceTask
{
    Q_OBJECT

public:
    // Ten minutes between passes with nothing failing.
    static constexpr quint64 kIdleInterval = 600000;
    // The least wait after a failed request; the wait is twice the request's
    // duration when that is longer.
    static constexpr qint64 kMinRetryWait = 20000;

    explicit CSoftLockingTask(quint32 spaceID);
    ~CSoftLockingTask() override = default;

    bool isRunnable(bool checkExpiry, bool inPerform) override;
    void performTask() override;

    // One pass over `target`; `runnable` is asked before every request.
    // A pass ends scheduled for ten minutes, scheduled for a retry after a
    // failed request, or unscheduled when it may not go on.
    void runPass(ASoftLockingTarget& target, const std::function<bool()>& runnable);

    // A new task lock is created on the server, every other lock replaced.
    static CKLPv3SpaceMeta::CreationMode creationMode(CSoftLock::Type type, bool synced);
    // The wait after a request that failed after `elapsedMs`.
    static quint64 retryWait(qint64 elapsedMs);
};
