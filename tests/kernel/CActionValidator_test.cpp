#include "kernel/CActionValidator.h"

#include "kernel/CSettings.h"

#include "support/CLogCapture.h"

#include <QHash>

#include <gtest/gtest.h>

// The Space, member, file and version records are test doubles here: the
// classes that hold them in the program come later and answer the same
// questions.

namespace {
class CFakeSpace : public CValidatedSpace
{
public:
    int getPhase() const override { return phase; }
    quint32 getSpaceStatus(int type) const override { return type == 2 ? status : 0; }
    quint32 getSpaceErrors() const override { return errors; }
    quint32 getLocalUserRights(bool) const override
    {
        if (localIsInbox)
            return 0x541;
        const COptional<CValidatedMember> me = getUser(localUser);
        if (!me)
            return 0;
        if (localUser == owner && (me->rights & 0xFFF) != 0xFFF)
            return 0x7FF;
        return me->rights;
    }
    COptional<CValidatedMember> getUser(quint32 memberID) const override
    {
        if (!members.contains(memberID))
            return {};
        return members.value(memberID);
    }
    quint32 getLocalUser() const override { return localUser; }
    quint32 getLocalDeviceID() const override { return localDevice; }
    quint32 getSpaceOwner() const override { return owner; }
    bool getTransferEnabled(bool) const override { return transfer; }
    bool isScannerRunnable() const override { return scanner; }
    bool isArchiverRunnable() const override { return archiver; }
    bool isDownloaderRunnable() const override { return true; }
    bool isDataRetentionEnabled() const override { return retention; }
    bool isDataRetentionDeleteGuardEnabled() const override { return deleteGuard; }
    int getSpaceUrlLogicalProtocol() const override { return protocol; }

    void addMember(quint32 id, quint32 rights, bool inbox = false) { members.insert(id, {id, rights, inbox}); }

    int phase = 5;
    quint32 status = 0;
    quint32 errors = 0;
    QHash<quint32, CValidatedMember> members;
    quint32 localUser = 1;
    quint32 localDevice = 11;
    quint32 owner = 9;
    bool localIsInbox = false;
    bool transfer = true;
    bool scanner = true;
    bool archiver = true;
    bool retention = false;
    bool deleteGuard = false;
    int protocol = 1;
};

class CFakeSources : public CActionValidatorSources
{
public:
    QSharedPointer<CValidatedSpace> getSpace(KLSpaceID id) override { return spaces.value(id); }
    CValidatedFile getFile(quint32 id) override { return files.value(id); }
    CValidatedVersion getVersion(quint32 id) override { return versions.value(id); }
    CValidatedVersion getNewestVersion(quint32 fileID, bool* ok) override
    {
        *ok = newest.contains(fileID);
        return newest.value(fileID);
    }
    bool iAmInboxUser() override { return inbox; }

