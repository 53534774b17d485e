// Download throughput of the HTTP request state machine against a plain
// QNetworkAccessManager GET in the same run: a 64 MiB blob from a local
// responder (its own thread, 127.0.0.1) into a temporary file,
//   Protocol/Whole   = CHttpProtocol::download into a QFile, one GET
//   Protocol/Blocks  = the same with "use-blocks" on, 256000-byte blocks
//   Qnam/Get         = QNetworkAccessManager::get, readyRead into a QFile
// The table after the runs gives MB/s of each and the ratios to Qnam/Get.
//
// "--smoke" runs every case once with a 4 MiB blob. With
// --benchmark_repetitions=N the table gives the medians of the N runs.
#include "CBenchSupport.h"
#include "kernel/CSettings.h"
#include "transfer/CHttpProtocol.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

int g_BlobSize = 64 * 1024 * 1024;
QByteArray g_Blob;
quint16 g_Port = 0;
CRunTimes g_Times;

// Serves the blob for any path, honouring "Range: bytes=a-b" with
// Content-Range, on keep-alive connections.
class CBlobServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            int end;
            while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = buffer.left(end);
                buffer.remove(0, end + 4);
                static const QRegularExpression range(QStringLiteral("[Rr]ange: bytes=(\\d+)-(\\d*)"));
                const QRegularExpressionMatch match = range.match(QString::fromLatin1(head));
                qint64 from = 0;
                qint64 to = g_Blob.size() - 1;
                QByteArray status = "200 OK";
                QByteArray extra;
                if (match.hasMatch()) {
                    from = match.captured(1).toLongLong();
                    if (!match.captured(2).isEmpty())
                        to = qMin<qint64>(to, match.captured(2).toLongLong());
                    status = "206 Partial Content";
                    extra = "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' +
                            QByteArray::number(g_Blob.size()) + "\r\n";
                }
                const qint64 length = to - from + 1;
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n" + extra +
                              "Content-Length: " + QByteArray::number(length) + "\r\n\r\n");
                socket->write(g_Blob.constData() + from, length);
            }
            socket->setProperty("buffer", buffer);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

bool runProtocol(const QString& path, bool blocks)
{
    CSettings::instance()->setSetting(CSetting::UseBlocks, blocks);
    CSettings::instance()->setSetting(CSetting::BlockSize, 256000);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    CHttpProtocol protocol;
    QEventLoop loop;
    bool failed = true;
    QObject::connect(&protocol, &CHttpProtocol::requestFinished, &loop, [&](bool error) {
        failed = error;
        loop.quit();
    });
    protocol.download(
        CTransferUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/blob").arg(g_Port)), CTransferUrl::eKL1), &file, 0);
    loop.exec();
    return !failed && file.size() == g_Blob.size();
}

bool runQnam(QNetworkAccessManager& manager, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/blob").arg(g_Port))));
    QEventLoop loop;
    QObject::connect(reply, &QIODevice::readyRead, [&] { file.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    file.write(reply->readAll());
    const bool ok = reply->error() == QNetworkReply::NoError && file.size() == g_Blob.size();
    reply->deleteLater();
    return ok;
}

void record(benchmark::State& state, const char* name)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * g_BlobSize);
    (void)name;
}

void BM_ProtocolWhole(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        if (!runProtocol(dir.filePath(QStringLiteral("blob")), false))
            state.SkipWithError("download failed");
    }
    record(state, "Protocol/Whole");
}

void BM_ProtocolBlocks(benchmark::State& state)
{
    QTemporaryDir dir;
    for (auto _ : state) {
        if (!runProtocol(dir.filePath(QStringLiteral("blob")), true))
            state.SkipWithError("download failed");
    }
    record(state, "Protocol/Blocks");
}

void BM_QnamGet(benchmark::State& state)
{
    QTemporaryDir dir;
    QNetworkAccessManager manager;
    for (auto _ : state) {
        if (!runQnam(manager, dir.filePath(QStringLiteral("blob"))))
            state.SkipWithError("download failed");
    }
    record(state, "Qnam/Get");
}

// Keeps the time of each run for the closing table.
class CTableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        g_Times.add(runs);
    }
};

// MB/s of a case, 0 when it did not run.
double rate(const std::string& name)
{
    const double seconds = g_Times.seconds(name);
    return seconds > 0 ? (double(g_BlobSize) / (1024.0 * 1024.0)) / seconds : 0.0;
}

} // namespace


int main(int argc, char** argv)
{
    bool smoke = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    QCoreApplication app(argc, argv);
    if (smoke)
        g_BlobSize = 4 * 1024 * 1024;
    g_Blob = QByteArray(g_BlobSize, 'k');

    QThread serverThread;
    CBlobServer server;
    server.listen(QHostAddress::LocalHost, 0);
    g_Port = server.serverPort();
    server.moveToThread(&serverThread);
    serverThread.start();

    const double minTime = smoke ? 0.0 : 2.0;
    for (auto& entry : {std::make_pair("Protocol/Whole", &BM_ProtocolWhole),
                        std::make_pair("Protocol/Blocks", &BM_ProtocolBlocks), std::make_pair("Qnam/Get", &BM_QnamGet)}) {
        auto* bench = benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (smoke)
            bench->Iterations(1);
        else
            bench->MinTime(minTime);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    CTableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double plain = rate("Qnam/Get");
    std::printf("\n%-24s %10s %10s\n", "case", "MB/s", "ratio");
    for (const char* name : {"Protocol/Whole", "Protocol/Blocks", "Qnam/Get"}) {
        const double mbps = rate(name);
        if (mbps > 0)
            std::printf("%-24s %10.1f %10.2f\n", name, mbps, plain > 0 ? mbps / plain : 0.0);
    }

    QMetaObject::invokeMethod(&server, [&server] { server.close(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
