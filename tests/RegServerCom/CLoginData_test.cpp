// The account record: its rules of reading and writing, transactions, the
// encrypted login-data document in its three forms and the legacy file, and
// the client settings the server sends.
#include "RegServerCom/CLoginData.h"

#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "core/CUserProfile.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "misc/CTransactionGuard.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"
#include "support/QtPrinters.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const auto kRunning = [] { return true; };

class CBootedLoginData : public CLoginData
{
public:
    bool isRegistrationBooted() const override { return true; }
};

class LoginDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.writeDistributor("code=acme\nreg-server-name=AcmeReg\n"
                                             "reg-server-url=http://127.0.0.1:9/reg/\n"));
        m_Settings = m_World.load();
        ASSERT_NE(m_Settings, nullptr);
    }

    // A record with a value in every field of its stored form.
    static void fill(CLoginData& r)
    {
        r.setDefaultToLogin(false);
        r.setAccountActive(true);
        r.setPasswordWrong(true);
        r.setLoginExpired(true);
        r.setUserDisabled(true);
        r.setDeviceWipedOut(true);
        r.setUseAuthService(true);
        r.setDistributor(QStringLiteral("dist"));
        r.setRegServerName(QStringLiteral("TestReg"));
        r.setRegServerUserID(12345678901ull);
        r.setRegServerDeviceID(42);
        r.setRegUserName(QStringLiteral("alice"));
        r.setRegEmail(QStringLiteral("alice@example.org"));
        r.setNewUserEmail(QStringLiteral("alice@new.example.org"));
        r.setPreLoginSettings(QStringLiteral("[Settings]\r\npoll-interval=90\r\n"));
        r.setSecretChanged(true);
        r.setClientSettings(QStringLiteral("[Settings]\r\nscan-enabled=false\r\n"));
        r.setDistributorsAllowed(QStringLiteral("a,b"));
        r.setExtCookie(QStringLiteral("cookie<&>"));
        r.getRegistrationSession();
        r.setPrivModCount(7);
        r.setServerLanguage(QStringLiteral("de"));
        r.setPubModCount(9);
        r.setInitials(QStringLiteral("AL"));
        r.setProfilePictureID(QStringLiteral("pic-1"));
        r.setProfile(CUserProfile(QStringLiteral("Alice Liddell"), QStringLiteral("al@example.org"),
                                  QStringLiteral("+1 555"), QStringLiteral("+1 556"), QStringLiteral("notes\r\nhere")));
        r.setLocalUserPasswordMD5(QStringLiteral("0123456789abcdef0123456789abcdef"));
        r.setUserSharedSecret(CKeyAES::fromByteArray(QByteArray(32, '\x11')));
        r.setAltUserSecret(CKeyAES::fromByteArray(QByteArray(32, '\x22')));
        bool changed = false;
        r.setUserPublicKeyID(77, changed);
        r.setUserKeyGlobalID(QStringLiteral("GLOBALKEYID"), changed);
        r.setAuthenticationCode(QStringLiteral("authcode40"));
        r.setShadowKey(QStringLiteral("shadow-key-1"));
        r.setPubDataSecret(QStringLiteral("0123abcd"));
    }

    static void expectSameFields(const CLoginData& a, const CLoginData& b)
    {
        EXPECT_EQ(a.isDefaultToLogin(), b.isDefaultToLogin());
        EXPECT_EQ(a.isAccountActive(), b.isAccountActive());
        EXPECT_EQ(a.isPasswordWrong(), b.isPasswordWrong());
        EXPECT_EQ(a.isLoginExpired(), b.isLoginExpired());
        EXPECT_EQ(a.isUserDisabled(), b.isUserDisabled());
        EXPECT_EQ(a.isDeviceWipedOut(), b.isDeviceWipedOut());
        EXPECT_EQ(a.isUseAuthService(), b.isUseAuthService());
        EXPECT_EQ(a.getRegDistributor(), b.getRegDistributor());
        EXPECT_EQ(a.getRegServerDudeID(), b.getRegServerDudeID());
        EXPECT_EQ(a.getRegServerUserID(), b.getRegServerUserID());
        EXPECT_EQ(a.getRegServerDeviceID(), b.getRegServerDeviceID());
        EXPECT_EQ(a.getRegUserName(), b.getRegUserName());
        QString confirmedA, confirmedB;
        EXPECT_EQ(a.getRegEmail(&confirmedA), b.getRegEmail(&confirmedB));
        EXPECT_EQ(confirmedA, confirmedB);
        EXPECT_EQ(a.getPreLoginSettings(), b.getPreLoginSettings());
        EXPECT_EQ(a.getSecretChanged(), b.getSecretChanged());
        EXPECT_EQ(a.getClientSettings(), b.getClientSettings());
        EXPECT_EQ(a.getDistributorsAllowed(), b.getDistributorsAllowed());
        EXPECT_EQ(a.getExtCookie(), b.getExtCookie());
        EXPECT_EQ(a.getPrivModCount(), b.getPrivModCount());
        EXPECT_EQ(a.getServerlanguge(), b.getServerlanguge());
        EXPECT_EQ(a.getPubModCount(), b.getPubModCount());
        EXPECT_EQ(a.getInitials(), b.getInitials());
        EXPECT_EQ(a.getProfilePicureID(), b.getProfilePicureID());
        EXPECT_EQ(a.getFullName(), b.getFullName());
        EXPECT_EQ(a.getProfileEmail(), b.getProfileEmail());
        EXPECT_EQ(a.getPhone(), b.getPhone());
        EXPECT_EQ(a.getMobile(), b.getMobile());
        EXPECT_EQ(a.getProfileNotes(), b.getProfileNotes());
        EXPECT_EQ(a.getDataChanged(), b.getDataChanged());
        EXPECT_EQ(a.getLocalUserPasswordMD5(), b.getLocalUserPasswordMD5());
        EXPECT_TRUE(a.getUserSharedSecret().equals(b.getUserSharedSecret()));
        EXPECT_TRUE(a.getAltUserSecret().equals(b.getAltUserSecret()));
        EXPECT_EQ(a.getUserPublicKeyID(), b.getUserPublicKeyID());
        EXPECT_EQ(a.getUserKeyGlobalID(), b.getUserKeyGlobalID());
        EXPECT_EQ(a.getAuthenticationCode(), b.getAuthenticationCode());
        EXPECT_EQ(a.getShadowKey(), b.getShadowKey());
        EXPECT_EQ(a.getPubDataSecret(), b.getPubDataSecret());
    }

    static QByteArray plainDocument(const QByteArray& packed)
    {
        QByteArray plain;
        CStaticMasterCrypter crypter;
        EXPECT_TRUE(crypter.decrypt(kRunning, packed, plain));
        return plain;
    }

    CTestSettings m_World;
    CSettings* m_Settings = nullptr;
};

