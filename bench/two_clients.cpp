// Files from one client to another through a Space on WebDAV, against
// rclone copying the same files to the same server, in the same run:
//   Engine  two client processes (the milestone's driver: the whole engine,
//           booted as the web-GUI mode boots it) share a Space on apache;
//           the files are put into a new folder of A's Space folder, and the
//           clock runs until B's Space folder holds every one of them with
//           equal bytes (A and B pumped at the same time, each again as
//           soon as it is idle)
//   Rclone  "rclone copy" of the same files from a local folder into a new
//           folder on the same apache
// 10,000 files of 1 to 4 KiB each, a new set per run. Registration, Space
// creation and the join happen before the first clock starts (against the
// registration stand-in). The engine's clock starts before the files are
// written into A's folder, rclone's once they lie in its source folder. The
// table after the runs gives seconds, files per second and the ratio; the
// goal is at most 1.2x rclone's time.
//
// "--smoke" runs each case once with 20 files, "--files=N" with N. Without
// apache2 or rclone nothing is measured.
#include "CBenchSupport.h"
#include "milestone/CDriverProcess.h"
#include "support/CApacheDav.h"
#include "support/CRegStandIn.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

int s_Files = 10000;

struct CWork
{
    CApacheDav* dav = nullptr;
    CDriverProcess* a = nullptr;
    CDriverProcess* b = nullptr;
    QString rootA;
    QString rootB;
    QString davPassword;
    QString rclone;
    QTemporaryDir* local = nullptr;
    int run = 0;
};
CWork* s_Work = nullptr;

// Seconds of each case's runs (the table gives the last).
std::map<std::string, double> s_Seconds;

const QByteArray kDavUser = "benchuser";
const QByteArray kDavPassword = "bench-password";

// A new set of files in a new folder below `parent`: 1 to 4 KiB of random
// bytes each. Their names and bytes go into `files`.
bool writeFiles(const QString& folder, int count, std::map<QString, QByteArray>& files)
{
    if (!QDir().mkpath(folder))
        return false;
    std::mt19937 random(static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch()));
    std::uniform_int_distribution<int> size(1024, 4096);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        QByteArray bytes(size(random), Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(random());
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        files[name] = bytes;
    }
    return true;
}

// Every file is in the folder with its bytes.
bool holdsAll(const QString& folder, const std::map<QString, QByteArray>& files)
{
    if (QDir(folder).entryList(QDir::Files).size() != static_cast<int>(files.size()))
        return false;
    for (const auto& entry : files) {
        QFile file(folder + QLatin1Char('/') + entry.first);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != entry.second)
            return false;
    }
    return true;
}

// With KL_BENCH_TRACE set, each pump's time and rounds go to stderr: where
// the engine's clock goes, pump by pump.
void tracePump(const CDriverProcess& driver, double seconds, const QJsonObject& answer)
{
    static const bool trace = qEnvironmentVariableIsSet("KL_BENCH_TRACE");
    if (trace)
        std::fprintf(stderr, "pump %s %.2f s, %d rounds%s\n", qPrintable(driver.name()), seconds,
                     answer.value(QStringLiteral("rounds")).toInt(), CDriverProcess::ok(answer) ? "" : ", not idle");
}

QJsonObject pump(CDriverProcess& driver, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QJsonObject answer =
        driver.send(QStringLiteral("pump"), {{QStringLiteral("timeoutMs"), timeoutMs}}, timeoutMs + 60000);
    tracePump(driver, clock.nsecsElapsed() / 1e9, answer);
    return answer;
}

void BM_Engine(benchmark::State& state)
{
    CWork& work = *s_Work;
    const int budgetMs = 60000 + s_Files * 200;
    const int pumpMs = 60000;
    CDriverProcess* const drivers[2] = {work.a, work.b};
    for (auto _ : state) {
        const QString folder = QStringLiteral("run%1").arg(++work.run);
        std::map<QString, QByteArray> files;
        QElapsedTimer clock;
        clock.start();
        if (!writeFiles(work.rootA + QLatin1Char('/') + folder, s_Files, files)) {
            state.SkipWithError("could not write the files into A's folder");
            return;
        }
        const QString target = work.rootB + QLatin1Char('/') + folder;
        // Both clients work at the same time, as two machines would: each
        // is pumped again as soon as it is idle, and B's folder is looked
        // at after each of its pumps.
        bool arrived = false;
        bool ended = false;
        bool pumping[2] = {false, false};
        QElapsedTimer since[2];
        double seconds = 0;
        while (!arrived && !ended && clock.elapsed() < budgetMs) {
            for (int i = 0; i < 2; ++i) {
                if (!pumping[i]) {
                    drivers[i]->post(QStringLiteral("pump"), {{QStringLiteral("timeoutMs"), pumpMs}});
                    pumping[i] = true;
                    since[i].start();
                }
            }
            for (int i = 0; i < 2 && !arrived; ++i) {
                QJsonObject answer;
                if (!drivers[i]->takeAnswer(answer, 10))
                    continue;
                pumping[i] = false;
                tracePump(*drivers[i], since[i].nsecsElapsed() / 1e9, answer);
                if (answer.value(QStringLiteral("error")).toString() == QLatin1String("the driver ended"))
                    ended = true;
                if (drivers[i] == work.b && holdsAll(target, files)) {
                    seconds = clock.nsecsElapsed() / 1e9;
                    arrived = true;
                }
            }
        }
        // A pump still running is answered before the next command.
        for (int i = 0; i < 2; ++i) {
            QJsonObject answer;
            QElapsedTimer wait;
            wait.start();
            while (pumping[i] && wait.elapsed() < pumpMs + 60000) {
                if (drivers[i]->takeAnswer(answer, 1000))
                    pumping[i] = false;
            }
        }
        if (!arrived) {
            state.SkipWithError("B's folder does not hold every file with its bytes");
            return;
        }
        state.SetIterationTime(seconds);
        s_Seconds["Engine"] = seconds;
    }
}

