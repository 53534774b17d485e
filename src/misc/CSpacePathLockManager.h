// Locks on items of Spaces, so that two generators of events never write
// events for the same item, or for an item and one of its folders, at the
// same time. A lock is owned by an identifier of the caller's choosing; it
// is taken on a key together with shared locks on all its folders, and all
// locks of an identifier go at once. Taking a lock never waits.
#pragma once

#include "core/CSpacePathKey.h"
#include "kernel/CSingleton.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>

class CSpacePathLockManager
{
    KL_DECLARE_SINGLETON(CSpacePathLockManager)

public:
    enum SpacePathLockType { SPLT_Shared = 0, SPLT_Exclusive = 1 };

    using Owners = QSet<QByteArray>;
    using Entry = QPair<SpacePathLockType, Owners>;

    CSpacePathLockManager() = default;
    CSpacePathLockManager(const CSpacePathLockManager&) = delete;
    CSpacePathLockManager& operator=(const CSpacePathLockManager&) = delete;

    // The key with `type`, then each of its folders up to the top with a
    // shared lock, as one step. The first refusal ends the walk with false;
    // what was granted before it stays held (release the identifier before
    // trying again).
    bool acquireSpacePathAndSubPathLocks(const CSpacePathKey& key, SpacePathLockType type, const QByteArray& identifier);
    // One lock; the caller holds the manager's mutex.
    bool acquireSpacePathLock(const CSpacePathKey& key, SpacePathLockType type, const QByteArray& identifier);
    // Drops the identifier from every entry; entries left without an owner go.
    void releaseSpacePathLocks(const QByteArray& identifier);

    // The entry of a key, for inspection; false when there is none.
    bool getEntry(const CSpacePathKey& key, Entry& entry) const;
    int entryCount() const;

private:
    // Serialises the three operations; nothing else is locked under it.
    mutable QMutex m_Mutex;
    QHash<CSpacePathKey, Entry> m_Locks;
};
