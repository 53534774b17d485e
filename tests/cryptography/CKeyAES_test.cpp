// The key value: content, text forms, derivations and key-in-key encryption.
#include "cryptography/CKeyAES.h"
#include "support/CLogCapture.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

const auto kKeyAlways = [] { return true; };

CKeyAES key(const QByteArray& bytes)
{
    return CKeyAES::fromByteArray(bytes);
}

QByteArray keySha256(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

} // namespace

TEST(CKeyAES, nullEmptyAndEquality)
{
    const CKeyAES null;
    const CKeyAES empty = key(QByteArray(""));
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.equals(null));
    EXPECT_TRUE(null.equals(empty));
    EXPECT_TRUE(key("ab").equals(key("ab")));
    EXPECT_FALSE(key("ab").equals(key("ac")));
    EXPECT_FALSE(key("ab").equals(key("abc")));

    const CKeyAES copyOfNull(null);
    const CKeyAES copyOfEmpty(empty);
    EXPECT_TRUE(copyOfNull.isNull());
    EXPECT_FALSE(copyOfEmpty.isNull());
}

TEST(CKeyAES, copiesAreDeepAndWipingACopyLeavesTheOriginal)
{
    CKeyAES original = key("secret bytes");
    CKeyAES copy(original);
    EXPECT_NE(copy.getData(), original.getData());
    copy.setNull();
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(original.toByteArray(), "secret bytes");

    CKeyAES assigned;
    assigned = original;
    assigned.getData()[0] = 'S';
    EXPECT_EQ(original.toByteArray(), "secret bytes");
    EXPECT_EQ(assigned.toByteArray(), "Secret bytes");
}

TEST(CKeyAES, setSizeKeepsZeroFillsAndPlacesTheSource)
{
    CKeyAES k = key("abcdef");
    ASSERT_TRUE(k.setSize(8, 0, nullptr, 0));
    EXPECT_EQ(k.toByteArray(), QByteArray("abcdef\0\0", 8));
    EXPECT_EQ(k.getData()[8], 0);
    ASSERT_TRUE(k.setSize(3, 0, nullptr, 0));
    EXPECT_EQ(k.toByteArray(), "abc");
    const unsigned char xyz[] = {'x', 'y', 'z'};
    // The source is cut to what fits behind the offset.
    ASSERT_TRUE(k.setSize(4, 2, xyz, 3));
    EXPECT_EQ(k.toByteArray(), "abxy");
    ASSERT_TRUE(k.setSize(4, 9, xyz, 3));
    EXPECT_EQ(k.toByteArray(), "abxy");

    ASSERT_TRUE(k.appendData(QByteArray("12")));
    EXPECT_EQ(k.toByteArray(), "abxy12");
    ASSERT_TRUE(k.setData(xyz, 2));
    EXPECT_EQ(k.toByteArray(), "xy");
    ASSERT_TRUE(k.setData(nullptr, 7));
    EXPECT_TRUE(k.isNull());
    EXPECT_EQ(k.getSize(), 0);
}

TEST(CKeyAES, randomKeysHaveTheSizeAndDiffer)
{
    CKeyAES a;
    CKeyAES b;
    ASSERT_TRUE(a.initRandom(32));
    ASSERT_TRUE(b.initRandom(32));
    EXPECT_EQ(a.getSize(), 32);
    EXPECT_FALSE(a.equals(b));
}

TEST(CKeyAES, textForms)
{
    EXPECT_EQ(key(QByteArray::fromHex("00AB")).toHex(), "00ab");
    EXPECT_EQ(key(QByteArray("ab\0cd", 5)).toString(), "ab");
    EXPECT_EQ(CKeyAES().toString(), QString());
    EXPECT_EQ(CKeyAES::fromString(QStringLiteral("\u00E4x")).toByteArray(), QByteArray("\xC3\xA4x"));
    EXPECT_EQ(key(QByteArray::fromHex("FBFF")).toBase64(), "-_8");
    EXPECT_EQ(key("").toBase64(), "");
    EXPECT_EQ(key("abc").sha256base64(), QString::fromLatin1(keySha256("abc").toBase64()));
    EXPECT_EQ(key("abc").sha256base64().size(), 44);
}

TEST(CKeyAES, fromHexTable)
{
    struct Case
    {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"abc", QByteArray::fromHex("0ABC")}, {"0g", QByteArray(1, '\0')}, {"00ab", QByteArray::fromHex("00AB")},
        {"FfEe", QByteArray::fromHex("FFEE")}, {"7", QByteArray(1, '\x07')}, {"", QByteArray()},
    };
    for (const Case& c : cases) {
        const CKeyAES k = CKeyAES::fromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(k.toByteArray(), c.bytes) << c.text;
        EXPECT_FALSE(k.isNull()) << c.text;
    }
}

