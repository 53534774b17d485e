// The QML list models against a plain QAbstractListModel, in the same run.
// - Fill: 100,000 rows of 20 roles (a unique ID, a random name, numbers) as
//   one full result into an empty CDataListModel sorted by name, then a
//   second result with 1% of the rows changed in one role (the refill).
//   The plain model is fed the same rows with the same work: a reset, a
//   stable sort by the same collation keys (numeric, case ignored; English
//   rules under the C locale, as the model does) and a QHash from ID to
//   row; its refill is the same reset again. Goal for the first fill: at
//   most 2x the plain model.
// - HostWait: the three Space screens' facades over 500 Spaces while a
//   Space's snapshot settings change and its clean-up of unreferenced data
//   starts, the host stand-in holding back its answers to both ("modisnap",
//   "initclup") for 2 s each. The facades refresh and sort meanwhile; a
//   1-ms timer on the GUI thread records the longest gap between its ticks.
//   RawHostWait does the same the usual way: the Space calls made where
//   the plain lists live, which read and sort the same rows there. Goal:
//   no gap over 16 ms (one frame at 60 Hz) for HostWait.
// "--smoke" fills 2,000 rows once (the test suite does that) and fails
// unless both models show the same rows in the same order; the host waits
// run once on 20 Spaces with answers held back 0.2 s.
#include "CBenchSupport.h"
#include "CGuiStall.h"
#include "CPlainRowList.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBConnection.h"
#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"
#include "models/CModelDataFetcherController.h"
#include "models/CSpaceFileListModel.h"
#include "support/CHostStandIn.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QJSEngine>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

int s_Rows = 100000;
constexpr int kRoleCount = 20;
constexpr int kIDRole = 5;
constexpr int kNameRole = 6;
constexpr int kChangedRole = 7;

CModelDataList s_FirstRows;
CModelDataList s_ChangedRows;

QHash<int, QByteArray> listBenchRoles()
{
    QHash<int, QByteArray> roles;
    for (int role = kIDRole; role < kIDRole + kRoleCount; ++role)
        roles.insert(role, QByteArray("bench_r") + QByteArray::number(role));
    return roles;
}

// A data list model sorted by its name role, fed by hand (no fetcher: the
// fill is the model's work on the GUI thread, not FETCH's).
class CBenchListModel : public CDataListModel
{
public:
    CBenchListModel()
        : CDataListModel(QStringLiteral("bench"), listBenchRoles(), nullptr, AlphabeticalAsc, SSID_None, QVariant())
    {
    }
    int sortRole() const override { return kNameRole; }
    bool isNaturalStrCompareRole(int role) const override { return role == kNameRole; }
    bool isNaturalStrCompareRole(const QString& roleName) const override
    {
        return roleName == QLatin1String("bench_r6");
    }
    bool apply(const CModelDataList& rows)
    {
        CFetchResult result(CFetchInfo::FullFetch);
        result.setFullFetchResult(rows);
        return onNewData(result);
    }
};

// The same rows in a plain list model: reset, stable sort by collation
// keys, hash of ID to row.
class CPlainListModel : public CPlainRowList<CModelDataList>
{
public:
    QHash<int, QByteArray> roleNames() const override { return listBenchRoles(); }

    void apply(const CModelDataList& rows)
    {
        beginResetModel();
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator collator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(rows.size()));
        for (const CModelData& row : rows)
            keys.push_back(collator.sortKey(row.value(kNameRole).toString()));
        std::vector<int> order(size_t(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&keys](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        m_Rows.clear();
        m_Rows.reserve(rows.size());
        m_IDs.clear();
        m_IDs.reserve(rows.size());
        for (const int position : order) {
            m_IDs.insert(rows.at(position).value(kIDRole).toInt(), m_Rows.size());
            m_Rows.append(rows.at(position));
        }
        endResetModel();
    }

    QHash<int, int> m_IDs;
};

void makeListBenchRows()
{
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> length(5, 14);
    std::uniform_int_distribution<int> number(0, 1000000);
    for (int i = 0; i < s_Rows; ++i) {
        CModelData row;
        row.insert(kIDRole, i + 1);
        QString name;
        const int letters = length(random);
        for (int c = 0; c < letters; ++c) {
            const QChar ch = QChar('a' + letter(random));
            name.append(c == 0 && letter(random) < 8 ? ch.toUpper() : ch);
        }
        name.append(QStringLiteral(" %1").arg(number(random) % 500));
        row.insert(kNameRole, name);
        for (int role = kNameRole + 1; role < kIDRole + kRoleCount; ++role)
            row.insert(role, role % 2 ? QVariant(number(random)) : QVariant(double(number(random)) / 7.0));
        s_FirstRows.append(row);
    }
    // The second result is built afresh, as a fetcher builds every result:
    // no row shares its map with the first one.
    for (int i = 0; i < s_Rows; ++i) {
        CModelData row;
        const CModelData& first = s_FirstRows.at(i);
        for (auto it = first.constBegin(); it != first.constEnd(); ++it)
            row.insert(it.key(), it.value());
        if (i % 100 == 0)
            row.insert(kChangedRole, first.value(kChangedRole).toInt() + 1);
        s_ChangedRows.append(row);
    }
}

bool s_Agree = true;

void BM_ModelFill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CBenchListModel>();
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->apply(s_FirstRows);
        state.SetIterationTime(secondsSince(start));
        if (!applied || model->getCount() != s_Rows)
            state.SkipWithError("fill");
    }
}

