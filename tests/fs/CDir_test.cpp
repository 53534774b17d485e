#include "fs/CDir.h"
#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Records what the walks announce.
class CRecordingDir : public CDir
{
public:
    using CDir::CDir;
    mutable QStringList announced;

protected:
    void processing(const QString& path) const override { announced.append(path); }
};

void abortFromAnotherThread(CDir& dir)
{
    std::thread other([&dir] { dir.abort(); });
    other.join();
}

TEST(CDirCreation, mkdirAndMkpathLogTheSystemError)
{
    CTestHome home;
    CDir dir(home.cpath());
    EXPECT_TRUE(dir.mkpath(home.cpath("x/y/z")));
    EXPECT_TRUE(dir.mkpath(home.cpath("x/y/z")));
    EXPECT_EQ(dir.getLastErrorString(), QString());

    home.writeFile("file", "");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(dir.mkpath(home.cpath("file/sub")));
    EXPECT_FALSE(dir.mkdir(home.cpath("missing/sub")));
    ASSERT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 2);
    EXPECT_EQ(dir.getLastErrorString(), QStringLiteral("No such file or directory"));
    EXPECT_TRUE(log.records().last().message.startsWith(QStringLiteral("No such file or directory")));
    EXPECT_TRUE(log.records().last().message.contains(home.filePath("missing/sub")));
}

