// The phase task: its schedule, the periodic exports, the work of the
// deleting and archiving phases (a kicked Space's folder is moved aside,
// never deleted), the resumable deletion on the server and the invitation
// checks.
#include "CSpaceTestSupport.h"
#include "support/CTaskRunOnce.h"

#include "core/AActivityExport.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CSpacePhaseTask.h"
#include "snapshots/CSnapshot.h"
#include "sync/CArchiveManager.h"
#include "transfer/CHostTransfer.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

namespace {

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// A 32-character global ID, as the version cache accepts it.
QByteArray globalIDOf(quint32 id)
{
    return QByteArray("0123456789ABCDEF0123456789AB") + QByteArray::number(1000 + id);
}

class CPhaseRecordingLifeCycle : public ASpaceLifeCycleServices
{
public:
    explicit CPhaseRecordingLifeCycle(CServiceCalls* calls) : m_Calls(calls) {}
    QList<quint32> getInvitationIds() override { return m_Invitations.keys(); }
    QList<quint32> getInvitationIdsNotCheckedForSettings() override { return m_Unchecked; }
    bool getInvitationByID(quint32 id, SPendingInvitation& invitation) override
    {
        if (!m_Invitations.contains(id))
            return false;
        invitation = m_Invitations.value(id);
        return true;
    }
    bool checkAndUpdateSpaceSettings(quint32 id) override
    {
        m_Calls->add(QStringLiteral("checkSettings %1").arg(id));
        return m_SettingsOk;
    }
    bool acceptInvitation(quint32 id, quint32& spaceID, QString& error) override
    {
        m_Calls->add(QStringLiteral("accept %1").arg(id));
        spaceID = 0;
        error.clear();
        return true;
    }
    bool sendSpaceDeleted(const QSharedPointer<CSpace>& space, const QString& userName, const QString&) override
    {
        m_Calls->add(QStringLiteral("spaceDeleted %1 %2").arg(space->getSpaceID()).arg(userName));
        return m_NoticesOk;
    }
    bool sendKickUser(quint32 spaceID, quint32 userID, CSpaceUser::UStatus&, QString&, bool) override
    {
        m_Calls->add(QStringLiteral("kickUser %1 %2").arg(spaceID).arg(userID));
        return true;
    }
    void stopCurrentTransfers(quint32 spaceID) override { m_Calls->add(QStringLiteral("stop %1").arg(spaceID)); }

    QMap<quint32, SPendingInvitation> m_Invitations;
    QList<quint32> m_Unchecked;
    bool m_SettingsOk = true;
    bool m_NoticesOk = true;

private:
    CServiceCalls* m_Calls;
};

class CPhaseRecordingActivityExport : public AActivityExport
{
public:
    explicit CPhaseRecordingActivityExport(CServiceCalls* calls) : m_Calls(calls) {}
    QMutex* mutex() override { return &m_Mutex; }
    bool exportSpaceActivities(quint32 spaceID, qint64, qint64 lastDay, QIODevice* device) override
    {
        m_Calls->add(QStringLiteral("activities %1 %2").arg(spaceID).arg(lastDay == QDate::currentDate().toJulianDay()));
        return spaceID != m_FailingSpace && device->write("activities\n") > 0;
    }

    quint32 m_FailingSpace = 0;

private:
    CServiceCalls* m_Calls;
    QMutex m_Mutex;
};

// Counts the deletions on the host server and answers as told.
class CDeletingHost : public CHostTransfer
{
public:
    CDeletingHost(CServiceCalls* calls, bool ok) : m_Calls(calls), m_Ok(ok) {}
    bool deleteSpace(CTransferUrl, CDBHostFlag::Flags, unsigned int spaceId, const QString& user) override
    {
        m_Calls->add(QStringLiteral("hostDelete %1 %2").arg(spaceId).arg(user));
        return m_Ok;
    }

private:
    CServiceCalls* m_Calls;
    bool m_Ok;
};

} // namespace

class CSpacePhaseTaskTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        m_LifeCycle = std::make_shared<CPhaseRecordingLifeCycle>(&m_Calls);
        CSpaceLifeCycleServices::install(m_LifeCycle);
        m_ActivityExport = std::make_shared<CPhaseRecordingActivityExport>(&m_Calls);
        CActivityExportService::install(m_ActivityExport);
        m_PreviousSnapshotHandler = CSnapshot::setCleanupSnapshotDirHandler([this](const QByteArray& id, bool remove) {
            m_Calls.add(QStringLiteral("snapshotDir %1 %2").arg(QString::fromLatin1(id)).arg(remove));
            return true;
        });
        m_PreviousFactory = CHostTransfer::setFactory([this](CHostTransfer::ProgressFlags) {
            return std::unique_ptr<CHostTransfer>(new CDeletingHost(&m_Calls, m_HostOk));
        });
        setSetting(CSetting::SpacesPath, m_Dir.filePath(QStringLiteral("Spaces")));
        setSetting(CSetting::AutoExportPath, m_Dir.filePath(QStringLiteral("Exports")));
        setSetting(CSetting::ActivitiesAutoExportInterval, QStringLiteral("0"));
        setSetting(CSetting::ReadConfirmationsAutoExportInterval, QStringLiteral("0"));
        setSetting(CSetting::LastActivitiesAutoExportTime, QStringLiteral("0"));
        setSetting(CSetting::LastReadConfirmationsAutoExportTime, QStringLiteral("0"));
        m_Task = make<CSpacePhaseTask>(spaces());
        // The version cache of the test's data folder, whose removals the
        // deleting phases run for real.
        CArchiveManager::instance()->onSettingsReset();
        CArchiveManagerService::install(std::make_shared<CRecordingArchiveManager>(&m_Calls));
    }
    void TearDown() override
    {
        CHostTransfer::setFactory(m_PreviousFactory);
        CSnapshot::setCleanupSnapshotDirHandler(m_PreviousSnapshotHandler);
        CActivityExportService::install(nullptr);
        CSpaceLifeCycleServices::install(nullptr);
        CSpaceTest::TearDown();
    }
    // A Space in the phase with a local administrator and a folder holding
    // a file not uploaded yet.
    QSharedPointer<CSpace> spaceWithFolder(quint32 id, CSpace::Phase phase, const QString& folder)
    {
        const QString root = m_Dir.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(root));
        EXPECT_TRUE(touch(root + QStringLiteral("/unsent.txt")));
        return loadWithMember(id, 0x7FF,
                              {{QStringLiteral("Phase"), storedPhase(phase)},
                               {QStringLiteral("SpaceRoot"), root},
                               {QStringLiteral("GlobalID"), globalIDOf(id)}});
    }
    qint64 delayOfNextRun(qint64 before, qint64 after) const
    {
        const qint64 exec = static_cast<qint64>(m_Task->getCurrentScheduleInfo().getExecTime());
        // Within what the run's own time allows.
        EXPECT_LE(exec - after, exec - before);
        return exec - before;
    }
    QStringList callsStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& call : m_Calls.calls()) {
            if (call.startsWith(prefix))
                found.append(call);
        }
        return found;
    }

    QTemporaryDir m_Dir;
    std::shared_ptr<CPhaseRecordingLifeCycle> m_LifeCycle;
    std::shared_ptr<CPhaseRecordingActivityExport> m_ActivityExport;
    CSnapshot::CleanupSnapshotDirHandler m_PreviousSnapshotHandler;
    CHostTransfer::Factory m_PreviousFactory;
    bool m_HostOk = true;
    CSpacePhaseTask* m_Task = nullptr;
};

