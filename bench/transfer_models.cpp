// The transfer list under a stream of progress signals, against a plain
// QAbstractListModel, in the same run.
// - Progress: a list of 20 open upload groups with 500 detail rows shown
//   gets 100 doProgressChanged signals per simulated second, emitted by
//   the transfer manager on a transfer's thread and delivered queued to the
//   main thread, each for one file of one group. Timed is the main thread's
//   work of handling one second's signals. The plain model holds the same
//   rows in a QVector, finds them through a QHash from ID to row and emits
//   the same dataChanged (group: progress and bytes to go; file: progress).
//   Goals: at most 2x the plain model per signal, and one second's 100
//   signals within 100 ms of main-thread time.
//   The model must not fetch, reset, insert or remove rows meanwhile, and
//   changes only the roles 14 and 17 of the group rows and 14 of the
//   details; any of that breaks the run.
// "--smoke" runs one simulated second of each (the test suite does that).
#include "CBenchSupport.h"
#include "CPlainRowList.h"

#include "misc/CStringHelper.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CModelDataFetcherController.h"
#include "models/CTransferListModel.h"
#include "transfer/CTransferManager.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>
#include <QVector>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kGroups = 20;
constexpr int kFilesPerGroup = 25;
constexpr int kSignalsPerSecond = 100;
int s_Seconds = 20;

// What broke the model's promises during the runs; empty when nothing.
QStringList s_Faults;

CTransferActivityID progressBenchGroup(int group)
{
    return CTransferActivityID(CTransferTypes::Upload, quint32(group + 1), QByteArray(), 0, 0);
}

CTransferActivityID progressBenchFile(int group, int file)
{
    const quint32 transferID = quint32(group * kFilesPerGroup + file + 1);
    return CTransferActivityID(CTransferTypes::Upload, quint32(group + 1),
                               QByteArray(32, char('a' + file % 26)), transferID, transferID + 10000);
}

CModelData progressBenchRow(const CTransferActivityID& id, int group, bool detail)
{
    CModelData row;
    row.insert(CTransferListRoles::TransferActivityID, QVariant::fromValue(id));
    row.insert(CTransferListRoles::Type, int(CTransferTypes::Upload));
    row.insert(CTransferListRoles::IconUrl, detail ? QString() : QStringLiteral("ic_kontext_aktiv"));
    row.insert(CTransferListRoles::SpaceName, QStringLiteral("Space %1").arg(group));
    row.insert(CTransferListRoles::Message, detail ? QStringLiteral("/folder/file %1.txt").arg(id.getTransferID())
                                                   : QStringLiteral("%1 file(s) uploading.").arg(kFilesPerGroup));
    row.insert(CTransferListRoles::DetailCount, detail ? 0 : kFilesPerGroup);
    row.insert(CTransferListRoles::IsOpen, !detail);
    row.insert(CTransferListRoles::IsOpenRequested, false);
    row.insert(CTransferListRoles::IsDetail, detail);
    row.insert(CTransferListRoles::TransferProgress, 0.0f);
    for (const int role : {CTransferListRoles::TransferProgressDone, CTransferListRoles::TransferProgressTotal,
                           CTransferListRoles::TransferProgressDiff, CTransferListRoles::Size})
        row.insert(role, QStringLiteral("1.0 MB"));
    row.insert(CTransferListRoles::SpaceIsOffline, false);
    row.insert(CTransferListRoles::SpaceHasTransferError, false);
    row.insert(CTransferListRoles::StatusText, QString());
    row.insert(CTransferListRoles::IsPaused, false);
    row.insert(CTransferListRoles::TransferEnabled, true);
    return row;
}

CModelDataList progressBenchRows()
{
    CModelDataList rows;
    for (int group = 0; group < kGroups; ++group) {
        rows.append(progressBenchRow(progressBenchGroup(group), group, false));
        for (int file = 0; file < kFilesPerGroup; ++file)
            rows.append(progressBenchRow(progressBenchFile(group, file), group, true));
    }
    return rows;
}

