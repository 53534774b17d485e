#include "models/CModelDataFetcher.h"

#include "RegServerCom/ALoginAccount.h"
#include "app/CStartUp.h"
#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "models/CAbstractListModel.h"

#include <QTimer>

// ---- Fetch values -----------------------------------------------------------------

CFetchInfo::~CFetchInfo() = default;

bool CFetchInfo::operator==(const CFetchInfo& other) const
{
    return m_FetchType == other.m_FetchType && m_Key == other.m_Key;
}

CFetchRequest::~CFetchRequest() = default;

QList<QVariant> CFetchRequest::partialFetchIDs() const
{
    if (fetchType() != PartialFetch)
        klPrintAssert("fetchType() == PartialFetch", __FILE__, __LINE__);
    return m_PartialFetchIDs;
}

void CFetchRequest::setPartialFetchIDs(const QList<QVariant>& ids)
{
    if (fetchType() != PartialFetch)
        klPrintAssert("fetchType() == PartialFetch", __FILE__, __LINE__);
    if (m_PartialFetchIDs.isSharedWith(ids))
        return;
    m_PartialFetchIDs = ids;
}

void CFetchRequest::setRowOrder(int sortRole, Qt::SortOrder order, const CRowSorter& sorter)
{
    m_RowOrderRole = sortRole;
    m_RowOrder = order;
    m_RowSorter = sorter;
}

bool CFetchRequest::operator==(const CFetchRequest& other) const
{
    return CFetchInfo::operator==(other) && m_PartialFetchIDs == other.m_PartialFetchIDs;
}

CFetchResult::~CFetchResult() = default;

CModelDataList CFetchResult::fullFetchResult() const
{
    if (fetchType() != FullFetch)
        klPrintAssert("fetchType() == FullFetch", __FILE__, __LINE__);
    return m_FullFetchResult;
}

void CFetchResult::setFullFetchResult(const CModelDataList& rows)
{
    if (fetchType() != FullFetch)
        klPrintAssert("fetchType() == FullFetch", __FILE__, __LINE__);
    m_FullFetchResult = rows;
    // The rows' order and positions were those of the rows before.
    m_InRowOrder = false;
    m_RowPositions.clear();
}

void CFetchResult::setRowOrder(int sortRole, Qt::SortOrder order, const QMap<QVariant, int>& positions)
{
    m_InRowOrder = true;
    m_RowOrderRole = sortRole;
    m_RowOrder = order;
    m_RowPositions = positions;
}

bool CFetchResult::isInRowOrder(int sortRole, Qt::SortOrder order) const
{
    return m_InRowOrder && fetchType() == FullFetch && m_RowOrderRole == sortRole && m_RowOrder == order &&
           m_RowPositions.size() == m_FullFetchResult.size();
}

QMap<QVariant, CModelData> CFetchResult::partialFetchResult() const
{
    if (fetchType() != PartialFetch)
        klPrintAssert("fetchType() == PartialFetch", __FILE__, __LINE__);
    return m_PartialFetchResult;
}

void CFetchResult::setPartialFetchResult(const QMap<QVariant, CModelData>& rows)
{
    if (fetchType() != PartialFetch)
        klPrintAssert("fetchType() == PartialFetch", __FILE__, __LINE__);
    m_PartialFetchResult = rows;
}

bool CFetchResult::operator==(const CFetchResult& other) const
{
    return CFetchInfo::operator==(other) && m_FullFetchResult == other.m_FullFetchResult &&
           m_PartialFetchResult == other.m_PartialFetchResult;
}

QDebug operator<<(QDebug debug, const CFetchRequest& request)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "CFetchRequest(" << request.key();
    if (request.fetchType() == CFetchInfo::PartialFetch) {
        debug << ",(";
        const QList<QVariant> ids = request.partialFetchIDs();
        for (int i = 0; i < ids.size(); ++i) {
            if (i > 0)
                debug << ", ";
            debug << ids.at(i);
        }
        debug << ")";
    }
    debug << ")";
    return debug;
}

// ---- Fetcher ----------------------------------------------------------------------

CModelDataFetcher::CModelDataFetcher(FetchListMode listMode, QObject* parent)
    : QObject(parent)
    , m_ListMode(listMode)
{
}

CModelDataFetcher::~CModelDataFetcher() = default;

bool CModelDataFetcher::isRunnable()
{
    return CTask::s_AppState.load() == 0;
}

bool CModelDataFetcher::fetchingAllowed()
{
    const CStartUp* startUp = CStartUp::s_Self;
    if (!startUp || !startUp->dataModelsInitialized())
        return false;
    if (CTask::s_AppState.load() != 0)
        return false;
    return !ALoginAccount::currentDeviceWipedOut() && !ALoginAccount::currentUserDisabled();
}

