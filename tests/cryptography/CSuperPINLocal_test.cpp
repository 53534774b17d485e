// The local PIN data in the registration row and the encryption of the
// installation, on a real SQLite file.
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBQuery.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"

#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <gtest/gtest.h>

namespace {

const QString c_Pass = QStringLiteral("correct horse battery");

class LocalSuperPinData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        ASSERT_TRUE(m_DB.createSchema());
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "INSERT INTO tbl_registration (ID, UserRegName, Current, LoginData, RegServerList) "
            "VALUES (7, 'alice', 1, x'00', x'00')")));
        m_State.account()->m_RegistrationID = 7;
        m_Server = m_State.useFakeServer();
        // As the registration record hands them over at start.
        pin()->superPinDataLoaded(QByteArray());
    }

    static CSuperPIN* pin() { return CSuperPIN::instance(); }

    static QByteArray storedRaw()
    {
        return CTestDatabase::scalar(QStringLiteral("SELECT SuperPinData FROM tbl_registration WHERE ID = 7"))
            .toByteArray();
    }
    static QByteArray storedData()
    {
        const QByteArray raw = storedRaw();
        if (raw.isEmpty())
            return QByteArray();
        CStaticPasswordCrypter crypter(CSettings::instance()->getSettingAsString(CSetting::SuperPinDataPassword));
        QByteArray plain;
        EXPECT_TRUE(crypter.decrypt(CTask::isApplicationRunning, raw, plain));
        return plain;
    }
    static QVariantMap stored()
    {
        bool ok = false;
        const QVariantMap map = CJson::parse(storedData(), &ok).toMap();
        return map;
    }
    static QStringList members() { return stored().keys(); }

    // As after a restart: the state forgotten and the stored data loaded anew.
    void restart()
    {
        pin()->reset();
        pin()->superPinDataLoaded(storedData());
    }

    bool encrypt(const QString& pass = c_Pass)
    {
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        int code = 0;
        m_Reason = CSuperPIN::R_Ok;
        const bool ok = pin()->encryptLocalInstallation(CKeyAES::fromString(pass), QString(), true, reason, code);
        m_Reason = reason;
        return ok;
    }
    bool decrypt(const QString& pass = c_Pass)
    {
        CSuperPIN::Reason reason = CSuperPIN::R_Ok;
        int code = 0;
        const bool ok = pin()->encryptLocalInstallation(CKeyAES::fromString(pass), QString(), false, reason, code);
        m_Reason = reason;
        return ok;
    }

    CTestSettings m_Settings;
    CTestDatabase m_DB;
    CTestSuperPin m_State;
    std::shared_ptr<CFakeSuperPinServer> m_Server;
    CSuperPIN::Reason m_Reason = CSuperPIN::R_Ok;
};

} // namespace

TEST_F(LocalSuperPinData, withoutLocalDataTheInstallationIsOff)
{
    pin()->superPinDataLoaded(QByteArray());
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    EXPECT_EQ(pin()->unlockLocalInstallation(c_Pass, reason, code), CSuperPIN::ENC_Off);
    EXPECT_EQ(reason, CSuperPIN::R_NoData);
}

TEST_F(LocalSuperPinData, aPinAloneStoresItsPassPhraseUnderThePin)
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(pin()->saveLocalSuperPinData(CKeyAES::fromString(c_Pass), CKeyAES::fromString(QStringLiteral("123456")),
                                             false, false, nullptr, reason));
    EXPECT_EQ(reason, CSuperPIN::R_Ok);
    EXPECT_EQ(members(), (QStringList{"enc-p-phrase", "p-phrase-salt", "pin-iter"}));
    EXPECT_EQ(stored().value("pin-iter").type(), QVariant::LongLong); // a JSON number
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::ScreenLockPin), "6");
    // What the database holds is no readable JSON.
    EXPECT_FALSE(storedRaw().contains("p-phrase"));
    EXPECT_FALSE(storedRaw().contains("pin-iter"));

    restart();
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_TRUE(pin()->unlockInstallationWithPin(QStringLiteral("123456"), reason));
    restart();
    EXPECT_FALSE(pin()->unlockInstallationWithPin(QStringLiteral("654321"), reason));
    EXPECT_EQ(reason, CSuperPIN::R_WrongPin);
}

