// The rows of a file list from a real database through the real item and
// version-status caches: what a row holds for a file, a folder and their
// recent version, and which rows a full or partial fetch answers.
#include "models/CFileModelDataFetcher.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CUserManager.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBFlags.h"
#include "events/CEvent.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CRefusedOwnVersions.h"
#include "core/CTask.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferTypes.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "models/CSpaceFileListModel.h"

#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"

#include <QDir>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using FR = CFileListModel;

constexpr quint32 kDir = 1;
constexpr quint32 kTrashed = 2;
constexpr quint32 kVisible = 4;
constexpr quint32 kSpace = 1;
constexpr quint32 kAliceDevice = 20;
constexpr quint32 kBobDevice = 21;

QByteArray fileGlobalID(quint32 id)
{
    return QByteArray::number(id).rightJustified(32, 'F');
}

QDateTime fixedNow()
{
    return QDateTime(QDate(2026, 2, 10), QTime(9, 30), Qt::UTC);
}

// Space 1 in a temporary folder, alice (device 20) owning it and bob
// (device 21) a member; files and versions are written as rows.
class FileRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSpaceModelKey::registerMetaType();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(addSpace(kSpace));
        m_World->reload();
        m_PreviousClock = CFileModelDataFetcher::setClock(&fixedNow);
    }
    void TearDown() override
    {
        CFileModelDataFetcher::setClock(m_PreviousClock);
        m_World.reset();
    }

    bool addSpace(quint32 id, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("LocalUser"), 10);
        columns.insert(QStringLiteral("LocalDevice"), kAliceDevice);
        columns.insert(QStringLiteral("SpaceOwner"), 10);
        columns.insert(QStringLiteral("SpaceRoot"), root);
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10, QStringLiteral("alice"), 0x7FF, kAliceDevice, QStringLiteral("DEVALICE")) &&
               m_World->addMember(id, 11, QStringLiteral("bob"), 0x541, kBobDevice, QStringLiteral("DEVBOB"));
    }

    struct FileRow
    {
        quint32 id;
        quint32 flags;
        QString path;
        QString name;
        quint32 current = 0;
        quint32 inFS = 0;
        quint32 space = kSpace;
        quint32 permissions = 0x6644;
        quint32 documentMonth = 0;
        quint32 documentYear = 0;
    };
    static bool addFile(const FileRow& f)
    {
        const bool trashed = (f.flags & kTrashed) != 0;
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID, Permissions, "
                           "DocumentMonth, DocumentYear) VALUES (?, ?, ?, ?, 1.7e12, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {f.id, f.space, kAliceDevice, f.flags, fileGlobalID(f.id), f.path, f.name, f.current, f.inFS,
             trashed ? 1.75e12 : 0.0, trashed ? kBobDevice : 0u, f.permissions, f.documentMonth, f.documentYear});
    }
    struct VersionRow
    {
        quint32 id;
        quint32 file;
        qint64 size = 1024;
        quint32 versionNo = 1;
        quint32 flags = 0;
        QByteArray resourceID = "RES";
        quint32 space = kSpace;
        double openTime = 0.0;
    };
    static bool addVersion(const VersionRow& v)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, AddedToSpaceTime, "
                           "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID, OpenTime) "
                           "VALUES (?, ?, ?, ?, 1.72e12, 1.72e12, ?, ?, ?, ?, ?, ?, ?)"),
            {v.id, v.space, v.file, kBobDevice, v.size, v.versionNo, v.flags, QByteArray(16, 'f'),
             QByteArray::number(v.id).rightJustified(32, 'V'),
             v.resourceID.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(v.resourceID + QByteArray::number(v.id)),
             v.openTime});
    }
    static void forgetCaches(quint32 space = kSpace)
    {
        CGuiItemCache::instance()->invalidateSpace(space);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({space});
    }

    static CSpaceModelKey folderKey(const QString& path, bool trash = false, quint32 space = kSpace)
    {
        return CSpaceModelKey(CSpacePathKey(space, CPath(path), trash), CSpaceListModel::SpaceFilters(), 0, QString());
    }
    static CSpaceModelKey searchKey(const QString& text, int filter = 0, bool trash = false,
                                    CSpaceListModel::SpaceFilters filters = CSpaceListModel::ActiveSpaces)
    {
        return CSpaceModelKey(CSpacePathKey(0, CPath(), trash), filters, filter, text);
    }

    CFetchResult full(const CSpaceModelKey& key)
    {
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(QVariant::fromValue(key));
        return m_Fetcher.fetch(request);
    }
    CFetchResult partial(const CSpaceModelKey& key, const QList<QVariant>& ids)
    {
        CFetchRequest request(CFetchInfo::PartialFetch);
        request.setKey(QVariant::fromValue(key));
        request.setPartialFetchIDs(ids);
        return m_Fetcher.fetch(request);
    }
    // The rows of a full fetch by file ID.
    QMap<quint32, CModelData> rows(const CSpaceModelKey& key)
    {
        QMap<quint32, CModelData> byID;
        for (const CModelData& row : full(key).fullFetchResult())
            byID.insert(row.value(FR::FileID).toUInt(), row);
        return byID;
    }
    CModelData row(quint32 id, const QString& folder = QStringLiteral("/"), bool trash = false)
    {
        return rows(folderKey(folder, trash)).value(id);
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CFileModelDataFetcher m_Fetcher;
    CFileModelDataFetcher::Clock m_PreviousClock = nullptr;
};

