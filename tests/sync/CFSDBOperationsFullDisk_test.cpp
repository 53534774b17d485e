// A receiving member whose Space folder lies on a small real disk (a tmpfs
// of its own): each round a new version of a file it holds arrives that the
// disk has no room for, and the room comes back after it. The member keeps
// its old copy, whole and recorded as on disk, while the disk is full (so no
// scan can read it as the user's deletion, and nothing goes into the trash),
// and takes the new version in once room is back, every round.
#include "CArchiverWorld.h"

#include "support/CLogCapture.h"
#include "support/CTestSmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const qint64 kFullDiskMiB = 1024 * 1024;
// Whole seconds since 1970 of the first version; each later one a second on.
const qint64 kFullDiskFirstSeconds = 1773576000;

QByteArray roundContent(int round, qint64 size)
{
    QByteArray bytes = "round " + QByteArray::number(round) + ":";
    bytes.append(QByteArray(static_cast<int>(size) - bytes.size(), static_cast<char>('a' + round)));
    return bytes;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(CFSDBOperationsFullDisk, aNewVersionWithoutRoomLeavesTheOldCopyAndComesOnceRoomIsBack)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    CTestSmallDisk disk(base.filePath(QStringLiteral("disk")), 32 * kFullDiskMiB);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    CArchiverWorld world({{QStringLiteral("SpaceRoot"), disk.path() + QStringLiteral("/Space")}});
    ASSERT_TRUE(world.isReady());
    CLogCapture log;
    const QString name = QStringLiteral("r1.bin");
    const QString onDisk = world.path(name);
    const auto temporaries = [&world]() {
        return QDir(world.root()).entryList(QStringList{QStringLiteral("~*")}, QDir::Files | QDir::Hidden);
    };

    QByteArray held = roundContent(0, 64 * 1024);
    ASSERT_TRUE(world.writeFile(name, held));
    ASSERT_TRUE(world.setModifyTime(name, kFullDiskFirstSeconds));
    ASSERT_TRUE(world.takeIn(name));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The new version arrives: its blob in the version cache and its row
        // the file's current version (taken in from the folder here), while
        // the folder holds the old copy, recorded as on disk.
        QList<CDBFile> rows = CArchiverWorld::rowsAt(QStringLiteral("/"), name);
        ASSERT_EQ(rows.size(), 1);
        const unsigned int heldVersion = rows.first().getCurrentVersionIDInFS();
        const QByteArray incoming = roundContent(round, 3 * kFullDiskMiB);
        ASSERT_TRUE(world.writeFile(name, incoming));
        ASSERT_TRUE(world.setModifyTime(name, kFullDiskFirstSeconds + round));
        ASSERT_TRUE(world.takeIn(name));
        rows = CArchiverWorld::rowsAt(QStringLiteral("/"), name);
        ASSERT_EQ(rows.size(), 1);
        CDBFile file = rows.first();
        CDBVersion newer = CDBVersion::getEntryByID(file.getCurrentVersionIDInFS());
        ASSERT_NE(newer.getID(), heldVersion);
        ASSERT_TRUE(newer.getFlags().testFlag(CDBVersionFlag::Archived));
        ASSERT_TRUE(world.writeFile(name, held));
        ASSERT_TRUE(world.setModifyTime(name, kFullDiskFirstSeconds + round - 1));
        file.setCurrentVersionID(newer.getID());
        file.setCurrentVersionIDInFS(heldVersion);
        file.setFSID(world.fsidOf(name));
        ASSERT_TRUE(file.commitDB());

        // One MiB left: the new version cannot be written beside the old.
        ASSERT_TRUE(disk.fill(kFullDiskMiB));
        {
            CRunnableOps ops(world.space(), nullptr);
            ops.unPurgeFileVersion(file, newer);
            EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
        }
        EXPECT_TRUE(fileBytes(onDisk) == held) << "r1.bin: " << fileBytes(onDisk).left(20).toStdString();
        file = CFSDBWorld::reload(file);
        EXPECT_EQ(file.getCurrentVersionIDInFS(), heldVersion);
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(CArchiverWorld::rowsAt(QStringLiteral("/"), name, true).isEmpty());

        // The room is back: the new version takes the old copy's place.
        ASSERT_TRUE(disk.unfill());
        {
            CRunnableOps ops(world.space(), nullptr);
            EXPECT_TRUE(ops.unPurgeFileVersion(file, newer));
            EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);
        }
        EXPECT_TRUE(fileBytes(onDisk) == incoming) << "r1.bin: " << fileBytes(onDisk).left(20).toStdString();
        EXPECT_EQ(CFSDBWorld::reload(file).getCurrentVersionIDInFS(), newer.getID());
        EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(QLatin1Char(' ')).toStdString();
        if (HasFailure())
            return;
        held = incoming;
    }
    // The test's process starts no database start-up of its own.
    EXPECT_EQ(log.assertions() - log.assertions(QStringLiteral("startUp()->dataBaseStarted()")), 0);
}
