// Space meta items: the setting document, reading it back, and items made
// from the server's encrypted entries.
#include "core/CKLPv3SpaceMeta.h"

#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

QStringList childNames(const QByteArray& xml, const QString& parent)
{
    QDomDocument document;
    document.setContent(xml);
    QStringList names;
    const QDomElement element = document.documentElement().firstChildElement(parent);
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

} // namespace

TEST(CKLPv3SpaceMetaTest, settingDocuments)
{
    const CKLPv3SpaceSetting retention = CKLPv3SpaceSetting::dataRetentionEnabled(2, 30, true, false);
    const QByteArray xml = retention.toXML();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?><setting><id>dataRetentionEnabled</id><ts>"));
    EXPECT_EQ(childNames(xml, QStringLiteral("values")),
              (QStringList{"autoTrash", "deleteGuard", "period", "type"}));
    EXPECT_TRUE(xml.contains("<values><autoTrash>true</autoTrash><deleteGuard>false</deleteGuard>"
                             "<period>30</period><type>2</type></values>"));
    EXPECT_EQ(childNames(xml, QString()).size(), 0);

    CKLPv3SpaceSetting read;
    ASSERT_TRUE(read.fromXML(xml));
    EXPECT_EQ(read.type(), CKLPv3SpaceSetting::DataRetention);
    EXPECT_EQ(read.value().toMap().value(QStringLiteral("period")), QVariant(QStringLiteral("30")));
    EXPECT_EQ(read.timeStamp().toMSecsSinceEpoch(), retention.timeStamp().toMSecsSinceEpoch());

    CKLPv3SpaceSetting web;
    ASSERT_TRUE(web.fromXML(CKLPv3SpaceSetting::webAccessEnabled(1).toXML()));
    EXPECT_EQ(web.value().userType(), int(QMetaType::QString));
    EXPECT_EQ(web.value(), QVariant(QStringLiteral("1")));

    const QByteArray confirmation =
        CKLPv3SpaceSetting::readConfirmationEnabled(true, 7, 2, QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC))
            .toXML();
    EXPECT_EQ(childNames(confirmation, QStringLiteral("values")),
              (QStringList{"enabled", "maxAge", "mode", "startTime"}));
    EXPECT_TRUE(confirmation.contains("<startTime>5000</startTime>"));
}

TEST(CKLPv3SpaceMetaTest, readingEdgeCases)
{
    CKLPv3SpaceSetting both;
    ASSERT_TRUE(both.fromXML("<?xml version=\"1.0\"?><setting><id>x</id><ts>0</ts><value>v</value>"
                             "<values><a>1</a></values></setting>"));
    EXPECT_EQ(both.value().toMap().value(QStringLiteral("a")), QVariant(QStringLiteral("1")));
    EXPECT_TRUE(both.timeStamp().isNull());
    EXPECT_TRUE(both.toXML().contains("<ts>0</ts>"));

    CKLPv3SpaceSetting setting = CKLPv3SpaceSetting::defaultJoinMode(3);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(setting.fromXML("not xml <"));
    EXPECT_EQ(log.count(QStringLiteral("Invalid Space Setting XML")), 1);
    EXPECT_EQ(setting.id(), QStringLiteral("defaultJoinMode"));
}