void BM_ModelRefill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CBenchListModel>();
        model->apply(s_FirstRows);
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->apply(s_ChangedRows);
        state.SetIterationTime(secondsSince(start));
        if (!applied || model->getCount() != s_Rows)
            state.SkipWithError("refill");
    }
}

void BM_PlainFill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CPlainListModel>();
        const auto start = std::chrono::steady_clock::now();
        model->apply(s_FirstRows);
        state.SetIterationTime(secondsSince(start));
        if (model->rowCount() != s_Rows)
            state.SkipWithError("fill");
    }
}

void BM_PlainRefill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CPlainListModel>();
        model->apply(s_FirstRows);
        const auto start = std::chrono::steady_clock::now();
        model->apply(s_ChangedRows);
        state.SetIterationTime(secondsSince(start));
        if (model->rowCount() != s_Rows)
            state.SkipWithError("refill");
    }
}

// Both models show the same rows in the same order after both results.
bool listBenchAgree()
{
    CBenchListModel ours;
    CPlainListModel plain;
    for (const CModelDataList* rows : {&s_FirstRows, &s_ChangedRows}) {
        ours.apply(*rows);
        plain.apply(*rows);
        if (ours.getCount() != plain.rowCount())
            return false;
        for (int i = 0; i < plain.rowCount(); ++i) {
            if (ours.getModelData(i) != plain.rows().at(i))
                return false;
        }
    }
    return true;
}

// ---- The GUI thread while FETCH waits for the host ---------------------------

int s_Spaces = 500;
double s_HostDelay = 2.0;
CHostStandIn* s_Host = nullptr;
std::map<std::string, qint64> s_LongestGap;
constexpr quint32 kHostSpace = 1;

// Reads every warning and goes on, from the event loop, as a user would.
class CContinuingPresenter : public ANativeDialogPresenter
{
public:
    QObject* presentAlert(const CAlertRequest&, AlertAnswer answer) override
    {
        QTimer::singleShot(0, [answer]() { answer(CAlertResponse(CNativeButtonDialog::Continue)); });
        return new QObject;
    }
    QObject* presentChoice(const CChoiceRequest&, ChoiceAnswer answer) override
    {
        QTimer::singleShot(0, [answer]() { answer(CChoiceResponse(QVariant(), 0)); });
        return new QObject;
    }
};

// The three screens' lists, with their filters.
const CSpaceListModel::SpaceFilters kScreenFilters[] = {
    CSpaceListModel::ActiveSpaces, CSpaceListModel::InactiveSpaces,
    CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces | CSpaceListModel::HasTrashedPaths};
const CAbstractListModel::SortSettingsID kScreenSettings[] = {
    CAbstractListModel::SSID_ActiveSpaces, CAbstractListModel::SSID_InactiveSpaces, CAbstractListModel::SSID_Trash};

// Refreshes and re-sorts the screens at once and then every 500 ms until
// stopped, as notifications and a user's clicks would.
template <typename Screen>
class CScreenChurn
{
public:
    explicit CScreenChurn(std::vector<std::unique_ptr<Screen>>& screens)
    {
        m_Timer.setInterval(500);
        const auto round = [this, &screens]() {
            m_Descending = !m_Descending;
            for (auto& screen : screens)
                churnScreen(*screen, m_Descending);
        };
        QObject::connect(&m_Timer, &QTimer::timeout, round);
        QTimer::singleShot(0, &m_Timer, round);
        m_Timer.start();
    }

private:
    static void churnScreen(CSpaceFileListModel& facade, bool descending)
    {
        facade.refresh();
        facade.sort(descending ? CAbstractListModel::AlphabeticalDesc : CAbstractListModel::AlphabeticalAsc, false);
    }
    static void churnScreen(CRawSpaceList& list, bool descending)
    {
        list.refresh();
        list.sortByName(descending);
    }

