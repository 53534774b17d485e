// The file-system watcher on real inotify in a real Space folder. Most cases
// drive the engine on the test's thread: the kernel queues a record before
// the system call that caused it returns, so reading the records right after
// the change (onReadyRead) sees all of them without waiting. The thread
// cases start the real "WATCH" thread and wait for the Space's notification
// buffer with a deadline.
#include "CWatcherTestSupport.h"
#include "CFSDBOperationsWorld.h"

#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "fs/CFSNotificationBuffer.h"
#include "support/CLogCapture.h"
#include "support/CWithoutFileBypass.h"
#include "sync/CFileSystemWatcher.h"
#include "sync/CFileSystemWatcher_linux.h"
#include "sync/CLocalDiskOps.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Refuses the watch of every folder whose path contains s_RefusedPart, with
// s_RefusedErrno, as the kernel does.
QByteArray s_RefusedPart;
int s_RefusedErrno = EACCES;
int refusingAddWatch(int fd, const char* path, unsigned int mask)
{
    if (!s_RefusedPart.isEmpty() && QByteArray(path).contains(s_RefusedPart)) {
        errno = s_RefusedErrno;
        return -1;
    }
    return inotify_add_watch(fd, path, mask);
}

class CRefusal
{
public:
    CRefusal(const QByteArray& part, int error)
    {
        s_RefusedPart = part;
        s_RefusedErrno = error;
        m_Previous = CLinuxWatcherImpl::setAddWatchCall(&refusingAddWatch);
    }
    ~CRefusal() { end(); }
    void end()
    {
        if (!m_Ended)
            CLinuxWatcherImpl::setAddWatchCall(m_Previous);
        m_Ended = true;
        s_RefusedPart.clear();
    }

private:
    CLinuxWatcherImpl::AddWatchCall m_Previous = nullptr;
    bool m_Ended = false;
};


class FileSystemWatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        ASSERT_TRUE(space()->isWatcherRunnable());
        ASSERT_TRUE(space()->isScannerRunnable());
        space()->getFSNotifications();
    }

    CSpace* space() { return m_World.space(); }
    QString local(const QString& relative) const { return m_World.root() + QLatin1Char('/') + relative; }
    CWatchDescriptor descriptor() const { return CWatchDescriptor(CFSDBWorld::kSpaceID, CPath(m_World.root()), true); }

    // An engine on the test's thread, watching the Space.
    void startEngine()
    {
        m_Engine.reset(new CLinuxFileSystemWatcherEngine());
        ASSERT_TRUE(m_Engine->initialize());
        ASSERT_TRUE(m_Engine->getImpl()->isOpen());
        m_Engine->addAndRemoveWatchers();
        ASSERT_FALSE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
    }
    // Hands what the kernel queued so far to the engine; returns the
    // folders the Space was told about (and takes them).
    QStringList read()
    {
        m_Engine->getImpl()->onReadyRead();
        return texts(space()->getFSNotifications());
    }
    QStringList watched() const
    {
        QStringList list;
        for (const CPath& path : m_Engine->getImpl()->getWatchedFolders(CPath(m_World.root())))
            list << path.components(true).join(QLatin1Char('/'));
        list.sort();
        return list;
    }

    CFSDBWorld m_World;
    std::unique_ptr<CLinuxFileSystemWatcherEngine> m_Engine;
};

TEST(WatchDescriptor, namesSpaceRootAndDepth)
{
    const CWatchDescriptor recursive(7, CPath("/home/alice/Spaces/Plans"), true);
    EXPECT_EQ(recursive.toString(), QStringLiteral("[7] \"/home/alice/Spaces/Plans\" (recursive)"));
    const CWatchDescriptor flat(7, CPath("/home/alice/Spaces/Plans"), false);
    EXPECT_EQ(flat.toString(), QStringLiteral("[7] \"/home/alice/Spaces/Plans\" (non recursive)"));
    EXPECT_TRUE(recursive.isValid());
    EXPECT_FALSE(CWatchDescriptor().isValid());
    EXPECT_EQ(CWatchDescriptor(), CWatchDescriptor(0, CPath(), false));
    EXPECT_NE(recursive, flat);
}

TEST_F(FileSystemWatcher, aNewTreeIsWatchedWholeAndReportedInItsParent)
{
    startEngine();
    EXPECT_EQ(watched(), QStringList{QString()});
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("n/o/p"))));
    EXPECT_EQ(read(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("n"), QStringLiteral("n/o"), QStringLiteral("n/o/p")}));

    // The deepest new folder reports on its own.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("n/o/p/f.txt")));
    EXPECT_EQ(read(), QStringList{QStringLiteral("/n/o/p")});
}

