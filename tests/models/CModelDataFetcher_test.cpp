#include "models/CModelDataFetcherController.h"

#include "CTestListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CTask.h"
#include "support/CLogCapture.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using Controller = CModelDataFetcherController;

// What a fetcher sent back, received on the main thread in arrival order.
class CFetcherRecorder : public QObject
{
    Q_OBJECT

public:
    explicit CFetcherRecorder(CModelDataFetcher* fetcher)
    {
        connect(fetcher, &CModelDataFetcher::newData, this, &CFetcherRecorder::onNewData, Qt::QueuedConnection);
        connect(fetcher, &CModelDataFetcher::fetcherBusyChanged, this, &CFetcherRecorder::onBusy,
                Qt::QueuedConnection);
    }

    QList<QVariant> keys;
    QList<CFetchResult> results;
    QList<bool> busy;

public slots:
    void onNewData(const CFetchResult& result)
    {
        keys.append(result.key());
        results.append(result);
    }
    void onBusy(bool fetcherBusy) { busy.append(fetcherBusy); }
};

CFetchRequest fetcherFull(const QVariant& key)
{
    CFetchRequest request(CFetchInfo::FullFetch);
    request.setKey(key);
    return request;
}

// Files the requests on FETCH within one posted function, so that no
// fetcher timer can fire between them.
void fetcherFileAll(CModelDataFetcher* fetcher, const QList<CFetchRequest>& requests)
{
    Controller::execAsync(fetcher, [fetcher, requests] {
        for (const CFetchRequest& request : requests)
            QMetaObject::invokeMethod(fetcher, "onFetchNewData", Qt::DirectConnection, Q_ARG(CFetchRequest, request));
    });
}

// Returns once FETCH has run everything posted before.
void fetcherBarrier()
{
    QObject guard;
    bool done = false;
    Controller::execAsync(&guard, [&guard, &done] { Controller::execCallback(&guard, [&done] { done = true; }); });
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
}

struct CFetcherWorld
{
    CFetcherWorld(CModelDataFetcher::FetchListMode mode)
    {
        fetcher = Controller::makeFetcher(mode, [calls = calls](CFetchRequest request) {
            calls->fetch_add(1);
            return CFetchResult(request);
        });
        recorder.reset(new CFetcherRecorder(fetcher));
    }
    ~CFetcherWorld()
    {
        QMetaObject::invokeMethod(fetcher, "deleteLater", Qt::QueuedConnection);
        fetcherBarrier();
    }

    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    CModelDataFetcher* fetcher = nullptr;
    std::unique_ptr<CFetcherRecorder> recorder;
};

} // namespace

TEST(ModelDataFetcher, equalRequestsInABurstAreFetchedOnce)
{
    CTestDataModels started;
    CFetcherWorld world(CModelDataFetcher::Queue);
    fetcherFileAll(world.fetcher, {fetcherFull(1), fetcherFull(1), fetcherFull(1)});
    // A later, different request is served after every timer of the burst.
    QTRY_COMPARE_WITH_TIMEOUT(world.recorder->keys.size(), 1, 10000);
    fetcherFileAll(world.fetcher, {fetcherFull(QStringLiteral("last"))});
    QTRY_COMPARE_WITH_TIMEOUT(world.recorder->keys.size(), 2, 10000);

    EXPECT_EQ(world.recorder->keys, (QList<QVariant>{1, QStringLiteral("last")}));
    EXPECT_EQ(world.calls->load(), 2);
    // Filed, repeated twice, served; then the last one filed and served.
    EXPECT_EQ(world.recorder->busy, (QList<bool>{true, true, true, false, true, false}));
}

