// The typed views: which events each one reads, the value families, the
// presence flags, the feature-level markers and views without an event.
#include "CEventSamples.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace events_test;

namespace {
struct ViewCase {
    const char* name;
    std::shared_ptr<CEventWrapper> view;
    std::vector<int> types;
};

template <class View>
ViewCase viewCase(const char* name, std::vector<int> types)
{
    return {name, std::make_shared<View>(), std::move(types)};
}

std::vector<ViewCase> allViews()
{
    return {
        viewCase<CJoinSpaceEvent>("CJoinSpaceEvent", {1}),
        viewCase<CLeaveSpaceEvent>("CLeaveSpaceEvent", {2}),
        viewCase<CKickUserEvent>("CKickUserEvent", {3}),
        viewCase<CInviteUserEvent>("CInviteUserEvent", {4}),
        viewCase<CSetUserDataEvent>("CSetUserDataEvent", {5}),
        viewCase<CCreateFileVersionEvent>("CCreateFileVersionEvent", {6, 7}),
        viewCase<CMoveFileEvent>("CMoveFileEvent", {8}),
        viewCase<CDeleteFileVersionEvent>("CDeleteFileVersionEvent", {9}),
        viewCase<CSetCurrentFileVersionEvent>("CSetCurrentFileVersionEvent", {10}),
        viewCase<CSetFileDataEvent>("CSetFileDataEvent", {11}),
        viewCase<CSetVersionDataEvent>("CSetVersionDataEvent", {12}),
        viewCase<CSetPublishDataEvent>("CSetPublishDataEvent", {16}),
        viewCase<CSetCommentDataEvent>("CSetCommentDataEvent", {17}),
        viewCase<CCreateDirectoryEvent>("CCreateDirectoryEvent", {13}),
        viewCase<CMoveDirectoryEvent>("CMoveDirectoryEvent", {14}),
        viewCase<CDeleteDirectoryEvent>("CDeleteDirectoryEvent", {15}),
        viewCase<CSetServerVersionCountEvent>("CSetServerVersionCountEvent", {18}),
        viewCase<CCreateSnapshotEvent>("CCreateSnapshotEvent", {19}),
        viewCase<CDeleteSnapshotEvent>("CDeleteSnapshotEvent", {20}),
        viewCase<CSetSpaceMetaDataEvent>("CSetSpaceMetaDataEvent", {21}),
        viewCase<CSetInboxDataEvent>("CSetInboxDataEvent", {22}),
        viewCase<CSetWebAccessEvent>("CSetWebAccessEvent", {23}),
        viewCase<CSetReadConfirmationEvent>("CSetReadConfirmationEvent", {24}),
        viewCase<CSetDataRetentionEvent>("CSetDataRetentionEvent", {25}),
        viewCase<CSetAutomaticTrashCleanupEvent>("CSetAutomaticTrashCleanupEvent", {26}),
        viewCase<CSetFileLifeCycleDataEvent>("CSetFileLifeCycleDataEvent", {27}),
        viewCase<CSetDefaultJoinModeEvent>("CSetDefaultJoinModeEvent", {28}),
        viewCase<CImportFileVersionEvent>("CImportFileVersionEvent", {10001}),
        viewCase<CExportFileVersionEvent>("CExportFileVersionEvent", {10002}),
        viewCase<CFSFileCreatedEvent>("CFSFileCreatedEvent", {10003}),
        viewCase<CFSFileModifiedEvent>("CFSFileModifiedEvent", {10004}),
        viewCase<CFSFileMovedEvent>("CFSFileMovedEvent", {10005}),
        viewCase<CFSFileDeletedEvent>("CFSFileDeletedEvent", {10006}),
        viewCase<CTaskSynchronizationEvent>("CTaskSynchronizationEvent", {10007}),
    };
}

uint featureLevel(const CEvent& event)
{
    return event.getUInt(CEvent::AK_RequiredFeatureID);
}
} // namespace

