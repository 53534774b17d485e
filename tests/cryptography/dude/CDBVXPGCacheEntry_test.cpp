#include "DudeStoreTest.h"
#include "cryptography/CSAESWrapper.h"
#include "support/CLogCapture.h"
#include "support/CTestStatementTrace.h"

using CacheEntryTest = CDudeStoreTest;

TEST_F(CacheEntryTest, storesBlocksAtRestExceptForTheTemporaryAndServerKeys)
{
    ASSERT_TRUE(m_Pin.unlock());
    const QByteArray block = fakeBlock("PUBLIC");
    store(QStringLiteral("regserver::x"), 1000, block);
    store(QStringLiteral("$temporary-key$"), 2000, block);
    store(QStringLiteral("Regserver::x"), 2000, block);
    store(QStringLiteral("7::srv"), 2000, block);

    const QMap<QString, QString> forms = storedForms();
    EXPECT_EQ(forms.value(QStringLiteral("regserver::x")), QStringLiteral("2D2D"));
    EXPECT_EQ(forms.value(QStringLiteral("$temporary-key$")), QStringLiteral("2D2D"));
    EXPECT_EQ(forms.value(QStringLiteral("Regserver::x")), QStringLiteral("0201"));
    EXPECT_EQ(forms.value(QStringLiteral("7::srv")), QStringLiteral("0201"));

    const CDBVXPGCacheEntry loaded = CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 2000);
    EXPECT_NE(loaded.getData(), block);
    EXPECT_EQ(loaded.getDecryptedData(), block);
}

TEST_F(CacheEntryTest, keepsARowStoredWhileLockedPlainUntilReencrypted)
{
    ASSERT_TRUE(m_Pin.unlock());
    pin()->setEncryptionStatus(CSuperPIN::ENC_Locked);
    const QByteArray block = fakeBlock("PRIVATE");
    store(QStringLiteral("7::srv"), 2000, block);
    EXPECT_EQ(storedForms().value(QStringLiteral("7::srv")), QStringLiteral("2D2D"));

    // Locked, the re-encryption changes nothing.
    EXPECT_TRUE(DUDE::reencryptDUDEKeys());
    EXPECT_EQ(storedForms().value(QStringLiteral("7::srv")), QStringLiteral("2D2D"));

    pin()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);
    EXPECT_TRUE(DUDE::reencryptDUDEKeys());
    EXPECT_EQ(storedForms().value(QStringLiteral("7::srv")), QStringLiteral("0201"));
    EXPECT_EQ(CDBVXPGCacheEntry::getMaxEntryByDevice(QStringLiteral("7::srv")).getDecryptedData(), block);
}

TEST_F(CacheEntryTest, findsTheNewestKeyAmongVersion1000AndFrom2000On)
{
    store(QStringLiteral("a::srv"), 2000, fakeBlock("PUBLIC", "AAAA"));
    store(QStringLiteral("a::srv"), 2100, fakeBlock("PUBLIC", "BBBB"));
    store(QStringLiteral("a::srv"), 1000, fakeBlock("PUBLIC", "CCCC"));
    store(QStringLiteral("b::srv"), 1500, fakeBlock("PUBLIC", "DDDD"));

    bool ok = false;
    EXPECT_EQ(CDBVXPGCacheEntry::getMaxEntryByDevice(QStringLiteral("a::srv"), &ok).getVersion(), 2100u);
    EXPECT_TRUE(ok);
    // The owner's column compares without regard to case.
    EXPECT_EQ(CDBVXPGCacheEntry::getMaxEntryByDevice(QStringLiteral("A::SRV")).getVersion(), 2100u);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("a::srv"), 1000).getData(),
              fakeBlock("PUBLIC", "CCCC"));
    // Two rows other than 1000: the single-row look-up fails.
    const CDBVXPGCacheEntry several = CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("a::srv"), 2, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(several.isEmpty());

    // Versions 1001 to 1999 are never the newest.
    const CDBVXPGCacheEntry none = CDBVXPGCacheEntry::getMaxEntryByDevice(QStringLiteral("b::srv"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("b::srv"), 0).getVersion(), 1500u);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("b::srv"), 1500).getVersion(), 1500u);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("b::srv"), 2).getVersion(), 1500u);
    EXPECT_TRUE(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("c::srv"), 0).isEmpty());
}

