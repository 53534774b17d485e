// The user actions on files, folders, versions and comments: which events
// they append, with which attributes, and what they refuse. The rows are
// real rows of the test Space; the events are read back from the generator
// and, where it matters, from the Space's GUI event manager.
#include "CSyncWorld.h"

#include "core/CTask.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"
#include "sync/CGenerateEvent.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kVisibleDirectory = 1 | 4;            // Directory, Visible
constexpr quint32 kVisibleTrashedDirectory = 1 | 2 | 4; // Directory, Trashed, Visible
constexpr quint32 kVisibleFile = 4;
constexpr quint32 kTrashedFile = 2 | 4;

using Key = CEventAttributeBase::EventAttributeKey;

class GenerateEventActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        CTask::s_AppState.store(0);
        m_Root = CSyncWorld::addFile("ROOT", QStringLiteral(""), QStringLiteral("/"), kVisibleDirectory);
        ASSERT_NE(m_Root, 0u);
        // The Space reads its root folder when it is loaded.
        m_World.spaces().reload();
        ASSERT_EQ(space()->getLocalSpaceRootFileID(), m_Root);
    }
    void TearDown() override { CTask::s_AppState.store(0); }

    CSpace* space() { return m_World.space().data(); }
    static QList<CEvent> eventsOf(const CGenerateEvent& generator)
    {
        QList<CEvent> events;
        for (const CGuiEvent& ev : generator.getEvents())
            events.append(ev.event);
        return events;
    }
    // A row in the trash, with the time and device that trashed it.
    static unsigned int addTrashed(const QByteArray& globalID, const QString& path, const QString& name, quint32 flags)
    {
        const unsigned int id = CSyncWorld::addFile(globalID, path, name, flags);
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET TrashTime = 1.1e12, TrasherID = 21 WHERE ID = ?"), {id});
        return id;
    }
    static unsigned int versionWithFlags(unsigned int fileID, const QByteArray& globalID, quint32 flags)
    {
        const unsigned int id = CSyncWorld::addVersion(fileID, globalID);
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET Flags = ? WHERE ID = ?"), {flags, id});
        return id;
    }

    CSyncWorld m_World;
    unsigned int m_Root = 0;
};

} // namespace

TEST_F(GenerateEventActions, trashingAFolderMovesItAndEveryEntryIntoTheTrashInOneGroup)
{
    const unsigned int docs = CSyncWorld::addFile("DOCS", QStringLiteral("/"), QStringLiteral("docs"), kVisibleDirectory);
    CSyncWorld::addFile("A", QStringLiteral("/docs/"), QStringLiteral("a.txt"));
    CSyncWorld::addFile("B", QStringLiteral("/docs/"), QStringLiteral("b.txt"));

    CGenerateEvent generator;
    generator.move(docs, 0, QString(), CGenerateEvent::eToTrash);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0).getEventType(), CEventType::ET_MoveDirectory);
    EXPECT_EQ(events.at(0).m_MoveDirectoryEvent.getPath(), QStringLiteral("/"));
    EXPECT_EQ(events.at(0).m_MoveDirectoryEvent.getName(), QStringLiteral("docs"));
    EXPECT_EQ(events.at(0).m_MoveDirectoryEvent.getDeletePathCount(), 1u);
    const QDateTime trashTime = events.at(0).m_MoveDirectoryEvent.getFileTrashTime();
    EXPECT_TRUE(trashTime.isValid());
    for (int i = 1; i < 3; ++i) {
        const CEvent& ev = events.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(ev.getEventType(), CEventType::ET_MoveFile);
        EXPECT_FALSE(ev.m_MoveFileEvent.isSourceTrashed());
        EXPECT_TRUE(ev.m_MoveFileEvent.isTargetTrashed());
        EXPECT_EQ(ev.m_MoveFileEvent.getFileTrashTime(), trashTime);
        EXPECT_EQ(ev.m_MoveFileEvent.getFileTrasherID(), CSyncWorld::kLocalDevice);
        EXPECT_EQ(ev.m_MoveFileEvent.getDeletePathCount(), 1u);
        EXPECT_EQ(ev.m_MoveFileEvent.getPath(), QStringLiteral("/docs/"));
    }
    EXPECT_EQ(events.at(1).m_MoveFileEvent.getFileGlobalID(), QByteArray("A"));
    for (const CEvent& ev : events) {
        EXPECT_FALSE(ev.hasValue(Key::AK_FileNewPath));
        EXPECT_FALSE(ev.hasValue(Key::AK_FileNewName));
        EXPECT_EQ(ev.m_Header.getEventGroupGlobalID(), generator.getEventGroupGlobalID());
    }
}

