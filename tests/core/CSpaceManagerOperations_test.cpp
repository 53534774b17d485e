// The Space manager's operations on whole Spaces: its start after login,
// the phase moves that take Spaces away, the final deletion, outgoing
// events, and what the per-Space accessors answer for a Space that is not
// there.
#include "CSpaceTestSupport.h"

#include "core/ASpaceLifeCycleServices.h"
#include "events/CEvent.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class CRecordingLifeCycle : public ASpaceLifeCycleServices
{
public:
    explicit CRecordingLifeCycle(CServiceCalls* calls) : m_Calls(calls) {}
    void invalidateActivityCache(quint32 spaceID) override
    {
        m_Calls->add(QStringLiteral("invalidateActivities %1").arg(spaceID));
    }

private:
    CServiceCalls* m_Calls;
};

// Whether another thread can take the Space for writing, so nothing was
// left locked.
bool lockableElsewhere(quint32 spaceID)
{
    std::atomic<bool> got{false};
    CHelperThread thread([&] {
        const QSharedPointer<CSpace> space = spaces()->debug_getSpace(spaceID, CSpace::LK_DatabaseWrite, __FILE__,
                                                                      __LINE__);
        if (space) {
            space->unlockSpace();
            got = true;
        }
    });
    return thread.join() && got.load();
}

} // namespace

class CSpaceOperationsTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        CSpaceLifeCycleServices::install(std::make_shared<CRecordingLifeCycle>(&m_Calls));
    }
    void TearDown() override
    {
        CSpaceLifeCycleServices::install(nullptr);
        CSpaceTest::TearDown();
    }
    QSharedPointer<CSpace> inPhase(quint32 id, CSpace::Phase phase, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("Phase"), storedPhase(phase));
        return load(id, columns);
    }
    static CSpace::Phase phaseOf(quint32 id)
    {
        CSpace::Phase phase = CSpace::P_DELETED;
        EXPECT_TRUE(spaces()->getPhaseForSpace(id, phase));
        return phase;
    }
};

TEST_F(CSpaceOperationsTest, deletingOnTheServerMovesTheSpaceUnlessItIsGoneAlready)
{
    struct Case
    {
        CSpace::Phase from;
        bool deleteLocalFiles;
        CSpace::Phase to;
    };
    const Case cases[] = {
        {CSpace::P_ARCHIVED, false, CSpace::P_DELETE_SERVER},
        {CSpace::P_ARCHIVED, true, CSpace::P_DELETE_SERVER_DELINFS},
        {CSpace::P_ACTIVE, false, CSpace::P_DELETE_SERVER},
        {CSpace::P_SERVER_DELETED, true, CSpace::P_SERVER_DELETED},
        {CSpace::P_SERVER_GONE, false, CSpace::P_SERVER_GONE},
        {CSpace::P_WIPED_OUT, false, CSpace::P_WIPED_OUT},
    };
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(CSpace::phaseName(c.from).toStdString());
        ASSERT_TRUE(inPhase(++id, c.from));
        EXPECT_TRUE(spaces()->deleteSpaceOnServer(id, c.deleteLocalFiles));
        EXPECT_EQ(phaseOf(id), c.to);
        EXPECT_EQ(column(id, QStringLiteral("Phase")).toUInt(), storedPhase(c.to));
        EXPECT_TRUE(lockableElsewhere(id));
    }
    CLogCapture log;
    EXPECT_FALSE(spaces()->deleteSpaceOnServer(99, false));
    EXPECT_EQ(log.count(QStringLiteral("Leave space, but space does not exist?:")), 1);
}

TEST_F(CSpaceOperationsTest, theRetentionGuardRefusesDeletionAndLeavesTheSpaceFree)
{
    ASSERT_TRUE(inPhase(4, CSpace::P_ACTIVE, {{QStringLiteral("Flags"), int(CSpace::SF_RetentionDeleteGuard)}}));
    CLogCapture log;
    EXPECT_FALSE(spaces()->deleteSpaceOnServer(4, true));
    EXPECT_EQ(log.count(QStringLiteral("Atempt to delete a data retention space which has delete guard enabled. "
                                       "Ignoring ...")),
              1);
    EXPECT_EQ(phaseOf(4), CSpace::P_ACTIVE);
    EXPECT_TRUE(lockableElsewhere(4));
    // A second request does not block either.
    EXPECT_FALSE(spaces()->deleteSpaceOnServer(4, false));
}

