// The super-PIN package at the registration server, through the HTTP seam to
// a responder on 127.0.0.1.
#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CSuperPinHttpServer.h"
#include "platform/http/CHttpServer.h"
#include "platform/json/CJson.h"

#include "support/CTestSuperPin.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace {

const QString c_Pass = QStringLiteral("old password");

// The registration server's super-PIN commands: it keeps the package and
// hash it is given, and refuses credentials whose hash is not the expected
// one.
class CResponder : public QObject
{
public:
    CResponder()
    {
        QObject::connect(&m_Server, &CHttpServer::newRequest, this,
                         [this](CHttpServerRequest* request, CHttpServerResponse* response) {
                             request->collectData();
                             QObject::connect(request, &CHttpServerRequest::end, response,
                                              [this, request, response] { answer(request, response); });
                         });
        m_Listening = m_Server.listen(QHostAddress::LocalHost, 0);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/reg/").arg(m_Server.serverPort())); }

    bool m_Listening = false;
    int m_Result = 0;
    QString m_ExpectedAuthHash;
    quint64 m_Capability = 0;
    QString m_Package;
    QString m_Hash;
    QString m_RecoveryData;
    QStringList m_Commands;
    QVariantMap m_Last;

private:
    void answer(CHttpServerRequest* request, CHttpServerResponse* response)
    {
        const QString command = request->url().path().section(QLatin1Char('/'), -1);
        m_Commands << command;
        m_Last = CJson::parse(request->body()).toMap();
        QVariantMap reply;
        int result = m_Result;
        const QVariantMap auth = m_Last.value(QStringLiteral("auth")).toMap();
        if (result == 0 && !auth.isEmpty() && auth.value(QStringLiteral("hash")).toString() != m_ExpectedAuthHash)
            result = -3;
        if (result == 0 && command == QLatin1String("superpinexchange")) {
            const QString hash = m_Last.value(QStringLiteral("hash")).toString();
            const QString package = m_Last.value(QStringLiteral("package")).toString();
            if (!hash.isEmpty())
                m_Hash = hash;
            if (!package.isEmpty())
                m_Package = package;
            reply.insert(QStringLiteral("capability"), m_Capability);
            reply.insert(QStringLiteral("package"), m_Package);
            if (!m_RecoveryData.isEmpty())
                reply.insert(QStringLiteral("recoverydata"), m_RecoveryData);
        } else if (result == 0 && command == QLatin1String("querycapability")) {
            if (m_Last.value(QStringLiteral("action")).toString() == QLatin1String("set"))
                m_Capability |= m_Last.value(QStringLiteral("capability")).toULongLong();
            reply.insert(QStringLiteral("capability"), m_Capability);
        }
        reply.insert(QStringLiteral("result"), result);
        response->addHeader("Content-Type", "application/json");
        response->end(CJson::serialize(reply));
    }

    CHttpServer m_Server;
};

class ServerSuperPin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Responder.m_Listening);
        CSuperPIN::instance()->setServer(std::make_shared<CSuperPinHttpServer>(m_Responder.url()));
        m_SuperPin.initRandom(32);
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        m_Package = pin()->createSuperPinPackage(CKeyAES::fromString(c_Pass), m_SuperPin, reason);
        ASSERT_FALSE(m_Package.isEmpty());
    }

    static CSuperPIN* pin() { return CSuperPIN::instance(); }

    CSuperPIN::EncryptionStatus load(const QString& secret, bool asLoggedIn, const QString& package = QString(),
                                     quint64 capability = 0)
    {
        m_Secret = CKeyAES::fromString(secret);
        m_Code = 0;
        return pin()->loadServerPinPackage(m_Secret, asLoggedIn, m_Reason, m_Code, capability, package);
    }

    CTestSuperPin m_State;
    CResponder m_Responder;
    CKeyAES m_SuperPin;
    QString m_Package;
    CKeyAES m_Secret;
    CSuperPIN::Reason m_Reason = CSuperPIN::R_Ok;
    int m_Code = 0;
};

} // namespace

TEST_F(ServerSuperPin, aGivenPackageOpensWithEitherSecretWithoutARequest)
{
    EXPECT_EQ(load(c_Pass, true, m_Package), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
    EXPECT_EQ(m_Reason, CSuperPIN::R_Ok);

    pin()->reset();
    EXPECT_EQ(load(CSuperPIN::superPintoString(m_SuperPin), true, m_Package), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Secret.toString(), c_Pass); // the caller learns the pass phrase
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(m_Responder.m_Commands.isEmpty());

    pin()->reset();
    EXPECT_EQ(load(QStringLiteral("another password"), true, m_Package), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongPassword);
    CKeyAES other;
    other.initRandom(32);
    EXPECT_EQ(load(CSuperPIN::superPintoString(other), true, m_Package), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongSuperPin);
    EXPECT_TRUE(pin()->getSuperPin().isEmpty());
}

TEST_F(ServerSuperPin, withoutAPackageTheExchangeFetchesIt)
{
    m_Responder.m_Package = m_Package;
    m_Responder.m_Capability = 32;
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Responder.m_Commands, QStringList{"superpinexchange"});
    EXPECT_TRUE(m_Responder.m_Last.value("hash").toString().isEmpty());
    EXPECT_FALSE(m_Responder.m_Last.contains("auth"));
    EXPECT_EQ(pin()->getSuperPinExported(), 1);

    pin()->superPinExported(); // known already: nothing is sent
    EXPECT_EQ(m_Responder.m_Commands.size(), 1);
}

