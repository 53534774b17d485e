// The version cache of a Space: packages, their journal and recovery, and
// content copied in and out.
#include "CArchiveWorld.h"

#include "support/CLogCapture.h"
#include "support/CTestSuperPin.h"
#include "db/CDBFlags.h"
#include "sync/CPackageLog.h"

#include "cryptography/CHashMd5.h"
#include "cryptography/CSuperPIN.h"

#include <QBuffer>
#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Bytes that deflate cannot shrink.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class VersionCacheTest : public ::testing::Test
{
protected:
    CArchiveWorld world;

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    // Appends bytes as entry n; the package that took it.
    QByteArray append(int n, const QByteArray& bytes, bool fresh = false, QByteArray* hash = nullptr)
    {
        QByteArray id;
        QByteArray digest;
        const bool ok = world.cache()->copyIn(nullptr, world.archive(), world.source(QString::number(n), bytes),
                                              entryName(n), id, digest, fresh);
        if (hash)
            *hash = digest;
        return ok ? id : QByteArray();
    }

    // Appends `count` blobs of 30,000 bytes that deflate cannot shrink as
    // the entries after n, the first into a package of its own with
    // `fresh`; the package that took the last.
    QByteArray appendNoise(int& n, int count, bool fresh)
    {
        QByteArray id;
        for (int i = 0; i < count; ++i) {
            ++n;
            id = append(n, noise(30000, quint32(n)), fresh && i == 0);
        }
        return id;
    }

    QByteArray journal() const
    {
        QFile file(world.journalPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The later of the journal's copies as its header describes it: the
    // first area's (at the data offset), or the second's where its
    // descriptor says that one is the later.
    struct CJournalCopy
    {
        bool second = false;
        qint64 offset = 0;
        qint64 size = 0;
        qint64 checkedFrom = 0;
        QByteArray checksum;  // as the header holds it, little-endian
        QByteArray bytes;
    };
    static quint64 field(const QByteArray& bytes, int offset, int count)
    {
        quint64 value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | quint8(bytes.at(offset + i));
        return value;
    }
    static CJournalCopy laterCopy(const QByteArray& held)
    {
        CJournalCopy copy;
        if (held.size() < 104)
            return copy;
        const quint32 binding = quint32(crc32(0L, reinterpret_cast<const Bytef*>(held.constData()), 56));
        copy.second = held.mid(64, 4) == QByteArray::fromHex("01AB0892") && held.at(68) == 1 && held.at(69) == 1 &&
                      quint32(field(held, 100, 4)) == binding;
        if (copy.second) {
            copy.offset = qint64(field(held, 84, 8));
            copy.size = qint64(field(held, 76, 8));
            copy.checkedFrom = 4096 * qint64(field(held, 70, 2));
            copy.checksum = held.mid(72, 4);
        } else {
            copy.offset = qint64(field(held, 4, 2));
            copy.size = qint64(field(held, 16, 8));
            copy.checkedFrom = 4096 * qint64(field(held, 10, 2));
            copy.checksum = held.mid(12, 4);
        }
        copy.bytes = held.mid(int(copy.offset), int(copy.size));
        return copy;
    }
    CJournalCopy laterCopy() const { return laterCopy(journal()); }
};

TEST_F(VersionCacheTest, firstCopyInWritesTheJournalHeaderAndAZip64PackageNamedInUpperCase)
{
    QByteArray hash;
    const QByteArray id = append(1, "hello, archive", false, &hash);
    ASSERT_EQ(id.size(), 32);
    EXPECT_EQ(hash, CHashMd5::hash(QByteArray("hello, archive")));
    EXPECT_EQ(id, id.toUpper());

    const QString package = world.packagePath(id).absolutePathAndName();
    ASSERT_TRUE(QFileInfo(package).isFile()) << package.toStdString();
    EXPECT_EQ(CArchiveWorld::zipEntries(package), QStringList{entryName(1)});
    EXPECT_EQ(CArchiveWorld::zipEntry(package, entryName(1)), QByteArray("hello, archive"));

    // The journal holds the package as the append left it, under its flag,
    // with the checksum of the whole copy: the next append's backup.
    const QByteArray bytes = world.packageBytes(id);
    const QByteArray held = journal();
    const QByteArray header = held.left(56);
    ASSERT_EQ(header.size(), 56);
    EXPECT_EQ(header.left(4), QByteArray::fromHex("00AB0892"));
    EXPECT_EQ(header.mid(4, 2), QByteArray::fromHex("8000"));
    EXPECT_EQ(header.mid(6, 2), QByteArray::fromHex("3800"));
    EXPECT_EQ(header.at(8), 1) << "the copy of the package as it is now";
    EXPECT_EQ(header.at(9), 1);
    EXPECT_EQ(header.mid(10, 2), QByteArray(2, '\0')) << "checked from its first page";
    const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    EXPECT_EQ(header.mid(12, 4), QByteArray(reinterpret_cast<const char*>(&crc), 4));
    EXPECT_EQ(header.mid(24, 32), id);
    const qint64 copied = qint64(quint8(header.at(16))) | (qint64(quint8(header.at(17))) << 8);
    EXPECT_EQ(copied, bytes.size());
    EXPECT_TRUE(held.mid(128, int(copied)) == bytes);

    // A clean close lets go of the copy: the next start has nothing to put back.
    world.cache()->closeCache();
    const QByteArray closed = journal().left(56);
    EXPECT_EQ(closed.at(8), 0);
    EXPECT_EQ(closed.mid(9, 7), QByteArray(7, '\0'));
    EXPECT_EQ(closed.mid(24, 32), id) << "the package stays the current one";
}

TEST_F(VersionCacheTest, journalHeaderFieldsReadAndWriteAsTheFileSays)
{
    QDir().mkpath(QFileInfo(world.journalPath()).path());
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QByteArray id;
        bool backup;
    };
    CPackageLogHeader valid;
    valid.setValue(0, 4, CPackageLog::c_Magic);
    valid.setValue(4, 2, 128);
    valid.setValue(6, 2, 56);
    QByteArray withZero(valid.data(), 56);
    withZero.replace(24, 32, QByteArray("ABCDEFGHIJKLMNOP") + QByteArray(1, '\0') + QByteArray(15, 'Z'));
    QByteArray flaggedShort = withZero;
    flaggedShort[8] = 1;
    flaggedShort[16] = 100;  // claims 100 bytes of copy that the file lacks
    QByteArray foreign(valid.data(), 56);
    foreign[0] = 1;
    const Case cases[] = {
        {"shorter than a header", QByteArray(55, 'x'), QByteArray(), false},
        {"foreign magic", foreign + QByteArray(32, 'A'), QByteArray(), false},
        {"zero byte in the ID", withZero, QByteArray(), false},
        {"flag without the whole copy", flaggedShort, QByteArray(), false},
    };
    for (const Case& c : cases) {
        QFile file(world.journalPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        CPackageLog log;
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID)) << c.name;
        EXPECT_EQ(log.resourceID, c.id) << c.name;
        EXPECT_EQ(log.containsBackup, c.backup) << c.name;
    }

    for (const auto& offset : {std::make_pair(0, 128), std::make_pair(1, 56), std::make_pair(55, 56),
                               std::make_pair(56, 56), std::make_pair(300, 300)}) {
        CPackageLog log;
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        log.backupOffset = offset.first;
        ASSERT_TRUE(log.writeHeader());
        CPackageLog reread;
        ASSERT_TRUE(reread.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        EXPECT_EQ(reread.backupOffset, offset.second) << offset.first;
    }
}

// The journal keeps, from its own data offset, the bigger of its copy and
// the room of its areas: two of 2 MiB with room for the second area's
// descriptor before the data offset, one without.
TEST_F(VersionCacheTest, headerWriteCutsTheJournalFromItsOwnDataOffset)
{
    QDir().mkpath(QFileInfo(world.journalPath()).path());
    const qint64 room = CPackageLog::c_MinCopyRoom;
    const struct
    {
        qint32 offset;
        qint64 copy;
        qint64 kept;
    } cases[] = {
        {1000, 5 * 1024 * 1024, 1000 + 5 * 1024 * 1024},
        {1000, 10, 1000 + 2 * room},
        {100, 3 * 1024 * 1024, 100 + 3 * 1024 * 1024},
        {100, 10, 100 + room},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.copy);
        CPackageLog log;
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        log.backupOffset = c.offset;
        log.packageSize = c.copy;
        ASSERT_TRUE(log.logFile.resize(c.offset + 6 * 1024 * 1024));
        ASSERT_TRUE(log.writeHeader());
        EXPECT_EQ(QFileInfo(world.journalPath()).size(), c.kept);
        log.closePackageLog();
    }
}

