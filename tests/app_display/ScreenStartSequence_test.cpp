// The program's own window from the splash to the list of Spaces, in a fresh
// process per case (the screen manager is one per process): the splash runs
// its two seconds, the start-up object reports booted and started through
// its queued connections, the introduction and the tutorial come when the
// settings ask for them, and the Spaces follow only when all of it is done.
#include "app/CMobileGuiStartUp.h"
#include "app/KLMobileMain.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenManager.h"
#include "gui/KLActions.h"
#include "kernel/CSettings.h"
#include "support/CDesktopActions.h"
#include "support/CLogCapture.h"
#include "support/CScreenshot.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The start-up object as the window sees it; the start itself stays out.
class CStartSequenceStartUp : public CMobileGuiStartUp
{
public:
    CStartSequenceStartUp() : CMobileGuiStartUp(false, false) {}
    bool startApplication() override
    {
        preLoginStarted = true;
        return true;
    }
    bool preLoginStarted = false;
};

void sayStartStep(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Arguments: show-introduction and show-tutorial as 0 or 1, then the files
// for the pictures of the splash and of the Spaces (none when empty).
KL_TEST_HELPER(screenStartSequence)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    CLogCapture log(CLog::LL_Debug);
    CSettings::instance()->setSetting(CSetting::ShowIntroduction, args.value(1) == QLatin1String("1"));
    CSettings::instance()->setSetting(CSetting::ShowTutorial, args.value(2) == QLatin1String("1"));
    const QString splashShot = args.value(3);
    const QString spacesShot = args.value(4);

    CScreenManager* screens = CScreenManager::instance();
    QObject::connect(screens, &CScreenManager::currentScreenChanged,
                     [screens] { sayStartStep(QStringLiteral("screen:") + screens->currentScreen()); });
    auto* startUp = new CStartSequenceStartUp();
    if (!connectScreenManager(startUp, false))
        return 2;
    QQmlApplicationEngine* engine = setupQmlEngine();
    if (!engine)
        return 3;
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    QSignalSpy splashDone(window->findChild<QObject*>(QStringLiteral("splashTimer")), SIGNAL(triggered()));
    QSignalSpy listLoaded(window->findChild<QObject*>(QStringLiteral("spaceListLoadedTimer")), SIGNAL(triggered()));
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    screens->showAppWindow();
    const quintptr id = CDesktopActions::waitForWindow(window->title());
    if (id == 0 || !desktopWaitUntil([&] { return drawn.count() > 0; }))
        return 4;
    if (!splashShot.isEmpty())
        window->grabWindow().save(splashShot, "PNG");

    if (!splashDone.wait(10000) || (listLoaded.isEmpty() && !listLoaded.wait(10000)))
        return 5;
    sayStartStep(QStringLiteral("event:splash and list"));

    QSignalSpy introDone(screens, &CScreenManager::introFinished);
    sayStartStep(QStringLiteral("event:booted"));
    emit startUp->booted();
    if (!desktopWaitUntil([&] { return screens->currentScreen() == QLatin1String("intro") || !introDone.isEmpty(); }))
        return 6;
    if (introDone.isEmpty()) {
        sayStartStep(QStringLiteral("event:intro left"));
        screens->onIntroFinished();
    }
    if (!desktopWaitUntil([&] { return startUp->preLoginStarted; }))
        return 7;
    sayStartStep(QStringLiteral("event:start continued"));

    sayStartStep(QStringLiteral("event:started"));
    emit startUp->started();
    if (!desktopWaitUntil([&] {
            return screens->currentScreen() == QLatin1String("tutorial") ||
                   screens->currentScreen() == QLatin1String("spaces");
        }))
        return 8;
    if (screens->currentScreen() == QLatin1String("tutorial")) {
        sayStartStep(QStringLiteral("event:tutorial left"));
        screens->onTutorialFinished();
    }
    // The grab draws the scene as it stands now.
    if (!spacesShot.isEmpty())
        window->grabWindow().save(spacesShot, "PNG");

    sayStartStep(QStringLiteral("settings introduction=%1 tutorial=%2 filter=%3 replaced=%4")
                     .arg(CSettings::instance()->getSettingAsBool(CSetting::ShowIntroduction))
                     .arg(CSettings::instance()->getSettingAsBool(CSetting::ShowTutorial))
                     .arg(screens->appEventFilter() != nullptr)
                     .arg(log.assertions(QStringLiteral("m_EventFilter.isNull()"))));
    delete engine;
    CScreenManager::release();
    KLActions::release();
    CQmlManager::releaseInstance();
    delete startUp;
    return 0;
}

TEST(ScreenStartSequence, leadsFromTheSplashToTheSpacesWhenEverythingIsDone)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QStringList steps;
    };
    const QString done = QStringLiteral("settings introduction=0 tutorial=0 filter=1 replaced=0");
    const QString splashShot = CScreenshot::pathFor(QStringLiteral("splash"));
    const QString spacesShot = CScreenshot::pathFor(QStringLiteral("spaces"));
    const Case cases[] = {
        {"introduction and tutorial off",
         {QStringLiteral("0"), QStringLiteral("0"), splashShot, spacesShot},
         {QStringLiteral("event:splash and list"), QStringLiteral("event:booted"),
          QStringLiteral("event:start continued"), QStringLiteral("event:started"), QStringLiteral("screen:spaces"),
          done}},
        {"introduction and tutorial on",
         {QStringLiteral("1"), QStringLiteral("1"), QString()},
         {QStringLiteral("event:splash and list"), QStringLiteral("event:booted"), QStringLiteral("screen:intro"),
          QStringLiteral("event:intro left"), QStringLiteral("event:start continued"),
          QStringLiteral("event:started"), QStringLiteral("screen:tutorial"), QStringLiteral("event:tutorial left"),
          QStringLiteral("screen:spaces"), done}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QProcess helper;
        startTestHelper(helper, QStringLiteral("screenStartSequence"), row.arguments);
        ASSERT_TRUE(helper.waitForFinished(120000));
        const QString errors = QString::fromUtf8(helper.readAllStandardError());
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 0) << errors.toStdString();
        QStringList steps;
        for (const QString& line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("event:")) || line.startsWith(QLatin1String("screen:")) ||
                line.startsWith(QLatin1String("settings ")))
                steps.append(line);
        EXPECT_EQ(steps, row.steps) << errors.toStdString();
    }
    EXPECT_TRUE(CScreenshot::requireContent(QImage(splashShot)));
    EXPECT_TRUE(CScreenshot::requireContent(QImage(spacesShot)));
}

} // namespace
