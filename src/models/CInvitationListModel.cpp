// The invitation list: roles, sort, search, the refresh triggers, the unread
// count and the manual poll. Joining and declining are in
// CInvitationListModelActions.cpp.
#include "models/CInvitationListModel.h"

#include "RegServerCom/CRegServer.h"
#include "core/CNetworkState.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CInvitationModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>
#include <QTimer>

namespace {

CModelDataFetcher* mkInvitationFetcher()
{
    return CModelDataFetcherController::registerFetcher(new CInvitationModelDataFetcher());
}

// How long a row that was just accepted or declined shows its new state
// before it is asked for again.
const int c_InvitationRefreshDelayMs = 2000;

} // namespace

CInvitationListModel::CInvitationListModel(bool initDataModels, CAbstractListModel::SortSettingsID sortSettingsID,
                                           const QString& scope, QObject* parent)
    : CDataListModel(scope, mkRoles<CInvitationListModel>("Role", scope), mkInvitationFetcher(), NumericalDesc,
                     sortSettingsID, QVariant(), parent)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const auto throttled = [this]() { refreshThrottled(); };
    bool connect_result = bool(connect(board, &CSwitchBoard::doGotNewInvitation, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::doInvitationDeleted, this, throttled));
    connect_result &= bool(connect(board, &CSwitchBoard::spaceSettingsChanged, this, throttled));
    connect_result &= bool(connect(this, &CInvitationListModel::unreadInvitationsCountChanged, board,
                                   &CSwitchBoard::unreadInvitationsCountChanged, Qt::QueuedConnection));
    if (initDataModels)
        connect_result &= bool(connect(board, &CSwitchBoard::initializeDataModels, this, [this]() { init(); }));
    KL_ASSERT(connect_result);
}

CInvitationListModel::~CInvitationListModel() = default;

int CInvitationListModel::sortRole() const
{
    switch (m_SortType) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return SpaceName;
    case NumericalAsc:
    case NumericalDesc:
        return InvitationTime;
    }
    return Invalid;
}

bool CInvitationListModel::isNaturalStrCompareRole(int role) const
{
    return role == SpaceName || role == SubTitle || role == Inviter || role == Owner;
}

bool CInvitationListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    return roleName == QLatin1String("SubTitle") || roleName == QLatin1String("SpaceName") ||
           roleName == QLatin1String("Inviter") || roleName == QLatin1String("Owner");
}

void CInvitationListModel::search(const QString& searchString, int searchFilter, int additionalFilter)
{
    m_SearchString = searchString;
    m_SearchFilter = searchFilter;
    m_AdditionalFilter = additionalFilter;
    m_SearchTimer.stop();
    onStartSearch();
}

void CInvitationListModel::onStartSearch()
{
    filter(mkRegExFilter(QList<int>{SpaceName, Comment, SubTitle, Inviter}, m_SearchString));
}

bool CInvitationListModel::onNewData(CFetchResult fetchResult)
{
    if (!CDataListModel::onNewData(fetchResult))
        return false;
    const int before = m_UnreadInvitations.size();
    m_UnreadInvitations.clear();
    // Every row counts, shown or hidden by a search: the badge and the tray
    // tell what waits, not what the list shows at the moment.
    for (const CModelData& row : qAsConst(m_Data)) {
        if (row.value(WasRead).toBool())
            continue;
        bool ok = false;
        const uint id = row.value(InvitationID).toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        m_UnreadInvitations.append(id);
    }
    if (m_UnreadInvitations.size() != before)
        emit unreadInvitationsCountChanged(quint32(m_UnreadInvitations.size()));
    return true;
}

void CInvitationListModel::markAsRead()
{
    if (m_UnreadInvitations.isEmpty())
        return;
    const QList<unsigned int> ids = m_UnreadInvitations;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(this, [guard, ids]() {
        CRegServer* regServer = CKernel::sRegServer();
        for (unsigned int id : ids) {
            if (!regServer || !regServer->markInvitationAsRead(id)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return;
            }
        }
        CModelDataFetcherController::execCallback(guard, [guard]() {
            auto* self = static_cast<CInvitationListModel*>(guard.data());
            if (!self || self->m_UnreadInvitations.isEmpty())
                return;
            self->m_UnreadInvitations.clear();
            emit self->unreadInvitationsCountChanged(0);
        });
    });
}

void CInvitationListModel::pollRegServer()
{
    CNetworkState* network = CKernel::sNetworkState();
    if (!network || network->getSyncState() == CNetworkState::SS_Off)
        return;
    if (CRegServer* regServer = CKernel::sRegServer())
        regServer->scheduleRegServerPollerAsap(true);
}

void CInvitationListModel::refreshInvitation(unsigned int invitationID)
{
    if (invitationID == 0) {
        klPrintAssert("invitationID", __FILE__, __LINE__);
        return;
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(c_InvitationRefreshDelayMs);
    connect(timer, &QTimer::timeout, this, [this, timer, invitationID]() {
        timer->deleteLater();
        refreshThrottled(QList<QVariant>{QVariant(uint(invitationID))});
    });
    timer->start();
}
