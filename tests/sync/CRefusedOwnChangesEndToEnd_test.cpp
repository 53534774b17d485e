// A member's own changes that the log refused because its right to change
// files was lowered before they were judged: a new folder with a file in it
// and a file renamed, made while the member could still write, read back
// after the lowering. Every member refuses them alike; this device keeps
// them as its unsent changes and sends them again, in the order it made
// them, once the right is back, the new file's blob with them. Another
// member's refused change, and one that only claims this device as its
// sender, are never sent again. Real database file, real Space folder,
// real version cache; the scanner and archiver make the changes as they do
// for the person's disk.
#include "CArchiverWorld.h"
#include "CFSDBOperationsWorld.h"
#include "CRecordingScannerTask.h"
#include "CSynchronizerScript.h"

#include "api/CVariantConverter.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBVersion.h"
#include "misc/CStopwatch.h"
#include "support/CLogCapture.h"
#include "sync/CArchiverTask.h"
#include "sync/CRefusedOwnVersions.h"
#include "sync/CSynchronizer.h"
#include "sync/CVersionCache.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

qint64 s_RefusedNow = 0;
qint64 refusedClock()
{
    return s_RefusedNow;
}

class CRefusedArchiverTask : public CRecordingTask<CArchiverTask>
{
public:
    using CRecordingTask<CArchiverTask>::CRecordingTask;
    bool isRunnable(bool, bool) override { return true; }
};

class RefusedOwnChangesEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isReady());
        ASSERT_TRUE(m_World.letTasksRun());
        s_RefusedNow = QDateTime::currentMSecsSinceEpoch();
        m_PreviousClock = CStopwatch::setClock(&refusedClock);
        m_PreviousDBClock = CDBAPI::setClock(&refusedClock);
        m_Scanner.reset(CTask::create<CRecordingScannerTask>(CFSDBWorld::kSpaceID));
        m_Archiver.reset(CTask::create<CRefusedArchiverTask>(CFSDBWorld::kSpaceID));
        m_SyncTask.reset(CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script));
    }
    void TearDown() override
    {
        m_Sync.reset();
        m_SyncTask.reset();
        m_Archiver.reset();
        m_Scanner.reset();
        CDBAPI::setClock(m_PreviousDBClock);
        CStopwatch::setClock(m_PreviousClock);
    }

    void scanThenArchive()
    {
        m_World.space()->setFSNotifications(QList<CPath>{CPath(QStringLiteral("/"))});
        for (int round = 0; round < 3; ++round) {
            m_Scanner->run();
            s_RefusedNow += 2000;
            m_Scanner->run();
            m_Archiver->run();
            if (CFSDBWorld::count(QStringLiteral("tbl_eventfs")) == 0 && !m_World.space()->hasFSNotifications())
                break;
        }
    }
    // Every member's rights, and a synchroniser that judges by them.
    void setEveryonesRights(unsigned int rights)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE UserSpaceID = ?"),
                                      {rights, CFSDBWorld::kSpaceID}));
        m_World.spaces().reload();
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_SyncTask.get());
    }
    // The event as every member reads it from the log.
    bool readBack(CEvent event)
    {
        event.m_Header.setEventOrigin(CEventType::EO_Log);
        return m_Sync->process(event);
    }
    static int packageStatus(const QByteArray& resourceID)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = ?"), {resourceID})
            .toInt();
    }

    CArchiverWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'S')}}};
    CStopwatch::Clock m_PreviousClock = nullptr;
    CDBAPI::Clock m_PreviousDBClock = nullptr;
    std::unique_ptr<CRecordingScannerTask> m_Scanner;
    std::unique_ptr<CRefusedArchiverTask> m_Archiver;
    CSyncScript m_Script;
    std::unique_ptr<CTestSynchronizerTask> m_SyncTask;
    std::unique_ptr<CSynchronizer> m_Sync;
};

} // namespace

