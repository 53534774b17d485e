// The version list on a real database: one file with 10,000 versions (a
// tenth published, a tenth commented) read through the real GUI caches,
// against a plain QAbstractListModel given the same rows, in the same run.
// - Apply: the fetcher's full result applied by the version list (current
//   version first, VersionSortRole descending) against a plain model's
//   reset with the same rows sorted by the same pair and a hash of ID to
//   row. Goal: at most 2x.
// - Fetch: the row fetcher's time for the whole file (FETCH's work).
// - Stall: the longest gap of a 1-ms timer on the GUI thread while the
//   version list fetches the file on FETCH and applies it (goal: 16 ms).
// "--smoke" does each once on 500 versions and fails unless both models
// show the same rows in the same order.
#include "CBenchSupport.h"
#include "CPlainRowList.h"
#include "CGuiStall.h"

#include "core/CGuiVersionStatusCache.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CVersionListModel.h"
#include "models/CVersionModelDataFetcher.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int s_Versions = 10000;
constexpr unsigned int kBenchSpace = 3;
constexpr unsigned int kBenchFile = 2;
constexpr unsigned int kFirstVersion = 1000;

CFetchResult s_VersionResult;
double s_VersionFetchMs = 0;
qint64 s_VersionStallMs = 0;

std::unique_ptr<CVersionListModel> makeVersionList()
{
    auto model = std::make_unique<CVersionListModel>(CAbstractListModel::SSID_None, QStringLiteral("version"));
    model->setKey(QVariant(kBenchFile));
    return model;
}

// The same rows in a plain list model: reset, the current version first,
// then by the sort pair descending, and a hash of ID to row.
class CPlainVersionList : public CPlainRowList<CModelDataList>
{
public:
    void apply(const CModelDataList& rows)
    {
        beginResetModel();
        // Each row's sort key read once, then a stable sort of positions.
        struct Key
        {
            bool current;
            CVersionListModel::SortPair pair;
            int position;
        };
        std::vector<Key> keys;
        keys.reserve(size_t(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            keys.push_back({rows.at(i).value(CVersionListModel::Current).toBool(),
                            rows.at(i).value(CVersionListModel::VersionSortRole).value<CVersionListModel::SortPair>(),
                            i});
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.current != b.current)
                return a.current;
            return b.pair < a.pair;
        });
        m_Rows.clear();
        m_Rows.reserve(rows.size());
        for (const Key& key : keys)
            m_Rows.append(rows.at(key.position));
        m_IDs.clear();
        m_IDs.reserve(m_Rows.size());
        for (int i = 0; i < m_Rows.size(); ++i)
            m_IDs.insert(m_Rows.at(i).value(CVersionListModel::VersionID).toUInt(), i);
        endResetModel();
    }

    QHash<unsigned int, int> m_IDs;
};

void BM_VersionListApply(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<CVersionListModel> model = makeVersionList();
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->onNewData(s_VersionResult);
        state.SetIterationTime(secondsSince(start));
        if (!applied || model->getCount() != s_Versions)
            state.SkipWithError("apply");
    }
}

void BM_PlainVersionApply(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CPlainVersionList>();
        const auto start = std::chrono::steady_clock::now();
        model->apply(s_VersionResult.fullFetchResult());
        state.SetIterationTime(secondsSince(start));
        if (model->rowCount() != s_Versions)
            state.SkipWithError("apply");
    }
}

// Fetched and applied through FETCH, as the window does it, while a 1-ms
// timer on the GUI thread records its longest gap.
void BM_VersionListStall(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<CVersionListModel> model = makeVersionList();
        int fetched = 0;
        QObject::connect(model.get(), &CAbstractListModel::dataFetched, [&fetched]() { ++fetched; });
        const auto start = std::chrono::steady_clock::now();
        CGapMeter gaps;
        model->refresh(QVariant(kBenchFile));
        benchSpinUntil([&]() { return fetched >= 1; });
        s_VersionStallMs = qMax(s_VersionStallMs, gaps.longestMs());
        state.SetIterationTime(secondsSince(start));
        if (model->getCount() != s_Versions)
            state.SkipWithError("no rows");
    }
}

