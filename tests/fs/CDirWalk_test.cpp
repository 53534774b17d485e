#include "CEncryptedAreaFile.h"
#include "cryptography/CHash.h"
#include "fs/CDirWalk.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "sync/CFileRecord.h"
#include "support/CTestHome.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QMap>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const QDir::Filters kScanFilters =
    QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QMap<QString, CFileInfo> walked(const CPath& folder, QDir::Filters filters, bool recursive)
{
    QMap<QString, CFileInfo> entries;
    CDirWalk walk(folder, filters, recursive);
    CFileInfo info;
    while (walk.next(info)) {
        EXPECT_FALSE(entries.contains(info.absoluteFilePath())) << info.absoluteFilePath().toStdString();
        entries.insert(info.absoluteFilePath(), info);
    }
    return entries;
}

// The same through the walk on several threads: each entry once.
QMap<QString, CFileInfo> walkedInParallel(const CPath& folder, QDir::Filters filters, int threads)
{
    std::vector<QMap<QString, CFileInfo>> perThread(static_cast<size_t>(threads));
    const bool complete = CParallelDirWalk::walk(
        folder, filters, threads,
        [&](int worker, const CFileInfo& info) {
            EXPECT_TRUE(worker >= 0 && worker < threads);
            perThread[static_cast<size_t>(worker)].insert(info.absoluteFilePath(), info);
        },
        nullptr);
    EXPECT_TRUE(complete);
    QMap<QString, CFileInfo> entries;
    for (const QMap<QString, CFileInfo>& mine : perThread) {
        for (auto it = mine.constBegin(); it != mine.constEnd(); ++it) {
            EXPECT_FALSE(entries.contains(it.key())) << it.key().toStdString();
            entries.insert(it.key(), it.value());
        }
    }
    return entries;
}

QStringList iterated(const CPath& folder, QDir::Filters filters, bool recursive)
{
    QStringList paths;
    QDirIterator it(folder.absolutePathAndName(false, false), filters,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}

// Every kind of entry a Space folder may hold: plain and hidden files and
// folders, a name beyond ASCII, links to a file, to a folder with content
// and to nothing, and a named pipe.
class CDirWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.writeFile("top/a.txt", "12345"));
        ASSERT_TRUE(m_Home.writeFile("top/.hidden", "h"));
        ASSERT_TRUE(m_Home.writeFile("top/.hiddendir/inner.txt", "i"));
        ASSERT_TRUE(m_Home.writeFile("top/sub/deeper/leaf.txt", "leaf"));
        ASSERT_TRUE(m_Home.writeFile(QStringLiteral("top/sub/\u00e4\u00df.txt"), "u"));
        ASSERT_TRUE(QDir().mkpath(m_Home.filePath("top/empty")));
        ASSERT_TRUE(m_Home.writeFile("elsewhere/behind.txt", "b"));
        ASSERT_EQ(::chmod(m_Home.filePath("top/a.txt").toLocal8Bit().constData(), 0640), 0);
        link("a.txt", "top/tofile");
        link("../elsewhere", "top/tofolder");
        link("nowhere", "top/dangling");
        ASSERT_EQ(::mkfifo(m_Home.filePath("top/pipe").toLocal8Bit().constData(), 0600), 0);
        link("top", "roottop");
    }
    void link(const char* target, const char* at)
    {
        ASSERT_EQ(::symlink(target, m_Home.filePath(QString::fromLatin1(at)).toLocal8Bit().constData()), 0);
    }

    CTestHome m_Home;
};

