// Moves, renames, trashings and untrashings of entries in the database: the
// stored row, the activity entries, the outgoing event and the offline
// copies, for local changes, applied events and own events read back.
#include "CArchiveWorld.h"
#include "CFSDBOperationsWorld.h"

#include "core/CServerClock.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "kernel/CSettings.h"
#include "sync/CFSDBOperations.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QByteArray kMovesSpaceGlobalID = QByteArray("SPACE3") + QByteArray(26, 'M');

class CMovesWorld : public CFSDBWorld
{
public:
    explicit CMovesWorld(const QVariantHash& columns = QVariantHash())
        : CFSDBWorld(withGlobalID(columns))
    {
        CSettings::instance()->setSetting(CSetting::DataPath, CArchiveWorld::dataFolder() + QLatin1Char('/'));
        QDir(CArchiveWorld::dataFolder() + QStringLiteral("/offlineCache")).removeRecursively();
    }

private:
    static QVariantHash withGlobalID(QVariantHash columns)
    {
        columns.insert(QStringLiteral("GlobalID"), kMovesSpaceGlobalID);
        return columns;
    }
};

qint64 midJune2024()
{
    return QDateTime(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}

class CMoveClockGuard
{
public:
    explicit CMoveClockGuard(CDBAPI::Clock clock) : m_Previous(CDBAPI::setClock(clock)) {}
    ~CMoveClockGuard() { CDBAPI::setClock(m_Previous); }

private:
    CDBAPI::Clock m_Previous;
};

// A file with one version, on disk as far as its row says.
struct CMovedFile
{
    CDBFile file;
    CDBVersion version;
};

CMovedFile addFile(const QString& path, const QString& name, quint32 extraFlags = 0)
{
    CMovedFile f;
    f.file = CFSDBWorld::addEntry(path, name, quint32(CDBFileFlag::Visible) | extraFlags);
    f.version.setSpaceID(CFSDBWorld::kSpaceID);
    f.version.setFileID(f.file.getID());
    f.version.setCreatorID(CFSDBWorld::kOtherDeviceID);
    f.version.setGlobalID(f.file.getGlobalID().left(31) + 'v');
    f.version.setResourceID(f.file.getGlobalID().left(31) + 'r');
    EXPECT_TRUE(f.version.commitDB());
    f.file.setCurrentVersionID(f.version.getID());
    f.file.setCurrentVersionIDInFS(f.version.getID());
    f.file.setFSID(4242);
    EXPECT_TRUE(f.file.commitDB());
    return f;
}

CDBFile movedTo(const CDBFile& source, const QString& path, const QString& name)
{
    CDBFile target = source;
    target.setPath(path);
    target.setName(name);
    return target;
}

CDBFile trashed(const CDBFile& source)
{
    CDBFile target = source;
    target.setFlag(CDBFileFlag::Trashed, true);
    target.setTrashTimeDouble(1.75e12);
    target.setTrasherID(CFSDBWorld::kOtherDeviceID);
    return target;
}

// The move as another member's device (or this one) wrote it to the log.
CEvent logEvent(CFSDBOperations& ops, const CDBFile& source, const CDBFile& target, const QByteArray& creator,
                CEventType::EventOrigin origin = CEventType::EO_Log)
{
    CEvent event = CFSDBOperations::makeMoveFileOrDirEvent(source, target, CPath(), 0, ops.getSpace(),
                                                           QByteArray(32, 'E'));
    event.m_Header.setUserGlobalID(creator);
    event.m_Header.setEventOrigin(origin);
    return event;
}

CEvent movedEventOut(int n)
{
    CEvent event;
    event.loadEvent(
        CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventout ORDER BY ID LIMIT 1 OFFSET ?"), {n})
            .toByteArray());
    return event;
}

QStringList detailsOf(const CDBLog& entry)
{
    QStringList details;
    for (unsigned int i = 0; i < 4; ++i)
        details << entry.getDetail(i).getDetail();
    return details;
}

QString offlineCopy(const CMovedFile& f, const QString& name, bool create)
{
    return COfflineArchiveManager::instance()
        ->getOfflineArchiveFile(CFSDBWorld::kSpaceID, f.version.getGlobalID(), name, create)
        .absolutePathAndName(false, false);
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("offline") == 7;
}

} // namespace

