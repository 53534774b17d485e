#include "fs/CFSNotificationBuffer.h"

#include <QDebug>

#include <algorithm>

bool CFSNotificationBuffer::add(const QList<CPath>& paths)
{
    bool added = false;
    for (const CPath& path : paths) {
        if (path.isEmpty() || m_Paths.contains(path))
            continue;
        m_Paths.append(path);
        added = true;
    }
    return added;
}

bool CFSNotificationBuffer::remove(const QList<CPath>& paths)
{
    bool removed = false;
    for (const CPath& path : paths) {
        if (!path.isEmpty() && m_Paths.removeAll(path) > 0)
            removed = true;
    }
    return removed;
}

QList<CPath> CFSNotificationBuffer::getAll(bool clear)
{
    QList<CPath> sorted = m_Paths;
    if (clear)
        m_Paths.clear();
    // Texts computed once; comparing CPaths would build them per comparison.
    QVector<QPair<QString, int>> keys;
    keys.reserve(sorted.size());
    for (int i = 0; i < sorted.size(); ++i)
        keys.append(qMakePair(sorted.at(i).absolutePathAndName(false, false), i));
    std::sort(keys.begin(), keys.end());
    QList<CPath> result;
    result.reserve(sorted.size());
    for (const auto& key : keys)
        result.append(sorted.at(key.second));
    return result;
}

QDebug operator<<(QDebug dbg, const CFSNotificationBuffer& buffer)
{
    const bool spacing = dbg.autoInsertSpaces();
    dbg.nospace() << "(";
    for (int i = 0; i < buffer.m_Paths.size(); ++i) {
        if (i > 0)
            dbg << ", ";
        dbg << buffer.m_Paths.at(i);
    }
    dbg << ")";
    dbg.setAutoInsertSpaces(spacing);
    return dbg;
}
