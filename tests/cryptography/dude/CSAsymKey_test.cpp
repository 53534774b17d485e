#include "DudeTestSupport.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/dude/CSAsymKey.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace dudetest;

namespace {

const QByteArray kPackagePass("store pass phrase");
const QByteArray kKeyPass("key pass phrase");

// The parts of an armoured text: its lines, and the body decoded.
struct Armour
{
    QList<QByteArray> lines;
    QByteArray body;
};

Armour parse(const QByteArray& text)
{
    Armour a;
    a.lines = text.split('\n');
    const int from = text.indexOf("\r\n\r\n") + 4;
    const int to = text.indexOf("-----END");
    a.body = QByteArray::fromBase64(text.mid(from, to - from).replace("\r\n", ""));
    return a;
}

QByteArray openPackage(const QByteArray& block, const QByteArray& pass = kPackagePass)
{
    QByteArray package;
    CSAESWrapper::decryptByPassword(runnable(), parse(block).body, QString::fromUtf8(pass), &package);
    return package;
}

// The layout of a key block: markers, Version line, empty line, Base64 lines
// of 76 characters with CR LF, and an END line without a line end.
void expectKeyBlockLayout(const QByteArray& block, const char* kind, const char* version)
{
    const QByteArray begin = QByteArray("-----BEGIN DUDE ") + kind + " KEY BLOCK-----\r\n";
    const QByteArray end = QByteArray("-----END DUDE ") + kind + " KEY BLOCK-----";
    ASSERT_TRUE(block.startsWith(begin + "Version: " + version + "\r\n\r\n")) << block.left(80).constData();
    ASSERT_TRUE(block.endsWith("\r\n" + end)) << block.right(80).constData();
    const QByteArray body = block.mid(begin.size() + 16, block.size() - begin.size() - 16 - end.size());
    const QList<QByteArray> lines = body.split('\n');
    ASSERT_GE(lines.size(), 2);
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
        if (i + 2 < lines.size())
            EXPECT_EQ(lines[i].size(), 77) << i;
        else
            EXPECT_LE(lines[i].size(), 77) << i;
    }
    EXPECT_TRUE(lines.last().isEmpty());
}

} // namespace

TEST(CSAsymKey, readsTheKeyVersionNumber)
{
    struct Case
    {
        const char* text;
        unsigned int version;
    };
    const Case cases[] = {
        {"no version line", 1000},      {"Version: 1.0\r\n", 1000},    {"Version: 2.0\r\n", 2000},
        {"Version: 2\r\n", 2000},        {"Version: 1.5\r\n", 1500},    {"Version: 1.2.3\r\n", 1230},
        {"x\r\nVersion:   2.1\r\n", 2100}, {"Version: 12.0\r\n", 1200},   {"Version: 2100\r\n", 2100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSAsymKey::getKeyVersion(c.text), c.version) << c.text;
}

TEST(CSAsymKey, writesAndReadsDiffieHellmanKeyBlocks)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("12#"), QStringLiteral("7::srv")));
    EXPECT_STREQ(key.getVersionText(), "1.0/DH-256/AES-256");

    const QByteArray publicBlock = key.exportPublicKey(runnable(), kPackagePass);
    expectKeyBlockLayout(publicBlock, "PUBLIC", "1.0");
    EXPECT_EQ(CSAsymKey::getKeyVersion(publicBlock.constData()), 1000u);
    const QByteArray package = openPackage(publicBlock);
    const QByteArray identity = "version=1.0/DH-256/AES-256\r\nkey-code=12#\r\nname=Keldarine Key 12#\r\n"
                                "comment=This key was created by your Keldarine software\r\ndevicename=7::srv\r\n"
                                "dh-prime-number=";
    EXPECT_TRUE(package.startsWith(identity)) << package.constData();
    EXPECT_FALSE(package.contains("dh-private-key="));

    const QByteArray privateBlock = key.exportPrivateKey(runnable(), kPackagePass, kKeyPass);
    expectKeyBlockLayout(privateBlock, "PRIVATE", "1.0");
    EXPECT_TRUE(openPackage(privateBlock).contains("\r\ndh-private-key="));

    CSAsymKey back;
    ASSERT_TRUE(back.importKey(runnable(), kPackagePass, publicBlock, true, QByteArray()))
        << back.getError()->getMessage();
    EXPECT_EQ(back.getKeyType(), CSAsymKey::KT_DUDE);
    EXPECT_EQ(back.getKeyCode(), QStringLiteral("12#"));
    EXPECT_EQ(back.getName(), QStringLiteral("Keldarine Key 12#"));
    EXPECT_EQ(back.getComment(), QStringLiteral("This key was created by your Keldarine software"));
    EXPECT_EQ(back.getDeviceID(), QStringLiteral("7::srv"));
}