void CModelDataFetcher::onFetchNewData(CFetchRequest fetchRequest)
{
    // A request refused here is never served; the queue's state is reported
    // all the same, so a model waiting for the fetcher to fall idle does not
    // stay busy for good.
    if (!fetchingAllowed()) {
        emit fetcherBusyChanged(!m_RequestQueue.isEmpty());
        return;
    }
    if (!fetchRequest.isValid()) {
        klPrintAssert("newFetchRequest.isValid()", __FILE__, __LINE__);
        emit fetcherBusyChanged(!m_RequestQueue.isEmpty());
        return;
    }
    if (m_RequestQueue.contains(fetchRequest)) {
        emit fetcherBusyChanged(!m_RequestQueue.isEmpty());
        return;
    }
    switch (m_ListMode) {
    case Single:
        m_RequestQueue.clear();
        m_RequestQueue.append(fetchRequest);
        break;
    case Stack:
        m_RequestQueue.prepend(fetchRequest);
        break;
    case Queue:
        m_RequestQueue.append(fetchRequest);
        break;
    }
    emit fetcherBusyChanged(!m_RequestQueue.isEmpty());

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        serveNext();
    }, Qt::DirectConnection);
    timer->start(10);
}

namespace {

// Equal roles with values of the same types: QVariant's own equality
// converts (1 equals "1"), and a row handed on in place of another must be
// the same in every respect.
bool fetcherSameRow(const CModelData& a, const CModelData& b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (auto left = a.constBegin(), right = b.constBegin(); left != a.constEnd(); ++left, ++right) {
        if (left.key() != right.key() || left.value().userType() != right.value().userType() ||
            left.value() != right.value())
            return false;
    }
    return true;
}

} // namespace

void CModelDataFetcher::shareUnchangedRows(CFetchResult& result)
{
    const int idRole = CAbstractListModel::ID;
    if (result.fetchType() == CFetchInfo::PartialFetch) {
        const QMap<QVariant, CModelData> rows = result.partialFetchResult();
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            if (it.value().isEmpty())
                m_SentRows.remove(it.key().toString());
            else
                m_SentRows.insert(it.key().toString(), it.value());
        }
        return;
    }
    if (result.fetchType() != CFetchInfo::FullFetch)
        return;
    CModelDataList rows = result.fullFetchResult();
    QHash<QString, CModelData> sent;
    sent.reserve(rows.size());
    bool replaced = false;
    for (CModelData& row : rows) {
        const QString id = row.value(idRole).toString();
        const auto before = m_SentRows.constFind(id);
        if (before != m_SentRows.constEnd() && !row.isSharedWith(before.value()) &&
            fetcherSameRow(row, before.value())) {
            row = before.value();
            replaced = true;
        }
        sent.insert(id, row);
    }
    m_SentRows.swap(sent);
    if (replaced)
        result.setFullFetchResult(rows);
}

void CModelDataFetcher::putRowsInOrder(const CFetchRequest& request, CFetchResult& result)
{
    const CRowSorter sorter = request.rowSorter();
    if (!sorter || request.fetchType() != CFetchInfo::FullFetch || result.fetchType() != CFetchInfo::FullFetch)
        return;
    CModelDataList rows = result.fullFetchResult();
    if (rows.isEmpty())
        return;
    sorter(rows);
    QMap<QVariant, int> positions;
    for (int i = 0; i < rows.size(); ++i) {
        // An empty row or two rows of one ID are the model's to report.
        if (rows.at(i).isEmpty())
            return;
        positions.insert(rows.at(i).value(CAbstractListModel::ID), i);
    }
    if (positions.size() != rows.size())
        return;
    result.setFullFetchResult(rows);
    result.setRowOrder(request.rowOrderRole(), request.rowOrder(), positions);
}

void CModelDataFetcher::serveNext()
{
    if (m_RequestQueue.isEmpty() || CTask::s_AppState.load() != 0)
        return;
    const CFetchRequest request = m_RequestQueue.takeFirst();
    CFetchResult result = fetch(request);
    shareUnchangedRows(result);
    putRowsInOrder(request, result);
    emit newData(result);
    emit fetcherBusyChanged(!m_RequestQueue.isEmpty());
}

// ---- Simple fetcher ---------------------------------------------------------------

CSimpleDataFetcher::CSimpleDataFetcher(FetchListMode listMode, std::function<CFetchResult(CFetchRequest)> function,
                                       QObject* parent)
    : CModelDataFetcher(listMode, parent)
    , m_Function(std::move(function))
{
}

CSimpleDataFetcher::~CSimpleDataFetcher() = default;

CFetchResult CSimpleDataFetcher::fetch(CFetchRequest fetchRequest)
{
    return m_Function ? m_Function(fetchRequest) : CFetchResult(fetchRequest);
}
