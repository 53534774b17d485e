// What a package is needed for, as the clean-up works it out from the rows
// that use it.
#include "CArchiveWorld.h"

#include "support/CLogCapture.h"
#include "sync/CCleanupArchiveTask.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 kVisible = 4;
constexpr quint32 kTrashed = 2;
constexpr quint32 kVirtual = 32;
constexpr quint32 kOfflineAvailable = 128;
constexpr quint32 kVersionOffline = 16;

class PackageStatusTest : public ::testing::Test
{
protected:
    CArchiveWorld world;

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    static bool addFile(quint32 id, quint32 flags, quint32 current, quint32 inFS)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, 3, 1, ?, 1.0e12, ?, '/', ?, ?, ?)"),
            {id, flags | kVisible, QStringLiteral("F%1").arg(id, 31, 10, QLatin1Char('0')).toLatin1(),
             QStringLiteral("f%1.txt").arg(id), current, inFS});
    }
    static bool addVersion(quint32 id, quint32 fileID, const QByteArray& resource, quint32 flags)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, 3, ?, 1, 1000.0, 10, 1, ?, ?, ?, ?)"),
            {id, fileID, flags, QByteArray(16, 'f'), entryName(int(id)).toLatin1(), resource});
    }
    static CVersionCache::Status status(char resource)
    {
        return CCleanupArchiveTask::updateStatus(3, resourceID(resource), CVersionCache::S_DOWNLOADED);
    }
};

TEST_F(PackageStatusTest, worksOutWhatEachPackageIsNeededFor)
{
    // A: current and in the file system; B: an old version; C: a trashed
    // file's current version; D: a virtual file's current version; E: the
    // current version not on disk of a plain file; N: nobody.
    ASSERT_TRUE(addFile(1, 0, 1, 1) && addVersion(1, 1, resourceID('A'), 0));
    ASSERT_TRUE(addFile(2, 0, 3, 3) && addVersion(2, 2, resourceID('B'), 0) && addVersion(3, 2, resourceID('Z'), 0));
    ASSERT_TRUE(addFile(4, kTrashed, 4, 0) && addVersion(4, 4, resourceID('C'), 0));
    ASSERT_TRUE(addFile(5, kVirtual, 5, 0) && addVersion(5, 5, resourceID('D'), 0));
    ASSERT_TRUE(addFile(6, 0, 6, 0) && addVersion(6, 6, resourceID('E'), 0));
    EXPECT_EQ(status('A'), CVersionCache::S_CURRENT_AND_IN_FS);
    EXPECT_EQ(status('B'), CVersionCache::S_OLD_OR_TRASHED);
    EXPECT_EQ(status('C'), CVersionCache::S_OLD_OR_TRASHED);
    EXPECT_EQ(status('D'), CVersionCache::S_META);
    EXPECT_EQ(status('E'), CVersionCache::S_UPLOADED);
    EXPECT_EQ(status('N'), CVersionCache::S_UNUSED);

    CLogCapture log;
    EXPECT_EQ(CCleanupArchiveTask::updateStatus(3, resourceID('A'), CVersionCache::S_NEW), CVersionCache::S_NEW);
    EXPECT_EQ(log.assertions(), 1);
}

TEST_F(PackageStatusTest, aLaterRowWantedOfflineKeepsThePackage)
{
    // The first row alone would settle on "uploaded"; the second row's
    // version is wanted offline and must keep the package.
    ASSERT_TRUE(addFile(1, 0, 1, 0) && addVersion(1, 1, resourceID('S'), 0));
    ASSERT_TRUE(addFile(2, 0, 9, 0) && addVersion(2, 2, resourceID('S'), kVersionOffline));
    EXPECT_EQ(status('S'), CVersionCache::S_OFFLINE_AVAILABLE);

    ASSERT_TRUE(addFile(3, kOfflineAvailable, 3, 0) && addVersion(3, 3, resourceID('O'), 0));
    EXPECT_EQ(status('O'), CVersionCache::S_OFFLINE_AVAILABLE);
}

} // namespace
