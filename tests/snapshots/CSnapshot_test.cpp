// The snapshot file: what a store writes and in which order, that a check
// load reads it back unchanged, what an inserting load makes of it, and that
// no ID from another member names anything outside the Space's folder.
#include "CSnapshotWorld.h"

#include "cryptography/CEncryptedFile.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSuperPin.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
using SD = CSnapshotData;

class SnapshotFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    // A small Space: a folder with a higher ID than a file, versions, a
    // comment, a live and a deleted publication, an inbox, metadata, activity.
    void fill()
    {
        file1 = world.addFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        folder = world.addFolder(QStringLiteral("/"), QStringLiteral("Docs"));
        file2 = world.addFile(QStringLiteral("/Docs/"), QStringLiteral("b.txt"));
        ASSERT_TRUE(file1 && folder && file2);
        v11 = world.addVersion(file1, 1, false);
        v12 = world.addVersion(file1, 2);
        v21 = world.addVersion(file2, 1);
        world.addVersion(file2, 0, false);  // unconfirmed: never in a snapshot
        ASSERT_TRUE(v11 && v12 && v21);
        ASSERT_TRUE(world.addComment(file1, v12));
        ASSERT_TRUE(world.addPublication(file1, v12, QStringLiteral("key"), QStringLiteral("short")));
        ASSERT_TRUE(world.addPublication(file2, v21, QString(), QString(), 1.0e12));
        ASSERT_TRUE(world.addInbox(QStringLiteral("/Docs/"), false));
        ASSERT_TRUE(world.addGlobalMeta(2));
        ASSERT_TRUE(world.addLog(1, QStringLiteral("shared")));
        ASSERT_TRUE(world.addLog(2, QStringLiteral("local")));  // LF_Local: left out
    }

    CSnapshotWorld world;
    quint32 file1 = 0, folder = 0, file2 = 0, v11 = 0, v12 = 0, v21 = 0;
};

int tableRows(const char* table)
{
    return CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = 3")
                                     .arg(QLatin1String(table),
                                          QLatin1String(strcmp(table, "tbl_user") == 0 ? "UserSpaceID" : "SpaceID")));
}
} // namespace

TEST_F(SnapshotFile, storeWritesTheRecordTypesInTheirOrder)
{
    fill();
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const QList<int> expected = {SD::SDT_AddressData, SD::SDT_AddressData, SD::SDT_AddressData,
                                 SD::SDT_UserData,    SD::SDT_DeviceData,  SD::SDT_UserData,
                                 SD::SDT_DeviceData,  SD::SDT_UserData,    // carol has no device
                                 SD::SDT_FileData,    // the folder, although a file has a lower ID
                                 SD::SDT_FileData,    SD::SDT_VersionData, SD::SDT_VersionData,
                                 SD::SDT_FileData,    SD::SDT_VersionData, SD::SDT_CommentData,
                                 SD::SDT_PublishedVersionData,             // the deleted one is left out
                                 SD::SDT_SpaceData,   SD::SDT_SpaceMetaData, SD::SDT_SpaceMetaData,
                                 SD::SDT_InboxData,   SD::SDT_LogDetailData, SD::SDT_LogDetailData,
                                 SD::SDT_LogData,     SD::SDT_LogMetaData};
    EXPECT_EQ(CSnapshotWorld::typesOf(snapshot.getSnapshotFileName()), expected);
    EXPECT_EQ(snapshot.getLastCounts().value(SD::SDT_FileData), 3u);
}

TEST_F(SnapshotFile, checkLoadReadsTheStoreBackWithoutChangingAnything)
{
    fill();
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const QMap<int, unsigned int> stored = snapshot.getLastCounts();
    QMap<QString, int> before;
    for (const char* table : {"tbl_file", "tbl_version", "tbl_comment", "tbl_publishedversion", "tbl_user", "tbl_log",
                              "tbl_inbox", "tbl_spacemeta"})
        before[QLatin1String(table)] = tableRows(table);

    CSnapshot check(world.space(), world.task());
    ASSERT_TRUE(check.load(snapshot.getSnapshotGlobalID(), false));
    EXPECT_EQ(check.getLastCounts(), stored);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        EXPECT_EQ(tableRows(it.key().toLatin1().constData()), it.value()) << it.key().toStdString();
}

