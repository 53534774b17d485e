// The Space file cache in a real Space folder: files moved and copied in and
// out under their version's global ID, invalidation and clean-up of the
// ".tmp$" folder, the end-of-log rule over the five queue tables, the
// manager without a cache, and the clean-up task's schedule.
#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "kernel/CSettings.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "sync/CCleanupSpaceFileCacheTask.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSpaceFileCache.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

#include <unistd.h>

namespace {

const QByteArray kVersion = QByteArrayLiteral("ab12cd34ef56ab12cd34ef56ab12cd34");

class CRecordingCleanupTask : public CCleanupSpaceFileCacheTask
{
public:
    using CCleanupSpaceFileCacheTask::CCleanupSpaceFileCacheTask;
    void schedule(quint64 ms) override { schedules.append(ms); }
    // One run as a worker makes it.
    void run()
    {
        schedules.clear();
        runTaskOnce(this);
    }
    QList<quint64> schedules;
};

class SpaceFileCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::setTasksMayStart(true);
        m_Cache = m_World.space()->getSpaceFileCache();
        ASSERT_TRUE(m_Cache);
        m_Manager = CSpaceFileCacheManager::instance();
        ASSERT_TRUE(m_Manager);
        m_Manager->removeFromCleanupList(CFSDBWorld::kSpaceID);
    }
    void TearDown() override { m_Manager->removeFromCleanupList(CFSDBWorld::kSpaceID); }

    QString tmp() const { return m_World.root() + QStringLiteral("/.tmp$"); }
    QString cachedFile(const QByteArray& id = kVersion) const
    {
        const QString upper = QString::fromLatin1(id.toUpper());
        return tmp() + QStringLiteral("/current/") + upper.left(2) + QLatin1Char('/') + upper;
    }
    QString local(const QString& relative) const { return m_World.root() + QLatin1Char('/') + relative; }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    CFSDBWorld m_World;
    CSpaceFileCache* m_Cache = nullptr;
    CSpaceFileCacheManager* m_Manager = nullptr;
};

TEST_F(SpaceFileCache, keepsAFileUnderItsVersionInUpperCase)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a.txt"), "content"));
    EXPECT_EQ(m_Cache->getCacheFile(kVersion, false).absolutePathAndName(), cachedFile());
    EXPECT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("a.txt"))), kVersion, false));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("a.txt"))));
    EXPECT_EQ(read(cachedFile()), QByteArray("content"));
    EXPECT_TRUE(m_Cache->exists(kVersion));
    EXPECT_TRUE(m_Manager->exists(CFSDBWorld::kSpaceID, kVersion));

    // Out again: a rename back into the Space folder.
    EXPECT_TRUE(m_Manager->moveOut(CFSDBWorld::kSpaceID, kVersion, CPath(local(QStringLiteral("b.txt"))), false));
    EXPECT_EQ(read(local(QStringLiteral("b.txt"))), QByteArray("content"));
    EXPECT_FALSE(m_Cache->exists(kVersion));
    EXPECT_FALSE(m_Cache->moveOut(kVersion, CPath(local(QStringLiteral("c.txt"))), false));
}

TEST_F(SpaceFileCache, aVersionCachedTwiceIsReplacedOnlyWhenAsked)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("old.txt"), "old"));
    ASSERT_TRUE(m_Cache->copyIn(CPath(local(QStringLiteral("old.txt"))), kVersion, false));
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("old.txt"))));

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("new.txt"), "new"));
    EXPECT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("new.txt"))), kVersion, false));
    EXPECT_EQ(read(cachedFile()), QByteArray("old"));
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("new.txt"))));

    EXPECT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("new.txt"))), kVersion, true));
    EXPECT_EQ(read(cachedFile()), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(local(QStringLiteral("new.txt"))));

    // A missing source is refused and changes nothing.
    EXPECT_FALSE(m_Cache->moveIn(CPath(local(QStringLiteral("gone.txt"))), kVersion, true));
    EXPECT_EQ(read(cachedFile()), QByteArray("new"));
}

