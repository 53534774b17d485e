// The published and commented states of versions, answered from memory:
// loaded from a real database, kept current by the switchboard's notices,
// and publications leaving at their expiry time without a refresh.
#include "core/CGuiVersionStatusCache.h"

#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "kernel/CSwitchBoard.h"

#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class CTestVersionStatusCache : public CGuiVersionStatusCache
{
public:
    CTestVersionStatusCache() = default;
};

// Puts the application state back when a test that stops the program ends.
class CAppStateScope
{
public:
    explicit CAppStateScope(CTask::ApplicationState state) { CTask::setApplicationState(state); }
    ~CAppStateScope() { CTask::setApplicationState(CTask::AS_Running); }
};

qint64 msSinceEpochNow() { return QDateTime::currentMSecsSinceEpoch(); }

CDBPublishedVersion publication(quint32 id, quint32 spaceID, quint32 fileID, quint32 versionID, qint64 expiryMs)
{
    CDBPublishedVersion record;
    record.setID(id);
    record.setSpaceID(spaceID);
    record.setFileID(fileID);
    record.setVersionID(versionID);
    record.setPublishTimeDouble(1.0e12);
    record.setExpiryTimeDouble(double(expiryMs));
    record.setPublishName(QStringLiteral("p%1").arg(id));
    return record;
}

class CGuiVersionStatusCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(3));
        ASSERT_TRUE(m_World.addSpace(5));
        m_World.reload();
    }

    static bool addComment(quint32 id, quint32 spaceID, quint32 fileID, quint32 versionID, quint32 deleterID = 0)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, "
                           "CreateTime, GlobalID) VALUES (?, ?, ?, ?, 1, ?, 1.0e12, ?)"),
            {id, spaceID, fileID, versionID, deleterID, QStringLiteral("c%1").arg(id)});
    }
    bool addPublication(quint32 id, quint32 spaceID, quint32 fileID, quint32 versionID, double expiryMs,
                               double deleteMs = 0.0)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (ID, SpaceID, FileID, VersionID, PublisherID, "
                           "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (?, ?, ?, ?, 1, 1.0e12, ?, ?, ?, ?, ?)"),
            {id, spaceID, fileID, versionID, expiryMs, deleteMs, localEncrypted(QStringLiteral("key-%1").arg(id)),
             localEncrypted(QStringLiteral("/s/%1").arg(id)), QStringLiteral("p%1").arg(id)});
    }
    // The publication's secrets as the program stores them: encrypted with
    // the account's registration user name.
    QByteArray localEncrypted(const QString& plain) const
    {
        CLocalCrypter crypter(m_World.account()->getRegUserName());
        QByteArray out;
        EXPECT_TRUE(crypter.encrypt(CTask::isApplicationRunning, plain.toUtf8(), out));
        return out;
    }

    CTestSpaces m_World;
};

} // namespace

TEST_F(CGuiVersionStatusCacheTest, loadsActiveCommentsAndPublicationsOfAllSpacesWithTwoStatements)
{
    const double hourAhead = double(msSinceEpochNow() + 3600 * 1000);
    ASSERT_TRUE(addComment(1, 3, 10, 100));
    ASSERT_TRUE(addComment(2, 3, 10, 101, 7)); // deleted
    ASSERT_TRUE(addComment(3, 5, 0, 0));       // on the Space itself
    ASSERT_TRUE(addPublication(1, 3, 10, 100, 0.0));
    ASSERT_TRUE(addPublication(2, 3, 11, 110, hourAhead));
    ASSERT_TRUE(addPublication(3, 3, 12, 120, 0.0, 1.0e12));                 // deleted
    ASSERT_TRUE(addPublication(4, 5, 13, 130, double(msSinceEpochNow() - 1000)));    // expired
    ASSERT_TRUE(addPublication(5, 9, 14, 140, 0.0));                         // no such Space

    CTestStatementTrace trace;
    CTestVersionStatusCache cache;
    EXPECT_EQ(trace.startingWith(QStringLiteral("SELECT")).size(), 2) << trace.statements().join('\n').toStdString();

    EXPECT_TRUE(cache.isVersionCommented(3, 10, 100));
    EXPECT_FALSE(cache.isVersionCommented(3, 10, 101));
    EXPECT_TRUE(cache.hasCommentedVersion(3, 10));
    EXPECT_TRUE(cache.hasSpaceComments(5));
    EXPECT_TRUE(cache.isVersionCommented(5, 0, 0));
    EXPECT_FALSE(cache.hasSpaceComments(3));

    EXPECT_TRUE(cache.isVersionPublished(3, 10, 100));
    EXPECT_TRUE(cache.isVersionPublished(3, 11, 110));
    EXPECT_FALSE(cache.isVersionPublished(3, 12, 120));
    EXPECT_FALSE(cache.hasPublishedVersions(5));
    EXPECT_FALSE(cache.hasPublishedVersions(9));
    EXPECT_EQ(cache.getPublishedVersionCount(3, 10), 1);
    EXPECT_EQ(cache.getPublishedVersionInfo(3, 11, 110).getExpiryTimeDouble(), hourAhead);
    EXPECT_EQ(cache.getPublishedVersionInfo(3, 12, 120), CDBPublishedVersion::s_Empty);

    // The secrets were decrypted while loading: the cached copy answers
    // whatever name a later reader passes.
    trace.clear();
    const CDBPublishedVersion held = cache.getPublishedVersionInfo(3, 10, 100);
    EXPECT_EQ(held.getPlainKey(QStringLiteral("someone-else")), QByteArray("key-1"));
    EXPECT_EQ(held.getPlainShortUrlPath(QStringLiteral("someone-else")), QStringLiteral("/s/1"));
    EXPECT_TRUE(trace.statements().isEmpty());
}

