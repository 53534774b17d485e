// Locks of event generators on items of Spaces and their folders.
#include "misc/CSpacePathLockManager.h"

#include "support/CLogCapture.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Lock = CSpacePathLockManager;

CSpacePathKey key(const char* path, quint32 space = 3, bool trashed = false)
{
    return CSpacePathKey(space, CPath(path), trashed);
}

// "type {owners}" of a key's entry, or "none".
std::string entryOf(const Lock& manager, const CSpacePathKey& k)
{
    Lock::Entry entry;
    if (!manager.getEntry(k, entry))
        return "none";
    QStringList owners;
    for (const QByteArray& owner : entry.second)
        owners.append(QString::fromLatin1(owner));
    owners.sort();
    return QStringLiteral("%1 {%2}").arg(entry.first).arg(owners.join(QLatin1Char(','))).toStdString();
}

} // namespace

TEST(CSpacePathLockManager, exclusiveLocksShareTheirFoldersAndFolderLocksWaitForThem)
{
    Lock manager;
    ASSERT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt"), Lock::SPLT_Exclusive, "A"));
    EXPECT_EQ(entryOf(manager, key("/docs/a.txt")), "1 {A}");
    EXPECT_EQ(entryOf(manager, key("/docs")), "0 {A}");
    EXPECT_EQ(entryOf(manager, key("/")), "none");
    EXPECT_EQ(manager.entryCount(), 2);

    ASSERT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/b.txt"), Lock::SPLT_Exclusive, "B"));
    EXPECT_EQ(entryOf(manager, key("/docs")), "0 {A,B}");

    // A folder with two sharers cannot become anybody's alone.
    EXPECT_FALSE(manager.acquireSpacePathAndSubPathLocks(key("/docs"), Lock::SPLT_Exclusive, "B"));
    EXPECT_EQ(entryOf(manager, key("/docs")), "0 {A,B}");
    // Nor can another owner's item.
    EXPECT_FALSE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt"), Lock::SPLT_Shared, "B"));
    // Asking again for what one holds changes nothing.
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt"), Lock::SPLT_Exclusive, "A"));
    EXPECT_EQ(entryOf(manager, key("/docs/a.txt")), "1 {A}");
    EXPECT_EQ(manager.entryCount(), 3);

    manager.releaseSpacePathLocks("A");
    EXPECT_EQ(entryOf(manager, key("/docs")), "0 {B}");
    EXPECT_EQ(entryOf(manager, key("/docs/a.txt")), "none");
    // Now B is the folder's only sharer and may take it.
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs"), Lock::SPLT_Exclusive, "B"));
    EXPECT_EQ(entryOf(manager, key("/docs")), "1 {B}");
    // A shared request of the exclusive owner keeps the lock exclusive.
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/c.txt"), Lock::SPLT_Shared, "B"));
    EXPECT_EQ(entryOf(manager, key("/docs")), "1 {B}");

    manager.releaseSpacePathLocks("nobody");
    EXPECT_EQ(manager.entryCount(), 3);
    manager.releaseSpacePathLocks("B");
    EXPECT_EQ(manager.entryCount(), 0);
}

TEST(CSpacePathLockManager, trashAndOtherSpacesAreIndependentKeys)
{
    Lock manager;
    ASSERT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt"), Lock::SPLT_Exclusive, "A"));
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt", 3, true), Lock::SPLT_Exclusive, "B"));
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs/a.txt", 4), Lock::SPLT_Exclusive, "C"));
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs", 4), Lock::SPLT_Exclusive, "C"));
    EXPECT_EQ(entryOf(manager, key("/docs", 3, true)), "0 {B}");
    EXPECT_EQ(entryOf(manager, key("/docs", 4)), "1 {C}");
}

TEST(CSpacePathLockManager, aRefusedFolderEndsTheWalkAndKeepsWhatWasGranted)
{
    Lock manager;
    ASSERT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/docs"), Lock::SPLT_Exclusive, "A"));
    EXPECT_FALSE(manager.acquireSpacePathAndSubPathLocks(key("/docs/sub/x.txt"), Lock::SPLT_Exclusive, "B"));
    EXPECT_EQ(entryOf(manager, key("/docs/sub/x.txt")), "1 {B}");
    EXPECT_EQ(entryOf(manager, key("/docs/sub")), "0 {B}");
    EXPECT_EQ(entryOf(manager, key("/docs")), "1 {A}");
    // The caller lets go of everything before it tries again.
    manager.releaseSpacePathLocks("B");
    EXPECT_EQ(manager.entryCount(), 1);
}

TEST(CSpacePathLockManager, theTopFolderIsNeverLockedAndAnEmptyOwnerIsReported)
{
    Lock manager;
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/"), Lock::SPLT_Exclusive, "A"));
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/"), Lock::SPLT_Exclusive, "B"));
    EXPECT_EQ(manager.entryCount(), 0);

    CLogCapture log;
    EXPECT_TRUE(manager.acquireSpacePathAndSubPathLocks(key("/a"), Lock::SPLT_Shared, QByteArray()));
    EXPECT_GE(log.assertions(QStringLiteral("!identifier.isEmpty()")), 1);
}

TEST(CSpacePathLockManager, theProcessWideInstanceIsReachedThroughTheKernel)
{
    ASSERT_NE(CKernel::sSpacePathLockManager(), nullptr);
    EXPECT_EQ(CKernel::sSpacePathLockManager(), CSpacePathLockManager::instance());
    EXPECT_TRUE(CSpacePathLockManager::exists());
}
