// The people to invite to a Space: the rights each invitee gets, how a
// look-up's answer changes the rows, whether every look-up succeeded, the
// invitation password, the rights choice, taking over the Space's members,
// the invitations queued and the comment e-mail that cannot be sent.
#include "models/CInviteNewMemberListModel.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "core/CRightMap.h"
#include "core/CUserManager.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CInvitationModelListItem.h"
#include "models/CInviteNewMemberModelDataFetcher.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using IM = CInviteNewMemberListModel;

class CRecordingInviteCalls : public ARegistrationCalls
{
public:
    struct Sent
    {
        QString userName;
        QString email;
        quint32 rights = 0;
        QString message;
        QString password;
    };
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool) override
    {
        auto* invitation = dynamic_cast<CInvitationMessage*>(message.data());
        QMutexLocker lock(&m_Mutex);
        if (invitation)
            m_Sent.append({invitation->m_UserName, invitation->m_UserEMail, invitation->m_UserRights,
                           invitation->m_Message, invitation->m_Password});
        return true;
    }
    QList<Sent> sent()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Sent;
    }

private:
    QMutex m_Mutex;
    QList<Sent> m_Sent;
};

// The registration the sender files a queued e-mail under; the client
// sets it only when an account logs in.
struct CRegistrationOfClient : CRegServer
{
    using CRegistrationData::setRegistrationID;
    static void set(CRegServer* client, unsigned int id) { (client->*(&CRegistrationOfClient::setRegistrationID))(id); }
};

CInviteMember foundUser(const QString& name, const QString& email)
{
    CInviteMember member;
    member.m_UserName = name;
    member.m_EMail = email;
    member.m_RegServerName = QStringLiteral("reg.example");
    return member;
}

class InviteNewMemberTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        m_OldCalls = CRegistrationCallsService::current();
        CRegistrationCallsService::install(m_Invitations);
    }
    void TearDown() override
    {
        m_Model.reset();
        CRegistrationCallsService::install(m_OldCalls);
        CNativeDialogPresenterService::install(nullptr);
        CSettings::instance()->removeSetting(CSetting::InboxUser);
        CSettings::instance()->removeSetting(CSetting::DefaultInvitationRights);
        m_World.reset();
    }

    // alice (this installation, owner when she administers), bob active,
    // carol invited, dave kicked, erin inactive, frank the master user,
    // gina active but hidden in the address book, and the inbox user.
    bool addSpace(quint32 id, quint32 aliceRights = 0x7FF)
    {
        const quint32 base = id * 100;
        bool ok = m_World->addSpace(id, {{"OriginalName", QStringLiteral("Team %1").arg(id)},
                                         {"LocalUser", base + 10},
                                         {"SpaceOwner", aliceRights == 0x7FF ? base + 10 : base + 16}}) &&
                  m_World->addMember(id, base + 10, QStringLiteral("alice"), aliceRights, 0, QString());
        const struct
        {
            quint32 user;
            const char* name;
            int status;
            quint32 rights;
        } members[] = {{11, "bob", 0, 0x541}, {12, "carol", 2, 0x753}, {13, "dave", 5, 0x541},
                       {14, "erin", 4, 0x541}, {16, "frank", 0, 0xFFF}, {17, "gina", 0, 0x541},
                       {18, "inbox", 0, 0x001}};
        for (const auto& m : members)
            ok = ok && m_World->addMember(id, base + m.user, QLatin1String(m.name), m.rights, 0, QString()) &&
                 CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ? WHERE ID = ?"),
                                   {m.status, base + m.user});
        ok = ok && CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET AddressFlags = 1 WHERE UserRegName = 'gina'"));
        // The manager keeps address-book entries of earlier databases.
        CUserManager::instance()->clearAddressBook();
        ok = ok && CUserManager::instance()->loadAddressBook(1);
        m_World->reload();
        return ok;
    }

    void makeModel(quint32 spaceID)
    {
        m_Model = std::make_unique<IM>(CAbstractListModel::SortSettingsID(0), QStringLiteral("user"));
        m_Model->setSpaceID(spaceID);
        ASSERT_TRUE(settled());
    }
    // Asks for rows after everything handed to FETCH before and waits for
    // them, so that what the earlier steps did is in the rows.
    bool settled()
    {
        if (!drainFetch())
            return false;
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->refresh();
        return fetched.wait(10000);
    }
    QMap<QString, CModelData> rows() const
    {
        QMap<QString, CModelData> byID;
        for (int row = 0; row < m_Model->getCount(); ++row)
            byID.insert(m_Model->getModelData(row).value(IM::InviteID).toString(), m_Model->getModelData(row));
        return byID;
    }
    // Waits for the next alert, answers it (the next is shown only then)
    // and gives its text.
    QString nextAlert()
    {
        const int count = m_Presenter->alerts().size() + 1;
        if (!m_Presenter->waitForAlerts(count))
            return QStringLiteral("(no alert)");
        const QString text = m_Presenter->alerts().last().request.text();
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        return text;
    }
    static void lookedUp(const QString& text, const CInviteMemberList& found, const CPhrase& error = CPhrase())
    {
        emit CSwitchBoard::instance()->doInviteUserSearchDone(text, error, found);
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::shared_ptr<CRecordingInviteCalls> m_Invitations = std::make_shared<CRecordingInviteCalls>();
    std::shared_ptr<ARegistrationCalls> m_OldCalls;
    std::unique_ptr<IM> m_Model;
};

} // namespace

