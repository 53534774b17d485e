// The folder work of the data-directory manager: listing, counting, copying
// and removing entries of a folder, with progress and a way to stop. A copy
// never overwrites and stops at the first failure; a removal takes entries by
// name, hidden ones included, and stops at the first that cannot go.
#pragma once

#include "misc/CPath.h"

#include <QObject>
#include <QStorageInfo>
#include <QStringList>

#include <atomic>

class CAppDataWorkingDir : public QObject
{
    Q_OBJECT

public:
    explicit CAppDataWorkingDir(QObject* parent = nullptr);

    void setPath(const CPath& path) { m_Path = path; }
    CPath path() const { return m_Path; }

    // The names of a folder's entries of every type, without "." and "..",
    // and without hidden entries; empty for a missing folder.
    static QStringList listEntries(const CPath& folder);

    // Counts the entries of this folder whose names are in `names` (all
    // entries when empty), with their content when recursive, keeps their
    // number as the progress maximum and returns their size in bytes; -1 when
    // the folder cannot be read. Hidden entries count only when asked for.
    qint64 initProgress(const QStringList& names, bool includeHidden, bool recursive);

    // Copies this folder's content, recursively, into `target` (created when
    // missing). An existing target file makes the copy fail.
    bool copy(const CPath& target);
    // Copies one file; fails when the target exists or its folder is missing.
    bool copyFile(const CPath& source, const CPath& target);
    // Removes the entries of this folder named in `names`, folders with
    // their content; false at the first entry that cannot be removed.
    bool remove(const QStringList& names);
    // Removes an empty folder.
    static bool rmdir(const CPath& folder);

    // Stops a copy or removal in progress; it then fails.
    void abort() { m_Abort.store(true); }
    void resetAbort() { m_Abort.store(false); }
    bool isAborted() const { return m_Abort.load(); }

    // The volume of a folder, or of its nearest existing parent.
    static QStorageInfo volumeOf(const CPath& path);

signals:
    void progress(int current, int maximum, const QString& path);

private:
    bool copyFolder(const QString& source, const QString& target);
    bool removeEntry(const QString& path);
    void step(const QString& path);

    CPath m_Path;
    std::atomic<bool> m_Abort{false};
    int m_Current = 0;
    int m_Maximum = 0;
};