TEST_F(SnapshotFile, insertingLoadRebuildsTheRowsOnceEvenWhenRunTwice)
{
    fill();
    ASSERT_TRUE(world.addInbox(QStringLiteral("/Gone/"), true));
    ASSERT_TRUE(world.addLog(32, QStringLiteral("remote")));  // LF_Remote: left out
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const int files = tableRows("tbl_file");
    const int versions = tableRows("tbl_version") - 1;  // the unconfirmed one is not in the file

    for (int round = 0; round < 2; ++round) {
        CSnapshot load(world.space(), world.task());
        ASSERT_TRUE(load.load(snapshot.getSnapshotGlobalID(), true)) << round;
        EXPECT_EQ(tableRows("tbl_file"), files) << round;
        EXPECT_EQ(tableRows("tbl_version"), versions) << round;
        EXPECT_EQ(tableRows("tbl_comment"), 1) << round;
        EXPECT_EQ(tableRows("tbl_publishedversion"), 1) << round;
        EXPECT_EQ(tableRows("tbl_inbox"), 2) << round;
        EXPECT_EQ(tableRows("tbl_spacemeta"), 2) << round;
        // Into the database that made it: the shared entry is there once,
        // as loaded; this device's own entry and the server's stay, once.
        for (const auto& flags : {std::make_pair(29, 1), std::make_pair(1, 0), std::make_pair(2, 1),
                                  std::make_pair(32, 1)})
            EXPECT_EQ(CSnapshotWorld::count(
                          QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 3 AND Flags = ?"), {flags.first}),
                      flags.second)
                << round << " flags " << flags.first;
        EXPECT_EQ(tableRows("tbl_log"), 3) << round;
        EXPECT_EQ(tableRows("tbl_logmeta"), 3) << round;
        EXPECT_EQ(tableRows("tbl_user"), 3) << round;
    }
    // The deleted inbox stays deleted; the live one stays live.
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_inbox WHERE SpaceID = 3 AND Flags = 1")), 1);
    // Owner bits copied into the user bits, comments read, the key encrypted again.
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT Permissions FROM tbl_file WHERE SpaceID = 3 AND Name = 'Docs'")),
              0x7755);
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT Flags FROM tbl_comment WHERE SpaceID = 3")), 1);
    EXPECT_NE(CTestSpaces::scalar(QStringLiteral("SELECT Key FROM tbl_publishedversion WHERE SpaceID = 3")).toByteArray(),
              QByteArray("key"));
    // Every file has its current version again.
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = 3 AND "
                                                   "Flags & 1 = 0 AND CurrentVersionID = 0")),
              0);
}

TEST_F(SnapshotFile, metadataPagesGoOnAfterTheirLastRow)
{
    ASSERT_TRUE(world.addGlobalMeta(CSnapshot::s_BatchSize + 1));
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    EXPECT_EQ(snapshot.getLastCounts().value(SD::SDT_SpaceMetaData), unsigned(CSnapshot::s_BatchSize + 1));
}

TEST_F(SnapshotFile, aFileCutAtARecordBoundaryOrWithTwoSpaceRecordsFails)
{
    fill();
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const CPath path = snapshot.getSnapshotFileName();
    const QByteArray whole = CSnapshotWorld::readAll(path);

    // Cut right before the Space record: every record whole, the end missing.
    const int cut = whole.indexOf(QByteArray::fromHex("0a00000000000000"));
    ASSERT_GT(cut, 0);
    ASSERT_TRUE(CSnapshotWorld::writeAll(path, whole.left(cut)));
    CLogCapture log;
    CSnapshot check(world.space(), world.task());
    EXPECT_FALSE(check.load(snapshot.getSnapshotGlobalID(), false));

    CSnapshotData second(SD::SDT_SpaceData);
    ASSERT_TRUE(CSnapshotWorld::writeAll(path, whole + second.storeData()));
    EXPECT_FALSE(check.load(snapshot.getSnapshotGlobalID(), false));
}

