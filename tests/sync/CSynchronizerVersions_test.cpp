// New file versions from the log: conflicts decided by the rows, version
// numbers, the activity entries, the sender check, own read-backs, and
// imports of local files from the user interface.
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"
#include "CSynchronizerScript.h"

#include "core/CGlobalIDGenerator.h"
#include "db/CDBAPI.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "sync/CArchiveManager.h"
#include "sync/CRefusedOwnVersions.h"
#include "sync/CWorkingCacheManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using VF = CDBVersionFlag;
using FF = CDBFileFlag;

QByteArray newID()
{
    return CGlobalIDGenerator::instance()->createGlobalID();
}

struct CVersionedFile
{
    CDBFile file;
    QList<CDBVersion> versions;  // numbered 1..n, the last one current
};

// A file of bob's at path/name with n versions.
CVersionedFile addFile(const QString& path, const QString& name, int n)
{
    CVersionedFile stored;
    stored.file = CFSDBWorld::addEntry(path, name, FF::Visible);
    for (int i = 1; i <= n; ++i) {
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(stored.file.getID());
        version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        version.setCreateTimeDouble(1.0e12 + i);
        version.setGlobalID(newID());
        version.setResourceID(newID());
        version.setVersionNo(static_cast<unsigned int>(i));
        version.setSize(10);
        version.setFingerprint(QByteArray(16, char(i)));
        EXPECT_TRUE(version.commitDB());
        stored.versions.append(version);
    }
    stored.file.setVersionNo(static_cast<unsigned int>(n));
    if (n > 0)
        stored.file.setCurrentVersionID(stored.versions.last().getID());
    EXPECT_TRUE(stored.file.commitDB());
    return stored;
}

// bob's new version of the file (or a new file) made on top of parent.
CEvent versionEvent(const QByteArray& fileID, const QByteArray& versionID, const QByteArray& parentID,
                    const QString& path = QStringLiteral("/"), const QString& name = QStringLiteral("f.txt"),
                    CEventType::EventType type = CEventType::ET_CreateFileVersion)
{
    CEvent ev = CSyncWorld::event(type);
    CCreateFileVersionEvent& e = ev.m_CreateFileVersionEvent;
    e.setFileGlobalID(fileID);
    e.setVersionGlobalID(versionID);
    e.setPath(path);
    e.setName(name);
    e.setTrashed(false);
    e.setParentVersionGlobalID(parentID);
    e.setFileCreatorID(CFSDBWorld::kOtherDevice);
    e.setVersionCreatorID(CFSDBWorld::kOtherDevice);
    e.setResourceGlobalID(newID());
    e.setSize(10);
    e.setFingerPrint(QByteArray(16, 'x'));
    e.setFileCreateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    e.setVersionCreateTime(QDateTime(QDate(2026, 3, 14), QTime(11, 0), Qt::UTC));
    e.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    return ev;
}

CDBVersion versionByGlobalID(const QByteArray& id)
{
    return CDBVersion::getEntryByGlobalID(id);
}

CDBVersion reloadVersion(const CDBVersion& version)
{
    return CDBVersion::getEntryByID(version.getID());
}

struct CLogRow
{
    unsigned int id;
    int type;
    unsigned int parent;
    unsigned int flags;
};

QList<CLogRow> logRows()
{
    QList<CLogRow> rows;
    bool ok = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("SELECT ID, Type, ParentLogID, Flags FROM tbl_log ORDER BY ID"), &ok);
    if (!ok || !query.execute())
        return rows;
    while (query.next())
        rows.append({query.value(0).toUInt(), query.value(1).toInt(), query.value(2).toUInt(),
                     query.value(3).toUInt()});
    return rows;
}

QList<int> versionLogTypes()
{
    QList<int> types;
    for (const CLogRow& row : logRows())
        types.append(row.type);
    return types;
}

// The value of a meta of an entry; 0 when it has none.
quint64 versionMeta(unsigned int logID, CDBLogMetaType::LogMetaType type)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Value FROM tbl_logmeta WHERE LogID = ? AND Type = ?"),
                               {logID, unsigned(type)})
        .toULongLong();
}