TEST_F(SpaceFileCache, takingOutOntoSomethingPresentComparesInsteadOfMoving)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("v.txt"), "same"));
    ASSERT_TRUE(m_Cache->copyIn(CPath(local(QStringLiteral("v.txt"))), kVersion, false));

    EXPECT_TRUE(m_Cache->moveOut(kVersion, CPath(local(QStringLiteral("v.txt"))), false));
    EXPECT_TRUE(m_Cache->exists(kVersion));

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("other.txt"), "else"));
    EXPECT_FALSE(m_Cache->moveOut(kVersion, CPath(local(QStringLiteral("other.txt"))), false));
    EXPECT_EQ(read(local(QStringLiteral("other.txt"))), QByteArray("else"));

    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("folder"))));
    {
        CLogCapture log;
        EXPECT_FALSE(m_Cache->moveOut(kVersion, CPath(local(QStringLiteral("folder"))), false));
        EXPECT_EQ(log.assertions(QStringLiteral("!targetInfo.isDir()")), 1);
    }
    EXPECT_TRUE(m_Cache->exists(kVersion));

    // With overwrite the file there is replaced.
    EXPECT_TRUE(m_Cache->copyOut(kVersion, CPath(local(QStringLiteral("other.txt"))), true));
    EXPECT_EQ(read(local(QStringLiteral("other.txt"))), QByteArray("same"));
    EXPECT_TRUE(m_Cache->remove(kVersion));
    EXPECT_FALSE(m_Cache->exists(kVersion));
    EXPECT_TRUE(m_Cache->remove(kVersion));
}

TEST_F(SpaceFileCache, globalIDsThatWouldLeaveTheCacheAreRefused)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a.txt"), "content"));
    const QList<QByteArray> bad = {QByteArray(), QByteArrayLiteral(".."), QByteArrayLiteral("../../../x"),
                                   QByteArrayLiteral("..abc"), QByteArrayLiteral("ab/../../x"),
                                   QByteArrayLiteral("ab\\x")};
    CLogCapture log;
    for (const QByteArray& id : bad) {
        SCOPED_TRACE(id.constData());
        EXPECT_FALSE(m_Cache->copyIn(CPath(local(QStringLiteral("a.txt"))), id, true));
        EXPECT_TRUE(m_Cache->getCacheFile(id, false).isEmpty());
    }
    EXPECT_EQ(QDir(m_World.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(QDir(m_World.outside()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(SpaceFileCache, invalidatingTwiceSetsTwoFoldersAsideAndCleanupRemovesOnlyThem)
{
    for (const QByteArray& id : {QByteArrayLiteral("v1aaaa"), QByteArrayLiteral("v2bbbb")}) {
        ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt"), id));
        ASSERT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("f.txt"))), id, false));
        ASSERT_TRUE(m_Manager->invalidate(CFSDBWorld::kSpaceID));
    }
    EXPECT_EQ(QDir(tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("invalid"), QStringLiteral("invalid_1")}));
    EXPECT_EQ(m_Manager->getCleanupList(), QList<unsigned>{CFSDBWorld::kSpaceID});
    // Nothing to move aside: still fine.
    EXPECT_TRUE(m_Cache->invalidate());

    // A valid cache beside them survives the clean-up, and so does ".tmp$".
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("g.txt"), "kept"));
    ASSERT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("g.txt"))), kVersion, false));
    ASSERT_TRUE(QDir().mkpath(tmp() + QStringLiteral("/invalid_stray")));
    QFile other(tmp() + QStringLiteral("/unrelated"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    EXPECT_TRUE(m_Cache->cleanup());
    EXPECT_EQ(QDir(tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("current"), QStringLiteral("unrelated")}));
    EXPECT_EQ(read(cachedFile()), QByteArray("kept"));

    // Once nothing valid is left, ".tmp$" goes with the last invalid folder.
    ASSERT_TRUE(QFile::remove(tmp() + QStringLiteral("/unrelated")));
    ASSERT_TRUE(m_Cache->invalidate());
    EXPECT_TRUE(m_Cache->cleanup());
    EXPECT_FALSE(QFileInfo::exists(tmp()));
    EXPECT_TRUE(m_Cache->cleanup());
}