// The rights rules run once when an item is made, from the fetcher's Space.
TEST_F(InviteNewMemberTest, anInviteeGetsTheRightsItsStandingInTheSpaceAllows)
{
    ASSERT_TRUE(addSpace(1));          // alice administers
    ASSERT_TRUE(addSpace(2, 0x753));   // alice is Superuser: no right to change rights
    ASSERT_TRUE(addSpace(3, 0x001));   // alice only reads
    const QString setPermission = QStringLiteral("Set Permission");
    const QString existing = QStringLiteral("Set Permissions for the user already in this Space");
    const struct
    {
        quint32 space;
        const char* text;
        quint32 rights;
        bool changeable;
        QString toolTip;
    } cases[] = {
        {1, "x@y.z", 0x541, true, setPermission},
        {1, "alice", 0x7FF, false, QStringLiteral("Your Permissions are not editable")},
        {1, "inbox", 0x541, false, QStringLiteral("You cannot change the Permissions of this user")},
        {1, "bob", 0x541, true, existing},
        {1, "carol", 0x541, true, setPermission},
        {1, "dave", 0x541, true, setPermission},
        {1, "erin", 0x541, true, setPermission},
        {1, "frank", 0xFFF, false, QStringLiteral("You cannot change the Permissions of this user in this Space")},
        {2, "bob", 0x541, false, QStringLiteral("You cannot change the Permissions of an existing user in this Space")},
        {2, "alice", 0x753, false, QStringLiteral("Your Permissions are not editable")},
        // The setting's Read/Write lies above a reader's own rights: the
        // most a reader may hand out is Read.
        {3, "x@y.z", 0x001, true, setPermission},
        {3, "nobody", 0x001, true, setPermission},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QLatin1String(c.text)).arg(c.space).toStdString());
        CInviteNewMemberModelDataFetcher fetcher;
        fetcher.setSpaceID(c.space);
        const CInvitationModelListItem item(&fetcher, QLatin1String(c.text), CUserAddress());
        EXPECT_EQ(uint(item.userRights()), c.rights);
        EXPECT_EQ(item.getUserRightsCanBeChanged(), c.changeable);
        EXPECT_EQ(item.getUserRightsToolTip(), c.toolTip);
        EXPECT_EQ(item.getSearchCompletionState(), 0);
    }

    // Rights that may not be changed stay, and the attempt is reported.
    CLogCapture log;
    CInviteNewMemberModelDataFetcher fetcher;
    fetcher.setSpaceID(1);
    CInvitationModelListItem self(&fetcher, QStringLiteral("alice"), CUserAddress());
    self.setUserRights(CRightMap::ERightFlags(QFlag(0x001)));
    EXPECT_EQ(uint(self.userRights()), 0x7FFu);
    EXPECT_EQ(log.assertions(QStringLiteral("m_UserRightsCanBeChanged")), 1);
}