TEST(ModelDataFetcher, rowsEqualToRowsSentBeforeAreSentAsThoseRows)
{
    CTestDataModels started;
    const int id = CAbstractListModel::ID;
    const int name = CAbstractListModel::ID + 1;
    // Each fetch builds its rows afresh, as a database read does.
    auto fetch = [id, name](CFetchRequest request) {
        CFetchResult result(request);
        const bool second = request.key().toInt() == 2;
        result.setFullFetchResult({
            CModelData{{id, 1}, {name, QStringLiteral("same")}},
            CModelData{{id, 2}, {name, second ? QStringLiteral("renamed") : QStringLiteral("old")}},
            // Equal as QVariants, but of another type.
            CModelData{{id, 3}, {name, second ? QVariant(QStringLiteral("7")) : QVariant(7)}},
            CModelData{{id, 4}, {name, QStringLiteral("gone next")}},
        });
        if (second)
            result.setFullFetchResult(result.fullFetchResult().mid(0, 3) +
                                      CModelDataList{CModelData{{id, 5}, {name, QStringLiteral("new")}}});
        return result;
    };
    CModelDataFetcher* fetcher = Controller::makeFetcher(CModelDataFetcher::Queue, fetch);
    CFetcherRecorder recorder(fetcher);
    for (int key : {1, 2}) {
        fetcherFileAll(fetcher, {fetcherFull(key)});
        QTRY_COMPARE_WITH_TIMEOUT(recorder.results.size(), key, 10000);
    }
    const CModelDataList first = recorder.results.at(0).fullFetchResult();
    const CModelDataList second = recorder.results.at(1).fullFetchResult();
    ASSERT_EQ(second.size(), 4);
    EXPECT_TRUE(second.at(0).isSharedWith(first.at(0)));
    EXPECT_FALSE(second.at(1).isSharedWith(first.at(1)));
    EXPECT_EQ(second.at(1).value(name), QStringLiteral("renamed"));
    EXPECT_FALSE(second.at(2).isSharedWith(first.at(2)));
    EXPECT_EQ(second.at(2).value(name).userType(), QMetaType::QString);
    EXPECT_EQ(second.at(3).value(name), QStringLiteral("new"));

    QMetaObject::invokeMethod(fetcher, "deleteLater", Qt::QueuedConnection);
    fetcherBarrier();
}

