// Event generation for user actions: the header every appended event gets,
// the event IDs of the process, the path locks of a group and what
// queueEvents() hands to the Spaces' GUI event managers.
#include "CSyncWorld.h"

#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "misc/CSpacePathLockManager.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"
#include "sync/CFSDBOperations.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr quint32 kSecondSpaceID = 5;

// A move of the file /a/<id> to /moved/, as an action builds it.
CEvent moveOf(const QByteArray& fileGlobalID)
{
    CEvent ev(CEventType::ET_MoveFile);
    ev.m_MoveFileEvent.setFileGlobalID(fileGlobalID);
    ev.m_MoveFileEvent.setPath(QStringLiteral("/a/"));
    ev.m_MoveFileEvent.setName(QString::fromLatin1(fileGlobalID));
    ev.m_MoveFileEvent.setNewPath(QStringLiteral("/moved/"));
    return ev;
}

CSpacePathKey keyOf(const QString& path, quint32 spaceID = CSyncWorld::kSpaceID, bool trashed = false)
{
    return CSpacePathKey(spaceID, CPath(path), trashed);
}

CSpacePathLockManager* locks()
{
    return CSpacePathLockManager::instance();
}

// Whether a group of its own could lock the key exclusively now; the
// probe's locks go again at once.
bool isFree(const CSpacePathKey& key)
{
    const QByteArray probe("PROBE-GROUP");
    const bool granted = locks()->acquireSpacePathAndSubPathLocks(key, CSpacePathLockManager::SPLT_Exclusive, probe);
    locks()->releaseSpacePathLocks(probe);
    return granted;
}

class GenerateEvent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::s_AppState.store(0);
    }
    void TearDown() override { CTask::s_AppState.store(0); }

    CSpace* space(quint32 id = CSyncWorld::kSpaceID) { return m_World.spaces().space(id).data(); }
    CGuiEventManager* gui(quint32 id = CSyncWorld::kSpaceID) { return space(id)->getGuiEventManager(); }

    // A second Space with the same local member.
    void addSecondSpace()
    {
        ASSERT_TRUE(m_World.spaces().addSpace(kSecondSpaceID, {{QStringLiteral("LocalUser"), 12},
                                                               {QStringLiteral("LocalDevice"), 30}}));
        ASSERT_TRUE(m_World.spaces().addMember(kSecondSpaceID, 12, QStringLiteral("alice"), 0x7FF, 30,
                                               QStringLiteral("DEVICE-LOCAL-5")));
        m_World.spaces().reload();
        ASSERT_TRUE(space(kSecondSpaceID));
    }
    // The Space's row goes and the manager forgets it.
    void removeSpace(quint32 id)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = ?"), {id}));
        m_World.spaces().reload();
        ASSERT_FALSE(space(id));
    }

    CSyncWorld m_World;
};

// The counter of a fresh process, read in a second process.
KL_TEST_HELPER(firstEventIDs)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    const unsigned int first = CGenerateEvent::takeEventID();
    const unsigned int second = CGenerateEvent::takeEventID();
    return first == 0 && second == 1 ? 0 : 1;
}

} // namespace

TEST(GenerateEventIDs, theFirstEventIDOfAProcessIsZero)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("firstEventIDs"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
}

