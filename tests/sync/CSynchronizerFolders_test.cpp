// New folders, attributes and permissions, current versions and resolved
// conflicts, exports through the synchroniser, and the invitation of the
// inbox user.
#include "CSyncHandlerFixture.h"
#include "CSyncWorld.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "sync/CArchiveManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>

// The tests live in the fixture's namespace rather than pulling it in with a
// using-directive, which would reach the files compiled after this one.
namespace synctest {

namespace {

using VF = CDBVersionFlag;
using FF = CDBFileFlag;

CEvent createDirectory(const QString& path, const QString& name, int permissions = 0x7755)
{
    CEvent ev(CEventType::ET_CreateDirectory);
    CCreateDirectoryEvent& e = ev.m_CreateDirectoryEvent;
    e.setPath(path);
    e.setName(name);
    e.setTrashed(false);
    e.setFileCreatorID(CFSDBWorld::kOtherDevice);
    e.setFileCreateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    e.setPermissions(QFileDevice::Permissions(permissions));
    return ev;
}

CEvent setFileData(const CDBFile& file, int attributes, int permissions)
{
    CEvent ev(CEventType::ET_SetFileData);
    CSetFileDataEvent& e = ev.m_SetFileDataEvent;
    e.setFileGlobalID(file.getGlobalID());
    e.setAttributes(CFSInfo::Attributes(attributes));
    e.setPermissions(QFileDevice::Permissions(permissions));
    return ev;
}

CEvent setCurrent(const CDBVersion& version, const QList<QByteArray>& resolved = {})
{
    CEvent ev(CEventType::ET_SetCurrentFileVersion);
    ev.m_SetCurrentFileVersionEvent.setVersionGlobalID(version.getGlobalID());
    ev.m_SetCurrentFileVersionEvent.setConflictedVersionGlobalIDs(resolved);
    return ev;
}

CEvent exportVersion(const CDBVersion& version, const QString& target)
{
    CEvent ev(CEventType::ET_ExportFileVersion);
    ev.m_ExportFileVersionEvent.setVersionGlobalID(version.getGlobalID());
    ev.m_ExportFileVersionEvent.setExportPathAndName(target);
    return ev;
}

unsigned int phaseValue(CSpace::Phase phase, CSpace::PhaseOptions options)
{
    unsigned int value = 0;
    CSpace::encodePhase(phase, options, value);
    return value;
}

// Records the messages queued for the registration-server sender.
class CRecordingRegistrationCalls : public ARegistrationCalls
{
public:
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag) override
    {
        Q_UNUSED(flag)
        m_Messages.append(message);
        return true;
    }
    QList<QSharedPointer<CRegServerMessage>> m_Messages;
};

class CInboxUserSetting
{
public:
    explicit CInboxUserSetting(const QString& name)
        : m_Previous(CSettings::instance()->getSettingAsString(CSetting::InboxUser))
    {
        CSettings::instance()->setSetting(CSetting::InboxUser, name);
    }
    ~CInboxUserSetting() { CSettings::instance()->setSetting(CSetting::InboxUser, m_Previous); }

private:
    QString m_Previous;
};

class SyncFolders : public SyncHandlers
{
};

CDBFile folderAt(const QString& path, const QString& name)
{
    const QList<CDBFile> rows =
        CDBFile::getEntries(CFSDBWorld::kSpaceID, path, name, FF::FF_VisibleDirectoriesNotTrashed);
    return rows.size() == 1 ? rows.first() : CDBFile();
}

} // namespace

// ---- Folders -----------------------------------------------------------------------------------

TEST_F(SyncFolders, aNewFolderStoresItsPermissionWordAndEntry)
{
    const struct {
        const char* name;
        int sent;
        int stored;
    } cases[] = {
        {"owner-rwx-group-rx", 0x7050, 0x7750},
        {"user-bits-only", 0x0600, 0x0000},
    };
    for (const auto& c : cases) {
        CEvent ev = fromLog(createDirectory(QStringLiteral("/"), QString::fromLatin1(c.name), c.sent));
        ASSERT_TRUE(apply(ev)) << c.name;
        const CDBFile folder = folderAt(QStringLiteral("/"), QString::fromLatin1(c.name));
        ASSERT_NE(folder.getID(), 0u) << c.name;
        EXPECT_EQ(int(folder.getPermissions()), c.stored) << c.name;
        EXPECT_EQ(folder.getCreatorID(), CFSDBWorld::kOtherDeviceID);
        EXPECT_FALSE(folder.isOfflineAvailable());
        EXPECT_EQ(folder.getCurrentVersionIDInFS(), 0u);
    }
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FolderAdded);
    EXPECT_EQ(entries[0].getFlags(), CDBLogFlags::LogFlags(CDBLogFlags::LF_Synchronized));
}

