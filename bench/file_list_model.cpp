// The file list on a real database: 100,000 entries (5 % folders) in one
// folder of a Space, read through the real GUI caches, against a plain
// QAbstractListModel given the same rows, in the same run.
// - Fill: one full result of all rows (as the row fetcher computed it, its
//   time reported as "fetch") applied by the file list (folders first,
//   natural name order) against a plain model's reset with the same rows
//   sorted the same way (collation keys, numeric, case ignored) and a hash
//   of ID to row. Goal: at most 2x.
// - Live update: one fileEntryChanged for one shown row: the model asks for
//   that row alone, applies it and tells the view by one dataChanged, with
//   no reset; its time (including the model's gathering delay) is reported.
// - Memory: heap growth per row of the file list holding all rows against
//   the plain model holding the same rows. Goal: at most 1.5x.
// - Stall: the longest gap of a 1-ms timer on the GUI thread while the file
//   list fetches the whole folder on FETCH (goal: 16 ms), and apart the gap
//   that holds the apply of the result on the GUI thread.
// - Document date: the longest gap of the same timer while a document date
//   is set on a shown file of the full list: the choice of years shown, an
//   offered year answered, the lifecycle event generated on FETCH and queued
//   in the Space (goal: 16 ms); and the time from the call to the queued
//   event. The Space gets data retention and a local member with every
//   right only for this case, so the rows the cases before read stay as
//   they were.
// "--smoke" does each once on 2,000 entries and fails unless both models
// show the same rows in the same order and the document date was queued.
#include "CBenchSupport.h"
#include "CGuiStall.h"
#include "CPlainRowList.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEventWrapper.h"
#include "kernel/CSwitchBoard.h"
#include "models/CFileListModel.h"
#include "models/CFileModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QTimer>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

int s_Entries = 100000;
constexpr unsigned int kSpace = 3;
constexpr unsigned int kFirstID = 100;

CFetchResult s_Result;
double s_FetchMs = 0;
double s_LiveUpdateMs = 0;
int s_LiveUpdateChanges = 0;
int s_LiveUpdateResets = 0;
int s_LiveUpdateRequests = 0;
long long s_ModelBytes = 0;
long long s_PlainBytes = 0;
qint64 s_StallMs = 0;
qint64 s_ApplyGapMs = 0;
CTestSpaces* s_World = nullptr;
int s_DocumentDateRuns = 0;
int s_DocumentDatesQueued = 0;
qint64 s_DocumentDateGapMs = 0;
double s_DocumentDateQueuedMs = 0;

QVariant benchKey()
{
    return QVariant::fromValue(
        CSpaceModelKey(CSpacePathKey(kSpace, CPath("/"), false), CSpaceListModel::ActiveSpaces, 0, QString()));
}

// A file list model keyed to the Space's root, as its creator leaves it.
std::unique_ptr<CFileListModel> makeFileList()
{
    auto model = std::make_unique<CFileListModel>(1, QStringLiteral("Bench"), QStringLiteral("Bench"),
                                                  QStringLiteral("Bench"), CSpaceListModel::ActiveSpace, false,
                                                  CSpaceListModel::ActiveSpaces, CAbstractListModel::SSID_None,
                                                  QStringLiteral("file"));
    model->setKey(benchKey());
    return model;
}

// The same rows in a plain list model: reset, folders then files, each
// stable-sorted by collation keys of the name, hash of ID to row.
class CPlainFileList : public CPlainRowList<CModelDataList>
{
public:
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
            keys.push_back(collator.sortKey(row.value(CFileListModel::FileName).toString()));
        std::vector<int> order(size_t(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&rows, &keys](int a, int b) {
            const bool folderA = rows.at(a).value(CFileListModel::Type).toInt() == CFileListModel::Folder;
            const bool folderB = rows.at(b).value(CFileListModel::Type).toInt() == CFileListModel::Folder;
            if (folderA != folderB)
                return folderA;
            return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
        });
        m_Rows.clear();
        m_Rows.reserve(rows.size());
        m_IDs.clear();
        m_IDs.reserve(rows.size());
        for (const int position : order) {
            m_IDs.insert(rows.at(position).value(CFileListModel::FileID).toUInt(), m_Rows.size());
            m_Rows.append(rows.at(position));
        }
        endResetModel();
    }

    QHash<unsigned int, int> m_IDs;
};


void BM_ModelFill(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<CFileListModel> model = makeFileList();
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->onNewData(s_Result);
        state.SetIterationTime(secondsSince(start));
        if (!applied || model->getCount() != s_Entries)
            state.SkipWithError("fill");
    }
}

