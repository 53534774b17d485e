// The paths the file-system watcher reported as changed in one Space, kept
// without duplicates until the scanner takes them.
//
// A folder is held whole (anything in it may have changed) or, while only
// files in it were reported as written, made, given new attributes or moved
// there, with the names of those files: the scanner can then look at just
// those instead of comparing the whole folder, which in a folder of many
// files costs far more than the change. Any other report of the folder makes
// it whole.
#pragma once

#include "misc/CPath.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QDebug;

class CFSNotificationBuffer
{
public:
    // Beyond this many names a folder is held whole. A name costs far less
    // than the look at the folder it saves, which reads every entry of the
    // folder from the disk and the database at once: the bound only keeps a
    // flood of reports from growing without end while no scan takes them.
    // A take-in into a folder of many files reports a few thousand names a
    // second, and the scanner takes them at least every ten seconds.
    static constexpr int kMaxFilesOfFolder = 100000;

    CFSNotificationBuffer() = default;
    virtual ~CFSNotificationBuffer() = default;

    // Appends the non-empty paths not yet held, in list order, and holds
    // each whole; true when at least one was new.
    bool add(const QList<CPath>& paths);
    // The file `name` in `folder` was written, made, given new attributes
    // or moved there; true when the folder was new.
    bool addFile(const CPath& folder, const QString& name);
    // Takes everything `other` holds, which is left empty.
    void takeFrom(CFSNotificationBuffer& other);
    // True when anything was removed.
    bool remove(const QList<CPath>& paths);
    bool isEmpty() const { return m_Paths.isEmpty(); }
    // The held paths in ascending order of their texts (case-sensitive, so
    // "/B" before "/a"); clear empties the buffer in the same call.
    QList<CPath> getAll(bool clear);
    // The same without taking them.
    QList<CPath> sorted() const;
    // The names of the files `folder` was reported for, when only files in
    // it were; false when it is held whole or not at all.
    bool filesOnlyOf(const CPath& folder, QSet<QString>& names) const;

    friend QDebug operator<<(QDebug dbg, const CFSNotificationBuffer& buffer);

private:
    static QString keyOf(const CPath& path) { return path.absolutePathAndName(false, false); }
    // Appends the folder when it is new; true then.
    bool hold(const CPath& folder, const QString& key);

    QList<CPath> m_Paths;  // in the order first added
    QSet<QString> m_Keys;  // the texts of m_Paths, to find one at once
    // The folders held for some of their files only, by key.
    QHash<QString, QSet<QString>> m_FilesOnly;
};
