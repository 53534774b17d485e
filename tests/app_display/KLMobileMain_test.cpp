#include "app/KLMobileMain.h"

#include "gui/CGuiNotificationManager.h"
#include "gui/CNativeActivityIndicator.h"
#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeButton.h"
#include "gui/CNativeChoice.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenManager.h"
#include "models/CFileListModel.h"
#include "models/CTransferActivityListModel.h"
#include "models/CVersionListModel.h"
#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

const char kShellItemRoot[] = "import QtQuick 2.15\nItem { }\n";
const char kShellBroken[] = "import QtQuick 2.15\nWindow { this is not QML\n";

QString writeShellQml(const QTemporaryDir& dir, const char* name, const char* text)
{
    QFile file(dir.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(text);
    return file.fileName();
}

QObject* shellContextObject(QQmlApplicationEngine* engine, const char* name)
{
    return engine->rootContext()->contextProperty(QLatin1String(name)).value<QObject*>();
}

} // namespace

// Under a plain QGuiApplication (no widgets), with the main file given as
// the argument, or the program's own one: prints the double-click interval.
KL_TEST_HELPER(shellUnderGuiApplication)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QQmlApplicationEngine* engine = args.size() > 1 ? setupQmlEngineWith(QUrl::fromLocalFile(args.at(1)))
                                                    : setupQmlEngine();
    if (!engine)
        return 42;
    std::printf("interval=%d\n", engine->rootContext()->contextProperty(QStringLiteral("_doubleClickInterval")).toInt());
    std::fflush(stdout);
    delete engine;
    CQmlManager::releaseInstance();
    return 0;
}

class QmlEngineSetUpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_Engine = setupQmlEngine(); }
    static void TearDownTestSuite()
    {
        delete s_Engine;
        s_Engine = nullptr;
        CQmlManager::instance()->setQmlApplicationEngine(nullptr);
    }
    static QQmlApplicationEngine* s_Engine;
};
QQmlApplicationEngine* QmlEngineSetUpTest::s_Engine = nullptr;

TEST_F(QmlEngineSetUpTest, loadsTheWindowAndHandsItToTheManagers)
{
    ASSERT_NE(s_Engine, nullptr);
    auto* window = qobject_cast<QQuickWindow*>(s_Engine->rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CQmlManager::instance()->getEngine(), s_Engine);
    EXPECT_EQ(CScreenManager::instance()->applicationWindow(), window);
    EXPECT_EQ(window->title(), QCoreApplication::translate("KLMobileMain", "Keldarine"));
    EXPECT_NE(CQmlManager::instance()->getQmlView(QStringLiteral("theme")), nullptr);
    EXPECT_NE(CQmlManager::instance()->getQmlView(QStringLiteral("spaceList")), nullptr);
}

TEST_F(QmlEngineSetUpTest, publishesValuesServicesAndModels)
{
    ASSERT_NE(s_Engine, nullptr);
    QQmlContext* context = s_Engine->rootContext();
    EXPECT_EQ(context->contextProperty(QStringLiteral("_doubleClickInterval")).toInt(),
              QApplication::doubleClickInterval());
    for (const char* flag : {"_isDevice", "_isCellularDevice", "_isTablet", "_hasIcloudSupport", "_isBrightdesk"}) {
        const QVariant value = context->contextProperty(QLatin1String(flag));
        EXPECT_TRUE(value.isValid() && !value.toBool()) << flag;
    }
    EXPECT_EQ(context->contextProperty(QStringLiteral("_pixelScalingFactor")).toInt(), 1);
    EXPECT_EQ(shellContextObject(s_Engine, "_versionModel"), static_cast<QObject*>(CFileListModel::getVersionModel()));
    EXPECT_NE(CFileListModel::getVersionModel(), nullptr);
    auto* spaceActivities =
        qobject_cast<CTransferActivityListModel*>(shellContextObject(s_Engine, "_spaceactivitymodel"));
    ASSERT_NE(spaceActivities, nullptr);
    EXPECT_EQ(static_cast<int>(spaceActivities->mode()), 2);
    EXPECT_EQ(shellContextObject(s_Engine, "_screenManager"), CScreenManager::instance());
    // The desktop form of the notification manager, and no plain one.
    EXPECT_EQ(shellContextObject(s_Engine, "_notificationManager"),
              static_cast<QObject*>(CGuiNotificationManager::instance()));
    EXPECT_FALSE(CNotificationManager::exists());
    for (const char* name : {"_userSpaceListModel", "_fileBrowser", "_httpApi", "_settings", "_updateInfo",
                             "_commentModel", "_pitsnapshotmodel", "_notificationManager", "nativeFileExport"})
        EXPECT_NE(shellContextObject(s_Engine, name), nullptr) << name;
}