TEST_F(CacheEntryTest, describesAndValidatesItself)
{
    CDBVXPGCacheEntry entry;
    EXPECT_EQ(entry.toString(), QStringLiteral("empty CDBVXPGCacheEntry"));
    EXPECT_TRUE(entry.isEmpty());
    EXPECT_FALSE(entry.isValid(false));
    EXPECT_FALSE(entry.isPrivateKey());
    EXPECT_TRUE(entry.getHeader().isEmpty());

    entry.setID(7);
    entry.setVersion(2000);
    entry.setDevice(QStringLiteral("7::srv"));
    EXPECT_EQ(entry.toString(), QStringLiteral("ID: 7 V: 2000 D: 7::srv"));
    QString text;
    QDebug(&text) << entry;
    EXPECT_EQ(text, QStringLiteral("ID: 7 V: 2000 D: 7::srv"));
    {
        CLogCapture log;
        EXPECT_FALSE(entry.isValid(true)); // no data
        EXPECT_EQ(log.containing(QStringLiteral("ID: 7 V: 2000 D: 7::srv")).size(), 1);
    }
    entry.setData(fakeBlock("PUBLIC"));
    EXPECT_TRUE(entry.isValid(true));
    entry.setID(0);
    EXPECT_TRUE(entry.isValid(false));
    EXPECT_FALSE(entry.isValid(true));
    // Nothing to delete without an ID.
    EXPECT_FALSE(entry.deleteDB());

    ASSERT_TRUE(entry.commitDB());
    EXPECT_NE(entry.getID(), 0u);
    EXPECT_TRUE(entry.isPublicKey());
    EXPECT_FALSE(entry.isPrivateKey());
    EXPECT_EQ(entry.getHeader(), QByteArray("-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0"));
    EXPECT_TRUE(entry.deleteDB());
    EXPECT_EQ(entry.getID(), 0u);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(CacheEntryTest, tellsTheKindOfARowAtRestWhileUnlocked)
{
    ASSERT_TRUE(m_Pin.unlock());
    store(QStringLiteral("7::srv"), 2000, fakeBlock("PRIVATE"));
    CDBVXPGCacheEntry loaded = CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 2000);
    EXPECT_EQ(CSAESWrapper::getCryptType(loaded.getData()), CSAES::CT_HashedSuperPin);
    EXPECT_TRUE(loaded.isPrivateKey());
    EXPECT_FALSE(loaded.isPublicKey());

    // Without the hash the row comes back as stored, and that is said.
    pin()->reset();
    CLogCapture log;
    EXPECT_EQ(loaded.getDecryptedData(), loaded.getData());
    EXPECT_FALSE(loaded.isPrivateKey());
    EXPECT_FALSE(log.containing(QStringLiteral("Unabled to decrypt DUDE key because super pin hash is not loaded!"))
                     .isEmpty());
}

TEST_F(CacheEntryTest, returnsAPlainRowUnchangedWithoutALogLine)
{
    const CDBVXPGCacheEntry stored = store(QStringLiteral("7::srv"), 2000, fakeBlock("PUBLIC"));
    CLogCapture log;
    EXPECT_EQ(stored.getDecryptedData(), fakeBlock("PUBLIC"));
    EXPECT_TRUE(log.records().isEmpty());
}

