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
#include "db/CDBInbox.h"
#include "db/CDBLogType.h"
#include "db/CDBPublishedVersion.h"
#include "db/CPublish.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "misc/CStopwatch.h"
#include "support/CApacheDav.h"
#include "support/CLogCapture.h"
#include "sync/CArchiveManager.h"
#include "sync/CArchiverTask.h"
#include "sync/CRefusedOwnVersions.h"
#include "sync/CSynchronizer.h"
#include "sync/CVersionCache.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CTransferTypes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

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

// Kept own versions whose blobs the version cache no longer holds (their
// package rows say "on the server" alone), on a Space of a real WebDAV
// server: nobody took them in, so a member's clean-up may have removed the
// blobs there. Each is looked for on the server before it goes out again: one
// still there goes out as it was; one gone goes up again from the Space
// folder's file that still holds it, under a new blob; one gone whose file
// changed since is not sent (its content is nowhere) and says so.
TEST_F(RefusedOwnChangesEndToEnd, aKeptVersionWhoseBlobIsOnlyOnTheServerIsLookedForAndSentAgainWhenGone)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed";
    CApacheDav dav;
    ASSERT_TRUE(dav.start("member", "s3cr3t")) << dav.error().toStdString();

    struct Case
    {
        const char* name;
        bool onServer;
        const char* diskNow;  // null: the file still holds the kept version
        bool sent;
        bool newBlob;
    };
    const Case cases[] = {
        {"there.txt", true, nullptr, true, false},
        {"gone.txt", false, nullptr, true, true},
        {"changed.txt", false, "changed since", false, false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(m_World.writeFile(QString::fromLatin1(c.name), QByteArray("kept content of ") + c.name));
    scanThenArchive();
    const QList<CEvent> made = CArchiverWorld::outgoing();
    ASSERT_EQ(made.size(), 3);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
    ASSERT_EQ(moveSpaceToWebDav(CFSDBWorld::kSpaceID, dav), QString());
    m_World.spaces().reload();
    // Each version's blob of its own, known here only as on the server.
    QHash<QString, QByteArray> blobOf;
    QHash<QString, QByteArray> versionOf;
    char letter = 'A';
    for (const CEvent& event : made) {
        const QString name = event.m_CreateFileVersionEvent.getName();
        const QByteArray blob = QByteArray("KEPTBLOB") + QByteArray(24, letter++);
        blobOf.insert(name, blob);
        versionOf.insert(name, event.m_CreateFileVersionEvent.getVersionGlobalID());
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET ResourceID = ? WHERE GlobalID = ?"),
                                      {blob, versionOf.value(name)}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT OR REPLACE INTO tbl_package (SpaceID, ResourceID, "
                                                     "Status, Size) VALUES (?, ?, ?, 0)"),
                                      {CFSDBWorld::kSpaceID, blob, int(CVersionCache::S_ON_SERVER)}));
    }
    for (const Case& c : cases) {
        if (!c.onServer)
            continue;
        CSpace* space = m_World.space();
        const QByteArray blob = blobOf.value(QString::fromLatin1(c.name));
        const CPath source = space->getTransferOutPath(QString::fromLatin1(blob));
        QFile out(source.absolutePathAndName());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("the encrypted blob as it went up");
        out.close();
        const QByteArray md5 = QCryptographicHash::hash("the encrypted blob as it went up", QCryptographicHash::Md5);
        CHostTransfer runner;
        ASSERT_TRUE(runner.putBlob(CProgressReference(), source, space->getSpaceURL(), md5, {}, CFSDBWorld::kSpaceID,
                                   false))
            << runner.m_Result.toString().toStdString();
        QFile::remove(source.absolutePathAndName());
    }

    setEveryonesRights(1);
    for (const CEvent& event : made)
        EXPECT_TRUE(readBack(event));
    bool ok = false;
    ASSERT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), 3);
    for (const Case& c : cases) {
        if (c.diskNow)
            ASSERT_TRUE(m_World.writeFile(QString::fromLatin1(c.name), c.diskNow));
    }

    setEveryonesRights(2047);
    int sent = -1;
    {
        CLogCapture log;
        ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
        EXPECT_EQ(log.count(QStringLiteral("its content is gone from the server and the file here holds it no longer")),
                  1);
    }
    EXPECT_EQ(sent, 2);
    QHash<QString, CEvent> resent;
    for (const CEvent& event : CArchiverWorld::outgoing())
        resent.insert(event.m_CreateFileVersionEvent.getName(), event);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_EQ(resent.contains(name), c.sent);
        EXPECT_FALSE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, versionOf.value(name)));
        if (!c.sent)
            continue;
        const QByteArray blob = resent.value(name).m_CreateFileVersionEvent.getResourceGlobalID();
        const CDBVersion version = CDBVersion::getEntryByGlobalID(versionOf.value(name));
        EXPECT_EQ(version.getResourceID(), blob);
        EXPECT_EQ(blob != blobOf.value(name), c.newBlob);
        if (!c.newBlob) {
            EXPECT_EQ(packageStatus(blob), int(CVersionCache::S_ON_SERVER));
            continue;
        }
        // The new blob holds the file's bytes, and goes up with the event.
        QTemporaryDir copies;
        const CPath copy(copies.filePath(name));
        QByteArray hash;
        qint64 size = 0;
        ASSERT_TRUE(CArchiveManager::instance()->copyFromArchive([] { return true; }, CFSDBWorld::kSpaceID, blob,
                                                                 QString::fromLatin1(version.getGlobalID()), copy,
                                                                 hash, size, true));
        QFile back(copy.absolutePathAndName());
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("kept content of ") + c.name);
        EXPECT_NE(packageStatus(blob), int(CVersionCache::S_ON_SERVER));
    }
    // The one that cannot go is named in the Space's activities, in words.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log l, tbl_logdetail d WHERE d.ID = "
                                                 "l.DetailID1 AND l.Type = ? AND d.Detail = ?"),
                                  {int(CDBLogType::LT_TemporaryError),
                                   QStringLiteral("A change of /changed.txt that was not sent for want of rights "
                                                  "cannot be sent any more: its content is gone from the server, and "
                                                  "the file here holds it no longer.")})
                  .toInt(),
              1);
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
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

