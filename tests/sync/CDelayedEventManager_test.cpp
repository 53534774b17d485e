// The store of parked incoming events: which later events must wait behind
// them, the rows it keeps and gives back, and what listeners are told about
// delayed places. Real database file; the signals are read on the manager
// and, queued, on the switchboard.
#include "CSyncWorld.h"

#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "kernel/CSwitchBoard.h"
#include "support/CHelperThread.h"
#include "support/CLogCapture.h"
#include "sync/CDelayedEventManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using FDT = CDelayedEventManager::FileDelayType;

class DelayedEventManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        m_Manager.reset(new CDelayedEventManager(m_World.space().data()));
        m_Delayed.reset(new QSignalSpy(m_Manager.get(), &CDelayedEventManager::fileDelayed));
        m_Undelayed.reset(new QSignalSpy(m_Manager.get(), &CDelayedEventManager::fileUndelayed));
        m_AllUndelayed.reset(new QSignalSpy(m_Manager.get(), &CDelayedEventManager::fileAllUndelayed));
    }
    void TearDown() override
    {
        m_Delayed.reset();
        m_Undelayed.reset();
        m_AllUndelayed.reset();
        m_Manager.reset();
    }

    // Stores the event as incoming and parks it.
    bool park(CEvent& event)
    {
        if (CSyncWorld::insertIn(event) == 0)
            return false;
        return m_Manager->add(event);
    }
    // The event as the delayed synchroniser reads it: named by its first row.
    CEvent parked(CEvent event, unsigned int originalID)
    {
        const QList<unsigned int> rows = CSyncWorld::ids(
            QStringLiteral("SELECT ID FROM tbl_eventdelayed WHERE OriginalEventID = %1 ORDER BY ID").arg(originalID));
        event.m_Header.setEventID(rows.isEmpty() ? 0 : rows.first());
        return event;
    }
    QList<unsigned int> groupsOf(unsigned int originalID)
    {
        return CDBAPI().getDelayGroupIDsByOriginalEventIDAsc(originalID);
    }
    // (path, name, isDir, trashed) of every recorded emission; each also
    // carries the Space and the delay type 4.
    static QStringList places(const QSignalSpy& spy)
    {
        QStringList result;
        for (const QList<QVariant>& args : spy) {
            EXPECT_EQ(args.at(0).toUInt(), CSyncWorld::kSpaceID);
            EXPECT_EQ(args.at(5).value<FDT>(), CDelayedEventManager::FDT_Delayed);
            result << QStringLiteral("%1%2 %3 %4")
                          .arg(args.at(1).toString(), args.at(2).toString())
                          .arg(args.at(3).toBool() ? "dir" : "file", args.at(4).toBool() ? "trashed" : "visible");
        }
        return result;
    }

    CSyncWorld m_World;
    std::unique_ptr<CDelayedEventManager> m_Manager;
    std::unique_ptr<QSignalSpy> m_Delayed;
    std::unique_ptr<QSignalSpy> m_Undelayed;
    std::unique_ptr<QSignalSpy> m_AllUndelayed;
};

} // namespace

