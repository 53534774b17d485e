// The activities screen's one list: running transfers first, the activity
// feed below them, both always in the same view mode and on the same Space.
// The view modes and section numbers are declared here because the activity
// list, its fetch key, its click handling and the transfer list all speak in
// them. Main thread, except getSpaceRootFileID.
#pragma once

#include "models/CSectionListModel.h"

class CTransferActivityListModel : public CSectionListModel
{
    Q_OBJECT

public:
    // What the combined list shows. The transfer section is enabled in the
    // first three modes only; the activity fetch key uses the same numbers.
    enum Mode {
        Global = 0,              // everything of all Spaces
        SingleSpace = 1,         // one Space
        SingleSpaceUnViewed = 2, // one Space, only what came since the user last looked
        SpaceMember = 3,         // one member's activities in one Space
        User = 4,                // one user's activities in all Spaces
        File = 5,                // one file's activities
    };
    Q_ENUM(Mode)

    enum SectionIndex { TransferModelIndex = 0, ActivityModelIndex = 1 };
    Q_ENUM(SectionIndex)

    using CSectionListModel::CSectionListModel;

    // The ID of the Space's root folder in the table of files; 0 when there
    // is no such Space. Takes no Space lock, so any thread may ask.
    static quint32 getSpaceRootFileID(quint32 spaceID);
};
