// A Space snapshot: the Space's database rows as they stood at one position
// of its log, stored as a blob on the Space's server. For now it names the
// phases a snapshot passes through; the rows of tbl_snapshot keep them.
#pragma once

#include <QObject>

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
};
