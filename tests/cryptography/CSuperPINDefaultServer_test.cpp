// The super PIN's server when none is set: the registration client's
// commands, which need the client and never bring it into being.
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerSuperPin.h"
#include "cryptography/CSuperPIN.h"

#include "support/CTestSuperPin.h"

#include <gtest/gtest.h>

TEST(SuperPinDefaultServer, withoutTheRegistrationClientEveryCommandIsUnreachable)
{
    CTestSuperPin state; // no server set
    const std::shared_ptr<ASuperPinServer> server = CSuperPIN::instance()->server();
    ASSERT_NE(dynamic_cast<CRegServerSuperPin*>(server.get()), nullptr);
    if (CRegServer::exists())
        GTEST_SKIP() << "an earlier test of this program made the registration client";

    QString package = QStringLiteral("kept"), recovery = QStringLiteral("r");
    quint64 capability = 7;
    CSuperPinCredentials credentials;
    credentials.m_RegServerName = QStringLiteral("reg1");
    EXPECT_EQ(server->superpinexchange(QString(), package, capability, recovery, nullptr),
              ASuperPinServer::RC_NoConnection);
    EXPECT_EQ(server->superpinexchange(QString(), package, capability, recovery, &credentials),
              ASuperPinServer::RC_NoConnection);
    quint64 current = 1;
    EXPECT_EQ(server->queryCapability(QStringLiteral("set"), 32, &current, nullptr), ASuperPinServer::RC_NoConnection);
    EXPECT_EQ(package, QStringLiteral("kept"));
    EXPECT_EQ(recovery, QStringLiteral("r"));
    EXPECT_EQ(capability, 7u);
    EXPECT_EQ(current, 1u);
    EXPECT_FALSE(CRegServer::exists());

    // What the super PIN makes of it: a server error, nothing changed.
    CKeyAES secret = CKeyAES::fromString(QStringLiteral("pw"));
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    EXPECT_EQ(CSuperPIN::instance()->loadServerPinPackage(secret, true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unknown);
    EXPECT_EQ(reason, CSuperPIN::R_ServerError);
    EXPECT_EQ(code, ASuperPinServer::RC_NoConnection);
    EXPECT_FALSE(CRegServer::exists());
}