TEST_F(CSpacePhaseTaskTest, theNextRunComesLaterAfterSuccessThanAfterAFailure)
{
    qint64 before = QDateTime::currentMSecsSinceEpoch();
    runTaskOnce(m_Task);
    qint64 after = QDateTime::currentMSecsSinceEpoch();
    qint64 delay = delayOfNextRun(before, after);
    EXPECT_GE(delay, 300000);
    EXPECT_LE(delay, 300000 + (after - before));
    EXPECT_EQ(m_Task->getQueue(), manager()->terminQ());

    // A settings check of an invitation fails: the next run comes sooner.
    m_LifeCycle->m_Unchecked = {5};
    m_LifeCycle->m_SettingsOk = false;
    before = QDateTime::currentMSecsSinceEpoch();
    runTaskOnce(m_Task);
    after = QDateTime::currentMSecsSinceEpoch();
    delay = delayOfNextRun(before, after);
    EXPECT_GE(delay, 120000);
    EXPECT_LE(delay, 120000 + (after - before));
}

TEST_F(CSpacePhaseTaskTest, invitationsAreCheckedButNotAcceptedOutsideTheAgent)
{
    m_LifeCycle->m_Invitations.insert(5, SPendingInvitation{100, true});
    m_LifeCycle->m_Invitations.insert(6, SPendingInvitation{101, true});
    // The first run of the process is a full check: every pending
    // invitation is looked at.
    runTaskOnce(m_Task);
    EXPECT_EQ(callsStartingWith(QStringLiteral("checkSettings")),
              QStringList({QStringLiteral("checkSettings 5"), QStringLiteral("checkSettings 6")}));
    EXPECT_TRUE(callsStartingWith(QStringLiteral("accept")).isEmpty());
    EXPECT_GT(m_Task->lastFullCheckTime(), 0);
    // Within the hour only the unchecked ones.
    m_Calls.clear();
    m_LifeCycle->m_Unchecked = {6};
    runTaskOnce(m_Task);
    EXPECT_EQ(callsStartingWith(QStringLiteral("checkSettings")), QStringList({QStringLiteral("checkSettings 6")}));
}

TEST_F(CSpacePhaseTaskTest, onlyPlainInvitationsWithKnownSettingsAreAcceptedAutomatically)
{
    m_LifeCycle->m_Invitations.insert(5, SPendingInvitation{100, true});
    m_LifeCycle->m_Invitations.insert(6, SPendingInvitation{101, true});
    m_LifeCycle->m_Invitations.insert(7, SPendingInvitation{100, false});
    EXPECT_TRUE(m_Task->checkInvitations(true, true));
    EXPECT_EQ(callsStartingWith(QStringLiteral("accept")), QStringList({QStringLiteral("accept 5")}));
}

TEST_F(CSpacePhaseTaskTest, activitiesAreExportedAtOnceWhenDueAndNeverWhenOff)
{
    ASSERT_TRUE(loadWithMember(3, 0x7FF, {{QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("Team"))}}));
    ASSERT_TRUE(loadWithMember(4, 0x541, {{QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("Other"))}}));
    runTaskOnce(m_Task);
    EXPECT_TRUE(callsStartingWith(QStringLiteral("activities")).isEmpty());

    setSetting(CSetting::ActivitiesAutoExportInterval, QStringLiteral("1"));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    runTaskOnce(m_Task);
    // Only where the local user administers the Space.
    EXPECT_EQ(callsStartingWith(QStringLiteral("activities")), QStringList({QStringLiteral("activities 3 1")}));
    const QString expected = m_Dir.filePath(QStringLiteral("Exports/Activities_%1_%2.csv")
                                                .arg(spaces()->getSpaceNameForSpace(3),
                                                     QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
    EXPECT_GE(CSettings::instance()->getSettingAsInt(CSetting::LastActivitiesAutoExportTime), before);
    // Not again before a day has passed.
    m_Calls.clear();
    runTaskOnce(m_Task);
    EXPECT_TRUE(callsStartingWith(QStringLiteral("activities")).isEmpty());
}

TEST_F(CSpacePhaseTaskTest, readConfirmationsAreExportedAndAFailedExportLeavesAnEntry)
{
    ASSERT_TRUE(loadWithMember(3, 0x7FF, {{QStringLiteral("Flags"), int(CSpace::SF_ReadConfirmation)}}));
    ASSERT_TRUE(loadWithMember(5, 0x7FF));
    setSetting(CSetting::ReadConfirmationsAutoExportInterval, QStringLiteral("2"));
    setSetting(CSetting::ActivitiesAutoExportInterval, QStringLiteral("1"));
    setSetting(CSetting::CsvSeparator, QStringLiteral("comma"));
    m_ActivityExport->m_FailingSpace = 5;
    runTaskOnce(m_Task);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QFile report(m_Dir.filePath(QStringLiteral("Exports/Read_Confirmations_%1_%2.csv")
                                    .arg(spaces()->getSpaceNameForSpace(3), day)));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), QByteArray("File,Version,alice\n"));
    // Space 5 keeps no read confirmations; its activities failed.
    EXPECT_FALSE(QFile::exists(m_Dir.filePath(QStringLiteral("Exports/Read_Confirmations_%1_%2.csv")
                                                  .arg(spaces()->getSpaceNameForSpace(5), day))));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GROUP_CONCAT(SpaceID) FROM tbl_log WHERE Type = 75"))
                  .toString(),
              QStringLiteral("5"));
}