TEST_F(VersionCacheTest, journalIsRemovableOnlyWhenIdleAndNotCoveringTheCurrentPackage)
{
    CPackageLog log;
    EXPECT_FALSE(log.removable(QByteArray())) << "never used";
    log.resourceID = resourceID('A');
    log.lastAccessTime = 1;
    EXPECT_FALSE(log.removable(resourceID('A'))) << "covers the current package";
    EXPECT_TRUE(log.removable(resourceID('B')));
    log.updateLastAccessTime();
    EXPECT_FALSE(log.removable(resourceID('B'))) << "used just now";
    log.lastAccessTime -= 600001;
    EXPECT_TRUE(log.removable(QByteArray()));
}

TEST_F(VersionCacheTest, freshPackageEndsANonEmptyPackageAndTheOneThatTookTheBlob)
{
    const QByteArray first = append(1, "one");
    const QByteArray fresh = append(2, "two", true);
    ASSERT_FALSE(fresh.isEmpty());
    EXPECT_NE(first, fresh);
    EXPECT_EQ(CArchiveWorld::packageStatus(first), int(CVersionCache::S_NEW));
    EXPECT_EQ(CArchiveWorld::packageStatus(fresh), int(CVersionCache::S_NEW)) << "ended right after the append";
    EXPECT_TRUE(world.cache()->currentPackage().isEmpty());

    // An empty current package just takes the blob and stays current.
    ASSERT_TRUE(world.cache()->startPackage());
    const QByteArray current = world.cache()->currentPackage();
    EXPECT_EQ(append(3, "three", true), current);
    EXPECT_EQ(world.cache()->currentPackage(), current);
    EXPECT_EQ(append(4, "four"), current);
    EXPECT_EQ(CArchiveWorld::packageStatus(current), -1);
}

TEST_F(VersionCacheTest, sizeLimitAndEstimateDecideWhenANewPackageStarts)
{
    const QByteArray first = append(1, noise(3 * 1024 * 1024, 1));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(CArchiveWorld::packageStatus(first), -1) << "a large source goes whole into an empty package";
    const QByteArray second = append(2, "small");
    EXPECT_NE(second, first) << "the package over the limit ends before the next append";
    EXPECT_EQ(CArchiveWorld::packageStatus(first), int(CVersionCache::S_NEW));

    // Half of the source is the estimate: 1.5 MiB + 0.45 MiB still fits.
    EXPECT_EQ(append(3, noise(1536 * 1024, 2)), second);
    EXPECT_EQ(append(4, noise(900 * 1024, 3)), second);
    // Now past 2 MiB: the next append starts anew.
    const QByteArray third = append(5, "tiny");
    EXPECT_NE(third, second);
    // 0.6 MiB of estimate no longer fits beside 1.5 MiB.
    EXPECT_EQ(append(6, noise(1536 * 1024, 4)), third);
    EXPECT_NE(append(7, noise(1200 * 1024, 5)), third);
}

TEST_F(VersionCacheTest, aLevelZeroFilterEstimatesAtFullSize)
{
    class CStoreAll : public ACompressionFilter
    {
    public:
        bool findFilter(const CPath&, CFilterItem& item) const override
        {
            item = CFilterItem(0, -15, 8, 0);
            return true;
        }
    };
    CCompressionFilterService::install(std::make_shared<CStoreAll>());
    const QByteArray first = append(1, QByteArray(1100 * 1024, 'a'));
    const QByteArray second = append(2, QByteArray(1100 * 1024, 'b'));
    CCompressionFilterService::install(nullptr);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second) << "stored entries are counted at full size";
    EXPECT_GT(QFileInfo(world.packagePath(first).absolutePathAndName()).size(), 1100 * 1024)
        << "level 0 stores the bytes";
}

TEST_F(VersionCacheTest, endPackageDropsOnlyEmptyOrTinyPackagesAndIgnoresOtherIDs)
{
    CLogCapture log;
    EXPECT_TRUE(world.cache()->endPackage(QByteArray(), false)) << "an empty ID ends nothing";
    EXPECT_EQ(log.assertions("!resource_id.isEmpty()"), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_package")).toInt(), 0);

    ASSERT_TRUE(world.cache()->startPackage());
    const QByteArray empty = world.cache()->currentPackage();
    EXPECT_TRUE(world.cache()->endPackage(resourceID('Z'), true)) << "not the current package";
    EXPECT_EQ(world.cache()->currentPackage(), empty);
    EXPECT_TRUE(world.cache()->endPackage(empty, true));
    EXPECT_EQ(CArchiveWorld::packageStatus(empty), -1) << "0 entries: no row";
    EXPECT_FALSE(QFileInfo::exists(world.packagePath(empty).absolutePathAndName()));

    // An uncounted package (-1 entries, as after a restart) above 62 bytes
    // gets its row.
    const QByteArray id = append(1, "content");
    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    ASSERT_TRUE(restarted->startPackage());
    ASSERT_EQ(restarted->currentPackage(), id);
    EXPECT_EQ(restarted->packageEntries(), -1);
    EXPECT_TRUE(restarted->endPackage(id, true));
    EXPECT_EQ(CArchiveWorld::packageStatus(id), int(CVersionCache::S_NEW));
    EXPECT_EQ(CArchiveWorld::packageSize(id), QFileInfo(world.packagePath(id).absolutePathAndName()).size());
}

TEST_F(VersionCacheTest, journalNamingAnEndedPackageStartsANewOne)
{
    const QByteArray id = append(1, "content");
    ASSERT_TRUE(CArchiveWorld::addPackageRow(id, CVersionCache::S_UPLOADED, 10));
    CLogCapture log;
    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    ASSERT_TRUE(restarted->startPackage());
    EXPECT_NE(restarted->currentPackage(), id);
    EXPECT_EQ(restarted->packageEntries(), 0);
    EXPECT_EQ(log.count(QStringLiteral("package already exists in db:")), 1);
}

TEST_F(VersionCacheTest, thousandEntriesTakeOneMoreAndThenThePackageEnds)
{
    const QByteArray id = append(0, "0");
    ASSERT_FALSE(id.isEmpty());
    for (int n = 1; n < 1001; ++n)
        ASSERT_EQ(append(n, QByteArray::number(n)), id) << n;
    EXPECT_EQ(world.cache()->packageEntries(), 1001);
    const QByteArray next = append(1001, "next");
    EXPECT_NE(next, id);
    EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()).size(), 1001);
}

