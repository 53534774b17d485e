// Inbox events and the hourly inbox check: one live inbox per folder,
// changes that keep what they do not name, folder rows made only where the
// interface or the inbox user needs them, inbox paths that cannot exist on
// disk, the rights of the sender and the signal that reaches the views.
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"
#include "CSynchronizerScript.h"

#include "db/CDBLog.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CWorkerThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QDateTime kStamp(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

QList<int> inboxLogTypes()
{
    QList<int> types;
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("SELECT Type FROM tbl_log ORDER BY ID"), &ok);
    if (ok && query.execute()) {
        while (query.next())
            types.append(query.value(0).toInt());
    }
    return types;
}

quint64 meta(unsigned int logID, CDBLogMetaType::LogMetaType type)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Value FROM tbl_logmeta WHERE LogID = ? AND Type = ?"),
                               {logID, unsigned(type)})
        .toULongLong();
}

int count(const QString& statement, const QVariantList& values = QVariantList())
{
    return CTestSpaces::scalar(statement, values).toInt();
}

// Folder rows at a place, whatever their flags.
QList<CDBFile> foldersAt(const QString& path, const QString& name)
{
    return CDBFile::getEntries(CFSDBWorld::kSpaceID, path, name, CDBFileFlag::FF_Directories);
}

CEvent fromInterface(CEvent ev)
{
    ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    ev.m_Header.setEventOrigin(CEventType::EO_Gui);
    ev.m_Header.setEventID(1);
    ev.m_Header.setEventGroupGlobalID(QByteArray(32, 'G'));
    return ev;
}

// bob's new inbox at the path.
CEvent newInbox(const QByteArray& globalID, const QString& path)
{
    CEvent ev = CSyncWorld::event(CEventType::ET_SetInboxData);
    CSetInboxDataEvent& i = ev.m_SetInboxDataEvent;
    i.setGlobalID(globalID);
    i.setPath(path);
    i.setDesciption(QStringLiteral("hand in here"));
    i.setMaxFileCount(5);
    i.setMaxSize(1000);
    i.setExpiryTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    return ev;
}

CEvent deleteInbox(const QByteArray& globalID)
{
    CEvent ev = CSyncWorld::event(CEventType::ET_SetInboxData);
    ev.m_SetInboxDataEvent.setGlobalID(globalID);
    ev.m_SetInboxDataEvent.setDeleted(true);
    return ev;
}

class SyncInbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        // bob, a member already, is the inbox user: inviting him sends nothing.
        setInboxUser(QStringLiteral("bob"));
        m_Task = CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script);
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
        m_Drop = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("drop"),
                                      CDBFileFlag::Directory | CDBFileFlag::Visible);
    }
    void TearDown() override
    {
        m_Sync.reset();
        delete m_Task;
        setInboxUser(QString());
    }
    static void setInboxUser(const QString& name) { CSettings::instance()->setSetting(CSetting::InboxUser, name); }
    bool apply(CEvent& ev) { return m_Sync->process(ev); }
    CFSDBOperations::Status status() const { return m_Sync->m_Status; }
    void setRights(quint32 userID, quint32 rights)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = ?"),
                                      {rights, userID}));
        m_World.spaces().reload();
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
    }

    CFSDBWorld m_World;
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
    CDBFile m_Drop;
};

} // namespace