TEST(CSpacePhaseTaskNames, aSpaceNameStaysOneComponentOfTheExportFolder)
{
    const CPath folder(QStringLiteral("/data/Exports"));
    const QDate day(2026, 3, 1);
    struct Case
    {
        QString name;
        QString file;
    };
    const Case cases[] = {
        {QStringLiteral("Plans"), QStringLiteral("Read_Confirmations_Plans_20260301.csv")},
        {QStringLiteral("../../../etc/cron.d/x"), QStringLiteral("Read_Confirmations__.._.._etc_cron.d_x_20260301.csv")},
        {QStringLiteral("a\\b"), QStringLiteral("Read_Confirmations_a_b_20260301.csv")},
        {QStringLiteral(".."), QStringLiteral("Read_Confirmations___20260301.csv")},
        {QString(), QStringLiteral("Read_Confirmations___20260301.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const CPath path = CSpacePhaseTask::exportFilePath(folder, QStringLiteral("Read Confirmations"), c.name, day);
        EXPECT_EQ(path.name(), c.file);
        EXPECT_EQ(path.parent().absolutePathAndName(), folder.absolutePathAndName());
    }
}

TEST_F(CSpacePhaseTaskTest, aKickedSpacesFolderIsMovedAsideNotDeleted)
{
    const QSharedPointer<CSpace> space =
        spaceWithFolder(3, CSpace::P_KICKED_DELETE_DELINFS, QStringLiteral("Spaces/Team"));
    ASSERT_TRUE(space);
    runTaskOnce(m_Task);
    EXPECT_FALSE(QDir(m_Dir.filePath(QStringLiteral("Spaces/Team"))).exists());
    EXPECT_TRUE(QFile::exists(m_Dir.filePath(QStringLiteral("Spaces/Team_backup/unsent.txt"))));
    EXPECT_EQ(space->getPhase(), CSpace::P_DELETED);
    EXPECT_FALSE(spaces()->getAllSpaceIDs().contains(3));
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("stop 3")));
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("snapshotDir %1 1").arg(QString::fromLatin1(globalIDOf(3)))));
    // A kick deletes nothing on the server.
    EXPECT_TRUE(callsStartingWith(QStringLiteral("hostDelete")).isEmpty());
}

