// A data list model as small as a subclass can be: items with a name, a
// number and a flag, sorted by name (alphabetical types) or number
// (numerical types), searched by name.
#pragma once

#include "models/CDataListModel.h"

class CTestListModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role { ID = 5, Name = 6, Number = 7, Flag = 8 };
    Q_ENUM(Role)

    explicit CTestListModel(CModelDataFetcher* fetcher = nullptr, SortType sortType = AlphabeticalAsc,
                            SortSettingsID sortSettingsID = SSID_None, const QVariant& key = QVariant(),
                            const QString& scope = QStringLiteral("item"))
        : CDataListModel(scope, mkRoles<CTestListModel>("Role", scope), fetcher, sortType, sortSettingsID, key)
    {
    }

    int sortRole() const override
    {
        return getSortType() == NumericalAsc || getSortType() == NumericalDesc ? Number : Name;
    }
    bool isNaturalStrCompareRole(int role) const override { return role == Name; }
    bool isNaturalStrCompareRole(const QString& roleName) const override
    {
        return roleName == m_Scope + QLatin1String("_name");
    }

    bool busyTimerActive() const { return m_BusyTimer.isActive(); }
    const CModelDataList& allRows() const { return m_Data; }

    int m_SearchCalls = 0;

protected:
    void onStartSearch() override
    {
        ++m_SearchCalls;
        filter(Name, m_SearchString);
    }
};

// A row of the model.
inline CModelData testListRow(int id, const QString& name, int number = 0, bool flag = false)
{
    return CModelData{{CTestListModel::ID, id},
                      {CTestListModel::Name, name},
                      {CTestListModel::Number, number},
                      {CTestListModel::Flag, flag}};
}

inline CFetchResult testListFull(const CModelDataList& rows, const QVariant& key = QVariant())
{
    CFetchResult result(CFetchInfo::FullFetch);
    result.setKey(key);
    result.setFullFetchResult(rows);
    return result;
}

inline CFetchResult testListPartial(const QMap<QVariant, CModelData>& rows, const QVariant& key = QVariant())
{
    CFetchResult result(CFetchInfo::PartialFetch);
    result.setKey(key);
    result.setPartialFetchResult(rows);
    return result;
}

// The shown rows' IDs in display order.
inline QList<QVariant> testListIDs(const CDataListModel& model)
{
    QList<QVariant> ids;
    for (int row = 0; row < model.getCount(); ++row)
        ids.append(model.getModelData(row).value(CTestListModel::ID));
    return ids;
}