TEST_F(DelayedEventManager, aParkedCreationBlocksItsFileAndPlaceAndOneRemoveFreesThem)
{
    CEvent create = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/docs/"), QStringLiteral("a.txt"));
    const unsigned int id = CSyncWorld::insertIn(create);
    CEvent probe = create;
    EXPECT_FALSE(m_Manager->hasToBeDelayed(probe));
    ASSERT_TRUE(m_Manager->add(create));

    // One row per group (file group and place), the incoming row gone.
    EXPECT_EQ(groupsOf(id).size(), 2);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(places(*m_Delayed), QStringList{QStringLiteral("/docs/a.txt file visible")});

    // Later events of the file, or of the place, wait too; others do not.
    CEvent sameFile = CSyncWorld::event(CEventType::ET_SetFileData);
    sameFile.m_SetFileDataEvent.setFileGlobalID("FILE-A");
    CEvent samePlace = CSyncWorld::createFile("FILE-B", "VERSION-B1", QStringLiteral("/docs/"), QStringLiteral("a.txt"));
    CEvent elsewhere = CSyncWorld::createDirectory(QStringLiteral("/docs/"), QStringLiteral("b"));
    EXPECT_TRUE(m_Manager->hasToBeDelayed(sameFile));
    EXPECT_TRUE(m_Manager->hasToBeDelayed(samePlace));
    EXPECT_FALSE(m_Manager->hasToBeDelayed(elsewhere));
    // A move of the file not known here (its creation parked): it waits too,
    // and a move of a file known nowhere goes on; neither is an assertion.
    CLogCapture log;
    CEvent moved = CSyncWorld::event(CEventType::ET_MoveFile);
    moved.m_MoveFileEvent.setFileGlobalID("FILE-A");
    moved.m_MoveFileEvent.setNewPath(QStringLiteral("/"));
    moved.m_MoveFileEvent.setNewName(QStringLiteral("a.txt"));
    EXPECT_TRUE(m_Manager->hasToBeDelayed(moved));
    moved.m_MoveFileEvent.setFileGlobalID("FILE-NOWHERE");
    EXPECT_FALSE(m_Manager->hasToBeDelayed(moved));
    EXPECT_TRUE(log.withTag(QStringLiteral("[Assert]")).isEmpty());

    QSet<qint64> days;
    CEvent retried = parked(create, id);
    ASSERT_TRUE(m_Manager->remove(retried, days));
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);
    EXPECT_EQ(places(*m_Undelayed), QStringList{QStringLiteral("/docs/a.txt file visible")});
    EXPECT_EQ(m_Delayed->size(), 1);
    EXPECT_FALSE(m_Manager->hasToBeDelayed(sameFile));
    EXPECT_FALSE(m_Manager->hasToBeDelayed(samePlace));
}

TEST_F(DelayedEventManager, twoEventsOfOneFileFreeThePlaceOnlyAfterBoth)
{
    CEvent first = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/"), QStringLiteral("a.txt"));
    CEvent second = CSyncWorld::createFile("FILE-A", "VERSION-A2", QStringLiteral("/"), QStringLiteral("a.txt"));
    ASSERT_TRUE(park(first));
    ASSERT_TRUE(park(second));
    // The second joins the groups of the first.
    EXPECT_EQ(groupsOf(first.m_Header.getEventID()), groupsOf(second.m_Header.getEventID()));
    EXPECT_EQ(m_Delayed->size(), 1);

    QSet<qint64> days;
    CEvent retriedFirst = parked(first, first.m_Header.getEventID());
    ASSERT_TRUE(m_Manager->remove(retriedFirst, days));
    EXPECT_EQ(m_Undelayed->size(), 0);
    CEvent probe = CSyncWorld::createFile("FILE-C", "VERSION-C1", QStringLiteral("/"), QStringLiteral("a.txt"));
    EXPECT_TRUE(m_Manager->hasToBeDelayed(probe));

    CEvent retriedSecond = parked(second, second.m_Header.getEventID());
    ASSERT_TRUE(m_Manager->remove(retriedSecond, days));
    EXPECT_EQ(m_Undelayed->size(), 1);
    EXPECT_FALSE(m_Manager->hasToBeDelayed(probe));
}

TEST_F(DelayedEventManager, reAddingAParkedEventDropsTheIncomingRowAndAddsNoSecondSet)
{
    CEvent create = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/"), QStringLiteral("a.txt"));
    ASSERT_TRUE(park(create));
    const unsigned int id = create.m_Header.getEventID();
    const int rows = CSyncWorld::count(QStringLiteral("tbl_eventdelayed"));
    // The same incoming row once more, as after a run that ended early.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventin (ID, SpaceID, Event) VALUES (?, ?, ?)"),
                                  {id, CSyncWorld::kSpaceID, create.storeForDB()}));
    CLogCapture log;
    EXPECT_TRUE(m_Manager->add(create));
    EXPECT_EQ(log.count(QStringLiteral("event is already delayed")), 1);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 0);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), rows);
    EXPECT_EQ(m_Delayed->size(), 1);
}

TEST_F(DelayedEventManager, initializePutsEachParkedEventBackOnceUnderItsOriginalID)
{
    CEvent move = CSyncWorld::moveDirectory(QStringLiteral("/a/"), QStringLiteral("x"), QStringLiteral("/b/"),
                                            QStringLiteral("y"));
    const QByteArray bytes = move.storeForDB();
    CDBAPI db;
    unsigned int row = 0;
    for (const unsigned int group : {1u, 2u, 3u})
        ASSERT_TRUE(db.insertEventDelayed(CSyncWorld::kSpaceID, bytes, 77, group, row, nullptr));
    CEvent later = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("later"));
    ASSERT_NE(CSyncWorld::insertIn(later), 0u);

    ASSERT_TRUE(m_Manager->initialize());
    EXPECT_EQ(CSyncWorld::ids(QStringLiteral("SELECT ID FROM tbl_eventin WHERE ID = 77")), QList<unsigned int>{77});
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 2);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);
    ASSERT_EQ(m_AllUndelayed->size(), 1);
    EXPECT_EQ(m_AllUndelayed->first().at(0).toUInt(), CSyncWorld::kSpaceID);
    EXPECT_EQ(m_AllUndelayed->first().at(1).value<FDT>(), CDelayedEventManager::FDT_Delayed);
}

