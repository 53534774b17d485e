// The member list of one Space: its rows as the fetcher computes them from
// the members, the list's refresh triggers, sort and search, and the member
// actions offered on its rows (rights, removal, a new invitation).
#include "models/CUserListModel.h"

#include "core/CNetworkState.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CUserModelDataFetcher.h"

#include "support/CLogCapture.h"
#include "support/CRecordingMemberCalls.h"
#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using UL = CUserListModel;

constexpr quint32 kAlice = 10;
constexpr double kJoined = 1.6e12; // ms since the epoch

class UserListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CUserListModel::registerMetaTypes();
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_OldKicks = CSpaceLifeCycleServices::current();
        CSpaceLifeCycleServices::install(m_Kicks);
        m_OldCalls = CRegistrationCallsService::current();
        CRegistrationCallsService::install(m_Invitations);
    }
    void TearDown() override
    {
        m_Model.reset();
        // A fetch the test set going may still read the world's database.
        EXPECT_TRUE(drainFetch());
        CSpaceLifeCycleServices::install(m_OldKicks);
        CRegistrationCallsService::install(m_OldCalls);
        CNativeDialogPresenterService::install(nullptr);
        CSettings::instance()->setSetting(CSetting::InboxUser, QString());
        m_World.reset();
    }

    // A Space whose local member alice holds the given rights; owner is the
    // given user.
    // given user (0: alice).
    bool addSpace(quint32 id, quint32 aliceRights, quint32 owner = 0, const QString& name = QString())
    {
        return m_World->addSpace(id, {{"OriginalName", name.isEmpty() ? QStringLiteral("S%1").arg(id) : name},
                                      {"SpaceOwner", owner == 0 ? alice(id) : owner}}) &&
               m_World->addLocalMember(id, kAlice + id * 100, QStringLiteral("alice"), aliceRights) &&
               joinedAt(kAlice + id * 100, kJoined);
    }
    static quint32 alice(quint32 space) { return kAlice + space * 100; }
    bool addMember(quint32 space, quint32 id, const QString& name, quint32 rights, int status = 0,
                   double joinTime = kJoined, quint32 deviceID = 0)
    {
        return m_World->addMember(space, id, name, rights, deviceID, QStringLiteral("DEV%1").arg(deviceID)) &&
               CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ?, JoinTime = ? WHERE ID = ?"),
                                 {status, joinTime, id});
    }
    static bool joinedAt(quint32 id, double joinTime)
    {
        return CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET JoinTime = ? WHERE ID = ?"), {joinTime, id});
    }
    static CFetchResult fetch(const QVariant& key)
    {
        CUserModelDataFetcher fetcher;
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(key);
        return fetcher.fetch(request);
    }
    static QMap<quint32, CModelData> rowsByUser(const CModelDataList& rows)
    {
        QMap<quint32, CModelData> byUser;
        for (const CModelData& row : rows)
            byUser.insert(row.value(UL::UserID).toUInt(), row);
        return byUser;
    }
    UL& model()
    {
        if (!m_Model)
            m_Model = std::make_unique<UL>(CAbstractListModel::SSID_None, QStringLiteral("user"));
        return *m_Model;
    }
    bool load(quint32 spaceID)
    {
        QSignalSpy fetched(&model(), &CAbstractListModel::dataFetched);
        model().refresh(QVariant(spaceID));
        return fetched.wait(10000);
    }
    static QStringList column(const UL& list, int role)
    {
        QStringList values;
        for (int row = 0; row < list.rowCount(); ++row)
            values.append(list.getModelData(row).value(role).toString());
        return values;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::shared_ptr<CRecordingKicks> m_Kicks = std::make_shared<CRecordingKicks>();
    std::shared_ptr<CRecordingInvitations> m_Invitations = std::make_shared<CRecordingInvitations>();
    std::shared_ptr<ASpaceLifeCycleServices> m_OldKicks;
    std::shared_ptr<ARegistrationCalls> m_OldCalls;
    std::unique_ptr<UL> m_Model;
};

} // namespace