TEST(CFSDBOperationsMoves, aLocalRenameIsLoggedOnceSentAndTakesTheOfflineCopiesAlong)
{
    CMovesWorld world;
    ASSERT_TRUE(world.isValid());
    CMovedFile f = addFile(QStringLiteral("/d/"), QStringLiteral("a.txt"));
    const QString before = offlineCopy(f, QStringLiteral("a.txt"), true);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(touch(before));

    CRunnableOps ops(world.space(), nullptr);
    CDBFile source = f.file;
    CDBFile target = movedTo(source, QStringLiteral("/d/"), QStringLiteral("b.txt"));
    ASSERT_TRUE(ops.moveFileOrDir(source, target, QStringLiteral("/d/"), 0, false, true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Success);

    const CDBFile row = CFSDBWorld::reload(f.file);
    EXPECT_EQ(row.getName(), QStringLiteral("b.txt"));
    EXPECT_EQ(target.getID(), f.file.getID());
    EXPECT_EQ(row.getCurrentVersionIDInFS(), f.version.getID()); // still on disk
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileRenamed);
    EXPECT_EQ(detailsOf(entries[0]), (QStringList{QStringLiteral("/d/"), QStringLiteral("a.txt"),
                                                  QStringLiteral("/d/"), QStringLiteral("b.txt")}));
    EXPECT_EQ(entries[0].getMetas().value(CDBLogMetaType::LMT_FileID).getValue(), f.file.getID());
    EXPECT_EQ(entries[0].getUserID(), 10u);
    EXPECT_FALSE(entries[0].getFlags().testFlag(CDBLogFlags::LF_Synchronized));
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    const CEvent sent = movedEventOut(0);
    EXPECT_EQ(sent.getEventType(), CEventType::ET_MoveFile);
    EXPECT_EQ(sent.m_Header.getLogID(), entries[0].getID());

    EXPECT_FALSE(QFileInfo::exists(before));
    EXPECT_TRUE(QFileInfo::exists(offlineCopy(f, QStringLiteral("b.txt"), false)));

    // A move to another folder keeps the name and the copy.
    CDBFile again = row;
    CDBFile elsewhere = movedTo(again, QStringLiteral("/e/"), QStringLiteral("b.txt"));
    ASSERT_TRUE(ops.moveFileOrDir(again, elsewhere, QString(), 0, false, true));
    EXPECT_EQ(CFSDBWorld::logEntries().value(1).getType(), CDBLogType::LT_FileMoved);
    EXPECT_TRUE(QFileInfo::exists(offlineCopy(f, QStringLiteral("b.txt"), false)));
}

TEST(CFSDBOperationsMoves, trashingLocallyForgetsTheDiskCopyTrashingFromAnEventKeepsWhatItIsGiven)
{
    // The archiver: the user deleted the file.
    {
        CMovesWorld world;
        ASSERT_TRUE(world.isValid());
        CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("gone.txt"));
        CRunnableOps ops(world.space(), nullptr);
        CDBFile source = f.file;
        CDBFile target = trashed(source);
        ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, false, true));
        const CDBFile row = CFSDBWorld::reload(f.file);
        EXPECT_TRUE(row.isTrashed());
        EXPECT_EQ(row.getCurrentVersionIDInFS(), 0u);
        EXPECT_EQ(row.getFSID(), 0);
        EXPECT_EQ(row.getTrashTimeDouble(), 1.75e12);
        EXPECT_EQ(row.getTrasherID(), CFSDBWorld::kOtherDeviceID);
        EXPECT_EQ(CFSDBWorld::logEntries().value(0).getType(), CDBLogType::LT_FileTrashed);
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    }
    // Another member's trashing read from the log.
    {
        CMovesWorld world;
        ASSERT_TRUE(world.isValid());
        CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("theirs.txt"));
        CRunnableOps ops(world.space(), nullptr);
        CDBFile source = f.file;
        CDBFile target = trashed(source);
        ops.m_CurrentEvent = logEvent(ops, source, target, CFSDBWorld::kOtherDevice);
        ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, false, false));
        const CDBFile row = CFSDBWorld::reload(f.file);
        EXPECT_TRUE(row.isTrashed());
        EXPECT_EQ(row.getCurrentVersionIDInFS(), f.version.getID());
        EXPECT_EQ(row.getFSID(), 4242);
        const QList<CDBLog> entries = CFSDBWorld::logEntries();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].getType(), CDBLogType::LT_FileTrashed);
        EXPECT_EQ(entries[0].getUserID(), 11u);
        EXPECT_EQ(entries[0].getDeviceID(), CFSDBWorld::kOtherDeviceID);
        EXPECT_TRUE(entries[0].getFlags().testFlag(CDBLogFlags::LF_Synchronized));
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
    }
}