TEST(EventViews, eachViewReadsExactlyItsTypes)
{
    std::vector<int> types;
    for (int type = -1; type <= 30; ++type)
        types.push_back(type);
    for (int type = 10000; type <= 10008; ++type)
        types.push_back(type);
    for (int type = 64535; type <= 64540; ++type)
        types.push_back(type);

    int claimed = 0;
    for (const ViewCase& c : allViews()) {
        EXPECT_FALSE(c.view->isValid(static_cast<CEvent*>(nullptr))) << c.name;
        for (int type : types) {
            CEvent event(static_cast<CEventType::EventType>(type));
            const bool expected = std::find(c.types.begin(), c.types.end(), type) != c.types.end();
            EXPECT_EQ(c.view->isValid(&event), expected) << c.name << " " << type;
            EXPECT_EQ(c.view->isValid(static_cast<const CEvent*>(&event)), expected) << c.name << " " << type;
        }
        claimed += static_cast<int>(c.types.size());
    }
    // Every known type has exactly one view.
    EXPECT_EQ(claimed, 28 + 7);
}

TEST(EventViews, anEventsOwnViewsPointAtIt)
{
    CEvent event = headedEvent(CEventType::ET_CreateDirectory);
    EXPECT_TRUE(event.m_CreateDirectoryEvent.isValid(&event));
    event.m_CreateDirectoryEvent.setName(QStringLiteral("n"));
    // Views do not check the type: another view over the same event reads
    // the same key.
    EXPECT_EQ(event.m_MoveFileEvent.getName(), QString("n"));
    EXPECT_EQ(CDeleteDirectoryEvent(&event).getName(), QString("n"));
}

TEST(EventViews, aFreshEventReadsEmptyValues)
{
    CEvent event(CEventType::ET_NewFileVersion);
    const CCreateFileVersionEvent& file = event.m_CreateFileVersionEvent;
    EXPECT_EQ(file.getPath(), QString());
    EXPECT_EQ(file.getName(), QString());
    EXPECT_TRUE(file.getFileGlobalID().isEmpty());
    EXPECT_EQ(file.getSize(), 0);
    EXPECT_FALSE(file.getVersionCreateTime().isValid());
    EXPECT_EQ(file.getAttributes(), CFSAttributes());
    EXPECT_FALSE(file.isTrashed());
    EXPECT_TRUE(event.m_SetCurrentFileVersionEvent.getConflictedVersionGlobalIDs().isEmpty());
    EXPECT_TRUE(event.m_SetCommentDataEvent.getEmailUsers().isEmpty());
    EXPECT_TRUE(event.m_SetSpaceMetaDataEvent.getSpaceMetaData().name().isEmpty());
    EXPECT_FALSE(event.m_SetSpaceMetaDataEvent.getSpaceMetaData().value().isValid());
    EXPECT_FALSE(event.m_SetInboxDataEvent.hasFlags());
    EXPECT_FALSE(event.m_SetUserDataEvent.hasUserRights());
    EXPECT_EQ(event.m_SetUserDataEvent.getUserRights(), CRightFlags());
    EXPECT_EQ(event.m_TaskSynchronizationEvent.getTaskLockRemoteID(), 0);
    EXPECT_EQ(event.m_ExportFileVersionEvent.getExportPathAndName(), QString());
    EXPECT_EQ(event.valueCount(), 0);
}

TEST(EventViews, valueFamilies)
{
    CEvent event = headedEvent(CEventType::ET_NewFileVersion);
    CCreateFileVersionEvent& file = event.m_CreateFileVersionEvent;
    file.setSize(-1);
    EXPECT_EQ(file.getSize(), -1);
    EXPECT_EQ(event.get(CEvent::AK_FileSize), QVariant(qulonglong(0xFFFFFFFFFFFFFFFFull)));
    EXPECT_EQ(event.m_CreateSnapshotEvent.getSize(), -1);

    file.setAttributes(CFSInfo::Hidden | CFSInfo::System);
    EXPECT_EQ(file.getAttributes(), CFSInfo::Hidden | CFSInfo::System);
    EXPECT_EQ(event.get(CEvent::AK_FileAttributes), QVariant(5u));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(event.getUInt(CEvent::AK_FilePermissions), 0x6000u);

    file.setTrashed(true);
    EXPECT_TRUE(event.m_MoveFileEvent.isTargetTrashed());

    CFSFileCreatedEvent& created = event.m_FSFileCreatedEvent;
    created.setFSID(-1);
    EXPECT_EQ(created.getFSID(), -1);
    EXPECT_EQ(event.m_FSFileModifiedEvent.getNewFSID(), 0);

    event.m_TaskSynchronizationEvent.setTaskLockRemoteID(0);
    EXPECT_TRUE(event.hasValue(CEvent::AK_TaskLockRemoteID));
    EXPECT_EQ(event.m_TaskSynchronizationEvent.getTaskLockRemoteID(), 0);
}

