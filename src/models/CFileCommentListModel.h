// The comments of one file (of all its versions) or the Space-level
// comments of one Space, with the actions of the comment screens: write,
// remove, mark as read. The screens point the one instance at a Space or a
// file with setSpaceAndFileID; role names carry the scope given ("comment").
#pragma once

#include "models/CDataListModel.h"

#include <QObject>
#include <QString>

class CFileCommentListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(uint spaceID READ spaceID NOTIFY spaceIDChanged)
    Q_PROPERTY(uint fileID READ fileID NOTIFY fileIDChanged)
    Q_PROPERTY(bool canComment READ canComment NOTIFY canCommentChanged)

public:
    // Every role of a row, from the framework's ID role on; the row fetcher
    // (CFileCommentModelDataFetcher) fills them all.
    enum Role {
        CommentID = 5,
        SpaceID = 6,
        FileID = 7,
        VersionID = 8,
        VersionNumber = 9,
        VersionDisplayNumber = 10,
        CreatorID = 11,
        CreatorDisplayName = 12,
        CreatorProfilePicture = 13,
        DeleterID = 14,
        DeleterDisplayName = 15,
        CreateTime = 16,
        CreateDisplayTime = 17,
        DeleteTime = 18,
        DeleteDisplayTime = 19,
        Comment = 20,
        AuthorInit = 21,
        IsDeleted = 22,
        CanRemoveComment = 23,
        HasBeenRead = 24,
    };
    Q_ENUM(Role)

    CFileCommentListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                          QObject* parent = nullptr);
    ~CFileCommentListModel() override;

    uint spaceID() const { return m_SpaceID; }
    uint fileID() const { return m_FileID; }
    // Whether the local user may comment in the shown Space; false until
    // FETCH has answered after a change of the Space.
    bool canComment() const { return m_CanComment; }

    // A file's comment goes to its newest version; without a file, to the
    // Space; with neither, nowhere.
    Q_INVOKABLE void newComment(const QString& message);
    // Removes the comment when the local user may (its author with the
    // file-change right, or an administrator, in an active Space); else a
    // warning in the log and no event.
    Q_INVOKABLE void removeComment(int commentID);
    // Shows the file's comments (fileID not 0) or the Space's own; always
    // empties the list and fetches again.
    Q_INVOKABLE void setSpaceAndFileID(uint spaceID, uint fileID);
    // Every comment of the Space, its files' included.
    Q_INVOKABLE void markCommentsAsRead(uint spaceID);
    Q_INVOKABLE void markFileCommentsAsRead(uint fileID);

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleKey) const override;

    // "CommentKey" with its comparators; the constructor calls it too.
    static void registerMetaTypes();

signals:
    void spaceIDChanged();
    void fileIDChanged();
    void canCommentChanged();

public slots:
    void onFileVersionCommented(uint spaceID, uint fileID, uint versionID, uint commentID);
    void onFileVersionUncommented(uint spaceID, uint fileID, uint versionID, uint commentID);
    void onFileCommentsDeleted(uint spaceID, uint fileID);
    void onSpaceCommented(uint spaceID, uint commentID);
    void onSpaceUncommented(uint spaceID, uint commentID);
    void onSpaceCommentsDeleted(uint spaceID);
    void onSpaceModified(uint spaceID);
    void onRefresh();

private:
    void updateCanComment();
    void refreshForFile(uint fileID);
    void refreshForSpace(uint spaceID);

    uint m_FileID = 0;
    uint m_SpaceID = 0;
    bool m_CanComment = false;
};
