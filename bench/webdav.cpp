// Blob transfer through the WebDAV storage against a plain
// QNetworkAccessManager loop, both against one apache2 with mod_dav on
// 127.0.0.1 (started as the tests start it), in the same run:
//   Put/<size>     CHostTransfer::putBlob of a plain file (a fresh name each
//                  time) into CDAV2::putBlob: listing, clean-up, PUT of the
//                  temporary file, MOVE, check
//   RawPut/<size>  one QNetworkAccessManager PUT of the same file to a fresh
//                  name in the same folder
//   Get/<size>     CHostTransfer::getBlob into CDAV2::getBlob, into a file
//   RawGet/<size>  one QNetworkAccessManager GET into a file in the same
//                  local folder
// for blobs of 64 KiB, 1 MiB, 8 MiB and 64 MiB, default settings. The table
// after the runs gives MB/s, requests per blob (from apache's access log)
// and the ratios; the goal is at least 0.7x raw for 8 and 64 MiB each way.
// With --benchmark_repetitions=N the table gives the medians of the N runs.
//
// "--smoke" runs every case once, with 64 KiB and 1 MiB only.
#include "CBenchSupport.h"
#include "support/CApacheDav.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

CApacheDav* s_Apache = nullptr;
QTemporaryDir* s_Local = nullptr;
int s_Counter = 0;

struct CFigures
{
    qint64 size = 0;
    double requestsPerBlob = 0;
};
std::map<std::string, CFigures> s_Figures;
// The time of each run; with --benchmark_repetitions the table gives the
// median of the repetitions.
CRunTimes s_Times;

QString sourceFile(qint64 size)
{
    return s_Local->filePath(QStringLiteral("source-%1").arg(size));
}

bool makeSource(qint64 size)
{
    QFile file(sourceFile(size));
    if (file.exists() && file.size() == size)
        return true;
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(size);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        for (int i = 0; i + 8 <= chunk.size(); i += 8) {
            const quint64 value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        const qint64 part = qMin<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), part) != part)
            return false;
        written += part;
    }
    return true;
}

CTransferUrl spaceUrl()
{
    return CTransferUrl(s_Apache->url(QStringLiteral("S/")), CTransferUrl::eDAV);
}

QUrl dataUrl(const QString& name)
{
    return s_Apache->url(QStringLiteral("S/data/") + name);
}

// Puts a blob on the server without timing it: a copy into apache's tree.
bool placeOnServer(qint64 size, const QString& name)
{
    const QString target = s_Apache->root() + QStringLiteral("/S/data/") + name;
    if (QFile::exists(target))
        return true;
    if (!QFile::copy(sourceFile(size), target))
        return false;
    s_Apache->own(target);
    return true;
}

int requestsSinceMark()
{
    return s_Apache->requests().size();
}

void finish(benchmark::State& state, const std::string& name, qint64 size, int requests)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["requests"] = state.iterations() ? double(requests) / double(state.iterations()) : 0.0;
    s_Figures[name].requestsPerBlob = state.counters["requests"];
    s_Figures[name].size = size;
}

void BM_Put(benchmark::State& state, qint64 size, std::string name)
{
    if (!makeSource(size)) {
        state.SkipWithError("no source file");
        return;
    }
    s_Apache->markLog();
    for (auto _ : state) {
        state.PauseTiming();
        // The blob's name is the local file's: a fresh one each time.
        const QString path = s_Local->filePath(QStringLiteral("up-%1").arg(++s_Counter));
        const bool copied = QFile::copy(sourceFile(size), path);
        state.ResumeTiming();
        CHostTransfer transfer;
        if (!copied || !transfer.putBlob(CProgressReference(), CPath(path), spaceUrl(), QByteArray(),
                                         CDBHostFlag::Flags(), 0, false)) {
            state.SkipWithError("putBlob failed");
            break;
        }
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
    finish(state, name, size, requestsSinceMark());
}

void BM_RawPut(benchmark::State& state, qint64 size, std::string name)
{
    if (!makeSource(size)) {
        state.SkipWithError("no source file");
        return;
    }
    QNetworkAccessManager manager;
    s_Apache->markLog();
    for (auto _ : state) {
        QFile file(sourceFile(size));
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no source file");
            break;
        }
        QNetworkRequest request(dataUrl(QStringLiteral("raw-%1").arg(++s_Counter)));
        request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
        QNetworkReply* reply = manager.put(request, &file);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 201 && status != 204) {
            state.SkipWithError("PUT failed");
            break;
        }
    }
    finish(state, name, size, requestsSinceMark());
}

