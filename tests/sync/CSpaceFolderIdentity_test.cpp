// Whether the folder at a Space's path is the Space's own folder: real Space
// folders replaced by a symbolic link or by another folder while the Space
// runs, and, across a restart (the Spaces loaded again from the database),
// a disk image that is not mounted, a folder moved back, restored from a
// copy, or replaced by an empty one. A folder that is not the Space's says
// "Space Path Not Found" and no scan reads it; the Space's own folder back
// resumes with its old entries; what the person really did to the folder
// still counts.
#include "CScannerTestWorld.h"

#include "support/CTestSmallDisk.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>

#include <sys/stat.h>

namespace {

// cp -a: a copy with new inodes, as a backup restored.
bool copyTree(const QString& from, const QString& to)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
    return copy.waitForFinished(30000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
}

// A copy restored into a new folder at the path: made beside the old one
// first, so that it never gets the old folder's inode number again (a
// folder made after the old one is gone may).
bool restoreCopy(const QString& from, const QString& to)
{
    const QString restoring = to + QStringLiteral("-restoring");
    return copyTree(from, restoring) && QDir(to).removeRecursively() && QDir().rename(restoring, to);
}

QString identityRow()
{
    return CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = ? AND "
                                              "SpaceMetaName = 'SpaceFolderIdentity' AND Type = 0"),
                               {CFSDBWorld::kSpaceID})
        .toString();
}

} // namespace

class SpaceFolderIdentity : public CScannerTest
{
protected:
    void SetUp() override
    {
        CScannerTest::SetUp();
        ASSERT_TRUE(write(QStringLiteral("a.txt"), "alpha"));
        ASSERT_TRUE(write(QStringLiteral("docs/b.txt"), "beta"));
        ASSERT_TRUE(write(QStringLiteral("c.txt"), "gamma"));
    }

    // The program stopped and started again on the same database.
    void restart()
    {
        m_World.spaces().reload();
        ASSERT_NE(space(), nullptr);
        space()->setEnabled(true);
    }
    // The Space's entries taken in, and its folder checked once as a
    // running program does (which records the folder as the Space's).
    void takeIn()
    {
        trackAll();
        ASSERT_TRUE(space()->checkSpaceRoot(false, false));
        ASSERT_FALSE(identityRow().isEmpty());
    }
    // The Space refuses its folder, in words, and neither a full nor a
    // partial scan reads it.
    void expectNotTheSpaceFolder()
    {
        EXPECT_FALSE(space()->checkSpaceRoot(false, false));
        EXPECT_TRUE(rootMissing());
        EXPECT_TRUE(status().startsWith(QStringLiteral("Space Path Not Found"))) << status().toStdString();
        EXPECT_FALSE(space()->isScannerRunnable());
        CRunnableScanner scanner(space(), nullptr);
        CScanner::RecordTable files;
        CScanner::RecordTable dirs;
        EXPECT_FALSE(scanner.getFSEntries(CPath(root()), files, dirs, true));
        EXPECT_EQ(scanner.getStatus(), CScanner::Abort);
        EXPECT_TRUE(files.isEmpty() && dirs.isEmpty());
        EXPECT_EQ(stored(), QStringList());
    }
    // The folder is the Space's again: "OK", and a full scan finds what
    // changed on disk (nothing new, nothing gone unless `expected` says so).
    void expectTheSpaceFolder(const QStringList& expected = QStringList())
    {
        EXPECT_TRUE(space()->checkSpaceRoot(false, false));
        EXPECT_FALSE(rootMissing());
        EXPECT_EQ(status(), QStringLiteral("OK"));
        ASSERT_TRUE(fullScan());
        QStringList created;
        for (const QString& event : stored()) {
            // A copy's entries have new inodes: changed, never new or gone.
            if (!event.startsWith(QLatin1Char('~')))
                created << event;
        }
        EXPECT_EQ(created, expected);
    }
};