TEST(CDirRemoval, mkemptyNeedsAFolder)
{
    CTestHome home;
    CDir dir(home.cpath());
    EXPECT_TRUE(dir.mkempty(home.cpath("nothing"), false));
    home.writeFile("file", "keep");
    EXPECT_FALSE(dir.mkempty(home.cpath("file"), false));
    EXPECT_EQ(home.readFile("file"), QByteArray("keep"));

    home.writeFile("d/a", "1");
    home.writeFile("d/.hidden", "2");
    home.writeFile("d/sub/b", "3");
    EXPECT_TRUE(dir.mkempty(home.cpath("d"), false));
    EXPECT_TRUE(home.exists("d"));
    EXPECT_TRUE(QDir(home.filePath("d")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST(CDirRemoval, rmdirWithoutRecursionNeedsAnEmptyFolder)
{
    CTestHome home;
    home.writeFile("d/a", "1");
    CRecordingDir dir(home.cpath());
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(dir.rmdir(home.cpath("d"), false, false));
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_TRUE(home.exists("d/a"));
    EXPECT_TRUE(dir.rmdir(home.cpath("missing"), false, false));
    EXPECT_EQ(dir.announced.last(), home.filePath("missing"));
    EXPECT_TRUE(dir.rmdir(home.cpath("d"), true, false));
    EXPECT_FALSE(home.exists("d"));
}

TEST(CDirRemoval, removalNeverReachesThroughLinks)
{
    CTestHome home;
    home.writeFile("outside/precious.txt", "keep me");
    home.writeFile("space/file.txt", "x");
    home.mkdir("space/sub");
    ASSERT_EQ(::symlink(home.filePath("outside").toLocal8Bit().constData(),
                        home.filePath("space/sub/link-to-outside").toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::symlink(home.filePath("outside/precious.txt").toLocal8Bit().constData(),
                        home.filePath("space/file-link").toLocal8Bit().constData()),
              0);
    ASSERT_EQ(::symlink("nowhere", home.filePath("space/broken").toLocal8Bit().constData()), 0);

    EXPECT_TRUE(CDir().rmdir(home.cpath("space"), true, false));
    EXPECT_FALSE(home.exists("space"));
    EXPECT_EQ(home.readFile("outside/precious.txt"), QByteArray("keep me"));

    // A link named as the folder to remove goes as a link.
    home.mkdir("space2");
    ASSERT_EQ(::symlink(home.filePath("outside").toLocal8Bit().constData(),
                        home.filePath("space2/entry").toLocal8Bit().constData()),
              0);
    EXPECT_TRUE(CDir().rmdir(home.cpath("space2/entry"), true, false));
    EXPECT_FALSE(QFileInfo(home.filePath("space2/entry")).isSymLink());
    EXPECT_EQ(home.readFile("outside/precious.txt"), QByteArray("keep me"));
}

TEST(CDirRemoval, removeWithFiltersKeepsTheFolder)
{
    CTestHome home;
    home.writeFile("d/a.txt", "1");
    home.writeFile("d/b.log", "2");
    home.writeFile("d/sub/c.txt", "3");
    CDir dir(home.cpath("d"));
    EXPECT_TRUE(dir.remove({"*.log"}, QDir::Files, false, false));
    EXPECT_FALSE(home.exists("d/b.log"));
    EXPECT_TRUE(home.exists("d/a.txt"));
    EXPECT_TRUE(dir.remove(QDir::Files, false, false));
    EXPECT_FALSE(home.exists("d/a.txt"));
    EXPECT_TRUE(home.exists("d/sub/c.txt"));
    EXPECT_TRUE(dir.remove(QDir::Dirs, true, false));
    EXPECT_FALSE(home.exists("d/sub"));
    EXPECT_TRUE(home.exists("d"));
    // One file, by a name relative to the folder.
    home.writeFile("d/one", "1");
    EXPECT_TRUE(dir.remove(CPath("one")));
    EXPECT_FALSE(home.exists("d/one"));
}

TEST(CDirAbort, everyWalkStopsUntilSetPath)
{
    CTestHome home;
    home.writeFile("d/a", "1");
    home.writeFile("src/f", "2");
    home.mkdir("empty");
    CDir dir(home.cpath());
    abortFromAnotherThread(dir);

    EXPECT_FALSE(dir.rmdir(home.cpath("d"), true, false));
    EXPECT_TRUE(home.exists("d/a"));
    EXPECT_FALSE(dir.copy(home.cpath("src"), home.cpath("copy"), false, false));
    EXPECT_FALSE(home.exists("copy/f"));
    EXPECT_FALSE(dir.mkempty(home.cpath("d"), false));
    EXPECT_TRUE(dir.mkempty(home.cpath("empty"), false));
    EXPECT_TRUE(dir.mkempty(home.cpath("missing"), false));
    // A copy starts without the abort.
    const CDir fresh(dir);
    EXPECT_TRUE(fresh.copy(home.cpath("src"), home.cpath("copy"), false, false));
    EXPECT_EQ(home.readFile("copy/f"), QByteArray("2"));

    dir.setPath(home.cpath());
    EXPECT_TRUE(dir.rmdir(home.cpath("d"), true, false));
    EXPECT_FALSE(home.exists("d"));
}

TEST(CDirCopy, copiesTreesAndMergesIntoExistingOnes)
{
    CTestHome home;
    home.writeFile("src/a", "A");
    home.writeFile("src/.hidden", "H");
    home.writeFile("src/sub/b", "B");
    CDir dir(home.cpath());

    ASSERT_TRUE(dir.copy(home.cpath("src"), home.cpath("tgt"), false, false));
    EXPECT_EQ(home.readFile("tgt/sub/b"), QByteArray("B"));
    EXPECT_EQ(home.readFile("tgt/.hidden"), QByteArray("H"));

    // Into an existing target: stops at the first file already there.
    home.writeFile("tgt/sub/b", "old");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(dir.copy(home.cpath("src"), home.cpath("tgt"), false, false));
    EXPECT_EQ(home.readFile("tgt/sub/b"), QByteArray("old"));
    // replace removes the target first.
    home.writeFile("tgt/stray", "s");
    ASSERT_TRUE(dir.copy(home.cpath("src"), home.cpath("tgt"), true, false));
    EXPECT_EQ(home.readFile("tgt/sub/b"), QByteArray("B"));
    EXPECT_FALSE(home.exists("tgt/stray"));
    // continueOnError makes missing parents and ends true past failures.
    home.writeFile("deep/x/y/a", "mine");
    EXPECT_TRUE(dir.copy(home.cpath("src"), home.cpath("deep/x/y"), false, true));
    EXPECT_EQ(home.readFile("deep/x/y/a"), QByteArray("mine"));
    EXPECT_EQ(home.readFile("deep/x/y/sub/b"), QByteArray("B"));
    // Without it the target's parent must exist.
    EXPECT_FALSE(dir.copy(home.cpath("src"), home.cpath("none/t"), false, false));
}

TEST(CDirCopy, linksToFoldersAreCopiedAsLinks)
{
    CTestHome home;
    home.writeFile("src/f", "F");
    // A link back up the tree would make a copy without end if followed.
    ASSERT_EQ(::symlink("..", home.filePath("src/up").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(CDir(home.cpath("src")).copy(home.cpath("tgt"), false, false));
    EXPECT_TRUE(QFileInfo(home.filePath("tgt/up")).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(home.filePath("tgt/up")), home.path());
}

TEST(CDirListing, exactNamesAreLiteralAndCaseControlled)
{
    CTestHome home;
    home.writeFile("d/Readme", "");
    home.writeFile("d/other", "");
    home.writeFile("d/*", "");
    const CDir dir(home.cpath("d"));
    EXPECT_EQ(dir.entryList({"readme", "README"}, true, QDir::Files, QDir::Name), QStringList({"Readme", "Readme"}));
    EXPECT_TRUE(dir.entryList({"readme", "README"}, true, QDir::Files | QDir::CaseSensitive, QDir::Name).isEmpty());
    EXPECT_EQ(dir.entryList({"*"}, true, QDir::Files, QDir::Name), QStringList({"*"}));
    EXPECT_EQ(dir.entryList({"*"}, false, QDir::Files, QDir::Name).size(), 3);
    const QList<CFileInfo> infos = dir.entryInfoList({"README"}, true, QDir::Files, QDir::NoSort);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos.first().absoluteFilePath(), home.filePath("d/Readme"));
}

TEST(CDirListing, containsLooksDownOnlyWhenRecursive)
{
    CTestHome home;
    home.writeFile("d/sub/f", "");
    const CDir dir(home.cpath("d"));
    EXPECT_FALSE(dir.contains(QDir::Files, false));
    EXPECT_TRUE(dir.contains(QDir::Files, true));
    EXPECT_TRUE(dir.contains(QDir::Dirs, false));
}

TEST(CDirListing, existenceWithCase)
{
    CTestHome home;
    home.writeFile("Top/Inner/f", "");
    const CDir top(home.cpath("Top"));
    EXPECT_TRUE(top.exists(Qt::CaseSensitive));
    EXPECT_TRUE(top.exists(CPath("Inner"), Qt::CaseSensitive));
    EXPECT_FALSE(top.exists(CPath("inner"), Qt::CaseSensitive));
    EXPECT_TRUE(top.exists(CPath("Inner/f")));
    EXPECT_FALSE(CDir(home.cpath("top")).exists(Qt::CaseSensitive));
}

TEST(CDirRename, relativeNamesStayInsideTheFolder)
{
    CTestHome home;
    home.writeFile("d/a", "1");
    CRecordingDir dir(home.cpath("d"));
    ASSERT_TRUE(dir.rename(CPath("a"), CPath("b")));
    EXPECT_EQ(home.readFile("d/b"), QByteArray("1"));
    EXPECT_EQ(dir.announced, QStringList({home.filePath("d/a")}));
    // Folders too, and never over an existing entry.
    home.writeFile("x/f", "");
    home.writeFile("y/g", "");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CDir().rename(home.cpath("x"), home.cpath("y")));
    EXPECT_TRUE(CDir().rename(home.cpath("x"), home.cpath("z")));
    EXPECT_TRUE(home.exists("z/f"));
}

// ---- Iteration --------------------------------------------------------------------

TEST(CDirIteratorTest, iterateSplitsFoldersAndFilesAndSumsSizes)
{
    CTestHome home;
    home.writeFile("d/a.log", "12345");
    home.writeFile("d/b.LOG", "1");
    home.writeFile("d/c.txt", "123");
    home.mkdir("d/sub.log");
    home.writeFile("d/sub.log/e.log", "12");
    QList<CFileInfo> folders, files;
    qint64 total = -1;
    CDirIterator it(home.cpath("d"), {"*.log"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    EXPECT_TRUE(it.iterate(folders, files, total));
    EXPECT_EQ(pathListFromFileInfoList(folders), (QList<CPath>{home.cpath("d/sub.log")}));
    EXPECT_EQ(files.size(), 3);
    EXPECT_EQ(total, 8);

    qint64 size = -1;
    EXPECT_TRUE(CDirIterator(home.cpath("d"), QDirIterator::Subdirectories).getSize(size));
    EXPECT_EQ(size, 11);
}

TEST(CDirIteratorTest, aStopRequestEndsTheWalk)
{
    CTestHome home;
    home.writeFile("d/a", "1");
    home.writeFile("d/b", "2");
    QList<CFileInfo> folders;
    QList<CFileInfo> files{CFileInfo(home.cpath("d/a"))};
    bool result = true;
    bool sizeResult = true;
    QThread* worker = QThread::create([&] {
        QThread::currentThread()->requestInterruption();
        result = CDirIterator(home.cpath("d"), QDir::Files | QDir::NoDotAndDotDot).iterate(folders, files);
        qint64 size = 0;
        sizeResult = CDirIterator(home.cpath("d")).getSize(size);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(30000));
    delete worker;
    EXPECT_FALSE(result);
    EXPECT_FALSE(sizeResult);
    EXPECT_EQ(files.size(), 1);  // what was there stays
}

} // namespace
