// The picture of a file or folder from disk and from the database, its
// comparisons, the proof of an unmodified local copy and the local
// file-system events made from it.
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "events/CEvent.h"
#include "fs/CFileInfo.h"
#include "support/CLogCapture.h"
#include "sync/CFileRecord.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

double at(int h, int m, int s, int ms)
{
    return static_cast<double>(
        QDateTime(QDate(2026, 3, 15), QTime(h, m, s, ms), Qt::UTC).toMSecsSinceEpoch());
}

CFileRecord fileRecord(double modifyTime, qint64 size, const QByteArray& fingerprint = QByteArray(),
                       qint64 fsid = 7, int permissions = 0x6644)
{
    return CFileRecord(false, QStringLiteral("/a/"), QStringLiteral("f.txt"), modifyTime, modifyTime, fsid, size,
                       CFSInfo::Attributes(), QFileDevice::Permissions(permissions), fingerprint, nullptr);
}

CFileRecord folderRecord(qint64 fsid, int permissions)
{
    return CFileRecord(true, QStringLiteral("/"), QStringLiteral("d"), 0.0, 0.0, fsid, 0, CFSInfo::Attributes(),
                       QFileDevice::Permissions(permissions), QByteArray(), nullptr);
}

QByteArray recordMd5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0644)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

} // namespace