// Publications and unpublishes judged after the lowering, beside their
// look-alikes. An own unpublish the log refused leaves every other member
// with the publication and its public copy on the server (only an
// unpublish taken in removes it): this device shows the publication again
// as they do, keeps the unpublish, holds it while it may neither publish
// nor delete for good, and once it may sends it again, ended here as the
// person ended it, so that the read-back removes the public copy once. An
// own publication refused alike is kept and goes out again with the right
// to publish, not with the right to change files alone. An unpublish taken
// in removes the public copy once, as before; bob's never does, nor is it
// kept.
TEST_F(RefusedOwnChangesEndToEnd, anUnpublishAndAPublicationGoOutAgainOnceTheRightToPublishIsBack)
{
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("report.txt"), "to be shared"));
    scanThenArchive();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = CurrentVersionIDInFS")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = ID")));
    const QList<CDBFile> files = CArchiverWorld::rowsAt(QStringLiteral("/"), QStringLiteral("report.txt"));
    ASSERT_EQ(files.size(), 1);
    bool ok = false;
    const CDBVersion version = CDBVersion::getEntryByID(files.first().getCurrentVersionIDInFS(), &ok);
    ASSERT_TRUE(ok && version.isValid());

    const auto copyDeletions = [] {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE Type = ?"),
                                   {int(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB)})
            .toInt();
    };
    const auto publication = [&] { return CDBPublishedVersion::getEntryByVersionID(version.getID(), false, &ok); };
    const auto live = [&] { return publication().getDeleteTimeDouble() == 0.0 && publication().getID() != 0; };
    const auto publishEvent = [&](bool publish, const QByteArray& device, bool protectedLink) {
        CEvent event(CEventType::ET_SetPublishData);
        CSetPublishDataEvent& p = event.m_SetPublishDataEvent;
        p.setVersionGlobalID(version.getGlobalID());
        p.setPublishName(QStringLiteral("report.txt"));
        p.setPublisherID(device);
        p.setPublished(publish);
        p.setUnPublished(!publish);
        s_RefusedNow += 60000;
        p.setPublishTime(QDateTime::fromMSecsSinceEpoch(s_RefusedNow, Qt::UTC));
        if (publish)
            p.setPublishFlags(protectedLink ? CPublishFlags(CPublish::P_PasswordProtected) : CPublishFlags());
        event.m_Header.initHeader(CFSDBWorld::kSpaceID);
        event.setUserGlobalID(device);
        event.setUserName(device == CFSDBWorld::kLocalDevice ? QStringLiteral("alice") : QStringLiteral("bob"));
        return event;
    };

    enum EAfter { Dropped, KeptThenSent };
    struct SCase {
        const char* kind;
        bool publish;          // else an unpublish of a publication all members hold
        bool own;              // made in this device's window, else bob's from the log
        unsigned int judged;   // the rights every member judges it by
        bool liveAfter;        // the publication after the read-back, here
        int deletionsAfter;    // the public copy's removals queued then
        EAfter after;
        bool protectedLink = false;
    };
    const QList<SCase> cases{
        {"own unpublish refused", false, true, 1, true, 0, KeptThenSent},
        {"own unpublish taken in", false, true, 2047, false, 1, Dropped},
        {"bob's unpublish refused", false, false, 1, true, 0, Dropped},
        {"bob's unpublish taken in", false, false, 2047, false, 0, Dropped},
        {"own publication refused", true, true, 1, true, 0, KeptThenSent},
        // Its link password never reached the log: it cannot go out again.
        {"own password-protected publication refused", true, true, 1, true, 0, Dropped, true},
    };
    unsigned int eventID = 200;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* table : {"tbl_publishedversion", "tbl_transferout", "tbl_eventout"})
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        setEveryonesRights(2047);
        if (!c.publish) {
            // Published before by bob; every member took it in.
            CEvent bobs = publishEvent(true, CFSDBWorld::kOtherDevice, false);
            ASSERT_TRUE(readBack(bobs));
            ASSERT_TRUE(live());
        }
        CEvent judged =
            publishEvent(c.publish, c.own ? CFSDBWorld::kLocalDevice : CFSDBWorld::kOtherDevice, c.protectedLink);
        if (c.own) {
            // Made in the person's window: applied here, queued, then sent.
            judged.m_Header.setEventOrigin(CEventType::EO_Gui);
            judged.m_Header.setEventID(++eventID);
            judged.m_Header.setEventGroupGlobalID(QByteArray(32, 'P'));
            ASSERT_TRUE(m_Sync->process(judged));
            ASSERT_EQ(live(), c.publish);
            const QList<CEvent> queued = CArchiverWorld::outgoing();
            ASSERT_EQ(queued.size(), 1);
            judged = queued.first();
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        }

        setEveryonesRights(c.judged);
        EXPECT_TRUE(readBack(judged));
        EXPECT_EQ(live(), c.liveAfter);
        EXPECT_EQ(copyDeletions(), c.deletionsAfter);
        bool unpublishKept = false;
        EXPECT_EQ(refusedOwnVersions::keptPublicationChange(CFSDBWorld::kSpaceID, version.getGlobalID(),
                                                            unpublishKept),
                  c.after == KeptThenSent);
        EXPECT_EQ(unpublishKept, c.after == KeptThenSent && !c.publish);
        // Read back a second time (after a restart) it is kept once and
        // changes nothing.
        EXPECT_TRUE(readBack(judged));
        EXPECT_EQ(live(), c.liveAfter);
        EXPECT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), c.after == KeptThenSent ? 1 : 0);

        // Neither while it may only read, nor with the right to change files
        // alone: publishing asks for the right to publish (unpublishing also
        // takes the right to delete for good).
        int sent = -1;
        for (unsigned int rights : {1u, 0x401u}) {
            setEveryonesRights(rights);
            ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
            EXPECT_EQ(sent, 0);
        }
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
        EXPECT_EQ(live(), c.liveAfter);
        if (c.after == Dropped)
            continue;

        setEveryonesRights(c.publish ? 0x441 : 0x081);
        ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
        EXPECT_EQ(sent, 1);
        const QList<CEvent> resent = CArchiverWorld::outgoing();
        ASSERT_EQ(resent.size(), 1);
        CEvent again = resent.first();
        EXPECT_EQ(again.getEventType(), CEventType::ET_SetPublishData);
        EXPECT_EQ(again.m_SetPublishDataEvent.isPublished(), c.publish);
        EXPECT_EQ(again.getUserGlobalID(), CFSDBWorld::kLocalDevice);
        EXPECT_EQ(again.m_Header.getLogID(), judged.m_Header.getLogID());
        EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
        // Ended here again as the person ended it; the public copy is still
        // there until the unpublish is taken in.
        EXPECT_EQ(live(), c.publish);
        EXPECT_EQ(copyDeletions(), 0);

        // Taken in now: the public copy goes, once; no second activity
        // entry, nothing kept again.
        const int entries = CFSDBWorld::count(QStringLiteral("tbl_log"));
        EXPECT_TRUE(readBack(again));
        EXPECT_EQ(live(), c.publish);
        EXPECT_EQ(copyDeletions(), c.publish ? 0 : 1);
        if (!c.publish) {
            // The removal the transfer-out task runs on the server: this
            // version's public name, from the unpublish taken in.
            CEvent removal;
            ASSERT_TRUE(removal.loadEvent(
                CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_transferout WHERE Type = ? AND GlobalID = ?"),
                                    {int(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB), version.getGlobalID()})
                    .toByteArray()));
            EXPECT_TRUE(removal.m_SetPublishDataEvent.isUnPublished());
            EXPECT_EQ(removal.m_SetPublishDataEvent.getPublishName(), QStringLiteral("report.txt"));
        }
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), entries);
        EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
    }
}