// The list owns its items: one replaced under the same ID goes, one taken
// out goes (the sanitizer sees a leak or a double free otherwise).
TEST_F(InviteNewMemberTest, theListDestroysWhatItReplacesAndWhatItTakesOut)
{
    ASSERT_TRUE(addSpace(1));
    CInviteNewMemberModelDataFetcher fetcher;
    fetcher.setSpaceID(1);
    QSignalSpy refresh(&fetcher, &CInviteNewMemberModelDataFetcher::fetchNewData);
    fetcher.addUserItem(fetcher.getNewCInviteListItem(QStringLiteral("bob"), CUserAddress()));
    CInvitationListItemBase* second = fetcher.getNewCInviteListItem(QStringLiteral("bob"), CUserAddress());
    fetcher.addUserItem(second);
    fetcher.addUserItem(fetcher.getNewCInviteListItem(QStringLiteral("a@b.c"), CUserAddress()));
    EXPECT_EQ(fetcher.getIDs(), (QStringList{QStringLiteral("_a@b.c"), QStringLiteral("bob_")}));
    EXPECT_EQ(fetcher.getUserItem(QStringLiteral("bob_")), second);
    EXPECT_EQ(refresh.count(), 0);

    fetcher.removeUserItem(second);
    EXPECT_EQ(fetcher.getIDs(), QStringList{QStringLiteral("_a@b.c")});
    EXPECT_EQ(refresh.count(), 1);

    CLogCapture log;
    EXPECT_EQ(fetcher.getUserItem(QString()), nullptr);
    fetcher.userLookupFailed(QString());
    EXPECT_EQ(log.assertions(QStringLiteral("!id.isEmpty()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!userName.isEmpty()")), 1);
}

