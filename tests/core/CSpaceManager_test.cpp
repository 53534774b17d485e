// The Space manager: finding and loading Spaces and servers, one object per
// Space, its maps, lookups and host information, the tasks of all Spaces and
// the lock order against the database lock.
#include "CSpaceTestSupport.h"

#include "core/CNetworkStateServices.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "support/CTestStatementTrace.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <thread>

TEST_F(CSpaceTest, spaceZeroIsNothingAndAsksNobody)
{
    CTestStatementTrace trace;
    EXPECT_TRUE(spaces()->debug_getSpace(0, CSpace::LK_Write, __FILE__, __LINE__).isNull());
    EXPECT_TRUE(trace.statements().isEmpty());
    // An ID without a row of the account is nothing either, and nothing is
    // filed for it.
    ASSERT_TRUE(m_World->addSpace(8, {{QStringLiteral("RegistrationID"), 2}}));
    EXPECT_TRUE(spaces()->debug_getSpace(8, CSpace::LK_None, __FILE__, __LINE__).isNull());
    EXPECT_TRUE(spaces()->debug_getSpace(9, CSpace::LK_None, __FILE__, __LINE__).isNull());
    EXPECT_EQ(spaces()->getSpaceCount(), 0);
}

TEST_F(CSpaceTest, aDeletedSpaceIsFoundButNotListed)
{
    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("Phase"), storedPhase(CSpace::P_DELETED)}}));
    ASSERT_TRUE(m_World->addSpace(4));
    m_World->reload();
    EXPECT_EQ(spaces()->getAllSpaceIDs(), QSet<quint32>{4});
    const QSharedPointer<CSpace> deleted = spaces()->debug_getSpace(3, CSpace::LK_Write, "finder.cpp", 3);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->getLockHolder(), QStringLiteral("finder.cpp:3"));
    deleted->unlockSpace();
    EXPECT_EQ(deleted->getPhase(), CSpace::P_DELETED);
    EXPECT_EQ(spaces()->getAllSpaceIDs(), QSet<quint32>{4});

    // Taken out of use: still found, no longer listed, toggled or iterated.
    spaces()->removeSpace(4);
    EXPECT_TRUE(spaces()->getAllSpaceIDs().isEmpty());
    EXPECT_TRUE(spaces()->debug_getSpace(4, CSpace::LK_None, __FILE__, __LINE__));
    EXPECT_TRUE(spaces()->getActiveSpaces(false, false).isEmpty());
    spaces()->removeDeletedSpace(4);
    // Gone from both maps; loaded again from its row when asked.
    EXPECT_TRUE(spaces()->debug_getSpace(4, CSpace::LK_None, __FILE__, __LINE__));
    EXPECT_EQ(spaces()->getAllSpaceIDs(), QSet<quint32>{4});
}

TEST_F(CSpaceTest, twoThreadsLoadingOneSpaceGetOneObject)
{
    for (quint32 id = 10; id < 20; ++id)
        ASSERT_TRUE(m_World->addSpace(id));
    // Not loaded yet: every thread asks for every Space at once.
    QList<QSharedPointer<CSpace>> seen[4];
    std::atomic<int> ready{0};
    {
        std::vector<std::unique_ptr<CHelperThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(new CHelperThread([&, t] {
                ++ready;
                while (ready.load() < 4) {
                }
                for (quint32 id = 10; id < 20; ++id)
                    seen[t].append(spaces()->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__));
            }));
        }
        for (auto& thread : threads)
            ASSERT_TRUE(thread->join());
    }
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(seen[0].at(i));
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ(seen[t].at(i).data(), seen[0].at(i).data()) << i;
    }
    EXPECT_EQ(spaces()->getSpaceCount(), 10);
}