QList<quint32> fileRowIDs(const CModelDataList& rows)
{
    QList<quint32> ids;
    for (const CModelData& row : rows)
        ids.append(row.value(FR::FileID).toUInt());
    return ids;
}

} // namespace

// ---- Row contents ----

// A folder and a file of the root folder: identity, paths, permissions
// without the current user's bits, the icon, the version count, and what
// the owner of an active Space may do.
TEST_F(FileRowsTest, rowsCarryTheRecordTheSpaceAndTheRights)
{
    ASSERT_TRUE(addFile({2, kVisible | kDir, QStringLiteral("/"), QStringLiteral("papers")}));
    ASSERT_TRUE(addFile({3, kVisible, QStringLiteral("/"), QStringLiteral("photo.png"), 30, 30, kSpace, 0x6744}));
    ASSERT_TRUE(addFile({4, kVisible, QStringLiteral("/"), QStringLiteral("notes.txt"), 40, 0}));
    ASSERT_TRUE(addVersion({29, 3}));
    ASSERT_TRUE(addVersion({30, 3}));
    ASSERT_TRUE(addVersion({40, 4}));
    forgetCaches();

    const CFetchResult result = full(folderKey(QStringLiteral("/")));
    ASSERT_EQ(result.fetchType(), CFetchInfo::FullFetch);
    const CModelDataList list = result.fullFetchResult();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.first().value(FR::FileID).toUInt(), 2u) << "folders come before files";

    const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
    const CModelData folder = byID.value(2);
    const CModelData file = byID.value(3);
    const QString root = m_Dir.filePath(QStringLiteral("space1"));

    EXPECT_EQ(folder.value(FR::Type).toInt(), 1);
    EXPECT_TRUE(folder.value(FR::Directory).toBool());
    EXPECT_EQ(folder.value(FR::IconUrl).toString(), QStringLiteral("ic_folder"));
    EXPECT_EQ(folder.value(FR::VersionCount).toInt(), 0);
    EXPECT_FALSE(folder.value(FR::Thumb).isValid());
    EXPECT_EQ(folder.value(FR::FileSystemPathAndName).toString(), root + QStringLiteral("/papers"));

    EXPECT_EQ(file.value(FR::Type).toInt(), 0);
    EXPECT_EQ(file.value(FR::GlobalID).toByteArray(), fileGlobalID(3));
    EXPECT_EQ(file.value(FR::SpaceID).toUInt(), kSpace);
    EXPECT_EQ(file.value(FR::SpaceName).toString(), m_World->space(kSpace)->getSpaceName());
    EXPECT_FALSE(file.value(FR::SpaceName).toString().isEmpty());
    EXPECT_EQ(file.value(FR::SpaceType).toInt(), int(CSpaceListModel::ActiveSpace));
    EXPECT_TRUE(file.value(FR::SpacePhaseActive).toBool());
    EXPECT_EQ(file.value(FR::FileName).toString(), QStringLiteral("photo.png"));
    EXPECT_EQ(file.value(FR::FilePath).toString(), QStringLiteral("/"));
    EXPECT_EQ(file.value(FR::FileSystemPathAndName).toString(), root + QStringLiteral("/photo.png"));
    EXPECT_EQ(int(file.value(FR::Permissions).value<QFileDevice::Permissions>()), 0x6044);
    EXPECT_EQ(file.value(FR::VersionCount).toUInt(), 2u);
    EXPECT_EQ(file.value(FR::CurrentVersionIDInFS).toUInt(), 30u);
    EXPECT_EQ(file.value(FR::Thumb).toUrl(), QUrl::fromLocalFile(root + QStringLiteral("/photo.png")));
    EXPECT_TRUE(file.value(FR::QmlPreview).toBool());
    EXPECT_TRUE(file.value(FR::IconUrl).toString().startsWith(QStringLiteral("icon_file_type_")));
    EXPECT_EQ(file.value(FR::CreatorDisplayName).toString(), byID.value(4).value(FR::CreatorDisplayName).toString());
    for (int role : {int(FR::CanEdit), int(FR::CanDownloadBlob)})
        EXPECT_TRUE(file.value(role).toBool()) << role;
    for (int role : {int(FR::CanRestoreFromTrash), int(FR::CanDeleteFinally), int(FR::CanChangeDocumentDate),
                     int(FR::IsTrashed), int(FR::IsLocked), int(FR::IsInbox), int(FR::HasSizeInfo)})
        EXPECT_FALSE(file.value(role).toBool()) << role;

    // A file whose version is not in the folder has no thumb of its own.
    EXPECT_FALSE(byID.value(4).value(FR::Thumb).toUrl().isValid());
    // Every role of the enumeration is in the row.
    for (int role = FR::FileID; role <= FR::Unsent; ++role)
        EXPECT_TRUE(file.contains(role)) << role;
}

