// Sharing URLs through mail (the desktop's launcher, a recorder first on
// PATH), files handed to the program for upload with the alert that names
// them, and the import back of an exported copy as a new version of its
// file, which deletes the handed-back file only when it is the export's own
// copy.
#include "CNativeFileExportWorld.h"

#include "kernel/CSwitchBoard.h"

#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"

#include <QSignalSpy>

namespace {

using NFE = CNativeFileExport;

class NativeFileExportSharing : public NativeFileExportWorld
{
protected:
    // Existing files of those names in a folder of their own.
    QList<QUrl> files(const QStringList& names, const QString& folder = QStringLiteral("incoming"))
    {
        QList<QUrl> urls;
        for (const QString& name : names) {
            const QString file = path(folder + QLatin1Char('/') + name);
            EXPECT_TRUE(writeFile(file, "x"));
            urls << QUrl::fromLocalFile(file);
        }
        return urls;
    }
    // Version 50 exported to another application: its copy in the extern
    // folder may come back.
    bool exportToApplication()
    {
        if (!availableEntry(NFE::ExternalApplication))
            return false;
        m_Export->exportTo(NFE::ExternalApplication);
        return m_Export->exportTarget() == NFE::NoTarget;
    }
    QString mailtoOpened(int count)
    {
        const QList<CLauncherCall> calls = m_Launcher.waitForCalls(count);
        return calls.size() == count && calls.last().arguments.size() == 1 ? calls.last().arguments.first() : QString();
    }

    CLauncherRecorder m_Launcher;
};

} // namespace

TEST_F(NativeFileExportSharing, theWaitingFilesAreNamedUntilTheNamesGetLong)
{
    const struct
    {
        QStringList names;
        QString expected;
    } cases[] = {
        {{}, QString()},
        {{"only one name.txt"}, "only one name.txt"},
        // After the second name the total is 30, above 25.
        {{"fourteen-chars", "sixteen-chars.ab", "five5"}, "fourteen-chars,sixteen-chars.ab,..."},
        // Exactly 25 is followed by the next name.
        {{"ten-chars.", "fifteen-chars.a", "abc"}, "ten-chars.,fifteen-chars.a,abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        m_Export->setFileUrlsToImport(files(c.names), false);
        EXPECT_EQ(m_Export->getImportFileName(), c.expected);
    }
}

TEST_F(NativeFileExportSharing, incomingFilesWaitForUploadAndAreAnnounced)
{
    QSignalSpy available(m_Export.get(), &NFE::importAvailableChanged);
    // A missing file alone changes nothing and says nothing.
    m_Export->onFileUrlsToImport({QUrl::fromLocalFile(path(QStringLiteral("missing.txt")))});
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.isEmpty());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());

    const QList<QUrl> two = files({"a.txt", "b.txt"});
    m_Export->onFileUrlsToImport(two);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Incoming Files (2)"));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(),
              QStringLiteral("'a.txt,b.txt' ready for upload.\nChoose the location and press the upload button to "
                             "import."));
    EXPECT_TRUE(m_Export->importAvailable());
    EXPECT_EQ(m_Export->getImportUrls(), two);
    closeOpenQuestions();

    // An imported one leaves the list.
    emit CSwitchBoard::instance()->fileVersionImported(kFile, QStringLiteral("a.txt"), two.first().toLocalFile());
    ASSERT_TRUE(modelsWaitUntil([this] { return m_Export->getImportUrls().size() == 1; }, 10000));
    m_Export->onFileUrlToImport(QUrl::fromLocalFile(path(QStringLiteral("missing.txt"))));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Incoming File"));
    closeOpenQuestions();

    m_Export->clearImports();
    EXPECT_FALSE(m_Export->importAvailable());
    ASSERT_EQ(available.size(), 3);
    EXPECT_EQ(available.at(0).at(0).toBool(), true);
    EXPECT_EQ(available.at(1).at(0).toBool(), true);
    EXPECT_EQ(available.at(2).at(0).toBool(), false);
}

