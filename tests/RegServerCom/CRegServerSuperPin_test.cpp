// The super-PIN package at the registration server: CSuperPIN with its
// default server, the registration client's commands, against the
// registration stand-in. The account is alice's activated device; before a
// login the super PIN authorises with the secret's hash.
#include "CRegistrationTest.h"

#include "RegServerCom/CRegServerSuperPin.h"
#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "support/CTestSuperPin.h"

#include <QCryptographicHash>

namespace {

const QString c_Pass = QStringLiteral("pw"); // alice's password at the stand-in
const QString c_RecoveryCode = QStringLiteral("R-01-2345-6789");

// The super PIN's view of alice's device. The registration client hashes a
// password as hex MD5, which is what the stand-in compares.
class CAliceAccount final : public CRecordingAccount
{
public:
    QString passwordHash(const QString& password) const override
    {
        return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex());
    }
};

class RegServerSuperPinTest : public RegistrationTest
{
protected:
    void SetUp() override
    {
        RegistrationTest::SetUp();
        m_Device = makeCurrentHomeAccount();
        auto account = std::make_shared<CAliceAccount>();
        account->m_UserName = QStringLiteral("alice");
        account->m_RegServerName = QStringLiteral("TestReg");
        account->m_DeviceID = m_Device;
        m_Account = account;
        pin()->setAccount(account);
        // No server set: the default is the registration client's.
        pin()->setServer(nullptr);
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

    // What alice's account at the stand-in holds.
    static void setAccount(const QJsonObject& fields)
    {
        QJsonObject all = fields;
        all.insert(QStringLiteral("username"), QStringLiteral("alice"));
        standIn().control("POST", QStringLiteral("account"), all);
    }
    static QString stored(const char* field)
    {
        return secrets(QStringLiteral("alice")).value(QLatin1String(field)).toVariant().toString();
    }

    quint64 m_Device = 0;
    std::shared_ptr<CAliceAccount> m_Account;
    CKeyAES m_SuperPin;
    QString m_Package;
    CKeyAES m_Secret;
    CSuperPIN::Reason m_Reason = CSuperPIN::R_Ok;
    int m_Code = 0;
};

} // namespace

TEST_F(RegServerSuperPinTest, theDefaultServerIsTheRegistrationClients)
{
    EXPECT_NE(dynamic_cast<CRegServerSuperPin*>(pin()->server().get()), nullptr);
}

TEST_F(RegServerSuperPinTest, aGivenPackageOpensWithEitherSecretWithoutARequest)
{
    EXPECT_EQ(load(c_Pass, true, m_Package), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
    EXPECT_EQ(m_Reason, CSuperPIN::R_Ok);

    pin()->reset();
    EXPECT_EQ(load(CSuperPIN::superPintoString(m_SuperPin), true, m_Package), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Secret.toString(), c_Pass); // the caller learns the pass phrase
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Unlocked);

    pin()->reset();
    EXPECT_EQ(load(QStringLiteral("another password"), true, m_Package), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongPassword);
    CKeyAES other;
    other.initRandom(32);
    EXPECT_EQ(load(CSuperPIN::superPintoString(other), true, m_Package), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongSuperPin);
    EXPECT_TRUE(pin()->getSuperPin().isEmpty());
    EXPECT_TRUE(m_Commands.isEmpty());
}

TEST_F(RegServerSuperPinTest, withoutAPackageTheExchangeFetchesItWithCapability)
{
    setAccount({{"superpinpackage", m_Package}, {"capability", 32}});
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Code, 0);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
    EXPECT_EQ(m_Commands.count("superpinexchange"), 1);
    // Logged in: the device's shadow key authorises, nothing is uploaded.
    EXPECT_EQ(body("superpinexchange"), kVersion + "<hash></hash><package></package>");
    EXPECT_TRUE(m_Plain.last().contains("<shadowkey>" + m_ShadowKey.toUtf8() + "</shadowkey>"));
    EXPECT_FALSE(m_Plain.last().contains("<md5password>"));
    EXPECT_EQ(pin()->getSuperPinExported(), 1);

    const int sent = m_Commands.size();
    pin()->superPinExported(); // known already: nothing is sent
    EXPECT_EQ(m_Commands.size(), sent);
}

TEST_F(RegServerSuperPinTest, exportIsRecordedAtTheServer)
{
    setAccount({{"superpinpackage", m_Package}});
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(pin()->getSuperPinExported(), 0);
    pin()->superPinExported();
    EXPECT_EQ(m_Commands.last(), "querycapability");
    EXPECT_EQ(body("querycapability"), kVersion + "<action>set</action><capability>32</capability>");
    EXPECT_EQ(stored("capability"), QStringLiteral("32"));
    EXPECT_EQ(pin()->getSuperPinExported(), 1);
}

TEST_F(RegServerSuperPinTest, recoveryDataFromTheServerOpenThePackage)
{
    const QString recovery =
        CKeyAES::encrypt(CTask::isApplicationRunning, pin()->superPinKey(QString()), m_SuperPin).toBase64();
    setAccount({{"superpinpackage", m_Package}, {"recoverydata", recovery}});
    EXPECT_EQ(load(c_RecoveryCode, true), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Secret.toString(), c_Pass);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
}