// The limits of an upload inbox as the inbox dialog shows them.
TEST_F(FileRowsTest, inboxLimitsBecomeCountsAndSizesInUnits)
{
    const struct
    {
        qint64 maxCount;
        qint64 maxSize;
        unsigned int count;
        double size;
        int unit;
    } cases[] = {
        {4294967295LL, -1, 0, 0.0, 2},
        {12, 1572864, 12, 1.5, 2},
        {3, 1023, 3, 1023.0, 0},
        {3, 2048, 3, 2.0, 1},
    };
    quint32 id = 10;
    for (const auto& c : cases) {
        ++id;
        const QString name = QStringLiteral("drop%1").arg(id);
        ASSERT_TRUE(addFile({id, kVisible | kDir, QStringLiteral("/"), name}));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, Flags, CreatorID, DeleterID, MaxFileCount, "
                           "MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, MaxSize, UploadSize, "
                           "CreateTime, DeleteTime, ExpiryTime, PasswordHash, GlobalID, Path, Description) "
                           "VALUES (?, 1, 0, 20, 0, ?, 2, 0, 0, ?, 5000, 0, 1.7e12, 0, 0, ?, ?, ?, 'drop here')"),
            {id, c.maxCount, c.maxSize, QByteArray("hash"), QByteArray::number(id).rightJustified(32, 'I'),
             QStringLiteral("/%1/").arg(name)}));
    }
    forgetCaches();
    const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
    id = 10;
    for (const auto& c : cases) {
        ++id;
        const CModelData r = byID.value(id);
        ASSERT_TRUE(r.value(FR::IsInbox).toBool()) << id;
        EXPECT_EQ(r.value(FR::InboxID).toUInt(), id);
        EXPECT_EQ(r.value(FR::InboxMaxFileCount).toUInt(), c.count) << id;
        EXPECT_DOUBLE_EQ(r.value(FR::InboxMaxFileSize).toDouble(), c.size) << id;
        EXPECT_EQ(r.value(FR::InboxMaxFileSizeUnit).toInt(), c.unit) << id;
        EXPECT_EQ(r.value(FR::InboxMaxFileCountInterval).toInt(), 2);
        EXPECT_EQ(r.value(FR::InboxDescription).toString(), QStringLiteral("drop here"));
        EXPECT_TRUE(r.value(FR::InboxPasswordSet).toBool());
    }
    // A folder without an inbox has the neutral values.
    ASSERT_TRUE(addFile({30, kVisible | kDir, QStringLiteral("/"), QStringLiteral("plain")}));
    forgetCaches();
    const CModelData plain = row(30);
    EXPECT_FALSE(plain.value(FR::IsInbox).toBool());
    EXPECT_DOUBLE_EQ(plain.value(FR::InboxMaxFileSize).toDouble(), 0.0);
    EXPECT_EQ(plain.value(FR::InboxMaxFileSizeUnit).toInt(), 2);
}

TEST_F(FileRowsTest, hostServerVersionDecidesTheNewServerRole)
{
    const struct
    {
        const char* version;
        bool later;
    } cases[] = {{"3.7.4", false}, {"3.7.5", true}, {"3.8.0", true}, {"4.0.0", true}, {"3.6.9", false}};
    ASSERT_TRUE(addFile({5, kVisible, QStringLiteral("/"), QStringLiteral("a.txt")}));
    for (const auto& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://host.example:443"), QString::fromLatin1(c.version)));
        ASSERT_TRUE(addSpace(kSpace, {{QStringLiteral("URL"), QStringLiteral("kl2s://12@host.example:443/space")}}));
        m_World->reload();
        forgetCaches();
        EXPECT_EQ(row(5).value(FR::SpaceIsServer375orLater).toBool(), c.later) << c.version;
    }
}

// Subtitles: a trashed entry names its trasher, a folder its creator (with
// the date unless switched off), a locked file the lock's holder.
TEST_F(FileRowsTest, subtitleNamesTrasherCreatorOrLockHolder)
{
    ASSERT_TRUE(addFile({2, kVisible | kDir, QStringLiteral("/"), QStringLiteral("kept")}));
    ASSERT_TRUE(addFile({3, kVisible | kDir | kTrashed, QStringLiteral("/"), QStringLiteral("binned")}));
    ASSERT_TRUE(addFile({4, kVisible, QStringLiteral("/"), QStringLiteral("held.txt"), 40, 40}));
    ASSERT_TRUE(addVersion({40, 4}));
    forgetCaches();

    // Another member's lock, whose display name looks like a placeholder.
    const QString lockID = CSoftLocks::softLockID(CSoftLock::FileLock, fileGlobalID(4));
    CSoftLock foreign;
    ASSERT_TRUE(foreign.fromXML(QStringLiteral("<?xml version=\"1.0\"?><softlock><type>1</type><id>%1</id>"
                                               "<fileGlobalID>%2</fileGlobalID><versionGlobalID/><loct>%3</loct>"
                                               "<user>bob</user><displayname>%4</displayname><dev>99</dev>"
                                               "</softlock>")
                                    .arg(lockID, QString::fromLatin1(fileGlobalID(4)),
                                         QString::number(QDateTime::currentMSecsSinceEpoch()),
                                         QStringLiteral("Bob %2"))
                                    .toUtf8()));
    m_World->space(kSpace)->updateSoftLocks({{lockID, foreign}});

    const CModelData kept = row(2);
    const QString creator = kept.value(FR::CreatorDisplayName).toString();
    ASSERT_FALSE(creator.isEmpty());
    EXPECT_EQ(kept.value(FR::SubTitle).toString(),
              QStringLiteral("%1 - %2").arg(kept.value(FR::CreateDisplayTime).toString(), creator));

    const CModelData binned = row(3, QStringLiteral("/"), true);
    const QString trashText = binned.value(FR::SubTitle).toString();
    EXPECT_TRUE(trashText.endsWith(QStringLiteral(" - ") + CUserManager::instance()->getFullNameByDeviceID(
                                                                kSpace, kBobDevice)))
        << trashText.toStdString();
    EXPECT_FALSE(trashText.startsWith(kept.value(FR::CreateDisplayTime).toString()));
    EXPECT_TRUE(binned.value(FR::CanRestoreFromTrash).toBool());

    const CModelData held = row(4);
    EXPECT_TRUE(held.value(FR::IsLocked).toBool());
    EXPECT_TRUE(held.value(FR::SubTitle).toString().startsWith(QStringLiteral("Locked by Bob %2 - ")))
        << held.value(FR::SubTitle).toString().toStdString();

    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DisplayFolderDate, false));
    EXPECT_EQ(row(2).value(FR::SubTitle).toString(), creator);
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DisplayFolderDate, true));
}