TEST_F(LoginDataTest, aNewRecordHasTheDistributorsFallbacks)
{
    CLoginData record;
    EXPECT_TRUE(record.isDefaultToLogin());
    EXPECT_FALSE(record.isAccountActive() || record.isPasswordWrong() || record.isLoginExpired() ||
                 record.isUserDisabled() || record.isDeviceWipedOut() || record.isUseAuthService());
    EXPECT_EQ(record.getDistributor(), QStringLiteral("ACME"));
    EXPECT_EQ(record.getRegServerName(), QStringLiteral("AcmeReg"));
    EXPECT_EQ(record.getRegServerDudeID(), QString());
    record.setRegServerName(QStringLiteral("Other"));
    EXPECT_EQ(record.getRegServerDudeID(), QStringLiteral("regserver::Other"));
}

TEST_F(LoginDataTest, keyNumbersFlagOnlyAChangeBetweenTwoSetValues)
{
    struct Case
    {
        quint64 from, to;
        bool flagged;
    } cases[] = {{0, 5, false}, {5, 7, true}, {7, 0, false}, {7, 7, false}};
    for (const Case& c : cases) {
        CLoginData record;
        bool changed = false;
        record.setUserPublicKeyID(c.from, changed);
        changed = false;
        record.setUserPublicKeyID(c.to, changed);
        EXPECT_EQ(changed, c.flagged) << c.from << "->" << c.to;
        EXPECT_EQ(record.getUserPublicKeyID(), c.to);

        CLoginData textual;
        bool textChanged = false;
        textual.setUserKeyGlobalID(c.from ? QString::number(c.from) : QString(), textChanged);
        textChanged = false;
        textual.setUserKeyGlobalID(c.to ? QString::number(c.to) : QString(), textChanged);
        EXPECT_EQ(textChanged, c.flagged) << c.from << "->" << c.to;
    }
    // The flag is never cleared here.
    CLoginData record;
    bool changed = true;
    record.setUserPublicKeyID(3, changed);
    EXPECT_TRUE(changed);
}

