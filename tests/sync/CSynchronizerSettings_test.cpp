// Space-wide setting events and file life-cycle data: the records in the
// activity feed with the Space's value beside the new one, the
// administrator check on every sender, own read-backs, the version limit
// that only the changing device applies, and refusals that must not stall
// the Space.
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"
#include "CSynchronizerScript.h"

#include "core/CSoftLocks.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using Metas = QList<QPair<int, quint64>>;

struct CEntry
{
    unsigned int id = 0;
    int type = 0;
    unsigned int flags = 0;
    unsigned int deviceID = 0;
};

QList<CEntry> entries()
{
    QList<CEntry> rows;
    bool ok = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("SELECT ID, Type, Flags, DeviceID FROM tbl_log ORDER BY ID"), &ok);
    if (!ok || !query.execute())
        return rows;
    while (query.next())
        rows.append({query.value(0).toUInt(), query.value(1).toInt(), query.value(2).toUInt(),
                     query.value(3).toUInt()});
    return rows;
}

// The metas of an entry in the order they were written.
Metas metasOf(unsigned int logID)
{
    Metas metas;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(
        QStringLiteral("SELECT Type, Value FROM tbl_logmeta WHERE LogID = ? ORDER BY rowid"), &ok);
    if (!ok)
        return metas;
    query.bindValue(0, logID);
    if (!query.execute())
        return metas;
    while (query.next())
        metas.append({query.value(0).toInt(), query.value(1).toULongLong()});
    return metas;
}

// Rows of the Space item "motto".
int mottos()
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_spacemeta WHERE SpaceMetaName = 'motto'"))
        .toInt();
}

CEvent fromLocalDevice(CEvent ev)
{
    ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    return ev;
}

class SyncSettings : public ::testing::Test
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
    bool exec(const QString& statement)
    {
        if (!CTestSpaces::exec(statement))
            return false;
        m_World.spaces().reload();
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
        return true;
    }
    bool setSpace(const QString& column, const QVariant& value)
    {
        return CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET %1 = ? WHERE ID = 3").arg(column), {value}) &&
               exec(QStringLiteral("SELECT 1"));
    }

    CFSDBWorld m_World;
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
};

// One valid event of each setting record.
QList<CEvent> settingRecords()
{
    CEvent web = CSyncWorld::event(CEventType::ET_SetWebAccess);
    web.m_SetWebAccessEvent.setWebAccess(2);
    CEvent read = CSyncWorld::event(CEventType::ET_SetReadConfirmation);
    read.m_SetReadConfirmationEvent.setDisabled(true);
    CEvent retention = CSyncWorld::event(CEventType::ET_SetDataRetention);
    retention.m_SetDataRetentionEvent.setDataRetentionPeriod(24);
    CEvent trash = CSyncWorld::event(CEventType::ET_SetAutomaticTrashCleanup);
    trash.m_SetAutomaticTrashCleanupEvent.setTrashExpiry(30);
    CEvent join = CSyncWorld::event(CEventType::ET_SetDefaultJoinMode);
    join.m_SetDefaultJoinModeEvent.setDefaultJoinMode(2);
    return {web, read, retention, trash, join};
}

} // namespace

// ---- Setting-change records ----------------------------------------------------------------------

TEST_F(SyncSettings, ownReadBacksOfTheRecordsAreDoneWithoutAnEntry)
{
    for (const CEvent& record : settingRecords()) {
        SCOPED_TRACE(CEventType::eventTypeToString(record.getEventType()).toStdString());
        CEvent ev = fromLocalDevice(record);
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Success);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    }
    // The same records of bob write one entry each, from the log.
    for (const CEvent& record : settingRecords()) {
        CEvent ev = record;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Success);
    }
    const QList<CEntry> rows = entries();
    ASSERT_EQ(rows.size(), 5);
    for (const CEntry& row : rows) {
        EXPECT_EQ(row.flags, unsigned(CDBLogFlags::LF_Synchronized));
        EXPECT_EQ(row.deviceID, CFSDBWorld::kOtherDeviceID);
    }
}