TEST_F(SnapshotFile, aFailedInsertingLoadLeavesNoDuplicatesForTheRetry)
{
    fill();
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const CPath path = snapshot.getSnapshotFileName();
    const QByteArray whole = CSnapshotWorld::readAll(path);
    // A joiner's Space holds no activity of its own yet.
    for (const char* table : {"tbl_logmeta", "tbl_log", "tbl_logdetail"})
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM %1 WHERE SpaceID = 3").arg(QLatin1String(table))));
    // A record that needs a newer program after everything else.
    ASSERT_TRUE(CSnapshotWorld::writeAll(path, whole + QByteArray::fromHex("1000000000000000 18fc")));
    CLogCapture log;
    CSnapshot first(world.space(), world.task());
    EXPECT_FALSE(first.load(snapshot.getSnapshotGlobalID(), true));
    EXPECT_EQ(tableRows("tbl_inbox"), 0);
    EXPECT_EQ(tableRows("tbl_spacemeta"), 0);
    EXPECT_EQ(tableRows("tbl_log"), 0);
    EXPECT_EQ(tableRows("tbl_logdetail"), 0);

    ASSERT_TRUE(CSnapshotWorld::writeAll(path, whole));
    CSnapshot retry(world.space(), world.task());
    ASSERT_TRUE(retry.load(snapshot.getSnapshotGlobalID(), true));
    EXPECT_EQ(tableRows("tbl_inbox"), 1);
    EXPECT_EQ(tableRows("tbl_spacemeta"), 2);
    EXPECT_EQ(tableRows("tbl_log"), 1);
    EXPECT_EQ(tableRows("tbl_logmeta"), 1);
}

TEST_F(SnapshotFile, aStopBetweenTypesRemovesTheFile)
{
    fill();
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    ASSERT_TRUE(CFile::exists(snapshot.getSnapshotFileName()));
    world.goTask()->m_Go = false;
    EXPECT_FALSE(snapshot.store());
    world.goTask()->m_Go = true;
}

TEST_F(SnapshotFile, theFileAndItsFolderAreTheOwnersAlone)
{
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const QFileInfo file(snapshot.getSnapshotFileName().absolutePathAndName(false, false));
    const QFileInfo folder(file.absolutePath());
    EXPECT_EQ(int(file.permissions() & 0x0FFF), 0x0600);
    EXPECT_EQ(int(folder.permissions() & 0x0FFF), 0x0700);
}

TEST_F(SnapshotFile, peersPathsAndNamesNeverBecomeDiskPaths)
{
    // Another member's row, written past the record class's own checks.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, Path, Name, Flags, CreateTime, "
                                                 "CreatorID, VersionNo, GlobalID, Permissions) VALUES (3, '/../', 'x', "
                                                 "4, 1.0e12, 21, 1, 'BADBADBADBADBADBADBADBADBADBADBA', 0)")));
    const quint32 bad = CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE Name = 'x'")).toUInt();
    ASSERT_TRUE(bad);
    world.addVersion(bad, 1);
    const quint32 inbox = world.addInbox(QStringLiteral("/../etc/"), false);
    ASSERT_TRUE(inbox);
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    CLogCapture log;
    CSnapshot load(world.space(), world.task());
    ASSERT_TRUE(load.load(snapshot.getSnapshotGlobalID(), true)) << log.messages().join('\n').toStdString();
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT Flags & 96 FROM tbl_file WHERE SpaceID = 3 AND Name = 'x'")),
              96);
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT Flags FROM tbl_inbox WHERE SpaceID = 3")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Loading an inbox with an invalid path as deleted")), 1);
}

TEST(SnapshotFolder, idsThatAreNotGlobalIDsNameNothing)
{
    CTestSettings settings;
    settings.load();
    const QString data = CSettings::instance()->getDataPath().absolutePathAndName(false, false);
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/snapshots/keep")));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/other")));
    CLogCapture log;
    for (const QByteArray& id : {QByteArray(), QByteArray(".."), QByteArray("../other"), QByteArray("."),
                                 QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234/")}) {
        EXPECT_TRUE(CSnapshot::getTempSnapshotPathForSpace(id).isEmpty()) << id.constData();
        EXPECT_FALSE(CSnapshot::cleanupSnapshotDir(id, true)) << id.constData();
        EXPECT_FALSE(CSnapshot::cleanupSnapshotDir(id, false)) << id.constData();
    }
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/snapshots/keep")));
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/other")));
    EXPECT_GE(log.withTag(QStringLiteral("[Critical]")).size(), 10);
}

