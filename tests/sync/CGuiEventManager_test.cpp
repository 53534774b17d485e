// The GUI event manager of a Space: groups served in turn, results per
// group, events parked for downloads, dropping everything, the progress
// texts, and the path locks that go with a finished group.
#include "CSyncWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpaceManager.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CSpacePathLockManager.h"
#include "support/CLogCapture.h"
#include "sync/CGuiEventManager.h"
#include "transfer/CTransferManager.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Blobs are named by global IDs; the transfer queues take no other names.
QByteArray newGroupID()
{
    return CGlobalIDGenerator::instance()->createGlobalID();
}

CGuiEvent guiEvent(const QByteArray& group, unsigned int id,
                   CEventType::EventType type = CEventType::ET_SetCommentData,
                   quint32 spaceID = CSyncWorld::kSpaceID)
{
    CGuiEvent result;
    result.spaceID = spaceID;
    result.event = CSyncWorld::event(type);
    result.event.m_Header.setEventOrigin(CEventType::EO_Gui);
    result.event.m_Header.setEventGroupGlobalID(group);
    result.event.m_Header.setEventID(id);
    return result;
}

QList<unsigned int> idsOf(const QList<QList<QVariant>>& emitted, int column)
{
    QList<unsigned int> ids;
    for (const QList<QVariant>& args : emitted)
        ids.append(args.at(column).toUInt());
    return ids;
}

class GuiEventManager : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_World.isValid()); }

    // Fresh per test: path locks and results outlive a test's manager.
    // A sorts before B, as the manager orders groups.
    const QByteArray kGroupA = "A-" + newGroupID();
    const QByteArray kGroupB = "B-" + newGroupID();

    CGuiEventManager* gui() { return m_World.space()->getGuiEventManager(); }

    void add(const QList<CGuiEvent>& events)
    {
        QList<CGuiEvent> list = events;
        ASSERT_EQ(gui()->add(list).size(), events.size());
    }
    // The next event's (group, ID).
    QPair<QByteArray, unsigned int> next()
    {
        const CEvent ev = gui()->getNext();
        return qMakePair(ev.m_Header.getEventGroupGlobalID(), ev.m_Header.getEventID());
    }

    CSyncWorld m_World;
};

} // namespace

TEST_F(GuiEventManager, theSpaceManagerReachesTheSpacesManager)
{
    EXPECT_EQ(CSpaceManager::instance()->getGuiEventManager(CSyncWorld::kSpaceID), gui());
    EXPECT_EQ(CSpaceManager::instance()->getGuiEventManager(99), nullptr);
}

TEST_F(GuiEventManager, twoGroupsAreServedInTurnEachInIDOrder)
{
    add({guiEvent(kGroupB, 12), guiEvent(kGroupA, 2), guiEvent(kGroupB, 11), guiEvent(kGroupA, 1)});
    QSignalSpy started(gui(), &CGuiEventManager::doGuiEventProcessingStarted);
    using Step = QPair<QByteArray, unsigned int>;
    EXPECT_EQ(next(), Step(kGroupA, 1));
    EXPECT_EQ(next(), Step(kGroupB, 11));
    EXPECT_EQ(next(), Step(kGroupA, 2));
    EXPECT_EQ(next(), Step(kGroupB, 12));
    EXPECT_EQ(idsOf(started, 1), (QList<unsigned int>{1, 11, 2, 12}));

    // Empty: an end-of-stream event and no signal.
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_All));
    EXPECT_EQ(gui()->getNext().getEventType(), CEventType::ET_EndOfStream);
    EXPECT_EQ(started.size(), 4);
    // Taken but not completed: both groups still run.
    EXPECT_EQ(gui()->getProcessResult(kGroupA), 1);
    EXPECT_EQ(gui()->getProcessResult("UNKNOWN"), 0);
}

