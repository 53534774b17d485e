// Invitation details: the elements the inviting client writes for a Space of
// a real test database, read back by the receiving side, with and without
// password; and the reader's defaults on documents written by hand.
#include "CRegistrationTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CInvitation.h"
#include "core/CSpace.h"
#include "support/CTestSpaces.h"

namespace {

QString invitation(const QString& inner)
{
    return QStringLiteral("<i><Command>100</Command><SpaceURL>u</SpaceURL><SpaceKey>k</SpaceKey>"
                          "<SpaceRights>3</SpaceRights>") +
           inner + QStringLiteral("</i>");
}

class InvitationTest : public RegistrationTest
{
protected:
    void SetUp() override
    {
        RegistrationTest::SetUp();
        CRegServer::setInvitationDocumentHook([this](const QString& xml, QString& document) {
            m_Elements = xml;
            document = QStringLiteral("ARMOURED");
        });
        // The test world puts its own account in place of the client's.
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        ASSERT_TRUE(m_Spaces->addSpace(3, {{"URL", "kl2s://12@host.example:443/space"}}));
        m_Spaces->reload();
        CRegServer* account = CKernel::sRegServer();
        account->setRegUserName(QStringLiteral("carol"));
    }
    void TearDown() override
    {
        CRegServer::setInvitationDocumentHook(nullptr);
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        RegistrationTest::TearDown();
    }

    // The elements written for Space 3, read back.
    bool prepared(const QString& password, const QString& comment, CInvitation& read)
    {
        QString document;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        if (!CKernel::sRegServer()->prepareInvitationMessages(3, when, password, comment,
                                                              CRightMap::ERightFlags(0x1234), false, document))
            return false;
        EXPECT_EQ(document, QStringLiteral("ARMOURED"));
        return read.setInvitationDetails(QStringLiteral("<invitation>") + m_Elements +
                                         QStringLiteral("</invitation>"));
    }

    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<CTestSpaces> m_Spaces;
    QString m_Elements;
};

} // namespace

TEST_F(InvitationTest, aPlainInvitationReadsBackAsWritten)
{
    const QSharedPointer<CSpace> space = m_Spaces->space(3);
    ASSERT_TRUE(space);
    CInvitation read;
    ASSERT_TRUE(prepared(QString(), QStringLiteral("a < b & c"), read));
    EXPECT_TRUE(m_Elements.startsWith(QStringLiteral("<Command>100</Command><UserName>carol</UserName>")))
        << m_Elements.toStdString();
    EXPECT_TRUE(m_Elements.contains(QStringLiteral("<Comment>a &lt; b &amp; c</Comment>")));
    EXPECT_EQ(read.getType(), 100);
    EXPECT_EQ(read.getComment(), QStringLiteral("a < b & c"));
    EXPECT_EQ(read.getInvitor(), QStringLiteral("carol"));
    EXPECT_EQ(read.getSpaceUrl(), space->getCompleteLogicalURL());
    EXPECT_EQ(read.getSpaceKey(), space->getSpaceKeyAscii());
    EXPECT_EQ(read.getRights(), QStringLiteral("4660"));
    EXPECT_EQ(read.getInvitationTime(), QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC).toLocalTime());
    EXPECT_EQ(read.getInvitationTime().timeSpec(), Qt::LocalTime);
    EXPECT_EQ(read.getSpaceGlobalID(), space->getGlobalSpaceID());
    EXPECT_EQ(read.getLogPageSize(), space->getLogPageSize());

    // Nothing to open: any password leaves it as it is.
    EXPECT_TRUE(read.decryptMessage(QStringLiteral("pw")));
    EXPECT_EQ(read.getType(), 100);
    EXPECT_EQ(read.getSpaceUrl(), space->getCompleteLogicalURL());

    QString document;
    EXPECT_FALSE(CKernel::sRegServer()->prepareInvitationMessages(99, QDateTime::currentDateTimeUtc(), QString(),
                                                                  QString(), CRightMap::ERightFlags(1), false,
                                                                  document));
}