TEST_F(NativeFileExportSharing, aSaveAsRequestWaitsUntilAFileIsImportedOrItIsCancelled)
{
    EXPECT_FALSE(m_Export->smartOfficeSaveAs(QUrl::fromLocalFile(path(QStringLiteral("missing.docx")))));
    EXPECT_FALSE(m_Export->smartOfficeSaveAsRequested());
    const QUrl url = files({"letter.docx"}).first();
    EXPECT_TRUE(m_Export->smartOfficeSaveAs(url));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Save File As"));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(),
              QStringLiteral("Choose the location and press the upload button to save 'letter.docx'."));
    EXPECT_TRUE(m_Export->smartOfficeSaveAsRequested());
    m_Export->onFileVersionImported(kFile, QStringLiteral("letter.docx"), url.toLocalFile());
    EXPECT_FALSE(m_Export->smartOfficeSaveAsRequested());
    EXPECT_FALSE(m_Export->importAvailable());

    EXPECT_TRUE(m_Export->smartOfficeSaveAs(url));
    m_Export->smartOfficeCancelSaveAs();
    EXPECT_FALSE(m_Export->smartOfficeSaveAsRequested());
    EXPECT_FALSE(m_Export->importAvailable());
}

// Both parts are encoded whole, so that neither a space nor an "&" ends
// them early.
TEST_F(NativeFileExportSharing, mailIsComposedAsAFullyEncodedMailtoUrl)
{
    ASSERT_TRUE(m_Launcher.isValid());
    EXPECT_TRUE(m_Export->canSendMail());
    m_Export->composeEmail(QStringLiteral("Published file: a b&c"), QStringLiteral("x y"));
    EXPECT_EQ(mailtoOpened(1), QStringLiteral("mailto:?subject=Published%20file%3A%20a%20b%26c&body=x%20y"));
}

TEST_F(NativeFileExportSharing, theShareChoiceCopiesOrMailsTheUrlAndCancelDoesNothing)
{
    ASSERT_TRUE(m_Launcher.isValid());
    const QUrl url(QStringLiteral("https://share.example/p/AB12?k=a b"));
    m_Export->showShareActivities(NFE::Publish, QStringLiteral("report.pdf"), url);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest& request = m_Presenter->choices().last().request;
    EXPECT_EQ(request.title(), QStringLiteral("Share URL"));
    const QList<CRecordingPresenter::Button> buttons = CRecordingPresenter::buttonRecords(request);
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(0).id, 0);
    EXPECT_EQ(buttons.at(0).standardButton, CNativeButtonDialog::Cancel);
    EXPECT_EQ(buttons.at(1).id, 1);
    EXPECT_EQ(buttons.at(1).text, QStringLiteral("Copy URL"));
    EXPECT_EQ(buttons.at(2).id, 2);
    EXPECT_EQ(buttons.at(2).text, QStringLiteral("Send URL via Email"));
    answerChoice(2);
    EXPECT_EQ(mailtoOpened(1),
              QStringLiteral("mailto:?subject=Published%20file%3A%20report.pdf&body=https%3A%2F%2Fshare.example%2Fp%2F"
                             "AB12%3Fk%3Da%2520b"));

    m_Export->showShareActivities(NFE::Inbox, QStringLiteral("Drop box"), url);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    answerChoice(2);
    EXPECT_TRUE(mailtoOpened(2).startsWith(QStringLiteral("mailto:?subject=Inbox%3A%20Drop%20box&body=")));

    // Cancel, and a key of another kind: no mail; copying nothing is
    // reported.
    m_Export->showShareActivities(NFE::Publish, QStringLiteral("x"), url);
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    answerChoice(0);
    CLogCapture log;
    m_Export->onShareURLChoiceDone(CChoiceResponse(QVariant(7), 1));
    EXPECT_EQ(log.assertions(QStringLiteral("!url.isEmpty()")), 1);
    EXPECT_EQ(m_Launcher.waitForCalls(3, QString(), 500).size(), 2);
}