TEST_F(FileRowsTest, documentDateFollowsTheRetentionPeriod)
{
    const struct
    {
        int period;
        const char* date;
        bool canChange;
    } cases[] = {{0, "", false}, {11, "March 2025", true}, {12, "2025", true}, {36, "2025", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_file")));
        ASSERT_TRUE(addSpace(kSpace, {{QStringLiteral("DataRetentionPeriod"), c.period}}));
        ASSERT_TRUE(addFile({5, kVisible | 256, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 0, kSpace, 0x6644, 3,
                             2025}));
        ASSERT_TRUE(addFile({6, kVisible | kDir, QStringLiteral("/"), QStringLiteral("dir")}));
        m_World->reload();
        forgetCaches();
        const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
        EXPECT_EQ(byID.value(5).value(FR::DocumentDate).toString(), QString::fromLatin1(c.date)) << c.period;
        EXPECT_EQ(byID.value(5).value(FR::CanChangeDocumentDate).toBool(), c.canChange) << c.period;
        EXPECT_EQ(byID.value(5).value(FR::HasDeleteBlocker).toBool(), c.canChange) << c.period;
        EXPECT_EQ(byID.value(6).value(FR::DocumentDate).toString(), QString()) << c.period;
    }
}

// ---- Recent version ----

TEST_F(FileRowsTest, recentVersionFillsSizeTimesTransferAndSubtitle)
{
    const struct
    {
        quint32 id;
        quint32 current;
        quint32 inFS;
        VersionRow version;
        bool delayed;
        bool newer;
    } cases[] = {
        {2, 20, 20, {20, 2, 1572864, 3, 0x4 /*archived*/, "RES", kSpace, 1.7e12}, false, false},
        // Without a blob yet: delayed.
        {3, 30, 30, {30, 3, 0, 1, 0, QByteArray()}, true, false},
        // A newer version than the one in the folder, numbered: says so.
        {4, 41, 40, {40, 4, 10, 2}, false, true},
        // The same, but the folder's version has number 0: the usual text.
        {5, 51, 50, {50, 5, 10, 0}, false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(addFile({c.id, kVisible, QStringLiteral("/"), QStringLiteral("f%1.txt").arg(c.id), c.current,
                             c.inFS}));
        ASSERT_TRUE(addVersion(c.version));
    }
    forgetCaches();
    const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
    for (const auto& c : cases) {
        const CModelData r = byID.value(c.id);
        const QString label = QString::number(c.id);
        EXPECT_EQ(r.value(FR::RecentVersionID).toUInt(), c.version.id) << label.toStdString();
        EXPECT_EQ(r.value(FR::RecentVersionSize).toLongLong(), c.version.size);
        EXPECT_EQ(r.value(FR::RecentVersionSizeIsNotNull).toBool(), c.version.size != 0);
        EXPECT_EQ(r.value(FR::RecentVersionNumber).toUInt(), c.version.versionNo);
        EXPECT_EQ(r.value(FR::IsDelayed).toBool(), c.delayed) << label.toStdString();
        EXPECT_FALSE(r.value(FR::Uploading).toBool());
        EXPECT_FALSE(r.value(FR::RecentVersionProgress).isValid());
        EXPECT_EQ(r.value(FR::SortTime).toDateTime(), r.value(FR::RecentVersionCreateTime).toDateTime());
        EXPECT_NE(r.value(FR::SortTime).toDateTime(), r.value(FR::CreateTime).toDateTime());
        const QString expected =
            c.newer ? QStringLiteral("Newer file version available")
                    : QStringLiteral("%1 - %2 - %3")
                          .arg(r.value(FR::RecentVersionDisplaySize).toString(),
                               r.value(FR::RecentVersionCreateDisplayTime).toString(),
                               r.value(FR::RecentVersionCreatorDisplayName).toString());
        EXPECT_EQ(r.value(FR::SubTitle).toString(), expected) << label.toStdString();
    }
    const CModelData first = byID.value(2);
    EXPECT_EQ(first.value(FR::RecentVersionDisplaySize).toString(), QStringLiteral("1.5 MB"));
    EXPECT_TRUE(first.value(FR::RecentVersionArchived).toBool());
    EXPECT_TRUE(first.value(FR::RecentVersionHasBeenOpened).toBool());
    EXPECT_FALSE(byID.value(3).value(FR::RecentVersionHasBeenOpened).toBool());
    EXPECT_EQ(first.value(FR::RecentVersionResourceID).toByteArray(), QByteArray("RES20"));
}

TEST_F(FileRowsTest, defaultPublishExpiryCountsFromNow)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 20, 20}));
    ASSERT_TRUE(addVersion({20, 2}));
    forgetCaches();
    const struct
    {
        int days;
        QDateTime expiry;
    } cases[] = {{0, QDateTime()}, {30, fixedNow().addDays(30)}, {-3, QDateTime()}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DefaultPublishExpiryDays, QString::number(c.days)));
        EXPECT_EQ(row(2).value(FR::RecentVersionPublishExpiryTime).toDateTime(), c.expiry) << c.days;
    }
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DefaultPublishExpiryDays, QStringLiteral("0")));
}