TEST_F(LocalSuperPinData, neitherPinNorEncryptionStoresNothing)
{
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(pin()->saveLocalSuperPinData(CKeyAES::fromString(c_Pass), CKeyAES(), false, false, nullptr, reason));
    EXPECT_TRUE(CTestDatabase::scalar(QStringLiteral("SELECT SuperPinData FROM tbl_registration WHERE ID = 7")).isNull());
    restart();
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_FALSE(pin()->saveLocalSuperPinData(CKeyAES(), CKeyAES(), false, false, nullptr, reason));
    EXPECT_EQ(reason, CSuperPIN::R_NoPassPhrase);
}

TEST_F(LocalSuperPinData, encryptionStoresTheHashedSuperPinUnderThePassPhrase)
{
    ASSERT_TRUE(encrypt());
    EXPECT_EQ(members(), (QStringList{"enc-s-pin-hash-pkg", "p-phrase-iter", "p-phrase-salt", "s-pin-hash-salt"}));
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(CSettings::instance()->getSettingAsString(CSetting::ScreenLockPin).isEmpty());
    const CKeyAES salt = CKeyAES::fromBase64(stored().value("s-pin-hash-salt").toString());
    EXPECT_EQ(salt.getSize(), 32);
    EXPECT_TRUE(pin()->getHashedSuperPin().equals(CKeyAES::hmac(pin()->getSuperPin(), salt)));
    EXPECT_TRUE(m_State.account()->m_SecretChanged);
    EXPECT_EQ(m_State.account()->m_Saved, 1);
    EXPECT_EQ(m_State.account()->m_RegRepoScheduled, 1);
    EXPECT_EQ(m_Server->m_Hash, CSuperPIN::superPinHash(pin()->getSuperPin().getData()));

    // Locked after a restart, unlocked by the pass phrase alone.
    const CKeyAES hashed = pin()->getHashedSuperPin();
    const QByteArray keyId = pin()->getKeyId();
    restart();
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Locked);
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    EXPECT_EQ(pin()->unlockLocalInstallation(c_Pass, reason, code), CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(reason, CSuperPIN::R_Ok);
    EXPECT_TRUE(pin()->getHashedSuperPin().equals(hashed));
    EXPECT_EQ(pin()->getKeyId(), keyId);
}

TEST_F(LocalSuperPinData, aRewriteForANewPassPhraseKeepsTheKey)
{
    ASSERT_TRUE(encrypt());
    const QVariantMap before = stored();
    const CKeyAES hashed = pin()->getHashedSuperPin();
    const QByteArray keyId = pin()->getKeyId();

    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(pin()->rewriteLocalPinPackage(QStringLiteral("new pass"), QString(), reason));
    const QVariantMap after = stored();
    EXPECT_EQ(after.value("s-pin-hash-salt"), before.value("s-pin-hash-salt"));
    EXPECT_NE(after.value("p-phrase-salt"), before.value("p-phrase-salt"));
    EXPECT_EQ(pin()->getKeyId(), keyId);

    // Data written under an older pass phrase do not open with the current one.
    restart();
    int code = 0;
    EXPECT_EQ(pin()->unlockLocalInstallation(c_Pass, reason, code), CSuperPIN::ENC_Locked);
    EXPECT_EQ(reason, CSuperPIN::R_WrongPassword);
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Locked);
    EXPECT_EQ(pin()->unlockLocalInstallation(QStringLiteral("new pass"), reason, code), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getHashedSuperPin().equals(hashed));
}