TEST_F(VersionCacheTest, existsKnowsTheCurrentPackageAndDropsRowsWithoutFiles)
{
    ASSERT_TRUE(world.cache()->startPackage());
    EXPECT_TRUE(world.cache()->exists(world.cache()->currentPackage())) << "before it has a row";

    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('S'), CVersionCache::S_ON_SERVER, 0));
    EXPECT_FALSE(world.cache()->exists(resourceID('S')));

    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('N'), CVersionCache::S_NEW, 10));
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('U'), CVersionCache::S_UPLOADED, 10));
    CLogCapture log;
    EXPECT_FALSE(world.cache()->exists(resourceID('N')));
    EXPECT_FALSE(world.cache()->exists(resourceID('U')));
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('N')), -1) << "a new package without file is forgotten";
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('U')), int(CVersionCache::S_ON_SERVER));
}

TEST_F(VersionCacheTest, copyOutWritesTheWholeEntryOrLeavesNoTarget)
{
    const QByteArray content = QByteArray(100000, 'c') + "end";
    QByteArray inHash;
    const QByteArray id = append(1, content, false, &inHash);
    ASSERT_TRUE(world.cache()->endPackage(id, false));

    QTemporaryDir out;
    const CPath target(out.filePath(QStringLiteral("restored")));
    QByteArray hash;
    qint64 size = 0;
    ASSERT_TRUE(world.cache()->copyOut(nullptr, id, entryName(1), target, hash, size, false));
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(hash, inHash);
    QFile file(target.absolutePathAndName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    file.close();

    // A missing entry: the old target stays as it was and no temporary is left.
    EXPECT_FALSE(world.cache()->copyOut(nullptr, id, entryName(2), target, hash, size, true));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("restored")});

    // Stopped half-way: nothing under the target's name.
    const CPath second(out.filePath(QStringLiteral("second")));
    int asked = 0;
    EXPECT_FALSE(world.cache()->copyOut([&asked]() { return ++asked < 1; }, id, entryName(1), second, hash, size, true));
    EXPECT_FALSE(QFileInfo::exists(second.absolutePathAndName()));
}

// Into a temporary of the caller's own: the entry replaces whatever the file
// held, longer or not, and no other name appears beside it; a missing entry
// or a stop half-way is a failure the caller sees.
TEST_F(VersionCacheTest, copyOutIntoAnOwnFileWritesTheEntryThereAlone)
{
    const QByteArray content = QByteArray(70000, 'i') + "tail";
    QByteArray inHash;
    const QByteArray id = append(1, content, false, &inHash);
    ASSERT_TRUE(world.cache()->endPackage(id, false));

    QTemporaryDir out;
    const CPath own(out.filePath(QStringLiteral(".tmp-own")));
    {
        QFile longer(own.absolutePathAndName());
        ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
        longer.write(QByteArray(200000, 'x'));
    }
    QByteArray hash;
    qint64 size = 0;
    ASSERT_TRUE(world.cache()->copyOutInto(nullptr, id, entryName(1), own, hash, size));
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(hash, inHash);
    QFile file(own.absolutePathAndName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    file.close();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".tmp-own")});

    EXPECT_FALSE(world.cache()->copyOutInto(nullptr, id, entryName(2), own, hash, size));
    int asked = 0;
    EXPECT_FALSE(world.cache()->copyOutInto([&asked]() { return ++asked < 1; }, id, entryName(1), own, hash, size));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".tmp-own")});
}

// In a read batch a package is opened once for every copy out of it, and
// again only once its file changed: an append to the current package
// between two copies is seen, a package removed meanwhile is a miss rather
// than a copy out of what was open, a name it lacks is a miss that keeps it
// open, and names that differ only in case are two entries. Without a
// batch every copy opens it.
TEST_F(VersionCacheTest, aReadBatchOpensAPackageOnceUntilItsFileChanges)
{
    const QString lower = QStringLiteral("v") + entryName(7).mid(1);
    const struct
    {
        const char* name;
        QString entry;
        QByteArray bytes;
    } entries[] = {
        {"a plain entry", entryName(1), QByteArray("first")},
        {"one that deflate cannot shrink", entryName(2), noise(200000, 2)},
        {"an empty one", entryName(3), QByteArray()},
        {"a name in upper case", entryName(7), QByteArray("upper twin")},
        {"its twin in lower case", lower, QByteArray("lower twin")},
    };
    QByteArray id;
    for (const auto& e : entries) {
        QByteArray package;
        QByteArray hash;
        ASSERT_TRUE(world.cache()->copyIn(nullptr, world.archive(), world.source(e.entry, e.bytes), e.entry, package,
                                          hash, false))
            << e.name;
        ASSERT_TRUE(id.isEmpty() || package == id) << e.name;
        id = package;
    }
    // Out of the batch's open package, or false for a miss.
    const auto copy = [&](const QString& entry, QByteArray* bytes) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QByteArray hash;
        qint64 size = -1;
        const bool ok = world.cache()->copyOut(nullptr, &out, id, entry, hash, size);
        if (bytes)
            *bytes = out.data();
        return ok && size == out.data().size();
    };
    const auto expectAll = [&](const char* when) {
        for (const auto& e : entries) {
            QByteArray bytes;
            EXPECT_TRUE(copy(e.entry, &bytes)) << when << ": " << e.name;
            EXPECT_EQ(bytes, e.bytes) << when << ": " << e.name;
        }
    };
    CLogCapture log;
    const quint64 before = world.cache()->packageOpensForReading();
    {
        const CVersionCache::CReadBatch batch(world.cache());
        expectAll("the current package");
        expectAll("once more");
        EXPECT_EQ(world.cache()->packageOpensForReading(), before + 1);
        EXPECT_FALSE(copy(entryName(9), nullptr));
        EXPECT_FALSE(copy(QStringLiteral("../") + entryName(1).mid(3), nullptr));
        EXPECT_EQ(world.cache()->packageOpensForReading(), before + 1);

        EXPECT_EQ(append(8, "appended meanwhile"), id);
        QByteArray bytes;
        EXPECT_TRUE(copy(entryName(8), &bytes));
        EXPECT_EQ(bytes, QByteArray("appended meanwhile"));
        expectAll("after an append");
        EXPECT_EQ(world.cache()->packageOpensForReading(), before + 2);
        ASSERT_TRUE(world.cache()->endPackage(id, false));
        expectAll("ended");
        EXPECT_EQ(world.cache()->packageOpensForReading(), before + 2);
        EXPECT_EQ(log.assertions(), 0);

        ASSERT_TRUE(world.cache()->remove(id, false));
        EXPECT_FALSE(copy(entryName(1), nullptr));
        EXPECT_EQ(log.count(QStringLiteral("Resource does not exist")), 1);
    }

    // Without a batch: one opening for each copy.
    const QByteArray again = append(20, "alone", true);
    ASSERT_FALSE(again.isEmpty());
    append(21, "beside it");
    id = again;
    const quint64 outside = world.cache()->packageOpensForReading();
    QByteArray bytes;
    EXPECT_TRUE(copy(entryName(20), &bytes));
    EXPECT_TRUE(copy(entryName(21), &bytes));
    EXPECT_EQ(bytes, QByteArray("beside it"));
    EXPECT_EQ(world.cache()->packageOpensForReading(), outside + 2);
}

