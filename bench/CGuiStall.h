// What the benchmarks of the GUI thread's responsiveness share: the gap
// meter (CGapMeter.h), a wait that serves the event loop, and the usual way
// of showing Space rows to compare with (a plain list model that reads them
// where it lives).
#pragma once

#include "CGapMeter.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelDataFetcher.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// Runs the event loop until done() holds or the time (a minute unless told)
// has passed.
template <typename Done>
bool benchSpinUntil(Done done, qint64 timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The usual way: rows read where the model lives.
class CRawSpaceList : public QAbstractListModel
{
public:
    explicit CRawSpaceList(CSpaceListModel::SpaceFilters filters) : m_Filters(filters) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_Rows.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && index.row() < m_Rows.size() ? m_Rows.at(index.row()).value(role) : QVariant();
    }
    void refresh()
    {
        beginResetModel();
        bool zoda = false;
        m_Rows = CSpaceModelDataFetcher::fetchRows(SpaceFilterData(m_Filters, 0), &zoda);
        endResetModel();
    }
    // Sorted by name, one way or the other.
    void sortByName(bool descending)
    {
        beginResetModel();
        std::stable_sort(m_Rows.begin(), m_Rows.end(), [descending](const CModelData& a, const CModelData& b) {
            const int order = QString::localeAwareCompare(a.value(CSpaceListModel::Name).toString(),
                                                          b.value(CSpaceListModel::Name).toString());
            return descending ? order > 0 : order < 0;
        });
        endResetModel();
    }

private:
    CSpaceListModel::SpaceFilters m_Filters;
    CModelDataList m_Rows;
};
