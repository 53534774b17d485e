// The JSON shapes of files, folders and versions, compared as the text the
// reply writer sends: records in a real database, Spaces loaded by the Space
// manager, members whose visibility the local user's rights decide, and the
// process's item and version-status caches reading through.
#include "api/CVariantConverter.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSoftLocks.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "platform/json/CJson.h"
#include "sync/CRefusedOwnVersions.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "support/QtPrinters.h"

#include <QDate>
#include <QDateTime>
#include <QFileDevice>

#include <gtest/gtest.h>

namespace {

// 2020-09-13T12:26:40Z and a second later.
const qint64 c_ConverterTestFileTime = 1600000000000LL;
const qint64 c_ConverterTestVersionTime = 1600000001000LL;

class VariantConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2")));
        // Space 3: on a v3 host with read confirmation; the local user
        // (alice, device 20) may see the members.
        ASSERT_TRUE(m_World.addSpace(3, {{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")},
                                         {QStringLiteral("LocalUser"), 10},
                                         {QStringLiteral("LocalDevice"), 20},
                                         {QStringLiteral("Flags"), 0x40}}));
        ASSERT_TRUE(m_World.addMember(3, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")));
        ASSERT_TRUE(m_World.addMember(3, 11, QStringLiteral("bob"), 0x7FF, 21, QStringLiteral("DEVBOB")));
        // Space 5: data retention of a year; the local user may not see the
        // others.
        ASSERT_TRUE(m_World.addSpace(5, {{QStringLiteral("LocalUser"), 30},
                                         {QStringLiteral("LocalDevice"), 40},
                                         {QStringLiteral("DataRetentionPeriod"), 12}}));
        ASSERT_TRUE(m_World.addMember(5, 30, QStringLiteral("alice"), 0x400, 40, QStringLiteral("DEVALICE5")));
        ASSERT_TRUE(m_World.addMember(5, 31, QStringLiteral("bob"), 0x7FF, 41, QStringLiteral("DEVBOB5")));
        m_World.reload();
        ASSERT_TRUE(m_World.space(3) && m_World.space(5));
        // The process's caches and address book outlive the databases of
        // earlier tests.
        for (quint32 spaceID : {3u, 5u})
            CGuiItemCache::instance()->invalidateSpace(spaceID);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({3, 5});
        CUserManager::instance()->initAddressBook();
    }

    CDBFile addEntry(quint32 spaceID, const QString& path, const QString& name, CDBFileFlag::Flags flags,
                     quint32 creator = 21)
    {
        CDBFile file;
        file.setSpaceID(spaceID);
        file.setPath(path);
        file.setName(name);
        file.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'f'));
        file.setCreatorID(creator);
        file.setCreateTime(QDateTime::fromMSecsSinceEpoch(c_ConverterTestFileTime, Qt::UTC));
        file.setFlags(flags | CDBFileFlag::Visible);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser);
        file.setDocumentYear(2020);
        file.setDocumentMonth(9);
        if (flags.testFlag(CDBFileFlag::Trashed)) {
            file.setTrasherID(creator);
            file.setTrashTime(QDateTime::fromMSecsSinceEpoch(c_ConverterTestVersionTime, Qt::UTC));
        }
        EXPECT_TRUE(file.commitDB(CDBFile::CM_Insert));
        return file;
    }
    CDBVersion addVersion(const CDBFile& file, long long size, quint32 versionNo = 1, quint32 creator = 20)
    {
        CDBVersion version;
        version.setSpaceID(file.getSpaceID());
        version.setFileID(file.getID());
        version.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'v'));
        version.setCreatorID(creator);
        version.setCreateTime(QDateTime::fromMSecsSinceEpoch(c_ConverterTestVersionTime, Qt::UTC));
        version.setSize(size);
        version.setVersionNo(versionNo);
        EXPECT_TRUE(version.commitDB(CDBVersion::CM_Insert));
        return version;
    }

    static QByteArray text(const QVariant& value) { return CJson::serialize(value); }
    static QVariantMap web(const CDBFile& file) { return filetoWebVariant(file).toMap(); }

    CTestSpaces m_World;
    int m_GlobalIDs = 0;
};

} // namespace

