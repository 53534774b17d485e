#include "gui/CNativeAlbumsModel.h"

#include "gui/CNativeAlbumsModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"

CNativeAlbumsModel::CNativeAlbumsModel(const QString& name, QObject* parent)
    : CDataListModel(name, mkRoles<CNativeAlbumsModel>("Role", name),
                     CModelDataFetcherController::registerFetcher(new CNativeAlbumsModelDataFetcher()),
                     AlphabeticalAsc, SSID_None, QVariant(), parent)
{
}

CNativeAlbumsModel::~CNativeAlbumsModel() = default;

int CNativeAlbumsModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return Title;
    case NumericalAsc:
    case NumericalDesc:
        return ImageID;
    default:
        return 0;
    }
}

bool CNativeAlbumsModel::isNaturalStrCompareRole(int role) const
{
    return role == Title;
}

bool CNativeAlbumsModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("Title");
}
