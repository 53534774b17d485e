// The inbox and publishing actions: the settings events of an inbox, the
// checks an outside person's upload passes (limits, password, name), and
// the publish events with their URL. Real rows of the test Space; the host
// server's short-URL answer comes from a runner the test installs.
#include "CSyncWorld.h"

#include "core/CNetworkState.h"
#include "core/CTask.h"
#include "cryptography/CHashMd5.h"
#include "db/CDBInbox.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"
#include "transfer/CHostTransfer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kDirectoryFlags = 1 | 4;
constexpr unsigned int kNoLimit = 0xFFFFFFFFu;

// A host-server runner whose short-URL request answers as the test says.
class CShortUrlTransfer : public CHostTransfer
{
public:
    CShortUrlTransfer(bool ok, QStringList* names) : m_Ok(ok), m_Names(names) {}
    bool pubUrl(unsigned int, CTransferUrl, const QByteArray&, const QString& fileName, CDBHostFlag::Flags,
                const COptional<QString>&, const COptional<QDateTime>&, quint64, QString& publicUrl) override
    {
        m_Names->append(fileName);
        publicUrl = QStringLiteral("s/abc");
        return m_Ok;
    }

private:
    bool m_Ok;
    QStringList* m_Names;
};

class GenerateEventInbox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Uploads.isValid());
        CTask::s_AppState.store(0);
        CSyncWorld::addFile("ROOT", QStringLiteral(""), QStringLiteral("/"), kDirectoryFlags);
        m_Box = CSyncWorld::addFile("BOX", QStringLiteral("/"), QStringLiteral("box"), kDirectoryFlags);
        m_World.spaces().reload();
        space()->setEnabled(true);
        m_SyncState = CKernel::sNetworkState()->getSyncState();
        CKernel::sNetworkState()->setSyncState(CNetworkState::SS_On);
        CSettings* settings = CSettings::instance();
        for (CSetting::ID id : {CSetting::InboxUser, CSetting::InboxUrl, CSetting::EnablePublish,
                                CSetting::DefaultPublishExpiryDays, CSetting::EnableShortPublicUrl,
                                CSetting::EnableEncryptedPublicFiles})
            m_Previous.insert(id, settings->getSettingAsString(id));
        settings->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        settings->setSetting(CSetting::InboxUrl, QStringLiteral("https://inbox.example"));
        settings->setSetting(CSetting::EnablePublish, true);
    }
    void TearDown() override
    {
        for (auto it = m_Previous.constBegin(); it != m_Previous.constEnd(); ++it)
            CSettings::instance()->setSetting(it.key(), it.value());
        CKernel::sNetworkState()->setSyncState(m_SyncState);
        CHostTransfer::setFactory(CHostTransfer::Factory());
        CTask::s_AppState.store(0);
    }

    CSpace* space() { return m_World.space().data(); }
    static QList<CEvent> eventsOf(const CGenerateEvent& generator)
    {
        QList<CEvent> events;
        for (const CGuiEvent& ev : generator.getEvents())
            events.append(ev.event);
        return events;
    }

    // An inbox on /box/ with the given limits, counted from today.
    unsigned int addInbox(unsigned int maxFileCount, CDateTimeHelper::DateInterval interval, unsigned int uploadCount,
                          qint64 maxFileSize, qint64 maxSize, qint64 uploadSize, const QByteArray& passwordHash,
                          qint64 lastReset = QDate::currentDate().toJulianDay())
    {
        if (!CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_inbox (SpaceID, CreatorID, CreateTime, GlobalID, Path, PasswordHash, "
                               "MaxFileCount, MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, "
                               "MaxSize, UploadSize) "
                               "VALUES (?, 20, 1.0e12, 'INBOX-1', '/box/', ?, ?, ?, ?, ?, ?, ?, ?)"),
                {CSyncWorld::kSpaceID, passwordHash, maxFileCount, int(interval), uploadCount, lastReset,
                 maxFileSize, maxSize, uploadSize}))
            return 0;
        return CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_inbox")).toUInt();
    }
    // A file of the given size to upload.
    CPath upload(qint64 size, const QString& name = QStringLiteral("upload.bin"))
    {
        const QString path = m_Uploads.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return CPath();
        file.write(QByteArray(int(size), 'x'));
        return CPath(path);
    }
    // The upload as the inbox user makes it.
    bool importTo(CGenerateEvent& generator, unsigned int inboxID, const CPath& file, QString& error,
                  const QString& name = QStringLiteral("report.pdf"), const QByteArray& hash = QByteArray())
    {
        // The inbox user is the account named by the setting.
        CSettings::instance()->setSetting(CSetting::InboxUser, m_World.spaces().account()->getRegUserName());
        const bool ok = generator.importToInbox(inboxID, hash, file, name, QStringLiteral("from outside"), false,
                                                error);
        CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
        return ok;
    }
    void useZODa3Host()
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = ?"),
                                      {CTestSpaces::encrypted(QStringLiteral("kl2s://3@zoda.example:443/spaces")),
                                       CSyncWorld::kSpaceID}));
        ASSERT_TRUE(m_World.spaces().addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
        m_World.spaces().reload();
        space()->setEnabled(true);
        ASSERT_TRUE(space()->isZODa3Compatible());
    }
    unsigned int addPublishedVersion(const QByteArray& fileGlobalID, const QString& name, bool active)
    {
        const unsigned int file = CSyncWorld::addFile(fileGlobalID, QStringLiteral("/"), name);
        const unsigned int version = CSyncWorld::addVersion(file, fileGlobalID + "-V");
        CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, "
                                         "PublishFlags, PublishTime, DeleteTime, PublishName) VALUES (?, ?, ?, 20, "
                                         "1, 1.0e12, ?, ?)"),
                          {CSyncWorld::kSpaceID, file, version, active ? 0.0 : 2.0e12, name});
        return version;
    }

    CSyncWorld m_World;
    QTemporaryDir m_Uploads;
    unsigned int m_Box = 0;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_On;
    QMap<CSetting::ID, QString> m_Previous;
};

} // namespace

