// Removing emptied folders and single entries from the Space folder, where a
// removal walk starts, and the trash clean-up.
#include "CFSDBOperationsWorld.h"

#include "core/CServerClock.h"
#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CKernel.h"
#include "support/CLogCapture.h"
#include "sync/CFSDBOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const quint32 kDeleteTrashed = CDBFileFlag::Trashed;

// A folder row that exists on disk too.
CDBFile addLocalDir(const CFSDBWorld& world, const QString& path, const QString& name)
{
    CDBFile dir = CFSDBWorld::addEntry(path, name, kDir);
    dir.setCurrentVersionIDInFS(0xFFFFFFFF);
    EXPECT_TRUE(dir.commitDB());
    EXPECT_TRUE(QDir().mkpath(world.root() + path + name));
    return dir;
}

qint64 march2026()
{
    return QDateTime(QDate(2026, 3, 15), QTime(12, 0)).toMSecsSinceEpoch();
}

class CClockGuard
{
public:
    explicit CClockGuard(CDBAPI::Clock clock) : m_Previous(CDBAPI::setClock(clock)) {}
    ~CClockGuard() { CDBAPI::setClock(m_Previous); }

private:
    CDBAPI::Clock m_Previous;
};

// A trashed file with one version, its document date and trash time.
CDBVersion addTrashedFile(const QString& path, const QString& name, int year, int month, double trashTime,
                          quint32 extraFlags = 0)
{
    CDBFile file = CFSDBWorld::addEntry(path, name, kFile | kDeleteTrashed | extraFlags);
    file.setDocumentYear(static_cast<unsigned int>(year));
    file.setDocumentMonth(static_cast<unsigned int>(month));
    file.setTrashTimeDouble(trashTime);
    EXPECT_TRUE(file.commitDB());
    CDBVersion version;
    version.setSpaceID(CFSDBWorld::kSpaceID);
    version.setFileID(file.getID());
    version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    version.setGlobalID(file.getGlobalID().left(31) + 'v');
    version.setResourceID(file.getGlobalID().left(31) + 'r');
    EXPECT_TRUE(version.commitDB());
    return version;
}

bool deleting(const CDBVersion& version)
{
    return CDBVersion::getEntryByID(version.getID()).getFlags().testFlag(CDBVersionFlag::DeleteInProgress);
}

const double kLongAgo = 1.0e12;                  // 2001
const QDateTime kOlderThan(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

} // namespace

