// Publishing and upload-inbox actions of the file list: what reaches the
// generator from the values the QML pages hand over, and the expiry helpers
// the pages count days with. Publishing against a server (the link on the
// clipboard) is drawn in tests/models_display, where a clipboard exists.
#include "CFileActionWorld.h"

#include "kernel/CSettings.h"
#include "misc/CStringHelper.h"
#include "support/CLogCapture.h"


namespace {

// Inboxes need the inbox service configured.
class PublishActionsTest : public FileActionWorld
{
protected:
    void SetUp() override
    {
        FileActionWorld::SetUp();
        if (!CSettings::instance())
            ASSERT_NE(m_Settings.load(), nullptr);
        CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        CSettings::instance()->setSetting(CSetting::InboxUrl, QStringLiteral("https://inbox.example/"));
    }
};

constexpr quint32 kInboxFolder = 12;

} // namespace

// Days are counted between UTC dates: an expiry one day ahead stays one day
// in whatever zone it was written, near midnight too.
TEST(PublishExpiryDays, countsCalendarDaysInUtc)
{
    const QDateTime lateEvening(QDate(2026, 3, 1), QTime(23, 30), Qt::UTC);
    const QDateTime earlyMorning(QDate(2026, 3, 1), QTime(0, 30), Qt::UTC);
    struct Case
    {
        const char* what;
        QDateTime now;
        QDateTime expiry;
        qint64 days;
    };
    const Case cases[] = {
        {"a day ahead, written an hour east", lateEvening, lateEvening.addSecs(86400).toOffsetFromUtc(3600), 1},
        {"a day ahead, written five hours west", earlyMorning, earlyMorning.addSecs(86400).toOffsetFromUtc(-18000),
         1},
        {"thirty days ahead in UTC", earlyMorning, earlyMorning.addDays(30), 30},
        {"two days past", lateEvening, lateEvening.addDays(-2).toOffsetFromUtc(7200), -2},
        {"no expiry", lateEvening, QDateTime(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileListModel::getExpiryDaysBetween(c.now, c.expiry), c.days) << c.what;
}

TEST(PublishExpiryDays, fewerThanOneDayIsNeverAndThirtyStayThirty)
{
    for (const qint64 days : {qint64(0), qint64(-3)}) {
        const QDateTime expiry = CFileListModel::addExpiryDaysFromNow(days);
        EXPECT_FALSE(expiry.isValid()) << days;
        EXPECT_EQ(CFileListModel::getExpiryTimeString(expiry), QStringLiteral("Never")) << days;
        EXPECT_EQ(CFileListModel::getExpiryDaysFromNow(expiry), 0) << days;
    }
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime thirty = CFileListModel::addExpiryDaysFromNow(30);
    EXPECT_EQ(thirty.timeSpec(), Qt::UTC);
    EXPECT_GE(before.addDays(30).msecsTo(thirty), 0);
    EXPECT_EQ(CFileListModel::getExpiryDaysFromNow(thirty), 30);
}

// Only the settings whose option bit is set reach the inbox event; an
// unlimited count or size goes as the generator's "unlimited".
TEST_F(PublishActionsTest, inboxSettingsFollowTheOptions)
{
    using M = CFileListModel;
    const QDateTime expiry(QDate(2031, 2, 3), QTime(4, 5, 6), Qt::UTC);
    struct Case
    {
        const char* what;
        M::InboxOptions options;
        unsigned int count;
        double size;
        int unit;
        bool hasCount;
        unsigned int expectedCount;
        bool hasSize;
        long long expectedSize;
    };
    const Case cases[] = {
        {"size only, 2.5 MB", M::InboxOptionMaxFileSize, 7, 2.5, int(CStringHelper::Megabytes), false, 0, true,
         2621440},
        {"count 0 is unlimited", M::InboxOptionMaxFileCount, 0, 0.0, 0, true, 0xFFFFFFFFu, false, 0},
        {"size 0 is unlimited", M::InboxOptionMaxFileSize, 0, 0.0, int(CStringHelper::Gigabytes), false, 0, true, -1},
        {"a count of 5, the size not asked for", M::InboxOptionMaxFileCount, 5, 9.0, 1, true, 5, false, 0},
    };
    // A folder per request: each group holds its folder until applied.
    int queued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quint32 folder = kInboxFolder + queued;
        const QString name = QStringLiteral("drop%1").arg(folder);
        ASSERT_TRUE(addFile(folder, kVisible | kDirectory, QStringLiteral("/"), name));
        m_Model->createInbox(folder, c.options, QStringLiteral("drop here"), c.count, 2, c.size, c.unit, expiry,
                             QStringLiteral("secret"));
        const QList<CEvent> events = queuedEvents(++queued);
        ASSERT_EQ(events.size(), queued);
        const CEvent event = events.last();
        const CSetInboxDataEvent& inbox = event.m_SetInboxDataEvent;
        EXPECT_EQ(inbox.getPath(), QStringLiteral("/%1/").arg(name));
        EXPECT_EQ(inbox.hasMaxFileCount(), c.hasCount);
        if (c.hasCount)
            EXPECT_EQ(inbox.getMaxFileCount(), c.expectedCount);
        EXPECT_EQ(inbox.hasMaxFileSize(), c.hasSize);
        if (c.hasSize)
            EXPECT_EQ(inbox.getMaxFileSize(), c.expectedSize);
        EXPECT_FALSE(inbox.hasExpiryTime());
        EXPECT_FALSE(inbox.hasPassword());
        EXPECT_FALSE(inbox.hasDescription());
        EXPECT_FALSE(inbox.hasMaxFileCountInterval());
        EXPECT_FALSE(inbox.hasMaxSize());
    }

    // Every option: every setting, the password only as its hash.
    ASSERT_TRUE(addFile(kInboxFolder + 10, kVisible | kDirectory, QStringLiteral("/"), QStringLiteral("all")));
    m_Model->createInbox(kInboxFolder + 10, M::InboxOptions(0x3F), QStringLiteral("drop here"), 3, 2, 1.0,
                         int(CStringHelper::Kilobytes), expiry, QStringLiteral("secret"));
    const CEvent allEvent = queuedEvents(++queued).last();
    const CSetInboxDataEvent& all = allEvent.m_SetInboxDataEvent;
    EXPECT_EQ(all.getExpiryTime(), expiry);
    EXPECT_EQ(all.getDescription(), QStringLiteral("drop here"));
    EXPECT_EQ(all.getMaxFileCount(), 3u);
    EXPECT_EQ(all.getMaxFileCountInterval(), 2u);
    EXPECT_EQ(all.getMaxFileSize(), 1024);
    ASSERT_TRUE(all.hasPassword());
    EXPECT_FALSE(all.getPasswordHash().isEmpty());
    EXPECT_FALSE(all.getPasswordHash().contains("secret"));
    EXPECT_FALSE(all.hasMaxSize());
}

// A change with no option bit changes nothing of the inbox's settings; the
// revocation names the same inbox as deleted.
TEST_F(PublishActionsTest, changeWithoutOptionsLeavesEverySettingAbsentAndRevokeDeletes)
{
    // Two inboxes on two folders: each group holds its folder until
    // applied.
    for (const quint32 id : {40u, 41u}) {
        const QString name = QStringLiteral("drop%1").arg(id);
        ASSERT_TRUE(addFile(id, kVisible | kDirectory, QStringLiteral("/"), name));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, Flags, CreatorID, DeleterID, MaxFileCount, "
                           "MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, MaxSize, UploadSize, "
                           "CreateTime, DeleteTime, ExpiryTime, PasswordHash, GlobalID, Path, Description) "
                           "VALUES (?, ?, 0, 5010, 0, 4, 2, 0, 0, 1000, 5000, 0, 1.7e12, 0, 0, '', ?, ?, 'old')"),
            {id, kSpace, QByteArray::number(id).rightJustified(32, 'I'), QStringLiteral("/%1/").arg(name)}));
    }
    m_Model->changeInbox(40, CFileListModel::InboxOptionNone, QStringLiteral("new"), 9, 3, 4.0, 2,
                         QDateTime::currentDateTimeUtc().addDays(3), QStringLiteral("pw"));
    const CEvent changedEvent = queuedEvents(1).last();
    const CSetInboxDataEvent& changed = changedEvent.m_SetInboxDataEvent;
    EXPECT_EQ(changed.getGlobalID(), QByteArray::number(40).rightJustified(32, 'I'));
    EXPECT_FALSE(changed.isDeleted());
    EXPECT_FALSE(changed.hasExpiryTime() || changed.hasPassword() || changed.hasDescription() ||
                 changed.hasMaxFileCount() || changed.hasMaxFileCountInterval() || changed.hasMaxFileSize() ||
                 changed.hasMaxSize());

    m_Model->revokeInbox(41);
    const CEvent revokedEvent = queuedEvents(2).last();
    const CSetInboxDataEvent& revoked = revokedEvent.m_SetInboxDataEvent;
    EXPECT_EQ(revoked.getGlobalID(), QByteArray::number(41).rightJustified(32, 'I'));
    EXPECT_TRUE(revoked.isDeleted());
}

