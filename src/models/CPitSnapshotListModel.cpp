#include "models/CPitSnapshotListModel.h"

#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CPitSnapshotModelDataFetcher.h"

#include <qqml.h>

void CPitSnapshotListModel::registerMetaTypes()
{
    if (QMetaType::type("PitSnapshotRefreshData") != QMetaType::UnknownType)
        return;
    // The pair conversion comes with the registration of a QPair; keys in a
    // QVariant compare by value only with registered comparators.
    qRegisterMetaType<PitSnapshotRefreshData>("PitSnapshotRefreshData");
    if (!QMetaType::hasRegisteredComparators<PitSnapshotRefreshData>() &&
        !QMetaType::registerComparators<PitSnapshotRefreshData>())
        klPrintAssert("ok", __FILE__, __LINE__);
}

void CPitSnapshotListModel::registerQmlTypes()
{
    registerMetaTypes();
    qmlRegisterUncreatableType<CPitSnapshotListModel>("com.keldarine.pitsnapshotlistmodel", 1, 0,
                                                      "PitSnapshotListModel",
                                                      QStringLiteral("Error! Can't create type PitSnapshotListModel!"));
}

static CModelDataFetcher* makeRegisteredPitSnapshotFetcher()
{
    CPitSnapshotListModel::registerMetaTypes();
    return CModelDataFetcherController::registerFetcher(new CPitSnapshotModelDataFetcher());
}

CPitSnapshotListModel::CPitSnapshotListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                             QObject* parent)
    : CDataListModel(scope, mkRoles<CPitSnapshotListModel>("Role", scope), makeRegisteredPitSnapshotFetcher(),
                     NumericalDesc, sortSettingsID, QVariant(), parent)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board ||
        !connect(board, &CSwitchBoard::pointInTimeRecoverySnapshotsChanged, this, &CPitSnapshotListModel::autoRefresh))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CPitSnapshotListModel::~CPitSnapshotListModel() = default;

void CPitSnapshotListModel::userRefresh(uint spaceID)
{
    refresh(QVariant::fromValue(PitSnapshotRefreshData(spaceID, true)));
}

void CPitSnapshotListModel::autoRefresh(uint spaceID)
{
    const QVariant shown = key();
    if (shown.isNull() || !shown.isValid() || !shown.canConvert<PitSnapshotRefreshData>())
        return;
    if (shown.value<PitSnapshotRefreshData>().first != spaceID)
        return;
    refresh(QVariant::fromValue(PitSnapshotRefreshData(spaceID, false)));
}

int CPitSnapshotListModel::sortRole() const
{
    switch (getSortType()) {
    case NumericalAsc:
    case NumericalDesc:
        return PitSnapshotID;
    default:
        return 0;
    }
}

bool CPitSnapshotListModel::isNaturalStrCompareRole(int) const
{
    return false;
}

bool CPitSnapshotListModel::isNaturalStrCompareRole(const QString&) const
{
    return false;
}
