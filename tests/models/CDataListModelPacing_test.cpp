#include "models/CDataListModel.h"
#include "models/CModelDataFetcherController.h"

#include "CTestListModel.h"
#include "support/CTestDataModels.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Coarse timers may fire up to 5% early.
constexpr qint64 kPacingEarly = 30;

struct CSentRequest
{
    qint64 ms;
    CFetchRequest request;
};

// The requests a model sends, with the time since the log began.
class CPacingLog : public QObject
{
public:
    explicit CPacingLog(CDataListModel* model)
    {
        m_Clock.start();
        connect(model, &CDataListModel::fetchNewData, this,
                [this](const CFetchRequest& request) { sent.append({m_Clock.elapsed(), request}); });
    }
    qint64 now() const { return m_Clock.elapsed(); }

    QList<CSentRequest> sent;

private:
    QElapsedTimer m_Clock;
};

CFetchRequest pacingPartial(const QVariant& key, const QList<QVariant>& ids)
{
    CFetchRequest request(CFetchInfo::PartialFetch);
    request.setKey(key);
    request.setPartialFetchIDs(ids);
    return request;
}

} // namespace

TEST(DataListModelPacing, aRepeatWithinTheIntervalWaitsForIt)
{
    CTestListModel model;
    CPacingLog log(&model);
    model.refreshThrottled();
    EXPECT_EQ(log.sent.size(), 1);
    qint64 secondCall = 0;
    QTimer::singleShot(100, &model, [&] {
        secondCall = log.now();
        model.refreshThrottled();
    });
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), 2, 5000);
    EXPECT_GE(log.sent.at(1).ms - secondCall, 500 - kPacingEarly);
    EXPECT_EQ(log.sent.at(1).request.fetchType(), CFetchInfo::FullFetch);

    // refresh() never waits.
    model.refresh();
    model.refresh();
    EXPECT_EQ(log.sent.size(), 4);
}

TEST(DataListModelPacing, aHeldRequestGoesOutBeforeADifferentOne)
{
    CTestListModel model(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_None,
                         QStringLiteral("a"));
    CPacingLog log(&model);
    model.refreshThrottled();
    model.refreshThrottled();
    EXPECT_EQ(log.sent.size(), 1);
    model.refreshThrottled(QVariant(QStringLiteral("b")));
    ASSERT_EQ(log.sent.size(), 3);
    EXPECT_EQ(log.sent.at(1).request.key(), QVariant(QStringLiteral("a")));
    EXPECT_EQ(log.sent.at(2).request.key(), QVariant(QStringLiteral("b")));
    EXPECT_EQ(model.key(), QVariant(QStringLiteral("b")));
}

TEST(DataListModelPacing, rowRefreshesAreGatheredIntoOneRequest)
{
    CTestListModel model(nullptr, CAbstractListModel::AlphabeticalAsc, CAbstractListModel::SSID_None, 7);
    CPacingLog log(&model);
    model.refresh(QList<QVariant>{1});
    QTimer::singleShot(300, &model, [&] { model.refreshThrottled(QList<QVariant>{2, 1}); });
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), 1, 5000);
    EXPECT_EQ(log.sent.at(0).request, pacingPartial(7, {1, 2}));
    // Sent at the check after the later IDs came (250 ms, then every 200).
    EXPECT_GE(log.sent.at(0).ms, 450 - kPacingEarly);
    EXPECT_LT(log.sent.at(0).ms, 1000);

    // One ID alone waits for the gathering to be a second old.
    const qint64 alone = log.now();
    model.refresh(QList<QVariant>{1});
    QTRY_COMPARE_WITH_TIMEOUT(log.sent.size(), 2, 5000);
    EXPECT_EQ(log.sent.at(1).request, pacingPartial(7, {1}));
    EXPECT_GE(log.sent.at(1).ms - alone, 1050 - kPacingEarly);
}

TEST(DataListModelPacing, aFullRefreshDropsTheGatheredRows)
{
    CTestListModel model;
    CPacingLog log(&model);
    model.refresh(QList<QVariant>{1, 2});
    model.refresh();
    ASSERT_EQ(log.sent.size(), 1);
    EXPECT_EQ(log.sent.at(0).request.fetchType(), CFetchInfo::FullFetch);
    QSignalSpy more(&model, &CDataListModel::fetchNewData);
    EXPECT_FALSE(more.wait(1500));
}

TEST(DataListModelPacing, busyOnlyAfterTheFetcherWorkedHalfASecond)
{
    CTestDataModels started;
    auto release = std::make_shared<QSemaphore>();
    auto slow = std::make_shared<std::atomic<bool>>(false);
    CTestListModel model(CModelDataFetcherController::makeFetcher(
        CModelDataFetcher::Queue, [release, slow](CFetchRequest request) {
            if (slow->load())
                release->acquire();
            CFetchResult result(request);
            result.setFullFetchResult({testListRow(1, QStringLiteral("one"))});
            return result;
        }));
    QSignalSpy busy(&model, &CAbstractListModel::busyChanged);
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);

    // A quick answer never shows busy.
    model.init();
    ASSERT_TRUE(fetched.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!model.busyTimerActive(), 5000);
    EXPECT_TRUE(busy.isEmpty());
    EXPECT_EQ(model.getCount(), 1);

    // A slow one does, from half a second on, until the queue is empty.
    slow->store(true);
    QElapsedTimer clock;
    clock.start();
    model.refresh();
    ASSERT_TRUE(busy.wait(10000));
    EXPECT_GE(clock.elapsed(), 500 - kPacingEarly);
    EXPECT_TRUE(model.isBusy());
    release->release();
    ASSERT_TRUE(busy.wait(10000));
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(busy.size(), 2);
}

TEST(DataListModelPacing, aRefusedRequestLeavesTheModelIdle)
{
    // No start-up with data models: the fetcher refuses every request.
    ASSERT_EQ(CStartUp::s_Self, nullptr);
    CTestListModel model(CModelDataFetcherController::makeFetcher(
        CModelDataFetcher::Queue, [](CFetchRequest request) { return CFetchResult(request); }));
    QSignalSpy busy(&model, &CAbstractListModel::busyChanged);
    model.init();
    EXPECT_TRUE(model.busyTimerActive());
    // The fetcher's answer stops the wait before it turns into busy.
    QTRY_VERIFY_WITH_TIMEOUT(!model.busyTimerActive(), 5000);
    EXPECT_FALSE(busy.wait(700));
    EXPECT_FALSE(model.isBusy());
}

TEST(DataListModelPacing, aDisabledModelRecordsButSendsNothing)
{
    CTestListModel model;
    model.setEnabled(false);
    CPacingLog log(&model);
    model.refresh(QVariant(QStringLiteral("elsewhere")));
    EXPECT_TRUE(log.sent.isEmpty());
    EXPECT_EQ(model.key(), QVariant(QStringLiteral("elsewhere")));
    EXPECT_FALSE(model.busyTimerActive());
    EXPECT_FALSE(model.isBusy());
}
