#include "DudeTestSupport.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/dude/CSOwned.h"
#include "cryptography/dude/DUDEKey.h"

#include <gtest/gtest.h>

using namespace dudetest;

namespace {

// The key with its version text settable, as the key block code sets it.
class DhKey : public DUDEKey
{
public:
    using CSBaseKey::setVersionText;

    bool generate256()
    {
        if (!dudeGenerate(1, 256, 256))
            return false;
        CSOwned<CSVarchar> version(dudeGetVersionString(), false);
        return setVersionText(version->getCString());
    }
    QByteArray exportKey(const char* passPhrase)
    {
        CSOwned<CSVarchar> text(dudeExportKey(runnable(), passPhrase));
        return bytesOf(text.get());
    }
    bool import(const QByteArray& lines, bool publicOnly, const char* version = "1.0/DH-256/AES-256")
    {
        setVersionText(version);
        CSOwned<CSVarchar> text(textOf(lines));
        return dudeImportKey(text.get(), publicOnly);
    }
    QByteArray encrypt(const QByteArray& data)
    {
        CSOwned<CSVarchar> payload(
            dudeEncrypt(runnable(), reinterpret_cast<const unsigned char*>(data.constData()), data.size()), false);
        return bytesOf(payload.get());
    }
    QByteArray decrypt(const QByteArray& text)
    {
        CSOwned<CSVarchar> in(textOf(text), false);
        CSOwned<CSVarchar> plain(dudeDecrypt(runnable(), in.get()));
        return plain->isNull() ? QByteArray() : bytesOf(plain.get());
    }
};

QByteArray lineValue(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

} // namespace

TEST(DUDEKey, checksTheLimitsOfAVersion)
{
    struct Case
    {
        int major, dhBits, aesBits;
        const char* message; // null: passes
    };
    const Case cases[] = {
        {1, 256, 256, nullptr},
        {2, 5120, 128, nullptr},
        {1, 248, 256, "Unsupported DH key length"},
        {1, 5128, 256, "Unsupported DH key length"},
        {1, 260, 256, "Key length must be divisible by 8"},
        {3, 256, 256, "Unknown encryption version"},
        {1, 256, 192, "AES key length must be 128 or 256 bits"},
    };
    for (const Case& c : cases) {
        DhKey key;
        EXPECT_EQ(key.dudeCheckVersion(c.major, c.dhBits, c.aesBits), c.message == nullptr) << c.dhBits;
        if (c.message) {
            EXPECT_EQ(key.getError()->getCode(), -29736);
            EXPECT_STREQ(key.getError()->getMessage(), c.message);
        }
    }
}

TEST(DUDEKey, readsVersionTexts)
{
    DhKey key;
    CSOwned<CSVarchar> v2(textOf("2.0/DH-1024/AES-128"), false);
    ASSERT_TRUE(key.dudeLoadVersionString(v2.get()));
    EXPECT_EQ(key.dudeMajorVersion(), 2);
    EXPECT_EQ(key.dudeAesKeyLength(), 16);

    for (const char* text : {"1.0/DHX-256/AES-256", "1.0/DH-256/AESX-256", "1.0/DH-x/AES-256", "1/DH-256/AES-256",
                             "3.0/DH-256/AES-256", ""}) {
        DhKey other;
        CSOwned<CSVarchar> v(textOf(text), false);
        EXPECT_FALSE(other.dudeLoadVersionString(v.get())) << text;
        EXPECT_EQ(other.getError()->getCode(), -29736) << text;
        EXPECT_EQ(QByteArray(other.getError()->getMessage()),
                  QByteArray("Incompatible version '") + text + "', upgrade required");
    }
    // Within the form, the limits decide.
    DhKey limits;
    CSOwned<CSVarchar> v(textOf("1.0/DH-128/AES-256"), false);
    EXPECT_FALSE(limits.dudeLoadVersionString(v.get()));
    EXPECT_STREQ(limits.getError()->getMessage(), "Unsupported DH key length");
}

TEST(DUDEKey, writesItsKeyLines)
{
    DhKey key;
    ASSERT_TRUE(key.generate256()) << key.getError()->getMessage();
    CSOwned<CSVarchar> version(key.dudeGetVersionString(), false);
    EXPECT_STREQ(version->getCString(), "1.0/DH-256/AES-256");

    const QByteArray lines = key.exportKey(nullptr);
    const QList<QByteArray> parts = lines.split('\n');
    ASSERT_EQ(parts.size(), 4) << lines.constData();
    EXPECT_TRUE(parts[0].startsWith("dh-prime-number="));
    EXPECT_TRUE(parts[1].startsWith("dh-generator="));
    EXPECT_TRUE(parts[2].startsWith("dh-public-key="));
    EXPECT_TRUE(lines.endsWith("\r\n"));
    // A 32-byte prime is 44 characters of Base64.
    const QByteArray prime = lineValue(lines, "dh-prime-number");
    EXPECT_EQ(prime.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(prime), key.dudeDH()->getPrimeNumber());
    EXPECT_EQ(lineValue(lines, "dh-generator").toInt(), key.dudeDH()->getGenerator());
    EXPECT_EQ(QByteArray::fromBase64(lineValue(lines, "dh-public-key")), key.dudeDH()->getPublicKey());
}

TEST(DUDEKey, sealsThePrivateValueUnderThePassPhrase)
{
    DhKey key;
    ASSERT_TRUE(key.generate256());
    const QByteArray exported = key.exportKey("A");
    const QByteArray sealed = QByteArray::fromBase64(lineValue(exported, "dh-private-key"));
    // A version-1 container under the MD5 of the pass phrase.
    QByteArray opened;
    ASSERT_TRUE(CSAESWrapper::decryptByPassword(runnable(), sealed, QStringLiteral("A"), &opened));
    EXPECT_EQ(opened, key.dudeDH()->getPrivateKey());

    // A public key made from the public lines encrypts for it.
    DhKey sender;
    ASSERT_TRUE(sender.import(key.exportKey(nullptr), true));
    const QByteArray payload = sender.encrypt("hello devices");

    DhKey withA;
    ASSERT_TRUE(withA.import(exported, false));
    EXPECT_TRUE(withA.decrypt(payload).isEmpty());
    EXPECT_EQ(withA.getError()->getCode(), -29732);
    EXPECT_STREQ(withA.getError()->getMessage(), "Private key must be decrypted");
    ASSERT_TRUE(withA.dudeSetPassPhrase(runnable(), "A"));
    EXPECT_EQ(withA.decrypt(payload), QByteArray("hello devices"));

    DhKey withB;
    ASSERT_TRUE(withB.import(exported, false));
    EXPECT_FALSE(withB.dudeSetPassPhrase(runnable(), "B"));
    EXPECT_EQ(withB.getError()->getCode(), -14104); // the container's check

    DhKey noPass;
    ASSERT_TRUE(noPass.import(exported, false));
    EXPECT_FALSE(noPass.dudeSetPassPhrase(runnable(), nullptr));
    EXPECT_STREQ(noPass.getError()->getMessage(), "Pass phrase required");
}

TEST(DUDEKey, exportsALockedKeyAsItWasSealed)
{
    DhKey key;
    ASSERT_TRUE(key.generate256());
    const QByteArray exported = key.exportKey("A");
    DhKey locked;
    ASSERT_TRUE(locked.import(exported, false));
    const QByteArray again = locked.exportKey("B");
    EXPECT_EQ(lineValue(again, "dh-private-key"), lineValue(exported, "dh-private-key"));

    DhKey reopened;
    ASSERT_TRUE(reopened.import(again, false));
    EXPECT_FALSE(reopened.dudeSetPassPhrase(runnable(), "B"));
    DhKey withA;
    ASSERT_TRUE(withA.import(again, false));
    EXPECT_TRUE(withA.dudeSetPassPhrase(runnable(), "A"));

    // An opened key is sealed anew under the pass phrase given.
    const QByteArray resealed = withA.exportKey("C");
    EXPECT_NE(lineValue(resealed, "dh-private-key"), lineValue(exported, "dh-private-key"));
    DhKey withC;
    ASSERT_TRUE(withC.import(resealed, false));
    EXPECT_TRUE(withC.dudeSetPassPhrase(runnable(), "C"));
}

TEST(DUDEKey, carriesOneSenderValueForEveryPayloadOfAnObject)
{
    DhKey recipient;
    ASSERT_TRUE(recipient.generate256());
    DhKey sender;
    ASSERT_TRUE(sender.import(recipient.exportKey(nullptr), true));
    const QByteArray first = sender.encrypt("one");
    const QByteArray second = sender.encrypt("two");
    ASSERT_TRUE(first.startsWith("public-key="));
    EXPECT_EQ(first.left(first.indexOf("\r\n\r\n")), second.left(second.indexOf("\r\n\r\n")));
    // The container follows the empty line: a version-1 container, 22 bytes
    // longer than the data.
    const QByteArray container = first.mid(first.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(container.at(0), char(1));
    EXPECT_EQ(container.size(), 3 + 22);
    EXPECT_EQ(recipient.decrypt(second), QByteArray("two"));
    // Lines before the public-key line are allowed.
    EXPECT_EQ(recipient.decrypt("version=1.0/DH-256/AES-256\r\nkey-code=4#\r\n" + first), QByteArray("one"));
}

TEST(DUDEKey, reportsWrongStates)
{
    DhKey generated;
    ASSERT_TRUE(generated.generate256());
    EXPECT_TRUE(generated.encrypt("x").isEmpty());
    EXPECT_EQ(generated.getError()->getCode(), -29731);
    EXPECT_STREQ(generated.getError()->getMessage(), "Public key required");

    EXPECT_TRUE(generated.decrypt("no sender line\r\n\r\nxxxx").isEmpty());
    EXPECT_EQ(generated.getError()->getCode(), -29730);

    DhKey publicKey;
    ASSERT_TRUE(publicKey.import(generated.exportKey(nullptr), false));
    EXPECT_TRUE(publicKey.decrypt("public-key=AAAA\r\n\r\nxx").isEmpty());
    EXPECT_STREQ(publicKey.getError()->getMessage(), "Private key required");
    EXPECT_TRUE(publicKey.exportKey("A").isEmpty());
    EXPECT_STREQ(publicKey.getError()->getMessage(), "Private key required");

    DhKey missing;
    EXPECT_FALSE(missing.import("dh-generator=2\r\ndh-public-key=AAAA\r\n", true));
    EXPECT_EQ(missing.getError()->getCode(), -29730);

    // Values that decode to nothing are refused with a reason, not silently.
    DhKey emptyPrime;
    EXPECT_FALSE(emptyPrime.import("dh-prime-number==\r\ndh-generator=2\r\ndh-public-key=AAAA\r\n", true));
    EXPECT_EQ(emptyPrime.getError()->getCode(), -29730);
    DhKey reader;
    ASSERT_TRUE(reader.generate256());
    EXPECT_TRUE(reader.decrypt("dh-public-key=2\r\n\r\nxxxx").isEmpty());
    EXPECT_EQ(reader.getError()->getCode(), -29730);

    // With publicOnly a private line in the text is dropped.
    DhKey dropped;
    ASSERT_TRUE(dropped.import(generated.exportKey("A"), true));
    EXPECT_FALSE(dropped.encrypt("for the key").isEmpty());
    EXPECT_TRUE(dropped.exportKey("A").isEmpty());
}

TEST(DUDEKey, encryptsWithTheKeysMajorVersionAndAesLength)
{
    DhKey recipient;
    ASSERT_TRUE(recipient.dudeGenerate(2, 512, 128));
    CSOwned<CSVarchar> version(recipient.dudeGetVersionString(), false);
    ASSERT_STREQ(version->getCString(), "2.0/DH-512/AES-128");
    recipient.setVersionText(version->getCString());

    DhKey sender;
    ASSERT_TRUE(sender.import(recipient.exportKey(nullptr), true, "2.0/DH-512/AES-128"));
    const QByteArray payload = sender.encrypt("second version");
    EXPECT_EQ(payload.at(payload.indexOf("\r\n\r\n") + 4), char(2));
    EXPECT_EQ(recipient.decrypt(payload), QByteArray("second version"));
}
