// Events through their database form and their hash, against the raw work
// underneath: a mix like a busy Space's log (40 % new file versions with
// about fifteen attributes, 30 % file-system events, 30 % small member and
// Space events), one million events per benchmark, drawn in turn from a pool
// of distinct events.
//   ours:     storeForDB, load, hashEvent, copying an event
//   baseline: appending the same bytes to a QByteArray, reading them back
//             with a hand-written loop, EVP MD5 over the same hash forms
// The ratios ours / baseline are printed after the table.
#include "CBenchSupport.h"
#include "events/CEvent.h"

#include <QDataStream>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kPool = 4096;
constexpr int kEvents = 1000000;

QByteArray globalID(int i, char salt)
{
    QByteArray id = QByteArray::number(i).rightJustified(31, '0');
    return id.prepend(salt);
}

CEvent makeEvent(int i)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000 + i * 1000ll, Qt::UTC);
    const int kind = i % 10;
    CEvent event(kind < 4   ? CEventType::ET_NewFileVersion
                 : kind < 7 ? CEventType::ET_FS_FileModified
                 : kind < 9 ? CEventType::ET_SetUserData
                            : CEventType::ET_SetWebAccess);
    event.setEventTimeStamp(when);
    event.setUserGlobalID(globalID(i % 7, 'D'));
    event.setUserName(QStringLiteral("member%1").arg(i % 13));
    event.m_Header.setEventGroupGlobalID(globalID(i, 'G'));
    event.m_Header.setEventID(static_cast<uint>(i + 1));
    if (kind < 4) {
        CCreateFileVersionEvent& file = event.m_CreateFileVersionEvent;
        file.setPath(QStringLiteral("Projects/Client %1/Drafts").arg(i % 50));
        file.setName(QStringLiteral("report-%1.odt").arg(i));
        file.setFileGlobalID(globalID(i, 'F'));
        file.setVersionGlobalID(globalID(i, 'V'));
        file.setParentVersionGlobalID(globalID(i - 1, 'V'));
        file.setSize(100000 + i);
        file.setFingerPrint(globalID(i, 'P').left(16));
        file.setFileCreateTime(when);
        file.setVersionCreateTime(when);
        file.setFileCreatorID(globalID(i % 7, 'D'));
        file.setVersionCreatorID(globalID(i % 7, 'D'));
        file.setAttributes(CFSInfo::ReadOnly);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.setCompressed(true);
        file.setResourceGlobalID(globalID(i, 'R'));
    } else if (kind < 7) {
        CFSFileModifiedEvent& fs = event.m_FSFileModifiedEvent;
        fs.setPath(QStringLiteral("Projects/Client %1").arg(i % 50));
        fs.setName(QStringLiteral("notes-%1.txt").arg(i));
        fs.setFSID(i * 31 + 7);
        fs.setSize(i);
        fs.setModifiedTime(when);
    } else if (kind < 9) {
        event.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(0x541)));
        event.m_SetUserDataEvent.setRegServerName(QStringLiteral("reg.example.org"));
    } else {
        event.m_SetWebAccessEvent.setWebAccess(1);
    }
    return event;
}

struct Pool {
    std::vector<CEvent> events;
    std::vector<QByteArray> forms;
    std::vector<QByteArray> hashForms;
    qint64 formBytes = 0;

    Pool()
    {
        events.reserve(kPool);
        for (int i = 0; i < kPool; ++i) {
            events.push_back(makeEvent(i));
            forms.push_back(events.back().storeForDB());
            hashForms.push_back(events.back().storeForHash());
            formBytes += forms.back().size();
        }
    }
    double bytesPerEvent() const { return double(formBytes) / kPool; }
};

const Pool& pool()
{
    static const Pool instance;
    return instance;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pool().bytesPerEvent()));
    state.counters["bytes/event"] = pool().bytesPerEvent();
}

// ---- Ours -------------------------------------------------------------------