TEST_F(SyncSettings, readConfirmationRecordsTellDisabledChangedAndEnabled)
{
    ASSERT_TRUE(setSpace(QStringLiteral("ReadConfirmationMaxAge"), 3600));
    ASSERT_TRUE(setSpace(QStringLiteral("ReadConfirmationMode"), 1));
    struct Case
    {
        const char* what;
        bool disabled;
        QDateTime start;
        int type;
    };
    const Case cases[] = {
        {"disabled", true, QDateTime(), CDBLogType::LT_ReadConfirmationsDisabled},
        {"changed", false, QDateTime(), CDBLogType::LT_ReadConfirmationsChanged},
        {"enabled", false, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
         CDBLogType::LT_ReadConfirmationsEnabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log")));
        CEvent ev = CSyncWorld::event(CEventType::ET_SetReadConfirmation);
        ev.m_SetReadConfirmationEvent.setDisabled(c.disabled);
        if (c.start.isValid())
            ev.m_SetReadConfirmationEvent.setStartTime(c.start);
        ev.m_SetReadConfirmationEvent.setMaxAge(7200);
        ev.m_SetReadConfirmationEvent.setMode(0);
        ASSERT_TRUE(apply(ev));
        const QList<CEntry> rows = entries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].type, c.type);
        const Metas expected =
            c.disabled ? Metas()
                       : Metas{{CDBLogMetaType::LMT_ReadConfirmationMaxAge, 3600},
                               {CDBLogMetaType::LMT_ReadConfirmationNewMaxAge, 7200},
                               {CDBLogMetaType::LMT_ReadConfirmationMode, 1},
                               {CDBLogMetaType::LMT_ReadConfirmationNewMode, 0}};
        EXPECT_EQ(metasOf(rows[0].id), expected);
    }
}

TEST_F(SyncSettings, recordsCarryTheSpacesValueBesideTheNewOne)
{
    ASSERT_TRUE(setSpace(QStringLiteral("DefaultJoinMode"), -1));
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
    const QList<CEvent> records = settingRecords();
    struct Case
    {
        int index;
        int type;
        Metas metas;
    };
    const Case cases[] = {
        {0,
         CDBLogType::LT_WebAccessChanged,
         {{CDBLogMetaType::LMT_WebAccess, 0}, {CDBLogMetaType::LMT_NewWebAccess, 2}}},
        {2,
         CDBLogType::LT_DataRetentionChanged,
         {{CDBLogMetaType::LMT_DataRetentionType, 0},
          {CDBLogMetaType::LMT_DataRetentionPeriod, 6},
          {CDBLogMetaType::LMT_DataRetentionNewPeriod, 24},
          {CDBLogMetaType::LMT_DataRetentionAutoTrash, 0},
          {CDBLogMetaType::LMT_DataRetentionNewAutoTrash, 0},
          {CDBLogMetaType::LMT_DataRetentionDeleteGuard, 0}}},
        {3,
         CDBLogType::LT_AutomaticTrashCleanupChanged,
         {{CDBLogMetaType::LMT_AutomaticTrashCleanupInterval, 0},
          {CDBLogMetaType::LMT_NewAutomaticTrashCleanupInterval, 30}}},
        // JM_None (-1) is recorded as 0.
        {4,
         CDBLogType::LT_DefaultJoinModeChanged,
         {{CDBLogMetaType::LMT_DefaultJoinMode, 0}, {CDBLogMetaType::LMT_NewDefaultJoinMode, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log")));
        CEvent ev = records[c.index];
        ASSERT_TRUE(apply(ev));
        const QList<CEntry> rows = entries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].type, c.type);
        // Metas are kept by their type, whatever the order of writing.
        Metas expected = c.metas;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(metasOf(rows[0].id), expected);
    }
}

TEST_F(SyncSettings, spaceWideEventsOfANonAdministratorAreRefusedWithoutEffect)
{
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1345 WHERE ID = 11"))); // 0x541
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 5));
    QList<CEvent> events = settingRecords();
    CEvent count = CSyncWorld::event(CEventType::ET_SetServerVersionCount);
    count.m_SetServerVersionCountEvent.setServerVersionCount(2);
    events.append(count);
    CEvent meta = CSyncWorld::event(CEventType::ET_SetSpaceMetaData);
    meta.m_SetSpaceMetaDataEvent.setSpaceMetaData(QStringLiteral("motto"), QStringLiteral("forged"));
    meta.m_SetSpaceMetaDataEvent.setMetaCreated(true);
    events.append(meta);
    for (CEvent ev : events) {
        SCOPED_TRACE(CEventType::eventTypeToString(ev.getEventType()).toStdString());
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
        EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
    }
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    EXPECT_EQ(m_World.space()->getServerVersionCount(), 5u);
    EXPECT_EQ(mottos(), 0);
}