void BM_Rclone(benchmark::State& state)
{
    CWork& work = *s_Work;
    for (auto _ : state) {
        const QString folder = QStringLiteral("rclone%1").arg(++work.run);
        const QString source = work.local->filePath(folder);
        std::map<QString, QByteArray> files;
        if (!writeFiles(source, s_Files, files)) {
            state.SkipWithError("could not write the files");
            return;
        }
        QProcess rclone;
        rclone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        rclone.start(work.rclone, {QStringLiteral("copy"), source, QStringLiteral(":webdav:") + folder,
                                   QStringLiteral("--webdav-url=") + work.dav->url(QString(), false).toString(),
                                   QStringLiteral("--webdav-user=") + QString::fromLatin1(kDavUser),
                                   QStringLiteral("--webdav-pass=") + work.davPassword});
        const bool finished = rclone.waitForFinished(3600000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!finished || rclone.exitStatus() != QProcess::NormalExit || rclone.exitCode() != 0) {
            state.SkipWithError("rclone copy failed");
            return;
        }
        int stored = 0;
        QDirIterator it(QDir(work.dav->root()).filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++stored;
        }
        if (stored != s_Files) {
            state.SkipWithError("the server does not hold every file rclone copied");
            return;
        }
        state.SetIterationTime(seconds);
        s_Seconds["Rclone"] = seconds;
    }
}

// Registration of both, the Space on apache, the invitation and the join:
// empty when both Spaces are active, else what failed.
QString joinSharedSpace(CRegStandIn& registration, CWork& work)
{
    CDriverProcess& a = *work.a;
    CDriverProcess& b = *work.b;
    const auto failed = [](const QString& step, const QJsonObject& answer) {
        return step + QStringLiteral(": ") + CDriverProcess::text(answer);
    };
    for (CDriverProcess* driver : {&a, &b}) {
        const QString user = driver == &a ? QStringLiteral("alice") : QStringLiteral("bob");
        const QString password = QStringLiteral("password-") + user;
        const QJsonObject registered = driver->send(
            QStringLiteral("register"), {{QStringLiteral("user"), user},
                                         {QStringLiteral("password"), password},
                                         {QStringLiteral("email"), user + QStringLiteral("@example.org")}});
        if (!CDriverProcess::ok(registered))
            return failed(QStringLiteral("register"), registered);
        registration.control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), user}});
        const QJsonObject login = driver->send(
            QStringLiteral("login"), {{QStringLiteral("user"), user}, {QStringLiteral("password"), password}});
        if (!CDriverProcess::ok(login))
            return failed(QStringLiteral("login"), login);
    }
    const QJsonObject server = a.send(QStringLiteral("addServer"),
                                      {{QStringLiteral("name"), QStringLiteral("Apache")},
                                       {QStringLiteral("url"), work.dav->url().toString()}});
    if (!CDriverProcess::ok(server))
        return failed(QStringLiteral("addServer"), server);
    const QJsonObject created =
        a.send(QStringLiteral("createSpace"), {{QStringLiteral("name"), QStringLiteral("Shared")},
                                              {QStringLiteral("serverID"), server.value(QStringLiteral("serverID"))}});
    if (!CDriverProcess::ok(created))
        return failed(QStringLiteral("createSpace"), created);
    const QJsonValue spaceA = created.value(QStringLiteral("spaceID"));
    const QJsonObject invited = a.send(QStringLiteral("invite"), {{QStringLiteral("spaceID"), spaceA},
                                                                  {QStringLiteral("user"), QStringLiteral("bob")},
                                                                  {QStringLiteral("rights"), 0x541}});
    if (!CDriverProcess::ok(invited))
        return failed(QStringLiteral("invite"), invited);
    const QJsonObject polled = b.send(QStringLiteral("poll"));
    const QJsonArray invitations = polled.value(QStringLiteral("invitations")).toArray();
    if (!CDriverProcess::ok(polled) || invitations.size() != 1)
        return failed(QStringLiteral("poll"), polled);
    const QJsonObject accepted = b.send(
        QStringLiteral("accept"), {{QStringLiteral("id"), invitations.first().toObject().value(QStringLiteral("id"))}});
    if (!CDriverProcess::ok(accepted))
        return failed(QStringLiteral("accept"), accepted);
    for (int i = 0; i < 2; ++i) {
        for (CDriverProcess* driver : {&b, &a}) {
            const QJsonObject pumped = pump(*driver, 120000);
            if (!CDriverProcess::ok(pumped))
                return failed(QStringLiteral("pump ") + driver->name(), pumped);
        }
    }
    const QJsonObject keyA = a.send(QStringLiteral("spaceKey"), {{QStringLiteral("spaceID"), spaceA}});
    const QJsonObject keyB =
        b.send(QStringLiteral("spaceKey"), {{QStringLiteral("spaceID"), accepted.value(QStringLiteral("spaceID"))}});
    for (const QJsonObject& key : {keyA, keyB}) {
        if (!CDriverProcess::ok(key) || (key.value(QStringLiteral("phase")).toInt() & 0xFFFF) != 5)
            return failed(QStringLiteral("join"), key);
    }
    work.rootA = keyA.value(QStringLiteral("root")).toString();
    work.rootB = keyB.value(QStringLiteral("root")).toString();
    return QString();
}