bool fillVersionDatabase()
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    const unsigned int current = kFirstVersion + unsigned(s_Versions) / 2;
    if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                          "Path, Name) VALUES (1, ?, 22, 5, 1.0e12, ?, '', '/')"),
                           {kBenchSpace, QByteArray(32, 'R')}) ||
        !CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, "
                                          "Path, Name, CurrentVersionID, CurrentVersionIDInFS) "
                                          "VALUES (?, ?, 22, 4, 1.0e12, ?, '/', 'many.txt', ?, ?)"),
                           {kBenchFile, kBenchSpace, QByteArray(32, 'F'), current, current}))
        return false;
    for (int i = 0; i < s_Versions; ++i) {
        const unsigned int id = kFirstVersion + unsigned(i);
        // Every fiftieth waits for its number.
        const unsigned int number = i % 50 == 49 ? 0u : unsigned(i) + 1;
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, ParentVersionID, CreatorID, CreateTime, "
                               "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                               "VALUES (?, ?, ?, ?, 22, ?, ?, ?, 0, ?, ?, ?)"),
                {id, kBenchSpace, kBenchFile, i == 0 ? 0u : id - 1, 1.0e12 + i, 1000 + i, number,
                 QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
                 QByteArray("RES") + QByteArray::number(id)}))
            return false;
        if (i % 10 == 3 &&
            !CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, "
                                              "PublisherID, PublishFlags, PublishTime, ExpiryTime, DeleteTime, Key, "
                                              "ShortUrlPath, PublishName) VALUES (?, ?, ?, 22, 0, 1.0e12, 0, 0, '', "
                                              "'', 'many.txt')"),
                               {kBenchSpace, kBenchFile, id}))
            return false;
        if (i % 10 == 7 &&
            !CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, "
                                              "CreateTime, Flags, GlobalID, Comment) VALUES (?, ?, ?, 22, 1.0e12, 0, ?, "
                                              "'a remark')"),
                               {kBenchSpace, kBenchFile, id, QByteArray::number(id).rightJustified(32, 'C')}))
            return false;
    }
    return transaction.commit();
}

// Both sides show the same rows in the same order.
bool versionSidesAgree()
{
    std::unique_ptr<CVersionListModel> model = makeVersionList();
    CPlainVersionList plain;
    if (!model->onNewData(s_VersionResult))
        return false;
    plain.apply(s_VersionResult.fullFetchResult());
    return plain.showsSameRowsAs(*model, CVersionListModel::VersionID);
}

// Published and commented rows as the fixture made them.
bool versionStatusesShown()
{
    int published = 0;
    int commented = 0;
    for (const CModelData& row : s_VersionResult.fullFetchResult()) {
        published += row.value(CVersionListModel::Published).toBool() ? 1 : 0;
        commented += row.value(CVersionListModel::Commented).toBool() ? 1 : 0;
    }
    return published == s_Versions / 10 && commented == s_Versions / 10;
}

} // namespace

int main(int argc, char** argv)
{
    CBenchSupport::seedRandom();
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> args;
    const bool smoke = CBenchSupport::takeSmokeFlag(argc, argv, args);
    if (smoke)
        s_Versions = 500;
    for (const auto& entry : {std::make_pair("BM_VersionListApply", BM_VersionListApply),
                              std::make_pair("BM_PlainVersionApply", BM_PlainVersionApply),
                              std::make_pair("BM_VersionListStall", BM_VersionListStall)}) {
        benchmark::internal::Benchmark* bench =
            benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseManualTime();
        bench->Iterations(smoke || entry.second == BM_VersionListStall ? 1 : 5);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CModelDataFetcherController::registerMetaTypes();
    // As the program's window does: the activity feed's first read goes to
    // FETCH.
    CModelDataFetcherController::handFeedWorkToFetch();
    qRegisterMetaType<CAbstractListModel::SortType>("CAbstractListModel::SortType");
    CVersionListModel::registerQmlTypes();

    int result = 0;
    {
        CTestSpaces world;
        const CTestDataModels started;
        if (!world.isValid() || !world.addSpace(kBenchSpace) || (world.reload(), !fillVersionDatabase())) {
            std::fprintf(stderr, "could not set up the Space\n");
            result = 1;
        } else {
            CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({kBenchSpace});
            // The fetch as FETCH does it, here timed on its own.
            CVersionModelDataFetcher fetcher;
            CFetchRequest request(CFetchInfo::FullFetch);
            request.setKey(QVariant(kBenchFile));
            const auto start = std::chrono::steady_clock::now();
            s_VersionResult = fetcher.fetch(request);
            s_VersionFetchMs = secondsSince(start) * 1e3;
            const bool agree = s_VersionResult.fullFetchResult().size() == s_Versions && versionSidesAgree();
            const bool statuses = versionStatusesShown();

            CTimedConsoleReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double apply = reporter.seconds("BM_VersionListApply");
            const double plainApply = reporter.seconds("BM_PlainVersionApply");
            std::printf("\n%d versions, same order in both: %s; a tenth published and a tenth commented: %s\n",
                        s_Versions, agree ? "yes" : "NO", statuses ? "yes" : "NO");
            std::printf("fetch of the whole file (FETCH's work): %.1f ms\n", s_VersionFetchMs);
            std::printf("longest GUI-thread gap while the file is fetched and applied: %lld ms (goal: 16 ms or "
                        "less)\n",
                        static_cast<long long>(s_VersionStallMs));
            std::printf("apply: model %.1f ms, plain %.1f ms: ratio %.2f (goal <= 2)\n", apply * 1e3,
                        plainApply * 1e3, plainApply > 0 ? apply / plainApply : 0.0);
            if (!agree || !statuses)
                result = 1;
        }
        CModelDataFetcherController::destroy();
    }
    benchmark::Shutdown();
    CDBConnection::releaseAll();
    return result;
}
