// A Space being brought back from its backup folder, with the user's files
// moved out of that folder rather than copied: the file is the only copy
// there is. A program killed between the move and the end of the restore,
// a place taken meanwhile, and the scan of a leftover later must each leave
// the file in its place or back in the backup folder, never gone. A helper
// process restores the file on the test's folders and is killed at a named
// point; the test then tries again on the same folders, as the next start.
#include "CFSDBOperationsWorld.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CTask.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CScanner.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

const QByteArray kContent("the user's only copy");

const char* s_RestoreKillAt = nullptr;

void killRestoreAt(const char* name)
{
    if (s_RestoreKillAt && std::strcmp(name, s_RestoreKillAt) == 0)
        ::raise(SIGKILL);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList temporaries(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (CLocalDiskOps::isOwnTemporaryName(name))
            names << name;
    return names;
}

// Space 3 with its folder and backup folder below a shared folder, the file
// /d/a.txt recorded with one version of the given content that is not on
// disk, and the Space in the given phase (restoring from the backup folder
// by moves, or active).
class CBackupWorld
{
public:
    CBackupWorld(const QString& shared, const QByteArray& fileID, const QByteArray& versionID, bool restoring,
                 const QByteArray& content = kContent)
        : m_Shared(shared)
        , m_World({{QStringLiteral("SpaceRoot"), shared + QStringLiteral("/Space")},
                   {QStringLiteral("BackupSpaceRoot"), shared + QStringLiteral("/backup")}})
    {
        m_Valid = m_World.isValid() && QDir().mkpath(shared + QStringLiteral("/Space/d"))
                  && QDir().mkpath(shared + QStringLiteral("/backup/d"));
        m_File = CFSDBWorld::addEntry(QStringLiteral("/d/"), QStringLiteral("a.txt"), kFile, 1.0e12, fileID);
        m_File.setPermissions(QFileDevice::Permissions(0x6644));
        m_Version.setSpaceID(CFSDBWorld::kSpaceID);
        m_Version.setFileID(m_File.getID());
        m_Version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        m_Version.setGlobalID(versionID);
        m_Version.setSize(content.size());
        m_Version.setFingerprint(QCryptographicHash::hash(content, QCryptographicHash::Md5));
        m_Version.setCreateTimeDouble(1.7e12);
        m_Valid = m_Valid && m_File.isValid() && m_Version.commitDB();
        m_File.setCurrentVersionID(m_Version.getID());
        m_Valid = m_Valid && m_File.commitDB();
        bool changed = false;
        if (restoring)
            m_Valid = m_Valid
                      && space()->setPhaseAndOptions(CSpace::P_UNPURGING_SPACE_FROM_BACKUP,
                                                     CSpace::PF_MoveFilesFromBackupInFS, changed);
    }

    bool isValid() const { return m_Valid; }
    CSpace* space() const { return m_World.space(); }
    QString inBackup() const { return m_Shared + QStringLiteral("/backup/d/a.txt"); }
    QString inPlace() const { return m_Shared + QStringLiteral("/Space/d/a.txt"); }
    QString folder() const { return m_Shared + QStringLiteral("/Space/d"); }
    CPath folderPath() const { return CPath(folder()); }

    // One restore of the file, as the synchroniser asks for it.
    bool restore(CFSDBOperations::Status* status = nullptr)
    {
        CRunnableOps ops(space(), nullptr);
        CDBFile file = CFSDBWorld::reload(m_File);
        CDBVersion version = m_Version;
        const bool result = ops.restoreFileVersionInFS(file, version);
        if (status)
            *status = ops.getStatus();
        return result;
    }

    // A full scan, as the scanner task runs it.
    bool scan()
    {
        CTask::setTasksMayStart(true);
        space()->setEnabled(true);
        space()->triggerScan(CScanJob(CScanJob::ST_Manual, 0, false));
        space()->enterPerformScan();
        CScanner scanner(space(), nullptr);
        bool changes = false;
        const bool ok = scanner.process(&changes);
        space()->exitPerformScan();
        return ok;
    }

private:
    QString m_Shared;
    CFSDBWorld m_World;
    CDBFile m_File;
    CDBVersion m_Version;
    bool m_Valid = false;
};

} // namespace

// argv: shared folder, kill point, file ID, version ID.
KL_TEST_HELPER(restoreFromBackupKilled)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    CBackupWorld world(QString::fromLocal8Bit(argv[1]), QByteArray(argv[3]), QByteArray(argv[4]), true);
    if (!world.isValid())
        return 3;
    s_RestoreKillAt = argv[2];
    CFSDBOperations::setCrashPointHook(killRestoreAt);
    world.restore();
    return 0;
}

