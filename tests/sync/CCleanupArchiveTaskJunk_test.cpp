// What the clean-up counts in the version-cache folder and what it removes
// from it as junk.
#include "CArchiveWorld.h"
#include "CCleanupArchiveTaskTesting.h"

#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kUnknownSpace = QStringLiteral("DEAD") + QString(28, QLatin1Char('0'));
const QString kDatabaseSpace = QStringLiteral("BEEF") + QString(28, QLatin1Char('1'));

class CleanupJunkTest : public ::testing::Test
{
protected:
    CArchiveWorld world;
    std::unique_ptr<CTestCleanupTask> task = CTestCleanupTask::make();

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    static QString cache(const QString& relative)
    {
        return CArchiveWorld::dataFolder() + QStringLiteral("/versionCache/") + relative;
    }
    static void write(const QString& path, int size)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, 'j'));
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    static QString space3() { return QString::fromLatin1(CArchiveWorld::kSpaceGlobalID); }
};

TEST_F(CleanupJunkTest, measuresFilesButNotJournalsOrLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    write(outside.filePath(QStringLiteral("big")), 5000);

    write(cache(space3() + QStringLiteral("/AB/") + QString(32, QLatin1Char('A'))), 100);
    write(cache(space3() + QStringLiteral("/package-log")), 1000);
    write(cache(space3() + QStringLiteral("/AB/package-log")), 7);
    write(cache(QStringLiteral(".hidden")), 3);
    ASSERT_EQ(::symlink(qPrintable(outside.path()), qPrintable(cache(QStringLiteral("link")))), 0);
    ASSERT_EQ(::symlink(qPrintable(outside.filePath(QStringLiteral("big"))),
                        qPrintable(cache(space3() + QStringLiteral("/AB/file-link")))),
              0);

    const CPath folder = world.archive()->getVersionCacheFolder();
    EXPECT_EQ(task->inRun([&] { return task->accumulateSizeInFs(folder) == 110; }), true)
        << "a package, a journal-named file below the Space folder and a hidden file";
    // Outside a run the walk stops at once.
    EXPECT_EQ(task->accumulateSizeInFs(folder), -1);
}

TEST_F(CleanupJunkTest, removesWhatBelongsToNoSpaceOnlyWhenTheFolderHoldsMoreThanThePackages)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    write(outside.filePath(QStringLiteral("keep")), 4);

    const QString stray = cache(QStringLiteral("stray.txt"));
    const QString moved = cache(QStringLiteral("toDelete/junk_1/inner"));
    const QString held = cache(space3() + QStringLiteral("/ZZ/whatever"));
    const QString known = cache(kDatabaseSpace + QStringLiteral("/AB/") + QString(32, QLatin1Char('B')));
    const QString lost = cache(kUnknownSpace + QStringLiteral("/CD/") + QString(32, QLatin1Char('C')));
    const QString lostTop = cache(kUnknownSpace + QStringLiteral("/package-log"));
    for (const QString& path : {stray, moved, held, known, lost, lostTop})
        write(path, 10);
    ASSERT_EQ(::symlink(qPrintable(outside.path()), qPrintable(cache(QStringLiteral("elsewhere")))), 0);
    // A Space the database knows but the manager does not hold.
    ASSERT_TRUE(world.spaces().addSpace(9, {{QStringLiteral("GlobalID"), kDatabaseSpace.toLatin1()}}));
    ASSERT_TRUE(world.spaces().addSpace(10, {{QStringLiteral("GlobalID"), kUnknownSpace.toLatin1()},
                                             {QStringLiteral("Phase"), unsigned(CSpace::P_DELETED)}}));

    // The folder takes no more than the packages: nothing is looked at.
    world.archive()->setActualCacheSize(world.archive()->getCurrentArchiveSize(false));
    EXPECT_TRUE(task->inRun([&] { return task->cleanupJunk(); }));
    EXPECT_TRUE(exists(stray));

    world.archive()->setActualCacheSize(1000);
    EXPECT_TRUE(task->inRun([&] { return task->cleanupJunk(); }));
    EXPECT_FALSE(exists(stray));
    EXPECT_FALSE(exists(cache(QStringLiteral("toDelete"))));
    EXPECT_TRUE(exists(held)) << "a held Space's folder is left alone";
    EXPECT_TRUE(exists(known)) << "so is the folder of a Space the database still has";
    EXPECT_TRUE(exists(outside.filePath(QStringLiteral("keep")))) << "links are not followed";
    EXPECT_FALSE(exists(lost));
    EXPECT_FALSE(exists(lostTop));
    EXPECT_FALSE(exists(cache(kUnknownSpace + QStringLiteral("/CD"))));
    EXPECT_TRUE(exists(cache(kUnknownSpace))) << "one level of emptied folders per pass";
    EXPECT_EQ(world.archive()->getActualCacheSize(), 1000 - 3 * 10);

    EXPECT_TRUE(task->inRun([&] { return task->cleanupJunk(); }));
    EXPECT_FALSE(exists(cache(kUnknownSpace)));
    EXPECT_TRUE(exists(held));
}

TEST_F(CleanupJunkTest, insideASpaceOnlyUnknownNamesAreJunk)
{
    const QByteArray kept = resourceID('K');
    QByteArray id;
    QByteArray hash;
    ASSERT_TRUE(world.cache()->copyIn(nullptr, world.archive(), world.source(QStringLiteral("k"), "kept"),
                                      entryName(1), id, hash, false));
    ASSERT_TRUE(world.cache()->endPackage(id, false));
    ASSERT_TRUE(world.archive()->packageExists(CArchiveWorld::kSpaceID, id));

    struct Case
    {
        QString name;
        bool junk;
    };
    const Case cases[] = {
        {QStringLiteral("package-log"), false},
        {QStringLiteral("x.~kl.~crypt"), false},
        {QStringLiteral("x.~kl.~bckup"), false},
        {QString::fromLatin1(id), false},
        {QString::fromLatin1(kept), true},
        {QStringLiteral("notes.txt"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(task->isJunk(CArchiveWorld::kSpaceID, c.name), c.junk) << qPrintable(c.name);

    const QString folder = cache(space3());
    write(folder + QStringLiteral("/XY/notes.txt"), 5);
    write(folder + QStringLiteral("/tmp.~kl.~crypt"), 5);
    EXPECT_TRUE(task->inRun([&] { return task->removeJunkInDir(CArchiveWorld::kSpaceID, folder); }));
    EXPECT_FALSE(exists(folder + QStringLiteral("/XY/notes.txt")));
    EXPECT_TRUE(exists(folder + QStringLiteral("/tmp.~kl.~crypt")));
    EXPECT_TRUE(exists(world.packagePath(id).absolutePathAndName()));
    EXPECT_TRUE(exists(world.journalPath()));

    struct Name
    {
        QString name;
        bool globalID;
    };
    const Name names[] = {{QString(32, QLatin1Char('A')), true},
                          {QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUV"), true},
                          {QString(32, QLatin1Char('a')), false},
                          {QString(31, QLatin1Char('A')), false},
                          {QString(33, QLatin1Char('A')), false},
                          {QString(31, QLatin1Char('A')) + QLatin1Char('-'), false}};
    for (const Name& n : names)
        EXPECT_EQ(CCleanupArchiveTask::isGlobalIDName(n.name), n.globalID) << qPrintable(n.name);
}

} // namespace