TEST_F(CSpacePhaseTaskTest, aRemovedMemberIsToldWhereItsFolderWentUntilItDismissesTheNotice)
{
    // An earlier backup stands beside the folder, and the Space's backup
    // root still names a folder of an earlier restore: the notice names the
    // folder this move made, whatever those say.
    ASSERT_TRUE(QDir().mkpath(m_Dir.filePath(QStringLiteral("Spaces/Team_backup"))));
    const QSharedPointer<CSpace> space =
        spaceWithFolder(3, CSpace::P_KICKED_DELETE_DELINFS, QStringLiteral("Spaces/Team"));
    // Removed while it had no folder at all: said without a folder.
    const QSharedPointer<CSpace> bare = loadWithMember(
        4, 0x7FF, {{QStringLiteral("Phase"), storedPhase(CSpace::P_KICKED_DELETE_DELINFS)},
                   {QStringLiteral("SpaceRoot"), m_Dir.filePath(QStringLiteral("Spaces/Never"))},
                   {QStringLiteral("GlobalID"), globalIDOf(4)}});
    // Left on its own: deleted without a notice.
    const QSharedPointer<CSpace> left =
        spaceWithFolder(5, CSpace::P_USER_LEFT_DELETE, QStringLiteral("Spaces/Left"));
    // Gone from the server (deleted there): no removal, no notice.
    const QSharedPointer<CSpace> serverGone =
        spaceWithFolder(6, CSpace::P_SERVER_DELETED, QStringLiteral("Spaces/ServerGone"));
    ASSERT_TRUE(space && bare && left && serverGone);
    ASSERT_TRUE(space->setBackupSpaceRootInDB(CPath(m_Dir.filePath(QStringLiteral("Restored")))));
    runTaskOnce(m_Task);
    const QString kept = QDir::toNativeSeparators(m_Dir.filePath(QStringLiteral("Spaces/Team_backup_2")));
    ASSERT_TRUE(QFile::exists(kept + QStringLiteral("/unsent.txt")));
    ASSERT_EQ(space->getPhase(), CSpace::P_DELETED);
    ASSERT_EQ(bare->getPhase(), CSpace::P_DELETED);
    ASSERT_EQ(left->getPhase(), CSpace::P_DELETED);
    ASSERT_EQ(serverGone->getPhase(), CSpace::P_DELETED);

    // Listed beside the Spaces, saying so, also after a restart.
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted)
            m_World->reload();
        EXPECT_EQ(spaces()->getRemovedSpaceIDs(), QList<quint32>({3, 4}));
        EXPECT_FALSE(spaces()->getAllSpaceIDs().contains(3));
        const QSharedPointer<CSpace> removed = spaces()->debug_getSpace(3, CSpace::LK_None, __FILE__, __LINE__);
        const QSharedPointer<CSpace> removedBare = spaces()->debug_getSpace(4, CSpace::LK_None, __FILE__, __LINE__);
        ASSERT_TRUE(removed && removedBare);
        CSpace::Icon icon = CSpace::I_OK;
        CSpace::StatusCode code = CSpace::SC_Ok;
        EXPECT_EQ(removed->getStatusMessage(icon, code),
                  QStringLiteral("Removed from Space. Files not yet sent are kept in %1").arg(kept));
        EXPECT_EQ(code, CSpace::SC_Deleted);
        EXPECT_EQ(removedBare->getStatusMessage(icon, code), QStringLiteral("Removed from Space"));
        const QSharedPointer<CSpace> gone = spaces()->debug_getSpace(5, CSpace::LK_None, __FILE__, __LINE__);
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->getStatusMessage(icon, code), QStringLiteral("Space Deleted"));
        const QSharedPointer<CSpace> deletedThere = spaces()->debug_getSpace(6, CSpace::LK_None, __FILE__, __LINE__);
        ASSERT_TRUE(deletedThere);
        EXPECT_EQ(deletedThere->getStatusMessage(icon, code), QStringLiteral("Space Deleted"));
    }

    // Dismissed: the entry leaves the list; the folder stays.
    EXPECT_FALSE(spaces()->dismissRemovedSpace(5));
    EXPECT_TRUE(spaces()->dismissRemovedSpace(3));
    EXPECT_EQ(spaces()->getRemovedSpaceIDs(), QList<quint32>({4}));
    EXPECT_TRUE(QFile::exists(kept + QStringLiteral("/unsent.txt")));
    EXPECT_FALSE(spaces()->dismissRemovedSpace(3));
}

