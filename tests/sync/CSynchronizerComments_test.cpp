// Comments and publications: rows added once, entries written once (also
// for a publication that waited for its blob), the rights of the sender,
// the removal of a public copy only by the device that ended the
// publication, and the switchboard signals that reach the user interface.
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"
#include "CSynchronizerScript.h"

#include "core/CGlobalIDGenerator.h"
#include "db/CDBLogMeta.h"
#include "kernel/CSwitchBoard.h"
#include "support/CLogCapture.h"
#include "support/CWorkerThread.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QDateTime kPublishTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
const QDateTime kExpiry(QDate(2026, 4, 14), QTime(12, 0), Qt::UTC);

QList<int> logTypes()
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

QList<int> metaTypesOf(unsigned int logID)
{
    QList<int> types;
    bool ok = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("SELECT Type FROM tbl_logmeta WHERE LogID = ? ORDER BY rowid"), &ok);
    if (!ok)
        return types;
    query.bindValue(0, logID);
    if (query.execute()) {
        while (query.next())
            types.append(query.value(0).toInt());
    }
    return types;
}

unsigned int lastLogID()
{
    return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_log")).toUInt();
}

int count(const QString& statement)
{
    return CTestSpaces::scalar(statement).toInt();
}

// The event as the user's own interface hands it to the synchroniser.
CEvent fromInterface(CEvent ev, unsigned int eventID)
{
    ev.setUserGlobalID(CFSDBWorld::kLocalDevice);
    ev.setUserName(QStringLiteral("alice"));
    ev.m_Header.setEventOrigin(CEventType::EO_Gui);
    ev.m_Header.setEventID(eventID);
    ev.m_Header.setEventGroupGlobalID(QByteArray(32, 'G'));
    return ev;
}

// The same event read back from the Space's log.
CEvent readBack(CEvent ev)
{
    ev.m_Header.setEventOrigin(CEventType::EO_Log);
    return ev;
}

class SyncComments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CSwitchBoard::instance());
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
        m_Task = CTask::create<CTestSynchronizerTask>(CFSDBWorld::kSpaceID, &m_Script);
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
        m_File = CFSDBWorld::addEntry(QStringLiteral("/docs/"), QStringLiteral("report.pdf"), CDBFileFlag::Visible,
                                      1.0e12, QByteArray(32, 'F'));
        m_Version.setSpaceID(CFSDBWorld::kSpaceID);
        m_Version.setFileID(m_File.getID());
        m_Version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        m_Version.setCreateTimeDouble(1.0e12);
        m_Version.setGlobalID(QByteArray(32, 'V'));
        // A blob no earlier test asked the process-wide transfer manager for.
        m_Version.setResourceID(CGlobalIDGenerator::instance()->createGlobalID());
        m_Version.setVersionNo(1);
        m_Version.setSize(10);
        ASSERT_TRUE(m_Version.commitDB());
        m_File.setCurrentVersionID(m_Version.getID());
        m_File.setVersionNo(1);
        ASSERT_TRUE(m_File.commitDB());
    }
    void TearDown() override
    {
        m_Sync.reset();
        delete m_Task;
    }
    bool apply(CEvent& ev) { return m_Sync->process(ev); }
    CFSDBOperations::Status status() const { return m_Sync->m_Status; }
    void setRights(quint32 userID, quint32 rights)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = ?"),
                                      {rights, userID}));
        m_World.spaces().reload();
        m_Sync = std::make_unique<CSynchronizer>(m_World.space(), m_Task);
    }

    // bob's comment on the version (or, with an empty version, the Space).
    static CEvent comment(const QByteArray& versionID, const QByteArray& commentID, bool add = true)
    {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetCommentData);
        CSetCommentDataEvent& c = ev.m_SetCommentDataEvent;
        c.setVersionGlobalID(versionID);
        c.setCommentGlobalID(commentID);
        c.setCommented(add);
        c.setUnCommented(!add);
        c.setCommenterID(CFSDBWorld::kOtherDevice);
        c.setComment(QStringLiteral("looks good"));
        c.setCommentTime(kPublishTime);
        return ev;
    }
    CEvent publication(bool publish, const QByteArray& publisher = CFSDBWorld::kOtherDevice) const
    {
        CEvent ev = CSyncWorld::event(CEventType::ET_SetPublishData);
        CSetPublishDataEvent& p = ev.m_SetPublishDataEvent;
        p.setVersionGlobalID(m_Version.getGlobalID());
        p.setPublisherID(publisher);
        p.setPublished(publish);
        p.setUnPublished(!publish);
        p.setPublishTime(kPublishTime);
        if (publish) {
            p.setPublishExpiryTime(kExpiry);
            p.setPublishFlags(CPublishFlags());
            p.setPublishName(QStringLiteral("report.pdf"));
        }
        return ev;
    }
    CDBPublishedVersion row() const { return CDBPublishedVersion::getEntryByVersionID(m_Version.getID(), false); }

    CFSDBWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'S')}}};
    CSyncScript m_Script;
    CTestSynchronizerTask* m_Task = nullptr;
    std::unique_ptr<CSynchronizer> m_Sync;
    CDBFile m_File;
    CDBVersion m_Version;
};

} // namespace