TEST_F(LoginDataTest, serverTextsAreCutToOneLine)
{
    CLoginData record;
    record.setServerLanguage(QStringLiteral("abcdefghijklmnopqrstuvwxy"));
    EXPECT_EQ(record.getServerlanguge(), QStringLiteral("abcdefghijklmnopqrst"));
    record.setServerLanguage(QStringLiteral("en\r\n"));
    EXPECT_EQ(record.getServerlanguge(), QStringLiteral("en  "));
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::Language), QStringLiteral("en  "));
    record.setPubDataSecret(QString(120, QLatin1Char('s')) + QStringLiteral("\n"));
    EXPECT_EQ(record.getPubDataSecret(), QString(100, QLatin1Char('s')));
    record.setFullName(QStringLiteral("Line\nBreak"));
    EXPECT_EQ(record.getFullName(), QStringLiteral("Line Break"));
    EXPECT_TRUE(record.isChanged(CLoginData::C_FullName));
    EXPECT_FALSE(record.isChanged(CLoginData::C_FullName | CLoginData::C_ProfileEmail));
    EXPECT_TRUE(record.isChanged(0));
    record.setFullName(QStringLiteral("Line Break"), true);
    EXPECT_FALSE(record.isChanged(CLoginData::C_FullName));
}

TEST_F(LoginDataTest, generatedUserNamesLogInByTheirAddress)
{
    CLoginData record;
    record.setRegUserName(QStringLiteral("$AB12-0042"));
    EXPECT_EQ(record.getLoginName(), QStringLiteral("$AB12-0042"));
    record.setRegEmail(QStringLiteral("old@example.org"));
    EXPECT_TRUE(record.setNewUserEmail(QStringLiteral("new@example.org")));
    EXPECT_FALSE(record.setNewUserEmail(QStringLiteral("new@example.org")));
    EXPECT_EQ(record.getLoginName(), QStringLiteral("new@example.org"));
    record.setRegEmail(QStringLiteral("new@example.org"));
    QString confirmed;
    EXPECT_EQ(record.getRegEmail(&confirmed), QStringLiteral("new@example.org"));
    EXPECT_EQ(confirmed, QStringLiteral("new@example.org"));
    record.setRegUserName(QStringLiteral("bob"));
    EXPECT_EQ(record.getLoginName(), QStringLiteral("bob"));
}

// An account without a user name is no master and no inbox user, whatever
// the (empty) settings say.
TEST_F(LoginDataTest, masterAndInboxUsersNeedANameOnBothSides)
{
    CLoginData record;
    EXPECT_FALSE(record.isMasterUser());
    EXPECT_FALSE(record.isInboxUser());
    EXPECT_FALSE(record.iAmInboxUser());
    ASSERT_TRUE(m_Settings->setSetting(CSetting::InboxUser, "inbox"));
    record.setRegUserName(QStringLiteral("inbox"));
    EXPECT_TRUE(record.isInboxUser());
    EXPECT_TRUE(record.iAmInboxUser());
    ASSERT_TRUE(m_Settings->setSetting(CSetting::MasterUser, "inbox"));
    EXPECT_TRUE(record.isMasterUser());
    EXPECT_FALSE(record.iAmInboxUser());
}

