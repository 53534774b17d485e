// The list of the files and folders of one folder of a Space, or of the
// files a global search finds in the Spaces a Space filter picks. Its key
// is a CSpaceModelKey; role names carry the prefix "file_".
//
// Declared here with its roles and key so that the Space and file views can
// build it; its fetcher answers no rows yet, and the file views add the
// rows and the file actions.
#pragma once

#include "models/CDataListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelKey.h"

class CFileListModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role {
        FileID = 5,
        SpaceID = 7,
        FilePath = 21,
        FileName = 22,
        Directory = 23,
        Type = 41,
        IsTrashed = 60,
        RecentVersionID = 67,
        CanRestoreFromTrash = 90,
        CanDeleteFinally = 91,
    };
    Q_ENUM(Role)

    // rootFileID 0 with empty texts: no folder of its own, the files the
    // global search finds in the Spaces of spaceFilters.
    CFileListModel(unsigned int rootFileID, const QString& spaceName, const QString& folderPath,
                   const QString& folderName, CSpaceListModel::SpaceType spaceType, bool hasTrashedPaths,
                   CSpaceListModel::SpaceFilters spaceFilters, CAbstractListModel::SortSettingsID sortSettingsID,
                   const QString& scope, QObject* parent = nullptr);
    ~CFileListModel() override;

    unsigned int rootFileID() const { return m_RootFileID; }
    CSpaceListModel::SpaceType spaceType() const { return m_SpaceType; }
    CSpaceModelKey spaceModelKey() const { return key().value<CSpaceModelKey>(); }

    using CDataListModel::refresh;
    // Fills the list for a CSpaceModelKey; any other key is reported and
    // changes nothing.
    void refresh(const QVariant& key) override;

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

private:
    unsigned int m_RootFileID = 0;
    QString m_SpaceName;
    QString m_FolderPath;
    QString m_FolderName;
    CSpaceListModel::SpaceType m_SpaceType = CSpaceListModel::ActiveSpace;
};