// ---- Comments ------------------------------------------------------------------------------------

TEST_F(SyncComments, aCommentOfTheInterfaceIsAddedOnceAndItsReadBackAddsNothing)
{
    CEvent ev = fromInterface(comment(m_Version.getGlobalID(), QByteArray(32, 'C')), 1);
    ev.m_SetCommentDataEvent.setCommenterID(CFSDBWorld::kLocalDevice);
    QSignalSpy commented(m_Sync.get(), &CFSDBOperations::fileVersionCommented);
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), 1);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_CommentCreated});
    EXPECT_EQ(ev.m_Header.getLogID(), lastLogID());
    EXPECT_EQ(metaTypesOf(lastLogID()), (QList<int>{CDBLogMetaType::LMT_FileID, CDBLogMetaType::LMT_VersionID,
                                                    CDBLogMetaType::LMT_CommentID}));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    ASSERT_EQ(commented.size(), 1);
    EXPECT_EQ(commented.first().at(2).toUInt(), m_Version.getID());

    CEvent back = readBack(ev);
    ASSERT_TRUE(apply(back));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), 1);
    EXPECT_EQ(logTypes().size(), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
}

TEST_F(SyncComments, aSpaceCommentIsRecordedForTheSpaceAndDeletedOnce)
{
    QSignalSpy commented(m_Sync.get(), &CFSDBOperations::spaceCommented);
    QSignalSpy uncommented(m_Sync.get(), &CFSDBOperations::spaceUncommented);
    CEvent add = comment(QByteArray(), QByteArray(32, 'S'));
    ASSERT_TRUE(apply(add));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    ASSERT_EQ(commented.size(), 1);
    EXPECT_EQ(commented.first().at(0).toUInt(), CFSDBWorld::kSpaceID);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE FileID = 0 AND VersionID = 0")), 1);

    CEvent remove = comment(QByteArray(), QByteArray(32, 'S'), false);
    ASSERT_TRUE(apply(remove));
    // Sent twice: the comment stays marked as the first deletion left it.
    CEvent again = comment(QByteArray(), QByteArray(32, 'S'), false);
    again.setEventTimeStamp(kExpiry);
    ASSERT_TRUE(apply(again));
    // A deletion of a comment never seen here changes nothing.
    CEvent unknown = comment(QByteArray(), QByteArray(32, 'U'), false);
    ASSERT_TRUE(apply(unknown));
    EXPECT_EQ(status(), CFSDBOperations::Success);

    EXPECT_EQ(logTypes(), (QList<int>{CDBLogType::LT_SpaceCommentCreated, CDBLogType::LT_SpaceCommentDeleted}));
    EXPECT_EQ(uncommented.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE DeleteTime <> 0 AND DeleterID = 21")), 1);
}

TEST_F(SyncComments, aCommentOfAMemberWhoMayNotChangeFilesIsRefused)
{
    setRights(11, 0x001);
    CEvent ev = comment(m_Version.getGlobalID(), QByteArray(32, 'C'));
    CLogCapture log;
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused:")), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
}

// ---- Publishing ----------------------------------------------------------------------------------

TEST_F(SyncComments, aPublicationWaitingForItsBlobKeepsItsOneEntry)
{
    CEvent ev = fromInterface(publication(true, CFSDBWorld::kLocalDevice), 7);
    ASSERT_FALSE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::WaitForDownload);
    EXPECT_TRUE(m_Sync->m_ScheduleDownloader);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
    // The publication is stored while the blob is on its way.
    EXPECT_EQ(row().getPublisherID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_VersionPublished});
    const unsigned int entry = ev.m_Header.getLogID();
    EXPECT_EQ(entry, lastLogID());

    // The blob is here; the event comes again with its entry's ID.
    m_File.setCurrentVersionIDInFS(m_Version.getID());
    ASSERT_TRUE(m_File.commitDB());
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_VersionPublished});
    EXPECT_EQ(ev.m_Header.getLogID(), entry);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);

    // Read back from the log: nothing more.
    CEvent back = readBack(ev);
    ASSERT_TRUE(apply(back));
    EXPECT_EQ(logTypes(), QList<int>{CDBLogType::LT_VersionPublished});
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
}

TEST_F(SyncComments, unpublishingNeedsAPublicationAndOneOfTwoRights)
{
    CEvent never = publication(false);
    CLogCapture log;
    EXPECT_TRUE(apply(never));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.assertions(QStringLiteral("!publishedVersion.isEmpty()")), 1);

    // Publishing needs 0x040: a read/write member without it is refused.
    setRights(11, 0x401);
    CEvent publish = publication(true);
    EXPECT_TRUE(apply(publish));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_TRUE(row() == CDBPublishedVersion::s_Empty);

    setRights(11, 0x040);
    ASSERT_TRUE(apply(publish));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    // Unpublishing: 0x080 alone is enough, neither bit is not.
    setRights(11, 0x401);
    CEvent unpublish = publication(false);
    EXPECT_TRUE(apply(unpublish));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(row().getDeleteTimeDouble(), 0.0);
    setRights(11, 0x080);
    ASSERT_TRUE(apply(unpublish));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(row().getDeleterID(), CFSDBWorld::kOtherDeviceID);
    EXPECT_EQ(logTypes(), (QList<int>{CDBLogType::LT_VersionPublished, CDBLogType::LT_VersionUnpublished}));
}