class SyncVersions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        m_Task = CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script);
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
    }
    void TearDown() override
    {
        m_Sync.reset();
        delete m_Task;
    }
    bool apply(CEvent& ev) { return m_Sync->process(ev); }
    CFSDBOperations::Status status() const { return m_Sync->m_Status; }
    bool setSpace(const QString& column, const QVariant& value)
    {
        if (!CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = 3").arg(column), {value}))
            return false;
        m_World.spaces().reload();
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
        return true;
    }

    // A Space global ID of the generator's form: its blobs may go into the
    // version cache.
    CFSDBWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'S')}}};
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
};

} // namespace

TEST_F(SyncVersions, aVersionOnTheCurrentOneBecomesCurrentWithoutConflict)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 2);
    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, stored.versions.last().getGlobalID());
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);

    const CDBVersion version = versionByGlobalID(id);
    const CDBFile file = CFSDBWorld::reload(stored.file);
    EXPECT_EQ(file.getCurrentVersionID(), version.getID());
    EXPECT_FALSE(file.hasVersionConflict());
    EXPECT_FALSE(version.getFlags().testFlag(VF::Conflicted));
    EXPECT_EQ(version.getParentVersionID(), stored.versions.last().getID());
    EXPECT_TRUE(version.getFlags().testFlag(VF::Received));
    EXPECT_EQ(version.getVersionNo(), 3u);
    EXPECT_EQ(file.getVersionNo(), 3u);

    const QList<CLogRow> rows = logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].type, int(CDBLogType::LT_VersionAdded));
    EXPECT_EQ(rows[0].flags, unsigned(CDBLogFlags::LF_Synchronized));
    EXPECT_EQ(versionMeta(rows[0].id, CDBLogMetaType::LMT_VersionID), version.getID());
    EXPECT_EQ(versionMeta(rows[0].id, CDBLogMetaType::LMT_CurrentVersionID), stored.versions.last().getID());
}

TEST_F(SyncVersions, aVersionOnAnOlderOneMarksBothAndBecomesCurrent)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 2);
    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, stored.versions.first().getGlobalID());
    CLogCapture log;
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(log.count(QStringLiteral("version conflict detected.")), 1);

    const CDBVersion version = versionByGlobalID(id);
    const CDBVersion loser = reloadVersion(stored.versions.last());
    const CDBFile file = CFSDBWorld::reload(stored.file);
    EXPECT_EQ(file.getCurrentVersionID(), version.getID());
    EXPECT_TRUE(file.hasVersionConflict());
    EXPECT_TRUE(version.getFlags().testFlag(VF::Conflicted));
    EXPECT_TRUE(loser.getFlags().testFlag(VF::Conflicted));
    EXPECT_FALSE(reloadVersion(stored.versions.first()).getFlags().testFlag(VF::Conflicted));

    const QList<CLogRow> rows = logRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].type, int(CDBLogType::LT_VersionAdded));
    EXPECT_EQ(rows[1].type, int(CDBLogType::LT_VersionConflict));
    EXPECT_EQ(rows[1].parent, rows[0].id);
    EXPECT_EQ(versionMeta(rows[1].id, CDBLogMetaType::LMT_CurrentVersionID), loser.getID());
}

TEST_F(SyncVersions, onAConflictedCurrentVersionTheMarkMovesForward)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 2);
    CDBVersion current = stored.versions.last();
    current.setFlag(VF::Conflicted, true);
    ASSERT_TRUE(current.commitDB());
    stored.file.setFlag(FF::VersionConflict, true);
    ASSERT_TRUE(stored.file.commitDB());

    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, current.getGlobalID());
    ASSERT_TRUE(apply(ev));
    EXPECT_FALSE(reloadVersion(current).getFlags().testFlag(VF::Conflicted));
    EXPECT_TRUE(versionByGlobalID(id).getFlags().testFlag(VF::Conflicted));
    EXPECT_TRUE(CFSDBWorld::reload(stored.file).hasVersionConflict());
    EXPECT_EQ(versionLogTypes(), (QList<int>{CDBLogType::LT_VersionAdded, CDBLogType::LT_VersionConflict}));
}