TEST_F(CGuiVersionStatusCacheTest, refreshingOneSpaceLeavesTheOthersAlone)
{
    ASSERT_TRUE(addComment(1, 3, 10, 100));
    ASSERT_TRUE(addComment(2, 5, 20, 200));
    ASSERT_TRUE(addPublication(1, 3, 10, 100, 0.0));
    ASSERT_TRUE(addPublication(2, 5, 20, 200, 0.0));
    CTestVersionStatusCache cache;
    // An expiring publication of Space 3 that the database does not have:
    // the refresh must drop its expiry entry with it, or it would unpublish
    // the reloaded record of the same version later.
    cache.onFileVersionPublished(publication(9, 3, 11, 110, msSinceEpochNow() - 1000));

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_comment")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_publishedversion")));
    ASSERT_TRUE(addPublication(3, 3, 11, 110, 0.0));
    cache.refreshPublishedAndCommentedInfos({3});

    EXPECT_FALSE(cache.isVersionCommented(3, 10, 100));
    EXPECT_FALSE(cache.isVersionPublished(3, 10, 100));
    EXPECT_TRUE(cache.isVersionPublished(3, 11, 110));
    EXPECT_EQ(cache.getPublishedVersionInfo(3, 11, 110).getID(), 3u);
    EXPECT_TRUE(cache.isVersionCommented(5, 20, 200));
    EXPECT_TRUE(cache.isVersionPublished(5, 20, 200));
}

TEST_F(CGuiVersionStatusCacheTest, aRefreshWhileStoppingKeepsWhatIsHeldAndReadsNothing)
{
    ASSERT_TRUE(addComment(1, 3, 10, 100));
    CTestVersionStatusCache cache;
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_comment")));
    CAppStateScope stopping(CTask::AS_GuiQuitting);
    CTestStatementTrace trace;
    cache.onSpaceChanged(3);
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_TRUE(cache.isVersionCommented(3, 10, 100));
}

TEST_F(CGuiVersionStatusCacheTest, expiredPublicationsLeaveAtTheNextQuestion)
{
    CTestVersionStatusCache cache;
    const qint64 past = msSinceEpochNow() - 1000;
    cache.onFileVersionPublished(publication(1, 3, 10, 100, past));
    cache.onFileVersionPublished(publication(2, 3, 11, 110, past));
    cache.onFileVersionPublished(publication(3, 3, 12, 120, past));
    cache.onFileVersionPublished(publication(4, 3, 13, 130, 0));
    cache.onFileVersionPublished(publication(5, 3, 14, 140, msSinceEpochNow() + 3600 * 1000));
    // Removing one of two entries of the same time leaves the other.
    cache.removeFromPublishExpiryTimes(3, 12, 120, QDateTime::fromMSecsSinceEpoch(past, Qt::UTC));

    CTestStatementTrace trace;
    EXPECT_FALSE(cache.isVersionPublished(3, 10, 100));
    EXPECT_FALSE(cache.hasPublishedVersion(3, 11));
    EXPECT_EQ(cache.getPublishedVersionInfo(3, 11, 110), CDBPublishedVersion::s_Empty);
    EXPECT_TRUE(cache.isVersionPublished(3, 12, 120));
    EXPECT_TRUE(cache.isVersionPublished(3, 13, 130));
    EXPECT_TRUE(cache.isVersionPublished(3, 14, 140));
    EXPECT_TRUE(trace.statements().isEmpty());
}