TEST_F(SyncComments, onlyTheDeviceThatUnpublishedRemovesThePublicCopy)
{
    const auto copyDeletions = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM tbl_transferout WHERE Type = %1")
                         .arg(int(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB)));
    };
    CEvent publish = publication(true);
    ASSERT_TRUE(apply(publish));

    // An unpublish that only names this device in its header.
    CEvent forged = publication(false, CFSDBWorld::kLocalDevice);
    forged.setUserGlobalID(CFSDBWorld::kLocalDevice);
    forged.setUserName(QStringLiteral("alice"));
    CLogCapture log;
    ASSERT_TRUE(apply(forged));
    EXPECT_EQ(copyDeletions(), 0);
    EXPECT_FALSE(m_Sync->m_ScheduleTransferOut);
    // ...is applied as another member's, with its entry.
    EXPECT_EQ(logTypes().count(CDBLogType::LT_VersionUnpublished), 1);

    // Published again, unpublished by the user here, then read back.
    ASSERT_TRUE(apply(publish));
    CEvent own = fromInterface(publication(false, CFSDBWorld::kLocalDevice), 9);
    ASSERT_TRUE(apply(own));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(copyDeletions(), 0);
    EXPECT_EQ(logTypes().count(CDBLogType::LT_VersionUnpublished), 2);
    CEvent back = readBack(own);
    ASSERT_TRUE(apply(back));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(copyDeletions(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT GlobalID FROM tbl_transferout WHERE Type = %1")
                                      .arg(int(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB)))
                  .toByteArray(),
              m_Version.getGlobalID());
    EXPECT_TRUE(m_Sync->m_ScheduleTransferOut);
    EXPECT_EQ(logTypes().count(CDBLogType::LT_VersionUnpublished), 2);
}

TEST_F(SyncComments, aFlagsOnlyChangeKeepsTheExpiryAndRecordsNoExpiry)
{
    CEvent publish = publication(true);
    ASSERT_TRUE(apply(publish));
    CEvent change = CSyncWorld::event(CEventType::ET_SetPublishData);
    change.m_SetPublishDataEvent.setVersionGlobalID(m_Version.getGlobalID());
    change.m_SetPublishDataEvent.setPublishFlags(CPublishFlags(CPublish::P_PasswordProtected));
    ASSERT_TRUE(apply(change));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(row().getExpiryTime(), kExpiry);
    EXPECT_EQ(row().getPublishFlags(), CPublishFlags(CPublish::P_PasswordProtected));
    EXPECT_EQ(logTypes().last(), int(CDBLogType::LT_VersionPublishMetaChanged));
    EXPECT_EQ(metaTypesOf(lastLogID()), (QList<int>{CDBLogMetaType::LMT_FileID, CDBLogMetaType::LMT_VersionID,
                                                    CDBLogMetaType::LMT_PublishFlags}));
}

TEST_F(SyncComments, publishSignalsReachAConsumerOnTheMainThread)
{
    QCoreApplication::processEvents(); // what earlier tests left queued
    QObject consumer;
    QList<QThread*> publishedOn;
    QList<QThread*> changedOn;
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileVersionPublished, &consumer,
                     [&](const CDBPublishedVersion& published) {
                         EXPECT_EQ(published.getVersionID(), m_Version.getID());
                         publishedOn.append(QThread::currentThread());
                     });
    QObject::connect(CSwitchBoard::instance(), &CSwitchBoard::fileVersionPublishMetaChanged, &consumer,
                     [&](const CDBPublishedVersion& changed) {
                         EXPECT_EQ(changed.getPublishFlags(), CPublishFlags(CPublish::P_PasswordProtected));
                         changedOn.append(QThread::currentThread());
                     });

    CSpace* space = m_World.space();
    CTestSynchronizerTask* task = m_Task;
    bool applied = false;
    const CEvent publish = publication(true);
    CEvent change = CSyncWorld::event(CEventType::ET_SetPublishData);
    change.m_SetPublishDataEvent.setVersionGlobalID(m_Version.getGlobalID());
    change.m_SetPublishDataEvent.setPublishFlags(CPublishFlags(CPublish::P_PasswordProtected));
    runOnWorkerThread([&] {
        CSynchronizer sync(space, task);
        CEvent first = publish;
        CEvent second = change;
        applied = sync.process(first) && sync.process(second);
    });
    ASSERT_TRUE(applied);
    QCoreApplication::processEvents();
    EXPECT_EQ(publishedOn, QList<QThread*>{QCoreApplication::instance()->thread()});
    EXPECT_EQ(changedOn, QList<QThread*>{QCoreApplication::instance()->thread()});
}
