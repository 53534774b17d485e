// The Space's lock: the four lock types, the database lock taken once per
// nest, the holder's place, and the scoped locker and unlocking pointer.
#include "CSpaceTestSupport.h"

#include "db/CDBConnection.h"

namespace {

// A thread that takes the database lock as soon as it is free and says so.
class CDatabaseTaker
{
public:
    CDatabaseTaker()
        : m_Thread([this] {
            CDBConnection::lockDatabase();
            m_Taken = true;
            CProgress::instance().notify();
            CDBConnection::unlockDatabase();
        })
    {
    }
    bool taken() const { return m_Taken.load(); }
    bool waitTaken() { return CProgress::instance().waitUntil([this] { return m_Taken.load(); }); }
    int tid() { return m_Thread.tid(); }

private:
    std::atomic<bool> m_Taken{false};
    CHelperThread m_Thread;
};

} // namespace

TEST_F(CSpaceTest, nestedDatabaseHoldsTakeTheDatabaseLockOnce)
{
    const QSharedPointer<CSpace> space = load(3);
    space->debug_lockSpace(CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    space->debug_lockSpace(CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    space->debug_lockSpace(CSpace::LK_Read, __FILE__, __LINE__);
    EXPECT_EQ(space->getDatabaseLockDepth(), 3);

    CDatabaseTaker taker;
    ASSERT_TRUE(waitUntilBlocked(taker.tid()));
    space->unlockSpace();
    EXPECT_EQ(space->getDatabaseLockDepth(), 2);
    space->unlockSpace();
    EXPECT_EQ(space->getDatabaseLockDepth(), 1);
    EXPECT_FALSE(taker.taken());
    space->unlockSpace();
    EXPECT_EQ(space->getDatabaseLockDepth(), 0);
    EXPECT_TRUE(taker.waitTaken());
    // The Space itself is free as well: another thread takes it for writing.
    CHelperThread writer([&] {
        space->debug_lockSpace(CSpace::LK_Write, __FILE__, __LINE__);
        space->unlockSpace();
    });
    EXPECT_TRUE(writer.join());
}

TEST_F(CSpaceTest, databaseHoldInsideAWriteHoldGoesWithTheInnerRelease)
{
    const QSharedPointer<CSpace> space = load(4);
    space->debug_lockSpace(CSpace::LK_Write, __FILE__, __LINE__);
    space->debug_lockSpace(CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
    CDatabaseTaker taker;
    ASSERT_TRUE(waitUntilBlocked(taker.tid()));
    space->unlockSpace();
    // The database is free again while the Space is still held.
    EXPECT_TRUE(taker.waitTaken());
    std::atomic<bool> got{false};
    CHelperThread reader([&] {
        space->debug_lockSpace(CSpace::LK_Read, __FILE__, __LINE__);
        got = true;
        space->unlockSpace();
    });
    ASSERT_TRUE(waitUntilBlocked(reader.tid()));
    EXPECT_FALSE(got.load());
    space->unlockSpace();
    EXPECT_TRUE(reader.join());
    EXPECT_TRUE(got.load());
}

TEST_F(CSpaceTest, theOutermostWriteHoldKeepsItsCaller)
{
    const QSharedPointer<CSpace> space = load(5);
    EXPECT_TRUE(space->getLockHolder().isEmpty());
    space->debug_lockSpace(CSpace::LK_Write, "outer.cpp", 10);
    space->debug_lockSpace(CSpace::LK_DatabaseWrite, "inner.cpp", 20);
    space->debug_lockSpace(CSpace::LK_Read, "reader.cpp", 30);
    EXPECT_EQ(space->getLockHolder(), QStringLiteral("outer.cpp:10"));
    space->unlockSpace();
    space->unlockSpace();
    EXPECT_EQ(space->getLockHolder(), QStringLiteral("outer.cpp:10"));
    space->unlockSpace();
    EXPECT_TRUE(space->getLockHolder().isEmpty());
    // A read hold records nothing.
    space->debug_lockSpace(CSpace::LK_Read, "reader.cpp", 40);
    EXPECT_TRUE(space->getLockHolder().isEmpty());
    space->unlockSpace();
}

TEST_F(CSpaceTest, unlockingPointerUnlocksOnceWhenTheLastCopyGoes)
{
    QSharedPointer<CSpace> space =
        CSpaceManager::instance()->debug_getSpace(load(6)->getSpaceID(), CSpace::LK_Write, "taker.cpp", 1);
    ASSERT_TRUE(space);
    auto first = std::make_unique<CSpaceUnlockingPointer>(space);
    auto second = std::make_unique<CSpaceUnlockingPointer>(*first);
    auto third = std::make_unique<CSpaceUnlockingPointer>(*second);
    auto fourth = std::make_unique<CSpaceUnlockingPointer>(*third);
    first.reset();
    second.reset();
    third.reset();
    EXPECT_EQ(space->getLockHolder(), QStringLiteral("taker.cpp:1"));
    EXPECT_EQ((*fourth)->getSpaceID(), 6u);
    fourth.reset();
    EXPECT_TRUE(space->getLockHolder().isEmpty());
    CHelperThread writer([&] {
        space->debug_lockSpace(CSpace::LK_Write, __FILE__, __LINE__);
        space->unlockSpace();
    });
    EXPECT_TRUE(writer.join());

    // Built from nothing it never unlocks; nor does a locker of no Space.
    CLogCapture log;
    {
        const CSpaceUnlockingPointer none{QSharedPointer<CSpace>()};
        EXPECT_TRUE(none.isNull());
        const CSpaceLocker nobody(nullptr, CSpace::LK_Write, __FILE__, __LINE__);
    }
    EXPECT_EQ(log.assertions(), 0);
}

TEST_F(CSpaceTest, readersShareAndWritersWait)
{
    const QSharedPointer<CSpace> space = load(7);
    space->debug_lockSpace(CSpace::LK_Read, __FILE__, __LINE__);
    CHelperThread reader([&] {
        space->debug_lockSpace(CSpace::LK_Read, __FILE__, __LINE__);
        space->unlockSpace();
    });
    EXPECT_TRUE(reader.join());
    std::atomic<bool> wrote{false};
    CHelperThread writer([&] {
        space->debug_lockSpace(CSpace::LK_DatabaseWrite, __FILE__, __LINE__);
        wrote = true;
        space->unlockSpace();
    });
    ASSERT_TRUE(waitUntilBlocked(writer.tid()));
    EXPECT_FALSE(wrote.load());
    space->unlockSpace();
    EXPECT_TRUE(writer.join());
    EXPECT_TRUE(wrote.load());
}