TEST_F(GenerateEventActions, aRenameCarriesOnlyTheNewNameAndAMoveReplacesTheOldPrefixOnce)
{
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("old.txt"));
    {
        CGenerateEvent generator;
        generator.move(file, 0, QStringLiteral("new.txt"), CGenerateEvent::eKeepTrash);
        const QList<CEvent> events = eventsOf(generator);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first().getEventType(), CEventType::ET_MoveFile);
        EXPECT_EQ(events.first().m_MoveFileEvent.getNewName(), QStringLiteral("new.txt"));
        EXPECT_FALSE(events.first().hasValue(Key::AK_FileNewPath));
        EXPECT_EQ(events.first().m_MoveFileEvent.getDeletePathCount(), 0u);
    }

    // /x/ holds a folder /x/x/ whose text repeats the prefix: only the first
    // occurrence is the moved folder's own.
    const unsigned int x = CSyncWorld::addFile("X", QStringLiteral("/"), QStringLiteral("x"), kVisibleDirectory);
    CSyncWorld::addFile("XX", QStringLiteral("/x/"), QStringLiteral("x"), kVisibleDirectory);
    CSyncWorld::addFile("XXF", QStringLiteral("/x/x/"), QStringLiteral("f"));
    const unsigned int target = CSyncWorld::addFile("T", QStringLiteral("/"), QStringLiteral("t"), kVisibleDirectory);
    CGenerateEvent generator;
    generator.move(x, target, QString(), CGenerateEvent::eKeepTrash);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0).m_MoveDirectoryEvent.getNewPath(), QStringLiteral("/t/"));
    EXPECT_EQ(events.at(1).m_MoveDirectoryEvent.getNewPath(), QStringLiteral("/t/x/"));
    EXPECT_EQ(events.at(2).m_MoveFileEvent.getNewPath(), QStringLiteral("/t/x/x/"));
    EXPECT_EQ(events.at(2).m_MoveFileEvent.getDeletePathCount(), 2u);
    EXPECT_FALSE(events.at(0).m_MoveDirectoryEvent.isTargetTrashed());
}

TEST_F(GenerateEventActions, restoringATrashedEntryLooksForItsParentAmongTheTrashedFolders)
{
    // A trashed folder and a live one share the path /d.
    CSyncWorld::addFile("LIVE-D", QStringLiteral("/"), QStringLiteral("d"), kVisibleDirectory);
    addTrashed("TRASHED-D", QStringLiteral("/"), QStringLiteral("d"), kVisibleTrashedDirectory);
    const unsigned int file = addTrashed("F", QStringLiteral("/d/"), QStringLiteral("f"), kTrashedFile);
    CGenerateEvent generator;
    generator.move(file, 0, QString(), CGenerateEvent::eFromTrash);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events.first().m_MoveFileEvent.isSourceTrashed());
    EXPECT_FALSE(events.first().m_MoveFileEvent.isTargetTrashed());
    EXPECT_FALSE(events.first().hasValue(Key::AK_FileNewPath));

    // Without a trashed parent the move cannot find where it is.
    const unsigned int orphan = addTrashed("O", QStringLiteral("/gone/"), QStringLiteral("o"), kTrashedFile);
    CLogCapture log;
    CGenerateEvent second;
    second.move(orphan, 0, QString(), CGenerateEvent::eFromTrash);
    EXPECT_TRUE(second.getEvents().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("unable to get current parent of")), 1);
}

