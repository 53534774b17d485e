// The super PIN's text form, hashes, recovery codes, file headers and the
// state shared with task threads.
#include "cryptography/CHashMd5.h"
#include "cryptography/CSuperPIN.h"
#include "core/CTask.h"
#include "kernel/CSettings.h"

#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const char c_Alphabet[] = "0123456789ABCDEFGHJKMNPQRTUVWXYZ";

CKeyAES randomPin()
{
    CKeyAES key;
    key.initRandom(32);
    return key;
}

CKeyAES parse(const QString& text)
{
    return CSuperPIN::stringToSuperPin(CKeyAES::fromString(text));
}

// Encodes a 35-byte buffer as the text form does, so tests can build texts
// the encoder would never write.
QString encode(const uchar (&buffer)[35], int symbols = 54)
{
    QString text;
    for (int i = 0; i < symbols; ++i) {
        if (i > 0 && i % 6 == 0)
            text += QLatin1Char('-');
        text += QLatin1Char(c_Alphabet[(CSuperPIN::get_bits(35, buffer, 5 * i) & 0xFF) >> 3]);
    }
    return text;
}

} // namespace

TEST(SuperPinBits, crc8HasTheCatalogueCheckValue)
{
    const QByteArray digits("123456789");
    EXPECT_EQ(CSuperPIN::crc_8(reinterpret_cast<const uchar*>(digits.constData()), digits.size()), 0xF7);
    EXPECT_EQ(CSuperPIN::crc_8(nullptr, 0), 0xFF);
}

TEST(SuperPinBits, setAndGetEightBitsAtAnyPosition)
{
    struct Case
    {
        int position;
        uchar value;
        uchar expected[3];
    };
    const Case cases[] = {
        {0, 0xA5, {0xA5, 0x00, 0x00}},
        {4, 0xFF, {0x0F, 0xF0, 0x00}},
        {7, 0x81, {0x01, 0x02, 0x00}},
        {13, 0xC3, {0x00, 0x06, 0x18}},
    };
    for (const Case& c : cases) {
        uchar buffer[3] = {};
        ASSERT_TRUE(CSuperPIN::set_bits(3, buffer, c.position, c.value)) << c.position;
        EXPECT_EQ(0, std::memcmp(buffer, c.expected, 3)) << c.position;
        EXPECT_EQ(CSuperPIN::get_bits(3, buffer, c.position) & 0xFF, c.value) << c.position;
    }
    uchar ones[2] = {0xFF, 0xFF};
    ASSERT_TRUE(CSuperPIN::set_bits(2, ones, 3, 0x00));
    EXPECT_EQ(ones[0], 0xE0);
    EXPECT_EQ(ones[1], 0x1F);
    uchar two[2] = {};
    EXPECT_FALSE(CSuperPIN::set_bits(2, two, 16, 1));
    EXPECT_FALSE(CSuperPIN::set_bits(2, two, 9, 0xFF)); // the second byte lies outside
    EXPECT_EQ(two[1], 0x7F);
    EXPECT_EQ(CSuperPIN::get_bits(2, two, 16), 0);
}

TEST(SuperPinText, zeroPinHasTheKnownText)
{
    const uchar zeros[32] = {};
    EXPECT_EQ(CSuperPIN::superPintoString(CKeyAES(zeros, 32)),
              "000000-000000-000000-000000-000000-000000-000000-000000-00005F");
    EXPECT_TRUE(CSuperPIN::superPintoString(CKeyAES(zeros, 31)).isEmpty());
}

TEST(SuperPinText, textHasNineGroupsWithoutLookAlikesAndParsesBack)
{
    for (int round = 0; round < 50; ++round) {
        const CKeyAES pin = randomPin();
        const QString text = CSuperPIN::superPintoString(pin);
        ASSERT_EQ(text.size(), 62);
        for (int i = 0; i < text.size(); ++i) {
            if ((i + 1) % 7 == 0)
                EXPECT_EQ(text.at(i), QLatin1Char('-')) << i;
            else
                EXPECT_NE(text.at(i), QLatin1Char('-')) << i;
        }
        for (const char c : {'I', 'L', 'O', 'S'})
            EXPECT_FALSE(text.contains(QLatin1Char(c))) << qPrintable(text);
        EXPECT_TRUE(parse(text).equals(pin)) << qPrintable(text);
        EXPECT_TRUE(CSuperPIN::isSuperPin(text));
    }
}