TEST_F(InvitationTest, aPasswordInvitationOpensOnlyWithItsPassword)
{
    const QSharedPointer<CSpace> space = m_Spaces->space(3);
    ASSERT_TRUE(space);
    CInvitation read;
    ASSERT_TRUE(prepared(QStringLiteral("pw"), QString(), read));
    EXPECT_EQ(read.getType(), 101);
    const QString hexUrl = read.getSpaceUrl();
    EXPECT_NE(hexUrl, space->getCompleteLogicalURL());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(hexUrl).hasMatch());

    EXPECT_FALSE(read.decryptMessage(QStringLiteral("other")));
    EXPECT_EQ(read.getType(), 101);
    EXPECT_EQ(read.getSpaceUrl(), hexUrl);

    EXPECT_TRUE(read.decryptMessage(QStringLiteral("pw")));
    EXPECT_EQ(read.getType(), 100);
    EXPECT_EQ(read.getSpaceUrl(), space->getCompleteLogicalURL());
    EXPECT_EQ(read.getSpaceKey(), space->getSpaceKeyAscii());
    EXPECT_EQ(read.getRights(), QStringLiteral("4660"));
}

TEST_F(RegistrationTest, conditionalEncryptChoosesItsKey)
{
    CRegServer* account = CKernel::sRegServer();
    EXPECT_EQ(account->conditionalEncrypt(false, QString(), QStringLiteral("v")), QStringLiteral("v"));
    // No shared secret: nothing to encrypt with.
    EXPECT_EQ(account->conditionalEncrypt(true, QString(), QStringLiteral("v")), QString());
    const QString hex = account->conditionalEncrypt(false, QStringLiteral("pw"), QStringLiteral("v"));
    EXPECT_NE(hex, QStringLiteral("v"));
    EXPECT_EQ(hex, hex.toLower());
}

TEST(Invitation, readsDefaultsAndRefusesIncompleteDocuments)
{
    CInvitation read;
    ASSERT_TRUE(read.setInvitationDetails(
        invitation(QStringLiteral("<UserName>dan</UserName><FileCount>7</FileCount><TotalFileCount>0</TotalFileCount>"
                                  "<FileSystemSize>9</FileSystemSize><InviteTime>0</InviteTime>"))));
    EXPECT_EQ(read.getFileCount(), 0u);
    EXPECT_EQ(read.getSize(), 9u);
    EXPECT_FALSE(read.getInvitationTime().isValid());
    EXPECT_FALSE(read.getCreationTime().isValid());
    EXPECT_EQ(read.getVersionCount(), 4294967295u);
    EXPECT_EQ(read.getLogPageSize(), 2000u);
    EXPECT_EQ(read.getInvitorDisplayName(), QStringLiteral("dan"));
    EXPECT_EQ(read.getServerFlags(), 0u);

    ASSERT_TRUE(read.setInvitationDetails(invitation(QStringLiteral("<CreationTime>1000</CreationTime>"))));
    EXPECT_EQ(read.getCreationTime(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(read.getCreationTime().timeSpec(), Qt::UTC);

    // Refused: bad XML keeps everything; a missing value stops the reading
    // there.
    const QString before = read.getDocument();
    EXPECT_FALSE(read.setInvitationDetails(QStringLiteral("<Command>100</Command><SpaceURL>")));
    EXPECT_EQ(read.getDocument(), before);
    EXPECT_FALSE(read.setInvitationDetails(QStringLiteral("<!DOCTYPE i [<!ENTITY e \"x\">]><i><Command>100</Command>"
                                                          "<SpaceURL>&e;</SpaceURL></i>")));
    EXPECT_EQ(read.getDocument(), before);
    EXPECT_FALSE(read.setInvitationDetails(QStringLiteral("<i><SpaceURL>u2</SpaceURL></i>")));
    EXPECT_FALSE(read.setInvitationDetails(
        QStringLiteral("<i><Command>101</Command><SpaceURL>u3</SpaceURL><SpaceRights>1</SpaceRights></i>")));
    EXPECT_EQ(read.getSpaceUrl(), QStringLiteral("u3"));
    EXPECT_TRUE(read.getSpaceKey().isNull());
    EXPECT_EQ(read.getRights(), QStringLiteral("3"));
}