TEST_F(ServerSuperPin, exportIsRecordedAtTheServer)
{
    m_Responder.m_Package = m_Package;
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(pin()->getSuperPinExported(), 0);
    pin()->superPinExported();
    EXPECT_EQ(m_Responder.m_Commands.last(), "querycapability");
    EXPECT_EQ(m_Responder.m_Last.value("action").toString(), "set");
    EXPECT_EQ(m_Responder.m_Last.value("capability").toString(), "32");
    EXPECT_EQ(pin()->getSuperPinExported(), 1);
}

TEST_F(ServerSuperPin, serverResultsBecomeReasons)
{
    m_Responder.m_Result = -1014;
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Off);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NotSupported);
    EXPECT_EQ(m_Code, -1014);
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Off);

    pin()->reset();
    m_Responder.m_Result = 0;
    m_Responder.m_Package = m_Package;
    m_Responder.m_ExpectedAuthHash = QStringLiteral("md6:") + c_Pass;
    struct Case
    {
        QString secret;
        CSuperPIN::Reason reason;
    };
    const Case cases[] = {{QStringLiteral("R-01-2345-6789"), CSuperPIN::R_WrongRecoveryCode},
                          {QStringLiteral("wrong password"), CSuperPIN::R_WrongPassword},
                          {CSuperPIN::superPintoString(m_SuperPin), CSuperPIN::R_WrongSuperPin}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.secret, false), CSuperPIN::ENC_Unknown) << qPrintable(c.secret);
        EXPECT_EQ(m_Code, -3);
        EXPECT_EQ(m_Reason, c.reason) << qPrintable(c.secret);
    }
    // The credentials carry the secret's hash: the super-PIN hash for a super PIN.
    EXPECT_EQ(m_Responder.m_Last.value("auth").toMap().value("hash").toString(),
              CSuperPIN::superPinHash(m_SuperPin.getData()));
    EXPECT_EQ(m_Responder.m_Last.value("auth").toMap().value("device").toString(), "4711");

    EXPECT_EQ(load(c_Pass, false), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Code, 0);
}

TEST_F(ServerSuperPin, anUnreachableServerIsAServerError)
{
    CHttpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.stopListening();
    pin()->setServer(std::make_shared<CSuperPinHttpServer>(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unknown);
    EXPECT_EQ(m_Reason, CSuperPIN::R_ServerError);
    EXPECT_NE(m_Code, 0);
}

TEST_F(ServerSuperPin, recoveryDataFromTheServerOpenThePackage)
{
    m_Responder.m_Package = m_Package;
    m_Responder.m_RecoveryData =
        CKeyAES::encrypt(CTask::isApplicationRunning, pin()->superPinKey(QString()), m_SuperPin).toBase64();
    EXPECT_EQ(load(QStringLiteral("R-01-2345-6789"), true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Secret.toString(), c_Pass);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
}

TEST_F(ServerSuperPin, aNewSuperPinIsUploadedWithItsHashAndOpensAgain)
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(pin()->createAndUploadSuperPin(CKeyAES::fromString(c_Pass), reason));
    const CKeyAES uploaded = pin()->getSuperPin();
    EXPECT_EQ(m_Responder.m_Hash, CSuperPIN::superPinHash(uploaded.getData()));
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Unlocked);

    pin()->reset();
    QString secret = c_Pass;
    int code = 0;
    EXPECT_EQ(pin()->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(uploaded));
    const int requests = m_Responder.m_Commands.size();
    // Loaded: no further request, and the pass phrase comes back.
    secret.clear();
    EXPECT_EQ(pin()->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(secret, c_Pass);
    EXPECT_EQ(pin()->getSuperPinAsString(), CSuperPIN::superPintoString(uploaded));
    EXPECT_EQ(m_Responder.m_Commands.size(), requests);

    const QString url = pin()->recoveryUrl();
    ASSERT_TRUE(url.startsWith(m_State.account()->m_GotoUrl + QStringLiteral("&s=")));
    EXPECT_EQ(pin()->recoveryDataToSuperPin(url.section(QStringLiteral("&s="), -1), QString()),
              CSuperPIN::superPintoString(uploaded));
}

TEST_F(ServerSuperPin, afterAPasswordChangeThePackageIsPackedForTheNewPassPhrase)
{
    m_Responder.m_Package = m_Package;
    QString secret = QStringLiteral("new password");
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    EXPECT_EQ(pin()->initServerSuperPackage(secret, c_Pass, true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(code, 0);
    EXPECT_NE(m_Responder.m_Package, m_Package);

    pin()->reset();
    EXPECT_EQ(load(QStringLiteral("new password"), true), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
    pin()->reset();
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongPassword);
}

TEST_F(ServerSuperPin, anAccountWithoutPackageHasNoSuperPin)
{
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Off);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NoData);
    m_Responder.m_Package = m_Package;
    pin()->reset();
    EXPECT_EQ(load(QString(), true), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NoPassPhrase);
}