TEST(CSAsymKey, writesMessagesThatTheRecipientReads)
{
    CSAsymKey recipient;
    ASSERT_TRUE(recipient.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("12#"), QStringLiteral("7::srv")));
    const QByteArray privateBlock = recipient.exportPrivateKey(runnable(), kPackagePass, kKeyPass);

    CSAsymKey sender;
    ASSERT_TRUE(sender.importKey(runnable(), kPackagePass, recipient.exportPublicKey(runnable(), kPackagePass), true,
                                 QByteArray()));
    const QByteArray data(3000, 'd');
    const QByteArray message = sender.encrypt(runnable(), data);
    ASSERT_TRUE(message.startsWith("-----BEGIN DUDE MESSAGE-----\r\nVersion: 1.0\r\nKey-Code: 12#\r\n\r\n"))
        << message.left(100).constData();
    ASSERT_TRUE(message.endsWith("\r\n-----END DUDE MESSAGE-----\r\n"));
    const Armour armour = parse(message);
    for (int i = 4; i + 2 < armour.lines.size() - 1; ++i)
        EXPECT_EQ(armour.lines[i].size(), 77) << i;
    EXPECT_TRUE(armour.body.startsWith("version=1.0/DH-256/AES-256\r\nkey-code=12#\r\npublic-key="));

    CSAsymKey reader;
    ASSERT_TRUE(reader.importKey(runnable(), kPackagePass, privateBlock, false, kKeyPass))
        << reader.getError()->getMessage();
    EXPECT_EQ(reader.decrypt(runnable(), message), data);

    // Line ends are skipped when the Base64 is read: another wrapping decrypts.
    const int bodyFrom = message.indexOf("\r\n\r\n") + 4;
    QByteArray flat = message.mid(bodyFrom, message.indexOf("-----END") - bodyFrom);
    flat.replace("\r\n", "");
    QByteArray rewrapped = message.left(bodyFrom);
    for (int at = 0; at < flat.size(); at += 50)
        rewrapped += flat.mid(at, 50) + "\r\n";
    rewrapped += "-----END DUDE MESSAGE-----\r\n";
    EXPECT_EQ(reader.decrypt(runnable(), rewrapped), data);
}