TEST_F(GuiEventManager, addingRefusesOtherSpacesAndNonGuiEventsAndKeepsOneCopyOfATwiceAddedEvent)
{
    CGuiEvent other = guiEvent(kGroupA, 3, CEventType::ET_SetCommentData, 99);
    CGuiEvent fromLog = guiEvent(kGroupA, 4);
    fromLog.event.m_Header.setEventOrigin(CEventType::EO_Log);
    QList<CGuiEvent> list{guiEvent(kGroupA, 1), guiEvent(kGroupA, 1), other, fromLog};
    CLogCapture log;
    const QMap<unsigned int, CGuiEvent> stored = gui()->add(list);
    EXPECT_EQ(stored.keys(), QList<unsigned int>{1});
    EXPECT_EQ(log.count(QStringLiteral("\"false\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("ev.header.isGuiEvent()")), 1);
    EXPECT_EQ(next().second, 1u);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_Queued));

    QList<CGuiEvent> empty;
    EXPECT_TRUE(gui()->add(empty).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("!guiEvents.isEmpty()")), 1);
}

TEST_F(GuiEventManager, aGroupReportsTheAndOfItsResultsAfterItsLastEventAndReleasesItsLocks)
{
    const CSpacePathKey key(CSyncWorld::kSpaceID, CPath("/a/b"), false);
    ASSERT_TRUE(CSpacePathLockManager::instance()->acquireSpacePathAndSubPathLocks(
        key, CSpacePathLockManager::SPLT_Exclusive, kGroupA));
    add({guiEvent(kGroupA, 1), guiEvent(kGroupA, 2), guiEvent(kGroupA, 3)});
    QSignalSpy finished(gui(), &CGuiEventManager::doGuiEventProcessingFinished);
    QSignalSpy groupDone(gui(), &CGuiEventManager::doGuiEventGroupProcessingFinished);

    const bool results[] = {true, false, true};
    for (const bool result : results) {
        CEvent ev = gui()->getNext();
        EXPECT_EQ(groupDone.size(), 0);
        EXPECT_EQ(gui()->getProcessResult(kGroupA), 1);
        gui()->complete(ev, result);
    }
    EXPECT_EQ(idsOf(finished, 1), (QList<unsigned int>{1, 2, 3}));
    ASSERT_EQ(groupDone.size(), 1);
    EXPECT_EQ(groupDone.first().at(0).toByteArray(), kGroupA);
    EXPECT_FALSE(groupDone.first().at(1).toBool());
    EXPECT_EQ(gui()->getProcessResult(kGroupA), 3);
    CSpacePathLockManager::Entry entry;
    EXPECT_FALSE(CSpacePathLockManager::instance()->getEntry(key, entry));

    // A second completion of a finished event changes nothing.
    CEvent late = guiEvent(kGroupA, 3).event;
    gui()->complete(late, true);
    EXPECT_EQ(finished.size(), 3);
    EXPECT_EQ(groupDone.size(), 1);

    // A group that only succeeds.
    add({guiEvent(kGroupB, 7)});
    CEvent ev = gui()->getNext();
    gui()->complete(ev, true);
    EXPECT_EQ(gui()->getProcessResult(kGroupB), 2);
}

TEST_F(GuiEventManager, aParkedEventRunsAgainAfterItsDownloadOrFailsWithIt)
{
    add({guiEvent(kGroupA, 1), guiEvent(kGroupB, 2)});
    QSignalSpy waiting(gui(), &CGuiEventManager::doGuiEventProcessingWaitForDownload);
    QSignalSpy groupDone(gui(), &CGuiEventManager::doGuiEventGroupProcessingFinished);

    const QByteArray blob1 = newGroupID();
    const QByteArray blob2 = newGroupID();
    const CEvent first = gui()->getNext();
    const CEvent second = gui()->getNext();
    ASSERT_TRUE(gui()->waitForDownload(first, blob1, 100));
    ASSERT_TRUE(gui()->waitForDownload(second, blob2, 200));
    EXPECT_EQ(idsOf(waiting, 1), (QList<unsigned int>{1, 2}));
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_Queued));
    EXPECT_TRUE(gui()->hasNext(CGuiEventManager::PS_WaitingForDownload));
    EXPECT_TRUE(gui()->hasNext(CGuiEventManager::PS_All));

    // Another blob wakes nothing.
    gui()->downloadComplete(newGroupID(), true);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_Queued));

    // Through the Space manager, as the transfer manager reports it.
    CSpaceManager::instance()->guiEventDownloadComplete(CSyncWorld::kSpaceID, blob1, true);
    ASSERT_TRUE(gui()->hasNext(CGuiEventManager::PS_Queued));
    const CEvent again = gui()->getNext();
    EXPECT_EQ(again.m_Header.getEventID(), 1u);
    EXPECT_EQ(again.m_Header.getEventGroupGlobalID(), kGroupA);
    EXPECT_EQ(gui()->getProcessResult(kGroupA), 1);

    // The transfer manager's default report of a finished download.
    ATransferManagerSources().guiEventDownloadComplete(CSyncWorld::kSpaceID, blob2, false);
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_All));
    ASSERT_EQ(groupDone.size(), 1);
    EXPECT_EQ(groupDone.first().at(0).toByteArray(), kGroupB);
    EXPECT_EQ(gui()->getProcessResult(kGroupB), 3);
}

