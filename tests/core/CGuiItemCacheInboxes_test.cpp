// The item cache's inboxes (one miss loads all of a Space's inboxes with
// their folders) and package contents (which versions a blob holds), and
// how the writers of versions keep the package lists true.
#include "CGuiItemCacheTestSupport.h"

#include "core/AGuiItemCache.h"

TEST_F(CGuiItemCacheTest, oneInboxMissCachesEveryInboxOfTheSpace)
{
    const CDBFile box = addFile(3, QStringLiteral("/"), QStringLiteral("box"), folderFlags());
    const CDBFile drop = addFile(3, QStringLiteral("/a/"), QStringLiteral("drop"), folderFlags());
    const CDBFile plain = addFile(3, QStringLiteral("/"), QStringLiteral("plain"), folderFlags());
    const CDBInbox boxInbox = addInbox(3, QStringLiteral("/box"));
    const CDBInbox dropInbox = addInbox(3, QStringLiteral("/a/drop"));
    addInbox(4, QStringLiteral("/box"));

    CTestStatementTrace trace;
    EXPECT_EQ(cache().getInbox(CSpacePathKey(box), false).getID(), 0u);
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_EQ(cache().getInbox(CSpacePathKey(box), true), boxInbox);
    EXPECT_FALSE(trace.statements().isEmpty());
    trace.clear();
    EXPECT_EQ(cache().getInbox(CSpacePathKey(drop), false), dropInbox);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(drop), true), dropInbox);
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_EQ(cache().getFillLevels().inboxes.count, 2);
    // The folders came along.
    EXPECT_EQ(cache().getFile(drop.getID(), false), drop);

    // A folder without an inbox: nothing kept, so each asking reads again.
    EXPECT_EQ(cache().getInbox(CSpacePathKey(plain), true).getID(), 0u);
    EXPECT_FALSE(trace.statements().isEmpty());
    trace.clear();
    EXPECT_EQ(cache().getInbox(CSpacePathKey(plain), true).getID(), 0u);
    EXPECT_FALSE(trace.statements().isEmpty());
    EXPECT_EQ(cache().getFillLevels().inboxes.count, 2);

    // While stopping only the cache answers.
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(box), true), boxInbox);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(4, CPath(QStringLiteral("/box")), false), true).getID(), 0u);
    CTask::setApplicationState(CTask::AS_Running);

    cache().invalidateSpace(3);
    EXPECT_EQ(cache().getFillLevels().inboxes.count, 0);
}

TEST_F(CGuiItemCacheTest, inboxesWhoseFolderDoesNotFitAreLeftOut)
{
    const CDBFile good = addFile(3, QStringLiteral("/"), QStringLiteral("good"), folderFlags());
    const CDBFile gone = addFile(3, QStringLiteral("/"), QStringLiteral("gone"), trashed(folderFlags()));
    const CDBInbox goodInbox = addInbox(3, QStringLiteral("/good"));
    const CDBInbox goneInbox = addInbox(3, QStringLiteral("/gone"));
    addInbox(3, QStringLiteral("/nowhere"));
    {
        CLogCapture log;
        EXPECT_EQ(cache().getInbox(CSpacePathKey(good), true), goodInbox);
        // Folders missing or in the trash have no place in the map: their
        // inboxes find no folder record.
        EXPECT_EQ(log.assertions(QStringLiteral("inbox.getSpaceID() == inboxDir.getSpaceID()")), 2);
        EXPECT_EQ(cache().getFillLevels().inboxes.count, 1);
    }

    // Stored with its trashed folder: logged, kept under the folder's
    // trashed key.
    CLogCapture log;
    cache().storeInbox(goneInbox, gone);
    EXPECT_EQ(log.assertions(QStringLiteral("!inboxDir.isTrashed()")), 1);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(gone), false), goneInbox);
    EXPECT_TRUE(CSpacePathKey(gone).isTrashed());
    struct Case
    {
        const char* assertion;
        CDBInbox inbox;
        CDBFile folder;
    };
    const QList<Case> refused = {
        {"inbox.getSpaceID() == inboxDir.getSpaceID()", goodInbox,
            addFile(4, QStringLiteral("/"), QStringLiteral("good"), folderFlags())},
        {"inboxDir.isDirectory()", goodInbox, addFile(3, QStringLiteral("/"), QStringLiteral("file"))},
        {"inboxPath == CPath(inbox.getPath())", goodInbox, gone},
    };
    for (const Case& c : refused) {
        log.clear();
        cache().invalidateInbox(c.inbox, c.folder);
        EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1) << c.assertion;
    }
    EXPECT_EQ(cache().getInbox(CSpacePathKey(good), false), goodInbox);

    // Without its folder record the inbox's path names both keys.
    cache().invalidateInbox(goodInbox, CDBFile::emptyRecord());
    EXPECT_EQ(cache().getInbox(CSpacePathKey(good), false).getID(), 0u);

    // Refreshing changes only what is cached.
    CDBInbox changed = goodInbox;
    changed.setDescription(QStringLiteral("new"));
    cache().maybeStoreInbox(changed, good);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(good), false).getID(), 0u);
    ASSERT_EQ(cache().getInbox(CSpacePathKey(good), true), goodInbox);
    cache().maybeStoreInbox(changed, good);
    EXPECT_EQ(cache().getInbox(CSpacePathKey(good), false).getDescription(), QStringLiteral("new"));
    cache().invalidateInbox(CSpacePathKey(good));
    EXPECT_EQ(cache().getInbox(CSpacePathKey(good), false).getID(), 0u);
}

