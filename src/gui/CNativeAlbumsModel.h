// The photo albums of a media back end as a list; rows come from
// CNativeAlbumsModelDataFetcher, refreshed with an AlbumFetchKey.
#pragma once

#include "models/CDataListModel.h"

class CNativeAlbumsModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role
    {
        ID = 5,
        ImageID = 6,
        Title = 7,
        SubTitle = 8,
        Count = 9,
        HasSubModel = 10
    };
    Q_ENUM(Role)

    CNativeAlbumsModel(const QString& name, QObject* parent = nullptr);
    ~CNativeAlbumsModel() override;

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;
};