void BM_PlainFill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CPlainFileList>();
        const auto start = std::chrono::steady_clock::now();
        model->apply(s_Result.fullFetchResult());
        state.SetIterationTime(secondsSince(start));
        if (model->rowCount() != s_Entries)
            state.SkipWithError("fill");
    }
}

// Fetched and applied through FETCH, as the window does it, while a 1-ms
// timer on the GUI thread records its longest gap; then one file's report.
void BM_LiveUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<CFileListModel> model = makeFileList();
        int fetched = 0;
        {
            CGapMeter gaps;
            // Told at the end of applying the result: the gaps so far were
            // the fetch's, the one still open holds the apply.
            const QMetaObject::Connection applied =
                QObject::connect(model.get(), &CAbstractListModel::dataFetched, [&]() {
                    ++fetched;
                    s_StallMs = qMax(s_StallMs, gaps.longestClosedMs());
                    s_ApplyGapMs = qMax(s_ApplyGapMs, gaps.openGapMs());
                });
            model->refresh(benchKey());
            benchSpinUntil([&]() { return fetched >= 1; }, 120000);
            QObject::disconnect(applied);
        }
        QObject::connect(model.get(), &CAbstractListModel::dataFetched, [&fetched]() { ++fetched; });
        if (model->getCount() != s_Entries) {
            state.SkipWithError("no rows");
            continue;
        }
        const int row = model->getCount() / 2;
        const unsigned int id = model->getModelData(row).value(CFileListModel::FileID).toUInt();
        const CDBFile file = CGuiItemCache::instance()->getFile(id, true);
        int changes = 0;
        int resets = 0;
        int requests = 0;
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [&changes]() { ++changes; });
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [&resets]() { ++resets; });
        QObject::connect(model.get(), &CDataListModel::fetchNewData, [&requests]() { ++requests; });
        // A changed row: its create time moved on, as a new version's would.
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CreateTime = CreateTime + 1000 WHERE ID = ?"), {id});
        CGuiItemCache::instance()->invalidateFile(id);
        fetched = 0;
        const auto start = std::chrono::steady_clock::now();
        emit CSwitchBoard::instance()->fileEntryChanged(file);
        benchSpinUntil([&]() { return fetched >= 1; }, 120000);
        s_LiveUpdateMs = secondsSince(start) * 1e3;
        state.SetIterationTime(secondsSince(start));
        s_LiveUpdateChanges = changes;
        s_LiveUpdateResets = resets;
        s_LiveUpdateRequests = requests;
    }
}

// The Space as the file list's lock tests have it: on a v3 host, enabled
// as the running program enables its Spaces, with data retention. The event
// generator refuses a document date unless the Space has data retention and
// the local user may change files, and signs the event with the local
// member's device: without that member it asserts and queues nothing. Done
// once, when the first document date is set.
QSharedPointer<CSpace> documentDateSpace()
{
    static bool done = false;
    if (!done) {
        done = true;
        if (!CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET DataRetentionPeriod = 36, URL = ? WHERE ID = ?"),
                               {CTestSpaces::encrypted(QStringLiteral("kl2s://3@zoda.example:443/spaces")), kSpace}) ||
            !s_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")) ||
            !s_World->addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF))
            return {};
        s_World->reload();
    }
    const QSharedPointer<CSpace> space = s_World->space(kSpace);
    if (!space || !space->isDataRetentionEnabled())
        return {};
    space->setEnabled(true);
    return space;
}

// The lifecycle events queued in the Space for the file.
int queuedLifeCycleEvents(CGuiEventManager* events, const QByteArray& fileGlobalID)
{
    int found = 0;
    for (const CEvent& ev : events->getOpenEvents()) {
        if (ev.getEventType() == CEventType::ET_SetFileLifeCycleData &&
            ev.m_SetFileLifeCycleDataEvent.getFileGlobalID() == fileGlobalID)
            ++found;
    }
    return found;
}

