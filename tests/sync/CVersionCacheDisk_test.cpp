// What a power cut keeps is what was forced to the disk: the order of the
// system calls of a real process shows that a package, an upload file and a
// downloaded package are forced before the database commits the row that
// names them, and a temporary before the rename that gives it its name,
// with the folder forced after that rename.
#include "CArchiveWorld.h"

#include "support/CSystemCallTrace.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

// argv: data folder. Two appends, the end of the package, its upload file,
// and the same blob taken in again as a download. Prints the package ID.
KL_TEST_HELPER(versionCacheUnderTrace)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qputenv("KL_TEST_ARCHIVE_DATA", QByteArray(argv[1]));
    CArchiveWorld world(true);
    if (!world.isValid())
        return 3;
    CVersionCache* cache = world.cache();
    QByteArray id;
    QByteArray hash;
    for (int n = 1; n <= 2; ++n) {
        if (!cache->copyIn(nullptr, world.archive(), world.source(QString::number(n), QByteArray(30000 * n, char('a' + n))),
                           entryName(n), id, hash, false))
            return 4;
    }
    if (!cache->endPackage(id, false))
        return 5;
    bool present = false;
    qint64 size = 0;
    if (!cache->copyOutAndEncrypt(nullptr, id, hash, present, size) || !present)
        return 6;
    QDir().mkpath(QFileInfo(world.transferIn(id)).path());
    if (!QFile::copy(world.transferOut(id), world.transferIn(id)))
        return 7;
    QFile::remove(world.packagePath(id).absolutePathAndName());
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package"));
    bool badBlob = false;
    if (!cache->copyInAndDecrypt(nullptr, id, badBlob))
        return 8;
    std::printf("%s\n", id.constData());
    std::fflush(stdout);
    return 0;
}

// argv: data folder. Twelve appends of blobs that do not compress into one
// package. Prints the package ID, the journal's path and the package's size.
KL_TEST_HELPER(journalUnderTrace)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qputenv("KL_TEST_ARCHIVE_DATA", QByteArray(argv[1]));
    CArchiveWorld world(true);
    if (!world.isValid())
        return 3;
    QByteArray id;
    QByteArray hash;
    quint32 seed = 11;
    for (int n = 1; n <= 12; ++n) {
        QByteArray bytes(24576, Qt::Uninitialized);
        for (char& byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = char(seed >> 24);
        }
        if (!world.cache()->copyIn(nullptr, world.archive(), world.source(QString::number(n), bytes), entryName(n), id,
                                   hash, false))
            return 4;
    }
    std::printf("%s\n%s\n%lld\n", id.constData(),
                qPrintable(QFileInfo(world.journalPath()).canonicalFilePath()),
                static_cast<long long>(world.packageBytes(id).size()));
    std::fflush(stdout);
    return 0;
}

TEST(VersionCacheOnDisk, packagesAndTheirFilesAreForcedBeforeTheRowsThatNameThem)
{
    CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,rename,write,pwrite64"));
    if (!trace.unavailable().isEmpty())
        GTEST_SKIP() << trace.unavailable().toStdString();
    const QString data = trace.scratchPath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(trace.run(QStringLiteral("versionCacheUnderTrace"), {data}, 120000))
        << trace.failure().toStdString() << trace.raw().left(2000).toStdString();
    const QByteArray id = trace.standardOutput().trimmed();
    ASSERT_EQ(id.size(), 32);
    const QList<CTracedCall>& calls = trace.calls();
    const auto isDatabaseSync = [](const CTracedCall& call) {
        return call.isForcing() && call.fdPath().contains(QLatin1String(".sqlite"));
    };

    const QString folder = QStringLiteral("%1/versionCache/%2/%3")
                               .arg(QFileInfo(data).canonicalFilePath(), QString::fromLatin1(CArchiveWorld::kSpaceGlobalID),
                                    QString::fromLatin1(id.left(2)));
    const QString package = folder + QLatin1Char('/') + QString::fromLatin1(id);

    // The appends and the end: the package is on the disk before the row
    // of the ended package commits.
    const int firstPackageWrite = trace.firstAfter(-1, [&](const CTracedCall& c) { return c.isWriteTo(package); });
    ASSERT_GE(firstPackageWrite, 0) << trace.raw().left(3000).toStdString();
    // The first database sync after the package's writes stopped coming.
    int lastAppendWrite = firstPackageWrite;
    for (int i = firstPackageWrite; i < calls.size(); ++i) {
        if (calls.at(i).isWriteTo(package))
            lastAppendWrite = i;
        if (calls.at(i).name == QLatin1String("rename"))
            break;
    }
    const int rowCommit = trace.firstAfter(lastAppendWrite, isDatabaseSync);
    ASSERT_GT(rowCommit, 0);
    EXPECT_TRUE(trace.forcedAfterLastWrite(package, rowCommit)) << "package forced before its row";

    // Every rename that gives a file of the cache or of the transfer
    // folders its name: the temporary forced before, the folder after and
    // before the next commit.
    int renames = 0;
    for (int i = 0; i < calls.size(); ++i) {
        const CTracedCall& c = calls.at(i);
        if (c.name != QLatin1String("rename") || c.names().size() != 2 ||
            !c.names().at(0).endsWith(CVersionCache::temporarySuffix()))
            continue;
        ++renames;
        SCOPED_TRACE(c.names().at(1).toStdString());
        const QString target = QFileInfo(c.names().at(1)).canonicalFilePath();
        const QString temporary = QFileInfo(target).absolutePath() + QLatin1Char('/') + QFileInfo(c.names().at(0)).fileName();
        EXPECT_TRUE(trace.forcedAfterLastWrite(temporary, i));
        const int folderSync = trace.firstAfter(i, [&](const CTracedCall& s) {
            return s.isForcingOf(QFileInfo(target).absolutePath());
        });
        EXPECT_GT(folderSync, i);
        const int nextCommit = trace.firstAfter(i, isDatabaseSync);
        if (nextCommit > 0)
            EXPECT_LT(folderSync, nextCommit);
    }
    EXPECT_EQ(renames, 2) << "the upload file and the downloaded package";
}