TEST(CSAsymKey, writesAndReadsRsaKeyBlocksAndMessages)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_RSA, 1024, QStringLiteral("3#"), QStringLiteral("regserver::x")));
    EXPECT_STREQ(key.getVersionText(), "1.0/RSA/PEM");
    const QByteArray publicBlock = key.exportPublicKey(runnable(), kPackagePass);
    expectKeyBlockLayout(publicBlock, "PUBLIC", "2.0");
    EXPECT_EQ(CSAsymKey::getKeyVersion(publicBlock.constData()), 2000u);
    EXPECT_TRUE(openPackage(publicBlock).contains("devicename=regserver::x\r\n\r\n-----BEGIN PUBLIC KEY-----\n"));
    const QByteArray privateBlock = key.exportPrivateKey(runnable(), kPackagePass, kKeyPass);
    expectKeyBlockLayout(privateBlock, "PRIVATE", "2.0");
    EXPECT_TRUE(openPackage(privateBlock).contains("devicename=regserver::x\r\npkey-enc=true\r\n\r\n"
                                                   "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));

    CSAsymKey sender;
    ASSERT_TRUE(sender.importKey(runnable(), kPackagePass, publicBlock, true, QByteArray()));
    EXPECT_EQ(sender.getKeyType(), CSAsymKey::KT_RSA);
    const QByteArray message = sender.encrypt(runnable(), "to the server");
    const Armour armour = parse(message);
    // The RSA payload follows the key-code line behind an empty line.
    EXPECT_TRUE(armour.body.startsWith("version=1.0/RSA/PEM\r\nkey-code=3#\r\n\r\n"));
    EXPECT_EQ(armour.body.size(), QByteArray("version=1.0/RSA/PEM\r\nkey-code=3#\r\n").size() + 2 + 130);
    EXPECT_EQ(key.decrypt(runnable(), message), QByteArray("to the server"));

    // A public block cannot decrypt; a message for another key fails its checks.
    EXPECT_TRUE(sender.decrypt(runnable(), message).isEmpty());
    CSAsymKey other;
    ASSERT_TRUE(other.generate(CSAsymKey::KT_RSA, 1024, QStringLiteral("4#"), QStringLiteral("x")));
    EXPECT_TRUE(other.decrypt(runnable(), message).isEmpty());
    EXPECT_NE(other.getError()->getCode(), 0);
}

TEST(CSAsymKey, readsKeyBlocksMadeElsewhere)
{
    // A block put together by hand around a key that openssl made.
    const OpenSslResult made = openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"});
    ASSERT_EQ(made.exitCode, 0);
    const QByteArray package = "version=1.0/RSA/PEM\r\nkey-code=9#\r\nname=n\r\ncomment=c\r\ndevicename=5::srv\r\n"
                               "pkey-enc=false\r\n\r\n" + made.out;
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptByPassword(runnable(), 1, package, QString::fromUtf8(kPackagePass), &sealed));
    const QByteArray block = "-----BEGIN DUDE PRIVATE KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n" + sealed.toBase64() +
                             "\r\n-----END DUDE PRIVATE KEY BLOCK-----";
    CSAsymKey key;
    ASSERT_TRUE(key.importKey(runnable(), kPackagePass, block, false, QByteArray())) << key.getError()->getMessage();
    EXPECT_EQ(key.getDeviceID(), QStringLiteral("5::srv"));
    EXPECT_EQ(key.pemKeySize(), 128);
    EXPECT_EQ(key.decrypt(runnable(), key.encrypt(runnable(), "mine")), QByteArray("mine"));
}

TEST(CSAsymKey, decidesTheKindByTheKeyDataNotTheMarkers)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("5#"), QStringLiteral("5::srv")));
    QByteArray block = key.exportPrivateKey(runnable(), kPackagePass, kKeyPass);
    block.replace("PRIVATE", "PUBLIC");

    CSAsymKey sender;
    ASSERT_TRUE(sender.importKey(runnable(), kPackagePass, key.exportPublicKey(runnable(), kPackagePass), true,
                                 QByteArray()));
    const QByteArray message = sender.encrypt(runnable(), "private after all");

    CSAsymKey relabelled;
    ASSERT_TRUE(relabelled.importKey(runnable(), kPackagePass, block, false, kKeyPass));
    EXPECT_EQ(relabelled.decrypt(runnable(), message), QByteArray("private after all"));
}

TEST(CSAsymKey, refusesBlocksItCannotOpen)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("5#"), QStringLiteral("5::srv")));
    const QByteArray block = key.exportPublicKey(runnable(), kPackagePass);

    CSAsymKey wrongPass;
    EXPECT_FALSE(wrongPass.importKey(runnable(), "another pass phrase", block, true, QByteArray()));
    EXPECT_EQ(wrongPass.getError()->getCode(), -14104); // the container's check

    for (const QByteArray& empty : {QByteArray(), QByteArray("")}) {
        CSAsymKey none;
        EXPECT_FALSE(none.importKey(runnable(), kPackagePass, empty, true, QByteArray()));
        EXPECT_EQ(none.getError()->getCode(), -29730);
        EXPECT_STREQ(none.getError()->getMessage(), "Unable to unpack key, input is empty");
    }

    // A package without its identity lines.
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptByPassword(runnable(), 1, "version=1.0/DH-256/AES-256\r\nkey-code=1#\r\n",
                                                QString::fromUtf8(kPackagePass), &sealed));
    CSAsymKey partial;
    EXPECT_FALSE(partial.importKey(runnable(), kPackagePass,
                                   "-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 1.0\r\n\r\n" + sealed.toBase64() +
                                       "\r\n-----END DUDE PUBLIC KEY BLOCK-----",
                                   true, QByteArray()));
    EXPECT_EQ(partial.getError()->getCode(), -29730);
    EXPECT_STREQ(partial.getError()->getMessage(), "Cannot extract key information, check password");

    CSAsymKey garbage;
    EXPECT_FALSE(garbage.importKey(runnable(), kPackagePass, "-----BEGIN x\r\n\r\n%%%%\r\n-----END x", true,
                                   QByteArray()));
    EXPECT_NE(garbage.getError()->getCode(), 0);
}