// ---- Inbox settings ------------------------------------------------------------------------------

TEST_F(GenerateEventInbox, anEmptyPasswordIsHashedOnCreationButRemovesThePasswordOnChange)
{
    CGenerateEvent generator;
    const QByteArray id = generator.createInbox(m_Box, {}, QString(QLatin1String("")), QStringLiteral("drop here"),
                                                5u, CDateTimeHelper::Day, {}, {});
    ASSERT_EQ(id.size(), 32);
    QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    const CSetInboxDataEvent& created = events.first().m_SetInboxDataEvent;
    EXPECT_EQ(created.getGlobalID(), id);
    EXPECT_EQ(created.getPath(), QStringLiteral("/box/"));
    EXPECT_TRUE(created.hasPassword());
    EXPECT_EQ(created.getPasswordHash(), CHashMd5::hash(QByteArray()));
    EXPECT_EQ(created.getDescription(), QStringLiteral("drop here"));
    EXPECT_EQ(created.getMaxFileCount(), 5u);
    EXPECT_EQ(created.getMaxFileCountInterval(), unsigned(CDateTimeHelper::Day));
    EXPECT_FALSE(created.hasMaxFileSize());
    EXPECT_FALSE(created.hasExpiryTime());
    generator.queueEvents();
    space()->getGuiEventManager()->removeAll();

    const unsigned int inbox = addInbox(kNoLimit, CDateTimeHelper::Infinite, 0, -1, -1, 0, "old");
    CGenerateEvent change;
    change.changeInbox(inbox, {}, QString(QLatin1String("")), {}, {}, {}, {}, {});
    events = eventsOf(change);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().m_SetInboxDataEvent.hasPassword());
    EXPECT_TRUE(events.first().m_SetInboxDataEvent.getPasswordHash().isEmpty());
    // A description-only change carries no limits.
    EXPECT_FALSE(events.first().m_SetInboxDataEvent.hasMaxFileCount());
    EXPECT_EQ(events.first().m_SetInboxDataEvent.getGlobalID(), QByteArray("INBOX-1"));

    // Without an inbox user configured nobody may set up inboxes.
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral(""));
    CLogCapture log;
    CGenerateEvent refused;
    EXPECT_TRUE(refused.createInbox(m_Box, {}, {}, {}, {}, {}, {}, {}).isEmpty());
    EXPECT_TRUE(refused.getEvents().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("CIsAllowed::setInbox(validator)")), 1);
}