TEST_F(VersionCacheTest, copyOutOfAMissingPackageDropsItsRow)
{
    ASSERT_TRUE(CArchiveWorld::addPackageRow(resourceID('M'), CVersionCache::S_NEW, 10));
    CLogCapture log;
    QTemporaryDir out;
    QByteArray hash;
    qint64 size = 0;
    EXPECT_FALSE(world.cache()->copyOut(nullptr, resourceID('M'), entryName(1),
                                        CPath(out.filePath(QStringLiteral("x"))), hash, size, false));
    EXPECT_EQ(log.count(QStringLiteral("Resource does not exist")), 1);
    EXPECT_EQ(CArchiveWorld::packageStatus(resourceID('M')), -1);
}

// A power cut leaves package files empty or cut short while their rows,
// committed and synced, say they are kept. Asking for such a package, or
// reading from it, is a miss: the file goes, the row goes to the server (or
// away, for a package that never went up) and the versions lose their
// flag, so that they are fetched again rather than retried for ever. The
// current package, which the journal puts right, is left alone; so is a
// package that only lacks the name asked for, and one that may be encrypted
// at rest while the installation's encryption is not open.
TEST_F(VersionCacheTest, aPackageACutLeftEmptyOrShortIsAMissAndLeavesItsRow)
{
    struct Case
    {
        const char* name;
        CVersionCache::Status status;
        bool empty;
        bool read;
        int statusAfter;
    };
    const Case cases[] = {
        {"uploaded, left empty, asked for", CVersionCache::S_UPLOADED, true, false, int(CVersionCache::S_ON_SERVER)},
        {"downloaded, left empty, read", CVersionCache::S_DOWNLOADED, true, true, int(CVersionCache::S_ON_SERVER)},
        {"downloaded, cut short, read", CVersionCache::S_DOWNLOADED, false, true, int(CVersionCache::S_ON_SERVER)},
        {"never uploaded, cut short, read", CVersionCache::S_NEW, false, true, -1},
    };
    QTemporaryDir out;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QByteArray id = append(n, noise(60000, quint32(n)));
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(world.cache()->endPackage(id, false));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_package SET Status = ? WHERE ResourceID = ?"),
                                      {int(c.status), id}));
        ASSERT_TRUE(CArchiveWorld::addVersion(100 + quint32(n), id, CDBVersionFlag::Archived));
        const QString file = world.packagePath(id).absolutePathAndName();
        ASSERT_TRUE(QFile::resize(file, c.empty ? 0 : QFileInfo(file).size() / 2));

        CLogCapture log;
        if (c.read) {
            QByteArray hash;
            qint64 size = 0;
            EXPECT_FALSE(world.cache()->copyOut(nullptr, id, entryName(n), CPath(out.filePath(QString::number(n))),
                                                hash, size, false));
        } else {
            EXPECT_FALSE(world.cache()->exists(id));
        }
        EXPECT_EQ(CArchiveWorld::packageStatus(id), c.statusAfter);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(CArchiveWorld::versionFlags(100 + quint32(n)) & CDBVersionFlag::Archived, 0u);
        EXPECT_FALSE(world.cache()->exists(id)) << "asked again, still a miss, and nothing more to drop";
    }

    // A whole package asked for a name it does not hold keeps its blobs.
    const QByteArray whole = append(20, noise(1000, 20));
    ASSERT_TRUE(world.cache()->endPackage(whole, false));
    QByteArray hash;
    qint64 size = 0;
    EXPECT_FALSE(world.cache()->copyOut(nullptr, whole, entryName(21), CPath(out.filePath(QStringLiteral("w"))),
                                        hash, size, false));
    EXPECT_EQ(CArchiveWorld::packageStatus(whole), int(CVersionCache::S_NEW));
    EXPECT_TRUE(world.cache()->copyOut(nullptr, whole, entryName(20), CPath(out.filePath(QStringLiteral("w"))),
                                       hash, size, false));

    // While the installation's encryption is not known (or locked) a file
    // that is no plain zip may be a package encrypted at rest: no miss.
    {
        CTestSuperPin forgotten;
        ASSERT_NE(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Off);
        ASSERT_NE(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Unlocked);
        const QByteArray sealed = append(22, noise(1000, 22));
        ASSERT_TRUE(world.cache()->endPackage(sealed, false));
        {
            QFile file(world.packagePath(sealed).absolutePathAndName());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("KLENC") + noise(2000, 23));
        }
        EXPECT_FALSE(world.cache()->copyOut(nullptr, sealed, entryName(22), CPath(out.filePath(QStringLiteral("s"))),
                                            hash, size, false));
        EXPECT_EQ(CArchiveWorld::packageStatus(sealed), int(CVersionCache::S_NEW));
        EXPECT_TRUE(QFileInfo::exists(world.packagePath(sealed).absolutePathAndName()));
    }

    // The current package cut short stays for its journal.
    const QByteArray current = append(30, noise(60000, 30));
    ASSERT_EQ(current, world.cache()->currentPackage());
    const QString currentFile = world.packagePath(current).absolutePathAndName();
    ASSERT_TRUE(QFile::resize(currentFile, QFileInfo(currentFile).size() / 2));
    EXPECT_FALSE(world.cache()->copyOut(nullptr, current, entryName(30), CPath(out.filePath(QStringLiteral("c"))),
                                        hash, size, false));
    EXPECT_TRUE(QFileInfo::exists(currentFile));
}

