// The running and queued uploads and downloads as a list: one group row per
// Space and direction, and below each group the user opened one detail row
// per file version in transfer. Rows come from the transfer manager through
// CTransferModelDataFetcher on FETCH; progress updates the shown rows in
// place between fetches. It is the transfer section of the combined
// transfer and activity list, which sets its mode and Space. Main thread.
#pragma once

#include "models/CDataListModel.h"
#include "models/CTransferActivityListModel.h"
#include "transfer/CTransferActivityID.h"
#include "transfer/CTransferListRoles.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QString>

// The key of a fetch: all Spaces or one, and the open groups whose detail
// rows the fetch brings along.
class CTransferActivityFetchKey
{
public:
    enum ActivityFetchMode { GlobalFetch = 0, SingleSpaceFetch = 1 };

    CTransferActivityFetchKey() = default;
    CTransferActivityFetchKey(ActivityFetchMode fetchMode, quint32 spaceID,
                              const QList<CTransferActivityID>& idsToFetchDetails)
        : m_FetchMode(fetchMode), m_SpaceID(spaceID), m_IdsToFetchDetails(idsToFetchDetails)
    {
    }

    ActivityFetchMode fetchMode() const { return m_FetchMode; }
    quint32 spaceID() const { return m_SpaceID; }
    const QList<CTransferActivityID>& idsToFetchDetails() const { return m_IdsToFetchDetails; }

    // Equal in mode, Space and every ID in its place.
    bool operator==(const CTransferActivityFetchKey& other) const;
    bool operator!=(const CTransferActivityFetchKey& other) const { return !(*this == other); }
    // By mode, then Space; the IDs take no part.
    bool operator<(const CTransferActivityFetchKey& other) const;

    // "fetchMode: 0 spaceID: 0 idsToFetchDetailsCount: 0"
    QString toString() const;

private:
    ActivityFetchMode m_FetchMode = GlobalFetch;
    quint32 m_SpaceID = 0;
    QList<CTransferActivityID> m_IdsToFetchDetails;
};

QDebug operator<<(QDebug debug, const CTransferActivityFetchKey& key);

// One group opened (its details wanted) or closed (its details to go), for
// a partial fetch.
class CTransferActivityPartialFetchID
{
public:
    CTransferActivityPartialFetchID() = default;
    CTransferActivityPartialFetchID(const CTransferActivityID& id, bool open) : m_ID(id), m_Open(open) {}

    const CTransferActivityID& id() const { return m_ID; }
    bool open() const { return m_Open; }

    bool operator==(const CTransferActivityPartialFetchID& other) const;
    bool operator!=(const CTransferActivityPartialFetchID& other) const { return !(*this == other); }
    // By ID; of two with equivalent IDs the closed one first.
    bool operator<(const CTransferActivityPartialFetchID& other) const;

private:
    CTransferActivityID m_ID;
    bool m_Open = false;
};

Q_DECLARE_METATYPE(CTransferActivityFetchKey)
Q_DECLARE_METATYPE(CTransferActivityPartialFetchID)

class CTransferListModel : public CDataListModel
{
    Q_OBJECT
    Q_PROPERTY(CTransferActivityListModel::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(quint32 spaceID READ spaceID WRITE setSpaceID NOTIFY spaceIDChanged)

public:
    // The values of CTransferTypes::Direction, for QML to compare Type with.
    enum TransferType { None = 0, Upload = 1, Download = 2 };
    Q_ENUM(TransferType)

    CTransferListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                       QObject* parent = nullptr);
    ~CTransferListModel() override;

    // The key and ID types with their comparators, and the QML type.
    static void registerQmlTypes();

    CTransferActivityListModel::Mode mode() const { return m_Mode; }
    // Forgets the open groups and the rows; enabled in the modes up to
    // SingleSpaceUnViewed only. Fetches nothing itself (enabling refreshes).
    void setMode(CTransferActivityListModel::Mode mode);
    quint32 spaceID() const { return m_SpaceID; }
    // Clears the rows; the open groups stay. Fetches nothing.
    void setSpaceID(quint32 spaceID);

    // The key for the mode and Space, with the open groups each listed once.
    CTransferActivityFetchKey mkFetchKey(CTransferActivityFetchKey::ActivityFetchMode fetchMode,
                                         quint32 spaceID) const;

    QVariant data(const QModelIndex& index, int role) const override;
    int sortRole() const override;
    // Always the transfer manager's fixed order, whatever the sort type.
    void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

    // ---- Row actions (CTransferListModelActions.cpp) ----
    // A group jumps to the Space's missing or unconfirmed files, a detail to
    // the file version.
    Q_INVOKABLE void activityClicked(CModelData item);
    Q_INVOKABLE void activityOpened(CModelData item);
    Q_INVOKABLE void activityClosed(CModelData item);
    // Downloads only; the transfer manager refuses uploads.
    Q_INVOKABLE void cancelTransfer(CModelData item);
    Q_INVOKABLE void pauseTransfer(CModelData item);
    Q_INVOKABLE void resumeTransfer(CModelData item);

    using CDataListModel::refresh;
    using CDataListModel::refreshThrottled;

signals:
    void modeChanged(CTransferActivityListModel::Mode mode);
    void spaceIDChanged(quint32 spaceID);
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);
    void showMissingFiles(quint32 spaceID, bool isInactiveScreen, bool isInTrash);
    void showUnconfirmedOrDelayedUploadFiles(quint32 spaceID, bool isInactiveScreen, bool isInTrash);

public slots:
    // Connects the update signals (once, however often it runs), then
    // refreshes.
    void init() override;
    void refresh() override;
    void refreshThrottled() override;
    void refreshThrottled(const QList<QVariant>& ids) override;

protected slots:
    void onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                           CTransferActivityIDList transfers, qint64 done, qint64 total);
    void onTransferCountChanged();
    // A Space's state changed (online again, say): its shown rows say it
    // anew.
    void onSpaceModified(quint32 spaceID);
    void onStartSearch() override;

protected:
    // Every row -1: a changed row is never placed by the sort role alone,
    // so each merge sorts by the fixed order.
    int sortGroup(const CModelData& row) const override;

private:
    // The key of the mode's full fetch; invalid where the mode fetches nothing.
    QVariant fullFetchKey() const;
    // The shown row of a transfer or group through the typed index of the
    // shown rows, checked against the row it names; -1 where not shown.
    int progressRow(const CTransferActivityID& id);
    // The typed index again from the shown rows.
    void indexShownRows();
    // Sets one role of a row progressRow() found, keeping the row's place
    // among all rows for the next change.
    void setProgressRole(const CTransferActivityID& id, int row, const QVariant& value, int role);

    CTransferActivityListModel::Mode m_Mode = CTransferActivityListModel::Global;
    quint32 m_SpaceID = 0;
    // Space ID to open group; a group opened twice is in it twice.
    QMultiHash<quint32, CTransferActivityID> m_OpenGroups;
    bool m_UpdatesConnected = false;
    // Progress comes many times a second. The framework's ID index compares
    // variants through the meta-type registry; beside it the shown rows are
    // indexed by the typed ID, made again on the first progress after the
    // shown rows were reset, inserted, removed or moved.
    QHash<CTransferActivityID, int> m_ShownRowOf;
    bool m_ShownRowsIndexed = false;
    // Where each row sits among all rows (m_Data), indexed alike when a row
    // is not in it and kept as each change found it; the framework checks
    // the place on every change and finds a wrong one anew.
    QHash<CTransferActivityID, int> m_DataRowOf;
    bool m_DataRowsIndexed = false;
};