TEST_F(SyncVersions, withoutParentTheVersionBecomesCurrentWithoutConflict)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 1);
    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, QByteArray());
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(CFSDBWorld::reload(stored.file).getCurrentVersionID(), versionByGlobalID(id).getID());
    EXPECT_FALSE(CFSDBWorld::reload(stored.file).hasVersionConflict());
    EXPECT_EQ(versionByGlobalID(id).getParentVersionID(), 0u);
}

TEST_F(SyncVersions, anUnknownParentIsRepairedWithTheNewestVersion)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 3);
    const QByteArray unknown = newID();
    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, unknown);
    CLogCapture log;
    ASSERT_TRUE(apply(ev));
    const QList<CCapturedRecord> critical = log.withTag(QStringLiteral("[Critical]"));
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical.first().message.contains(
        QStringLiteral("version %1 not found in db").arg(QString::fromLatin1(unknown))));
    EXPECT_EQ(versionByGlobalID(id).getParentVersionID(), stored.versions.last().getID());
    EXPECT_FALSE(CFSDBWorld::reload(stored.file).hasVersionConflict());
}

TEST_F(SyncVersions, aNewFileFromTheLogGetsItsRowsAndFileAddedEntry)
{
    const QByteArray fileID = newID();
    const QByteArray id = newID();
    CEvent ev = versionEvent(fileID, id, QByteArray(), QStringLiteral("/"), QStringLiteral("new.txt"));
    ASSERT_TRUE(apply(ev));
    const CDBFile file = CDBFile::getEntryByGlobalID(fileID);
    const CDBVersion version = versionByGlobalID(id);
    ASSERT_TRUE(file.isValid(true));
    EXPECT_EQ(file.getName(), QStringLiteral("new.txt"));
    EXPECT_EQ(file.getCurrentVersionID(), version.getID());
    EXPECT_EQ(file.getCreatorID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_EQ(version.getCreatorID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_EQ(file.getVersionNo(), 1u);
    EXPECT_EQ(version.getVersionNo(), 1u);
    EXPECT_TRUE(file.isVisible());
    EXPECT_FALSE(file.isVirtual());
    // Permissions from the event keep their owner bits mirrored into the user bits.
    EXPECT_EQ(int(file.getPermissions()), 0x6640);
    EXPECT_EQ(versionLogTypes(), QList<int>{CDBLogType::LT_FileAdded});
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

TEST_F(SyncVersions, namesThatCannotExistOnDiskMakeVirtualRowsWithAPathInvalidEntry)
{
    struct Case
    {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/a/../../x/", "f.txt"}, {"/", ".."}, {"/", "."}, {"/../", "f.txt"}, {"/a//b/", "f.txt"}, {"/x/./", "f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.path), QLatin1String(c.name)).toStdString());
        const QByteArray fileID = newID();
        CEvent ev = versionEvent(fileID, newID(), QByteArray(), QLatin1String(c.path), QLatin1String(c.name));
        const int entriesBefore = logRows().size();
        EXPECT_TRUE(apply(ev));
        const CDBFile file = CDBFile::getEntryByGlobalID(fileID);
        ASSERT_TRUE(file.isValid(true));
        EXPECT_TRUE(file.hasInvalidPathName());
        EXPECT_TRUE(file.isVirtual());
        const QList<CLogRow> rows = logRows().mid(entriesBefore);
        ASSERT_GE(rows.size(), 2);
        EXPECT_EQ(rows[0].type, int(CDBLogType::LT_FileAdded));
        EXPECT_EQ(rows[1].type, int(CDBLogType::LT_FilePathInvalid));
        EXPECT_EQ(rows[1].parent, rows[0].id);
    }
    // Names no row can hold: the event is passed over, not retried forever.
    for (const char* name : {"a/b", "a\\b", ""}) {
        SCOPED_TRACE(name);
        const QByteArray fileID = newID();
        CEvent ev = versionEvent(fileID, newID(), QByteArray(), QStringLiteral("/"), QLatin1String(name));
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
        EXPECT_FALSE(CDBFile::getEntryByGlobalID(fileID).isValid(true));
    }
    // Nothing reached the disk, inside the Space folder or beside it.
    EXPECT_TRUE(QDir(m_World.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(m_World.outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SyncVersions, aLogEventWithoutNumberTakesTheFilesNumberPlusOne)
{
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 2);
    stored.file.setVersionNo(7);
    ASSERT_TRUE(stored.file.commitDB());
    const QByteArray id = newID();
    CEvent ev = versionEvent(stored.file.getGlobalID(), id, stored.versions.last().getGlobalID());
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(versionByGlobalID(id).getVersionNo(), 8u);
    EXPECT_EQ(CFSDBWorld::reload(stored.file).getVersionNo(), 8u);
}

TEST_F(SyncVersions, newAndCreateFileVersionEventsAreAppliedAlike)
{
    for (CEventType::EventType type : {CEventType::ET_NewFileVersion, CEventType::ET_CreateFileVersion}) {
        SCOPED_TRACE(int(type));
        const QByteArray fileID = newID();
        CEvent ev = versionEvent(fileID, newID(), QByteArray(), QStringLiteral("/"),
                                 QStringLiteral("t%1.txt").arg(int(type)), type);
        ASSERT_EQ(ev.getEventType(), type);
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Success);
        EXPECT_TRUE(CDBFile::getEntryByGlobalID(fileID).isValid(true));
    }
    EXPECT_EQ(versionLogTypes(), (QList<int>{CDBLogType::LT_FileAdded, CDBLogType::LT_FileAdded}));
}

TEST_F(SyncVersions, theSendingDeviceMustBeAnActiveMemberWithTheChangeRight)
{
    struct Case
    {
        const char* what;
        const char* change;
        const char* undo;
    };
    const Case cases[] = {
        {"member without change right", "UPDATE tbl_user SET UserRights = 1 WHERE ID = 11",
         "UPDATE tbl_user SET UserRights = 2047 WHERE ID = 11"},
        {"member kicked", "UPDATE tbl_user SET UserStatus = 5 WHERE ID = 11",
         "UPDATE tbl_user SET UserStatus = 0 WHERE ID = 11"},
        {"device not active", "UPDATE tbl_device SET DeviceStatus = 1 WHERE ID = 21",
         "UPDATE tbl_device SET DeviceStatus = 0 WHERE ID = 21"},
        {"device unknown", "UPDATE tbl_device SET DeviceGlobalID = 'DEVICE-GONE' WHERE ID = 21",
         "UPDATE tbl_device SET DeviceGlobalID = 'DEVICE-OTHER' WHERE ID = 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CTestSpaces::exec(QLatin1String(c.change)));
        m_World.spaces().reload();
        CSynchronizer sync(m_World.space(), m_Task);
        const QByteArray fileID = newID();
        CEvent ev = versionEvent(fileID, newID(), QByteArray());
        CLogCapture log;
        EXPECT_TRUE(sync.process(ev));
        EXPECT_EQ(sync.m_Status, CFSDBOperations::Skip);
        EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
        EXPECT_FALSE(CDBFile::getEntryByGlobalID(fileID).isValid(true));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
        ASSERT_TRUE(CTestSpaces::exec(QLatin1String(c.undo)));
        m_World.spaces().reload();
    }
    // Restored, bob's event goes through.
    CSynchronizer sync(m_World.space(), m_Task);
    CEvent ev = versionEvent(newID(), newID(), QByteArray());
    EXPECT_TRUE(sync.process(ev));
    EXPECT_EQ(sync.m_Status, CFSDBOperations::Success);
}

TEST_F(SyncVersions, anOwnVersionReadBackPassesTheSameSenderCheck)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 1));
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 3);
    CDBVersion own = stored.versions.last();
    own.setCreatorID(CFSDBWorld::kLocalDeviceID);
    ASSERT_TRUE(own.commitDB());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID = 10")));
    m_World.spaces().reload();
    m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);

    CEvent ev = versionEvent(stored.file.getGlobalID(), own.getGlobalID(), stored.versions[1].getGlobalID());
    ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    CLogCapture log;
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
    for (const CDBVersion& v : stored.versions)
        EXPECT_FALSE(reloadVersion(v).getFlags().testFlag(VF::DeleteInProgress));
}