float progressBenchFraction(qint64 done, qint64 total)
{
    if (done < 1 || total < 1)
        return 0.0f;
    if (done >= total)
        return 1.0f;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

// The plain side: the rows in a vector, found through a hash.
class CPlainTransferList : public CPlainRowList<QVector<CModelData>>
{
public:
    explicit CPlainTransferList(const CModelDataList& rows)
    {
        beginResetModel();
        m_Rows = rows.toVector();
        for (int i = 0; i < m_Rows.size(); ++i)
            m_RowOf.insert(m_Rows.at(i).value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>(), i);
        endResetModel();
    }
    void onProgress(const CTransferActivityID& groupID, qint64 groupDone, qint64 groupTotal,
                    const CTransferActivityIDList& transfers, qint64 done, qint64 total)
    {
        const float fileFraction = progressBenchFraction(done, total);
        const int group = m_RowOf.value(groupID, -1);
        if (group >= 0) {
            m_Rows[group].insert(CTransferListRoles::TransferProgress, progressBenchFraction(groupDone, groupTotal));
            emit dataChanged(index(group), index(group), {CTransferListRoles::TransferProgress});
            m_Rows[group].insert(CTransferListRoles::TransferProgressDiff,
                                 CStringHelper::bytesToTextRepresentation(groupTotal - groupDone, 0, 'f', 1,
                                                                          QLatin1Char(' ')));
            emit dataChanged(index(group), index(group), {CTransferListRoles::TransferProgressDiff});
        }
        for (const CTransferActivityID& id : transfers) {
            const int row = m_RowOf.value(id, -1);
            if (row < 0)
                continue;
            m_Rows[row].insert(CTransferListRoles::TransferProgress, fileFraction);
            emit dataChanged(index(row), index(row), {CTransferListRoles::TransferProgress});
        }
    }

private:
    QHash<CTransferActivityID, int> m_RowOf;
};

// One simulated second: each signal advances one file of one group.
void emitOneSecondOfProgress(int second)
{
    std::thread transfer([second]() {
        CTransferManager* transfers = CTransferManager::instance();
        for (int i = 0; i < kSignalsPerSecond; ++i) {
            const int group = i % kGroups;
            const int file = (i / kGroups + second) % kFilesPerGroup;
            const qint64 done = 1000 * (second + 1) + i;
            emit transfers->doProgressChanged(progressBenchGroup(group), done * kFilesPerGroup,
                                              1000000LL * kFilesPerGroup, {progressBenchFile(group, file)}, done,
                                              1000000);
        }
    });
    transfer.join();
}

// Handles what is queued until the count of changes reaches the goal;
// the main thread's seconds.
double handleQueuedProgress(const int& changes, int goal)
{
    const auto start = std::chrono::steady_clock::now();
    while (changes < goal)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return secondsSince(start);
}

// Three changes per signal: the group's progress and bytes to go, the file.
constexpr int kChangesPerSignal = 3;

void BM_ModelProgress(benchmark::State& state)
{
    CTransferListModel model(CAbstractListModel::SSID_None, QStringLiteral("transfer"));
    // Connects the progress signal; its refresh finds no fetching allowed.
    model.init();
    {
        // As in the program, the result is gone once applied: rows it still
        // shared would be copied once more on their first change.
        CFetchResult result(CFetchInfo::FullFetch);
        result.setKey(model.key());
        result.setFullFetchResult(progressBenchRows());
        if (!model.onNewData(result) || model.rowCount() != kGroups * (kFilesPerGroup + 1)) {
            state.SkipWithError("the rows were not taken");
            return;
        }
    }
    // Both sides record each change alike; the roles are checked after.
    int changes = 0;
    std::vector<std::pair<int, QVector<int>>> changed;
    QObject watch;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &watch,
                     [&](const QModelIndex& from, const QModelIndex&, const QVector<int>& roles) {
                         ++changes;
                         changed.emplace_back(from.row(), roles);
                     });
    const auto fault = [](const char* what) { return [what]() { s_Faults << QString::fromLatin1(what); }; };
    QObject::connect(&model, &QAbstractItemModel::modelReset, &watch, fault("model reset"));
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &watch, fault("layout change"));
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &watch, fault("rows inserted"));
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &watch, fault("rows removed"));
    QObject::connect(&model, &CDataListModel::fetchNewData, &watch, fault("fetch request"));

    // One second untimed first: the first signals of a run pay for the
    // process's first allocations and page faults, whichever side runs
    // first.
    int second = 0;
    emitOneSecondOfProgress(second++);
    handleQueuedProgress(changes, changes + kSignalsPerSecond * kChangesPerSignal);
    for (auto _ : state) {
        emitOneSecondOfProgress(second++);
        state.SetIterationTime(handleQueuedProgress(changes, changes + kSignalsPerSecond * kChangesPerSignal));
    }
    int forbidden = 0;
    for (const auto& change : changed) {
        const bool detail = model.index(change.first).data(CTransferListRoles::IsDetail).toBool();
        if (change.second != QVector<int>{CTransferListRoles::TransferProgress} &&
            (detail || change.second != QVector<int>{CTransferListRoles::TransferProgressDiff}))
            ++forbidden;
    }
    if (forbidden)
        s_Faults << QStringLiteral("%1 changes of other roles").arg(forbidden);
}

