// Creating Spaces and moving, renaming and re-linking their folders from the
// Space list: which questions are asked, what is stored, and that names and
// folders the Space manager refuses end in an alert with nothing made.
#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using FolderList = CSpaceListModel;
using FolderButtons = QList<QPair<int, QString>>;

const char* const kFolderCancelButton = "0x10000000";
const char* const kFolderOkButton = "0x1";

class SpaceFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        registerSpaceFolderKeys();
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Spaces"))));
        CSettings::instance()->setSetting(CSetting::SpacesPath, path(QStringLiteral("Spaces")));
    }
    void TearDown() override
    {
        m_List.reset();
        EXPECT_TRUE(drainFetch());
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    QString path(const QString& relative) const { return QDir::cleanPath(m_Dir.filePath(relative)); }
    // A Space of alice, who may do everything, with its folder at root
    // (made unless missing is asked for).
    bool addSpace(quint32 id, const QString& root, bool missing = false, quint32 flags = 0x1)
    {
        if (!missing && !QDir().mkpath(path(root)))
            return false;
        return m_World->addSpace(id, {{QStringLiteral("OriginalName"), QStringLiteral("space %1").arg(id)},
                                      {QStringLiteral("SpaceRoot"), path(root)},
                                      {QStringLiteral("Flags"), flags},
                                      {QStringLiteral("LocalUser"), 100 + id},
                                      {QStringLiteral("SpaceOwner"), 100 + id}}) &&
               m_World->addMember(id, 100 + id, QStringLiteral("alice"), 0x7FF, 200 + id,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    bool showList()
    {
        m_List = std::make_unique<CSpaceListModel>(FolderList::ActiveSpaces | FolderList::InactiveSpaces, false,
                                                   CAbstractListModel::SSID_None, QStringLiteral("space"));
        QSignalSpy fetched(m_List.get(), &CAbstractListModel::dataFetched);
        m_List->refresh();
        return fetched.wait(30000);
    }
    CModelData row(quint32 id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    static QString storedRoot(quint32 id)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT SpaceRoot FROM tbl_space WHERE ID = ?"), {id}).toString();
    }
    // The entries of a folder of the test, to show that nothing was made.
    QStringList entries(const QString& relative = QString()) const
    {
        return QDir(relative.isEmpty() ? m_Dir.path() : path(relative))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    // An answer handed to the model's answer slot as the choice manager
    // would, for answers no recorded question can give.
    void answer(const char* slot, const CChoiceResponse& response)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_List.get(), slot, Qt::DirectConnection,
                                              Q_ARG(CChoiceResponse, response)));
    }
    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }
    const CAlertRequest& lastAlert() const { return m_Presenter->alerts().last().request; }
    // Runs the action and waits until FETCH has served it: the number of
    // questions and alerts it brought.
    template <typename Action>
    QPair<int, int> shownBy(Action action)
    {
        const int choices = m_Presenter->choices().size();
        const int alerts = m_Presenter->alerts().size();
        action();
        EXPECT_TRUE(drainFetch());
        QCoreApplication::processEvents();
        return {m_Presenter->choices().size() - choices, m_Presenter->alerts().size() - alerts};
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CSpaceListModel> m_List;
};

} // namespace

