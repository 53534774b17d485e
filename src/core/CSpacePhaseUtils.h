// Folder work of the Space phases: free folder names, the Spaces parent
// folder and the Space folders themselves.
#pragma once

#include "core/CSpace.h"
#include "misc/CPath.h"

#include <QSharedPointer>

class CSpacePhaseUtils
{
public:
    // The places in a Space's delete state (CSpace::getDeleteState): how far
    // the deletion on the server got, then the failed removals of the
    // transfer folders, the caches and the Space folder.
    static constexpr int s_ServerDeletionProgress = 0;
    static constexpr int s_IncomingFolderAttempts = 1;
    static constexpr int s_OutgoingFolderAttempts = 2;
    static constexpr int s_CacheAttempts = 3;
    static constexpr int s_SpaceFolderAttempts = 4;

    // The path when nothing exists there. Otherwise the first of path,
    // path_2, path_3, ... that does not exist, or with removeEmpty that is
    // an empty folder, which is removed.
    static CPath findNonExistingPath(const CPath& path, bool removeEmpty);
    // Whether a Space in this phase still stands for a folder and a server
    // of its own: false in the phases that take either away (deleting,
    // kicked, server deleted or gone, a cancelled join, wiping out).
    static bool hasLiveFolder(CSpace::Phase phase);
    // Whether a Space in this phase is on its way in: being joined,
    // recovered or brought back from its folder or a backup.
    static bool isPreActive(CSpace::Phase phase);
    // Where Spaces are synchronised into folders: makes sure the folder
    // exists (the Spaces folder of the settings for an empty path) and
    // decorates it as the Spaces parent folder. True without action
    // elsewhere.
    static bool createSpaceParentFolder(const CPath& path);
    // Where Spaces are synchronised into folders and the mode is not
    // archived: creates the Space folder (an imported Space's folder exists
    // already) and decorates it.
    static bool createSpaceFolder(const CPath& root, CSpace::Phase phase, CSpace::Mode mode);
    // Where Spaces are synchronised into folders: removes the Space's folder
    // (its previous root when one is stored, else its root) and clears the
    // stored previous root and, unless keepBackupRoot, the backup root. A
    // folder that isSafeToDeleteSpaceFolder refuses is left alone (false).
    static bool deleteSpaceInFS(QSharedPointer<CSpace> space, bool keepBackupRoot);
    // Whether a recursive removal may take this folder: an existing real
    // folder (no link, resolved without following one) that is not empty
    // text, a bare root, the home folder, the Spaces folder, nor the
    // program's own folders or a folder holding one of them.
    static bool isSafeToDeleteSpaceFolder(const CPath& folder);
    // Detaches a Space folder from the client: its decoration goes, and
    // for a folder kept outside the Spaces folder the link that stands for
    // it there.
    static void disconnectSpaceFolder(const CPath& root);

    // No-op on this platform unless a desktop favourite link is wanted.
    static void updateFavoritesShortcut(const CPath& folder);
    static void resetFolderDecoration(const CPath& folder);
    // Removes the entry at path only when it is a symbolic link.
    static bool deleteShellLink(const CPath& path);
    // path_suffix, else name_suffix_2, name_suffix_3, ...: the first that
    // does not exist.
    static CPath makeDirectoryUnique(const CPath& path, const QString& suffix);
    // Moves the folder to a free "<targetBase>_backup" name: renamed on one
    // volume, copied and removed across volumes. A missing source is no
    // failure and leaves backup alone.
    static bool renameFolderToBackup(const CPath& source, const CPath& targetBase, CPath& backup);
    // Renames the file to name_copy_2.suffix, name_copy_3.suffix, ...
    static bool renameFileToBackup(const CPath& source, CPath& backup);
    // Where a virtual Space's folder is backed up: the Spaces folder with
    // the Space name made one safe component; empty when it cannot be.
    static CPath virtualSpaceBackupBase(const QString& spaceName);
    // Moves the Space's folder (its previous root when one is stored) or
    // file aside.
    static bool moveToBackup(QSharedPointer<CSpace> space, CPath& backup);
    // Moves the Space folder aside and stores where; on failure an activity
    // entry asks the user to close open files.
    static bool backupSpaceInFS(QSharedPointer<CSpace> space);
    static bool deleteOfflineCache(QSharedPointer<CSpace> space);
    static bool deleteCache(QSharedPointer<CSpace> space);
    static bool updateCacheForRestore(QSharedPointer<CSpace> space);
    // Removes the incoming and outgoing transfer folders, raising the
    // Space's delete-state counter of each that stays; both are tried.
    static bool deleteTransferFolders(QSharedPointer<CSpace> space);
    // Removes the Space's temporary snapshot folder.
    static bool deleteSnapshotFolder(QSharedPointer<CSpace> space);
};