// The folder's version is the one a row shows, whether the item cache held
// it or it was loaded in a batch.
TEST_F(FileRowsTest, recentVersionIsTheSameOnCacheHitAndMiss)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 21, 20}));
    ASSERT_TRUE(addVersion({20, 2, 100, 1}));
    ASSERT_TRUE(addVersion({21, 2, 999, 2}));
    forgetCaches();
    const CModelData miss = row(2);
    ASSERT_EQ(CGuiItemCache::instance()->getVersion(20, false).getID(), 20u) << "the batch stored it";
    const CModelData hit = row(2);
    for (const CModelData& r : {miss, hit}) {
        EXPECT_EQ(r.value(FR::RecentVersionID).toUInt(), 20u);
        EXPECT_EQ(r.value(FR::RecentVersionSize).toLongLong(), 100);
        EXPECT_EQ(r.value(FR::SubTitle).toString(), QStringLiteral("Newer file version available"));
    }
}

// ---- Fetching ----

TEST_F(FileRowsTest, keysThatSelectNothingAnswerNoRowsAndForeignKeysNothing)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("a.txt")}));
    forgetCaches();
    const struct
    {
        CSpaceModelKey key;
        const char* what;
    } empty[] = {
        {CSpaceModelKey(CSpacePathKey(0, CPath(), false), CSpaceListModel::ActiveSpaces, 0, QString()), "no search"},
        {searchKey(QStringLiteral("a"), 0, true, CSpaceListModel::HasTrashedPaths), "only the trash filter"},
        {searchKey(QStringLiteral("zzz")), "no hit"},
    };
    for (const auto& c : empty) {
        const CFetchResult result = full(c.key);
        EXPECT_EQ(result.fetchType(), CFetchInfo::FullFetch) << c.what;
        EXPECT_TRUE(result.fullFetchResult().isEmpty()) << c.what;
    }

    CLogCapture log;
    CFetchRequest foreign(CFetchInfo::FullFetch);
    foreign.setKey(QStringLiteral("/"));
    EXPECT_EQ(m_Fetcher.fetch(foreign).fetchType(), CFetchInfo::Invalid);
    EXPECT_EQ(log.assertions(QStringLiteral("key.isValid() && key.canConvert<CSpaceModelKey>()")), 1);
}

TEST_F(FileRowsTest, partialFetchAnswersRowsLeftEmptyAndRefusesNonNumbers)
{
    for (quint32 id : {2u, 3u, 4u})
        ASSERT_TRUE(addFile({id, kVisible, QStringLiteral("/"), QStringLiteral("f%1").arg(id)}));
    ASSERT_TRUE(addFile({5, kVisible | kDir, QStringLiteral("/"), QStringLiteral("sub")}));
    forgetCaches();
    // 3 moves into "sub".
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Path = '/sub/' WHERE ID = 3")));
    forgetCaches();

    const CFetchResult result = partial(folderKey(QStringLiteral("/")), {2u, 3u, 4u});
    ASSERT_EQ(result.fetchType(), CFetchInfo::PartialFetch);
    const QMap<QVariant, CModelData> answered = result.partialFetchResult();
    ASSERT_EQ(answered.size(), 3);
    EXPECT_EQ(answered.value(QVariant(2u)).value(FR::FileName).toString(), QStringLiteral("f2"));
    EXPECT_EQ(answered.value(QVariant(4u)).value(FR::FileName).toString(), QStringLiteral("f4"));
    EXPECT_TRUE(answered.contains(QVariant(3u)));
    EXPECT_TRUE(answered.value(QVariant(3u)).isEmpty());

    CLogCapture log;
    EXPECT_EQ(partial(folderKey(QStringLiteral("/")), {2u, QStringLiteral("x"), 4u}).fetchType(),
              CFetchInfo::Invalid);
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
}

// A search view refreshing a row asks the search again: a file that no
// longer matches its text, its filter or its folder comes back empty.
TEST_F(FileRowsTest, partialFetchOfASearchReappliesTheSearch)
{
    ASSERT_TRUE(addFile({2, kVisible | kDir, QStringLiteral("/"), QStringLiteral("a")}));
    ASSERT_TRUE(addFile({3, kVisible, QStringLiteral("/a/"), QStringLiteral("report-1.txt")}));
    ASSERT_TRUE(addFile({4, kVisible, QStringLiteral("/a/"), QStringLiteral("report-2.txt")}));
    ASSERT_TRUE(addFile({5, kVisible, QStringLiteral("/a/"), QStringLiteral("report-3.txt")}));
    ASSERT_TRUE(addFile({6, kVisible | 8 /*version conflict*/, QStringLiteral("/a/"), QStringLiteral("c1.txt")}));
    ASSERT_TRUE(addFile({7, kVisible | 8, QStringLiteral("/a/"), QStringLiteral("c2.txt")}));
    forgetCaches();
    const CSpaceModelKey global = searchKey(QStringLiteral("report"));
    const CSpaceModelKey inFolder(CSpacePathKey(kSpace, CPath(QStringLiteral("/a")), false),
                                  CSpaceListModel::SpaceFilters(), 0, QStringLiteral("report"));
    const CSpaceModelKey conflicts(CSpacePathKey(kSpace, CPath(QStringLiteral("/a")), false),
                                   CSpaceListModel::SpaceFilters(), CSpaceFileListModel::ConflictedFilesFilter,
                                   QString());
    EXPECT_EQ(fileRowIDs(full(global).fullFetchResult()).size(), 3);
    EXPECT_EQ(fileRowIDs(full(conflicts).fullFetchResult()).size(), 2);

    // 4 is renamed away from the text, 5 moved out of /a, 7 resolved.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Name = 'summary.txt' WHERE ID = 4")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Path = '/' WHERE ID = 5")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = 4 WHERE ID = 7")));
    forgetCaches();

    const struct
    {
        CSpaceModelKey key;
        QList<QVariant> ids;
        QSet<quint32> filled;
    } cases[] = {
        {global, {3u, 4u, 5u}, {3, 5}},
        {inFolder, {3u, 4u, 5u}, {3}},
        {conflicts, {6u, 7u}, {6}},
    };
    for (const auto& c : cases) {
        const QMap<QVariant, CModelData> answered = partial(c.key, c.ids).partialFetchResult();
        ASSERT_EQ(answered.size(), c.ids.size());
        for (const QVariant& id : c.ids) {
            const bool filled = !answered.value(QVariant(id.toUInt())).isEmpty();
            EXPECT_EQ(filled, c.filled.contains(id.toUInt())) << "file " << id.toUInt() << " filter "
                                                               << c.key.filterNumber();
        }
    }
}