TEST_F(GenerateEvent, anAppendedEventCarriesHeaderGroupAndConsecutiveIDsAcrossGenerators)
{
    CGenerateEvent first;
    CGenerateEvent second;
    EXPECT_EQ(first.getEventGroupGlobalID().size(), 32);
    EXPECT_NE(first.getEventGroupGlobalID(), second.getEventGroupGlobalID());

    CEvent a = moveOf("FILE-A");
    CEvent b = moveOf("FILE-B");
    CEvent c = moveOf("FILE-C");
    ASSERT_TRUE(first.appendEvent(a, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/FILE-A"))}));
    ASSERT_TRUE(second.appendEvent(b, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/FILE-B"))}));
    ASSERT_TRUE(first.appendEvent(c, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/FILE-C"))}));
    EXPECT_EQ(b.m_Header.getEventID(), a.m_Header.getEventID() + 1);
    EXPECT_EQ(c.m_Header.getEventID(), a.m_Header.getEventID() + 2);

    ASSERT_EQ(first.getEvents().size(), 2);
    const CGuiEvent& stored = first.getEvents().first();
    EXPECT_EQ(stored.spaceID, CSyncWorld::kSpaceID);
    EXPECT_EQ(stored.event.m_Header.getEventID(), a.m_Header.getEventID());
    EXPECT_TRUE(stored.event.m_Header.isGuiEvent());
    EXPECT_EQ(stored.event.m_Header.getEventGroupGlobalID(), first.getEventGroupGlobalID());
    EXPECT_EQ(stored.event.getUserGlobalID(), CSyncWorld::kLocalDevice);
    EXPECT_EQ(stored.event.getUserName(), QStringLiteral("alice"));
    EXPECT_LE(qAbs(stored.event.getEventTimeStamp().secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_EQ(second.getEvents().first().event.m_Header.getEventGroupGlobalID(), second.getEventGroupGlobalID());
}

TEST_F(GenerateEvent, appendIsRefusedWhileStoppingWipedOutWithoutSpaceOrRecoveringOrForAnInvalidEvent)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        quint32 spaceID;
        CEventType::EventType type;
        const char* logged;
    } const cases[] = {
        {"application stopping", [] { CTask::s_AppState.store(1); }, CSyncWorld::kSpaceID, CEventType::ET_MoveFile,
         nullptr},
        {"device wiped out", [this] { m_World.spaces().account()->m_DeviceWipedOut = true; }, CSyncWorld::kSpaceID,
         CEventType::ET_MoveFile, nullptr},
        {"unknown Space", [] {}, 77, CEventType::ET_MoveFile, nullptr},
        {"point-in-time recovered",
         [this] {
             ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 300 WHERE ID = 3")));
             m_World.spaces().reload();
         },
         CSyncWorld::kSpaceID, CEventType::ET_MoveFile, nullptr},
        {"no event", [] {}, CSyncWorld::kSpaceID, CEventType::ET_EndOfStream, "event.isValid()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        CLogCapture log;
        {
            CGenerateEvent generator;
            CEvent ev(c.type);
            EXPECT_FALSE(generator.appendEvent(ev, c.spaceID, {keyOf(QStringLiteral("/a/f"), c.spaceID)}));
            EXPECT_TRUE(generator.getEvents().isEmpty());
            if (c.logged)
                EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        }
        // Nothing stays locked behind a refused or dropped generator.
        EXPECT_TRUE(isFree(keyOf(QStringLiteral("/a/f"))));
        CTask::s_AppState.store(0);
        m_World.spaces().account()->m_DeviceWipedOut = false;
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 5 WHERE ID = 3")));
        m_World.spaces().reload();
    }
}

TEST_F(GenerateEvent, aSecondGroupOnTheSamePathDropsItsEventsAndStaysRefusedUntilQueued)
{
    CGenerateEvent first;
    CEvent f = moveOf("f");
    ASSERT_TRUE(first.appendEvent(f, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/f"))}));

    CGenerateEvent second;
    CEvent g = moveOf("g");
    ASSERT_TRUE(second.appendEvent(g, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/g"))}));
    CEvent sameFile = moveOf("f");
    EXPECT_FALSE(second.appendEvent(sameFile, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/f"))}));
    EXPECT_TRUE(second.getEvents().isEmpty());
    EXPECT_EQ(second.getLockFailedKey(), keyOf(QStringLiteral("/a/f")));
    // Its lock on /a/g went with its events.
    EXPECT_TRUE(isFree(keyOf(QStringLiteral("/a/g"))));

    // Refused without asking the lock manager, even for a free path ...
    CEvent h = moveOf("h");
    EXPECT_FALSE(second.appendEvent(h, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/b/h"))}));
    CSpacePathLockManager::Entry entry;
    EXPECT_FALSE(locks()->getEntry(keyOf(QStringLiteral("/b/h")), entry));
    // ... but an event that locks nothing is still appended.
    CEvent comment(CEventType::ET_SetCommentData);
    comment.m_SetCommentDataEvent.setComment(QStringLiteral("whole Space"));
    EXPECT_TRUE(second.appendEvent(comment, CSyncWorld::kSpaceID, {}));
    EXPECT_EQ(second.getEvents().size(), 1);

    // The first group is unaffected.
    EXPECT_EQ(first.getEvents().size(), 1);
    EXPECT_FALSE(isFree(keyOf(QStringLiteral("/a/f"))));

    // queueEvents() starts a new group that may lock again.
    second.queueEvents();
    EXPECT_EQ(second.getLockFailedKey(), CSpacePathKey());
    CEvent again = moveOf("h");
    EXPECT_TRUE(second.appendEvent(again, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/b/h"))}));
}

TEST_F(GenerateEvent, siblingsShareAFolderButNobodyElseLocksTheFolderItself)
{
    CGenerateEvent owner;
    ASSERT_TRUE(owner.acquireSpacePathLock(keyOf(QStringLiteral("/a/b")), CSpacePathLockManager::SPLT_Exclusive));
    {
        CGenerateEvent sibling;
        EXPECT_TRUE(
            sibling.acquireSpacePathLock(keyOf(QStringLiteral("/a/c")), CSpacePathLockManager::SPLT_Exclusive));
        CGenerateEvent folder;
        EXPECT_FALSE(folder.acquireSpacePathLock(keyOf(QStringLiteral("/a")), CSpacePathLockManager::SPLT_Exclusive));
        // The same path in the trash is another key.
        CGenerateEvent trash;
        EXPECT_TRUE(
            trash.acquireSpacePathLock(keyOf(QStringLiteral("/a"), CSyncWorld::kSpaceID, true),
                                       CSpacePathLockManager::SPLT_Exclusive));
    }
    // The others are gone (with their locks); the owner may now take the
    // folder above its own entry.
    EXPECT_TRUE(owner.acquireSpacePathLock(keyOf(QStringLiteral("/a")), CSpacePathLockManager::SPLT_Exclusive));
}

TEST_F(GenerateEvent, theRootInTheTrashIsAlwaysGranted)
{
    CGenerateEvent first;
    CGenerateEvent second;
    const CSpacePathKey root = keyOf(QStringLiteral("/"), CSyncWorld::kSpaceID, true);
    EXPECT_TRUE(first.acquireSpacePathLock(root, CSpacePathLockManager::SPLT_Exclusive));
    EXPECT_TRUE(second.acquireSpacePathLock(root, CSpacePathLockManager::SPLT_Exclusive));
    CSpacePathLockManager::Entry entry;
    EXPECT_FALSE(locks()->getEntry(root, entry));
}

TEST_F(GenerateEvent, queueingAnEmptyGeneratorGivesNothingAndANewGroup)
{
    CGenerateEvent generator;
    const QByteArray before = generator.getEventGroupGlobalID();
    EXPECT_TRUE(generator.queueEvents().isEmpty());
    EXPECT_NE(generator.getEventGroupGlobalID(), before);
    EXPECT_EQ(generator.getEventGroupGlobalID().size(), 32);
}

TEST_F(GenerateEvent, queueingHandsEachSpaceItsEventsAndDropsThoseOfAVanishedSpace)
{
    addSecondSpace();
    CGenerateEvent generator;
    const QByteArray group = generator.getEventGroupGlobalID();
    CEvent a = moveOf("a");
    CEvent b = moveOf("b");
    CEvent c = moveOf("c");
    ASSERT_TRUE(generator.appendEvent(a, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/a"))}));
    ASSERT_TRUE(generator.appendEvent(b, kSecondSpaceID, {keyOf(QStringLiteral("/a/b"), kSecondSpaceID)}));
    ASSERT_TRUE(generator.appendEvent(c, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/c"))}));

    const QMap<unsigned int, CGuiEvent> queued = generator.queueEvents();
    EXPECT_EQ(queued.keys(),
              (QList<unsigned int>{a.m_Header.getEventID(), b.m_Header.getEventID(), c.m_Header.getEventID()}));
    EXPECT_EQ(queued.value(b.m_Header.getEventID()).spaceID, kSecondSpaceID);
    EXPECT_TRUE(generator.getEvents().isEmpty());
    EXPECT_NE(generator.getEventGroupGlobalID(), group);
    EXPECT_EQ(gui()->getProcessResult(group), 1);
    EXPECT_EQ(gui(kSecondSpaceID)->getProcessResult(group), 1);
    // The locks stay with the group until its managers are done with it.
    EXPECT_FALSE(isFree(keyOf(QStringLiteral("/a/a"))));

    // Now one Space goes before the events are queued.
    CEvent d = moveOf("d");
    CEvent e = moveOf("e");
    ASSERT_TRUE(generator.appendEvent(d, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/b/d"))}));
    ASSERT_TRUE(generator.appendEvent(e, kSecondSpaceID, {keyOf(QStringLiteral("/b/e"), kSecondSpaceID)}));
    removeSpace(kSecondSpaceID);
    EXPECT_EQ(generator.queueEvents().keys(), QList<unsigned int>{d.m_Header.getEventID()});
}

// A group none of whose events reached a manager must not keep its locks:
// every later action on those paths and the folders above them would be
// refused until the program restarts.
TEST_F(GenerateEvent, locksOfAGroupThatNoManagerHoldsAreReleased)
{
    const CSpacePathKey file = keyOf(QStringLiteral("/docs/report.txt"));
    const CSpacePathKey folder = keyOf(QStringLiteral("/docs"));

    {
        // Destroyed without queueEvents().
        CGenerateEvent generator;
        CEvent ev = moveOf("report");
        ASSERT_TRUE(generator.appendEvent(ev, CSyncWorld::kSpaceID, {file}));
        ASSERT_FALSE(isFree(file));
    }
    EXPECT_TRUE(isFree(file));
    EXPECT_TRUE(isFree(folder));

    {
        // Locks taken for an event that then was not valid.
        CGenerateEvent generator;
        CEvent invalid(CEventType::ET_EndOfStream);
        CLogCapture log;
        EXPECT_FALSE(generator.appendEvent(invalid, CSyncWorld::kSpaceID, {file}));
        EXPECT_TRUE(generator.queueEvents().isEmpty());
        EXPECT_TRUE(isFree(file));
    }

    // All of the group's Spaces vanished before queueEvents().
    addSecondSpace();
    CGenerateEvent generator;
    CEvent ev = moveOf("report");
    const CSpacePathKey other = keyOf(QStringLiteral("/docs/report.txt"), kSecondSpaceID);
    ASSERT_TRUE(generator.appendEvent(ev, kSecondSpaceID, {other}));
    removeSpace(kSecondSpaceID);
    EXPECT_TRUE(generator.queueEvents().isEmpty());
    EXPECT_TRUE(isFree(other));
}

TEST_F(GenerateEvent, queueingDuringShutdownKeepsTheEventsAndTheirLocks)
{
    CGenerateEvent generator;
    CEvent ev = moveOf("f");
    ASSERT_TRUE(generator.appendEvent(ev, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/a/f"))}));
    const QByteArray group = generator.getEventGroupGlobalID();
    CTask::s_AppState.store(1);
    EXPECT_TRUE(generator.queueEvents().isEmpty());
    CTask::s_AppState.store(0);
    EXPECT_EQ(generator.getEvents().size(), 1);
    EXPECT_EQ(generator.getEventGroupGlobalID(), group);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_All));
    EXPECT_FALSE(isFree(keyOf(QStringLiteral("/a/f"))));
}

TEST_F(GenerateEvent, builtEventsOfTheOperationsQueueAndCancelledOnesFinishTheirGroupAsFailed)
{
    CDBFile folder;
    folder.setSpaceID(CSyncWorld::kSpaceID);
    folder.setPath(QStringLiteral("/"));
    folder.setName(QStringLiteral("new"));
    folder.setFlags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    folder.setCreateTimeDouble(1.0e12);
    folder.setCreatorID(CSyncWorld::kLocalDeviceID);

    CGenerateEvent generator;
    const QByteArray group = generator.getEventGroupGlobalID();
    CEvent create = CFSDBOperations::makeCreateDirectoryEvent(folder, space(), group);
    ASSERT_TRUE(generator.appendEvent(create, CSyncWorld::kSpaceID, {keyOf(QStringLiteral("/new"))}));
    const QMap<unsigned int, CGuiEvent> queued = generator.queueEvents();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().event.getEventType(), CEventType::ET_CreateDirectory);

    QSignalSpy groupDone(gui(), &CGuiEventManager::doGuiEventGroupProcessingFinished);
    generator.cancelQueuedEvents(queued.values());
    ASSERT_EQ(groupDone.size(), 1);
    EXPECT_EQ(groupDone.first().at(0).toByteArray(), group);
    EXPECT_FALSE(groupDone.first().at(1).toBool());
    EXPECT_EQ(gui()->getProcessResult(group), 3);
    EXPECT_TRUE(isFree(keyOf(QStringLiteral("/new"))));
}
