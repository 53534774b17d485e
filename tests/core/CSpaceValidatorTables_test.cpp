// The action validators' tables, asked of real Spaces loaded by the Space
// manager and of the real user manager instead of records made up for the
// purpose: status words and error bits as the Space keeps them, members and
// rights as tbl_user stores them, the inbox user as the settings and the
// address book name him. Version and file answers are not part of these
// sources yet, so the version rule is left out here.
#include "CSpaceTestSupport.h"

#include "core/CSpaceValidatorSources.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CKernel.h"
#include "core/CNetworkState.h"

namespace {

struct Rules
{
    bool rename, edit, createFolder, trash, deleteFinally, comment, publish, invite;
};

Rules rulesOf(const CSpaceActionValidator& space)
{
    const CFileActionValidator trashedFile(CValidatedFile{true, 60, 200, 0, CValidatedFile::Trashed});
    return {CIsAllowed::fileRename(space),         CIsAllowed::editFile(space),
            CIsAllowed::createFolder(space),       CIsAllowed::fileDeleteOrRecoverFromTrash(space),
            CIsAllowed::fileDeleteFinally(space, trashedFile), CIsAllowed::fileFileAddComment(space),
            CIsAllowed::publish(space),            space.thisSpaceInviteMembersAllowed()};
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
}

} // namespace

class CSpaceValidatorTablesTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        m_Previous = CActionValidatorSources::current();
        CActionValidatorSources::install(std::make_shared<CSpaceValidatorSources>());
        setSetting(CSetting::EnablePublish, QStringLiteral("true"));
        setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        setSetting(CSetting::InboxUrl, QStringLiteral("https://inbox.example"));
        setSetting(CSetting::MasterUser, QString());
        m_SyncState = CKernel::sNetworkState()->getSyncState();
        CKernel::sNetworkState()->setSyncState(CNetworkState::SS_On);

        // Space 7: the local member alice (1, device 11) may do everything
        // but is no Master-User; olga (9) owns the Space and only reads.
        ASSERT_TRUE(m_World->addSpace(7, {{QStringLiteral("LocalUser"), 1},
                                          {QStringLiteral("LocalDevice"), 11},
                                          {QStringLiteral("SpaceOwner"), 9},
                                          {QStringLiteral("SpaceCreator"), 9}}));
        ASSERT_TRUE(m_World->addMember(7, 1, QStringLiteral("alice"), 0x7FF, 11, QStringLiteral("DEV-A7")));
        ASSERT_TRUE(m_World->addMember(7, 9, QStringLiteral("olga"), 0x1, 19, QStringLiteral("DEV-O7")));

        // Space 8: alice (21) may change rights and holds 0x40F; otto holds
        // less, pia holds rights alice lacks, then the inbox user, a
        // Master-User and the owner olga.
        ASSERT_TRUE(m_World->addSpace(8, {{QStringLiteral("LocalUser"), 21},
                                          {QStringLiteral("LocalDevice"), 31},
                                          {QStringLiteral("SpaceOwner"), 29},
                                          {QStringLiteral("SpaceCreator"), 29}}));
        ASSERT_TRUE(m_World->addMember(8, 21, QStringLiteral("alice"), 0x40F, 31, QStringLiteral("DEV-A8")));
        ASSERT_TRUE(m_World->addMember(8, 23, QStringLiteral("otto"), 0x401, 33, QStringLiteral("DEV-T8")));
        ASSERT_TRUE(m_World->addMember(8, 24, QStringLiteral("pia"), 0x4C1, 34, QStringLiteral("DEV-P8")));
        ASSERT_TRUE(m_World->addMember(8, 25, QStringLiteral("inbox"), 0x1, 35, QStringLiteral("DEV-I8")));
        ASSERT_TRUE(m_World->addMember(8, 26, QStringLiteral("mara"), 0xFFF, 36, QStringLiteral("DEV-M8")));
        ASSERT_TRUE(m_World->addMember(8, 29, QStringLiteral("olga"), 0x1, 39, QStringLiteral("DEV-O8")));

        // Space 9: alice owns it (stored rights: read) and so counts as
        // Administrator.
        ASSERT_TRUE(m_World->addSpace(9, {{QStringLiteral("LocalUser"), 41},
                                          {QStringLiteral("LocalDevice"), 51},
                                          {QStringLiteral("SpaceOwner"), 41},
                                          {QStringLiteral("SpaceCreator"), 41}}));
        ASSERT_TRUE(m_World->addMember(9, 41, QStringLiteral("alice"), 0x1, 51, QStringLiteral("DEV-A9")));
        ASSERT_TRUE(m_World->addMember(9, 44, QStringLiteral("pia"), 0x4C1, 54, QStringLiteral("DEV-P9")));
        // Space 10: alice only reads, anonymously; olga owns it.
        ASSERT_TRUE(m_World->addSpace(10, {{QStringLiteral("LocalUser"), 61},
                                           {QStringLiteral("LocalDevice"), 71},
                                           {QStringLiteral("SpaceOwner"), 69},
                                           {QStringLiteral("SpaceCreator"), 69}}));
        ASSERT_TRUE(m_World->addMember(10, 61, QStringLiteral("alice"), 0x0, 71, QStringLiteral("DEV-A10")));
        ASSERT_TRUE(m_World->addMember(10, 69, QStringLiteral("olga"), 0x1, 79, QStringLiteral("DEV-O10")));
        m_World->reload();
        for (const quint32 id : {7u, 8u, 9u, 10u}) {
            const QSharedPointer<CSpace> space = m_World->space(id);
            ASSERT_TRUE(space);
            space->setEnabled(true);
            m_Spaces.append(space);
        }

        m_Users = CUserManager::instance();
        ASSERT_NE(m_Users, nullptr);
        m_Users->clearAddressBook();
        m_Users->initAddressBook();
    }
    void TearDown() override
    {
        if (m_Users)
            m_Users->clearAddressBook();
        CKernel::sNetworkState()->setSyncState(m_SyncState);
        CActionValidatorSources::install(m_Previous);
        CSpaceTest::TearDown();
    }

    QSharedPointer<CSpace> space(quint32 id) const { return m_World->space(id); }
    static CSpaceActionValidator validator(quint32 id = 7) { return CSpaceActionValidator(KLSpaceID(id)); }

    // The server's status words as log polling stores them; the depot-limit
    // bit only ever comes through its own setter.
    void setHostStatus(quint32 status)
    {
        bool changed = false;
        bool fetch = false;
        const quint32 depotLimit = ATransfer::eHostServerStatusDepotLimitExceeded;
        space(7)->setSpaceStatus(true, ATransfer::HostServerStatus(int(status & ~depotLimit)), CSpace::SST_Log,
                                 CSpace::E_OFFLINE_LOG, changed, fetch);
        space(7)->setDiskLimitReachedStatus(CSpace::SST_Log, (status & depotLimit) != 0);
    }
    void setErrors(quint32 errors)
    {
        space(7)->unsetSpaceError(CSpace::Errors(~0u), false);
        if (errors)
            space(7)->setSpaceError(CSpace::Errors(errors), false);
    }

    CUserManager* m_Users = nullptr;
    std::shared_ptr<CActionValidatorSources> m_Previous;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_On;
};