// Inbox changes judged after the lowering, beside their look-alikes. An own
// inbox, or its new password, that the log refused never reached the inbox
// user, who serves uploads as the log has it: kept and sent again with the
// right to change files. An own deletion refused alike leaves the inbox live
// for everyone else, the inbox user taking uploads into it: this device
// shows it live again and sends the deletion again, which also the right
// to delete for good allows. bob's refused deletion is never kept; an own
// deletion taken in ends the inbox as before.
TEST_F(RefusedOwnChangesEndToEnd, anInboxItsPasswordAndItsDeletionGoOutAgainOnceTheRightIsBack)
{
    const QByteArray inboxID(32, 'I');
    const auto inbox = [&] {
        bool ok = false;
        return CDBInbox::getEntryByGlobalID(inboxID, &ok);
    };
    const auto inboxEvent = [&](const QByteArray& device) {
        CEvent event(CEventType::ET_SetInboxData);
        event.m_Header.initHeader(CFSDBWorld::kSpaceID);
        event.setUserGlobalID(device);
        event.setUserName(device == CFSDBWorld::kLocalDevice ? QStringLiteral("alice") : QStringLiteral("bob"));
        s_RefusedNow += 60000;
        event.setEventTimeStamp(QDateTime::fromMSecsSinceEpoch(s_RefusedNow, Qt::UTC));
        event.m_SetInboxDataEvent.setGlobalID(inboxID);
        event.m_SetInboxDataEvent.setPath(QStringLiteral("/drop/"));
        return event;
    };
    enum EKind { Create, Password, Delete };
    struct SCase {
        const char* kind;
        EKind change;
        bool own;
        unsigned int judged;  // the rights every member judges it by
        bool kept;
        unsigned int resentWith;  // the least rights it goes out again with
    };
    const QList<SCase> cases{
        {"own inbox refused", Create, true, 1, true, 0x401},
        {"own password refused", Password, true, 1, true, 0x401},
        {"own deletion refused", Delete, true, 1, true, 0x081},
        {"bob's deletion refused", Delete, false, 1, false, 0},
        {"own deletion taken in", Delete, true, 2047, false, 0},
    };
    unsigned int eventID = 300;
    bool ok = false;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* table : {"tbl_inbox", "tbl_eventout"})
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        setEveryonesRights(2047);
        if (c.change != Create) {
            // bob's inbox, taken in by every member.
            CEvent bobs = inboxEvent(CFSDBWorld::kOtherDevice);
            bobs.m_SetInboxDataEvent.setDesciption(QStringLiteral("for the auditors"));
            ASSERT_TRUE(readBack(bobs));
            ASSERT_FALSE(inbox().isDeleted());
        }
        CEvent judged = inboxEvent(c.own ? CFSDBWorld::kLocalDevice : CFSDBWorld::kOtherDevice);
        if (c.change == Create)
            judged.m_SetInboxDataEvent.setDesciption(QStringLiteral("alice's drop"));
        if (c.change == Password)
            judged.m_SetInboxDataEvent.setPasswordHash(QByteArray(16, 'h'));
        if (c.change == Delete)
            judged.m_SetInboxDataEvent.setDeleted(true);
        if (c.own) {
            judged.m_Header.setEventOrigin(CEventType::EO_Gui);
            judged.m_Header.setEventID(++eventID);
            judged.m_Header.setEventGroupGlobalID(QByteArray(32, 'Q'));
            // bob, a member already, is the inbox user the window invites:
            // inviting him sends nothing.
            CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("bob"));
            ASSERT_TRUE(m_Sync->process(judged));
            CSettings::instance()->setSetting(CSetting::InboxUser, QString());
            const QList<CEvent> queued = CArchiverWorld::outgoing();
            ASSERT_EQ(queued.size(), 1);
            judged = queued.first();
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        }
        const bool endedByTheLog = c.change == Delete && c.judged == 2047;

        setEveryonesRights(c.judged);
        EXPECT_TRUE(readBack(judged));
        EXPECT_TRUE(readBack(judged));
        EXPECT_EQ(inbox().isDeleted(), endedByTheLog);
        EXPECT_EQ(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).size(), c.kept ? 1 : 0);
        int sent = -1;
        for (unsigned int rights : {1u, 0x041u}) {
            setEveryonesRights(rights);
            ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
            EXPECT_EQ(sent, 0);
        }
        EXPECT_EQ(inbox().isDeleted(), endedByTheLog);
        if (!c.kept)
            continue;

        setEveryonesRights(c.resentWith);
        ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
        EXPECT_EQ(sent, 1);
        const QList<CEvent> resent = CArchiverWorld::outgoing();
        ASSERT_EQ(resent.size(), 1);
        CEvent again = resent.first();
        EXPECT_EQ(again.getEventType(), CEventType::ET_SetInboxData);
        EXPECT_EQ(again.m_SetInboxDataEvent.isDeleted(), c.change == Delete);
        EXPECT_EQ(again.getUserGlobalID(), CFSDBWorld::kLocalDevice);
        EXPECT_EQ(inbox().isDeleted(), c.change == Delete);
        const int entries = CFSDBWorld::count(QStringLiteral("tbl_log"));
        EXPECT_TRUE(readBack(again));
        EXPECT_EQ(inbox().isDeleted(), c.change == Delete);
        if (c.change == Password)
            EXPECT_EQ(inbox().getPasswordHash(), QByteArray(16, 'h'));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), entries);
        EXPECT_TRUE(refusedOwnVersions::keptChanges(CFSDBWorld::kSpaceID, &ok).isEmpty());
    }
}