void encode(benchmark::State& state)
{
    std::vector<CEvent> events = pool().events;
    QByteArray out;
    int i = 0;
    for (auto _ : state) {
        if (out.size() > (64 << 20))
            out.resize(0);
        QDataStream stream(&out, QIODevice::WriteOnly | QIODevice::Append);
        benchmark::DoNotOptimize(events[i++ % kPool].storeForDB(stream));
    }
    report(state);
}

void decode(benchmark::State& state)
{
    const Pool& p = pool();
    CEvent event;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(event.loadEvent(p.forms[i++ % kPool]));
    }
    report(state);
}

void hash(benchmark::State& state)
{
    std::vector<CEvent> events = pool().events;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(events[i++ % kPool].hashEvent());
    report(state);
}

void copy(benchmark::State& state)
{
    const Pool& p = pool();
    std::vector<CEvent> copies(kPool);
    int i = 0;
    for (auto _ : state) {
        const int at = i++ % kPool;
        copies[at] = p.events[at];
    }
    report(state);
}

// ---- Baseline -----------------------------------------------------------------

void rawAppend(benchmark::State& state)
{
    const Pool& p = pool();
    QByteArray out;
    int i = 0;
    for (auto _ : state) {
        if (out.size() > (64 << 20))
            out.resize(0);
        out.append(p.forms[i++ % kPool]);
    }
    benchmark::DoNotOptimize(out.data());
    report(state);
}

// Walks one stored event by hand: header, then key, flags and tagged value
// until the end marker, collecting nothing but a checksum.
quint64 rawParse(const QByteArray& form)
{
    const auto* b = reinterpret_cast<const quint8*>(form.constData());
    const int n = form.size();
    int at = 16;
    quint64 sum = b[0];
    at += 1 + b[at];
    at += 1 + b[at];
    auto length = [&](int width) {
        quint32 v = 0;
        for (int k = 0; k < width; ++k)
            v |= quint32(b[at + k]) << (8 * k);
        at += width;
        return v;
    };
    while (at + 2 <= n) {
        const quint32 key = b[at] | (b[at + 1] << 8);
        at += 2;
        if (key == 0xFC18)
            break;
        const int tag = b[at + 1];
        at += 2;
        sum += key + tag;
        switch (tag) {
        case 1:
        case 2:
            break;
        case 3:
            sum += b[at];
            at += 1;
            break;
        case 4:
            at += 2;
            break;
        case 5:
            at += 4;
            break;
        case 6:
        case 7:
        case 8:
            at += 8;
            break;
        case 9:
        case 12:
            at += length(1);
            break;
        case 10:
        case 13:
            at += length(2);
            break;
        default:
            at += length(4);
            break;
        }
    }
    return sum;
}

void rawRead(benchmark::State& state)
{
    const Pool& p = pool();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rawParse(p.forms[i++ % kPool]));
    report(state);
}

void evpMd5(benchmark::State& state)
{
    const Pool& p = pool();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray& form = p.hashForms[i++ % kPool];
        EVP_DigestInit_ex(context, EVP_md5(), nullptr);
        EVP_DigestUpdate(context, form.constData(), static_cast<size_t>(form.size()));
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    report(state);
}

BENCHMARK(encode)->Iterations(kEvents);
BENCHMARK(rawAppend)->Iterations(kEvents);
BENCHMARK(decode)->Iterations(kEvents);
BENCHMARK(rawRead)->Iterations(kEvents);
BENCHMARK(hash)->Iterations(kEvents);
BENCHMARK(evpMd5)->Iterations(kEvents);
BENCHMARK(copy)->Iterations(kEvents);

// Prints the table, then ours / baseline for each pair.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Times.add(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> pairs[] = {
            {"encode", "rawAppend"},
            {"decode", "rawRead"},
            {"hash", "evpMd5"},
        };
        std::printf("bytes per event in the database form: %.1f\n", pool().bytesPerEvent());
        for (const auto& pair : pairs) {
            const double ours = m_Times.seconds(pair.first);
            const double raw = m_Times.seconds(pair.second);
            if (raw > 0)
                std::printf("%-9s / %-9s = %.1f\n", pair.first, pair.second, ours / raw);
        }
    }

private:
    CRunTimes m_Times;
};
} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
