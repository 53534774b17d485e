// A contact's memberships in the Space list: removing it from Spaces after
// one question, and inviting it again only where invitations are allowed.
#include "models/CSpaceListModel.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "models/CModelDataFetcherController.h"
#include "models/CUserListModel.h"

#include "support/CLogCapture.h"
#include "support/CRecordingMemberCalls.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ML = CSpaceListModel;

class SpaceMembersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CUserListModel::registerMetaTypes();
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_Model = std::make_unique<CSpaceListModel>(ML::ActiveSpaces, false, CAbstractListModel::SortSettingsID(0),
                                                    QStringLiteral("space"));
        m_OldKicks = CSpaceLifeCycleServices::current();
        CSpaceLifeCycleServices::install(m_Kicks);
        m_OldCalls = CRegistrationCallsService::current();
        CRegistrationCallsService::install(m_Invitations);
    }
    void TearDown() override
    {
        m_Model.reset();
        CSpaceLifeCycleServices::install(m_OldKicks);
        CRegistrationCallsService::install(m_OldCalls);
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    // alice (local, with the given rights, owner when admin) and bob. The
    // row names its creator, as every Space this program stores does: the
    // first load of a row without one stores the owner as creator and
    // announces the Space changed, a refresh of the list that the fixture,
    // not the step under test, would have caused.
    bool addSpace(quint32 id, quint32 aliceRights = 0x7FF)
    {
        const quint32 owner = aliceRights == 0x7FF ? alice(id) : 1;
        return m_World->addSpace(id, {{"OriginalName", QStringLiteral("S%1").arg(id)},
                                      {"LocalUser", alice(id)},
                                      {"SpaceOwner", owner},
                                      {"SpaceCreator", owner}}) &&
               m_World->addMember(id, alice(id), QStringLiteral("alice"), aliceRights, 0, QString()) &&
               m_World->addMember(id, bob(id), QStringLiteral("bob"), 0x541, 0, QString());
    }
    static quint32 alice(quint32 id) { return 10 + id * 100; }
    static quint32 bob(quint32 id) { return 20 + id * 100; }
    static CModelData contactRow(quint32 spaceID, QVariant userID, const QString& name = "Bob")
    {
        return {{ML::ID, spaceID}, {ML::AddressUserID, userID}, {ML::AddressUserDisplayName, name}};
    }
    // Waits until FETCH has served everything posted before.
    static bool drainMembersFetch()
    {
        QObject guard;
        bool done = false;
        CModelDataFetcherController::execAsync(&guard, [&guard, &done]() {
            CModelDataFetcherController::execCallback(&guard, [&done]() { done = true; });
        });
        if (!QTest::qWaitFor([&done]() { return done; }, 10000))
            return false;
        // What FETCH posted back (callbacks, choices) is served as well.
        QTest::qWait(50);
        return true;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::shared_ptr<CRecordingKicks> m_Kicks = std::make_shared<CRecordingKicks>();
    std::shared_ptr<CRecordingInvitations> m_Invitations = std::make_shared<CRecordingInvitations>();
    std::shared_ptr<ASpaceLifeCycleServices> m_OldKicks;
    std::shared_ptr<ARegistrationCalls> m_OldCalls;
    std::unique_ptr<CSpaceListModel> m_Model;
};

} // namespace

TEST_F(SpaceMembersTest, removingAContactFromSeveralSpacesAsksOnceAndRefreshesOnceAfterAll)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);

    m_Model->removeUsers(CModelDataList{contactRow(1, bob(1)), contactRow(2, bob(2))});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest asked = m_Presenter->choices()[0].request;
    EXPECT_EQ(asked.title(), "Really remove 'Bob' from 2 Space(s)?");
    EXPECT_EQ(CRecordingPresenter::buttonsOf(asked), (QList<QPair<int, QString>>{{0, "0x10000000"}, {2, "Yes"}}));
    m_Presenter->answerChoice(0); // Cancel: nothing removed, nothing refreshed
    ASSERT_TRUE(drainMembersFetch());
    EXPECT_TRUE(m_Kicks->kicks().isEmpty());
    EXPECT_EQ(fetched.count(), 0);

    m_Model->removeUsers(CModelDataList{contactRow(1, bob(1)), contactRow(2, bob(2))});
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    m_Presenter->answerChoice(2);
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(m_Kicks->kicks(), (QList<QPair<quint32, quint32>>{{1, bob(1)}, {2, bob(2)}}));
    ASSERT_TRUE(drainMembersFetch());
    EXPECT_EQ(fetched.count(), 1);
}

// A refused send leaves the other members to go: every entry is sent, the
// user hears which were not removed, and the list refreshes all the same.
TEST_F(SpaceMembersTest, aRefusedRemovalLeavesTheRestToGoNamesItAndCallsBack)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    m_Kicks->refuseUser(bob(1));
    QObject context;
    int calledBack = 0;
    const ExtendedMemberDataList members{{1, bob(1), "Bob"}, {2, bob(2), "Bob"}};
    CUserListModel::onRemoveConfirmationDone(CChoiceResponse(QVariant::fromValue(members), 2), &context,
                                             [&] { ++calledBack; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return calledBack == 1; }, 10000));
    EXPECT_EQ(m_Kicks->kicks(), (QList<QPair<quint32, quint32>>{{1, bob(1)}, {2, bob(2)}}));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(), "Could not remove: Bob from S1");
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
}