TEST_F(VersionCacheTest, copyDataFailsWhenTheSourceEndsBeforeItsSize)
{
    QByteArray bytes("short");
    QBuffer in(&bytes);
    QByteArray sink;
    QBuffer out(&sink);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QByteArray hash;
    CLogCapture log;
    EXPECT_FALSE(CVersionCache::copyData(nullptr, &in, &out, 10, &hash)) << "a truncated copy is no copy";
    EXPECT_EQ(log.assertions("total_read == size"), 1);

    in.seek(0);
    out.seek(0);
    EXPECT_TRUE(CVersionCache::copyData(nullptr, &in, &out, 5, &hash));
    EXPECT_EQ(hash, CHashMd5::hash(QByteArray("short")));
    EXPECT_FALSE(CVersionCache::copyData([]() { return false; }, &in, &out, 5, &hash));
}

TEST_F(VersionCacheTest, idsFromOutsideAreCheckedBeforeAnyPathUse)
{
    CLogCapture log;
    const QByteArray bad[] = {QByteArray("../../../../etc/passwd0000000000"), QByteArray(31, 'A'),
                              QByteArray(33, 'A'), QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/A")};
    for (const QByteArray& id : bad) {
        QByteArray hash;
        qint64 size = 0;
        bool present = true;
        bool badBlob = false;
        EXPECT_TRUE(world.cache()->getPackageFile(id, true).isEmpty()) << id.constData();
        EXPECT_FALSE(world.cache()->copyOut(nullptr, id, entryName(1), world.source(QStringLiteral("t"), "keep"),
                                            hash, size, true));
        EXPECT_FALSE(world.cache()->copyOutAndEncrypt(nullptr, id, hash, present, size));
        EXPECT_FALSE(world.cache()->copyInAndDecrypt(nullptr, id, badBlob));
        EXPECT_FALSE(world.cache()->remove(id, true));
    }
    // Lower case is the same ID.
    EXPECT_EQ(world.cache()->getPackageFile(QByteArray(32, 'a'), false).name(), QString(32, QLatin1Char('A')));

    QByteArray id;
    QByteArray hash;
    EXPECT_FALSE(world.cache()->copyIn(nullptr, world.archive(), world.source(QStringLiteral("s"), "x"),
                                       QStringLiteral("../escape"), id, hash, false));
    EXPECT_FALSE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/escape")));
    EXPECT_FALSE(QFileInfo::exists(world.journalPath())) << "nothing was written";
}

// A crash after the backup: the package on disk is cut short, the journal
// still holds the copy with its flag.
TEST_F(VersionCacheTest, restartAfterAnInterruptedAppendRestoresThePackageByteForByte)
{
    const QByteArray id = append(1, "first blob");
    const QByteArray before = world.packageBytes(id);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(world.cache()->backupPackage(id));
    {
        QFile damaged(world.packagePath(id).absolutePathAndName());
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.resize(before.size() / 2));
        damaged.seek(5);
        damaged.write("garbage");
    }
    world.cache()->closeCache();

    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    EXPECT_TRUE(restarted->initVersionCache());
    EXPECT_EQ(restarted->currentPackage(), id);
    EXPECT_EQ(world.packageBytes(id), before);
    CPackageLog reread;
    ASSERT_TRUE(reread.openPackageLog(CArchiveWorld::kSpaceGlobalID));
    EXPECT_FALSE(reread.containsBackup);

    QByteArray next;
    QByteArray hash;
    ASSERT_TRUE(restarted->copyIn(nullptr, world.archive(), world.source(QStringLiteral("2"), "second"), entryName(2),
                                  next, hash, false));
    EXPECT_EQ(next, id);
    EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()),
              (QStringList{entryName(1), entryName(2)}));
}

// The backup's copy and its flag reach the disk under one forcing, and the
// package is touched only after it. After a power cut the checksum tells a
// whole copy (the append may have begun: the package is put back) from one
// the disk did not take whole (the append never began: the package stays).
// A journal of an earlier version has no checksum: its flag is trusted.
// The package here has one append (the first blob has a package of its
// own), whose copy went over the package's backup once the package was
// forced: no copy beside it to fall back to.
TEST_F(VersionCacheTest, aCopyTheDiskDidNotTakeWholeIsNotPutBack)
{
    enum Journal { Whole, PageMissing, LastPageMissing, NoChecksum };
    const struct
    {
        const char* name;
        Journal journal;
        bool putBack;
    } cases[] = {
        {"a whole copy, the append begun", Whole, true},
        {"a page of the copy not on the disk", PageMissing, false},
        {"the copy's last bytes not on the disk", LastPageMissing, false},
        {"an earlier version's journal, the append begun", NoChecksum, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray id = appendNoise(n, 2, true);
        ASSERT_FALSE(id.isEmpty());
        const QByteArray before = world.packageBytes(id);
        const QStringList entries = CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName());
        ASSERT_TRUE(world.cache()->backupPackage(id));
        world.cache()->closeCache();

        CPackageLog log;
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        const qint64 offset = log.backupOffset;
        ASSERT_TRUE(log.copyChecked);
        ASSERT_LT(log.checkedFrom, before.size());
        log.closePackageLog();
        {
            QFile file(world.journalPath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            if (c.journal == PageMissing) {
                ASSERT_TRUE(file.seek(offset + log.checkedFrom + 4096));
                ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
            } else if (c.journal == LastPageMissing) {
                ASSERT_TRUE(file.seek(offset + before.size() - 1));
                ASSERT_EQ(file.write(QByteArray(1, char(~before.back()))), 1);
            } else if (c.journal == NoChecksum) {
                ASSERT_TRUE(file.seek(9));
                ASSERT_EQ(file.write(QByteArray(7, '\0')), 7);
            }
        }
        if (c.putBack) {
            QFile damaged(world.packagePath(id).absolutePathAndName());
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            ASSERT_TRUE(damaged.resize(before.size() - 100));
        }

        std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
        EXPECT_TRUE(restarted->initVersionCache());
        EXPECT_TRUE(world.packageBytes(id) == before) << "the package as before the append";
        CPackageLog reread;
        ASSERT_TRUE(reread.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        EXPECT_FALSE(reread.containsBackup);
        reread.closePackageLog();

        QByteArray next;
        QByteArray hash;
        ASSERT_TRUE(restarted->copyIn(nullptr, world.archive(), world.source(QStringLiteral("next"), "next"),
                                      entryName(++n), next, hash, false));
        EXPECT_EQ(next, id);
        EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()), entries + QStringList{entryName(n)});
        restarted->closeCache();
    }
}

