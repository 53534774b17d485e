// The events written for the other members, with their activity entries,
// comments and notification mails.
#include "CFSDBOperationsWorld.h"

#include "db/CDBLog.h"
#include "support/CLogCapture.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFSDBOperationsSources.h"

#include <gtest/gtest.h>

namespace {

using Key = CEventAttributeBase::EventAttributeKey;

struct CMail
{
    quint32 spaceID, fileID, versionID, commentID;
    QString subject, text;
    QStringList receivers;
};

class CRecordingMailer : public AFSDBOperationsSources
{
public:
    bool sendEmail(int type, quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID,
                   const QString& subject, const QString& text, const QStringList& receivers, bool) override
    {
        EXPECT_EQ(type, 1);
        m_Mails.append({spaceID, fileID, versionID, commentID, subject, text, receivers});
        return m_Accept;
    }
    QList<CMail> m_Mails;
    bool m_Accept = true;
};

class CMailerGuard
{
public:
    CMailerGuard() : m_Mailer(std::make_shared<CRecordingMailer>())
    {
        CFSDBOperationsSourcesService::install(m_Mailer);
    }
    ~CMailerGuard() { CFSDBOperationsSourcesService::install(nullptr); }
    CRecordingMailer* operator->() const { return m_Mailer.get(); }

private:
    std::shared_ptr<CRecordingMailer> m_Mailer;
};

// The n-th queued outgoing event.
CEvent outgoingEvent(int n)
{
    CEvent event;
    event.loadEvent(
        CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1 OFFSET ?"), {n})
            .toByteArray());
    return event;
}

bool has(const CEvent& event, Key key)
{
    return event.hasValue(key);
}

struct CFileAndVersions
{
    CDBFile file;
    CDBVersion parent;
    CDBVersion version;
};

// A file of bob's with one version and a new local version (not yet stored).
CFileAndVersions fileWithNewVersion()
{
    CFileAndVersions r;
    r.file = CFSDBWorld::addEntry(QStringLiteral("/docs/"), QStringLiteral("plan.txt"), CDBFileFlag::Visible);
    r.parent.setSpaceID(CFSDBWorld::kSpaceID);
    r.parent.setFileID(r.file.getID());
    r.parent.setCreatorID(CFSDBWorld::kOtherDeviceID);
    r.parent.setGlobalID(QByteArray(32, 'P'));
    EXPECT_TRUE(r.parent.commitDB());
    r.file.setCurrentVersionID(r.parent.getID());
    EXPECT_TRUE(r.file.commitDB());
    r.version.setSpaceID(CFSDBWorld::kSpaceID);
    r.version.setFileID(r.file.getID());
    r.version.setCreatorID(CFSDBWorld::kLocalDeviceID);
    r.version.setGlobalID(QByteArray(32, 'N'));
    r.version.setResourceID(QByteArray(32, 'R'));
    r.version.setSize(42);
    r.version.setCreateTimeDouble(1.6e12);
    return r;
}

int logType(int n)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT Type FROM tbl_log ORDER BY ID LIMIT 1 OFFSET ?"), {n}).toInt();
}

} // namespace

TEST(CFSDBOperationsEvents, newVersionOfAnExistingFileIsAnnouncedWithItsActivity)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFileAndVersions f = fileWithNewVersion();
    CFSDBOperations ops(world.space(), nullptr);
    ASSERT_TRUE(ops.sendCreateFileVersionEvent(false, f.file, f.version, f.parent, CDBLog(), QString(), {}));
    EXPECT_TRUE(ops.m_ScheduleMessageBuilder);
    EXPECT_FALSE(ops.m_ScheduleReadConfirmation);

    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    const CEvent event = outgoingEvent(0);
    EXPECT_EQ(event.getEventType(), CEventType::ET_NewFileVersion);
    EXPECT_EQ(event.m_CreateFileVersionEvent.getVersionCreatorID(), CFSDBWorld::kLocalDevice);
    EXPECT_EQ(event.m_CreateFileVersionEvent.getParentVersionGlobalID(), f.parent.getGlobalID());
    EXPECT_EQ(event.m_CreateFileVersionEvent.getResourceGlobalID(), f.version.getResourceID());
    EXPECT_EQ(event.m_Header.getEventGroupGlobalID(), ops.getEventGroupGlobalID());
    EXPECT_FALSE(has(event, Key::AK_FileTrasherID));

    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 1);
    EXPECT_EQ(logType(0), CDBLogType::LT_VersionAdded);
    EXPECT_EQ(event.m_Header.getLogID(), CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log")).toUInt());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT DeviceID FROM tbl_log")).toUInt(), CFSDBWorld::kLocalDeviceID);
    EXPECT_NE(f.version.getID(), 0u);
    // Without data retention the file row is not written.
    EXPECT_EQ(CFSDBWorld::reload(f.file).getDocumentYear(), 0u);
}