TEST_F(GenerateEventInbox, anInboxWhoseEventWasRefusedGetsNoID)
{
    // Another group is changing the folder.
    CGenerateEvent other;
    ASSERT_TRUE(other.acquireSpacePathLock(CSpacePathKey(CSyncWorld::kSpaceID, CPath(QStringLiteral("/box")), false),
                                           CSpacePathLockManager::SPLT_Exclusive));
    CGenerateEvent generator;
    EXPECT_TRUE(generator.createInbox(m_Box, {}, {}, {}, {}, {}, {}, {}).isEmpty());
    EXPECT_TRUE(generator.getEvents().isEmpty());
}

TEST_F(GenerateEventInbox, deletingAnInboxMarksItDeletedForItsFolder)
{
    const unsigned int inbox = addInbox(kNoLimit, CDateTimeHelper::Infinite, 0, -1, -1, 0, QByteArray());
    CGenerateEvent generator;
    generator.deleteInbox(inbox);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().m_SetInboxDataEvent.isDeleted());
    EXPECT_EQ(events.first().m_SetInboxDataEvent.getPath(), QStringLiteral("/box/"));
    EXPECT_EQ(generator.getEvents().first().spaceID, CSyncWorld::kSpaceID);
}

// ---- Uploads -------------------------------------------------------------------------------------

TEST_F(GenerateEventInbox, anUploadPassesTheLimitsUpToTheirEdges)
{
    struct Case {
        const char* name;
        unsigned int maxFileCount;
        unsigned int uploadCount;
        qint64 maxFileSize;
        qint64 maxSize;
        qint64 uploadSize;
        qint64 fileSize;
        const char* error; // nullptr: accepted
    } const cases[] = {
        {"count 0 never limits", 0, 1000, -1, -1, 0, 10, nullptr},
        {"count reached", 5, 5, -1, -1, 0, 10, "Upload limit reached"},
        {"one below the count", 5, 4, -1, -1, 0, 10, nullptr},
        {"exactly the largest file", kNoLimit, 0, 10, -1, 0, 10, nullptr},
        {"one byte more", kNoLimit, 0, 10, -1, 0, 11, "File too large"},
        {"total exactly reached", kNoLimit, 0, -1, 100, 90, 10, nullptr},
        {"total exceeded", kNoLimit, 0, -1, 100, 91, 10, "Inbox size limit reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_inbox"));
        const unsigned int inbox = addInbox(c.maxFileCount, CDateTimeHelper::Infinite, c.uploadCount, c.maxFileSize,
                                            c.maxSize, c.uploadSize, QByteArray());
        CGenerateEvent generator;
        QString error;
        const bool ok = importTo(generator, inbox, upload(c.fileSize), error);
        EXPECT_EQ(ok, c.error == nullptr);
        EXPECT_EQ(error, c.error ? QString::fromLatin1(c.error) : QString());
        EXPECT_EQ(generator.getEvents().size(), c.error ? 0 : 1);
    }
}

