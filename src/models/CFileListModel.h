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

#include <QDateTime>
#include <QUrl>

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

    // ---- File actions the Space and file facade hands on ----
    // The file views fill these in; until then each one reports and does
    // nothing, so a screen calling them early is seen in the log.
    // A new list of the folder id (a row of this list); null for now.
    virtual CFileListModel* createChildModel(unsigned int id, int filter);
    virtual void publishVersion(unsigned int vId, const QDateTime& expiryTime, const QString& password, bool encrypted,
                                bool createShortUrl);
    virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime, const QString& password);
    virtual void changePublishMetaData(unsigned int vId, const QDateTime& expiryTime);
    virtual void changePublishMetaData(unsigned int vId, const QString& password);
    virtual void unpublishVersion(unsigned int vId);
    virtual void unpublishAllFileVersions(unsigned int id);
    virtual void setFileName(unsigned int id, const QString& fileName);
    virtual void updateFolderInfo(unsigned int id);
    virtual void resolveConflict(unsigned int currentVersionID);
    virtual int getExportTargets(const QVariant& fileNameVariant, const QVariant& sizeVariant);
    virtual void importFiles(unsigned int targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource);
    virtual void importFiles(unsigned int spaceID, const QString& path, const QList<QUrl>& nativeFilePaths,
                             bool deleteSource);
    virtual void confirmRead(const QVariantList& versionIDs);
    virtual void confirmRead(const CModelDataList& selection);
    virtual void trashItem(const CModelData& item);
    virtual void trashItems(const CModelDataList& selection);
    virtual void restoreFromTrash(const CModelData& item);
    virtual void deleteFinally(const CModelData& item);
    virtual void trashedFilesSelectionDone(const CModelDataList& selection);
    virtual void setFileOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser);
    virtual void setFileLock(const CModelData& item, bool lock, bool askUser);
    virtual void setDeleteBlocker(const CModelData& item, bool deleteBlocker);
    virtual void setFileAttributes(const CModelData& item, int attributes);
    virtual void setDocumentDate(const CModelData& item);
    virtual void openFile(const CModelData& item);
    virtual void openFileWithApplication(const CModelData& item);
    virtual void jumpToContainingFolder(const CModelData& item);

    // ---- Expiry of a publication ----
    // The local date of a valid time as the window shows dates ("today"
    // for today); "Never" for an invalid one.
    static QString getExpiryTimeString(const QDateTime& expiryTime);
    // Whole days from now (UTC) to the time, negative in the past; 0 for
    // an invalid time.
    static qint64 getExpiryDaysFromNow(const QDateTime& expiryTime);
    // Now (UTC) plus days; invalid for fewer than one day.
    static QDateTime addExpiryDaysFromNow(qint64 days);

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