// Every append's backup is on the disk before the append touches the
// package, and it writes what changed since the last one: a few pages, not
// the whole package once more for every blob (which would write the journal
// over five times the package's size for these twelve). The copy an append
// leaves is the next one's backup: the journal is forced once an append,
// not once for the backup and once more to clear its flag. Nor does that
// copy read the pages the last copy left as they are, in the package or in
// the journal: reading the whole of both after each append would read each
// over five times the package's size here. The copies alternate between the
// journal's two areas, so each writes and reads what the last two appends
// changed.
TEST(VersionCacheOnDisk, eachBackupIsForcedBeforeItsAppendAndWritesOnlyWhatChanged)
{
    CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,write,pwrite64,read,pread64"));
    if (!trace.unavailable().isEmpty())
        GTEST_SKIP() << trace.unavailable().toStdString();
    const QString data = trace.scratchPath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(trace.run(QStringLiteral("journalUnderTrace"), {data}, 120000))
        << trace.failure().toStdString() << trace.raw().left(2000).toStdString();
    const QList<QByteArray> lines = trace.standardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QByteArray id = lines.at(0);
    const QString journal = QString::fromUtf8(lines.at(1));
    const qint64 packageSize = lines.at(2).toLongLong();
    ASSERT_GT(packageSize, 12 * 24576);
    const QString folder = QStringLiteral("%1/versionCache/%2/%3")
                               .arg(QFileInfo(data).canonicalFilePath(), QString::fromLatin1(CArchiveWorld::kSpaceGlobalID),
                                    QString::fromLatin1(id.left(2)));
    const QString package = folder + QLatin1Char('/') + QString::fromLatin1(id);

    const QList<CTracedCall>& calls = trace.calls();
    qint64 journalBytes = 0;
    qint64 packageBytesRead = 0;
    qint64 journalBytesRead = 0;
    int appends = 0;
    int journalForcings = 0;
    int packageForcings = 0;
    bool journalSinceThePackage = true;
    for (int i = 0; i < calls.size(); ++i) {
        const CTracedCall& call = calls.at(i);
        if (call.isForcingOf(journal))
            ++journalForcings;
        if (call.isForcingOf(package))
            ++packageForcings;
        if (call.isReadFrom(package))
            packageBytesRead += call.result;
        if (call.isReadFrom(journal))
            journalBytesRead += call.result;
        if (call.isWriteTo(journal)) {
            journalBytes += call.result;
            journalSinceThePackage = true;
        } else if (call.isWriteTo(package) && journalSinceThePackage) {
            // The first write of an append.
            journalSinceThePackage = false;
            ++appends;
            EXPECT_TRUE(trace.forcedAfterLastWrite(journal, i)) << "the backup forced before append " << appends;
        }
    }
    EXPECT_EQ(appends, 12) << trace.raw().left(3000).toStdString();
    EXPECT_LT(journalBytes, 2 * packageSize) << "journal bytes written " << journalBytes;
    // Each append's opening of the package reads its last 64 KiB once
    // (where the zip library looks for the end of its directory, a kilobyte
    // at a time), and its copy the pages from the last append's on; the
    // helper reads the package once at the end: about five times its size
    // here. Read whole by each copy, it would be read ten times its size,
    // and with a read of all that follows for each kilobyte the zip library
    // steps back, seventy times.
    EXPECT_LT(packageBytesRead, 7 * packageSize) << "package bytes read " << packageBytesRead;
    EXPECT_LT(journalBytesRead, 2 * packageSize) << "journal bytes read " << journalBytesRead;
    // The new package's header, the backup of its empty start and the
    // clean close's cleared flag come on top.
    EXPECT_LE(journalForcings, appends + 3);
    // Each append's copy goes beside the last one, so the package itself is
    // forced for its new name and, at the close, before the journal lets go
    // of its copy: not once an append. On a disk with a journal, forcing a
    // file that grew waits for that journal's commit.
    EXPECT_EQ(packageForcings, 2);
}
