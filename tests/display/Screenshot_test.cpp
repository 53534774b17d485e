// Pictures of windows drawn on the display, kept for review under the build
// tree, and the check that refuses a picture that shows nothing.
#include "support/CScreenshot.h"
#include "support/TestHelperProcess.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char c_RedSquare[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 200; height: 200; visible: true; color: "white"; title: "red-square"
    Rectangle { x: 50; y: 50; width: 100; height: 100; color: "red" }
}
)";

// Shows the red square and grabs it; null when the window never came up.
QImage grabRedSquare(QQmlApplicationEngine& engine)
{
    engine.loadData(c_RedSquare);
    if (engine.rootObjects().isEmpty())
        return {};
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window, 10000))
        return {};
    return window->grabWindow();
}

// The red square in a program of its own, drawn with the scene graph the
// first argument names: "gles" as the program's OpenGL mode 0 asks
// (AA_UseOpenGLES), "software" as its mode 2, "desktop" as Qt's default.
// Prints the colour at the square's centre and saves the picture given.
KL_TEST_HELPER(redSquare)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("desktop");
    if (mode == "gles")
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    else if (mode == "software")
        qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const QImage image = grabRedSquare(engine);
    if (image.isNull() || (argc > 2 && !image.save(QString::fromLocal8Bit(argv[2]))))
        return 1;
    std::printf("%s\n", qPrintable(image.pixelColor(100, 100).name()));
    return 0;
}

TEST(Screenshot, aQuickWindowIsGrabbedRedAtItsCentreAndKept)
{
    QQmlApplicationEngine engine;
    const QImage image = grabRedSquare(engine);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(200, 200) * image.devicePixelRatio());
    EXPECT_EQ(image.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
    EXPECT_TRUE(CScreenshot::requireContent(image));

    QString error;
    const QString path = CScreenshot::save(image, QStringLiteral("red square"), &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/gui-shots/test_display/Screenshot.aQuickWindowIsGrabbedRedAtItsCentreAndKept/red_square.png")))
        << path.toStdString();
    EXPECT_EQ(QImage(path).pixelColor(100, 100), QColor(Qt::red));

    // The whole screen from the X server, as for another program's window.
    QImage root;
    ASSERT_FALSE(CScreenshot::saveRoot(QStringLiteral("screen"), &root, &error).isEmpty()) << error.toStdString();
    EXPECT_EQ(root.size(), QSize(1920, 1080));
    EXPECT_TRUE(CScreenshot::requireContent(root));
}

TEST(Screenshot, aPictureOfOneColourIsRefused)
{
    QImage white(64, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_FALSE(CScreenshot::requireContent(white));
    EXPECT_FALSE(CScreenshot::requireContent(QImage()));
    white.setPixelColor(63, 47, Qt::black);
    EXPECT_TRUE(CScreenshot::requireContent(white));
}

TEST(Screenshot, eachSceneGraphOfTheProgramDrawsOnTheDisplay)
{
    for (const char* mode : {"desktop", "gles", "software"}) {
        SCOPED_TRACE(mode);
        const QString path = CScreenshot::pathFor(QStringLiteral("red square %1").arg(QLatin1String(mode)));
        QProcess helper;
        startTestHelper(helper, QStringLiteral("redSquare"), {QLatin1String(mode), path});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        EXPECT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("#ff0000"));
        EXPECT_TRUE(CScreenshot::requireContent(QImage(path)));
    }
}

} // namespace