// While the Space runs, its folder is moved aside and something else takes
// its path: a link to a folder outside (holding a private key), a link to
// the Space's own folder in its new place, or another folder moved there.
// None is the Space's folder; the real one back at the path resumes the
// Space with its old entries.
TEST_F(SpaceFolderIdentity, aRootReplacedByALinkOrAnotherFolderIsNotReadAndTheRealOneResumes)
{
    takeIn();
    const QString aside = root() + QStringLiteral("-real");
    const QString outside = m_World.outside();
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile key(outside + QStringLiteral("/id_rsa"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly) && key.write("-----BEGIN OPENSSH PRIVATE KEY-----\n") > 0);
    key.close();

    struct Case {
        const char* name;
        std::function<bool()> replace;
    };
    const Case cases[] = {
        {"a link to a folder outside", [&] { return QFile::link(outside, root()); }},
        {"a link to the Space folder moved aside", [&] { return QFile::link(aside, root()); }},
        {"another folder moved in", [&] { return QDir().rename(outside, root()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().rename(root(), aside));
        ASSERT_TRUE(c.replace());
        expectNotTheSpaceFolder();

        if (QFileInfo(root()).isSymLink())
            ASSERT_TRUE(QFile::remove(root()));
        else
            ASSERT_TRUE(QDir().rename(root(), outside));
        ASSERT_TRUE(QDir().rename(aside, root()));
        expectTheSpaceFolder();
    }
    // Nothing was written into what stood at the path.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("id_rsa")});
}

// Across a restart the Space knows its folder, and tells it from what else
// may stand at its path. Each case changes the folder while the program is
// stopped; the Space either takes the folder (moved back, restored from a
// copy, its files deleted by the person) or waits for
// its own (an empty folder made in its place: which cannot be told from a
// folder that is not the Space's). The person choosing the folder again settles it.
TEST_F(SpaceFolderIdentity, aStartTellsTheSpaceFolderFromOtherFoldersAtItsPath)
{
    takeIn();
    const QString copy = root() + QStringLiteral("-copy");
    ASSERT_TRUE(copyTree(root(), copy));

    struct Case {
        const char* name;
        std::function<bool()> change;
        bool taken;
        QStringList events;
    };
    const Case cases[] = {
        {"moved away and back",
         [&] {
             return QDir().rename(root(), root() + QStringLiteral("-away")) &&
                    QDir().rename(root() + QStringLiteral("-away"), root());
         },
         true, {}},
        {"restored from a copy", [&] { return restoreCopy(copy, root()); }, true, {}},
        // What a copy lacks is fetched again, not deleted for the others.
        {"restored from an older copy, a file since made missing",
         [&] {
             return restoreCopy(copy, root()) && QFile::remove(abs(QStringLiteral("c.txt")));
         },
         true, {}},
        {"files deleted by the person",
         [&] { return QFile::remove(abs(QStringLiteral("a.txt"))); }, true,
         {QStringLiteral("-F /a.txt")}},
        // Last: the deletions it ends with are the person's.
        // (Moved aside first: a folder made after the old one was deleted
        // may get its inode number again, and is then taken, as the
        // person's deletion.)
        {"an empty folder made in its place",
         [&] {
             return QDir().rename(root(), root() + QStringLiteral("-old")) && QDir().mkpath(root()) &&
                    QDir(root() + QStringLiteral("-old")).removeRecursively();
         },
         false,
         {QStringLiteral("-D /docs"), QStringLiteral("-F /docs/b.txt"), QStringLiteral("-F /c.txt"),
          QStringLiteral("-F /a.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.change());
        restart();
        if (c.taken) {
            expectTheSpaceFolder(c.events);
        } else {
            expectNotTheSpaceFolder();
            // Chosen again (a relink to the same path): the person's word
            // that this is the Space's folder, deletions and all.
            ASSERT_TRUE(space()->setSpaceRootInDB(CPath(root()), false));
            expectTheSpaceFolder(c.events);
            restart();
            EXPECT_TRUE(space()->checkSpaceRoot(false, false));
        }
        // The next case starts from the full folder again, as the Space
        // knows it (the archiver did not run: the rows are as they were,
        // but for those a copy's scan marked to be fetched again), and known
        // as the Space's own folder.
        ASSERT_TRUE(QDir(root()).removeRecursively() && copyTree(copy, root()));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = CurrentVersionID "
                                                     "WHERE CurrentVersionID != 0")));
        ASSERT_TRUE(space()->adoptSpaceFolder(CPath(root())));
    }
}

// The Space folder is the mount point of a disk of its own (an ext4 image).
// Started while the disk is not mounted, the Space finds the bare mount
// point: not its folder, whether its folder's identity was stored already
// or not yet (data of an older version). Mounted again, the disk is taken
// with its entries, and nothing was read as deleted.
TEST_F(SpaceFolderIdentity, aSpaceStartedWhileItsDiskIsNotMountedWaitsForTheDisk)
{
    ASSERT_TRUE(QDir(root()).removeRecursively());
    CTestSmallDisk disk(root(), 8 * 1024 * 1024, CTestSmallDisk::Ext4Image);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    ASSERT_TRUE(write(QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(write(QStringLiteral("docs/b.txt"), "beta"));
    takeIn();

    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "identity stored" : "identity not known yet");
        if (!known)
            ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceMetaName = ?"),
                                          {QStringLiteral("SpaceFolderIdentity")}));
        ASSERT_TRUE(disk.unmount()) << disk.why().toStdString();
        ASSERT_TRUE(QDir(root()).exists());
        restart();
        expectNotTheSpaceFolder();
        EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

        ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();
        expectTheSpaceFolder();
        EXPECT_FALSE(identityRow().isEmpty());
    }
}

