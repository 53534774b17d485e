#include "models/CSpaceListModel.h"

#include <QMetaType>

void registerSpaceFilterData()
{
    if (QMetaType::type("SpaceFilterData") != QMetaType::UnknownType)
        return;
    qRegisterMetaType<CSpaceListModel::SpaceFilters>("CSpaceListModel::SpaceFilters");
    // The pair conversion comes with the registration of a QPair; keys in a
    // QVariant compare equal only with a registered comparator.
    qRegisterMetaType<SpaceFilterData>("SpaceFilterData");
    QMetaType::registerComparators<SpaceFilterData>();
}
