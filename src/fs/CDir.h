// A folder of the local file system addressed by a CPath: Qt's QDir on the
// path's absolute text, with checked creation, copying and removal.
#pragma once

#include "fs/CFileInfo.h"
#include "misc/CPath.h"

#include <QDir>

class CDir : public QDir
{
public:
    explicit CDir(const CPath& path);
    explicit CDir(const QString& path = QString());

    bool exists() const;
    // An entry of any kind is at the path.
    bool exists(const CPath& path) const;
    // One folder; logs the system's error on failure.
    bool mkdir(const CPath& path) const;
    // The folder and every missing parent; true when it exists afterwards.
    bool mkpath(const CPath& path) const;
    // The system's rename: fails when the target exists or lies on another
    // volume.
    static bool rename(const CPath& from, const CPath& to, bool unused1 = false, bool unused2 = false);
    // Copies this folder's content, recursively, into the target folder.
    bool copy(const CPath& target, bool emptyTargetFirst, bool createTarget) const;
    // Removes the folder, first its content when asked; a missing folder
    // counts as removed.
    bool rmdir(const CPath& path, bool deleteContent, bool ignoreContentErrors) const;
    bool cdUp();

    QStringList entryList(const QStringList& nameFilters, bool exactNames, QDir::Filters filters,
                          QDir::SortFlags sort) const;
    QList<CFileInfo> entryInfoList(const QStringList& nameFilters, bool exactNames, QDir::Filters filters,
                                   QDir::SortFlags sort) const;
};