TEST(CFSDBOperationsDelete, walkInTrashModeTouchesNoDiskAndAnnouncesOnce)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile a = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("A"), kDir | kDeleteTrashed);
    CDBFile b = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("B"), kDir | kDeleteTrashed);
    // A folder of the same name on disk must stay: trashed entries have no copy.
    ASSERT_TRUE(QDir().mkpath(world.root() + QStringLiteral("/A/B")));

    CRunnableOps ops(world.space(), nullptr);
    QSignalSpy trash(&ops, &CFSDBOperations::trashContentChanged);
    EXPECT_TRUE(ops.deletePath(CPath(QStringLiteral("/A/B")), 0, true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_EQ(trash.size(), 0);

    EXPECT_TRUE(ops.deletePath(CPath(QStringLiteral("/A/B")), 2, true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);
    EXPECT_FALSE(CFSDBWorld::reload(a).isVisible());
    EXPECT_FALSE(CFSDBWorld::reload(b).isVisible());
    EXPECT_EQ(trash.size(), 1);
    EXPECT_TRUE(world.exists(QStringLiteral("A/B")));
}

TEST(CFSDBOperationsDelete, walkStopsAtTheFirstFolderThatStillHoldsSomething)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile a = addLocalDir(world, QStringLiteral("/"), QStringLiteral("A"));
    CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("kept.txt"), kFile);
    CDBFile b = addLocalDir(world, QStringLiteral("/A/"), QStringLiteral("B"));

    CRunnableOps ops(world.space(), nullptr);
    EXPECT_TRUE(ops.deletePath(CPath(QStringLiteral("/A/B")), 2, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_FALSE(CFSDBWorld::reload(b).isVisible());
    EXPECT_FALSE(world.exists(QStringLiteral("A/B")));
    EXPECT_TRUE(CFSDBWorld::reload(a).isVisible());
    EXPECT_TRUE(world.exists(QStringLiteral("A")));
}

TEST(CFSDBOperationsDelete, filteredContentOfAnEmptiedFolderIsMovedToTheRecoveryFolder)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile a = addLocalDir(world, QStringLiteral("/"), QStringLiteral("A"));
    ASSERT_TRUE(world.writeFile(QStringLiteral("A/.Trash/old/notes.txt"), "only here"));
    ASSERT_TRUE(world.writeFile(QStringLiteral("A/~$lock.docx"), "lock"));

    CRunnableOps ops(world.space(), nullptr);
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(ops.deletePath(CPath(QStringLiteral("/A")), 1, false)) << log.messages().join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(world.exists(QStringLiteral("A")));
    EXPECT_FALSE(CFSDBWorld::reload(a).isVisible());

    const QString recovered = ops.recoveryFolder().absolutePathAndName();
    QFile notes(recovered + QStringLiteral("/A/.Trash/old/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly)) << recovered.toStdString();
    EXPECT_EQ(notes.readAll(), QByteArray("only here"));
    EXPECT_TRUE(QFileInfo::exists(recovered + QStringLiteral("/A/~$lock.docx")));
    EXPECT_GE(log.count(QStringLiteral("filtered content of an emptied folder moved to")), 2);
    QDir(recovered).removeRecursively();
}

TEST(CFSDBOperationsDelete, folderHoldingALinkOrASynchronisedFileIsDelayed)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile withLink = addLocalDir(world, QStringLiteral("/"), QStringLiteral("L"));
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/L/link")));
    CDBFile withFile = addLocalDir(world, QStringLiteral("/"), QStringLiteral("F"));
    ASSERT_TRUE(world.writeFile(QStringLiteral("F/unknown.txt")));

    CLogCapture quiet;
    for (CDBFile* dir : {&withLink, &withFile}) {
        CRunnableOps ops(world.space(), nullptr);
        EXPECT_FALSE(ops.deletePath(CPath(dir->getPath() + dir->getName()), 1, false));
        EXPECT_EQ(ops.getStatus(), CFSDBOperations::Delay);
        EXPECT_TRUE(CFSDBWorld::reload(*dir).isVisible());
    }
    EXPECT_TRUE(QDir(world.outside()).exists());
}

TEST(CFSDBOperationsDelete, removalsNeverPassALinkInsideTheSpace)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(QDir().mkpath(world.outside() + QStringLiteral("/sub")));
    QFile victim(world.outside() + QStringLiteral("/sub/victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/link")));
    // A folder row below the link, as another member's names would make it.
    CDBFile sub = CFSDBWorld::addEntry(QStringLiteral("/link/"), QStringLiteral("sub"), kDir);
    sub.setCurrentVersionIDInFS(0xFFFFFFFF);
    ASSERT_TRUE(sub.commitDB());

    CLogCapture quiet;
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_FALSE(ops.deletePath(CPath(QStringLiteral("/link/sub")), 1, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_FALSE(ops.deleteFSFile(CPath(world.root() + QStringLiteral("/link/sub/victim.txt"))));
    EXPECT_FALSE(ops.deleteFSDir(CPath(world.root() + QStringLiteral("/link/sub")), true));
    EXPECT_FALSE(ops.deleteFSDir(CPath(world.outside()), true));
    EXPECT_TRUE(QFileInfo::exists(world.outside() + QStringLiteral("/sub/victim.txt")));
    EXPECT_TRUE(CFSDBWorld::reload(sub).isVisible());

    // The link itself may go, as a link.
    EXPECT_TRUE(ops.deleteFSDir(CPath(world.root() + QStringLiteral("/link")), false));
    EXPECT_FALSE(QFileInfo(world.root() + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(world.outside() + QStringLiteral("/sub/victim.txt")));
}

TEST(CFSDBOperationsDelete, missingEntries)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    EXPECT_TRUE(ops.deleteFSFile(CPath(world.root() + QStringLiteral("/nothing.txt"))));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_TRUE(ops.deleteFSDir(CPath(world.root() + QStringLiteral("/nothing")), true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);
    CLogCapture log;
    EXPECT_FALSE(ops.cleanupFSEvents(0));
    EXPECT_EQ(log.assertions(QStringLiteral("(spaceID != 0)")), 1);
}

TEST(CFSDBOperationsDelete, startOfARemovalWalk)
{
    auto entry = [](const char* path, const char* name, quint32 flags) {
        CDBFile f;
        f.setID(1);
        f.setSpaceID(CFSDBWorld::kSpaceID);
        f.setCreatorID(1);
        f.setGlobalID(QByteArray(32, 'G'));
        f.setPath(QString::fromLatin1(path));
        f.setName(QString::fromLatin1(name));
        f.setFlags(CDBFileFlag::Flags(static_cast<int>(flags)));
        if (flags & kDeleteTrashed) {
            f.setTrasherID(1);
            f.setTrashTimeDouble(1.0e12);
        }
        return f;
    };
    const CDBFile root = entry("/", "A", kDir | kDeleteTrashed);
    struct Case {
        CDBFile target;
        const char* start;
        unsigned int levels;
    };
    const Case cases[] = {
        {entry("/A/B/", "f.txt", kFile | kDeleteTrashed), "/A/B", 2},
        {entry("/A/", "B", kDir | kDeleteTrashed), "/A/B", 2},
        {root, "/A", 1},
    };
    for (const Case& c : cases) {
        CPath start;
        unsigned int levels = 99;
        ASSERT_TRUE(CFSDBOperations::calculateDeletePath(c.target, root, start, levels));
        EXPECT_EQ(start.absolutePathAndName(), QString::fromLatin1(c.start));
        EXPECT_EQ(levels, c.levels);
    }
    CLogCapture log;
    CPath start;
    unsigned int levels = 0;
    ASSERT_TRUE(CFSDBOperations::calculateDeletePath(entry("/X/", "f", kFile), root, start, levels));
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
}

TEST(CFSDBOperationsTrash, retentionKeepsRecentDocumentsAndDeleteBlockers)
{
    CFSDBWorld world({{QStringLiteral("DataRetentionPeriod"), 6}});
    ASSERT_TRUE(world.isValid());
    CClockGuard clock(&march2026);
    // Document dates are judged by the server's clock, heard on this one.
    CServerClock::noteAccepted(world.space()->getEncodedServerString(), 0);
    const CDBVersion august = addTrashedFile(QStringLiteral("/"), QStringLiteral("aug"), 2025, 8, kLongAgo);
    const CDBVersion september = addTrashedFile(QStringLiteral("/"), QStringLiteral("sep"), 2025, 9, kLongAgo);
    const CDBVersion blocked = addTrashedFile(QStringLiteral("/"), QStringLiteral("blk"), 2025, 8, kLongAgo,
                                              CDBFileFlag::DeleteBlocker);
    CRunnableOps ops(world.space(), nullptr);
    bool changed = false;
    ASSERT_TRUE(ops.deleteFromTrash(kOlderThan, QString(), changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(deleting(august));
    EXPECT_FALSE(deleting(september));
    EXPECT_FALSE(deleting(blocked));
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = 51")).toInt(), 1);
}

TEST(CFSDBOperationsTrash, protectedFilesAloneChangeNothingSoTheCleanupCanFinish)
{
    CFSDBWorld world({{QStringLiteral("DataRetentionPeriod"), 24}});
    ASSERT_TRUE(world.isValid());
    CClockGuard clock(&march2026);
    addTrashedFile(QStringLiteral("/T/"), QStringLiteral("recent"), 2024, 1, kLongAgo);
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("T"), kDir | kDeleteTrashed);
    for (int run = 0; run < 2; ++run) {
        CRunnableOps ops(world.space(), nullptr);
        QSignalSpy trash(&ops, &CFSDBOperations::trashContentChanged);
        bool changed = true;
        ASSERT_TRUE(ops.deleteFromTrash(kOlderThan, QString(), changed));
        EXPECT_FALSE(changed) << "run " << run;
        EXPECT_EQ(trash.size(), 0);
    }
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

TEST(CFSDBOperationsTrash, foldersHoldingAKeptFileStayWithTheirAncestors)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const double early = 1.6e12;                        // 2020
    const double late = QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    CDBFile top = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("old"), kDir | kDeleteTrashed, early);
    CDBFile inner = CFSDBWorld::addEntry(QStringLiteral("/old/"), QStringLiteral("inner"), kDir | kDeleteTrashed, early);
    CDBFile beside = CFSDBWorld::addEntry(QStringLiteral("/old/"), QStringLiteral("beside"), kDir | kDeleteTrashed, early);
    for (CDBFile* f : {&top, &inner, &beside}) {
        f->setTrashTimeDouble(early);
        ASSERT_TRUE(f->commitDB());
    }
    const CDBVersion kept = addTrashedFile(QStringLiteral("/old/inner/"), QStringLiteral("new.txt"), 2026, 2, late);

    CRunnableOps ops(world.space(), nullptr);
    bool changed = false;
    ASSERT_TRUE(ops.deleteFromTrash(kOlderThan, QString(), changed));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(deleting(kept));
    EXPECT_TRUE(CFSDBWorld::reload(top).isVisible());
    EXPECT_TRUE(CFSDBWorld::reload(inner).isVisible());
    EXPECT_FALSE(CFSDBWorld::reload(beside).isVisible());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = 44")).toInt(), 1);
}

TEST(CFSDBOperationsTrash, manualCleanupOfAFolderNamedLikeAPatternLeavesOthersAlone)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBVersion inA = addTrashedFile(QStringLiteral("/a/"), QStringLiteral("x"), 2020, 1, kLongAgo);
    const CDBVersion inB = addTrashedFile(QStringLiteral("/b/"), QStringLiteral("y"), 2020, 1, kLongAgo);
    const CDBVersion inPattern = addTrashedFile(QStringLiteral("/[ab]/"), QStringLiteral("z"), 2020, 1, kLongAgo);
    CRunnableOps ops(world.space(), nullptr);
    bool changed = false;
    ASSERT_TRUE(ops.deleteFromTrash(QDateTime(), QStringLiteral("/[ab]/"), changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(deleting(inPattern));
    EXPECT_FALSE(deleting(inA));
    EXPECT_FALSE(deleting(inB));

    CLogCapture log;
    EXPECT_FALSE(ops.deleteFromTrash(kOlderThan, QStringLiteral("/[ab]/"), changed));
    EXPECT_EQ(log.assertions(QStringLiteral("olderThan.isNull() != path.isEmpty()")), 1);
}

TEST(CFSDBOperationsDelete, removedFolderLetsItsVirtualNamesakeComeToTheDisk)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile real = addLocalDir(world, QStringLiteral("/"), QStringLiteral("Docs"));
    real.setFlag(CDBFileFlag::NameConflict, true);
    ASSERT_TRUE(real.commitDB());
    CDBFile hidden = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("docs"),
                                          kFile | CDBFileFlag::Virtual | CDBFileFlag::NameConflict);
    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.deletePath(CPath(QStringLiteral("/Docs")), 1, false));
    EXPECT_FALSE(world.exists(QStringLiteral("Docs")));
    EXPECT_EQ(CFSDBWorld::flagsOf(hidden), kFile);
    EXPECT_TRUE(ops.m_ScheduleOfflineAvailableTask);
}

TEST(CFSDBOperationsTrash, aFileWithMoreVersionsThanOneBatchLosesOneBatchInAPass)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const CDBVersion first = addTrashedFile(QStringLiteral("/"), QStringLiteral("many"), 2020, 1, kLongAgo);
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        for (int i = 1; i <= 4000; ++i) {
            CDBVersion version;
            version.setSpaceID(CFSDBWorld::kSpaceID);
            version.setFileID(first.getFileID());
            version.setCreatorID(CFSDBWorld::kOtherDeviceID);
            version.setGlobalID(QByteArray::number(i).rightJustified(32, 'V'));
            version.setResourceID(QByteArray::number(i).rightJustified(32, 'R'));
            ASSERT_TRUE(version.commitDB());
        }
        ASSERT_TRUE(transaction.commit());
    }
    const QString deletingCount =
        QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE (Flags & %1) != 0").arg(int(CDBVersionFlag::DeleteInProgress));
    CRunnableOps ops(world.space(), nullptr);
    bool changed = false;
    ASSERT_TRUE(ops.deleteFromTrash(kOlderThan, QString(), changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(CTestSpaces::scalar(deletingCount).toInt(), 4000);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 4000);
    // The next pass takes the rest.
    ASSERT_TRUE(ops.deleteFromTrash(kOlderThan, QString(), changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(CTestSpaces::scalar(deletingCount).toInt(), 4001);
}