TEST_F(FileSystemWatcher, aFolderThatGoesTakesOnlyItsOwnWatches)
{
    for (const char* folder : {"docs/sub", "docs2", "Docs/inner"})
        ASSERT_TRUE(QDir().mkpath(local(QString::fromLatin1(folder))));
    startEngine();
    ASSERT_EQ(watched(), (QStringList{QString(), QStringLiteral("Docs"), QStringLiteral("Docs/inner"),
                                      QStringLiteral("docs"), QStringLiteral("docs/sub"), QStringLiteral("docs2")}));

    // Moved out of the Space: the watches of docs and below go; "docs2" and
    // "Docs" keep theirs.
    ASSERT_EQ(::rename(QFile::encodeName(local(QStringLiteral("docs"))).constData(),
                       QFile::encodeName(m_World.outside() + QStringLiteral("/docs")).constData()),
              0);
    EXPECT_EQ(read(), QStringList{QStringLiteral("/")});
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("Docs"), QStringLiteral("Docs/inner"),
                                      QStringLiteral("docs2")}));

    // Their changes are still seen.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("Docs/inner/a.txt")));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("docs2/b.txt")));
    EXPECT_EQ(read(), (QStringList{QStringLiteral("/Docs/inner"), QStringLiteral("/docs2")}));

    // Deleted with its content: the same.
    ASSERT_TRUE(QDir(local(QStringLiteral("Docs"))).removeRecursively());
    EXPECT_EQ(read(), (QStringList{QStringLiteral("/"), QStringLiteral("/Docs"), QStringLiteral("/Docs/inner")}));
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("docs2")}));
}

TEST_F(FileSystemWatcher, aFileMovedBetweenFoldersReportsBoth)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a/f.txt")));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("b"))));
    startEngine();
    ASSERT_EQ(::rename(QFile::encodeName(local(QStringLiteral("a/f.txt"))).constData(),
                       QFile::encodeName(local(QStringLiteral("b/f.txt"))).constData()),
              0);
    EXPECT_EQ(read(), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
}

// The scanner may look at just the files a folder was reported for, so a
// report names them only while nothing else of the folder changed.
TEST_F(FileSystemWatcher, aFolderIsReportedForItsFilesOnlyWhileThoseStayWhereTheyAre)
{
    const auto path = [this](const QString& relative) { return QFile::encodeName(local(relative)); };
    struct Case {
        const char* what;
        std::function<bool()> change;
        QStringList expected;
    };
    const Case cases[] = {
        {"written in place", [&] { return m_World.writeFile(QStringLiteral("d/a.txt"), "again"); }, {"/d: a.txt"}},
        {"its mode changed", [&] { return ::chmod(path(QStringLiteral("d/a.txt")).constData(), 0600) == 0; },
         {"/d: a.txt"}},
        {"two files and a new one",
         [&] {
             return m_World.writeFile(QStringLiteral("d/a.txt"), "1") &&
                    m_World.writeFile(QStringLiteral("d/b.txt"), "2") && m_World.writeFile(QStringLiteral("d/n.txt"));
         },
         {"/d: a.txt b.txt n.txt"}},
        {"placed from a temporary of the program's own, as the program places files",
         [&] {
             CPath temporary;
             return CLocalDiskOps::createUniqueTemporary(CPath(local(QStringLiteral("d"))), temporary) &&
                    CLocalDiskOps::renameNoReplace(temporary, CPath(local(QStringLiteral("d/p.txt")))) ==
                        CLocalDiskOps::RR_Done;
         },
         {"/d: p.txt"}},
        {"a temporary of the program's own made and removed",
         [&] {
             CPath temporary;
             return CLocalDiskOps::createUniqueTemporary(CPath(local(QStringLiteral("d"))), temporary) &&
                    ::unlink(QFile::encodeName(temporary.absolutePathAndName(false, false)).constData()) == 0;
         },
         {}},
        {"moved in from outside the Space",
         [&] {
             return m_World.writeFile(QStringLiteral("../outside/o.txt")) &&
                    ::rename(QFile::encodeName(m_World.outside() + QStringLiteral("/o.txt")).constData(),
                             path(QStringLiteral("d/o.txt")).constData()) == 0;
         },
         {"/d: o.txt"}},
        {"renamed in its folder",
         [&] {
             return ::rename(path(QStringLiteral("d/b.txt")).constData(), path(QStringLiteral("d/c.txt")).constData()) ==
                    0;
         },
         {"/d"}},
        {"written, then another one deleted",
         [&] {
             return m_World.writeFile(QStringLiteral("d/a.txt"), "3") &&
                    ::unlink(path(QStringLiteral("d/c.txt")).constData()) == 0;
         },
         {"/d"}},
        {"a folder made beside", [&] { return QDir().mkpath(local(QStringLiteral("d/sub"))); }, {"/d"}},
        {"moved to another folder",
         [&] {
             return ::rename(path(QStringLiteral("d/n.txt")).constData(), path(QStringLiteral("d/sub/n.txt")).constData()) ==
                    0;
         },
         {"/d", "/d/sub: n.txt"}},
    };
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/a.txt")));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("d/b.txt")));
    ASSERT_TRUE(QDir().mkpath(m_World.outside()));
    startEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change());
        m_Engine->getImpl()->onReadyRead();
        CFSNotificationBuffer reported;
        space()->takeFSNotifications(reported);
        QStringList seen;
        for (const CPath& folder : reported.sorted()) {
            QString text = folder.absolutePathAndName(false, false);
            QSet<QString> names;
            if (reported.filesOnlyOf(folder, names)) {
                QStringList sorted = names.values();
                sorted.sort();
                text += QStringLiteral(": ") + sorted.join(QLatin1Char(' '));
            }
            seen << text;
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(FileSystemWatcher, filteredNamesAndFolderLinksAreLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral(".Trash/deep"))));
    ASSERT_TRUE(QDir().mkpath(m_World.outside() + QStringLiteral("/target")));
    startEngine();
    EXPECT_EQ(watched(), QStringList{QString()});

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("x.lock")));
    EXPECT_EQ(read(), QStringList());

    // A link to a folder is an entry of the root, but nothing is watched
    // through it.
    ASSERT_TRUE(QFile::link(m_World.outside() + QStringLiteral("/target"), local(QStringLiteral("link"))));
    EXPECT_EQ(read(), QStringList{QStringLiteral("/")});
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("../outside/target/t.txt")));
    EXPECT_EQ(read(), QStringList());
    EXPECT_EQ(watched(), QStringList{QString()});

    // The Space file cache is not the user's: no watch, no report.
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral(".tmp$/current"))));
    EXPECT_EQ(read(), QStringList());
    EXPECT_EQ(watched(), QStringList{QString()});
}