TEST(CFSDBOperationsMoves, aGuiMoveIsSentWithItsEntry)
{
    CMovesWorld world;
    ASSERT_TRUE(world.isValid());
    CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("gui.txt"));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile source = f.file;
    CDBFile target = movedTo(source, QStringLiteral("/"), QStringLiteral("renamed.txt"));
    ops.m_CurrentEvent = logEvent(ops, source, target, CFSDBWorld::kLocalDevice, CEventType::EO_Gui);
    ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, false, false));
    ASSERT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 1);
    const QList<CDBLog> entries = CFSDBWorld::logEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0].getFlags().testFlag(CDBLogFlags::LF_Synchronized));
    EXPECT_EQ(movedEventOut(0).m_Header.getLogID(), entries[0].getID());
}

TEST(CFSDBOperationsMoves, anOwnMoveReadBackBorrowsOnlyThisDevicesEntryOfThatFile)
{
    enum Owner { OwnEntry, OtherDevice, OtherFile, NoEntry };
    const struct
    {
        Owner owner;
        int newEntries;
    } cases[] = {{OwnEntry, 0}, {OtherDevice, 1}, {OtherFile, 1}, {NoEntry, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.owner));
        CMovesWorld world;
        ASSERT_TRUE(world.isValid());
        CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("mine.txt"));
        CMovedFile other = addFile(QStringLiteral("/"), QStringLiteral("other.txt"));

        CDBLog local;
        local.setSpaceID(CFSDBWorld::kSpaceID);
        local.setType(CDBLogType::LT_FileRenamed);
        local.setTimestampDouble(1.7e12);
        local.setUserID(c.owner == OtherDevice ? 11 : 10);
        local.setDeviceID(c.owner == OtherDevice ? CFSDBWorld::kOtherDeviceID : CFSDBWorld::kLocalDeviceID);
        local.addMeta(CDBLogMetaType::LMT_FileID, c.owner == OtherFile ? other.file.getID() : f.file.getID());
        ASSERT_TRUE(local.insert());

        CRunnableOps ops(world.space(), nullptr);
        CDBFile source = f.file;
        CDBFile target = movedTo(source, QStringLiteral("/"), QStringLiteral("new.txt"));
        // The read-back also resolves an invalid path: its entry hangs below
        // the move entry.
        source.setFlag(CDBFileFlag::InvalidPathName, true);
        ops.m_CurrentEvent = logEvent(ops, source, target, CFSDBWorld::kLocalDevice);
        ops.m_CurrentEvent.m_Header.setLogID(c.owner == NoEntry ? 9999 : local.getID());
        ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, false, false));

        const QList<CDBLog> entries = CFSDBWorld::logEntries();
        ASSERT_EQ(entries.size(), 1 + c.newEntries + 1);
        const CDBLog resolved = entries.last();
        EXPECT_EQ(resolved.getType(), CDBLogType::LT_FilePathInvalidResolved);
        const unsigned int expectedParent = c.newEntries == 0 ? local.getID() : entries[1].getID();
        EXPECT_EQ(resolved.getParentLogID(), expectedParent);
        if (c.newEntries == 1) {
            EXPECT_EQ(entries[1].getType(), CDBLogType::LT_FileRenamed);
            EXPECT_EQ(entries[1].getDeviceID(), CFSDBWorld::kLocalDeviceID);
        }
        EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
    }
}

