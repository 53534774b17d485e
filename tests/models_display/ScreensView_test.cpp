#include "DisplayView.h"

#include "core/CRightMap.h"
#include "core/CSpaceManager.h"
#include "db/CDBLog.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"
#include "models/CFileListModel.h"
#include "models/CFileCommentListModel.h"
#include "models/CInviteNewMemberListModel.h"
#include "models/CReadConfirmationListModel.h"
#include "models/CVersionListModel.h"
#include "models/CUserListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CTransferActivityListModel.h"
#include "transfer/CTransferManager.h"

#include "support/CLogCapture.h"
#include "support/CScreenshot.h"
#include "support/CTestAccount.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/CTransferRowWorld.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <memory>

#include <gtest/gtest.h>

namespace {

QString itemText(QQuickItem* root, const QString& name)
{
    QQuickItem* item = displayItem(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<%1 missing>").arg(name);
}

// A child item's text of a row delegate.
QString rowText(QQuickItem* root, const QString& row, const QString& child)
{
    QQuickItem* item = displayItem(root, row);
    return item ? itemText(item, child) : QStringLiteral("<%1 missing>").arg(row);
}

// The activities screen of the list, in a view of the window's width.
bool showActivitiesScreen(QQuickView& view, CTransferActivityListModel& activities, QString& error)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(476, 480);
    view.setInitialProperties({{QStringLiteral("activityModel"), QVariant::fromValue<QObject*>(&activities)}});
    return showDisplayUrl(view, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/ActivitiesScreen.qml")), error);
}

} // namespace

// The window's Space list on the real list model: a row per Space with its
// name and state, Enter opens the Space under the cursor, and the create
// dialog hands the typed name over.
TEST(ScreensView, spaceListShowsTheModelsRowsAndOpensASpaceWithTheKeyboard)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;

    CSpaceListModel list(CSpaceListModel::SpaceFilters(CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces),
                         false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    list.refresh();
    ASSERT_TRUE(modelsWaitUntil([&]() { return list.getCount() == 2; }, 10000));

    CStringHelper strings;
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 480);
    view.rootContext()->setContextProperty(QStringLiteral("_stringhelper"), &strings);
    view.setInitialProperties({{QStringLiteral("spaceModel"), QVariant::fromValue<QObject*>(&list)}});
    QString error;
    ASSERT_TRUE(showDisplayUrl(view, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/SpacesScreen.qml")), error))
        << error.toStdString();
    QQuickItem* root = view.rootObject();

    ASSERT_TRUE(modelsWaitUntil([&]() { return displayItem(root, QStringLiteral("spaceRow1")) != nullptr; }, 10000));
    const QStringList names = {rowText(root, QStringLiteral("spaceRow0"), QStringLiteral("rowTitle")),
                               rowText(root, QStringLiteral("spaceRow1"), QStringLiteral("rowTitle"))};
    EXPECT_TRUE(names.contains(QStringLiteral("Holiday photos"))) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Tax 2026"))) << names.join(", ").toStdString();
    EXPECT_TRUE(rowText(root, QStringLiteral("spaceRow0"), QStringLiteral("rowDetails")).contains(QStringLiteral("member")));
    EXPECT_FALSE(displayItem(root, QStringLiteral("noSpacesText"))->isVisible());

    const QImage image = view.grabWindow();
    EXPECT_TRUE(CScreenshot::requireContent(image));
    EXPECT_FALSE(CScreenshot::save(image, QStringLiteral("screen spaces")).isEmpty());

    // Down to the second row, Enter: that Space opens.
    QSignalSpy opened(root, SIGNAL(openSpace(int, QString)));
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 10000));
    // As the window gives the screen the keyboard when it shows it.
    root->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(1).toString(), names.at(1));
    EXPECT_EQ(opened.at(0).at(0).toUInt(), list.getModelData(1).value(CSpaceListModel::ID).toUInt());

    // The create dialog opens with an empty name field under the keyboard.
    QQuickItem* create = displayItem(root, QStringLiteral("createSpaceButton"));
    ASSERT_TRUE(create);
    QMetaObject::invokeMethod(create, "clicked");
    ASSERT_TRUE(modelsWaitUntil(
        [&]() {
            QObject* dialog = root->findChild<QObject*>(QStringLiteral("createSpaceDialog"));
            return dialog && dialog->property("opened").toBool();
        },
        10000));

    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// A Space folder on the real file list model: folders first, Enter opens a
