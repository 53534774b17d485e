// The rows of the version list from a real database through the real item
// and version-status caches: numbered, unnumbered, deleted, delayed and
// conflicted versions, the Space's server, the default and real expiry of a
// publication, its link, the retention delete guard, and the requests that
// leave the rows as they are.
#include "CVersionWorld.h"

#include "core/CServerClock.h"
#include "cryptography/CLocalCrypter.h"
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"
#include "models/CFileModelDataFetcher.h"
#include "models/CVersionModelDataFetcher.h"

#include "support/CLogCapture.h"

#include <QUrlQuery>

namespace {

using VR = CVersionListModel;

QDateTime versionRowsFixedNow()
{
    return QDateTime(QDate(2026, 2, 10), QTime(9, 30), Qt::UTC);
}

class VersionRows : public VersionWorld
{
protected:
    void SetUp() override
    {
        VersionWorld::SetUp();
        m_PreviousClock = CVersionModelDataFetcher::setClock(&versionRowsFixedNow);
    }
    void TearDown() override
    {
        CVersionModelDataFetcher::setClock(m_PreviousClock);
        CSettings::instance()->setSetting(CSetting::DefaultPublishExpiryDays, QStringLiteral("0"));
        VersionWorld::TearDown();
    }

    CFetchResult fetchKey(const QVariant& key)
    {
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(key);
        return m_Fetcher.fetch(request);
    }
    QMap<quint32, CModelData> rowsOf(quint32 fileID)
    {
        QMap<quint32, CModelData> byID;
        for (const CModelData& row : fetchKey(QVariant(fileID)).fullFetchResult())
            byID.insert(row.value(VR::VersionID).toUInt(), row);
        return byID;
    }
    // The Space on a host of the given version, at that host's URL.
    void moveSpaceToHost(const QString& hostVersion)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), hostVersion));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET URL = ? WHERE ID = ?"),
                                      {CTestSpaces::encrypted(QStringLiteral("kl2s://1@zoda.example:443/spaces")),
                                       kSpace}));
        m_World->reload();
        forgetCaches();
    }

    CVersionModelDataFetcher m_Fetcher;
    CVersionModelDataFetcher::Clock m_PreviousClock = nullptr;
};

} // namespace

TEST_F(VersionRows, everyKindOfVersionGivesItsNumbersStateAndNames)
{
    ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 12, 11));
    ASSERT_TRUE(addVersionRow({11, 5, 1, kDeleted, true, 0, kAliceDevice, 0.0, kBobDevice}));
    ASSERT_TRUE(addVersionRow({12, 5, 2, kConflicted | kVersionOffline, true, 11, kBobDevice, 1.0e12}));
    ASSERT_TRUE(addVersionRow({13, 5, 0, 0, false, 12}));
    forgetCaches();

    const CFetchResult result = fetchKey(QVariant(5u));
    ASSERT_EQ(result.fetchType(), CFetchInfo::FullFetch);
    ASSERT_EQ(result.fullFetchResult().size(), 3);
    const QMap<quint32, CModelData> rows = rowsOf(5);
    const CModelData deleted = rows.value(11);
    const CModelData current = rows.value(12);
    const CModelData delayed = rows.value(13);

    // The unnumbered third version counts on from the numbered ones.
    EXPECT_EQ(delayed.value(VR::VersionDisplayNumber).toString(), QStringLiteral("3 (*)"));
    EXPECT_EQ(delayed.value(VR::VersionNumber).toUInt(), 0u);
    EXPECT_EQ(delayed.value(VR::VersionSortRole).value<VR::SortPair>(), VR::SortPair(0xFFFFFFFFu, 13u));
    EXPECT_EQ(current.value(VR::VersionSortRole).value<VR::SortPair>(), VR::SortPair(2u, 12u));
    EXPECT_EQ(delayed.value(VR::ParentVersionNumber).toUInt(), 2u);
    EXPECT_EQ(delayed.value(VR::ParentVersionDisplayNumber).toString(), QStringLiteral("2"));
    EXPECT_TRUE(delayed.value(VR::IsDelayed).toBool());
    EXPECT_FALSE(delayed.value(VR::IsNotDeletedNotDelayed).toBool());
    EXPECT_TRUE(delayed.value(VR::VersionResourceID).toByteArray().isEmpty());

    // Without a parent: number 0, shown as a provisional 0.
    EXPECT_EQ(deleted.value(VR::ParentVersionID).toUInt(), 0u);
    EXPECT_EQ(deleted.value(VR::ParentVersionNumber).toUInt(), 0u);
    EXPECT_EQ(deleted.value(VR::ParentVersionDisplayNumber).toString(), QStringLiteral("0 (*)"));
    EXPECT_TRUE(deleted.value(VR::IsDeleted).toBool());
    EXPECT_TRUE(deleted.value(VR::DeleteTime).toDateTime().isValid());
    EXPECT_FALSE(deleted.value(VR::DeleteDisplayTime).toString().isEmpty());
    EXPECT_FALSE(deleted.value(VR::IsNotDeletedNotDelayed).toBool());
    EXPECT_FALSE(deleted.value(VR::IsDeletable).toBool()) << "already deleted";
    EXPECT_TRUE(deleted.value(VR::CurrentInFS).toBool());
    EXPECT_FALSE(deleted.value(VR::Current).toBool());
    EXPECT_FALSE(current.value(VR::DeleteTime).toDateTime().isValid());

    // Bob created the current version and deleted the first one.
    const QString bob = current.value(VR::CreatorDisplayName).toString();
    EXPECT_FALSE(bob.isEmpty());
    EXPECT_EQ(deleted.value(VR::DeleterDisplayName).toString(), bob);
    EXPECT_NE(deleted.value(VR::CreatorDisplayName).toString(), bob);
    EXPECT_TRUE(current.value(VR::DeleterDisplayName).toString().isEmpty());

    EXPECT_TRUE(current.value(VR::Current).toBool());
    EXPECT_FALSE(current.value(VR::CurrentInFS).toBool());
    EXPECT_TRUE(current.value(VR::Conflicted).toBool());
    EXPECT_TRUE(current.value(VR::OfflineAvailable).toBool());
    EXPECT_TRUE(current.value(VR::HasBeenOpened).toBool());
    EXPECT_FALSE(deleted.value(VR::HasBeenOpened).toBool());
    EXPECT_TRUE(current.value(VR::IsNotDeletedNotDelayed).toBool());
    EXPECT_EQ(current.value(VR::Size).toLongLong(), 2048);
    EXPECT_TRUE(current.value(VR::sizeIsNotNull).toBool());
    EXPECT_EQ(current.value(VR::SubTitle).toString(),
              current.value(VR::DisplaySize).toString() + QStringLiteral(" - ") +
                  current.value(VR::CreateDisplayTime).toString() + QStringLiteral(" - ") + bob);
    EXPECT_TRUE(current.value(VR::CanEdit).toBool());
    EXPECT_TRUE(current.value(VR::CanDownloadBlob).toBool());
    EXPECT_FALSE(current.value(VR::TransferProgress).isValid());
    EXPECT_FALSE(current.value(VR::Published).toBool());
    EXPECT_TRUE(current.value(VR::PublishedVersionURL).toUrl().isEmpty());
    for (int role = VR::VersionID; role <= VR::HasBeenOpened; ++role)
        EXPECT_TRUE(current.contains(role)) << role;
}

