// The list of people to invite: what a typed text becomes, which items are
// the same person, how a look-up's answer changes the list, and the
// invitation an item queues.
#include "core/CInvitationList.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/CUserManager.h"
#include "support/CTestSpaces.h"

#include <gtest/gtest.h>

#include <QMap>

#include <memory>

namespace {

class CTestInvitationList : public CInvitationListBase
{
public:
    ~CTestInvitationList() override { qDeleteAll(m_Items); }

    CInvitationListItemBase* getNewCInviteListItem(const QString& text, const CUserAddress& address) override
    {
        return m_RefuseItems ? nullptr : new CInvitationListItem(text, address);
    }
    CInvitationListItemBase* getUserItem(const QString& id) override { return m_Items.value(id); }
    void addUserItem(CInvitationListItemBase* item) override
    {
        delete m_Items.value(item->getID());
        m_Items.insert(item->getID(), item);
    }
    void removeUserItem(CInvitationListItemBase* item) override
    {
        m_Items.remove(item->getID());
        delete item;
    }
    void userLookupFailed(const QString& userName) override { m_Failed.append(userName); }
    QStringList getIDs() override { return m_Items.keys(); }

    QMap<QString, CInvitationListItemBase*> m_Items;
    QStringList m_Searches;
    QStringList m_Failed;
    bool m_RefuseItems = false;

protected:
    void addSearchValue(const QString& value) override { m_Searches.append(value); }
};

class CRecordingCalls : public ARegistrationCalls
{
public:
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag) override
    {
        m_Messages.append(message.dynamicCast<CInvitationMessage>());
        m_Flags.append(flag);
        return true;
    }
    QList<QSharedPointer<CInvitationMessage>> m_Messages;
    QList<bool> m_Flags;
};

CInviteMember member(const QString& name, const QString& email)
{
    CInviteMember m;
    m.m_UserName = name;
    m.m_EMail = email;
    m.m_RegServerName = QStringLiteral("reg.example");
    return m;
}

class CInvitationListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        m_Users = CUserManager::instance();
        m_Users->clearAddressBook();
        CUserAddress bob;
        bob.setAddressDetails(5, QStringLiteral("bob"), QStringLiteral("reg.example"), QStringLiteral("b@x.y"),
                              QString(), nullptr);
        m_Users->storeAddress(bob);
        m_Calls = std::make_shared<CRecordingCalls>();
        CRegistrationCallsService::install(m_Calls);
    }
    void TearDown() override
    {
        CRegistrationCallsService::install(nullptr);
        m_Users->clearAddressBook();
    }
    static CUserAddress address(const QString& name, const QString& email)
    {
        CUserAddress a;
        a.setAddressDetails(0, name, QStringLiteral("reg.example"), email, QString(), nullptr);
        return a;
    }

    CTestSpaces m_World;
    CUserManager* m_Users = nullptr;
    std::shared_ptr<CRecordingCalls> m_Calls;
    CTestInvitationList m_List;
};