// Publishing again, or changing a publication's expiry, replaces the held
// record; the old expiry time must not unpublish the version.
TEST_F(CGuiVersionStatusCacheTest, aReplacedPublicationKeepsOnlyItsNewExpiry)
{
    const qint64 past = msSinceEpochNow() - 1000;
    const qint64 later = msSinceEpochNow() + 3600 * 1000;
    using Handler = void (CGuiVersionStatusCache::*)(const CDBPublishedVersion&);
    const struct
    {
        const char* name;
        Handler handler;
        qint64 newExpiry;
    } cases[] = {
        {"published again without expiry", &CGuiVersionStatusCache::onFileVersionPublished, 0},
        {"published again with a later expiry", &CGuiVersionStatusCache::onFileVersionPublished, later},
        {"expiry removed", &CGuiVersionStatusCache::onFileVersionPublishMetaChanged, 0},
        {"expiry moved later", &CGuiVersionStatusCache::onFileVersionPublishMetaChanged, later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestVersionStatusCache cache;
        cache.onFileVersionPublished(publication(1, 3, 10, 100, past));
        (cache.*c.handler)(publication(2, 3, 10, 100, c.newExpiry));
        EXPECT_TRUE(cache.isVersionPublished(3, 10, 100));
        const CDBPublishedVersion held = cache.getPublishedVersionInfo(3, 10, 100);
        EXPECT_EQ(held.getID(), 2u);
        EXPECT_EQ(held.getExpiryTimeDouble(), double(c.newExpiry));
    }
    // A change that moves the expiry into the past takes the version out.
    CTestVersionStatusCache cache;
    cache.onFileVersionPublished(publication(1, 3, 10, 100, later));
    cache.onFileVersionPublishMetaChanged(publication(1, 3, 10, 100, past));
    EXPECT_FALSE(cache.isVersionPublished(3, 10, 100));
}

TEST_F(CGuiVersionStatusCacheTest, unpublishingTakesTheExpiryAndEmptyLevelsWithIt)
{
    CTestVersionStatusCache cache;
    cache.onFileVersionPublished(publication(1, 3, 10, 100, msSinceEpochNow() - 1000));
    cache.onFileVersionPublished(publication(2, 3, 10, 101, 0));
    cache.onFileVersionPublished(publication(3, 3, 11, 110, 0));

    cache.onFileVersionUnpublished(3, 10, 100);
    // Were its old expiry entry still there, it would unpublish this one.
    cache.onFileVersionPublished(publication(4, 3, 10, 100, 0));
    EXPECT_TRUE(cache.isVersionPublished(3, 10, 100));
    EXPECT_EQ(cache.getPublishedVersionCount(3, 10), 2);

    cache.onFileVersionUnpublished(3, 10, 100);
    cache.onFileVersionUnpublished(3, 10, 101);
    EXPECT_FALSE(cache.hasPublishedVersion(3, 10));
    EXPECT_TRUE(cache.hasPublishedVersions(3));
    cache.onFileVersionUnpublished(3, 11, 110);
    EXPECT_FALSE(cache.hasPublishedVersions(3));
    // Unknown versions change nothing.
    cache.onFileVersionUnpublished(3, 11, 110);
    cache.onFileVersionUnpublished(8, 1, 1);
    EXPECT_FALSE(cache.hasPublishedVersions(3));
}

TEST_F(CGuiVersionStatusCacheTest, commentsComeAndGoByVersionFileAndSpace)
{
    CTestVersionStatusCache cache;
    cache.onFileVersionCommented(3, 10, 100, 1);
    cache.onFileVersionCommented(3, 10, 100, 2);
    cache.onFileVersionCommented(3, 10, 101, 3);
    cache.onSpaceCommented(3, 4);
    EXPECT_TRUE(cache.hasSpaceComments(3));
    EXPECT_TRUE(cache.isVersionCommented(3, 0, 0));

    cache.onFileVersionUncomment(3, 10, 100, 1);
    EXPECT_TRUE(cache.isVersionCommented(3, 10, 100));
    cache.onFileVersionUncomment(3, 10, 100, 2);
    EXPECT_FALSE(cache.isVersionCommented(3, 10, 100));
    EXPECT_TRUE(cache.hasCommentedVersion(3, 10));
    cache.onFileVersionUncomment(3, 10, 101, 3);
    EXPECT_FALSE(cache.hasCommentedVersion(3, 10));

    cache.onFileVersionCommented(3, 10, 100, 5);
    cache.onFileCommentsDeleted(3, 10);
    EXPECT_FALSE(cache.hasCommentedVersion(3, 10));
    EXPECT_TRUE(cache.hasSpaceComments(3));
    cache.onSpaceUncommented(3, 4);
    EXPECT_FALSE(cache.hasSpaceComments(3));
    cache.onSpaceCommented(3, 6);
    cache.onSpaceCommentsDeleted(3);
    EXPECT_FALSE(cache.hasSpaceComments(3));
    // Removing what is not there changes nothing.
    cache.onFileVersionUncomment(7, 1, 1, 1);
    cache.onFileCommentsDeleted(7, 1);
    cache.onSpaceCommentsDeleted(7);
    EXPECT_FALSE(cache.hasCommentedVersion(7, 1));
}

// On its own thread, as at boot on the kernel thread, the cache hears the
// switchboard's notices through that thread's event loop.
TEST_F(CGuiVersionStatusCacheTest, followsTheSwitchboardFromItsOwnThread)
{
    ASSERT_TRUE(addComment(1, 5, 20, 200));
    CTestVersionStatusCache cache;
    EXPECT_TRUE(cache.isVersionCommented(5, 20, 200));
    QThread thread;
    cache.moveToThread(&thread);
    thread.start();

    CSwitchBoard* board = CSwitchBoard::instance();
    emit board->fileVersionCommented(3, 10, 100, 1);
    emit board->spaceCommented(3, 2);
    emit board->fileVersionPublished(publication(1, 3, 10, 100, 0));
    emit board->fileVersionPublished(publication(2, 3, 11, 110, 0));
    emit board->fileVersionPublishMetaChanged(publication(3, 3, 11, 110, 0));
    emit board->fileVersionUnpublished(3, 10, 100);
    emit board->fileVersionUncommented(3, 10, 100, 1);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_comment")));
    emit board->doSpaceModified(5);
    emit board->spaceCommentsDeleted(3);
    // The last notice is the marker that the queue has been worked off.
    emit board->fileCommentsDeleted(3, 99);
    emit board->spaceCommented(4, 9);
    EXPECT_TRUE(QTest::qWaitFor([&cache] { return cache.hasSpaceComments(4); }, 10000));

    EXPECT_FALSE(cache.isVersionPublished(3, 10, 100));
    EXPECT_EQ(cache.getPublishedVersionInfo(3, 11, 110).getID(), 3u);
    EXPECT_FALSE(cache.hasCommentedVersion(3, 10));
    EXPECT_FALSE(cache.hasSpaceComments(3));
    EXPECT_FALSE(cache.isVersionCommented(5, 20, 200));

    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(
        &cache, [&cache, home] { cache.moveToThread(home); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST_F(CGuiVersionStatusCacheTest, whatIsStoredIsShownOnceTheSpacesAreLoaded)
{
    // At a start the cache is made before the Spaces are read; an idle Space
    // sends no modification notice afterwards.
    CTestVersionStatusCache cache;
    ASSERT_TRUE(addComment(1, 3, 10, 100));
    ASSERT_TRUE(addComment(2, 5, 0, 0));
    ASSERT_TRUE(addPublication(1, 5, 20, 200, 0.0));
    ASSERT_FALSE(cache.hasCommentedVersion(3, 10));

    emit CSwitchBoard::instance()->doSpaceManagerInitialized();
    EXPECT_TRUE(cache.hasCommentedVersion(3, 10));
    EXPECT_TRUE(cache.isVersionCommented(3, 10, 100));
    EXPECT_TRUE(cache.hasSpaceComments(5));
    EXPECT_TRUE(cache.isVersionPublished(5, 20, 200));
}