TEST_F(CGuiItemCacheTest, aPackageListsItsVersionsAscendingAndIsReadOnce)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a"));
    for (unsigned int id : {41u, 17u, 23u})
        addVersion(3, file.getID(), "PKG", id);
    CTestStatementTrace trace;
    EXPECT_TRUE(cache().getVersionsInPackage("PKG", false).isEmpty());
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_EQ(cache().getVersionsInPackage("PKG", true), (QVector<unsigned int>{17, 23, 41}));
    trace.clear();
    EXPECT_EQ(cache().getVersionsInPackage("PKG", true), (QVector<unsigned int>{17, 23, 41}));
    EXPECT_TRUE(trace.statements().isEmpty());

    // Nothing in it: nothing kept, read again.
    EXPECT_TRUE(cache().getVersionsInPackage("EMPTY", true).isEmpty());
    EXPECT_EQ(trace.statements().size(), 1);
    EXPECT_TRUE(cache().getVersionsInPackage("EMPTY", true).isEmpty());
    EXPECT_EQ(trace.statements().size(), 2);
    EXPECT_EQ(cache().getFillLevels().packages.count, 1);
}

TEST_F(CGuiItemCacheTest, singlePackagesAreThoseHoldingExactlyOneVersion)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a"));
    addPackage(3, "ONE");
    addPackage(3, "THREE");
    addPackage(3, "NONE");
    addPackage(4, "OTHER");
    addVersion(3, file.getID(), "ONE");
    for (int i = 0; i < 3; ++i)
        addVersion(3, file.getID(), "THREE");
    addVersion(4, file.getID(), "OTHER");

    EXPECT_EQ(cache().getResourceIDsForSinglePackages(3), QSet<QByteArray>{"ONE"});
    EXPECT_EQ(cache().getFillLevels().packages.count, 2);
    EXPECT_EQ(cache().getVersionsInPackage("THREE", false).size(), 3);
    // The cached lists answer the second time.
    CTestStatementTrace trace;
    EXPECT_EQ(cache().getResourceIDsForSinglePackages(3), QSet<QByteArray>{"ONE"});
    EXPECT_EQ(reads(trace, QStringLiteral("tbl_version")).size(), 1); // only NONE
    cache().invalidatePackageContentCache();
    EXPECT_EQ(cache().getFillLevels().packages.count, 0);
}

// The version cache stores a new version into its open package while the
// item cache may hold that package's list: the write drops the list, so a
// package that has become shared is never taken for single (and its blob
// never deleted with the one version the old list named).
TEST_F(CGuiItemCacheTest, writingAVersionsPackageDropsThatPackagesList)
{
    CGuiItemCache* process = CGuiItemCache::instance();
    ASSERT_TRUE(process);
    CGuiItemCacheService::install(nullptr);
    const CDBFile file = addFile(5, QStringLiteral("/"), QStringLiteral("a"));
    addPackage(5, "OPEN");
    addPackage(5, "NEXT");
    const CDBVersion first = addVersion(5, file.getID(), "OPEN");
    CDBVersion moved = addVersion(5, file.getID(), "NEXT");
    const auto prime = [&] {
        process->getVersionsInPackage("OPEN", true);
        process->getVersionsInPackage("NEXT", true);
    };

    prime();
    ASSERT_EQ(process->getResourceIDsForSinglePackages(5), (QSet<QByteArray>{"OPEN", "NEXT"}));
    const CDBVersion second = addVersion(5, file.getID(), "OPEN");
    EXPECT_EQ(process->getResourceIDsForSinglePackages(5), QSet<QByteArray>{"NEXT"});
    EXPECT_EQ(process->getVersionsInPackage("OPEN", true), (QVector<unsigned int>{first.getID(), second.getID()}));

    // Moved from one package into another: both lists go.
    prime();
    moved.setResourceID("OPEN");
    ASSERT_TRUE(moved.commitDB());
    EXPECT_TRUE(process->getVersionsInPackage("NEXT", false).isEmpty());
    EXPECT_EQ(process->getVersionsInPackage("OPEN", true).size(), 3);

    // Deleted: its package's list goes.
    prime();
    ASSERT_TRUE(moved.deleteDB());
    EXPECT_EQ(process->getVersionsInPackage("OPEN", true).size(), 2);

    // Other changes leave the lists alone.
    prime();
    CDBVersion renamed = first;
    renamed.setSize(99);
    ASSERT_TRUE(renamed.commitDB());
    EXPECT_EQ(process->getVersionsInPackage("OPEN", false).size(), 2);
}
