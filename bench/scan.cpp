// The scanner on a large Space: 100k files in 10k folders (100 top folders
// of 100 folders each, ten small files in every one), built once and not
// timed, as the root of a Space in P_ACTIVE_IMPORT_SPACE_FROM_FS on a real
// SQLite file.
//   Initial  one ST_Initial full scan (CScanner::process) of the Space
//            without file rows, until tbl_eventfs holds one committed event
//            per entry
//   RawWalk  opendir/readdir/lstat over the same tree, each entry's relative
//            path and struct stat collected in a std::vector
//   Rescan   a full scan of the same tree with every entry tracked and
//            unchanged (rows written from the disk records); it hashes every
//            file, so it is reported without a goal
// Each side runs in a forked child of its own, so that its peak resident
// size is its own: "5" is written to /proc/self/clear_refs before, VmHWM is
// read from /proc/self/status after. Goals of the initial scan: at least
// 50,000 files/s, at most 1 kB peak resident growth per file.
//
// "--smoke" runs every case once on 1k files in 110 folders and fails when a
// scan does not leave exactly the events it should.
//
// With KL_BENCH_SCAN_TREE set to a folder, the tree is kept there and built
// only when that folder does not hold it yet, so that profiling runs do not
// wait for 100k files to be written each time.
#include "CBenchSupport.h"
#include "core/CScanJob.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBFile.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "support/CTestSpaces.h"
#include "sync/CFileRecord.h"
#include "sync/CScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr quint32 kSpace = 3;
int s_TopFolders = 100;
int s_FoldersPerTop = 100;
int s_FilesPerFolder = 10;
QString s_Root;
long long s_Files = 0;
long long s_Folders = 0;

// What a child reports back through its pipe.
struct CChildResult
{
    int ok = 0;
    double seconds = 0;
    long long entries = 0;     // what the side collected or wrote
    long long rssGrowth = 0;   // peak resident size above the start, bytes
};
std::map<std::string, CChildResult> s_Results;

void buildTree()
{
    for (int t = 0; t < s_TopFolders; ++t) {
        for (int f = 0; f < s_FoldersPerTop; ++f) {
            const QString folder = QStringLiteral("%1/t%2/f%3").arg(s_Root).arg(t).arg(f);
            QDir().mkpath(folder);
            for (int i = 0; i < s_FilesPerFolder; ++i) {
                QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(i));
                file.open(QIODevice::WriteOnly);
                file.write("content ");
                file.write(QByteArray::number(t * 100000 + f * 100 + i));
            }
        }
    }
}

void countTree()
{
    s_Folders = s_TopFolders + static_cast<long long>(s_TopFolders) * s_FoldersPerTop;
    s_Files = static_cast<long long>(s_TopFolders) * s_FoldersPerTop * s_FilesPerFolder;
}

// The peak starts again from the present resident size.
long long resetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        if (::write(fd, "5", 1) != 1) {
            // Without the reset the peak of the set-up counts too.
        }
        ::close(fd);
    }
    return CBenchSupport::statusBytes("VmRSS");
}

template <typename Work>
CChildResult inChild(Work work)
{
    CChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const CChildResult mine = work();
        const ssize_t written = ::write(fds[1], &mine, sizeof mine);
        ::_exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    ::close(fds[1]);
    if (pid > 0) {
        if (::read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            result = CChildResult();
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result.ok = 0;
    }
    ::close(fds[0]);
    return result;
}

// ---- Raw walk --------------------------------------------------------------------------------------

void rawWalk(const std::string& root, const std::string& relative, std::vector<std::pair<std::string, struct stat>>& out)
{
    const std::string folder = relative.empty() ? root : root + '/' + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string child = relative.empty() ? std::string(entry->d_name) : relative + '/' + entry->d_name;
        struct stat st;
        if (::lstat((root + '/' + child).c_str(), &st) != 0)
            continue;
        out.emplace_back(child, st);
        if (S_ISDIR(st.st_mode))
            rawWalk(root, child, out);
    }
    ::closedir(dir);
}