void BM_PlainProgress(benchmark::State& state)
{
    CPlainTransferList plain(progressBenchRows());
    int changes = 0;
    std::vector<std::pair<int, QVector<int>>> changed;
    QObject watch;
    QObject::connect(&plain, &QAbstractItemModel::dataChanged, &watch,
                     [&](const QModelIndex& from, const QModelIndex&, const QVector<int>& roles) {
                         ++changes;
                         changed.emplace_back(from.row(), roles);
                     });
    QObject::connect(CTransferManager::instance(), &CTransferManager::doProgressChanged, &watch,
                     [&plain](CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                              CTransferActivityIDList transfers, qint64 done, qint64 total) {
                         plain.onProgress(groupID, groupDone, groupTotal, transfers, done, total);
                     });
    int second = 0;
    emitOneSecondOfProgress(second++);
    handleQueuedProgress(changes, changes + kSignalsPerSecond * kChangesPerSignal);
    for (auto _ : state) {
        emitOneSecondOfProgress(second++);
        state.SetIterationTime(handleQueuedProgress(changes, changes + kSignalsPerSecond * kChangesPerSignal));
    }
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Seconds = 1;
    for (const auto& entry :
         {std::make_pair("BM_ModelProgress", BM_ModelProgress), std::make_pair("BM_PlainProgress", BM_PlainProgress)})
        benchmark::RegisterBenchmark(entry.first, entry.second)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(s_Seconds)
            ->UseManualTime();
    if (!program.initialize())
        return 1;

    CModelDataFetcherController::registerMetaTypes();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    registerFetchKeyMetaTypes();
    CTransferListModel::registerQmlTypes();
    // Made here, on the main thread, as in the program.
    CTransferManager::instance();
    CTimedConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    CModelDataFetcherController::destroy();
    benchmark::Shutdown();

    // One iteration per simulated second.
    const double model = reporter.seconds("BM_ModelProgress");
    const double plain = reporter.seconds("BM_PlainProgress");
    std::printf("\n%d groups, %d detail rows shown, %d progress signals per simulated second, %d seconds\n", kGroups,
                kGroups * kFilesPerGroup, kSignalsPerSecond, s_Seconds);
    std::printf("per signal: model %.1f us, plain %.1f us: ratio %.2f (goal <= 2)\n",
                model * 1e6 / kSignalsPerSecond, plain * 1e6 / kSignalsPerSecond, plain > 0 ? model / plain : 0.0);
    std::printf("one second's %d signals: %.2f ms of main-thread time (goal: 100 ms or less)\n", kSignalsPerSecond,
                model * 1e3);
    std::printf("no fetch, reset, insertion or removal, only the progress roles: %s\n",
                s_Faults.isEmpty() ? "yes" : qPrintable(s_Faults.join(QStringLiteral(", "))));
    return s_Faults.isEmpty() ? 0 : 1;
}
