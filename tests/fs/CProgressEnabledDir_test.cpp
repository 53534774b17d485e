#include "CFSVolumeTestProvider.h"
#include "core/CTask.h"
#include "fs/CProgressEnabledDir.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"
#include "support/TestHelperProcess.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(root.size() + 1);
    entries.sort();
    return entries;
}

TEST(CDirMove, anEmptyFolderMoves)
{
    CTestHome home;
    home.mkdir("src");
    ASSERT_TRUE(CDir().moveRecursive(home.cpath("src"), home.cpath("deep/target")));
    EXPECT_FALSE(home.exists("src"));
    EXPECT_TRUE(QFileInfo(home.filePath("deep/target")).isDir());
}

TEST(CDirMove, aTreeArrivesWholeWithHiddenEntriesAndLinks)
{
    CTestHome home;
    home.writeFile("outside/keep.txt", "outside");
    home.writeFile("src/a.txt", "A");
    home.writeFile("src/.dot", "hidden");
    home.writeFile("src/sub/.config/c", "C");
    ASSERT_EQ(::symlink(home.filePath("outside").toLocal8Bit().constData(),
                        home.filePath("src/sub/to-outside").toLocal8Bit().constData()),
              0);
    const QStringList before = tree(home.filePath("src"));

    ASSERT_TRUE(CDir().moveRecursive(home.cpath("src"), home.cpath("tgt")));
    EXPECT_FALSE(home.exists("src"));
    EXPECT_EQ(tree(home.filePath("tgt")), before);
    EXPECT_EQ(home.readFile("tgt/.dot"), QByteArray("hidden"));
    EXPECT_TRUE(QFileInfo(home.filePath("tgt/sub/to-outside")).isSymLink());
    EXPECT_EQ(home.readFile("outside/keep.txt"), QByteArray("outside"));
}

TEST(CDirMove, entriesThatCannotBeCarriedStopTheMoveBeforeCopying)
{
    CTestHome home;
    home.writeFile("src/a.txt", "A");
    ASSERT_EQ(::mkfifo(home.filePath("src/pipe").toLocal8Bit().constData(), 0600), 0);
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CDir().moveRecursive(home.cpath("src"), home.cpath("tgt")));
    EXPECT_FALSE(home.exists("tgt"));
    EXPECT_EQ(home.readFile("src/a.txt"), QByteArray("A"));
}

TEST(CDirMove, tooLittleSpaceChangesNothing)
{
    CTestHome home;
    home.writeFile("src/a.txt", QByteArray(10, 'a'));
    home.writeFile("src/b.txt", QByteArray(5, 'b'));
    CFSVolumeTestProvider provider;
    provider.overrideSizes = true;
    provider.blocks = 1000;
    provider.available = 0;
    provider.fragmentSize = 4096;
    {
        CLogCapture log(CLog::LL_Warning);
        EXPECT_FALSE(CDir().moveRecursive(home.cpath("src"), home.cpath("tgt")));
        const QList<CCapturedRecord> critical = log.withTag(QStringLiteral("[Critical]"));
        ASSERT_EQ(critical.size(), 1);
        EXPECT_EQ(critical.first().message, QStringLiteral("getVolumeInfoByPath() failed true 4096000 15 0"));
    }
    EXPECT_FALSE(home.exists("tgt"));
    EXPECT_EQ(tree(home.filePath("src")), QStringList({"a.txt", "b.txt"}));

    // A volume of size 0 is no place to move to either.
    provider.blocks = 0;
    provider.available = 1000;
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CDir().moveRecursive(home.cpath("src"), home.cpath("tgt")));
    EXPECT_FALSE(home.exists("tgt"));
}

TEST(CDirMove, anOccupiedTargetIsRefused)
{
    CTestHome home;
    home.writeFile("src/a.txt", "A");
    home.writeFile("tgt/a.txt", "theirs");
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(CDir().moveRecursive(home.cpath("src"), home.cpath("tgt")));
    EXPECT_EQ(home.readFile("tgt/a.txt"), QByteArray("theirs"));
    EXPECT_EQ(home.readFile("src/a.txt"), QByteArray("A"));
    EXPECT_FALSE(CDir().moveRecursive(home.cpath("src"), home.cpath("src/inside")));
    EXPECT_FALSE(home.exists("src/inside"));
}