TEST_F(LocalSuperPinData, aPinCanBeAddedAndRemovedAgain)
{
    ASSERT_TRUE(encrypt());
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    pin()->setTempPassPhrase(CKeyAES::fromString(c_Pass));
    ASSERT_TRUE(pin()->setPinUsage(false, QStringLiteral("2468"), reason));
    EXPECT_TRUE(members().contains("enc-p-phrase"));
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::ScreenLockPin), "4");
    EXPECT_FALSE(CSettings::instance()->getSettingAsBool(CSetting::ScreenLockUsePassword));

    restart();
    EXPECT_TRUE(pin()->unlockInstallationWithPin(QStringLiteral("2468"), reason));
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
    // Writing the encrypted data anew needs the super PIN itself.
    ASSERT_TRUE(pin()->loadSuperPin());
    pin()->setTempPassPhrase(CKeyAES::fromString(c_Pass));

    ASSERT_TRUE(pin()->setPinUsage(true, QString(), reason));
    EXPECT_FALSE(members().contains("enc-p-phrase"));
    EXPECT_FALSE(members().contains("pin-iter"));
    EXPECT_TRUE(CSettings::instance()->getSettingAsBool(CSetting::ScreenLockUsePassword));
    CSettings::instance()->removeSetting(CSetting::ScreenLockUsePassword);
}

