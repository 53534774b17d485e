#include "DudeStoreTest.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "db/CDBAPI.h"
#include "support/CLogCapture.h"

#include <QFile>

#include <algorithm>

using namespace dudetest;

namespace {

class DUDETest : public CDudeStoreTest
{
protected:
    static QByteArray block(CSAsymKey::KeyType type, const QString& code, const QString& owner,
                            bool privateBlock = true, const QByteArray& pass = storePass())
    {
        return makeBlock(type, type == CSAsymKey::KT_RSA ? 1024 : 256, code, owner, pass, keyPass(), privateBlock);
    }
    // Installs a private key as received from another device of the user.
    QString install(const QByteArray& keyBlock)
    {
        DUDE dude;
        const QString owner = dude.importPrivateKey(runnable(), keyBlock, keyPass());
        EXPECT_FALSE(owner.isEmpty()) << dude.getError()->getMessage();
        return owner;
    }
    static QByteArray keyCodeOf(const QByteArray& message)
    {
        const int at = message.indexOf("Key-Code: ") + 10;
        return message.mid(at, message.indexOf("\r\n", at) - at);
    }
    static QByteArray data(int size) { return QByteArray(size, 'x'); }
    static unsigned int idOf(const QString& owner, unsigned int version)
    {
        return CDBVXPGCacheEntry::getEntryByDevice(owner, version).getID();
    }
    void writeKeyFile(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray keyFileLine(int code, const QString& owner, const QByteArray& keyBlock)
    {
        return QByteArray::number(code) + ';' + owner.toUtf8() + ";unused;" + keyBlock.toBase64() + ";\n";
    }
};

const QString kOwner = QStringLiteral("7::srv");

} // namespace

TEST_F(DUDETest, picksTheKeyBySizeOfTheData)
{
    install(block(CSAsymKey::KT_DUDE, QStringLiteral("1#"), kOwner));
    install(block(CSAsymKey::KT_RSA, QStringLiteral("2#"), kOwner));
    DUDE dude;
    const QByteArray small = dude.encrypt(runnable(), data(19999), kOwner, keyPass());
    const QByteArray large = dude.encrypt(runnable(), data(20000), kOwner, keyPass());
    EXPECT_EQ(keyCodeOf(small), QByteArray("2#"));
    EXPECT_EQ(keyCodeOf(large), QByteArray("1#"));

    // Decryption by owner always takes the newest key.
    EXPECT_EQ(dude.decrypt(runnable(), small, kOwner, keyPass()), data(19999));
    EXPECT_TRUE(dude.decrypt(runnable(), large, kOwner, keyPass()).isEmpty());
    EXPECT_NE(dude.getError()->getCode(), 0);

    QByteArray first, second;
    ASSERT_TRUE(dude.exportPublicKey(runnable(), kOwner, keyPass(), first, second));
    EXPECT_TRUE(first.startsWith("-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 1.0\r\n"));
    EXPECT_TRUE(second.startsWith("-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n"));
    // What the public export gives encrypts for the stored key.
    CSAsymKey sender;
    ASSERT_TRUE(sender.importKey(runnable(), storePass(), second, true, QByteArray()));
    EXPECT_EQ(dude.decrypt(runnable(), sender.encrypt(runnable(), "via export"), kOwner, keyPass()),
              QByteArray("via export"));
}

TEST_F(DUDETest, usesTheOnlyKeyAnOwnerHas)
{
    const QByteArray firstBlock = block(CSAsymKey::KT_DUDE, QStringLiteral("1#"), kOwner);
    install(firstBlock);
    DUDE dude;
    EXPECT_EQ(keyCodeOf(dude.encrypt(runnable(), data(10), kOwner, keyPass())), QByteArray("1#"));
    QByteArray first, second("kept");
    ASSERT_TRUE(dude.exportPublicKey(runnable(), kOwner, keyPass(), first, second));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(second, QByteArray("kept"));
    QByteArray key, key2("kept");
    ASSERT_TRUE(dude.exportPrivateKey(kOwner, key, key2));
    EXPECT_EQ(key, firstBlock);
    EXPECT_EQ(key2, QByteArray("kept"));

    const QString other = QStringLiteral("8::srv");
    const QByteArray secondBlock = block(CSAsymKey::KT_RSA, QStringLiteral("2#"), other);
    install(secondBlock);
    QByteArray untouched("kept"), newest;
    ASSERT_TRUE(dude.exportPublicKey(runnable(), other, keyPass(), untouched, newest));
    EXPECT_EQ(untouched, QByteArray("kept"));
    EXPECT_FALSE(newest.isEmpty());
    ASSERT_TRUE(dude.exportPrivateKey(other, key, key2));
    EXPECT_EQ(key2, secondBlock);
}

TEST_F(DUDETest, namesTheOwnerItCannotFind)
{
    DUDE dude;
    const QString nobody = QStringLiteral("nobody");
    QByteArray a, b;
    const auto expectNotFound = [&dude]() {
        EXPECT_EQ(dude.getError()->getCode(), -29734);
        EXPECT_STREQ(dude.getError()->getMessage(), "Key 'nobody' not found");
        EXPECT_TRUE(DUDE::keyNotFound(dude.getError()->getCode()));
    };
    EXPECT_TRUE(dude.encrypt(runnable(), "x", nobody).isEmpty());
    expectNotFound();
    EXPECT_FALSE(dude.exportPublicKey(runnable(), nobody, keyPass(), a, b));
    expectNotFound();
    EXPECT_FALSE(dude.exportPrivateKey(nobody, a, b));
    expectNotFound();
    EXPECT_TRUE(dude.decrypt(runnable(), "x", nobody, keyPass()).isEmpty());
    expectNotFound();

    EXPECT_TRUE(DUDE::keyNotFound(-18109));
    EXPECT_TRUE(DUDE::keyNotFound(-18123));
    EXPECT_FALSE(DUDE::keyNotFound(-29735));
    // Deleting what is not there is no failure.
    EXPECT_TRUE(dude.deleteKey(nobody));
}

TEST_F(DUDETest, generatesKeysWhoseCodeIsTheirRow)
{
    DUDE dude;
    const QString temporary = QStringLiteral("$temporary-key$");
    ASSERT_TRUE(dude.generateNewKey(runnable(), temporary, keyPass())) << dude.getError()->getMessage();
    ASSERT_TRUE(dude.generateKey(runnable(), kOwner, CDUDESecrets::keyPassPhrase()))
        << dude.getError()->getMessage();
    EXPECT_EQ(rowCount(), 3);

    struct Expected
    {
        QString owner;
        unsigned int version;
        int modulusBytes;
        QByteArray pass;
    };
    const Expected rows[] = {{temporary, 2000, 128, keyPass()},
                             {kOwner, 1000, 0, CDUDESecrets::keyPassPhrase()},
                             {kOwner, 2000, 384, CDUDESecrets::keyPassPhrase()}};
    for (const Expected& row : rows) {
        const CDBVXPGCacheEntry entry = CDBVXPGCacheEntry::getEntryByDevice(row.owner, row.version);
        ASSERT_FALSE(entry.isEmpty()) << qPrintable(row.owner) << row.version;
        EXPECT_TRUE(entry.isPrivateKey());
        CSAsymKey key;
        ASSERT_TRUE(key.importKey(runnable(), storePass(), entry.getDecryptedData(), false, row.pass));
        EXPECT_EQ(key.getKeyCode(), QStringLiteral("%1#").arg(entry.getID()));
        EXPECT_EQ(key.getDeviceID(), row.owner);
        EXPECT_EQ(key.pemKeySize(), row.modulusBytes);
    }

    // A message for a generated key finds it by its code, for an accepted owner.
    const QByteArray message = dude.encrypt(runnable(), "by code", kOwner);
    EXPECT_EQ(keyCodeOf(message), QStringLiteral("%1#").arg(idOf(kOwner, 2000)).toUtf8());
    DUDE reader;
    reader.setAcceptedOwners(QStringList{QStringLiteral("7::SRV")});
    EXPECT_EQ(reader.decrypt(runnable(), message), QByteArray("by code"));

    // An owner with a version-1000 key gets no second one, and nothing is stored.
    EXPECT_FALSE(dude.generateKey(runnable(), kOwner, keyPass()));
    EXPECT_EQ(dude.getError()->getCode(), -29735);
    EXPECT_STREQ(dude.getError()->getMessage(), "Key '7::srv', version 1000, already exists");
    EXPECT_TRUE(dude.getError()->isKeyExists());
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(DUDETest, decryptsByKeyCodeOnlyForAcceptedOwners)
{
    install(block(CSAsymKey::KT_RSA, QStringLiteral("1#"), kOwner));
    install(block(CSAsymKey::KT_RSA, QStringLiteral("1#"), QStringLiteral("regserver::srv")));
    DUDE sender;
    const QByteArray forDevice = sender.encrypt(runnable(), "device", kOwner, keyPass());
    // Imported rows get the table's next ID; the code in the message names it.
    QByteArray forServer = sender.encrypt(runnable(), "server", QStringLiteral("regserver::srv"), keyPass());
    forServer.replace("Key-Code: 1#", "Key-Code: " + QByteArray::number(idOf(QStringLiteral("regserver::srv"), 2000)) + '#');
    QByteArray forDeviceByRow = forDevice;
    forDeviceByRow.replace("Key-Code: 1#", "Key-Code: " + QByteArray::number(idOf(kOwner, 2000)) + '#');

    DUDE reader;
    reader.setAcceptedOwners(QStringList{kOwner});
    EXPECT_EQ(reader.decrypt(runnable(), forDeviceByRow, keyPass()), QByteArray("device"));

    // A sender naming another row of the store gets nothing.
    EXPECT_TRUE(reader.decrypt(runnable(), forServer, keyPass()).isEmpty());
    EXPECT_EQ(reader.getError()->getCode(), -29734);
    EXPECT_EQ(QByteArray(reader.getError()->getMessage()),
              "Private key with code '" + QByteArray::number(idOf(QStringLiteral("regserver::srv"), 2000)) +
                  "' not found");
    DUDE noOwners;
    EXPECT_TRUE(noOwners.decrypt(runnable(), forDeviceByRow, keyPass()).isEmpty());
    EXPECT_EQ(noOwners.getError()->getCode(), -29734);

    struct Case
    {
        QByteArray message;
        const char* error;
    };
    const Case cases[] = {
        {"no code line", "Private key code not found"},
        {"Key-Code: 0#\r\n", "Private key with code '0' invalid"},
        {"Key-Code: abc#\r\n", "Private key with code 'abc' invalid"},
        {"Key-Code: 99#\r\n", "Private key with code '99' not found"},
        {"Key-Code: -3#\r\n", "Private key with code '-3' not found"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(reader.decrypt(runnable(), c.message, keyPass()).isEmpty()) << c.error;
        EXPECT_EQ(reader.getError()->getCode(), -29734) << c.error;
        EXPECT_STREQ(reader.getError()->getMessage(), c.error);
    }
}

TEST_F(DUDETest, importsPublicKeysOnlyForTheOwnerTheyName)
{
    const QByteArray publicA = block(CSAsymKey::KT_DUDE, QStringLiteral("4#"), QStringLiteral("A"), false);
    DUDE dude;
    EXPECT_FALSE(dude.importKey(runnable(), QStringLiteral("B"), publicA));
    EXPECT_EQ(dude.getError()->getCode(), -29733);
    EXPECT_STREQ(dude.getError()->getMessage(), "Install error: 'B' != 'A'");
    EXPECT_EQ(rowCount(), 0);

    ASSERT_TRUE(dude.importKey(runnable(), QStringLiteral("A"), publicA)) << dude.getError()->getMessage();
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("A"), 1000).getData(), publicA);
    EXPECT_FALSE(dude.importKey(runnable(), QStringLiteral("A"), publicA));
    EXPECT_EQ(dude.getError()->getCode(), -29735);
    EXPECT_FALSE(dude.importKey(runnable(), QStringLiteral("A"), "garbage"));
    EXPECT_EQ(rowCount(), 1);

    // Data encrypted for the imported key reach its holder.
    const QByteArray message = dude.encrypt(runnable(), "for A", QStringLiteral("A"), keyPass());
    EXPECT_FALSE(message.isEmpty()) << dude.getError()->getMessage();
}

TEST_F(DUDETest, reportsTheOwnerOfAPrivateKeyStoredAlready)
{
    const QByteArray privateBlock = block(CSAsymKey::KT_DUDE, QStringLiteral("4#"), kOwner);
    EXPECT_EQ(install(privateBlock), kOwner);
    DUDE dude;
    EXPECT_EQ(dude.importPrivateKey(runnable(), privateBlock, keyPass()), kOwner);
    EXPECT_TRUE(dude.getError()->isKeyExists());
    EXPECT_EQ(rowCount(), 1);
    // The wrong key pass phrase does not open the private part.
    EXPECT_TRUE(dude.importPrivateKey(runnable(), block(CSAsymKey::KT_DUDE, QStringLiteral("5#"), QStringLiteral("x")),
                                      "wrong")
                    .isEmpty());
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(DUDETest, answersExistenceForEveryVersionSelector)
{
    store(kOwner, 2000, fakeBlock("PUBLIC", "AAAA"));
    store(kOwner, 2100, fakeBlock("PUBLIC", "BBBB"));
    DUDE dude;
    EXPECT_TRUE(dude.keyExist(kOwner, 2));
    EXPECT_TRUE(dude.keyExist(kOwner, 0));
    EXPECT_TRUE(dude.keyExist(kOwner, 2100));
    EXPECT_FALSE(dude.keyExist(kOwner, 1000));
    EXPECT_FALSE(dude.keyExist(QStringLiteral("other"), 0));
    store(QStringLiteral("first::only"), 1000, fakeBlock("PUBLIC"));
    EXPECT_FALSE(dude.keyExist(QStringLiteral("first::only"), 2));

    EXPECT_TRUE(dude.deleteKey(kOwner));
    EXPECT_FALSE(dude.keyExist(kOwner, 0));
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(DUDETest, storesNothingWhenTheKeyCannotBeEncryptedAtRest)
{
    // Unlocked, but no key loaded: no key may go in without its block.
    pin()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);
    DUDE dude;
    EXPECT_FALSE(dude.importKey(runnable(), QStringLiteral("A"),
                                block(CSAsymKey::KT_DUDE, QStringLiteral("4#"), QStringLiteral("A"), false)));
    EXPECT_EQ(dude.getError()->getCode(), -1);
    EXPECT_STREQ(dude.getError()->getMessage(), "DB error");
    EXPECT_TRUE(dude.importPrivateKey(runnable(), block(CSAsymKey::KT_DUDE, QStringLiteral("4#"), kOwner), keyPass())
                    .isEmpty());
    EXPECT_FALSE(dude.generateAKey(runnable(), CSAsymKey::KT_DUDE, 256, kOwner, keyPass()));
    EXPECT_EQ(dude.getError()->getCode(), -1);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(DUDETest, importsTheKeyFileLineByLine)
{
    // A stored row is never replaced.
    CDBVXPGCacheEntry existing;
    existing.setID(9);
    existing.setDevice(QStringLiteral("G"));
    existing.setVersion(1000);
    existing.setData(fakeBlock("PUBLIC", "OLD1"));
    ASSERT_TRUE(existing.commitDB(CDBVXPGCacheEntry::CM_Insert));

    const QByteArray forA = block(CSAsymKey::KT_DUDE, QStringLiteral("1#"), QStringLiteral("A"));
    const QByteArray text =
        keyFileLine(1, QStringLiteral("A"), forA) +
        keyFileLine(0, QStringLiteral("B"), block(CSAsymKey::KT_DUDE, QStringLiteral("2#"), QStringLiteral("B"))) +
        "3;C;unused;;\n" + "not a line at all\n" +
        keyFileLine(4, QStringLiteral("regserver::srv"),
                    block(CSAsymKey::KT_DUDE, QStringLiteral("4#"), QStringLiteral("regserver::srv"))) +
        keyFileLine(5, QStringLiteral("RegServer::srv"),
                    block(CSAsymKey::KT_DUDE, QStringLiteral("5#"), QStringLiteral("RegServer::srv"))) +
        keyFileLine(6, QStringLiteral("D"), block(CSAsymKey::KT_DUDE, QStringLiteral("6#"), QStringLiteral("E"))) +
        keyFileLine(7, QStringLiteral("F"),
                    block(CSAsymKey::KT_DUDE, QStringLiteral("7#"), QStringLiteral("F"), true, "other pass")) +
        keyFileLine(8, QStringLiteral("A"), block(CSAsymKey::KT_DUDE, QStringLiteral("8#"), QStringLiteral("A"))) +
        keyFileLine(9, QStringLiteral("G"), block(CSAsymKey::KT_DUDE, QStringLiteral("9#"), QStringLiteral("G"))) +
        keyFileLine(10, QStringLiteral("H"), block(CSAsymKey::KT_RSA, QStringLiteral("10#"), QStringLiteral("H")));
    const QString path = m_DB.folder() + QStringLiteral("/DUDE.Keys");
    writeKeyFile(path, text);

    CLogCapture log;
    ASSERT_TRUE(DUDE::loadKeyFile(path));
    EXPECT_FALSE(QFile::exists(path));

    bool ok = false;
    QList<unsigned int> ids;
    for (const CDBVXPGCacheEntry& e :
         CDBVXPGCacheEntry::getList(CDBAPI().getAllDUDEEntries(), &ok))
        ids.append(e.getID());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<unsigned int>{1, 9, 10}));
    const CDBVXPGCacheEntry a = CDBVXPGCacheEntry::getEntryByID(1u);
    EXPECT_EQ(a.getDevice(), QStringLiteral("A"));
    EXPECT_EQ(a.getVersion(), 1000u);
    EXPECT_EQ(a.getData(), forA);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByID(9u).getData(), fakeBlock("PUBLIC", "OLD1"));
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByID(10u).getVersion(), 2000u);
    // The planted server keys, the foreign block and the one that does not
    // open are said in the log.
    EXPECT_EQ(log.containing(QStringLiteral("registration server")).size(), 2);
    EXPECT_EQ(log.containing(QStringLiteral("belongs to")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("does not open")).size(), 1);
}

