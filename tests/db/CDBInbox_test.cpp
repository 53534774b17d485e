#include "RecordTestSupport.h"
#include "db/CDBInbox.h"
#include "kernel/CSettings.h"
#include "support/CTestSpaces.h"

#include <QCryptographicHash>

#include <functional>

namespace {

class CDBInboxTest : public CRecordTest
{
protected:
    void TearDown() override
    {
        CSettings::instance()->removeSetting(CSetting::InboxUrl);
        CRecordTest::TearDown();
    }
    static CDBInbox make(const QByteArray& globalID, const QString& path = QStringLiteral("/docs/"))
    {
        CDBInbox inbox;
        inbox.setSpaceID(3);
        inbox.setGlobalID(globalID);
        inbox.setCreatorID(1);
        inbox.setPath(path);
        inbox.setCreateTime(utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
        return inbox;
    }
    static CDBInbox stored(const QByteArray& globalID, const QString& path = QStringLiteral("/docs/"))
    {
        CDBInbox inbox = make(globalID, path);
        EXPECT_TRUE(inbox.commitDB());
        return inbox;
    }
    static void markDeleted(CDBInbox& inbox)
    {
        inbox.setFlag(CDBInboxFlag::Deleted, true);
        inbox.setDeleterID(2);
        inbox.setDeleteTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
    }
};

const QByteArray kPasswordHash = QCryptographicHash::hash("secret", QCryptographicHash::Md5);

} // namespace

TEST_F(CDBInboxTest, validityRules)
{
    struct Case
    {
        const char* name;
        std::function<void(CDBInbox&)> change;
        bool needID;
        bool valid;
    };
    const QList<Case> cases = {
        {"new", [](CDBInbox&) {}, false, true},
        {"new but ID needed", [](CDBInbox&) {}, true, false},
        {"deleter without deletion time", [](CDBInbox& i) { i.setDeleterID(2); }, false, false},
        {"deletion time without deleter",
         [](CDBInbox& i) { i.setDeleteTime(utc(QStringLiteral("2022-01-01T00:00:00Z"))); }, false, false},
        {"deleted", [](CDBInbox& i) { markDeleted(i); }, false, true},
        {"no global ID", [](CDBInbox& i) { i.setGlobalID(QByteArray()); }, false, false},
        {"no creator", [](CDBInbox& i) { i.setCreatorID(0); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDBInbox inbox = make("inbox");
        c.change(inbox);
        CLogCapture log;
        EXPECT_EQ(inbox.isValid(c.needID), c.valid);
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), c.valid ? 0 : 1);
    }
    CLogCapture log;
    EXPECT_FALSE(CDBInbox().isValid(false));
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_EQ(CDBInbox().toString(), QStringLiteral("empty CDBInbox"));
}

TEST_F(CDBInboxTest, limitsAndCountersSurviveAReload)
{
    CDBInbox inbox = make("inbox");
    inbox.setMaxFileCount(10);
    inbox.setMaxFileCountInterval(CDateTimeHelper::Week);
    inbox.setUploadCount(3);
    inbox.setLastResetDate(2459000);
    inbox.setMaxFileSize(1000);
    inbox.setMaxSize(5000000000LL);
    inbox.setUploadSize(4000000000LL);
    inbox.setExpiryTime(utc(QStringLiteral("2030-01-01T00:00:00Z")));
    inbox.setDescription(QStringLiteral("Drop here"));
    ASSERT_TRUE(inbox.commitDB());

    const QString where = QStringLiteral(" FROM tbl_inbox WHERE ID = %1").arg(inbox.getID());
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(MaxFileCountInterval)") + where).toString(),
              QStringLiteral("integer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT MaxFileCountInterval") + where).toInt(), 2);

    bool ok = false;
    CDBInbox loaded = CDBInbox::getEntryByGlobalID("inbox", &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(loaded == inbox);
    EXPECT_EQ(loaded.getMaxSize(), 5000000000LL);
    EXPECT_EQ(loaded.getUploadSize(), 4000000000LL);
    EXPECT_EQ(loaded.getMaxFileCountInterval(), CDateTimeHelper::Week);

    loaded.setUploadCount(4);
    loaded.setUploadSize(4000000100LL);
    ASSERT_TRUE(loaded.commitDB());
    const CDBInbox again = CDBInbox::getEntryByID<unsigned int>(inbox.getID());
    EXPECT_EQ(again.getUploadCount(), 4u);
    EXPECT_EQ(again.getUploadSize(), 4000000100LL);
}

TEST_F(CDBInboxTest, defaultsAndStoredForms)
{
    const CDBInbox inbox = stored("inbox");
    EXPECT_EQ(inbox.getMaxFileCount(), 4294967295u);
    EXPECT_EQ(inbox.getMaxFileSize(), -1);
    EXPECT_TRUE(inbox.getDeleteTime().isNull());
    EXPECT_TRUE(inbox.getExpiryTime().isNull());
    const QString where = QStringLiteral(" FROM tbl_inbox WHERE ID = %1").arg(inbox.getID());
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(PasswordHash)") + where).toString(), QStringLiteral("blob"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT length(PasswordHash)") + where).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT typeof(Description)") + where).toString(), QStringLiteral("text"));
}

TEST_F(CDBInboxTest, textFormOnlyTellsWhetherAPasswordIsSet)
{
    CDBInbox inbox = make("inbox");
    inbox.setLastResetDate(2459000);
    EXPECT_EQ(inbox.toString(),
              QStringLiteral("ID: 0 SID: 3 CID: 1 DID: 0 MFC: 4294967295 MFCI: 0 MFS: -1 UC: 0 LRD: 30.05.2020 F: 0 "
                             "CT: 04.03.2021 05:06:07:089 DT:  ET:  P: /docs/ D:  PH: \"\" GID: \"inbox\""));
    inbox.setPasswordHash(kPasswordHash);
    EXPECT_TRUE(inbox.toString().contains(QStringLiteral("PH: \"<set>\"")));
    EXPECT_FALSE(inbox.toString().contains(QString::fromLatin1(kPasswordHash.toHex())));
}