// The name the user typed loses the white space at its end; whatever the
// Space manager refuses is shown as its message, with nothing made.
TEST_F(SpaceFolderTest, creationPassesTheTrimmedNameAndShowsARefusal)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("parent/Docs"))));
    QFile occupied(path(QStringLiteral("parent/Docs/note.txt")));
    ASSERT_TRUE(occupied.open(QIODevice::WriteOnly));
    occupied.close();
    ASSERT_TRUE(showList());
    const QString parent = path(QStringLiteral("parent"));

    struct Case
    {
        QString name;
        // The start and the end of the alert's text.
        QString textStart;
        QString textEnd;
    };
    const Case cases[] = {
        // The existing folder "Docs" is named: the blank, tab and blank went.
        {QStringLiteral("Docs \t "), QStringLiteral("'%1':\n").arg(QDir::toNativeSeparators(parent + "/Docs")), ""},
        {QStringLiteral(".."), "", QStringLiteral("Invalid Space name.")},
        {QStringLiteral("a/b"), "", QStringLiteral("Invalid Space name.")},
        {QStringLiteral("../Out"), "", QStringLiteral("Invalid Space name.")},
        // White space only goes to the Space manager as it is.
        {QStringLiteral("   "), QStringLiteral("'%1':\n").arg(QDir::toNativeSeparators(parent + "/   ")), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QPair<int, int> shown = shownBy([&] { m_List->createSpace(parent, c.name, 0, -1, false, 0, false, false); });
        EXPECT_EQ(shown, qMakePair(0, 1));
        if (shown.second != 1)
            continue;
        EXPECT_EQ(lastAlert().title(), QStringLiteral("Error creating Space"));
        EXPECT_TRUE(lastAlert().text().startsWith(c.textStart)) << lastAlert().text().toStdString();
        EXPECT_TRUE(lastAlert().text().endsWith(c.textEnd)) << lastAlert().text().toStdString();
        EXPECT_EQ(lastAlert().buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    }
    EXPECT_EQ(entries(), (QStringList{"Spaces", "parent"}));
    EXPECT_EQ(entries(QStringLiteral("parent")), QStringList{"Docs"});
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(), 0);

    // Numbers QML passes that name no web access or join mode.
    CLogCapture log;
    EXPECT_EQ(shownBy([&] { m_List->createSpace(parent, QStringLiteral("New"), 3, -1, false, 0, false, false); }),
              qMakePair(0, 0));
    EXPECT_EQ(shownBy([&] { m_List->createSpace(parent, QStringLiteral("New"), 0, 4, false, 0, false, false); }),
              qMakePair(0, 0));
    EXPECT_EQ(log.assertions(), 2);
}

