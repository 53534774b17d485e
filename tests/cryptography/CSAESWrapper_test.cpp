// Byte-array encryption in the container and the legacy form.
#include "cryptography/CEVPCrypter.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESBuffer.h"
#include "cryptography/CSAESWrapper.h"
#include "support/CLogCapture.h"

#include <QCryptographicHash>
#include <QDataStream>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

const auto kWrapperAlways = [] { return true; };

CKeyAES keyOf(int size, char fill)
{
    return CKeyAES::fromByteArray(QByteArray(size, fill));
}

QByteArray wrapperPattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 29 + 5);
    return bytes;
}

// Data as the oldest clients wrote it: a serialised initial vector and the
// AES-256-CBC ciphertext with PKCS#7 padding.
QByteArray legacy(const QByteArray& key, const QByteArray& iv, const QByteArray& plain)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    QByteArray cipher(plain.size() + 16, '\0');
    int a = 0;
    int b = 0;
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &a,
                      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    cipher.resize(a + b);
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << iv << cipher;
    return out;
}

} // namespace

TEST(CSAESWrapper, cryptTypeOfData)
{
    struct Case
    {
        QByteArray data;
        int type;
    } cases[] = {
        {QByteArray(), 0},
        {QByteArray("\x02"), 0},
        {QByteArray::fromHex("00000010AABB"), 255},
        {QByteArray::fromHex("0201"), 1},
        {QByteArray::fromHex("02FF00"), -1},
        {QByteArray::fromHex("000000"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSAESWrapper::getCryptType(c.data), c.type) << c.data.toHex().constData();

    QByteArray container;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kWrapperAlways, 2, CSAES::CT_SuperPin, "data", keyOf(32, 'k'), &container));
    EXPECT_EQ(container.at(1), 2);
    EXPECT_EQ(CSAESWrapper::getCryptType(container), CSAES::CT_SuperPin);
}

TEST(CSAESWrapper, roundTripsAndSizesDestExactly)
{
    const CKeyAES key = keyOf(32, 'k');
    for (int version : {1, 2}) {
        for (int n : {0, 1, 11, 12, 1000, 70000}) {
            const QByteArray plain = wrapperPattern(n);
            QByteArray container("stale");
            ASSERT_TRUE(CSAESWrapper::encryptWithKey(kWrapperAlways, version, CSAES::CT_Default, plain, key, &container));
            EXPECT_EQ(container.size(), n + 22);
            QByteArray back("stale");
            ASSERT_TRUE(CSAESWrapper::decryptWithKey(kWrapperAlways, container, key, &back));
            EXPECT_EQ(back, plain);
        }
    }
    QByteArray back("stale");
    EXPECT_TRUE(CSAESWrapper::decryptWithKey(kWrapperAlways, QByteArray(), key, &back));
    EXPECT_TRUE(back.isEmpty());
}

TEST(CSAESWrapper, failuresLogTheContainerErrorAndLeaveDestEmpty)
{
    const CKeyAES key = keyOf(32, 'k');
    {
        CLogCapture log;
        QByteArray dest("stale");
        EXPECT_FALSE(CSAESWrapper::encryptWithKey(kWrapperAlways, 3, CSAES::CT_Default, "abc", key, &dest));
        EXPECT_TRUE(dest.isEmpty());
        EXPECT_EQ(log.withTag("[Critical]").size(), 1);
        EXPECT_EQ(log.containing("-14101").size(), 1);
    }
    QByteArray container;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey(kWrapperAlways, 2, CSAES::CT_Default, wrapperPattern(50), key, &container));
    {
        CLogCapture log;
        QByteArray dest("stale");
        EXPECT_FALSE(CSAESWrapper::decryptWithKey(kWrapperAlways, container, keyOf(32, 'x'), &dest));
        EXPECT_TRUE(dest.isEmpty());
        EXPECT_EQ(log.containing("-14104").size(), 1);
    }
    {
        CLogCapture log;
        QByteArray dest("stale");
        EXPECT_FALSE(CSAESWrapper::decryptWithKey(kWrapperAlways, QByteArray("\x02"), key, &dest));
        EXPECT_TRUE(dest.isEmpty());
        EXPECT_EQ(log.containing("-14102").size(), 1);
    }
    {
        CLogCapture log;
        EXPECT_FALSE(CSAESWrapper::encryptWithKey(kWrapperAlways, 2, CSAES::CT_Default, "abc", key, nullptr));
        EXPECT_FALSE(CSAESWrapper::decryptWithKey(kWrapperAlways, container, key, nullptr));
        EXPECT_EQ(log.containing("ASSERT: \"dest\"").size(), 2);
    }
}