TEST_F(GuiEventManager, removeAllDropsQueuedAndParkedEventsAsFailedButLetsTheRunningOneFinish)
{
    const CSpacePathKey keyA(CSyncWorld::kSpaceID, CPath("/a"), false);
    const CSpacePathKey keyB(CSyncWorld::kSpaceID, CPath("/b"), false);
    CSpacePathLockManager* locks = CSpacePathLockManager::instance();
    ASSERT_TRUE(locks->acquireSpacePathAndSubPathLocks(keyA, CSpacePathLockManager::SPLT_Exclusive, kGroupA));
    ASSERT_TRUE(locks->acquireSpacePathAndSubPathLocks(keyB, CSpacePathLockManager::SPLT_Exclusive, kGroupB));
    const QByteArray kGroupC = "C-" + newGroupID();
    add({guiEvent(kGroupA, 1), guiEvent(kGroupA, 2), guiEvent(kGroupB, 3), guiEvent(kGroupB, 4),
         guiEvent(kGroupC, 5), guiEvent(kGroupC, 6)});
    // C's first event is being processed and its second waits for a blob;
    // B's second is still queued.
    next(); // A1
    next(); // B3
    const CEvent running = gui()->getNext(); // C5
    CEvent b3 = guiEvent(kGroupB, 3).event;
    gui()->complete(b3, true);
    EXPECT_EQ(next().second, 2u); // A is empty now: the turn passes to C
    const CEvent parked = gui()->getNext();
    ASSERT_EQ(parked.m_Header.getEventID(), 6u);
    ASSERT_TRUE(gui()->waitForDownload(parked, newGroupID(), 1));
    ASSERT_TRUE(gui()->hasNext(CGuiEventManager::PS_WaitingForDownload));
    CEvent a1 = guiEvent(kGroupA, 1).event;
    CEvent a2 = guiEvent(kGroupA, 2).event;
    gui()->complete(a1, true);
    gui()->complete(a2, true);

    QSignalSpy finished(gui(), &CGuiEventManager::doGuiEventProcessingFinished);
    QSignalSpy groupDone(gui(), &CGuiEventManager::doGuiEventGroupProcessingFinished);
    const int clears = gui()->getClearCount();
    gui()->removeAll();
    EXPECT_EQ(gui()->getClearCount(), clears + 1);
    // B4 queued and C6 parked: one finished(false) each; B is done, C runs.
    EXPECT_EQ(idsOf(finished, 1), (QList<unsigned int>{4, 6}));
    for (const QList<QVariant>& args : finished)
        EXPECT_FALSE(args.at(2).toBool());
    ASSERT_EQ(groupDone.size(), 1);
    EXPECT_EQ(groupDone.first().at(0).toByteArray(), kGroupB);
    EXPECT_FALSE(groupDone.first().at(1).toBool());
    CSpacePathLockManager::Entry entry;
    EXPECT_FALSE(locks->getEntry(keyB, entry));
    EXPECT_FALSE(gui()->hasNext(CGuiEventManager::PS_All));
    EXPECT_EQ(gui()->getProcessResult(kGroupC), 1);

    CEvent c5 = running;
    gui()->complete(c5, true);
    EXPECT_EQ(groupDone.size(), 2);
    EXPECT_EQ(gui()->getProcessResult(kGroupC), 3);
    EXPECT_EQ(gui()->getProcessResult(kGroupA), 2);
}