namespace {

quint64 deviceOfFolder(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<quint64>(info.st_dev) : 0;
}

// The entries below a folder, Space-relative, sorted.
QStringList entriesBelow(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next().mid(folder.size() + 1);
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace

// Another folder in the Space folder's place, holding a private key, notes
// and entries named as the Space's own ("docs", an "a.txt" of its own): a
// name proves nothing, so the folder is refused in words, nothing of it is
// read, the stored identity stays; the Space's own folder back at the path
// resumes the Space. Mounted onto the folder while the Space runs (a bind
// mount), moved into its place, and found at a start that has no identity
// stored yet (data of an older version) alike.
TEST_F(SpaceFolderIdentity, aFolderSharingANameWithTheSpaceIsNotTakenForIt)
{
    takeIn();
    // An identity kept by an older version ("<device>:<inode>") still
    // names the folder, and is kept with its birth time from then on where
    // the file system has one.
    const QStringList parts = identityRow().split(QLatin1Char(':'));
    ASSERT_GE(parts.size(), 2);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_spacemeta SET SpaceMetaValue = ? WHERE SpaceMetaName = ?"),
                                  {parts.at(0) + QLatin1Char(':') + parts.at(1), QStringLiteral("SpaceFolderIdentity")}));
    restart();
    EXPECT_TRUE(space()->checkSpaceRoot(false, false));
    EXPECT_EQ(identityRow().split(QLatin1Char(':')).size(), parts.size());
    const QString kept = identityRow();
    const QString aside = root() + QStringLiteral("-real");
    const QString outside = m_World.outside();
    const auto put = [&](const QString& relative, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(outside + QLatin1Char('/') + relative).path()));
        QFile file(outside + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    put(QStringLiteral("id_rsa"), "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    put(QStringLiteral("notes.txt"), "private notes");
    put(QStringLiteral("a.txt"), "not the Space's a.txt");
    put(QStringLiteral("docs/own.txt"), "own");
    const QStringList foreign = entriesBelow(outside);

    std::unique_ptr<CTestBindMount> bind;
    QString skipped;
    struct Case {
        const char* name;
        std::function<bool()> replace;
        std::function<bool()> back;
    };
    const Case cases[] = {
        {"mounted onto the Space folder",
         [&] {
             bind = std::make_unique<CTestBindMount>(outside, root());
             if (!bind->isMounted())
                 skipped = bind->why();
             return bind->isMounted();
         },
         [&] { return bind->unmount(); }},
        {"moved into its place",
         [&] { return QDir().rename(root(), aside) && QDir().rename(outside, root()); },
         [&] { return QDir().rename(root(), outside) && QDir().rename(aside, root()); }},
        {"found at a start with no identity stored yet",
         [&] {
             return CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceMetaName = ?"),
                                      {QStringLiteral("SpaceFolderIdentity")}) &&
                    QDir().rename(root(), aside) && QDir().rename(outside, root()) &&
                    (restart(), true);
         },
         [&] { return QDir().rename(root(), outside) && QDir().rename(aside, root()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.replace()) {
            ASSERT_FALSE(skipped.isEmpty());
            continue;
        }
        expectNotTheSpaceFolder();
        EXPECT_TRUE(status().contains(QStringLiteral("choose this folder as the Space's folder again")))
            << status().toStdString();
        EXPECT_EQ(identityRow(), c.name == cases[2].name ? QString() : kept);
        ASSERT_TRUE(c.back());
        // Its own folder back (without a restart): taken, and nothing of it
        // is new or gone.
        expectTheSpaceFolder();
        EXPECT_EQ(identityRow(), kept);
        EXPECT_EQ(status(), QStringLiteral("OK"));
    }
    // Nothing was written into the other folder.
    EXPECT_EQ(entriesBelow(outside), foreign);
    if (!skipped.isEmpty())
        GTEST_SKIP() << "the bind mount was left out: " << skipped.toStdString();
}

// The Space folder is the top of a disk of its own (an ext4 image). A new
// Space there takes in its files, never the disk's own lost+found. The disk
// detached while the Space runs and a file of it is open (`umount -l`),
// then a writer by path makes a folder and a file on the bare mount point,
// as download tools and cameras do: that folder is not the Space's, and
// nothing of the Space is read as deleted; the disk mounted again resumes
// the Space by itself. Mounted again under another device number, the disk
// is still the Space's: its files are as they were.
TEST_F(SpaceFolderIdentity, aDiskDetachedUnderAWriterByPathWaitsForTheDisk)
{
    ASSERT_TRUE(QDir(root()).removeRecursively());
    CTestSmallDisk disk(root(), 8 * 1024 * 1024, CTestSmallDisk::Ext4Image);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    ASSERT_TRUE(QFileInfo(abs(QStringLiteral("lost+found"))).isDir());
    ASSERT_TRUE(write(QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(write(QStringLiteral("docs/b.txt"), "beta"));
    ASSERT_TRUE(write(QStringLiteral("c.txt"), "gamma"));
    ASSERT_TRUE(fullScan());
    QStringList first = stored();
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (QStringList{QStringLiteral("+D /docs"), QStringLiteral("+F /a.txt"), QStringLiteral("+F /c.txt"),
                                  QStringLiteral("+F /docs/b.txt")}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
    takeIn();

    {
        QFile open(abs(QStringLiteral("a.txt")));
        ASSERT_TRUE(open.open(QIODevice::ReadOnly));
        ASSERT_TRUE(disk.unmountLazily()) << disk.why().toStdString();
        EXPECT_FALSE(space()->spaceRootWentAway(true));
        // The bare mount point, empty: the plain words (its disk is most
        // likely not mounted), no choice offered.
        EXPECT_EQ(status(), QStringLiteral("Space Path Not Found"));
        ASSERT_TRUE(QDir().mkpath(abs(QStringLiteral("q2"))));
        ASSERT_TRUE(write(QStringLiteral("q2/IMG_0001.JPG"), "a photo"));
        expectNotTheSpaceFolder();
        EXPECT_EQ(open.readAll(), QByteArray("alpha"));
    }
    ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();
    expectTheSpaceFolder();

    // Another disk takes the loop device it had, so it comes back under
    // another device number.
    const QString kept = identityRow();
    const quint64 device = deviceOfFolder(root());
    ASSERT_TRUE(disk.unmount()) << disk.why().toStdString();
    CTestSmallDisk holder(root() + QStringLiteral("-holder"), 8 * 1024 * 1024, CTestSmallDisk::Ext4Image);
    ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();
    restart();
    expectTheSpaceFolder();
    if (deviceOfFolder(root()) != device)
        EXPECT_NE(identityRow(), kept);
}

// A backup of the Space folder restored while the program was stopped, one
// change older than the log: a file added since is missing from it, a file
// edited since holds its older bytes, and the person put a file of their
// own into it. The copy is brought in line with the log: the missing file
// is marked to be fetched again and the older file as holding its older
// version (the offline-available task puts the current one there), neither
// goes out as a deletion or a change; only the new file is sent. Once that
// scan is done the folder is the Space's as any other: a later scan finds
// nothing more, and the Space remembers nothing pending across a restart.
TEST_F(SpaceFolderIdentity, aBackupOneChangeOlderIsBroughtInLineWithTheLog)
{
    ASSERT_TRUE(write(QStringLiteral("f-00.txt"), "the backup's bytes"));
    takeIn();
    const QString backup = root() + QStringLiteral("-backup");
    ASSERT_TRUE(copyTree(root(), backup));
    const auto rowOf = [](const QString& name) {
        bool ok = false;
        const QList<CDBFile> rows =
            CDBFile::getEntries(CFSDBWorld::kSpaceID, QStringLiteral("/"), name, CDBFileFlag::FF_VisibleFilesNotTrashed, &ok);
        return ok && rows.size() == 1 ? rows.first() : CDBFile();
    };
    const quint32 older = rowOf(QStringLiteral("f-00.txt")).getCurrentVersionIDInFS();
    ASSERT_NE(older, 0u);

    // After the backup: f-00.txt edited and after-backup.txt added, both
    // in the log (as they reached the others).
    ASSERT_TRUE(write(QStringLiteral("f-00.txt"), "the newer bytes, longer"));
    {
        const CFileRecord disk = diskRecord(QStringLiteral("f-00.txt"));
        CDBFile row = rowOf(QStringLiteral("f-00.txt"));
        CDBVersion newer;
        newer.setSpaceID(CFSDBWorld::kSpaceID);
        newer.setFileID(row.getID());
        newer.setCreatorID(CFSDBWorld::kLocalDeviceID);
        newer.setGlobalID(row.getGlobalID() + "V2");
        newer.setResourceID(row.getGlobalID() + "R2");
        newer.setSize(disk.getSize());
        newer.setFingerprint(disk.getFingerprint());
        newer.setCreateTimeDouble(disk.getModifyTimeDouble());
        newer.setVersionNo(2);
        ASSERT_TRUE(newer.commitDB());
        row.setCurrentVersionID(newer.getID());
        row.setCurrentVersionIDInFS(newer.getID());
        row.setFSID(disk.getFSID());
        ASSERT_TRUE(row.commitDB());
    }
    ASSERT_TRUE(write(QStringLiteral("after-backup.txt"), "added after the backup"));
    track(QStringLiteral("after-backup.txt"));

    // Stopped; the backup restored into a new folder at the path; started.
    ASSERT_TRUE(restoreCopy(backup, root()));
    ASSERT_TRUE(write(QStringLiteral("new-in-copy.txt"), "the person's own"));
    restart();
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    EXPECT_TRUE(space()->isRestoredCopyPending());
    expectTheSpaceFolder({QStringLiteral("+F /new-in-copy.txt")});
    EXPECT_EQ(rowOf(QStringLiteral("after-backup.txt")).getCurrentVersionIDInFS(), 0u);
    EXPECT_EQ(rowOf(QStringLiteral("f-00.txt")).getCurrentVersionIDInFS(), older);
    EXPECT_NE(rowOf(QStringLiteral("f-00.txt")).getCurrentVersionID(), older);
    EXPECT_FALSE(space()->isRestoredCopyPending());

    // Nothing more comes of it, after a restart too.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
    restart();
    EXPECT_FALSE(space()->isRestoredCopyPending());
    expectTheSpaceFolder({QStringLiteral("+F /new-in-copy.txt")});
    for (const QString& event : stored()) {
        EXPECT_FALSE(event.contains(QStringLiteral("f-00.txt")) || event.contains(QStringLiteral("after-backup.txt")))
            << event.toStdString();
    }
}

namespace {

// The Space's row of a file, at a Space-relative path ("docs/b.txt").
CDBFile fileRow(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString path = slash < 0 ? QStringLiteral("/") : QLatin1Char('/') + relative.left(slash + 1);
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::getEntries(CFSDBWorld::kSpaceID, path, relative.mid(slash + 1),
                                                    CDBFileFlag::FF_VisibleFilesNotTrashed, &ok);
    return ok && rows.size() == 1 ? rows.first() : CDBFile();
}

// The log renamed a file: its row moved to the new path.
bool renameRow(const QString& from, const QString& to)
{
    CDBFile row = fileRow(from);
    if (row.getID() == 0)
        return false;
    const int slash = to.lastIndexOf(QLatin1Char('/'));
    row.setPath(slash < 0 ? QStringLiteral("/") : QLatin1Char('/') + to.left(slash + 1));
    row.setName(to.mid(slash + 1));
    return row.commitDB();
}

bool setModifyTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

// A backup of the Space folder restored while the program was stopped,
// made before files were renamed (their renames in the log): within a
// folder, into another folder under their name, renamed and edited since,
// and a folder renamed with a folder in it. Each file of the copy is put
// back where the log has it, paired with its row (the edited one recorded
// as holding its older version, to be fetched), the renamed folders stand
// under their new names, the old ones are gone, and nothing goes out as
// new. An empty file of the person's is not taken for an empty one the log
// has and the copy lacks. A file of the copy that only holds
// the same bytes as a file the copy has at the log's path stays where it is,
// a new file of the person's.
TEST_F(SpaceFolderIdentity, aFileRenamedSinceTheBackupIsPutBackWhereTheLogHasIt)
{
    ASSERT_TRUE(write(QStringLiteral("d.txt"), "delta, before its edit"));
    // Most of the Space stays as it was: the copy proves itself by them.
    for (const char* kept : {"e.txt", "docs/f.txt", "docs/g.txt", "docs/j.txt", "h.txt", "i.txt"})
        ASSERT_TRUE(write(QString::fromLatin1(kept), kept));
    ASSERT_TRUE(write(QStringLiteral("old/x.txt"), "in a folder renamed since"));
    ASSERT_TRUE(write(QStringLiteral("old/sub/y.txt"), "in its subfolder"));
    takeIn();
    const QString backup = root() + QStringLiteral("-backup");
    ASSERT_TRUE(copyTree(root(), backup));
    const quint32 olderD = fileRow(QStringLiteral("d.txt")).getCurrentVersionIDInFS();
    ASSERT_NE(olderD, 0u);

    // Since the backup, on disk and in the log.
    struct Renamed {
        const char* from;
        const char* to;
    };
    const Renamed renamed[] = {{"a.txt", "a-renamed.txt"}, {"c.txt", "docs/c.txt"}, {"d.txt", "docs/d2.txt"}};
    for (const Renamed& r : renamed) {
        ASSERT_TRUE(rename(QString::fromLatin1(r.from), QString::fromLatin1(r.to)));
        ASSERT_TRUE(renameRow(QString::fromLatin1(r.from), QString::fromLatin1(r.to))) << r.from;
    }
    // A folder renamed, with a folder in it.
    ASSERT_TRUE(rename(QStringLiteral("old"), QStringLiteral("new")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Name = 'new' WHERE SpaceID = ? AND Path = '/' AND "
                                                 "Name = 'old'"),
                                  {CFSDBWorld::kSpaceID}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Path = '/new/' || substr(Path, 6) WHERE "
                                                 "SpaceID = ? AND Path LIKE '/old/%'"),
                                  {CFSDBWorld::kSpaceID}));
    ASSERT_TRUE(write(QStringLiteral("docs/d2.txt"), "delta, edited after it was renamed"));
    {
        const CFileRecord disk = diskRecord(QStringLiteral("docs/d2.txt"));
        CDBFile row = fileRow(QStringLiteral("docs/d2.txt"));
        CDBVersion newer;
        newer.setSpaceID(CFSDBWorld::kSpaceID);
        newer.setFileID(row.getID());
        newer.setCreatorID(CFSDBWorld::kLocalDeviceID);
        newer.setGlobalID(row.getGlobalID() + "V2");
        newer.setResourceID(row.getGlobalID() + "R2");
        newer.setSize(disk.getSize());
        newer.setFingerprint(disk.getFingerprint());
        newer.setCreateTimeDouble(disk.getModifyTimeDouble());
        newer.setVersionNo(2);
        ASSERT_TRUE(newer.commitDB());
        row.setCurrentVersionID(newer.getID());
        row.setCurrentVersionIDInFS(newer.getID());
        row.setFSID(disk.getFSID());
        ASSERT_TRUE(row.commitDB());
    }

    // An empty file added since: an empty file of the person's in the copy
    // is not taken for it (empty bytes tell no file from another).
    ASSERT_TRUE(write(QStringLiteral("added-empty.txt"), QByteArray()));
    track(QStringLiteral("added-empty.txt"));

    ASSERT_TRUE(restoreCopy(backup, root()));
    ASSERT_TRUE(write(QStringLiteral("copy-of-b.txt"), "beta"));
    ASSERT_TRUE(write(QStringLiteral("own-empty.txt"), QByteArray()));
    restart();
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    EXPECT_TRUE(space()->isRestoredCopyPending());
    expectTheSpaceFolder({QStringLiteral("+F /copy-of-b.txt"), QStringLiteral("+F /own-empty.txt")});
    EXPECT_EQ(fileRow(QStringLiteral("added-empty.txt")).getCurrentVersionIDInFS(), 0u);
    EXPECT_EQ(entriesBelow(root()),
              (QStringList{QStringLiteral("a-renamed.txt"), QStringLiteral("copy-of-b.txt"), QStringLiteral("docs"),
                           QStringLiteral("docs/b.txt"), QStringLiteral("docs/c.txt"), QStringLiteral("docs/d2.txt"),
                           QStringLiteral("docs/f.txt"), QStringLiteral("docs/g.txt"), QStringLiteral("docs/j.txt"),
                           QStringLiteral("e.txt"), QStringLiteral("h.txt"), QStringLiteral("i.txt"),
                           QStringLiteral("new"), QStringLiteral("new/sub"), QStringLiteral("new/sub/y.txt"),
                           QStringLiteral("new/x.txt"), QStringLiteral("own-empty.txt")}));
    // The folders' rows are on disk, not to be fetched again.
    for (const char* folder : {"new", "sub"}) {
        EXPECT_NE(CTestSpaces::scalar(QStringLiteral("SELECT CurrentVersionIDInFS FROM tbl_file WHERE SpaceID = ? "
                                                     "AND Name = ?"),
                                      {CFSDBWorld::kSpaceID, QString::fromLatin1(folder)})
                      .toLongLong(),
                  0)
            << folder;
    }
    for (const Renamed& r : renamed) {
        SCOPED_TRACE(r.to);
        const CDBFile row = fileRow(QString::fromLatin1(r.to));
        EXPECT_EQ(row.getCurrentVersionIDInFS(), r.to == renamed[2].to ? olderD : row.getCurrentVersionID());
    }
    for (const char* moved : {"new/x.txt", "new/sub/y.txt"}) {
        const CDBFile row = fileRow(QString::fromLatin1(moved));
        EXPECT_EQ(row.getCurrentVersionIDInFS(), row.getCurrentVersionID()) << moved;
        EXPECT_NE(row.getCurrentVersionID(), 0u) << moved;
    }
    QFile alpha(abs(QStringLiteral("a-renamed.txt")));
    ASSERT_TRUE(alpha.open(QIODevice::ReadOnly));
    EXPECT_EQ(alpha.readAll(), QByteArray("alpha"));
    EXPECT_NE(fileRow(QStringLiteral("docs/d2.txt")).getCurrentVersionID(), olderD);
    for (const QString& event : stored())
        EXPECT_FALSE(event.startsWith(QLatin1String("mv"))) << event.toStdString();
}

// The Space folder is the top of a disk of its own (an ext4 image), and a
// block-by-block copy of the image was taken. Since then two files were
// edited, one renamed and one added, all in the log. The older image put
// back keeps the folder's identity (its inode and birth time), yet its
// files stand as the log had them before: it is taken as a restored copy,
// brought in line with the log (the edited files to be fetched in their
// current versions, the added one fetched, the renamed one put back), and
// nothing goes out. The disk itself, with files the person edited while the
// program was stopped (one of them put back to its older bytes), is read as
// their edits.
TEST_F(SpaceFolderIdentity, anOlderImageOfTheDiskIsBroughtInLineAndTheDiskItselfKeepsItsEdits)
{
    ASSERT_TRUE(QDir(root()).removeRecursively());
    CTestSmallDisk disk(root(), 8 * 1024 * 1024, CTestSmallDisk::Ext4Image);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QStringList edited{QStringLiteral("f-00.txt"), QStringLiteral("docs/g-00.txt")};
    ASSERT_TRUE(write(QStringLiteral("a.txt"), "alpha"));
    ASSERT_TRUE(write(QStringLiteral("h.txt"), "eta"));
    for (const QString& name : edited) {
        ASSERT_TRUE(write(name, "the image's bytes"));
        ASSERT_TRUE(setModifyTime(abs(name), before));
    }
    takeIn();
    // The disk is the Space's folder from the start.
    ASSERT_TRUE(space()->adoptSpaceFolder(CPath(root())));
    QHash<QString, quint32> older;
    for (const QString& name : edited)
        older.insert(name, fileRow(name).getCurrentVersionIDInFS());
    ASSERT_TRUE(disk.unmount()) << disk.why().toStdString();
    const QString image = disk.imageFile() + QStringLiteral("-older");
    ASSERT_TRUE(QFile::copy(disk.imageFile(), image));
    ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();

    // Since the image, in the log as well.
    int number = 2;
    for (const QString& name : edited) {
        ASSERT_TRUE(write(name, "the newer bytes"));
        const CFileRecord now = diskRecord(name);
        CDBFile row = fileRow(name);
        CDBVersion newer;
        newer.setSpaceID(CFSDBWorld::kSpaceID);
        newer.setFileID(row.getID());
        newer.setCreatorID(CFSDBWorld::kLocalDeviceID);
        newer.setGlobalID(row.getGlobalID() + "V" + QByteArray::number(number));
        newer.setResourceID(row.getGlobalID() + "R" + QByteArray::number(number++));
        newer.setSize(now.getSize());
        newer.setFingerprint(now.getFingerprint());
        newer.setCreateTimeDouble(now.getModifyTimeDouble());
        newer.setVersionNo(2);
        ASSERT_TRUE(newer.commitDB());
        row.setCurrentVersionID(newer.getID());
        row.setCurrentVersionIDInFS(newer.getID());
        row.setFSID(now.getFSID());
        ASSERT_TRUE(row.commitDB());
    }
    ASSERT_TRUE(rename(QStringLiteral("h.txt"), QStringLiteral("docs/h-renamed.txt")));
    ASSERT_TRUE(renameRow(QStringLiteral("h.txt"), QStringLiteral("docs/h-renamed.txt")));
    ASSERT_TRUE(write(QStringLiteral("after-image.txt"), "added after the image"));
    track(QStringLiteral("after-image.txt"));
    ASSERT_TRUE(disk.unmount()) << disk.why().toStdString();
    const QString current = disk.imageFile() + QStringLiteral("-current");
    ASSERT_TRUE(QFile::copy(disk.imageFile(), current));

    // Stopped; the older image put back; started.
    ASSERT_TRUE(QFile::remove(disk.imageFile()) && QFile::copy(image, disk.imageFile()));
    ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();
    const QString kept = identityRow();
    restart();
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    EXPECT_EQ(identityRow(), kept);
    EXPECT_FALSE(space()->isRestoredCopyPending());
    expectTheSpaceFolder();
    EXPECT_EQ(stored(), QStringList());
    EXPECT_FALSE(space()->isRestoredCopyPending());
    for (const QString& name : edited) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(fileRow(name).getCurrentVersionIDInFS(), older.value(name));
        EXPECT_NE(fileRow(name).getCurrentVersionID(), older.value(name));
    }
    EXPECT_EQ(fileRow(QStringLiteral("after-image.txt")).getCurrentVersionIDInFS(), 0u);
    EXPECT_TRUE(QFileInfo(abs(QStringLiteral("docs/h-renamed.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(abs(QStringLiteral("h.txt"))));

    // The disk itself back, as the log has it, and then edited while the
    // program was stopped: two files given new bytes, one put back to the
    // bytes and time it had before.
    ASSERT_TRUE(disk.unmount()) << disk.why().toStdString();
    ASSERT_TRUE(QFile::remove(disk.imageFile()) && QFile::copy(current, disk.imageFile()));
    ASSERT_TRUE(disk.mountAgain()) << disk.why().toStdString();
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventfs")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = CurrentVersionID "
                                                 "WHERE CurrentVersionID != 0")));
    ASSERT_TRUE(write(QStringLiteral("a.txt"), "alpha, edited"));
    ASSERT_TRUE(write(QStringLiteral("after-image.txt"), "added after the image, edited"));
    ASSERT_TRUE(write(edited.first(), "the image's bytes"));
    ASSERT_TRUE(setModifyTime(abs(edited.first()), before));
    restart();
    ASSERT_TRUE(space()->checkSpaceRoot(false, false));
    ASSERT_TRUE(fullScan());
    QStringList events = stored();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (QStringList{QStringLiteral("~F /a.txt"), QStringLiteral("~F /after-image.txt"),
                                   QStringLiteral("~F /f-00.txt")}));
    EXPECT_FALSE(space()->isRestoredCopyPending());
    EXPECT_EQ(fileRow(edited.first()).getCurrentVersionIDInFS(), fileRow(edited.first()).getCurrentVersionID());
}