// Rows of a Space the manager no longer holds would read a null Space:
// they are left out, and a partial fetch answers them empty.
TEST_F(FileRowsTest, filesOfASpaceThatIsGoneAreLeftOut)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("a.txt"), 0, 0, 9}));
    ASSERT_TRUE(addFile({3, kVisible, QStringLiteral("/"), QStringLiteral("b.txt"), 0, 0, 9}));
    forgetCaches(9);
    const CFetchResult result = full(folderKey(QStringLiteral("/"), false, 9));
    EXPECT_EQ(result.fetchType(), CFetchInfo::FullFetch);
    EXPECT_TRUE(result.fullFetchResult().isEmpty());
    const QMap<QVariant, CModelData> answered =
        partial(folderKey(QStringLiteral("/"), false, 9), {2u, 3u}).partialFetchResult();
    ASSERT_EQ(answered.size(), 2);
    for (const CModelData& r : answered)
        EXPECT_TRUE(r.isEmpty());
}

// Versions the cache lacks are read in statements of at most 500 IDs.
TEST_F(FileRowsTest, missingVersionsAreReadInBatchesOf500)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("BEGIN")));
    for (quint32 i = 0; i < 1200; ++i) {
        const quint32 id = 100 + i;
        ASSERT_TRUE(addFile({id, kVisible, QStringLiteral("/"), QStringLiteral("f%1").arg(id), 10000 + i, 10000 + i}));
        ASSERT_TRUE(addVersion({10000 + i, id, 10, 1}));
    }
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("COMMIT")));
    forgetCaches();

    CTestStatementTrace trace;
    ASSERT_TRUE(trace.isValid());
    const CModelDataList list = full(folderKey(QStringLiteral("/"))).fullFetchResult();
    ASSERT_EQ(list.size(), 1200);
    QList<int> batchSizes;
    for (const QString& statement : trace.startingWith(QStringLiteral("SELECT * FROM tbl_version WHERE ID IN")))
        batchSizes.append(statement.count(QLatin1Char(',')) + 1);
    EXPECT_EQ(batchSizes, (QList<int>{500, 500, 200}));
    for (const CModelData& r : list)
        ASSERT_EQ(r.value(FR::RecentVersionID).toUInt(), r.value(FR::CurrentVersionID).toUInt());
    // The Space's kept unsent changes are read at most once for the fetch,
    // not once per row (not at all when the Space was just read as keeping
    // none).
    EXPECT_LE(trace.startingWith(QStringLiteral("SELECT * FROM tbl_spacemeta")).size(), 1);
}

