// The Space's soft, file and task locks: the identity of a new lock, when
// changes are allowed and when the soft-locking task runs.
#include "CSpaceTestSupport.h"

#include "core/CSoftLocks.h"

#include <gtest/gtest.h>

namespace {

class CSpaceLocksTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        addZoda3Host();
    }
    static CTask* softLocking(const CSpace& space) { return space.getTask(CTask::T_SoftLocking); }
};

} // namespace

TEST_F(CSpaceLocksTest, aLockOfThisDeviceCarriesTheAccount)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(3, 0x7FF);
    ASSERT_TRUE(space->isZODa3Compatible());
    EXPECT_TRUE(space->setFileLock("FILE-1", "VER-1"));
    const CSoftLock lock = space->getFileLock("FILE-1");
    EXPECT_EQ(lock.id(), QStringLiteral("FILE-1xFileLock"));
    EXPECT_EQ(lock.userName(), QStringLiteral("alice"));
    EXPECT_EQ(lock.deviceId(), 4711u);
    EXPECT_TRUE(lock.isOwn());
    EXPECT_TRUE(waiting(softLocking(*space)));
    bool own = false;
    EXPECT_TRUE(space->isFileLocked("FILE-1", &own));
    EXPECT_EQ(space->getFileLockList(true), QStringList{QStringLiteral("FILE-1xFileLock")});
    EXPECT_EQ(space->getLockedFileGlobalIDs(), QList<QByteArray>{QByteArray("FILE-1")});

    // A task lock by its name.
    EXPECT_TRUE(space->setTaskLock(QStringLiteral("SpaceTrashTask")));
    EXPECT_EQ(space->getTaskLock(QStringLiteral("SpaceTrashTask")).id(), QStringLiteral("SpaceTrashTaskxTaskLock"));
    EXPECT_TRUE(space->isTaskLocked(QStringLiteral("SpaceTrashTask"), &own));
    EXPECT_FALSE(own); // not synced yet

    // Deleting marks the lock and runs the task; another version marks
    // nothing.
    softLocking(*space)->unschedule();
    EXPECT_FALSE(space->deleteFileLock("FILE-1", "VER-2"));
    EXPECT_FALSE(waiting(softLocking(*space)));
    EXPECT_TRUE(space->deleteFileLock("FILE-1", "VER-1"));
    EXPECT_TRUE(space->getFileLock("FILE-1").isDeleted());
    EXPECT_TRUE(waiting(softLocking(*space)));
    // Locks of a user or device that holds none: false, nothing scheduled.
    softLocking(*space)->unschedule();
    EXPECT_FALSE(space->deleteAllSoftLocks(QStringLiteral("carol")));
    EXPECT_FALSE(space->deleteAllSoftLocks(quint64(99)));
    EXPECT_FALSE(waiting(softLocking(*space)));
}

TEST_F(CSpaceLocksTest, withoutVersion3NothingChanges)
{
    const QSharedPointer<CSpace> space = loadWithMember(4, 0x7FF, {{QStringLiteral("URL"), QStringLiteral("davs://4@dav.example/x")}});
    ASSERT_FALSE(space->isZODa3Compatible());
    EXPECT_TRUE(space->setFileLock("FILE-1", "VER-1"));
    EXPECT_TRUE(space->getFileLock("FILE-1").isEmpty());
    EXPECT_TRUE(space->deleteFileLock("FILE-1", "VER-1"));
    EXPECT_TRUE(space->deleteAllSoftLocks(QStringLiteral("alice")));
    EXPECT_FALSE(waiting(softLocking(*space)));
}

TEST_F(CSpaceLocksTest, whileJoiningLocksAreSetButNotDeleted)
{
    for (const CSpace::Phase phase : {CSpace::P_JOINING, CSpace::P_CLEANUP_BLOBS}) {
        SCOPED_TRACE(CSpace::phaseName(phase).toStdString());
        const quint32 id = 10 + quint32(phase % 50);
        const QSharedPointer<CSpace> space = loadOnZoda3Host(id, 0x7FF, {{QStringLiteral("Phase"), phase}});
        ASSERT_TRUE(space->setFileLock("FILE-1", "VER-1"));
        EXPECT_TRUE(space->isFileLocked("FILE-1", nullptr));
        EXPECT_TRUE(space->deleteFileLock("FILE-1", "VER-1"));
        EXPECT_FALSE(space->getFileLock("FILE-1").isDeleted());
        EXPECT_TRUE(space->deleteFileLocks({QByteArray("FILE-1")}));
        EXPECT_FALSE(space->getFileLock("FILE-1").isDeleted());
    }
}

TEST_F(CSpaceLocksTest, aNonMemberCannotSetALock)
{
    // The Space's only member is bob; the account is alice's.
    ASSERT_TRUE(m_World->addSpace(5, {{QStringLiteral("URL"), QStringLiteral("kl2s://5@zoda.example:443/spaces")},
                                      {QStringLiteral("LocalUser"), 510},
                                      {QStringLiteral("LocalDevice"), 610}}));
    ASSERT_TRUE(m_World->addMember(5, 510, QStringLiteral("bob"), 0x7FF, 610, QStringLiteral("DEV-5")));
    const QSharedPointer<CSpace> space = m_World->space(5);
    ASSERT_TRUE(space);
    m_Spaces.append(space);
    ASSERT_TRUE(space->isZODa3Compatible());
    CLogCapture log;
    EXPECT_FALSE(space->setFileLock("FILE-1", "VER-1"));
    EXPECT_EQ(log.assertions(QStringLiteral("user")), 1);
    EXPECT_TRUE(space->getFileLock("FILE-1").isEmpty());
}

TEST_F(CSpaceLocksTest, aReadOnlySpaceLetsGoOfTheUsersLocks)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(6, 0x7FF);
    ASSERT_TRUE(space->setFileLock("FILE-1", "VER-1"));
    softLocking(*space)->unschedule();
    space->setIsReadOnlySpace(true, false);
    EXPECT_TRUE(space->getFileLock("FILE-1").isDeleted());
    EXPECT_TRUE(waiting(softLocking(*space)));
}