TEST_F(GenerateEventInbox, anUploadCarriesTheInboxAndNameAndIsKeyedInTheInboxFolder)
{
    const unsigned int inbox = addInbox(kNoLimit, CDateTimeHelper::Infinite, 0, -1, -1, 0, QByteArray());
    CGenerateEvent generator;
    QString error;
    const CPath file = upload(3);
    ASSERT_TRUE(importTo(generator, inbox, file, error));
    ASSERT_EQ(generator.getEvents().size(), 1);
    const CImportFileVersionEvent& e = generator.getEvents().first().event.m_ImportFileVersionEvent;
    EXPECT_EQ(generator.getEvents().first().event.getEventType(), CEventType::ET_ImportFileVersion);
    EXPECT_EQ(e.getInboxGlobalID(), QByteArray("INBOX-1"));
    EXPECT_EQ(e.getName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(e.getComment(), QStringLiteral("from outside"));
    EXPECT_EQ(e.getImportPathAndName(), file.absolutePathAndName());
    EXPECT_FALSE(e.getImportFileDeleteSource());
    // A second upload of the same name waits for the first group.
    CGenerateEvent second;
    EXPECT_FALSE(importTo(second, inbox, file, error));
    EXPECT_EQ(error, QStringLiteral("Internal Error!"));
    EXPECT_EQ(second.getLockFailedKey(),
              CSpacePathKey(CSyncWorld::kSpaceID, CPath(QStringLiteral("/box/report.pdf")), false));
}

TEST_F(GenerateEventInbox, uploadsQueuedButNotAppliedCountAgainstTheLimits)
{
    // Two uploads allowed, 100 bytes in all; the stored counters are still
    // at zero while the synchroniser has not applied anything.
    const unsigned int inbox = addInbox(2, CDateTimeHelper::Infinite, 0, -1, 100, 0, QByteArray());
    QString error;
    {
        CGenerateEvent first;
        ASSERT_TRUE(importTo(first, inbox, upload(60, QStringLiteral("a")), error, QStringLiteral("a.pdf")));
        ASSERT_EQ(first.queueEvents().size(), 1);
    }
    {
        // 60 queued + 50 exceed the total even though the row says 0.
        CGenerateEvent second;
        EXPECT_FALSE(importTo(second, inbox, upload(50, QStringLiteral("b")), error, QStringLiteral("b.pdf")));
        EXPECT_EQ(error, QStringLiteral("Inbox size limit reached"));
        error.clear();
        ASSERT_TRUE(importTo(second, inbox, upload(40, QStringLiteral("c")), error, QStringLiteral("c.pdf")));
        ASSERT_EQ(second.queueEvents().size(), 1);
    }
    // An event taken by the synchroniser and not completed still counts.
    CGuiEventManager* manager = space()->getGuiEventManager();
    const CEvent taken = manager->getNext();
    ASSERT_EQ(taken.getEventType(), CEventType::ET_ImportFileVersion);
    CGenerateEvent third;
    EXPECT_FALSE(importTo(third, inbox, upload(1, QStringLiteral("d")), error, QStringLiteral("d.pdf")));
    EXPECT_EQ(error, QStringLiteral("Upload limit reached"));
    // The stored counters are the synchroniser's: untouched here.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UploadCount FROM tbl_inbox")).toUInt(), 0u);

    // Once completed (and applied) the events no longer count twice.
    manager->complete(taken, true);
    manager->removeAll();
    error.clear();
    EXPECT_TRUE(importTo(third, inbox, upload(1, QStringLiteral("d")), error, QStringLiteral("d.pdf")));
}

TEST_F(GenerateEventInbox, aNewIntervalRestartsTheStoredCountersFirst)
{
    const qint64 yesterday = QDate::currentDate().addDays(-1).toJulianDay();
    // A day later the counters no longer hold; at UTC midnight "today" may
    // differ from the local date, so the reset day is taken from UTC.
    const qint64 todayUtc = QDateTime::currentDateTimeUtc().date().toJulianDay();
    const unsigned int inbox =
        addInbox(5, CDateTimeHelper::Day, 5, -1, 100, 100, QByteArray(), qMin(yesterday, todayUtc - 1));
    CGenerateEvent generator;
    QString error;
    EXPECT_TRUE(importTo(generator, inbox, upload(10), error)) << error.toStdString();
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UploadCount FROM tbl_inbox")).toUInt(), 0u);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT UploadSize FROM tbl_inbox")).toLongLong(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT LastResetDate FROM tbl_inbox")).toLongLong(), todayUtc);
}