TEST_F(RegServerSuperPinTest, serverResultsBecomeReasons)
{
    // A server without the command: the account has no super PIN.
    ASSERT_TRUE(fault({{"command", "superpinexchange"}, {"action", "exception"}, {"primary", -30002}}));
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Off);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NotSupported);
    EXPECT_EQ(m_Code, -1014);
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Off);

    // Before a login a refused secret is named by its kind.
    pin()->reset();
    setAccount({{"superpinpackage", m_Package}});
    struct Case
    {
        QString secret;
        CSuperPIN::Reason reason;
    };
    const Case cases[] = {{c_RecoveryCode, CSuperPIN::R_WrongRecoveryCode},
                          {QStringLiteral("wrong password"), CSuperPIN::R_WrongPassword},
                          {CSuperPIN::superPintoString(m_SuperPin), CSuperPIN::R_WrongSuperPin}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(c.secret, false), CSuperPIN::ENC_Unknown) << qPrintable(c.secret);
        EXPECT_EQ(m_Code, -3) << qPrintable(c.secret);
        EXPECT_EQ(m_Reason, c.reason) << qPrintable(c.secret);
    }
    // The credentials carry the secret's hash, the super-PIN hash for a super
    // PIN, and the account's device.
    const QByteArray plain = m_Plain.last();
    EXPECT_TRUE(plain.contains("<md5password>" + CSuperPIN::superPinHash(m_SuperPin.getData()).toUtf8() +
                               "</md5password>"));
    EXPECT_TRUE(plain.contains("<deviceid>" + QByteArray::number(m_Device) + "</deviceid>"));
    EXPECT_FALSE(plain.contains("<shadowkey>"));

    EXPECT_EQ(load(c_Pass, false), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Code, 0);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
}

TEST_F(RegServerSuperPinTest, anUnreachableServerIsAServerError)
{
    ASSERT_TRUE(fault({{"command", "superpinexchange"}, {"action", "cut"}, {"where", "before_headers"}, {"count", 0}}));
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Unknown);
    EXPECT_EQ(m_Reason, CSuperPIN::R_ServerError);
    EXPECT_NE(m_Code, 0);
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Unknown);
}

TEST_F(RegServerSuperPinTest, aNewSuperPinIsUploadedWithItsHashAndOpensAgain)
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(pin()->createAndUploadSuperPin(CKeyAES::fromString(c_Pass), reason));
    const CKeyAES uploaded = pin()->getSuperPin();
    const QString hash = CSuperPIN::superPinHash(uploaded.getData());
    EXPECT_EQ(stored("superpinhash"), hash.toLower());
    EXPECT_FALSE(stored("superpinpackage").isEmpty());
    EXPECT_EQ(pin()->getSuperPinStatus(), CSuperPIN::ENC_Unlocked);

    pin()->reset();
    QString secret = c_Pass;
    int code = 0;
    EXPECT_EQ(pin()->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(uploaded));
    const int requests = m_Commands.size();
    // Loaded: no further request, and the pass phrase comes back.
    secret.clear();
    EXPECT_EQ(pin()->initServerSuperPackage(secret, QString(), true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(secret, c_Pass);
    EXPECT_EQ(pin()->getSuperPinAsString(), CSuperPIN::superPintoString(uploaded));
    EXPECT_EQ(m_Commands.size(), requests);

    // Before a login the super PIN itself now authorises and opens the package.
    pin()->reset();
    EXPECT_EQ(load(CSuperPIN::superPintoString(uploaded), false), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(m_Secret.toString(), c_Pass);

    const QString url = pin()->recoveryUrl();
    ASSERT_TRUE(url.startsWith(m_Account->m_GotoUrl + QStringLiteral("&s=")));
    EXPECT_EQ(pin()->recoveryDataToSuperPin(url.section(QStringLiteral("&s="), -1), QString()),
              CSuperPIN::superPintoString(uploaded));
}

TEST_F(RegServerSuperPinTest, afterAPasswordChangeThePackageIsPackedForTheNewPassPhrase)
{
    setAccount({{"superpinpackage", m_Package}});
    QString secret = QStringLiteral("new password");
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    EXPECT_EQ(pin()->initServerSuperPackage(secret, c_Pass, true, reason, code, 0, QString()),
              CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(code, 0);
    EXPECT_NE(stored("superpinpackage"), m_Package);

    pin()->reset();
    EXPECT_EQ(load(QStringLiteral("new password"), true), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getSuperPin().equals(m_SuperPin));
    pin()->reset();
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_WrongPassword);
}

TEST_F(RegServerSuperPinTest, anAccountWithoutPackageHasNoSuperPin)
{
    EXPECT_EQ(load(c_Pass, true), CSuperPIN::ENC_Off);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NoData);
    setAccount({{"superpinpackage", m_Package}});
    pin()->reset();
    EXPECT_EQ(load(QString(), true), CSuperPIN::ENC_Locked);
    EXPECT_EQ(m_Reason, CSuperPIN::R_NoPassPhrase);
}
