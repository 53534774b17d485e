// Which disk entry is which database entry: renames found by content, then
// by file-system ID, paths that changed between file and folder, and what
// happens when content cannot be compared.
#include "CScannerTestWorld.h"

#include "support/CLogCapture.h"
#include "sync/CFileCompareResult.h"

#include <unistd.h>

namespace {

// A file record that never reads a disk file.
CFileRecord rec(const QString& path, const QString& name, qint64 fsid, const QByteArray& fingerprint,
                double modifyTime = 1.0e12)
{
    return CFileRecord(false, path, name, 1.0e12, modifyTime, fsid, fingerprint.size(), CFSInfo::Attributes(),
                       QFileDevice::Permissions(0x6600), fingerprint, nullptr);
}

QStringList names(const QList<CFileRecord>& records)
{
    QStringList list;
    for (const CFileRecord& record : records)
        list << record.getPath() + record.getName();
    list.sort();
    return list;
}

QStringList pairNames(const QList<QPair<CFileRecord, CFileRecord>>& pairs)
{
    QStringList list;
    for (const auto& pair : pairs)
        list << pair.first.getPath() + pair.first.getName() + "<-" + pair.second.getPath() + pair.second.getName();
    return list;
}

// Disk and database tables of the whole Space.
struct CSides
{
    CScanner::RecordTable fsFiles, fsDirs, dbFiles, dbDirs;
};

class ScannerMatch : public CScannerTest
{
protected:
    CSides collect(CScanner& scanner)
    {
        CSides sides;
        EXPECT_TRUE(scanner.getFSEntries(CPath(root()), sides.fsFiles, sides.fsDirs, true));
        EXPECT_TRUE(scanner.getDBEntries(CPath("/"), sides.dbFiles, sides.dbDirs, true));
        return sides;
    }
};

TEST_F(ScannerMatch, aRenameIsAMoveByContentAnEditedRenameAMoveDiffByFSID)
{
    ASSERT_TRUE(write("same.txt", "kept content"));
    ASSERT_TRUE(write("edit.txt", "old content"));
    trackAll();
    ASSERT_TRUE(rename("same.txt", "renamed.txt"));
    ASSERT_TRUE(rename("edit.txt", "edited.txt"));
    {
        QFile file(abs("edited.txt"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(" and more");
    }
    CScanner scanner(space(), nullptr);
    CSides sides = collect(scanner);
    CFileCompareResult result;
    ASSERT_TRUE(scanner.diffNameMatches(sides.fsFiles, sides.dbFiles, result));
    ASSERT_EQ(result.m_SinglesLeft.size(), 2);
    ASSERT_EQ(result.m_SinglesRight.size(), 2);

    // The content stage pairs only the unchanged rename.
    ASSERT_TRUE(scanner.diffSingles<QByteArray>(result, CScanner::MA_Fingerprint, true));
    EXPECT_EQ(pairNames(result.m_Moves), QStringList{"/renamed.txt<-/same.txt"});
    EXPECT_TRUE(result.m_MoveDiffs.isEmpty());
    EXPECT_EQ(names(result.m_SinglesLeft), QStringList{"/edited.txt"});

    // The FSID stage pairs the rest, changed or not.
    ASSERT_TRUE(scanner.diffSingles<qint64>(result, CScanner::MA_FSID, false));
    EXPECT_EQ(pairNames(result.m_MoveDiffs), QStringList{"/edited.txt<-/edit.txt"});
    EXPECT_TRUE(result.m_SinglesLeft.isEmpty() && result.m_SinglesRight.isEmpty());
}

TEST_F(ScannerMatch, aDeletedFileAndANewOneWithItsContentStayNewAndGone)
{
    ASSERT_TRUE(write("old.txt", "the same bytes"));
    trackAll();
    // Made before the removal, so it cannot reuse the old inode.
    ASSERT_TRUE(write("new.txt", "the same bytes"));
    ASSERT_TRUE(QFile::remove(abs("old.txt")));

    CScanner scanner(space(), nullptr);
    CSides sides = collect(scanner);
    CFileCompareResult result;
    ASSERT_TRUE(scanner.compare(sides.fsFiles, sides.dbFiles, result, false));
    EXPECT_TRUE(result.m_Moves.isEmpty());
    EXPECT_TRUE(result.m_MoveDiffs.isEmpty());
    EXPECT_EQ(names(result.m_SinglesLeft), QStringList{"/new.txt"});
    EXPECT_EQ(names(result.m_SinglesRight), QStringList{"/old.txt"});
}

TEST_F(ScannerMatch, aRenamedFolderIsPairedByItsFSID)
{
    ASSERT_TRUE(mkdir("docs"));
    trackAll();
    ASSERT_TRUE(rename("docs", "papers"));
    CScanner scanner(space(), nullptr);
    CSides sides = collect(scanner);
    CFileCompareResult result;
    ASSERT_TRUE(scanner.compare(sides.fsDirs, sides.dbDirs, result, true));
    EXPECT_EQ(pairNames(result.m_Moves), QStringList{"/papers<-/docs"});
    EXPECT_EQ(result.count(), 1);
}

TEST_F(ScannerMatch, aFileReplacedByAFolderIsOneTransformInTheFolderResult)
{
    ASSERT_TRUE(write("x", "file"));
    ASSERT_TRUE(mkdir("d"));
    trackAll();
    // A second name outside keeps the file's inode from being reused.
    ASSERT_EQ(::link(QFile::encodeName(abs("x")).constData(),
                     QFile::encodeName(m_World.outside() + "/x.keep").constData()),
              0);
    ASSERT_TRUE(QFile::remove(abs("x")));
    ASSERT_TRUE(mkdir("x"));
    ASSERT_TRUE(QDir(abs("d")).removeRecursively());
    ASSERT_TRUE(write("d", "now a file"));

    CScanner scanner(space(), nullptr);
    CSides sides = collect(scanner);
    CFileCompareResult dirs, files;
    ASSERT_TRUE(scanner.compare(sides.fsDirs, sides.dbDirs, dirs, true));
    ASSERT_TRUE(scanner.compare(sides.fsFiles, sides.dbFiles, files, false));
    ASSERT_TRUE(scanner.findTransforms(dirs, files));
    ASSERT_EQ(dirs.m_Transforms.size(), 1);
    EXPECT_FALSE(dirs.m_Transforms.first().first.isDirectory()); // database record first
    EXPECT_TRUE(dirs.m_Transforms.first().second.isDirectory());
    EXPECT_EQ(dirs.m_Transforms.first().second.getName(), QStringLiteral("x"));
    ASSERT_EQ(files.m_Transforms.size(), 1);
    EXPECT_TRUE(files.m_Transforms.first().first.isDirectory());
    EXPECT_EQ(files.m_Transforms.first().second.getName(), QStringLiteral("d"));
    EXPECT_TRUE(dirs.m_SinglesLeft.isEmpty() && dirs.m_SinglesRight.isEmpty());
    EXPECT_TRUE(files.m_SinglesLeft.isEmpty() && files.m_SinglesRight.isEmpty());
}

// A file removed between the scanner's listing and its hash: an ordinary
// race, not a failed scan; its content not read, the file counts as
// changed (which then finds it gone), without an assertion or a Critical
// line.
TEST_F(ScannerMatch, aFileRemovedBeforeItsHashComesOutGone)
{
    ASSERT_TRUE(write("f.txt", "content"));
    trackAll();
    CScanner scanner(space(), nullptr);
    CSides sides = collect(scanner);
    // The disk record was taken; the file is gone when it is hashed.
    ASSERT_TRUE(QFile::remove(abs("f.txt")));
    CLogCapture log;
    CFileCompareResult result;
    EXPECT_TRUE(scanner.compare(sides.fsFiles, sides.dbFiles, result, false));
    EXPECT_NE(scanner.getStatus(), CScanner::Error);
    EXPECT_TRUE(result.m_SinglesLeft.isEmpty() && result.m_SinglesRight.isEmpty());
    ASSERT_EQ(result.m_Diffs.size(), 1);
    EXPECT_EQ(result.m_Diffs.first().second.getName(), QStringLiteral("f.txt"));
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty())
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ScannerMatch, pairingAKeyGroupFollowsTheSortedOrderAndTheCursor)
{
    CRunnableScanner scanner(space(), nullptr);
    const QByteArray fp(16, 'f');
    struct Case {
        const char* title;
        QList<CFileRecord> left;
        QList<CFileRecord> right;
        bool identicalOnly;
        QStringList moves;
        QStringList moveDiffs;
        QStringList singlesLeft;
        QStringList singlesRight;
    };
    const Case cases[] = {
        // Two disk files with the content of one database file: the shorter
        // (database) side is the outer list, one move at most.
        {"two disk, one database",
         {rec("/", "a", 7, fp), rec("/", "b", 8, fp)},
         {rec("/old/", "a", 7, fp)},
         true,
         {"/a<-/old/a"},
         {},
         {"/b"},
         {}},
        // The first outer record meets no identical partner: it and every
        // later one of the group stay for the next stage.
        {"no partner after the cursor",
         {rec("/", "a", 1, fp), rec("/", "b", 2, fp)},
         {rec("/x/", "a", 9, fp), rec("/x/", "b", 2, fp)},
         true,
         {},
         {},
         {"/a", "/b"},
         {"/x/a", "/x/b"}},
        // Without identicalOnly the records pair one to one in sorted order.
        {"any pairing",
         {rec("/", "b", 2, fp), rec("/", "a", 1, fp, 2.0e12)},
         {rec("/x/", "a", 1, fp), rec("/x/", "b", 2, fp)},
         false,
         {"/b<-/x/b"},
         {"/a<-/x/a"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QList<CFileRecord> left = c.left;
        QList<CFileRecord> right = c.right;
        CFileCompareResult result;
        ASSERT_TRUE(scanner.findMoves(left, right, result, c.identicalOnly));
        EXPECT_TRUE(left.isEmpty() && right.isEmpty());
        EXPECT_EQ(pairNames(result.m_Moves), c.moves);
        EXPECT_EQ(pairNames(result.m_MoveDiffs), c.moveDiffs);
        EXPECT_EQ(names(result.m_SinglesLeft), c.singlesLeft);
        EXPECT_EQ(names(result.m_SinglesRight), c.singlesRight);
    }
}

TEST_F(ScannerMatch, aWrongKeyTypeOnlyLogsAndLeavesTheRecords)
{
    CRunnableScanner scanner(space(), nullptr);
    QList<CFileRecord> records{rec("/", "a", 1, QByteArray(16, 'a'))};
    QMultiHash<qint64, CFileRecord> numbers;
    CLogCapture log;
    EXPECT_FALSE(scanner.makeMatchHash<qint64>(records, numbers, CScanner::MA_Fingerprint));
    EXPECT_EQ(log.assertions(QStringLiteral("qMetaTypeId<QByteArray>() == qMetaTypeId<T>()")), 1);
    EXPECT_EQ(records.size(), 1);
    EXPECT_TRUE(numbers.isEmpty());
    ASSERT_TRUE(scanner.makeMatchHash<qint64>(records, numbers, CScanner::MA_FSID));
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(numbers.values(1).size(), 1);

    // Only one side holding singles: nothing to match, nothing built.
    CFileCompareResult result;
    result.m_SinglesLeft << rec("/", "b", 2, QByteArray());
    ASSERT_TRUE(scanner.diffSingles<qint64>(result, CScanner::MA_FSID, false));
    EXPECT_EQ(result.m_SinglesLeft.size(), 1);
}

TEST_F(ScannerMatch, aStopRequestEndsMatchingWithAbort)
{
    CRunnableScanner scanner(space(), nullptr);
    CScanner::RecordTable left{{"/a", rec("/", "a", 1, QByteArray(16, 'a'))}};
    CScanner::RecordTable right{{"/a", rec("/", "a", 1, QByteArray(16, 'a'))}};
    scanner.m_Runnable = false;
    CFileCompareResult result;
    EXPECT_FALSE(scanner.compare(left, right, result, false));
    EXPECT_EQ(scanner.getStatus(), CScanner::Abort);
}

} // namespace