TEST_F(GenerateEventInbox, theUploaderMustKnowThePasswordAndNameOneFile)
{
    const unsigned int inbox =
        addInbox(kNoLimit, CDateTimeHelper::Infinite, 0, -1, -1, 0, CHashMd5::hash(QByteArray("secret")));
    struct Case {
        const char* name;
        QString fileName;
        QByteArray hash;
        const char* error;
    } const cases[] = {
        {"no password", QStringLiteral("a.pdf"), QByteArray(), "Wrong password"},
        {"wrong password", QStringLiteral("a.pdf"), CHashMd5::hash(QByteArray("secreT")), "Wrong password"},
        {"a longer hash", QStringLiteral("a.pdf"), CHashMd5::hash(QByteArray("secret")) + "x", "Wrong password"},
        {"a path", QStringLiteral("../../etc/passwd"), CHashMd5::hash(QByteArray("secret")), "Invalid file name"},
        {"a folder above", QStringLiteral(".."), CHashMd5::hash(QByteArray("secret")), "Invalid file name"},
        {"a control character", QStringLiteral("a\nb"), CHashMd5::hash(QByteArray("secret")), "Invalid file name"},
        {"256 bytes", QString(128, QChar(0xe9)), CHashMd5::hash(QByteArray("secret")), "Invalid file name"},
        {"the right password", QStringLiteral("a.pdf"), CHashMd5::hash(QByteArray("secret")), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGenerateEvent generator;
        QString error;
        EXPECT_EQ(importTo(generator, inbox, upload(1), error, c.fileName, c.hash), c.error == nullptr);
        EXPECT_EQ(error, c.error ? QString::fromLatin1(c.error) : QString());
    }

    // Only the inbox user uploads.
    CGenerateEvent generator;
    QString error;
    EXPECT_FALSE(generator.importToInbox(inbox, CHashMd5::hash(QByteArray("secret")), upload(1),
                                         QStringLiteral("a.pdf"), QString(), false, error));
    EXPECT_EQ(error, QStringLiteral("Wrong user"));
}

// A stranger's upload never replaces a file: neither one in the inbox
// folder nor one queued by an earlier upload.
TEST_F(GenerateEventInbox, anUploadNeverReplacesAFile)
{
    const unsigned int inbox = addInbox(kNoLimit, CDateTimeHelper::Infinite, 0, -1, -1, 0, QByteArray());
    CSyncWorld::addFile("THERE", QStringLiteral("/box/"), QStringLiteral("there.pdf"));
    CSyncWorld::addFile("ELSEWHERE", QStringLiteral("/"), QStringLiteral("elsewhere.pdf"));
    QString error;
    {
        CGenerateEvent queued;
        ASSERT_TRUE(importTo(queued, inbox, upload(1, QStringLiteral("q")), error, QStringLiteral("queued.pdf")));
        ASSERT_EQ(queued.queueEvents().size(), 1);
    }
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"there.pdf", true}, {"queued.pdf", true}, {"elsewhere.pdf", false}, {"new.pdf", false}};
    const CDBInbox record = CDBInbox::getEntryByID(inbox);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(CGenerateEvent::isInboxUploadNameTaken(record, name), c.taken);
        CGenerateEvent generator;
        error.clear();
        EXPECT_EQ(importTo(generator, inbox, upload(1), error, name), !c.taken);
        EXPECT_EQ(error, c.taken ? QStringLiteral("File already exists.") : QString());
    }
}

// ---- Publishing ----------------------------------------------------------------------------------

TEST_F(GenerateEventInbox, offZODa3APublicationCarriesNoSecretsAndNoExpiry)
{
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f.txt"));
    CSyncWorld::addVersion(file, "F-V");
    ASSERT_FALSE(space()->isZODa3Compatible());
    CGenerateEvent generator;
    EXPECT_TRUE(generator.publish(CSpacePathKey(CSyncWorld::kSpaceID, CPath(QStringLiteral("/f.txt")), false), "F-V",
                                  QStringLiteral("f.txt"), QDateTime::currentDateTimeUtc().addDays(3),
                                  QStringLiteral("pw"), QByteArray(32, 'k'), QStringLiteral("s/abc")));
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    const CSetPublishDataEvent& e = events.first().m_SetPublishDataEvent;
    EXPECT_TRUE(e.isPublished());
    EXPECT_FALSE(e.hasPublishPassword());
    EXPECT_FALSE(e.hasPublishEncryptionKey());
    EXPECT_FALSE(e.hasPublishShortUrlPath());
    EXPECT_TRUE(e.hasPublishExpiryTime());
    EXPECT_FALSE(e.getPublishExpiryTime().isValid());
    EXPECT_EQ(e.getPublishFlags(), CPublish::PFlags(CPublish::P_None));
    EXPECT_EQ(e.getPublisherID(), CSyncWorld::kLocalDevice);
}