TEST_F(SpaceFileCache, theEndOfTheLogInvalidatesOnlyWhenNothingIsLeftToSynchronise)
{
    struct Case {
        const char* table;
        const char* insert;
    };
    const Case rows[] = {
        {"tbl_eventin", "INSERT INTO tbl_eventin (SpaceID, Type, Event) VALUES (3, 1, x'00')"},
        {"tbl_eventout", "INSERT INTO tbl_eventout (SpaceID, Type, Event) VALUES (3, 1, x'00')"},
        {"tbl_eventdelayed",
         "INSERT INTO tbl_eventdelayed (SpaceID, OriginalEventID, DelayGroupID, Event) VALUES (3, 1, 1, x'00')"},
        {"tbl_eventfs", "INSERT INTO tbl_eventfs (SpaceID, EventMD5, Event) VALUES (3, x'01', x'00')"},
        {"tbl_transferout",
         "INSERT INTO tbl_transferout (SpaceID, Type, BlobMD5, GlobalID) VALUES (3, 1, x'01', 'G')"},
    };
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt"), "x"));
    ASSERT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("f.txt"))), kVersion, false));
    for (const Case& c : rows) {
        SCOPED_TRACE(c.table);
        ASSERT_TRUE(CTestSpaces::exec(QString::fromLatin1(c.insert)));
        m_Manager->reachedEndOfLog(CFSDBWorld::kSpaceID);
        EXPECT_TRUE(QFileInfo::exists(tmp() + QStringLiteral("/current")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(c.table))));
    }

    CGuiEventManager* gui = m_World.space()->getGuiEventManager();
    ASSERT_TRUE(gui);
    gui->enqueue(CEvent(CEventType::ET_CreateDirectory));
    ASSERT_TRUE(gui->hasNext(CGuiEventManager::PS_All));
    m_Manager->reachedEndOfLog(CFSDBWorld::kSpaceID);
    EXPECT_TRUE(QFileInfo::exists(tmp() + QStringLiteral("/current")));
    gui->removeAll();

    m_Manager->reachedEndOfLog(CFSDBWorld::kSpaceID);
    EXPECT_FALSE(QFileInfo::exists(tmp() + QStringLiteral("/current")));
    EXPECT_TRUE(QFileInfo::exists(tmp() + QStringLiteral("/invalid/") + QString::fromLatin1(kVersion.toUpper().left(2))));
    EXPECT_EQ(m_Manager->getCleanupList(), QList<unsigned>{CFSDBWorld::kSpaceID});
}