// A folder brought back from the trash brings back what it held when it
// was trashed. In the trash, entries of one name at one place are entries
// that replaced each other before the folder went: the one trashed last
// comes back, and the older stay in the trash with what is below them. The
// trashed row of a folder is reused by later trashings at its path and
// keeps its first time, so a folder counts as trashed when its content
// last was. Both ways of a swap: a folder replaced by a file, a file by a
// folder, and the folder of a name trashed twice with a file between.
TEST_F(GenerateEventActions, aFolderBroughtBackFromTheTrashBringsTheEntryTrashedLastAtEachName)
{
    const auto trashedAt = [](const QByteArray& globalID, const QString& path, const QString& name, quint32 flags,
                              double time) {
        const unsigned int id = CSyncWorld::addFile(globalID, path, name, flags);
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET TrashTime = ?, TrasherID = 20 WHERE ID = ?"),
                          {time, id});
        return id;
    };
    constexpr double kSwapped = 1.70e12; // the first entry of a name replaced
    constexpr double kBetween = 1.75e12; // a second replacement
    constexpr double kDeleted = 1.80e12; // everything deleted on disk
    // e7 was trashed first as the place of an entry trashed in it, and
    // keeps that time.
    const unsigned int e7 = trashedAt("E7", "/", "e7", kVisibleTrashedDirectory, kSwapped);
    // A folder replaced by a file.
    const unsigned int oldFolder = trashedAt("DIRTHING-DIR", "/e7/", "dirthing", kVisibleTrashedDirectory, kSwapped);
    trashedAt("DIRTHING-F", "/e7/dirthing/", "f.txt", kTrashedFile, kSwapped);
    trashedAt("DIRTHING-FILE", "/e7/", "dirthing", kTrashedFile, kDeleted);
    // A file replaced by a folder, whose name differs only in case.
    trashedAt("THING-FILE", "/e7/", "Thing", kTrashedFile, kSwapped);
    trashedAt("THING-DIR", "/e7/", "thing", kVisibleTrashedDirectory, kDeleted);
    trashedAt("THING-G", "/e7/thing/", "g.txt", kTrashedFile, kDeleted);
    // A folder replaced by a file, and the file by a folder again: the
    // folder's row keeps its first time, its content tells when it went.
    trashedAt("AGAIN-DIR", "/e7/", "again", kVisibleTrashedDirectory, kSwapped);
    trashedAt("AGAIN-OLD", "/e7/again/", "old.txt", kTrashedFile, kSwapped);
    trashedAt("AGAIN-FILE", "/e7/", "again", kTrashedFile, kBetween);
    trashedAt("AGAIN-NEW", "/e7/again/", "new.txt", kTrashedFile, kDeleted);
    // A file of its own name, trashed before the folder.
    trashedAt("EARLIER", "/e7/", "earlier.txt", kTrashedFile, kSwapped);

    // What one restore sends: folders by their place, files by their ID.
    const auto restored = [](unsigned int id) {
        CGenerateEvent generator;
        generator.move(id, 0, QString(), CGenerateEvent::eFromTrash);
        QStringList back;
        for (const CEvent& ev : eventsOf(generator)) {
            const bool folder = ev.getEventType() == CEventType::ET_MoveDirectory;
            EXPECT_TRUE(folder ? ev.m_MoveDirectoryEvent.isSourceTrashed() : ev.m_MoveFileEvent.isSourceTrashed());
            EXPECT_FALSE(folder ? ev.m_MoveDirectoryEvent.isTargetTrashed() : ev.m_MoveFileEvent.isTargetTrashed());
            back << (folder ? ev.m_MoveDirectoryEvent.getPath() + ev.m_MoveDirectoryEvent.getName() + "/"
                            : QString::fromLatin1(ev.m_MoveFileEvent.getFileGlobalID()));
        }
        return back;
    };
    EXPECT_EQ(restored(e7), (QStringList{"/e7/", "/e7/again/", "DIRTHING-FILE", "EARLIER", "/e7/thing/", "AGAIN-NEW",
                                         "AGAIN-OLD", "THING-G"}));
    // An entry that stayed in the trash is brought back on its own, with
    // what it held.
    EXPECT_EQ(restored(oldFolder), (QStringList{"/e7/dirthing/", "DIRTHING-F"}));

    // Trashing takes everything, whatever the times.
    const unsigned int live = CSyncWorld::addFile("LIVE", QStringLiteral("/"), QStringLiteral("live"), kVisibleDirectory);
    CSyncWorld::addFile("LIVE-A", QStringLiteral("/live/"), QStringLiteral("a"), kVisibleFile);
    CGenerateEvent trashing;
    trashing.move(live, 0, QString(), CGenerateEvent::eToTrash);
    EXPECT_EQ(eventsOf(trashing).size(), 2);
}