TEST_F(CSpaceValidatorTablesTest, spaceStatusAndErrorsDecideTheRules)
{
    struct Case
    {
        const char* name;
        quint32 status;
        quint32 errors;
        Rules expected;
    };
    const Case cases[] = {
        {"healthy", 0, 0, {true, true, true, true, true, true, true, true}},
        {"server full", 0x10, 0, {true, false, false, true, true, false, false, true}},
        {"server disk full", 0x8, 0, {true, false, false, true, true, false, false, true}},
        {"offline", 0, 0x20, {true, true, true, true, false, true, false, true}},
        {"deleted and full", 0x4 | 0x10, 0, {false, false, false, false, false, false, false, false}},
        {"root missing", 0, 0x1, {false, false, false, false, false, true, false, true}},
        {"traffic limit", 0x20, 0, {false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setHostStatus(c.status);
        setErrors(c.errors);
        ASSERT_EQ(space(7)->getSpaceStatus(CSpace::SST_All), c.status);
        expectRules(rulesOf(validator()), c.expected);
    }
}

TEST_F(CSpaceValidatorTablesTest, rightsChangeStaysWithinTheCallersRights)
{
    const CSpaceActionValidator space = validator(8);
    struct Case
    {
        const char* name;
        quint32 member;
        COptional<quint32> rights;
        bool allowed;
    };
    const Case cases[] = {
        {"less, unchanged", 23, {}, true},
        {"less, within", 23, 0x403u, true},
        {"grants what the caller lacks", 23, 0x4C1u, false},
        {"grants Master-User", 23, 0xFFFu, false},
        {"strips what the caller never had", 24, 0x401u, false},
        {"the owner counts as Administrator", 29, 0x1u, false},
        {"the inbox user", 25, 0x1u, false},
        {"a Master-User", 26, 0x1u, false},
        {"oneself", 21, 0x1u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(space.rightMemberChangeRights(c.member, c.rights), c.allowed);
    }
    CLogCapture catcher;
    EXPECT_FALSE(space.rightMemberChangeRights(77, {}));
    EXPECT_EQ(catcher.count(QStringLiteral("user not found")), 1);

    // The owner counts as Administrator and may change anyone below
    // Master-User, within those rights.
    EXPECT_TRUE(validator(9).rightMemberChangeRights(44, 0x401u));
    EXPECT_FALSE(validator(9).rightMemberChangeRights(44, 0xFFFu));
}

TEST_F(CSpaceValidatorTablesTest, theInboxUserAsTheUserManagerKnowsHim)
{
    QString reason;
    EXPECT_TRUE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(CIsAllowed::importToInbox(validator()));
    EXPECT_TRUE(CIsAllowed::publish(validator()));
    EXPECT_TRUE(CIsAllowed::downloadBlob(validator()));
    EXPECT_TRUE(validator().isCreateSpaceEnabled() ||
                !CSettings::instance()->getSettingAsBool(CSetting::EnableWebdav));

    // The local account is the inbox user: the address book says so.
    setSetting(CSetting::InboxUser, QStringLiteral("alice"));
    m_Users->clearAddressBook();
    m_Users->initAddressBook();
    ASSERT_TRUE(m_Users->iAmInboxUser());
    EXPECT_TRUE(CIsAllowed::importToInbox(validator()));
    EXPECT_FALSE(CIsAllowed::publish(validator()));
    EXPECT_FALSE(CIsAllowed::downloadBlob(validator()));
    EXPECT_FALSE(validator().isCreateSpaceEnabled());
    // As the inbox user alice counts Read/Write wherever she is.
    EXPECT_EQ(space(9)->getLocalUserRights(true), CRightMap::ERightFlags(CRightMap::s_ReadWriteRights));

    setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    setHostStatus(0x10);
    EXPECT_FALSE(CIsAllowed::setInbox(validator(), &reason));
    EXPECT_EQ(reason, QStringLiteral("Invalid Space status"));
    setHostStatus(0);
    EXPECT_FALSE(CIsAllowed::setInbox(validator(10), &reason));
    EXPECT_EQ(reason, QStringLiteral("Insufficient rights"));
}

TEST_F(CSpaceValidatorTablesTest, visibilityAndSpaceDeletion)
{
    // Holding 0x40F in Space 8, alice sees the members but may not delete
    // the Space.
    EXPECT_TRUE(validator(8).rightMemberVisible(23));
    EXPECT_TRUE(validator(8).rightMemberVisibleByDevice(33));
    EXPECT_FALSE(validator(8).rightSpaceDeleteFinally());
    // Reading anonymously in Space 10 she sees only herself.
    EXPECT_FALSE(validator(10).rightMemberVisible(69));
    EXPECT_FALSE(validator(10).rightMemberVisibleByDevice(79));
    EXPECT_TRUE(validator(10).rightMemberVisible(61));
    EXPECT_TRUE(validator(10).rightMemberVisibleByDevice(71));
    // As the owner of Space 9 she counts as Administrator, unless the
    // delete guard holds.
    EXPECT_TRUE(validator(9).rightMemberVisible(44));
    EXPECT_TRUE(validator(9).rightSpaceDeleteFinally());
    ASSERT_TRUE(space(9)->setSpaceFlags(CSpace::SF_RetentionDeleteGuard));
    EXPECT_FALSE(validator(9).rightSpaceDeleteFinally());
}