TEST(EventViews, pathsReadInTheirDatabaseOrAbsoluteForm)
{
    CEvent event = headedEvent(CEventType::ET_MoveFile);
    event.m_MoveFileEvent.setPath(QStringLiteral("a/b"));
    EXPECT_EQ(event.m_MoveFileEvent.getPath(), QString("/a/b/"));
    EXPECT_EQ(event.getString(CEvent::AK_FilePath), QString("a/b"));
    EXPECT_EQ(event.m_MoveFileEvent.getNewPath(), QString());

    CImportFileVersionEvent& import = event.m_ImportFileVersionEvent;
    import.setImportPathAndName(QStringLiteral("/x/y/z"));
    EXPECT_EQ(import.getImportPathAndName(), QString("/x/y/z"));
    EXPECT_EQ(import.getPath(), QString("/a/b/"));

    event.m_ExportFileVersionEvent.setExportPathAndName(QStringLiteral("/out//file.txt"));
    EXPECT_EQ(event.m_ExportFileVersionEvent.getExportPathAndName(), QString("/out/file.txt"));

    event.m_SetInboxDataEvent.setPath(QStringLiteral("in/box"));
    EXPECT_EQ(event.m_SetInboxDataEvent.getPath(), QString("in/box"));
}

TEST(EventViews, headerAccessorsAreTheEventsOwnFields)
{
    CEvent event = headedEvent(CEventType::ET_JoinSpace);
    const QDateTime t = QDateTime(QDate(2022, 2, 2), QTime(2, 2), Qt::UTC);
    event.m_JoinSpaceEvent.setJoinSpaceTime(t);
    EXPECT_EQ(event.m_KickUserEvent.getKickUserTime(), t);
    EXPECT_EQ(event.getEventTimeStamp(), t);
    event.m_JoinSpaceEvent.setUserGlobalID("DEV9");
    EXPECT_EQ(event.m_LeaveSpaceEvent.getUserGlobalID(), QByteArray("DEV9"));
    EXPECT_EQ(event.getUserGlobalID(), QByteArray("DEV9"));
    event.m_CreateSnapshotEvent.setCreateTime(t.addSecs(1));
    EXPECT_EQ(event.m_DeleteSnapshotEvent.getDeleteTime(), t.addSecs(1));
}

TEST(EventViews, rightsMarkTheFeatureLevelForTheMasterUserBit)
{
    CEvent join = headedEvent(CEventType::ET_JoinSpace);
    join.m_JoinSpaceEvent.setUserRights(CRightFlags(QFlag(0x7FF)));
    EXPECT_EQ(join.m_JoinSpaceEvent.getUserRights(), CRightFlags(QFlag(0x7FF)));
    EXPECT_FALSE(join.hasValue(CEvent::AK_RequiredFeatureID));
    join.m_JoinSpaceEvent.setUserRights(CRightFlags(QFlag(0xFFF)));
    EXPECT_EQ(featureLevel(join), 1u);

    CEvent data = headedEvent(CEventType::ET_SetUserData);
    data.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(0x541)));
    EXPECT_TRUE(data.m_SetUserDataEvent.hasUserRights());
    EXPECT_EQ(data.m_SetUserDataEvent.getUserRights(), CRightFlags(QFlag(0x541)));
    EXPECT_FALSE(data.hasValue(CEvent::AK_RequiredFeatureID));
    data.m_SetUserDataEvent.setUserRights(CRightMap::eMasterUser);
    EXPECT_EQ(featureLevel(data), 1u);

    // Such an event reads back here (level 1 <= 2).
    CEvent back;
    EXPECT_TRUE(back.loadEvent(join.storeForDB()));
}

TEST(EventViews, publishFlagsMarkLevelTwoForEncryptionAndKeepIt)
{
    CEvent event = headedEvent(CEventType::ET_SetPublishData);
    CSetPublishDataEvent& publish = event.m_SetPublishDataEvent;
    publish.setPublishFlags(CPublish::P_PasswordProtected);
    EXPECT_TRUE(publish.hasPublishFlags());
    EXPECT_EQ(event.getUInt(CEvent::AK_VersionPublishFlags), 1u);
    EXPECT_FALSE(event.hasValue(CEvent::AK_RequiredFeatureID));

    publish.setPublishFlags(CPublish::P_PasswordProtected | CPublish::P_Encrypted);
    EXPECT_EQ(event.getUInt(CEvent::AK_VersionPublishFlags), 3u);
    EXPECT_EQ(featureLevel(event), 2u);

    publish.setPublishFlags(CPublish::P_None);
    EXPECT_EQ(publish.getPublishFlags(), CPublishFlags());
    EXPECT_TRUE(event.hasValue(CEvent::AK_VersionPublishFlags));
    EXPECT_EQ(featureLevel(event), 2u);
}