TEST_F(LocalSuperPinData, aWrongPassPhraseNeverTakesTheShortcut)
{
    ASSERT_TRUE(encrypt());
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    EXPECT_EQ(pin()->loadLocalSuperPinData(CKeyAES::fromString(QStringLiteral("guess")), QString(), nullptr, reason),
              CSuperPIN::ENC_Locked);
    EXPECT_EQ(reason, CSuperPIN::R_WrongPassword);
    // The installation that was unlocked stays so: its keys are right.
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
    reason = CSuperPIN::R_Failed;
    EXPECT_EQ(pin()->loadLocalSuperPinData(CKeyAES::fromString(c_Pass), QString(), nullptr, reason),
              CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(reason, CSuperPIN::R_Failed); // the shortcut sets no reason
}

TEST_F(LocalSuperPinData, legacyPinHashStillUnlocks)
{
    CSettings::instance()->setSetting(CSetting::ScreenLockPin, CSuperPIN::legacyPinHash(QStringLiteral("1357")));
    pin()->superPinDataLoaded(QByteArray());
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    EXPECT_TRUE(pin()->unlockInstallationWithPin(QStringLiteral("1357"), reason));
    EXPECT_EQ(reason, CSuperPIN::R_NoData);
    pin()->reset();
    pin()->superPinDataLoaded(QByteArray());
    EXPECT_FALSE(pin()->unlockInstallationWithPin(QStringLiteral("1358"), reason));
    EXPECT_EQ(reason, CSuperPIN::R_WrongPin);

    // Data without a PIN-encrypted pass phrase refuse any PIN.
    ASSERT_TRUE(encrypt());
    restart();
    EXPECT_FALSE(pin()->unlockInstallationWithPin(QStringLiteral("1357"), reason));
    EXPECT_EQ(reason, CSuperPIN::R_NoPassPhrase);
}

TEST_F(LocalSuperPinData, encryptingTwiceFailsAndDecryptingPlainDoesNothing)
{
    EXPECT_TRUE(decrypt()); // nothing to do
    EXPECT_EQ(m_State.account()->m_Saved, 0);
    ASSERT_TRUE(encrypt());
    CLogCapture log;
    EXPECT_FALSE(encrypt());
    EXPECT_EQ(m_Reason, CSuperPIN::R_Failed);
    EXPECT_FALSE(log.containing(QStringLiteral("Local installation is already encrypted")).isEmpty());
}

TEST_F(LocalSuperPinData, storesAreConvertedInOrderBothWays)
{
    QStringList calls;
    const char* names[] = {"db", "dude", "versions", "offline", "invitations", "pictures", "backups"};
    for (int i = 0; i < CSuperPIN::RH_Count; ++i) {
        pin()->setReencryptHook(CSuperPIN::ReencryptHook(i), [&calls, name = names[i]](bool encrypt) {
            calls << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(encrypt);
            return true;
        });
    }
    ASSERT_TRUE(encrypt());
    EXPECT_EQ(calls, (QStringList{"db:1", "dude:1", "versions:1", "offline:1", "invitations:1", "pictures:1",
                                  "backups:1"}));
    EXPECT_FALSE(members().contains("pending-conversion"));
    calls.clear();
    ASSERT_TRUE(decrypt());
    EXPECT_EQ(calls.size(), 7);
    EXPECT_TRUE(calls.first() == "db:0" && calls.last() == "backups:0");
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_TRUE(storedData().isEmpty());
}

TEST_F(LocalSuperPinData, aStoreLeftUnconvertedFailsTheEncryptionUntilASecondCallFinishesIt)
{
    int failuresLeft = 1;
    int runs = 0;
    pin()->setReencryptHook(CSuperPIN::RH_VersionCache, [&](bool) {
        ++runs;
        return failuresLeft-- <= 0;
    });
    EXPECT_FALSE(encrypt());
    EXPECT_EQ(m_Reason, CSuperPIN::R_Failed);
    EXPECT_EQ(stored().value("pending-conversion").toString(), "encrypt");
    EXPECT_TRUE(pin()->isConversionPending());

    EXPECT_TRUE(encrypt());
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(members().contains("pending-conversion"));
    EXPECT_FALSE(pin()->isConversionPending());
}

TEST_F(LocalSuperPinData, anUnfinishedDecryptionKeepsTheKeyAcrossARestart)
{
    ASSERT_TRUE(encrypt());
    const CKeyAES hashed = pin()->getHashedSuperPin();
    QByteArray secret;
    CLocalCrypter crypter(QStringLiteral("alice"));
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, "database secret", secret));
    ASSERT_EQ(secret.at(1), 1); // under the hashed super PIN

    bool fail = true;
    pin()->setReencryptHook(CSuperPIN::RH_Database, [&](bool) { return !fail; });
    EXPECT_FALSE(decrypt());
    EXPECT_EQ(m_Reason, CSuperPIN::R_Failed);
    EXPECT_TRUE(members().contains("s-pin-hash-salt"));
    EXPECT_EQ(stored().value("pending-conversion").toString(), "decrypt");

    restart();
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Locked);
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    ASSERT_EQ(pin()->unlockLocalInstallation(c_Pass, reason, code), CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(pin()->getHashedSuperPin().equals(hashed));
    QByteArray plain;
    EXPECT_TRUE(CLocalCrypter(QStringLiteral("alice")).decrypt(CTask::isApplicationRunning, secret, plain));
    EXPECT_EQ(plain, "database secret");

    fail = false;
    EXPECT_TRUE(decrypt());
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_TRUE(storedData().isEmpty());
}

TEST_F(LocalSuperPinData, aFailedRegistrationSavePutsEverythingBack)
{
    m_State.account()->m_SaveResult = false;
    const QByteArray keyId = pin()->getKeyId();
    EXPECT_FALSE(encrypt());
    EXPECT_EQ(m_Reason, CSuperPIN::R_Failed);
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_TRUE(pin()->getHashedSuperPin().isEmpty());
    EXPECT_EQ(pin()->getKeyId(), keyId);
    EXPECT_TRUE(storedRaw().isEmpty());
    EXPECT_EQ(m_State.account()->m_Rollbacks, 1);

    m_State.account()->m_SaveResult = true;
    m_State.account()->m_CommitResult = false;
    EXPECT_FALSE(encrypt());
    EXPECT_EQ(pin()->getEncryptionStatus(), CSuperPIN::ENC_Off);
    EXPECT_TRUE(pin()->getHashedSuperPin().isEmpty());
    EXPECT_TRUE(storedRaw().isEmpty());
}