TEST_F(GuiEventManager, removeAllWithTwoQueuedGroupsFinishesEachEventAndEachGroupOnce)
{
    const CSpacePathKey keyA(CSyncWorld::kSpaceID, CPath("/a/x"), false);
    const CSpacePathKey keyB(CSyncWorld::kSpaceID, CPath("/b/y"), false);
    CSpacePathLockManager* locks = CSpacePathLockManager::instance();
    ASSERT_TRUE(locks->acquireSpacePathAndSubPathLocks(keyA, CSpacePathLockManager::SPLT_Exclusive, kGroupA));
    ASSERT_TRUE(locks->acquireSpacePathAndSubPathLocks(keyB, CSpacePathLockManager::SPLT_Exclusive, kGroupB));
    add({guiEvent(kGroupA, 1), guiEvent(kGroupA, 2), guiEvent(kGroupB, 3)});
    QSignalSpy finished(gui(), &CGuiEventManager::doGuiEventProcessingFinished);
    QSignalSpy groupDone(gui(), &CGuiEventManager::doGuiEventGroupProcessingFinished);
    gui()->removeAll();
    EXPECT_EQ(idsOf(finished, 1), (QList<unsigned int>{1, 2, 3}));
    ASSERT_EQ(groupDone.size(), 2);
    EXPECT_EQ(groupDone.at(0).at(0).toByteArray(), kGroupA);
    EXPECT_EQ(groupDone.at(1).at(0).toByteArray(), kGroupB);
    CSpacePathLockManager::Entry entry;
    EXPECT_FALSE(locks->getEntry(keyA, entry));
    EXPECT_FALSE(locks->getEntry(CSpacePathKey(CSyncWorld::kSpaceID, CPath("/b"), false), entry));
}

TEST_F(GuiEventManager, theSwitchboardRelaysTheSignals)
{
    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::doGuiEventGroupProcessingFinished);
    add({guiEvent(kGroupA, 1)});
    CEvent ev = gui()->getNext();
    gui()->complete(ev, true);
    // Earlier tests' signals may still be on their way.
    auto ours = [&] {
        for (const QList<QVariant>& args : relayed) {
            if (args.at(0).toByteArray() == kGroupA)
                return args.at(1).toBool() ? 1 : 0;
        }
        return -1;
    };
    while (ours() < 0)
        ASSERT_TRUE(relayed.wait(10000));
    EXPECT_EQ(ours(), 1);
}

TEST_F(GuiEventManager, displayTextsNameTheEntry)
{
    const unsigned int fileID = CSyncWorld::addFile("FILE-1", QStringLiteral("/docs/"), QStringLiteral("plan.txt"));
    ASSERT_NE(fileID, 0u);
    ASSERT_NE(CSyncWorld::addVersion(fileID, "VER-1"), 0u);

    auto move = [](bool from, bool to, const QByteArray& file) {
        CEvent ev = CSyncWorld::moveFile(file, QStringLiteral("/x/"), QString(), to);
        ev.m_MoveFileEvent.setSourceTrashed(from);
        return ev;
    };
    auto moveDir = [](bool from, bool to) {
        CEvent ev = CSyncWorld::moveDirectory(QStringLiteral("/docs/"), QStringLiteral("old"), QStringLiteral("/x/"),
                                              QString(), to);
        ev.m_MoveDirectoryEvent.setSourceTrashed(from);
        return ev;
    };
    CEvent deleteVersion = CSyncWorld::deleteVersion("VER-1");
    CEvent current(CEventType::ET_SetCurrentFileVersion);
    current.m_SetCurrentFileVersionEvent.setVersionGlobalID("VER-1");
    CEvent deleteDir(CEventType::ET_DeleteDirectory);
    deleteDir.m_DeleteDirectoryEvent.setPath(QStringLiteral("/docs/"));
    deleteDir.m_DeleteDirectoryEvent.setName(QStringLiteral("old"));
    CEvent publish(CEventType::ET_SetPublishData);
    publish.m_SetPublishDataEvent.setPublished(true);
    publish.m_SetPublishDataEvent.setPublishName(QStringLiteral("plan.txt"));
    CEvent comment(CEventType::ET_SetCommentData);
    comment.m_SetCommentDataEvent.setVersionGlobalID("VER-1");
    comment.m_SetCommentDataEvent.setCommented(true);
    CEvent uncomment(CEventType::ET_SetCommentData);
    uncomment.m_SetCommentDataEvent.setVersionGlobalID("VER-1");
    uncomment.m_SetCommentDataEvent.setUnCommented(true);
    CEvent import(CEventType::ET_ImportFileVersion);
    import.m_ImportFileVersionEvent.setImportPathAndName(QStringLiteral("/home/u/in.txt"));
    CEvent exportEvent(CEventType::ET_ExportFileVersion);
    exportEvent.m_ExportFileVersionEvent.setExportPathAndName(QStringLiteral("/home/u/out.txt"));

    struct Case {
        CEvent ev;
        const char* text;
    } const cases[] = {
        {move(true, false, "FILE-1"), "Untrashing File: /docs/plan.txt"},
        {move(false, true, "FILE-1"), "Trashing File: /docs/plan.txt"},
        {move(false, false, "FILE-1"), "Moving File: /docs/plan.txt"},
        {move(true, false, "NO-SUCH-FILE"), ""},
        {deleteVersion, "Deleting File Version: /docs/plan.txt"},
        {current, "Changing Current Version of File: /docs/plan.txt"},
        {CSyncWorld::createDirectory(QStringLiteral("/docs/"), QStringLiteral("new")), "Creating Folder: /docs/new"},
        {moveDir(true, false), "Untrashing Folder: /docs/old"},
        {moveDir(false, true), "Trashing Folder: /docs/old"},
        {moveDir(false, false), "Moving Folder: /docs/old"},
        {deleteDir, "Deleting Folder: /docs/old"},
        {publish, "Publishing File Version: plan.txt"},
        {comment, "Adding Comment for File: /docs/plan.txt"},
        {uncomment, "Removing Comment for File: /docs/plan.txt"},
        {import, "Copying File: /home/u/in.txt"},
        {exportEvent, "Exporting File: /home/u/out.txt"},
        {CSyncWorld::event(CEventType::ET_SetFileData), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gui()->getDisplayInfo(c.ev), QString::fromUtf8(c.text));
    }
}