TEST_F(CSpaceOperationsTest, removingWithoutLeavingMovesEvenAGoneSpace)
{
    ASSERT_TRUE(inPhase(5, CSpace::P_SERVER_GONE));
    ASSERT_TRUE(inPhase(6, CSpace::P_SERVER_GONE));
    ASSERT_TRUE(inPhase(7, CSpace::P_KICKED_DELETE_DELINFS));
    EXPECT_TRUE(spaces()->deleteSpaceWithoutLeaving(5, false));
    EXPECT_TRUE(spaces()->deleteSpaceWithoutLeaving(6, true));
    EXPECT_TRUE(spaces()->deleteSpaceWithoutLeaving(7, true));
    EXPECT_EQ(phaseOf(5), CSpace::P_USER_LEFT_DELETE);
    EXPECT_EQ(phaseOf(6), CSpace::P_USER_LEFT_DELETE_DELINFS);
    EXPECT_EQ(phaseOf(7), CSpace::P_KICKED_DELETE_DELINFS);
    EXPECT_TRUE(waiting(spaces()->getPhaseTask()));
    EXPECT_TRUE(lockableElsewhere(6));
    EXPECT_FALSE(spaces()->deleteSpaceWithoutLeaving(99, false));
}

TEST_F(CSpaceOperationsTest, theFinalDeletionEndsInTheAskedPhase)
{
    ASSERT_TRUE(inPhase(3, CSpace::P_RECOVER_DELINFS));
    ASSERT_TRUE(inPhase(4, CSpace::P_USER_LEFT_ARCHIVE));
    ASSERT_TRUE(inPhase(5, CSpace::P_USER_LEFT_DELETE));
    QSignalSpy deleted(spaces(), &CSpaceManager::doSpaceDeleted);

    EXPECT_TRUE(spaces()->deleteSpace(3, true, true, false, false));
    EXPECT_EQ(phaseOf(3), CSpace::P_INIT_RECOVER);
    EXPECT_TRUE(spaces()->deleteSpace(4, true, false, true, false));
    EXPECT_EQ(phaseOf(4), CSpace::P_ARCHIVED);
    EXPECT_TRUE(spaces()->deleteSpace(5, false, false, true, true));
    EXPECT_EQ(phaseOf(5), CSpace::P_DELETED);
    EXPECT_FALSE(spaces()->getAllSpaceIDs().contains(5));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.first().first().toUInt(), 5u);

    const QStringList calls = m_Calls.calls();
    for (const QString& expected : {QStringLiteral("invalidateSpace 5"), QStringLiteral("removeTransfers 5 1"),
                                    QStringLiteral("invalidateActivities 5"), QStringLiteral("removeTransfers 3 0")})
        EXPECT_TRUE(calls.contains(expected)) << expected.toStdString();
    // Nothing is left to delete of a Space that is not there.
    EXPECT_TRUE(spaces()->deleteSpace(99, false, false, true, false));
}

TEST_F(CSpaceOperationsTest, outgoingEventsGoToTheirQueueOnlyForNormalSpaces)
{
    const QSharedPointer<CSpace> normal = load(3);
    const QSharedPointer<CSpace> archived = load(4, {{QStringLiteral("Mode"), int(CSpace::M_Archived)}});
    CEvent snapshot(CEvent::ET_DeleteSnapshot);
    CEvent meta(CEvent::ET_SetSpaceMetaData);
    for (CEvent* event : {&snapshot, &meta}) {
        event->setUserGlobalID("DEV-3");
        event->setUserName(QStringLiteral("alice"));
        event->setEventTimeStamp(QDateTime::currentDateTimeUtc());
    }
    EXPECT_TRUE(spaces()->insertEventOut(normal.data(), snapshot));
    EXPECT_TRUE(spaces()->insertEventOut(normal.data(), meta));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GROUP_CONCAT(Type) FROM (SELECT Type FROM tbl_eventout "
                                                 "WHERE SpaceID = 3 ORDER BY ID)"))
                  .toString(),
              QStringLiteral("2,1"));
    CLogCapture log;
    EXPECT_FALSE(spaces()->insertEventOut(archived.data(), meta));
    EXPECT_FALSE(spaces()->insertEventOut(nullptr, meta));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 4")).toInt(), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("space->getMode() == CSpace::M_Normal")), 1);
}

