// XML documents stored and read encrypted as a whole.
#include "core/CTask.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "cryptography/IEncryption.h"
#include "fs/CFile.h"

#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QDataStream>

#include <gtest/gtest.h>

namespace {

QByteArray accountDocument()
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("account"));
    writer.writeTextElement(QStringLiteral("user"), QStringLiteral("alice"));
    writer.writeUIntElement(QStringLiteral("device"), 18446744073709551615ULL);
    writer.writeEndElement();
    writer.writeEndDocument();
    return writer.getUnencrypted();
}

bool logged(const CLogCapture& log, const QString& text)
{
    return !log.containing(text).isEmpty();
}

} // namespace

TEST(EncryptedXML, writtenDocumentReadsBackWithTheSameCrypter)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("account"));
    writer.writeUIntElement(QStringLiteral("device"), 42);
    writer.writeEndElement();
    writer.writeEndDocument();
    CStaticMasterCrypter crypter;
    QByteArray first;
    QByteArray second;
    ASSERT_TRUE(writer.writeEncrypted(CTask::isApplicationRunning, first, crypter));
    ASSERT_TRUE(writer.writeEncrypted(CTask::isApplicationRunning, second, crypter)); // the document stays
    EXPECT_NE(first, second);

    CEncryptedXMLReader reader;
    EXPECT_TRUE(reader.isEncryptedXML(first));
    ASSERT_TRUE(reader.readEncrypted(CTask::isApplicationRunning, first, crypter, true));
    EXPECT_EQ(reader.getUIntValue(QStringLiteral("device"), 0), 42u);
    CUserDataCrypter other(QStringLiteral("alice"));
    CLogCapture log;
    EXPECT_FALSE(reader.readEncrypted(CTask::isApplicationRunning, first, other, true));
    EXPECT_TRUE(logged(log, QStringLiteral("failed to decrypt ...")));
}

TEST(EncryptedXML, storedFormsOneAndThreeReadAlike)
{
    CTestHome home;
    CStaticMasterCrypter crypter;
    QByteArray container;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, accountDocument(), container));
    QByteArray serialised;
    {
        QDataStream stream(&serialised, QIODevice::WriteOnly);
        stream << container;
    }
    ASSERT_TRUE(home.writeFile(QStringLiteral("form1.xml"), container));
    ASSERT_TRUE(home.writeFile(QStringLiteral("form3.xml"), serialised));

    for (const QString& name : {QStringLiteral("form1.xml"), QStringLiteral("form3.xml")}) {
        CEncryptedXMLReader reader;
        ASSERT_TRUE(reader.readEncrypted(CTask::isApplicationRunning, home.cpath(name), crypter)) << qPrintable(name);
        EXPECT_EQ(reader.getStringValue(QStringLiteral("user"), QString()), "alice");
        EXPECT_EQ(reader.getULongLongValue(QStringLiteral("device"), 0), 18446744073709551615ULL);
    }
}

TEST(EncryptedXML, aStoredContainerIsNeverCutAtAFalseLength)
{
    // A container whose first word reads as a length shorter than the rest
    // (as a legacy container's 00 00 00 10 does) is taken whole; only a length
    // of exactly the rest marks the serialised form.
    class CPrefixCrypter : public IEncryption
    {
    public:
        bool encrypt(std::function<bool()>, const QByteArray& plain, QByteArray& out) override
        {
            out = QByteArray::fromHex("00000010") + plain;
            return true;
        }
        bool decrypt(std::function<bool()>, const QByteArray& encrypted, QByteArray& out) override
        {
            if (!encrypted.startsWith(QByteArray::fromHex("00000010")))
                return false;
            out = encrypted.mid(4);
            return true;
        }
    } crypter;
    CTestHome home;
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeTextElement(QStringLiteral("user"), QStringLiteral("alice"));
    writer.writeEndDocument();
    ASSERT_TRUE(writer.writeEncrypted(CTask::isApplicationRunning, home.cpath(QStringLiteral("doc.xml")), crypter));
    QByteArray serialised;
    {
        QDataStream stream(&serialised, QIODevice::WriteOnly);
        stream << home.readFile(QStringLiteral("doc.xml"));
    }
    ASSERT_TRUE(home.writeFile(QStringLiteral("wrapped.xml"), serialised));
    for (const QString& name : {QStringLiteral("doc.xml"), QStringLiteral("wrapped.xml")}) {
        CEncryptedXMLReader reader;
        ASSERT_TRUE(reader.readEncrypted(CTask::isApplicationRunning, home.cpath(name), crypter)) << qPrintable(name);
        EXPECT_EQ(reader.getStringValue(QStringLiteral("user"), QString()), "alice");
    }
}