TEST_F(GenerateEventActions, deletingFromTheTrashEmptiesItAllOrDeletesEachLiveVersion)
{
    {
        CGenerateEvent generator;
        generator.deleteFileFromTrash(CSyncWorld::kSpaceID, m_Root);
        const QList<CEvent> events = eventsOf(generator);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first().getEventType(), CEventType::ET_DeleteDirectory);
        EXPECT_EQ(events.first().m_DeleteDirectoryEvent.getPath(), QString());
        EXPECT_EQ(events.first().m_DeleteDirectoryEvent.getName(), QStringLiteral("/"));
        EXPECT_TRUE(events.first().m_DeleteDirectoryEvent.isRecursive());
    }

    const unsigned int file = addTrashed("F", QStringLiteral("/"), QStringLiteral("f"), kTrashedFile);
    versionWithFlags(file, "V-LIVE", 0);
    versionWithFlags(file, "V-DELETED", CDBVersionFlag::Deleted);
    versionWithFlags(file, "V-DELETING", CDBVersionFlag::DeleteInProgress);
    versionWithFlags(file, "V-LIVE-2", CDBVersionFlag::Conflicted);
    CGenerateEvent generator;
    generator.deleteFileFromTrash(CSyncWorld::kSpaceID, file);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).m_DeleteFileVersionEvent.getVersionGlobalID(), QByteArray("V-LIVE"));
    EXPECT_EQ(events.at(1).m_DeleteFileVersionEvent.getVersionGlobalID(), QByteArray("V-LIVE-2"));
    EXPECT_EQ(events.at(0).m_DeleteFileVersionEvent.getVersionDeleterID(), CSyncWorld::kLocalDevice);

    // A live file is not in the trash.
    const unsigned int live = CSyncWorld::addFile("L", QStringLiteral("/"), QStringLiteral("l"), kVisibleFile);
    CLogCapture log;
    CGenerateEvent refused;
    refused.deleteFileFromTrash(CSyncWorld::kSpaceID, live);
    EXPECT_TRUE(refused.getEvents().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("ok && file.isValid() && file.isTrashed()")), 1);
}

TEST_F(GenerateEventActions, lifeCycleDataNeedsAYearOrBlockerAndAMonthOfTheYear)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET DataRetentionPeriod = 12 WHERE ID = ?"),
                                  {CSyncWorld::kSpaceID}));
    m_World.spaces().reload();
    ASSERT_TRUE(space()->isDataRetentionEnabled());
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f"));

    struct Case {
        const char* name;
        COptional<unsigned int> month;
        COptional<unsigned int> year;
        COptional<bool> blocker;
        int events;
        const char* logged;
    } const cases[] = {
        {"a month alone", 5u, {}, {}, 0, "documentYear || (documentMonth && documentYear) || deleteBlocker"},
        {"month 13", 13u, 2024u, {}, 0, "*documentMonth >= 1 && *documentMonth <= 12"},
        {"month and year", 12u, 2024u, {}, 1, nullptr},
        {"a blocker alone", {}, {}, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CGenerateEvent generator;
        generator.setFileLifeCycleData(file, c.month, c.year, c.blocker);
        const QList<CEvent> events = eventsOf(generator);
        ASSERT_EQ(events.size(), c.events);
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        if (events.isEmpty())
            continue;
        const CSetFileLifeCycleDataEvent& e = events.first().m_SetFileLifeCycleDataEvent;
        EXPECT_EQ(e.getFileGlobalID(), QByteArray("F"));
        EXPECT_EQ(e.hasDocumentMonth(), bool(c.month));
        EXPECT_EQ(e.hasDocumentYear(), bool(c.year));
        EXPECT_EQ(e.hasDeleteBlocker(), bool(c.blocker));
        if (c.month)
            EXPECT_EQ(e.getDocumentMonth(), *c.month);
    }
}