TEST_F(CSpaceOperationsTest, accessorsOfAMissingSpace)
{
    CSpace::Icon icon = CSpace::I_OK;
    EXPECT_EQ(spaces()->getStatusTextForSpace(7, icon), QStringLiteral("Unknown Space: 7"));
    EXPECT_EQ(icon, CSpace::I_ERROR);

    uint user = 9;
    EXPECT_FALSE(spaces()->getLocalUserForSpace(7, user));
    EXPECT_EQ(user, 0u);
    uint owner = 9;
    EXPECT_FALSE(spaces()->getSpaceOwner(7, owner));
    EXPECT_EQ(owner, 9u);
    CSpace::Phase phase = CSpace::P_ACTIVE;
    EXPECT_FALSE(spaces()->getPhaseForSpace(7, phase));
    EXPECT_EQ(phase, CSpace::P_ACTIVE);
    bool found = true;
    EXPECT_TRUE(spaces()->getSpaceNameForSpace(7, &found).isEmpty());
    EXPECT_FALSE(found);
    EXPECT_TRUE(spaces()->setTransferChanged(true, 7));
    EXPECT_EQ(spaces()->getDelayedVersionsCount(0), 0);
    EXPECT_EQ(spaces()->getTrashExpiry(7), 0u);
    EXPECT_EQ(spaces()->getGuiEventManager(7), nullptr);
    EXPECT_FALSE(spaces()->isWebDAV(7));
    EXPECT_EQ(spaces()->getFirstSpaceID(), 0u);

    QString error = QStringLiteral("untouched");
    CLogCapture log;
    EXPECT_FALSE(spaces()->restoreSpace(7, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), false,
                                        0, false, error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_EQ(log.assertions(QStringLiteral("(!space.isNull())")), 1);

    bool allWipedOut = false;
    EXPECT_TRUE(spaces()->wipeOutSpaces(allWipedOut));
    EXPECT_TRUE(allWipedOut);

    // Present Spaces are named in the order asked, missing ones skipped.
    ASSERT_TRUE(load(3, {{QStringLiteral("SpaceRoot"), QStringLiteral("/s/Three")}}));
    ASSERT_TRUE(load(4, {{QStringLiteral("SpaceRoot"), QStringLiteral("/s/Four")}}));
    EXPECT_EQ(spaces()->getSpaceNamesByID({4, 7, 3}), QStringList({QStringLiteral("Four"), QStringLiteral("Three")}));
    EXPECT_EQ(spaces()->getFirstSpaceID(), 3u);
}

TEST_F(CSpaceOperationsTest, startingTheManagerLoadsSpacesAndEmptiesOnlyTheClientsOwnExportFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString temp = dir.filePath(QStringLiteral("Temp"));
    setSetting(CSetting::TemporaryExportPath, temp);
    ASSERT_TRUE(QDir().mkpath(temp));
    QFile mine(temp + QStringLiteral("/mine.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("SpaceRoot"), dir.filePath(QStringLiteral("missing"))}}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_eventdelayed (ID, SpaceID, Event, OriginalEventID, "
                                                 "DelayGroupID) VALUES (1, 3, x'01', 41, 1)")));

    QSignalSpy initialized(spaces(), &CSpaceManager::doSpaceManagerInitialized);
    spaces()->initSpaces();
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_TRUE(spaces()->getAllSpaceIDs().contains(3));
    EXPECT_TRUE(m_World->space(3)->hasSpaceError(CSpace::E_ROOT_MISSING));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt(), 1);
    // The user's own folder of that name keeps its content.
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/mine.txt")));
    EXPECT_TRUE(spaces()->hasWatcher());
    EXPECT_FALSE(spaces()->isWatcherRunning());

    // A folder the client made and marked goes at the next start.
    QDir(temp).removeRecursively();
    ASSERT_FALSE(spaces()->createTemporaryExportFolder().isEmpty());
    QFile leftover(temp + QStringLiteral("/export.zip"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    spaces()->initSpaces();
    EXPECT_FALSE(QFileInfo::exists(temp));
    spaces()->shutdownWatcher(true);
}