// A document date set on a shown file of the full list, the choice answered
// at once, while a 1-ms timer on the GUI thread records its longest gap
// until the event is queued and FETCH is idle again. A run that queues no
// event counts as failed.
void BM_DocumentDate(benchmark::State& state)
{
    const QSharedPointer<CSpace> space = documentDateSpace();
    CGuiEventManager* events = space ? space->getGuiEventManager() : nullptr;
    if (!events) {
        ++s_DocumentDateRuns;
        state.SkipWithError("no Space with data retention");
        return;
    }
    const std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    for (auto _ : state) {
        ++s_DocumentDateRuns;
        std::unique_ptr<CFileListModel> model = makeFileList();
        if (!model->onNewData(s_Result) || model->getCount() != s_Entries) {
            state.SkipWithError("fill");
            break;
        }
        // The list at rest, as the user sees it before he acts.
        drainFetch();
        // Folders come first: the middle row is a file.
        CModelData row = model->getModelData(model->getCount() / 2);
        if (row.value(CFileListModel::Type).toInt() == CFileListModel::Folder) {
            state.SkipWithError("no file shown");
            break;
        }
        // The rows were fetched before the Space had data retention.
        if (row.value(CFileListModel::SpaceDataRetentionPeriod).toUInt() == 0)
            row.insert(CFileListModel::SpaceDataRetentionPeriod, space->getDataRetentionPeriod());
        const QByteArray globalID = row.value(CFileListModel::GlobalID).toByteArray();
        const int choicesBefore = presenter->choices().size();
        const int queuedBefore = queuedLifeCycleEvents(events, globalID);
        bool shown = false;
        bool queued = false;
        {
            CGapMeter gaps;
            const auto start = std::chrono::steady_clock::now();
            model->setDocumentDate(row);
            shown = benchSpinUntil([&]() { return presenter->choices().size() > choicesBefore; }, 10000);
            // The first button is Cancel, the next the current year.
            const QList<CRecordingPresenter::Button> buttons =
                shown ? CRecordingPresenter::buttonRecords(presenter->choices().last().request)
                      : QList<CRecordingPresenter::Button>();
            if (buttons.size() >= 2) {
                // Answered as answerChoice() answers, without its wait for
                // the close: QTest::qWaitFor sleeps 10 ms at a time on this
                // thread, a gap of the bench's own.
                presenter->choices().last().answer(CChoiceResponse(QVariant(), buttons.at(1).id));
                queued = benchSpinUntil(
                    [&]() { return queuedLifeCycleEvents(events, globalID) > queuedBefore; }, 10000);
            }
            const double queuedMs = secondsSince(start) * 1e3;
            drainFetch();
            state.SetIterationTime(secondsSince(start));
            if (queued) {
                ++s_DocumentDatesQueued;
                s_DocumentDateGapMs = qMax(s_DocumentDateGapMs, gaps.longestMs());
                s_DocumentDateQueuedMs = qMax(s_DocumentDateQueuedMs, queuedMs);
            }
        }
        // The group holds the file's path lock until the Space applied it:
        // let it go, and what that posted, for the next run; the closed
        // choice's stand-in goes as in the program's event loop.
        events->removeAll();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!queued) {
            state.SkipWithError(shown ? "no lifecycle event queued" : "no choice shown");
            break;
        }
    }
    CNativeDialogPresenterService::install(nullptr);
}

// Rows of their own, sharing nothing with the originals.
CModelDataList deepCopy(const CModelDataList& rows)
{
    CModelDataList copies;
    copies.reserve(rows.size());
    for (const CModelData& row : rows) {
        CModelData copy;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it)
            copy.insert(it.key(), it.value());
        copies.append(copy);
    }
    return copies;
}

// The heap in use (small blocks and mapped ones). The resident size does
// not grow while freed memory of the cases before is reused; this does.
long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// Memory growth per row: each side takes a fresh copy of the rows and
// holds it; the file list first, kept alive while the plain model is
// measured.
void measureMemory()
{
    const CModelDataList source = s_Result.fullFetchResult();
    s_Result = CFetchResult();
    // The fetchers of the models before go on FETCH, with the rows they
    // last sent; not while a side is measured.
    drainFetch();
    long long before = heapInUse();
    std::unique_ptr<CFileListModel> model = makeFileList();
    {
        CFetchResult result(CFetchInfo::FullFetch);
        result.setKey(benchKey());
        result.setFullFetchResult(deepCopy(source));
        model->onNewData(result);
    }
    s_ModelBytes = heapInUse() - before;

    before = heapInUse();
    auto plain = std::make_unique<CPlainFileList>();
    plain->apply(deepCopy(source));
    s_PlainBytes = heapInUse() - before;
}