TEST_F(GenerateEventActions, unchangedAttributesWriteNothing)
{
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f"));
    CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Permissions = ? WHERE ID = ?"), {0x6644, file});
    CGenerateEvent generator;
    generator.setFileAttributes(file, CFSInfo::Attributes());
    EXPECT_TRUE(generator.getEvents().isEmpty());
    generator.setFileAttributes(file, CFSInfo::Hidden);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().m_SetFileDataEvent.getAttributes(), CFSAttributes(CFSInfo::Hidden));
    EXPECT_EQ(static_cast<int>(events.first().m_SetFileDataEvent.getPermissions()), 0x6044);
}

TEST_F(GenerateEventActions, aCommentIsOnlyPromisedWhenItsEventWasAppended)
{
    CGenerateEvent generator;
    const QByteArray id = generator.addComment(CSyncWorld::kSpaceID, 0, QStringLiteral("hello"), {});
    ASSERT_EQ(id.size(), 32);
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().m_SetCommentDataEvent.getCommentGlobalID(), id);
    EXPECT_EQ(events.first().m_SetCommentDataEvent.getCommenterID(), CSyncWorld::kLocalDevice);
    EXPECT_FALSE(events.first().hasValue(Key::AK_VersionGlobalID));

    // A recovering Space takes no events: no ID for a comment that will
    // never exist.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = 300 WHERE ID = ?"),
                                  {CSyncWorld::kSpaceID}));
    m_World.spaces().reload();
    CGenerateEvent refused;
    EXPECT_TRUE(refused.addComment(CSyncWorld::kSpaceID, 0, QStringLiteral("hello"), {}).isEmpty());
    EXPECT_TRUE(refused.getEvents().isEmpty());
}

TEST_F(GenerateEventActions, queuedActionsReachTheSpacesGuiEventManager)
{
    const unsigned int parent = CSyncWorld::addFile("P", QStringLiteral("/"), QStringLiteral("p"), kVisibleDirectory);
    CGenerateEvent generator;
    generator.createDirectory(parent, QStringLiteral("new"), true);
    const QMap<unsigned int, CGuiEvent> queued = generator.queueEvents();
    ASSERT_EQ(queued.size(), 1);
    const QMap<unsigned int, CEvent> open = space()->getGuiEventManager()->getOpenEvents();
    ASSERT_TRUE(open.contains(queued.firstKey()));
    const CEvent& ev = open.value(queued.firstKey());
    EXPECT_EQ(ev.getEventType(), CEventType::ET_CreateDirectory);
    EXPECT_EQ(ev.m_CreateDirectoryEvent.getPath(), QStringLiteral("/p/"));
    EXPECT_EQ(ev.m_CreateDirectoryEvent.getName(), QStringLiteral("new"));
    // In a live folder the new folder is live, whatever the caller asked.
    EXPECT_FALSE(ev.m_CreateDirectoryEvent.isTrashed());
    EXPECT_EQ(ev.m_CreateDirectoryEvent.getFileCreatorID(), CSyncWorld::kLocalDevice);
    EXPECT_TRUE(ev.m_Header.isGuiEvent());
    space()->getGuiEventManager()->removeAll();
}

// ---- Export ---------------------------------------------------------------------------------------

