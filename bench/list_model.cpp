// The QML list models against a plain QAbstractListModel, in the same run.
// - Fill: 100,000 rows of 20 roles (a unique ID, a random name, numbers) as
//   one full result into an empty CDataListModel sorted by name, then a
//   second result with 1% of the rows changed in one role (the refill).
//   The plain model is fed the same rows with the same work: a reset, a
//   stable sort by the same collation keys (numeric, case ignored; English
//   rules under the C locale, as the model does) and a QHash from ID to
//   row; its refill is the same reset again. Goal for the first fill: at
//   most 2x the plain model.
// "--smoke" fills 2,000 rows once (the test suite does that) and fails
// unless both models show the same rows in the same order.
#include "CBenchSupport.h"

#include "models/CDataListModel.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>

#include <chrono>
#include <cstdio>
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
class CPlainListModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_Rows.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && index.row() < m_Rows.size() ? m_Rows.at(index.row()).value(role) : QVariant();
    }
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

    CModelDataList m_Rows;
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

double listBenchSeconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool s_Agree = true;

void BM_ModelFill(benchmark::State& state)
{
    for (auto _ : state) {
        auto model = std::make_unique<CBenchListModel>();
        const auto start = std::chrono::steady_clock::now();
        const bool applied = model->apply(s_FirstRows);
        state.SetIterationTime(listBenchSeconds(start));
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
        state.SetIterationTime(listBenchSeconds(start));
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
        state.SetIterationTime(listBenchSeconds(start));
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
        state.SetIterationTime(listBenchSeconds(start));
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
            if (ours.getModelData(i) != plain.m_Rows.at(i))
                return false;
        }
    }
    return true;
}

class CListBenchReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Times.add(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    double seconds(const char* name) const { return m_Times.seconds(name); }

private:
    CRunTimes m_Times;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    CBenchSupport::seedRandom();
    QCoreApplication app(argc, argv);

    std::vector<char*> args;
    const bool smoke = CBenchSupport::takeSmokeFlag(argc, argv, args);
    if (smoke)
        s_Rows = 2000;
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
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    CListBenchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    s_Agree = listBenchAgree();
    const double fill = reporter.seconds("BM_ModelFill");
    const double plainFill = reporter.seconds("BM_PlainFill");
    const double refill = reporter.seconds("BM_ModelRefill");
    const double plainRefill = reporter.seconds("BM_PlainRefill");
    std::printf("rows %d, same order in both: %s\n", s_Rows, s_Agree ? "yes" : "NO");
    std::printf("refill (1%% changed): model %.1f ms, plain %.1f ms: ratio %.2f\n", refill * 1e3, plainRefill * 1e3,
                plainRefill > 0 ? refill / plainRefill : 0.0);
    std::printf("first fill: model %.1f ms, plain %.1f ms: ratio %.2f (goal <= 2)\n", fill * 1e3, plainFill * 1e3,
                plainFill > 0 ? fill / plainFill : 0.0);
    return s_Agree ? 0 : 1;
}