TEST_F(SyncVersions, anOwnVersionReadBackWritesNoEntryAndAppliesTheVersionLimit)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 2));
    CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f.txt"), 4);
    CDBVersion own = stored.versions.last();
    own.setCreatorID(CFSDBWorld::kLocalDeviceID);
    ASSERT_TRUE(own.commitDB());
    const unsigned int entry = CSyncWorld::addLog(CFSDBWorld::kLocalDeviceID, 0, QDateTime::currentDateTimeUtc());

    CEvent ev = versionEvent(stored.file.getGlobalID(), own.getGlobalID(), stored.versions[2].getGlobalID());
    ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    ev.m_Header.setLogID(entry);
    ASSERT_TRUE(apply(ev)) << int(status());
    // The entry made here and the two deletions; no second "added".
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 3);
    EXPECT_FALSE(CFSDBWorld::reload(stored.file).hasVersionConflict());
    EXPECT_FALSE(reloadVersion(own).getFlags().testFlag(VF::Conflicted));
    // Versions 1 and 2 lie beyond the count of 2 below number 4.
    EXPECT_TRUE(reloadVersion(stored.versions[0]).getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_TRUE(reloadVersion(stored.versions[1]).getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_FALSE(reloadVersion(stored.versions[2]).getFlags().testFlag(VF::DeleteInProgress));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);
}