KL_TEST_HELPER(moveUnderFileSizeLimit)
{
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    return CDir().moveRecursive(CPath(QString::fromLocal8Bit(argv[1])), CPath(QString::fromLocal8Bit(argv[2]))) ? 1
                                                                                                               : 0;
}

TEST(CDirMove, aCopyFailureRemovesTheTargetAndKeepsTheSource)
{
    CTestHome home;
    home.writeFile("src/small.txt", "s");
    home.writeFile("src/zz/big.bin", QByteArray(100000, 'b'));
    const QStringList before = tree(home.filePath("src"));
    QProcess helper;
    startTestHelper(helper, QStringLiteral("moveUnderFileSizeLimit"), {home.filePath("src"), home.filePath("tgt")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_FALSE(home.exists("tgt"));
    EXPECT_EQ(tree(home.filePath("src")), before);
    EXPECT_EQ(home.readFile("src/zz/big.bin").size(), 100000);
}

TEST(CDirMove, shuttingDownStopsTheCopy)
{
    CTestHome home;
    home.writeFile("src/a.txt", "A");
    CTask::s_AppState = 1;
    const bool moved = CDir().moveRecursive(home.cpath("src"), home.cpath("tgt"));
    CTask::s_AppState = 0;
    EXPECT_FALSE(moved);
    EXPECT_FALSE(home.exists("tgt"));
    EXPECT_EQ(home.readFile("src/a.txt"), QByteArray("A"));
}

// ---- Progress -------------------------------------------------------------------------

TEST(CProgressEnabledDirTest, countsWhatMatchesAndAnnouncesEachEntry)
{
    CTestHome home;
    home.writeFile("d/data.db", QByteArray(100, 'x'));
    home.writeFile("d/DATA.DB-journal", QByteArray(10, 'x'));
    home.writeFile("d/notes.txt", QByteArray(1000, 'x'));
    home.writeFile("d/sub/other.db", QByteArray(7, 'x'));

    CProgressEnabledDir dir(home.cpath("d"));
    // A pattern is searched anywhere in the path and ignores case.
    EXPECT_EQ(dir.initProgress({"*.db"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, true), 117);
    // No pattern: everything, folders counted too.
    EXPECT_EQ(dir.initProgress({}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, true), 1117);

    QSignalSpy spy(&dir, &CProgressEnabledDir::progress);
    ASSERT_TRUE(dir.mkempty(home.cpath("d"), false));
    ASSERT_EQ(spy.size(), 5);
    const QList<QVariant> last = spy.last();
    EXPECT_EQ(last.at(0).toInt(), 5);
    EXPECT_EQ(last.at(1).toInt(), 5);
}

TEST(CProgressEnabledDirTest, anUnregisteredPathLeavesTheCountWhereItWas)
{
    CTestHome home;
    home.writeFile("d/a.db", "1");
    home.writeFile("d/b.txt", "2");
    CProgressEnabledDir dir(home.cpath("d"));
    EXPECT_EQ(dir.initProgress({"*.db"}, QDir::Files | QDir::NoDotAndDotDot, false), 1);
    QSignalSpy spy(&dir, &CProgressEnabledDir::progress);
    ASSERT_TRUE(dir.remove(QDir::Files, false, false));
    ASSERT_EQ(spy.size(), 2);
    // Listed folders first, then by name: a.db, then b.txt.
    EXPECT_EQ(spy.at(0), (QList<QVariant>{1, 1, home.filePath("d/a.db")}));
    EXPECT_EQ(spy.at(1), (QList<QVariant>{1, 1, home.filePath("d/b.txt")}));
}

TEST(CProgressEnabledDirTest, addToSetIfMatchSearchesInOrder)
{
    QSet<QString> set;
    const QList<QRegExp> patterns{QRegExp("*.db", Qt::CaseInsensitive, QRegExp::Wildcard)};
    EXPECT_TRUE(addToSetIfMatch(set, patterns, "/x/Y.DB-journal"));
    EXPECT_FALSE(addToSetIfMatch(set, patterns, "/x/y.txt"));
    EXPECT_EQ(set, QSet<QString>({"/x/Y.DB-journal"}));
}

} // namespace