TEST_F(SpaceMembersTest, rightsOfferOnlyWhatTheLocalUserHasAndARefusedChangeCallsNothingBack)
{
    ASSERT_TRUE(addSpace(1));        // alice administers
    ASSERT_TRUE(addSpace(2, 0x001)); // alice only reads
    CLogCapture log;

    m_Model->changeMemberRights(contactRow(2, bob(2)));
    ASSERT_TRUE(drainMembersFetch());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_EQ(log.assertions("rightMemberChangeRights(member.userID)"), 1);

    m_Model->changeMemberRights(contactRow(1, bob(1)));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest asked = m_Presenter->choices()[0].request;
    EXPECT_EQ(asked.title(), "Set Permissions for user 'Bob'");
    const QList<CRecordingPresenter::Button> buttons = CRecordingPresenter::buttonRecords(asked);
    ASSERT_EQ(buttons.size(), 6);
    EXPECT_EQ(buttons[0].id, -1);
    EXPECT_EQ(buttons[1].id, 0x000);
    EXPECT_EQ(buttons[2].id, 0x001);
    EXPECT_EQ(buttons[5].id, 0x7FF);
    m_Presenter->answerChoice(-1); // closes the dialog; Cancel changes nothing

    // This installation has no device of its own in the Space, so the user
    // manager cannot send the change and refuses it: no callback, no refresh.
    QObject context;
    int calledBack = 0;
    const QVariant key = asked.key();
    CUserListModel::onChangeMemberRightsDone(CChoiceResponse(key, -1), &context, [&] { ++calledBack; });
    CUserListModel::onChangeMemberRightsDone(CChoiceResponse(key, 0x001), &context, [&] { ++calledBack; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("Changing member rights failed") == 1; }, 10000));
    ASSERT_TRUE(drainMembersFetch());
    EXPECT_EQ(calledBack, 0);
    EXPECT_EQ(int(m_World->space(1)->getUser(bob(1))->getStoredRights()), 0x541);
}

// With a device of its own in the Space this installation can sign the
// change: it is stored, and the list refreshes.
TEST_F(SpaceMembersTest, aRightsChangeWithinTheAdministratorsRightsIsStoredAndRefreshesTheList)
{
    ASSERT_TRUE(m_World->addSpace(
        1, {{"OriginalName", QStringLiteral("S1")}, {"SpaceOwner", alice(1)}, {"SpaceCreator", alice(1)}}));
    ASSERT_TRUE(m_World->addLocalMember(1, alice(1), QStringLiteral("alice"), 0x7FF));
    ASSERT_TRUE(m_World->addMember(1, bob(1), QStringLiteral("bob"), 0x541, 0, QString()));
    CLogCapture log;
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);

    m_Model->changeMemberRights(contactRow(1, bob(1)));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    m_Presenter->answerChoice(0x001);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return CTestSpaces::scalar(QStringLiteral("SELECT UserRights FROM tbl_user WHERE ID = ?"), {bob(1)})
                       .toInt() == 0x001;
        },
        10000));
    EXPECT_EQ(int(m_World->space(1)->getUser(bob(1))->getStoredRights()), 0x001);
    // The refresh is asked once the change went through.
    ASSERT_TRUE(drainMembersFetch());
    ASSERT_TRUE(modelsWaitUntil([&] { return !fetched.isEmpty(); }, 10000));
    EXPECT_EQ(log.count("Changing member rights failed"), 0);
}

TEST_F(SpaceMembersTest, removalTitlesNameOrCountAndABadRowAsksNothing)
{
    CLogCapture log;
    m_Model->removeUser(contactRow(1, 5));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(m_Presenter->choices()[0].request.title(), "Really remove user Bob?");
    m_Presenter->answerChoice(0);

    m_Model->removeUsers(CModelDataList{contactRow(1, 5, "Bob"), contactRow(1, 6, "Carol")});
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(m_Presenter->choices()[1].request.title(), "Really remove 2 user(s)?");
    m_Presenter->answerChoice(0);

    m_Model->removeUsers(CModelDataList{contactRow(1, 5, "Bob"), contactRow(2, 6, "Carol")});
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    EXPECT_EQ(m_Presenter->choices()[2].request.title(), "Really remove the selected users from the Spaces?");
    m_Presenter->answerChoice(0);

    m_Model->removeUsers(CModelDataList{contactRow(1, 5), contactRow(2, "bob")});
    m_Model->reinviteMember(contactRow(1, QVariant()));
    EXPECT_EQ(log.assertions("ok"), 2);
    ASSERT_TRUE(drainMembersFetch());
    EXPECT_EQ(m_Presenter->choices().size(), 3);
}

TEST_F(SpaceMembersTest, reinvitingNeedsTheRightToInviteUnlessItIsOneself)
{
    ASSERT_TRUE(addSpace(1));        // alice administers
    ASSERT_TRUE(addSpace(2, 0x001)); // alice only reads
    CLogCapture log;
    struct Case
    {
        quint32 spaceID;
        quint32 userID;
        bool sent;
    };
    const Case cases[] = {{1, bob(1), true}, {2, bob(2), false}, {2, alice(2), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("Space %1 user %2").arg(c.spaceID).arg(c.userID).toStdString());
        const int sentBefore = m_Invitations->sent().size();
        const int alertsBefore = m_Presenter->alerts().size();
        log.clear();
        m_Model->reinviteMember(contactRow(c.spaceID, c.userID));
        ASSERT_TRUE(drainMembersFetch());
        EXPECT_EQ(m_Invitations->sent().size(), sentBefore + (c.sent ? 1 : 0));
        EXPECT_EQ(log.assertions("CSpaceActionValidator(spaceID).thisSpaceInviteMembersAllowed()"), c.sent ? 0 : 1);
        if (c.sent) {
            ASSERT_TRUE(m_Presenter->waitForAlerts(alertsBefore + 1));
            EXPECT_TRUE(m_Presenter->alerts().last().request.text().startsWith("User "));
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        }
    }
    EXPECT_EQ(m_Invitations->sent(), (QStringList{"bob", "alice"}));
}