    QTimer m_Timer;
    bool m_Descending = false;
};

void BM_HostWait(benchmark::State& state)
{
    std::vector<std::unique_ptr<CSpaceFileListModel>> facades;
    int loaded = 0;
    for (int i = 0; i < 3; ++i) {
        facades.emplace_back(new CSpaceFileListModel(kScreenFilters[i], false, kScreenSettings[i]));
        QObject::connect(facades.back()->spaceListModel(), &CAbstractListModel::dataFetched, [&loaded]() { ++loaded; });
        facades.back()->init();
    }
    benchSpinUntil([&]() { return loaded >= 3; });
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(kHostSpace, CSpace::LK_None, __FILE__, __LINE__);
    // The screen's function that hears the settings change's answer.
    QJSEngine engine;
    const QJSValue answer =
        engine.evaluate(QStringLiteral("var answers = [0]; (function (ok) { if (ok) ++answers[0]; })"));
    // Read by index: the wait below asks on every pass, and a property
    // read by name makes a string in the script engine each time, whose
    // collections would then stall the GUI thread the benchmark watches.
    const QJSValue counted = engine.globalObject().property(QStringLiteral("answers"));
    const auto answers = [&counted]() { return counted.property(0).toInt(); };
    qint64 frequency = 3600;
    for (auto _ : state) {
        const CModelData row = facades[0]->getSpaceModelDataByIDRole(kHostSpace);
        if (!space || row.isEmpty()) {
            state.SkipWithError("the host's Space is not listed");
            break;
        }
        const int answered = answers();
        CGapMeter meter;
        bool done = false;
        {
            CScreenChurn<CSpaceFileListModel> churn(facades);
            frequency += 60;
            facades[0]->modifyPitRecovery(row, QVariant(), frequency, QVariant(), answer);
            facades[0]->cleanupBlobs(row);
            // Both changes are through when the answer came and the Space
            // is cleaning up.
            done = benchSpinUntil(
                [&]() { return answers() > answered && space->getPhase() == CSpace::P_CLEANUP_BLOBS; });
        }
        s_LongestGap["HostWait"] = qMax(s_LongestGap["HostWait"], meter.longestMs());
        // The clean-up is cancelled again for the next run.
        facades[0]->cancelCleanupBlobs(row);
        if (!benchSpinUntil([&]() { return space->getPhase() != CSpace::P_CLEANUP_BLOBS; }) || !drainFetch(60000) ||
            !done)
            state.SkipWithError("the Space did not take both changes");
    }
}

void BM_RawHostWait(benchmark::State& state)
{
    std::vector<std::unique_ptr<CRawSpaceList>> lists;
    for (const CSpaceListModel::SpaceFilters filters : kScreenFilters) {
        lists.emplace_back(new CRawSpaceList(filters));
        lists.back()->refresh();
    }
    const QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(kHostSpace, CSpace::LK_None, __FILE__, __LINE__);
    if (!space) {
        state.SkipWithError("the host's Space is not there");
        return;
    }
    qint64 frequency = 7200;
    for (auto _ : state) {
        CGapMeter meter;
        bool done = false;
        bool ok = false;
        {
            CScreenChurn<CRawSpaceList> churn(lists);
            // Told by the timer's loop, as a click would.
            QTimer::singleShot(0, [&]() {
                frequency += 60;
                ok = space->setPointInTimeRecoverySnapshotSettings(COptional<bool>(), frequency, COptional<qint64>()) &&
                     space->initBlobCleanup();
                done = true;
            });
            benchSpinUntil([&]() { return done; });
        }
        s_LongestGap["RawHostWait"] = qMax(s_LongestGap["RawHostWait"], meter.longestMs());
        if (!ok)
            state.SkipWithError("the Space refused a change");
        space->completeBlobCleanup(true);
    }
}