// add, complete and downloadComplete from three threads at once: every
// event ends exactly once and every group reports exactly once. A stuck
// run ends the program after 120 s rather than hanging the suite.
TEST_F(GuiEventManager, threeThreadsAddCompleteAndFinishDownloadsWithoutLosingAnEvent)
{
    constexpr int kGroups = 200;
    CGuiEventManager* manager = gui();
    QSignalSpy groupDone(manager, &CGuiEventManager::doGuiEventGroupProcessingFinished);
    std::atomic<bool> done{false};
    const QByteArray blob = newGroupID();

    std::mutex watchMutex;
    std::condition_variable watchWake;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(watchMutex);
        if (!watchWake.wait_for(lock, std::chrono::seconds(120), [&] { return done.load(); })) {
            std::fprintf(stderr, "watchdog: GUI event manager threads stuck after 120 s\n");
            std::abort();
        }
    });
    std::thread adder([&] {
        for (int g = 0; g < kGroups; ++g) {
            const QByteArray group = QByteArray("GROUP-") + QByteArray::number(g);
            QList<CGuiEvent> list{guiEvent(group, 2 * g), guiEvent(group, 2 * g + 1)};
            manager->add(list);
        }
    });
    std::thread downloads([&] {
        while (!done.load())
            manager->downloadComplete(blob, true);
    });
    // The synchroniser: odd events wait for the blob once.
    QSet<unsigned int> parkedOnce;
    int completed = 0;
    while (completed < 2 * kGroups) {
        CEvent ev = manager->getNext();
        if (ev.getEventType() == CEventType::ET_EndOfStream) {
            QThread::yieldCurrentThread();
            continue;
        }
        const unsigned int id = ev.m_Header.getEventID();
        if (id % 2 == 1 && !parkedOnce.contains(id)) {
            parkedOnce.insert(id);
            if (manager->waitForDownload(ev, blob, 1))
                continue;
        }
        manager->complete(ev, true);
        ++completed;
    }
    adder.join();
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        done = true;
    }
    watchWake.notify_all();
    downloads.join();
    watchdog.join();
    EXPECT_EQ(groupDone.size(), kGroups);
    EXPECT_FALSE(manager->hasNext(CGuiEventManager::PS_All));
    EXPECT_EQ(manager->getProcessResult("GROUP-7"), 2);
}