TEST_F(SyncVersions, aClaimedOwnReadBackOfAVersionNotMadeHereIsAnotherMembers)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 1));
    struct Case
    {
        const char* what;
        bool versionExists;
    };
    for (const Case& c : {Case{"new version", false}, Case{"bob's version", true}}) {
        SCOPED_TRACE(c.what);
        CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("f%1.txt").arg(c.versionExists), 3);
        const unsigned int someEntry =
            CSyncWorld::addLog(CFSDBWorld::kLocalDeviceID, 0, QDateTime::currentDateTimeUtc());
        const int entriesBefore = CFSDBWorld::count(QStringLiteral("tbl_log"));
        // On top of the current version, or the current version itself.
        const QByteArray id = c.versionExists ? stored.versions.last().getGlobalID() : newID();
        const QByteArray parent =
            c.versionExists ? stored.versions[1].getGlobalID() : stored.versions.last().getGlobalID();
        CEvent ev = versionEvent(stored.file.getGlobalID(), id, parent);
        ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
        ev.setUserName(QStringLiteral("alice"));
        ev.m_Header.setLogID(someEntry);
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        // A new version gets its own entry; bob's, known already, nothing.
        // The limit is left alone either way.
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), entriesBefore + (c.versionExists ? 0 : 1));
        for (const CDBVersion& v : stored.versions)
            EXPECT_FALSE(reloadVersion(v).getFlags().testFlag(VF::DeleteInProgress));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
    }
}

// A copy of an old message brings its events again: a version the Space has
// already never becomes the current one once more, and no second entry says
// it was added.
TEST_F(SyncVersions, anEventForAVersionAlreadyHereChangesNothing)
{
    struct Case
    {
        const char* what;
        int version;     // of the file's three; the third is current
        bool own;        // made on this device, its entry confirmed by the log
    };
    const Case cases[] = {
        {"bob's first version", 0, false},
        {"bob's current version", 2, false},
        {"this device's version, back through the log before", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVersionedFile stored = addFile(QStringLiteral("/"), QStringLiteral("again%1.txt").arg(c.version), 3);
        CDBVersion target = stored.versions[c.version];
        unsigned int entry = 0;
        if (c.own) {
            target.setCreatorID(CFSDBWorld::kLocalDeviceID);
            ASSERT_TRUE(target.commitDB());
            entry = CSyncWorld::addLog(CFSDBWorld::kLocalDeviceID, CDBLogFlags::LF_Synchronized,
                                       QDateTime::currentDateTimeUtc());
            ASSERT_TRUE(CSyncWorld::addLogVersionMeta(entry, target.getID()));
        }
        const int entriesBefore = CFSDBWorld::count(QStringLiteral("tbl_log"));
        const QByteArray parent = c.version > 0 ? stored.versions[c.version - 1].getGlobalID() : QByteArray();
        CEvent ev = versionEvent(stored.file.getGlobalID(), target.getGlobalID(), parent);
        if (c.own) {
            ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
            ev.setUserName(QStringLiteral("alice"));
            ev.m_Header.setLogID(entry);
        }
        ev.m_Header.setLogPosition("17");
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
        const CDBFile file = CFSDBWorld::reload(stored.file);
        EXPECT_EQ(file.getCurrentVersionID(), stored.versions[2].getID());
        EXPECT_EQ(file.getVersionNo(), 3u);
        EXPECT_FALSE(file.hasVersionConflict());
        for (const CDBVersion& v : stored.versions)
            EXPECT_FALSE(reloadVersion(v).getFlags().testFlag(VF::Conflicted));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), entriesBefore);
        EXPECT_EQ(log.count(QStringLiteral("the event at log position 17 changes nothing")), 1);
    }
}