TEST_F(SyncSettings, aRecordOfADeviceThatIsNoMemberIsDroppedNotRetried)
{
    CEvent ev = settingRecords().first();
    ev.setUserGlobalID("DEVICE-OF-NOBODY");
    ev.setUserName(QStringLiteral("mallory"));
    CLogCapture log;
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    // No member was made up for the unknown device.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_device")).toInt(), 2);
}

// ---- Space state ---------------------------------------------------------------------------------

TEST_F(SyncSettings, onlyTheDeviceThatSetTheCountAppliesTheVersionLimit)
{
    // A file of bob's with four versions.
    CDBFile file = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("f.txt"), CDBFileFlag::Visible);
    QList<CDBVersion> versions;
    for (int i = 1; i <= 4; ++i) {
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(file.getID());
        version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        version.setCreateTimeDouble(1.0e12 + i);
        version.setGlobalID(QByteArray(31, 'V') + QByteArray::number(i));
        version.setResourceID(QByteArray(31, 'R') + QByteArray::number(i));
        version.setVersionNo(static_cast<unsigned int>(i));
        ASSERT_TRUE(version.commitDB());
        versions.append(version);
    }
    file.setVersionNo(4);
    file.setCurrentVersionID(versions.last().getID());
    ASSERT_TRUE(file.commitDB());
    const auto deleting = [&versions]() {
        int n = 0;
        for (const CDBVersion& v : versions)
            n += CDBVersion::getEntryByID(v.getID()).getFlags().testFlag(CDBVersionFlag::DeleteInProgress) ? 1 : 0;
        return n;
    };

    // An event that only names this device: the count changes, nothing is deleted.
    CEvent forged = fromLocalDevice(CSyncWorld::event(CEventType::ET_SetServerVersionCount));
    forged.m_SetServerVersionCountEvent.setServerVersionCount(3);
    CLogCapture log;
    ASSERT_TRUE(apply(forged));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(m_World.space()->getServerVersionCount(), 3u);
    EXPECT_EQ(deleting(), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // The count set here first, as the user's change does, then read back.
    ASSERT_TRUE(setSpace(QStringLiteral("ServerVersionCount"), 2));
    CEvent own = fromLocalDevice(CSyncWorld::event(CEventType::ET_SetServerVersionCount));
    own.m_SetServerVersionCountEvent.setServerVersionCount(2);
    ASSERT_TRUE(apply(own));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(deleting(), 2);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);

    // Another member's count changes only the Space here.
    CEvent other = CSyncWorld::event(CEventType::ET_SetServerVersionCount);
    other.m_SetServerVersionCountEvent.setServerVersionCount(1);
    ASSERT_TRUE(apply(other));
    EXPECT_EQ(m_World.space()->getServerVersionCount(), 1u);
    EXPECT_EQ(deleting(), 2);
}