class GenerateEventExport : public GenerateEventActions
{
protected:
    void SetUp() override
    {
        GenerateEventActions::SetUp();
        ASSERT_TRUE(m_Export.isValid());
        CSettings* settings = CSettings::instance();
        m_Previous = settings->getSettingAsString(CSetting::TemporaryExportPath);
        settings->setSetting(CSetting::TemporaryExportPath, m_Export.path());
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                           "VALUES (42, ?, 21, 4, 1.0e12, 'REPORT', '/', 'report.tar.gz')"),
            {CSyncWorld::kSpaceID}));
        m_Version = CSyncWorld::addVersion(42, "REPORT-V3");
        CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET VersionNo = 3 WHERE ID = ?"), {m_Version});
    }
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::TemporaryExportPath, m_Previous);
        GenerateEventActions::TearDown();
    }
    void setSpaceName(const QString& name)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = ? WHERE ID = ?"),
                                      {name, CSyncWorld::kSpaceID}));
        m_World.spaces().reload();
    }
    QString exported(const QString& relative) const { return m_Export.path() + QLatin1Char('/') + relative; }

    QTemporaryDir m_Export;
    QString m_Previous;
    unsigned int m_Version = 0;
};

TEST_F(GenerateEventExport, withoutATargetTheVersionGoesBelowTheSpaceAndFileFolders)
{
    setSpaceName(QStringLiteral("S"));
    CPath target;
    CGenerateEvent generator;
    generator.exportFileVersion(m_Version, target);
    EXPECT_EQ(target, CPath(exported(QStringLiteral("[S]/[42]/report [3].tar.gz"))));
    EXPECT_TRUE(QDir(exported(QStringLiteral("[S]/[42]"))).exists());
    const QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_ExportFileVersion);
    EXPECT_EQ(events.first().m_ExportFileVersionEvent.getExportPathAndName(), target.absolutePathAndName());
    EXPECT_EQ(events.first().m_ExportFileVersionEvent.getVersionGlobalID(), QByteArray("REPORT-V3"));

    // An earlier export stays; the next one takes a free name beside it.
    QFile earlier(target.absolutePathAndName());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    CPath next;
    CGenerateEvent second;
    second.exportFileVersion(m_Version, next);
    EXPECT_EQ(next, CPath(exported(QStringLiteral("[S]/[42]/report [3] (2).tar.gz"))));
}

TEST_F(GenerateEventExport, aSpaceNameOfMembersStaysOneFolderOfTheExportFolder)
{
    setSpaceName(QStringLiteral("../../evil/x"));
    CPath target;
    CGenerateEvent generator;
    generator.exportFileVersion(m_Version, target);
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(target.isSubPath(CPath(m_Export.path())));
    const CPath relative = target.relativeTo(CPath(m_Export.path()));
    ASSERT_EQ(relative.components(true).size(), 3);
    EXPECT_FALSE(relative.components(true).first().contains(QLatin1Char('/')));
    EXPECT_TRUE(relative.components(true).first().startsWith(QLatin1Char('[')));
    EXPECT_FALSE(QDir(m_Export.path() + QStringLiteral("/../evil")).exists());
}

TEST_F(GenerateEventExport, anExportFolderAtOrBelowASpaceRootTakesNoExport)
{
    // The Space "Temp" in the Spaces folder, where the setting's default
    // puts the export folder.
    QTemporaryDir spaces;
    ASSERT_TRUE(spaces.isValid());
    const CPath root(spaces.path() + QStringLiteral("/Temp"));
    ASSERT_TRUE(QDir().mkpath(root.absolutePathAndName()));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = ? WHERE ID = ?"),
                                  {root.absolutePathAndName(), CSyncWorld::kSpaceID}));
    setSpaceName(QStringLiteral("Temp"));
    ASSERT_EQ(space()->getSpaceRoot(), root);
    // The default setting's case: the folder is the root of a Space named
    // "Temp"; and a folder inside a Space.
    for (const QString& relative : {QString(), QStringLiteral("exports")}) {
        SCOPED_TRACE(relative.toStdString());
        CPath base = root;
        if (!relative.isEmpty())
            base.append(CPath(QStringList{relative}));
        CSettings::instance()->setSetting(CSetting::TemporaryExportPath, base.absolutePathAndName());
        CPath target;
        CGenerateEvent generator;
        generator.exportFileVersion(m_Version, target);
        EXPECT_TRUE(target.isEmpty());
        EXPECT_TRUE(generator.getEvents().isEmpty());
        EXPECT_FALSE(QDir(base.absolutePathAndName() + QStringLiteral("/[Temp]")).exists());
    }

    // The same Space name in an export folder of its own exports as usual.
    CSettings::instance()->setSetting(CSetting::TemporaryExportPath, m_Export.path());
    CPath target;
    CGenerateEvent generator;
    generator.exportFileVersion(m_Version, target);
    EXPECT_EQ(target, CPath(exported(QStringLiteral("[Temp]/[42]/report [3].tar.gz"))));
    EXPECT_EQ(generator.getEvents().size(), 1);
}