TEST_F(VariantConverterTest, aFolderCarriesExactlyItsKeys)
{
    const CDBFile folder = addEntry(3, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::Directory);
    EXPECT_EQ(text(filetoWebVariant(folder)),
              QByteArray("{ \"creator\" : \"bob\", \"currentVersionId\" : 0, \"hasNameConflict\" : false, "
                         "\"hasVersionConflict\" : false, \"id\" : ") +
                  QByteArray::number(folder.getID()) +
                  ", \"isDir\" : true, \"name\" : \"docs\", \"path\" : \"/\", \"permissions\" : \"rw-------\", "
                  "\"spaceId\" : 3, \"time\" : \"2020-09-13T12:26:40.000Z\" }");

    // In the trash: when and by whom; the trasher hidden from this device.
    const CDBFile gone = addEntry(5, QStringLiteral("/"), QStringLiteral("old"),
                                  CDBFileFlag::Directory | CDBFileFlag::Trashed, 41);
    const QVariantMap trashed = web(gone);
    EXPECT_EQ(trashed.value(QStringLiteral("trasher")).toString(), QStringLiteral("Anonymous"));
    EXPECT_EQ(trashed.value(QStringLiteral("creator")).toString(), QStringLiteral("Anonymous"));
    EXPECT_EQ(text(trashed.value(QStringLiteral("trashed"))), QByteArray("\"2020-09-13T12:26:41.000Z\""));
    EXPECT_EQ(trashed.size(), 13);

    // A folder with an upload inbox names it.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, CreatorID, CreateTime, "
                                                 "GlobalID, Path) VALUES (71, 3, 20, 1.6e12, 'IB71', '/docs/')")));
    CGuiItemCache::instance()->invalidateSpace(3);
    const QVariantMap withInbox = web(folder);
    EXPECT_EQ(withInbox.value(QStringLiteral("inboxId")).toUInt(), 71u);
    EXPECT_TRUE(withInbox.contains(QStringLiteral("inboxUrl")));
    EXPECT_EQ(withInbox.size(), 13);
}

TEST_F(VariantConverterTest, aFileShowsItsRecentVersion)
{
    const CDBFile file = addEntry(3, QStringLiteral("/a/"), QStringLiteral("report.pdf"), CDBFileFlag::None);
    addVersion(file, 1234, 0);
    const QByteArray expected =
        QByteArray("{ \"confirmed\" : false, \"created\" : \"2020-09-13T12:26:40.000Z\", \"creator\" : \"alice\", "
                   "\"currentVersionId\" : 0, \"hasComments\" : false, \"hasNameConflict\" : false, "
                   "\"hasPublishedVersions\" : false, \"hasVersionConflict\" : false, \"icon\" : \"pdf\", \"id\" : ") +
        QByteArray::number(file.getID()) +
        ", \"isDir\" : false, \"isLockedByMe\" : false, \"isLockedByOther\" : false, "
        "\"lastModified\" : \"2020-09-13T12:26:41.000Z\", \"name\" : \"report.pdf\", \"path\" : \"/a/\", "
        "\"permissions\" : \"rw-------\", \"size\" : 1234, \"spaceId\" : 3, "
        "\"time\" : \"2020-09-13T12:26:41.000Z\", \"type\" : \"application/pdf\", \"unread\" : true }";
    EXPECT_EQ(text(filetoWebVariant(file)), expected);

    // Without a valid version the file's own time and creator stay, and
    // nothing about a version appears.
    const CDBFile bare = addEntry(3, QStringLiteral("/"), QStringLiteral("notes.txt"), CDBFileFlag::None);
    const QVariantMap map = web(bare);
    for (const char* key : {"size", "confirmed", "lastModified", "unread", "publicUrl"})
        EXPECT_FALSE(map.contains(QLatin1String(key))) << key;
    EXPECT_EQ(map.value(QStringLiteral("creator")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(text(map.value(QStringLiteral("time"))), QByteArray("\"2020-09-13T12:26:40.000Z\""));
}

TEST_F(VariantConverterTest, namesAreHiddenWhereTheLocalUserMayNotSeeMembers)
{
    // In Space 5 only the own device has a name.
    const CDBFile file = addEntry(5, QStringLiteral("/"), QStringLiteral("x.txt"), CDBFileFlag::Trashed, 41);
    EXPECT_EQ(web(file).value(QStringLiteral("creator")).toString(), QStringLiteral("Anonymous"));
    EXPECT_EQ(web(file).value(QStringLiteral("trasher")).toString(), QStringLiteral("Anonymous"));
    addVersion(file, 5, 1, 40);
    EXPECT_EQ(web(file).value(QStringLiteral("creator")).toString(), QStringLiteral("alice"));

    // A version of a hidden creator carries no creator key at all.
    CDBVersion version = addVersion(file, 5, 2, 41);
    EXPECT_FALSE(versionToVariant(version).contains(QStringLiteral("creatorAddressId")));
    const CDBFile shared = addEntry(3, QStringLiteral("/"), QStringLiteral("y.txt"), CDBFileFlag::None);
    EXPECT_EQ(versionToVariant(addVersion(shared, 1, 1, 21)).value(QStringLiteral("creatorAddressId")).toUInt(),
              2011u);
}

TEST_F(VariantConverterTest, permissionsShowOwnerGroupAndOthers)
{
    struct Case
    {
        QFileDevice::Permissions permissions;
        const char* text;
    };
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
             QFileDevice::ExeGroup,
         "rwxr-x---"},
        {QFileDevice::ReadOwner, "r--------"},
        // The "user" bits are not shown.
        {QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser, "---------"},
        {QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther,
         "----w-rwx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVariantConverter::permissionsToString(int(c.permissions)), QLatin1String(c.text)) << c.text;
}

TEST_F(VariantConverterTest, anEncryptedPublicationCarriesItsKeyInTheLink)
{
    const CDBFile file = addEntry(3, QStringLiteral("/"), QStringLiteral("pub.txt"), CDBFileFlag::None);
    const CDBVersion version = addVersion(file, 9);
    QByteArray key;
    for (char byte = 1; byte <= 16; ++byte)
        key.append(byte);
    CLocalCrypter crypter(m_World.account()->getRegUserName());
    QByteArray storedKey;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, key, storedKey));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                       "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                       "VALUES (1, 3, ?, ?, 20, 3, 1.0e12, 0, 0, ?, ?, 'pub.txt')"),
        {file.getID(), version.getID(), storedKey, QByteArray("")}));
    CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({3});

    const QVariantMap fileMap = web(file);
    const QVariantMap versionMap = versionToVariant(version);
    for (const QVariantMap& map : {fileMap, versionMap}) {
        const QString url = map.value(QStringLiteral("publicUrl")).toString();
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://zoda.example"))) << url.toStdString();
        EXPECT_TRUE(url.endsWith(QStringLiteral("?k=AQIDBAUGBwgJCgsMDQ4PEA"))) << url.toStdString();
        EXPECT_TRUE(map.value(QStringLiteral("publishPasswordSet")).toBool());
        // Never expires: the empty text.
        EXPECT_EQ(text(map.value(QStringLiteral("publishExpiryTime"))), QByteArray("\"\""));
    }
    EXPECT_TRUE(fileMap.value(QStringLiteral("hasPublishedVersions")).toBool());
}

