// The users' and rights' registration calls as the registration client
// installs them, against the registration stand-in.
#include "CRegistrationTest.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CRegServerCalls.h"
#include "kernel/CKernel.h"

namespace {

using RegServerCallsTest = RegistrationTest;

} // namespace

TEST_F(RegServerCallsTest, publicUserDataReachesTheCommandThroughTheInstalledCalls)
{
    makeCurrentHomeAccount();
    const std::shared_ptr<ARegistrationCalls> calls = CRegistrationCallsService::current();
    ASSERT_NE(dynamic_cast<CRegServerCalls*>(calls.get()), nullptr);

    const QString profile = QStringLiteral("<puddata><initials>AB</initials></puddata>");
    CRegistration reg(QStringLiteral("TestReg"));
    ASSERT_EQ(reg.setinfo(QString(), profile, QString(), QString(), QByteArray()), CRegResult::eRegOK);
    const QJsonObject alice = secrets(QStringLiteral("alice"));
    const quint64 user = alice.value(QStringLiteral("userid")).toVariant().toULongLong();
    const QString secret = alice.value(QStringLiteral("pubdatasecret")).toString();

    SRegPublicUserData data;
    EXPECT_EQ(calls->getPublicUserData(QStringLiteral("TestReg"), user, secret, data), CRegResult::eRegOK);
    EXPECT_EQ(data.pubUserData, profile);
    EXPECT_EQ(data.pubMod, alice.value(QStringLiteral("pubmod")).toVariant().toULongLong());
    EXPECT_FALSE(data.serverVersion.isEmpty());
    EXPECT_EQ(body("getPublicUserData"), kVersion + "<userid>" + QByteArray::number(user) + "</userid><pubdatasecret>" +
                                             secret.toUtf8() + "</pubdatasecret>");

    // A profile that does not open: -1004 with the modification count and
    // e-mail, which the address book still takes.
    ASSERT_TRUE(fault(xmlReply("getPublicUserData", QStringLiteral("<userid>%1</userid><pubmod>9</pubmod>"
                                                                   "<email>a@example.org</email>"
                                                                   "<pubuserdata>QUJD</pubuserdata>")
                                                        .arg(user))));
    data = SRegPublicUserData();
    EXPECT_EQ(calls->getPublicUserData(QStringLiteral("TestReg"), user, secret, data), CRegResult::eRegDecryptFailed);
    EXPECT_EQ(data.pubMod, 9u);
    EXPECT_EQ(data.email, QStringLiteral("a@example.org"));
    EXPECT_TRUE(data.pubUserData.isEmpty());

    // A server the client does not know is not reached.
    const int sent = m_Commands.size();
    data = SRegPublicUserData();
    EXPECT_NE(calls->getPublicUserData(QStringLiteral("Unknown"), user, secret, data), CRegResult::eRegOK);
    EXPECT_EQ(m_Commands.size(), sent);

    // The look-up asks the client's server too.
    QList<SRegLookupMember> members;
    QString error;
    EXPECT_EQ(calls->lookupPhrase(false, QStringLiteral("nobody"), members, error), CRegResult::eRegUnknownUser);
    EXPECT_TRUE(members.isEmpty());
    ASSERT_GT(m_Commands.size(), sent);
    EXPECT_EQ(m_Commands.last(), QByteArray("search"));
}

// What asks the installed calls whether the account is logged in (the
// statistics poller of the host Spaces, the address book's own entry) sees
// the client's status, not the "not registered" of calls without a client:
// with that, a host Space never got its statistics and never transferred.
TEST_F(RegServerCallsTest, theInstalledCallsTellTheClientsRegistrationStatus)
{
    const std::shared_ptr<ARegistrationCalls> calls = CRegistrationCallsService::current();
    ASSERT_NE(dynamic_cast<CRegServerCalls*>(calls.get()), nullptr);
    EXPECT_EQ(calls->getRegistrationStatus(), int(CRegServer::S_NotRegistered));

    makeCurrentHomeAccount();
    CRegServer* client = CKernel::sRegServer();
    client->setAccountActive(false);
    EXPECT_EQ(calls->getRegistrationStatus(), int(CRegServer::S_NotActivated));
    client->setAccountActive(true);
    EXPECT_EQ(calls->getRegistrationStatus(), int(CRegServer::S_LoggedIn));
    client->setUserDisabled(true);
    EXPECT_EQ(calls->getRegistrationStatus(), int(CRegServer::S_UserDisabled));
}