// Own changes the log refused for want of rights: the rows of the entries
// that still stand as a kept change left them say in words that it is not
// sent, in the folder and in the trash; an entry changed over since, a
// version still on its way and an entry with nothing kept say nothing.
TEST_F(FileRowsTest, rowsOfEntriesWithAKeptOwnChangeSayItIsNotSent)
{
    const auto keep = [](CEvent event) {
        event.m_Header.initHeader(CEventCreator{QByteArray("DEVALICE"), QStringLiteral("alice"), QString()});
        return refusedOwnVersions::keepEvent(kSpace, event.hashEvent(), event.storeForDB());
    };
    CEvent made(CEventType::ET_CreateDirectory);
    made.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
    made.m_CreateDirectoryEvent.setName(QStringLiteral("made"));
    const auto moved = [](quint32 id, const QString& newName, bool intoTrash) {
        CEvent event(CEventType::ET_MoveFile);
        event.m_MoveFileEvent.setFileGlobalID(fileGlobalID(id));
        event.m_MoveFileEvent.setPath(QStringLiteral("/"));
        event.m_MoveFileEvent.setName(QStringLiteral("before.txt"));
        event.m_MoveFileEvent.setNewName(newName);
        event.m_MoveFileEvent.setTargetTrashed(intoTrash);
        return event;
    };
    CEvent permitted(CEventType::ET_SetFileData);
    permitted.m_SetFileDataEvent.setFileGlobalID(fileGlobalID(7));
    permitted.m_SetFileDataEvent.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const struct
    {
        const char* what;
        FileRow file;
        bool unsent;
    } cases[] = {
        {"a folder made", {2, kVisible | kDir, QStringLiteral("/"), QStringLiteral("made")}, true},
        {"a folder of another name", {3, kVisible | kDir, QStringLiteral("/"), QStringLiteral("other")}, false},
        {"a file renamed", {4, kVisible, QStringLiteral("/"), QStringLiteral("after.txt")}, true},
        {"a file put into the trash", {5, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("binned.txt")},
         true},
        {"a file renamed, renamed again since", {6, kVisible, QStringLiteral("/"), QStringLiteral("third.txt")},
         false},
        {"permissions set over since", {7, kVisible, QStringLiteral("/"), QStringLiteral("perm.txt")}, false},
        {"its recent version kept", {8, kVisible, QStringLiteral("/"), QStringLiteral("kept.txt"), 80, 80}, true},
        {"its recent version on its way", {9, kVisible, QStringLiteral("/"), QStringLiteral("pending.txt"), 90, 90},
         false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(addFile(c.file)) << c.what;
    ASSERT_TRUE(addVersion({80, 8, 10, 0}));
    ASSERT_TRUE(addVersion({90, 9, 10, 0}));
    ASSERT_TRUE(keep(made));
    ASSERT_TRUE(keep(moved(4, QStringLiteral("after.txt"), false)));
    ASSERT_TRUE(keep(moved(5, QString(), true)));
    ASSERT_TRUE(keep(moved(6, QStringLiteral("second.txt"), false)));
    ASSERT_TRUE(keep(permitted));
    ASSERT_TRUE(refusedOwnVersions::keep(kSpace, 80, QByteArray::number(80).rightJustified(32, 'V')));
    forgetCaches();

    const QString words =
        QStringLiteral("Not sent: you lacked the right to change files. It is sent once you have it again.");
    QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
    const QMap<quint32, CModelData> inTrash = rows(folderKey(QStringLiteral("/"), true));
    for (auto it = inTrash.cbegin(); it != inTrash.cend(); ++it)
        byID.insert(it.key(), it.value());
    for (const auto& c : cases) {
        ASSERT_TRUE(byID.contains(c.file.id)) << c.what;
        EXPECT_EQ(byID.value(c.file.id).value(FR::Unsent).toString(), c.unsent ? words : QString()) << c.what;
    }
    // A row fetched alone says the same.
    const QMap<QVariant, CModelData> alone = partial(folderKey(QStringLiteral("/")), {4u, 8u, 9u}).partialFetchResult();
    EXPECT_EQ(alone.value(QVariant(4u)).value(FR::Unsent).toString(), words);
    EXPECT_EQ(alone.value(QVariant(8u)).value(FR::Unsent).toString(), words);
    EXPECT_TRUE(alone.value(QVariant(9u)).value(FR::Unsent).toString().isEmpty());
}

// The locked-files search lists files only, from the trash in the trash
// view and from the folders elsewhere.
TEST_F(FileRowsTest, lockedFilesSearchFollowsTheTrashFlag)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("live.txt")}));
    ASSERT_TRUE(addFile({3, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("binned.txt")}));
    ASSERT_TRUE(addFile({4, kVisible | kDir, QStringLiteral("/"), QStringLiteral("dir")}));
    ASSERT_TRUE(addFile({5, kVisible, QStringLiteral("/"), QStringLiteral("free.txt")}));
    forgetCaches();
    QMap<QString, CSoftLock> locks;
    for (quint32 id : {2u, 3u, 4u}) {
        const QString lockID = CSoftLocks::softLockID(CSoftLock::FileLock, fileGlobalID(id));
        CSoftLock lock;
        ASSERT_TRUE(lock.fromXML(QStringLiteral("<?xml version=\"1.0\"?><softlock><type>1</type><id>%1</id>"
                                                "<fileGlobalID>%2</fileGlobalID><versionGlobalID/><loct>1</loct>"
                                                "<user>bob</user><displayname>Bob</displayname><dev>99</dev>"
                                                "</softlock>")
                                     .arg(lockID, QString::fromLatin1(fileGlobalID(id)))
                                     .toUtf8()));
        locks.insert(lockID, lock);
    }
    m_World->space(kSpace)->updateSoftLocks(locks);

    const struct
    {
        bool trash;
        QList<quint32> ids;
    } cases[] = {{false, {2}}, {true, {3}}};
    for (const auto& c : cases) {
        const CSpaceModelKey key = searchKey(QString(), CSpaceFileListModel::LockedFilesFilter, c.trash,
                                             CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces);
        EXPECT_EQ(fileRowIDs(full(key).fullFetchResult()), c.ids) << c.trash;
    }
}