TEST(SuperPinText, looseFormsParseToTheSameBytes)
{
    // A text with 0, 1 and 5 in it, so the look-alikes are exercised.
    CKeyAES pin;
    QString text;
    do {
        pin = randomPin();
        text = CSuperPIN::superPintoString(pin);
    } while (!text.contains(QLatin1Char('0')) || !text.contains(QLatin1Char('1')) || !text.contains(QLatin1Char('5')));

    QString lookAlikes = text;
    lookAlikes.replace(QLatin1Char('0'), QLatin1Char('O'));
    lookAlikes.replace(QLatin1Char('5'), QLatin1Char('S'));
    const int firstOne = lookAlikes.indexOf(QLatin1Char('1'));
    lookAlikes.replace(firstOne, 1, QLatin1Char('I'));
    lookAlikes.replace(QLatin1Char('1'), QLatin1Char('l'));

    const QString forms[] = {
        text.toLower(),
        QString(text).remove(QLatin1Char('-')),
        QString(text).replace(QLatin1Char('-'), QLatin1Char(' ')),
        QStringLiteral("  \t") + text + QStringLiteral(" \n"),
        lookAlikes,
    };
    for (const QString& form : forms)
        EXPECT_TRUE(parse(form).equals(pin)) << qPrintable(form);
}

TEST(SuperPinText, damagedTextsParseToNothing)
{
    const CKeyAES pin = randomPin();
    const QString text = CSuperPIN::superPintoString(pin);
    QString changed = text;
    changed[3] = changed.at(3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    uchar padded[35] = {};
    std::memcpy(padded, pin.getData(), 32);
    padded[32] = 0x80; // one of the six bits between data and check
    CSuperPIN::set_bits(35, padded, 262, CSuperPIN::crc_8(padded, 32));

    const QString damaged[] = {
        QString(text).remove(text.size() - 1, 1),          // 53 symbols
        text + QLatin1Char('0'),                          // 55 symbols
        changed,                                          // the check no longer matches
        encode(padded),                                   // a padding bit is set
        QString(text).replace(10, 1, QLatin1Char('#')),   // a foreign character
        QString(),
        QStringLiteral("   "),
    };
    for (const QString& form : damaged)
        EXPECT_TRUE(parse(form).isEmpty()) << qPrintable(form);
    EXPECT_FALSE(CSuperPIN::isSuperPin(changed));
}

TEST(SuperPinHash, hasFiftyCharactersAndItsPrefix)
{
    const CKeyAES pin = randomPin();
    const QString hash = CSuperPIN::superPinHash(pin.getData());
    EXPECT_EQ(hash.size(), 50);
    EXPECT_TRUE(hash.startsWith(QLatin1String("~spin#~")));
    EXPECT_EQ(hash, CSuperPIN::superPinHash(pin.getData()));
    EXPECT_NE(hash, CSuperPIN::superPinHash(randomPin().getData()));
    EXPECT_TRUE(CSuperPIN::isSuperPinHash(hash));
    EXPECT_FALSE(CSuperPIN::isSuperPinHash(QStringLiteral("~SPIN#~") + hash.mid(7)));
}

TEST(SuperPinHash, serverHashOfATextIsTheHashOfItsBytes)
{
    CTestSuperPin state;
    const CKeyAES pin = randomPin();
    QString package = QStringLiteral("untouched");
    EXPECT_EQ(CSuperPIN::instance()->getServerSuperPinHash(CSuperPIN::superPintoString(pin), QString(), &package),
              CSuperPIN::superPinHash(pin.getData()));
    EXPECT_EQ(package, "untouched");
    EXPECT_TRUE(CSuperPIN::instance()->getServerSuperPinHash(QStringLiteral("no super pin"), QStringLiteral("pw"),
                                                             &package)
                    .isEmpty());
    EXPECT_EQ(package, "untouched");

    // The hash a typed secret is sent with: a super PIN's own hash, else the
    // account's password hash of every byte.
    bool isSuperPinText = false;
    EXPECT_EQ(CKeyAES::fromString(QStringLiteral("  ") + CSuperPIN::superPintoString(pin)).toMD6Hash(&isSuperPinText),
              CSuperPIN::superPinHash(pin.getData()));
    EXPECT_TRUE(isSuperPinText);
    EXPECT_EQ(CKeyAES::fromString(QStringLiteral("secret")).toMD6Hash(&isSuperPinText), "md6:secret");
    EXPECT_FALSE(isSuperPinText);
    EXPECT_EQ(CKeyAES::fromByteArray(QByteArray("ab\0cd", 5)).toMD6Hash(nullptr),
              QStringLiteral("md6:ab") + QChar(0) + QStringLiteral("cd"));
}

TEST(RecoveryCode, knownCodeIsValidAndEveryDataDigitCounts)
{
    const QString code = QStringLiteral("R-01-2345-6789");
    EXPECT_TRUE(CSuperPIN::isRecoveryCode(code));
    EXPECT_TRUE(CKeyAES::fromString(code).isRecoveryCode());
    for (const int at : {3, 5, 6, 7, 8, 10, 11, 12, 13}) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            if (code.at(at) == QLatin1Char(digit))
                continue;
            QString changed = code;
            changed[at] = QLatin1Char(digit);
            EXPECT_FALSE(CSuperPIN::isRecoveryCode(changed)) << qPrintable(changed);
        }
    }
    const QString invalid[] = {
        QStringLiteral("R-01-2345-678"),   QStringLiteral("R-01-2345-67890"), QStringLiteral("r-01-2345-6789"),
        QStringLiteral("R-01-2345_6789"),  QStringLiteral("R-0A-2345-6789"),  QStringLiteral("R-01-2345-678\u0669"),
    };
    for (const QString& text : invalid)
        EXPECT_FALSE(CSuperPIN::isRecoveryCode(text)) << qPrintable(text);
    // The key check reads every byte, not only those before a zero byte.
    CKeyAES withZero = CKeyAES::fromString(code);
    withZero.appendData(QByteArray(1, '\0'));
    EXPECT_FALSE(withZero.isRecoveryCode());
}

