// Renaming, new folders, moving, copying, importing and read confirmation
// from the file list: the names checked against the Space's folder on disk
// and in the database, the events queued in the Space, the importer asked
// to do the rest, and the open times of the versions read.
#include "CFileRowWorld.h"

#include "db/CDBVersion.h"
#include "gui/CFileImporter.h"
#include "gui/CNativeFileExport.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Keeps what the rename asked of the folder-size cache.
class CRenameRecordingFileList : public CFileListModel
{
public:
    using CFileListModel::CFileListModel;
    QList<QPair<CSpacePathKey, QString>> m_SizeMoves;

protected:
    void followRenameInFolderSizes(const CSpacePathKey& oldFolder, const QString& newName) override
    {
        m_SizeMoves.append({oldFolder, newName});
    }
};

// An importer that records how it was prepared and ends as the test says.
class CRecordingImporter : public CFileImporter
{
public:
    using CFileImporter::CFileImporter;
    void start() override { ++m_Starts; }
    int m_Starts = 0;
};

class CRecordingImporterMaker : public AFileImporterMaker
{
public:
    CFileImporter* make(QObject* parent) override
    {
        auto* importer = new CRecordingImporter(parent);
        m_Made.append(importer);
        return importer;
    }
    QList<QPointer<CRecordingImporter>> m_Made;
};

// Makes real importers and keeps track of them.
class CKeptImporterMaker : public AFileImporterMaker
{
public:
    CFileImporter* make(QObject* parent) override
    {
        auto* importer = new CFileImporter(parent);
        m_Made.append(importer);
        return importer;
    }
    QList<QPointer<CFileImporter>> m_Made;
};

class FileListNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CFileRowWorld>();
        ASSERT_TRUE(m_World->isValid());
        m_Presenter = CRecordingPresenter::install();
        m_Importers = std::make_shared<CRecordingImporterMaker>();
        CFileImporterService::install(m_Importers);
    }
    void TearDown() override
    {
        m_List.reset();
        EXPECT_TRUE(drainFetch());
        CFileImporterService::install(nullptr);
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }
    CRenameRecordingFileList& list()
    {
        if (!m_List)
            m_List = m_World->rootList<CRenameRecordingFileList>();
        return *m_List;
    }
    void show(const QList<unsigned int>& ids)
    {
        CModelDataList rows;
        for (unsigned int id : ids)
            rows.append(m_World->row(id));
        ASSERT_TRUE(CFileRowWorld::show(list(), rows));
    }
    static CRecordingImporter* importer(const QPointer<CRecordingImporter>& made) { return made.data(); }

    CTestSettings m_Settings;
    CTestDataModels m_Started;
    std::unique_ptr<CFileRowWorld> m_World;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::shared_ptr<CRecordingImporterMaker> m_Importers;
    std::unique_ptr<CRenameRecordingFileList> m_List;
};

} // namespace