TEST_F(CSpaceTest, aSpaceATaskHoldsStaysTheOneObjectAcrossReloads)
{
    const QSharedPointer<CSpace> held = load(5, {{QStringLiteral("OriginalName"), QStringLiteral("Old")}});
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = 'New' WHERE ID = 5")));
    m_World->reload();
    const QSharedPointer<CSpace> again = spaces()->debug_getSpace(5, CSpace::LK_None, __FILE__, __LINE__);
    EXPECT_EQ(again.data(), held.data());
    EXPECT_EQ(held->getOrignalName(), QStringLiteral("New"));
    EXPECT_EQ(spaces()->getAllSpaceIDs(), QSet<quint32>{5});

    // Dropped from the maps while held, then asked for: the same object.
    spaces()->removeDeletedSpace(5);
    EXPECT_EQ(spaces()->debug_getSpace(5, CSpace::LK_None, __FILE__, __LINE__).data(), held.data());
}

TEST_F(CSpaceTest, iteratorsSkipSpacesThatAreGone)
{
    for (const quint32 id : {3u, 7u, 9u})
        ASSERT_TRUE(m_World->addSpace(id));
    m_World->reload();
    CSpaceIterator it = spaces()->getSpaceIterator(QList<quint32>{3, 7, 9});
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 7")));
    spaces()->removeDeletedSpace(7);
    QList<quint32> visited;
    QSharedPointer<CSpace> space;
    while (it.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        visited.append(space->getSpaceID());
        space->unlockSpace();
    }
    EXPECT_EQ(visited, (QList<quint32>{3, 9}));
    EXPECT_EQ(space->getSpaceID(), 9u);
    EXPECT_EQ(it.size(), 3);

    CSpaceIterator none = spaces()->getSpaceIterator(QList<quint32>{});
    EXPECT_EQ(none.size(), 2);
}

