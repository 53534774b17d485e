#include "misc/CSpacePathLockManager.h"

#include "kernel/CGlobal.h"

KL_DEFINE_PLAIN_SINGLETON(CSpacePathLockManager, klSpacePathLockManager)

bool CSpacePathLockManager::acquireSpacePathLock(const CSpacePathKey& key, SpacePathLockType type,
                                                 const QByteArray& identifier)
{
    if (identifier.isEmpty())
        klPrintAssert("!identifier.isEmpty()", __FILE__, __LINE__);
    // The top folder of a Space is the parent of everything: locking it
    // would serialise every generator of the Space.
    if (key.getPath().isRootOnly())
        return true;

    auto it = m_Locks.find(key);
    if (it != m_Locks.end()) {
        const Entry& held = it.value();
        if (held.first == type && held.second.contains(identifier))
            return true;
        const bool soleOwner = held.second.size() == 1 && held.second.contains(identifier);
        if (held.first == SPLT_Exclusive || type == SPLT_Exclusive) {
            if (!soleOwner)
                return false;
        }
    }

    Entry entry = it != m_Locks.end() ? m_Locks.take(key) : Entry(SPLT_Shared, Owners());
    entry.second.insert(identifier);
    // An exclusive lock stays exclusive when its owner asks for a shared one.
    entry.first = entry.first == SPLT_Exclusive ? SPLT_Exclusive : type;
    m_Locks.insert(key, entry);
    return true;
}

bool CSpacePathLockManager::acquireSpacePathAndSubPathLocks(const CSpacePathKey& key, SpacePathLockType type,
                                                            const QByteArray& identifier)
{
    QMutexLocker lock(&m_Mutex);
    if (identifier.isEmpty())
        klPrintAssert("!identifier.isEmpty()", __FILE__, __LINE__);
    if (!acquireSpacePathLock(key, type, identifier))
        return false;
    CPath folder = key.getPath();
    while (folder.hasParent()) {
        folder = folder.parent();
        if (!acquireSpacePathLock(CSpacePathKey(key.getSpaceID(), folder, key.isTrashed()), SPLT_Shared, identifier))
            return false;
    }
    return true;
}

void CSpacePathLockManager::releaseSpacePathLocks(const QByteArray& identifier)
{
    QMutexLocker lock(&m_Mutex);
    if (identifier.isEmpty())
        klPrintAssert("!identifier.isEmpty()", __FILE__, __LINE__);
    for (auto it = m_Locks.begin(); it != m_Locks.end();) {
        it.value().second.remove(identifier);
        if (it.value().second.isEmpty())
            it = m_Locks.erase(it);
        else
            ++it;
    }
}

bool CSpacePathLockManager::getEntry(const CSpacePathKey& key, Entry& entry) const
{
    QMutexLocker lock(&m_Mutex);
    auto it = m_Locks.constFind(key);
    if (it == m_Locks.constEnd())
        return false;
    entry = it.value();
    return true;
}

int CSpacePathLockManager::entryCount() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Locks.size();
}