// An existing folder is split into its parent and its name.
TEST_F(SpaceFolderTest, anExistingFolderIsItsParentAndItsName)
{
    ASSERT_TRUE(showList());
    struct Case
    {
        QUrl url;
        QString text;
    };
    const Case cases[] = {
        // The parent and the name, put together again by the path check,
        // which finds no such folder.
        {QUrl::fromLocalFile(path(QStringLiteral("home/u/Docs"))),
         QStringLiteral("'%1':\n").arg(QDir::toNativeSeparators(path(QStringLiteral("home/u/Docs"))))},
        // The root folder has no name.
        {QUrl(QStringLiteral("file:///")), QStringLiteral("No Space name specified.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        ASSERT_EQ(shownBy([&] { m_List->createSpaceFromExistingFolder(c.url, 0, -1, 0, false, false); }),
                  qMakePair(0, 1));
        EXPECT_EQ(lastAlert().title(), QStringLiteral("Error creating Space"));
        EXPECT_TRUE(lastAlert().text().startsWith(c.text)) << lastAlert().text().toStdString();
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    }
    EXPECT_EQ(entries(), QStringList{"Spaces"});

    // Only a local folder can become a Space.
    CLogCapture log;
    EXPECT_EQ(shownBy([&] {
                  m_List->createSpaceFromExistingFolder(QUrl(QStringLiteral("https://example.com/Docs")), 0, -1, 0,
                                                        false, false);
              }),
              qMakePair(0, 0));
    EXPECT_EQ(log.assertions(QStringLiteral("url.isLocalFile()")), 1);
}

// A Space whose folder went missing is connected to a folder of its own
// name at once; any other folder, and a folder named like a Spaces folder,
// is asked about first.
TEST_F(SpaceFolderTest, relinkingAsksUnlessTheFolderBearsTheSpacesName)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("gone/Reports"), true));
    ASSERT_TRUE(addSpace(2, QStringLiteral("gone/Spaces"), true));
    ASSERT_TRUE(addSpace(3, QStringLiteral("gone/Keldarine Spaces"), true));
    for (const char* folder : {"data/Reports", "data/Old", "home/Spaces", "home/Keldarine Spaces"})
        ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
    m_World->reload();
    for (quint32 id : {1u, 2u, 3u})
        ASSERT_TRUE(m_World->space(id)->setSpaceError(CSpace::E_ROOT_MISSING, false));
    ASSERT_TRUE(showList());
    ASSERT_TRUE(row(1).value(FolderList::SpaceRootMissing).toBool());

    // The folder it has already: nothing.
    EXPECT_EQ(shownBy([&] { m_List->updateSpacePath(row(1), path(QStringLiteral("gone/Reports"))); }),
              qMakePair(0, 0));
    EXPECT_EQ(storedRoot(1), path(QStringLiteral("gone/Reports")));

    // Folders named like a Spaces folder are asked about although the names
    // match; so is a folder of another name.
    struct Case
    {
        quint32 id;
        QString folder;
        QString spaceName;
    };
    const Case asked[] = {
        {2, path(QStringLiteral("home/Spaces")), QStringLiteral("Spaces")},
        {3, path(QStringLiteral("home/Keldarine Spaces")), QStringLiteral("Keldarine Spaces")},
        {1, path(QStringLiteral("data/Old")), QStringLiteral("Reports")},
    };
    for (const Case& c : asked) {
        SCOPED_TRACE(c.folder.toStdString());
        ASSERT_EQ(shownBy([&] { m_List->updateSpacePath(row(c.id), c.folder); }), qMakePair(1, 0));
        EXPECT_EQ(lastChoice().title(), QStringLiteral("Do you really want to connect Space %1 to folder %2?")
                                            .arg(c.spaceName, QDir::toNativeSeparators(c.folder)));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (FolderButtons{{0, kFolderCancelButton}, {1, kFolderOkButton}}));
        // Cancel, and an answer of a button the question does not have,
        // leave the Space where it was.
        CLogCapture log;
        m_Presenter->answerChoice(0);
        answer("onUpdateSpacePathChoiceDone", CChoiceResponse(lastChoice().key(), FolderList::ChoiceMoveSpaceConfirmed));
        EXPECT_TRUE(drainFetch());
        EXPECT_EQ(log.assertions(QStringLiteral("(response.buttonID() == ChoiceOK)")), 1);
        EXPECT_NE(storedRoot(c.id), c.folder);
        EXPECT_TRUE(row(c.id).value(FolderList::SpaceRootMissing).toBool());
    }

    // Ok connects the folder of the last question and patches the row.
    answer("onUpdateSpacePathChoiceDone", CChoiceResponse(lastChoice().key(), FolderList::ChoiceOK));
    ASSERT_TRUE(modelsWaitUntil([&] { return !row(1).value(FolderList::SpaceRootMissing).toBool(); }));
    EXPECT_EQ(storedRoot(1), path(QStringLiteral("data/Old")));
    EXPECT_EQ(row(1).value(FolderList::SpaceRoot).toString(), path(QStringLiteral("data/Old")));
    EXPECT_EQ(row(1).value(FolderList::SpaceRootParent).toString(), path(QStringLiteral("data")));

    // The Space's own name: stored without a question.
    ASSERT_TRUE(addSpace(4, QStringLiteral("gone4/Reports"), true));
    m_World->reload();
    ASSERT_TRUE(m_World->space(4)->setSpaceError(CSpace::E_ROOT_MISSING, false));
    ASSERT_TRUE(showList());
    ASSERT_EQ(shownBy([&] { m_List->updateSpacePath(row(4), path(QStringLiteral("data/Reports"))); }),
              qMakePair(0, 0));
    ASSERT_TRUE(modelsWaitUntil([&] { return !row(4).value(FolderList::SpaceRootMissing).toBool(); }));
    EXPECT_EQ(storedRoot(4), path(QStringLiteral("data/Reports")));
    EXPECT_EQ(row(4).value(FolderList::SpaceRoot).toString(), path(QStringLiteral("data/Reports")));
    EXPECT_EQ(row(4).value(FolderList::SpaceRootParent).toString(), path(QStringLiteral("data")));
}