TEST_F(LoginDataTest, aSuperPinHashIsNoPassword)
{
    CLoginData record;
    CPhrase phrase;
    CLogCapture log(CLog::LL_Debug);
    const QString superPinHash = QStringLiteral("~spin#~") + QString(43, QLatin1Char('x'));
    EXPECT_FALSE(record.setLocalUserPasswordMD5(superPinHash, &phrase));
    EXPECT_EQ(phrase.m_PhraseID, 156);
    EXPECT_EQ(log.count(QStringLiteral("May not set password to super pin!")), 1);
    EXPECT_TRUE(record.getLocalUserPasswordMD5().isEmpty());
    EXPECT_TRUE(record.setLocalUserPasswordMD5(superPinHash));
    EXPECT_EQ(record.getLocalUserPasswordMD5(), superPinHash);
}

TEST_F(LoginDataTest, aRollbackRestoresEveryField)
{
    CLoginData record;
    CLoginData untouched;
    {
        CTransactionGuard guard(&record);
        ASSERT_TRUE(guard.begin());
        fill(record);
        EXPECT_EQ(record.getRegUserName(), QStringLiteral("alice"));
    }
    expectSameFields(record, untouched);
    EXPECT_FALSE(record.isTransactionRunning());

    fill(record);
    EXPECT_FALSE(record.rollbackTransaction());
    EXPECT_EQ(record.getRegUserName(), QStringLiteral("alice"));

    {
        CTransactionGuard guard(&record);
        ASSERT_TRUE(guard.begin());
        record.setRegUserName(QStringLiteral("carol"));
        ASSERT_TRUE(guard.commit());
    }
    EXPECT_EQ(record.getRegUserName(), QStringLiteral("carol"));
}

// Readers on other threads never copy the block a writer detaches, nor the
// one a roll-back puts back.
TEST_F(LoginDataTest, accessorsAndRollbacksOnManyThreads)
{
    CLoginData record;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&record, &stop, t] {
            for (int i = 0; i < 2000 && !stop; ++i) {
                record.setRegUserName(QStringLiteral("user-%1-%2").arg(t).arg(i));
                record.setShadowKey(QString::number(i));
                (void)record.getRegUserName();
                (void)record.getRegServerName();
            }
        });
    }
    threads.emplace_back([&record] {
        for (int i = 0; i < 2000; ++i) {
            record.beginTransaction();
            record.setPubDataSecret(QStringLiteral("s"));
            record.rollbackTransaction();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(record.getRegUserName().startsWith(QStringLiteral("user-")));
    EXPECT_FALSE(record.isTransactionRunning());
}

TEST_F(LoginDataTest, thePlainFormRoundTripsEveryField)
{
    CTestSuperPin pin;
    ASSERT_EQ(CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off), CSuperPIN::ENC_Off);
    CLoginData record;
    fill(record);
    const QByteArray packed = record.packLoginData();
    ASSERT_FALSE(packed.isNull());
    const QByteArray plain = plainDocument(packed);
    EXPECT_TRUE(plain.contains("<MD5PassWd>"));
    EXPECT_FALSE(plain.contains("<SecureData>"));

    CLoginData back;
    CPhrase phrase;
    ASSERT_TRUE(back.unpackLoginData(packed, phrase));
    expectSameFields(record, back);

    // No expiry, no element; and it reads back as not expired.
    record.setLoginExpired(false);
    const QByteArray notExpired = record.packLoginData();
    EXPECT_FALSE(plainDocument(notExpired).contains("LoginExpired"));
    ASSERT_TRUE(back.unpackLoginData(notExpired, phrase));
    EXPECT_FALSE(back.isLoginExpired());
}

TEST_F(LoginDataTest, olderDocumentsReadWithTheirDefaults)
{
    struct Case
    {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"no flags", "<?xml version=\"1.0\"?><Settings><UserName>u</UserName></Settings>"},
        {"pre-login zero", "<?xml version=\"1.0\"?><Settings><PreLoginSettings>0</PreLoginSettings></Settings>"},
    };
    for (const Case& c : cases) {
        CLoginData record;
        record.setPreLoginSettings(QStringLiteral("kept?"));
        CPhrase phrase;
        ASSERT_TRUE(record.unpackLoginData(c.document, phrase)) << c.name;
        EXPECT_TRUE(record.isDefaultToLogin()) << c.name;
        EXPECT_FALSE(record.isAccountActive()) << c.name;
        EXPECT_TRUE(record.getPreLoginSettings().isNull()) << c.name;
    }
}