TEST_F(SpaceFileCache, theCleanupTaskRetriesSoonOnlyAfterAFailedRemoval)
{
    CRecordingCleanupTask* task = CTask::create<CRecordingCleanupTask>(m_Manager);
    std::unique_ptr<CTask> owner(task);

    // An empty list: back in five minutes.
    task->run();
    EXPECT_EQ(task->schedules, QList<quint64>{300000});

    // A Space without a cache, or unknown, leaves the list as clean.
    m_Manager->addToCleanupList(9999);
    task->run();
    EXPECT_EQ(task->schedules, QList<quint64>{300000});
    EXPECT_TRUE(m_Manager->getCleanupList().isEmpty());

    // A folder that cannot be emptied keeps the Space on the list.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt"), "x"));
    ASSERT_TRUE(m_Cache->moveIn(CPath(local(QStringLiteral("f.txt"))), kVersion, false));
    ASSERT_TRUE(m_Manager->invalidate(CFSDBWorld::kSpaceID));
    const QString stuck = tmp() + QStringLiteral("/invalid");
    ASSERT_TRUE(QFile::setPermissions(stuck, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool root = ::geteuid() == 0;
    task->run();
    if (!root) {
        EXPECT_EQ(task->schedules, QList<quint64>{10000});
        EXPECT_EQ(m_Manager->getCleanupList(), QList<unsigned>{CFSDBWorld::kSpaceID});
    }
    ASSERT_TRUE(QFile::setPermissions(stuck, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner) ||
                root);
    task->run();
    EXPECT_EQ(task->schedules, QList<quint64>{300000});
    EXPECT_TRUE(m_Manager->getCleanupList().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp()));
}

// What the cache keeps is bounded: a big file edited three times leaves no
// more than the bound in ".tmp$" (older copies make way for the newest), a
// copy over the bound is not taken (its file stays for the caller, which
// removes it), and copies kept longer than the keeping time go at the
// clean-up task's next run, which comes back while copies are kept.
TEST_F(SpaceFileCache, copiesStayWithinTheBoundAndGoOnceKeptLongEnough)
{
    const qint64 bound = 1000;
    CSpaceFileCache::setByteBound(bound);
    struct CBoundBack
    {
        ~CBoundBack() { CSpaceFileCache::setByteBound(0); }
    } boundBack;
    const auto keptBytes = [&]() {
        qint64 bytes = 0;
        for (const QFileInfo& info :
             QDir(tmp() + QStringLiteral("/current")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            for (const QFileInfo& file : QDir(info.absoluteFilePath()).entryInfoList(QDir::Files))
                bytes += file.size();
        }
        return bytes;
    };

    const QList<QByteArray> edits{QByteArrayLiteral("e1aaaa"), QByteArrayLiteral("e2bbbb"),
                                  QByteArrayLiteral("e3cccc")};
    for (const QByteArray& id : edits) {
        SCOPED_TRACE(id.constData());
        ASSERT_TRUE(m_World.writeFile(QStringLiteral("big.bin"), QByteArray(400, id.at(1))));
        EXPECT_TRUE(m_Manager->moveIn(CFSDBWorld::kSpaceID, CPath(local(QStringLiteral("big.bin"))), id, false));
        EXPECT_TRUE(m_Cache->exists(id)) << "the newest copy is kept";
        EXPECT_LE(keptBytes(), bound);
    }
    EXPECT_EQ(keptBytes(), 800);

    ASSERT_TRUE(m_World.writeFile(QStringLiteral("huge.bin"), QByteArray(int(bound) + 1, 'h')));
    EXPECT_FALSE(m_Manager->moveIn(CFSDBWorld::kSpaceID, CPath(local(QStringLiteral("huge.bin"))), kVersion, false));
    EXPECT_TRUE(QFile::exists(local(QStringLiteral("huge.bin"))));
    EXPECT_FALSE(m_Cache->exists(kVersion));

    CRecordingCleanupTask* task = CTask::create<CRecordingCleanupTask>(m_Manager);
    std::unique_ptr<CTask> owner(task);
    EXPECT_EQ(m_Manager->getCleanupList(), QList<unsigned>{CFSDBWorld::kSpaceID});
    task->run();
    EXPECT_EQ(keptBytes(), 800) << "not kept long enough yet";
    EXPECT_EQ(m_Manager->getCleanupList(), QList<unsigned>{CFSDBWorld::kSpaceID});
    EXPECT_EQ(task->schedules, QList<quint64>{300000});

    const qint64 later = QDateTime::currentMSecsSinceEpoch() + CSpaceFileCache::s_KeepMs + 60000;
    const CStopwatch::Clock previous = CStopwatch::setClock([later]() { return later; });
    task->run();
    CStopwatch::setClock(previous);
    EXPECT_EQ(keptBytes(), 0);
    EXPECT_TRUE(m_Manager->getCleanupList().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp()));
}

TEST_F(SpaceFileCache, aSpaceWithoutCacheAnswersFalseButCountsAsClean)
{
    const unsigned unknown = 4242;
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("f.txt"), "x"));
    const CPath file(local(QStringLiteral("f.txt")));
    EXPECT_FALSE(m_Manager->getCache(unknown));
    EXPECT_FALSE(m_Manager->copyIn(unknown, file, kVersion, false));
    EXPECT_FALSE(m_Manager->moveIn(unknown, file, kVersion, false));
    EXPECT_FALSE(m_Manager->copyOut(unknown, kVersion, file, false));
    EXPECT_FALSE(m_Manager->moveOut(unknown, kVersion, file, false));
    EXPECT_FALSE(m_Manager->exists(unknown, kVersion));
    EXPECT_FALSE(m_Manager->remove(unknown, kVersion));
    EXPECT_FALSE(m_Manager->invalidate(unknown));
    EXPECT_TRUE(m_Manager->cleanup(unknown));
    EXPECT_TRUE(QFile::exists(file.absolutePathAndName()));
}

} // namespace