TEST(CFileRecord, timeStampsCompareInWholeSeconds)
{
    const struct {
        double a;
        double b;
        bool equal;
    } cases[] = {
        {at(12, 0, 0, 100), at(12, 0, 0, 900), true},
        {at(12, 0, 0, 999), at(12, 0, 1, 0), false},
        {0.0, 0.0, true},
        {0.0, at(12, 0, 0, 0), false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(CFileRecord::isEqualTimeStamp(fileRecord(c.a, 1), fileRecord(c.b, 1), false, &ok), c.equal)
            << c.a << " " << c.b;
        EXPECT_TRUE(ok);
    }
    // A time of 0.0 reads as the epoch, not as a null time.
    EXPECT_EQ(fileRecord(0.0, 1).getModifyTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

TEST(CFileRecord, sizesAndContentWithUnknownsAndFolders)
{
    CLogCapture log;
    bool ok = true;
    EXPECT_FALSE(CFileRecord::isEqualSize(fileRecord(1, -1), fileRecord(1, 10), &ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(CFileRecord::isEqualSize(fileRecord(1, 10), fileRecord(1, 10), &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(CFileRecord::isEqualSize(folderRecord(1, 0), fileRecord(1, 10), &ok));
    EXPECT_TRUE(ok);

    // A database record whose version has no fingerprint (a delayed one):
    // unequal, ok true, an ordinary state without an assertion.
    ok = false;
    const int assertsBefore = log.withTag(QStringLiteral("[Assert]")).size();
    EXPECT_FALSE(CFileRecord::isEqualFingerprint(fileRecord(1, 3, recordMd5("abc")), fileRecord(1, 3), &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log.withTag(QStringLiteral("[Assert]")).size(), assertsBefore);
    EXPECT_FALSE(CFileRecord::isEqualContent(folderRecord(1, 0), folderRecord(1, 0), &ok));
    EXPECT_FALSE(ok);
}

TEST(CFileRecord, modifiedAndIdenticFollowTheScannerRules)
{
    bool ok = false;
    // Equal modify times: unmodified whatever the sizes.
    EXPECT_FALSE(CFileRecord::isModified(fileRecord(at(12, 0, 0, 0), 5), fileRecord(at(12, 0, 0, 0), 6), false, &ok));
    // Other time, equal size: unmodified without content comparison ...
    EXPECT_FALSE(CFileRecord::isModified(fileRecord(at(12, 0, 0, 0), 5, recordMd5("aaaaa")),
                                         fileRecord(at(13, 0, 0, 0), 5, recordMd5("bbbbb")), false, &ok));
    // ... and decided by the fingerprints with it.
    EXPECT_TRUE(CFileRecord::isModified(fileRecord(at(12, 0, 0, 0), 5, recordMd5("aaaaa")),
                                        fileRecord(at(13, 0, 0, 0), 5, recordMd5("bbbbb")), true, &ok));
    EXPECT_FALSE(CFileRecord::isModified(fileRecord(at(12, 0, 0, 0), 5, recordMd5("aaaaa")),
                                         fileRecord(at(13, 0, 0, 0), 5, recordMd5("aaaaa")), true, &ok));
    EXPECT_TRUE(ok);

    // Folders: FSID and permissions, the user bits aside.
    EXPECT_FALSE(CFileRecord::isIdentic(folderRecord(1, 0x7755), folderRecord(2, 0x7755), false, &ok));
    EXPECT_TRUE(CFileRecord::isIdentic(folderRecord(1, 0x7055), folderRecord(1, 0x7755), false, &ok));
    CLogCapture log;
    EXPECT_FALSE(CFileRecord::isIdentic(folderRecord(1, 0), fileRecord(1, 1), false, &ok));
    EXPECT_FALSE(ok);
}

TEST(CFileRecord, readsADiskFileAndComparesWithItsRow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/docs")));
    const QString path = dir.path() + QStringLiteral("/docs/a.txt");
    ASSERT_TRUE(writeFile(path, "hello", 0640));

    const CFileRecord disk(CFileInfo(path, false), CPath(dir.path()), nullptr);
    EXPECT_EQ(disk.getPath(), QStringLiteral("/docs/"));
    EXPECT_EQ(disk.getName(), QStringLiteral("a.txt"));
    EXPECT_EQ(static_cast<int>(disk.getPermissions()), 0x6640);
    EXPECT_EQ(disk.getSize(), 5);
    EXPECT_FALSE(disk.isFingerprintGiven());
    EXPECT_EQ(disk.getFingerprint(), recordMd5("hello"));

    CDBFile file;
    file.setID(4);
    file.setSpaceID(3);
    file.setPath(QStringLiteral("/docs/"));
    file.setName(QStringLiteral("a.txt"));
    file.setFlags(CDBFileFlag::Visible);
    file.setPermissions(QFileDevice::Permissions(0x6040));
    CDBVersion version;
    version.setSpaceID(3);
    version.setFileID(4);
    version.setSize(5);
    version.setFingerprint(recordMd5("hello"));
    const CFileRecord row = CFileRecord::fromDB(file, version, nullptr);
    EXPECT_TRUE(CFileRecord::isEqualPermissions(disk, row));
    bool ok = false;
    EXPECT_TRUE(CFileRecord::isEqualContent(disk, row, &ok));
    EXPECT_TRUE(ok);

    // Rows that do not belong together give an empty record.
    CLogCapture log;
    CDBVersion other = version;
    other.setFileID(5);
    EXPECT_EQ(CFileRecord::fromDB(file, other, nullptr).getSize(), -1);
    other = version;
    other.setSpaceID(4);
    EXPECT_TRUE(CFileRecord::fromDB(file, other, nullptr).getName().isEmpty());
    EXPECT_TRUE(CFileRecord::fromDB(file, nullptr).getName().isEmpty()); // no folder row

    // A file that cannot be read keeps no fingerprint and says so.
    const CFileRecord gone(CFileInfo(path, false), CPath(dir.path()), nullptr);
    ASSERT_TRUE(QFile::remove(path));
    ok = true;
    EXPECT_TRUE(gone.getFingerprint(&ok).isEmpty());
    EXPECT_FALSE(ok);
}

// A file removed between the look that made its record and the read of its
// content (the scanner's listing and its hash): an ordinary race, told as a
// log line and neither asserted nor Critical, however often it is compared;
// the comparison is not taken as done, so the caller sees the file unread.
TEST(CFileRecord, aFileRemovedBeforeItsHashIsAnOrdinaryRace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/a.txt");
    const CFileRecord row = fileRecord(at(10, 0, 0, 0), 5, recordMd5("hello"));
    CLogCapture log(CLog::LL_Debug);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(writeFile(path, "hello"));
        const CFileRecord disk(CFileInfo(path, false), CPath(dir.path()), nullptr);
        const CFileRecord again(CFileInfo(path, false), CPath(dir.path()), nullptr);
        ASSERT_TRUE(QFile::remove(path));
        bool ok = true;
        EXPECT_FALSE(CFileRecord::isEqualFingerprint(disk, row, &ok));
        EXPECT_FALSE(ok);
        ok = true;
        EXPECT_FALSE(CFileRecord::isEqualContent(again, row, &ok));
        EXPECT_FALSE(ok);
    }
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(log.count(QStringLiteral("file removed before its content was read")), 1);

    // The file back: compared as ever.
    ASSERT_TRUE(writeFile(path, "hello"));
    const CFileRecord disk(CFileInfo(path, false), CPath(dir.path()), nullptr);
    bool ok = false;
    EXPECT_TRUE(CFileRecord::isEqualFingerprint(disk, row, &ok));
    EXPECT_TRUE(ok);
}

// The proof before a local copy is destroyed: equal size and second, or
// else the content hash; with alwaysHash the hash whenever the sizes agree.
TEST(CFileRecord, unmodifiedCopyNeedsSizeAndSecondOrTheHash)
{
    const double t = at(12, 0, 0, 0);
    const CFileRecord version = fileRecord(t, 5, recordMd5("aaaaa"));
    const struct {
        const char* what;
        CFileRecord disk;
        bool alwaysHash;
        bool unmodified;
    } cases[] = {
        {"same size and second", fileRecord(t + 500, 5, recordMd5("aaaaa")), false, true},
        {"same size and second, other bytes", fileRecord(t + 500, 5, recordMd5("bbbbb")), false, true},
        {"same size and second, other bytes, hashing", fileRecord(t + 500, 5, recordMd5("bbbbb")), true, false},
        {"same size, time + 2 s", fileRecord(t + 2000, 5, recordMd5("bbbbb")), false, false},
        {"same size, time + 2 s, hashing", fileRecord(t + 2000, 5, recordMd5("bbbbb")), true, false},
        {"other size, time kept", fileRecord(t, 6, recordMd5("aaaaab")), false, false},
        {"other size, time kept, hashing", fileRecord(t, 6, recordMd5("aaaaab")), true, false},
        {"old content with a new time", fileRecord(t + 60000, 5, recordMd5("aaaaa")), false, true},
        {"old content with a new time, hashing", fileRecord(t + 60000, 5, recordMd5("aaaaa")), true, true},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(CFileRecord::isUnmodifiedCopy(c.disk, version, c.alwaysHash, &ok), c.unmodified) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
    // A check that cannot be made counts as modified.
    bool ok = true;
    EXPECT_FALSE(CFileRecord::isUnmodifiedCopy(fileRecord(t + 2000, -1), version, false, &ok));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(CFileRecord::isUnmodifiedCopy(fileRecord(t + 2000, 5, recordMd5("aaaaa")), fileRecord(t, 5), false, &ok));
    EXPECT_FALSE(ok);
}

TEST(CFileRecord, eventsCarryNowAndBefore)
{
    CLogCapture log; // no database here: the header has no device
    const CFileRecord now = CFileRecord(false, QStringLiteral("/b/"), QStringLiteral("new.txt"), at(10, 0, 0, 0),
                                        at(11, 0, 0, 0), 9, 12, CFSInfo::Attributes(), QFileDevice::Permissions(),
                                        QByteArray(), nullptr);
    const CFileRecord before = fileRecord(at(9, 0, 0, 0), 10);

    CEvent created = CFileRecord::generateFSFileCreated(3, folderRecord(4, 0x7755), true);
    EXPECT_EQ(created.getEventType(), CEventType::ET_FS_FileCreated);
    EXPECT_TRUE(created.m_FSFileCreatedEvent.isDirectory());
    EXPECT_FALSE(created.m_FSFileCreatedEvent.isForced());
    EXPECT_EQ(created.m_Header.getEventOrigin(), CEventType::EO_Internal);

    CEvent moved = CFileRecord::generateFSFileMoved(3, qMakePair(now, before), true);
    EXPECT_EQ(moved.m_FSFileMovedEvent.getPath(), QStringLiteral("/a/"));
    EXPECT_EQ(moved.m_FSFileMovedEvent.getNewPath(), QStringLiteral("/b/"));
    EXPECT_EQ(moved.m_FSFileMovedEvent.getName(), QStringLiteral("f.txt"));
    EXPECT_EQ(moved.m_FSFileMovedEvent.getNewName(), QStringLiteral("new.txt"));
    EXPECT_EQ(moved.m_FSFileMovedEvent.getFSID(), 7);
    EXPECT_EQ(moved.m_FSFileMovedEvent.getNewFSID(), 9);
    EXPECT_EQ(moved.m_FSFileMovedEvent.getSize(), 12);
    EXPECT_TRUE(moved.m_FSFileMovedEvent.isForced());

    CEvent modified = CFileRecord::generateFSFileModified(3, qMakePair(now, before), false);
    EXPECT_EQ(modified.m_FSFileModifiedEvent.getFSID(), 7);
    EXPECT_EQ(modified.m_FSFileModifiedEvent.getNewFSID(), 9);
    EXPECT_EQ(modified.m_FSFileModifiedEvent.getModifiedTime(), now.getModifyTime());

    CEvent deleted = CFileRecord::generateFSFileDeleted(3, before);
    EXPECT_EQ(deleted.getEventType(), CEventType::ET_FS_FileDeleted);
    EXPECT_EQ(deleted.m_FSFileDeletedEvent.getName(), QStringLiteral("f.txt"));
}

TEST(CFileRecord, textFormsNameKindAndHash)
{
    const QString text = fileRecord(0.0, 5, recordMd5("aaaaa")).toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[FILE] Path: /a/ Name: f.txt FSID: 7 CT: 01.01.1970 00:00:00:000")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Hash: ") + QString::fromLatin1(recordMd5("aaaaa").toHex())));
    EXPECT_TRUE(folderRecord(1, 0x7755).toString().startsWith(QStringLiteral("[DIR] Path: / Name: d FSID: 1")));
}

// A disk record cuts Path and Name straight out of a plain path below the
// root; it must give what the way through CPath gives, also for names CPath
// treats specially, and for roots that are not plain.
TEST(CFileRecord, pathAndNameBelowTheRootAsCPathGivesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bom = QString(QChar(0xFEFF));
    const QStringList entries = {
        QStringLiteral("top.txt"),
        QStringLiteral("a/b/c.txt"),
        QStringLiteral("a/b"),
        QStringLiteral("C:/x.txt"),          // reads as a drive to CPath
        QStringLiteral("C:"),
        QStringLiteral("d/C:/y.txt"),
        bom + QStringLiteral("mark/z.txt"),  // CPath drops the mark
        QStringLiteral("d/") + bom + QStringLiteral("m.txt"),
        QStringLiteral("back\\slash/n.txt"),
        QStringLiteral("sp ace/Ünï cødé.txt"),
        QStringLiteral("dots/.../..hidden"),
    };
    for (const QString& entry : entries) {
        const QString full = dir.path() + QLatin1Char('/') + entry;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path())) << qPrintable(entry);
        if (!QFileInfo(full).isDir())
            ASSERT_TRUE(writeFile(full, "x")) << qPrintable(entry);
    }
    const QStringList roots = {dir.path(), dir.path() + QStringLiteral("/"), dir.path() + QStringLiteral("/a/..")};
    for (const QString& rootText : roots) {
        const CPath root(rootText);
        for (const QString& entry : entries) {
            const QString full = dir.path() + QLatin1Char('/') + entry;
            const CPath relative = CPath(full).relativeTo(root, Qt::CaseSensitive);
            const CFileRecord record(CFileInfo(full), root, nullptr);
            EXPECT_EQ(record.getPath(), relative.dbPath()) << qPrintable(entry) << " in " << qPrintable(rootText);
            EXPECT_EQ(record.getName(), relative.dbName()) << qPrintable(entry) << " in " << qPrintable(rootText);
        }
    }
    // The root of the file system as the root.
    const CFileRecord top(CFileInfo(dir.path() + QStringLiteral("/top.txt")), CPath(QStringLiteral("/")), nullptr);
    const CPath relative = CPath(dir.path() + QStringLiteral("/top.txt")).relativeTo(CPath(QStringLiteral("/")));
    EXPECT_EQ(top.getPath(), relative.dbPath());
    EXPECT_EQ(top.getName(), QStringLiteral("top.txt"));
}

// The times of a disk record are the entry's modification time in UTC, to
// the millisecond, whatever the local time zone says.
TEST(CFileRecord, diskTimesAreTheModificationTimeInUtc)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/t.txt");
    ASSERT_TRUE(writeFile(path, "x"));
    // 2026-03-15 12:00:01.999999999 UTC: the nanoseconds are cut, not rounded.
    const QDateTime when(QDate(2026, 3, 15), QTime(12, 0, 1), Qt::UTC);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.toSecsSinceEpoch());
    times[0].tv_nsec = times[1].tv_nsec = 999999999;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const CFileRecord record(CFileInfo(path), CPath(dir.path()), nullptr);
    EXPECT_EQ(record.getModifyTimeDouble(), static_cast<double>(when.toMSecsSinceEpoch() + 999));
    EXPECT_EQ(record.getCreateTimeDouble(), record.getModifyTimeDouble());
    EXPECT_EQ(record.getModifyTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(record.getModifyTime(), QFileInfo(path).lastModified().toUTC());
}