// A publication whose own unpublish (or whose own publication) the log
// refused for want of rights is shown as the others hold it, with words
// that say what was not sent; a publication with nothing kept says nothing.
TEST_F(VariantConverterTest, aPublicationWithAKeptOwnChangeSaysWhatWasNotSent)
{
    struct SCase {
        const char* name;
        bool kept;
        bool unpublish;
        const char* words;
    };
    const QList<SCase> cases{
        {"unpublished.txt", true, true,
         "Not unpublished: you lacked the right to unpublish. The public link works until it is unpublished once "
         "you have the right again."},
        {"published.txt", true, false, "Not sent: you lacked the right to publish. The others see it once you have it "
                                       "again."},
        {"plain.txt", false, false, nullptr},
    };
    unsigned int id = 10;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CDBFile file = addEntry(3, QStringLiteral("/"), QString::fromLatin1(c.name), CDBFileFlag::None);
        const CDBVersion version = addVersion(file, 9);
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                           "PublishFlags, PublishTime, ExpiryTime, DeleteTime, PublishName) "
                           "VALUES (?, 3, ?, ?, 20, 0, 1.0e12, 0, 0, ?)"),
            {++id, file.getID(), version.getID(), QString::fromLatin1(c.name)}));
        if (c.kept) {
            CEvent event(CEventType::ET_SetPublishData);
            event.setUserGlobalID("DEVICE-LOCAL");
            event.setUserName(QStringLiteral("alice"));
            event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
            event.m_SetPublishDataEvent.setVersionGlobalID(version.getGlobalID());
            event.m_SetPublishDataEvent.setPublishName(QString::fromLatin1(c.name));
            event.m_SetPublishDataEvent.setPublished(!c.unpublish);
            event.m_SetPublishDataEvent.setUnPublished(c.unpublish);
            ASSERT_TRUE(refusedOwnVersions::keepEvent(3, event.hashEvent(), event.storeForDB()));
        }
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({3});
        for (const QVariantMap& map : {web(file), versionToVariant(version)}) {
            EXPECT_FALSE(map.value(QStringLiteral("publicUrl")).toString().isEmpty());
            EXPECT_EQ(map.value(QStringLiteral("publishUnsent")).toString(),
                      c.words ? QString::fromLatin1(c.words) : QString());
            EXPECT_EQ(map.contains(QStringLiteral("publishUnsent")), c.kept);
        }
    }
}

