#include "core/CNamedEntries.h"

#include <QMutexLocker>

bool CNamedEntries::note(const QString& key)
{
    const QMutexLocker locker(&m_Guard);
    if (m_Keys.contains(key))
        return false;
    m_Keys.insert(key);
    return true;
}

void CNamedEntries::forget(const QString& key)
{
    const QMutexLocker locker(&m_Guard);
    m_Keys.remove(key);
}

void CNamedEntries::clear()
{
    const QMutexLocker locker(&m_Guard);
    m_Keys.clear();
}