TEST(CKeyAES, fromBase64ReadsBothAlphabetsAndNothingGivesNull)
{
    EXPECT_EQ(CKeyAES::fromBase64("-_8").toByteArray(), QByteArray::fromHex("FBFF"));
    EXPECT_EQ(CKeyAES::fromBase64("+/8=").toByteArray(), QByteArray::fromHex("FBFF"));
    for (const char* text : {"", "  ", "==", "ab*c"})
        EXPECT_TRUE(CKeyAES::fromBase64(QString::fromLatin1(text)).isNull()) << text;

    CKeyAES random;
    random.initRandom(32);
    EXPECT_TRUE(CKeyAES::fromBase64(random.toBase64()).equals(random));
}

TEST(CKeyAES, fromSha256HashesBothTextsUnlessTheFirstIsEmpty)
{
    EXPECT_TRUE(CKeyAES::fromSha256(QString(), "salt").isNull());
    EXPECT_EQ(CKeyAES::fromSha256("user", "\u00E9").toByteArray(), keySha256(QString("user\u00E9").toUtf8()));
}

TEST(CKeyAES, pbkdfAndHmacMatchTheRawLibrary)
{
    const CKeyAES password = CKeyAES::fromString("pass phrase");
    const CKeyAES salt = key(QByteArray::fromHex("0011223344556677"));
    for (int n : {0, 14}) {
        QByteArray raw(64, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC("pass phrase", 11, salt.getData(), salt.getSize(), (1 << n) + 1, EVP_sha512(), 64,
                                    reinterpret_cast<unsigned char*>(raw.data())),
                  1);
        const CKeyAES derived = CKeyAES::pbkdf(password, salt, n);
        EXPECT_EQ(derived.getSize(), 32);
        EXPECT_EQ(derived.toByteArray(), keySha256(raw + QByteArray(1, '\0'))) << n;
    }

    const QByteArray mac =
        QMessageAuthenticationCode::hash("message", "the key", QCryptographicHash::Sha512) + QByteArray(1, '\0');
    EXPECT_EQ(CKeyAES::hmac(key("the key"), key("message")).toByteArray(), keySha256(mac));
}

TEST(CKeyAES, failedDerivationGivesANullKeyNotAFixedOne)
{
    CLogCapture log;
    EXPECT_TRUE(CKeyAES::pbkdf(key("pw"), key("salt"), 31).isNull());
    EXPECT_TRUE(CKeyAES::pbkdf(key("pw"), key("salt"), -1).isNull());
}

TEST(CKeyAES, encryptAddsTwentyTwoBytesAndDecryptRestores)
{
    CKeyAES k;
    k.initRandom(32);
    for (int n : {0, 1, 16, 32, 100}) {
        CKeyAES source;
        source.initRandom(n);
        if (n == 0)
            source = key("");
        const CKeyAES sealed = CKeyAES::encrypt(kKeyAlways, k, source);
        ASSERT_FALSE(sealed.isNull()) << n;
        EXPECT_EQ(sealed.getSize(), n + 22);
        EXPECT_EQ(sealed.getData()[0], 2);
        EXPECT_EQ(sealed.getData()[1], 0);
        const CKeyAES opened = CKeyAES::decrypt(kKeyAlways, k, sealed);
        EXPECT_FALSE(opened.isNull()) << n;
        EXPECT_TRUE(opened.equals(source)) << n;
    }
}

TEST(CKeyAES, decryptFailuresGiveNullWithACriticalLine)
{
    CKeyAES k;
    k.initRandom(32);
    CKeyAES other;
    other.initRandom(32);
    const CKeyAES sealed = CKeyAES::encrypt(kKeyAlways, k, key("payload"));

    struct Case
    {
        const char* name;
        CKeyAES key;
        CKeyAES source;
        const char* code;
    } cases[] = {
        {"other key", other, sealed, "-14104"},
        {"null source", k, CKeyAES(), "-14102"},
        {"empty source", k, key(""), "-14102"},
        {"short key", key("short"), sealed, "-14105"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_TRUE(CKeyAES::decrypt(kKeyAlways, c.key, c.source).isNull()) << c.name;
        ASSERT_EQ(log.withTag("[Critical]").size(), 1) << c.name;
        EXPECT_TRUE(log.withTag("[Critical]").first().message.contains(c.code)) << c.name;
    }

    CLogCapture log;
    EXPECT_TRUE(CKeyAES::encrypt(kKeyAlways, key("short"), key("x")).isNull());
    EXPECT_EQ(log.containing("-14105").size(), 1);
}
