// Files dropped into a Space, and Space files copied or moved, through the
// importer: real files in a temporary folder, a real Space whose
// synchroniser applies the groups, and the recording choice presenter
// answering the clash questions as a user would.
#include "gui/CFileImporter.h"

#include "core/CGuiItemCache.h"
#include "db/CDBQuery.h"
#include "gui/CNativeChoiceManager.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "models/CFileRowWorld.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class FileImporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The synchroniser keeps what it imports in the Space's version cache
        // below the data folder.
        ASSERT_TRUE(m_Data.isValid());
        m_Settings.load()->setSetting(CSetting::DataPath, m_Data.path() + QLatin1Char('/'));
        CArchiveManager::instance()->onSettingsReset();
        m_World = std::make_unique<CFileRowWorld>(
            QVariantHash{{QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')}});
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Drop.isValid());
        // The root folder lies in the local folder, as in a running Space.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 4294967295 "
                                                     "WHERE ID = ?"),
                                      {root()}));
        CGuiItemCache::instance()->invalidateFile(root());
        m_Presenter = CRecordingPresenter::install();
    }
    void TearDown() override
    {
        // Questions left open would hold the manager for the next test.
        for (const CRecordingPresenter::Choice& choice : m_Presenter->choices())
            choice.answer(CChoiceResponse(QVariant(), 0));
        EXPECT_TRUE(modelsWaitUntil([this] { return m_Importer.isNull(); }, 60000));
        EXPECT_TRUE(drainFetch());
        if (m_World->space())
            m_World->space()->getGuiEventManager()->removeAll();
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    unsigned int root() const { return m_World->rootFileID(); }

    // A file below the drop folder with these bytes, as its URL.
    QUrl dropped(const QString& relative, const QByteArray& bytes = "dropped")
    {
        const QString path = m_Drop.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return QUrl::fromLocalFile(path);
    }
    QUrl droppedFolder(const QString& relative)
    {
        EXPECT_TRUE(QDir().mkpath(m_Drop.filePath(relative)));
        return QUrl::fromLocalFile(m_Drop.filePath(relative));
    }

    // An importer as the file list starts it: it deletes itself after its
    // last signal.
    void run(const std::function<void(CFileImporter&)>& init)
    {
        auto* importer = new CFileImporter;
        init(*importer);
        QObject::connect(importer, &CFileImporter::finished, importer, &QObject::deleteLater, Qt::QueuedConnection);
        QObject::connect(importer, &CFileImporter::canceled, importer, &QObject::deleteLater, Qt::QueuedConnection);
        QObject::connect(importer, &CFileImporter::finished, importer, [this] { ++m_Finished; });
        QObject::connect(importer, &CFileImporter::canceled, importer, [this] { ++m_Canceled; });
        m_Importer = importer;
        importer->start();
    }
    void import(const QList<QUrl>& urls) { run([&](CFileImporter& i) { i.initForImport(root(), urls, false); }); }
    bool ended() { return modelsWaitUntil([this] { return m_Importer.isNull(); }, 60000); }

    // Waits for the next question and answers it with the button.
    bool answer(int buttonID)
    {
        const int count = ++m_Asked;
        if (!m_Presenter->waitForChoices(count))
            return false;
        m_Presenter->answerChoice(buttonID);
        return true;
    }
    const CChoiceRequest& lastQuestion() const { return m_Presenter->choices().last().request; }

    QSet<QByteArray> queuedGroups() const
    {
        QSet<QByteArray> groups;
        for (const CEvent& event : m_World->queuedEvents())
            groups.insert(event.m_Header.getEventGroupGlobalID());
        return groups;
    }
    // What the Space holds outside its trash, as path and name.
    static QStringList entries()
    {
        QStringList names;
        CDBQuery query = CDBQuery::mkPrepared(
            QStringLiteral("SELECT Path, Name FROM tbl_file WHERE SpaceID = 3 AND (Flags & 2) = 0 AND Path <> ''"));
        if (!query.execute())
            return names;
        while (query.next())
            names.append(query.valueAsString(QStringLiteral("Path"), nullptr, true) +
                         query.valueAsString(QStringLiteral("Name"), nullptr, true));
        names.sort();
        return names;
    }
    // The size of the newest version of the file at that path and name
    // ("/docs/", "a.txt"), as the Space took it in; -1 without one.
    static qint64 importedSize(const QString& path, const QString& name)
    {
        const QVariant size = CTestSpaces::scalar(
            QStringLiteral("SELECT v.Size FROM tbl_version v JOIN tbl_file f ON v.FileID = f.ID "
                           "WHERE f.Path = ? AND f.Name = ? ORDER BY v.ID DESC LIMIT 1"),
            {path, name});
        return size.isValid() && !size.isNull() ? size.toLongLong() : -1;
    }

    CTestSettings m_Settings;
    CTestDataModels m_Started;
    std::unique_ptr<CFileRowWorld> m_World;
    QTemporaryDir m_Drop;
    QTemporaryDir m_Data;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    QPointer<CFileImporter> m_Importer;
    int m_Finished = 0;
    int m_Canceled = 0;
    int m_Asked = 0;
};