// folder as a list of its own, Backspace goes back and then closes the
// screen.
TEST(ScreensView, fileListOpensFoldersAndGoesBackWithTheKeyboard)
{
    const CTestSettings settings;
    CFileListModel::registerQmlTypes();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")}}));
    world.reload();
    const CTestDataModels started;
    CLogCapture log;

    // The root list as the window gets it: from the Space list.
    registerSpaceFilterData();
    CSpaceListModel spaces(CSpaceListModel::ActiveSpaces, false, CAbstractListModel::SSID_None,
                           QStringLiteral("space"));
    spaces.refresh();
    ASSERT_TRUE(modelsWaitUntil([&]() { return spaces.getCount() == 1; }, 10000));
    std::unique_ptr<CFileListModel> made(spaces.createChildModel(3));
    ASSERT_TRUE(made);
    QQmlEngine::setObjectOwnership(made.get(), QQmlEngine::CppOwnership);
    CFileListModel& root = *made;
    // Its own fetch (the Space holds no files in the database) comes back
    // first; then the rows the test gives it.
    QSignalSpy fetched(&root, &CAbstractListModel::dataFetched);
    ASSERT_TRUE(fetched.wait(10000));
    const auto row = [](unsigned int id, const char* name, bool folder) {
        return CModelData{{CFileListModel::FileID, id},
                          {CFileListModel::SpaceID, 3u},
                          {CFileListModel::SpaceName, QStringLiteral("Docs")},
                          {CFileListModel::FileName, QString::fromLatin1(name)},
                          {CFileListModel::FilePath, QStringLiteral("/")},
                          {CFileListModel::SubTitle, QString()},
                          {CFileListModel::Type, folder ? int(CFileListModel::Folder) : int(CFileListModel::File)}};
    };
    CFetchResult rows(CFetchInfo::FullFetch);
    rows.setKey(root.key());
    rows.setFullFetchResult({row(20, "summary.pdf", false), row(21, "2025", true)});
    ASSERT_TRUE(root.onNewData(rows));

    CVersionListModel versions(CAbstractListModel::SSID_None, QStringLiteral("version"));
    CFileCommentListModel comments(CAbstractListModel::SSID_None, QStringLiteral("comment"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(800, 480);
    view.setInitialProperties({{QStringLiteral("rootModel"), QVariant::fromValue<QObject*>(&root)},
                               {QStringLiteral("versionModel"), QVariant::fromValue<QObject*>(&versions)},
                               {QStringLiteral("commentModel"), QVariant::fromValue<QObject*>(&comments)}});
    QString error;
    ASSERT_TRUE(showDisplayUrl(view, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/FileListScreen.qml")), error))
        << error.toStdString();
    QQuickItem* screen = view.rootObject();
    ASSERT_TRUE(modelsWaitUntil([&]() { return displayItem(screen, QStringLiteral("fileRow1")) != nullptr; }, 10000));
    // Folders first.
    EXPECT_TRUE(rowText(screen, QStringLiteral("fileRow0"), QStringLiteral("rowTitle")).endsWith(QStringLiteral("2025")));
    EXPECT_EQ(rowText(screen, QStringLiteral("fileRow1"), QStringLiteral("rowTitle")), QStringLiteral("summary.pdf"));
    EXPECT_EQ(itemText(screen, QStringLiteral("fileListTitle")), QStringLiteral("Docs"));
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen files")).isEmpty());

    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 10000));
    screen->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(modelsWaitUntil([&]() { return screen->property("depth").toInt() == 1; }, 10000));
    EXPECT_TRUE(itemText(screen, QStringLiteral("fileListTitle")).endsWith(QStringLiteral("2025")));

    QSignalSpy closed(screen, SIGNAL(closed()));
    QTest::keyClick(&view, Qt::Key_Backspace);
    ASSERT_TRUE(modelsWaitUntil([&]() { return screen->property("depth").toInt() == 0; }, 10000));
    EXPECT_EQ(closed.count(), 0);

    // The file's versions and then its comments open beside the list.
    QQuickItem* pane = displayItem(screen, QStringLiteral("versionPane"));
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->isVisible());
    QTest::keyClick(&view, Qt::Key_Down);
    QMetaObject::invokeMethod(displayItem(screen, QStringLiteral("versionsButton")), "clicked");
    EXPECT_TRUE(pane->isVisible());
    QMetaObject::invokeMethod(displayItem(screen, QStringLiteral("commentsButton")), "clicked");
    EXPECT_EQ(displayItem(screen, QStringLiteral("detailTabs"))->property("currentIndex").toInt(), 1);
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen file details")).isEmpty());
    QQuickItem* list = displayItem(screen, QStringLiteral("fileRow0"))->parentItem()->parentItem();
    EXPECT_TRUE(list->isVisible());
    EXPECT_LT(pane->width(), screen->width() / 2);
    // At the window's narrowest the pane takes the list's place, its tabs
    // whole; Escape gives the list back.
    view.resize(476, 480);
    ASSERT_TRUE(modelsWaitUntil([&]() { return !list->isVisible() && pane->width() > screen->width() * 0.9; }, 10000))
        << pane->width() << " of " << screen->width();
    for (const char* tab : {"versionsTab", "commentsTab"})
        EXPECT_FALSE(displayItem(screen, QLatin1String(tab))->property("textTruncated").toBool()) << tab;
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen file details narrow")).isEmpty());
    screen->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_TRUE(list->isVisible());
    view.resize(800, 480);
    screen->forceActiveFocus();
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(closed.count(), 1);

    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// A Space's members on the real member list, loaded by the screen itself
// from the Space ID it is given: a row per member, and the invite button
// waits for someone to invite.
TEST(ScreensView, membersScreenLoadsTheMembersOfTheSpaceItIsGiven)
{
    const CTestSettings settings;
    CUserListModel::registerMetaTypes();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(1, {{QStringLiteral("OriginalName"), QStringLiteral("Team")}, {"SpaceOwner", 110}}));
    ASSERT_TRUE(world.addLocalMember(1, 110, QStringLiteral("alice"), 0x7FF));
    ASSERT_TRUE(world.addMember(1, 120, QStringLiteral("bob"), 0x3, 0, QStringLiteral("DEV0")));
    world.reload();
    const CTestDataModels started;
    CLogCapture log;

    CUserListModel members(CAbstractListModel::SSID_None, QStringLiteral("user"));
    CInviteNewMemberListModel invitees(CAbstractListModel::SSID_None, QStringLiteral("user"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 560);
    view.setInitialProperties({{QStringLiteral("memberModel"), QVariant::fromValue<QObject*>(&members)},
                               {QStringLiteral("inviteModel"), QVariant::fromValue<QObject*>(&invitees)},
                               {QStringLiteral("spaceName"), QStringLiteral("Team")},
                               {QStringLiteral("spaceId"), 1}});
    QString error;
    ASSERT_TRUE(showDisplayUrl(view, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/MembersScreen.qml")), error))
        << error.toStdString();
    QQuickItem* screen = view.rootObject();
    ASSERT_TRUE(modelsWaitUntil([&]() { return displayItem(screen, QStringLiteral("memberRow1")) != nullptr; }, 10000));
    const QStringList names = {rowText(screen, QStringLiteral("memberRow0"), QStringLiteral("rowTitle")),
                               rowText(screen, QStringLiteral("memberRow1"), QStringLiteral("rowTitle"))};
    EXPECT_TRUE(names.contains(QStringLiteral("bob"))) << names.join(", ").toStdString();
    EXPECT_EQ(itemText(screen, QStringLiteral("membersTitle")), QStringLiteral("Members of Team"));
    EXPECT_FALSE(displayItem(screen, QStringLiteral("inviteNowButton"))->property("enabled").toBool());
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen members")).isEmpty());

    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// The read confirmations of a Space on the real list: the screen sets the
// list to the Space it is given and shows that nothing was confirmed yet.
TEST(ScreensView, readConfirmationsScreenAsksForTheSpaceItIsGiven)
{
    const CTestSettings settings;
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(4, {{QStringLiteral("OriginalName"), QStringLiteral("Contracts")}}));
    world.reload();
    const CTestDataModels started;
    CLogCapture log;

    CReadConfirmationListModel confirmations(CAbstractListModel::SSID_None, QStringLiteral("readconfirmation"));
    QSignalSpy fetched(&confirmations, &CAbstractListModel::dataFetched);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 420);
    view.setInitialProperties({{QStringLiteral("confirmationModel"), QVariant::fromValue<QObject*>(&confirmations)},
                               {QStringLiteral("spaceName"), QStringLiteral("Contracts")},
                               {QStringLiteral("spaceId"), 4}});
    QString error;
    ASSERT_TRUE(showDisplayUrl(view, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/ReadConfirmationsScreen.qml")), error))
        << error.toStdString();
    EXPECT_EQ(confirmations.spaceID(), 4u);
    ASSERT_TRUE(fetched.count() > 0 || fetched.wait(10000));
    QQuickItem* screen = view.rootObject();
    EXPECT_TRUE(displayItem(screen, QStringLiteral("noReadConfirmationsText"))->isVisible());
    EXPECT_EQ(itemText(screen, QStringLiteral("readConfirmationsTitle")), QStringLiteral("Read confirmations in Contracts"));

    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// The activities before the start-up has read the Spaces: the screen says
// that they load, not that nothing happened; once the Spaces are read and
// the interval holds nothing, it says that.
TEST(ScreensView, activitiesSayTheyLoadUntilTheSpacesAreReadAndOnlyThenThatNothingHappened)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    struct SpacesReadAgain
    {
        ~SpacesReadAgain() { CSpaceManager::instance()->setSpacesRead(true); }
    } readAgain;
    CSpaceManager::instance()->setSpacesRead(false);
    CTransferActivityListModel activities(false, CAbstractListModel::SSID_None);
    activities.refresh();

    QQuickView view;
    QString error;
    ASSERT_TRUE(showActivitiesScreen(view, activities, error)) << error.toStdString();
    QQuickItem* screen = view.rootObject();
    const auto shown = [&](const char* name) {
        QQuickItem* item = displayItem(screen, QLatin1String(name));
        return item && item->isVisible();
    };
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("activitiesLoadingText"));
    EXPECT_FALSE(shown("noActivitiesText"));
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen activities loading")).isEmpty());

    CSpaceManager::instance()->setSpacesRead(true);
    emit CSwitchBoard::instance()->doSpaceManagerInitialized();
    ASSERT_TRUE(modelsWaitUntil([&]() { return shown("noActivitiesText"); }, 10000));
    EXPECT_FALSE(shown("activitiesLoadingText"));
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen activities empty")).isEmpty());
    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// A login that is not valid (a password changed elsewhere) holds the
// start-up before it reads the Spaces: the activities say what holds them,
// with no busy mark, in English and in German, and once the login is valid
// again and the Spaces are read, what the interval holds.
TEST(ScreensView, activitiesSayThatTheLoginHoldsThemUntilItIsValidAgain)
{
    const struct
    {
        const char* language;
        const char* held;
        const char* empty;
    } cases[] = {
        {"en", "Not logged in. Please login again to see the activities.", "Nothing happened in this interval."},
        {"de", "Nicht angemeldet. Bitte melden Sie sich erneut an, um die Aktivitäten zu sehen.",
         "In diesem Zeitraum ist nichts geschehen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        CDisplaySpaces world;
        ASSERT_TRUE(world.isValid());
        CLogCapture log;
        struct Restored
        {
            ~Restored()
            {
                CSpaceManager::instance()->setSpacesRead(true);
                CTestAccount::reset();
            }
        } restored;
        QTranslator german;
        if (QLatin1String(c.language) == QLatin1String("de")) {
            ASSERT_TRUE(german.load(QStringLiteral(":/translations/Translations/application_de.qm")));
            QCoreApplication::installTranslator(&german);
        }
        CSpaceManager::instance()->setSpacesRead(false);
        CTestAccount::set(CTestAccount::PasswordWrong);
        QCoreApplication::processEvents();
        CTransferActivityListModel activities(false, CAbstractListModel::SSID_None);
        activities.refresh();
        EXPECT_TRUE(activities.waitsForLogin());

        QQuickView view;
        QString error;
        ASSERT_TRUE(showActivitiesScreen(view, activities, error)) << error.toStdString();
        QQuickItem* screen = view.rootObject();
        const auto shown = [&](const char* name) {
            QQuickItem* item = displayItem(screen, QLatin1String(name));
            return item && item->isVisible();
        };
        const auto busy = [&]() { return displayItem(screen, QStringLiteral("activities"))->property("busy").toBool(); };
        ASSERT_TRUE(drainFetch());
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown("activitiesWaitForLoginText"));
        EXPECT_EQ(itemText(screen, QStringLiteral("activitiesWaitForLoginText")), QString::fromUtf8(c.held));
        EXPECT_FALSE(shown("activitiesLoadingText"));
        EXPECT_FALSE(shown("noActivitiesText"));
        EXPECT_FALSE(busy());
        EXPECT_FALSE(CScreenshot::save(view.grabWindow(),
                                       QStringLiteral("screen activities not logged in %1").arg(QLatin1String(c.language)))
                         .isEmpty());

        // Logged in again: the start-up reads the Spaces.
        CTestAccount::set(CTestAccount::LoggedIn);
        CSpaceManager::instance()->setSpacesRead(true);
        emit CSwitchBoard::instance()->doSpaceManagerInitialized();
        ASSERT_TRUE(modelsWaitUntil([&]() { return shown("noActivitiesText"); }, 10000));
        EXPECT_FALSE(activities.waitsForLogin());
        EXPECT_FALSE(shown("activitiesWaitForLoginText"));
        EXPECT_EQ(itemText(screen, QStringLiteral("noActivitiesText")), QString::fromUtf8(c.empty));
        QCoreApplication::removeTranslator(&german);
        EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
        EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
    }
}

// The German activity list: invitations, rights, versions, trash and members
// read German in their rows, the role name included, and no English is left.
TEST(ScreensView, theGermanActivityListShowsNoEnglish)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());
    CLogCapture log;
    using M = CDBLogMetaType;
    const struct
    {
        CDBLogType::LogType type;
        QList<QPair<M::LogMetaType, quint64>> metas;
    } entries[] = {
        {CDBLogType::LT_UserRightsChanged, {{M::LMT_UserID, 1}, {M::LMT_NewUserRights, CRightMap::s_ReadWriteRights}}},
        {CDBLogType::LT_InvitationDeclined, {}},
        {CDBLogType::LT_VersionAdded, {}},
        {CDBLogType::LT_FileTrashed, {}},
        {CDBLogType::LT_FileUntrashed, {}},
        {CDBLogType::LT_UserJoined, {}},
    };
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    unsigned int userID = 30;
    for (const auto& e : entries) {
        CDBLog entry;
        entry.setSpaceID(1);
        entry.setType(e.type);
        entry.setUserID(++userID);
        entry.setAddressID(userID + 100);
        entry.setTimestamp(yesterday.toUTC());
        for (const auto& meta : e.metas)
            entry.addMeta(meta.first, meta.second);
        ASSERT_TRUE(entry.insert());
    }
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/translations/Translations/application_de.qm")));
    QCoreApplication::installTranslator(&german);
    struct Removed
    {
        QTranslator* translator;
        ~Removed() { QCoreApplication::removeTranslator(translator); }
    } removed{&german};
    CTransferActivityListModel activities(false, CAbstractListModel::SSID_None);
    activities.refresh();

    QQuickView view;
    QString error;
    ASSERT_TRUE(showActivitiesScreen(view, activities, error)) << error.toStdString();
    QQuickItem* screen = view.rootObject();
    QStringList shown;
    ASSERT_TRUE(modelsWaitUntil([&]() {
        shown.clear();
        for (int i = 0; i < 20; ++i) {
            QQuickItem* row = displayItem(screen, QStringLiteral("activityRow%1").arg(i));
            // The details hold the Space's name and the time, in the locale.
            if (row && !row->property("isTransfer").toBool())
                shown.append(row->property("title").toString());
        }
        return shown.size() == 6;
    }, 10000)) << shown.join(QLatin1Char('\n')).toStdString();
    // At the window's default width the longer German sentences go on to a
    // second line rather than being cut short (once the rows are laid out).
    QStringList cut;
    EXPECT_TRUE(modelsWaitUntil([&]() {
        cut.clear();
        for (int i = 0; i < 20; ++i) {
            QQuickItem* row = displayItem(screen, QStringLiteral("activityRow%1").arg(i));
            QQuickItem* title = row ? displayItem(row, QStringLiteral("rowTitle")) : nullptr;
            if (title && title->property("truncated").toBool())
                cut.append(title->property("text").toString());
        }
        return cut.isEmpty();
    }, 5000)) << cut.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen activities german")).isEmpty());
    const QString all = shown.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("Lesen/Schreiben"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("aus dem Papierkorb wiederhergestellt"))) << all.toStdString();
    for (const char* english : {"changed", "rights", "Read", "invitation", "declined", "file version", "trash",
                                "joined", "added", "file(s)", "user(s)"})
        EXPECT_FALSE(all.contains(QLatin1String(english), Qt::CaseInsensitive)) << english << " in:\n"
                                                                               << all.toStdString();
    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}

// The transfer controls under the list offer Cancel Transfer only where it
// acts: on a download, its row or its Space's, never on an upload, which
// only pauses and resumes. A click on it takes the chosen downloads away
// and leaves the rest queued; no click asserts.
TEST(ScreensView, cancelTransferIsOfferedForDownloadsOnlyAndCancelsThem)
{
    CTransferRowWorld world;
    ASSERT_TRUE(world.isValid());
    using TW = CTransferRowWorld;
    constexpr auto up = CTransferTypes::Upload;
    constexpr auto down = CTransferTypes::Download;
    ASSERT_TRUE(TW::queueUpload(1, 3, 'a', {11}));
    ASSERT_TRUE(TW::queueDownload(2, 3, 'b', {21}));
    ASSERT_TRUE(TW::queueDownload(3, 4, 'c', {31}));
    TW::load();
    CLogCapture log;
    CTransferActivityListModel activities(false, CAbstractListModel::SSID_None);
    CTransferListModel* transfers = activities.transferListModel();
    ASSERT_NE(transfers, nullptr);
    activities.refresh();

    QQuickView view;
    QString error;
    ASSERT_TRUE(showActivitiesScreen(view, activities, error)) << error.toStdString();
    QQuickItem* screen = view.rootObject();
    QQuickItem* list = displayItem(screen, QStringLiteral("activityList"));
    ASSERT_NE(list, nullptr);
    const auto rowOf = [&](const CTransferActivityID& id) {
        for (int row = 0; row < transfers->rowCount(); ++row) {
            if (transfers->getModelData(row).value(CTransferListRoles::TransferActivityID).value<CTransferActivityID>() ==
                id)
                return row;
        }
        return -1;
    };
    ASSERT_TRUE(modelsWaitUntil([&] { return rowOf(TW::group(down, 4)) >= 0; }, 20000));
    // Both groups of Space 3 open, so that their file rows show too.
    for (const auto direction : {up, down}) {
        const int groupRow = rowOf(TW::group(direction, 3));
        ASSERT_GE(groupRow, 0);
        activities.activityOpened(CTransferActivityListModel::TransferModelIndex, transfers->getModelData(groupRow));
    }
    const CTransferActivityID upload = TW::detail(up, 3, 'a', 1, 11);
    const CTransferActivityID download = TW::detail(down, 3, 'b', 2, 21);
    ASSERT_TRUE(modelsWaitUntil([&] { return rowOf(upload) >= 0 && rowOf(download) >= 0; }, 20000));

    const auto choose = [&](int row) {
        list->setProperty("currentIndex", row);
        return modelsWaitUntil([&] { return list->property("currentIndex").toInt() == row; }, 5000);
    };
    const auto offered = [&](const char* name) {
        QQuickItem* button = displayItem(screen, QLatin1String(name));
        return button && button->isVisible() && button->isEnabled();
    };
    const struct
    {
        const char* name;
        CTransferActivityID id;
        bool cancellable;
    } rows[] = {
        {"upload group", TW::group(up, 3), false},
        {"upload file", upload, false},
        {"download group", TW::group(down, 3), true},
        {"download file", download, true},
        {"other Space's download group", TW::group(down, 4), true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(choose(rowOf(r.id)));
        EXPECT_TRUE(offered("pauseTransferButton"));
        EXPECT_TRUE(offered("resumeTransferButton"));
        EXPECT_EQ(offered("cancelTransferButton"), r.cancellable);
        if (r.id == upload)
            EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen activities upload chosen")).isEmpty());
    }

    // A click on Cancel Transfer, as a person makes it.
    const auto clickCancel = [&] {
        QQuickItem* button = displayItem(screen, QStringLiteral("cancelTransferButton"));
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    ASSERT_TRUE(choose(rowOf(download)));
    EXPECT_FALSE(CScreenshot::save(view.grabWindow(), QStringLiteral("screen activities download chosen")).isEmpty());
    clickCancel();
    EXPECT_TRUE(modelsWaitUntil([&] { return rowOf(download) < 0; }, 20000));
    EXPECT_TRUE(CTransferManager::instance()->getDetailActivityIDs(TW::group(down, 3)).isEmpty());
    ASSERT_TRUE(choose(rowOf(TW::group(down, 4))));
    clickCancel();
    EXPECT_TRUE(modelsWaitUntil([&] { return rowOf(TW::group(down, 4)) < 0; }, 20000));
    EXPECT_TRUE(CTransferManager::instance()->getDetailActivityIDs(TW::group(down, 4)).isEmpty());
    // The upload stays queued, its row still there.
    EXPECT_EQ(CTransferManager::instance()->getDetailActivityIDs(TW::group(up, 3)), QList<CTransferActivityID>{upload});
    EXPECT_GE(rowOf(upload), 0);
    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}