TEST_F(SyncFolders, anOfflineSpaceOrAnExportMakesNewFoldersOfflineAvailable)
{
    ASSERT_TRUE(setSpace(QStringLiteral("Flags"), 0x1));
    CEvent first = fromLog(createDirectory(QStringLiteral("/"), QStringLiteral("a")));
    ASSERT_TRUE(apply(first));
    EXPECT_TRUE(folderAt(QStringLiteral("/"), QStringLiteral("a")).isOfflineAvailable());

    ASSERT_TRUE(setSpace(QStringLiteral("Flags"), 0));
    ASSERT_TRUE(setSpace(QStringLiteral("Phase"), phaseValue(CSpace::P_ACTIVE, CSpace::PF_Export)));
    CEvent second = fromLog(createDirectory(QStringLiteral("/"), QStringLiteral("b")));
    ASSERT_TRUE(apply(second));
    EXPECT_TRUE(folderAt(QStringLiteral("/"), QStringLiteral("b")).isOfflineAvailable());
}

TEST_F(SyncFolders, aFolderNameThatCannotExistOnDiskIsStoredVirtual)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/../../x/", "f"},
        {"/", ".."},
    };
    for (const auto& c : cases) {
        CEvent ev = fromLog(createDirectory(QString::fromLatin1(c.path), QString::fromLatin1(c.name)));
        ASSERT_TRUE(apply(ev)) << c.path << c.name;
        const quint32 flags = rows(QStringLiteral("SELECT Flags FROM tbl_file WHERE Path = ? AND Name = ?"),
                                   {QString::fromLatin1(c.path), QString::fromLatin1(c.name)});
        EXPECT_TRUE(flags & FF::InvalidPathName) << c.path << c.name;
        EXPECT_TRUE(flags & FF::Virtual) << c.path << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(m_World.root() + QStringLiteral("/../x")));
}

// A creator the member table does not know: the event's own content decides,
// so a log event is dropped with a warning instead of stalling the Space.
TEST_F(SyncFolders, aCreatorWhoIsNoMemberDropsTheLogEvent)
{
    CEvent ev = createDirectory(QStringLiteral("/"), QStringLiteral("a"));
    ev.m_CreateDirectoryEvent.setFileCreatorID("DEVICE-NOBODY");
    ev = fromLog(ev);
    CLogCapture log;
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(log.count(QStringLiteral("Event refused")), 1);
    EXPECT_EQ(folderAt(QStringLiteral("/"), QStringLiteral("a")).getID(), 0u);
}

TEST_F(SyncFolders, aFolderOfTheOwnInterfaceIsSentAndItsReadBackAddsNoEntry)
{
    CEvent ev = createDirectory(QStringLiteral("/"), QStringLiteral("mine"));
    ev.m_CreateDirectoryEvent.setFileCreatorID(CFSDBWorld::kLocalDevice);
    CEvent gui = fromGui(ev);
    ASSERT_TRUE(apply(gui));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 1);
    EXPECT_EQ(gui.m_Header.getLogID(), CFSDBWorld::logEntries().first().getID());

    CEvent readBack = fromLog(gui, CFSDBWorld::kLocalDevice);
    ASSERT_TRUE(apply(readBack));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 1);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
}

// ---- Attributes and permissions ----------------------------------------------------------------

TEST_F(SyncFolders, aPermissionsOnlyChangeLogsOnlyThePermissions)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"));
    CEvent ev = fromLog(setFileData(f.file, 0, 0x6040));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(int(CFSDBWorld::reload(f.file).getPermissions()), 0x6640);
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileChanged);
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_FilePermissions), QList<quint64>{0x6040});
    EXPECT_TRUE(metas(entries[0], CDBLogMetaType::LMT_FileAttributes).isEmpty());
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_FileID), QList<quint64>{f.file.getID()});

    CEvent byReader = fromLog(setFileData(f.file, 0, 0x4000), kReaderDevice);
    ASSERT_TRUE(apply(byReader));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(int(CFSDBWorld::reload(f.file).getPermissions()), 0x6640);
}

