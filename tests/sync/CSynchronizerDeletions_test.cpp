// Final deletions applied by the synchroniser: versions deleted through the
// user interface and read back, other members' deletions down to the last
// version, local copies that cannot go yet, data retention, and trashed
// folders.
#include "CSyncHandlerFixture.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "support/CLogCapture.h"
#include "transfer/CTransferManager.h"

#include <QSignalSpy>

// The tests live in the fixture's namespace rather than pulling it in with a
// using-directive, which would reach the files compiled after this one.
namespace synctest {

namespace {

using VF = CDBVersionFlag;
using FF = CDBFileFlag;

CEvent deleteVersion(const CDBVersion& version)
{
    CEvent ev(CEventType::ET_DeleteFileVersion);
    ev.m_DeleteFileVersionEvent.setVersionGlobalID(version.getGlobalID());
    ev.m_DeleteFileVersionEvent.setVersionDeleterID(CFSDBWorld::kOtherDevice);
    ev.m_DeleteFileVersionEvent.setVersionDeleteTime(QDateTime(QDate(2026, 3, 14), QTime(11, 0), Qt::UTC));
    return ev;
}

CEvent deleteDirectory(const QString& path, const QString& name, bool recursive = false)
{
    CEvent ev(CEventType::ET_DeleteDirectory);
    ev.m_DeleteDirectoryEvent.setPath(path);
    ev.m_DeleteDirectoryEvent.setName(name);
    ev.m_DeleteDirectoryEvent.setIsRecursive(recursive);
    return ev;
}

CDBVersion reloaded(const CDBVersion& version)
{
    return CDBVersion::getEntryByID(version.getID());
}

int queuedDownloads(const QByteArray& resourceID)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ?"),
                               {resourceID})
        .toInt();
}

int blobDeletions()
{
    return CTestSpaces::scalar(
               QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE Type = ?"),
               {unsigned(CTransferTypes::DB_TRANSFERDEL_BLOB)})
        .toInt();
}

class SyncDeletions : public SyncHandlers
{
};

} // namespace

TEST_F(SyncDeletions, aDeletionOfTheOwnInterfaceIsMarkedLoggedSentAndStopsItsTransfers)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 3);
    // The second version shares its blob with the first.
    CDBVersion shared = f.versions[1];
    shared.setResourceID(f.versions[0].getResourceID());
    ASSERT_TRUE(shared.commitDB());
    CTransferManager* transfers = CTransferManager::instance();
    for (const CDBVersion& v : f.versions)
        ASSERT_TRUE(transfers->downloadBlob(CFSDBWorld::kSpaceID, v.getResourceID(), 7,
                                            CTransferTypes::DB_TRANSFEROUT_BLOB, CDBTransferLoadFlag::Flags(), false));
    ASSERT_EQ(queuedDownloads(f.versions[0].getResourceID()), 1);

    CEvent shares = fromGui(deleteVersion(f.versions[0]));
    ASSERT_TRUE(apply(shares));
    EXPECT_EQ(queuedDownloads(f.versions[0].getResourceID()), 1);

    CEvent alone = fromGui(deleteVersion(f.versions[2]));
    ASSERT_TRUE(apply(alone));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(queuedDownloads(f.versions[2].getResourceID()), 0);

    const CDBVersion stored = reloaded(f.versions[2]);
    EXPECT_TRUE(stored.getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_FALSE(stored.getFlags().testFlag(VF::Deleted));
    EXPECT_EQ(logTypes(), (QList<int>{CDBLogType::LT_VersionDeleted, CDBLogType::LT_VersionDeleted}));
    EXPECT_EQ(alone.m_Header.getLogID(), CFSDBWorld::logEntries().last().getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 3);
}

TEST_F(SyncDeletions, theOwnDeletionReadBackFinishesItWithoutASecondEntry)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    CEvent gui = fromGui(deleteVersion(f.versions[0]));
    ASSERT_TRUE(apply(gui));
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 1);

    CEvent readBack = fromLog(gui, CFSDBWorld::kLocalDevice);
    ASSERT_TRUE(apply(readBack));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_TRUE(reloaded(f.versions[0]).getFlags().testFlag(VF::Deleted));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    // This device asked: it also removes the blob on the server.
    EXPECT_EQ(blobDeletions(), 1);
}