TEST(RecoveryKey, recoveryDataOpenToTheSuperPinOfTheSameUser)
{
    CTestSuperPin state;
    const CKeyAES pin = randomPin();
    CSuperPIN* superPin = CSuperPIN::instance();
    const CKeyAES key = superPin->superPinKey(QString());
    EXPECT_EQ(key.getSize(), 32);
    EXPECT_TRUE(key.equals(superPin->superPinKey(state.account()->m_UserName)));
    EXPECT_FALSE(key.equals(superPin->superPinKey(QStringLiteral("bob@example.org"))));

    const QString data = CKeyAES::encrypt(CTask::isApplicationRunning, key, pin).toBase64();
    EXPECT_EQ(data.size(), 72);
    EXPECT_EQ(superPin->recoveryDataToSuperPin(data, QString()), CSuperPIN::superPintoString(pin));
    EXPECT_TRUE(superPin->recoveryDataToSuperPin(data, QStringLiteral("bob@example.org")).isEmpty());
}

TEST(LegacyPin, hashDependsOnThePinAndNothingElse)
{
    EXPECT_EQ(CSuperPIN::legacyPinHash(QStringLiteral("1234")), CSuperPIN::legacyPinHash(QStringLiteral("1234")));
    EXPECT_NE(CSuperPIN::legacyPinHash(QStringLiteral("1234")), CSuperPIN::legacyPinHash(QStringLiteral("1235")));
    EXPECT_FALSE(CSuperPIN::legacyPinHash(QStringLiteral("1234")).isEmpty());
}

TEST(LegacyPin, pinLengthComesFromTheScreenLockSetting)
{
    CTestSettings settings;
    CSettings* s = settings.load();
    const struct
    {
        QString stored;
        int length;
    } cases[] = {{QStringLiteral("6"), 6}, {QStringLiteral(""), 4}, {QStringLiteral("12"), 12},
                 {CSuperPIN::legacyPinHash(QStringLiteral("1234")), 4}, {QStringLiteral("abc"), 4}};
    for (const auto& c : cases) {
        s->setSetting(CSetting::ScreenLockPin, c.stored);
        EXPECT_EQ(CSuperPIN::getPinLength(), c.length) << qPrintable(c.stored);
    }
    s->removeSetting(CSetting::ScreenLockPin);
}

class FileMagic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Salt.initRandom(32);
        CSuperPIN::instance()->setFileMagic(m_Salt);
        CSuperPIN::instance()->getFileMagic(m_Header);
    }

    int verify(uchar* version = nullptr) const { return CSuperPIN::instance()->verifyFileMagic(m_Header, version); }

    CTestSuperPin m_State;
    CKeyAES m_Salt;
    uchar m_Header[16] = {};
};

TEST_F(FileMagic, headerCarriesTheKeyIdAndItsCheck)
{
    const QByteArray digest = CHashMd5::hash(m_Salt.toByteArray());
    EXPECT_EQ(0, std::memcmp(m_Header, "KL\x01\x02", 4));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(m_Header[4 + i], uchar(digest.at(i) ^ digest.at(i + 8))) << i;
    EXPECT_EQ(m_Header[12], 2);
    EXPECT_EQ(m_Header[13], CSuperPIN::crc_8(m_Header + 4, 8));
    EXPECT_EQ(m_Header[14], 5);
    EXPECT_EQ(m_Header[15], 6);
    EXPECT_EQ(CSuperPIN::instance()->getKeyId(), QByteArray(reinterpret_cast<const char*>(m_Header + 4), 8));

    uchar version = 0;
    EXPECT_EQ(verify(&version), CSuperPIN::FM_OwnKey);
    EXPECT_EQ(version, 2);
}