TEST_F(SpaceFolderTest, aRelinkToAFolderThePathCheckRefusesIsExplained)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("gone/Reports"), true));
    m_World->reload();
    ASSERT_TRUE(m_World->space(1)->setSpaceError(CSpace::E_ROOT_MISSING, false));
    ASSERT_TRUE(showList());
    // A folder that does not exist.
    ASSERT_EQ(shownBy([&] { m_List->updateSpacePath(row(1), path(QStringLiteral("nowhere/Reports"))); }),
              qMakePair(0, 1));
    EXPECT_EQ(lastAlert().title(), QStringLiteral("Invalid Path"));
    EXPECT_TRUE(lastAlert().text().startsWith(
        QStringLiteral("'%1':\n").arg(QDir::toNativeSeparators(path(QStringLiteral("nowhere/Reports"))))))
        << lastAlert().text().toStdString();
    EXPECT_TRUE(lastAlert().text().endsWith(QStringLiteral("\nPlease choose a different path.")));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_EQ(storedRoot(1), path(QStringLiteral("gone/Reports")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
}

// A rename and a move are asked about with the Space's names in the title
// and carried out by the Space manager once confirmed.
TEST_F(SpaceFolderTest, renameAndMoveAskFirstAndAreCarriedOutOnConfirmation)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("Spaces/Proj")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("other"))));
    m_World->reload();
    ASSERT_TRUE(showList());
    ASSERT_EQ(row(1).value(FolderList::Name).toString(), QStringLiteral("Proj"));

    // What is already so asks nothing.
    EXPECT_EQ(shownBy([&] { m_List->renameSpace(row(1), QStringLiteral("Proj")); }), qMakePair(0, 0));
    EXPECT_EQ(shownBy([&] { m_List->updateSpacePath(row(1), path(QStringLiteral("Spaces"))); }), qMakePair(0, 0));
    EXPECT_EQ(shownBy([&] { m_List->setSpaceVirtualFlag(row(1), false); }), qMakePair(0, 0));

    struct Case
    {
        std::function<void()> action;
        QString title;
        QString button;
    };
    const QString pending = QStringLiteral("\nPending uploads will be canceled.");
    const Case cases[] = {
        {[&] { m_List->renameSpace(row(1), QStringLiteral("Renamed")); },
         QStringLiteral("Rename Space Proj to Renamed?") + pending, QStringLiteral("Rename")},
        {[&] { m_List->updateSpacePath(row(1), path(QStringLiteral("other"))); },
         QStringLiteral("Move Space Proj to %1?").arg(QDir::toNativeSeparators(path(QStringLiteral("other/Proj")))) +
             pending,
         QStringLiteral("Move")},
        {[&] { m_List->setSpaceVirtualFlag(row(1), true); },
         QStringLiteral("Move Space Proj to virtual file system?") + pending, QStringLiteral("Move")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        ASSERT_EQ(shownBy(c.action), qMakePair(1, 0));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (FolderButtons{{0, kFolderCancelButton}, {22, c.button}}));
        EXPECT_EQ(CRecordingPresenter::buttonRecords(lastChoice()).last().role, CNativeButtonDialog::NonDestructiveRole);
        // Cancel changes nothing.
        m_Presenter->answerChoice(0);
        EXPECT_TRUE(drainFetch());
        EXPECT_EQ(storedRoot(1), path(QStringLiteral("Spaces/Proj")));
    }

    // A wrong button and a key that is no move are reported and change
    // nothing.
    {
        CLogCapture log;
        answer("onAcceptMoveSpace", CChoiceResponse(lastChoice().key(), FolderList::ChoiceOK));
        MoveData nothing;
        nothing.spaceID = 1;
        answer("onAcceptMoveSpace", CChoiceResponse(QVariant::fromValue(nothing), FolderList::ChoiceMoveSpaceConfirmed));
        answer("onAcceptMoveSpace", CChoiceResponse(QVariant(), FolderList::ChoiceMoveSpaceConfirmed));
        EXPECT_TRUE(drainFetch());
        EXPECT_EQ(log.assertions(), 3);
        EXPECT_EQ(storedRoot(1), path(QStringLiteral("Spaces/Proj")));
    }

    // Confirmed, the rename is the Space manager's: the Space's folder is
    // now the new name in the same parent.
    ASSERT_EQ(shownBy([&] { m_List->renameSpace(row(1), QStringLiteral("Renamed")); }), qMakePair(1, 0));
    m_Presenter->answerChoice(FolderList::ChoiceMoveSpaceConfirmed);
    ASSERT_TRUE(modelsWaitUntil([&] { return storedRoot(1) != path(QStringLiteral("Spaces/Proj")); }))
        << (m_Presenter->alerts().isEmpty() ? std::string() : lastAlert().text().toStdString());
    EXPECT_EQ(storedRoot(1), path(QStringLiteral("Spaces/Renamed")));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

