// Blob files between the version cache and the transfer folders.
#include "CArchiveWorld.h"

#include "cryptography/CAESCrypter.h"
#include "cryptography/CBlobHeader.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CKeyAES.h"
#include "support/CLogCapture.h"
#include "support/CTestFileSizeLimit.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class BlobTransferTest : public ::testing::Test
{
protected:
    CArchiveWorld world;

    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    QByteArray appendAndEnd(const QByteArray& bytes)
    {
        QByteArray id;
        QByteArray hash;
        if (!world.cache()->copyIn(nullptr, world.archive(), world.source(QStringLiteral("s"), bytes), entryName(1), id,
                                   hash, false))
            return QByteArray();
        return world.cache()->endPackage(id, false) ? id : QByteArray();
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeDownload(const QByteArray& id, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(world.transferIn(id)).path());
        QFile file(world.transferIn(id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray word(quint32 value)
    {
        char bytes[4];
        CBlobHeader::writeWord(value, bytes);
        return QByteArray(bytes, 4);
    }

    // A blob stored here and uploaded, then as on another device: neither
    // row nor package, the blob in transferIn. Its resource ID, and in
    // `package` the package as it was.
    QByteArray asDownloaded(const QByteArray& content, QByteArray& package)
    {
        const QByteArray id = appendAndEnd(content);
        QByteArray hash;
        bool present = false;
        qint64 size = 0;
        if (id.isEmpty() || !CArchiveWorld::addVersion(7, id, 0) ||
            !world.cache()->copyOutAndEncrypt(nullptr, id, hash, present, size))
            return QByteArray();
        package = world.packageBytes(id);
        if (!CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package")) ||
            !QFile::remove(world.packagePath(id).absolutePathAndName()))
            return QByteArray();
        writeDownload(id, readAll(world.transferOut(id)));
        return id;
    }

    QStringList packageFolderEntries(const QByteArray& id) const
    {
        return QDir(world.packagePath(id).parent().absolutePathAndName()).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST_F(BlobTransferTest, uploadIsTheVersionOneHeaderAndTheEncryptedPackageHashedWhole)
{
    const QByteArray id = appendAndEnd("content of a version");
    ASSERT_FALSE(id.isEmpty());
    QByteArray hash;
    bool present = false;
    qint64 size = 0;
    ASSERT_TRUE(world.cache()->copyOutAndEncrypt(nullptr, id, hash, present, size));
    EXPECT_TRUE(present);

    const QByteArray upload = readAll(world.transferOut(id));
    ASSERT_GT(upload.size(), 4);
    EXPECT_EQ(size, upload.size());
    EXPECT_EQ(upload.left(4), word(CBlobHeader::encodeVersion(1)));
    EXPECT_EQ(hash, CHashMd5::hash(upload));
    EXPECT_EQ(QDir(QFileInfo(world.transferOut(id)).path()).entryList(QDir::Files), QStringList{QString::fromLatin1(id)})
        << "no temporary left beside it";

    // The container decrypts with the Space key to the package's bytes.
    QByteArray body = upload.mid(4);
    QBuffer in(&body);
    QByteArray plain;
    QBuffer out(&plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    CAESCrypter crypter(1);
    ASSERT_TRUE(crypter.decrypt([]() { return true; }, world.space()->getSpaceKeyBytes(), in, out));
    EXPECT_EQ(plain, world.packageBytes(id));
}

TEST_F(BlobTransferTest, uploadingTheCurrentPackageEndsItFirst)
{
    QByteArray id;
    QByteArray hash;
    ASSERT_TRUE(world.cache()->copyIn(nullptr, world.archive(), world.source(QStringLiteral("s"), "x"), entryName(1), id,
                                      hash, false));
    bool present = false;
    qint64 size = 0;
    ASSERT_TRUE(world.cache()->copyOutAndEncrypt(nullptr, id, hash, present, size));
    EXPECT_EQ(CArchiveWorld::packageStatus(id), int(CVersionCache::S_NEW));
    EXPECT_TRUE(world.cache()->currentPackage().isEmpty());
}

TEST_F(BlobTransferTest, uploadOfAMissingPackageReportsItAbsentAndWritesNothing)
{
    CLogCapture log;
    QByteArray hash;
    bool present = true;
    qint64 size = -5;
    EXPECT_TRUE(world.cache()->copyOutAndEncrypt(nullptr, resourceID('M'), hash, present, size));
    EXPECT_FALSE(present);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(log.count(QStringLiteral("Resource does not exist")), 1);
    EXPECT_FALSE(QFileInfo::exists(world.transferOut(resourceID('M'))));
}

TEST_F(BlobTransferTest, downloadRoundTripStoresTheSamePackageAsDownloaded)
{
    QByteArray package;
    const QByteArray id = asDownloaded("round trip", package);
    ASSERT_FALSE(id.isEmpty());
    bool badBlob = false;
    ASSERT_TRUE(world.cache()->copyInAndDecrypt(nullptr, id, badBlob));
    EXPECT_FALSE(badBlob);
    EXPECT_EQ(world.packageBytes(id), package);
    EXPECT_EQ(CArchiveWorld::packageStatus(id), int(CVersionCache::S_DOWNLOADED));
    EXPECT_EQ(CArchiveWorld::packageSize(id), package.size());
    EXPECT_TRUE(CArchiveWorld::versionFlags(7) & 4) << "Archived";
    EXPECT_EQ(packageFolderEntries(id), QStringList{QString::fromLatin1(id)});
}

// A disk that refuses the decrypted package (here: a file-size limit below
// the package, as a full disk refuses a write) says nothing about the blob:
// it is no bad blob, nothing of the package stays, the download stays where
// it is, and it is taken in once the disk takes it.
TEST_F(BlobTransferTest, aPackageTheDiskRefusesIsNoBadBlobAndIsTakenInOnceThereIsRoom)
{
    QByteArray content(3 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    QByteArray package;
    const QByteArray id = asDownloaded(content, package);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_GT(package.size(), 2 * 1024 * 1024);

    CLogCapture log;
    bool badBlob = true;
    bool stored = true;
    {
        CTestFileSizeLimit limit(1024 * 1024);
        ASSERT_TRUE(limit.isValid());
        badBlob = false;
        stored = world.cache()->copyInAndDecrypt(nullptr, id, badBlob);
    }
    EXPECT_FALSE(stored);
    EXPECT_FALSE(badBlob);
    EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt")), 0);
    EXPECT_TRUE(packageFolderEntries(id).isEmpty()) << packageFolderEntries(id).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(CArchiveWorld::packageStatus(id), -1);
    EXPECT_TRUE(QFileInfo::exists(world.transferIn(id)));

    ASSERT_TRUE(world.cache()->copyInAndDecrypt(nullptr, id, badBlob));
    EXPECT_FALSE(badBlob);
    EXPECT_EQ(world.packageBytes(id), package);
}

TEST_F(BlobTransferTest, downloadHeadersAreCheckedBeforeAnythingIsStored)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool badBlob;
        bool upgrade;
    };
    const quint32 v2 = CBlobHeader::encodeVersion(2);
    const quint32 v4095 = CBlobHeader::encodeVersion(4095);
    const Case cases[] = {
        {"fewer than 4 bytes", QByteArray("abc"), true, false},
        {"version above 4095", word(CBlobHeader::encodeVersion(4096)), true, false},
        {"newer version with its check", word(v2) + word(CBlobHeader::checkWord(v2)) + "rest", false, true},
        {"newest version with its check", word(v4095) + word(CBlobHeader::checkWord(v4095)), false, true},
        {"newer version, wrong check", word(v2) + word(12345) + "rest", true, false},
        {"newer version, 6 bytes", word(v2) + "ab", true, false},
        {"version 1, not a container", word(CBlobHeader::encodeVersion(1)) + QByteArray(64, 'z'), true, false},
    };
    const QByteArray id = resourceID('D');
    for (const Case& c : cases) {
        world.space()->unsetSpaceError(CSpace::E_UPGRADE_REQUIRED, false);
        writeDownload(id, c.bytes);
        bool badBlob = false;
        EXPECT_FALSE(world.cache()->copyInAndDecrypt(nullptr, id, badBlob)) << c.name;
        EXPECT_EQ(badBlob, c.badBlob) << c.name;
        EXPECT_EQ(world.space()->hasSpaceError(CSpace::E_UPGRADE_REQUIRED), c.upgrade) << c.name;
        EXPECT_TRUE(packageFolderEntries(id).isEmpty()) << c.name << ": no package or temporary remains";
        EXPECT_EQ(CArchiveWorld::packageStatus(id), -1) << c.name;
    }
}

TEST_F(BlobTransferTest, aStaleTemporaryIsReplacedAndARowlessPackageOverwritten)
{
    const QByteArray id = appendAndEnd("fresh");
    QByteArray hash;
    bool present = false;
    qint64 size = 0;
    ASSERT_TRUE(world.cache()->copyOutAndEncrypt(nullptr, id, hash, present, size));
    const QByteArray package = world.packageBytes(id);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package")));
    // Left by a crash: a temporary and a package renamed without its row.
    {
        QFile temporary(world.packagePath(id).absolutePathAndName() + CVersionCache::temporarySuffix());
        ASSERT_TRUE(temporary.open(QIODevice::WriteOnly));
        temporary.write("half");
        QFile stale(world.packagePath(id).absolutePathAndName());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write("stale package bytes");
    }
    EXPECT_FALSE(world.cache()->exists(id)) << "no row: absent";
    writeDownload(id, readAll(world.transferOut(id)));
    bool badBlob = false;
    ASSERT_TRUE(world.cache()->copyInAndDecrypt(nullptr, id, badBlob));
    EXPECT_EQ(world.packageBytes(id), package);
    EXPECT_EQ(packageFolderEntries(id), QStringList{QString::fromLatin1(id)});
}

}  // namespace