TEST_F(SyncVersions, aBlobAlreadyInTheVersionCacheIsArchivedNotReceived)
{
    ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
    const QString source = m_World.outside() + QStringLiteral("/blob.bin");
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("ten bytes!"), 10);
    }
    QByteArray resourceID;
    QByteArray hash;
    const bool stored = CKernel::sArchiveManager()->copyToArchive(
        [] { return true; }, CFSDBWorld::kSpaceID, CPath(source), QString::fromLatin1(newID()), resourceID,
        hash, true);
    ASSERT_TRUE(stored && !resourceID.isEmpty());
    const QByteArray id = newID();
    CEvent ev = versionEvent(newID(), id, QByteArray(), QStringLiteral("/"), QStringLiteral("cached.txt"));
    ev.m_CreateFileVersionEvent.setResourceGlobalID(resourceID);
    ASSERT_TRUE(apply(ev));
    const CDBVersion version = versionByGlobalID(id);
    EXPECT_TRUE(version.getFlags().testFlag(VF::Archived));
    EXPECT_FALSE(version.getFlags().testFlag(VF::Received));
    EXPECT_TRUE(version.getArchiveTime().isValid());
}

TEST_F(SyncVersions, aVersionOfAnotherFileOrSpaceIsNeverChangedInAnEventsName)
{
    CVersionedFile a = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 1);
    CVersionedFile b = addFile(QStringLiteral("/"), QStringLiteral("b.txt"), 1);
    // b's version named as a new version of a.
    CEvent ev = versionEvent(a.file.getGlobalID(), b.versions.last().getGlobalID(), QByteArray());
    CLogCapture log;
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(CFSDBWorld::reload(a.file).getCurrentVersionID(), a.versions.last().getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
}

// ---- Imports -----------------------------------------------------------------------------------

namespace {

CEvent importEvent(const QString& source, CEventType::EventOrigin origin = CEventType::EO_Gui)
{
    CEvent ev(CEventType::ET_ImportFileVersion);
    ev.m_Header.initHeader(CFSDBWorld::kSpaceID);
    ev.m_Header.setEventOrigin(origin);
    ev.m_ImportFileVersionEvent.setImportPathAndName(source);
    ev.m_ImportFileVersionEvent.setPath(QStringLiteral("/"));
    ev.m_ImportFileVersionEvent.setName(QStringLiteral("imported.txt"));
    ev.m_ImportFileVersionEvent.setImportFileDeleteSource(true);
    return ev;
}

} // namespace