QString importerClashTitle(const QString& name)
{
    return QStringLiteral("An item with name '%1' already exists in this location:").arg(name);
}

} // namespace

TEST_F(FileImporter, droppedFilesAndFoldersBecomeOneGroupEachThatTheSpaceApplies)
{
    const QUrl file = dropped(QStringLiteral("a.txt"), "alpha");
    const QUrl folder = droppedFolder(QStringLiteral("Photos"));
    dropped(QStringLiteral("Photos/x.jpg"), "x");
    dropped(QStringLiteral("Photos/sub/y.jpg"), "y");
    dropped(QStringLiteral(".hidden"), "h");
    ASSERT_TRUE(QFile::link(m_Drop.filePath(QStringLiteral("a.txt")), m_Drop.filePath(QStringLiteral("Photos/link"))));

    CLogCapture log;
    import({QUrl(), file, folder});
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    EXPECT_EQ(m_Canceled, 0);
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_EQ(queuedGroups().size(), 2);

    m_World->synchronise();
    EXPECT_EQ(entries(), (QStringList{"/Photos", "/Photos/sub", "/Photos/sub/y.jpg", "/Photos/x.jpg", "/a.txt"}));
    EXPECT_EQ(importedSize(QStringLiteral("/"), QStringLiteral("a.txt")), 5);
    EXPECT_EQ(importedSize(QStringLiteral("/Photos/sub/"), QStringLiteral("y.jpg")), 1);
    // The sources stay where they were.
    EXPECT_TRUE(QFile::exists(m_Drop.filePath(QStringLiteral("Photos/x.jpg"))));
}

TEST_F(FileImporter, aDroppedLinkIsSkippedWithAWarning)
{
    dropped(QStringLiteral("real.txt"));
    const QString link = m_Drop.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(m_Drop.filePath(QStringLiteral("real.txt")), link));

    CLogCapture log;
    import({QUrl::fromLocalFile(link)});
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    const QList<CCapturedRecord> warnings = log.withTag(QStringLiteral("[Warning]"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().message.contains(QStringLiteral("skipping symbolic link")));
    EXPECT_TRUE(warnings.first().message.contains(link));
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());
}