TEST_F(VariantConverterTest, retentionStartsWithTheDocumentsYear)
{
    const CDBFile file = addEntry(5, QStringLiteral("/"), QStringLiteral("kept.txt"), CDBFileFlag::DeleteBlocker);
    const QVariantMap map = web(file);
    EXPECT_TRUE(map.value(QStringLiteral("preventAutoTrash")).toBool());
    EXPECT_EQ(map.value(QStringLiteral("retentionStartTime")).toDateTime(),
              QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime));

    // Shorter periods start with the document's month of its year, as
    // stored: one set far ahead is shown far ahead, not in this year.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET DataRetentionPeriod = 3 WHERE ID = 5")));
    m_World.reload();
    for (const QDate& stored : {QDate(2020, 1, 1), QDate(2020, 12, 1), QDate(2100, 7, 1)}) {
        CDBFile monthly = file;
        monthly.setDocumentYear(uint(stored.year()));
        monthly.setDocumentMonth(uint(stored.month()));
        EXPECT_EQ(web(monthly).value(QStringLiteral("retentionStartTime")).toDateTime(),
                  QDateTime(stored, QTime(0, 0), Qt::LocalTime))
            << stored.toString(Qt::ISODate).toStdString();
    }
    // A file without a known document date has no start to show.
    CDBFile undated = file;
    undated.setDocumentYear(0);
    undated.setDocumentMonth(0);
    EXPECT_FALSE(web(undated).value(QStringLiteral("retentionStartTime")).toDateTime().isValid());

    // Space 3 keeps no retention: no such keys.
    const CDBFile other = addEntry(3, QStringLiteral("/"), QStringLiteral("free.txt"), CDBFileFlag::None);
    EXPECT_FALSE(web(other).contains(QStringLiteral("retentionStartTime")));
    EXPECT_FALSE(web(other).contains(QStringLiteral("preventAutoTrash")));
}

TEST_F(VariantConverterTest, theApiFormAddsTheLocalCopyOnlyOutsideTheWebRoot)
{
    CDBFile file = addEntry(3, QStringLiteral("/"), QStringLiteral("local.txt"), CDBFileFlag::OfflineAvailable);
    const QVariantMap api = filetoApiVariant(file, false).toMap();
    EXPECT_TRUE(api.value(QStringLiteral("isOfflineAvailable")).toBool());
    EXPECT_FALSE(api.value(QStringLiteral("isInFileSystem")).toBool());
    EXPECT_FALSE(api.value(QStringLiteral("hasInvalidPathOrName")).toBool());
    EXPECT_EQ(filetoApiVariant(file, true).toMap(), web(file));

    CLogCapture log;
    EXPECT_EQ(text(filetoApiVariant(CDBFile(), false)), QByteArray("{  }"));
    EXPECT_EQ(text(filetoWebVariant(CDBFile())), QByteArray("{  }"));
    EXPECT_EQ(log.assertions(QStringLiteral("file.isValid()")), 2);
    EXPECT_EQ(fileIdTovariant(file).toUInt(), file.getID());
}

// A listing looks the recent versions up together; its text is that of the
// files one by one.
TEST_F(VariantConverterTest, aListingIsTheTextOfItsFilesOneByOne)
{
    const CDBFile none = addEntry(3, QStringLiteral("/l/"), QStringLiteral("none.txt"), CDBFileFlag::None);
    const CDBFile unconfirmed = addEntry(3, QStringLiteral("/l/"), QStringLiteral("draft.pdf"), CDBFileFlag::None);
    addVersion(unconfirmed, 10, 0);
    addVersion(unconfirmed, 20, 0, 21);
    CDBFile current = addEntry(3, QStringLiteral("/l/"), QStringLiteral("Makefile"), CDBFileFlag::None);
    current.setCurrentVersionID(addVersion(current, 30).getID());
    addVersion(current, 40, 2);
    ASSERT_TRUE(current.commitDB(CDBFile::CM_Update));
    const CDBFile folder = addEntry(3, QStringLiteral("/l/"), QStringLiteral("sub"), CDBFileFlag::Directory);
    const CDBFile retained = addEntry(5, QStringLiteral("/"), QStringLiteral("kept.tar.gz"), CDBFileFlag::None);
    addVersion(retained, 50, 1, 41);
    const QList<CDBFile> files{none, unconfirmed, current, folder, retained};

    for (const bool webApi : {false, true}) {
        for (quint32 spaceID : {3u, 5u})
            CGuiItemCache::instance()->invalidateSpace(spaceID);
        const QByteArray together = text(filestoApiVariants(files, webApi));
        QVariantList single;
        for (const CDBFile& file : files)
            single.append(filetoApiVariant(file, webApi));
        EXPECT_EQ(together, text(single)) << webApi;
        EXPECT_TRUE(together.contains("\"size\" : 20")) << webApi;
    }
}

