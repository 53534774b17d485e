// The account flows against the registration stand-in: registration,
// activation, login and its refusals, the e-mail address, the temporary
// password and the super-PIN test.
#include "CRegServerFlowsTest.h"

#include "db/CDBAPI.h"
#include "kernel/CPhrase.h"

#include <QSignalSpy>

namespace {

using FlowsTest = RegServerFlowsTest;

TEST_F(FlowsTest, anAccountRegistersIsActivatedAndLogsIn)
{
    CPhrase phrase;
    QString url;
    CRegServer* c = client();
    EXPECT_EQ(c->registerUser(QStringLiteral("anna"), QStringLiteral("password-A"), QStringLiteral("anna@example.org"),
                              QString(), url, phrase),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotActivated);
    EXPECT_NE(c->getRegistrationID(), 0u) << "saved as this device's registration";
    unsigned long long capability = 0;
    EXPECT_EQ(c->checkIfRegistrationActivated(phrase, capability, url), CRegResult::eRegNotActivated);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotActivated);

    standIn().control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), QStringLiteral("anna")}});
    EXPECT_EQ(c->checkIfRegistrationActivated(phrase, capability, url), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_FALSE(c->getShadowKey().isEmpty());

    // The stored hash is this client's, the secret the same on any device.
    const QJsonObject secrets = standIn().control("GET", QStringLiteral("secrets/anna"));
    EXPECT_EQ(secrets.value(QStringLiteral("md5password")).toString(), c->getMD6Hash(QStringLiteral("password-A")));
    EXPECT_TRUE(c->getUserSharedSecret().equals(CRegServer::sharedSecretFor(QStringLiteral("password-A"))));
    EXPECT_EQ(c->getRegEmail(), QStringLiteral("anna@example.org"));

    // A second account logs in on this device: a new registration row.
    makeAccount(standIn(), QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    const unsigned int first = c->getRegistrationID();
    EXPECT_EQ(c->login(QStringLiteral("bert"), QStringLiteral("password-B"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("bert"));
    EXPECT_NE(c->getRegistrationID(), first);
    EXPECT_FALSE(c->getAuthenticationCode().isEmpty());
}

TEST_F(FlowsTest, loginRefusalsCarryTheirCodeAndText)
{
    makeAccount(standIn(), QStringLiteral("carl"), QStringLiteral("password-C"), QStringLiteral("shared@example.org"));
    makeAccount(standIn(), QStringLiteral("cora"), QStringLiteral("password-D"), QStringLiteral("shared@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    QString url;
    QStringList users;
    EXPECT_EQ(c->login(QStringLiteral("carl"), QStringLiteral("wrong-pw"), QString(), QString(), url, phrase, &users),
              CRegResult::eRegPasswordIncorrect);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Password incorrect."));
    EXPECT_EQ(c->login(QStringLiteral("nobody"), QStringLiteral("password-C"), QString(), QString(), url, phrase,
                       &users),
              CRegResult::eRegUnknownUser);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Unknown user."));
    EXPECT_EQ(c->login(QStringLiteral("shared@example.org"), QStringLiteral("password-C"), QString(), QString(), url,
                       phrase, &users),
              CRegResult::eRegSelectUserByEmail);
    EXPECT_EQ(users, (QStringList{QStringLiteral("carl"), QStringLiteral("cora")}));
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotRegistered) << "no refusal stores an account";

    // A temporary password sets the typed one as the account's.
    EXPECT_EQ(c->requestTemporarPassword(QStringLiteral("carl"), url, phrase, nullptr), CRegResult::eRegOK);
    const QString temporary =
        standIn().control("GET", QStringLiteral("secrets/carl")).value(QStringLiteral("tmppassword")).toString();
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_EQ(c->login(QStringLiteral("carl"), QStringLiteral("password-new"), QString(), temporary, url, phrase,
                       nullptr),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(standIn().control("GET", QStringLiteral("secrets/carl")).value(QStringLiteral("md5password")).toString(),
              c->getMD6Hash(QStringLiteral("password-new")));

    users.clear();
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("shared@example.org"), url, phrase, &users),
              CRegResult::eRegSelectUserByEmail);
    EXPECT_EQ(users.size(), 2);
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("cora"), url, phrase, nullptr), CRegResult::eRegOK);
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("cora")}, {QStringLiteral("superpinhash"), QStringLiteral("~spin#~x")}});
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("cora"), url, phrase, nullptr), CRegResult::eRegSuperPinRequired);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Super PIN or recovery code required."));
}

TEST_F(FlowsTest, theEmailAddressChanges)
{
    makeAccount(standIn(), QStringLiteral("dora"), QStringLiteral("password-E"), QStringLiteral("dora@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    QString url;
    ASSERT_EQ(c->login(QStringLiteral("dora"), QStringLiteral("password-E"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    const int before = requestsTo(standIn(), QStringLiteral("service.htm")).size();
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@example.org"), QString(), phrase), CRegResult::eRegOK);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), before) << "no request for the same address";
    EXPECT_EQ(c->sendNewEmail(QString(), QString(), phrase), CRegResult::eRegEmailInUse);
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("a@b"), QString(), phrase), CRegResult::eRegServerError);
    EXPECT_FALSE(phrase.isEmpty());

    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@new.example.org"), QString(), phrase), CRegResult::eRegOK);
    QString confirmed;
    EXPECT_EQ(c->getRegEmail(&confirmed), QStringLiteral("dora@new.example.org"));
    EXPECT_EQ(confirmed, QStringLiteral("dora@example.org")) << "waits for confirmation";

    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("email_change_immediate"), true}});
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@other.example.org"), QString(), phrase),
              CRegResult::eRegUserNameInUse);
    c->getRegEmail(&confirmed);
    EXPECT_EQ(confirmed, QStringLiteral("dora@other.example.org")) << "changed at once";
}

} // namespace
