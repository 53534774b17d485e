// Several data list models shown one after another as one flat list.
//
// Each section keeps its own rows, fetching, sorting, filtering, selection
// and current row; this model only maps rows, indexes, roles and change
// notifications between the sections and the combined list, and hands calls
// on to all sections or to one of them. It owns its sections.
//
// Roles: scope, section and selected (1 to 3) are asked of the row's own
// section; every other role of every section gets a combined number from 5
// up, in section order. Names stay the sections' own (each section prefixes
// them with its scope, so they do not clash). Main thread only.
#pragma once

#include "models/CDataListModel.h"

#include <QPair>
#include <QPersistentModelIndex>

class CSectionListModel : public CAbstractListModel
{
    Q_OBJECT

public:
    CSectionListModel(const QList<CDataListModel*>& sectionModels, QObject* parent = nullptr);
    ~CSectionListModel() override;

    // ---- The item model ----
    // The rows of all sections; a valid parent has none (a list has no
    // children, and the item-model contract expects 0 there).
    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // ---- The shared interface ----
    bool isSectionListModel() const override { return true; }
    bool isFetchResultEmpty() const override;
    bool isBusy() const override;
    CModelData getModelData(int row) const override;
    QVariantMap getVariant(int row, bool invalidateIndex = false) const override;
    CModelData getModelDataCurrentIndex() const override;
    QVariantMap getVariantCurrentIndex() const override;
    int getCount() const override;
    CModelDataList getModelDataSelection() const override;
    QVariantList getVariantSelection() const override;
    int getSelectionCount() const override;
    void clearSelection() override;
    void setCurrentIndex(int row, int column = 0) override;
    void clearCurrentIndex() override;
    using CAbstractListModel::sort;
    void sort(CAbstractListModel::SortType sortType, bool updateSortSettings) override;
    void search(const QString& searchString, int searchFilter = 0, int additionalFilter = 0) override;
    void startSearch() override;
    QString getCurrentScope() const override;
    QVariant getCurrentID() const override;
    void setcurrentID(const QVariant& id) override;
    QVariantMap getCurrentModelData() const override;

    // ---- Sections ----
    Q_INVOKABLE virtual int getSectionCount() const;
    Q_INVOKABLE virtual QString getSectionname(int sectionIndex) const;
    // The last section whose scope is the name; -1 when none.
    Q_INVOKABLE virtual int getSectionIndex(const QString& sectionName) const;
    Q_INVOKABLE virtual QVariant key(int sectionIndex) const;
    Q_INVOKABLE int getRowByIDRole(int sectionIndex, const QVariant& id) const;
    Q_INVOKABLE virtual CModelData getModelDataByIDRole(int sectionIndex, const QVariant& id) const;
    Q_INVOKABLE virtual CModelDataList getModelDataByIDRoles(int sectionIndex, const QVariantList& ids) const;
    Q_INVOKABLE virtual QVariantMap getVariantByIDRole(int sectionIndex, const QVariant& id) const;
    Q_INVOKABLE virtual QVariantList getVariantByIDRoles(int sectionIndex, const QVariantList& ids) const;
    Q_INVOKABLE virtual CModelDataList getModelDataSelection(int sectionIndex) const;
    Q_INVOKABLE virtual QVariantList getVariantSelection(int sectionIndex) const;
    Q_INVOKABLE virtual int getSelectionCount(int sectionIndex) const;
    // One selectable role per section (its own number; 0: every row), or none.
    Q_INVOKABLE virtual bool isAllSelected(const QList<int>& selectableRoles) const;
    Q_INVOKABLE virtual void filter(int sectionIndex, int matchRole, bool expected);
    Q_INVOKABLE virtual void filter(int sectionIndex, int matchRole, const QString& searchString);
    Q_INVOKABLE virtual void selectAll(bool select, const QVariantList& selectableRoles);
    Q_INVOKABLE virtual void setEnabled(int sectionIndex, bool enabled);
    Q_INVOKABLE virtual bool enabled(int sectionIndex) const;

public slots:
    void init() override;
    void refresh() override;
    virtual void refresh(int sectionIndex);
    virtual void refresh(int sectionIndex, const QVariant& key);
    // One key per section.
    virtual void refresh(const QVariantList& keys);
    virtual void refreshThrottled();
    virtual void refreshThrottled(int sectionIndex);
    virtual void refreshThrottled(int sectionIndex, const QVariant& key);
    virtual void refreshThrottled(const QVariantList& keys);
    void clear() override;
    virtual void clear(int sectionIndex);

protected slots:
    virtual void sectionDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                    const QVector<int>& roles);
    virtual void sectionLayoutAboutToBeChanged(const QList<QPersistentModelIndex>& parents,
                                               QAbstractItemModel::LayoutChangeHint hint);
    virtual void sectionLayoutChanged(const QList<QPersistentModelIndex>& parents,
                                      QAbstractItemModel::LayoutChangeHint hint);
    virtual void sectionModelAboutToBeReset();
    virtual void sectionModelReset();
    virtual void sectionRowsAboutToBeInserted(const QModelIndex& parent, int start, int end);
    virtual void sectionRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    virtual void sectionRowsInserted(const QModelIndex& parent, int start, int end);
    virtual void sectionRowsRemoved(const QModelIndex& parent, int start, int end);
    virtual void sectionCurrentIndexChanged(int row, int column);

protected:
    virtual void mapRowToSectionModel(int row, int* sectionIndex, int* sectionModelRow) const;
    virtual void mapIndexToSectionModel(const QModelIndex& index, int* sectionIndex,
                                        QModelIndex* sectionModelIndex) const;
    virtual int mapRowFromSectionModel(const QObject* sectionModel, int row) const;
    virtual QModelIndex mapIndexFromSectionModel(const QObject* sectionModel, const QModelIndex& index) const;

    // Whether sectionIndex names a section; reported when not.
    bool checkSectionIndex(int sectionIndex) const;
    CDataListModel* sectionAt(int sectionIndex) const;

    QList<CDataListModel*> m_SectionModels;
    QHash<int, QPair<int, int>> m_SectionRoleMapping;
    QHash<QPair<const QObject*, int>, int> m_ReverseSectionRoleMapping;
    QHash<int, QByteArray> m_Roles;
    CDataListModel* m_CurrentIndexSectionModel = nullptr;
    QModelIndexList m_LayoutChangePersistentIndexes;
    QList<QPersistentModelIndex> m_LayoutChangeSectionIndexes;

private:
    void connectSection(CDataListModel* sectionModel);
    void logRoleMappingMiss(int role, int sectionIndex) const;
    // The selectable role for section i from a list checked beforehand.
    static int selectableRoleAt(const QVariantList& roles, int sectionIndex);
};
