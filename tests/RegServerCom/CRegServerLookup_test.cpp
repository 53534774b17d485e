// The look-up of users to invite against the stand-in: one user by name (its
// address from the public data), none (-2), several users of one address
// (-1011, all of them), an address-book entry without a request, and the
// task's answer through the switchboard.
#include "CRegServerSendersTest.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CRegLookupPhrase.h"
#include "api/CJsonApi.h"
#include "kernel/CPhrase.h"
#include "kernel/CSwitchBoard.h"

#include <QSignalSpy>

namespace {

QStringList names(const CInviteMemberList& members)
{
    QStringList found;
    for (const CInviteMember& member : members)
        found.append(member.m_UserName);
    found.sort();
    return found;
}

} // namespace

TEST_F(SendersTest, lookupAnswersOneNoneOrSeveralUsers)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    makeUser(QStringLiteral("bobby"), QStringLiteral("shared@example.com"), false);
    makeUser(QStringLiteral("carol"), QStringLiteral("shared@example.com"), false);
    const struct
    {
        const char* phrase;
        int code;
        QStringList users;
    } cases[] = {
        {"bob", CRegResult::eRegOK, {"bob"}},
        {"BOB", CRegResult::eRegOK, {"bob"}},
        {"nobody", CRegResult::eRegUnknownUser, {}},
        {"nobody@example.com", CRegResult::eRegUnknownUser, {}},
        {"shared@example.com", CRegResult::eRegSelectUserByEmail, {"bobby", "carol"}},
    };
    for (const auto& c : cases) {
        CInviteMemberList members;
        CPhrase error;
        EXPECT_EQ(CRegLookupPhrase::lookupPhrase(true, QLatin1String(c.phrase), members, error), c.code) << c.phrase;
        EXPECT_EQ(names(members), c.users) << c.phrase;
        EXPECT_TRUE(error.isEmpty()) << c.phrase;
    }
    CInviteMemberList members;
    CPhrase error;
    ASSERT_EQ(CRegLookupPhrase::lookupPhrase(true, QStringLiteral("bob"), members, error), 0);
    EXPECT_EQ(members.first().m_EMail, QStringLiteral("bob@example.com"));
    EXPECT_EQ(members.first().m_RegServerName, QStringLiteral("TestReg"));
}

TEST_F(SendersTest, aFailedLookupNamesTheServerFailure)
{
    ASSERT_TRUE(fault({{"command", "search"}, {"action", "http"}, {"status", 500}}));
    CInviteMemberList members;
    CPhrase error;
    EXPECT_NE(CRegLookupPhrase::lookupPhrase(false, QStringLiteral("bob"), members, error), 0);
    EXPECT_TRUE(members.isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SendersTest, theLookupTaskAnswersEachValueOnceThroughTheSwitchboard)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    QSignalSpy done(CSwitchBoard::instance(), &CSwitchBoard::doInviteUserSearchDone);
    client()->addSearchValue(QStringLiteral("bob"));
    client()->addSearchValue(QStringLiteral("nobody"));
    client()->addSearchValue(QStringLiteral("bob"));
    EXPECT_TRUE(waitsInQueue(CTask::T_InviteUserLookup));
    CTask* task = client()->registrationTask(CTask::T_InviteUserLookup);
    runOnce(task);
    ASSERT_TRUE(deliverUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(done.at(0).at(0).toString(), QStringLiteral("bob"));
    EXPECT_EQ(names(done.at(0).at(2).value<CInviteMemberList>()), QStringList{QStringLiteral("bob")});
    EXPECT_TRUE(done.at(1).at(1).value<CPhrase>().isEmpty());
    EXPECT_TRUE(done.at(1).at(2).value<CInviteMemberList>().isEmpty());
    EXPECT_TRUE(static_cast<CInviteUserLookupTask*>(task)->pendingValues().isEmpty());
}

TEST_F(SendersTest, theUsersLookupSeamAsksTheClient)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    QList<SRegLookupMember> members;
    QString error;
    ASSERT_EQ(CRegistrationCallsService::current()->lookupPhrase(false, QStringLiteral("bob"), members, error), 0);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().email, QStringLiteral("bob@example.com"));
}

// The user names of an e-mail address always come from the server, every
// account of it; a name that is no address is no question for the server.
TEST_F(SendersTest, theUserListOfAnAddressComesFromTheServer)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    makeUser(QStringLiteral("bobby"), QStringLiteral("shared@example.com"), false);
    makeUser(QStringLiteral("carol"), QStringLiteral("shared@example.com"), false);
    const auto lookups = []() {
        int count = 0;
        for (const QJsonObject& line : standIn().requestLog())
            count += line.value(QStringLiteral("command")).toString() == QLatin1String("lookupemail") ? 1 : 0;
        return count;
    };
    const struct
    {
        const char* name;
        int code;
        QStringList users;
        int requests;
        const char* altName;
    } cases[] = {
        {"bob", CRegResult::eRegUnknownUser, {}, 0, ""},
        {"bob@example.com", CRegResult::eRegOK, {"bob"}, 1, "bob"},
        {" shared@example.com ", CRegResult::eRegOK, {"bobby", "carol"}, 1, ""},
        {"nobody@example.com", CRegResult::eRegOK, {}, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = lookups();
        CPhrase phrase;
        QStringList users;
        EXPECT_EQ(CRegServer::getUserList(CRegResult::eRegUnknownUser, QLatin1String(c.name), phrase, &users), c.code);
        users.sort();
        EXPECT_EQ(users, c.users);
        EXPECT_TRUE(phrase.isEmpty());
        EXPECT_EQ(lookups() - before, c.requests);
        EXPECT_EQ(CJsonApi::findAltName(QLatin1String(c.name), phrase), QLatin1String(c.altName));
    }
    CPhrase ambiguous;
    CJsonApi::findAltName(QStringLiteral("shared@example.com"), ambiguous);
    EXPECT_EQ(ambiguous.toString(),
              CRegServer::translateServerStatus(CRegResult::eRegSelectUserByEmail, QStringLiteral("shared@example.com"),
                                                CRegServer::PT_Password)
                  .toString());

    ASSERT_TRUE(fault({{"command", "lookupemail"}, {"action", "http"}, {"status", 500}}));
    CPhrase failure;
    QStringList none;
    EXPECT_NE(CRegServer::getUserList(CRegResult::eRegUnknownUser, QStringLiteral("bob@example.com"), failure, &none),
              CRegResult::eRegOK);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(none.isEmpty());
}