TEST_F(CInvitationListTest, aTypedTextBecomesAnAddressAndAnID)
{
    struct Case
    {
        const char* text;
        CUserAddress given;
        const char* id;
        const char* searchValue;
        const char* email;
    };
    const Case cases[] = {
        {"  a@b.c ", CUserAddress(), "_a@b.c", "a@b.c", "a@b.c"},
        {"bob", CUserAddress(), "bob_b@x.y", "bob", "b@x.y"},
        {"carol", CUserAddress(), "carol_", "carol", ""},
        {"", address(QStringLiteral("dave"), QStringLiteral("d@x.y")), "dave_d@x.y", "", "d@x.y"},
        {"", address(QString(), QStringLiteral("e@x.y")), "_e@x.y", "e@x.y", "e@x.y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CInvitationListItem item(QString::fromUtf8(c.text), c.given);
        EXPECT_EQ(item.getID(), QString::fromUtf8(c.id));
        EXPECT_EQ(item.getSearchValue(), QString::fromUtf8(c.searchValue));
        EXPECT_EQ(item.getAddress().getRegEmail(), QString::fromUtf8(c.email));
        EXPECT_TRUE(item.getSearchError().isEmpty());
    }
}

TEST_F(CInvitationListTest, theSamePersonIsListedOnce)
{
    CInvitationListItemBase* bob = m_List.newUserItem(QStringLiteral("bob"), CUserAddress(), true);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(m_List.m_Searches, QStringList({QStringLiteral("bob")}));
    EXPECT_FALSE(bob->isSearchCompleted()) << "waits for the look-up";

    // By another spelling, by e-mail, and as an address-book entry.
    EXPECT_EQ(m_List.newUserItem(QStringLiteral("Bob"), CUserAddress(), true), nullptr);
    EXPECT_EQ(m_List.newUserItem(QStringLiteral("B@X.Y"), CUserAddress(), true), nullptr);
    EXPECT_EQ(m_List.newUserItem(QString(), address(QStringLiteral("BOB"), QString()), false), nullptr);
    EXPECT_EQ(m_List.m_Items.size(), 1);
    EXPECT_EQ(m_List.m_Searches.size(), 1);

    // Without a look-up the item is complete at once.
    CInvitationListItemBase* dave =
        m_List.newUserItem(QString(), address(QStringLiteral("dave"), QStringLiteral("d@x.y")), true);
    ASSERT_NE(dave, nullptr);
    EXPECT_TRUE(dave->isSearchCompleted() && dave->isSearchSuccessful());
    CInvitationListItemBase* carol = m_List.newUserItem(QStringLiteral("carol"), CUserAddress(), false);
    ASSERT_NE(carol, nullptr);
    EXPECT_TRUE(carol->isSearchCompleted());
    EXPECT_EQ(m_List.m_Searches.size(), 1);

    m_List.m_RefuseItems = true;
    EXPECT_EQ(m_List.newUserItem(QStringLiteral("erin"), CUserAddress(), true), nullptr);
}

TEST_F(CInvitationListTest, theLookUpsAnswerCompletesReplacesOrRemovesItems)
{
    ASSERT_TRUE(m_List.newUserItem(QStringLiteral("carol"), CUserAddress(), true));
    ASSERT_TRUE(m_List.newUserItem(QStringLiteral("x@y.z"), CUserAddress(), true));
    ASSERT_TRUE(m_List.newUserItem(QStringLiteral("frank"), CUserAddress(), true));
    ASSERT_TRUE(m_List.newUserItem(QStringLiteral("shared@x.y"), CUserAddress(), true));
    ASSERT_TRUE(m_List.newUserItem(QStringLiteral("gina"), CUserAddress(), true));

    // Nobody of that name: the user is told and the item goes.
    m_List.handleInviteUserSearchDone(QStringLiteral("carol"), CPhrase(), {});
    EXPECT_EQ(m_List.m_Failed, QStringList({QStringLiteral("carol")}));
    EXPECT_FALSE(m_List.m_Items.contains(QStringLiteral("carol_")));

    // An e-mail address without an account stays, to be invited by mail.
    m_List.handleInviteUserSearchDone(QStringLiteral("x@y.z"), CPhrase(), {});
    CInvitationListItemBase* mail = m_List.getUserItem(QStringLiteral("_x@y.z"));
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->isSearchCompleted() && mail->isSearchSuccessful());

    // One user found: the item takes the address, its ID stays.
    m_List.handleInviteUserSearchDone(QStringLiteral("frank"), CPhrase(),
                                      {member(QStringLiteral("frank"), QStringLiteral("f@x.y"))});
    CInvitationListItemBase* frank = m_List.getUserItem(QStringLiteral("frank_"));
    ASSERT_NE(frank, nullptr);
    EXPECT_EQ(frank->getAddress().getRegEmail(), QStringLiteral("f@x.y"));
    EXPECT_TRUE(frank->isSearchSuccessful());

    // Two users share the e-mail: one item each, both marked.
    m_List.handleInviteUserSearchDone(QStringLiteral("shared@x.y"), CPhrase(),
                                      {member(QStringLiteral("hal"), QStringLiteral("shared@x.y")),
                                       member(QStringLiteral("ida"), QStringLiteral("shared@x.y"))});
    EXPECT_FALSE(m_List.m_Items.contains(QStringLiteral("_shared@x.y")));
    for (const char* id : {"hal_shared@x.y", "ida_shared@x.y"}) {
        CInvitationListItemBase* item = m_List.getUserItem(QString::fromLatin1(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->getAddress().getFlags().testFlag(CUserAddress::A_DupEmail));
        EXPECT_TRUE(item->isSearchSuccessful());
    }

    // The server failed: the item keeps the phrase and waits no more.
    const CPhrase error(KLPhrase_Empty + 1);
    m_List.handleInviteUserSearchDone(QStringLiteral("gina"), error, {});
    CInvitationListItemBase* gina = m_List.getUserItem(QStringLiteral("gina_"));
    ASSERT_NE(gina, nullptr);
    EXPECT_EQ(gina->getSearchError().m_PhraseID, error.m_PhraseID);
    EXPECT_TRUE(gina->isSearchCompleted());
    EXPECT_FALSE(gina->isSearchSuccessful());
    EXPECT_EQ(m_List.m_Failed.size(), 1);
}

TEST_F(CInvitationListTest, anItemQueuesItsInvitation)
{
    CInvitationListItem item(QStringLiteral("bob"), CUserAddress());
    ASSERT_TRUE(item.sendInvitation(7, CRightMap::ERightFlags(0x541), QStringLiteral("Welcome"), QStringLiteral("pw")));
    ASSERT_EQ(m_Calls->m_Messages.size(), 1);
    const QSharedPointer<CInvitationMessage> message = m_Calls->m_Messages.first();
    ASSERT_TRUE(message);
    EXPECT_EQ(m_Calls->m_Flags, QList<bool>({true}));
    EXPECT_EQ(message->getSpaceID(), 7u);
    EXPECT_EQ(message->m_UserName, QStringLiteral("bob"));
    EXPECT_EQ(message->m_UserEMail, QStringLiteral("b@x.y"));
    EXPECT_EQ(message->m_RegServerName, QStringLiteral("reg.example"));
    EXPECT_EQ(message->m_UserRights, 0x541u);
    EXPECT_EQ(message->m_Message, QStringLiteral("Welcome"));
    EXPECT_EQ(message->m_Password, QStringLiteral("pw"));
    EXPECT_TRUE(message->m_SendEmail);
}

} // namespace