// ---- Rows ----------------------------------------------------------------------------------

TEST_F(UserListTest, rowsListEveryoneStillInTheSpaceWithRightsNameStatusAndWhatMayBeDone)
{
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    ASSERT_TRUE(addSpace(1, 0x541)); // alice owns the Space: she counts as Administrator
    ASSERT_TRUE(addMember(1, 120, "bob", 0x541));
    ASSERT_TRUE(addMember(1, 121, "carol", 0x541, CSpaceUser::U_KICKED));
    ASSERT_TRUE(addMember(1, 122, "dave", 0x001, CSpaceUser::U_INACTIVE));
    ASSERT_TRUE(addMember(1, 123, "$ABCD-1234", 0x541, CSpaceUser::U_INVITED_NOT_REGISTERED, 0));
    ASSERT_TRUE(CTestSpaces::exec("UPDATE tbl_addressbook SET RegEmail = 'x@y.z' WHERE UserRegName = '$ABCD-1234'"));
    ASSERT_TRUE(addMember(1, 124, "inbox", 0x001));
    ASSERT_TRUE(addMember(1, 125, "erin", 0x841, CSpaceUser::U_INVITED));
    ASSERT_TRUE(addMember(1, 126, "frank", 0x541, CSpaceUser::U_NOT_IN_SPACE));
    // Spaces whose owner is someone else, once with Master-User rights.
    ASSERT_TRUE(addSpace(2, 0x7FF, 230));
    ASSERT_TRUE(addMember(2, 230, "olga", 0x541));
    ASSERT_TRUE(addSpace(3, 0x7FF, 330));
    ASSERT_TRUE(addMember(3, 330, "mona", 0xFFF));

    const CFetchResult result = fetch(1u);
    EXPECT_EQ(result.fetchType(), CFetchInfo::FullFetch);
    EXPECT_EQ(result.key(), QVariant(1u));
    const CModelDataList rows = result.fullFetchResult();
    QList<quint32> order;
    for (const CModelData& row : rows)
        order.append(row.value(UL::UserID).toUInt());
    EXPECT_EQ(order, (QList<quint32>{alice(1), 120, 122, 123, 124, 125}));
    const QMap<quint32, CModelData> byUser =
        rowsByUser(rows + fetch(2u).fullFetchResult() + fetch(3u).fullFetchResult());
    const QString custom = byUser.value(125).value(UL::Flags).toString();
    EXPECT_TRUE(QRegularExpression("^Custom Role \\d+$").match(custom).hasMatch()) << custom.toStdString();

    struct Case
    {
        quint32 userID;
        QString displayName;
        QString flags;
        QString subTitle;
        bool kickable;
        bool changeable;
    };
    const Case cases[] = {
        {alice(1), "alice", "Administrator", "Administrator", false, false},
        {120, "bob", "Read/Write", "Read/Write", true, true},
        {122, "dave", "Read", "Read", true, true},
        {123, "x@y.z", "Read/Write", "Invited via email - Read/Write", true, true},
        {124, "inbox", "Read/Write", "Read/Write", true, false},
        // Rights beyond the local user's own are not his to change.
        {125, "erin", custom, "Invited - " + custom, true, false},
        {230, "olga", "Administrator", "Administrator", true, true},
        {330, "mona", "Master-User", "Master-User", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayName.toStdString());
        const CModelData row = byUser.value(c.userID);
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value(UL::DisplayName).toString(), c.displayName);
        EXPECT_EQ(row.value(UL::Flags).toString(), c.flags);
        EXPECT_EQ(row.value(UL::SubTitle).toString(), c.subTitle);
        EXPECT_EQ(row.value(UL::CanBeKicked).toBool(), c.kickable);
        EXPECT_EQ(row.value(UL::UserRightsChangeable).toBool(), c.changeable);
    }
    const CModelData bob = byUser.value(120);
    EXPECT_EQ(bob.value(UL::SpaceID).toUInt(), 1u);
    EXPECT_EQ(bob.value(UL::SpaceName).toString(), "S1");
    EXPECT_EQ(bob.value(UL::UserName).toString(), "bob");
    EXPECT_EQ(byUser.value(123).value(UL::Email).toString(), "x@y.z");
    EXPECT_EQ(byUser.value(123).value(UL::UserName).toString(), "$ABCD-1234");
    // A nameless mask keeps its name from fetch to fetch.
    EXPECT_EQ(rowsByUser(fetch(1u).fullFetchResult()).value(125).value(UL::Flags).toString(), custom);
}