// Space 1 lies on the host stand-in's ZODa3 Space "42" (3.7.5, server
// snapshots) with alice as its administrator; the others are local rows for
// the screens, every seventh archived.
bool addHostWaitSpaces(CTestSpaces& world, const QTemporaryDir& roots)
{
    if (!world.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(s_Host->port()), QStringLiteral("3.7.5")) ||
        !CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 4")))
        return false;
    const QString root = roots.filePath(QStringLiteral("space1"));
    if (!QDir().mkpath(root) ||
        !world.addSpace(kHostSpace,
                        {{QStringLiteral("OriginalName"), QStringLiteral("on the host")},
                         {QStringLiteral("SpaceRoot"), root},
                         {QStringLiteral("LocalUser"), 10},
                         {QStringLiteral("LocalDevice"), 20},
                         {QStringLiteral("URL"),
                          QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(s_Host->port())},
                         {QStringLiteral("LogPosition"), QStringLiteral("5_0")}}) ||
        !world.addMember(kHostSpace, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")))
        return false;
    for (int i = 2; i <= s_Spaces; ++i) {
        QVariantHash columns{{QStringLiteral("OriginalName"), QStringLiteral("Space %1").arg(i * 7919 % 100003)},
                             {QStringLiteral("LocalUser"), 10}, {QStringLiteral("SpaceOwner"), 10}};
        if (i % 7 == 0)
            columns.insert(QStringLiteral("Phase"), int(CSpace::P_ARCHIVED));
        if (!world.addSpace(quint32(i), columns))
            return false;
    }
    world.reload();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_Rows = 2000;
        s_Spaces = 20;
        s_HostDelay = 0.2;
    }
    makeListBenchRows();

    for (const auto& entry : {std::make_pair("BM_ModelFill", BM_ModelFill), std::make_pair("BM_PlainFill", BM_PlainFill),
                              std::make_pair("BM_ModelRefill", BM_ModelRefill),
                              std::make_pair("BM_PlainRefill", BM_PlainRefill)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        if (smoke)
            bench->Iterations(1);
        else
            bench->Iterations(5);
    }
    for (const auto& entry :
         {std::make_pair("BM_HostWait", BM_HostWait), std::make_pair("BM_RawHostWait", BM_RawHostWait)})
        benchmark::RegisterBenchmark(entry.first, entry.second)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
    if (!program.initialize())
        return 1;

    CModelDataFetcherController::registerMetaTypes();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    registerSpaceFilterData();
    // Made here, on the main thread, as in the program.
    CNetworkState::instance();
    CHostStandIn host;
    if (!host.start() || !host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")) ||
        !host.delayCommands({QStringLiteral("modisnap"), QStringLiteral("initclup")}, s_HostDelay)) {
        std::fprintf(stderr, "the host stand-in did not start: %s\n", qPrintable(host.errorString()));
        return 1;
    }
    s_Host = &host;
    CTimedConsoleReporter reporter;
    {
        QTemporaryDir roots;
        CTestSpaces world;
        const CTestDataModels started;
        if (!world.isValid() || !roots.isValid() || !addHostWaitSpaces(world, roots)) {
            std::fprintf(stderr, "could not set up the Spaces\n");
            return 1;
        }
        CNativeDialogPresenterService::install(std::make_shared<CContinuingPresenter>());
        benchmark::RunSpecifiedBenchmarks(&reporter);
        CNativeDialogPresenterService::install(nullptr);
        CModelDataFetcherController::destroy();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();

    s_Agree = listBenchAgree();
    const double fill = reporter.seconds("BM_ModelFill");
    const double plainFill = reporter.seconds("BM_PlainFill");
    const double refill = reporter.seconds("BM_ModelRefill");
    const double plainRefill = reporter.seconds("BM_PlainRefill");
    std::printf("\n%d Spaces, the host's answers to \"modisnap\" and \"initclup\" held back %.1f s each\n",
                s_Spaces, s_HostDelay);
    std::printf("%-12s %16s\n", "case", "longest gap ms");
    for (const char* side : {"HostWait", "RawHostWait"})
        std::printf("%-12s %16lld\n", side, static_cast<long long>(s_LongestGap[side]));
    std::printf("longest GUI-thread gap of the facades while FETCH waits for the host: %lld ms (goal: 16 ms or "
                "less)\n",
                static_cast<long long>(s_LongestGap["HostWait"]));
    std::printf("rows %d, same order in both: %s\n", s_Rows, s_Agree ? "yes" : "NO");
    std::printf("refill (1%% changed): model %.1f ms, plain %.1f ms: ratio %.2f\n", refill * 1e3, plainRefill * 1e3,
                plainRefill > 0 ? refill / plainRefill : 0.0);
    std::printf("first fill: model %.1f ms, plain %.1f ms: ratio %.2f (goal <= 2)\n", fill * 1e3, plainFill * 1e3,
                plainFill > 0 ? fill / plainFill : 0.0);
    return s_Agree ? 0 : 1;
}