TEST(CFSDBOperationsMoves, aChangeOfPathValidityIsLoggedOnlyForAppliedEvents)
{
    for (const bool generateEvent : {false, true}) {
        SCOPED_TRACE(generateEvent);
        CMovesWorld world;
        ASSERT_TRUE(world.isValid());
        CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("ok.txt"));
        CRunnableOps ops(world.space(), nullptr);
        CDBFile source = f.file;
        CDBFile target = movedTo(source, QStringLiteral("/"), QStringLiteral("bad:name.txt"));
        target.setFlag(CDBFileFlag::InvalidPathName, true);
        target.setFlag(CDBFileFlag::Virtual, true);
        if (!generateEvent)
            ops.m_CurrentEvent = logEvent(ops, source, target, CFSDBWorld::kOtherDevice);
        ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, false, generateEvent));
        const QList<CDBLog> entries = CFSDBWorld::logEntries();
        ASSERT_EQ(entries.size(), generateEvent ? 1 : 2);
        if (!generateEvent) {
            EXPECT_EQ(entries[1].getType(), CDBLogType::LT_FilePathInvalid);
            EXPECT_EQ(entries[1].getParentLogID(), entries[0].getID());
            EXPECT_EQ(detailsOf(entries[1]).mid(0, 2),
                      (QStringList{QStringLiteral("/"), QStringLiteral("bad:name.txt")}));
        }
    }
}

TEST(CFSDBOperationsMoves, aFolderMoveThatCannotStoreItsRowLeavesNothing)
{
    CMovesWorld world;
    ASSERT_TRUE(world.isValid());
    const quint32 dir = CDBFileFlag::Directory | CDBFileFlag::Visible;
    CDBFile source = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("src"), dir);
    // Two rows at the target place: the database is inconsistent.
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("dst"), dir);
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("dst"), dir);
    CRunnableOps ops(world.space(), nullptr);
    CDBFile target = movedTo(source, QStringLiteral("/"), QStringLiteral("dst"));
    target.setID(0);
    EXPECT_FALSE(ops.moveFileOrDir(source, target, QString(), 0, false, true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_TRUE(CFSDBWorld::reload(source) == source);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_log")), 0);
    EXPECT_EQ(CFSDBWorld::count(QStringLiteral("tbl_eventout")), 0);
}

TEST(CFSDBOperationsMoves, aFileCannotBecomeAFolder)
{
    CMovesWorld world;
    ASSERT_TRUE(world.isValid());
    CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("f"));
    CRunnableOps ops(world.space(), nullptr);
    CDBFile source = f.file;
    CDBFile target = source;
    target.setFlag(CDBFileFlag::Directory, true);
    EXPECT_FALSE(ops.moveFileOrDir(source, target, QString(), 0, false, true));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_TRUE(CFSDBWorld::reload(f.file) == f.file);
}

TEST(CFSDBOperationsMoves, aFileRestoredAfterItsRetentionPeriodStartsANewOne)
{
    CMoveClockGuard clock(&midJune2024);
    const struct
    {
        int year, month;
        bool reset;
    } cases[] = {{2023, 11, true}, {2023, 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        CMovesWorld world({{QStringLiteral("DataRetentionPeriod"), 6}, {QStringLiteral("DataRetentionType"), 1}});
        ASSERT_TRUE(world.isValid());
        CServerClock::noteAccepted(world.space()->getEncodedServerString(), 0);
        CMovedFile f = addFile(QStringLiteral("/"), QStringLiteral("kept.txt"), CDBFileFlag::Trashed);
        f.file.setDocumentYear(static_cast<unsigned int>(c.year));
        f.file.setDocumentMonth(static_cast<unsigned int>(c.month));
        ASSERT_TRUE(f.file.commitDB());
        CRunnableOps ops(world.space(), nullptr);
        CDBFile source = f.file;
        CDBFile target = source;
        target.setFlag(CDBFileFlag::Trashed, false);
        ASSERT_TRUE(ops.moveFileOrDir(source, target, QString(), 0, true, true));
        const CDBFile row = CFSDBWorld::reload(f.file);
        EXPECT_FALSE(row.isTrashed());
        EXPECT_EQ(row.getDocumentYear(), c.reset ? 2024u : static_cast<unsigned int>(c.year));
        EXPECT_EQ(row.getDocumentMonth(), c.reset ? 6u : static_cast<unsigned int>(c.month));
        EXPECT_EQ(CFSDBWorld::logEntries().value(0).getType(), CDBLogType::LT_FileUntrashed);
    }
}