TEST_F(NativeFileExportSharing, aCopyHandedBackIsOfferedForImportOnlyUnderItsOwnBaseName)
{
    ASSERT_TRUE(exportToApplication());
    // Nothing from outside reaches the export as long as the test does not
    // hand it a file: the list starts empty.
    const struct
    {
        const char* name;
        QString file;
        bool offered;
    } cases[] = {
        {"another suffix elsewhere", path(QStringLiteral("saved/a b.pdf")), true},
        {"the copy itself", externFolder() + QStringLiteral("/50/a b.txt"), true},
        {"the base name in other letter case", path(QStringLiteral("saved/A B.txt")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFileInfo::exists(c.file))
            ASSERT_TRUE(writeFile(c.file, "edited"));
        const int choices = m_Presenter->choices().size();
        const int alerts = m_Presenter->alerts().size();
        m_Export->onIncomingUrlReceived(QUrl::fromLocalFile(c.file));
        if (c.offered) {
            ASSERT_TRUE(m_Presenter->waitForChoices(choices + 1));
            const CChoiceRequest& request = m_Presenter->choices().last().request;
            EXPECT_EQ(request.title(), QStringLiteral("Save file '%1'").arg(QFileInfo(c.file).fileName()));
            EXPECT_EQ(CRecordingPresenter::buttonRecords(request).size(), 2);
            EXPECT_EQ(CRecordingPresenter::buttonRecords(request).at(0).id, 32);
            EXPECT_EQ(CRecordingPresenter::buttonRecords(request).at(1).id, 0x10000000);
            answerChoice(0x10000000);
            EXPECT_FALSE(m_Export->importAvailable());
        } else {
            ASSERT_TRUE(m_Presenter->waitForAlerts(alerts + 1));
            EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Incoming File"));
            EXPECT_TRUE(m_Export->importAvailable());
            closeOpenQuestions();
        }
    }
    EXPECT_TRUE(queuedEvents(0).isEmpty());
}

// The import deletes the handed-back file afterwards only when it lies in
// the export's own folder of the version.
TEST_F(NativeFileExportSharing, anImportBackDeletesOnlyTheExportsOwnCopy)
{
    ASSERT_TRUE(exportToApplication());
    const struct
    {
        const char* name;
        QString file;
        bool deleteSource;
    } cases[] = {
        {"a file elsewhere with the copy's base name", path(QStringLiteral("Documents/a b.txt")), false},
        {"the copy in the extern folder", externFolder() + QStringLiteral("/50/a b.txt"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(c.file, "edited by the application"));
        m_Export->onIncomingUrlReceived(QUrl::fromLocalFile(c.file));
        ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
        answerChoice(32);
        const QList<CEvent> queued = queuedEvents(1);
        ASSERT_EQ(queued.size(), 1);
        const CEvent event = queued.first();
        // The synchroniser would take it from here; the next import's group
        // needs the file's path free again.
        m_World->space(kSpace)->getGuiEventManager()->removeAll();
        ASSERT_EQ(event.getEventType(), CEventType::ET_ImportFileVersion);
        EXPECT_EQ(event.m_ImportFileVersionEvent.getImportPathAndName(), c.file);
        EXPECT_EQ(event.m_ImportFileVersionEvent.getImportFileDeleteSource(), c.deleteSource);
        EXPECT_EQ(event.m_ImportFileVersionEvent.getFileGlobalID(), fileGlobalID(kFile));
    }

    CLogCapture log;
    m_Export->onImportBackConfirmationDone(CChoiceResponse(QVariant(), 32));
    m_Export->importBack(0);
    m_Export->importBack(99);
    EXPECT_EQ(log.assertions(QStringLiteral("!response.key().isNull() && response.key().isValid()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("versionID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("info")), 1);
}
