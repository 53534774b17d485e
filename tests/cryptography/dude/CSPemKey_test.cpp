#include "DudeTestSupport.h"
#include "cryptography/CSAES.h"
#include "cryptography/dude/CSOwned.h"
#include "cryptography/dude/CSPemKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace dudetest;

namespace {

const QByteArray kIntegrityConstant("Keldarine-RSA-Integrity!");
const char kPass[] = "pass phrase A";

// The key class with its version text settable, as the key block code sets it.
class PemKey : public CSPemKey
{
public:
    PemKey() { setVersionText(pemGetVersionString()); }
    using CSBaseKey::setVersionText;
};

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    if (n > 0)
        CSAES::aes_fillrand(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

QByteArray take(CSVarbin buffer)
{
    CSOwned<CSVarbin> owned(buffer);
    return owned->copyAsByteArray();
}

QByteArray pemEncrypt(CSPemKey& key, const QByteArray& data)
{
    return take(key.pemEncrypt(reinterpret_cast<const unsigned char*>(data.constData()), data.size()));
}

CSVarbin pemDecrypt(CSPemKey& key, const QByteArray& text)
{
    CSOwned<CSVarchar> owned(textOf(text));
    return key.pemDecrypt(owned.get());
}

struct Block
{
    int length;
    QByteArray cipher;
};

QList<Block> blocksOf(const QByteArray& payload)
{
    QList<Block> blocks;
    for (int at = 2; at + 2 <= payload.size();) {
        const int length = static_cast<unsigned char>(payload.at(at)) | (static_cast<unsigned char>(payload.at(at + 1)) << 8);
        blocks.append({length, payload.mid(at + 2, length)});
        at += 2 + length;
    }
    return blocks;
}

QByteArray frame(const QList<QByteArray>& ciphers)
{
    QByteArray payload("\r\n");
    for (const QByteArray& c : ciphers) {
        payload.append(char(c.size() & 0xFF));
        payload.append(char(c.size() >> 8));
        payload.append(c);
    }
    return payload;
}

// The keys are made once: RSA-3072 generation is slow under the sanitizers.
class CSPemKeyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Key3072 = std::make_unique<PemKey>();
        ASSERT_TRUE(s_Key3072->pemGenerate(3072)) << s_Key3072->getError()->getMessage();
        s_Key1024 = std::make_unique<PemKey>();
        ASSERT_TRUE(s_Key1024->pemGenerate(1024)) << s_Key1024->getError()->getMessage();
        s_Dir = std::make_unique<QTemporaryDir>();
        // The 3072-bit pair as PEM files for the openssl command.
        CSOwned<CSVarchar> privateData(s_Key3072->pemExportPrivateKey(kPass));
        CSOwned<CSVarchar> publicData(s_Key3072->pemExportPublicKey(), false);
        ASSERT_FALSE(privateData->isNull());
        writeFile(privatePem(), bytesOf(privateData.get()).mid(bytesOf(privateData.get()).indexOf("-----")));
        writeFile(publicPem(), bytesOf(publicData.get()).mid(2));
    }
    static void TearDownTestSuite()
    {
        s_Key3072.reset();
        s_Key1024.reset();
        s_Dir.reset();
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QString privatePem() { return s_Dir->filePath(QStringLiteral("priv.pem")); }
    static QString publicPem() { return s_Dir->filePath(QStringLiteral("pub.pem")); }

    static QByteArray opensslDecrypt(const QByteArray& cipher)
    {
        const OpenSslResult r =
            openssl({"pkeyutl", "-decrypt", "-inkey", privatePem(), "-passin", QStringLiteral("pass:") + kPass,
                     "-pkeyopt", "rsa_padding_mode:oaep"},
                    cipher);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r.out;
    }

    static std::unique_ptr<PemKey> s_Key3072;
    static std::unique_ptr<PemKey> s_Key1024;
    static std::unique_ptr<QTemporaryDir> s_Dir;
};

std::unique_ptr<PemKey> CSPemKeyTest::s_Key3072;
std::unique_ptr<PemKey> CSPemKeyTest::s_Key1024;
std::unique_ptr<QTemporaryDir> CSPemKeyTest::s_Dir;

} // namespace

TEST(CSBaseKey, foldsALongPasswordByXor)
{
    QByteArray password;
    for (int i = 0; i < 20; ++i)
        password.append(char(0x30 + i * 7));
    unsigned char key[16] = {};
    CSOwned<CSVarbin> p(textOf(password));
    CSBaseKey::passwordToKey(key, 16, p.get());
    for (int j = 0; j < 16; ++j) {
        const char expected = j < 4 ? char(password.at(j) ^ password.at(j + 16)) : password.at(j);
        EXPECT_EQ(char(key[j]), expected) << j;
    }
}

