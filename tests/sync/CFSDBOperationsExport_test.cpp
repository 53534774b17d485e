// Export of a version to a local place the user chose: the file written from
// the version cache with its times and permissions, folders made on the way,
// downloads for blobs not at hand, and targets that are refused: existing
// files, folders and links (never replaced, never followed), names that
// cannot exist, and copies that fail (nothing left under the name).
#include "CFSDBOperationsWorld.h"
#include "CSyncWorld.h"

#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Seconds since 1970 of the version (2026-03-15 12:00:00 UTC).
constexpr qint64 kExportVersionSeconds = 1773576000;

QByteArray readExportFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
}

class FSDBExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(CSyncWorld::useEmptyVersionCache());
        m_File = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("report.txt"), CDBFileFlag::Visible);
        m_File.setPermissions(QFileDevice::Permissions(0x6644));
        m_Version.setSpaceID(CFSDBWorld::kSpaceID);
        m_Version.setFileID(m_File.getID());
        m_Version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        m_Version.setGlobalID(QByteArray("VERSION") + QByteArray(25, 'E'));
        m_Version.setCreateTimeDouble(static_cast<double>(kExportVersionSeconds) * 1000.0);
        m_Version.setSize(7);
        QFile source(m_World.outside() + QStringLiteral("/source"));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write("content");
        source.close();
        QByteArray resourceID;
        QByteArray md5;
        ASSERT_TRUE(CArchiveManager::instance()->copyToArchive(nullptr, CFSDBWorld::kSpaceID,
                                                               CPath(source.fileName()),
                                                               QString::fromLatin1(m_Version.getGlobalID()),
                                                               resourceID, md5, false));
        ASSERT_TRUE(QFile::remove(source.fileName()));
        m_Version.setResourceID(resourceID);
        ASSERT_TRUE(m_Version.commitDB());
        m_File.setCurrentVersionID(m_Version.getID());
        ASSERT_TRUE(m_File.commitDB());
    }
    QString target(const QString& relative) const { return m_World.outside() + QLatin1Char('/') + relative; }
    bool exportTo(const QString& path) { return m_Ops.exportFileVersionInFS(m_File, m_Version, path); }

    CFSDBWorld m_World{{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'X')}}};
    CRunnableOps m_Ops{m_World.space(), nullptr};
    CDBFile m_File;
    CDBVersion m_Version;
};

} // namespace

TEST_F(FSDBExport, theVersionIsWrittenWithItsTimesAndPermissionsIntoNewFolders)
{
    const QString path = target(QStringLiteral("new/sub/report.txt"));
    ASSERT_TRUE(exportTo(path)) << int(m_Ops.getStatus());
    EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Success);
    EXPECT_EQ(readExportFile(path), QByteArray("content"));
    const QFileInfo info(path);
    EXPECT_EQ(info.lastModified().toSecsSinceEpoch(), kExportVersionSeconds);
    EXPECT_EQ(int(info.permissions()) & 0x7077, 0x6044);
    // Nothing of the copy in progress stays beside it.
    EXPECT_EQ(entriesOf(target(QStringLiteral("new/sub"))), QStringList{QStringLiteral("report.txt")});
}

// What stands at the target stays as it is: no file is replaced, no folder
// removed, no link followed.
TEST_F(FSDBExport, anythingAtTheTargetFailsTheExportAndStays)
{
    ASSERT_TRUE(QDir().mkpath(target(QStringLiteral("folder/inner"))));
    QFile existing(target(QStringLiteral("existing.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    QFile secret(target(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), target(QStringLiteral("link.txt"))));
    ASSERT_TRUE(QFile::link(target(QStringLiteral("nowhere.txt")), target(QStringLiteral("dangling.txt"))));

    for (const char* name : {"existing.txt", "folder", "link.txt", "dangling.txt"}) {
        EXPECT_FALSE(exportTo(target(QString::fromLatin1(name)))) << name;
        EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Error) << name;
    }
    EXPECT_EQ(readExportFile(existing.fileName()), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo(target(QStringLiteral("folder/inner"))).isDir());
    EXPECT_EQ(readExportFile(secret.fileName()), QByteArray("secret"));
    EXPECT_TRUE(QFileInfo(target(QStringLiteral("link.txt"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("nowhere.txt"))));
}

TEST_F(FSDBExport, aTargetThatCannotExistIsAnErrorAndWritesNothing)
{
    const QString longName = QString(256, QLatin1Char('n'));
    const QString cases[] = {
        target(longName),
        target(QStringLiteral("a/../escaped.txt")),
        target(QStringLiteral("./dot.txt")),
        QStringLiteral("relative/report.txt"),
        target(QStringLiteral("ends-in-a-folder/")),
    };
    for (const QString& path : cases) {
        EXPECT_FALSE(exportTo(path)) << path.toStdString();
        EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Error) << path.toStdString();
    }
    EXPECT_TRUE(entriesOf(m_World.outside()).isEmpty());
}

TEST_F(FSDBExport, aBlobNotAtHandIsDownloadedFirst)
{
    m_Version.setResourceID(QByteArray("MISSING") + QByteArray(25, 'R'));
    ASSERT_TRUE(m_Version.commitDB());
    EXPECT_FALSE(exportTo(target(QStringLiteral("report.txt"))));
    EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::WaitForDownload);
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("report.txt"))));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_transferload WHERE ResourceID = ?"),
                                  {m_Version.getResourceID()})
                  .toInt(),
              int(CDBTransferLoadFlag::UserRequested));
}

TEST_F(FSDBExport, aFailedCopyLeavesNothingUnderTheName)
{
    // The package is there but cannot be read.
    const CPath package = CArchiveManager::instance()->packageFile(m_World.space()->getGlobalSpaceID(),
                                                                   m_Version.getResourceID());
    QFile damaged(package.absolutePathAndName(false, false));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a package");
    damaged.close();
    EXPECT_FALSE(exportTo(target(QStringLiteral("report.txt"))));
    EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Error);
    EXPECT_TRUE(entriesOf(m_World.outside()).isEmpty());
}

TEST_F(FSDBExport, foldersAndDeletedVersionsAreRefused)
{
    CDBVersion deleted = m_Version;
    deleted.setFlag(CDBVersionFlag::Deleted, true);
    EXPECT_FALSE(m_Ops.exportFileVersionInFS(m_File, deleted, target(QStringLiteral("a.txt"))));
    EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Error);
    CDBFile folder = m_File;
    folder.setFlag(CDBFileFlag::Directory, true);
    EXPECT_FALSE(m_Ops.exportFileVersionInFS(folder, m_Version, target(QStringLiteral("b.txt"))));
    EXPECT_EQ(m_Ops.getStatus(), CFSDBOperations::Error);
    EXPECT_TRUE(entriesOf(m_World.outside()).isEmpty());
}
