// What the benchmarks of the GUI thread's responsiveness share: a 1-ms timer
// that records the longest gap between its ticks, a wait that serves the
// event loop, and the usual way of showing Space rows to compare with (a
// plain list model that reads them where it lives).
#pragma once

#include "models/CSpaceListModel.h"
#include "models/CSpaceModelDataFetcher.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// The longest gap between the ticks of a 1-ms timer while it runs.
class CGapMeter : public QObject
{
public:
    CGapMeter()
    {
        m_Timer.setTimerType(Qt::PreciseTimer);
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, this, [this]() {
            const qint64 now = m_Clock.nsecsElapsed();
            m_Longest = qMax(m_Longest, now - m_Last);
            m_Last = now;
        });
        m_Clock.start();
        m_Last = m_Clock.nsecsElapsed();
        m_Timer.start();
    }
    // The gap still open counts too.
    qint64 longestMs() const { return qMax(m_Longest, m_Clock.nsecsElapsed() - m_Last) / 1000000; }
    // Told apart where a step ends inside a gap (a result applied in one go):
    // the longest gap already closed, and the one still open.
    qint64 longestClosedMs() const { return m_Longest / 1000000; }
    qint64 openGapMs() const { return (m_Clock.nsecsElapsed() - m_Last) / 1000000; }

private:
    QTimer m_Timer;
    QElapsedTimer m_Clock;
    qint64 m_Last = 0;
    qint64 m_Longest = 0;
};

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