TEST_F(SyncVersions, onlyARegularFileFromTheUserInterfaceIsImported)
{
    const QString fifo = m_World.outside() + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_World.outside() + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = m_World.outside() + QStringLiteral("/plain.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    struct Case
    {
        const char* what;
        QString source;
        CEventType::EventOrigin origin;
    };
    const Case cases[] = {
        {"a pipe", fifo, CEventType::EO_Gui},
        {"a folder", folder, CEventType::EO_Gui},
        {"a missing file", m_World.outside() + QStringLiteral("/missing"), CEventType::EO_Gui},
        {"a file named by the log", file, CEventType::EO_Log},
        {"a file named by the program", file, CEventType::EO_Internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEvent ev = importEvent(c.source, c.origin);
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    }
    // Nothing was removed.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo(fifo).exists());
}

// A data volume without room for the blob: the import is refused before the
// copy starts, as an error and not as an assertion, stores no row and no
// package, and the source it was handed to delete goes as it would have
// after a stored import. With room, the same import is stored (below).
TEST_F(SyncVersions, anImportOntoAFullDiskIsRefusedBeforeTheCopyAndLeavesNoSource)
{
    ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
    const QString source = m_World.outside() + QStringLiteral("/plain.txt");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200000, 'x'));
    }
    CWorkingCacheManager::setVolumeFreeSource([](qint64& freeBytes) {
        freeBytes = CWorkingCacheManager::c_DiskHeadroom;
        return true;
    });
    CLogCapture log;
    CEvent ev = importEvent(source);
    const bool applied = apply(ev);
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
    EXPECT_FALSE(applied);
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_file")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_version")), 0);
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(log.count(QStringLiteral("importing blob refused, not enough free disk space:")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 0);
    QStringList packages;
    QDirIterator it(CArchiveManager::instance()->getVersionCacheFolder().absolutePathAndName(false, false),
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        packages << it.next();
    EXPECT_TRUE(packages.isEmpty()) << packages.join(QLatin1Char(' ')).toStdString();
}

TEST_F(SyncVersions, anImportedSourceIsRemovedAfterItsVersionIsStored)
{
    ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
    const QString source = m_World.outside() + QStringLiteral("/plain.txt");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("imported content");
    }
    CEvent ev = importEvent(source);
    ASSERT_TRUE(apply(ev)) << int(status());
    const QList<CDBFile> rows = CDBFile::getEntries(CFSDBWorld::kSpaceID, QStringLiteral("/"),
                                                    QStringLiteral("imported.txt"), FF::FF_Visible);
    ASSERT_EQ(rows.size(), 1);
    const QList<CDBVersion> versions = CDBVersion::getEntries(rows.first().getID(), VF::VF_All);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first().getFingerprint(), QCryptographicHash::hash("imported content", QCryptographicHash::Md5));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
}

