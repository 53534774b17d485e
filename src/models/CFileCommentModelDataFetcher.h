// The rows of the comment list, computed on FETCH from the table of
// comments: all comments of one file's versions, or the Space-level
// comments of one Space, each with whether the local user may remove it.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QObject>

class CFileCommentModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CFileCommentModelDataFetcher(QObject* parent = nullptr);

    // Full fetches of a CommentKey. A bad key, a file key with file ID 0 or
    // a failed read answers an invalid result, which the model drops: its
    // rows stay. A file none of whose versions is commented gives no rows
    // without reading the table.
    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // Whether the local user may remove a comment of this creator device in
    // the Space: not a removed one, only while the Space is active, its
    // author with the file-change right (from any of his devices) or an
    // administrator. False whenever it cannot tell. FETCH thread.
    static bool canRemoveComment(unsigned int spaceID, unsigned int creatorID, unsigned int deleterID);
};