TEST_F(FileImporter, theClashQuestionOffersWhatTheClashAllows)
{
    const QString markup = QStringLiteral("<img src=x onerror=alert(1)>.txt");
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("clash.txt"), false);
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("Clash Dir"), true);
    m_World->addEntry(QStringLiteral("/"), markup, false);
    ASSERT_TRUE(QDir().mkpath(m_World->spaceRoot() + QStringLiteral("/sub")));
    const unsigned int sub = m_World->addEntry(QStringLiteral("/"), QStringLiteral("sub"), true);
    ASSERT_NE(sub, 0u);
    // The world names global IDs after names: this one needs its own.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (SpaceID, CreatorID, Flags, CreateTime, "
                                                 "GlobalID, Path, Name, CurrentVersionIDInFS) VALUES (3, 21, 4, "
                                                 "1.0e12, 'G-SUB-CLASH', '/sub/', 'clash.txt', 1)")));
    const unsigned int inSub = CTestSpaces::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_file")).toUInt();
    QFile inSubFile(m_World->spaceRoot() + QStringLiteral("/sub/clash.txt"));
    ASSERT_TRUE(inSubFile.open(QIODevice::WriteOnly));
    inSubFile.close();

    const QString cancel = QStringLiteral("0x%1").arg(int(CNativeButtonDialog::Cancel), 0, 16);
    using Buttons = QList<QPair<int, QString>>;
    const Buttons single{{2, "Replace"}, {4, "Keep Both"}, {0, cancel}};
    const Buttons several{{2, "Replace"}, {3, "Replace All"}, {4, "Keep Both"}, {5, "Keep All"}, {1, "Skip"},
                          {0, cancel}};
    const Buttons noReplace{{4, "Keep Both"}, {0, cancel}};
    const struct
    {
        const char* name;
        std::function<void(CFileImporter&)> init;
        QString clashName;
        CFileImporter::ConflictMode conflict;
        Buttons buttons;
    } cases[] = {
        {"one file", [&](CFileImporter& i) { i.initForImport(root(), {dropped("clash.txt")}, false); },
         "clash.txt", CFileImporter::FileConflict, single},
        {"a name in other case",
         [&](CFileImporter& i) { i.initForImport(root(), {dropped("CLASH.txt")}, false); }, "clash.txt",
         CFileImporter::FileConflict, single},
        {"several files",
         [&](CFileImporter& i) { i.initForImport(root(), {dropped("clash.txt"), dropped("free.txt")}, false); },
         "clash.txt", CFileImporter::FileConflict, several},
        {"a folder on a folder",
         [&](CFileImporter& i) { i.initForImport(root(), {droppedFolder("Clash Dir")}, false); }, "Clash Dir",
         CFileImporter::DirConflict, noReplace},
        {"a file on a folder",
         [&](CFileImporter& i) {
             i.initForImport(root(), {dropped("x/Clash Dir"), dropped("free.txt")}, false);
         },
         "Clash Dir", CFileImporter::DirConflict,
         Buttons{{4, "Keep Both"}, {5, "Keep All"}, {1, "Skip"}, {0, cancel}}},
        {"a move", [&](CFileImporter& i) { i.initForMove(root(), {inSub}); }, "clash.txt",
         CFileImporter::FileConflict, noReplace},
        {"a copy", [&](CFileImporter& i) { i.initForCopy(root(), {inSub}); }, "clash.txt",
         CFileImporter::FileConflict, single},
        {"a name with markup", [&](CFileImporter& i) { i.initForImport(root(), {dropped(markup)}, false); }, markup,
         CFileImporter::FileConflict, single},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Finished = m_Canceled = 0;
        run(c.init);
        ASSERT_TRUE(m_Presenter->waitForChoices(m_Asked + 1));
        const CChoiceRequest& question = m_Presenter->choices().last().request;
        // The name goes in as typed: the title of a choice is plain text.
        EXPECT_EQ(question.title(), importerClashTitle(c.clashName));
        EXPECT_EQ(question.key().value<CFileImporter::ConflictMode>(), c.conflict);
        EXPECT_EQ(question.receiver().data(), m_Importer.data());
        EXPECT_EQ(question.member(), QByteArray("1onConfirmationDone(CChoiceResponse)"));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(question), c.buttons);
        for (const CRecordingPresenter::Button& button : CRecordingPresenter::buttonRecords(question)) {
            if (button.standardButton == CNativeButtonDialog::NoButton)
                EXPECT_EQ(button.role, CNativeButtonDialog::NonDestructiveRole);
        }

        ASSERT_TRUE(answer(0));
        ASSERT_TRUE(ended());
        EXPECT_EQ(m_Canceled, 1);
        EXPECT_EQ(m_Finished, 0);
        EXPECT_TRUE(m_World->queuedEvents().isEmpty());
    }
}

TEST_F(FileImporter, keepBothTakesTheFirstFreeNumberedNameAndTheNextClashAsksAgain)
{
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("photo.jpg"), false);
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("photo (2).jpg"), false);
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("report.final.pdf"), false);
    // Only in the local folder, not in the Space's records yet.
    QFile local(m_World->spaceRoot() + QStringLiteral("/notes"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("Photos"), true);
    const QUrl photos = droppedFolder(QStringLiteral("Photos"));
    dropped(QStringLiteral("Photos/photo.jpg"), "in folder");

    import({dropped(QStringLiteral("photo.jpg"), "new photo"), dropped(QStringLiteral("report.final.pdf")),
            dropped(QStringLiteral("notes")), photos});
    const QStringList asked{"photo.jpg", "report.final.pdf", "notes", "Photos"};
    for (const QString& name : asked) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(answer(4));
        EXPECT_EQ(m_Presenter->choices().at(m_Asked - 1).request.title(), importerClashTitle(name));
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    EXPECT_EQ(m_Presenter->choices().size(), 4);
    EXPECT_EQ(queuedGroups().size(), 4);

    m_World->synchronise();
    const QStringList now = entries();
    for (const char* expected : {"/photo (3).jpg", "/report (2).final.pdf", "/notes (2)", "/Photos (2)",
                                 "/Photos (2)/photo.jpg"})
        EXPECT_TRUE(now.contains(QString::fromUtf8(expected))) << expected << " in " << now.join(", ").toStdString();
    EXPECT_EQ(importedSize(QStringLiteral("/"), QStringLiteral("photo (3).jpg")), 9);
    EXPECT_EQ(importedSize(QStringLiteral("/"), QStringLiteral("photo.jpg")), -1);
}