TEST(EncryptedXML, aFileOfZerosIsRefusedBeforeDecrypting)
{
    CTestHome home;
    ASSERT_TRUE(home.writeFile(QStringLiteral("zeros.xml"), QByteArray(300, '\0')));
    CStaticMasterCrypter crypter;
    CEncryptedXMLReader reader;
    CLogCapture log;
    EXPECT_FALSE(reader.readEncrypted(CTask::isApplicationRunning, home.cpath(QStringLiteral("zeros.xml")), crypter));
    EXPECT_TRUE(logged(log, QStringLiteral("only contains null values: 300")));
    EXPECT_FALSE(logged(log, QStringLiteral("failed to decrypt")));
    EXPECT_FALSE(reader.readEncrypted(CTask::isApplicationRunning, QByteArray(), crypter, true));
    EXPECT_TRUE(logged(log, QStringLiteral("no data")));
}

TEST(EncryptedXML, plainXmlIsReadOnlyWhereTheCallerMigratesOldRecords)
{
    const QByteArray plain = accountDocument();
    CStaticMasterCrypter crypter;
    {
        CEncryptedXMLReader reader;
        CLogCapture log;
        EXPECT_FALSE(reader.readEncrypted(CTask::isApplicationRunning, plain, crypter, false));
        EXPECT_TRUE(logged(log, QStringLiteral("found non encrypted xml data ...")));
    }
    {
        CEncryptedXMLReader reader;
        CLogCapture log;
        EXPECT_TRUE(reader.readEncrypted(CTask::isApplicationRunning, plain, crypter, true, true));
        EXPECT_TRUE(logged(log, QStringLiteral("found non encrypted xml data ...")));
        EXPECT_EQ(reader.getStringValue(QStringLiteral("user"), QString()), "alice");
    }
    {
        CEncryptedXMLReader reader;
        CLogCapture log;
        EXPECT_TRUE(reader.readEncrypted(CTask::isApplicationRunning, plain, crypter, false, true));
        EXPECT_FALSE(logged(log, QStringLiteral("found non encrypted xml data ...")));
    }
    // Anything else than the declaration at the very start counts as encrypted.
    for (const QByteArray& almost : {QByteArray("\xEF\xBB\xBF") + plain, QByteArray(" ") + plain,
                                     QByteArray("<account><user>x</user></account>")}) {
        CEncryptedXMLReader reader;
        CLogCapture log;
        EXPECT_TRUE(reader.isEncryptedXML(almost));
        EXPECT_FALSE(reader.readEncrypted(CTask::isApplicationRunning, almost, crypter, true, true));
        EXPECT_TRUE(logged(log, QStringLiteral("failed to decrypt ...")));
    }
}

TEST(EncryptedXML, nothingWrittenLeavesTheTargetAsItWas)
{
    CTestHome home;
    ASSERT_TRUE(home.writeFile(QStringLiteral("account.xml"), "previous"));
    CEncryptedXMLWriter writer;
    CStaticMasterCrypter crypter;
    CLogCapture log;
    EXPECT_FALSE(writer.writeEncrypted(CTask::isApplicationRunning, home.cpath(QStringLiteral("account.xml")), crypter));
    EXPECT_TRUE(logged(log, QStringLiteral("nothing to encrypt ...")));
    EXPECT_EQ(home.readFile(QStringLiteral("account.xml")), "previous");
    QByteArray out("kept");
    EXPECT_FALSE(writer.writeEncrypted(CTask::isApplicationRunning, out, crypter));
}

TEST(EncryptedXML, aDocumentIsCopiedWithoutASecondDeclaration)
{
    QXmlStreamReader reader(accountDocument());
    QString text;
    CXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("backup"));
    ASSERT_TRUE(writer.writeXMLDocument(reader));
    writer.writeEndElement();
    writer.writeEndDocument();
    EXPECT_EQ(text.count(QStringLiteral("<?xml")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("<backup><account><user>alice</user>")));

    QXmlStreamReader broken(QByteArray("<a><b></a>"));
    QString ignored;
    CXmlStreamWriter second(&ignored);
    EXPECT_FALSE(second.writeXMLDocument(broken));
}