TEST_F(QmlEngineSetUpTest, servesTheWindowsPicturesThroughFourProviders)
{
    ASSERT_NE(s_Engine, nullptr);
    const struct
    {
        const char* id;
        QQmlImageProviderBase::ImageType type;
        bool asynchronous;
    } providers[] = {{"encrypted", QQmlImageProviderBase::Image, true},
                     {"thumbnail", QQmlImageProviderBase::Image, true},
                     {"effect", QQmlImageProviderBase::Image, false},
                     {"qrcode", QQmlImageProviderBase::Pixmap, false}};
    for (const auto& p : providers) {
        QQmlImageProviderBase* provider = s_Engine->imageProvider(QLatin1String(p.id));
        ASSERT_NE(provider, nullptr) << p.id;
        EXPECT_EQ(provider->imageType(), p.type) << p.id;
        EXPECT_EQ(provider->flags().testFlag(QQmlImageProviderBase::ForceAsynchronousImageLoading), p.asynchronous)
            << p.id;
    }
}

// No page of the window places the media picker, but QML written against
// it loads and gets its answers; the date picker makes its calendar from
// the window's resources.
TEST_F(QmlEngineSetUpTest, aPageWithTheMediaAndDatePickersLoadsWithoutWarnings)
{
    ASSERT_NE(s_Engine, nullptr);
    CLogCapture log;
    QQmlComponent component(s_Engine);
    component.setData("import QtQuick 2.15\n"
                      "import com.keldarine.nativemediapicker 1.0\n"
                      "import com.keldarine.nativedatetimepicker 1.0\n"
                      "Item {\n"
                      "  property int status: picker.authorizationStatus(NativeMediaPicker.PhotoAlbum)\n"
                      "  property int asked: picker.requestAuthorization(NativeMediaPicker.Camera)\n"
                      "  NativeMediaPicker { id: picker }\n"
                      "  NativeDateTimePicker { id: dates; width: 280; height: 260\n"
                      "    selectedDateTime: new Date(2026, 0, 5) }\n"
                      "  property bool calendarMade: dates.children.length === 1\n"
                      "  Component.onCompleted: { picker.refreshAlbums(); picker.importFromFS(3, \"/\") }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/MediaPickerPage.qml")));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_NE(page, nullptr) << component.errorString().toStdString();
    EXPECT_EQ(page->property("status").toInt(), 0);
    EXPECT_EQ(page->property("asked").toInt(), 0);
    EXPECT_TRUE(page->property("calendarMade").toBool());
    EXPECT_TRUE(log.records().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST_F(QmlEngineSetUpTest, uncreatableTypesSayWhy)
{
    ASSERT_NE(s_Engine, nullptr);
    struct Case
    {
        const char* module;
        const char* type;
        const char* message;
    };
    const Case cases[] = {
        {"spacelistmodel", "SpaceListModel", "Error! Can't create type SpaceListModel!"},
        {"versionlistmodel", "VersionListModel", "Error! Can't create type CVersionListModel!"},
        {"screenmanager", "ScreenManager", "Error! Can't create type ScreenManager!"},
        {"nativefileexport", "NativeFileExport", "Error! Can't create type NativeFileExport!"},
        {"fileexportinfo", "FileExportInfo", "Error! Can't create type FileExportInfo!"},
    };
    for (const Case& c : cases) {
        QQmlComponent component(s_Engine);
        component.setData(QStringLiteral("import com.keldarine.%1 1.0\n%2 {}\n")
                              .arg(QLatin1String(c.module), QLatin1String(c.type))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> made(component.create());
        EXPECT_EQ(made, nullptr) << c.type;
        EXPECT_TRUE(component.errorString().contains(QLatin1String(c.message)))
            << c.type << ": " << component.errorString().toStdString();
    }
    QQmlComponent creatable(s_Engine);
    creatable.setData("import com.keldarine.featureupgradeconfirmation 1.0\nFeatureUpgradeConfirmation {}\n", QUrl());
    std::unique_ptr<QObject> made(creatable.create());
    EXPECT_NE(made, nullptr) << creatable.errorString().toStdString();
}

// The screens declare the native controls by their modules and reach the
// answers' vocabulary through them.
TEST_F(QmlEngineSetUpTest, nativeControlsAreDeclaredInQmlWithTheirEnumerations)
{
    ASSERT_NE(s_Engine, nullptr);
    QQmlComponent component(s_Engine);
    component.setData(R"(
import QtQuick 2.15
import com.keldarine.nativeactivityindicator 1.0
import com.keldarine.nativealertdialog 1.0
import com.keldarine.nativechoice 1.0
Item {
    NativeChoice {
        objectName: "choice"
        title: "Filter"
        Component.onCompleted: { addButton("Images", NativeChoice.DefaultRole, 1); addButton(NativeChoice.Cancel) }
    }
    NativeAlertDialog {
        objectName: "alert"
        style: NativeAlertDialog.PasswordInput
        Component.onCompleted: setStandardButtons(NativeAlertDialog.Ok | NativeAlertDialog.Cancel)
    }
    NativeActivityIndicator { objectName: "indicator"; running: true; style: NativeActivityIndicator.Large }
}
)",
                      QUrl());
    std::unique_ptr<QObject> made(component.create());
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    auto* choice = made->findChild<CNativeChoice*>(QStringLiteral("choice"));
    auto* alert = made->findChild<CNativeAlertDialog*>(QStringLiteral("alert"));
    auto* indicator = made->findChild<CNativeActivityIndicator*>(QStringLiteral("indicator"));
    ASSERT_TRUE(choice && alert && indicator);
    QList<int> choiceIDs;
    for (CNativeButton* button : choice->buttons(CNativeButtonDialog::GnomeVerticalLayout))
        choiceIDs << choice->id(button);
    EXPECT_EQ(choiceIDs, QList<int>({1, 0}));
    EXPECT_EQ(choice->standardButton(0), CNativeButtonDialog::Cancel);
    EXPECT_EQ(alert->style(), CNativeAlertDialog::PasswordInput);
    EXPECT_NE(alert->button(CNativeButtonDialog::Ok), nullptr);
    EXPECT_NE(alert->button(CNativeButtonDialog::Cancel), nullptr);
    // Completed by QML, the indicator drew its component in the engine's
    // window context and started it.
    ASSERT_NE(indicator->component(), nullptr);
    EXPECT_TRUE(QQmlProperty::read(indicator->component(), QStringLiteral("running")).toBool());
    EXPECT_EQ(QQmlProperty::read(indicator->component(), QStringLiteral("style")).toInt(), 1);
}

TEST(QmlEngineMainFile, brokenFileGivesNoEngineAndAnItemRootEndsTheProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        CLogCapture log;
        EXPECT_EQ(setupQmlEngineWith(QUrl::fromLocalFile(writeShellQml(dir, "broken.qml", kShellBroken))), nullptr);
        EXPECT_EQ(log.assertions(QStringLiteral("!engine->rootObjects().isEmpty()")), 1);
    }

    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    startTestHelper(helper, QStringLiteral("shellUnderGuiApplication"),
                    {writeShellQml(dir, "item.qml", kShellItemRoot)});
    ASSERT_TRUE(helper.waitForFinished(120000));
    const QString output = QString::fromUtf8(helper.readAll());
    EXPECT_TRUE(helper.exitStatus() == QProcess::CrashExit || helper.exitCode() != 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Error: Your root item has to be a Window."))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("interval=")));
}

TEST(QmlEngineMainFile, doubleClickIntervalIs400WithoutWidgets)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("shellUnderGuiApplication"));
    ASSERT_TRUE(helper.waitForFinished(120000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardOutput().contains("interval=400"));
}

TEST(WebEngineProcess, isAnnouncedOnlyWhenItLiesBesideTheProgram)
{
    const QByteArray before = qgetenv("QTWEBENGINEPROCESS_PATH");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        CLogCapture log;
        qputenv("QTWEBENGINEPROCESS_PATH", "/kept");
        EXPECT_FALSE(announceWebEngineProcess(dir.path()));
        EXPECT_EQ(qgetenv("QTWEBENGINEPROCESS_PATH"), QByteArray("/kept"));
        EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
    }
    // The test program has the program's link beside it: the link's own
    // path, not where it points.
    const QString link = QCoreApplication::applicationDirPath() + QStringLiteral("/libexecs/QtWebEngineProcess");
    ASSERT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(announceWebEngineProcess(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(QString::fromUtf8(qgetenv("QTWEBENGINEPROCESS_PATH")), QDir::cleanPath(link));
    if (before.isNull())
        qunsetenv("QTWEBENGINEPROCESS_PATH");
    else
        qputenv("QTWEBENGINEPROCESS_PATH", before);
}