TEST_F(InviteNewMemberTest, lookUpAnswersSettleEachRowAndTheInviteButtonFollowsThem)
{
    ASSERT_TRUE(addSpace(1));
    m_Model = std::make_unique<IM>(CAbstractListModel::SortSettingsID(0), QStringLiteral("user"));
    CModelContract contract(m_Model.get());
    EXPECT_EQ(m_Model->roleNames().value(IM::FlagsCanBeChanged), QByteArray("user_flagsCanBeChanged"));
    EXPECT_FALSE(m_Model->searchesCompletedSuccessfully());
    QSignalSpy completed(m_Model.get(), &IM::searchesCompletedSuccessfullyChanged);
    m_Model->setSpaceID(1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(m_Model->searchesCompletedSuccessfully());
    EXPECT_EQ(completed.count(), 1);

    // A blank entry names nobody: no row, nothing to invite.
    m_Model->add(QStringLiteral("   "));
    for (const char* text : {"bob", "carol", "x@y.z", "shared@example.com", "broken"})
        m_Model->add(QLatin1String(text));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().keys(), (QStringList{"_shared@example.com", "_x@y.z", "bob_", "broken_", "carol_"}));
    for (const CModelData& row : rows())
        EXPECT_EQ(row.value(IM::SearchCompleted).toInt(), 0);
    EXPECT_FALSE(m_Model->searchesCompletedSuccessfully());

    lookedUp(QStringLiteral("bob"), {foundUser("bob", "bob@example.com")});
    lookedUp(QStringLiteral("carol"), {});
    lookedUp(QStringLiteral("x@y.z"), {});
    lookedUp(QStringLiteral("shared@example.com"),
             {foundUser("sam", "shared@example.com"), foundUser("sue", "shared@example.com")});
    lookedUp(QStringLiteral("broken"), {}, CPhrase(KLPhrase_Empty + 1, QStringLiteral("<b>x</b>")));
    const QStringList texts{nextAlert(), nextAlert()};
    ASSERT_TRUE(settled());

    const QMap<QString, CModelData> now = rows();
    EXPECT_EQ(now.keys(), (QStringList{"_x@y.z", "bob_", "broken_", "sam_shared@example.com", "sue_shared@example.com"}));
    const CModelData bob = now.value("bob_");
    EXPECT_EQ(bob.value(IM::Email).toString(), "bob@example.com");
    EXPECT_EQ(bob.value(IM::Flags).toString(), "Read/Write");
    EXPECT_EQ(bob.value(IM::SubTitle).toString(), "bob@example.com - Read/Write");
    EXPECT_EQ(bob.value(IM::FlagsToolTip).toString(), "Set Permissions for the user already in this Space");
    EXPECT_TRUE(bob.value(IM::FlagsCanBeChanged).toBool());
    for (const char* id : {"bob_", "_x@y.z", "sam_shared@example.com", "sue_shared@example.com"})
        EXPECT_EQ(now.value(QLatin1String(id)).value(IM::SearchCompleted).toInt(), 1) << id;
    EXPECT_EQ(now.value("broken_").value(IM::SearchCompleted).toInt(), 2);

    EXPECT_TRUE(texts.contains("User \"carol\" is unknown.")) << texts.join('|').toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("<b>")) << text.toStdString();
    EXPECT_FALSE(m_Model->searchesCompletedSuccessfully());

    // Taking the failed row out leaves only completed rows.
    m_Model->removeMember(QStringLiteral("broken_"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().size(), 4);
    EXPECT_TRUE(m_Model->searchesCompletedSuccessfully());
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST_F(InviteNewMemberTest, theSameSpaceKeepsRowsAndPasswordAnotherEmptiesBoth)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    makeModel(1);
    QSignalSpy passwordChanged(m_Model.get(), &IM::passwordChanged);

    m_Model->requestPassword();
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(m_Presenter->alerts()[0].request.title(), "Invitation password");
    m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, "s3cret"}});
    ASSERT_TRUE(passwordChanged.wait(10000));
    EXPECT_EQ(m_Model->password(), "s3cret");
    m_Model->requestPassword();
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel, {{CNativeAlertDialog::Password, "other"}});
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Model->password(), "s3cret");
    EXPECT_EQ(passwordChanged.count(), 1);

    m_Model->add(QStringLiteral("x@y.z"));
    m_Model->setSpaceID(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_Model->getCount(), 1);
    EXPECT_EQ(m_Model->password(), "s3cret");

    m_Model->setSpaceID(2);
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_Model->getCount(), 0);
    EXPECT_EQ(m_Model->password(), "");

    // Ok with an empty field switches protection off, and says so.
    m_Model->setPassword(QStringLiteral("again"));
    const int before = passwordChanged.count();
    m_Model->requestPassword();
    ASSERT_TRUE(m_Presenter->waitForAlerts(3));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(passwordChanged.wait(10000));
    EXPECT_EQ(m_Model->password(), "");
    EXPECT_EQ(passwordChanged.count(), before + 1);
}

