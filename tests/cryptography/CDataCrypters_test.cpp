// The data crypters: which key each one takes, by the installation's state
// and by the crypt type of the data.
#include "core/CTask.h"
#include "cryptography/CEVPCrypter.h"
#include "cryptography/CHashSha256.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CSuperPinCrypter.h"
#include "cryptography/CUserDataCrypter.h"

#include "support/CLogCapture.h"
#include "support/CTestSuperPin.h"

#include <QDataStream>

#include <gtest/gtest.h>

namespace {

const QByteArray c_Plain("the account's secret record");

QByteArray encrypted(CBasicCrypter& crypter, const QByteArray& plain = c_Plain)
{
    QByteArray out;
    EXPECT_TRUE(crypter.encrypt(CTask::isApplicationRunning, plain, out));
    return out;
}

bool decrypts(CBasicCrypter& crypter, const QByteArray& data, const QByteArray& plain = c_Plain)
{
    QByteArray out;
    return crypter.decrypt(CTask::isApplicationRunning, data, out) && out == plain;
}

// Data in the legacy form under a key: a serialised initial vector and the
// AES-256-CBC ciphertext.
QByteArray legacy(const CKeyAES& key, const QByteArray& plain)
{
    const QByteArray iv(16, '\x42');
    CEVPCrypter crypter(key, iv, true);
    QByteArray head;
    QByteArray tail;
    EXPECT_TRUE(crypter.update(plain, &head));
    EXPECT_TRUE(crypter.final(&tail));
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << iv << (head + tail);
    return out;
}

} // namespace

TEST(DataCrypters, staticCryptersUseTheirOneKeyForEveryType)
{
    CKeyAES key;
    key.initRandom(32);
    CStaticKeyCrypter byKey(key);
    CStaticMasterCrypter master;
    CStaticPasswordCrypter byPassword(QStringLiteral("p\u00e4ssword"));
    CBasicCrypter* crypters[] = {&byKey, &master, &byPassword};
    for (CBasicCrypter* crypter : crypters) {
        const QByteArray data = encrypted(*crypter);
        EXPECT_EQ(data.at(0), 2);
        EXPECT_EQ(data.at(1), 0);
        EXPECT_TRUE(decrypts(*crypter, data));
        CSAES::CryptType type = CSAES::CT_HashedSuperPin;
        EXPECT_TRUE(crypter->getEncryptionKey(&type).equals(crypter->getDecryptionKey(CSAES::CT_SuperPin)));
        EXPECT_EQ(type, CSAES::CT_Default);
    }
    EXPECT_TRUE(byPassword.getDecryptionKey(CSAES::CT_Default)
                    .equals(CKeyAES::fromByteArray(CHashSha256::hash(QStringLiteral("p\u00e4ssword").toUtf8()))));
    const QByteArray material = CBasicCrypter::masterKeyMaterial();
    EXPECT_EQ(material.size(), 35);
    EXPECT_TRUE(CStaticMasterCrypter::masterKey().equals(CKeyAES::fromByteArray(CHashSha256::hash(material))));
    EXPECT_FALSE(decrypts(master, encrypted(byPassword)));
}

TEST(DataCrypters, emptyInputDecryptsToNothingAndOneByteFails)
{
    CUserDataCrypter crypter(QStringLiteral("alice"));
    QByteArray out("x");
    EXPECT_TRUE(crypter.decrypt(CTask::isApplicationRunning, QByteArray(), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(crypter.decrypt(CTask::isApplicationRunning, QByteArray(1, '\x02'), out));
}

TEST(DataCrypters, userDataKeysDifferByCaseOnlyInTheDefaultKey)
{
    CUserDataCrypter lower(QStringLiteral("alice@example.org"));
    CUserDataCrypter upper(QStringLiteral("Alice@Example.org"));
    EXPECT_FALSE(lower.genDefaultKey().equals(upper.genDefaultKey()));
    EXPECT_TRUE(lower.gen24Key().equals(upper.gen24Key()));
    EXPECT_FALSE(lower.genDefaultKey().equals(lower.gen24Key()));
    EXPECT_FALSE(decrypts(upper, encrypted(lower)));
    EXPECT_TRUE(decrypts(lower, encrypted(lower)));
}

TEST(DataCrypters, legacyDataOpenWithEveryUserDataCrypter)
{
    CTestSuperPin state;
    state.account()->m_UserName = QStringLiteral("alice");
    const QByteArray data = legacy(CUserDataCrypter(QStringLiteral("ALICE")).gen24Key(), c_Plain);
    ASSERT_EQ(int(CSAESWrapper::getCryptType(data)), 255);

    CUserDataCrypter userData(QStringLiteral("alice"));
    CLocalCrypter local;
    CSuperPinCrypter superPin;
    EXPECT_TRUE(decrypts(userData, data));
    EXPECT_TRUE(decrypts(local, data));
    EXPECT_TRUE(decrypts(superPin, data));
    CStaticMasterCrypter master;
    EXPECT_FALSE(decrypts(master, data));
}

TEST(DataCrypters, localDataFollowTheInstallationKey)
{
    CTestSuperPin state;
    CLocalCrypter before(QStringLiteral("alice"));
    const QByteArray plainState = encrypted(before);
    EXPECT_EQ(plainState.at(1), 0);

    ASSERT_TRUE(state.unlock());
    CLocalCrypter unlocked(QStringLiteral("alice"));
    const QByteArray underKey = encrypted(unlocked);
    EXPECT_EQ(underKey.at(1), 1);
    EXPECT_TRUE(decrypts(unlocked, plainState)); // type 0 whatever the state

    // Later, after the installation was switched off: still readable while
    // the hashed super PIN is in memory.
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    CLocalCrypter later(QStringLiteral("alice"));
    EXPECT_EQ(encrypted(later).at(1), 0);
    EXPECT_TRUE(decrypts(later, underKey));

    // Without the key: one critical line and a failure.
    CSuperPIN::instance()->reset();
    CLogCapture log;
    EXPECT_FALSE(decrypts(later, underKey));
    EXPECT_FALSE(log.containing(QStringLiteral("Decryption will fail because super pin hash is not available!")).isEmpty());
}

TEST(DataCrypters, superPinCrypterUsesTheSuperPinOnlyWhileEncrypted)
{
    CTestSuperPin state;
    auto server = state.useFakeServer();
    CSuperPinCrypter off;
    const QByteArray plainState = encrypted(off);
    EXPECT_EQ(plainState.at(1), 0);
    EXPECT_EQ(server->m_Exchanges, 0); // encryption never asks for the super PIN while off

    // An encrypted installation whose super PIN is at the server.
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(CSuperPIN::instance()->createAndUploadSuperPin(CKeyAES::fromString(QStringLiteral("pw")), reason));
    ASSERT_TRUE(state.unlock(QStringLiteral("pw")));
    CSuperPinCrypter on;
    const QByteArray underSuperPin = encrypted(on);
    EXPECT_EQ(underSuperPin.at(1), 2);
    EXPECT_TRUE(decrypts(on, underSuperPin));
    EXPECT_TRUE(decrypts(on, plainState));

    // As after a password change the super PIN is fetched again to read it.
    CSuperPIN::instance()->resetSuperPinStatus();
    const int before = server->m_Exchanges;
    CSuperPinCrypter again;
    EXPECT_TRUE(decrypts(again, underSuperPin));
    EXPECT_GT(server->m_Exchanges, before);
}