TEST_F(CDBInboxTest, failedCommitDoesNotLogThePasswordHash)
{
    ASSERT_TRUE(exec(QStringLiteral("CREATE TRIGGER failInbox BEFORE INSERT ON tbl_inbox BEGIN SELECT RAISE(ABORT, 'x'); END")));
    CDBInbox inbox = make("inbox");
    inbox.setPasswordHash(kPasswordHash);
    CLogCapture log;
    EXPECT_FALSE(inbox.commitDB());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("<secret>")));
    for (const CCapturedRecord& record : log.records()) {
        EXPECT_FALSE(record.message.contains(QString::fromLatin1(kPasswordHash.toHex()), Qt::CaseInsensitive));
        EXPECT_FALSE(record.message.toLatin1().contains(kPasswordHash));
    }
    ASSERT_TRUE(exec(QStringLiteral("DROP TRIGGER failInbox")));
    ASSERT_TRUE(inbox.commitDB());
    EXPECT_EQ(CDBInbox::getEntryByID<unsigned int>(inbox.getID()).getPasswordHash(), kPasswordHash);
}

TEST_F(CDBInboxTest, publicAddress)
{
    CDBInbox inbox = make("inbox-gid");
    EXPECT_TRUE(inbox.getUrl().isEmpty()) << "no such Space";
    CTestSpaces world(m_DB);
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("GlobalID"), QByteArray("space-gid")}}));
    EXPECT_TRUE(inbox.getUrl().isEmpty()) << "no inbox address configured";
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::InboxUrl, QStringLiteral("https://x.example/")));
    EXPECT_EQ(inbox.getUrl().toString(), QStringLiteral("https://x.example//inbox/space-gid/inbox-gid"));
}

TEST_F(CDBInboxTest, queriesBySpacePathAndGlobalID)
{
    const CDBInbox docs = stored("a", QStringLiteral("/docs/"));
    CDBInbox gone = make("b", QStringLiteral("/old/"));
    markDeleted(gone);
    ASSERT_TRUE(gone.commitDB());

    bool ok = false;
    EXPECT_EQ(CDBInbox::getEntriesBySpaceID(3, CDBInboxFlag::IBF_All, &ok).size(), 2);
    EXPECT_TRUE(ok);
    const QList<CDBInbox> live = CDBInbox::getEntriesBySpaceID(3, CDBInboxFlag::IBF_NotDeleted);
    ASSERT_EQ(live.size(), 1);
    EXPECT_TRUE(live.first() == docs);
    EXPECT_TRUE(CDBInbox::getEntryByGlobalID("b").isDeleted()) << "deleted inboxes are still found";

    EXPECT_EQ(CDBInbox::getEntriesByPath(3, QStringLiteral("/docs/"), CDBInboxFlag::IBF_All).size(), 1);
    EXPECT_TRUE(CDBInbox::getEntriesByPath(3, QStringLiteral("/docs"), CDBInboxFlag::IBF_All, &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(CDBInbox::getEntriesByPath(3, QStringLiteral("/DOCS/"), CDBInboxFlag::IBF_All).isEmpty());

    const CDBInbox none = CDBInbox::getEntryByGlobalID("nope", &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(none.isValid(false));
}

TEST_F(CDBInboxTest, inboxFoldersAreVisibleFoldersNotInTheTrash)
{
    CDBFile docs = makeFile(3, QStringLiteral("/"), QStringLiteral("docs"), "f1", true);
    ASSERT_TRUE(docs.commitDB());
    CDBFile trashed = makeFile(3, QStringLiteral("/"), QStringLiteral("old"), "f2", true);
    trashed.setFlag(CDBFileFlag::Trashed, true);
    trashed.setTrasherID(2);
    trashed.setTrashTime(utc(QStringLiteral("2022-01-01T00:00:00Z")));
    ASSERT_TRUE(trashed.commitDB());
    const CDBInbox inDocs = stored("a", QStringLiteral("/docs/"));
    stored("b", QStringLiteral("/old/"));
    stored("c", QStringLiteral("/missing/"));

    const QHash<unsigned int, unsigned int> folders = CDBInbox::lookupInboxDirs(3, CDBInboxFlag::IBF_All);
    EXPECT_EQ(folders.size(), 1);
    EXPECT_EQ(folders.value(inDocs.getID()), docs.getID());
}

TEST_F(CDBInboxTest, deletingWithoutAnIDIsRefused)
{
    CDBInbox inbox = make("a");
    CLogCapture log;
    EXPECT_FALSE(inbox.deleteDB());
    ASSERT_TRUE(inbox.commitDB());
    EXPECT_TRUE(inbox.deleteDB());
    EXPECT_EQ(inbox.getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_inbox")), 0);
}

TEST_F(CDBInboxTest, timeSetters)
{
    CDBInbox inbox;
    inbox.setExpiryTime(QDateTime());
    EXPECT_EQ(inbox.getExpiryTimeDouble(), 0.0);
    const QDateTime given = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, -7200);
    inbox.setExpiryTime(given);
    inbox.setExpiryTimeDouble(inbox.getExpiryTimeDouble());
    EXPECT_EQ(inbox.getExpiryTime().timeSpec(), Qt::OffsetFromUTC);
    EXPECT_EQ(inbox.getCreateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}