// ---- Current version ---------------------------------------------------------------------------

TEST_F(SyncFolders, theAlreadyCurrentVersionChangesNoRowButRunsTheOfflineCheck)
{
    ASSERT_TRUE(setSpace(QStringLiteral("Flags"), 0x1));
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    const CDBFile before = CFSDBWorld::reload(f.file);
    CEvent ev = fromLog(setCurrent(f.current()));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Success);
    EXPECT_EQ(CFSDBWorld::reload(f.file).getFlags(), before.getFlags());
    EXPECT_TRUE(logTypes().isEmpty());
    EXPECT_TRUE(m_Sync->m_ScheduleOfflineAvailableTask);
    EXPECT_TRUE(m_Sync->m_ScheduleDownloader);
}

TEST_F(SyncFolders, anotherVersionBecomesCurrentWithItsEntry)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 2);
    CEvent ev = fromLog(setCurrent(f.versions[0]));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(CFSDBWorld::reload(f.file).getCurrentVersionID(), f.versions[0].getID());
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileCurrentVersionChanged);
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_VersionID), QList<quint64>{f.versions[0].getID()});
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_CurrentVersionID), QList<quint64>{f.versions[1].getID()});
}

TEST_F(SyncFolders, resolvingTwoOfThreeConflictsKeepsTheFileConflicted)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"), 4);
    for (int i = 1; i < 4; ++i) {
        f.versions[i].setFlag(VF::Conflicted, true);
        ASSERT_TRUE(f.versions[i].commitDB());
    }
    f.file.setFlag(FF::VersionConflict, true);
    ASSERT_TRUE(f.file.commitDB());

    CEvent ev = fromLog(setCurrent(f.versions[3], {f.versions[1].getGlobalID(), f.versions[3].getGlobalID()}));
    ASSERT_TRUE(apply(ev));
    EXPECT_FALSE(CDBVersion::getEntryByID(f.versions[1].getID()).getFlags().testFlag(VF::Conflicted));
    EXPECT_TRUE(CDBVersion::getEntryByID(f.versions[2].getID()).getFlags().testFlag(VF::Conflicted));
    EXPECT_FALSE(CDBVersion::getEntryByID(f.versions[3].getID()).getFlags().testFlag(VF::Conflicted));
    EXPECT_TRUE(CFSDBWorld::reload(f.file).hasVersionConflict());
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_VersionConflictResolved);
    QList<quint64> resolved = metas(entries[0], CDBLogMetaType::LMT_ConflictedVersionID);
    std::sort(resolved.begin(), resolved.end());
    EXPECT_EQ(resolved, (QList<quint64>{f.versions[1].getID(), f.versions[3].getID()}));
    EXPECT_TRUE(metas(entries[0], CDBLogMetaType::LMT_CurrentVersionID).isEmpty());
}

// ---- Export ------------------------------------------------------------------------------------

TEST_F(SyncFolders, anExportNotAtHandWaitsForItsDownloadAndWritesNoEntry)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"));
    CEvent ev = fromGui(exportVersion(f.current(), m_World.outside() + QStringLiteral("/a.txt")), CEventType::EO_Api);
    EXPECT_FALSE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::WaitForDownload);
    EXPECT_TRUE(logTypes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_World.outside() + QStringLiteral("/a.txt")));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload WHERE ResourceID = ?"),
                   {f.current().getResourceID()}),
              1);
}

