// The program's own window on the real QML engine set-up: every screen of
// the main menu and the settings page is reached through the menu's buttons,
// each shows up at two window sizes, and no screen reports a QML error on
// the way.
#include "app/CMobileGuiStartUp.h"
#include "app/CTranslations.h"
#include "app/KLMobileMain.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenManager.h"
#include "gui/KLActions.h"
#include "models/CSettingsContext.h"
#include "support/CDesktopActions.h"
#include "support/CLogCapture.h"
#include "support/CScreenshot.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class CNavigationStartUp : public CMobileGuiStartUp
{
public:
    CNavigationStartUp() : CMobileGuiStartUp(false, false) {}
    bool startApplication() override { return true; }
};

void sayNavigationStep(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QQuickItem* navigationItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = navigationItem(child, name))
            return found;
    return nullptr;
}

// Argument: the folder for the pictures.
KL_TEST_HELPER(screenNavigation)
{
    QApplication app(argc, argv);
    const QDir shots(QCoreApplication::arguments().value(1));
    CLogCapture log(CLog::LL_Debug);
    // The built-in translations, English to start with, as the start-up
    // installs them.
    CTranslations* translations = CTranslations::instance();
    translations->setAppPrefix(QStringLiteral("application_"));
    translations->setQtPrefix(QStringLiteral("qt_"));
    translations->setSuffix(QStringLiteral(".qm"));
    translations->addSearchPath(CPath(QStringLiteral(":/translations/Translations")));
    translations->installTranslation(QLocale(QLocale::English), QLocale(QLocale::English));
    CScreenManager* screens = CScreenManager::instance();
    auto* startUp = new CNavigationStartUp();
    if (!connectScreenManager(startUp, false))
        return 2;
    QQmlApplicationEngine* engine = setupQmlEngine();
    if (!engine)
        return 3;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    screens->showAppWindow();
    if (CDesktopActions::waitForWindow(window->title()) == 0)
        return 4;
    screens->setCurrentScreen(QStringLiteral("spaces"));

    const struct
    {
        const char* button;
        const char* screen;
        const char* item;
    } steps[] = {
        {"nav_invitationlist", "invitationlist", "invitationsScreen"},
        {"nav_activities", "activities", "activitiesScreen"},
        {"nav_addressbook", "addressbook", "addressBookScreen"},
        {"nav_spaces", "spaces", "spacesScreen"},
        {"nav_settings", "spaces", "settingsPage"},
    };
    QQuickItem* root = window->contentItem();
    for (const QSize size : {QSize(800, 600), QSize(1920, 1080)}) {
        window->resize(size);
        for (const auto& step : steps) {
            QQuickItem* button = navigationItem(root, QLatin1String(step.button));
            if (!button)
                return 5;
            QMetaObject::invokeMethod(button, "clicked");
            // Opening the settings restores the window, with the geometry
            // it keeps; the size under test comes back after it.
            window->resize(size);
            QQuickItem* shown = nullptr;
            if (!desktopWaitUntil([&] {
                    shown = navigationItem(root, QLatin1String(step.item));
                    return screens->currentScreen() == QLatin1String(step.screen) && shown && shown->isVisible() &&
                           shown->width() > 0 && window->width() == size.width();
                })) {
                sayNavigationStep(QStringLiteral("not shown:%1").arg(QLatin1String(step.item)));
                break;
            }
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("%1-%2x%3.png").arg(QLatin1String(step.item)).arg(size.width()).arg(size.height());
            window->grabWindow().save(shots.filePath(name), "PNG");
            sayNavigationStep(QStringLiteral("shown:%1").arg(QLatin1String(step.item)));
            if (std::string(step.item) == "settingsPage") {
                // The settings' other tabs, then the page goes away again.
                QQuickItem* tabs = navigationItem(root, QStringLiteral("settingsTabs"));
                const char* panes[] = {"accountPane", "proxyPane"};
                for (int tab = 1; tabs && tab <= 2; ++tab) {
                    tabs->setProperty("currentIndex", tab);
                    QQuickItem* pane = nullptr;
                    if (!desktopWaitUntil([&] {
                            pane = navigationItem(root, QLatin1String(panes[tab - 1]));
                            return pane && pane->isVisible();
                        }))
                        break;
                    QCoreApplication::processEvents();
                    window->grabWindow().save(
                        shots.filePath(QStringLiteral("%1-%2x%3.png")
                                           .arg(QLatin1String(panes[tab - 1]))
                                           .arg(size.width())
                                           .arg(size.height())),
                        "PNG");
                    sayNavigationStep(QStringLiteral("shown:%1").arg(QLatin1String(panes[tab - 1])));
                }
                if (tabs)
                    tabs->setProperty("currentIndex", 0);
                shown->setVisible(false);
            }
        }
    }
    // German chosen in the settings: the menu speaks it at once, and English
    // again after.
    QQuickItem* invitations = navigationItem(root, QStringLiteral("nav_invitationlist"));
    sayNavigationStep(QStringLiteral("menu:%1").arg(invitations->property("text").toString()));
    CSettingsContext::instance()->setLanguage(QStringLiteral("de"));
    sayNavigationStep(QStringLiteral("menu:%1").arg(invitations->property("text").toString()));
    CSettingsContext::instance()->setLanguage(QStringLiteral("en"));
    sayNavigationStep(QStringLiteral("menu:%1").arg(invitations->property("text").toString()));

    sayNavigationStep(QStringLiteral("qml errors:%1").arg(log.qmlErrors()));
    if (log.qmlErrors() != 0)
        for (const QString& line : log.messages())
            std::fprintf(stderr, "%s\n", qPrintable(line));
    delete engine;
    CScreenManager::release();
    KLActions::release();
    CQmlManager::releaseInstance();
    delete startUp;
    return 0;
}

TEST(ScreenNavigation, everyScreenOfTheMenuShowsAtBothSizesWithoutQmlErrors)
{
    const QString folder = QFileInfo(CScreenshot::pathFor(QStringLiteral("screens"))).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess helper;
    startTestHelper(helper, QStringLiteral("screenNavigation"), {folder});
    ASSERT_TRUE(helper.waitForFinished(180000));
    const QString errors = QString::fromUtf8(helper.readAllStandardError());
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << errors.toStdString();
    const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("shown:")).size(), 14) << errors.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("qml errors:0"))) << errors.toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("menu:")),
              (QStringList{QStringLiteral("menu:Invitations"), QStringLiteral("menu:Einladungen"),
                           QStringLiteral("menu:Invitations")}));
    for (const char* item : {"spacesScreen", "activitiesScreen", "accountPane", "proxyPane"})
        for (const char* size : {"800x600", "1920x1080"})
            EXPECT_TRUE(CScreenshot::requireContent(
                QImage(QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(item), QLatin1String(size))))));
}

} // namespace
