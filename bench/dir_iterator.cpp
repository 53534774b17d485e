// Walking a large tree: CDirIterator::iterate against a plain recursive
// opendir/readdir/lstat walk over the same 100k files in 10k folders. The
// wrapper should stay within 1.5 times the raw walk. getSize, which opens
// every file for its content size, is reported beside them.
#include "fs/CDirIterator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

const int kFolders = 10000;
const int kFilesPerFolder = 10;

QTemporaryDir* g_Tree = nullptr;

// 100 top folders of 100 folders each, ten small files in every one.
void buildTree()
{
    g_Tree = new QTemporaryDir;
    const QString root = g_Tree->path();
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/t%2/f%3").arg(root).arg(f / 100).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i));
            file.open(QIODevice::WriteOnly);
            file.write("content");
        }
    }
}

void rawWalk(const std::string& path, long long& files, long long& folders, long long& size)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string child = path + '/' + entry->d_name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ++folders;
            rawWalk(child, files, folders, size);
        } else {
            ++files;
            size += st.st_size;
        }
    }
    ::closedir(dir);
}

void BM_RawWalk(benchmark::State& state)
{
    const std::string root = g_Tree->path().toStdString();
    for (auto _ : state) {
        long long files = 0, folders = 0, size = 0;
        rawWalk(root, files, folders, size);
        benchmark::DoNotOptimize(size);
        state.counters["files"] = static_cast<double>(files);
    }
}
BENCHMARK(BM_RawWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CDirIteratorIterate(benchmark::State& state)
{
    for (auto _ : state) {
        QList<CFileInfo> dirs;
        QList<CFileInfo> files;
        CDirIterator it(CPath(g_Tree->path()), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        it.iterate(dirs, files);
        benchmark::DoNotOptimize(files.size());
        state.counters["files"] = files.size();
    }
}
BENCHMARK(BM_CDirIteratorIterate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CDirIteratorGetSize(benchmark::State& state)
{
    for (auto _ : state) {
        qint64 size = 0;
        CDirIterator it(CPath(g_Tree->path()), QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        it.getSize(size);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(BM_CDirIteratorGetSize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    buildTree();
    benchmark::RunSpecifiedBenchmarks();
    delete g_Tree;
    return 0;
}