TEST_F(SyncSettings, metaDataOfAnAdministratorIsStoredAndDeleted)
{
    CEvent created = CSyncWorld::event(CEventType::ET_SetSpaceMetaData);
    created.m_SetSpaceMetaDataEvent.setSpaceMetaData(QStringLiteral("motto"), QStringLiteral("share well"));
    created.m_SetSpaceMetaDataEvent.setMetaCreated(true);
    ASSERT_TRUE(apply(created));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(mottos(), 1);

    CEvent deleted = CSyncWorld::event(CEventType::ET_SetSpaceMetaData);
    deleted.m_SetSpaceMetaDataEvent.setSpaceMetaData(QStringLiteral("motto"), QStringLiteral("share well"));
    deleted.m_SetSpaceMetaDataEvent.setMetaDeleted(true);
    ASSERT_TRUE(apply(deleted));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(mottos(), 0);
}

TEST_F(SyncSettings, theTaskSynchronizationEventNeedsAHostOf375)
{
    for (const auto& c : {std::make_pair("3.7.4", false), std::make_pair("3.7.5", true)}) {
        SCOPED_TRACE(c.first);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
        ASSERT_TRUE(m_World.spaces().addHost(1, QStringLiteral("kl2s://zoda.example:443"), QLatin1String(c.first)));
        ASSERT_TRUE(setSpace(QStringLiteral("URL"),
                             CTestSpaces::encrypted(QStringLiteral("kl2s://3@zoda.example:443/spaces"))));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventout")));
        EXPECT_EQ(m_Sync->createTaskSynchronizationEvent(QStringLiteral("SpaceTrashTask"), CSoftLock()), c.second);
        EXPECT_EQ(status(), c.second ? CFSDBOperations::Success : CFSDBOperations::Error);
        ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), c.second ? 1 : 0);
        if (c.second) {
            CEvent out;
            ASSERT_TRUE(out.loadEvent(
                CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout")).toByteArray()));
            EXPECT_EQ(out.getEventType(), CEventType::ET_TaskSynchronization);
            EXPECT_EQ(out.m_Header.getEventOrigin(), CEventType::EO_Internal);
        }
    }
}

// ---- Life-cycle data ------------------------------------------------------------------------------

class SyncLifeCycle : public SyncSettings
{
protected:
    void SetUp() override
    {
        SyncSettings::SetUp();
        ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 6));
        m_File = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("contract.pdf"), CDBFileFlag::Visible, 1.0e12,
                                      QByteArray(32, 'F'));
        m_File.setDocumentMonth(2);
        m_File.setDocumentYear(2025);
        ASSERT_TRUE(m_File.commitDB());
    }
    CEvent lifeCycle() const
    {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetFileLifeCycleData);
        ev.m_SetFileLifeCycleDataEvent.setFileGlobalID(m_File.getGlobalID());
        return ev;
    }
    CDBFile m_File;
};

TEST_F(SyncLifeCycle, aDateAndABlockerGiveOneBlockerEntry)
{
    CEvent ev = lifeCycle();
    ev.m_SetFileLifeCycleDataEvent.setDocumentMonth(7);
    ev.m_SetFileLifeCycleDataEvent.setDocumentYear(2026);
    ev.m_SetFileLifeCycleDataEvent.setDeleteBlocker(true);
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    const CDBFile file = CFSDBWorld::reload(m_File);
    EXPECT_EQ(file.getDocumentMonth(), 7u);
    EXPECT_EQ(file.getDocumentYear(), 2026u);
    EXPECT_TRUE(file.getFlags().testFlag(CDBFileFlag::DeleteBlocker));
    const QList<CEntry> rows = entries();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].type, int(CDBLogType::LT_FileDeleteBlockerChanged));
    EXPECT_EQ(metasOf(rows[0].id), (Metas{{CDBLogMetaType::LMT_FileID, file.getID()},
                                          {CDBLogMetaType::LMT_FileDeleteBlocker, 0},
                                          {CDBLogMetaType::LMT_NewFileDeleteBlocker, 1}}));

    // A date alone: the date entry with old and new month and year.
    CEvent date = lifeCycle();
    date.m_SetFileLifeCycleDataEvent.setDocumentMonth(9);
    date.m_SetFileLifeCycleDataEvent.setDocumentYear(2026);
    ASSERT_TRUE(apply(date));
    const QList<CEntry> after = entries();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[1].type, int(CDBLogType::LT_FileDocumentDateChanged));
    EXPECT_EQ(metasOf(after[1].id), (Metas{{CDBLogMetaType::LMT_FileID, file.getID()},
                                           {CDBLogMetaType::LMT_FileDocumentMonth, 7},
                                           {CDBLogMetaType::LMT_NewFileDocumentMonth, 9},
                                           {CDBLogMetaType::LMT_FileDocumentYear, 2026},
                                           {CDBLogMetaType::LMT_NewFileDocumentYear, 2026}}));
}

