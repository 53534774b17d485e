// Acting on the display as a person: another program's window found by its
// title, its place read, keys typed into it; the clipboard as another X
// client reads it; pictures compared pixel by pixel.
#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"
#include "support/DesktopWait.h"
#include "support/TestHelperProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A window titled "probe-window" at 100,120 (300x80) holding a line edit;
// prints the edit's text on each change.
KL_TEST_HELPER(probeWindow)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("probe-window"));
    edit.setGeometry(100, 120, 300, 80);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    });
    edit.show();
    return app.exec();
}

// Windows that come and go every few milliseconds, as a starting program's
// splash and helper windows do, and after a second one that stays, titled
// "late-window".
KL_TEST_HELPER(churningWindows)
{
    QApplication app(argc, argv);
    QTimer churn;
    QObject::connect(&churn, &QTimer::timeout, [] {
        auto* passing = new QWidget;
        passing->setGeometry(10, 10, 40, 40);
        passing->show();
        QTimer::singleShot(5, passing, &QObject::deleteLater);
    });
    churn.start(2);
    QWidget late;
    late.setWindowTitle(QStringLiteral("late-window"));
    late.setGeometry(200, 200, 120, 60);
    QTimer::singleShot(1000, &late, &QWidget::show);
    return app.exec();
}

TEST(DesktopActions, aWindowOfAnotherProgramIsFoundPlacedAndTypedInto)
{
    if (const QString missing = CDesktopActions::missingTools(
            {QStringLiteral("xdotool"), QStringLiteral("xwininfo"), QStringLiteral("import")});
        !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    EXPECT_EQ(CDesktopActions::waitForWindow(QStringLiteral("probe-window"), 300), 0u);

    QProcess probe;
    startTestHelper(probe, QStringLiteral("probeWindow"));
    ASSERT_TRUE(probe.waitForStarted(10000));
    const quintptr window = CDesktopActions::waitForWindow(QStringLiteral("probe-window"), 30000);
    ASSERT_NE(window, 0u) << probe.readAllStandardError().toStdString();
    // Without a window manager the place asked for is kept, with no frame.
    EXPECT_EQ(CDesktopActions::windowGeometry(window), QRect(100, 120, 300, 80));

    ASSERT_TRUE(CDesktopActions::type(QStringLiteral("hi 42"), window));
    QByteArray typed;
    EXPECT_TRUE(desktopWaitUntil([&]() {
        typed += probe.readAllStandardOutput();
        return typed.endsWith("hi 42\n");
    }));
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("BackSpace"), window));
    EXPECT_TRUE(desktopWaitUntil([&]() {
        typed += probe.readAllStandardOutput();
        return typed.endsWith("hi 4\n");
    }));

    QImage screen;
    QString error;
    ASSERT_FALSE(CScreenshot::saveRoot(QStringLiteral("probe window"), &screen, &error).isEmpty()) << error.toStdString();
    EXPECT_TRUE(CScreenshot::requireContent(screen.copy(100, 120, 300, 80)));
    probe.kill();
    probe.waitForFinished(5000);
}

TEST(DesktopActions, aWindowIsFoundWhileOtherWindowsComeAndGo)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("xdotool")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QProcess churning;
    startTestHelper(churning, QStringLiteral("churningWindows"));
    ASSERT_TRUE(churning.waitForStarted(10000));
    // A window gone while the search walks the windows is no reason to stop.
    EXPECT_NE(CDesktopActions::waitForWindow(QStringLiteral("late-window"), 60000), 0u)
        << churning.readAllStandardError().toStdString();
    churning.kill();
    churning.waitForFinished(5000);
}

TEST(DesktopActions, theClipboardReachesAnotherClientByteForByte)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("xclip")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    for (const QByteArray& text : {QByteArray("a b\n"), QByteArray("\xc3\xa9t\xc3\xa9 \"q\" $(x)")}) {
        QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
        bool ok = false;
        EXPECT_EQ(CDesktopActions::clipboardText(&ok), text);
        EXPECT_TRUE(ok);
    }
}

TEST(DesktopActions, picturesAreComparedPixelByPixel)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("compare")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QImage blue(32, 32, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QImage spotted = blue;
    for (int x = 0; x < 5; ++x)
        spotted.setPixelColor(x, 7, Qt::yellow);
    QImage larger(40, 32, QImage::Format_RGB32);
    larger.fill(Qt::blue);
    const QString bluePath = CScreenshot::save(blue, QStringLiteral("blue"));
    const QString spottedPath = CScreenshot::save(spotted, QStringLiteral("spotted"));
    const QString largerPath = CScreenshot::save(larger, QStringLiteral("larger"));
    const struct
    {
        QString first;
        QString second;
        qint64 differing;
    } cases[] = {
        {bluePath, bluePath, 0},
        {bluePath, spottedPath, 5},
        {bluePath, largerPath, -1},
        {bluePath, bluePath + QStringLiteral(".missing"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.toStdString());
        EXPECT_EQ(CDesktopActions::differingPixels(c.first, c.second), c.differing);
    }
}

} // namespace