TEST_F(FileImporter, keepAllAndSkipHoldForTheirKindOfClashOnly)
{
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), false);
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("b.txt"), false);
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("Photos"), true);

    import({dropped(QStringLiteral("a.txt")), droppedFolder(QStringLiteral("Photos")), dropped(QStringLiteral("b.txt")),
            dropped(QStringLiteral("c.txt"))});
    ASSERT_TRUE(answer(5)); // Keep All, for files
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(lastQuestion().key().value<CFileImporter::ConflictMode>(), CFileImporter::DirConflict);
    ASSERT_TRUE(answer(1)); // Skip the folder
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    EXPECT_EQ(m_Presenter->choices().size(), 2);

    m_World->synchronise();
    EXPECT_EQ(entries(), (QStringList{"/Photos", "/a (2).txt", "/a.txt", "/b (2).txt", "/b.txt", "/c.txt"}));
}

TEST_F(FileImporter, replaceMakesTheDroppedBytesANewVersionOfTheExistingFile)
{
    const unsigned int existing = m_World->addEntry(QStringLiteral("/"), QStringLiteral("Report.txt"), false);
    const QUrl source = dropped(QStringLiteral("report.txt"), "fresh bytes");

    import({source});
    ASSERT_TRUE(answer(2));
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    // One group: the dropped file as a version of the existing one, which
    // then takes the dropped name.
    const QList<CEvent> events = m_World->queuedEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(queuedGroups().size(), 1);
    EXPECT_EQ(events.at(0).getEventType(), CEventType::ET_ImportFileVersion);
    EXPECT_EQ(events.at(0).m_ImportFileVersionEvent.getFileGlobalID(), QByteArray("G-Report.txt"));
    EXPECT_EQ(events.at(0).m_ImportFileVersionEvent.getImportPathAndName(), source.toLocalFile());
    EXPECT_EQ(events.at(1).getEventType(), CEventType::ET_MoveFile);

    m_World->synchronise();
    // The same file, under the dropped name.
    EXPECT_EQ(entries(), QStringList{"/report.txt"});
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE Name = 'report.txt'")).toUInt(),
              existing);
}

TEST_F(FileImporter, aTrashedTargetNeverAsksAndCancelKeepsWhatWasHandedOver)
{
    const unsigned int bin = m_World->addEntry(QStringLiteral("/"), QStringLiteral("bin"), true, true);
    const unsigned int inBin = m_World->addEntry(QStringLiteral("/bin/"), QStringLiteral("a.txt"), false, true);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET TrashTime = 1.0e12, TrasherID = 21 "
                                                 "WHERE ID IN (?, ?)"),
                                  {bin, inBin}));
    run([&](CFileImporter& i) { i.initForImport(bin, {dropped(QStringLiteral("a.txt"))}, false); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_EQ(queuedGroups().size(), 1);
    m_World->space()->getGuiEventManager()->removeAll();

    m_Finished = m_Canceled = 0;
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("b.txt"), false);
    import({dropped(QStringLiteral("first.txt")), dropped(QStringLiteral("b.txt")), dropped(QStringLiteral("c.txt"))});
    ASSERT_TRUE(answer(0));
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Canceled, 1);
    EXPECT_EQ(m_Finished, 0);
    m_World->synchronise();
    EXPECT_TRUE(entries().contains(QStringLiteral("/first.txt")));
    EXPECT_FALSE(entries().contains(QStringLiteral("/c.txt")));
}