// A header naming this device proves nothing: only a version this device
// marked itself gets the device-only steps.
TEST_F(SyncDeletions, aForgedOwnDeletionIsAppliedAsAnotherMembers)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    CEvent forged = fromLog(deleteVersion(f.versions[0]), CFSDBWorld::kLocalDevice);
    ASSERT_TRUE(apply(forged));
    EXPECT_TRUE(reloaded(f.versions[0]).getFlags().testFlag(VF::Deleted));
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_VersionDeleted});
    EXPECT_EQ(blobDeletions(), 0);
}

TEST_F(SyncDeletions, anotherMembersDeletionOfTheLastVersionRemovesTheFile)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    CStoredFile other = addFile(QStringLiteral("/"), QStringLiteral("b.txt"), 1);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, "
                                                 "CreateTime, Flags, GlobalID, Comment) VALUES (3, ?, ?, 21, 1.0e12, "
                                                 "0, ?, 'hi')"),
                                  {f.file.getID(), f.current().getID(), newID()}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, "
                                                 "PublisherID, PublishTime, ExpiryTime, DeleteTime, PublishFlags, "
                                                 "PublishName, DeleterID) VALUES (3, ?, ?, 21, 1.0e12, 0, 0, 2, "
                                                 "'pub', 0)"),
                                  {f.file.getID(), f.current().getID()}));
    QSignalSpy commentsDeleted(m_Sync.get(), &CFSDBOperations::fileCommentsDeleted);
    QSignalSpy changed(m_Sync.get(), &CFSDBOperations::fileEntryChanged);
    CEvent ev = fromLog(deleteVersion(f.current()));
    ASSERT_TRUE(apply(ev));
    // Listeners learn which row to drop.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).value<CDBFile>().getID(), f.file.getID());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(logTypes(), (QList<int>{CDBLogType::LT_VersionDeleted, CDBLogType::LT_FileDeleted}));
    for (const CDBLog& entry : CFSDBWorld::logEntries())
        EXPECT_EQ(entry.getFlags(), CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE ID = ?"), {f.file.getID()}), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE FileID = ?"), {f.file.getID()}), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE FileID = ?"), {f.file.getID()}), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_publishedversion WHERE FileID = ?"), {f.file.getID()}),
              0);
    // Another member deleted it: the published copy is that member's to remove.
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_transferout")), 0);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE FileID = ?"), {other.file.getID()}), 1);
    EXPECT_FALSE(m_World.exists(QStringLiteral("a.txt")));
    EXPECT_EQ(commentsDeleted.count(), 1);
}

TEST_F(SyncDeletions, aRestoreTakesOffTheCopyOfAFileDeletedMeanwhileUnlessItChangedHere)
{
    // A folder kept from before the member left: its files are on disk, not
    // yet in the rows, while the restore reads the log.
    const struct {
        const char* what;
        CSpace::Phase phase;
        QByteArray onDisk;
        bool takenOff;
    } cases[] = {
        {"restoring, the content the log deleted", CSpace::P_RECOVERING, "content", true},
        {"restoring, changed here since", CSpace::P_RECOVERING, "changed here", false},
        {"active: the scan's to judge", CSpace::P_ACTIVE, "content", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setSpace(QStringLiteral("Phase"), int(c.phase)));
        const QString name = QStringLiteral("f%1.txt").arg(++n);
        CStoredFile f = addFile(QStringLiteral("/"), name, 2);
        ASSERT_TRUE(m_World.writeFile(name, c.onDisk));
        CLogCapture log;
        for (const CDBVersion& version : f.versions) {
            CEvent ev = fromLog(deleteVersion(version));
            ASSERT_TRUE(apply(ev));
        }
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE ID = ?"), {f.file.getID()}), 0);
        EXPECT_EQ(m_World.exists(name), !c.takenOff);
        if (m_World.exists(name))
            EXPECT_EQ(readAll(m_World.root() + QLatin1Char('/') + name), c.onDisk);
        // Only the copy a restore keeps for having changed is named in words.
        const bool kept = c.phase == CSpace::P_RECOVERING && !c.takenOff;
        const QString said = QStringLiteral("/%1 was deleted by another member while this Space was restored; it "
                                            "changed here since, so it is kept and sent as your change.")
                                 .arg(name);
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_log l, tbl_logdetail d WHERE d.ID = l.DetailID1 AND "
                                      "l.Type = ? AND d.Detail = ?"),
                       {int(CDBLogType::LT_TemporaryError), said}),
                  kept ? 1 : 0);
    }
}