    QHash<KLSpaceID, QSharedPointer<CValidatedSpace>> spaces;
    QHash<quint32, CValidatedFile> files;
    QHash<quint32, CValidatedVersion> versions;
    QHash<quint32, CValidatedVersion> newest;
    bool inbox = false;
};

class CActionValidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Space = QSharedPointer<CFakeSpace>::create();
        // The local user may do everything but is no Master-User.
        m_Space->addMember(1, 0x7FF);
        m_Space->addMember(9, 0x1); // the owner
        m_Sources = std::make_shared<CFakeSources>();
        m_Sources->spaces.insert(7, m_Space);
        // A file with current version 100 and older versions 101 and 102.
        m_Sources->files.insert(50, {true, 50, 100, 100, 0});
        m_Sources->versions.insert(100, {true, 100, 0});
        m_Sources->versions.insert(101, {true, 101, 0});
        m_Sources->versions.insert(102, {true, 102, 0});
        CActionValidatorSources::install(m_Sources);
        setSetting(CSetting::EnablePublish, "true");
        setSetting(CSetting::InboxUser, "inbox");
        setSetting(CSetting::InboxUrl, "https://inbox.example");
    }
    void TearDown() override
    {
        CActionValidatorSources::install(nullptr);
        setSetting(CSetting::EnablePublish, m_Defaults.value(CSetting::EnablePublish));
        setSetting(CSetting::InboxUser, m_Defaults.value(CSetting::InboxUser));
        setSetting(CSetting::InboxUrl, m_Defaults.value(CSetting::InboxUrl));
    }

    void setSetting(CSetting::ID id, const QString& value)
    {
        CSettings* settings = CSettings::instance();
        if (!m_Defaults.contains(id))
            m_Defaults.insert(id, settings->getSettingAsString(id));
        settings->setSetting(id, value);
    }
    void setSetting(CSetting::ID id, const char* value) { setSetting(id, QString::fromLatin1(value)); }

    CSpaceActionValidator validator() const { return CSpaceActionValidator(KLSpaceID(7)); }

    QSharedPointer<CFakeSpace> m_Space;
    std::shared_ptr<CFakeSources> m_Sources;
    QHash<CSetting::ID, QString> m_Defaults;
};

struct Rules
{
    bool rename, edit, createFolder, trash, deleteFinally, comment, publish, invite, deleteVersions;
};

Rules rulesOf(const CSpaceActionValidator& space)
{
    const CFileActionValidator trashedFile(CValidatedFile{true, 60, 200, 0, CValidatedFile::Trashed});
    return {CIsAllowed::fileRename(space),
            CIsAllowed::editFile(space),
            CIsAllowed::createFolder(space),
            CIsAllowed::fileDeleteOrRecoverFromTrash(space),
            CIsAllowed::fileDeleteFinally(space, trashedFile),
            CIsAllowed::fileFileAddComment(space),
            CIsAllowed::publish(space),
            space.thisSpaceInviteMembersAllowed(),
            CVersionActionValidator(50, {101, 102}).actnDeleteVersionAllowed(space)};
}

void expectRules(const Rules& actual, const Rules& expected)
{
    EXPECT_EQ(actual.rename, expected.rename);
    EXPECT_EQ(actual.edit, expected.edit);
    EXPECT_EQ(actual.createFolder, expected.createFolder);
    EXPECT_EQ(actual.trash, expected.trash);
    EXPECT_EQ(actual.deleteFinally, expected.deleteFinally);
    EXPECT_EQ(actual.comment, expected.comment);
    EXPECT_EQ(actual.publish, expected.publish);
    EXPECT_EQ(actual.invite, expected.invite);
    EXPECT_EQ(actual.deleteVersions, expected.deleteVersions);
}
} // namespace