// A Space's reload resets the manager with the database held, while the
// synchroniser parks an event and waits for the database: both finish, and
// the parked event is in its groups afterwards.
TEST_F(DelayedEventManager, aResetWithTheDatabaseHeldAndAParkingThatWaitsForItBothFinish)
{
    CEvent create = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/docs/"), QStringLiteral("a.txt"));
    const unsigned int id = CSyncWorld::insertIn(create);
    ASSERT_NE(id, 0u);
    std::atomic<int> step{0};
    std::atomic<bool> reset{false};
    CHelperThread reloader([&] {
        CDatabaseLock database;
        step = 1;
        while (step.load() != 2)
            QThread::yieldCurrentThread();
        reset = m_Manager->initialize();
    });
    while (step.load() != 1)
        QThread::yieldCurrentThread();
    std::atomic<bool> parked{false};
    CHelperThread parker([&] { parked = m_Manager->add(create); });
    // The parker waits for the database the reloader holds.
    EXPECT_TRUE(waitUntilBlocked(parker.tid()));
    step = 2;
    EXPECT_TRUE(reloader.join());
    EXPECT_TRUE(parker.join());
    EXPECT_TRUE(reset.load());
    EXPECT_TRUE(parked.load());
    EXPECT_EQ(groupsOf(id).size(), 2);
}

TEST_F(DelayedEventManager, aDeletionOfAVersionWhoseCreationWaitsJoinsThatFileGroup)
{
    CEvent create = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/"), QStringLiteral("a.txt"));
    ASSERT_TRUE(park(create));
    CEvent remove = CSyncWorld::deleteVersion("VERSION-A1");
    // The version is not in the database yet, so nothing says it must wait...
    EXPECT_FALSE(m_Manager->hasToBeDelayed(remove));
    // ...but once its own handling ends in Delay it is parked behind the creation.
    ASSERT_NE(CSyncWorld::insertIn(remove), 0u);
    ASSERT_TRUE(m_Manager->add(remove));
    const QList<unsigned int> groups = groupsOf(remove.m_Header.getEventID());
    ASSERT_EQ(groups.size(), 1);
    EXPECT_TRUE(groupsOf(create.m_Header.getEventID()).contains(groups.first()));
    // The place is announced again, with the reason of the later event.
    EXPECT_EQ(places(*m_Delayed),
              (QStringList{QStringLiteral("/a.txt file visible"), QStringLiteral("/a.txt file visible")}));
}

TEST_F(DelayedEventManager, aFolderMoveWithoutNewNameWaitsUnderTheOldNameAtTheTarget)
{
    CEvent move = CSyncWorld::moveDirectory(QStringLiteral("/a/"), QStringLiteral("x"), QStringLiteral("/b/"),
                                            QString(), true);
    ASSERT_TRUE(park(move));
    EXPECT_EQ(places(*m_Delayed),
              (QStringList{QStringLiteral("/a/x dir visible"), QStringLiteral("/b/x dir trashed")}));
    CEvent atTarget = CSyncWorld::moveDirectory(QStringLiteral("/b/"), QStringLiteral("x"), QStringLiteral("/c/"),
                                                QString());
    atTarget.m_MoveDirectoryEvent.setSourceTrashed(true);
    EXPECT_TRUE(m_Manager->hasToBeDelayed(atTarget));
}

TEST_F(DelayedEventManager, removingAnEventOfTwoGroupsDeletesBothRowsAndFreesBothPlaces)
{
    ASSERT_NE(CSyncWorld::addFile("FILE-A", QStringLiteral("/a/"), QStringLiteral("f.txt")), 0u);
    CEvent move = CSyncWorld::moveFile("FILE-A", QStringLiteral("/b/"), QString());
    CEvent probe = move;
    EXPECT_FALSE(m_Manager->hasToBeDelayed(probe));
    ASSERT_TRUE(park(move));
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 2);

    QSet<qint64> days;
    CEvent retried = parked(move, move.m_Header.getEventID());
    ASSERT_TRUE(m_Manager->remove(retried, days));
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);
    QStringList freed = places(*m_Undelayed);
    freed.sort();
    EXPECT_EQ(freed, (QStringList{QStringLiteral("/a/f.txt file visible"), QStringLiteral("/b/f.txt file visible")}));
}