TEST_F(FileSystemWatcher, anOverflowMakesEveryWatchedSpaceScanWhole)
{
    const QString secondRoot = m_World.outside() + QStringLiteral("/second");
    ASSERT_TRUE(QDir().mkpath(secondRoot));
    ASSERT_TRUE(m_World.spaces().addSpace(4, {{QStringLiteral("SpaceRoot"), secondRoot},
                                              {QStringLiteral("LocalUser"), 30},
                                              {QStringLiteral("LocalDevice"), 40}}));
    ASSERT_TRUE(m_World.spaces().addMember(4, 30, QStringLiteral("alice"), 0x7FF, 40,
                                           QString::fromLatin1(CFSDBWorld::kLocalDevice)));
    m_World.spaces().reload();
    const QSharedPointer<CSpace> second = m_World.spaces().space(4);
    ASSERT_TRUE(second);
    space()->setEnabled(true);
    second->setEnabled(true);
    ASSERT_TRUE(second->isWatcherRunnable());
    startEngine();
    ASSERT_EQ(m_Engine->getDescriptors().size(), 2);

    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    const int limit = limitFile.readAll().trimmed().toInt();
    ASSERT_GT(limit, 0);
    const QByteArray folder = QFile::encodeName(local(QString()));
    for (int i = 0; i <= limit + 16; ++i) {
        const QByteArray name = folder + "/f" + QByteArray::number(i);
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    CLogCapture log;
    m_Engine->getImpl()->onReadyRead();
    EXPECT_EQ(log.count(QStringLiteral("overflow")), 1);
    for (const QSharedPointer<CSpace>& each : {m_World.spaces().space(CFSDBWorld::kSpaceID), second}) {
        SCOPED_TRACE(each->getSpaceID());
        EXPECT_EQ(each->getCurrentScanJob().getType(), CScanJob::ST_Error);
    }
}

TEST_F(FileSystemWatcher, aFailedWatchStaysFailedUntilTheWholeTreeIsWatched)
{
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("a/locked/below"))));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("z"))));
    m_Engine.reset(new CLinuxFileSystemWatcherEngine());
    ASSERT_TRUE(m_Engine->initialize());
    {
        CRefusal refusal("/locked", ENOMEM);
        CLogCapture log;
        m_Engine->addAndRemoveWatchers();
        EXPECT_TRUE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
        EXPECT_EQ(space()->getCurrentScanJob().getType(), CScanJob::ST_Error);
        EXPECT_EQ(log.count(QStringLiteral("inotify_add_watch(")), 1);
        // What was watched before the refusal is given up.
        EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), 0);
        EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());

        // The next check tries the whole tree again and still reports it.
        m_Engine->addAndRemoveWatchers();
        EXPECT_TRUE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
        EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), 0);
    }
    m_Engine->addAndRemoveWatchers();
    EXPECT_FALSE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("a/locked"),
                                      QStringLiteral("a/locked/below"), QStringLiteral("z")}));
}