TEST_F(CacheEntryTest, reencryptsEveryRowWhenTheEncryptionChanges)
{
    const QByteArray a = fakeBlock("PRIVATE", "AAAA");
    const QByteArray b = fakeBlock("PUBLIC", "BBBB");
    const QByteArray server = fakeBlock("PUBLIC", "CCCC");
    store(QStringLiteral("7::srv"), 1000, a);
    store(QStringLiteral("8::srv"), 2000, b);
    store(QStringLiteral("regserver::srv"), 2000, server);

    // Switched on: all but the exempt owners go into at-rest form.
    ASSERT_TRUE(m_Pin.unlock());
    EXPECT_TRUE(DUDE::reencryptDUDEKeys());
    QMap<QString, QString> forms = storedForms();
    EXPECT_EQ(forms.value(QStringLiteral("7::srv")), QStringLiteral("0201"));
    EXPECT_EQ(forms.value(QStringLiteral("8::srv")), QStringLiteral("0201"));
    EXPECT_EQ(forms.value(QStringLiteral("regserver::srv")), QStringLiteral("2D2D"));

    // Each run while on rewrites the rows at rest with fresh container bytes.
    const QByteArray before = CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 1000).getData();
    {
        CTestStatementTrace trace;
        EXPECT_TRUE(DUDE::reencryptDUDEKeys());
        EXPECT_EQ(trace.startingWith(QStringLiteral("UPDATE")).size(), 2);
    }
    EXPECT_NE(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 1000).getData(), before);

    // Switched off with the hash still loaded: every row is plain again, and
    // a second run writes nothing.
    pin()->setEncryptionStatus(CSuperPIN::ENC_Off);
    EXPECT_TRUE(DUDE::reencryptDUDEKeys());
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 1000).getData(), a);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("8::srv"), 2000).getData(), b);
    CTestStatementTrace trace;
    EXPECT_TRUE(DUDE::reencryptDUDEKeys());
    EXPECT_TRUE(trace.startingWith(QStringLiteral("UPDATE")).isEmpty());
}

TEST_F(CacheEntryTest, leavesRowsThatDoNotDecryptAsTheyAre)
{
    ASSERT_TRUE(m_Pin.unlock());
    store(QStringLiteral("7::srv"), 1000, fakeBlock("PRIVATE"));
    const QByteArray foreign = CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 1000).getData();
    // Another installation key from now on: the row no longer opens.
    ASSERT_TRUE(m_Pin.unlock());
    pin()->setEncryptionStatus(CSuperPIN::ENC_Off);
    store(QStringLiteral("8::srv"), 1000, "not a key block");
    store(QStringLiteral("9::srv"), 1000, fakeBlock("PUBLIC"));
    pin()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);

    CLogCapture log;
    EXPECT_FALSE(DUDE::reencryptDUDEKeys());
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("7::srv"), 1000).getData(), foreign);
    EXPECT_EQ(CDBVXPGCacheEntry::getEntryByDevice(QStringLiteral("8::srv"), 1000).getData(),
              QByteArray("not a key block"));
    // The other rows are still converted.
    EXPECT_EQ(storedForms().value(QStringLiteral("9::srv")), QStringLiteral("0201"));
    EXPECT_EQ(log.containing(QStringLiteral("does not decrypt")).size(), 2);
}

TEST_F(CacheEntryTest, reencryptsWhenTheInstallationsEncryptionChanges)
{
    store(QStringLiteral("7::srv"), 1000, fakeBlock("PRIVATE"));
    ASSERT_TRUE(m_Pin.unlock());
    pin()->setReencryptHook(CSuperPIN::RH_DUDEKeys, DUDE::reencryptHook());
    EXPECT_TRUE(pin()->reencryptEverything(true));
    EXPECT_EQ(storedForms().value(QStringLiteral("7::srv")), QStringLiteral("0201"));
}

TEST_F(CacheEntryTest, refusesToStoreWhenTheEncryptionFails)
{
    // Unlocked, but no key loaded: nothing can be encrypted.
    pin()->setEncryptionStatus(CSuperPIN::ENC_Unlocked);
    CDBVXPGCacheEntry entry;
    entry.setDevice(QStringLiteral("7::srv"));
    entry.setData("kept");
    CLogCapture log;
    EXPECT_FALSE(entry.setEncryptedData(fakeBlock("PUBLIC")));
    EXPECT_EQ(entry.getData(), QByteArray("kept"));
    EXPECT_FALSE(log.containing(QStringLiteral("Encryption failed when encrypting DUDE key")).isEmpty());
}