// The walk lists what QDirIterator lists for the scanner's filters, with
// folders or files left out, flat or through the tree, also from a top
// folder reached through a link (a link leading somewhere is never listed
// nor walked through, one leading nowhere is a system entry), and every
// record answers as one made from its path.
TEST_F(CDirWalkTest, listsWhatTheDirectoryIteratorListsAndAnswersAsAFreshRecord)
{
    const QDir::Filters withLinks = kScanFilters & ~QDir::Filters(QDir::NoSymLinks);
    const QDir::Filters variants[] = {kScanFilters, kScanFilters & ~QDir::Filters(QDir::Files),
                                      kScanFilters & ~QDir::Filters(QDir::Dirs), withLinks,
                                      withLinks & ~QDir::Filters(QDir::Files), withLinks & ~QDir::Filters(QDir::Dirs)};
    for (const char* top : {"top", "roottop"}) {
        for (const QDir::Filters filters : variants) {
            for (const bool recursive : {true, false}) {
                SCOPED_TRACE(std::string(top) + " filters " + std::to_string(int(filters)) +
                             (recursive ? " recursive" : " flat"));
                const CPath folder = m_Home.cpath(QString::fromLatin1(top));
                const QMap<QString, CFileInfo> entries = walked(folder, filters, recursive);
                EXPECT_EQ(entries.keys(), iterated(folder, filters, recursive));
                for (const CFileInfo& info : entries) {
                    const QString path = info.absoluteFilePath();
                    const CFileInfo fresh(path);
                    EXPECT_EQ(info.isDir(), fresh.isDir()) << path.toStdString();
                    EXPECT_EQ(info.isDir(), QFileInfo(path).isDir()) << path.toStdString();
                    EXPECT_EQ(info.size(), fresh.size()) << path.toStdString();
                    EXPECT_EQ(info.fsID(), fresh.fsID()) << path.toStdString();
                    EXPECT_EQ(info.lastModifiedUtc(), fresh.lastModifiedUtc()) << path.toStdString();
                    EXPECT_EQ(info.permissions(0x7077), fresh.permissions(0x7077)) << path.toStdString();
                    EXPECT_EQ(info.fileName(), fresh.fileName()) << path.toStdString();
                }
                if (!recursive)
                    continue;
                // The walk on several threads lists the same, answering the same.
                for (const int threads : {1, 3}) {
                    const QMap<QString, CFileInfo> spread = walkedInParallel(folder, filters, threads);
                    EXPECT_EQ(spread.keys(), entries.keys()) << threads << " threads";
                    for (const CFileInfo& info : spread) {
                        const CFileInfo& one = entries[info.absoluteFilePath()];
                        EXPECT_EQ(info.isDir(), one.isDir());
                        EXPECT_EQ(info.fsID(), one.fsID());
                        EXPECT_EQ(info.size(), one.size());
                        EXPECT_EQ(info.lastModifiedUtc(), one.lastModifiedUtc());
                    }
                }
            }
        }
    }
    // Spot checks of what the comparison above relies on.
    const QMap<QString, CFileInfo> all = walked(m_Home.cpath("top"), kScanFilters, true);
    EXPECT_TRUE(all.contains(m_Home.filePath("top/.hiddendir/inner.txt")));
    EXPECT_TRUE(all.contains(m_Home.filePath(QStringLiteral("top/sub/\u00e4\u00df.txt"))));
    EXPECT_TRUE(all.contains(m_Home.filePath("top/dangling")));
    EXPECT_TRUE(all.contains(m_Home.filePath("top/pipe")));
    EXPECT_FALSE(all.contains(m_Home.filePath("top/tofile")));
    EXPECT_FALSE(all.contains(m_Home.filePath("top/tofolder")));
    EXPECT_FALSE(all.contains(m_Home.filePath("top/tofolder/behind.txt")));
    // Without NoSymLinks the links that lead somewhere are listed too, and
    // still not walked through.
    const QMap<QString, CFileInfo> linked = walked(m_Home.cpath("top"), withLinks, true);
    EXPECT_TRUE(linked.contains(m_Home.filePath("top/tofile")));
    EXPECT_TRUE(linked.contains(m_Home.filePath("top/tofolder")));
    EXPECT_FALSE(linked.contains(m_Home.filePath("top/tofolder/behind.txt")));
    EXPECT_TRUE(linked.value(m_Home.filePath("top/tofolder")).isOwnSymLink());
    EXPECT_FALSE(linked.value(m_Home.filePath("top/a.txt")).isOwnSymLink());
    EXPECT_EQ(all.value(m_Home.filePath("top/a.txt")).size(), 5);
    EXPECT_EQ(all.value(m_Home.filePath("top/a.txt")).permissions(0x7077),
              QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

TEST_F(CDirWalkTest, aMissingFolderOrAFileGivesNothing)
{
    EXPECT_TRUE(walked(m_Home.cpath("nothing/here"), kScanFilters, true).isEmpty());
    EXPECT_TRUE(walked(m_Home.cpath("top/a.txt"), kScanFilters, true).isEmpty());
    EXPECT_TRUE(walkedInParallel(m_Home.cpath("nothing/here"), kScanFilters, 2).isEmpty());
    EXPECT_TRUE(walkedInParallel(m_Home.cpath("top/a.txt"), kScanFilters, 2).isEmpty());
}

// The caller's check runs on the caller's thread while the walk runs; once
// it says no, every walking thread stops after the entry it is at, and the
// walk reports that it was cut short.
TEST_F(CDirWalkTest, aWalkOnSeveralThreadsStopsWhenTheCallerSaysSo)
{
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(m_Home.writeFile(QStringLiteral("top/many/d%1/f.txt").arg(i), "x"));
    const Qt::HANDLE caller = QThread::currentThreadId();
    std::atomic<bool> asked{false};
    std::atomic<int> visits{0};
    std::atomic<bool> otherThread{true};
    const bool complete = CParallelDirWalk::walk(
        m_Home.cpath("top"), kScanFilters, 3,
        [&](int, const CFileInfo&) {
            if (QThread::currentThreadId() == caller)
                otherThread = false;
            ++visits;
            // Held until the caller has been asked.
            while (!asked)
                std::this_thread::yield();
        },
        [&] {
            EXPECT_EQ(QThread::currentThreadId(), caller);
            // Says no once a thread is at an entry: on a busy machine the
            // first question may come before any thread has begun.
            if (visits == 0)
                return true;
            asked = true;
            return false;
        });
    EXPECT_FALSE(complete);
    EXPECT_TRUE(otherThread);
    // Only the top folder was being read: its sub-folders are handed out
    // once it is read whole, which the stop cut short.
    EXPECT_GE(visits, 1);
    EXPECT_LT(visits, walked(m_Home.cpath("top"), kScanFilters, false).size());
}

TEST(CDirWalk, answersOnlyTheFiltersItListsExactly)
{
    EXPECT_TRUE(CDirWalk::supports(kScanFilters));
    EXPECT_TRUE(CDirWalk::supports(kScanFilters & ~QDir::Filters(QDir::Files)));
    EXPECT_TRUE(CDirWalk::supports(kScanFilters & ~QDir::Filters(QDir::Dirs)));
    EXPECT_TRUE(CDirWalk::supports(kScanFilters & ~QDir::Filters(QDir::NoSymLinks)));
    for (const QDir::Filters other :
         {kScanFilters & ~QDir::Filters(QDir::Hidden),
          kScanFilters & ~QDir::Filters(QDir::System), kScanFilters & ~QDir::Filters(QDir::NoDotAndDotDot),
          kScanFilters | QDir::Readable, kScanFilters | QDir::AllDirs, kScanFilters | QDir::CaseSensitive})
        EXPECT_FALSE(CDirWalk::supports(other)) << int(other);
}

// A walk from a folder that holds the encrypted area reports the plain size
// of the files inside the area and the stored size of a copy outside it.
TEST(CDirWalk, filesOfTheEncryptedAreaBelowTheTopReportTheirPlainSize)
{
    CTestSettings settings;
    settings.load();
    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    const QString area = CSettings::instance()->getOfflineCacheFolder().absolutePathAndName(false, false);
    ASSERT_TRUE(QDir().mkpath(area + QStringLiteral("/deeper")));
    const QString inside = area + QStringLiteral("/deeper/kept");
    const QByteArray plain(3000, 'p');
    ASSERT_TRUE(writeThroughEncryptedFile(inside, plain));
    const qint64 stored = QFileInfo(inside).size();
    ASSERT_NE(stored, plain.size());
    const QString outside = settings.home().filePath(QStringLiteral("Space/copy"));
    ASSERT_TRUE(QDir().mkpath(settings.home().filePath(QStringLiteral("Space"))));
    ASSERT_TRUE(QFile::copy(inside, outside));

    for (const bool spread : {false, true}) {
        const CPath home(settings.home().path());
        const QMap<QString, CFileInfo> entries =
            spread ? walkedInParallel(home, kScanFilters, 3) : walked(home, kScanFilters, true);
        ASSERT_TRUE(entries.contains(inside));
        ASSERT_TRUE(entries.contains(outside));
        EXPECT_EQ(entries.value(inside).size(), plain.size());
        EXPECT_EQ(entries.value(outside).size(), stored);
        // The scanner's records of them hash what each walk knew: the plain
        // content inside the area, the bytes as stored outside it, where
        // the walk spares the question of where the areas are.
        EXPECT_FALSE(entries.value(inside).isKnownOutsideEncryptedArea());
        EXPECT_TRUE(entries.value(outside).isKnownOutsideEncryptedArea());
        QByteArray plainDigest;
        QByteArray storedDigest;
        ASSERT_TRUE(CHash::hashFile(CPath(inside), plainDigest));
        ASSERT_TRUE(CHash::hashFile(CPath(outside), storedDigest));
        ASSERT_NE(plainDigest, storedDigest);
        bool ok = false;
        EXPECT_EQ(CFileRecord(entries.value(inside), home, nullptr).getFingerprint(&ok), plainDigest);
        EXPECT_TRUE(ok);
        EXPECT_EQ(CFileRecord(entries.value(outside), home, nullptr).getFingerprint(&ok), storedDigest);
        EXPECT_TRUE(ok);
    }
}

} // namespace