// The public link of the recent version: the short one when there is one,
// with the key of an encrypted publication as the only query item, in the
// URL-safe alphabet without padding.
TEST_F(FileRowsTest, publicationLinkCarriesTheKeyOfAnEncryptedPublication)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user")));
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.5")));
    ASSERT_TRUE(addSpace(kSpace, {{QStringLiteral("URL"), QStringLiteral("kl2s://1@zoda.example:443/spaces")}}));
    m_World->reload();

    // Bytes whose standard Base64 holds "+", "/" and padding.
    QByteArray key;
    for (int i = 0; i < 5; ++i)
        key.append("\xfb\xff\xbf", 3);
    key.append('\xfe');
    const QString urlSafeKey = QStringLiteral("-_-_-_-_-_-_-_-_-_-__g");
    CLocalCrypter crypter(m_World->account()->getRegUserName());
    QByteArray storedKey;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, key, storedKey));
    QByteArray storedShortPath;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray("s/abc"), storedShortPath));

    const struct
    {
        quint32 id;
        int flags;
        bool shortLink;
        bool withKey;
    } cases[] = {
        {2, 2, false, true},  // encrypted
        {3, 3, true, true},   // encrypted and password, short link
        {4, 1, false, false}, // password only
        {5, 0, true, false},  // plain, short link
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(addFile({c.id, kVisible, QStringLiteral("/"), QStringLiteral("p%1.txt").arg(c.id), c.id * 10,
                             c.id * 10}));
        ASSERT_TRUE(addVersion({c.id * 10, c.id}));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                           "PublishFlags, PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (?, 1, ?, ?, 20, ?, 1.0e12, 1.9e12, 0, ?, ?, 'pub.txt')"),
            {c.id, c.id, c.id * 10, c.flags, c.withKey ? storedKey : QByteArray(""),
             c.shortLink ? storedShortPath : QByteArray("")}));
    }
    forgetCaches();
    const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));
    QSet<QString> withoutQuery;
    for (const auto& c : cases) {
        const CModelData r = byID.value(c.id);
        const std::string label = std::to_string(c.id);
        ASSERT_TRUE(r.value(FR::RecentVersionPublished).toBool()) << label;
        EXPECT_TRUE(r.value(FR::Published).toBool()) << label;
        EXPECT_EQ(r.value(FR::RecentVersionPublishPasswordSet).toBool(), (c.flags & 1) != 0) << label;
        EXPECT_EQ(r.value(FR::RecentVersionPublishExpiryTime).toDateTime(),
                  QDateTime::fromMSecsSinceEpoch(qint64(1.9e12), Qt::UTC))
            << label;
        const QUrl link = r.value(FR::RecentVersionPublishURL).toUrl();
        ASSERT_TRUE(link.isValid() && !link.isEmpty()) << label;
        const QUrlQuery query(link);
        if (c.withKey) {
            EXPECT_EQ(query.queryItems(), (QList<QPair<QString, QString>>{{QStringLiteral("k"), urlSafeKey}}))
                << link.toString().toStdString();
        } else {
            EXPECT_FALSE(link.hasQuery()) << link.toString().toStdString();
        }
        EXPECT_EQ(link.toString(QUrl::RemoveQuery).contains(QStringLiteral("abc")), c.shortLink)
            << link.toString().toStdString();
        withoutQuery.insert(link.toString(QUrl::RemoveQuery));
    }
    EXPECT_EQ(withoutQuery.size(), 3) << "one short link, and a long link per version";
}

// A queued download shows its progress; only uploads count as uploading.
TEST_F(FileRowsTest, transferStateGivesProgressAndUploadingOnlyForUploads)
{
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("down.txt"), 20, 0}));
    ASSERT_TRUE(addVersion({20, 2, 4096, 1, 0, QByteArray(30, 'X')}));
    const QByteArray resource = QByteArray(30, 'X') + "20";
    forgetCaches();
    CTransferManager* transfers = CTransferManager::instance();
    bool ok = false;
    ASSERT_TRUE(transfers->downloadBlob(kSpace, resource, 4096, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                        CDBTransferLoadFlag::UserRequested, false, &ok));
    ASSERT_EQ(transfers->getTransferStatus(kSpace, resource), 3);
    const CModelData r = row(2);
    EXPECT_TRUE(r.value(FR::RecentVersionProgress).isValid());
    EXPECT_FALSE(r.value(FR::Uploading).toBool());
    transfers->removeTransfersBySpaceID(kSpace, true);
    EXPECT_FALSE(row(2).value(FR::RecentVersionProgress).isValid());
}

// A file whose version is not in the folder but in the offline archive
// shows the archived copy; a file in the folder keeps its own.
TEST_F(FileRowsTest, offlineArchivedVersionGivesTheThumbOfItsCopy)
{
    // The offline archive keeps copies below the Space's global ID.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user")));
    ASSERT_TRUE(addSpace(kSpace, {{QStringLiteral("GlobalID"), QByteArray(31, 'S') + "1"}}));
    m_World->reload();
    ASSERT_TRUE(addFile({2, kVisible, QStringLiteral("/"), QStringLiteral("away.png"), 20, 0}));
    ASSERT_TRUE(addVersion({20, 2, 10, 1, 64 /*offline archived*/}));
    ASSERT_TRUE(addFile({3, kVisible, QStringLiteral("/"), QStringLiteral("here.png"), 30, 30}));
    ASSERT_TRUE(addVersion({30, 3, 10, 1, 64}));
    forgetCaches();
    const QMap<quint32, CModelData> byID = rows(folderKey(QStringLiteral("/")));

    const CPath copy = CKernel::sOfflineArchiveManager()->getOfflineArchiveFile(
        kSpace, QByteArray::number(20).rightJustified(32, 'V'), QStringLiteral("away.png"), false);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(byID.value(2).value(FR::Thumb).toUrl(), QUrl::fromLocalFile(copy.absolutePathAndName(false, false)));
    EXPECT_TRUE(byID.value(2).value(FR::RecentVersionOfflineArchived).toBool());
    EXPECT_EQ(byID.value(3).value(FR::Thumb).toUrl(),
              QUrl::fromLocalFile(m_Dir.filePath(QStringLiteral("space1/here.png"))));
}