TEST_F(CActionValidatorTest, spaceStatusAndErrorsDecideTheRules)
{
    struct Case
    {
        const char* name;
        quint32 status;
        quint32 errors;
        Rules expected;
    };
    const Case cases[] = {
        {"healthy", 0, 0, {true, true, true, true, true, true, true, true, true}},
        {"server full", 0x10, 0, {true, false, false, true, true, false, false, true, true}},
        {"server disk full", 0x8, 0, {true, false, false, true, true, false, false, true, true}},
        {"offline", 0, 0x20, {true, true, true, true, false, true, false, true, false}},
        // Deleted on the server and full: the lack of space excuses nothing.
        {"deleted and full", 0x4 | 0x10, 0, {false, false, false, false, false, false, false, false, false}},
        {"root missing", 0, 0x1, {false, false, false, false, false, true, false, true, false}},
        {"traffic limit", 0x20, 0, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Space->status = c.status;
        m_Space->errors = c.errors;
        expectRules(rulesOf(validator()), c.expected);
    }
}

TEST_F(CActionValidatorTest, inactiveOrStoppedSpaceAllowsNothingButUnpurgingItsTrash)
{
    m_Space->phase = CSpaceActionValidator::P_UNPURGING_SPACE_IN_FS;
    EXPECT_TRUE(CIsAllowed::fileDeleteOrRecoverFromTrash(validator()));
    EXPECT_TRUE(CIsAllowed::purgeUnpurge(validator()));
    EXPECT_FALSE(CIsAllowed::fileRename(validator()));

    m_Space->phase = CSpaceActionValidator::P_ARCHIVED;
    EXPECT_TRUE(validator().spacePhaseArchived());
    EXPECT_FALSE(CIsAllowed::purgeUnpurge(validator()));

    m_Space->phase = CSpaceActionValidator::P_ACTIVE_IMPORT_SPACE_FROM_FS;
    m_Space->transfer = false;
    EXPECT_TRUE(validator().spacePhaseActive());
    EXPECT_FALSE(validator().transferEnabled());
    EXPECT_FALSE(CIsAllowed::fileRename(validator()));
}

TEST_F(CActionValidatorTest, unknownSpaceAnswersNoToEverySpaceCheck)
{
    for (const KLSpaceID id : {KLSpaceID(0), KLSpaceID(99)}) {
        SCOPED_TRACE(id);
        const CSpaceActionValidator none(id);
        EXPECT_FALSE(none.spacePhaseActive());
        EXPECT_FALSE(none.spacePhaseActiveOrUnpurging());
        EXPECT_FALSE(none.hostServerStatusOK());
        EXPECT_FALSE(none.hostServerStatusOkOrFull());
        EXPECT_FALSE(none.spaceErrorNoError());
        EXPECT_FALSE(none.spaceNoErrorOrOffline());
        EXPECT_FALSE(none.rightFileChange());
        EXPECT_FALSE(none.rightMemberVisible(0));
        EXPECT_FALSE(none.rightMemberVisibleByDevice(0));
        EXPECT_FALSE(none.rightMemberRemove(9));
        EXPECT_FALSE(none.rightSpaceDeleteFinally());
        EXPECT_FALSE(none.transferEnabled());
        EXPECT_FALSE(none.commitLocalChangesAllowed());
        EXPECT_FALSE(none.hostServerIsWebDAV());
        EXPECT_FALSE(CIsAllowed::purgeUnpurge(none));
        // These answer from the user manager and the settings.
        EXPECT_TRUE(CIsAllowed::downloadBlob(none));
        m_Sources->inbox = true;
        EXPECT_TRUE(none.iAmInboxUser());
        EXPECT_FALSE(CIsAllowed::downloadBlob(none));
        EXPECT_FALSE(none.isCreateSpaceEnabled());
        m_Sources->inbox = false;
    }
}

TEST_F(CActionValidatorTest, publishNeedsHostServerAndNoInboxUser)
{
    EXPECT_TRUE(CIsAllowed::publish(validator()));
    m_Space->protocol = CSpaceActionValidator::s_ProtocolWebDAV;
    EXPECT_TRUE(validator().hostServerIsWebDAV());
    EXPECT_FALSE(CIsAllowed::publish(validator()));
    m_Space->protocol = 1;
    m_Sources->inbox = true;
    EXPECT_FALSE(CIsAllowed::publish(validator()));
    m_Sources->inbox = false;
    setSetting(CSetting::EnablePublish, "false");
    EXPECT_FALSE(CIsAllowed::publish(validator()));
}

TEST_F(CActionValidatorTest, inboxNeedsConfigurationStatusAndRights)
{
    QString reason;
    EXPECT_TRUE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(CIsAllowed::importToInbox(validator()));
    m_Sources->inbox = true;
    EXPECT_TRUE(CIsAllowed::importToInbox(validator()));

    m_Space->status = 0x10;
    EXPECT_FALSE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_EQ(reason, QStringLiteral("Invalid Space status"));
    m_Space->status = 0;
    m_Space->members[1].rights = 0x1;
    EXPECT_FALSE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_EQ(reason, QStringLiteral("Insufficient rights"));

    setSetting(CSetting::InboxUser, "");
    setSetting(CSetting::InboxUrl, "");
    m_Space->phase = CSpaceActionValidator::P_ARCHIVED;
    EXPECT_FALSE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_EQ(reason, QStringLiteral("Inbox user/url not configured, contact your system administrator"));
    EXPECT_FALSE(CIsAllowed::setInbox(validator()));
}

TEST_F(CActionValidatorTest, membersAreRemovedOnlyBelowMasterUserAndNeverOneself)
{
    m_Space->addMember(2, 0xFFF);      // a Master-User
    m_Space->addMember(3, 0x405);      // an ordinary member
    const CSpaceActionValidator space = validator();
    EXPECT_TRUE(space.rightMemberRemove(9)); // the owner counts as 0x7FF
    EXPECT_TRUE(space.rightMemberRemove(3));
    EXPECT_FALSE(space.rightMemberRemove(2));
    EXPECT_FALSE(space.rightMemberRemove(1));

    CLogCapture catcher;
    EXPECT_FALSE(space.rightMemberRemove(77));
    EXPECT_FALSE(space.rightMemberChangeRights(77, {}));
    EXPECT_EQ(catcher.count(QStringLiteral("user not found")), 2);

    m_Space->members[1].rights = 0x7FB; // without eMemberDelete
    EXPECT_FALSE(validator().rightMemberRemove(3));
}

TEST_F(CActionValidatorTest, rightsChangeStaysWithinTheCallersRights)
{
    m_Space->members[1].rights = 0x40F; // may change rights, holds 0x400 | 0xF
    m_Space->addMember(3, 0x401);       // holds less
    m_Space->addMember(4, 0x4C1);       // holds rights the caller lacks
    m_Space->addMember(5, 0x1, true);   // the inbox user
    m_Space->addMember(6, 0xFFF);
    const CSpaceActionValidator space = validator();

    EXPECT_TRUE(space.rightMemberChangeRights(3, {}));
    EXPECT_TRUE(space.rightMemberChangeRights(3, 0x403u));
    EXPECT_FALSE(space.rightMemberChangeRights(3, 0x4C1u)); // grants what the caller lacks
    EXPECT_FALSE(space.rightMemberChangeRights(3, 0xFFFu));
    // Stripping rights the caller never had is refused too.
    EXPECT_FALSE(space.rightMemberChangeRights(4, 0x401u));
    EXPECT_FALSE(space.rightMemberChangeRights(9, 0x1u)); // the owner counts as 0x7FF
    EXPECT_FALSE(space.rightMemberChangeRights(5, 0x1u));
    EXPECT_FALSE(space.rightMemberChangeRights(6, 0x1u));
    EXPECT_FALSE(space.rightMemberChangeRights(1, 0x1u));

    // An owner-as-admin caller may change anyone below Master-User.
    m_Space->localUser = 9;
    EXPECT_TRUE(validator().rightMemberChangeRights(4, 0x401u));
    EXPECT_FALSE(validator().rightMemberChangeRights(4, 0xFFFu));
}

TEST_F(CActionValidatorTest, visibilityAndSpaceDeletion)
{
    m_Space->members[1].rights = 0x400;
    EXPECT_TRUE(validator().rightMemberVisible(1));
    EXPECT_FALSE(validator().rightMemberVisible(3));
    EXPECT_TRUE(validator().rightMemberVisibleByDevice(11));
    EXPECT_FALSE(validator().rightMemberVisibleByDevice(12));
    EXPECT_FALSE(validator().rightSpaceDeleteFinally());
    m_Space->members[1].rights = 0x421;
    EXPECT_TRUE(validator().rightMemberVisible(3));
    EXPECT_TRUE(validator().rightSpaceDeleteFinally());
    m_Space->deleteGuard = true;
    EXPECT_FALSE(validator().rightSpaceDeleteFinally());
}

TEST_F(CActionValidatorTest, versionsOfTheFileDecideDeletion)
{
    struct Case
    {
        const char* name;
        QList<quint32> versions;
        bool allowed;
    };
    m_Sources->versions.insert(103, {true, 103, CValidatedVersion::Deleted});
    m_Sources->versions.insert(104, {true, 104, CValidatedVersion::Conflicted});
    const Case cases[] = {
        {"older versions", {101, 102}, true},
        {"no versions", {}, false},
        {"the current version", {101, 100}, false},
        {"already deleted only", {103}, false},
        {"a conflict version", {101, 104}, false},
        // An unreadable record leaves the IDs after it unchecked: 100 is
        // the current version.
        {"unreadable record first", {999, 100}, false},
        {"unreadable record last", {101, 999}, false},
    };
    CLogCapture catcher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CVersionActionValidator(50, c.versions).actnDeleteVersionAllowed(validator()), c.allowed);
    }
    EXPECT_EQ(catcher.assertions(QStringLiteral("version.isValid()")), 2);
    EXPECT_FALSE(CVersionActionValidator(51, {101}).actnDeleteVersionAllowed(validator()));
    EXPECT_EQ(catcher.assertions(QStringLiteral("file.isValid()")), 1);

    const CVersionActionValidator flags(50, {100, 103, 104});
    EXPECT_TRUE(flags.hasUndeletableVersion());
    EXPECT_TRUE(flags.hasUndeletedVersions());
    EXPECT_TRUE(flags.hasConflictedVersions());
}