// alice's own versions that the log refused while she could only read: every
// member refused them, so she keeps them as her unsent changes and sends
// them again, once, as new events when she may change files again. Events
// of others refused alike, and events that only claim to be hers, are
// never sent again by her.
TEST_F(SyncVersions, ownVersionsRefusedForWantOfRightsAreSentAgainOnceTheRightsAllow)
{
    // A new file of alice's and her new version on top of bob's, neither
    // confirmed by the log yet.
    CVersionedFile added = addFile(QStringLiteral("/"), QStringLiteral("new.txt"), 1);
    CDBVersion addedVersion = added.versions.last();
    addedVersion.setCreatorID(CFSDBWorld::kLocalDeviceID);
    addedVersion.setVersionNo(0);
    ASSERT_TRUE(addedVersion.commitDB());
    added.file.setCreatorID(CFSDBWorld::kLocalDeviceID);
    ASSERT_TRUE(added.file.commitDB());
    CVersionedFile edited = addFile(QStringLiteral("/"), QStringLiteral("edited.txt"), 2);
    CDBVersion ownEdit = edited.versions.last();
    ownEdit.setCreatorID(CFSDBWorld::kLocalDeviceID);
    ownEdit.setVersionNo(0);
    ASSERT_TRUE(ownEdit.commitDB());
    // bob's version that bob claims alice's device sent.
    CVersionedFile claimed = addFile(QStringLiteral("/"), QStringLiteral("claimed.txt"), 1);
    CDBVersion claimedVersion = claimed.versions.last();
    claimedVersion.setVersionNo(0);
    ASSERT_TRUE(claimedVersion.commitDB());

    // alice and bob may only read while the log is judged.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID IN (10, 11)")));
    m_World.spaces().reload();
    m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);

    const auto own = [](CEvent ev) {
        ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
        ev.setUserName(QStringLiteral("alice"));
        return ev;
    };
    CEvent addedEvent = own(versionEvent(added.file.getGlobalID(), addedVersion.getGlobalID(), QByteArray(),
                                         QStringLiteral("/"), QStringLiteral("new.txt")));
    CEvent editEvent = own(versionEvent(edited.file.getGlobalID(), ownEdit.getGlobalID(),
                                        edited.versions[0].getGlobalID(), QStringLiteral("/"),
                                        QStringLiteral("edited.txt"), CEventType::ET_NewFileVersion));
    CEvent claimedEvent = own(versionEvent(claimed.file.getGlobalID(), claimedVersion.getGlobalID(), QByteArray(),
                                           QStringLiteral("/"), QStringLiteral("claimed.txt")));
    const QByteArray bobsFile = newID();
    const QByteArray bobsVersion = newID();
    CEvent bobsEvent = versionEvent(bobsFile, bobsVersion, QByteArray(), QStringLiteral("/"), QStringLiteral("b.txt"));
    {
        CLogCapture log;
        for (CEvent* ev : {&addedEvent, &editEvent, &claimedEvent, &bobsEvent}) {
            EXPECT_TRUE(apply(*ev));
            EXPECT_EQ(status(), CFSDBOperations::Skip);
        }
        EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 4);
    }
    EXPECT_TRUE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, addedVersion.getGlobalID()));
    EXPECT_TRUE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, ownEdit.getGlobalID()));
    EXPECT_FALSE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, claimedVersion.getGlobalID()));
    EXPECT_FALSE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, bobsVersion));
    EXPECT_FALSE(CDBFile::getEntryByGlobalID(bobsFile).isValid(true));
    // alice's rows stand as she made them.
    EXPECT_EQ(CFSDBWorld::reload(edited.file).getCurrentVersionID(), ownEdit.getID());

    // Read only still: nothing goes out.
    int sent = -1;
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // alice may change files again: both go out once, oldest first, as new
    // events that carry her versions as every member will take them in.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 2047 WHERE ID IN (10, 11)")));
    m_World.spaces().reload();
    m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 2);
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);
    const auto outgoing = [](int n) {
        CEvent event;
        event.loadEvent(
            CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1 OFFSET ?"), {n})
                .toByteArray());
        return event;
    };
    CEvent first = outgoing(0);
    CEvent second = outgoing(1);
    EXPECT_EQ(first.getEventType(), CEventType::ET_CreateFileVersion);
    EXPECT_EQ(first.m_CreateFileVersionEvent.getVersionGlobalID(), addedVersion.getGlobalID());
    EXPECT_EQ(first.m_CreateFileVersionEvent.getFileGlobalID(), added.file.getGlobalID());
    EXPECT_TRUE(first.m_CreateFileVersionEvent.getParentVersionGlobalID().isEmpty());
    EXPECT_EQ(second.getEventType(), CEventType::ET_NewFileVersion);
    EXPECT_EQ(second.m_CreateFileVersionEvent.getVersionGlobalID(), ownEdit.getGlobalID());
    EXPECT_EQ(second.m_CreateFileVersionEvent.getParentVersionGlobalID(), edited.versions[0].getGlobalID());
    EXPECT_EQ(second.m_CreateFileVersionEvent.getName(), QStringLiteral("edited.txt"));
    EXPECT_NE(first.m_Header.getEventGroupGlobalID(), second.m_Header.getEventGroupGlobalID());
    EXPECT_FALSE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, addedVersion.getGlobalID()));
    EXPECT_FALSE(refusedOwnVersions::isKept(CFSDBWorld::kSpaceID, ownEdit.getGlobalID()));
    ASSERT_TRUE(m_Sync->resendRefusedOwnVersions(sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);

    // Read back now, the resent event is applied as her own and confirmed.
    CEvent back = own(versionEvent(edited.file.getGlobalID(), ownEdit.getGlobalID(),
                                   edited.versions[0].getGlobalID(), QStringLiteral("/"),
                                   QStringLiteral("edited.txt"), CEventType::ET_NewFileVersion));
    ASSERT_TRUE(apply(back)) << int(status());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_NE(reloadVersion(ownEdit).getVersionNo(), 0u);
    EXPECT_EQ(CFSDBWorld::reload(edited.file).getCurrentVersionID(), ownEdit.getID());
    EXPECT_FALSE(CFSDBWorld::reload(edited.file).hasVersionConflict());
}