TEST_F(SyncLifeCycle, aMonthWithoutYearIsDroppedFromTheLogButFailsForTheInterface)
{
    CEvent logged = lifeCycle();
    logged.m_SetFileLifeCycleDataEvent.setDocumentMonth(5);
    {
        CLogCapture log;
        EXPECT_TRUE(apply(logged));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
        EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
    }
    CEvent gui = fromLocalDevice(lifeCycle());
    gui.m_Header.setEventOrigin(CEventType::EO_Gui);
    gui.m_SetFileLifeCycleDataEvent.setDocumentMonth(5);
    {
        CLogCapture log;
        EXPECT_FALSE(apply(gui));
        EXPECT_EQ(status(), CFSDBOperations::Error);
        EXPECT_EQ(log.assertions(QStringLiteral("ev.hasDocumentYear()")), 1);
    }
    EXPECT_EQ(CFSDBWorld::reload(m_File).getDocumentMonth(), 2u);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
}

TEST_F(SyncLifeCycle, refusedCasesChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(CEvent&)> prepare;
    };
    const Case cases[] = {
        {"unknown file", [](CEvent& ev) {
             ev.m_SetFileLifeCycleDataEvent.setFileGlobalID(QByteArray(32, 'X'));
             ev.m_SetFileLifeCycleDataEvent.setDeleteBlocker(true);
         }},
        {"nothing to change", [](CEvent&) {}},
        {"sender may not change files", [this](CEvent& ev) {
             ev.m_SetFileLifeCycleDataEvent.setDeleteBlocker(true);
             ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID = 11")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEvent ev = lifeCycle();
        c.prepare(ev);
        CLogCapture log;
        EXPECT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Skip);
    }
    // Retention of twelve months or more leaves no month to set.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_user SET UserRights = 2047 WHERE ID = 11")));
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 12));
    CEvent month = lifeCycle();
    month.m_SetFileLifeCycleDataEvent.setDocumentMonth(5);
    month.m_SetFileLifeCycleDataEvent.setDocumentYear(2026);
    CLogCapture log;
    EXPECT_TRUE(apply(month));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    // Without data retention, nothing at all.
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 0));
    CEvent blocker = lifeCycle();
    blocker.m_SetFileLifeCycleDataEvent.setDeleteBlocker(true);
    EXPECT_TRUE(apply(blocker));
    EXPECT_EQ(status(), CFSDBOperations::Skip);

    const CDBFile file = CFSDBWorld::reload(m_File);
    EXPECT_EQ(file.getDocumentMonth(), 2u);
    EXPECT_FALSE(file.getFlags().testFlag(CDBFileFlag::DeleteBlocker));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
}

TEST_F(SyncSettings, aVersionLimitUnderDataRetentionIsDroppedNotRetried)
{
    ASSERT_TRUE(setSpace(QStringLiteral("DataRetentionPeriod"), 24));
    ASSERT_TRUE(m_World.space()->isDataRetentionEnabled());
    const quint32 before = m_World.space()->getServerVersionCount();
    CEvent limit = CSyncWorld::event(CEventType::ET_SetServerVersionCount);
    limit.m_SetServerVersionCountEvent.setServerVersionCount(3);
    CLogCapture log;
    apply(limit);
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(m_World.space()->getServerVersionCount(), before);
    EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);
}