TEST_F(UserListTest, joinDatesComeFromTheMemberAndItsFirstDevice)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addMember(1, 120, "bob", 0x541, 0, kJoined, 900));
    ASSERT_TRUE(CTestSpaces::exec("UPDATE tbl_device SET JoinTime = ? WHERE ID = 900", {kJoined + 60000}));
    ASSERT_TRUE(addMember(1, 122, "dave", 0x541, 0, kJoined + 1000));
    const QMap<quint32, CModelData> byUser = rowsByUser(fetch(1u).fullFetchResult());
    const QDateTime joined = QDateTime::fromMSecsSinceEpoch(qint64(kJoined));
    EXPECT_EQ(byUser.value(120).value(UL::JoinDate).toDateTime(), joined);
    EXPECT_EQ(byUser.value(120).value(UL::FirstDeviceJoinDate).toDateTime(), joined.addSecs(60));
    EXPECT_FALSE(byUser.value(120).value(UL::DisplayJoinDate).toString().isEmpty());
    // No device: the member's own join time.
    EXPECT_EQ(byUser.value(122).value(UL::FirstDeviceJoinDate).toDateTime(), joined.addSecs(1));
}

TEST_F(UserListTest, aLocalUserWhoMayNotSeeMembersGetsHisOwnRowAloneAndBadKeysGiveNothing)
{
    ASSERT_TRUE(addSpace(1, 0x000, 999));
    ASSERT_TRUE(addMember(1, 120, "bob", 0x541));
    EXPECT_EQ(rowsByUser(fetch(1u).fullFetchResult()).keys(), (QList<quint32>{alice(1)}));

    CLogCapture log;
    const CFetchResult notASpace = fetch(QStringLiteral("x"));
    EXPECT_FALSE(notASpace.isValid());
    EXPECT_EQ(log.assertions("ok"), 1);
    const CFetchResult gone = fetch(77u);
    EXPECT_EQ(gone.fetchType(), CFetchInfo::FullFetch);
    EXPECT_TRUE(gone.fullFetchResult().isEmpty());
}

// ---- The list ------------------------------------------------------------------------------

TEST_F(UserListTest, theListSortsByNameOrJoinTimeAndSearchesDisplayNames)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addMember(1, 120, "member10", 0x541, 0, kJoined + 3000));
    ASSERT_TRUE(addMember(1, 121, "member2", 0x541, 0, kJoined + 2000));
    ASSERT_TRUE(addMember(1, 122, "bob", 0x541, 0, kJoined + 1000));
    const CModelContract contract(&model());
    ASSERT_TRUE(load(1));
    EXPECT_EQ(model().roleNames().value(UL::CanBeKicked), "user_canBeKicked");
    EXPECT_EQ(model().roleNames().value(UL::UserID), "user_userID");
    EXPECT_EQ(model().getModelDataByIDRole(120u).value(UL::UserName).toString(), "member10");

    EXPECT_EQ(column(model(), UL::DisplayName), (QStringList{"alice", "bob", "member2", "member10"}));
    model().sort(CAbstractListModel::NumericalDesc, false);
    EXPECT_EQ(column(model(), UL::DisplayName), (QStringList{"member10", "member2", "bob", "alice"}));

    model().search(QStringLiteral("MEMBER"));
    EXPECT_EQ(column(model(), UL::DisplayName), (QStringList{"member10", "member2"}));
    model().search(QString());
    EXPECT_EQ(model().rowCount(), 4);

    EXPECT_FALSE(model().isNaturalStrCompareRole(21));
    EXPECT_FALSE(model().isNaturalStrCompareRole(100));
    EXPECT_TRUE(model().isNaturalStrCompareRole(UL::MobileNumber));
    EXPECT_TRUE(model().isNaturalStrCompareRole(QStringLiteral("DisplayName")));
    EXPECT_FALSE(model().isNaturalStrCompareRole(QStringLiteral("Flags")));
}

