// Re-encrypting the secrets of the database: every stored secret leaves
// readable under the current key, unset values stay, and a value that
// cannot be re-encrypted makes the run report failure instead of success.
#include "core/CSpaceManager.h"

#include "CSpaceTestSupport.h"

#include "cryptography/CSuperPIN.h"
#include "support/CTestSuperPin.h"

#include <gtest/gtest.h>

namespace {

class CSpaceManagerReencryptTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        // Server and host URLs are stored under the account's user name, as
        // the local crypter of the login reads them.
        m_Pin.account()->m_UserName = m_World->account()->m_UserName;
    }

    CTestSuperPin m_Pin;
    static QByteArray stored(const QString& statement, const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(statement, values).toByteArray();
    }
    static QString plain(const QByteArray& encrypted)
    {
        QByteArray out;
        return CSpace::decryptDatabaseField(encrypted, out) ? QString::fromUtf8(out) : QStringLiteral("<unreadable>");
    }
    static bool publish(quint32 id, const QByteArray& key, const QByteArray& shortUrl)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, "
                                                "PublisherID, PublishTime, Key, ShortUrlPath, PublishName) VALUES (?, 3, "
                                                "1, 1, 10, 1.0e12, ?, ?, 'p')"),
                                 {id, key, shortUrl});
    }
};

TEST_F(CSpaceManagerReencryptTest, everySecretIsRewrittenAndStillReadsTheSame)
{
    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("URL"), QStringLiteral("kl2s://12@host.example:443/space")},
                                      {QStringLiteral("SpaceKey"), QStringLiteral("space-key")}}));
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("URL"), QString()}, {QStringLiteral("SpaceKey"), QStringLiteral("-")}}));
    ASSERT_TRUE(m_World->addServer(7, QStringLiteral("server"), QByteArray(32, 'S'), QStringLiteral("https://srv.example")));
    ASSERT_TRUE(m_World->addHost(8, QStringLiteral("https://host.example"), QStringLiteral("3.7.5")));
    ASSERT_TRUE(publish(20, CTestSpaces::encrypted(QStringLiteral("pub-key")), CTestSpaces::encrypted(QStringLiteral("/s/abc"))));
    ASSERT_TRUE(publish(21, QByteArray(), CTestSpaces::encrypted(QStringLiteral("/s/def"))));
    ASSERT_TRUE(publish(22, QByteArray(), QByteArray()));

    const QByteArray url = stored(QStringLiteral("SELECT URL FROM tbl_space WHERE ID = 3"));
    const QByteArray serverUrl = stored(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 7"));
    const QByteArray hostUrl = stored(QStringLiteral("SELECT URL FROM tbl_host WHERE ID = 8"));
    const QByteArray key = stored(QStringLiteral("SELECT Key FROM tbl_publishedversion WHERE ID = 20"));

    CLogCapture log;
    EXPECT_TRUE(CSpaceManager::reencryptDatabase());
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 0);

    // Fresh containers with the same content.
    const QByteArray newUrl = stored(QStringLiteral("SELECT URL FROM tbl_space WHERE ID = 3"));
    EXPECT_NE(newUrl, url);
    EXPECT_EQ(plain(newUrl), QStringLiteral("kl2s://12@host.example:443/space"));
    EXPECT_EQ(plain(stored(QStringLiteral("SELECT SpaceKey FROM tbl_space WHERE ID = 3"))), QStringLiteral("space-key"));
    const QByteArray newServerUrl = stored(QStringLiteral("SELECT ServerURL FROM tbl_server WHERE ID = 7"));
    EXPECT_NE(newServerUrl, serverUrl);
    EXPECT_EQ(plain(newServerUrl), QStringLiteral("https://srv.example"));
    const QByteArray newHostUrl = stored(QStringLiteral("SELECT URL FROM tbl_host WHERE ID = 8"));
    EXPECT_NE(newHostUrl, hostUrl);
    EXPECT_EQ(plain(newHostUrl), QStringLiteral("https://host.example"));
    const QByteArray newKey = stored(QStringLiteral("SELECT Key FROM tbl_publishedversion WHERE ID = 20"));
    EXPECT_NE(newKey, key);
    EXPECT_EQ(plain(newKey), QStringLiteral("pub-key"));
    EXPECT_EQ(plain(stored(QStringLiteral("SELECT ShortUrlPath FROM tbl_publishedversion WHERE ID = 21"))),
              QStringLiteral("/s/def"));
    EXPECT_TRUE(stored(QStringLiteral("SELECT Key FROM tbl_publishedversion WHERE ID = 21")).isEmpty());

    // Unset values are nothing to do, and no failure.
    EXPECT_TRUE(stored(QStringLiteral("SELECT URL FROM tbl_space WHERE ID = 4")).isEmpty());
    EXPECT_EQ(stored(QStringLiteral("SELECT SpaceKey FROM tbl_space WHERE ID = 4")), QByteArray("-"));
}

