// The paths the file-system watcher reported as changed in one Space, kept
// without duplicates until the scanner takes them.
#pragma once

#include "misc/CPath.h"

#include <QList>

class QDebug;

class CFSNotificationBuffer
{
public:
    CFSNotificationBuffer() = default;
    virtual ~CFSNotificationBuffer() = default;

    // Appends the non-empty paths not yet held, in list order; true when at
    // least one was new.
    bool add(const QList<CPath>& paths);
    // True when anything was removed.
    bool remove(const QList<CPath>& paths);
    // The held paths in ascending order of their texts (case-sensitive, so
    // "/B" before "/a"); clear empties the buffer in the same call.
    QList<CPath> getAll(bool clear);

    friend QDebug operator<<(QDebug dbg, const CFSNotificationBuffer& buffer);

private:
    QList<CPath> m_Paths;  // in the order first added
};