TEST(CFSDBOperationsEvents, firstVersionWithACommentSharesGroupAndParent)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CMailerGuard mailer;
    CFileAndVersions f = fileWithNewVersion();
    f.file.setCurrentVersionID(0);
    f.file.setCreatorID(CFSDBWorld::kLocalDeviceID);
    CFSDBOperations ops(world.space(), nullptr);
    ASSERT_TRUE(ops.sendCreateFileVersionEvent(true, f.file, f.version, CDBVersion(), CDBLog(),
                                               QStringLiteral("first draft"), {QStringLiteral("bob")}));
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 2);
    const CEvent created = outgoingEvent(0);
    const CEvent comment = outgoingEvent(1);
    EXPECT_EQ(created.getEventType(), CEventType::ET_CreateFileVersion);
    EXPECT_EQ(comment.getEventType(), CEventType::ET_SetCommentData);
    EXPECT_EQ(comment.m_Header.getEventGroupGlobalID(), created.m_Header.getEventGroupGlobalID());
    EXPECT_EQ(logType(0), CDBLogType::LT_FileAdded);
    EXPECT_EQ(logType(1), CDBLogType::LT_CommentCreated);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), 1);
    ASSERT_EQ(mailer->m_Mails.size(), 1);
    EXPECT_EQ(mailer->m_Mails.first().subject, QStringLiteral("Keldarine notification for file plan.txt in Space Space"));
    EXPECT_EQ(mailer->m_Mails.first().text,
              QStringLiteral("Space:\tSpace\nFile:\t/docs/plan.txt\n\nfirst draft"));
}

TEST(CFSDBOperationsEvents, movesCarryOnlyWhatChanged)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBFile source = CFSDBWorld::addEntry(QStringLiteral("/a/"), QStringLiteral("x.txt"), CDBFileFlag::Visible);
    CDBFile renamed = source;
    renamed.setName(QStringLiteral("y.txt"));
    const CEvent rename = CFSDBOperations::makeMoveFileOrDirEvent(source, renamed, CPath(), 0, world.space(),
                                                                  QByteArray(32, 'G'));
    EXPECT_EQ(rename.getEventType(), CEventType::ET_MoveFile);
    EXPECT_TRUE(has(rename, Key::AK_FileNewName));
    EXPECT_FALSE(has(rename, Key::AK_FileNewPath));
    EXPECT_FALSE(has(rename, Key::AK_FileTrasherID));

    CDBFile trashed = source;
    trashed.setFlag(CDBFileFlag::Trashed, true);
    trashed.setTrasherID(CFSDBWorld::kLocalDeviceID);
    trashed.setTrashTimeDouble(1.7e12);
    const CEvent intoTrash = CFSDBOperations::makeMoveFileOrDirEvent(source, trashed, CPath(), 0, world.space(),
                                                                     QByteArray(32, 'G'));
    EXPECT_TRUE(intoTrash.m_MoveFileEvent.isTargetTrashed());
    EXPECT_EQ(intoTrash.m_MoveFileEvent.getFileTrasherID(), CFSDBWorld::kLocalDevice);
    EXPECT_FALSE(has(intoTrash, Key::AK_FileNewName));

    CLogCapture log;
    EXPECT_EQ(CFSDBOperations::makeMoveFileOrDirEvent(source, renamed, CPath(), 0, world.space(), QByteArray())
                  .getEventType(),
              CEventType::ET_EndOfStream);
    EXPECT_EQ(log.assertions(QStringLiteral("!eventGroupGlobalID.isEmpty()")), 1);
    EXPECT_FALSE(has(CFSDBOperations::makeSetCurrentFileVersionEvent(CDBVersion(), QByteArray(32, 'G'), {}),
                     Key::AK_ConflictedVersionGlobalIDs));
}

TEST(CFSDBOperationsEvents, spaceCommentMailAndItsRefusal)
{
    CFSDBWorld world(QVariantHash(), QStringLiteral("Team"));
    ASSERT_TRUE(world.isValid());
    CMailerGuard mailer;
    CDBVersion space;
    space.setSpaceID(CFSDBWorld::kSpaceID);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    CFSDBOperations ops(world.space(), nullptr);
    ASSERT_TRUE(ops.createAndSendComment(CDBFile(), space, CDBLog(), now, QStringLiteral("hello"),
                                         {QStringLiteral("bob")}));
    ASSERT_EQ(mailer->m_Mails.size(), 1);
    EXPECT_EQ(mailer->m_Mails.first().subject, QStringLiteral("Keldarine notification in Space Team"));
    EXPECT_EQ(mailer->m_Mails.first().text, QStringLiteral("Space:\tTeam\n\nhello"));
    EXPECT_EQ(mailer->m_Mails.first().versionID, 0u);
    EXPECT_FALSE(has(outgoingEvent(0), Key::AK_VersionGlobalID));

    // No receivers: an error, nothing queued.
    CLogCapture log;
    EXPECT_FALSE(ops.sendCommentAsEmail(CDBFile(), space, 7, QStringLiteral("hello"), {}));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(mailer->m_Mails.size(), 1);

    // A refused mail takes comment, activity entry and event back.
    mailer->m_Accept = false;
    const int comments = CFSDBWorld::count(QStringLiteral("tbl_comment"));
    const int logs = CFSDBWorld::count(QStringLiteral("tbl_log"));
    const int events = CFSDBWorld::count(QStringLiteral("tbl_eventout"));
    CFSDBOperations second(world.space(), nullptr);
    EXPECT_FALSE(second.createAndSendComment(CDBFile(), space, CDBLog(), now, QStringLiteral("again"),
                                             {QStringLiteral("bob")}));
    EXPECT_EQ(second.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_comment")), comments);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), logs);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), events);
}