TEST_F(CSpaceTest, lookupsByPhaseNameAndGlobalID)
{
    struct Row
    {
        quint32 id;
        CSpace::Phase phase;
        const char* name;
        unsigned int flags;
    };
    const Row rows[] = {
        {1, CSpace::P_ACTIVE, "Alpha", CSpace::SF_Favorite},
        {2, CSpace::P_ARCHIVED, "Beta", 0},
        {3, CSpace::P_WIPEING_OUT, "Gamma", 0},
        {4, CSpace::P_PIT_RECOVERED, "Delta", CSpace::SF_Virtual},
        {5, CSpace::P_JOINING, "Alpha", 0},
        {6, CSpace::P_CLEANUP_BLOBS, "Eps", 0},
        {7, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, "Zeta", CSpace::SF_Virtual},
    };
    for (const Row& r : rows)
        ASSERT_TRUE(m_World->addSpace(r.id, {{QStringLiteral("Phase"), storedPhase(r.phase)},
                                             {QStringLiteral("OriginalName"), QString::fromLatin1(r.name)},
                                             {QStringLiteral("Flags"), r.flags}}));
    m_World->reload();
    EXPECT_EQ(spaces()->getAllNonArchivedSpaceIDs(), (QSet<quint32>{1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(spaces()->getNotificationEnabledSpaceIDs(), (QSet<quint32>{1, 3, 6, 7}));
    EXPECT_EQ(spaces()->getActiveSpaces(false, false), (QList<quint32>{1, 7}));
    EXPECT_EQ(spaces()->getActiveSpaces(false, true), (QList<quint32>{1}));
    EXPECT_EQ(spaces()->getActiveSpacesInFs(), (QList<quint32>{1, 4, 7}));
    EXPECT_EQ(spaces()->getActiveOrPreActiveSpaces({1}, COptional<bool>()), (QSet<quint32>{5, 7}));
    EXPECT_EQ(spaces()->getActiveOrPreActiveSpaces({}, COptional<bool>(true)), (QSet<quint32>{7}));
    EXPECT_EQ(spaces()->getSpaceIDByName(QStringLiteral("Alpha")), (QList<quint32>{1, 5}));
    EXPECT_TRUE(spaces()->getSpaceIDByName(QStringLiteral("alpha")).isEmpty());
    EXPECT_EQ(spaces()->getSpaceIDByGlobalID(QStringLiteral("space-4")), 4u);
    EXPECT_EQ(spaces()->getSpaceIDByGlobalID(QStringLiteral("SPACE-4")), 0u);
    quint32 found = 77;
    EXPECT_FALSE(spaces()->getSpaceIDByGlobalID(QStringLiteral("none"), found));
    EXPECT_EQ(found, 77u);
    EXPECT_EQ(spaces()->getSpaceByGlobalID(QStringLiteral("space-6"))->getSpaceID(), 6u);
    EXPECT_EQ(spaces()->getAllSpaceGlobalIDsAndIDs().value("space-2"), 2u);
    bool known = false;
    EXPECT_EQ(spaces()->getGlobalIDForSpace(3, &known), QByteArray("space-3"));
    EXPECT_TRUE(known);
    EXPECT_TRUE(spaces()->getGlobalIDForSpace(99, &known).isEmpty());
    EXPECT_FALSE(known);
    EXPECT_EQ(spaces()->getSpaceIterator(QStringLiteral("kl2s://host.example:443")).size(), 7);
    bool hasVirtual = false;
    spaces()->refreshSpacesFromDB(hasVirtual);
    EXPECT_TRUE(hasVirtual);
}

TEST_F(CSpaceTest, newerHostRowsWinAndOlderOnesGo)
{
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://h.example:443/a"), QStringLiteral("3.5.0")));
    ASSERT_TRUE(m_World->addHost(2, QStringLiteral("kl2s://h.example:443/b"), QStringLiteral("3.7.0")));
    ASSERT_TRUE(m_World->addHost(3, QStringLiteral("dav://d.example"), QStringLiteral("1.0.0")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 3 WHERE ID = 3")));
    spaces()->refreshHostInfosFromDB();
    EXPECT_EQ(spaces()->getHostInfo(QStringLiteral("kl2s://h.example:443")).getID(), 2u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host WHERE ID = 1")).toInt(), 0);
    EXPECT_EQ(spaces()->getHostInfoKeys().size(), 2);
    // "default" leaves the stored flags as they are.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_host WHERE ID = 3")).toInt(), 3);
    setSetting(CSetting::EnableHttpsHostserver, QStringLiteral("false"));
    spaces()->refreshHostInfosFromDB();
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_host WHERE ID = 3")).toInt(), 0);

    CLogCapture log;
    EXPECT_TRUE(spaces()->getHostInfo(QString()) == CDBHost());
    EXPECT_FALSE(spaces()->removeHostInfo(QString()));
    EXPECT_EQ(log.assertions(QStringLiteral("!encodedServerString.isEmpty()")), 2);
    EXPECT_TRUE(spaces()->removeHostInfo(QStringLiteral("kl2s://nowhere:1")));
    EXPECT_TRUE(spaces()->removeHostInfo(QStringLiteral("kl2s://h.example:443")));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt(), 1);
    EXPECT_TRUE(spaces()->getHostInfo(QStringLiteral("kl2s://h.example:443")) == CDBHost());
}

TEST_F(CSpaceTest, startingTheSpaceTasksReportsMissingFoldersOnce)
{
    QTemporaryDir base;
    for (const quint32 id : {3u, 4u, 5u, 6u}) {
        ASSERT_TRUE(m_World->addSpace(
            id, {{QStringLiteral("SpaceRoot"), base.filePath(id == 6 ? QStringLiteral(".") : QString::number(id))}}));
    }
    m_World->reload();
    for (const quint32 id : {3u, 4u, 5u, 6u})
        m_World->space(id)->checkSpaceRoot(false, false);
    QSignalSpy notFound(spaces(), &CSpaceManager::doSpacesNotFound);
    spaces()->initSpaceTasks();
    EXPECT_EQ(notFound.count(), 1);
    for (const quint32 id : {3u, 4u, 5u, 6u})
        EXPECT_TRUE(m_World->space(id)->isEnabled());
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));
    EXPECT_TRUE(waiting(spaces()->getStatisticsPollerTask()));
    EXPECT_TRUE(spaces()->isWatcherRunning());
    EXPECT_TRUE(spaces()->setWatcherSpaceRunabilityChanged(3));
    spaces()->shutdownWatcher(true);
    EXPECT_FALSE(spaces()->hasWatcher());
    EXPECT_TRUE(spaces()->isWatcherFinished());
    CLogCapture log;
    EXPECT_FALSE(spaces()->setWatcherSpaceRunabilityChanged(0));
    EXPECT_EQ(log.assertions(QStringLiteral("spaceID")), 1);
}

TEST_F(CSpaceTest, tasksOfAllSpaces)
{
    const QSharedPointer<CSpace> first = loadWithMember(3, 0x7FF);
    const QSharedPointer<CSpace> second = loadWithMember(4, 0x7FF);
    spaces()->toggleTransferTasks();
    EXPECT_TRUE(waiting(spaces()->getStatisticsPollerTask()));
    EXPECT_TRUE(waiting(first->getTask(CTask::T_TransferOut)));
    EXPECT_TRUE(waiting(second->getTask(CTask::T_MessageBuilder)));
    spaces()->unscheduleTransferTasks();
    EXPECT_FALSE(waiting(spaces()->getStatisticsPollerTask()));
    EXPECT_FALSE(waiting(first->getTask(CTask::T_TransferOut)));
    spaces()->toggleSpaceTasks();
    EXPECT_TRUE(waiting(second->getTask(CTask::T_Synchronizer)));
    spaces()->schedulePhaseTask(5000);
    EXPECT_EQ(spaces()->getPhaseTask()->getQueue(), manager()->terminQ());
}

TEST_F(CSpaceTest, postponedEventsReturnUnderTheirFirstIDs)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventdelayed (ID, SpaceID, Event, "
                                                 "OriginalEventID, DelayGroupID) VALUES (1, 3, x'01', 41, 1), "
                                                 "(2, 3, x'02', 42, 1)")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventfs (SpaceID, Event, EventMD5) VALUES "
                                                 "(3, x'03', x'aa')")));
    EXPECT_TRUE(spaces()->initEventTables());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GROUP_CONCAT(ID) FROM tbl_eventin")).toString(),
              QStringLiteral("41,42"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventdelayed")).toInt(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventfs")).toInt(), 0);
}