TEST(CKLPv3SpaceMetaTest, namesAndTypes)
{
    EXPECT_EQ(CKLPv3SpaceSetting::typeToString(CKLPv3SpaceSetting::AutomaticTrashCleanup),
              QStringLiteral("automaticTrashCleanupEnabled"));
    EXPECT_EQ(CKLPv3SpaceSetting::typeToString(CKLPv3SpaceSetting::DataRetention),
              QStringLiteral("dataRetentionEnabled"));
    EXPECT_TRUE(CKLPv3SpaceSetting::typeToString(CKLPv3SpaceSetting::Type(6)).isEmpty());
    EXPECT_FALSE(CKLPv3SpaceSetting::isKnownSetting(QStringLiteral("WebAccessEnabled")));
    CKLPv3SpaceSetting other;
    other.fromXML("<?xml version=\"1.0\"?><setting><id>WEBACCESSENABLED</id></setting>");
    EXPECT_EQ(other.type(), CKLPv3SpaceSetting::NoSetting);

    EXPECT_EQ(CKLPv3TaskSynchronization::task(QStringLiteral("spacetrashtask")), CKLPv3TaskSynchronization::NoTask);
    const CKLPv3TaskSynchronization trash(QStringLiteral("SpaceTrashTask"), QStringLiteral("4_7"));
    EXPECT_EQ(trash.task(), CKLPv3TaskSynchronization::SpaceTrashTask);
    CKLPv3TaskSynchronization read;
    ASSERT_TRUE(read.fromXML(trash.toXML()));
    EXPECT_EQ(read.value(), QVariant(QStringLiteral("4_7")));
    CLogCapture log(CLog::LL_Debug);
    const CKLPv3TaskSynchronization unknown(QStringLiteral("Other"), QString());
    EXPECT_EQ(log.assertions(QStringLiteral("isKnownTask(id)")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!logPos.isEmpty()")), 1);
}

TEST(CKLPv3SpaceMetaTest, itemsFromEncryptedEntries)
{
    const CKeyAES key = CKeyAES::fromBase64(QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="));
    const CKLPv3SpaceSetting written = CKLPv3SpaceSetting::webAccessEnabled(1);
    ATransfer::CSpaceMetaData entry;
    entry.mId = 77;
    entry.mModifyTime = QDateTime::fromMSecsSinceEpoch(9000, Qt::UTC);
    ASSERT_TRUE(CSAESWrapper::encryptWithKey([] { return true; }, 2, CSAES::CryptType(0), written.toXML(), key, &entry.mData));

    CKLPv3SpaceSetting read;
    ASSERT_TRUE(read.fromEncryptedTransferData(entry, key, [] { return true; }));
    EXPECT_EQ(read.metaId(), 77);
    EXPECT_EQ(read.id(), QStringLiteral("webAccessEnabled"));
    EXPECT_EQ(read.modificationTime().toMSecsSinceEpoch(), 9000);

    ATransfer::CSpaceMetaData garbage = entry;
    garbage.mData = QByteArray(48, 'x');
    CKLPv3SpaceSetting untouched = CKLPv3SpaceSetting::defaultJoinMode(1);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(untouched.fromEncryptedTransferData(garbage, key, [] { return true; }));
    EXPECT_EQ(untouched.metaId(), 0);
    EXPECT_EQ(untouched.id(), QStringLiteral("defaultJoinMode"));
}

TEST(CKLPv3SpaceMetaTest, aNewItemCarriesTheAccountsNames)
{
    auto account = std::make_shared<CTestLoginAccount>();
    account->m_DisplayName = QStringLiteral("Alice Liddell");
    ALoginAccount::install(account);
    const CKLPv3SpaceSetting setting = CKLPv3SpaceSetting::webAccessEnabled(1);
    const CKLPv3TaskSynchronization task(QStringLiteral("SpaceTrashTask"), QStringLiteral("1_2"));
    ALoginAccount::install(nullptr);

    for (const CKLPv3SpaceMeta* item : {static_cast<const CKLPv3SpaceMeta*>(&setting),
                                        static_cast<const CKLPv3SpaceMeta*>(&task)}) {
        EXPECT_EQ(item->userName(), QStringLiteral("alice"));
        EXPECT_EQ(item->displayName(), QStringLiteral("Alice Liddell"));
        EXPECT_TRUE(item->toXML().contains("<user>alice</user><displayname>Alice Liddell</displayname>"
                                           "<dev>4711</dev>"))
            << item->toXML().toStdString();
    }
    // What another member wrote stays as written.
    CKLPv3SpaceSetting read = setting;
    ASSERT_TRUE(read.fromXML("<?xml version=\"1.0\"?><setting><id>x</id><user>bob</user>"
                             "<displayname>Bob</displayname></setting>"));
    EXPECT_EQ(read.displayName(), QStringLiteral("Bob"));
}