TEST_F(VariantConverterTest, ownLocksAndReadStatesNeedAV3Space)
{
    const CDBFile file = addEntry(3, QStringLiteral("/"), QStringLiteral("locked.txt"), CDBFileFlag::None);
    const CDBVersion version = addVersion(file, 3);
    ASSERT_TRUE(m_World.space(3)->isZODa3Compatible());
    ASSERT_TRUE(m_World.space(3)->setFileLock(file.getGlobalID(), version.getGlobalID()));
    QVariantMap map = web(file);
    EXPECT_TRUE(map.value(QStringLiteral("isLockedByMe")).toBool());
    EXPECT_FALSE(map.value(QStringLiteral("isLockedByOther")).toBool());
    EXPECT_TRUE(map.value(QStringLiteral("unread")).toBool());

    // Another member's lock, as the server lists it.
    const CDBFile theirs = addEntry(3, QStringLiteral("/"), QStringLiteral("theirs.txt"), CDBFileFlag::None);
    const QString lockID = CSoftLocks::softLockID(CSoftLock::FileLock, theirs.getGlobalID());
    CSoftLock foreign;
    ASSERT_TRUE(foreign.fromXML(QStringLiteral("<?xml version=\"1.0\"?><softlock><type>1</type><id>%1</id>"
                                               "<fileGlobalID>%2</fileGlobalID><versionGlobalID/><loct>%3</loct>"
                                               "<user>bob</user><displayname>Bob</displayname><dev>99</dev>"
                                               "</softlock>")
                                    .arg(lockID, QString::fromLatin1(theirs.getGlobalID()))
                                    .arg(QDateTime::currentMSecsSinceEpoch())
                                    .toUtf8()));
    m_World.space(3)->updateSoftLocks({{lockID, foreign}});
    map = web(theirs);
    EXPECT_FALSE(map.value(QStringLiteral("isLockedByMe")).toBool());
    EXPECT_TRUE(map.value(QStringLiteral("isLockedByOther")).toBool());

    // Read states come from hosts of 3.7.2 on.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = '3.7.1'")));
    m_World.reload();
    EXPECT_FALSE(web(file).contains(QStringLiteral("unread")));
}

TEST_F(VariantConverterTest, versionJson)
{
    const CDBFile file = addEntry(3, QStringLiteral("/"), QStringLiteral("v.txt"), CDBFileFlag::None);
    CDBVersion version = addVersion(file, 77, 4, 21);
    version.setParentVersionID(7);
    version.setResolvingVersionID(9);
    version.setFlag(CDBVersionFlag::Conflicted, true);
    EXPECT_EQ(text(versionToVariant(version)),
              QByteArray("{ \"created\" : \"2020-09-13T12:26:41.000Z\", \"creatorAddressId\" : 2011, \"fileId\" : ") +
                  QByteArray::number(file.getID()) +
                  ", \"isConflicted\" : true, \"parentVersionIds\" : [ 7, 9 ], \"size\" : 77, \"spaceId\" : 3, "
                  "\"versionId\" : " +
                  QByteArray::number(version.getID()) + ", \"versionNumber\" : 4 }");

    version.setParentVersionID(0);
    version.setResolvingVersionID(9);
    EXPECT_EQ(versionToVariant(version).value(QStringLiteral("parentVersionIds")).toList(), QVariantList{9u});
    version.setResolvingVersionID(0);
    version.setDeleterID(20);
    version.setDeleteTimeDouble(1.0e12);
    const QVariantMap deleted = versionToVariant(version);
    EXPECT_EQ(text(deleted.value(QStringLiteral("parentVersionIds"))), QByteArray("[  ]"));
    EXPECT_EQ(deleted.value(QStringLiteral("deleted")), QVariant(true));
}