TEST(RestoreFromBackup, aProgramKilledBetweenMoveAndPlaceLosesNothing)
{
    const char* const points[] = {"restoreFileVersionInFS:afterBackup", "restoreFileVersionInFS:beforeRename"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        ASSERT_TRUE(writeAll(shared.path() + QStringLiteral("/backup/d/a.txt"), kContent));
        const QByteArray fileID = CGlobalIDGenerator::instance()->createGlobalID();
        const QByteArray versionID = CGlobalIDGenerator::instance()->createGlobalID();

        QProcess child;
        startTestHelper(child, QStringLiteral("restoreFromBackupKilled"),
                        {shared.path(), QString::fromLatin1(point), QString::fromLatin1(fileID),
                         QString::fromLatin1(versionID)});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << child.exitCode() << child.readAllStandardError().toStdString();

        // Killed after the move: the file is out of the backup folder and
        // only in the temporary.
        CBackupWorld world(shared.path(), fileID, versionID, true);
        ASSERT_TRUE(world.isValid());
        EXPECT_FALSE(QFileInfo::exists(world.inBackup()));
        const QStringList left = temporaries(world.folder());
        ASSERT_EQ(left.size(), 1);
        EXPECT_EQ(contentOf(world.folder() + QLatin1Char('/') + left.first()), kContent);

        // The next start tries again and finds the file.
        CLogCapture log(CLog::LL_Debug);
        CFSDBOperations::Status status = CFSDBOperations::Error;
        EXPECT_TRUE(world.restore(&status));
        EXPECT_EQ(status, CFSDBOperations::Success);
        EXPECT_EQ(contentOf(world.inPlace()), kContent);
        EXPECT_FALSE(QFileInfo::exists(world.inBackup()));
        EXPECT_TRUE(temporaries(world.folder()).isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("gave a temporary file left over back to the backup folder")), 1);
    }
}

// The place of the file taken meanwhile: the restore waits, and the file
// goes back to the backup folder for the next try.
TEST(RestoreFromBackup, aPlaceTakenMeanwhileGivesTheFileBack)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    CBackupWorld world(shared.path(), CGlobalIDGenerator::instance()->createGlobalID(),
                       CGlobalIDGenerator::instance()->createGlobalID(), true);
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(writeAll(world.inBackup(), kContent));
    ASSERT_TRUE(writeAll(world.inPlace(), "someone else's"));
    CLogCapture log;
    CFSDBOperations::Status status = CFSDBOperations::Success;
    EXPECT_FALSE(world.restore(&status));
    EXPECT_EQ(status, CFSDBOperations::Delay);
    EXPECT_EQ(contentOf(world.inPlace()), QByteArray("someone else's"));
    EXPECT_EQ(contentOf(world.inBackup()), kContent);
    EXPECT_TRUE(temporaries(world.folder()).isEmpty());
}

// Leftovers the scanner meets once the Space is active again: a file moved
// out of the backup folder goes back there, never away; what only copies
// (or holds nothing) goes; an ordinary leftover goes as before.
TEST(RestoreFromBackup, theScannerGivesLeftoversBackToTheBackupFolder)
{
    enum Backup { Free, Same, Other };
    const struct {
        const char* what;
        Backup backup;
        QByteArray held;
        bool knownVersion;
        bool temporaryStays;
        QByteArray backupAfter;
    } cases[] = {
        {"the place in the backup folder is free", Free, kContent, true, false, kContent},
        {"the backup folder holds the same", Same, kContent, true, false, kContent},
        {"the backup folder holds something else", Other, kContent, true, true, "another file"},
        {"an empty temporary, the place taken", Other, QByteArray(), true, false, "another file"},
        {"an empty temporary, the place free", Free, QByteArray(), true, false, "<missing>"},
        {"a version nobody knows", Free, kContent, false, true, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        const QByteArray versionID = CGlobalIDGenerator::instance()->createGlobalID();
        CBackupWorld world(shared.path(), CGlobalIDGenerator::instance()->createGlobalID(), versionID, false);
        ASSERT_TRUE(world.isValid());
        if (c.backup == Same)
            ASSERT_TRUE(writeAll(world.inBackup(), kContent));
        if (c.backup == Other)
            ASSERT_TRUE(writeAll(world.inBackup(), "another file"));
        CPath temporary;
        ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(
            world.folderPath(), temporary,
            c.knownVersion ? versionID : CGlobalIDGenerator::instance()->createGlobalID(),
            CLocalDiskOps::MF_BackupFolder));
        const QString temporaryPath = temporary.absolutePathAndName(false, false);
        ASSERT_TRUE(writeAll(temporaryPath, c.held));
        CPath ordinary;
        ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(world.folderPath(), ordinary));

        CLogCapture log;
        ASSERT_TRUE(world.scan());
        EXPECT_EQ(QFileInfo::exists(temporaryPath), c.temporaryStays);
        if (c.temporaryStays)
            EXPECT_EQ(contentOf(temporaryPath), c.held);
        EXPECT_EQ(contentOf(world.inBackup()), c.backupAfter);
        EXPECT_FALSE(QFileInfo::exists(ordinary.absolutePathAndName(false, false)));
        EXPECT_FALSE(QFileInfo::exists(world.inPlace()));
    }
}