TEST_F(DUDETest, keepsTheKeyFileWhenAnInsertFails)
{
    const QString path = m_DB.folder() + QStringLiteral("/DUDE.Keys");
    writeKeyFile(path, keyFileLine(1, QStringLiteral("A"),
                                   block(CSAsymKey::KT_DUDE, QStringLiteral("1#"), QStringLiteral("A"))) +
                           keyFileLine(2, QStringLiteral("B"),
                                       block(CSAsymKey::KT_DUDE, QStringLiteral("2#"), QStringLiteral("B"))));
    pin()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);
    EXPECT_FALSE(DUDE::loadKeyFile(path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(rowCount(), 0);

    pin()->setEncryptionStatus(CSuperPIN::ENC_Off);
    EXPECT_TRUE(DUDE::loadKeyFile(path));
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(DUDETest, setsTheStorePassPhraseWithoutAKeyFile)
{
    ASSERT_TRUE(DUDE::importDUDEKeyFromFile("another store pass", m_DB.folder() + QStringLiteral("/missing")));
    EXPECT_EQ(rowCount(), 0);
    DUDE dude;
    ASSERT_TRUE(dude.generateAKey(runnable(), CSAsymKey::KT_DUDE, 256, kOwner, keyPass()));
    const QByteArray stored = CDBVXPGCacheEntry::getMaxEntryByDevice(kOwner).getData();
    CSAsymKey withNew;
    EXPECT_TRUE(withNew.importKey(runnable(), "another store pass", stored, false, keyPass()));
    CSAsymKey withOld;
    EXPECT_FALSE(withOld.importKey(runnable(), storePass(), stored, false, keyPass()));
}