TEST_F(VersionRows, theHostServersVersionDecidesTheNewServerRole)
{
    ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 12, 12));
    ASSERT_TRUE(addVersionRow({12, 5, 1}));
    const struct
    {
        const char* version;
        bool later;
    } cases[] = {{"3.7.4", false}, {"3.7.5", true}, {"3.8.0", true}, {"4.0.0", true}, {"3.6.9", false}};
    for (const auto& c : cases) {
        moveSpaceToHost(QString::fromLatin1(c.version));
        EXPECT_EQ(rowsOf(5).value(12).value(VR::SpaceIsServer375orLater).toBool(), c.later) << c.version;
    }
}

TEST_F(VersionRows, anUnpublishedVersionOffersTheDefaultExpiryFromTheFetchTime)
{
    ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 12, 12));
    ASSERT_TRUE(addVersionRow({12, 5, 1}));
    const struct
    {
        int days;
        QDateTime expiry;
    } cases[] = {{30, versionRowsFixedNow().addDays(30)}, {0, QDateTime()}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DefaultPublishExpiryDays, QString::number(c.days)));
        const QDateTime expiry = rowsOf(5).value(12).value(VR::PublishExpiryTime).toDateTime();
        EXPECT_EQ(expiry, c.expiry) << c.days;
        EXPECT_EQ(expiry.isNull(), c.days == 0) << c.days;
    }
}