// The PIN is a few digits: after five wrong ones in a row each further try
// waits, twice as long each time up to 15 minutes, and the count outlives a
// restart. Tried through the legacy PIN, whose check is quick.
TEST_F(LocalSuperPinData, wrongPinsInARowMakeEachFurtherTryWait)
{
    qint64 clock = 1700000000000;
    const CSuperPIN::Clock previous = CSuperPIN::setClock([&clock] { return clock; });
    CSettings::instance()->setSetting(CSetting::ScreenLockPin, CSuperPIN::legacyPinHash(QStringLiteral("1357")));
    pin()->superPinDataLoaded(QByteArray());
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    auto wrong = [&] {
        reason = CSuperPIN::R_Ok;
        return pin()->unlockInstallationWithPin(QStringLiteral("0000"), reason);
    };

    for (int i = 1; i <= CSuperPIN::c_FreePinTries; ++i) {
        EXPECT_EQ(pin()->pinRetryWait(), 0) << i;
        EXPECT_FALSE(wrong());
        EXPECT_EQ(reason, CSuperPIN::R_WrongPin);
    }
    EXPECT_EQ(pin()->pinFailures(), 5);
    // After the n-th wrong PIN the next one waits 2^(n-5) s.
    struct Step
    {
        int failures;
        int waitSeconds;
    };
    const Step steps[] = {{5, 1}, {6, 2}, {7, 4}, {8, 8}, {9, 16}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.failures);
        EXPECT_EQ(pin()->pinRetryWait(), step.waitSeconds);
        // Refused unseen while the wait runs, even the right PIN, and the
        // refusal costs nothing.
        clock += step.waitSeconds * 1000 - 1;
        EXPECT_FALSE(pin()->unlockInstallationWithPin(QStringLiteral("1357"), reason));
        EXPECT_EQ(reason, CSuperPIN::R_PinWait);
        EXPECT_EQ(pin()->pinRetryWait(), 1);
        EXPECT_EQ(pin()->pinFailures(), step.failures);
        clock += 1;
        EXPECT_EQ(pin()->pinRetryWait(), 0);
        EXPECT_FALSE(wrong());
        EXPECT_EQ(reason, CSuperPIN::R_WrongPin);
    }

    // A restart forgets nothing; a clock put back does not stretch the wait
    // beyond one full wait from now.
    restart();
    EXPECT_EQ(pin()->pinFailures(), 10);
    clock -= 24 * 3600 * 1000LL;
    EXPECT_EQ(pin()->pinRetryWait(), 32);
    EXPECT_FALSE(pin()->unlockInstallationWithPin(QStringLiteral("1357"), reason));
    EXPECT_EQ(reason, CSuperPIN::R_PinWait);
    clock += 32 * 1000;
    EXPECT_EQ(pin()->pinRetryWait(), 0);

    // Never longer than 15 minutes.
    CSettings::instance()->setSetting(CSetting::PinFailureCount, 40);
    CSettings::instance()->setSetting(CSetting::PinFailureTime, static_cast<long long>(clock));
    EXPECT_EQ(pin()->pinRetryWait(), 15 * 60);
    clock += 15 * 60 * 1000;

    // The right PIN clears the count.
    EXPECT_TRUE(pin()->unlockInstallationWithPin(QStringLiteral("1357"), reason));
    EXPECT_EQ(pin()->pinFailures(), 0);
    EXPECT_EQ(pin()->pinRetryWait(), 0);
    EXPECT_EQ(CSettings::instance()->getSettingAsInt(CSetting::PinFailureTime), 0);

    // No source but the program's own settings file may set the count back.
    for (CSetting::Origin origin : {CSetting::ProgramArgs, CSetting::DistributorFile, CSetting::IniFile,
                                    CSetting::PreLoginSettings, CSetting::RegistrationServer})
        EXPECT_FALSE(CSettings::isOriginAllowed(CSetting::PinFailureCount, origin)) << origin;
    EXPECT_TRUE(CSettings::isOriginAllowed(CSetting::PinFailureCount, CSetting::SettingsFile));
    CSuperPIN::setClock(previous);
}
