#include "DBTestHelpers.h"
#include "RecordTestSupport.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBPublishedVersion.h"
#include "support/CTestStatementTrace.h"

namespace {

class CDBPublishedVersionTest : public CRecordTest
{
protected:
    static QByteArray encrypted(const QByteArray& plain, const QString& user = QStringLiteral("anna"))
    {
        CLocalCrypter crypter(user);
        QByteArray out;
        EXPECT_TRUE(crypter.encrypt(CTask::isApplicationRunning, plain, out));
        return out;
    }
    static CDBPublishedVersion make(unsigned int versionID)
    {
        CDBPublishedVersion publication;
        publication.setSpaceID(1);
        publication.setFileID(2);
        publication.setVersionID(versionID);
        publication.setPublisherID(7);
        publication.setPublishName(QStringLiteral("report.pdf"));
        publication.setPublishTime(QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
        return publication;
    }
};

} // namespace

TEST_F(CDBPublishedVersionTest, validityAndTextForm)
{
    CLogCapture log(CLog::LL_Debug);
    CDBPublishedVersion empty;
    EXPECT_EQ(empty.toString(), QStringLiteral("empty CDBPublishedVersion"));
    EXPECT_FALSE(empty.isValid(false));
    EXPECT_TRUE(log.records().isEmpty());

    CDBPublishedVersion publication;
    publication.setSpaceID(1);
    publication.setFileID(2);
    publication.setVersionID(3);
    EXPECT_TRUE(publication.isValid(false));
    EXPECT_FALSE(publication.isValid(true));
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("ID: 0 SID: 1 FID: 2 VID: 3")));
    publication.setFileID(0);
    EXPECT_FALSE(publication.isValid(false));
}

TEST_F(CDBPublishedVersionTest, plainKeyIsDecryptedOnceAndAgainAfterANewKey)
{
    CDBPublishedVersion publication = make(3);
    EXPECT_TRUE(publication.getPlainKey(QStringLiteral("anna")).isNull());

    publication.setKey(encrypted("key-1"));
    EXPECT_EQ(publication.getPlainKey(QStringLiteral("anna")), QByteArray("key-1"));
    // Decrypted once: a second read needs no user name any more.
    {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(publication.getPlainKey(QString()), QByteArray("key-1"));
        EXPECT_TRUE(log.records().isEmpty());
    }
    publication.setKey(encrypted("key-2"));
    EXPECT_EQ(publication.getPlainKey(QStringLiteral("anna")), QByteArray("key-2"));

    CDBPublishedVersion other = make(4);
    other.setKey(encrypted("key-3"));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(other.getPlainKey(QString()).isEmpty());
    EXPECT_TRUE(other.getPlainKey(QString()).isEmpty());
    EXPECT_EQ(loggedCount(log, QStringLiteral("!data.isEmpty() && !key.isEmpty()")), 2);
}

TEST_F(CDBPublishedVersionTest, shortUrlPathEndsAtAZeroByte)
{
    CDBPublishedVersion publication = make(3);
    publication.setShortUrlPath(encrypted(QByteArray("/s/abc\0tail", 11)));
    EXPECT_EQ(publication.getPlainShortUrlPath(QStringLiteral("anna")), QStringLiteral("/s/abc"));
}

TEST_F(CDBPublishedVersionTest, timesKeepTheGivenDateTimeUntilReloaded)
{
    CDBPublishedVersion publication = make(3);
    publication.setPublishTime(QDateTime());
    EXPECT_EQ(publication.getPublishTimeDouble(), 0.0);
    EXPECT_TRUE(publication.getPublishTime().isNull());

    const QDateTime local(QDate(2022, 5, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    publication.setExpiryTime(local);
    EXPECT_EQ(publication.getExpiryTime(), local);
    EXPECT_EQ(publication.getExpiryTime().offsetFromUtc(), 3600);
    ASSERT_TRUE(publication.commitDB());
    bool ok = false;
    const CDBPublishedVersion loaded = CDBPublishedVersion::getEntryByVersionID(3, false, &ok);
    EXPECT_EQ(loaded.getExpiryTime(), local);
    EXPECT_EQ(loaded.getExpiryTime().timeSpec(), Qt::UTC);

    publication.setDeleteTimeDouble(5.0);
    const QDateTime deleted = publication.getDeleteTime();
    publication.setDeleteTimeDouble(5.0);
    EXPECT_EQ(publication.getDeleteTime(), deleted);
    publication.setDeleteTimeDouble(6.0);
    EXPECT_EQ(publication.getDeleteTime().toMSecsSinceEpoch(), 6);
}

TEST_F(CDBPublishedVersionTest, lookUpByVersionHonoursTheActiveCondition)
{
    CDBPublishedVersion publication = make(3);
    publication.setDeleteTime(QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC));
    publication.setDeleterID(9);
    ASSERT_TRUE(publication.commitDB());

    bool ok = false;
    EXPECT_EQ(CDBPublishedVersion::getEntryByVersionID(3, true, &ok), CDBPublishedVersion::s_Empty);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CDBPublishedVersion::getEntryByVersionID(3, false, &ok).getID(), publication.getID());
    EXPECT_TRUE(ok);

    CDBPublishedVersion second = make(3);
    ASSERT_TRUE(second.commitDB());
    EXPECT_EQ(CDBPublishedVersion::getEntryByVersionID(3, false, &ok), CDBPublishedVersion::s_Empty);
    EXPECT_FALSE(ok);
}

TEST_F(CDBPublishedVersionTest, anUpdateWritesOnlyTheChangedFlags)
{
    CDBPublishedVersion publication = make(3);
    ASSERT_TRUE(publication.commitDB());
    bool ok = false;
    CDBPublishedVersion loaded = CDBPublishedVersion::getEntryByVersionID(3, false, &ok);
    loaded.setPublishFlags(CPublish::P_PasswordProtected);
    CTestStatementTrace trace;
    ASSERT_TRUE(loaded.commitDB());
    EXPECT_EQ(trace.statements(),
              QStringList{QStringLiteral("UPDATE tbl_publishedversion SET PublishFlags = ? WHERE ID = ?")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT PublishFlags FROM tbl_publishedversion")).toUInt(), 1u);
}