TEST_F(RefusedOwnChangesEndToEnd, aFolderAFileInItAndARenameGoOutAgainInTheirOrderOnceTheRightIsBack)
{
    // A file every member has.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("old.txt"), "known to all"));
    scanThenArchive();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = CurrentVersionIDInFS")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = 1")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));

    // Made while the member could still change files.
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("B")));
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("B/one.txt"), "bob's new file in his new folder"));
    ASSERT_TRUE(m_World.rename(QStringLiteral("old.txt"), QStringLiteral("renamed.txt")));
    scanThenArchive();
    const QList<CEvent> made = CArchiverWorld::outgoing();
    QList<CEventType::EventType> madeTypes = CArchiverWorld::outgoingTypes();
    ASSERT_TRUE(madeTypes.contains(CEventType::ET_CreateDirectory));
    ASSERT_TRUE(madeTypes.contains(CEventType::ET_CreateFileVersion));
    ASSERT_TRUE(madeTypes.contains(CEventType::ET_MoveFile));
    ASSERT_EQ(made.size(), 3);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
    QByteArray blob;
    for (const CEvent& event : made) {
        if (event.getEventType() == CEventType::ET_CreateFileVersion)
            blob = event.m_CreateFileVersionEvent.getResourceGlobalID();
    }
    // The blob went up with them, and the cache holds it as the current
    // version's.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT OR REPLACE INTO tbl_package (SpaceID, ResourceID, Status, "
                                                 "Size) VALUES (?, ?, ?, 32)"),
                                  {CFSDBWorld::kSpaceID, blob, int(CVersionCache::S_CURRENT_AND_IN_FS)}));

    // Everyone is lowered to reading before the log is judged.
    setEveryonesRights(1);
    // Look-alikes: bob's folder, and a folder creation that names this
    // device as its sender but has no activity entry here.
    CEvent bobs = made.first();
    CEvent claimed;
    for (const CEvent& event : made) {
        if (event.getEventType() == CEventType::ET_CreateDirectory) {
            bobs = event;
            claimed = event;
        }
    }
    bobs.setUserGlobalID(CFSDBWorld::kOtherDevice);
    bobs.setUserName(QStringLiteral("bob"));
    claimed.m_Header.setLogID(0);
    // The entries whose words change are announced to the window and the
    // API's listeners.
    QStringList announced;
    const auto hear = [&announced](CSynchronizer* sync) {
        announced.clear();
        QObject::connect(sync, &CFSDBOperations::fileEntryChanged,
                         [&announced](const CDBFile& entry) { announced.append(entry.getName()); });
    };
    const auto entries = []() {
        return CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("B")) +
               CArchiverWorld::rowsAt(QStringLiteral("/B/"), QStringLiteral("one.txt")) +
               CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("renamed.txt"));
    };
    hear(m_Sync.get());
    {
        CLogCapture log;
        for (const CEvent& event : made)
            EXPECT_TRUE(readBack(event));
        EXPECT_TRUE(readBack(bobs));
        EXPECT_TRUE(readBack(claimed));
        EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 5);
    }
    announced.sort();
    EXPECT_EQ(announced, (QStringList{QStringLiteral("B"), QStringLiteral("one.txt"), QStringLiteral("renamed.txt")}));
    // Each says in words that it is not sent: the folder, the new file and
    // the renamed one.
    ASSERT_EQ(entries().size(), 3);
    for (const CDBFile& entry : entries())
        EXPECT_TRUE(filetoApiVariant(entry, false).toMap().contains(QStringLiteral("unsent"))) << entry.getName().toStdString();
    bool ok = false;
    EXPECT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), 3);
    EXPECT_TRUE(ok);
    // This device's rows stand as the person made them.
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("B")).size(), 1);
    EXPECT_EQ(CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("renamed.txt")).size(), 1);

    // Nothing goes out while the member may only read.
    int sent = -1;
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // The right is back: each change once, in the order it was made, as
    // new events of this device, and the blob goes up again.
    setEveryonesRights(2047);
    hear(m_Sync.get());
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(CArchiverWorld::outgoingTypes(), madeTypes);
    // Sent, they say nothing more of it, and their entries are announced.
    announced.sort();
    EXPECT_EQ(announced, (QStringList{QStringLiteral("B"), QStringLiteral("one.txt"), QStringLiteral("renamed.txt")}));
    for (const CDBFile& entry : entries())
        EXPECT_FALSE(filetoApiVariant(entry, false).toMap().contains(QStringLiteral("unsent"))) << entry.getName().toStdString();
    const QList<CEvent> resent = CArchiverWorld::outgoing();
    ASSERT_EQ(resent.size(), 3);
    for (int i = 0; i < resent.size(); ++i) {
        SCOPED_TRACE(i);
        CEvent again = resent[i];
        CEvent first = made[i];
        EXPECT_EQ(again.getUserGlobalID(), CFSDBWorld::kLocalDevice);
        EXPECT_NE(again.m_Header.getEventGroupGlobalID(), first.m_Header.getEventGroupGlobalID());
        // The read-back finds the activity entry the person's change wrote.
        if (first.getEventType() != CEventType::ET_CreateFileVersion)
            EXPECT_EQ(again.m_Header.getLogID(), first.m_Header.getLogID());
    }
    for (const CEvent& event : resent) {
        if (event.getEventType() == CEventType::ET_CreateDirectory)
            EXPECT_EQ(event.m_CreateDirectoryEvent.getName(), QStringLiteral("B"));
        if (event.getEventType() == CEventType::ET_MoveFile)
            EXPECT_EQ(event.m_MoveFileEvent.getNewName(), QStringLiteral("renamed.txt"));
        if (event.getEventType() == CEventType::ET_CreateFileVersion)
            EXPECT_EQ(event.m_CreateFileVersionEvent.getResourceGlobalID(), blob);
    }
    EXPECT_EQ(packageStatus(blob), int(CVersionCache::S_NEW));
    EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 3);

    // Read back now, every member takes them in: the own ones apply here
    // as applied already.
    for (const CEvent& event : resent)
        EXPECT_TRUE(readBack(event));
    EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
}