TEST(CSBaseKey, readsTheFirstOccurrenceOfAName)
{
    struct Case
    {
        const char* text;
        const char* name;
        const char* value; // null: no value
    };
    const Case cases[] = {
        {"a=1\r\nb=2\r\n", "b", "2"},
        {"a=1\r\nb=two words", "b", "two words"},
        {"xn=1\r\nn=2\r\n", "n", "1"},   // the first occurrence, inside xn, is followed by "="
        {"n: x\r\nn=2\r\n", "n", nullptr}, // the first occurrence is not followed by "="
        {"n=\r\nm=1\r\n", "n", nullptr},  // an empty value
        {"a=1\r\n", "b", nullptr},
    };
    for (const Case& c : cases) {
        PemKey key;
        CSOwned<CSVarchar> text(textOf(c.text), false);
        CSOwned<CSVarchar> value(key.getValue(text.get(), c.name, true), false);
        if (c.value) {
            EXPECT_STREQ(value->getCString(), c.value) << c.text;
            EXPECT_EQ(key.getError()->getCode(), 0) << c.text;
        } else {
            EXPECT_TRUE(value->isNull()) << c.text;
            EXPECT_EQ(key.getError()->getCode(), -29730) << c.text;
            EXPECT_STREQ(key.getError()->getMessage(), "Cannot extract key information, check password");
        }
    }
}

TEST(CSBaseKey, aKeyValueThatDecodesToNothingIsMissing)
{
    // Padding, a lone character and white space decode to no byte, which the
    // Base64 decoder reports as no error; a required key must still say why
    // it is not there.
    for (const char* text : {"k==\r\n", "k=2\r\n", "k= \r\n", "k=A=\r\n"}) {
        for (bool required : {true, false}) {
            PemKey key;
            CSOwned<CSVarchar> lines(textOf(text), false);
            CSOwned<CSVarbin> value(key.getKey(lines.get(), "k", required));
            EXPECT_TRUE(value->isNull()) << text;
            EXPECT_EQ(key.getError()->getCode(), required ? -29730 : 0) << text << required;
        }
    }
    PemKey key;
    CSOwned<CSVarchar> lines(textOf("k=QUJD\r\n"), false);
    CSOwned<CSVarbin> value(key.getKey(lines.get(), "k", true));
    EXPECT_EQ(bytesOf(value.get()), QByteArray("ABC"));
    EXPECT_EQ(key.getError()->getCode(), 0);
}

TEST(CSPemKey, acceptsVersionOneOfRsaPemOnly)
{
    struct Case
    {
        const char* version;
        bool accepted;
    };
    const Case cases[] = {{"1.0/RSA/PEM", true},   {"1.9/RSA/PEM", true},  {"2.0/RSA/PEM", false},
                          {"1.0/RSA/PEMX", false}, {"1.0-RSA-PEM", false}, {"1.0/DH-256/AES-256", false}};
    for (const Case& c : cases) {
        PemKey key;
        CSOwned<CSVarchar> version(textOf(c.version), false);
        EXPECT_EQ(key.pemLoadVersionString(version.get()), c.accepted) << c.version;
        if (!c.accepted) {
            EXPECT_EQ(key.getError()->getCode(), -29736);
            EXPECT_EQ(QByteArray(key.getError()->getMessage()),
                      QByteArray("Incompatible version '") + c.version + "', upgrade required");
        }
    }
}

TEST_F(CSPemKeyTest, cutsThePayloadIntoOaepBlocksOfTheModulusLength)
{
    const QByteArray data = randomBytes(1000);
    const QByteArray payload = pemEncrypt(*s_Key3072, data);
    ASSERT_EQ(payload.size(), 1546);
    EXPECT_EQ(payload.left(2), QByteArray("\r\n"));
    const QList<Block> blocks = blocksOf(payload);
    ASSERT_EQ(blocks.size(), 4);

    QByteArray joined;
    QList<int> pieceSizes;
    for (const Block& block : blocks) {
        EXPECT_EQ(block.length, 384);
        const QByteArray plain = opensslDecrypt(block.cipher);
        pieceSizes.append(plain.size());
        joined.append(plain);
    }
    EXPECT_EQ(pieceSizes, (QList<int>{342, 342, 342, 6}));
    // The length field is k in little-endian order: 80 01.
    EXPECT_EQ(payload.mid(2, 2), QByteArray::fromHex("8001"));
    EXPECT_EQ(joined, data + QCryptographicHash::hash(data + kIntegrityConstant, QCryptographicHash::Sha256));

    CSOwned<CSVarbin> back(pemDecrypt(*s_Key3072, "header\r\n\r\n" + payload.mid(2)));
    EXPECT_EQ(bytesOf(back.get()), data);
}

