#include "fs/CFSNotificationBuffer.h"

#include <QDebug>

#include <algorithm>

bool CFSNotificationBuffer::hold(const CPath& folder, const QString& key)
{
    if (m_Keys.contains(key))
        return false;
    m_Keys.insert(key);
    m_Paths.append(folder);
    return true;
}

bool CFSNotificationBuffer::add(const QList<CPath>& paths)
{
    bool added = false;
    for (const CPath& path : paths) {
        if (path.isEmpty())
            continue;
        const QString key = keyOf(path);
        m_FilesOnly.remove(key);
        if (hold(path, key))
            added = true;
    }
    return added;
}

bool CFSNotificationBuffer::addFile(const CPath& folder, const QString& name)
{
    if (folder.isEmpty())
        return false;
    if (name.isEmpty())
        return add({folder});
    const QString key = keyOf(folder);
    if (hold(folder, key)) {
        m_FilesOnly[key].insert(name);
        return true;
    }
    const auto files = m_FilesOnly.find(key);
    if (files == m_FilesOnly.end())
        return false; // held whole already
    files.value().insert(name);
    if (files.value().size() > kMaxFilesOfFolder)
        m_FilesOnly.erase(files);
    return false;
}

void CFSNotificationBuffer::takeFrom(CFSNotificationBuffer& other)
{
    for (const CPath& path : qAsConst(other.m_Paths)) {
        const QString key = keyOf(path);
        const auto files = other.m_FilesOnly.constFind(key);
        if (files == other.m_FilesOnly.constEnd()) {
            add({path});
            continue;
        }
        for (const QString& name : files.value())
            addFile(path, name);
    }
    other.m_Paths.clear();
    other.m_Keys.clear();
    other.m_FilesOnly.clear();
}

bool CFSNotificationBuffer::remove(const QList<CPath>& paths)
{
    bool removed = false;
    for (const CPath& path : paths) {
        if (path.isEmpty())
            continue;
        const QString key = keyOf(path);
        if (!m_Keys.remove(key))
            continue;
        m_FilesOnly.remove(key);
        m_Paths.removeAll(path);
        removed = true;
    }
    return removed;
}

QList<CPath> CFSNotificationBuffer::getAll(bool clear)
{
    const QList<CPath> result = sorted();
    if (clear) {
        m_Paths.clear();
        m_Keys.clear();
        m_FilesOnly.clear();
    }
    return result;
}

QList<CPath> CFSNotificationBuffer::sorted() const
{
    // Texts computed once; comparing CPaths would build them per comparison.
    QVector<QPair<QString, int>> keys;
    keys.reserve(m_Paths.size());
    for (int i = 0; i < m_Paths.size(); ++i)
        keys.append(qMakePair(keyOf(m_Paths.at(i)), i));
    std::sort(keys.begin(), keys.end());
    QList<CPath> result;
    result.reserve(m_Paths.size());
    for (const auto& key : keys)
        result.append(m_Paths.at(key.second));
    return result;
}

bool CFSNotificationBuffer::filesOnlyOf(const CPath& folder, QSet<QString>& names) const
{
    const auto files = m_FilesOnly.constFind(keyOf(folder));
    if (files == m_FilesOnly.constEnd())
        return false;
    names = files.value();
    return true;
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
