// The activity list on a real database: 100,000 log entries that form
// 100,000 activities (type x Space x day x actor), read by the process's
// activity feed, against a plain QAbstractListModel given the same rows, in
// the same run.
// - Fill: one full result of all rows (as the activity fetcher computed it)
//   applied by the activity list (its sort: days, groups, details), then
//   every role of every row read through data(), against a plain model that
//   copies the rows into a QVector, stable-sorts them with the same
//   comparator, resets and is read the same way. Goal: at most 2x.
// - Fetch: the list's refresh of the whole interval through FETCH, cold (the
//   feed reads the log), its time and the longest gap of a 1-ms timer on the
//   GUI thread before the result is applied (goal: 16 ms or less; the GUI
//   thread never waits on the database or the feed's lock), and apart the
//   gap that holds the apply.
// "--smoke" does each once on 2,000 entries and fails unless both models
// show the same rows in the same order.
#include "CBenchSupport.h"
#include "CGuiStall.h"
#include "CPlainRowList.h"

#include "core/CActivities.h"
#include "db/CDBConnection.h"
#include "db/CDBLogType.h"
#include "kernel/CSettings.h"
#include "models/CActivityListModel.h"
#include "models/CActivityModelDataFetcher.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CModelDataFetcherController.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int s_Entries = 100000;
constexpr int kSpaces = 10;
constexpr int kDays = 100;
const qint64 s_FirstDay = QDate(2026, 1, 1).toJulianDay();

CFetchResult s_Result;
double s_FetchMs = 0;
qint64 s_StallMs = 0;
qint64 s_ApplyGapMs = 0;
int s_Activities = 0;

QDateTime firstMoment() { return QDateTime(QDate::fromJulianDay(s_FirstDay), QTime(0, 0), Qt::LocalTime); }
QDateTime benchNow() { return QDateTime(QDate::fromJulianDay(s_FirstDay + kDays), QTime(12, 0), Qt::LocalTime); }

// Every entry its own activity: Space, day and actor differ.
bool fillLog()
{
    if (!CTestSpaces::exec(QStringLiteral("BEGIN")))
        return false;
    for (int i = 0; i < s_Entries; ++i) {
        const unsigned int space = unsigned(1 + i % kSpaces);
        const qint64 day = s_FirstDay + (i / kSpaces) % kDays;
        const unsigned int actor = unsigned(i / (kSpaces * kDays));
        const QString name = QStringLiteral("/projects/p%1/report %2.txt").arg(i % 97).arg(i);
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_logdetail (ID, SpaceID, DetailHash, Detail) "
                                              "VALUES (?, ?, ?, ?)"),
                               {i + 1, space, qHash(name), name}) ||
            !CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_log (ID, SpaceID, UserID, DeviceID, AddressID, Type, Flags, Date, "
                               "Time, DetailID1) VALUES (?, ?, ?, 1, ?, ?, 0, ?, ?, ?)"),
                {i + 1, space, 2000 + actor, 1000 + actor, int(CDBLogType::LT_FileAdded), day,
                 (i * 7919) % 86400000, i + 1})) {
            CTestSpaces::exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    return CTestSpaces::exec(QStringLiteral("COMMIT"));
}

// An activity list over the whole filled interval, as the view sets it.
std::unique_ptr<CActivityListModel> makeActivityList()
{
    auto model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QStringLiteral("activity"));
    model->setMinActivityViewDateTime(firstMoment());
    model->setMaxActivityViewDateTime(benchNow());
    return model;
}

// Every role of every row, as a view scrolling through all rows reads them.
template <typename Model>
qint64 readAllRoles(const Model& model)
{
    qint64 valid = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0);
        for (int role = CActivityListModel::ActivityID; role <= CActivityListModel::HasSubDetail; ++role)
            valid += model.data(index, role).isValid() ? 1 : 0;
    }
    return valid;
}

// The same rows in a plain list model: a QVector sorted with the feed's
// comparator, then a reset.
class CPlainActivityList : public CPlainRowList<QVector<CModelData>>
{
public:
    void apply(const CModelDataList& rows)
    {
        beginResetModel();
        m_Rows = QVector<CModelData>(rows.cbegin(), rows.cend());
        std::stable_sort(m_Rows.begin(), m_Rows.end(), [](const CModelData& a, const CModelData& b) {
            return CActivities::comparator(a, b, CActivityListModel::Timestamp, Qt::DescendingOrder);
        });
        endResetModel();
    }
};

void BM_ModelFill(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<CActivityListModel> model = makeActivityList();
        model->setKey(s_Result.key());
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->onNewData(s_Result);
        const qint64 read = readAllRoles(*model);
        state.SetIterationTime(secondsSince(start));
        if (!applied || model->getCount() != s_Activities || read == 0)
            state.SkipWithError("fill");
    }
}

