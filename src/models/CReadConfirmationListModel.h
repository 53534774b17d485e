// Who confirmed reading which files of a Space, for the read-confirmation
// page: a group row per file and member and, while the user has a group
// open, one detail row per version. The properties say what is shown (mode,
// Space, member, file or folder, trash); refresh() turns them into a
// CReadConfirmationFetchKey for CReadConfirmationModelDataFetcher. Opening
// and closing a group asks for that group only. Main thread only.
#pragma once

#include "models/CDataListModel.h"
#include "models/CReadConfirmationID.h"

#include <QSet>
#include <QString>

class CReadConfirmationFetchKey;

class CReadConfirmationListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(uint readConfirmationsCount READ readConfirmationsCount NOTIFY readConfirmationsCountChanged)
    Q_PROPERTY(CReadConfirmationListModel::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(uint spaceID READ spaceID WRITE setSpaceID NOTIFY spaceIDChanged)
    Q_PROPERTY(QString spaceName READ spaceName WRITE setSpaceName NOTIFY spaceNameChanged)
    Q_PROPERTY(uint userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(uint addressID READ addressID WRITE setAddressID NOTIFY addressIDChanged)
    Q_PROPERTY(uint fileID READ fileID WRITE setFileID NOTIFY fileIDChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool trash READ trash WRITE setTrash NOTIFY trashChanged)

public:
    // The search filter the view passes to search().
    enum Filter { ConfirmedFilter = 0, UnconfirmedFilter = 1, AllFilter = 2 };
    Q_ENUM(Filter)

    // What the list shows; the anonymous modes are limited to userID (the
    // local user), the Folder modes use filePath/fileName, the File modes
    // fileID. Folder includes subfolders, FolderAnonymous does not.
    enum Mode { Space = 0, SpaceAnonymous = 1, Folder = 2, FolderAnonymous = 3, File = 4, FileAnonymous = 5, Member = 6 };
    Q_ENUM(Mode)

    enum Role {
        ReadConfirmationID = 5,
        SectionString = 6,
        Timestamp = 7,
        DateTimeString = 8,
        Confirmed = 9,
        Message = 10,
        MessageElideMode = 11,
        DetailCount = 12,
        IsOpen = 13,
        IsOpenRequested = 14,
        IsDetail = 15,
        SubMessage = 16,
        SubMessageElideMode = 17,
    };
    Q_ENUM(Role)

    CReadConfirmationListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& name,
                               QObject* parent = nullptr);
    ~CReadConfirmationListModel() override;

    uint readConfirmationsCount() const { return m_ReadConfirmationsCount; }
    Mode mode() const { return m_Mode; }
    uint spaceID() const { return m_SpaceID; }
    QString spaceName() const { return m_SpaceName; }
    uint userID() const { return m_UserID; }
    uint addressID() const { return m_AddressID; }
    uint fileID() const { return m_FileID; }
    QString filePath() const { return m_FilePath; }
    QString fileName() const { return m_FileName; }
    bool trash() const { return m_Trash; }

    // Always empties the search and the open groups, also for the mode held.
    void setMode(Mode mode);
    void setSpaceID(uint spaceID);
    void setSpaceName(const QString& spaceName);
    void setUserID(uint userID);
    void setAddressID(uint addressID);
    void setFileID(uint fileID);
    void setFilePath(const QString& filePath);
    void setFileName(const QString& fileName);
    void setTrash(bool trash);

    QVariant data(const QModelIndex& index, int role) const override;
    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;
    void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const override;
    // Files by path (fewer parts first, then natural order, then letter
    // case, then file ID), members by name, a group before its versions,
    // newest version first; the order reverses files and members only.
    static bool comparator(const CModelData& a, const CModelData& b, int role, Qt::SortOrder order);

    // The key the properties give, with the search and the open groups
    // (false for a mode outside the enumeration).
    bool makeFetchKey(CReadConfirmationFetchKey& key, bool withSearchAndGroups) const;
    QSet<CReadConfirmationID> openGroups() const { return m_OpenGroups; }

    Q_INVOKABLE void readConfirmationClicked(CModelData item);
    Q_INVOKABLE void readConfirmationOpened(CModelData item);
    Q_INVOKABLE void readConfirmationClosed(CModelData item);
    // Asks for a file name and writes the Space's report there on FETCH.
    Q_INVOKABLE void exportReadConfirmations(quint32 spaceID, QString spaceName);

    // The proposed export file in the home folder; the Space name is made
    // safe as one file name.
    static QString proposedExportFileName(const QString& spaceName, const QDateTime& now);

signals:
    void readConfirmationsCountChanged(uint count);
    void modeChanged(CReadConfirmationListModel::Mode mode);
    void spaceIDChanged(uint spaceID);
    void spaceNameChanged(QString spaceName);
    void userIDChanged(uint userID);
    void addressIDChanged(uint addressID);
    void fileIDChanged(uint fileID);
    void filePathChanged(QString filePath);
    void fileNameChanged(QString fileName);
    void trashChanged(bool trash);

public slots:
    void clear() override;
    bool onNewData(CFetchResult fetchResult) override;
    void refresh() override;
    void refreshThrottled() override;
    void refreshThrottled(const QList<QVariant>& ids) override;

protected slots:
    void onStartSearch() override;
    void onReadConfirmationsChanged(quint32 spaceID);

protected:
    // The order reads more than the sort role, so the base never sorts
    // changed rows into place by that role alone.
    int sortGroup(const CModelData& row) const override;

private:
    void setOpenRequested(const CReadConfirmationID& id, bool requested);

    QSet<CReadConfirmationID> m_OpenGroups;
    uint m_ReadConfirmationsCount = 0;
    Mode m_Mode = Member;
    uint m_SpaceID = 0;
    uint m_UserID = 0;
    uint m_AddressID = 0;
    uint m_FileID = 0;
    QString m_SpaceName;
    QString m_FilePath;
    QString m_FileName;
    bool m_Trash = false;
};
