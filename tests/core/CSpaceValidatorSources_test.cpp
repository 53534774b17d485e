// The action validators on real Spaces: phase, errors, members and rights as
// the Space manager loads them.
#include "CSpaceTestSupport.h"

#include "core/AGuiItemCache.h"
#include "core/CSpaceValidatorSources.h"
#include "kernel/CActionValidator.h"

class CSpaceValidatorSourcesTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        CActionValidatorSources::install(std::make_shared<CSpaceValidatorSources>());
        // Space 7: the local member 1 (device 11) may do everything but is
        // no Master-User; member 9 owns the Space with read rights only.
        ASSERT_TRUE(m_World->addSpace(7, {{QStringLiteral("LocalUser"), 1},
                                          {QStringLiteral("LocalDevice"), 11},
                                          {QStringLiteral("SpaceOwner"), 9},
                                          {QStringLiteral("SpaceCreator"), 9}}));
        ASSERT_TRUE(m_World->addMember(7, 1, QStringLiteral("alice"), 0x7FF, 11, QStringLiteral("DEV-A")));
        ASSERT_TRUE(m_World->addMember(7, 9, QStringLiteral("olga"), 0x1, 19, QStringLiteral("DEV-O")));
        ASSERT_TRUE(m_World->addMember(7, 2, QStringLiteral("mara"), 0xFFF, 12, QStringLiteral("DEV-M")));
        ASSERT_TRUE(m_World->addMember(7, 3, QStringLiteral("otto"), 0x405, 13, QStringLiteral("DEV-T")));
    }
    void TearDown() override
    {
        CActionValidatorSources::install(nullptr);
        CSpaceTest::TearDown();
    }
    QSharedPointer<CSpace> space() const { return m_World->space(7); }
    static CSpaceActionValidator validator() { return CSpaceActionValidator(KLSpaceID(7)); }
};

TEST_F(CSpaceValidatorSourcesTest, theRealSpaceAnswers)
{
    const QSharedPointer<CValidatedSpace> validated = CActionValidatorSources::current()->getSpace(7);
    ASSERT_TRUE(validated);
    EXPECT_EQ(validated->getPhase(), static_cast<int>(CSpace::P_ACTIVE));
    EXPECT_EQ(validated->getLocalUser(), 1u);
    EXPECT_EQ(validated->getLocalDeviceID(), 11u);
    EXPECT_EQ(validated->getSpaceOwner(), 9u);
    EXPECT_EQ(validated->getLocalUserRights(true), 0x7FFu);
    const COptional<CValidatedMember> owner = validated->getUser(9);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->rights, 0x1u);
    EXPECT_FALSE(validated->getUser(77));
    EXPECT_EQ(validated->getSpaceUrlLogicalProtocol(), static_cast<int>(CTransferUrl::eKL2));
    EXPECT_FALSE(CActionValidatorSources::current()->getSpace(99));
    EXPECT_FALSE(CActionValidatorSources::current()->getSpace(0));
}

TEST_F(CSpaceValidatorSourcesTest, membersAreRemovedOnlyBelowMasterUserAndNeverOneself)
{
    const CSpaceActionValidator space = validator();
    EXPECT_TRUE(space.rightMemberRemove(9)); // the owner counts as Administrator
    EXPECT_TRUE(space.rightMemberRemove(3));
    EXPECT_FALSE(space.rightMemberRemove(2));
    EXPECT_FALSE(space.rightMemberRemove(1));
}

TEST_F(CSpaceValidatorSourcesTest, phaseErrorsAndFlagsDecide)
{
    EXPECT_TRUE(validator().spacePhaseActive());
    EXPECT_TRUE(validator().spaceErrorNoError());
    EXPECT_TRUE(validator().rightSpaceDeleteFinally());
    space()->setSpaceError(CSpace::E_ROOT_MISSING, false);
    EXPECT_FALSE(validator().spaceErrorNoError());
    EXPECT_FALSE(CIsAllowed::fileRename(validator()));
    space()->unsetSpaceError(CSpace::E_ROOT_MISSING, false);
    space()->setSpaceError(CSpace::E_OFFLINE_LOG, false);
    EXPECT_TRUE(validator().spaceNoErrorOrOffline());
    space()->unsetSpaceError(CSpace::E_OFFLINE_LOG, false);

    ASSERT_TRUE(space()->setSpaceFlags(CSpace::SF_RetentionDeleteGuard));
    EXPECT_FALSE(validator().rightSpaceDeleteFinally());

    bool changed = false;
    ASSERT_TRUE(space()->setPhase(CSpace::P_ARCHIVED, changed));
    EXPECT_TRUE(validator().spacePhaseArchived());
    EXPECT_FALSE(validator().spacePhaseActive());
    ASSERT_TRUE(space()->setPhase(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, changed));
    ASSERT_TRUE(space()->setTransferStateInDB(false));
    EXPECT_TRUE(validator().spacePhaseActive());
    EXPECT_FALSE(validator().transferEnabled());
    EXPECT_FALSE(CIsAllowed::fileRename(validator()));
}

TEST_F(CSpaceValidatorSourcesTest, unknownSpaceAnswersNo)
{
    const CSpaceActionValidator none(KLSpaceID(99));
    EXPECT_FALSE(none.spacePhaseActive());
    EXPECT_FALSE(none.rightFileChange());
    EXPECT_FALSE(none.rightMemberRemove(9));
    EXPECT_FALSE(none.transferEnabled());
}

// File and version records come from the process's item cache, which reads
// the Space's rows on a miss.
TEST_F(CSpaceValidatorSourcesTest, filesAndVersionsAnswerThroughTheItemCache)
{
    CGuiItemCacheService::install(std::make_shared<CProcessGuiItemCache>());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, Path, Name, Flags, CreatorID, "
                                                 "CreateTime, GlobalID, CurrentVersionID, CurrentVersionIDInFS) "
                                                 "VALUES (70, 7, '/', 'a.txt', 4, 1, 1.0e12, 'G70', 71, 0), "
                                                 "(72, 7, '/', 'd', 5, 1, 1.0e12, NULL, 0, 0)")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, Flags, CreatorID, "
                                                 "CreateTime, GlobalID) VALUES (71, 7, 70, 4, 1, 1.0e12, 'V71')")));
    const std::shared_ptr<CActionValidatorSources> sources = CActionValidatorSources::current();
    const CValidatedFile file = sources->getFile(70);
    EXPECT_TRUE(file.valid);
    EXPECT_EQ(file.currentVersionID, 71u);
    EXPECT_EQ(file.flags, 4u);
    EXPECT_TRUE(sources->getVersion(71).valid);
    bool ok = false;
    const CValidatedVersion newest = sources->getNewestVersion(70, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(newest.versionID, 71u);
    EXPECT_TRUE(CFileActionValidator(70).fileInArchive());
    EXPECT_TRUE(CFileActionValidator(72).fileInArchive());

    EXPECT_FALSE(sources->getFile(99).valid);
    EXPECT_FALSE(sources->getVersion(99).valid);
    ok = true;
    EXPECT_FALSE(sources->getNewestVersion(72, &ok).valid);
    EXPECT_FALSE(ok);
}