TEST_F(VariantConverterTest, folderSizeAddsTheFilesBelow)
{
    const CDBFile top = addEntry(3, QStringLiteral("/"), QStringLiteral("top"), CDBFileFlag::Directory);
    addEntry(3, QStringLiteral("/top/"), QStringLiteral("empty"), CDBFileFlag::Directory);
    addEntry(3, QStringLiteral("/top/"), QStringLiteral("sub"), CDBFileFlag::Directory);
    addVersion(addEntry(3, QStringLiteral("/top/sub/"), QStringLiteral("ten"), CDBFileFlag::None), 10);
    addVersion(addEntry(3, QStringLiteral("/top/sub/"), QStringLiteral("twenty"), CDBFileFlag::None), 20);
    // Beside the folder, not below it.
    addVersion(addEntry(3, QStringLiteral("/"), QStringLiteral("topper"), CDBFileFlag::None), 400);

    long long size = 0;
    int count = 0;
    getFolderSizeInfo(top, &size, &count);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(count, 2);

    // A file without a version counts, with nothing to add.
    const CDBFile lone = addEntry(3, QStringLiteral("/"), QStringLiteral("lone"), CDBFileFlag::None);
    size = 0;
    count = 0;
    getFolderSizeInfo(lone, &size, &count);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(count, 1);
}