TEST_F(RefusedOwnChangesEndToEnd, aKeptChangeThatNoLongerStandsHereIsNotSent)
{
    ASSERT_TRUE(m_World.mkdir(QStringLiteral("B")));
    scanThenArchive();
    const QList<CEvent> made = CArchiverWorld::outgoing();
    ASSERT_EQ(CArchiverWorld::outgoingTypes(), QList<CEventType::EventType>({CEventType::ET_CreateDirectory}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
    setEveryonesRights(1);
    EXPECT_TRUE(readBack(made.first()));
    bool ok = false;
    ASSERT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), 1);

    // The folder's row is gone meanwhile (as a member's later deletion
    // leaves it): nothing stands here to send.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file WHERE Name = 'B'")));
    setEveryonesRights(2047);
    int sent = -1;
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
    EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
}

// A comment and its deletion, the choice of an older version as current,
// an attribute change and a delete blocker, made in the person's own window while it could still change
// files and read back after the lowering: kept, nothing sent while it may
// only read, sent again once as a new event of this device after the
// raise. bob's same change is refused alike and never kept.
TEST_F(RefusedOwnChangesEndToEnd, aCommentACurrentVersionAnAttributeChangeAndABlockerGoOutAgainOnceTheRightIsBack)
{
    // A file every member has, in two versions.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("doc.txt"), "first"));
    scanThenArchive();
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("doc.txt"), "second, longer"));
    scanThenArchive();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = CurrentVersionIDInFS")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = ID")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
    const QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("doc.txt"));
    ASSERT_EQ(rows.size(), 1);
    const CDBFile file = rows.first();
    bool ok = false;
    const QList<CDBVersion> versions = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_All, &ok);
    ASSERT_TRUE(ok);
    ASSERT_GE(versions.size(), 2);
    CDBVersion older = versions.first();
    CDBVersion current = versions.first();
    for (const CDBVersion& version : versions) {
        if (version.getID() == file.getCurrentVersionID())
            current = version;
        else
            older = version;
    }
    ASSERT_NE(older.getID(), current.getID());

    struct SCase {
        const char* kind;
        CEvent event;
    };
    CEvent comment(CEventType::ET_SetCommentData);
    comment.m_SetCommentDataEvent.setVersionGlobalID(current.getGlobalID());
    comment.m_SetCommentDataEvent.setCommentGlobalID(QByteArray(32, 'C'));
    comment.m_SetCommentDataEvent.setCommented(true);
    comment.m_SetCommentDataEvent.setUnCommented(false);
    comment.m_SetCommentDataEvent.setCommenterID(CFSDBWorld::kLocalDevice);
    comment.m_SetCommentDataEvent.setComment(QStringLiteral("please check page two"));
    comment.m_SetCommentDataEvent.setCommentTime(QDateTime::fromMSecsSinceEpoch(s_RefusedNow, Qt::UTC));
    CEvent uncomment = comment;
    uncomment.m_SetCommentDataEvent.setCommented(false);
    uncomment.m_SetCommentDataEvent.setUnCommented(true);
    CEvent currentChoice(CEventType::ET_SetCurrentFileVersion);
    currentChoice.m_SetCurrentFileVersionEvent.setVersionGlobalID(older.getGlobalID());
    CEvent attributes(CEventType::ET_SetFileData);
    attributes.m_SetFileDataEvent.setFileGlobalID(file.getGlobalID());
    attributes.m_SetFileDataEvent.setAttributes(file.getAttributes());
    attributes.m_SetFileDataEvent.setPermissions(QFileDevice::Permissions(0x6040));
    CEvent blocker(CEventType::ET_SetFileLifeCycleData);
    blocker.m_SetFileLifeCycleDataEvent.setFileGlobalID(file.getGlobalID());
    blocker.m_SetFileLifeCycleDataEvent.setDeleteBlocker(true);
    const QList<SCase> cases{{"comment", comment},
                            {"comment deleted", uncomment},
                            {"current version", currentChoice},
                            {"attributes", attributes},
                            {"delete blocker", blocker}};
    // The Space keeps files for a time, so a file may be blocked from
    // deletion.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET DataRetentionPeriod = 6 WHERE ID = ?"),
                                  {CFSDBWorld::kSpaceID}));

    unsigned int eventID = 100;
    int chosenPermissions = -1;
    for (SCase c : cases) {
        SCOPED_TRACE(c.kind);
        setEveryonesRights(2047);
        // Made in the person's window: applied here, queued, then sent.
        CEvent made = c.event;
        made.setUserGlobalID(CFSDBWorld::kLocalDevice);
        made.setUserName(QStringLiteral("alice"));
        made.m_Header.initHeader(CFSDBWorld::kSpaceID);
        made.m_Header.setEventOrigin(CEventType::EO_Gui);
        made.m_Header.setEventID(++eventID);
        made.m_Header.setEventGroupGlobalID(QByteArray(32, 'G'));
        ASSERT_TRUE(m_Sync->process(made));
        ASSERT_NE(made.m_Header.getLogID(), 0u);
        if (c.event.getEventType() == CEventType::ET_SetFileData)
            chosenPermissions = int(CDBFile::getEntryByID(file.getID(), &ok).getPermissions()) & 0x7077;
        const QList<CEvent> queued = CArchiverWorld::outgoing();
        ASSERT_EQ(queued.size(), 1);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));

        setEveryonesRights(1);
        CEvent bobs = queued.first();
        bobs.setUserGlobalID(CFSDBWorld::kOtherDevice);
        bobs.setUserName(QStringLiteral("bob"));
        {
            CLogCapture log;
            EXPECT_TRUE(readBack(queued.first()));
            EXPECT_TRUE(readBack(bobs));
            EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 2);
        }
        EXPECT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), 1);
        int sent = -1;
        ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

        setEveryonesRights(2047);
        ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
        EXPECT_EQ(sent, 1);
        const QList<CEvent> resent = CArchiverWorld::outgoing();
        ASSERT_EQ(resent.size(), 1);
        CEvent again = resent.first();
        EXPECT_EQ(again.getEventType(), c.event.getEventType());
        EXPECT_EQ(again.getUserGlobalID(), CFSDBWorld::kLocalDevice);
        EXPECT_EQ(again.m_Header.getLogID(), made.m_Header.getLogID());
        EXPECT_NE(again.m_Header.getEventGroupGlobalID(), made.m_Header.getEventGroupGlobalID());
        EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        // Read back now, it applies here as applied already: no second
        // activity entry, nothing kept again.
        const int entries = CFSDBWorld::count(QStringLiteral("tbl_log"));
        EXPECT_TRUE(readBack(again));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), entries);
        EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
    }
    // What was kept is what went out: the comment as written and deleted
    // (its row stays, marked), the older
    // version current, the permissions as chosen (they differ from the
    // file's first).
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE DeleteTime != 0")).toInt(), 1);
    const CDBFile after = CDBFile::getEntryByID(file.getID(), &ok);
    EXPECT_EQ(after.getCurrentVersionID(), older.getID());
    EXPECT_NE(chosenPermissions, int(file.getPermissions()) & 0x7077);
    EXPECT_EQ(int(after.getPermissions()) & 0x7077, chosenPermissions);
    EXPECT_TRUE(after.getFlags().testFlag(CDBFileFlag::DeleteBlocker));
}
