// A Space snapshot: the Space's database rows as they stood at one position
// of its log, stored as a blob on the Space's server. For now it names the
// phases a snapshot passes through; the rows of tbl_snapshot keep them.
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class CSnapshot
{
    Q_GADGET

public:
    // Stored in tbl_snapshot.SnapshotPhase: the numbers must stay, and any
    // number may come back from a file.
    enum Phase : int {
        New = 0,
        Uploading = 1,
        Uploaded = 2,
        Synced = 3,
        Uploaded_And_Synced = 4,
        DownloadFailed = 5,
        LoadFailed = 6,
        Deleting = 7,
        Deleted = 8
    };
    Q_ENUM(Phase)

    // The Space's temporary snapshot folder: with remove true it goes with
    // its content, with false it is made anew and empty; false, with a
    // critical line, when that fails. Until snapshots are stored locally
    // there is no such folder, and the installed handler (tests) answers.
    static bool cleanupSnapshotDir(const QByteArray& globalSpaceID, bool remove);
    using CleanupSnapshotDirHandler = std::function<bool(const QByteArray& globalSpaceID, bool remove)>;
    // Installs a handler (empty: none) and returns the one it replaces.
    static CleanupSnapshotDirHandler setCleanupSnapshotDirHandler(CleanupSnapshotDirHandler handler);
};