// After each append the journal takes the package as the append left it,
// under its flag and one forcing, into the area the copy from before the
// append is not in; no forcing clears the flag in between, and the package
// itself is not forced. A power cut at any step leaves the package, after
// the next start, as it was before the append or as the append made it,
// byte for byte, whatever of the unforced append reached the disk: before
// the new copy is forced the call has not returned, so no row names what an
// undo takes away. The copies alternate, so each cut is tried with the new
// copy going to either area.
TEST_F(VersionCacheTest, aPowerCutAroundTheCopyAfterAnAppendLeavesThePackageInOneOfItsTwoStates)
{
    enum Cut { AfterTheCopy, InTheNextAppend, TheCopyWithoutTheAppend, OnePageOfTheCopy, TheHeaderAlone, NothingOfTheCopy };
    const struct
    {
        const char* name;
        Cut cut;
        bool appendKept;
    } cases[] = {
        {"after the append and its copy were forced", AfterTheCopy, true},
        {"in the middle of the next append", InTheNextAppend, true},
        {"the copy on the disk, nothing of the unforced append", TheCopyWithoutTheAppend, true},
        {"the new copy written, one page of it on the disk", OnePageOfTheCopy, false},
        {"the new copy written, its header alone on the disk", TheHeaderAlone, false},
        {"the new copy written, nothing of it on the disk", NothingOfTheCopy, false},
    };
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    int n = 0;
    for (const bool intoSecond : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(intoSecond ? "the new copy into the second area" : "the new copy into the first area");
            SCOPED_TRACE(c.name);
            QByteArray id = appendNoise(n, 3, true);
            // One more where the last copy is in the area this one is to go to.
            if (!id.isEmpty() && laterCopy().second == intoSecond)
                id = appendNoise(n, 1, false);
            ASSERT_FALSE(id.isEmpty());
            const QByteArray before = world.packageBytes(id);
            const QStringList entriesBefore = CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName());
            const QByteArray journalBefore = journal();
            ASSERT_TRUE(laterCopy(journalBefore).bytes == before);
            ++n;
            ASSERT_EQ(append(n, noise(30000, quint32(n))), id);
            const QByteArray after = world.packageBytes(id);
            const QByteArray journalAfter = journal();
            ASSERT_EQ(journalAfter.at(8), 1);
            const CJournalCopy copy = laterCopy(journalAfter);
            ASSERT_TRUE(copy.bytes == after);
            ASSERT_EQ(copy.second, intoSecond);
            ASSERT_NE(copy.second, laterCopy(journalBefore).second) << "the copy went beside the one before it";
            world.cache()->closeCache();

            // What the disk holds after the cut: of the unforced append,
            // some of its bytes and not others.
            const QByteArray torn = after.left(after.size() - 200) + QByteArray(5000, 'x');
            QByteArray oldJournal = journalBefore;
            if (oldJournal.size() < journalAfter.size())
                oldJournal.append(QByteArray(journalAfter.size() - oldJournal.size(), '\0'));
            QByteArray journalOnDisk = journalAfter;
            QByteArray packageOnDisk = c.appendKept ? after : torn;
            if (c.cut == InTheNextAppend) {
                packageOnDisk = torn;
            } else if (c.cut == TheCopyWithoutTheAppend) {
                packageOnDisk = before;
            } else if (c.cut == OnePageOfTheCopy || c.cut == NothingOfTheCopy) {
                // The header from before the append, with the checksums it had.
                journalOnDisk = oldJournal;
                if (c.cut == OnePageOfTheCopy) {
                    qint64 page = copy.offset;
                    while (page < copy.offset + copy.size &&
                           oldJournal.mid(int(page), 4096) == journalAfter.mid(int(page), 4096))
                        page += 4096;
                    ASSERT_LT(page, copy.offset + copy.size);
                    journalOnDisk.replace(int(page), 4096, journalAfter.mid(int(page), 4096));
                }
            } else if (c.cut == TheHeaderAlone) {
                journalOnDisk = journalAfter.left(128) + oldJournal.mid(128);
            }
            ASSERT_TRUE(writeFile(world.journalPath(), journalOnDisk));
            ASSERT_TRUE(writeFile(world.packagePath(id).absolutePathAndName(), packageOnDisk));

            std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
            EXPECT_TRUE(restarted->initVersionCache());
            EXPECT_TRUE(world.packageBytes(id) == (c.appendKept ? after : before));
            CPackageLog reread;
            ASSERT_TRUE(reread.openPackageLog(CArchiveWorld::kSpaceGlobalID));
            EXPECT_FALSE(reread.containsBackup);
            reread.closePackageLog();

            QByteArray next;
            QByteArray hash;
            ASSERT_TRUE(restarted->copyIn(nullptr, world.archive(), world.source(QStringLiteral("next"), "next"),
                                          entryName(++n), next, hash, false));
            EXPECT_EQ(next, id);
            const QStringList expected = entriesBefore +
                                         (c.appendKept ? QStringList{entryName(n - 1)} : QStringList()) +
                                         QStringList{entryName(n)};
            EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()), expected);
            EXPECT_TRUE(laterCopy().bytes == world.packageBytes(id));
            restarted->closeCache();
        }
    }
}

// An earlier version reads and writes the header's first 56 bytes alone. A
// header it wrote over a journal whose later copy was the second area's
// leaves that area's descriptor as it was, which then no longer counts: its
// own copy in the first area is what is put back.
TEST_F(VersionCacheTest, aSecondAreaDescriptorAnEarlierVersionWroteAroundNoLongerCounts)
{
    int n = 0;
    for (const bool stillBound : {false, true}) {
        SCOPED_TRACE(stillBound ? "the descriptor bound to the header (the look-alike)" : "the header written again");
        QByteArray id = appendNoise(n, 3, true);
        if (!id.isEmpty() && !laterCopy().second)
            id = appendNoise(n, 1, false);
        ASSERT_FALSE(id.isEmpty());
        const QByteArray package = world.packageBytes(id);
        ASSERT_TRUE(laterCopy().second);
        world.cache()->closeCache();

        // The earlier version's backup of the package as it is: a whole copy in
        // the first area, its flag and checksum in the first 56 bytes.
        QByteArray held = journal();
        ASSERT_GT(held.size(), 128 + package.size());
        const quint32 oldBinding = quint32(crc32(0L, reinterpret_cast<const Bytef*>(held.constData()), 56));
        const auto little = [](quint64 value, int count) {
            QByteArray bytes(count, '\0');
            for (int i = 0; i < count; ++i, value >>= 8)
                bytes[i] = char(value & 0xFF);
            return bytes;
        };
        held.replace(128, package.size(), package);
        held[8] = 1;
        held[9] = 1;
        held.replace(10, 2, little(0, 2));
        held.replace(12, 4, little(crc32(0L, reinterpret_cast<const Bytef*>(package.constData()), uInt(package.size())), 4));
        held.replace(16, 8, little(quint64(package.size()), 8));
        held.replace(24, 32, id);
        // A descriptor that counted once, for a header since written again: the
        // second area the later, holding a whole copy of other bytes.
        const qint64 secondAt = 128 + CPackageLog::c_MinCopyRoom;
        const QByteArray other = noise(20000, 4242);
        const QByteArray stale = QByteArray::fromHex("01AB0892") + QByteArray(1, '\1') + QByteArray(1, '\1') + little(0, 2) +
                                 little(crc32(0L, reinterpret_cast<const Bytef*>(other.constData()), uInt(other.size())), 4) +
                                 little(quint64(other.size()), 8) + little(quint64(secondAt), 8) + QByteArray(8, '\0') +
                                 little(stillBound ? crc32(0L, reinterpret_cast<const Bytef*>(held.constData()), 56)
                                                   : oldBinding,
                                        4);
        ASSERT_EQ(stale.size(), 40);
        held.replace(64, 40, stale);
        if (held.size() < secondAt + other.size())
            held.append(QByteArray(int(secondAt + other.size() - held.size()), '\0'));
        held.replace(int(secondAt), other.size(), other);
        {
            QFile file(world.journalPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(held), held.size());
        }
        {
            QFile damaged(world.packagePath(id).absolutePathAndName());
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            ASSERT_TRUE(damaged.resize(package.size() / 2));
        }

        std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
        EXPECT_TRUE(restarted->initVersionCache());
        EXPECT_TRUE(world.packageBytes(id) == (stillBound ? other : package));
        restarted->closeCache();
    }
}