TEST_F(InviteNewMemberTest, theRightsChoiceOffersOnlyWhatTheLocalUserHolds)
{
    ASSERT_TRUE(addSpace(1, 0x753));
    makeModel(1);
    m_Model->add(QStringLiteral("<i>x</i>@y.z"));
    m_Model->add(QStringLiteral("alice"));
    ASSERT_TRUE(settled());

    m_Model->changeMemberRights(QStringLiteral("_<i>x</i>@y.z"));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest asked = m_Presenter->choices()[0].request;
    // The name as it is: the dialog shows it as plain text.
    EXPECT_EQ(asked.title(), QStringLiteral("Set Permissions for user '<i>x</i>@y.z'"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(asked),
              (QList<QPair<int, QString>>{{-1, "0x10000000"}, {0x753, "Superuser"}, {0x541, "Read/Write"},
                                          {1, "Read"}, {0, "Read (Anonymous)"}}));
    m_Presenter->answerChoice(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().value("_<i>x</i>@y.z").value(IM::Flags).toString(), "Read");

    // An item whose rights are fixed keeps them, and the rows are renewed.
    CLogCapture log;
    QString aliceID;
    for (const CModelData& row : rows())
        if (row.value(IM::UserName).toString() == "alice")
            aliceID = row.value(IM::InviteID).toString();
    m_Model->changeMemberRights(aliceID);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    m_Presenter->answerChoice(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(rows().value(aliceID).value(IM::Flags).toString(), "Superuser");
    EXPECT_EQ(log.assertions(QStringLiteral("m_UserRightsCanBeChanged")), 1);

    // A Space whose local rights cannot be read offers Cancel alone.
    m_Model->setSpaceID(77);
    m_Model->add(QStringLiteral("x@y.z"));
    ASSERT_TRUE(settled());
    m_Model->changeMemberRights(QStringLiteral("_x@y.z"));
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices()[2].request),
              (QList<QPair<int, QString>>{{-1, "0x10000000"}}));
    m_Presenter->answerChoice(-1);
}

TEST_F(InviteNewMemberTest, allMembersAreTheActiveVisibleOnesEachOnce)
{
    ASSERT_TRUE(addSpace(1));
    makeModel(1);
    m_Model->add(QStringLiteral("bob"));
    lookedUp(QStringLiteral("bob"), {foundUser("bob", "bob@example.com")});
    ASSERT_TRUE(settled());
    m_Model->addAllSpaceMembers();
    ASSERT_TRUE(settled());
    QStringList names;
    for (const CModelData& row : rows())
        names.append(row.value(IM::UserName).toString());
    EXPECT_EQ(names, (QStringList{"alice", "bob", "frank", "inbox"}));
    EXPECT_TRUE(m_Model->searchesCompletedSuccessfully());
}

TEST_F(InviteNewMemberTest, invitingQueuesOneInvitationPerInviteeOnlyForWhoMayInvite)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2, 0x001));
    makeModel(1);
    m_Model->setPassword(QStringLiteral("pw"));
    m_Model->add(QStringLiteral("x@y.z"));
    m_Model->add(QStringLiteral("bob"));
    m_Model->add(QStringLiteral("frank"));
    lookedUp(QStringLiteral("bob"), {foundUser("bob", "bob@example.com")});
    lookedUp(QStringLiteral("frank"), {foundUser("frank", "frank@example.com")});
    ASSERT_TRUE(settled());
    m_Model->inviteNow(QStringLiteral("Welcome"));
    ASSERT_TRUE(settled());
    const QList<CRecordingInviteCalls::Sent> sent = m_Invitations->sent();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].email, "x@y.z");
    EXPECT_EQ(sent[0].rights, 0x541u);
    EXPECT_EQ(sent[1].userName, "bob");
    EXPECT_EQ(sent[1].rights, 0x541u);
    // The master user's rights are more than an administrator may give.
    EXPECT_EQ(sent[2].userName, "frank");
    EXPECT_EQ(sent[2].rights, 0x7FFu);
    for (const CRecordingInviteCalls::Sent& one : sent) {
        EXPECT_EQ(one.message, "Welcome");
        EXPECT_EQ(one.password, "pw");
    }
    EXPECT_EQ(m_Model->getCount(), 0);
    EXPECT_EQ(m_Model->password(), "pw");

    // A reader of Space 2 may not invite: nothing goes out, the list stays.
    m_Model->setSpaceID(2);
    m_Model->add(QStringLiteral("z@y.z"));
    ASSERT_TRUE(settled());
    m_Model->inviteNow(QString());
    EXPECT_EQ(nextAlert(), "You are not allowed to invite members to this Space.");
    ASSERT_TRUE(settled());
    EXPECT_EQ(m_Invitations->sent().size(), 3);
    EXPECT_EQ(m_Model->getCount(), 1);
}