TEST_F(FileMagic, damagedOrForeignHeadersAreToldApart)
{
    m_Header[6] ^= 0x40;
    EXPECT_EQ(verify(), CSuperPIN::FM_NotEncrypted); // the check no longer matches

    m_Header[13] = CSuperPIN::crc_8(m_Header + 4, 8); // another installation's key
    const struct
    {
        CSuperPIN::EncryptionStatus status;
        int expected;
    } cases[] = {{CSuperPIN::ENC_Unknown, CSuperPIN::FM_KeyNotLoaded},
                 {CSuperPIN::ENC_Off, CSuperPIN::FM_KeyNotLoaded},
                 {CSuperPIN::ENC_Locked, CSuperPIN::FM_ForeignKey},
                 {CSuperPIN::ENC_Unlocked, CSuperPIN::FM_ForeignKey}};
    for (const auto& c : cases) {
        CSuperPIN::instance()->setEncryptionStatus(c.status);
        EXPECT_EQ(verify(), c.expected) << c.status;
    }
}

TEST_F(FileMagic, versionsBeyondTwoAreUnknownAndVersionOneHasItsOwnCheck)
{
    uchar version = 0;
    m_Header[12] = 7;
    EXPECT_EQ(verify(&version), CSuperPIN::FM_UnknownVersion);
    EXPECT_EQ(version, 7);
    m_Header[12] = 101;
    EXPECT_EQ(verify(), CSuperPIN::FM_NotEncrypted);

    m_Header[12] = 1;
    m_Header[14] = 0x33;
    m_Header[15] = 0x0F;
    m_Header[13] = 0x33 ^ 0x0F;
    EXPECT_EQ(verify(), CSuperPIN::FM_OwnKey);
    m_Header[13] ^= 1;
    EXPECT_EQ(verify(), CSuperPIN::FM_NotEncrypted);
    m_Header[13] ^= 1;
    m_Header[4] ^= 1;
    EXPECT_EQ(verify(), CSuperPIN::FM_NotEncrypted);
    m_Header[0] = 'X';
    EXPECT_EQ(verify(), CSuperPIN::FM_NotEncrypted);
}

TEST_F(FileMagic, fileKeysExistOnlyOnceUnlocked)
{
    uchar key[32] = {};
    EXPECT_FALSE(CSuperPIN::instance()->getSaltedKey(m_Header, key));
    ASSERT_TRUE(m_State.unlock());
    ASSERT_TRUE(CSuperPIN::instance()->getSaltedKey(m_Header, key));
    const CKeyAES expected = CKeyAES::hmac(m_State.hashedSuperPin(), CKeyAES(m_Header, 16));
    EXPECT_EQ(0, std::memcmp(key, expected.getData(), 32));
}

TEST(SuperPinState, changesAreSignalledOnce)
{
    CTestSuperPin state;
    CSuperPIN* pin = CSuperPIN::instance();
    QSignalSpy spy(pin, &CSuperPIN::superPinStateChanged);
    pin->setEncryptionStatus(CSuperPIN::ENC_Off);
    pin->setEncryptionStatus(CSuperPIN::ENC_Off);
    pin->setSuperPinStatus(CSuperPIN::ENC_Unlocked);
    pin->setSuperPinExported(0);
    pin->setSuperPinExported(0);
    EXPECT_EQ(spy.count(), 3);
    pin->resetSuperPinStatus();
    EXPECT_EQ(pin->getSuperPinStatus(), CSuperPIN::ENC_Locked);
    pin->resetSuperPinStatus();
    EXPECT_EQ(spy.count(), 4);
}

TEST(SuperPinState, localDataShowOnlyWhileUnlocked)
{
    CTestSuperPin state;
    CSuperPIN* pin = CSuperPIN::instance();
    ASSERT_TRUE(state.unlock());
    EXPECT_FALSE(pin->getSuperPinData().isEmpty());
    pin->setEncryptionStatus(CSuperPIN::ENC_Locked);
    EXPECT_TRUE(pin->getSuperPinData().isEmpty());
}

TEST(SuperPinState, readersOnOtherThreadsGetWholeCopiesWhileKeysAreReplaced)
{
    CTestSuperPin state;
    ASSERT_TRUE(state.unlock());
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    auto reader = [&]() {
        uchar header[16];
        while (!stop) {
            const CKeyAES key = CSuperPIN::instance()->getHashedSuperPin();
            if (key.getSize() != 32)
                ++badReads;
            CSuperPIN::instance()->getFileMagic(header);
            CSuperPIN::instance()->verifyFileMagic(header, nullptr);
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(state.unlock());
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(badReads, 0);
}
