// The folder object of the whole program: Qt's QDir bound to a CPath, with
// the file-system information of that path. On top of QDir: literal name
// lookups with a chosen case sensitivity, logged creation and removal,
// emptying, recursive removal and copy that another thread can abort and
// that announce each entry to processing(), and the move of a folder tree
// to another volume.
//
// Removal never reaches outside the folder being removed: a symbolic link
// is removed as a link, whatever it points to.
#pragma once

#include "fs/CFSInfo.h"
#include "fs/CFileInfo.h"
#include "misc/CPath.h"

#include <QAtomicInt>
#include <QDir>
#include <QStringList>

class CDir : public CFSInfo, public QDir
{
public:
    explicit CDir(const CPath& path);
    CDir(const CPath& path, const QString& nameFilter, QDir::SortFlags sort = QDir::SortFlags(QDir::Name | QDir::IgnoreCase),
         QDir::Filters filters = QDir::AllEntries);
    explicit CDir(const QDir& dir);
    CDir(const CDir& other);
    explicit CDir(const QString& path = QString());
    CDir& operator=(const CDir& other);
    ~CDir() override;

    void init(const CPath& path);
    // Also clears an earlier abort.
    void setPath(const CPath& path);
    void setFileName(const CPath& path);
    bool cd(const CPath& path);
    bool cdUp();

    // ---- Listing -------------------------------------------------------------------
    QStringList entryList(QDir::Filters filters = QDir::NoFilter, QDir::SortFlags sort = QDir::NoSort) const;
    QList<CFileInfo> entryInfoList(QDir::Filters filters = QDir::NoFilter,
                                   QDir::SortFlags sort = QDir::NoSort) const;
    // exact: the names are compared literally, ignoring case unless the
    // filters hold QDir::CaseSensitive; otherwise they are wildcards.
    QStringList entryList(const QStringList& names, bool exact, QDir::Filters filters, QDir::SortFlags sort) const;
    QList<CFileInfo> entryInfoList(const QStringList& names, bool exact, QDir::Filters filters,
                                   QDir::SortFlags sort) const;
    // Every entry, hidden and system ones too, folders first.
    static QFileInfoList content(const QDir& dir);
    static QList<CFileInfo> drives();
    bool contains(QDir::Filters filters, bool recursive) const;

    // ---- Existence -------------------------------------------------------------------
    bool exists() const;
    bool exists(const CPath& name) const;
    bool exists(Qt::CaseSensitivity cs) const;
    bool exists(const CPath& name, Qt::CaseSensitivity cs) const;

    // ---- Creation and removal ----------------------------------------------------------
    bool mkdir(const CPath& path) const;
    bool mkpath(const CPath& path) const;
    bool mkempty(const CPath& path, bool continueOnError);
    bool rmdir(const CPath& path, bool recursive, bool continueOnError);
    bool rmpath(const CPath& path, bool recursive, bool continueOnError) const;
    bool remove(const CPath& name);
    bool remove(const QStringList& names, QDir::Filters filters, bool recursive, bool continueOnError);
    bool remove(QDir::Filters filters, bool recursive, bool continueOnError);
    // replace acts on the target folder itself; below it existing files
    // stay and their copy fails.
    bool copy(const CPath& source, const CPath& target, bool replace, bool continueOnError) const;
    bool copy(const CPath& target, bool replace, bool continueOnError) const;
    bool rename(const CPath& oldName, const CPath& newName, bool unused1 = false, bool unused2 = false);
    // May be called from any thread: the running walk stops before its next
    // entry, and every later one until setPath.
    void abort();

    // Copies a tree to a folder that does not exist yet (another volume,
    // typically), then removes the source; on any failure the copy is
    // removed and the source stays.
    bool moveRecursive(const CPath& source, const CPath& target);

protected:
    // Called with the absolute path of each entry a removal, emptying, copy
    // or rename is about to handle.
    virtual void processing(const QString& path) const;
    bool isAborted() const { return m_Abort.loadAcquire() != 0; }

private:
    bool removeEntry(const QFileInfo& entry, bool recursive, bool continueOnError);
    void logFailure(const CPath& path) const;

    QAtomicInt m_Abort{0};
};