TEST_F(GenerateEventExport, aTargetTheCallerNamesIsNeverReplaced)
{
    const CPath existing(exported(QStringLiteral("mine.tar.gz")));
    QFile file(existing.absolutePathAndName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CPath target = existing;
    CGenerateEvent generator;
    generator.exportFileVersion(m_Version, target);
    EXPECT_TRUE(generator.getEvents().isEmpty());

    // A link there counts as taken too.
    const CPath link(exported(QStringLiteral("link.tar.gz")));
    ASSERT_TRUE(QFile::link(exported(QStringLiteral("nowhere")), link.absolutePathAndName()));
    CPath linkTarget = link;
    generator.exportFileVersion(m_Version, linkTarget);
    EXPECT_TRUE(generator.getEvents().isEmpty());

    CPath fresh(exported(QStringLiteral("fresh.tar.gz")));
    generator.exportFileVersion(m_Version, fresh);
    EXPECT_EQ(generator.getEvents().size(), 1);
}

TEST_F(GenerateEventActions, makingAVersionCurrentNamesTheConflictedOnesWhenAsked)
{
    const unsigned int file = CSyncWorld::addFile("F", QStringLiteral("/"), QStringLiteral("f"));
    const unsigned int chosen = versionWithFlags(file, "V-1", 0);
    versionWithFlags(file, "V-2", CDBVersionFlag::Conflicted);
    versionWithFlags(file, "V-3", CDBVersionFlag::Conflicted);
    for (const bool withConflicts : {false, true}) {
        SCOPED_TRACE(withConflicts);
        CGenerateEvent generator;
        generator.setCurrentVersion(chosen, withConflicts);
        const QList<CEvent> events = eventsOf(generator);
        ASSERT_EQ(events.size(), 1);
        const CSetCurrentFileVersionEvent& e = events.first().m_SetCurrentFileVersionEvent;
        EXPECT_EQ(e.getVersionGlobalID(), QByteArray("V-1"));
        EXPECT_EQ(e.getConflictedVersionGlobalIDs(),
                  withConflicts ? (QList<QByteArray>{"V-2", "V-3"}) : QList<QByteArray>());
    }
}

TEST_F(GenerateEventActions, anImportNamesTheLocalFileAndItsPlaceInTheSpace)
{
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const CPath source(local.path() + QStringLiteral("/Report.txt"));
    QFile file(source.absolutePathAndName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const unsigned int parent = CSyncWorld::addFile("P", QStringLiteral("/"), QStringLiteral("p"), kVisibleDirectory);

    CGenerateEvent generator;
    generator.importFileVersion(parent, QStringLiteral("r.txt"), source, true);
    QList<CEvent> events = eventsOf(generator);
    ASSERT_EQ(events.size(), 1);
    const CImportFileVersionEvent& e = events.first().m_ImportFileVersionEvent;
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_ImportFileVersion);
    EXPECT_EQ(e.getImportPathAndName(), source.absolutePathAndName());
    EXPECT_EQ(e.getPath(), QStringLiteral("/p/"));
    EXPECT_EQ(e.getName(), QStringLiteral("r.txt"));
    EXPECT_TRUE(e.getImportFileDeleteSource());

    // The local file must exist with exactly this case.
    CGenerateEvent other;
    other.importFileVersion(parent, QStringLiteral("s.txt"), CPath(local.path() + QStringLiteral("/report.txt")),
                            false);
    EXPECT_TRUE(other.getEvents().isEmpty());
}