TEST_F(CSPemKeyTest, encryptsNoDataAsOneDigestBlock)
{
    const QByteArray payload = pemEncrypt(*s_Key3072, QByteArray());
    ASSERT_EQ(payload.size(), 2 + 386);
    EXPECT_EQ(opensslDecrypt(payload.mid(4)),
              QCryptographicHash::hash(kIntegrityConstant, QCryptographicHash::Sha256));
    CSOwned<CSVarbin> back(pemDecrypt(*s_Key3072, "\r\n" + payload));
    EXPECT_FALSE(back->isNull());
    EXPECT_EQ(back->getSize(), 0);
}

TEST_F(CSPemKeyTest, cutsPiecesOf86BytesForA1024BitKey)
{
    EXPECT_EQ(blocksOf(pemEncrypt(*s_Key1024, randomBytes(54))).size(), 1);
    EXPECT_EQ(blocksOf(pemEncrypt(*s_Key1024, randomBytes(55))).size(), 2);
}

TEST_F(CSPemKeyTest, decryptsBlocksMadeByOpenssl)
{
    const QByteArray data = randomBytes(700);
    const QByteArray stream =
        data + QCryptographicHash::hash(data + kIntegrityConstant, QCryptographicHash::Sha256);
    QList<QByteArray> ciphers;
    for (int at = 0; at < stream.size(); at += 342) {
        const OpenSslResult r = openssl(
            {"pkeyutl", "-encrypt", "-pubin", "-inkey", publicPem(), "-pkeyopt", "rsa_padding_mode:oaep"},
            stream.mid(at, 342));
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        ciphers.append(r.out);
    }
    CSOwned<CSVarbin> back(pemDecrypt(*s_Key3072, "version=1.0/RSA/PEM\r\nkey-code=3#\r\n" + frame(ciphers)));
    EXPECT_EQ(bytesOf(back.get()), data) << s_Key3072->getError()->getMessage();
}

TEST_F(CSPemKeyTest, refusesDamagedPayloads)
{
    const QByteArray payload = pemEncrypt(*s_Key1024, randomBytes(200));
    const QList<Block> blocks = blocksOf(payload);
    ASSERT_EQ(blocks.size(), 3);
    QList<QByteArray> c;
    for (const Block& b : blocks)
        c.append(b.cipher);

    struct Case
    {
        const char* name;
        QByteArray payload;
        const char* message;
    };
    const Case cases[] = {
        {"block removed", frame({c[0], c[2]}), "PEM: Decryption integrity failure, SHA256 check failed"},
        {"blocks swapped", frame({c[1], c[0], c[2]}), "PEM: Decryption integrity failure, SHA256 check failed"},
        {"last block cut short", payload.left(payload.size() - 1),
         "PEM: Decryption message too short, block length exceeds message length"},
        {"a stray byte", payload + 'x', "PEM: Decryption message too short, block size missing"},
        {"no blocks", QByteArray("\r\n"), "PEM: Decryption message too short, no space for SHA256 digest"},
    };
    for (const Case& k : cases) {
        CSOwned<CSVarbin> back(pemDecrypt(*s_Key1024, "\r\n" + k.payload));
        EXPECT_TRUE(back->isNull()) << k.name;
        EXPECT_EQ(s_Key1024->getError()->getCode(), -29000) << k.name;
        EXPECT_STREQ(s_Key1024->getError()->getMessage(), k.message) << k.name;
    }
}

TEST_F(CSPemKeyTest, exportsThePrivateKeyOnlyEncrypted)
{
    CSOwned<CSVarchar> exported(s_Key1024->pemExportPrivateKey(kPass));
    const QByteArray text = bytesOf(exported.get());
    EXPECT_TRUE(text.startsWith("pkey-enc=true\r\n\r\n-----BEGIN ENCRYPTED PRIVATE KEY-----\n")) << text.constData();

    // openssl reads the block with the pass phrase.
    const OpenSslResult r = openssl({"pkey", "-passin", QStringLiteral("pass:") + kPass, "-noout"},
                                    text.mid(text.indexOf("-----")));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();

    PemKey back;
    ASSERT_TRUE(back.pemImportKey(exported.get(), kPass)) << back.getError()->getMessage();
    CSOwned<CSVarbin> plain(pemDecrypt(back, "\r\n" + pemEncrypt(*s_Key1024, "round trip")));
    EXPECT_EQ(bytesOf(plain.get()), QByteArray("round trip"));

    PemKey wrong;
    EXPECT_FALSE(wrong.pemImportKey(exported.get(), "pass phrase B"));
    EXPECT_NE(wrong.getError()->getCode(), 0);
    EXPECT_FALSE(wrong.hasPemKey());

    // Never in the clear: no pass phrase, or an empty one, is refused.
    for (const char* pass : {static_cast<const char*>(nullptr), ""}) {
        CSOwned<CSVarchar> refused(s_Key1024->pemExportPrivateKey(pass));
        EXPECT_TRUE(refused->isNull());
        EXPECT_EQ(s_Key1024->getError()->getCode(), -29000);
        EXPECT_STREQ(s_Key1024->getError()->getMessage(), "PEM: Pass phrase required");
    }
}