TEST_F(LoginDataTest, anOlderDocumentTakesTheProfileOfTheSettingsFile)
{
    ASSERT_NE(m_Settings->saved(), nullptr);
    m_Settings->saved()->writeVariantValue(QStringLiteral("UserProfile/com.keldarine.name"), QStringLiteral("Ann"));
    m_Settings->saved()->writeVariantValue(QStringLiteral("UserProfile/com.keldarine.phone"), QStringLiteral("123"));
    m_Settings->saved()->writeVariantValue(QStringLiteral("UserProfile/com.keldarine.notes"), QStringLiteral("n"));
    CLoginData record;
    CPhrase phrase;
    ASSERT_TRUE(record.unpackLoginData("<?xml version=\"1.0\"?><Settings><UserName>ann</UserName></Settings>", phrase));
    EXPECT_EQ(record.getFullName(), QStringLiteral("Ann"));
    EXPECT_EQ(record.getPhone(), QStringLiteral("123"));
    EXPECT_EQ(record.getProfileNotes(), QStringLiteral("n"));
    EXPECT_EQ(record.getDataChanged(), CLoginData::C_FullName | CLoginData::C_Phone);
}

TEST_F(LoginDataTest, undecryptableDataFailWithTheirPhrase)
{
    CLoginData record;
    record.setRegUserName(QStringLiteral("kept"));
    CPhrase phrase;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(record.unpackLoginData(QByteArray("\x02garbage that is no container", 30), phrase));
    EXPECT_EQ(phrase.m_PhraseID, 9);
    EXPECT_EQ(log.count(QStringLiteral("Failed to read encrypted reg data")), 1);
    EXPECT_EQ(record.getRegUserName(), QStringLiteral("kept"));
}

// Unlocked, the secrets travel sealed under the super PIN; a locked
// installation keeps them closed until it is unlocked.
TEST_F(LoginDataTest, theSealedFormOpensOnlyOnceUnlocked)
{
    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    ASSERT_EQ(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
    CLoginData record;
    fill(record);
    const QByteArray packed = record.packLoginData();
    ASSERT_FALSE(packed.isNull());
    const QByteArray plain = plainDocument(packed);
    EXPECT_TRUE(plain.contains("<SecureData>"));
    EXPECT_FALSE(plain.contains("MD5PassWd"));
    EXPECT_FALSE(plain.contains("shadow-key-1"));

    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
    CLoginData locked;
    CPhrase phrase;
    ASSERT_TRUE(locked.unpackLoginData(packed, phrase));
    EXPECT_TRUE(locked.getLocalUserPasswordMD5().isEmpty());
    EXPECT_TRUE(locked.getShadowKey().isEmpty());
    EXPECT_GT(locked.getSecureDataLen(), 0);
    // Locked, the stored secure data are written back unchanged.
    EXPECT_TRUE(plainDocument(locked.packLoginData()).contains("<SecureData>"));

    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);
    ASSERT_TRUE(locked.unpackSecureData());
    expectSameFields(record, locked);
}

