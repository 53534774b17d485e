// A list model with rows of its own, filled by its fetcher on FETCH.
//
// It keeps every fetched row (m_Data) and, apart, the rows that pass its
// filter and are shown (m_FilteredData), and merges each result into the
// rows already there, so a QML view sees rows removed, rows inserted, roles
// changed and a sort as a layout change; it is reset only when the shown
// list turns from empty to non-empty or back. Row numbers (view, selection,
// current row) are positions in m_FilteredData. Main thread only.
//
// A subclass supplies its Role enumeration (built with mkRoles), a fetcher
// (passed through CModelDataFetcherController::registerFetcher), sortRole()
// and isNaturalStrCompareRole(), and onStartSearch() when it offers search.
#pragma once

#include "kernel/CKernel.h"
#include "models/CAbstractListModel.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPersistentModelIndex>
#include <QTimer>

class CDataListModel : public CAbstractListModel, protected CKernel
{
    Q_OBJECT
    // The section list asks whether a section has selectable rows at all.
    friend class CSectionListModel;

public:
    CDataListModel(const QString& scope, const QHash<int, QByteArray>& roles, CModelDataFetcher* fetcher,
                   SortType sortType, SortSettingsID sortSettingsID, const QVariant& key, QObject* parent = nullptr);
    ~CDataListModel() override;

    // ---- The item model ----
    // Shown rows; a valid parent has none (a list has no children).
    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // ---- The shared interface ----
    bool isSectionListModel() const override { return false; }
    bool isFetchResultEmpty() const override;
    bool isBusy() const override { return m_Busy; }
    CModelData getModelData(int row) const override;
    QVariantMap getVariant(int row, bool invalidateIndex = false) const override;
    CModelData getModelDataCurrentIndex() const override;
    QVariantMap getVariantCurrentIndex() const override;
    int getCount() const override;
    // The selected rows in row order.
    CModelDataList getModelDataSelection() const override;
    QVariantList getVariantSelection() const override;
    int getSelectionCount() const override;
    void clearSelection() override;
    void setCurrentIndex(int row, int column = 0) override;
    void clearCurrentIndex() override;
    using CAbstractListModel::sort;
    void sort(CAbstractListModel::SortType sortType, bool updateSortSettings) override;
    SortType getSortType() const override { return m_SortType; }
    void search(const QString& searchString, int searchFilter = 0, int additionalFilter = 0) override;
    void startSearch() override;
    QString getCurrentScope() const override;
    QVariant getCurrentID() const override { return m_CurrentID; }
    void setcurrentID(const QVariant& id) override;
    QVariantMap getCurrentModelData() const override;

    // ---- Rows by ID ----
    Q_INVOKABLE virtual QString getScope() const { return m_Scope; }
    Q_INVOKABLE QVariant key() const { return m_Key; }
    Q_INVOKABLE int getRowByIDRole(const QVariant& id) const;
    bool containsIndexByIDRole(const QVariant& id) const;
    virtual QModelIndex getModelIndexByIDRole(const QVariant& id) const;
    Q_INVOKABLE virtual CModelData getModelDataByIDRole(const QVariant& id) const;
    Q_INVOKABLE virtual CModelDataList getModelDataByIDRoles(const QVariantList& ids) const;
    Q_INVOKABLE virtual QVariantMap getVariantByIDRole(const QVariant& id) const;
    Q_INVOKABLE virtual QVariantList getVariantByIDRoles(const QVariantList& ids) const;
    Q_INVOKABLE virtual QVariantMap getVariantByModelData(const CModelData& data) const;

    // ---- Selection ----
    Q_INVOKABLE virtual bool isAllSelected(int selectableRole) const;
    Q_INVOKABLE virtual void selectAll(bool select, int selectableRole);

    // ---- Filter ----
    Q_INVOKABLE virtual void filter(int matchRole, bool expected);
    Q_INVOKABLE virtual void filter(int matchRole, const QString& searchString);
    virtual void filter(int matchRole, const QRegularExpression& expression);
    void filter(const CModelDataFilter& function);
    Q_INVOKABLE virtual void clearFilter();
    Q_INVOKABLE virtual bool isFiltered() const;

    // ---- Taking data ----
    // A disabled model is empty, ignores results and sends nothing.
    Q_INVOKABLE virtual void setEnabled(bool isEnabled);
    Q_INVOKABLE virtual bool isEnabled() const { return m_Enabled; }

    // Rows by ID: gathered for a while into one partial request.
    virtual void refresh(const QList<QVariant>& ids);
    virtual void refreshThrottled(const QList<QVariant>& ids);
    // Sends the request now (while enabled); the key becomes the model's.
    virtual void refresh(const CFetchRequest& request);
    // Holds back a repeat of the request just sent; gathers partial ones.
    virtual void refreshThrottled(const CFetchRequest& request);

    // Stores the key; nothing is fetched.
    virtual void setKey(const QVariant& key) { m_Key = key; }

    // The row filter and sort, as the model applies them; public so that
    // the benchmark and tests can sort lists of rows the model's way.
    virtual int sortRole() const = 0;
    virtual Qt::SortOrder sortOrder() const;
    virtual void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const;
    // A model's own sort as a value that FETCH runs on a full result before
    // sending it (see CFetchRequest::setRowOrder); dataSort sorts through
    // it too, so that both orders are one. Empty, the default, where the
    // model sorts by the role alone or only on the GUI thread.
    virtual CRowSorter rowSorter(int sortRole, Qt::SortOrder order) const;
    virtual bool isNaturalStrCompareRole(int role) const = 0;
    virtual bool isNaturalStrCompareRole(const QString& roleName) const = 0;