// A folder the program may not read holds nothing it could take in: it is
// left unwatched and the rest of the Space is watched as before, with no
// error for the Space and no assertion. Once it may be read (its parent's
// watch sees the change of its permissions) it is watched with what lies
// below it.
TEST_F(FileSystemWatcher, aFolderThatMayNotBeReadIsLeftOutUntilItMay)
{
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("a/locked/below"))));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("z"))));
    ASSERT_EQ(::chmod(QFile::encodeName(local(QStringLiteral("a/locked"))).constData(), 0), 0);
    CWithoutFileBypass refusal;
    if (!refusal.refusesUnreadable(m_World.root()))
        GTEST_SKIP() << "file permissions cannot be made to count for this process";
    CLogCapture log;
    startEngine();
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("z")}));
    EXPECT_EQ(log.count(QStringLiteral("not watching a folder that may not be read")), 1);
    EXPECT_EQ(log.assertions(), 0);
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("z/f.txt")));
    EXPECT_EQ(read(), QStringList{QStringLiteral("/z")});

    ASSERT_EQ(::chmod(QFile::encodeName(local(QStringLiteral("a/locked"))).constData(), 0755), 0);
    EXPECT_EQ(read(), QStringList{QStringLiteral("/a")});
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("a"), QStringLiteral("a/locked"),
                                      QStringLiteral("a/locked/below"), QStringLiteral("z")}));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a/locked/below/g.txt")));
    EXPECT_EQ(read(), QStringList{QStringLiteral("/a/locked/below")});
    EXPECT_FALSE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
}

TEST_F(FileSystemWatcher, aTouchedTreeKeepsOneWatchPerFolderAndAFolderMadeAgainIsWatchedAgain)
{
    for (const char* folder : {"t/a/x", "t/ab", "t/b"})
        ASSERT_TRUE(QDir().mkpath(local(QString::fromLatin1(folder))));
    startEngine();
    const QStringList all{QString(), QStringLiteral("t"), QStringLiteral("t/a"), QStringLiteral("t/a/x"),
                          QStringLiteral("t/ab"), QStringLiteral("t/b")};
    ASSERT_EQ(watched(), all);
    const int watches = m_Engine->getImpl()->getWatchCount();

    // As chmod -R does: every folder's attributes change; nothing is
    // watched twice and nothing is lost.
    for (const QString& folder : all)
        ASSERT_EQ(::chmod(QFile::encodeName(local(folder)).constData(), 0750), 0);
    read();
    EXPECT_EQ(watched(), all);
    EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), watches);

    // "t/a" goes with what lies below it, "t/ab" beside it stays; made
    // again under the same name, it is watched again and reports.
    ASSERT_TRUE(QDir(local(QStringLiteral("t/a"))).removeRecursively());
    read();
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("t"), QStringLiteral("t/ab"), QStringLiteral("t/b")}));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("t/a/y"))));
    read();
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("t"), QStringLiteral("t/a"), QStringLiteral("t/a/y"),
                                      QStringLiteral("t/ab"), QStringLiteral("t/b")}));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("t/a/y/f.txt")));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("t/ab/g.txt")));
    EXPECT_EQ(read(), (QStringList{QStringLiteral("/t/a/y"), QStringLiteral("/t/ab")}));
}

TEST_F(FileSystemWatcher, aNewFolderThatCannotBeWatchedGivesTheRootUp)
{
    startEngine();
    {
        CRefusal refusal("/later", ENOSPC);
        CLogCapture log;
        ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("later"))));
        EXPECT_EQ(read(), QStringList{QStringLiteral("/")});
        EXPECT_EQ(log.count(QStringLiteral("The user limit on the total number of inotify watches may be reached.")),
                  1);
        EXPECT_TRUE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
        EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), 0);
        EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());
    }
    m_Engine->addAndRemoveWatchers();
    EXPECT_FALSE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
    EXPECT_EQ(watched(), (QStringList{QString(), QStringLiteral("later")}));
}