TEST_F(LoginDataTest, theLegacyFileMovesItsSpareCopyIntoPlace)
{
    CTestSuperPin pin;
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    CLoginData source;
    source.setRegUserName(QStringLiteral("legacy"));
    QByteArray file;
    {
        QDataStream stream(&file, QIODevice::WriteOnly);
        stream << source.packLoginData();
    }
    const QString name = CSettings::getRegistrationFileName();

    CLoginData nothing;
    CPhrase phrase;
    EXPECT_TRUE(nothing.readRegistrationFile(phrase));
    EXPECT_TRUE(nothing.getRegUserName().isEmpty());

    const QString home = m_Settings->getKLHome().absolutePathAndName(false, false);
    QFile spare(home + QLatin1Char('/') + name + QStringLiteral("-tmp"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(spare.open(QIODevice::WriteOnly));
    spare.write(file);
    spare.close();

    CLoginData record;
    ASSERT_TRUE(record.readRegistrationFile(phrase));
    EXPECT_EQ(record.getRegUserName(), QStringLiteral("legacy"));
    EXPECT_TRUE(QFile::exists(home + QLatin1Char('/') + name));
    EXPECT_FALSE(QFile::exists(home + QLatin1Char('/') + name + QStringLiteral("-tmp")));
    record.removeRegistrationFile();
    EXPECT_FALSE(QFile::exists(home + QLatin1Char('/') + name));
}

TEST_F(LoginDataTest, serverSettingsApplyValueByValue)
{
    ASSERT_TRUE(m_Settings->setSetting(CSetting::EnableHttpsRegserver, "true"));
    const QString dataPath = m_Settings->getSettingAsString(CSetting::DataPath);
    CBootedLoginData record;
    CLogCapture log(CLog::LL_Debug);
    const QString text = QStringLiteral("[Settings]\r\npoll-interval=300\r\ndata-path=/tmp/elsewhere\r\n"
                                        "ignore-ssl-errors=true\r\nenable-https-regserver=false\r\n"
                                        "proxy-credentials=topsecret-credential\r\n");
    record.setClientSettings(text);
    EXPECT_EQ(m_Settings->getSettingAsInt(CSetting::PollInterval), 300);
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::DataPath), dataPath);
    EXPECT_FALSE(m_Settings->getSettingAsBool(CSetting::IgnoreSslErrors));
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::EnableHttpsRegserver), QStringLiteral("true"));
    EXPECT_EQ(log.count(QStringLiteral("Parameter data-path may not be set by the Registration Server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Parameter ignore-ssl-errors may not be set by the Registration Server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("enable-https-regserver may not be set")), 1);
    EXPECT_EQ(log.count(QStringLiteral("topsecret-credential")), 0);
    EXPECT_EQ(log.count(QStringLiteral("SERVER SETTINGS:")), 1);

    // The same text again changes nothing and logs nothing.
    record.setClientSettings(text);
    EXPECT_EQ(log.count(QStringLiteral("SERVER SETTINGS:")), 1);

    // The server may ask for HTTPS, and so may the pre-login settings.
    m_Settings->setSetting(CSetting::EnableHttpsRegserver, "default");
    m_Settings->setFromIniValues({CIniValue(QStringLiteral("Settings"), QStringLiteral("enable-https-regserver"),
                                            QStringLiteral("true"))},
                                 CSetting::PreLoginSettings);
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::EnableHttpsRegserver), QStringLiteral("true"));
}

TEST_F(LoginDataTest, settingsWithoutValuesLogNothing)
{
    CBootedLoginData record;
    CLogCapture log(CLog::LL_Debug);
    record.setClientSettings(QStringLiteral("[Settings]\r\n"));
    EXPECT_EQ(log.count(QStringLiteral("SERVER SETTINGS")), 0);
    // Before registration has booted the text is only kept.
    CLoginData notBooted;
    notBooted.setClientSettings(QStringLiteral("[Settings]\r\npoll-interval=301\r\n"));
    EXPECT_NE(m_Settings->getSettingAsInt(CSetting::PollInterval), 301);
    notBooted.setRegistrationSettings();
    EXPECT_EQ(m_Settings->getSettingAsInt(CSetting::PollInterval), 301);
}

} // namespace