// The link of a published version is the one the file list gives the same
// version: short when there is a short path, with the key of an encrypted
// publication as "k".
TEST_F(VersionRows, aPublishedVersionShowsTheFileListsLinkWithItsKey)
{
    moveSpaceToHost(QStringLiteral("3.7.5"));
    QByteArray key;
    for (int i = 0; i < 5; ++i)
        key.append("\xfb\xff\xbf", 3);
    CLocalCrypter crypter(m_World->account()->getRegUserName());
    QByteArray storedKey;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, key, storedKey));
    QByteArray storedShortPath;
    ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray("s/abc"), storedShortPath));
    const struct
    {
        quint32 file;
        int flags;
        bool shortLink;
    } cases[] = {{5, 2, false}, {6, 3, true}};
    for (const auto& c : cases) {
        const quint32 version = c.file * 10;
        ASSERT_TRUE(addVersionedFile(c.file, QStringLiteral("p%1.txt").arg(c.file), version, version));
        ASSERT_TRUE(addVersionRow({version, c.file, 1}));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                           "PublishFlags, PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (?, ?, ?, ?, 5010, ?, 1.0e12, 1.9e12, 0, ?, ?, 'pub.txt')"),
            {c.file, kSpace, c.file, version, c.flags, storedKey, c.shortLink ? storedShortPath : QByteArray("")}));
    }
    forgetCaches();
    CSpaceModelKey::registerMetaType();
    CFileModelDataFetcher files;
    CFetchRequest folder(CFetchInfo::FullFetch);
    folder.setKey(QVariant::fromValue(
        CSpaceModelKey(CSpacePathKey(kSpace, CPath(QStringLiteral("/")), false), {}, 0, QString())));
    QMap<quint32, QUrl> fileLinks;
    for (const CModelData& row : files.fetch(folder).fullFetchResult())
        fileLinks.insert(row.value(CFileListModel::FileID).toUInt(),
                         row.value(CFileListModel::RecentVersionPublishURL).toUrl());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The key goes into the row only, never into the log.
        CLogCapture log(CLog::LL_Debug);
        const CModelData row = rowsOf(c.file).value(c.file * 10);
        for (const QString& message : log.messages())
            EXPECT_FALSE(message.contains(QStringLiteral("-_-_-_"))) << message.toStdString();
        ASSERT_TRUE(row.value(VR::Published).toBool());
        EXPECT_EQ(row.value(VR::PublishPasswordSet).toBool(), (c.flags & 1) != 0);
        EXPECT_EQ(row.value(VR::PublishExpiryTime).toDateTime(), QDateTime::fromMSecsSinceEpoch(qint64(1.9e12), Qt::UTC));
        const QUrl link = row.value(VR::PublishedVersionURL).toUrl();
        EXPECT_EQ(QUrlQuery(link).queryItems(),
                  (QList<QPair<QString, QString>>{{QStringLiteral("k"), QStringLiteral("-_-_-_-_-_-_-_-_-_-_")}}));
        EXPECT_EQ(link.toString(QUrl::RemoveQuery).contains(QStringLiteral("abc")), c.shortLink);
        EXPECT_EQ(link, fileLinks.value(c.file));
    }
}

// Under the retention delete guard a version may go only once its file is
// past the retention period, whatever the rights allow.
TEST_F(VersionRows, theRetentionDeleteGuardHoldsVersionsUntilThePeriodIsOver)
{
    const int thisYear = QDate::currentDate().year();
    const struct
    {
        bool guard;
        int documentYear;
        bool deletable;
    } cases[] = {{false, thisYear, true}, {true, thisYear, false}, {true, thisYear - 5, true}};
    ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 12, 12));
    ASSERT_TRUE(addVersionRow({11, 5, 1}));
    ASSERT_TRUE(addVersionRow({12, 5, 2}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.documentYear);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET DataRetentionType = 1, "
                                                     "DataRetentionPeriod = 12, Flags = ? WHERE ID = ?"),
                                      {c.guard ? int(CSpace::SF_RetentionDeleteGuard) : 0, kSpace}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET DocumentYear = ?, DocumentMonth = 1 "
                                                     "WHERE ID = 5"),
                                      {c.documentYear}));
        m_World->reload();
        // The period is judged by the server's clock, heard on this one.
        CServerClock::noteAccepted(m_World->space(kSpace)->getEncodedServerString(), 0);
        forgetCaches();
        const CModelData row = rowsOf(5).value(11);
        EXPECT_TRUE(row.value(VR::SpaceDataRetentionEnabled).toBool());
        EXPECT_EQ(row.value(VR::IsDeletable).toBool(), c.deletable);
    }
}

// A request the fetcher cannot answer, and a read of the versions that
// fails, answer the invalid result: the model keeps what it shows rather
// than a file seeming to have no versions.
TEST_F(VersionRows, keysWithoutAFileAndFailedReadsLeaveTheShownRows)
{
    ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 12, 12));
    ASSERT_TRUE(addVersionRow({11, 5, 1}));
    ASSERT_TRUE(addVersionRow({12, 5, 2}));
    forgetCaches();
    const struct
    {
        const char* name;
        QVariant key;
        int assertions;
    } cases[] = {{"0", QVariant(0u), 1}, {"text", QVariant(QStringLiteral("x")), 1}, {"no file", QVariant(999u), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        EXPECT_EQ(fetchKey(c.key).fetchType(), CFetchInfo::Invalid);
        EXPECT_EQ(log.assertions(QStringLiteral("(ok && fileID)")), c.assertions);
    }
    // A file of versions that all went answers a valid, empty list.
    ASSERT_TRUE(addVersionedFile(6, QStringLiteral("b.txt"), 0, 0));
    forgetCaches();
    const CFetchResult none = fetchKey(QVariant(6u));
    EXPECT_EQ(none.fetchType(), CFetchInfo::FullFetch);
    EXPECT_TRUE(none.fullFetchResult().isEmpty());

    ASSERT_TRUE(showVersionsOf(5, 2));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version RENAME TO tbl_version_away")));
    EXPECT_EQ(fetchKey(QVariant(5u)).fetchType(), CFetchInfo::Invalid);
    m_Versions->refresh(QVariant(5u));
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(modelsWaitUntil([&] { return !m_Versions->isBusy(); }));
    EXPECT_EQ(shownVersionIDs().size(), 2);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_version_away RENAME TO tbl_version")));
}