TEST_F(InviteNewMemberTest, aCommentEmailThatCannotGoSaysSoAndEmptiesTheList)
{
    ASSERT_TRUE(addSpace(1));
    makeModel(1);
    const struct
    {
        const char* invitee;
        CInviteMemberList found;
        quint32 fileID;
    } cases[] = {
        {"x@y.z", {}, 0},                                         // known by e-mail only: no receiver left
        {"bob", {foundUser("bob", "bob@example.com")}, 4242}, // no such file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invitee);
        m_Model->add(QLatin1String(c.invitee));
        lookedUp(QLatin1String(c.invitee), c.found);
        ASSERT_TRUE(settled());
        ASSERT_EQ(m_Model->getCount(), 1);
        m_Model->sendCommentAsEmail(c.fileID, 0, 0, QStringLiteral("Looks good"));
        EXPECT_EQ(nextAlert(), "Failed to send email.");
        ASSERT_TRUE(settled());
        EXPECT_EQ(m_Model->getCount(), 0);
    }
}

// The e-mail is queued for the sender in the messages table; an invitee
// known by e-mail alone has no user name to receive it and is left out.
TEST_F(InviteNewMemberTest, aCommentEmailGoesToTheListedUserNamesOnce)
{
    ASSERT_TRUE(addSpace(1));
    CRegServer* client = CKernel::sRegServer();
    ASSERT_NE(client, nullptr);
    // The client made first installs itself as the account: the test's
    // account comes back.
    ALoginAccount::install(m_World->account());
    const unsigned int registration = client->getRegistrationID();
    CRegistrationOfClient::set(client, 1);
    makeModel(1);
    m_Model->add(QStringLiteral("x@y.z"));
    m_Model->add(QStringLiteral("bob"));
    lookedUp(QStringLiteral("x@y.z"), {});
    lookedUp(QStringLiteral("bob"), {foundUser("bob", "bob@example.com")});
    ASSERT_TRUE(settled());
    ASSERT_EQ(m_Model->getCount(), 2);
    m_Model->sendCommentAsEmail(0, 0, 0, QStringLiteral("Looks good"));
    ASSERT_TRUE(settled());
    CRegistrationOfClient::set(client, registration);

    EXPECT_EQ(m_Model->getCount(), 0);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    const QVariantList expected{1, 1, QStringLiteral("Keldarine notification in Space 'Team 1'"),
                                QStringLiteral("From User: alice\nSpace: Team 1\n\nLooks good")};
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_notificationmessage")).toInt(), 1);
    const QVariantList stored{
        CTestSpaces::scalar(QStringLiteral("SELECT SpaceID FROM tbl_notificationmessage")),
        CTestSpaces::scalar(QStringLiteral("SELECT NotificationType FROM tbl_notificationmessage")),
        CTestSpaces::scalar(QStringLiteral("SELECT Subject FROM tbl_notificationmessage")),
        CTestSpaces::scalar(QStringLiteral("SELECT MessageText FROM tbl_notificationmessage"))};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(stored[i].toString(), expected[i].toString()) << i;
    const QString receivers = CTestSpaces::scalar(QStringLiteral("SELECT Receivers FROM tbl_notificationmessage")).toString();
    EXPECT_TRUE(receivers.contains(QStringLiteral("bob"))) << receivers.toStdString();
    EXPECT_FALSE(receivers.contains(QStringLiteral("x@y.z"))) << receivers.toStdString();
}

TEST_F(InviteNewMemberTest, aFailedInvitationNamesInviteeAndSpaceAsPlainText)
{
    ASSERT_TRUE(addSpace(1));
    makeModel(1);
    emit CSwitchBoard::instance()->doInvitationFailed(1, QStringLiteral("<b>%2</b>"), QStringLiteral("refused"));
    EXPECT_EQ(nextAlert(), "Error inviting <b>%2</b> to Space Team 1:\nrefused");
}