TEST_F(CSpaceTest, serversAreLoadedLockedAndReaddressed)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("Dav"), "srv-2", QStringLiteral("davs://d.example/dav")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'olga'")));
    m_World->reload();
    EXPECT_EQ(spaces()->getServerIds(false), (QList<quint32>{1, 2}));
    setSetting(CSetting::EnableWebdav, QStringLiteral("false"));
    EXPECT_EQ(spaces()->getServerIds(true), (QList<quint32>{1}));
    {
        const QSharedPointer<CServer> server = spaces()->debug_getServer(1, __FILE__, __LINE__);
        ASSERT_TRUE(server);
        const CServerUnlocker unlocker(server);
        EXPECT_EQ(server->getServerName(), QStringLiteral("Office"));
        EXPECT_EQ(server->getLockCount(), 1);
    }
    CTransferUrl moved;
    moved.setEncodedUrl("kl2s://b.example:8443");
    // A change another member sent: the server's owner may make it.
    EXPECT_TRUE(spaces()->setServerAccessInServers(QStringLiteral("srv-1"), moved, QStringLiteral("olga"), {}));
    const QByteArray storedUrl = CTestSpaces::scalar(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 1"))
                                     .toByteArray();
    EXPECT_EQ(CTransferUrl::fromLocalEncrypted(storedUrl, QStringLiteral("alice")), moved);
    CServerIterator it = spaces()->getServerIterator(false);
    QSharedPointer<CServer> server;
    QStringList names;
    while (it.next(server)) {
        names.append(server->getServerName());
        server->unlockServer();
    }
    EXPECT_TRUE(server.isNull());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Office"), QStringLiteral("Dav")}));
}