TEST_F(SyncInbox, aSecondInboxOfAFolderEndsTheFirst)
{
    CEvent first = newInbox(QByteArray(32, 'A'), QStringLiteral("/drop/"));
    ASSERT_TRUE(apply(first));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    CEvent second = newInbox(QByteArray(32, 'B'), QStringLiteral("/drop/"));
    ASSERT_TRUE(apply(second));
    EXPECT_EQ(status(), CFSDBOperations::Success);

    const CDBInbox a = CDBInbox::getEntryByGlobalID(QByteArray(32, 'A'));
    const CDBInbox b = CDBInbox::getEntryByGlobalID(QByteArray(32, 'B'));
    EXPECT_TRUE(a.isDeleted());
    EXPECT_EQ(a.getDeleterID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_FALSE(b.isDeleted());
    EXPECT_EQ(inboxLogTypes(), (QList<int>{CDBLogType::LT_InboxCreated, CDBLogType::LT_InboxDeleted,
                                      CDBLogType::LT_InboxCreated}));
    const unsigned int replacedEntry =
        CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log WHERE Type = 68")).toUInt();
    EXPECT_EQ(meta(replacedEntry, CDBLogMetaType::LMT_InboxID), a.getID());
    EXPECT_EQ(meta(replacedEntry, CDBLogMetaType::LMT_FileID), m_Drop.getID());
    EXPECT_EQ(count(QStringLiteral("SELECT Flags FROM tbl_log WHERE ID = ?"), {replacedEntry}),
              int(CDBLogFlags::LF_Synchronized));
}

TEST_F(SyncInbox, aChangeKeepsWhatItDoesNotName)
{
    CEvent created = newInbox(QByteArray(32, 'A'), QStringLiteral("/drop/"));
    ASSERT_TRUE(apply(created));
    CEvent change = CSyncWorld::event(CEventType::ET_SetInboxData);
    change.m_SetInboxDataEvent.setGlobalID(QByteArray(32, 'A'));
    change.m_SetInboxDataEvent.setPath(QStringLiteral("/drop/"));
    change.m_SetInboxDataEvent.setDesciption(QStringLiteral("new words"));
    ASSERT_TRUE(apply(change));
    EXPECT_EQ(status(), CFSDBOperations::Success);

    const CDBInbox inbox = CDBInbox::getEntryByGlobalID(QByteArray(32, 'A'));
    EXPECT_EQ(inbox.getDescription(), QStringLiteral("new words"));
    EXPECT_EQ(inbox.getMaxFileCount(), 5u);
    EXPECT_EQ(inbox.getMaxSize(), 1000);
    EXPECT_EQ(inbox.getExpiryTime(), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(inboxLogTypes(), (QList<int>{CDBLogType::LT_InboxCreated, CDBLogType::LT_InboxChanged}));
    const unsigned int last = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
    EXPECT_EQ(CDBLog::getEntryByID(last, true).getDetail(2).getDetail(), QStringLiteral("new words"));
}

TEST_F(SyncInbox, theInterfaceCreatesTheFolderRowsAndDeletesWithoutFolderOrInvitation)
{
    CEvent created = fromInterface(newInbox(QByteArray(32, 'A'), QStringLiteral("/new/in/")));
    ASSERT_TRUE(apply(created));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    ASSERT_EQ(foldersAt(QStringLiteral("/"), QStringLiteral("new")).size(), 1);
    const QList<CDBFile> inboxFolder = foldersAt(QStringLiteral("/new/"), QStringLiteral("in"));
    ASSERT_EQ(inboxFolder.size(), 1);
    EXPECT_TRUE(inboxFolder.first().isVisible());
    EXPECT_EQ(inboxFolder.first().getCurrentVersionIDInFS(), 0u); // rows only
    EXPECT_EQ(created.m_Header.getLogID(), CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt());
    EXPECT_EQ(meta(created.m_Header.getLogID(), CDBLogMetaType::LMT_FileID), inboxFolder.first().getID());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);

    // An inbox of a folder that is not there, deleted in the interface: no
    // folder is made, and no inbox user invited (with none configured an
    // invitation would fail the event).
    setInboxUser(QString());
    CEvent other = newInbox(QByteArray(32, 'B'), QStringLiteral("/gone/"));
    ASSERT_TRUE(apply(other));
    CEvent removed = fromInterface(deleteInbox(QByteArray(32, 'B')));
    CLogCapture log;
    ASSERT_TRUE(apply(removed));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_TRUE(foldersAt(QStringLiteral("/"), QStringLiteral("gone")).isEmpty());
    EXPECT_TRUE(CDBInbox::getEntryByGlobalID(QByteArray(32, 'B')).isDeleted());
    EXPECT_EQ(log.assertions(QStringLiteral("!inboxUserName.isEmpty()")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);

    // A deletion of an inbox never seen here has nothing to do.
    CEvent unknown = deleteInbox(QByteArray(32, 'U'));
    EXPECT_TRUE(apply(unknown));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
}

TEST_F(SyncInbox, anInboxPathThatCannotExistOnDiskNeverBecomesAFolderElsewhere)
{
    struct Case
    {
        const char* inboxPath;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/a/../../x/", "/a/../../", "x"},
        {"/a/../", "/a/", ".."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inboxPath);
        CEvent ev = fromInterface(newInbox(QByteArray(31, 'P') + QByteArray::number(n++), QLatin1String(c.inboxPath)));
        ASSERT_TRUE(apply(ev));
        EXPECT_EQ(status(), CFSDBOperations::Success);
        const QList<CDBFile> rows = foldersAt(QLatin1String(c.path), QLatin1String(c.name));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows.first().getFlags().testFlag(CDBFileFlag::InvalidPathName));
        EXPECT_TRUE(rows.first().isVirtual());
    }
    // Nothing normalised: no "/x", no folder "a".
    EXPECT_TRUE(foldersAt(QStringLiteral("/"), QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(foldersAt(QStringLiteral("/"), QStringLiteral("a")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_World.outside() + QStringLiteral("/../x")));
}

TEST_F(SyncInbox, theSenderNeedsTheChangeRightOrForADeletionTheFinalDeleteRight)
{
    CEvent created = newInbox(QByteArray(32, 'A'), QStringLiteral("/drop/"));
    ASSERT_TRUE(apply(created));
    // The inbox user counts as Read/Write whatever is stored: bob is not it here.
    setInboxUser(QStringLiteral("carol"));
    setRights(11, 0x080);
    CEvent change = newInbox(QByteArray(32, 'A'), QStringLiteral("/drop/"));
    change.m_SetInboxDataEvent.setDesciption(QStringLiteral("forged"));
    CLogCapture log;
    EXPECT_TRUE(apply(change));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
    EXPECT_EQ(CDBInbox::getEntryByGlobalID(QByteArray(32, 'A')).getDescription(), QStringLiteral("hand in here"));

    CEvent removed = deleteInbox(QByteArray(32, 'A'));
    ASSERT_TRUE(apply(removed));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_TRUE(CDBInbox::getEntryByGlobalID(QByteArray(32, 'A')).isDeleted());

    setRights(11, 0x001);
    CEvent other = newInbox(QByteArray(32, 'B'), QStringLiteral("/drop/"));
    EXPECT_TRUE(apply(other));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_FALSE(CDBInbox::getEntryByGlobalID(QByteArray(32, 'B')).isValid());
}

TEST_F(SyncInbox, theInboxUsersCheckCreatesMissingFolderRows)
{
    CEvent created = newInbox(QByteArray(32, 'A'), QStringLiteral("/uploads/in/"));
    ASSERT_TRUE(apply(created));
    ASSERT_TRUE(foldersAt(QStringLiteral("/uploads/"), QStringLiteral("in")).isEmpty());
    CEvent expired = newInbox(QByteArray(32, 'E'), QStringLiteral("/old/"));
    expired.m_SetInboxDataEvent.setExpiryTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(apply(expired));

    setInboxUser(QStringLiteral("alice")); // this device's user
    m_World.space()->setLastInboxCheckTime(0);
    ASSERT_TRUE(m_Sync->processInboxCheck());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(foldersAt(QStringLiteral("/"), QStringLiteral("uploads")).size(), 1);
    const QList<CDBFile> folder = foldersAt(QStringLiteral("/uploads/"), QStringLiteral("in"));
    ASSERT_EQ(folder.size(), 1);
    EXPECT_EQ(folder.first().getCreatorID(), CFSDBWorld::kLocalDeviceID);
    // An expired inbox gets no folder.
    EXPECT_TRUE(foldersAt(QStringLiteral("/"), QStringLiteral("old")).isEmpty());
    EXPECT_GT(m_World.space()->getLastInboxCheckTime(), 0);
}

TEST_F(SyncInbox, theCheckOfAMemberWhoMayNotChangeFilesStoresNoTime)
{
    CEvent created = newInbox(QByteArray(32, 'A'), QStringLiteral("/uploads/in/"));
    ASSERT_TRUE(apply(created));
    // Not the inbox user, who would count as Read/Write.
    setInboxUser(QStringLiteral("carol"));
    setRights(10, 0x001);
    m_World.space()->setLastInboxCheckTime(0);
    ASSERT_TRUE(m_Sync->processInboxCheck());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(m_World.space()->getLastInboxCheckTime(), 0);

    // A member with inboxes that never expire invites nobody (with no inbox
    // user found an invitation would fail the check).
    setRights(10, 0x7FF);
    setInboxUser(QStringLiteral("nobody-we-know"));
    CEvent change = CSyncWorld::event(CEventType::ET_SetInboxData);
    change.m_SetInboxDataEvent.setGlobalID(QByteArray(32, 'A'));
    change.m_SetInboxDataEvent.setPath(QStringLiteral("/uploads/in/"));
    change.m_SetInboxDataEvent.setExpiryTime(QDateTime());
    ASSERT_TRUE(apply(change));
    ASSERT_FALSE(CDBInbox::getEntryByGlobalID(QByteArray(32, 'A')).getExpiryTime().isValid());
    ASSERT_TRUE(m_Sync->processInboxCheck());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_GT(m_World.space()->getLastInboxCheckTime(), 0);
}

TEST_F(SyncInbox, inboxChangesReachAConsumerOnTheMainThread)
{
    QCoreApplication::processEvents(); // what earlier tests left queued
    QObject consumer;
    QList<QThread*> deliveredOn;
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::inboxEntryChanged, &consumer,
                     [&](const CDBInbox& inbox, const CDBFile& folder) {
                         EXPECT_EQ(inbox.getGlobalID(), QByteArray(32, 'A'));
                         EXPECT_EQ(folder.getID(), m_Drop.getID());
                         deliveredOn.append(QThread::currentThread());
                     });
    CSpace* space = m_World.space();
    CTestSynchronizerTask* task = m_Task;
    bool applied = false;
    const CEvent created = newInbox(QByteArray(32, 'A'), QStringLiteral("/drop/"));
    runOnWorkerThread([&] {
        CSynchronizer sync(space, task);
        CEvent ev = created;
        applied = sync.process(ev);
    });
    ASSERT_TRUE(applied);
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveredOn, QList<QThread*>{QCoreApplication::instance()->thread()});
}

TEST_F(SyncInbox, aFailedInvitationUndoesTheInterfacesInboxAndRetriesTheCheck)
{
    // With no inbox user configured the invitation fails: the inbox of the
    // interface and its folder rows go with it.
    setInboxUser(QString());
    CEvent created = fromInterface(newInbox(QByteArray(32, 'A'), QStringLiteral("/new/in/")));
    CLogCapture log;
    EXPECT_FALSE(apply(created));
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_FALSE(CDBInbox::getEntryByGlobalID(QByteArray(32, 'A')).isValid());
    EXPECT_TRUE(foldersAt(QStringLiteral("/"), QStringLiteral("new")).isEmpty());
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);

    // A member's check with a running inbox invites; failing, it stores no
    // time, so the task tries again.
    CEvent running = newInbox(QByteArray(32, 'B'), QStringLiteral("/drop/"));
    ASSERT_TRUE(apply(running));
    m_World.space()->setLastInboxCheckTime(0);
    EXPECT_FALSE(m_Sync->processInboxCheck());
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_EQ(m_World.space()->getLastInboxCheckTime(), 0);
}