// Between two appends nothing but the cache writes to the package or the
// journal, except a conversion to the installation's encryption, which
// replaces the package. Where something else wrote to either, the next
// append takes the package as it is and the journal's copy again.
TEST_F(VersionCacheTest, aPackageOrJournalWrittenToBetweenTwoAppendsIsNotTrustedBlindly)
{
    enum Touched { Package, Journal };
    const struct
    {
        const char* name;
        Touched touched;
    } cases[] = {
        {"the package replaced by a copy of itself", Package},
        {"a page of the journal's copy overwritten: the package stays, the copy is taken again", Journal},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray id = appendNoise(n, 3, false);
        const QList<int> kept{n - 2, n - 1, n};
        ASSERT_FALSE(id.isEmpty());
        const QByteArray before = world.packageBytes(id);
        const QStringList entriesBefore = CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName());
        {
            if (c.touched == Package) {
                const QString package = world.packagePath(id).absolutePathAndName();
                ASSERT_TRUE(QFile::copy(package, package + QStringLiteral(".new")));
                ASSERT_EQ(std::rename(qPrintable(package + QStringLiteral(".new")), qPrintable(package)), 0);
            } else {
                QFile file(world.journalPath());
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.seek(128 + 4096));
                ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
            }
        }
        CLogCapture log;
        ASSERT_EQ(append(++n, "after the touch"), id);
        EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()),
                  entriesBefore + QStringList{entryName(n)});
        for (int entry : kept)
            EXPECT_TRUE(CArchiveWorld::zipEntry(world.packagePath(id).absolutePathAndName(), entryName(entry)) ==
                        noise(30000, quint32(entry)))
                << "the blobs before the touch, byte for byte: " << entry;
        EXPECT_TRUE(laterCopy().bytes == world.packageBytes(id));
        EXPECT_EQ(log.count(c.touched == Package ? QStringLiteral("The current package changed")
                                                 : QStringLiteral("The journal changed")),
                  1);
        ASSERT_TRUE(world.cache()->endPackage(id, false));
    }
}

// The backup writes only what differs from the journal's last copy; what
// the journal holds afterwards is the package byte for byte all the same,
// whatever its copy area held before: the last append's copy, a copy damaged
// in its middle, or a longer copy of another package.
TEST_F(VersionCacheTest, aBackupLeavesTheJournalHoldingThePackageByteForByteWhateverItsCopyHeldBefore)
{
    enum Before { LastCopy, DamagedInTheMiddle, LongerOtherPackage };
    // The checksum with the flag covers the copy from its first page that
    // had to be written; the pages before it are those of a copy forced
    // earlier.
    const struct
    {
        const char* name;
        Before before;
        qint64 checkedFrom;  // -1: past the middle
    } cases[] = {
        {"the copy of the package before the last append", LastCopy, -1},
        // Another writer of the journal leaves no page of it counting as
        // forced: the check covers the whole copy.
        {"a copy whose middle pages differ", DamagedInTheMiddle, 0},
        {"a longer copy of another package", LongerOtherPackage, 0},
    };
    QRandomGenerator random(7);
    const auto noise = [&](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        return bytes;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray id;
        for (int i = 0; i < 6; ++i)
            id = append(++n, noise(40000), i == 0);
        ASSERT_FALSE(id.isEmpty());
        CPackageLog log;
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        const qint64 offset = log.backupOffset;
        log.closePackageLog();
        const QByteArray package = world.packageBytes(id);
        ASSERT_GT(package.size(), 200000);
        {
            QFile file(world.journalPath());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            if (c.before == DamagedInTheMiddle) {
                ASSERT_TRUE(file.seek(offset + 70000));
                ASSERT_EQ(file.write(noise(9000)), 9000);
            } else if (c.before == LongerOtherPackage) {
                ASSERT_TRUE(file.seek(offset));
                ASSERT_EQ(file.write(noise(package.size() + 50000)), package.size() + 50000);
            }
        }
        ASSERT_TRUE(world.cache()->backupPackage(id));
        const QByteArray held = journal();
        const CJournalCopy copy = laterCopy(held);
        EXPECT_TRUE(copy.bytes == package);
        ASSERT_TRUE(log.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        EXPECT_TRUE(log.containsBackup);
        log.closePackageLog();
        EXPECT_EQ(held.at(9), 1);
        const qint64 from = copy.checkedFrom;
        if (c.checkedFrom >= 0)
            EXPECT_EQ(from, c.checkedFrom);
        else
            EXPECT_GT(from, package.size() / 2);
        const QByteArray covered = package.mid(int(from));
        const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size())));
        EXPECT_EQ(copy.checksum, QByteArray(reinterpret_cast<const char*>(&crc), 4)) << "CRC-32, little-endian";
        // Put back as after a failed append: the package as it was.
        ASSERT_TRUE(world.cache()->recoverPackage());
        EXPECT_TRUE(world.packageBytes(id) == package);
        // The next backup finds nothing to write; its check still covers
        // the copy's last page, and a second failure is put back too.
        ASSERT_TRUE(world.cache()->backupPackage(id));
        {
            QFile damaged(world.packagePath(id).absolutePathAndName());
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            ASSERT_TRUE(damaged.resize(package.size() - 10));
        }
        ASSERT_TRUE(world.cache()->recoverPackage());
        EXPECT_TRUE(world.packageBytes(id) == package);
        ASSERT_TRUE(world.cache()->endPackage(id, false));
    }
}