TEST_F(CActionValidatorTest, fileRecordChecks)
{
    m_Sources->files.insert(60, {true, 60, 200, 0, CValidatedFile::Trashed});
    m_Sources->files.insert(61, {true, 61, 210, 210, CValidatedFile::Directory});
    m_Sources->files.insert(62, {true, 62, 220, 220, CValidatedFile::Directory | CValidatedFile::Virtual});
    m_Sources->newest.insert(50, {true, 100, CValidatedVersion::Archived});

    EXPECT_TRUE(CFileActionValidator(60u).fileInTrash());
    EXPECT_FALSE(CFileActionValidator(60u).fileInFS());
    EXPECT_FALSE(CFileActionValidator(60u).fileInArchive()); // no newest version found
    EXPECT_TRUE(CFileActionValidator(61u).fileInArchive());
    EXPECT_FALSE(CFileActionValidator(62u).fileInArchive());
    EXPECT_TRUE(CFileActionValidator(50u).fileInArchive());
    EXPECT_TRUE(CFileActionValidator(50u).fileInFS());

    const CFileActionValidator none(0u);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.fileInFS() || none.fileInTrash() || none.fileInArchive());
    EXPECT_FALSE(CIsAllowed::fileDeleteFinally(validator(), CFileActionValidator(50u)));
    EXPECT_TRUE(CIsAllowed::fileDeleteFinally(validator(), CFileActionValidator(60u)));
}

TEST_F(CActionValidatorTest, localChangesAndCreatingSpaces)
{
    EXPECT_TRUE(validator().commitLocalChangesAllowed());
    m_Space->archiver = false;
    EXPECT_FALSE(validator().commitLocalChangesAllowed());

    setSetting(CSetting::EnableEnterpriseServer, "false");
    setSetting(CSetting::EnableKlps, "false");
    setSetting(CSetting::EnableWebdav, "false");
    setSetting(CSetting::EnableImportServer, "false");
    EXPECT_FALSE(validator().isCreateSpaceEnabled());
    setSetting(CSetting::EnableWebdav, "true");
    EXPECT_TRUE(validator().isCreateSpaceEnabled());
    m_Sources->inbox = true;
    EXPECT_FALSE(validator().isCreateSpaceEnabled());
    for (const CSetting::ID id : {CSetting::EnableEnterpriseServer, CSetting::EnableKlps, CSetting::EnableWebdav,
                                  CSetting::EnableImportServer})
        setSetting(id, m_Defaults.value(id));
}