QString obscured(const QString& rclone, const QByteArray& password)
{
    QProcess process;
    process.start(rclone, {QStringLiteral("obscure"), QString::fromLatin1(password)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLatin1(process.readAllStandardOutput().trimmed());
}

} // namespace

int main(int argc, char** argv)
{
    CBenchSupport::seedRandom();
    // The drivers are this program, started again as helpers.
    bool helper = false;
    const int helperResult = runRequestedTestHelper(argc, argv, &helper);
    if (helper)
        return helperResult;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    CBenchSupport::isolateHome(home);
    QCoreApplication app(argc, argv);

    std::vector<char*> given;
    if (CBenchSupport::takeSmokeFlag(argc, argv, given))
        s_Files = 20;
    std::vector<char*> args;
    for (char* argument : given) {
        const QByteArray text(argument);
        if (text.startsWith("--files=") && text.mid(8).toInt() > 0)
            s_Files = text.mid(8).toInt();
        else
            args.push_back(argument);
    }
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (!CApacheDav::isInstalled() || rclone.isEmpty()) {
        std::printf("apache2 or rclone is not installed (packages apache2, rclone): nothing measured\n");
        return 0;
    }
    if (!CBenchSupport::registerEachOnce({{"Engine", &BM_Engine}, {"Rclone", &BM_Rclone}}, true, args))
        return 1;

    int result = 0;
    {
        CRegStandIn registration;
        CApacheDav dav;
        QTemporaryDir local;
        CWork work;
        work.dav = &dav;
        work.local = &local;
        work.rclone = rclone;
        work.davPassword = obscured(rclone, kDavPassword);
        if (!registration.start()) {
            std::fprintf(stderr, "the registration stand-in did not start: %s\n",
                         qPrintable(registration.errorString()));
            return 1;
        }
        if (!dav.start(kDavUser, kDavPassword)) {
            std::fprintf(stderr, "apache2 did not start: %s\n", qPrintable(dav.error()));
            return 1;
        }
        CDriverProcess a(QStringLiteral("A"));
        CDriverProcess b(QStringLiteral("B"));
        work.a = &a;
        work.b = &b;
        QString failure;
        if (work.davPassword.isEmpty())
            failure = QStringLiteral("rclone obscure failed");
        else if (!a.start(registration) || !b.start(registration))
            failure = QStringLiteral("a driver did not start: ") + CDriverProcess::text(a.ready()) +
                      CDriverProcess::text(b.ready());
        else
            failure = joinSharedSpace(registration, work);
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "could not share the Space: %s\n%s\n%s\n", qPrintable(failure),
                         qPrintable(a.stderrTail()), qPrintable(b.stderrTail()));
            return 1;
        }
        s_Work = &work;
        benchmark::RunSpecifiedBenchmarks();
        s_Work = nullptr;

        const double engine = s_Seconds["Engine"];
        const double copy = s_Seconds["Rclone"];
        std::printf("\n%d files of 1-4 KiB per run\n%-8s %10s %10s %7s %6s\n", s_Files, "case", "seconds",
                    "files/s", "ratio", "goal");
        for (const auto& entry : {std::make_pair("Engine", engine), std::make_pair("Rclone", copy)}) {
            std::printf("%-8s %10.2f %10.1f %6.2fx %6s\n", entry.first, entry.second,
                        entry.second > 0 ? s_Files / entry.second : 0.0, copy > 0 ? entry.second / copy : 0.0,
                        std::string(entry.first) == "Engine" ? "1.2x" : "");
        }
        if (engine <= 0 || copy <= 0)
            result = 1;
    }
    benchmark::Shutdown();
    return result;
}