    // Whether row a goes before row b by one role.
    static bool comparator(const CModelData& a, const CModelData& b, int role, Qt::SortOrder order);
    // The role's value as text; empty when the row lacks it.
    static QString getStringByRole(const CModelData& row, int role);
    // Stable sort by collation keys of the role's text (numeric, case
    // ignored; English rules where the process runs under the C locale).
    static void naturalStringSort(CModelDataList& rows, int role, Qt::SortOrder order);
    // The sort of dataSort by one role: collation keys for a natural-order
    // role from 100 rows on, otherwise stable by comparator().
    static void sortRowsByRole(CModelDataList& rows, int sortRole, Qt::SortOrder order, bool naturalOrder);

signals:
    void fetchNewData(CFetchRequest fetchRequest = CFetchRequest());
    void currentIndexModelDataChanged(CModelData currentIndexModelData);
    void currentIndexVariantChanged(QVariantMap currentIndexVariant);

public slots:
    void init() override;
    void refresh() override;
    virtual void refresh(const QVariant& key);
    virtual void refreshThrottled();
    virtual void refreshThrottled(const QVariant& key);
    void clear() override;
    virtual bool onNewData(CFetchResult fetchResult);

protected slots:
    virtual void onThrottledRefreshTimeout();
    virtual void onStartSearch();
    virtual void onFetcherBusyChanged(bool busy);
    virtual void onCheckBusyTimeout();
    virtual void onPartialRefreshTimeout();
    virtual void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

protected:
    virtual bool acceptsNewDataFromResult(const CFetchResult& result) const;
    virtual void signalSelectionChanged();
    virtual void signalCurrentIndexChanged();
    virtual void checkRefreshThrottled(const CFetchRequest& request);
    virtual void resetPartialRefresh();
    virtual bool onNewData(const CFetchResult& fetchResult, bool cleared);
    virtual void applyUpdatedData(const QMap<QVariant, CModelData>& updatedData);
    virtual void applyNewData(QMap<QVariant, int>& idLookup, CModelDataList& currentData, CModelDataList newData,
                              bool shown);
    virtual void applySort(QMap<QVariant, int>& idLookup, CModelDataList& rows, bool shown);
    virtual void applyFilter();
    virtual bool isAllSelected(int selectableRole, bool& anySelectable) const;
    // The group a row sorts in before its sort role, where dataSort sorts
    // rows in groups (lower groups first, each sorted by the role on its
    // own); -1 for a row dataSort would leave out.
    virtual int sortGroup(const CModelData& row) const;
    // setData of a shown row for a caller that remembers where the row sits
    // in m_Data (-1 when it does not know): a wrong place is found again
    // through the ID index and handed back; -1 and false where the row is
    // not there.
    bool setShownRowData(const QModelIndex& index, int& dataRow, const QVariant& value, int role);

    QString m_Scope;
    QHash<int, QByteArray> m_Roles;
    CModelDataFetcher* m_Fetcher = nullptr;
    bool m_HasFetchResult = false;
    QMap<QVariant, int> m_IDRoleLookup;
    QVariant m_Key;
    CModelDataList m_Data;
    QSet<int> m_Selection;
    QSet<int> m_SignalledSelection;
    QPersistentModelIndex m_CurrentIndex;
    QModelIndex m_SignalledCurrentIndex;
    int m_ThrottleInterval = 500;
    QTimer m_ThrottleTimer;
    CFetchRequest m_PendingRequest;
    CFetchRequest m_LastRequest;
    qint64 m_LastRefreshTime = 0;
    QList<QVariant> m_PartialRefreshIDs;
    QElapsedTimer m_PartialRefreshTimer;
    qint64 m_PartialRefreshAge = 0;
    SortType m_SortType = AlphabeticalAsc;
    SortSettingsID m_SortSettingsID = SSID_None;
    int m_SortedRole = Invalid;
    Qt::SortOrder m_SortedOrder = Qt::AscendingOrder;
    CModelDataFilter m_Filter;
    CModelDataList m_FilteredData;
    QMap<QVariant, int> m_FilteredIDRoleLookup;
    QVariant m_CurrentID;
    bool m_Enabled = true;
    QTimer m_SearchTimer;
    QString m_SearchString;
    int m_SearchFilter = 0;
    int m_AdditionalFilter = 0;
    bool m_FetcherBusy = false;
    bool m_Busy = false;
    int m_BusyTimeout = 500;
    QTimer m_BusyTimer;

private:
    void rebuildIDLookup(QMap<QVariant, int>& idLookup, const CModelDataList& rows, const char* emptyRowCheck);
    // Fills the empty list of all rows with a full result that FETCH sorted
    // the way the model sorts now; false, nothing done, otherwise.
    bool takeRowsInOrder(const CFetchResult& fetchResult);
    // The selection's row numbers after the shown row at position row left.
    void dropSelectedRow(int row);
    bool sortShownByDataOrder(CModelDataList& rows, QVector<int>& newRowOf, bool& allRowsInOrder);
    // Sorts the shown rows leaving each row's map as it is; false, rows
    // untouched, where two rows have one ID.
    bool sortShownByID(CModelDataList& rows, QVector<int>& newRowOf) const;
    // Sorts rows that were in the current sort's order until the rows at
    // the ascending positions changed (changed or came) into the order a
    // full sort would give; leftGroups are the sort groups of the rows that
    // went and of the changed rows as they were. False, rows untouched,
    // where a full sort is cheaper or needed. moved: the first and last
    // position whose row changed place (-1 for none).
    bool sortChangedRowsIntoPlace(CModelDataList& rows, const QVector<int>& changed, const QVector<int>& leftGroups,
                                  int& firstMoved, int& lastMoved) const;

    // Whether m_Data is in the order its last sort gave (set by every sort
    // of it, cleared where a row changes without one).
    bool m_DataInSortOrder = false;
};