TEST(EventViews, hasFlagSettersRecordThatTheyRanEvenWithEmptyValues)
{
    CEvent event = headedEvent(CEventType::ET_SetFileLifeCycleData);
    CSetFileLifeCycleDataEvent& life = event.m_SetFileLifeCycleDataEvent;
    life.setDocumentMonth(0);
    life.setDeleteBlocker(false);
    EXPECT_TRUE(life.hasDocumentMonth());
    EXPECT_EQ(life.getDocumentMonth(), 0u);
    EXPECT_TRUE(life.hasDeleteBlocker());
    EXPECT_FALSE(life.getDeleteBlocker());
    EXPECT_FALSE(life.hasDocumentYear());
    life.setDocumentYear(2024);
    EXPECT_EQ(life.getDocumentYear(), 2024u);
    EXPECT_TRUE(life.hasDocumentYear());

    // The zero month is left out of the stored form; its presence survives.
    CEvent back;
    ASSERT_TRUE(back.loadEvent(event.storeForDB()));
    EXPECT_FALSE(back.hasValue(CEvent::AK_DocumentMonth));
    EXPECT_TRUE(back.m_SetFileLifeCycleDataEvent.hasDocumentMonth());
    EXPECT_EQ(back.m_SetFileLifeCycleDataEvent.getDocumentMonth(), 0u);
    EXPECT_EQ(back.m_SetFileLifeCycleDataEvent.getDocumentYear(), 2024u);

    CEvent inbox = headedEvent(CEventType::ET_SetInboxData);
    CSetInboxDataEvent& box = inbox.m_SetInboxDataEvent;
    EXPECT_FALSE(box.hasMaxFileCount());
    box.setMaxFileCount(0);
    box.setDesciption(QString());
    box.setMaxSize(-1);
    box.setExpiryTime(QDateTime());
    EXPECT_TRUE(box.hasMaxFileCount());
    EXPECT_EQ(box.getMaxFileCount(), 0u);
    EXPECT_TRUE(box.hasDescription());
    EXPECT_EQ(box.getDescription(), QString());
    EXPECT_EQ(box.getMaxSize(), -1);
    EXPECT_TRUE(box.hasExpiryTime());
    EXPECT_FALSE(box.hasFlags());

    CEvent publish = headedEvent(CEventType::ET_SetPublishData);
    publish.m_SetPublishDataEvent.setPublishEncryptionKey(QByteArray());
    EXPECT_TRUE(publish.m_SetPublishDataEvent.hasPublishEncryptionKey());
    EXPECT_TRUE(publish.m_SetPublishDataEvent.getPublishEncryptionKey().isEmpty());

    CEvent confirm = headedEvent(CEventType::ET_SetReadConfirmation);
    confirm.m_SetReadConfirmationEvent.setMode(3);
    EXPECT_EQ(confirm.m_SetReadConfirmationEvent.getMode(), 3u);
    EXPECT_TRUE(confirm.m_SetReadConfirmationEvent.hasMode());
}

TEST(EventViews, userNameOrEmail)
{
    struct Case {
        QString name, email;
        bool hasName, hasEmail;
    };
    const Case cases[] = {
        {"bob", "bob@example.org", true, false},
        {"", "bob@example.org", false, true},
        {"", "", false, true},
    };
    for (const Case& c : cases) {
        CEvent event = headedEvent(CEventType::ET_SetUserData);
        event.m_SetUserDataEvent.setUserNameOrEmail(c.name, c.email);
        EXPECT_EQ(event.hasValue(CEvent::AK_UserName), c.hasName) << c.name.toStdString();
        EXPECT_EQ(event.hasValue(CEvent::AK_RegistrationEmail), c.hasEmail) << c.name.toStdString();
    }
}

