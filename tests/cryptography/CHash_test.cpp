// Digests, keyed hashes, key derivation, random data and file digests.
#include "support/CLogCapture.h"
#include "cryptography/CHash.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CHashSha256.h"
#include "cryptography/CSMd5.h"
#include "cryptography/CSSha256.h"
#include "cryptography/HmacKeyHash.h"
#include "misc/CPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

QByteArray raw(const unsigned char* p, int n)
{
    return p ? QByteArray(reinterpret_cast<const char*>(p), n) : QByteArray();
}

const unsigned char* hashInput(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

QByteArray referenceSha256(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

QByteArray referenceMd5(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Md5);
}

QByteArray hashPattern(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 13 + (i >> 10));
    return bytes;
}

} // namespace

TEST(CSMd5, freshDigestIsThatOfNothing)
{
    CSMd5 context;
    CSVarchar hex = context.md5_hex_digest();
    EXPECT_STREQ(hex.getCString(), "D41D8CD98F00B204E9800998ECF8427E");
    hex.setNull(false);
    EXPECT_EQ(CHashMd5::hash(QByteArray()), QByteArray::fromHex("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(CSMd5, appendsBytesTextsAndWholeBuffers)
{
    CSMd5 context;
    context.md5_append("ab");
    CSVarchar t;
    t.set("c\0d", 3);
    context.md5_append(t);
    context.md5_append(hashInput(QByteArray("e")), 1);
    EXPECT_EQ(raw(context.md5_digest(), 16), referenceMd5(QByteArray("abc\0de", 6)));
    // The digest stays readable and a new one starts after init.
    EXPECT_EQ(raw(context.md5_digest(), 16), referenceMd5(QByteArray("abc\0de", 6)));
    context.md5_init();
    context.md5_append(t);
    EXPECT_EQ(raw(context.md5_digest(), CSMd5::md5_digest_len()), referenceMd5(QByteArray("c\0d", 3)));

    // md5_string stops at the first zero of a text.
    CSVarbin digest = context.md5_string(t);
    EXPECT_EQ(digest.takeAsByteArray(), referenceMd5("c"));
    t.setNull(false);
}

TEST(CSSha256, matchesTheReferenceInRawAndHexForm)
{
    CSSha256 context;
    context.sha_append("hello ");
    context.sha_append(hashInput(QByteArray("world")), 5);
    CSVarchar hex = context.sha_hex_digest();
    EXPECT_EQ(QByteArray(hex.getCString()), referenceSha256("hello world").toHex().toUpper());
    hex.setNull(false);
    CSVarbin digest = context.sha_string("abc");
    EXPECT_EQ(digest.takeAsByteArray(), referenceSha256("abc"));
    EXPECT_EQ(CSSha256::sha_digest_len(), 32);
}

TEST(CHashDigest, qtFormsHashUtf8AndServeOneDigest)
{
    const QString text = QStringLiteral("Gr\u00FC\u00DFe \u65E5\u672C");
    EXPECT_EQ(CHashMd5::hash(text), referenceMd5(text.toUtf8()));
    EXPECT_EQ(CHashSha256::hash(text), referenceSha256(text.toUtf8()));
    EXPECT_EQ(CHashSha256::hash(QByteArray("abc")), referenceSha256("abc"));

    CHashSha256 running;
    running.addData("ab", 2);
    running.addData(QByteArray("c"));
    EXPECT_EQ(running.digest(QString("d")), referenceSha256("abcd"));

    CHashMd5 once;
    EXPECT_EQ(once.digest(QByteArray("xyz")), referenceMd5("xyz"));
}

TEST(CSHashMac, hashesTheHmacFollowedByAZeroByte)
{
    struct Case
    {
        QByteArray key;
        QByteArray data;
    } cases[] = {{"key", "The quick brown fox"}, {QByteArray(200, 'k'), QByteArray()}, {QByteArray(), "data"}};
    for (const Case& c : cases) {
        CSHashMac mac;
        const unsigned char* hash = mac.hmac_sha512(hashInput(c.key), c.key.size(), hashInput(c.data), c.data.size());
        ASSERT_NE(hash, nullptr);
        const QByteArray hmac = QMessageAuthenticationCode::hash(c.data, c.key, QCryptographicHash::Sha512);
        EXPECT_EQ(raw(mac.key, 64), hmac);
        EXPECT_EQ(raw(hash, 32), referenceSha256(hmac + QByteArray(1, '\0')));
        EXPECT_NE(raw(hash, 32), referenceSha256(hmac));
    }
}

TEST(CSPKCS5, derivesWithTwoToTheExponentPlusOneIterations)
{
    const QByteArray password("correct horse");
    const QByteArray salt("pepper and salt");
    for (int exponent : {0, 3, 14}) {
        CSPKCS5 kdf;
        const unsigned char* hash =
            kdf.pbkdf2_hmac_sha512(hashInput(password), password.size(), hashInput(salt), salt.size(), exponent);
        ASSERT_NE(hash, nullptr) << exponent;
        QByteArray expected(64, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.constData(), password.size(), hashInput(salt), salt.size(), (1 << exponent) + 1,
                                    EVP_sha512(), 64, reinterpret_cast<unsigned char*>(expected.data())),
                  1);
        EXPECT_EQ(raw(kdf.key, 64), expected) << exponent;
        EXPECT_EQ(raw(hash, 32), referenceSha256(expected + QByteArray(1, '\0'))) << exponent;
    }
}

TEST(CSPKCS5, refusesExponentsWhoseCountDoesNotFit)
{
    const QByteArray password("pw");
    for (int exponent : {-1, 31, 64}) {
        CLogCapture log;
        CSPKCS5 kdf;
        EXPECT_EQ(kdf.pbkdf2_hmac_sha512(hashInput(password), password.size(), hashInput(password), password.size(), exponent),
                  nullptr)
            << exponent;
        EXPECT_FALSE(log.containing("CSPKCS5 key generation failed!").isEmpty()) << exponent;
    }
}

TEST(CHash, randomDataHasTheAskedSizeAndVaries)
{
    EXPECT_TRUE(CHash::getRandomData(0).isEmpty());
    const QByteArray a = CHash::getRandomData(33);
    const QByteArray b = CHash::getRandomData(33);
    EXPECT_EQ(a.size(), 33);
    EXPECT_NE(a, b);
}

TEST(CHash, hashFileDigestsThePlainContentsWithEveryBufferSize)
{
    QTemporaryDir dir;
    // Sizes on both sides of the buffer steps of 64 KiB, 2 MiB and 4 MiB.
    for (int size : {0, 1, 65536, 65537, 2097152, 2097153, 9 * 1024 * 1024 + 7}) {
        const QString name = dir.filePath(QString("file-%1").arg(size));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray content = hashPattern(size);
        file.write(content);
        file.close();
        QByteArray digest("untouched");
        ASSERT_TRUE(CHash::hashFile(CPath(name), digest)) << size;
        EXPECT_EQ(digest, referenceMd5(content)) << size;
    }
}

TEST(CHash, hashFileFailuresLeaveTheDigestAlone)
{
    QTemporaryDir dir;
    {
        // Told as a log line: whether a file gone is a fault, the caller knows.
        CLogCapture log(CLog::LL_Debug);
        QByteArray digest("untouched");
        EXPECT_FALSE(CHash::hashFile(CPath(dir.filePath("missing")), digest));
        EXPECT_EQ(digest, "untouched");
        ASSERT_EQ(log.containing("File does not exist:").size(), 1);
        EXPECT_TRUE(log.containing("File does not exist:").first().message.contains(dir.filePath("missing")));
    }
    {
        CLogCapture log;
        QByteArray digest("untouched");
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
        EXPECT_FALSE(CHash::hashFile(CPath(dir.filePath("folder")), digest));
        EXPECT_EQ(digest, "untouched");
        EXPECT_EQ(log.containing("failed to open file:").size(), 1);
    }
}

TEST(CHash, hashFileGivesUpWhenTheThreadIsAskedToStop)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("data");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hashPattern(1000));
    file.close();

    bool result = true;
    QByteArray digest("untouched");
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QThread::currentThread()->requestInterruption();
        result = CHash::hashFile(CPath(name), digest);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_FALSE(result);
    EXPECT_EQ(digest, "untouched");
}