// Names that are no single folder name never reach a path: the rename ends
// in its alert and nothing is made outside the parent folder.
TEST_F(SpaceFolderTest, aRenameOutOfTheParentFolderIsRefused)
{
    ASSERT_TRUE(addSpace(1, QStringLiteral("Spaces/Proj")));
    ASSERT_TRUE(addSpace(2, QStringLiteral("Spaces/Inner")));
    m_World->reload();
    ASSERT_TRUE(showList());
    struct Case
    {
        QString name;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {QStringLiteral("../x"), QStringLiteral("Error renaming Space"), QStringLiteral("Invalid Space name.")},
        {QStringLiteral("a/b"), QStringLiteral("Error renaming Space"), QStringLiteral("Invalid Space name.")},
        {QStringLiteral(".."), QStringLiteral("Error renaming Space"), QStringLiteral("Invalid Space name.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(shownBy([&] { m_List->renameSpace(row(1), c.name); }), qMakePair(1, 0));
        EXPECT_EQ(lastChoice().title(),
                  QStringLiteral("Rename Space Proj to %1?\nPending uploads will be canceled.").arg(c.name));
        const int alerts = m_Presenter->alerts().size();
        m_Presenter->answerChoice(FolderList::ChoiceMoveSpaceConfirmed);
        ASSERT_TRUE(m_Presenter->waitForAlerts(alerts + 1));
        EXPECT_EQ(lastAlert().title(), c.title);
        EXPECT_TRUE(lastAlert().text().endsWith(c.text)) << lastAlert().text().toStdString();
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        EXPECT_EQ(storedRoot(1), path(QStringLiteral("Spaces/Proj")));
    }
    // A move into another Space's folder is the Space manager's refusal too.
    ASSERT_EQ(shownBy([&] { m_List->updateSpacePath(row(1), path(QStringLiteral("Spaces/Inner"))); }),
              qMakePair(1, 0));
    const int alerts = m_Presenter->alerts().size();
    m_Presenter->answerChoice(FolderList::ChoiceMoveSpaceConfirmed);
    ASSERT_TRUE(m_Presenter->waitForAlerts(alerts + 1));
    EXPECT_EQ(lastAlert().title(), QStringLiteral("Error moving Space"));
    EXPECT_FALSE(lastAlert().text().isEmpty());
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);

    EXPECT_EQ(storedRoot(1), path(QStringLiteral("Spaces/Proj")));
    EXPECT_EQ(entries(), QStringList{"Spaces"});
    EXPECT_EQ(entries(QStringLiteral("Spaces")), (QStringList{"Inner", "Proj"}));
    EXPECT_TRUE(entries(QStringLiteral("Spaces/Inner")).isEmpty());
}