TEST_F(FileListNames, aRenameIsCheckedAgainstTheOtherEntriesButNotAgainstItself)
{
    const unsigned int sibling = m_World->addEntry(QStringLiteral("/"), QStringLiteral("taken.txt"), false);
    const struct
    {
        const char* name;
        QString entry;
        bool directory;
        QString newName;
        QString alertTitle; // empty: no alert, the rename is queued
        QString alertText;
    } cases[] = {
        {"own name", QStringLiteral("same.txt"), false, QStringLiteral("same.txt"), QString(), QString()},
        {"own name in other case", QStringLiteral("Case.txt"), false, QStringLiteral("case.txt"), QString(),
         QString()},
        {"free name", QStringLiteral("old.txt"), false, QStringLiteral("new.txt"), QString(), QString()},
        {"a sibling's name", QStringLiteral("mine.txt"), false, QStringLiteral("taken.txt"),
         QStringLiteral("Invalid File Name"), QStringLiteral("File already exists.")},
        {"a sibling's name in other case", QStringLiteral("mine2.txt"), false, QStringLiteral("TAKEN.txt"),
         QStringLiteral("Invalid File Name"), QStringLiteral("File already exists.")},
        {"a folder to a file's name", QStringLiteral("folder"), true, QStringLiteral("taken.txt"),
         QStringLiteral("Invalid Directory Name"), QStringLiteral("File already exists.")},
        {"an empty name", QStringLiteral("empty.txt"), false, QString(), QStringLiteral("Invalid File Name"),
         QStringLiteral("Filename is empty.")},
        {"a slash", QStringLiteral("slash.txt"), false, QStringLiteral("a/b"), QStringLiteral("Invalid File Name"),
         QStringLiteral("Filename is invalid.")},
    };
    QList<unsigned int> ids{sibling};
    for (const auto& c : cases)
        ids.append(m_World->addEntry(QStringLiteral("/"), c.entry, c.directory));
    show(ids);

    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned int id = ids.at(index++);
        const int alertsBefore = m_Presenter->alerts().size();
        const int eventsBefore = m_World->queuedEvents().size();
        list().setFileName(id, c.newName);
        ASSERT_TRUE(drainFetch());
        if (c.alertTitle.isEmpty()) {
            EXPECT_EQ(m_Presenter->alerts().size(), alertsBefore);
            const QList<CEvent> events = m_World->queuedEvents();
            ASSERT_EQ(events.size(), eventsBefore + 1);
            // A name kept as it was is not repeated in the event.
            const QString carried = c.newName == c.entry ? QString() : c.newName;
            bool renamed = false;
            for (const CEvent& ev : events)
                renamed = renamed || (ev.getEventType() == CEventType::ET_MoveFile &&
                                      ev.m_MoveFileEvent.getFileGlobalID() == "G-" + c.entry.toUtf8() &&
                                      ev.m_MoveFileEvent.getNewName() == carried);
            EXPECT_TRUE(renamed);
        } else {
            ASSERT_TRUE(m_Presenter->waitForAlerts(alertsBefore + 1));
            const CAlertRequest& alert = m_Presenter->alerts().last().request;
            EXPECT_EQ(alert.title(), c.alertTitle);
            EXPECT_EQ(alert.text(), c.alertText);
            EXPECT_EQ(alert.buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
            EXPECT_FALSE(alert.getContinuation());
            EXPECT_EQ(m_World->queuedEvents().size(), eventsBefore);
            // One alert is shown at a time: close it for the next case.
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        }
    }
}

