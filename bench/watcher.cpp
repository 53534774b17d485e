// The inotify watcher when every folder of a tree is touched, as chmod -R,
// rsync -a, tar x or a join's own writes do: each folder's attributes change
// and the watcher hears of it twice (on the folder's own watch and as a child
// of its parent's). The program's watcher (CLinuxWatcherImpl::onReadyRead,
// which looks every touched folder up among its watches, and the Space's
// buffer of reported folders it fills) against a raw
// inotify loop that reads the same records and looks each one up in a hash,
// on trees of 2,000 to 100,000 folders. The watcher's cost per folder should
// stay flat as the tree grows: the last lines print it per size and the
// ratio of the largest tree's to the smallest's.
#include "CBenchSupport.h"

#include "fs/CFSNotificationBuffer.h"
#include "misc/CPath.h"
#include "sync/CFileSystemWatcher_linux.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Records of one chunk must fit the kernel's queue (16,384 by default):
// two a folder.
const int kChunk = 2000;

struct CTree {
    QString root;
    std::vector<std::string> folders; // absolute paths, the root first
};

CTree makeTree(const QString& base, int folders)
{
    CTree tree;
    tree.root = base + QStringLiteral("/tree%1").arg(folders);
    QDir().mkpath(tree.root);
    tree.folders.push_back(tree.root.toStdString());
    for (int i = 0; i < folders; ++i) {
        const QString top = QStringLiteral("%1/t%2").arg(tree.root).arg(i / 100);
        if (i % 100 == 0) {
            QDir().mkpath(top);
            tree.folders.push_back(top.toStdString());
        }
        const QString folder = QStringLiteral("%1/f%2").arg(top).arg(i);
        QDir().mkpath(folder);
        tree.folders.push_back(folder.toStdString());
    }
    return tree;
}

// Changes the mode of folders [from, to), switching between two modes so that
// every call is a change.
void touch(const CTree& tree, size_t from, size_t to, bool odd)
{
    for (size_t i = from; i < to && i < tree.folders.size(); ++i)
        ::chmod(tree.folders[i].c_str(), odd ? 0750 : 0755);
}

// Reads what is queued and looks each record's folder up, as a watcher must.
long long drainRaw(int fd, const std::unordered_map<int, std::string>& watches,
                   const std::unordered_set<std::string>& watched)
{
    alignas(inotify_event) char buffer[65536];
    long long found = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            const auto entry = watches.find(event->wd);
            if (entry != watches.end()) {
                const std::string path = event->len ? entry->second + '/' + event->name : entry->second;
                found += watched.count(path) ? 1 : 0;
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return found;
}

std::vector<int> s_Sizes;
std::vector<CTree> s_Trees;
std::vector<long long> s_Heard;

void BM_Raw(benchmark::State& state)
{
    const CTree& tree = s_Trees[static_cast<size_t>(state.range(0))];
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::unordered_map<int, std::string> watches;
    std::unordered_set<std::string> watched;
    for (const std::string& folder : tree.folders) {
        const int wd = inotify_add_watch(fd, folder.c_str(), CLinuxWatcherImpl::kWatchMask);
        watches.emplace(wd, folder);
        watched.insert(folder);
    }
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        long long found = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t from = 0; from < tree.folders.size(); from += kChunk) {
            touch(tree, from, from + kChunk, odd);
            found += drainRaw(fd, watches, watched);
        }
        state.SetIterationTime(secondsSince(start));
        benchmark::DoNotOptimize(found);
    }
    ::close(fd);
}

void BM_Watcher(benchmark::State& state)
{
    const size_t index = static_cast<size_t>(state.range(0));
    const CTree& tree = s_Trees[index];
    CLinuxWatcherImpl watcher(nullptr);
    if (!watcher.addWatchPath(CPath(tree.root), true)) {
        state.SkipWithError("the tree could not be watched");
        return;
    }
    long long heard = 0;
    // Each report goes into a Space's buffer as the engine hands it over,
    // on the same thread: its look for a folder held already counts too.
    CFSNotificationBuffer buffer;
    QObject::connect(&watcher, &CLinuxWatcherImpl::notification,
                     [&heard, &buffer](CPath, CPath relativePath, int, bool fileOnly) {
                         ++heard;
                         const CPath changed = relativePath.absoluteTo(CPath("/"));
                         if (fileOnly)
                             buffer.addFile(changed.parent(), changed.name());
                         else
                             buffer.add({changed.parent()});
                     });
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        const auto start = std::chrono::steady_clock::now();
        for (size_t from = 0; from < tree.folders.size(); from += kChunk) {
            touch(tree, from, from + kChunk, odd);
            watcher.onReadyRead();
        }
        buffer.getAll(true);
        state.SetIterationTime(secondsSince(start));
    }
    s_Heard[index] = heard / std::max<long long>(1, state.iterations());
    if (watcher.getWatchCount() != static_cast<int>(tree.folders.size()))
        state.SkipWithError("the watcher lost or doubled watches");
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    s_Sizes = program.smoke() ? std::vector<int>{200, 800} : std::vector<int>{2000, 8000, 32000, 100000};
    QTemporaryDir base;
    for (int size : s_Sizes)
        s_Trees.push_back(makeTree(base.path(), size));
    s_Heard.assign(s_Sizes.size(), 0);
    for (size_t i = 0; i < s_Sizes.size(); ++i) {
        const int repeats = program.smoke() ? 1 : 3;
        benchmark::RegisterBenchmark("Raw", &BM_Raw)->Arg(static_cast<int>(i))->UseManualTime()->Iterations(repeats)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Watcher", &BM_Watcher)->Arg(static_cast<int>(i))->UseManualTime()
            ->Iterations(repeats)->Unit(benchmark::kMillisecond);
    }
    if (!program.initialize())
        return 1;
    CTimedConsoleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%10s %14s %14s %8s %10s\n", "folders", "raw us/folder", "ours us/folder", "ours x", "heard");
    double first = 0, last = 0;
    bool complete = true;
    for (size_t i = 0; i < s_Sizes.size(); ++i) {
        const std::string arg = "/" + std::to_string(i);
        const double raw = reporter.seconds(("Raw" + arg).c_str());
        const double ours = reporter.seconds(("Watcher" + arg).c_str());
        const double folders = static_cast<double>(s_Trees[i].folders.size());
        if (ours <= 0 || raw <= 0) {
            complete = false;
            continue;
        }
        const double perFolder = ours / folders * 1e6;
        if (first == 0)
            first = perFolder;
        last = perFolder;
        std::printf("%10.0f %14.2f %14.2f %8.2f %10lld\n", folders, raw / folders * 1e6, perFolder, ours / raw,
                    s_Heard[i]);
    }
    if (first > 0)
        std::printf("watcher cost per folder, largest tree / smallest: %.2f\n", last / first);
    return complete ? 0 : 1;
}
