// The signature check of signed text files, against a test-only key pair.
#include "cryptography/CSignature.h"
#include "support/CLogCapture.h"
#include "support/CTestSigning.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

QByteArray resource(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST(CSignature, splitsAtTheLastBlankLine)
{
    const QByteArray signature = CTestSigning::sign("abc");
    const QByteArray encoded = signature.toBase64();
    struct Case
    {
        const char* name;
        QByteArray text;
        QByteArray data;
    } cases[] = {
        {"lf", "abc\n\n" + encoded, "abc"},
        {"crlf", "abc\r\n\r\n" + encoded + "\r\n", "abc"},
        {"lf after crlf", "x\r\n\r\nabc\n\n" + encoded, "x\r\n\r\nabc"},
        {"crlf after lf", "x\n\nabc\r\n\r\n" + encoded, "x\n\nabc"},
        {"blanks around", "abc\n\n \t\r\n" + encoded + " \r\n", "abc"},
        {"broken lines", "abc\n\n" + encoded.left(40) + "\n" + encoded.mid(40), "abc"},
        {"at the start", "\n\n" + encoded, ""},
    };
    for (const Case& c : cases) {
        const auto parts = CSignature::splitDataFromSignature(c.text);
        EXPECT_EQ(parts.first, c.data) << c.name;
        EXPECT_EQ(parts.second, signature) << c.name;
    }
}

TEST(CSignature, textsWithoutAUsableSignatureAreUnsigned)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        const char* logged;
    } cases[] = {
        {"no blank line", "abc\ndef\n", nullptr},
        {"255 bytes", "abc\n\n" + QByteArray(255, 'x').toBase64(), "invalid signature found"},
        {"not base64", "abc\n\n" + QByteArray(344, '*'), "invalid signature found"},
        {"empty signature", "abc\n\n", "invalid signature found"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        const auto parts = CSignature::splitDataFromSignature(c.text);
        EXPECT_EQ(parts.first, c.text) << c.name;
        EXPECT_TRUE(parts.second.isEmpty()) << c.name;
        EXPECT_EQ(CSignature::verifySplit(c.text, CTestSigning::publicKeyPath()), CSignature::R_Unsigned) << c.name;
        if (c.logged) {
            EXPECT_FALSE(log.containing(c.logged).isEmpty()) << c.name;
        }
    }
}

TEST(CSignature, verifiesSignaturesOfTheTestKey)
{
    // Signed with the openssl tool: printf abc | openssl dgst -sha256 -sign key.
    EXPECT_EQ(CSignature::verifySplit(resource(":/testkeys/SignedAbc.txt"), CTestSigning::publicKeyPath()),
              CSignature::R_Valid);
    for (const QByteArray& data : {QByteArray("abc"), QByteArray("\n\n"), QByteArray("[Settings]\r\nkey=value\r\n")}) {
        EXPECT_EQ(CSignature::verifySplit(CTestSigning::signedText(data), CTestSigning::publicKeyPath()),
                  CSignature::R_Valid)
            << data.constData();
        EXPECT_EQ(CSignature::verifyWithKLSystems(CTestSigning::signedText(data, "\r\n\r\n")), CSignature::R_Valid)
            << data.constData();
    }
}

TEST(CSignature, changedDataOrSignatureFails)
{
    QByteArray changed = CTestSigning::signedText("abc");
    changed[1] = 'B';
    CLogCapture log;
    EXPECT_EQ(CSignature::verifyWithKLSystems(changed), CSignature::R_Invalid);
    ASSERT_EQ(log.containing("EVP_PKEY_verify failed").size(), 1);

    QByteArray signature = CTestSigning::sign("abc");
    signature[10] = static_cast<char>(signature[10] ^ 0x40);
    EXPECT_EQ(CSignature::verify("abc", signature, CTestSigning::publicKeyPath()), CSignature::R_Invalid);
}

TEST(CSignature, keysThatCannotCheck)
{
    const QByteArray text = CTestSigning::signedText("abc");
    {
        QTemporaryDir dir;
        CLogCapture log;
        EXPECT_EQ(CSignature::verifySplit(text, dir.filePath("missing.pem")), CSignature::R_Invalid);
        EXPECT_EQ(log.containing("unable to open").size(), 1);
        EXPECT_EQ(log.containing("publicFromPEM failed").size(), 1);
    }
    {
        QTemporaryDir dir;
        const QString garbage = dir.filePath("garbage.pem");
        QFile file(garbage);
        file.open(QIODevice::WriteOnly);
        file.write("-----BEGIN PUBLIC KEY-----\nnonsense\n-----END PUBLIC KEY-----\n");
        file.close();
        CLogCapture log;
        EXPECT_EQ(publicFromPEM(garbage), nullptr);
        EXPECT_TRUE(log.containing("unable to open").isEmpty());
        EXPECT_EQ(CSignature::verifySplit(text, garbage), CSignature::R_Invalid);
    }
    CLogCapture log;
    EXPECT_EQ(CSignature::verifySplit(text, CTestSigning::ecPublicKeyPath()), CSignature::R_Unsigned);
    EXPECT_FALSE(log.containing(CTestSigning::ecPublicKeyPath()).isEmpty());
}

TEST(CSignature, theTestProgramsEmbedTheTestKeyAtTheDistributorKeyPath)
{
    EVP_PKEY* key = publicFromPEM(CSignature::s_KLSystemsKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);
}