void BM_Get(benchmark::State& state, qint64 size, std::string name)
{
    const QString blob = QStringLiteral("down-%1").arg(size);
    if (!makeSource(size) || !placeOnServer(size, blob)) {
        state.SkipWithError("no blob on the server");
        return;
    }
    const QString folder = s_Local->filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    s_Apache->markLog();
    for (auto _ : state) {
        CHostTransfer transfer;
        if (!transfer.getBlob(CProgressReference(), blob, spaceUrl(), CPath(folder),
                              CDBHostFlag::Flags(), 0) ||
            QFileInfo(folder + QLatin1Char('/') + blob).size() != size) {
            state.SkipWithError("getBlob failed");
            break;
        }
        state.PauseTiming();
        QFile::remove(folder + QLatin1Char('/') + blob);
        state.ResumeTiming();
    }
    finish(state, name, size, requestsSinceMark());
}

void BM_RawGet(benchmark::State& state, qint64 size, std::string name)
{
    const QString blob = QStringLiteral("down-%1").arg(size);
    if (!makeSource(size) || !placeOnServer(size, blob)) {
        state.SkipWithError("no blob on the server");
        return;
    }
    const QString folder = s_Local->filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    QNetworkAccessManager manager;
    s_Apache->markLog();
    for (auto _ : state) {
        QFile file(folder + QStringLiteral("/raw"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("no local file");
            break;
        }
        QNetworkReply* reply = manager.get(QNetworkRequest(dataUrl(blob)));
        QEventLoop loop;
        QObject::connect(reply, &QIODevice::readyRead, [&] { file.write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        file.write(reply->readAll());
        file.close();
        const bool ok = reply->error() == QNetworkReply::NoError && file.size() == size;
        reply->deleteLater();
        if (!ok) {
            state.SkipWithError("GET failed");
            break;
        }
    }
    finish(state, name, size, requestsSinceMark());
}

// Keeps the time of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        s_Times.add(runs);
    }
};

// MB/s of a case, 0 when it did not run.
double rate(const std::string& name)
{
    const double seconds = s_Times.seconds(name);
    return seconds > 0 ? double(s_Figures[name].size) / 1e6 / seconds : 0.0;
}

std::string sizeName(qint64 size)
{
    return size >= 1024 * 1024 ? std::to_string(size / (1024 * 1024)) + "MiB" : std::to_string(size / 1024) + "KiB";
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> args;
    const bool smoke = CBenchSupport::takeSmokeFlag(argc, argv, args);
    if (!CApacheDav::isInstalled()) {
        std::printf("apache2 is not installed (package apache2): nothing measured\n");
        return 0;
    }
    CApacheDav apache;
    if (!apache.start()) {
        std::fprintf(stderr, "apache2 did not start: %s\n", qPrintable(apache.error()));
        return 1;
    }
    QTemporaryDir local;
    s_Apache = &apache;
    s_Local = &local;
    QDir().mkpath(apache.root() + QStringLiteral("/S/data"));
    apache.own(apache.root() + QStringLiteral("/S"));

    std::vector<qint64> sizes{64 * 1024, 1024 * 1024};
    if (!smoke) {
        sizes.push_back(8 * 1024 * 1024);
        sizes.push_back(64 * 1024 * 1024);
    }
    for (qint64 size : sizes) {
        const std::string suffix = "/" + sizeName(size);
        for (const auto& entry : {std::make_pair("Put", &BM_Put), std::make_pair("RawPut", &BM_RawPut),
                                  std::make_pair("Get", &BM_Get), std::make_pair("RawGet", &BM_RawGet)}) {
            const std::string name = entry.first + suffix;
            auto* bench = benchmark::RegisterBenchmark(name.c_str(), entry.second, size, name)
                              ->Unit(benchmark::kMillisecond)
                              ->UseRealTime();
            if (smoke)
                bench->Iterations(1);
            else
                bench->MinTime(size >= 8 * 1024 * 1024 ? 3.0 : 1.0);
        }
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    CTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-8s %-10s %10s %10s %9s %9s %7s %6s\n", "size", "direction", "MB/s", "raw MB/s", "requests",
                "raw req.", "ratio", "goal");
    bool failed = false;
    for (qint64 size : sizes) {
        for (const char* direction : {"Put", "Get"}) {
            const std::string ours = std::string(direction) + "/" + sizeName(size);
            const std::string raw = std::string("Raw") + direction + "/" + sizeName(size);
            const CFigures& a = s_Figures[ours];
            const CFigures& b = s_Figures[raw];
            const double ourRate = rate(ours);
            const double rawRate = rate(raw);
            failed = failed || ourRate <= 0 || rawRate <= 0;
            std::printf("%-8s %-10s %10.1f %10.1f %9.1f %9.1f %6.2fx %5s\n", sizeName(size).c_str(), direction,
                        ourRate, rawRate, a.requestsPerBlob, b.requestsPerBlob, rawRate > 0 ? ourRate / rawRate : 0.0,
                        size >= 8 * 1024 * 1024 ? "0.7x" : "-");
        }
    }
    benchmark::Shutdown();
    s_Apache = nullptr;
    s_Local = nullptr;
    return failed ? 1 : 0;
}
