// The roles of the list of a Space's point-in-time snapshots and the phases
// of a snapshot's preview. The list model itself belongs to the snapshot
// views; the roles are declared here so that the Space actions, which take
// a snapshot row, can read it.
#pragma once

class CPitSnapshotListModel
{
public:
    enum Role {
        PitSnapshotID = 5, // 64-bit
        SpaceID = 6,
        Title = 7,
        SubTitle = 8,
        PreviewPhase = 9, // a PreviewPhases value
        isUserCreated = 10,
        Size = 11,
    };

    enum PreviewPhases {
        NotInPreview = 1,
        PreviewInitialized = 2,
        PreviewFinished = 3,
        RollbackInProgress = 4,
    };
};