TEST_F(GenerateEventInbox, anEncryptedPublicationGivesTheKeyOnlyInTheUrl)
{
    useZODa3Host();
    CSettings::instance()->setSetting(CSetting::EnableEncryptedPublicFiles, true);
    CSettings::instance()->setSetting(CSetting::EnableShortPublicUrl, true);
    QStringList names;
    CHostTransfer::setFactory([&names](CHostTransfer::ProgressFlags) {
        return std::unique_ptr<CHostTransfer>(new CShortUrlTransfer(true, &names));
    });
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f.txt"));
    const unsigned int version = CSyncWorld::addVersion(file, "F-V");
    CGenerateEvent generator;
    const QString url = generator.publishVersion(version, true, true, {}, QStringLiteral("pw"), {});
    ASSERT_FALSE(url.isEmpty());
    EXPECT_EQ(names, QStringList{QStringLiteral("f.txt")});
    const QString k = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("k"));
    ASSERT_EQ(k.size(), 43);
    const QByteArray key = QByteArray::fromBase64(k.toLatin1(), QByteArray::Base64UrlEncoding);
    ASSERT_EQ(key.size(), 32);

    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    const CSetPublishDataEvent& e = events.first().m_SetPublishDataEvent;
    EXPECT_EQ(e.getPublishFlags(), CPublish::PFlags(CPublish::P_Encrypted | CPublish::P_PasswordProtected));
    EXPECT_TRUE(e.hasPublishEncryptionKey());
    EXPECT_FALSE(e.getPublishEncryptionKey().contains(key));
    EXPECT_TRUE(e.hasPublishPassword());
    EXPECT_FALSE(e.getPublishPassword().contains("pw"));
    EXPECT_TRUE(e.hasPublishShortUrlPath());
    EXPECT_FALSE(e.getPublishShortUrlPath().contains("s/abc"));
    // The secrets stay on this device: the form sent out has none of them.
    EXPECT_FALSE(CEvent(events.first()).storeForWeb().contains(key));

    // A refused short URL gives no URL and no event.
    CHostTransfer::setFactory([&names](CHostTransfer::ProgressFlags) {
        return std::unique_ptr<CHostTransfer>(new CShortUrlTransfer(false, &names));
    });
    CGenerateEvent refused;
    EXPECT_TRUE(refused.publishVersion(version, true, true, {}, {}, {}).isEmpty());
    EXPECT_TRUE(refused.getEvents().isEmpty());
}

TEST_F(GenerateEventInbox, noUrlIsGivenForAPublicationThatWasNotWritten)
{
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f.txt"));
    const unsigned int version = CSyncWorld::addVersion(file, "F-V");
    CGenerateEvent generator;
    EXPECT_FALSE(generator.publishVersion(version, false, false, {}, {}, {}).isEmpty());
    // On a wiped device the URL could still be made, but nothing would
    // ever be published under it.
    m_World.spaces().account()->m_DeviceWipedOut = true;
    CGenerateEvent wiped;
    EXPECT_TRUE(wiped.publishVersion(version, false, false, {}, {}, {}).isEmpty());
    EXPECT_TRUE(wiped.getEvents().isEmpty());
    m_World.spaces().account()->m_DeviceWipedOut = false;
}

TEST_F(GenerateEventInbox, unpublishingAllVersionsSendsOneEventPerActivePublication)
{
    const unsigned int a = addPublishedVersion("A", QStringLiteral("a.txt"), true);
    addPublishedVersion("B", QStringLiteral("b.txt"), false);
    // A second active publication of another version of file A.
    const unsigned int fileA = CTestSpaces::scalar(QStringLiteral("SELECT FileID FROM tbl_version WHERE ID = ?"), {a})
                                   .toUInt();
    const unsigned int a2 = CSyncWorld::addVersion(fileA, "A-V2");
    CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, "
                                     "PublishTime, PublishName) VALUES (?, ?, ?, 20, 1.0e12, 'a2.txt')"),
                      {CSyncWorld::kSpaceID, fileA, a2});
    CGenerateEvent generator;
    generator.unpublishAllVersions(fileA);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 2);
    QStringList names;
    for (const CEvent& ev : events) {
        EXPECT_TRUE(ev.m_SetPublishDataEvent.isUnPublished());
        names << ev.m_SetPublishDataEvent.getPublishName();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("a2.txt")}));

    // Meta data of a version without an active publication: nothing.
    const unsigned int b = CTestSpaces::scalar(QStringLiteral("SELECT VersionID FROM tbl_publishedversion WHERE "
                                                              "PublishName = 'b.txt'"))
                               .toUInt();
    CGenerateEvent meta;
    meta.setPublishMetaData(b, QDateTime::currentDateTimeUtc().addDays(1), {});
    EXPECT_TRUE(meta.getEvents().isEmpty());
}