TEST_F(FileSystemWatcher, aSpaceNoLongerWatchableLosesItsWatch)
{
    startEngine();
    ASSERT_TRUE(space()->setScanMode(CSpace::SM_Periodic));
    space()->setSpaceError(CSpace::E_FS_MONITOR, false);
    m_Engine->addAndRemoveWatchers();
    EXPECT_TRUE(m_Engine->getDescriptors().isEmpty());
    EXPECT_EQ(m_Engine->getImpl()->getWatchCount(), 0);
    EXPECT_FALSE(space()->hasSpaceError(CSpace::E_FS_MONITOR));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt")));
    EXPECT_EQ(read(), QStringList());
}

TEST_F(FileSystemWatcher, theEngineRejectsADescriptorWithoutRoot)
{
    startEngine();
    CLogCapture log;
    EXPECT_FALSE(m_Engine->addWatcher(CWatchDescriptor()));
    EXPECT_FALSE(m_Engine->removeWatcher(CWatchDescriptor()));
    EXPECT_FALSE(m_Engine->setNotifications(CWatchDescriptor(), {CPath("/")}));
    EXPECT_FALSE(m_Engine->triggerRescan(CWatchDescriptor()));
    EXPECT_EQ(log.assertions(QStringLiteral("wd.isValid()")), 4);
}

// ---- The real thread -----------------------------------------------------------------

TEST_F(FileSystemWatcher, theThreadIdlesUntilASpaceMayBeWatchedAndWakesAtOnce)
{
    ASSERT_TRUE(space()->setScanMode(CSpace::SM_Periodic));
    CFileSystemWatcher watcher;
    ASSERT_TRUE(watcher.startUp());
    EXPECT_TRUE(watcher.isRunning());
    EXPECT_FALSE(watcher.isFinished());

    // Watchable again; the bit tells when the watch is in place.
    ASSERT_TRUE(space()->setScanMode(CSpace::SM_Automatic));
    space()->setSpaceError(CSpace::E_FS_MONITOR, false);
    EXPECT_TRUE(watcher.spaceRunnabilityChanged(CFSDBWorld::kSpaceID));
    // Well below the idle wait of 50 seconds.
    ASSERT_TRUE(waitFor([this] { return !space()->hasSpaceError(CSpace::E_FS_MONITOR); }));

    // A tree moved in whole: once its report is there, the engine has
    // watched every folder of it (the watches come before the report).
    space()->getFSNotifications();
    ASSERT_TRUE(QDir().mkpath(m_World.outside() + QStringLiteral("/n/o/p")));
    ASSERT_EQ(::rename(QFile::encodeName(m_World.outside() + QStringLiteral("/n")).constData(),
                       QFile::encodeName(local(QStringLiteral("n"))).constData()),
              0);
    ASSERT_TRUE(waitFor([this] { return space()->hasFSNotifications(); }));
    EXPECT_EQ(texts(space()->getFSNotifications()), QStringList{QStringLiteral("/")});
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("n/o/p/f.txt")));
    ASSERT_TRUE(waitFor([this] { return space()->hasFSNotifications(); }));
    EXPECT_EQ(texts(space()->getFSNotifications()), QStringList{QStringLiteral("/n/o/p")});

    EXPECT_TRUE(watcher.shutdown(true));
    EXPECT_TRUE(watcher.isFinished());
    EXPECT_FALSE(watcher.isRunning());
}

TEST_F(FileSystemWatcher, shutdownWithoutWaitingReturnsAtOnce)
{
    CFileSystemWatcher watcher;
    ASSERT_TRUE(watcher.startUp());
    EXPECT_TRUE(watcher.shutdown(false));
    EXPECT_FALSE(watcher.isRunning());
    ASSERT_TRUE(waitFor([&watcher] { return watcher.isFinished(); }));

    // A watcher whose thread never ran can go at once.
    CFileSystemWatcher idle;
    EXPECT_FALSE(idle.isRunning());
    EXPECT_TRUE(idle.isFinished());
    EXPECT_TRUE(idle.shutdown(true));
}

TEST_F(FileSystemWatcher, wakeUpsFromManyThreadsWhileTheEngineWorks)
{
    CFileSystemWatcher watcher;
    ASSERT_TRUE(watcher.startUp());
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&watcher] {
            for (int i = 0; i < 200; ++i)
                watcher.spaceRunnabilityChanged(CFSDBWorld::kSpaceID);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(watcher.shutdown(true));
    EXPECT_TRUE(watcher.isFinished());
}

} // namespace