TEST(CSAsymKey, packsAnEmptyMessage)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("8#"), QStringLiteral("8::srv")));
    // A generated Diffie-Hellman key encrypts for nobody, yet an empty input
    // is still packed.
    const QByteArray message = key.encrypt(runnable(), QByteArray());
    EXPECT_TRUE(message.startsWith("-----BEGIN DUDE MESSAGE-----\r\nVersion: 1.0\r\nKey-Code: 8#\r\n\r\n"));
    EXPECT_TRUE(message.endsWith("-----END DUDE MESSAGE-----\r\n"));
    EXPECT_EQ(parse(message).body, QByteArray("version=1.0/DH-256/AES-256\r\nkey-code=8#\r\n"));
    EXPECT_TRUE(key.encrypt(runnable(), "data").isEmpty());
    EXPECT_EQ(key.getError()->getCode(), -29731);
}

TEST(CSAsymKey, refusesWorkBeforeItHoldsAKey)
{
    CSAsymKey key;
    EXPECT_TRUE(key.exportPublicKey(runnable(), kPackagePass).isEmpty());
    EXPECT_TRUE(key.encrypt(runnable(), "x").isEmpty());
    EXPECT_TRUE(key.decrypt(runnable(), "x").isEmpty());
    EXPECT_NE(key.getError()->getCode(), 0);
}

// A Diffie-Hellman key package is refused when its prime is longer than the
// size its version states: every use of the key would cost what the length
// costs while the key claims to be small. A prime of the stated size imports.
TEST(CSAsymKey, refusesADiffieHellmanPrimeLongerThanItsVersionStates)
{
    CSAsymKey key;
    ASSERT_TRUE(key.generate(CSAsymKey::KT_DUDE, 256, QStringLiteral("5#"), QStringLiteral("5::srv")));
    const QByteArray package = openPackage(key.exportPublicKey(runnable(), kPackagePass));
    ASSERT_TRUE(package.startsWith("version=1.0/DH-256/AES-256\r\n")) << package.left(40).constData();

    // An odd number of 512 bits: as good a modulus as any for the code that
    // takes it, and longer than 256.
    QByteArray longPrime(64, '\x5a');
    longPrime[0] = '\xc5';
    longPrime[63] = '\x5b';
    const int from = package.indexOf("dh-prime-number=") + 16;
    const int to = package.indexOf("\r\n", from);
    ASSERT_GT(from, 16);
    ASSERT_GT(to, from);
    const QByteArray withLongPrime = QByteArray(package).replace(from, to - from, longPrime.toBase64());

    const struct
    {
        const char* name;
        QByteArray package;
        bool imports;
    } cases[] = {
        {"as made", package, true},
        {"a longer prime than stated", withLongPrime, false},
        {"a longer prime, stated",
         QByteArray(withLongPrime).replace("version=1.0/DH-256/AES-256", "version=2.0/DH-512/AES-256"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray sealed;
        ASSERT_TRUE(
            CSAESWrapper::encryptByPassword(runnable(), 1, c.package, QString::fromUtf8(kPackagePass), &sealed));
        const QByteArray block = "-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n" + sealed.toBase64() +
                                 "\r\n-----END DUDE PUBLIC KEY BLOCK-----";
        CSAsymKey imported;
        EXPECT_EQ(imported.importKey(runnable(), kPackagePass, block, true, QByteArray()), c.imports)
            << imported.getError()->getMessage();
        if (!c.imports)
            EXPECT_STREQ(imported.getError()->getMessage(), "DH prime longer than the key's version states");
    }
}