TEST_F(CSPemKeyTest, readsUnencryptedPrivateKeysLabelledSo)
{
    const OpenSslResult made = openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    ASSERT_TRUE(made.out.startsWith("-----BEGIN PRIVATE KEY-----"));
    PemKey key;
    CSOwned<CSVarchar> data(textOf("pkey-enc=false\r\n\r\n" + made.out));
    ASSERT_TRUE(key.pemImportKey(data.get(), nullptr)) << key.getError()->getMessage();
    EXPECT_EQ(key.pemKeySize(), 128);
    CSOwned<CSVarbin> plain(pemDecrypt(key, "\r\n" + pemEncrypt(key, "clear")));
    EXPECT_EQ(bytesOf(plain.get()), QByteArray("clear"));
}

TEST_F(CSPemKeyTest, prefersThePrivateBlockOfAText)
{
    CSOwned<CSVarchar> publicData(s_Key1024->pemExportPublicKey(), false);
    CSOwned<CSVarchar> privateData(s_Key1024->pemExportPrivateKey(kPass));
    ASSERT_TRUE(bytesOf(publicData.get()).startsWith("\r\n-----BEGIN PUBLIC KEY-----\n"));

    PemKey both;
    CSOwned<CSVarchar> text(textOf(bytesOf(publicData.get()) + bytesOf(privateData.get())));
    ASSERT_TRUE(both.pemImportKey(text.get(), kPass)) << both.getError()->getMessage();
    CSOwned<CSVarbin> plain(pemDecrypt(both, "\r\n" + pemEncrypt(*s_Key1024, "private")));
    EXPECT_EQ(bytesOf(plain.get()), QByteArray("private"));

    // A public key encrypts but cannot decrypt.
    PemKey publicOnly;
    ASSERT_TRUE(publicOnly.pemImportKey(publicData.get(), nullptr));
    const QByteArray payload = pemEncrypt(publicOnly, "for the owner");
    CSOwned<CSVarbin> mine(pemDecrypt(*s_Key1024, "\r\n" + payload));
    EXPECT_EQ(bytesOf(mine.get()), QByteArray("for the owner"));
    CSOwned<CSVarbin> none(pemDecrypt(publicOnly, "\r\n" + payload));
    EXPECT_TRUE(none->isNull());
    EXPECT_NE(publicOnly.getError()->getCode(), 0);
}

TEST(CSPemKey, reportsMissingKeysAndBlocks)
{
    PemKey key;
    CSOwned<CSVarchar> text(textOf("pkey-enc=true\r\n\r\nno block here"), false);
    EXPECT_FALSE(key.pemImportKey(text.get(), kPass));
    EXPECT_EQ(key.getError()->getCode(), -29000);
    EXPECT_STREQ(key.getError()->getMessage(), "PEM Private/Public key not found");

    EXPECT_TRUE(take(key.pemEncrypt(reinterpret_cast<const unsigned char*>("x"), 1)).isNull());
    EXPECT_EQ(key.getError()->getCode(), -29000);
    EXPECT_STREQ(key.getError()->getMessage(), "PEM: Key not initialized");

    EXPECT_TRUE(take(pemDecrypt(key, "\r\n\r\nxx")).isNull());
    EXPECT_EQ(key.getError()->getCode(), -1);

    key.getError()->setError(0, "");
    EXPECT_TRUE(key.pemDecrypt(CSVarchar()).isNull());
    EXPECT_EQ(key.getError()->getCode(), 0);

    // An import under a version text it does not read fails before looking.
    PemKey other;
    other.setVersionText("2.0/RSA/PEM");
    EXPECT_FALSE(other.pemImportKey(text.get(), kPass));
    EXPECT_EQ(other.getError()->getCode(), -29736);
}