TEST_F(DelayedEventManager, anUpdateLetsTheDelayFollowItsFile)
{
    CEvent create = CSyncWorld::createFile("FILE-A", "VERSION-A1", QStringLiteral("/a/"), QStringLiteral("f.txt"));
    ASSERT_TRUE(park(create));
    // Meanwhile the file has come into the database elsewhere.
    ASSERT_NE(CSyncWorld::addFile("FILE-A", QStringLiteral("/b/"), QStringLiteral("g.txt")), 0u);
    m_Delayed->clear();
    CEvent retried = parked(create, create.m_Header.getEventID());
    ASSERT_TRUE(m_Manager->update(retried));
    // The file group moved; the path group of the old place still holds it.
    EXPECT_EQ(places(*m_Delayed), QStringList{QStringLiteral("/b/g.txt file visible")});
    EXPECT_TRUE(m_Undelayed->isEmpty());

    QSet<qint64> days;
    ASSERT_TRUE(m_Manager->remove(retried, days));
    QStringList freed = places(*m_Undelayed);
    freed.sort();
    EXPECT_EQ(freed, (QStringList{QStringLiteral("/a/f.txt file visible"), QStringLiteral("/b/g.txt file visible")}));
}

TEST_F(DelayedEventManager, typesThatNeverWaitAndUnexpectedTypesAreNotParked)
{
    CEvent comment = CSyncWorld::event(CEventType::ET_SetCommentData);
    EXPECT_FALSE(m_Manager->hasToBeDelayed(comment));
    {
        CLogCapture log;
        ASSERT_NE(CSyncWorld::insertIn(comment), 0u);
        EXPECT_FALSE(m_Manager->add(comment));
        EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 1) << "the row stays for the synchroniser";
    }
    CEvent versionData = CSyncWorld::event(CEventType::ET_SetVersionData);
    CLogCapture log;
    EXPECT_FALSE(m_Manager->hasToBeDelayed(versionData));
    EXPECT_EQ(log.count(QStringLiteral("unexpected event type")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

TEST_F(DelayedEventManager, everySignalReachesTheSwitchboardWithDelayTypeFour)
{
    // What earlier managers sent is delivered first.
    QCoreApplication::processEvents();
    CSwitchBoard* board = CSwitchBoard::instance();
    QSignalSpy delayed(board, &CSwitchBoard::fileDelayed);
    QSignalSpy undelayed(board, &CSwitchBoard::fileUndelayed);
    QSignalSpy allUndelayed(board, &CSwitchBoard::fileAllUndelayed);

    CEvent create = CSyncWorld::createDirectory(QStringLiteral("/"), QStringLiteral("d"));
    ASSERT_TRUE(park(create));
    QSet<qint64> days;
    CEvent retried = parked(create, create.m_Header.getEventID());
    ASSERT_TRUE(m_Manager->remove(retried, days));
    ASSERT_TRUE(m_Manager->initialize());
    QCoreApplication::processEvents();

    EXPECT_EQ(places(delayed), QStringList{QStringLiteral("/d dir visible")});
    EXPECT_EQ(places(undelayed), QStringList{QStringLiteral("/d dir visible")});
    ASSERT_EQ(allUndelayed.size(), 1);
    EXPECT_EQ(allUndelayed.first().at(1).value<FDT>(), CDelayedEventManager::FDT_Delayed);
}

TEST_F(DelayedEventManager, anEventThatFitsNoGroupIsNotDroppedFromTheIncomingQueue)
{
    // Neither the version nor a waiting creation of it is known: there is no
    // group to park it in, and parking it in none would lose it.
    CEvent remove = CSyncWorld::deleteVersion("VERSION-UNKNOWN");
    ASSERT_NE(CSyncWorld::insertIn(remove), 0u);
    CLogCapture log;
    EXPECT_FALSE(m_Manager->add(remove));
    EXPECT_EQ(log.assertions(QStringLiteral("!delayGroupIDs.isEmpty()")), 1);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventin")), 1);
    EXPECT_EQ(CSyncWorld::count(QStringLiteral("tbl_eventdelayed")), 0);
}