void BM_PlainFill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CPlainActivityList>();
        const auto start = std::chrono::steady_clock::now();
        model->apply(s_Result.fullFetchResult());
        const qint64 read = readAllRoles(*model);
        state.SetIterationTime(secondsSince(start));
        if (model->rowCount() != s_Activities || read == 0)
            state.SkipWithError("fill");
    }
}

// The cold fetch through FETCH while a 1-ms timer on the GUI thread records
// its longest gap; false when no rows came.
bool fetchThroughFetcherThread(std::unique_ptr<CActivityListModel>& model)
{
    CGapMeter gaps;
    int fetched = 0;
    // Told at the end of applying the result: the gaps so far were the
    // fetch's, the one still open holds the apply.
    QObject::connect(model.get(), &CAbstractListModel::dataFetched, [&]() {
        ++fetched;
        s_StallMs = gaps.longestClosedMs();
        s_ApplyGapMs = gaps.openGapMs();
    });
    const auto start = std::chrono::steady_clock::now();
    model->refresh();
    benchSpinUntil([&]() { return fetched >= 1; }, 300000);
    s_FetchMs = secondsSince(start) * 1e3;
    return model->getCount() > 0;
}

// Both sides show the same rows in the same order.
bool sidesAgree()
{
    std::unique_ptr<CActivityListModel> model = makeActivityList();
    model->setKey(s_Result.key());
    CPlainActivityList plain;
    if (!model->onNewData(s_Result))
        return false;
    plain.apply(s_Result.fullFetchResult());
    return plain.rowCount() == s_Entries && plain.showsSameRowsAs(*model, CActivityListModel::ActivityID);
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Entries = 2000;
    for (const auto& entry :
         {std::make_pair("BM_ModelFill", BM_ModelFill), std::make_pair("BM_PlainFill", BM_PlainFill)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        bench->Iterations(smoke ? 1 : 5);
    }
    if (!program.initialize())
        return 1;
    CModelDataFetcherController::registerMetaTypes();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    registerFetchKeyMetaTypes();
    // As the program's window does: the feed's first read goes to FETCH.
    CModelDataFetcherController::handFeedWorkToFetch();
    CActivityListModel::setClock([] { return benchNow(); });

    int result = 0;
    {
        CTestSpaces world;
        const CTestDataModels started;
        bool ready = world.isValid();
        for (int id = 1; ready && id <= kSpaces; ++id)
            ready = world.addSpace(quint32(id));
        if (ready) {
            world.reload();
            ready = fillLog();
            // No notification kind is loaded beside the feed.
            CSettings* settings = CSettings::instance();
            settings->setSetting(CSetting::NotificationTypes, 0);
            settings->setSetting(CSetting::ImmediateEmailNotificationTypes, 0);
            settings->setSetting(CSetting::DailyEmailNotificationTypes, 0);
        }
        CActivities* feed = ready ? CActivities::instance() : nullptr;
        std::unique_ptr<CActivityListModel> viewed = ready && feed ? makeActivityList() : nullptr;
        if (!viewed || !fetchThroughFetcherThread(viewed)) {
            std::fprintf(stderr, "could not set up the log or read it through the activity list\n");
            result = 1;
        } else {
            // The same fetch, warm, as the result both sides apply.
            CActivityModelDataFetcher fetcher;
            CFetchRequest request(CFetchInfo::FullFetch);
            request.setKey(viewed->key());
            s_Result = fetcher.fetch(request);
            s_Activities = s_Result.fullFetchResult().size();
            const bool agree = sidesAgree();

            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double fill = reporter.seconds("BM_ModelFill");
            const double plainFill = reporter.seconds("BM_PlainFill");
            std::printf("\n%d entries, %d activities, same order in both: %s\n", s_Entries, s_Activities,
                        agree ? "yes" : "NO");
            std::printf("cold fetch through FETCH: %.1f ms; longest GUI-thread gap before the apply: %lld ms "
                        "(goal: 16 ms or less); the gap holding the apply: %lld ms\n",
                        s_FetchMs, static_cast<long long>(s_StallMs), static_cast<long long>(s_ApplyGapMs));
            std::printf("fill and read: model %.1f ms, plain %.1f ms: ratio %.2f (goal <= 2)\n", fill * 1e3,
                        plainFill * 1e3, plainFill > 0 ? fill / plainFill : 0.0);
            if (!agree)
                result = 1;
        }
        viewed.reset();
        CModelDataFetcherController::destroy();
        if (feed)
            feed->clear();
    }
    CActivityListModel::setClock(CActivityListModel::Clock());
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