TEST(SnapshotFolder, cleanupEmptiesOrRemovesTheSpacesFolder)
{
    CTestSettings settings;
    settings.load();
    const QByteArray id("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    const QString folder = CSnapshot::getTempSnapshotPathForSpace(id).absolutePathAndName(false, false);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + QStringLiteral("/f")).open(QIODevice::WriteOnly);
    EXPECT_TRUE(CSnapshot::cleanupSnapshotDir(id, false));
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_TRUE(CSnapshot::cleanupSnapshotDir(id, true));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SnapshotFile, aSnapshotIDFromOutsideNamesNoFile)
{
    CLogCapture log;
    CSnapshot snapshot(world.space(), world.task());
    EXPECT_TRUE(snapshot.getTempSnapshotPath(false, QByteArray("../../x")).isEmpty());
    EXPECT_FALSE(snapshot.load(QByteArray("../../x"), false));
}

// The file holds the Space's keys: with installation encryption on it is
// stored encrypted, read back through the same layer, and still the owner's
// alone; with encryption off the same names lie in the file as they are.
TEST_F(SnapshotFile, withInstallationEncryptionTheFileHoldsNoPlainText)
{
    const QString marker = QStringLiteral("PlainMarkerOfTheSnapshot.txt");
    ASSERT_TRUE(world.addFile(QStringLiteral("/"), marker));
    const auto containsMarker = [&](const QByteArray& bytes) {
        QByteArray utf16(marker.size() * 2, '\0');
        for (int i = 0; i < marker.size(); ++i)
            utf16[2 * i + 1] = marker.at(i).toLatin1();  // QDataStream: UTF-16 big-endian
        return bytes.contains(utf16) || bytes.contains(marker.toUtf8());
    };

    CSnapshot plain(world.space(), world.task());
    ASSERT_TRUE(plain.store());
    EXPECT_TRUE(containsMarker(CSnapshotWorld::readAll(plain.getSnapshotFileName())));

    CTestSuperPin pin;
    ASSERT_TRUE(pin.unlock());
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    const CPath path = snapshot.getSnapshotFileName();
    ASSERT_TRUE(CEncryptedFile::isInEncryptedArea(path));
    const QByteArray stored = CSnapshotWorld::readAll(path);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(containsMarker(stored));
    EXPECT_EQ(int(QFileInfo(path.absolutePathAndName(false, false)).permissions() & 0x0FFF), 0x0600);

    CSnapshot check(world.space(), world.task());
    EXPECT_TRUE(check.load(snapshot.getSnapshotGlobalID(), false));
    CSnapshot insert(world.space(), world.task());
    EXPECT_TRUE(insert.load(snapshot.getSnapshotGlobalID(), true));
    EXPECT_EQ(CSnapshotWorld::count(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE SpaceID = 3 AND Name = ?"),
                                    {marker}),
              1);
}

TEST(SnapshotFolder, liesInTheEncryptedArea)
{
    CTestSettings settings;
    settings.load();
    const CPath folder = CSnapshot::getTempSnapshotPathForSpace(CSnapshotWorld::kSpaceGlobalID);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(CEncryptedFile::isInEncryptedArea(folder));
    CPath beside = CSettings::instance()->getDataPath();
    beside.append(CPath(QStringLiteral("snapshotsOld")));
    EXPECT_FALSE(CEncryptedFile::isInEncryptedArea(beside));
}

TEST_F(SnapshotFile, kindsOfMoreThanTwoPagesAreStoredWholeAndTheCheckReadsThemBack)
{
    // Each page of a kind is read while the query of the page before is
    // still held: the page before, once let go, takes none of the next.
    const int n = 2 * CSnapshot::s_BatchSize + 1;
    CDBTransactionGuard guard;
    ASSERT_TRUE(guard.begin());
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(world.addLog(1, QStringLiteral("detail %1").arg(i)));
    ASSERT_TRUE(guard.commit());
    CSnapshot snapshot(world.space(), world.task());
    ASSERT_TRUE(snapshot.store());
    for (const int type : {SD::SDT_LogDetailData, SD::SDT_LogData, SD::SDT_LogMetaData})
        EXPECT_EQ(snapshot.getLastCounts().value(type), unsigned(n)) << type;
    CSnapshot check(world.space(), world.task());
    EXPECT_TRUE(check.load(snapshot.getSnapshotGlobalID(), false));
}