TEST_F(UserListTest, onlyChangesOfTheShownSpaceRefreshItOnceAWhileAndNoKeyRefreshesNothing)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addSpace(2, 0x7FF));
    QSignalSpy requests(&model(), &CDataListModel::fetchNewData);
    CSwitchBoard* board = CSwitchBoard::instance();
    // No key yet.
    emit board->doUserModified(1, 5);
    emit CScreenLockManager::instance()->localInstallationEncryptedChanged();
    EXPECT_FALSE(requests.wait(700));

    ASSERT_TRUE(load(1));
    requests.clear();
    emit board->doUserAdded(2, 7);
    emit board->doUserModified(1, 5);
    emit board->doUserRemoved(1, 6);
    emit board->doUserModified(1, 7);
    ASSERT_TRUE(requests.wait(5000));
    EXPECT_FALSE(requests.wait(900));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests[0][0].value<CFetchRequest>().key(), QVariant(1u));

    requests.clear();
    emit CScreenLockManager::instance()->localInstallationEncryptedChanged();
    ASSERT_TRUE(modelsWaitUntil([&] { return !requests.isEmpty(); }, 5000));
}

// ---- Actions -------------------------------------------------------------------------------

TEST_F(UserListTest, anAdministratorIsOfferedEveryNamedRightFromTheLowestAndReadAnonymousIsApplied)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addMember(1, 120, "bob", 0x541));
    ASSERT_TRUE(load(1));
    QSignalSpy requests(&model(), &CDataListModel::fetchNewData);

    model().changeMemberRights(model().getModelDataByIDRole(120u));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest asked = m_Presenter->choices()[0].request;
    EXPECT_EQ(CRecordingPresenter::buttonsOf(asked),
              (QList<QPair<int, QString>>{{-1, "0x10000000"},
                                          {0x000, "Read (Anonymous)"},
                                          {0x001, "Read"},
                                          {0x541, "Read/Write"},
                                          {0x753, "Superuser"},
                                          {0x7FF, "Administrator"}}));
    m_Presenter->answerChoice(0x000);
    ASSERT_TRUE(modelsWaitUntil(
        [] { return CTestSpaces::scalar("SELECT UserRights FROM tbl_user WHERE ID = 120").toInt() == 0; }, 10000));
    // The list refreshes after the change.
    ASSERT_TRUE(modelsWaitUntil([&] { return !requests.isEmpty(); }, 10000));

    // A Space gone by the time the dialog is built: Cancel alone.
    CModelData gone = model().getModelDataByIDRole(120u);
    gone.insert(UL::SpaceID, 77u);
    model().changeMemberRights(gone);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices()[1].request),
              (QList<QPair<int, QString>>{{-1, "0x10000000"}}));
    m_Presenter->answerChoice(-1);
}

// A Superuser who may change rights (0x008 on top) is offered nothing above
// his own rights, and an answer above them that reaches the model anyway
// stores nothing and refreshes nothing.
TEST_F(UserListTest, aSuperuserCannotHandOutAdministratorRights)
{
    ASSERT_TRUE(addSpace(2, 0x75B, 999));
    ASSERT_TRUE(addMember(2, 230, "bob", 0x541));
    UL::changeMemberRights(ExtendedMemberData{2, 230, "bob"}, &model(),
                           SLOT(onChangeMemberRightsDone(CChoiceResponse)));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const QList<QPair<int, QString>> offered = CRecordingPresenter::buttonsOf(m_Presenter->choices()[0].request);
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(offered.last(), qMakePair(0x753, QStringLiteral("Superuser")));
    m_Presenter->answerChoice(-1);

    int calledBack = 0;
    UL::onChangeMemberRightsDone(CChoiceResponse(QVariant::fromValue(ExtendedMemberData{2, 230, "bob"}), 0x7FF),
                                 &model(), [&] { ++calledBack; });
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(calledBack, 0);
    EXPECT_EQ(CTestSpaces::scalar("SELECT UserRights FROM tbl_user WHERE ID = 230").toInt(), 0x541);
}

