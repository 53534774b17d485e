// Whether a Space's trash holds anything: loaded on demand from a real
// database, forgotten and announced when the switchboard reports a change.
#include "core/CTrashStatusCache.h"

#include "core/CTask.h"
#include "db/CDBFlags.h"
#include "kernel/CSwitchBoard.h"

#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "support/QtPrinters.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class CTestTrashStatusCache : public CTrashStatusCache
{
public:
    CTestTrashStatusCache() = default;
};

class CTrashStatusCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(3));
        ASSERT_TRUE(m_World.addSpace(5));
        m_World.reload();
    }

    static bool addFile(quint32 id, quint32 spaceID, quint32 flags)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                           "VALUES (?, ?, 1, ?, 1.0e12, ?, '/', ?)"),
            {id, spaceID, flags, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
             QStringLiteral("f%1.txt").arg(id)});
    }
    static bool setFlags(quint32 id, quint32 flags)
    {
        return CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = ? WHERE ID = ?"), {flags, id});
    }

    CTestSpaces m_World;
};

constexpr quint32 kVisible = CDBFileFlag::Visible;
constexpr quint32 kTrashed = CDBFileFlag::Trashed;

} // namespace

TEST_F(CTrashStatusCacheTest, answersFromTheDatabaseOnceAndOnlyWhenAskedToLoad)
{
    ASSERT_TRUE(addFile(1, 3, kVisible));
    ASSERT_TRUE(addFile(2, 3, kTrashed)); // trashed, but not visible
    ASSERT_TRUE(addFile(3, 5, kVisible | kTrashed));
    CTestTrashStatusCache cache;

    CTestStatementTrace trace;
    EXPECT_EQ(cache.getTrashStatus(3, false), 0);
    EXPECT_TRUE(trace.statements().isEmpty());

    EXPECT_EQ(cache.getTrashStatus(3, true), 1);
    EXPECT_EQ(cache.getTrashStatus(5, true), 2);
    EXPECT_EQ(cache.getTrashStatus(9, true), 1); // no files at all
    EXPECT_EQ(trace.statements().size(), 3);
    trace.clear();
    EXPECT_EQ(cache.getTrashStatus(3, false), 1);
    EXPECT_EQ(cache.getTrashStatus(5, true), 2);
    EXPECT_TRUE(trace.statements().isEmpty());
}

TEST_F(CTrashStatusCacheTest, whileStoppingAnUnknownSpaceAnswersZeroWithoutReading)
{
    ASSERT_TRUE(addFile(1, 3, kVisible | kTrashed));
    CTestTrashStatusCache cache;
    EXPECT_EQ(cache.getTrashStatus(5, true), 1);
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    CTestStatementTrace trace;
    const int unknown = cache.getTrashStatus(3, true);
    const int held = cache.getTrashStatus(5, true);
    CTask::setApplicationState(CTask::AS_Running);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(trace.statements().isEmpty());
}

// On its own thread, as at boot on the kernel thread: a change reported for
// one Space drops only its answer, and the next loading question reads anew.
TEST_F(CTrashStatusCacheTest, aReportedChangeDropsThatSpacesAnswerAndIsAnnounced)
{
    ASSERT_TRUE(addFile(1, 3, kVisible));
    ASSERT_TRUE(addFile(2, 5, kVisible));
    CTestTrashStatusCache cache;
    EXPECT_EQ(cache.getTrashStatus(3, true), 1);
    EXPECT_EQ(cache.getTrashStatus(5, true), 1);
    QThread thread;
    cache.moveToThread(&thread);
    thread.start();
    QSignalSpy changed(&cache, &CTrashStatusCache::trashStatusChanged);

    ASSERT_TRUE(setFlags(1, kVisible | kTrashed));
    emit CSwitchBoard::instance()->trashContentChanged(3);
    ASSERT_TRUE(!changed.isEmpty() || changed.wait(10000));
    EXPECT_EQ(changed.takeFirst().value(0).toUInt(), 3u);
    EXPECT_EQ(cache.getTrashStatus(3, false), 0);
    EXPECT_EQ(cache.getTrashStatus(5, false), 1);
    EXPECT_EQ(cache.getTrashStatus(3, true), 2);

    ASSERT_TRUE(setFlags(2, kVisible | kTrashed));
    emit CSwitchBoard::instance()->doSpaceModified(5);
    ASSERT_TRUE(!changed.isEmpty() || changed.wait(10000));
    EXPECT_EQ(changed.takeFirst().value(0).toUInt(), 5u);
    EXPECT_EQ(cache.getTrashStatus(3, false), 2);
    EXPECT_EQ(cache.getTrashStatus(5, true), 2);

    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(
        &cache, [&cache, home] { cache.moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
