#include "gui/CNativeMediaModel.h"

#include "gui/CNativeMediaModelDataFetcher.h"
#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"

CNativeMediaModel::CNativeMediaModel(const QString& name, QObject* parent)
    : CDataListModel(name, mkRoles<CNativeMediaModel>("Role", name),
                     CModelDataFetcherController::registerFetcher(new CNativeMediaModelDataFetcher()),
                     AlphabeticalAsc, SSID_None, QVariant(), parent)
{
}

CNativeMediaModel::~CNativeMediaModel() = default;

int CNativeMediaModel::sortRole() const
{
    return 0;
}

bool CNativeMediaModel::isNaturalStrCompareRole(int role) const
{
    return role == Name || role == SubText;
}

bool CNativeMediaModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("Name") || roleName == QLatin1String("SubText");
}

void CNativeMediaModel::dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const
{
    if (sortRole != 0 && !rows.isEmpty())
        CDataListModel::dataSort(rows, sortRole, order);
}

void CNativeMediaModel::refreshDetails(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    refresh(QList<QVariant>{item.value(ID)});
}