// A temporary goes back only with content and never over anything: an
// empty one is what a program stopped before the move leaves, and given
// back it would put an empty file where nothing stood.
TEST(RestoreFromBackup, onlyATemporaryWithContentIsGivenBackAndNeverOverAnything)
{
    enum Origin { Nothing, SameFile, OtherFile, Folder };
    const struct {
        const char* what;
        QByteArray held;
        Origin origin;
        CLocalDiskOps::GiveBackResult result;
        bool temporaryStays;
        QByteArray originAfter;
    } cases[] = {
        {"an empty temporary, nothing at its origin", QByteArray(), Nothing, CLocalDiskOps::GB_Copy, false,
         "<missing>"},
        {"an empty temporary, a file at its origin", QByteArray(), OtherFile, CLocalDiskOps::GB_Copy, false,
         "another file"},
        {"content, nothing at its origin", kContent, Nothing, CLocalDiskOps::GB_Returned, false, kContent},
        {"content, the same at its origin", kContent, SameFile, CLocalDiskOps::GB_Copy, false, kContent},
        {"content, another file at its origin", kContent, OtherFile, CLocalDiskOps::GB_Kept, true, "another file"},
        {"content, a folder at its origin", kContent, Folder, CLocalDiskOps::GB_Kept, true, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir shared;
        ASSERT_TRUE(shared.isValid());
        const QString origin = shared.path() + QStringLiteral("/backup/a.txt");
        ASSERT_TRUE(QDir().mkpath(shared.path() + QStringLiteral("/backup")));
        if (c.origin == SameFile)
            ASSERT_TRUE(writeAll(origin, kContent));
        if (c.origin == OtherFile)
            ASSERT_TRUE(writeAll(origin, "another file"));
        if (c.origin == Folder)
            ASSERT_TRUE(QDir().mkpath(origin));
        CPath temporary;
        ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(shared.path()), temporary,
                                                         CGlobalIDGenerator::instance()->createGlobalID(),
                                                         CLocalDiskOps::MF_BackupFolder));
        const QString temporaryPath = temporary.absolutePathAndName(false, false);
        ASSERT_TRUE(writeAll(temporaryPath, c.held));

        EXPECT_EQ(CLocalDiskOps::giveBack(temporary, CPath(origin)), c.result);
        EXPECT_EQ(QFileInfo::exists(temporaryPath), c.temporaryStays);
        if (c.temporaryStays)
            EXPECT_EQ(contentOf(temporaryPath), c.held);
        if (c.origin == Folder)
            EXPECT_TRUE(QFileInfo(origin).isDir());
        else
            EXPECT_EQ(contentOf(origin), c.originAfter);
    }
}

// The next start after a program stopped before its move, with the file
// gone from the backup folder meanwhile: the empty temporary goes, and the
// backup folder gets no empty file in its place.
TEST(RestoreFromBackup, anEmptyLeftoverIsRemovedNotGivenBackToTheBackupFolder)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QByteArray versionID = CGlobalIDGenerator::instance()->createGlobalID();
    CBackupWorld world(shared.path(), CGlobalIDGenerator::instance()->createGlobalID(), versionID, true);
    ASSERT_TRUE(world.isValid());
    CPath leftover;
    ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(world.folderPath(), leftover, versionID,
                                                     CLocalDiskOps::MF_BackupFolder));

    CLogCapture log;
    CFSDBOperations::Status status = CFSDBOperations::Success;
    // Nothing to restore from: the file is passed over, as any file missing there.
    EXPECT_TRUE(world.restore(&status));
    EXPECT_EQ(status, CFSDBOperations::Skip);
    EXPECT_FALSE(QFileInfo::exists(world.inBackup()));
    EXPECT_FALSE(QFileInfo::exists(world.inPlace()));
    EXPECT_TRUE(temporaries(world.folder()).isEmpty());
}

// An empty file is copied out of the backup folder, not moved: no empty
// temporary ever holds the only copy of a file.
TEST(RestoreFromBackup, anEmptyFileIsCopiedOutOfTheBackupFolder)
{
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    CBackupWorld world(shared.path(), CGlobalIDGenerator::instance()->createGlobalID(),
                       CGlobalIDGenerator::instance()->createGlobalID(), true, QByteArray());
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(writeAll(world.inBackup(), QByteArray()));
    CFSDBOperations::Status status = CFSDBOperations::Error;
    EXPECT_TRUE(world.restore(&status));
    EXPECT_EQ(status, CFSDBOperations::Success);
    EXPECT_EQ(contentOf(world.inPlace()), QByteArray());
    EXPECT_EQ(contentOf(world.inBackup()), QByteArray());
    EXPECT_TRUE(temporaries(world.folder()).isEmpty());
}