TEST(ModelDataFetcher, listModeDecidesTheOrderOfServing)
{
    CTestDataModels started;
    const struct
    {
        CModelDataFetcher::FetchListMode mode;
        QList<QVariant> served;
    } cases[] = {
        {CModelDataFetcher::Stack, {3, 2, 1}},
        {CModelDataFetcher::Queue, {1, 2, 3}},
        {CModelDataFetcher::Single, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        CFetcherWorld world(c.mode);
        fetcherFileAll(world.fetcher, {fetcherFull(1), fetcherFull(2), fetcherFull(3)});
        QTRY_COMPARE_WITH_TIMEOUT(world.recorder->keys.size(), c.served.size(), 10000);
        fetcherFileAll(world.fetcher, {fetcherFull(4)});
        QTRY_VERIFY_WITH_TIMEOUT(world.recorder->keys.contains(4), 10000);
        EXPECT_EQ(world.recorder->keys, c.served + QList<QVariant>{4});
    }
}

TEST(ModelDataFetcher, refusedRequestsGetNoResultButTheQueueStateIsReported)
{
    auto account = std::make_shared<CTestLoginAccount>();
    ALoginAccount::install(account);
    struct
    {
        const char* name;
        bool started;
        bool wipedOut;
        bool disabled;
    } const cases[] = {
        {"data models not initialised", false, false, false},
        {"device wiped out", true, true, false},
        {"user disabled", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CTestDataModels> started(c.started ? new CTestDataModels() : nullptr);
        account->m_DeviceWipedOut = c.wipedOut;
        account->m_UserDisabled = c.disabled;
        CFetcherWorld world(CModelDataFetcher::Queue);
        fetcherFileAll(world.fetcher, {fetcherFull(1)});
        QTRY_COMPARE_WITH_TIMEOUT(world.recorder->busy.size(), 1, 10000);
        // The model hearing this stops waiting for an answer that never comes.
        EXPECT_EQ(world.recorder->busy, QList<bool>{false});
        EXPECT_EQ(world.calls->load(), 0);
    }
    ALoginAccount::install(nullptr);
}

TEST(ModelDataFetcher, anInvalidRequestIsReportedAndDropped)
{
    CTestDataModels started;
    CLogCapture log;
    CFetcherWorld world(CModelDataFetcher::Queue);
    fetcherFileAll(world.fetcher, {CFetchRequest()});
    QTRY_COMPARE_WITH_TIMEOUT(world.recorder->busy.size(), 1, 10000);
    EXPECT_EQ(log.assertions(QStringLiteral("newFetchRequest.isValid()")), 1);
    EXPECT_EQ(world.calls->load(), 0);
}

TEST(ModelDataFetcher, aStoppingProgramKeepsRequestsQueued)
{
    CTestDataModels started;
    CFetcherWorld world(CModelDataFetcher::Queue);
    QObject guard;
    bool expired = false;
    Controller::execAsync(world.fetcher, [fetcher = world.fetcher, &guard, &expired] {
        QMetaObject::invokeMethod(fetcher, "onFetchNewData", Qt::DirectConnection, Q_ARG(CFetchRequest, fetcherFull(1)));
        // The state turns before the request's timer expires.
        CTask::s_AppState = CTask::AS_Stopping;
        // A later timer on FETCH tells when the request's one has expired.
        QTimer::singleShot(30, [&guard, &expired] { Controller::execCallback(&guard, [&expired] { expired = true; }); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(expired, 10000);
    CTask::s_AppState = CTask::AS_Running;
    EXPECT_TRUE(world.recorder->keys.isEmpty());
    EXPECT_EQ(world.calls->load(), 0);

    // The next timer serves the request that waited.
    fetcherFileAll(world.fetcher, {fetcherFull(2)});
    QTRY_COMPARE_WITH_TIMEOUT(world.recorder->keys.size(), 1, 10000);
    EXPECT_EQ(world.recorder->keys.first(), QVariant(1));
}

TEST(ModelDataFetcher, postedFunctionsRunOnTheirThreadWhileTheGuardLives)
{
    QObject guard;
    // Back to the main thread: never before execCallback returns.
    bool calledBack = false;
    Controller::execCallback(&guard, [&calledBack] { calledBack = true; });
    EXPECT_FALSE(calledBack);
    QTRY_VERIFY_WITH_TIMEOUT(calledBack, 10000);

    // On FETCH already: at once.
    std::atomic<bool> nestedRanFirst{false};
    std::atomic<bool> onFetch{false};
    QSemaphore done;
    Controller::execAsync(&guard, [&] {
        bool nested = false;
        Controller::execAsync(&guard, [&nested] { nested = true; });
        nestedRanFirst = nested;
        onFetch = QThread::currentThread()->objectName() == QLatin1String("FETCH");
        done.release();
    });
    ASSERT_TRUE(done.tryAcquire(1, 10000));
    EXPECT_TRUE(nestedRanFirst.load());
    EXPECT_TRUE(onFetch.load());
}

TEST(ModelDataFetcher, aGuardGoneBeforeDeliveryStopsTheFunction)
{
    // FETCH is held busy while the guard goes.
    QSemaphore hold;
    QSemaphore holding;
    QObject anchor;
    Controller::execAsync(&anchor, [&] {
        holding.release();
        hold.acquire();
    });
    ASSERT_TRUE(holding.tryAcquire(1, 10000));
    std::atomic<bool> ran{false};
    auto* guard = new QObject();
    Controller::execAsync(guard, [&ran] { ran = true; });
    bool calledBack = false;
    auto* callbackGuard = new QObject();
    Controller::execCallback(callbackGuard, [&calledBack] { calledBack = true; });
    delete guard;
    delete callbackGuard;
    hold.release();
    fetcherBarrier();
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(calledBack);
}

TEST(ModelDataFetcher, aModelGoneDuringItsFetchTakesItsFetcherWithIt)
{
    CTestDataModels started;
    auto inFetch = std::make_shared<QSemaphore>();
    auto release = std::make_shared<QSemaphore>();
    CModelDataFetcher* fetcher =
        Controller::makeFetcher(CModelDataFetcher::Queue, [inFetch, release](CFetchRequest request) {
            inFetch->release();
            release->acquire();
            CFetchResult result(request);
            result.setFullFetchResult({testListRow(1, QStringLiteral("late"))});
            return result;
        });
    std::atomic<bool> fetcherGone{false};
    QObject::connect(fetcher, &QObject::destroyed, [&fetcherGone] { fetcherGone = true; });
    auto* model = new CTestListModel(fetcher);
    model->init();
    ASSERT_TRUE(inFetch->tryAcquire(1, 10000));
    delete model;
    release->release();
    // The answer goes nowhere; the fetcher is deleted on FETCH.
    QTRY_VERIFY_WITH_TIMEOUT(fetcherGone.load(), 10000);
    fetcherBarrier();
}

#include "CModelDataFetcher_test.moc"

namespace {

// Rows by name, as the test model sorts them, counting the sorts that ran
// on the GUI thread.
class CFetchSortedListModel : public CTestListModel
{
public:
    using CTestListModel::CTestListModel;

    CRowSorter rowSorter(int sortRole, Qt::SortOrder order) const override
    {
        const bool naturalOrder = isNaturalStrCompareRole(sortRole);
        return [sortRole, order, naturalOrder](CModelDataList& rows) {
            sortRowsByRole(rows, sortRole, order, naturalOrder);
        };
    }
    void dataSort(CModelDataList& rows, int sortRole, Qt::SortOrder order) const override
    {
        ++m_SortsHere;
        rowSorter(sortRole, order)(rows);
    }

    mutable int m_SortsHere = 0;
};

} // namespace

TEST(ModelDataFetcher, aFullResultIsSortedAndIndexedOnFetchAsItsRequestAsks)
{
    CTestDataModels started;
    const int id = CTestListModel::ID;
    const int name = CTestListModel::Name;
    CModelDataFetcher* fetcher = Controller::makeFetcher(CModelDataFetcher::Queue, [](CFetchRequest request) {
        CFetchResult result(request);
        CModelDataList rows{testListRow(3, QStringLiteral("c")), testListRow(1, QStringLiteral("a")),
                            testListRow(2, QStringLiteral("b"))};
        if (request.key() == QStringLiteral("twice"))
            rows.append(testListRow(1, QStringLiteral("a again")));
        result.setFullFetchResult(rows);
        return result;
    });
    CFetcherRecorder recorder(fetcher);
    const CRowSorter byName = [](CModelDataList& rows) {
        CDataListModel::sortRowsByRole(rows, CTestListModel::Name, Qt::AscendingOrder, true);
    };
    const struct
    {
        const char* what;
        QString key;
        bool sorter;
        QList<QVariant> ids;
        bool inOrder;
    } cases[] = {
        {"asked for an order", QStringLiteral("sorted"), true, {1, 2, 3}, true},
        {"asked for none", QStringLiteral("as read"), false, {3, 1, 2}, false},
        // Two rows of one ID are left for the model to report.
        {"one ID twice", QStringLiteral("twice"), true, {3, 1, 2, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFetchRequest request = fetcherFull(c.key);
        if (c.sorter)
            request.setRowOrder(name, Qt::AscendingOrder, byName);
        // The order asked for is no part of what makes requests equal.
        EXPECT_EQ(request, fetcherFull(c.key));
        const int before = recorder.results.size();
        fetcherFileAll(fetcher, {request});
        QTRY_COMPARE_WITH_TIMEOUT(recorder.results.size(), before + 1, 10000);
        CFetchResult result = recorder.results.last();
        QList<QVariant> ids;
        for (const CModelData& row : result.fullFetchResult())
            ids.append(row.value(id));
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(result.isInRowOrder(name, Qt::AscendingOrder), c.inOrder);
        EXPECT_FALSE(result.isInRowOrder(name, Qt::DescendingOrder));
        EXPECT_FALSE(result.isInRowOrder(id, Qt::AscendingOrder));
        if (c.inOrder) {
            EXPECT_EQ(result.rowPositions(), (QMap<QVariant, int>{{1, 0}, {2, 1}, {3, 2}}));
            // Other rows put in drop the order.
            result.setFullFetchResult(result.fullFetchResult().mid(1));
            EXPECT_FALSE(result.isInRowOrder(name, Qt::AscendingOrder));
        }
    }
    QMetaObject::invokeMethod(fetcher, "deleteLater", Qt::QueuedConnection);
    fetcherBarrier();
}

TEST(ModelDataFetcher, aModelFillsItsListWithRowsSortedOnFetchOnlyInItsCurrentOrder)
{
    CTestDataModels started;
    // Held on FETCH until released, so the sort can change meanwhile.
    auto release = std::make_shared<QSemaphore>();
    CFetchSortedListModel model(Controller::makeFetcher(CModelDataFetcher::Queue, [release](CFetchRequest request) {
        release->acquire();
        CFetchResult result(request);
        result.setFullFetchResult({testListRow(1, QStringLiteral("b"), 2), testListRow(2, QStringLiteral("c"), 3),
                                   testListRow(3, QStringLiteral("a"), 1), testListRow(4, QStringLiteral("d"), 0)});
        return result;
    }));
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);

    // Sorted on FETCH as the model asked: taken as it came.
    release->release();
    model.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 1, 10000);
    EXPECT_EQ(testListIDs(model), (QList<QVariant>{3, 1, 2, 4}));
    EXPECT_EQ(model.m_SortsHere, 0);
    EXPECT_EQ(model.getModelIndexByIDRole(2).row(), 2);
    // The kept order serves the next merge without sorting all rows again.
    model.onNewData(testListFull({testListRow(1, QStringLiteral("b"), 2), testListRow(2, QStringLiteral("c"), 3),
                                  testListRow(3, QStringLiteral("a"), 1), testListRow(4, QStringLiteral("d"), 0),
                                  testListRow(5, QStringLiteral("e"), 0)}));
    EXPECT_EQ(testListIDs(model), (QList<QVariant>{3, 1, 2, 4, 5}));
    EXPECT_EQ(model.m_SortsHere, 0);

    // The sort changes while the next first result is on its way: the rows
    // sorted the old way are sorted again here, the new way.
    model.clear();
    model.refresh();
    model.sort(CAbstractListModel::NumericalDesc, false);
    release->release();
    QTRY_COMPARE_WITH_TIMEOUT(fetched.size(), 4, 10000);
    EXPECT_EQ(testListIDs(model), (QList<QVariant>{2, 1, 3, 4}));
    EXPECT_EQ(model.m_SortsHere, 1);
    EXPECT_EQ(model.getModelIndexByIDRole(3).row(), 2);
}