// An append that fails part-way (the disk filled, the source went, the
// program stops) is undone whole at once: the package holds its earlier
// blobs byte for byte, the journal's backup is spent, and the next append
// goes on in the same package. Also when the backup of an earlier failure
// could not be put back then: the next append puts it back first instead
// of overwriting it.
TEST_F(VersionCacheTest, aFailedAppendIsUndoneWholeAndItsBackupIsNeverOverwritten)
{
    struct Case
    {
        const char* name;
        bool backupLeftPending;
    };
    const Case cases[] = {{"undone at once", false}, {"left pending, put back first", true}};
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray first = noise(300000, 7 + n);
        const QByteArray id = append(++n, first);
        ASSERT_FALSE(id.isEmpty()) << c.name;
        const QByteArray before = world.packageBytes(id);
        const QStringList entriesBefore = CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName());

        CLogCapture log;
        if (c.backupLeftPending) {
            // What a failed append whose undo failed too leaves: the backup
            // with its flag, and a package cut short.
            ASSERT_TRUE(world.cache()->backupPackage(id)) << c.name;
            QFile damaged(world.packagePath(id).absolutePathAndName());
            ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
            ASSERT_TRUE(damaged.resize(before.size() / 2));
        } else {
            // The disk takes the journal's backup but not the whole new
            // entry: a file may grow no further than the package and a
            // third of the blob while the blob is appended.
            const QByteArray big = noise(900000, 99);
            const CPath source = world.source(QStringLiteral("big"), big);
            struct rlimit previous {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = previous;
            small.rlim_cur = static_cast<rlim_t>(before.size() + big.size() / 3);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            QByteArray failedID;
            QByteArray hash;
            const bool copied = world.cache()->copyIn(nullptr, world.archive(), source, entryName(100 + n), failedID,
                                                      hash, false);
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
            EXPECT_FALSE(copied) << c.name;
            // The write fails in the copy or, buffered, when the entry ends.
            EXPECT_EQ(log.count(QStringLiteral("Unable to write to zip file")) +
                          log.count(QStringLiteral("Error writing to zip file")),
                      1)
                << c.name << ": met part-way; logged " << log.messages().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(world.packageBytes(id), before) << c.name;
        }

        const QByteArray second = "after the failure";
        EXPECT_EQ(append(++n, second), id) << c.name;
        EXPECT_EQ(CArchiveWorld::zipEntries(world.packagePath(id).absolutePathAndName()),
                  entriesBefore + QStringList{entryName(n)})
            << c.name;
        CPackageLog reread;
        ASSERT_TRUE(reread.openPackageLog(CArchiveWorld::kSpaceGlobalID));
        EXPECT_TRUE(reread.containsBackup) << c.name << ": the copy of the package as the append left it";
        EXPECT_EQ(laterCopy().size, world.packageBytes(id).size()) << c.name;
        EXPECT_EQ(log.assertions(), 0) << c.name;

        for (const auto& entry : {qMakePair(n - 1, first), qMakePair(n, second)}) {
            QBuffer out;
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            QByteArray hash;
            qint64 size = 0;
            ASSERT_TRUE(world.cache()->copyOut(nullptr, &out, id, entryName(entry.first), hash, size)) << c.name;
            EXPECT_EQ(out.data(), entry.second) << c.name << " entry " << entry.first;
        }
        ASSERT_TRUE(world.cache()->endPackage(id, false));
    }
}

TEST_F(VersionCacheTest, aJournalThatIsAFolderIsRemovedAtStart)
{
    ASSERT_TRUE(QDir().mkpath(world.journalPath() + QStringLiteral("/inner")));
    CLogCapture log;
    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    EXPECT_TRUE(restarted->initVersionCache());
    EXPECT_EQ(log.count(QStringLiteral("Failed to start package!")), 1);
    EXPECT_FALSE(QFileInfo::exists(world.journalPath()));
}

TEST_F(VersionCacheTest, threeDamagedOpensEndTheCurrentPackageAndAppendsGoOnInANewOne)
{
    const QByteArray id = append(1, "good");
    // Closed cleanly first: the journal holds no copy to put the package back from.
    world.cache()->closeCache();
    {
        QFile file(world.packagePath(id).absolutePathAndName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(300, 'x'));
    }
    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    for (int attempt = 0; attempt < 3; ++attempt) {
        QByteArray got;
        QByteArray hash;
        EXPECT_FALSE(restarted->copyIn(nullptr, world.archive(), world.source(QStringLiteral("2"), "two"),
                                       entryName(2), got, hash, false))
            << attempt;
    }
    EXPECT_NE(restarted->currentPackage(), id);
    QByteArray got;
    QByteArray hash;
    EXPECT_TRUE(restarted->copyIn(nullptr, world.archive(), world.source(QStringLiteral("2"), "two"), entryName(2),
                                  got, hash, false));
    EXPECT_NE(got, id);
}

}  // namespace

namespace {

TEST_F(VersionCacheTest, encryptionChangesLeaveNoPackageCopyInTheJournal)
{
    const QByteArray id = append(1, "first");
    ASSERT_EQ(append(2, "second plain content"), id);
    ASSERT_GT(QFileInfo(world.journalPath()).size(), CPackageLog::c_DefaultDataOffset) << "the copy of the last append";
    EXPECT_TRUE(world.archive()->reencryptVersionCache(false));
    EXPECT_EQ(QFileInfo(world.journalPath()).size(), CPackageLog::c_DefaultDataOffset);
    EXPECT_EQ(world.cache()->currentPackage(), id) << "the journal still names the current package";
    EXPECT_EQ(append(3, "third"), id);
}

}  // namespace

namespace {

// Two copies in at once into one package (the synchroniser's and a
// snapshot's): each append waits for the other's, and every blob reads back.
TEST_F(VersionCacheTest, twoThreadsAppendingAtOnceLeaveEveryBlobWhole)
{
    constexpr int c_Rounds = 12;
    QList<QPair<int, QByteArray>> blobs;
    for (int i = 0; i < 2 * c_Rounds; ++i)
        blobs.append(qMakePair(i + 1, noise(i % 2 == 0 ? 120000 : 3000, quint32(500 + i))));
    QList<CPath> sources;
    for (const auto& blob : blobs)
        sources.append(world.source(QString::number(blob.first), blob.second));
    QVector<QByteArray> ids(blobs.size());
    QAtomicInt failures = 0;
    auto worker = [&](int parity) {
        for (int i = parity; i < blobs.size(); i += 2) {
            QByteArray hash;
            if (!world.cache()->copyIn(nullptr, world.archive(), sources.at(i), entryName(blobs.at(i).first), ids[i],
                                       hash, false))
                failures.fetchAndAddRelaxed(1);
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(int(failures), 0);
    for (int i = 0; i < blobs.size(); ++i) {
        QBuffer out;
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray hash;
        qint64 size = 0;
        ASSERT_TRUE(world.cache()->copyOut(nullptr, &out, ids.at(i), entryName(blobs.at(i).first), hash, size)) << i;
        EXPECT_TRUE(out.data() == blobs.at(i).second) << i;
    }
}

}  // namespace