// A thread in a transaction asks the manager for a Space while another
// thread builds one: the builder waits for the database lock without the
// manager's mutex, so the first thread gets its answer and can commit.
TEST_F(CSpaceTest, buildingASpaceNeverHoldsTheManagerAgainstTheDatabase)
{
    ASSERT_TRUE(m_World->addSpace(3));
    ASSERT_TRUE(m_World->addSpace(4));
    m_World->reload();
    spaces()->removeDeletedSpace(4);

    std::atomic<int> step{0};
    std::atomic<bool> built{false};
    CHelperThread builder([&] {
        CDBQuery row = CDBAPI().getOneSpace(4, 1);
        const bool positioned = row.first();
        step = 1;
        CProgress::instance().notify();
        // Spinning, not sleeping: the only sleep of this thread afterwards is
        // the wait for the database lock.
        while (step.load() != 2)
            std::this_thread::yield();
        if (!positioned)
            return;
        const QSharedPointer<CSpace> space =
            spaces()->debug_getSpacePointer(4, CSpace::LK_None, &row, __FILE__, __LINE__);
        built = !space.isNull();
    });
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return step.load() == 1; }));
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        step = 2;
        CProgress::instance().notify();
        // The builder now waits for the database lock.
        ASSERT_TRUE(waitUntilBlocked(builder.tid()));
        EXPECT_EQ(spaces()->debug_getSpace(3, CSpace::LK_None, __FILE__, __LINE__)->getSpaceID(), 3u);
        EXPECT_EQ(spaces()->getAllSpaceIDs(), QSet<quint32>{3});
        EXPECT_FALSE(built.load());
        EXPECT_TRUE(transaction.commit());
    }
    EXPECT_TRUE(builder.join());
    EXPECT_TRUE(built.load());
    EXPECT_EQ(spaces()->getAllSpaceIDs(), (QSet<quint32>{3, 4}));
}

// Readdressing servers waits for a server that someone holds without
// keeping the manager from answering others.
TEST_F(CSpaceTest, readdressingServersWaitsForThemWithoutTheManagersMutex)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Office"), "srv-1", QStringLiteral("kl2s://a.example:443")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'olga'")));
    m_World->reload();
    std::atomic<int> step{0};
    CHelperThread holder([&] {
        const QSharedPointer<CServer> server = spaces()->debug_getServer(1, __FILE__, __LINE__);
        step = 1;
        CProgress::instance().notify();
        CProgress::instance().waitUntil([&] { return step.load() == 2; });
        server->unlockServer();
    });
    ASSERT_TRUE(CProgress::instance().waitUntil([&] { return step.load() == 1; }));
    CTransferUrl moved;
    moved.setEncodedUrl("kl2s://b.example:8443");
    std::atomic<bool> readdressed{false};
    CHelperThread mover([&] {
        readdressed = spaces()->setServerAccessInServers(QStringLiteral("srv-1"), moved, QStringLiteral("olga"), {});
    });
    ASSERT_TRUE(waitUntilBlocked(mover.tid()));
    EXPECT_EQ(spaces()->getServerIds(false), QList<quint32>{1});
    EXPECT_FALSE(readdressed.load());
    step = 2;
    CProgress::instance().notify();
    EXPECT_TRUE(mover.join());
    EXPECT_TRUE(holder.join());
    EXPECT_TRUE(readdressed.load());
}

TEST_F(CSpaceTest, theNetworkStateSwitchesTransferTasksThroughTheManager)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    CNetworkStateStandIn services;
    EXPECT_TRUE(services.isSpaceManagerInitialized());
    services.toggleTransferTasks();
    EXPECT_TRUE(waiting(space->getTask(CTask::T_TransferOut)));
    EXPECT_TRUE(waiting(spaces()->getStatisticsPollerTask()));
    services.unscheduleTransferTasks();
    EXPECT_FALSE(waiting(space->getTask(CTask::T_TransferOut)));
    EXPECT_FALSE(waiting(spaces()->getStatisticsPollerTask()));
}