bool fillDatabase()
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                          "Path, Name) VALUES (1, ?, 22, 5, 1.0e12, ?, '', '/')"),
                           {kSpace, QByteArray(32, 'R')}))
        return false;
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> length(5, 14);
    for (int i = 0; i < s_Entries; ++i) {
        const unsigned int id = kFirstID + unsigned(i);
        const bool folder = i % 20 == 0;
        QString name;
        const int letters = length(random);
        for (int c = 0; c < letters; ++c)
            name.append(QChar('a' + letter(random)));
        name.append(QStringLiteral(" %1").arg(i));
        const unsigned int version = folder ? 0 : id + 1000000;
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                               "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 22, ?, ?, ?, '/', ?, ?, 0)"),
                {id, kSpace, folder ? 5 : 4, 1.0e12 + i, QByteArray::number(id).rightJustified(32, 'F'), name,
                 version, }))
            return false;
        if (folder)
            continue;
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, AddedToSpaceTime, "
                               "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                               "VALUES (?, ?, ?, 22, ?, ?, ?, 1, 0, ?, ?, ?)"),
                {version, kSpace, id, 1.0e12 + i, 1.0e12 + i, 1000 + i, QByteArray(16, 'f'),
                 QByteArray::number(version).rightJustified(32, 'V'), QByteArray("RES") + QByteArray::number(version)}))
            return false;
    }
    return transaction.commit();
}

// Both sides show the same rows in the same order.
bool sidesAgree()
{
    std::unique_ptr<CFileListModel> model = makeFileList();
    CPlainFileList plain;
    if (!model->onNewData(s_Result))
        return false;
    plain.apply(s_Result.fullFetchResult());
    return plain.showsSameRowsAs(*model, CFileListModel::FileID);
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke)
        s_Entries = 2000;
    for (const auto& entry : {std::make_pair("BM_ModelFill", BM_ModelFill), std::make_pair("BM_PlainFill", BM_PlainFill),
                              std::make_pair("BM_LiveUpdate", BM_LiveUpdate),
                              std::make_pair("BM_DocumentDate", BM_DocumentDate)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        bench->Iterations(smoke || entry.second == BM_LiveUpdate ? 1 : 5);
    }
    if (!program.initialize())
        return 1;
    CModelDataFetcherController::registerMetaTypes();
    // As the program's window does: the activity feed's first read goes to
    // FETCH.
    CModelDataFetcherController::handFeedWorkToFetch();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    CFileListModel::registerQmlTypes();

    int result = 0;
    {
        CTestSpaces world;
        s_World = &world;
        const CTestDataModels started;
        if (!world.isValid() || !world.addSpace(kSpace) || (world.reload(), !fillDatabase())) {
            std::fprintf(stderr, "could not set up the Space\n");
            result = 1;
        } else {
            // The fetch as FETCH does it, here timed on its own.
            CFileModelDataFetcher fetcher;
            CFetchRequest request(CFetchInfo::FullFetch);
            request.setKey(benchKey());
            const auto start = std::chrono::steady_clock::now();
            s_Result = fetcher.fetch(request);
            s_FetchMs = secondsSince(start) * 1e3;
            const bool agree = s_Result.fullFetchResult().size() == s_Entries && sidesAgree();

            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            measureMemory();
            const double fill = reporter.seconds("BM_ModelFill");
            const double plainFill = reporter.seconds("BM_PlainFill");
            std::printf("\n%d entries, same order in both: %s\n", s_Entries, agree ? "yes" : "NO");
            std::printf("fetch of the whole folder (FETCH's work): %.1f ms\n", s_FetchMs);
            std::printf("live update of one row: %.1f ms, %d request(s), %d dataChanged, %d reset(s)\n",
                        s_LiveUpdateMs, s_LiveUpdateRequests, s_LiveUpdateChanges, s_LiveUpdateResets);
            std::printf("memory per row: model %.0f B, plain %.0f B: ratio %.2f (goal <= 1.5)\n",
                        double(s_ModelBytes) / s_Entries, double(s_PlainBytes) / s_Entries,
                        s_PlainBytes > 0 ? double(s_ModelBytes) / double(s_PlainBytes) : 0.0);
            std::printf("longest GUI-thread gap while the folder is fetched: %lld ms (goal: 16 ms or less); "
                        "the gap holding the apply of the result: %lld ms\n",
                        static_cast<long long>(s_StallMs), static_cast<long long>(s_ApplyGapMs));
            std::printf("longest GUI-thread gap while a document date is set: %lld ms (goal: 16 ms or less); "
                        "from the call to the queued event: %.1f ms at most; %d of %d run(s) queued it\n",
                        static_cast<long long>(s_DocumentDateGapMs), s_DocumentDateQueuedMs, s_DocumentDatesQueued,
                        s_DocumentDateRuns);
            std::printf("fill: model %.1f ms, plain %.1f ms: ratio %.2f (goal <= 2)\n", fill * 1e3, plainFill * 1e3,
                        plainFill > 0 ? fill / plainFill : 0.0);
            if (!agree || s_LiveUpdateResets != 0 || s_DocumentDatesQueued != s_DocumentDateRuns)
                result = 1;
        }
        CModelDataFetcherController::destroy();
        s_World = nullptr;
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
