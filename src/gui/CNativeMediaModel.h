// The photos and videos of an album of a media back end as a list; rows
// come from CNativeMediaModelDataFetcher, refreshed with a MediaFetchKey,
// and keep the fetcher's order.
#pragma once

#include "models/CDataListModel.h"

class CNativeMediaModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ID = 5,
        ImageID = 6,
        Name = 7,
        SubText = 8,
        AssetUrl = 9,
        DetailsFetched = 10
    };
    Q_ENUM(Role)

    CNativeMediaModel(const QString& name, QObject* parent = nullptr);
    ~CNativeMediaModel() override;

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;
    void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const override;

public slots:
    // Fetches the one row again (its details).
    void refreshDetails(CModelData item);
};