TEST_F(SyncDeletions, aLocalCopyThatCannotGoYetDelaysTheEvent)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1, true);
    // Edited locally and not yet taken in.
    ASSERT_TRUE(m_World.writeFile(QStringLiteral("a.txt"), "CONTENT"));
    CEvent ev = fromLog(deleteVersion(f.current()));
    EXPECT_FALSE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Delay);
    EXPECT_FALSE(reloaded(f.current()).getFlags().testFlag(VF::Deleted));
    EXPECT_EQ(readAll(m_World.root() + QStringLiteral("/a.txt")), QByteArray("CONTENT"));
    EXPECT_TRUE(logTypes().isEmpty());
}

// Under data retention only trashed files lose versions. A log event that
// breaks the rule would be refused on every run: it is dropped with a
// warning instead of holding up the Space; the own interface hears Error.
TEST_F(SyncDeletions, dataRetentionRefusesVersionsOfLiveFiles)
{
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    CLogCapture log;
    CEvent ev = fromLog(deleteVersion(f.versions[0]));
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused")), 1);

    CEvent gui = fromGui(deleteVersion(f.versions[0]));
    EXPECT_FALSE(apply(gui));
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_EQ(reloaded(f.versions[0]).getFlags(), f.versions[0].getFlags());
    EXPECT_TRUE(logTypes().isEmpty());

    CStoredFile trashed = addFile(QStringLiteral("/"), QStringLiteral("t.txt"), 2, false, FF::Trashed);
    CEvent allowed = fromLog(deleteVersion(trashed.versions[0]));
    ASSERT_TRUE(apply(allowed));
    EXPECT_EQ(status(), CFSDBOperations::Success);
}

TEST_F(SyncDeletions, unknownVersionsAndUnentitledSendersAreSkipped)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    CDBVersion unknown = f.versions[0];
    unknown.setGlobalID(newID());
    CEvent ev = fromLog(deleteVersion(unknown));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);

    CEvent byReader = fromLog(deleteVersion(f.versions[0]), kReaderDevice);
    ASSERT_TRUE(apply(byReader));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_FALSE(reloaded(f.versions[0]).getFlags().testFlag(VF::Deleted));
}

// ---- Folders -----------------------------------------------------------------------------------

TEST_F(SyncDeletions, onlyAFolderInTheTrashIsDeletedForGood)
{
    addDir(QStringLiteral("/"), QStringLiteral("live"), false);
    CEvent live = fromLog(deleteDirectory(QStringLiteral("/"), QStringLiteral("live")));
    ASSERT_TRUE(apply(live));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Name = 'live'")), 1);

    const CDBFile trashed = addDir(QStringLiteral("/"), QStringLiteral("old"), false, FF::Trashed);
    CEvent ev = fromLog(deleteDirectory(QStringLiteral("/"), QStringLiteral("old")));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE ID = ? AND (Flags & 4) != 0"),
                   {trashed.getID()}),
              0);
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FolderDeleted);
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_FileID), QList<quint64>{trashed.getID()});
}

TEST_F(SyncDeletions, aPathAsSentThatCannotExistNamesNoFolder)
{
    addDir(QStringLiteral("/x/"), QStringLiteral("old"), false, FF::Trashed);
    CEvent ev = fromLog(deleteDirectory(QStringLiteral("/a/../x/"), QStringLiteral("old")));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE Name = 'old' AND (Flags & 4) != 0")), 1);
}

TEST_F(SyncDeletions, aRecursiveDeletionOfTheRootOnlyEmptiesTheTrash)
{
    CStoredFile inTrash = addFile(QStringLiteral("/"), QStringLiteral("t.txt"), 1, false, FF::Trashed);
    CStoredFile live = addFile(QStringLiteral("/"), QStringLiteral("l.txt"), 1);
    CEvent ev = fromGui(deleteDirectory(QString(), QStringLiteral("/"), true));
    ASSERT_TRUE(apply(ev));
    EXPECT_TRUE(reloaded(inTrash.current()).getFlags() & (VF::Deleted | VF::DeleteInProgress));
    EXPECT_FALSE(reloaded(live.current()).getFlags() & (VF::Deleted | VF::DeleteInProgress));
    EXPECT_FALSE(logTypes().contains(CDBLogType::LT_FolderDeleted));
}

} // namespace synctest