TEST_F(CSpacePhaseTaskTest, leavingWithTheCacheKeptMovesTheFolderAsideAndArchives)
{
    const QSharedPointer<CSpace> kept =
        spaceWithFolder(3, CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS, QStringLiteral("Spaces/Kept"));
    const QSharedPointer<CSpace> left = spaceWithFolder(4, CSpace::P_USER_LEFT_ARCHIVE, QStringLiteral("Spaces/Left"));
    ASSERT_TRUE(kept && left);
    runTaskOnce(m_Task);
    EXPECT_EQ(kept->getPhase(), CSpace::P_ARCHIVED);
    EXPECT_TRUE(QFile::exists(m_Dir.filePath(QStringLiteral("Spaces/Kept_backup/unsent.txt"))));
    EXPECT_EQ(kept->getBackupSpaceRoot().absolutePathAndName(), m_Dir.filePath(QStringLiteral("Spaces/Kept_backup")));
    // Leaving for the archive keeps the folder where it is.
    EXPECT_EQ(left->getPhase(), CSpace::P_ARCHIVED);
    EXPECT_TRUE(QFile::exists(m_Dir.filePath(QStringLiteral("Spaces/Left/unsent.txt"))));
}

TEST_F(CSpacePhaseTaskTest, aServerDeletionResumesWhereItStopped)
{
    const QSharedPointer<CSpace> space = spaceWithFolder(3, CSpace::P_DELETE_SERVER, QStringLiteral("Spaces/Gone"));
    ASSERT_TRUE(space);
    m_LifeCycle->m_NoticesOk = false;
    EXPECT_FALSE(m_Task->deleteSpaceOnServer(space));
    EXPECT_EQ(callsStartingWith(QStringLiteral("hostDelete")).size(), 1);
    EXPECT_EQ(callsStartingWith(QStringLiteral("spaceDeleted")), QStringList({QStringLiteral("spaceDeleted 3 alice")}));
    EXPECT_TRUE(callsStartingWith(QStringLiteral("kickUser")).isEmpty());

    // Next time: the members are told, the local user removed; the host is
    // not asked a second time.
    m_LifeCycle->m_NoticesOk = true;
    m_Calls.clear();
    EXPECT_TRUE(m_Task->deleteSpaceOnServer(space));
    EXPECT_TRUE(callsStartingWith(QStringLiteral("hostDelete")).isEmpty());
    EXPECT_EQ(callsStartingWith(QStringLiteral("kickUser")), QStringList({QStringLiteral("kickUser 3 310")}));
    m_Calls.clear();
    EXPECT_TRUE(m_Task->deleteSpaceOnServer(space));
    EXPECT_TRUE(m_Calls.calls().isEmpty());
}

TEST_F(CSpacePhaseTaskTest, aFailedHostDeletionKeepsTheSpaceAndItsFolder)
{
    m_HostOk = false;
    const QSharedPointer<CSpace> space =
        spaceWithFolder(3, CSpace::P_DELETE_SERVER_DELINFS, QStringLiteral("Spaces/Stays"));
    ASSERT_TRUE(space);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    runTaskOnce(m_Task);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(space->getPhase(), CSpace::P_DELETE_SERVER_DELINFS);
    EXPECT_EQ(space->getDeleteState()[CSpacePhaseUtils::s_ServerDeletionProgress], 0u);
    EXPECT_LE(delayOfNextRun(before, after), 120000 + (after - before));
}

TEST_F(CSpacePhaseTaskTest, archivedSpacesAreLoggedInTheFirstRunOnly)
{
    CSpacePhaseTask::setLoggedArchived(false);
    ASSERT_TRUE(load(3, {{QStringLiteral("Phase"), storedPhase(CSpace::P_ARCHIVED)},
                         {QStringLiteral("Mode"), int(CSpace::M_Archived)}}));
    CLogCapture log;
    runTaskOnce(m_Task);
    EXPECT_EQ(log.count(QStringLiteral("space #3")), 1);
    log.clear();
    runTaskOnce(m_Task);
    EXPECT_EQ(log.count(QStringLiteral("space #3")), 0);
    EXPECT_TRUE(CSpacePhaseTask::loggedArchived());
}