// The entry says the version left the Space: it is written only once the
// file is there, and a failed export is an error its caller hears.
TEST_F(SyncFolders, anExportIsLoggedOnlyWhenTheFileWasWritten)
{
    ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"));
    QFile source(m_World.outside() + QStringLiteral("/source"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("content");
    source.close();
    QByteArray resourceID;
    QByteArray md5;
    ASSERT_TRUE(CArchiveManager::instance()->copyToArchive(nullptr, CFSDBWorld::kSpaceID, CPath(source.fileName()),
                                                           QString::fromLatin1(f.current().getGlobalID()),
                                                           resourceID, md5, false));
    f.current().setResourceID(resourceID);
    ASSERT_TRUE(f.current().commitDB());

    CEvent failing = fromGui(exportVersion(f.current(), source.fileName()));
    EXPECT_FALSE(apply(failing));
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_TRUE(logTypes().isEmpty());

    const QString target = m_World.outside() + QStringLiteral("/exported.txt");
    CEvent ev = fromGui(exportVersion(f.current(), target));
    ASSERT_TRUE(apply(ev));
    EXPECT_EQ(readAll(target), QByteArray("content"));
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_VersionExported);
    EXPECT_EQ(entries[0].getFlags(), CDBLogFlags::LogFlags(CDBLogFlags::LF_Local));
    EXPECT_EQ(metas(entries[0], CDBLogMetaType::LMT_VersionID), QList<quint64>{f.current().getID()});
}

TEST_F(SyncFolders, anExportFromTheLogIsRefused)
{
    CStoredFile f = addFile(QStringLiteral("/"), QStringLiteral("a.txt"));
    CEvent ev = fromLog(exportVersion(f.current(), m_World.outside() + QStringLiteral("/a.txt")));
    EXPECT_TRUE(apply(ev));
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM tbl_transferload")), 0);
}

// ---- The inbox user ----------------------------------------------------------------------------

class SyncInboxInvitation : public SyncFolders
{
protected:
    void SetUp() override
    {
        SyncFolders::SetUp();
        m_Calls = std::make_shared<CRecordingRegistrationCalls>();
        CRegistrationCallsService::install(m_Calls);
    }
    void TearDown() override
    {
        CRegistrationCallsService::install(nullptr);
        SyncFolders::TearDown();
    }
    std::shared_ptr<CRecordingRegistrationCalls> m_Calls;
};

TEST_F(SyncInboxInvitation, withoutTheSettingNothingIsSent)
{
    CInboxUserSetting setting{QString()};
    EXPECT_FALSE(m_Sync->inviteInboxUser());
    EXPECT_EQ(status(), CFSDBOperations::Error);
    EXPECT_TRUE(m_Calls->m_Messages.isEmpty());
}

TEST_F(SyncInboxInvitation, anActiveOrInvitedInboxUserIsNotInvitedAgain)
{
    CInboxUserSetting setting{QStringLiteral("inbox")};
    ASSERT_TRUE(m_World.spaces().addMember(CFSDBWorld::kSpaceID, 13, QStringLiteral("inbox"), 0x541, 0, QString()));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 2 WHERE ID = 13")));
    reload();
    EXPECT_TRUE(m_Sync->inviteInboxUser());
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_TRUE(m_Calls->m_Messages.isEmpty());
}

TEST_F(SyncInboxInvitation, aFormerMemberIsInvitedAsReadWriteWithoutTheLocalName)
{
    CInboxUserSetting setting{QStringLiteral("inbox")};
    ASSERT_TRUE(m_World.spaces().addMember(CFSDBWorld::kSpaceID, 13, QStringLiteral("inbox"), 0x541, 0, QString()));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 4 WHERE ID = 13")));
    reload();
    ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
    ASSERT_TRUE(m_Sync->inviteInboxUser());
    EXPECT_EQ(status(), CFSDBOperations::Success);
    ASSERT_EQ(m_Calls->m_Messages.size(), 1);
    const auto* message = dynamic_cast<const CInvitationMessage*>(m_Calls->m_Messages.first().data());
    ASSERT_NE(message, nullptr);
    const QString xml = message->toStoredXml();
    EXPECT_EQ(message->getSpaceID(), CFSDBWorld::kSpaceID);
    EXPECT_EQ(message->m_UserName, QStringLiteral("inbox"));
    EXPECT_EQ(message->m_UserRights, 0x541u);
    EXPECT_TRUE(message->m_HideLocalSpaceName);
    EXPECT_TRUE(message->m_SendEmail);
    EXPECT_TRUE(message->m_RegisteredDevices);
    EXPECT_FALSE(message->m_FutureDevices);
    EXPECT_TRUE(xml.contains(QStringLiteral("invUserRights")));
}

// A local setting alone must not let a member who may only change files
// bring a Read/Write member in: the local member must be allowed to invite.
TEST_F(SyncInboxInvitation, aLocalMemberWhoMayNotInviteSendsNothing)
{
    CInboxUserSetting setting{QStringLiteral("inbox")};
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1025 WHERE ID = 10")));
    reload();
    CLogCapture log;
    EXPECT_TRUE(m_Sync->inviteInboxUser());
    EXPECT_EQ(status(), CFSDBOperations::Skip);
    EXPECT_TRUE(m_Calls->m_Messages.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("may not invite")), 1);
}

} // namespace synctest