TEST_F(CSpaceManagerReencryptTest, aValueThatStaysUnderAnOldKeyMakesTheRunFail)
{
    const QByteArray garbage("not a container at all");
    ASSERT_TRUE(m_World->addSpace(3, {{QStringLiteral("SpaceKey"), QStringLiteral("space-key")}}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = 3"), {garbage}));
    const QByteArray spaceKey = stored(QStringLiteral("SELECT SpaceKey FROM tbl_space WHERE ID = 3"));

    CLogCapture log;
    EXPECT_FALSE(CSpaceManager::reencryptDatabase()) << "the URL stays as stored";
    EXPECT_EQ(stored(QStringLiteral("SELECT URL FROM tbl_space WHERE ID = 3")), garbage);
    const QByteArray newSpaceKey = stored(QStringLiteral("SELECT SpaceKey FROM tbl_space WHERE ID = 3"));
    EXPECT_NE(newSpaceKey, spaceKey) << "the key of the same row is still re-encrypted";
    EXPECT_EQ(plain(newSpaceKey), QStringLiteral("space-key"));
}

TEST_F(CSpaceManagerReencryptTest, aPublishedKeyThatDoesNotDecryptRollsThePassBack)
{
    ASSERT_TRUE(m_World->addSpace(3));
    const QByteArray good = CTestSpaces::encrypted(QStringLiteral("pub-key"));
    ASSERT_TRUE(publish(20, good, QByteArray()));
    ASSERT_TRUE(publish(21, QByteArray("broken"), QByteArray()));

    CLogCapture log;
    EXPECT_FALSE(CSpaceManager::reencryptDatabase());
    EXPECT_EQ(log.count(QStringLiteral("Encryption of published files Key and URL failed, when encrypting local "
                                       "installation")),
              1);
    EXPECT_EQ(stored(QStringLiteral("SELECT Key FROM tbl_publishedversion WHERE ID = 20")), good)
        << "the pass ended on a failure writes nothing";
}

TEST_F(CSpaceManagerReencryptTest, anEmptyDatabaseWritesNothingAndLogsNothing)
{
    CLogCapture log;
    EXPECT_TRUE(CSpaceManager::reencryptDatabase());
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 0);
}

TEST_F(CSpaceManagerReencryptTest, theHookReportsTheResultToTheReencryptionChain)
{
    ASSERT_TRUE(m_World->addSpace(3));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = 'garbage' WHERE ID = 3")));
    CSuperPIN* pin = CSuperPIN::instance();
    ASSERT_TRUE(pin);
    CSpaceManager::installReencryptHook();
    CLogCapture log;
    EXPECT_FALSE(pin->reencryptEverything(true));
    EXPECT_EQ(log.count(QStringLiteral("Re-encryption failed: database")), 1);
    pin->setReencryptHook(CSuperPIN::RH_Database, nullptr);
}

} // namespace