TEST_F(FileListNames, aRenamedFolderTakesItsSizeAlongOnlyWhenTheRenameWasQueued)
{
    const unsigned int docs = m_World->addEntry(QStringLiteral("/"), QStringLiteral("docs"), true);
    m_World->addEntry(QStringLiteral("/docs/"), QStringLiteral("inner.txt"), false);
    show({docs});

    list().setFileName(docs, QStringLiteral("papers"));
    ASSERT_TRUE(modelsWaitUntil([this] { return !list().m_SizeMoves.isEmpty(); }));
    ASSERT_EQ(list().m_SizeMoves.size(), 1);
    EXPECT_EQ(list().m_SizeMoves.first().first, CSpacePathKey(3, CPath(QStringLiteral("/docs")), false));
    EXPECT_EQ(list().m_SizeMoves.first().second, QStringLiteral("papers"));

    // The first rename's group still holds the folder until the Space has
    // applied it: a second one is refused and the size stays where the
    // folder is.
    const int events = m_World->queuedEvents().size();
    list().setFileName(docs, QStringLiteral("letters"));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_World->queuedEvents().size(), events);
    EXPECT_EQ(list().m_SizeMoves.size(), 1);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(FileListNames, theSpaceAppliesAQueuedRenameAndNewFolder)
{
    const unsigned int file = m_World->addEntry(QStringLiteral("/"), QStringLiteral("draft.txt"), false);
    const unsigned int folder = m_World->addEntry(QStringLiteral("/"), QStringLiteral("docs"), true);
    show({file, folder});

    list().setFileName(file, QStringLiteral("final.txt"));
    list().setFileName(folder, QStringLiteral("papers"));
    list().createFolder(QStringLiteral("new"));
    ASSERT_TRUE(drainFetch());
    ASSERT_EQ(m_World->queuedEvents().size(), 3);
    m_World->synchronise();

    // Each group went through as the user asked; the folder list holds the
    // new names (a renamed folder gets a record of its own).
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());
    for (const auto& done : m_World->space()->getGuiEventManager()->getCompleted())
        EXPECT_TRUE(done.second) << CEventType::eventTypeToString(done.first.getEventType()).toStdString();
    bool ok = false;
    QStringList names;
    for (const CDBFile& entry : CDBFile::listEntriesAsc(CFileRowWorld::kSpaceID, QStringLiteral("/"),
                                                        CDBFileFlag::FF_VisibleNotTrashed, false, CDBFile::FC_None,
                                                        &ok))
        names.append(entry.getName());
    ASSERT_TRUE(ok);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("final.txt"), QStringLiteral("new"), QStringLiteral("papers")}));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(FileListNames, aRenameOfARowTheListDoesNotShowDoesNothing)
{
    CLogCapture log;
    list().setFileName(4711, QStringLiteral("x"));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(modelData)")), 1);
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(FileListNames, aNewFolderIsCheckedAndQueuedInTheListsFolder)
{
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("docs"), true);
    const struct
    {
        const char* name;
        QString text;
        QString alertText; // empty: the folder is queued
    } cases[] = {
        {"empty", QString(), QStringLiteral("Filename is empty.")},
        {"existing folder", QStringLiteral("docs"), QStringLiteral("Directory already exists.")},
        {"existing folder in other case", QStringLiteral("DOCS"), QStringLiteral("Directory already exists.")},
        {"invalid", QStringLiteral("a/b"), QStringLiteral("Filename is invalid.")},
        {"new", QStringLiteral("new %1 %2"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int alertsBefore = m_Presenter->alerts().size();
        list().createFolder(c.text);
        ASSERT_TRUE(drainFetch());
        if (c.alertText.isEmpty()) {
            EXPECT_EQ(m_Presenter->alerts().size(), alertsBefore);
            const QList<CEvent> events = m_World->queuedEvents();
            ASSERT_EQ(events.size(), 1);
            EXPECT_EQ(events.first().getEventType(), CEventType::ET_CreateDirectory);
            EXPECT_EQ(events.first().m_CreateDirectoryEvent.getName(), c.text);
            EXPECT_EQ(events.first().m_CreateDirectoryEvent.getPath(), QStringLiteral("/"));
        } else {
            ASSERT_TRUE(m_Presenter->waitForAlerts(alertsBefore + 1));
            EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Invalid Directory Name"));
            EXPECT_EQ(m_Presenter->alerts().last().request.text(), c.alertText);
            EXPECT_TRUE(m_World->queuedEvents().isEmpty());
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        }
    }
}

TEST_F(FileListNames, movingAndCopyingHandTheNumberedIDsToAnImporterForTheListsFolder)
{
    const struct
    {
        const char* name;
        std::function<void(CFileListModel&, const QVariantList&)> call;
        CFileImporter::Mode mode;
    } cases[] = {
        {"move", [](CFileListModel& m, const QVariantList& ids) { m.move(ids); }, CFileImporter::Move},
        {"copy", [](CFileListModel& m, const QVariantList& ids) { m.copy(ids); }, CFileImporter::Copy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Importers->m_Made.clear();
        CLogCapture log;
        c.call(list(), QVariantList{3, QStringLiteral("x"), QStringLiteral("7")});
        EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
        ASSERT_EQ(m_Importers->m_Made.size(), 1);
        CRecordingImporter* made = importer(m_Importers->m_Made.first());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->mode(), c.mode);
        EXPECT_EQ(made->targetFolderID(), m_World->rootFileID());
        EXPECT_EQ(made->fileIDs(), (QList<unsigned int>{3, 7}));
        EXPECT_EQ(made->m_Starts, 1);
        EXPECT_EQ(made->parent(), nullptr);

        // Nothing to move: no importer.
        c.call(list(), QVariantList{});
        c.call(list(), QVariantList{QStringLiteral("y")});
        EXPECT_EQ(log.assertions(QStringLiteral("!fileIDs.isEmpty()")), 2);
        EXPECT_EQ(m_Importers->m_Made.size(), 1);

        // The importer ends itself, whichever way it ends; the list is not
        // needed for that.
        if (c.mode == CFileImporter::Move)
            emit made->finished();
        else
            emit made->canceled();
        m_List.reset();
        ASSERT_TRUE(modelsWaitUntil([this] { return m_Importers->m_Made.first().isNull(); }));
    }
}

TEST_F(FileListNames, importsGoToTheFolderOrPathTheyNameAndRefuseMissingParts)
{
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/b"))};
    const QUrl one = QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"));
    const unsigned int root = m_World->rootFileID();
    const CSpacePathKey docs(3, CPath(QStringLiteral("/docs")), false);
    const struct
    {
        const char* name;
        std::function<void(CFileListModel&)> call;
        const char* refusal; // the reported condition, or null when imported
        unsigned int folderID;
        CSpacePathKey pathKey;
        QList<QUrl> urls;
        bool deleteSource;
    } cases[] = {
        {"into a folder", [&](CFileListModel& m) { m.importFiles(42u, urls, true); }, nullptr, 42, CSpacePathKey(),
         urls, true},
        {"into a path", [&](CFileListModel& m) { m.importFiles(3u, QStringLiteral("/docs"), urls); }, nullptr, 0,
         docs, urls, false},
        {"into the list's folder", [&](CFileListModel& m) { m.importFiles(urls); }, nullptr, root, CSpacePathKey(),
         urls, false},
        {"one into a folder", [&](CFileListModel& m) { m.importFile(42u, one, true); }, nullptr, 42,
         CSpacePathKey(), {one}, true},
        {"one into a path", [&](CFileListModel& m) { m.importFile(3u, QStringLiteral("/docs"), one); }, nullptr, 0,
         docs, {one}, false},
        {"one into the list's folder", [&](CFileListModel& m) { m.importFile(one); }, nullptr, root,
         CSpacePathKey(), {one}, false},
        {"folder 0", [&](CFileListModel& m) { m.importFiles(0u, urls); }, "targetFolderID", 0, CSpacePathKey(), {},
         false},
        {"no URLs", [&](CFileListModel& m) { m.importFiles(42u, QList<QUrl>()); }, "!nativeFilePaths.isEmpty()", 0,
         CSpacePathKey(), {}, false},
        {"Space 0", [&](CFileListModel& m) { m.importFiles(0u, QStringLiteral("/docs"), urls); }, "spaceID", 0,
         CSpacePathKey(), {}, false},
        {"empty path", [&](CFileListModel& m) { m.importFiles(3u, QString(), urls); }, "!path.isEmpty()", 0,
         CSpacePathKey(), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Importers->m_Made.clear();
        CLogCapture log;
        c.call(list());
        if (c.refusal) {
            EXPECT_EQ(log.assertions(QString::fromLatin1(c.refusal)), 1);
            EXPECT_TRUE(m_Importers->m_Made.isEmpty());
            continue;
        }
        EXPECT_EQ(log.assertions(), 0);
        ASSERT_EQ(m_Importers->m_Made.size(), 1);
        CRecordingImporter* made = importer(m_Importers->m_Made.first());
        ASSERT_TRUE(made);
        EXPECT_EQ(made->mode(), CFileImporter::Import);
        EXPECT_EQ(made->targetFolderID(), c.folderID);
        EXPECT_EQ(made->targetPathKey(), c.pathKey);
        EXPECT_EQ(made->nativeFilePaths(), c.urls);
        EXPECT_EQ(made->deleteSource(), c.deleteSource);
        EXPECT_EQ(made->m_Starts, 1);
        emit made->canceled();
    }
}

TEST_F(FileListNames, theListsImporterEndsByItselfAndGoes)
{
    CFileImporterService::install(nullptr);
    CLogCapture log;
    QPointer<CFileImporter> made;
    {
        CFileImporter* importer = CFileImporterService::current()->make(nullptr);
        made = importer;
        QSignalSpy canceled(importer, &CFileImporter::canceled);
        QSignalSpy finished(importer, &CFileImporter::finished);
        // Nothing to do: it ends at once.
        importer->initForMove(m_World->rootFileID(), {});
        importer->start();
        EXPECT_TRUE(canceled.isEmpty());
        EXPECT_EQ(finished.size(), 1);
        delete importer;
    }

    // Through the list: an entry that is not there is reported and left
    // out, and the importer goes once it has ended.
    auto kept = std::make_shared<CKeptImporterMaker>();
    CFileImporterService::install(kept);
    list().move(QVariantList{4711});
    ASSERT_EQ(kept->m_Made.size(), 1);
    EXPECT_TRUE(modelsWaitUntil([&kept] { return kept->m_Made.first().isNull(); }));
    EXPECT_EQ(log.assertions(QStringLiteral("file.isValid()")), 1);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());
}

TEST_F(FileListNames, confirmingReadingMarksOnlyFilesNotOpenedYet)
{
    const unsigned int opened = m_World->addEntry(QStringLiteral("/"), QStringLiteral("opened.txt"), false);
    const unsigned int unread = m_World->addEntry(QStringLiteral("/"), QStringLiteral("unread.txt"), false);
    const unsigned int folder = m_World->addEntry(QStringLiteral("/"), QStringLiteral("folder"), true);
    const unsigned int openedVersion = CFileRowWorld::addVersion(opened, "V-OPENED", 1.2e12);
    const unsigned int unreadVersion = CFileRowWorld::addVersion(unread, "V-UNREAD");
    auto versionRow = [this](unsigned int fileID, unsigned int versionID, bool hasBeenOpened) {
        CModelData row = m_World->row(fileID);
        row.insert(CFileListModel::RecentVersionID, versionID);
        row.insert(CFileListModel::RecentVersionHasBeenOpened, hasBeenOpened);
        return row;
    };
    auto openTime = [](unsigned int versionID) {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = ?"), {versionID})
            .toDouble();
    };

    // Confirmations that ask first ask once per version; No stores nothing.
    CNativeFileExport* fileExport = CNativeFileExport::instance();
    fileExport->addVersionsToBeReadConfirmed({unreadVersion, unreadVersion});
    EXPECT_EQ(fileExport->versionsToBeReadConfirmed(), QList<unsigned int>{unreadVersion});
    fileExport->setReadConfirmations(true);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    m_Presenter->answerAlert(CNativeButtonDialog::No);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(fileExport->versionsToBeReadConfirmed().isEmpty());
    EXPECT_EQ(openTime(unreadVersion), 0.0);

    const double before = double(QDateTime::currentMSecsSinceEpoch());
    list().confirmRead(CModelDataList{versionRow(opened, openedVersion, true), versionRow(unread, unreadVersion, false),
                                      versionRow(folder, 0, false)});
    ASSERT_TRUE(modelsWaitUntil([&] { return openTime(unreadVersion) != 0.0; }));
    EXPECT_GE(openTime(unreadVersion), before);
    EXPECT_EQ(openTime(openedVersion), 1.2e12);
    EXPECT_TRUE(fileExport->versionsToBeReadConfirmed().isEmpty());

    // A second confirmation keeps the first open time.
    const double first = openTime(unreadVersion);
    list().confirmRead(QVariantList{unreadVersion});
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(openTime(unreadVersion), first);
}

TEST_F(FileListNames, confirmingNothingOrNonNumbersIsRefused)
{
    const struct
    {
        const char* name;
        std::function<void(CFileListModel&)> call;
        QString condition;
        int count;
    } cases[] = {
        {"no rows", [](CFileListModel& m) { m.confirmRead(CModelDataList{}); }, QStringLiteral("checkItems(selection)"),
         1},
        {"an empty row", [](CFileListModel& m) { m.confirmRead(CModelDataList{CModelData()}); },
         QStringLiteral("checkItems(selection)"), 1},
        {"only opened rows",
         [](CFileListModel& m) {
             CModelData row;
             row.insert(CFileListModel::RecentVersionID, 9);
             row.insert(CFileListModel::RecentVersionHasBeenOpened, true);
             m.confirmRead(CModelDataList{row});
         },
         QStringLiteral("!versionIDs.isEmpty()"), 1},
        {"no IDs", [](CFileListModel& m) { m.confirmRead(QVariantList{}); }, QStringLiteral("!versionIDs.isEmpty()"),
         1},
        // One that is no number empties the list: nothing is confirmed.
        {"a text", [](CFileListModel& m) { m.confirmRead(QVariantList{5, QStringLiteral("x")}); },
         QStringLiteral("!versionIDs.isEmpty()"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        c.call(list());
        EXPECT_EQ(log.assertions(c.condition), c.count);
        EXPECT_TRUE(CNativeFileExport::instance()->versionsToBeReadConfirmed().isEmpty());
    }
}

TEST_F(FileListNames, noExportTargetIsOfferedYet)
{
    EXPECT_EQ(list().getExportTargets(QStringLiteral("a.pdf"), 1024), 0);
    EXPECT_EQ(list().getExportTargets(QVariant(), QVariant()), 0);
}