TEST_F(FileImporter, copiesTakeLocalFilesOnlyAndMovesStayInTheirSpace)
{
    ASSERT_TRUE(QDir().mkpath(m_World->spaceRoot() + QStringLiteral("/sub")));
    m_World->addEntry(QStringLiteral("/"), QStringLiteral("sub"), true);
    const unsigned int folder = m_World->addEntry(QStringLiteral("/sub/"), QStringLiteral("folder"), true);
    const unsigned int copied = m_World->addEntry(QStringLiteral("/sub/"), QStringLiteral("copied.txt"), false);
    const unsigned int moved = m_World->addEntry(QStringLiteral("/sub/"), QStringLiteral("moved.txt"), false);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = 1 WHERE ID = ?"),
                                  {copied}));
    // Neither in the local folder nor in a cache: nothing to copy from.
    const unsigned int remote = m_World->addEntry(QStringLiteral("/sub/"), QStringLiteral("remote.txt"), false, true);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = 4 WHERE ID = ?"), {remote}));
    ASSERT_NE(CFileRowWorld::addVersion(remote, "V-REMOTE"), 0u);

    CLogCapture log;
    run([&](CFileImporter& i) { i.initForCopy(root(), {folder, copied, remote, 0, 4711}); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    EXPECT_EQ(log.assertions(QStringLiteral("fileID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("file.isValid()")), 1);
    EXPECT_EQ(queuedGroups().size(), 1);
    m_World->synchronise();
    EXPECT_TRUE(entries().contains(QStringLiteral("/copied.txt")));
    EXPECT_TRUE(entries().contains(QStringLiteral("/sub/copied.txt")));
    EXPECT_FALSE(entries().contains(QStringLiteral("/remote.txt")));
    EXPECT_FALSE(entries().contains(QStringLiteral("/folder")));
    EXPECT_EQ(importedSize(QStringLiteral("/"), QStringLiteral("copied.txt")), 7);

    m_Finished = 0;
    run([&](CFileImporter& i) { i.initForMove(root(), {moved}); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Finished, 1);
    const QList<CEvent> moves = m_World->queuedEvents();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first().getEventType(), CEventType::ET_MoveFile);
    m_World->synchronise();
    EXPECT_TRUE(entries().contains(QStringLiteral("/moved.txt")));
    EXPECT_FALSE(entries().contains(QStringLiteral("/sub/moved.txt")));
}

TEST_F(FileImporter, misuseIsReportedAndLeavesTheRunWhereItWas)
{
    CLogCapture log;
    {
        CFileImporter unprepared;
        QSignalSpy finished(&unprepared, &CFileImporter::finished);
        unprepared.start();
        EXPECT_EQ(log.assertions(QStringLiteral("m_TargetFolderFileID || m_Key.isValid()")), 1);
        unprepared.onConfirmationDone(CChoiceResponse(QVariant(), 4));
        EXPECT_EQ(log.assertions(QStringLiteral("!response.key().isNull() && response.key().isValid() && "
                                                "response.key().canConvert<ConflictMode>()")),
                  1);
        EXPECT_TRUE(finished.isEmpty());
    }

    // A target that is no folder ends the run.
    const unsigned int file = m_World->addEntry(QStringLiteral("/"), QStringLiteral("plain.txt"), false);
    run([&](CFileImporter& i) { i.initForImport(file, {dropped(QStringLiteral("a.txt"))}, false); });
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Canceled, 1);
    EXPECT_EQ(log.assertions(QStringLiteral("target.isValid() && target.isDirectory()")), 1);
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());
}

// A caller's cancel() while the walk runs used to queue a start() that
// emitted canceled() at once: the creator deleted the importer under the
// walk. Now the walk ends the run, once, from the main thread.
TEST_F(FileImporter, aCancelDuringALongImportEndsTheRunOnceAndNeverUnderTheWalk)
{
    constexpr int kFiles = 5000;
    QList<QUrl> urls;
    for (int i = 0; i < kFiles; ++i)
        urls.append(dropped(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i)));

    import(urls);
    ASSERT_TRUE(modelsWaitUntil([this] { return !m_World->queuedEvents().isEmpty(); }));
    ASSERT_TRUE(m_Importer);
    m_Importer->cancel();
    m_Importer->cancel();
    m_Importer->start();
    ASSERT_TRUE(ended());
    EXPECT_EQ(m_Canceled, 1);
    EXPECT_EQ(m_Finished, 0);
    // Every group handed over is whole: one import each.
    const QList<CEvent> events = m_World->queuedEvents();
    EXPECT_LT(events.size(), kFiles);
    EXPECT_EQ(queuedGroups().size(), events.size());
}

// Keep Both must know which names are taken: when the database cannot say,
// the item is left out rather than imported onto a name that may be taken.
TEST_F(FileImporter, keepBothDropsTheItemWhenTheNameLookUpFails)
{
    // Only on disk: the clash is found there, without the database.
    QFile local(m_World->spaceRoot() + QStringLiteral("/taken.txt"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.close();

    import({dropped(QStringLiteral("taken.txt"))});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_file RENAME TO tbl_file_away")));
    CLogCapture log;
    ASSERT_TRUE(answer(4));
    ASSERT_TRUE(ended());
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_file_away RENAME TO tbl_file")));
    EXPECT_EQ(m_Finished, 1);
    EXPECT_EQ(log.count(QStringLiteral("cannot tell whether a name is free")), 1);
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());
}