TEST(EventViews, listsAndMetadata)
{
    CEvent event = headedEvent(CEventType::ET_SetCurrentFileVersion);
    CSetCurrentFileVersionEvent& current = event.m_SetCurrentFileVersionEvent;
    current.setConflictedVersionGlobalIDs({"v3", "v1", "v2"});
    EXPECT_EQ(current.getConflictedVersionGlobalIDs(), (QList<QByteArray>{"v3", "v1", "v2"}));
    EXPECT_EQ(event.get(CEvent::AK_ConflictedVersionGlobalIDs).userType(), qMetaTypeId<CValueList>());
    current.setConflictedVersionGlobalIDs({});
    EXPECT_TRUE(current.getConflictedVersionGlobalIDs().isEmpty());

    event.m_SetCommentDataEvent.setEmailUsers({});
    EXPECT_TRUE(event.m_SetCommentDataEvent.getEmailUsers().isEmpty());
    event.m_SetCommentDataEvent.setEmailUsers({"a@x", "b@x"});
    EXPECT_EQ(event.m_SetCommentDataEvent.getEmailUsers(), (QStringList{"a@x", "b@x"}));

    CSetSpaceMetaDataEvent& meta = event.m_SetSpaceMetaDataEvent;
    meta.setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"));
    EXPECT_EQ(meta.getMetaName(), QString("colour"));
    EXPECT_EQ(meta.getMetaValue(), QString("blue"));
    EXPECT_EQ(meta.getSpaceMetaData().value().userType(), int(QMetaType::QString));

    CEvent back;
    ASSERT_TRUE(back.loadEvent(event.storeForDB()));
    EXPECT_EQ(back.m_SetCurrentFileVersionEvent.getConflictedVersionGlobalIDs(), QList<QByteArray>());
    EXPECT_EQ(back.m_SetCommentDataEvent.getEmailUsers(), (QStringList{"a@x", "b@x"}));
    EXPECT_EQ(back.m_SetSpaceMetaDataEvent.getMetaValue(), QString("blue"));
}

TEST(EventViews, withoutAnEventEveryAccessorAssertsOnceAndDoesNothing)
{
    CLogCapture log(CLog::LL_Debug);
    CSetInboxDataEvent inbox;
    CCreateFileVersionEvent file;
    CSetUserDataEvent user;
    CSetSpaceMetaDataEvent meta;
    CSetCurrentFileVersionEvent current;
    CJoinSpaceEvent join;

    const std::function<void()> calls[] = {
        [&] { EXPECT_TRUE(file.getPath().isNull()); },
        [&] { EXPECT_TRUE(file.getName().isNull()); },
        [&] { EXPECT_TRUE(file.getFileGlobalID().isNull()); },
        [&] { EXPECT_EQ(file.getSize(), 0); },
        [&] { EXPECT_FALSE(file.getFileCreateTime().isValid()); },
        [&] { EXPECT_FALSE(file.isTrashed()); },
        [&] { EXPECT_EQ(file.getAttributes(), CFSAttributes()); },
        [&] { file.setSize(5); },
        [&] { EXPECT_EQ(inbox.getMaxFileCount(), 0u); },
        [&] { inbox.setMaxFileCount(4); },
        [&] { inbox.setDesciption(QStringLiteral("d")); },
        [&] { EXPECT_FALSE(inbox.hasMaxFileCount()); },
        [&] { user.setUserRights(CRightMap::eMasterUser); },
        [&] { user.setUserNameOrEmail(QStringLiteral("n"), QString()); },
        [&] { meta.setSpaceMetaData(QStringLiteral("n"), QStringLiteral("v")); },
        [&] { EXPECT_TRUE(meta.getSpaceMetaData().name().isEmpty()); },
        [&] { current.setConflictedVersionGlobalIDs({"x"}); },
        [&] { EXPECT_TRUE(current.getConflictedVersionGlobalIDs().isEmpty()); },
        [&] { EXPECT_TRUE(join.getUserGlobalID().isNull()); },
        [&] { EXPECT_FALSE(join.getJoinSpaceTime().isValid()); },
        [&] { join.setJoinSpaceTime(sampleTime()); },
    };
    int expected = 0;
    for (const auto& call : calls) {
        call();
        EXPECT_EQ(assertions(log, "c"), ++expected);
    }
    // The reports name the views' source.
    EXPECT_TRUE(log.records().first().message.contains("in file CEventWrapper, line"));
}