CChildResult rawSide()
{
    CChildResult result;
    const std::string root = s_Root.toStdString();
    const long long base = resetPeak();
    QElapsedTimer timer;
    timer.start();
    std::vector<std::pair<std::string, struct stat>> entries;
    rawWalk(root, std::string(), entries);
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.rssGrowth = CBenchSupport::statusBytes("VmHWM") - base;
    result.entries = static_cast<long long>(entries.size());
    result.ok = result.entries == s_Files + s_Folders;
    return result;
}

// ---- Scanner ---------------------------------------------------------------------------------------

// The Space on the tree, as the tests make theirs: alice's device is the
// local one, so events get a creator.
QSharedPointer<CSpace> makeSpace(CTestSpaces& world)
{
    unsigned int phase = 0;
    CSpace::encodePhase(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, CSpace::PhaseOptions(), phase);
    if (!world.isValid() ||
        !world.addSpace(kSpace, {{QStringLiteral("LocalUser"), 10},
                                 {QStringLiteral("LocalDevice"), 20},
                                 {QStringLiteral("SpaceRoot"), s_Root},
                                 {QStringLiteral("Phase"), phase}}) ||
        !world.addMember(kSpace, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVICE-LOCAL")))
        return QSharedPointer<CSpace>();
    world.reload();
    QSharedPointer<CSpace> space = world.space(kSpace);
    if (!space)
        return space;
    CTask::setTasksMayStart(true);
    space->setEnabled(true);
    return space->isScannerRunnable() ? space : QSharedPointer<CSpace>();
}

// Rows for every entry as it lies on disk: folders present, files with the
// version whose content is on disk.
bool trackTree()
{
    QStringList all;
    QDirIterator it(s_Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    std::sort(all.begin(), all.end());
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    int n = 0;
    for (const QString& path : all) {
        const CFileRecord rec(CFileInfo(path), CPath(s_Root), nullptr);
        CDBFile row;
        row.setSpaceID(kSpace);
        row.setPath(rec.getPath());
        row.setName(rec.getName());
        CDBFileFlag::Flags flags(CDBFileFlag::Visible);
        if (rec.isDirectory())
            flags |= CDBFileFlag::Directory;
        row.setFlags(flags);
        row.setCreateTimeDouble(rec.getCreateTimeDouble());
        row.setCreatorID(20);
        row.setGlobalID(QByteArray("G") + QByteArray::number(++n).rightJustified(30, '0'));
        row.setFSID(rec.getFSID());
        row.setAttributes(rec.getAttributes());
        row.setPermissions(rec.getPermissions());
        row.setCurrentVersionIDInFS(rec.isDirectory() ? 0xFFFFFFFF : 0);
        if (!row.commitDB())
            return false;
        if (!rec.isDirectory()) {
            CDBVersion version;
            version.setSpaceID(kSpace);
            version.setFileID(row.getID());
            version.setCreatorID(20);
            version.setGlobalID(row.getGlobalID() + "V");
            version.setResourceID(row.getGlobalID() + "R");
            version.setSize(rec.getSize());
            version.setFingerprint(rec.getFingerprint());
            version.setCreateTimeDouble(rec.getModifyTimeDouble());
            if (!version.commitDB())
                return false;
            row.setCurrentVersionID(version.getID());
            row.setCurrentVersionIDInFS(version.getID());
            if (!row.commitDB())
                return false;
        }
        if (n % 1000 == 0 && !transaction.commitAndBegin())
            return false;
    }
    return transaction.commit();
}

CChildResult scannerSide(CScanJob::ScanType type, bool tracked)
{
    CChildResult result;
    CTestSpaces world;
    QSharedPointer<CSpace> space = makeSpace(world);
    if (!space || (tracked && !trackTree())) {
        std::fprintf(stderr, "could not set up the Space\n");
        return result;
    }
    space->triggerScan(CScanJob(type, 0, false));
    space->enterPerformScan();
    const long long base = resetPeak();
    QElapsedTimer timer;
    timer.start();
    bool changes = false;
    bool ok = false;
    {
        CScanner scanner(space.data(), nullptr);
        ok = scanner.process(&changes);
    }
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.rssGrowth = CBenchSupport::statusBytes("VmHWM") - base;
    space->exitPerformScan();
    result.entries = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventfs WHERE SpaceID = ?"),
                                         {kSpace})
                         .toLongLong();
    // One event per entry for a Space without rows, none for an unchanged one.
    const long long expected = tracked ? 0 : s_Files + s_Folders;
    result.ok = ok && result.entries == expected && changes == !tracked;
    if (!result.ok)
        std::fprintf(stderr, "scan ended %d with %lld events, %lld expected\n", ok ? 1 : 0, result.entries, expected);
    return result;
}

void record(benchmark::State& state, const char* name, const CChildResult& result)
{
    s_Results[name] = result;
    if (!result.ok) {
        state.SkipWithError("the side failed");
        return;
    }
    state.SetIterationTime(result.seconds);
    state.counters["files/s"] = static_cast<double>(s_Files) / result.seconds;
    state.counters["B/file"] = static_cast<double>(result.rssGrowth) / static_cast<double>(s_Files);
}

void BM_RawWalk(benchmark::State& state)
{
    for (auto _ : state)
        record(state, "RawWalk", inChild(&rawSide));
}

void BM_Initial(benchmark::State& state)
{
    for (auto _ : state)
        record(state, "Initial", inChild([] { return scannerSide(CScanJob::ST_Initial, false); }));
}

void BM_Rescan(benchmark::State& state)
{
    for (auto _ : state)
        record(state, "Rescan", inChild([] { return scannerSide(CScanJob::ST_Manual, true); }));
}

} // namespace

int main(int argc, char** argv)
{
    CBenchProgram program(argc, argv);
    const bool smoke = program.smoke();
    if (smoke) {
        s_TopFolders = 10;
        s_FoldersPerTop = 10;
    }
    if (!program.registerEachOnce({{"RawWalk", &BM_RawWalk}, {"Initial", &BM_Initial}, {"Rescan", &BM_Rescan}}, true))
        return 1;

    QTemporaryDir tree;
    const QString kept = qEnvironmentVariable("KL_BENCH_SCAN_TREE");
    s_Root = (kept.isEmpty() || smoke ? tree.path() : kept) + QStringLiteral("/Space");
    const QString marker = s_Root + QStringLiteral(".built");
    if (kept.isEmpty() || smoke || !QFile::exists(marker)) {
        QDir(s_Root).removeRecursively();
        buildTree();
        if (!kept.isEmpty() && !smoke)
            QFile(marker).open(QIODevice::WriteOnly);
    }
    countTree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int failures = 0;
    for (const char* side : {"RawWalk", "Initial", "Rescan"}) {
        if (s_Results.count(side) && !s_Results[side].ok)
            ++failures;
    }
    const CChildResult raw = s_Results["RawWalk"];
    std::printf("\n%lld files in %lld folders\n", s_Files, s_Folders);
    std::printf("%-8s %12s %12s %10s %10s\n", "side", "files/s", "B/file", "time x", "B/file x");
    for (const char* side : {"RawWalk", "Initial", "Rescan"}) {
        if (!s_Results.count(side) || !s_Results[side].ok || raw.seconds <= 0)
            continue;
        const CChildResult& r = s_Results[side];
        const double perFile = static_cast<double>(r.rssGrowth) / static_cast<double>(s_Files);
        const double rawPerFile = static_cast<double>(raw.rssGrowth) / static_cast<double>(s_Files);
        std::printf("%-8s %12.0f %12.1f %10.2f %10.2f\n", side, static_cast<double>(s_Files) / r.seconds, perFile,
                    r.seconds / raw.seconds, rawPerFile > 0 ? perFile / rawPerFile : 0.0);
    }
    if (s_Results.count("Initial") && s_Results["Initial"].ok) {
        const CChildResult& r = s_Results["Initial"];
        const double rate = static_cast<double>(s_Files) / r.seconds;
        const double perFile = static_cast<double>(r.rssGrowth) / static_cast<double>(s_Files);
        std::printf("initial scan goals: %s 50000 files/s, %s 1024 B/file\n", rate >= 50000 ? "meets" : "misses",
                    perFile <= 1024 ? "meets" : "misses");
    }
    return failures == 0 ? 0 : 1;
}