// Every kind of own change the log refused for want of rights that a person
// sees on an entry says so in words on that entry while the entry stands as
// the change left it; a change made over since, a version still on its way,
// and another Space's entry say nothing. A listing reads the kept changes
// once and says the same as the entries one by one.
TEST_F(VariantConverterTest, everyKeptOwnChangeIsNamedUnsentOnItsEntryWhileItStands)
{
    const QString words =
        QStringLiteral("Not sent: you lacked the right to change files. It is sent once you have it again.");
    const auto keep = [](CEvent event) {
        event.m_Header.initHeader(CEventCreator{QByteArray("DEVALICE"), QStringLiteral("alice"), QString()});
        return refusedOwnVersions::keepEvent(3, event.hashEvent(), event.storeForDB());
    };
    const CDBFileFlag::Flags folder = CDBFileFlag::Directory;
    const CDBFileFlag::Flags trashed = CDBFileFlag::Trashed;
    const QString at = QStringLiteral("/u/");
    const auto file = [&](const QString& name, CDBFileFlag::Flags flags = CDBFileFlag::None) {
        return addEntry(3, at, name, flags);
    };
    const auto moveFile = [&](const CDBFile& entry, const QString& newName, bool intoTrash) {
        CEvent event(CEventType::ET_MoveFile);
        event.m_MoveFileEvent.setFileGlobalID(entry.getGlobalID());
        event.m_MoveFileEvent.setPath(at);
        event.m_MoveFileEvent.setName(entry.getName());
        event.m_MoveFileEvent.setNewName(newName);
        event.m_MoveFileEvent.setTargetTrashed(intoTrash);
        return keep(event);
    };
    const auto moveFolder = [&](const QString& name, const QString& newName, bool intoTrash) {
        CEvent event(CEventType::ET_MoveDirectory);
        event.m_MoveDirectoryEvent.setPath(at);
        event.m_MoveDirectoryEvent.setName(name);
        event.m_MoveDirectoryEvent.setNewPath(at);
        event.m_MoveDirectoryEvent.setNewName(newName);
        event.m_MoveDirectoryEvent.setSourceTrashed(false);
        event.m_MoveDirectoryEvent.setTargetTrashed(intoTrash);
        return keep(event);
    };
    const auto makeFolder = [&](const QString& name) {
        CEvent event(CEventType::ET_CreateDirectory);
        event.m_CreateDirectoryEvent.setPath(at);
        event.m_CreateDirectoryEvent.setName(name);
        return keep(event);
    };
    const auto setData = [&](const CDBFile& entry, QFileDevice::Permissions permissions) {
        CEvent event(CEventType::ET_SetFileData);
        event.m_SetFileDataEvent.setFileGlobalID(entry.getGlobalID());
        event.m_SetFileDataEvent.setAttributes(entry.getAttributes());
        event.m_SetFileDataEvent.setPermissions(permissions);
        return keep(event);
    };
    const auto setYear = [&](const CDBFile& entry, unsigned int year) {
        CEvent event(CEventType::ET_SetFileLifeCycleData);
        event.m_SetFileLifeCycleDataEvent.setFileGlobalID(entry.getGlobalID());
        event.m_SetFileLifeCycleDataEvent.setDocumentYear(year);
        return keep(event);
    };
    const auto choose = [&](const CDBVersion& version) {
        CEvent event(CEventType::ET_SetCurrentFileVersion);
        event.m_SetCurrentFileVersionEvent.setVersionGlobalID(version.getGlobalID());
        return keep(event);
    };
    const auto deleteVersion = [&](const CDBVersion& version) {
        CEvent event(CEventType::ET_DeleteFileVersion);
        event.m_DeleteFileVersionEvent.setVersionGlobalID(version.getGlobalID());
        return keep(event);
    };
    unsigned int comments = 0;
    const auto comment = [&](const CDBFile& entry, const CDBVersion& version, const QString& text, bool deleted) {
        const QByteArray globalID = QByteArray::number(++comments).rightJustified(32, 'c');
        unsigned int id = 0;
        CDBAPI api;
        if (!api.insertComment(3, entry.getID(), version.getID(), 20,
                               QDateTime::fromMSecsSinceEpoch(c_ConverterTestVersionTime, Qt::UTC),
                               CDBCommentFlag::Flags(), globalID, text, id))
            return false;
        if (deleted && !api.setCommentDeleted(id, 20, QDateTime::currentDateTimeUtc()))
            return false;
        CEvent event(CEventType::ET_SetCommentData);
        event.m_SetCommentDataEvent.setVersionGlobalID(version.getGlobalID());
        event.m_SetCommentDataEvent.setCommentGlobalID(globalID);
        event.m_SetCommentDataEvent.setCommented(!deleted);
        event.m_SetCommentDataEvent.setUnCommented(deleted);
        event.m_SetCommentDataEvent.setComment(deleted ? QString() : QStringLiteral("as written"));
        return keep(event);
    };
    const QFileDevice::Permissions chosen = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser;

    struct SCase
    {
        const char* what;
        CDBFile entry;
        bool kept;
        bool unsent;
    };
    QList<SCase> cases;
    // Folders: made, renamed, put into the trash; a made one trashed since.
    cases.append({"folder made", file(QStringLiteral("made"), folder), makeFolder(QStringLiteral("made")), true});
    cases.append({"folder made, trashed since", file(QStringLiteral("gone"), folder | trashed),
                  makeFolder(QStringLiteral("gone")), false});
    cases.append({"folder renamed", file(QStringLiteral("renamed"), folder),
                  moveFolder(QStringLiteral("old"), QStringLiteral("renamed"), false), true});
    cases.append({"folder deleted", file(QStringLiteral("binned"), folder | trashed),
                  moveFolder(QStringLiteral("binned"), QString(), true), true});
    // Files: renamed, put into the trash; one renamed over since.
    const CDBFile renamed = file(QStringLiteral("new.txt"));
    cases.append({"file renamed", renamed, moveFile(renamed, QStringLiteral("new.txt"), false), true});
    const CDBFile renamedAgain = file(QStringLiteral("third.txt"));
    cases.append({"file renamed, renamed again since", renamedAgain,
                  moveFile(renamedAgain, QStringLiteral("second.txt"), false), false});
    const CDBFile binned = file(QStringLiteral("binned.txt"), trashed);
    cases.append({"file deleted", binned, moveFile(binned, QString(), true), true});
    // Permissions and document dates as set, or set over since.
    const CDBFile permitted = file(QStringLiteral("permitted.txt"));
    cases.append({"permissions", permitted, setData(permitted, chosen), true});
    const CDBFile repermitted = file(QStringLiteral("repermitted.txt"));
    cases.append({"permissions set over since", repermitted,
                  setData(repermitted, chosen | QFileDevice::WriteUser | QFileDevice::ReadOther), false});
    const CDBFile dated = file(QStringLiteral("dated.txt"));
    cases.append({"document date", dated, setYear(dated, 2020), true});
    const CDBFile redated = file(QStringLiteral("redated.txt"));
    cases.append({"document date set over since", redated, setYear(redated, 2019), false});
    // The current version chosen, or another chosen since.
    CDBFile chosenFile = file(QStringLiteral("chosen.txt"));
    const CDBVersion older = addVersion(chosenFile, 10, 1);
    addVersion(chosenFile, 20, 2);
    chosenFile.setCurrentVersionID(older.getID());
    EXPECT_TRUE(chosenFile.commitDB(CDBFile::CM_Update));
    cases.append({"current version chosen", chosenFile, choose(older), true});
    CDBFile rechosen = file(QStringLiteral("rechosen.txt"));
    const CDBVersion first = addVersion(rechosen, 10, 1);
    rechosen.setCurrentVersionID(addVersion(rechosen, 20, 2).getID());
    EXPECT_TRUE(rechosen.commitDB(CDBFile::CM_Update));
    cases.append({"current version chosen, another since", rechosen, choose(first), false});
    // Comments: written, deleted; one deleted since it was written.
    const CDBFile commented = file(QStringLiteral("commented.txt"));
    cases.append({"comment", commented,
                  comment(commented, addVersion(commented, 10, 1), QStringLiteral("as written"), false), true});
    const CDBFile uncommented = file(QStringLiteral("uncommented.txt"));
    cases.append({"comment deleted", uncommented,
                  comment(uncommented, addVersion(uncommented, 10, 1), QString(), true), true});
    // A version deleted, and one whose deletion was undone (not deleted here).
    const CDBFile pruned = file(QStringLiteral("pruned.txt"));
    addVersion(pruned, 10, 1);
    CDBVersion prunedVersion = addVersion(pruned, 20, 2);
    prunedVersion.setFlag(CDBVersionFlag::Deleted, true);
    EXPECT_TRUE(prunedVersion.commitDB(CDBVersion::CM_Update));
    cases.append({"version deleted", pruned, deleteVersion(prunedVersion), true});
    const CDBFile unpruned = file(QStringLiteral("unpruned.txt"));
    cases.append({"version deletion not standing", unpruned, deleteVersion(addVersion(unpruned, 10, 1)), false});
    // The recent version kept; one still on its way; an entry of another Space.
    const CDBFile keptVersion = file(QStringLiteral("kept.txt"));
    const CDBVersion kept = addVersion(keptVersion, 10, 0);
    cases.append({"recent version", keptVersion, refusedOwnVersions::keep(3, kept.getID(), kept.getGlobalID()), true});
    const CDBFile pending = file(QStringLiteral("pending.txt"));
    addVersion(pending, 10, 0);
    cases.append({"version on its way", pending, true, false});
    const CDBFile elsewhere = addEntry(5, at, QStringLiteral("made"), folder);
    cases.append({"another Space's folder of a kept name", elsewhere, true, false});

    QList<CDBFile> entries;
    for (const SCase& c : qAsConst(cases)) {
        ASSERT_TRUE(c.kept) << c.what;
        entries.append(c.entry);
    }
    for (quint32 spaceID : {3u, 5u})
        CGuiItemCache::instance()->invalidateSpace(spaceID);
    for (const bool webApi : {false, true}) {
        CTestStatementTrace trace;
        ASSERT_TRUE(trace.isValid());
        const QVariantList listed = filestoApiVariants(entries, webApi);
        // Read at most once per Space for the listing, not once per entry
        // (a Space just read as keeping nothing is not read again).
        EXPECT_LE(trace.startingWith(QStringLiteral("SELECT * FROM tbl_spacemeta")).size(), 2) << webApi;
        ASSERT_EQ(listed.size(), cases.size());
        for (int i = 0; i < cases.size(); ++i) {
            const SCase& c = cases.at(i);
            const QVariantMap single = filetoApiVariant(c.entry, webApi).toMap();
            EXPECT_EQ(single.value(QStringLiteral("unsent")).toString(), c.unsent ? words : QString())
                << c.what << " " << webApi;
            EXPECT_EQ(single.contains(QStringLiteral("unsent")), c.unsent) << c.what;
            EXPECT_EQ(text(listed.at(i)), text(single)) << c.what << " " << webApi;
        }
    }
}

// Every file event a client gets carries its entry's JSON, and each asked
// whether its Space keeps a refused change: read from the database each
// time, that held the serving thread up behind every write of a burst.
TEST_F(VariantConverterTest, theEventsOfASpaceThatKeepsNothingReadItsKeptChangesOnceAndAKeepShowsAtOnce)
{
    const CDBFile entry = addEntry(3, QStringLiteral("/e/"), QStringLiteral("event.txt"), CDBFileFlag::None);
    const CDBVersion version = addVersion(entry, 10, 0);
    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(web(entry).contains(QStringLiteral("unsent"))) << i;
    EXPECT_LE(trace.startingWith(QStringLiteral("SELECT * FROM tbl_spacemeta")).size(), 1);

    // A keep is seen by the next entry's JSON, however recently the Space
    // was read as keeping nothing; and the Space is read again then.
    ASSERT_TRUE(refusedOwnVersions::keep(3, version.getID(), version.getGlobalID()));
    trace.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(web(entry).contains(QStringLiteral("unsent"))) << i;
    EXPECT_EQ(trace.startingWith(QStringLiteral("SELECT * FROM tbl_spacemeta")).size(), 3);
}
