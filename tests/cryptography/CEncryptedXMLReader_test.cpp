// Reading XML documents kept encrypted as a whole.
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QDataStream>

#include <gtest/gtest.h>

namespace {

const QByteArray kXml = "<?xml version=\"1.0\"?><Login><RegServerName>Eu</RegServerName></Login>";

QByteArray encrypted(const QByteArray& plain)
{
    QByteArray out;
    CStaticMasterCrypter().encrypt(&CTask::isApplicationRunning, plain, out);
    return out;
}

} // namespace

TEST(EncryptedXMLReader, readsEncryptedAndSerialisedFilesAlike)
{
    CTestHome home;
    QByteArray serialised;
    {
        QDataStream stream(&serialised, QIODevice::WriteOnly);
        stream << encrypted(kXml);
    }
    home.writeFile("plain-container", encrypted(kXml));
    home.writeFile("serialised", serialised);
    for (const char* name : {"plain-container", "serialised"}) {
        CEncryptedXMLReader reader;
        CStaticMasterCrypter crypter;
        ASSERT_TRUE(reader.readEncrypted(&CTask::isApplicationRunning, home.cpath(name), crypter)) << name;
        EXPECT_EQ(reader.getStringValue("RegServerName", ""), QStringLiteral("Eu")) << name;
    }
}

TEST(EncryptedXMLReader, plainXmlLoadsOnlyWhenMigratingWithAWarning)
{
    CLogCapture log;
    CEncryptedXMLReader reader;
    CStaticMasterCrypter crypter;
    EXPECT_FALSE(reader.readEncrypted(&CTask::isApplicationRunning, kXml, crypter, false));
    EXPECT_EQ(log.count(QStringLiteral("found non encrypted xml data ...")), 1);
    ASSERT_TRUE(reader.readEncrypted(&CTask::isApplicationRunning, kXml, crypter, true, true));
    EXPECT_EQ(log.count(QStringLiteral("found non encrypted xml data ...")), 2);
    ASSERT_TRUE(reader.readEncrypted(&CTask::isApplicationRunning, kXml, crypter, false, true));
    EXPECT_EQ(log.count(QStringLiteral("found non encrypted xml data ...")), 2);
}

TEST(EncryptedXMLReader, rejectsWhatItCannotDecrypt)
{
    CLogCapture log;
    CEncryptedXMLReader reader;
    CStaticMasterCrypter crypter;
    EXPECT_FALSE(reader.readEncrypted(&CTask::isApplicationRunning, QByteArray(), crypter, true));
    EXPECT_EQ(log.count(QStringLiteral("no data")), 1);
    EXPECT_FALSE(reader.readEncrypted(&CTask::isApplicationRunning, QByteArray(64, '\0'), crypter, true));
    EXPECT_EQ(log.count(QStringLiteral("only contains null values: 64")), 1);
    // A blank before the declaration counts as encrypted and then fails.
    EXPECT_FALSE(reader.readEncrypted(&CTask::isApplicationRunning, " " + kXml, crypter, true));
    EXPECT_EQ(log.count(QStringLiteral("failed to decrypt ...")), 1);
}
