// The versions of one file as a list, deleted ones included, with what the
// window does to a version: make it current or settle a conflict with it,
// open or export it, switch its offline availability, delete it on the
// server for good and confirm having read it. The key is the file's ID
// (unsigned); rows come from CVersionModelDataFetcher on FETCH; role names
// carry the scope given ("version": "version_versionID").
//
// The one instance of the window is kept by CFileListModel::setVersionModel
// and shown to QML as "_versionModel". Rows change only through fetches:
// the shown file's record, a shown version's record or a transfer of a
// shown version's blob reloads the whole file, throttled. The actions
// change the system through events and the offline archive; the reports
// that follow bring the new rows.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"
#include "transfer/CTransferActivityID.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class CVersionListModel : public CDataListModel
{
    Q_OBJECT

public:
    // Every role of a row; VersionID is the framework's ID role. The row
    // fetcher fills them all.
    enum Role {
        VersionID = 5,
        FileID = 6,
        SpaceID = 7,
        SpaceIsServer375orLater = 8,
        SpaceIsReadConfirmationEnabled = 9,
        SpaceDataRetentionEnabled = 10,
        SpaceReadConfirmationMode = 11,
        ParentVersionID = 12,
        CreatorID = 13,
        CreatorDisplayName = 14,
        DeleterID = 15,
        DeleterDisplayName = 16,
        CreateTime = 17,
        CreateDisplayTime = 18,
        DeleteTime = 19,
        DeleteDisplayTime = 20,
        Size = 21,
        DisplaySize = 22,
        sizeIsNotNull = 23,
        SubTitle = 24,
        VersionNumber = 25,
        VersionSortRole = 26,
        VersionDisplayNumber = 27,
        ParentVersionNumber = 28,
        ParentVersionDisplayNumber = 29,
        OfflineAvailable = 30,
        FileOfflineAvailable = 31,
        Conflicted = 32,
        Commented = 33,
        Published = 34,
        PublishedVersionURL = 35,
        PublishExpiryTime = 36,
        PublishPasswordSet = 37,
        Current = 38,
        CurrentInFS = 39,
        Archived = 40,
        OfflineArchived = 41,
        VersionGlobalID = 42,
        VersionResourceID = 43,
        IsDeleted = 44,
        IsDeletable = 45,
        CanEdit = 46,
        CanDownloadBlob = 47,
        TransferProgress = 48,
        Uploading = 49,
        IsDelayed = 50,
        IsNotDeletedNotDelayed = 51,
        HasBeenOpened = 52
    };
    Q_ENUM(Role)

    // The IDs of the buttons of the model's questions; 0 is always Cancel.
    enum Choice {
        ChoiceSetCurrentVersionConfirmed = 1,
        ChoiceResolveConflictConfirmed = 2,
        ChoiceDeleteFinallyConfirmed = 3,
        ChoiceOfflineAvailable = 4,
        ChoiceNonOfflineAvailable = 5
    };
    Q_ENUM(Choice)

    // The sort key of a row: (version number, or 0xFFFFFFFF without one;
    // version ID), under the meta type name "UInt32Pair".
    using SortPair = QPair<quint32, quint32>;

    CVersionListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                      QObject* parent = nullptr);
    ~CVersionListModel() override;

    // The value types of the rows and signals, and the uncreatable QML type
    // "VersionListModel"; once, before QML is loaded.
    static void registerQmlTypes();
    // "UInt32Pair" with its comparators: without them equal sort keys
    // compare unequal and the rows do not sort.
    static void registerSortPairType();

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    int sortRole() const override;
    // The current version first, then the others, each part sorted the
    // framework's way.
    CRowSorter rowSorter(int sortRole, Qt::SortOrder order) const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

    // ---- Current version, opening, offline availability ----
    Q_INVOKABLE void setCurrentVersion(CModelData item);
    Q_INVOKABLE void resolveConflict(CModelData item);
    Q_INVOKABLE void exportFileVersion(CModelData item, bool openWith);
    Q_INVOKABLE void exportFileVersion(uint versionID, bool openWith);
    Q_INVOKABLE void setOfflineAvailable(CModelData item, bool offlineAvailable, bool askUser);
    // Without asking.
    void setCurrentVersion(unsigned int versionID, bool resolveConflicts);
    void setOfflineAvailable(unsigned int versionID, bool offlineAvailable);

    // ---- Final deletion and read confirmation ----
    Q_INVOKABLE void deleteFinally(CModelData item);
    Q_INVOKABLE void deleteFinally(CModelDataList selection);
    Q_INVOKABLE void deleteFinally(QVariantMap item);
    Q_INVOKABLE void deleteFinally(QVariantList selection);
    Q_INVOKABLE void confirmRead(CModelDataList selection);
    Q_INVOKABLE void confirmRead(QVariantList versionIDs);
    void confirmRead(const QList<unsigned int>& versionIDs);
    // The confirmation of a count of versions, or of one by its number.
    void deleteFinallyConfirmation(const QVariant& key, int count);
    void deleteFinallyConfirmation(const QVariant& key, QString versionDisplayNumber);

signals:
    // With every dataChanged of the model.
    void currentVersionModelDataChanged();

public slots:
    void onVersionEntryChanged(CDBVersion versionEntry);
    void onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                           CTransferActivityIDList transfers, qint64 done, qint64 total);

protected slots:
    void maybeRefresh(CDBFile file);
    void onSetCurrentVersionConfirmationDone(CChoiceResponse response);
    void onResolveConflictConfirmationDone(CChoiceResponse response);
    void onChangeOfflineAvailableConfirmationDone(CChoiceResponse response);
    void onDeleteFinallyConfirmationDone(CChoiceResponse response);
    void onRequirePasswordForDeleteFinally(uint versionID, QString versionDisplayNumber);

private slots:
    // The prompt again after a wrong password; the row carries VersionID
    // and VersionDisplayNumber.
    void askPasswordForDeleteFinallyAgain(CModelData item);

protected:
    // As dataSort orders the rows: the current version, then the others.
    int sortGroup(const CModelData& row) const override;
    // The current version, then the others by their sort pair.
    static void sortVersionRowsByPair(CModelDataList& rows, Qt::SortOrder order);

private:
    // The row of a choice's answer, or empty (reported) when the key
    // carries none.
    static CModelData versionChoiceRow(const CChoiceResponse& response);
    // A question of two buttons, Cancel and the one given.
    void askVersionChoice(const CModelData& item, const QString& title, const QString& buttonText, int buttonID,
                          const char* member);
};

Q_DECLARE_METATYPE(CVersionListModel::SortPair)