// A zero ID is a caller's mistake: reported, and nothing reaches FETCH.
TEST_F(PublishActionsTest, zeroIDsAreReportedAndGenerateNothing)
{
    CLogCapture log;
    m_Model->publishVersion(0, true, true);
    m_Model->publishVersion(0, QDateTime::currentDateTimeUtc(), QStringLiteral("pw"), false, false);
    m_Model->changePublishMetaData(0, QDateTime(), QStringLiteral("pw"));
    m_Model->changePublishMetaData(0, QDateTime());
    m_Model->changePublishMetaData(0, QStringLiteral("pw"));
    m_Model->unpublishVersion(0);
    m_Model->unpublishAllFileVersions(0);
    drainFetch(10000);
    EXPECT_EQ(log.assertions(QStringLiteral("vId")), 6);
    EXPECT_EQ(log.assertions(QStringLiteral("id")), 1);
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

// The trace of a publication change tells whether a password is set, never
// the password.
TEST_F(PublishActionsTest, publicationChangeTracesOnlyWhetherAPasswordIsSet)
{
    CLogCapture log(CLog::LL_Debug);
    m_Model->changePublishMetaData(77, QDateTime(), QStringLiteral("hunter2"));
    m_Model->changePublishMetaData(77, QString());
    drainFetch(10000);
    const QList<CCapturedRecord> lines = log.containing(QStringLiteral("changePublishMetaData"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).message.contains(QStringLiteral("true")));
    EXPECT_TRUE(lines.at(1).message.contains(QStringLiteral("false")));
    EXPECT_EQ(log.count(QStringLiteral("hunter2")), 0);
}