TEST_F(UserListTest, removingASelectionSendsEveryAllowedMemberNamesTheOthersAsTheyAreAndRefreshes)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addMember(1, 120, "bob", 0x541));
    ASSERT_TRUE(addMember(1, 121, "<b>carol</b>", 0x541));
    ASSERT_TRUE(addMember(1, 122, "dave", 0x541));
    ASSERT_TRUE(load(1));
    m_Kicks->refuseUser(121);
    QSignalSpy requests(&model(), &CDataListModel::fetchNewData);

    const CModelDataList selection{model().getModelDataByIDRole(120u), model().getModelDataByIDRole(alice(1)),
                                   model().getModelDataByIDRole(121u), model().getModelDataByIDRole(122u)};
    model().selectionDone(selection);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices()[0].request),
              (QList<QPair<int, QString>>{{0, "0x10000000"}, {1, "0x1000000"}}));
    m_Presenter->answerChoice(UL::ChoiceRemove);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(m_Presenter->choices()[1].request.title(), "Really remove 4 user(s)?");
    CLogCapture log;
    m_Presenter->answerChoice(UL::ChoiceRemoveConfirmed);

    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Kicks->kicks(), (QList<QPair<quint32, quint32>>{{1, 120}, {1, 121}, {1, 122}}));
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(),
              "Could not remove: alice from S1, <b>carol</b> from S1");
    EXPECT_EQ(log.assertions("(space->getLocalUser() != extendedMemberData.userID)"), 1);
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(modelsWaitUntil([&] { return !requests.isEmpty(); }, 10000));

    // Closed without a button (Escape): nobody goes, and that is no fault.
    model().removeUser(model().getModelDataByIDRole(120u));
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    m_Presenter->answerChoice(-1);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Kicks->kicks().size(), 3);
    EXPECT_EQ(log.assertions("response.buttonID() == ChoiceRemoveConfirmed"), 0);
}

TEST_F(UserListTest, aReinvitationSendsStoredRightsCappedToTheInvitersAndTellsOnlyWhatWasQueued)
{
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    ASSERT_TRUE(addSpace(1, 0x7FF, 130, "<i>S1</i>"));
    ASSERT_TRUE(addMember(1, 130, "owen", 0x541)); // the owner: his stored rights
    ASSERT_TRUE(addMember(1, 131, "inbox", 0x001));
    ASSERT_TRUE(addSpace(2, 0x753, 999)); // alice is a Superuser here
    ASSERT_TRUE(addMember(2, 230, "adam", 0x7FF));
    ASSERT_TRUE(addMember(2, 231, "rita", 0x541));
    struct Case
    {
        quint32 spaceID;
        quint32 userID;
        QString name;
        quint32 rights;
    };
    const Case cases[] = {
        {1, 130, "owen", 0x541}, {1, 131, "inbox", 0x541}, {2, 230, "adam", 0x753}, {2, 231, "rita", 0x541}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const int before = m_Invitations->invitations().size();
        UL::reinviteMember(MemberData{c.spaceID, c.userID}, &model());
        ASSERT_TRUE(m_Presenter->waitForAlerts(before + 1));
        const QList<CRecordingInvitations::CSent> sent = m_Invitations->invitations();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.last().userName, c.name);
        EXPECT_EQ(sent.last().rights, c.rights);
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    }
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(),
              "User owen successfully re-invited to Space <i>S1</i>");

    // Not queued: an error, no success.
    m_Invitations->m_Refuse = true;
    UL::reinviteMember(MemberData{2, 231}, &model());
    ASSERT_TRUE(m_Presenter->waitForAlerts(5));
    EXPECT_EQ(m_Presenter->alerts()[4].request.text(), "User rita could not be re-invited to Space S2");
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
}