TEST(CSAESWrapper, davoUsesVersionOneUnderTheMd5OfThePassword)
{
    const QByteArray data = wrapperPattern(300);
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptForDAVO(kWrapperAlways, data, "host password", &sealed));
    EXPECT_EQ(sealed.at(0), 1);
    EXPECT_EQ(sealed.at(1), 0);
    QByteArray back;
    ASSERT_TRUE(CSAESWrapper::decryptFromDAVO(kWrapperAlways, sealed, "host password", &back));
    EXPECT_EQ(back, data);

    // An AES-128 container under the 16 raw bytes of the MD5.
    const QByteArray md5 = QCryptographicHash::hash("host password", QCryptographicHash::Md5);
    QByteArray direct;
    ASSERT_TRUE(CSAESWrapper::decryptWithKey(kWrapperAlways, sealed, CKeyAES::fromByteArray(md5), &direct));
    EXPECT_EQ(direct, data);

    CLogCapture log;
    EXPECT_FALSE(CSAESWrapper::decryptFromDAVO(kWrapperAlways, sealed, "other password", &back));
    EXPECT_TRUE(back.isEmpty());
}

TEST(CSAESWrapper, passwordEncryptionIsReadByItsCounterpart)
{
    for (int version : {1, 2}) {
        QByteArray sealed;
        ASSERT_TRUE(CSAESWrapper::encryptByPassword(kWrapperAlways, version, "payload", "pw", &sealed));
        QByteArray back;
        ASSERT_TRUE(CSAESWrapper::decryptByPassword(kWrapperAlways, sealed, "pw", &back));
        EXPECT_EQ(back, "payload");
    }
}

TEST(CSAESWrapper, readsTheLegacyForm)
{
    const QByteArray key(32, 'L');
    const QByteArray iv = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    for (int n : {0, 1, 15, 16, 17, 1000}) {
        const QByteArray plain = wrapperPattern(n);
        const QByteArray data = legacy(key, iv, plain);
        ASSERT_EQ(CSAESWrapper::getCryptType(data), CSAES::CT_Legacy);
        QByteArray back("stale");
        ASSERT_TRUE(CSAESWrapper::decryptWithKey(kWrapperAlways, data, CKeyAES::fromByteArray(key), &back)) << n;
        EXPECT_EQ(back, plain) << n;
    }
}

TEST(CSAESWrapper, refusesLegacyDataItCannotReadSafely)
{
    const QByteArray key(32, 'L');
    const QByteArray iv(16, 'i');
    const QByteArray good = legacy(key, iv, "legacy secret text");

    struct Case
    {
        const char* name;
        QByteArray data;
        QByteArray key;
    } cases[] = {
        // Fixed bytes whose last block does not unpad under this key.
        {"wrong key", good, QByteArray(32, 'W')},
        {"16-byte key", good, QByteArray(16, 'L')},
        {"cut stream", good.left(good.size() - 5), key},
        {"iv cut short", good.left(4 + 8), key},
        {"header only", QByteArray::fromHex("00000010"), key},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        QByteArray dest("stale");
        EXPECT_FALSE(CSAESWrapper::decryptWithKey(kWrapperAlways, c.data, CKeyAES::fromByteArray(c.key), &dest)) << c.name;
        EXPECT_TRUE(dest.isEmpty()) << c.name;
    }
}

TEST(CEVPCrypter, encryptsWithPaddingAndRefusesWrongSizes)
{
    const CKeyAES key = keyOf(32, 'e');
    const QByteArray iv(16, 'v');
    CEVPCrypter encrypter(key, iv, true);
    ASSERT_TRUE(encrypter.isValid());
    EXPECT_EQ(encrypter.blockSize(), 16);
    QByteArray head("untouched");
    EXPECT_TRUE(encrypter.update(QByteArray(), &head));
    EXPECT_EQ(head, "untouched");
    QByteArray tail;
    ASSERT_TRUE(encrypter.update(wrapperPattern(20), &head));
    ASSERT_TRUE(encrypter.final(&tail));
    EXPECT_EQ((head + tail).size(), 32);

    CEVPCrypter decrypter(key, iv, false);
    QByteArray plainHead;
    QByteArray plainTail;
    ASSERT_TRUE(decrypter.update(head + tail, &plainHead));
    ASSERT_TRUE(decrypter.final(&plainTail));
    EXPECT_EQ(plainHead + plainTail, wrapperPattern(20));

    QByteArray out;
    EXPECT_FALSE(CEVPCrypter(keyOf(16, 'e'), iv, false).update("abc", &out));
    EXPECT_FALSE(CEVPCrypter(key, QByteArray(8, 'v'), false).final(&out));
}
