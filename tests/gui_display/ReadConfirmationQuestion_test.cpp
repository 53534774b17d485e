// The "Confirm read" question as a real window: a file name that is markup
// (a picture on a loopback server) is shown as typed and fetches nothing;
// Yes stores the version's open time.
#include "DialogScene.h"

#include "gui/CConfirmReadWorld.h"
#include "gui/CNativeDialogPresenter.h"

#include "support/CScreenshot.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

class CReadConfirmationDisplayFetchEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { CModelDataFetcherController::destroy(); }
};

[[maybe_unused]] ::testing::Environment* const g_ReadConfirmationDisplayFetchEnvironment =
    ::testing::AddGlobalTestEnvironment(new CReadConfirmationDisplayFetchEnvironment);

class ReadConfirmationQuestion : public ConfirmReadWorld
{
protected:
    void SetUp() override
    {
        ConfirmReadWorld::SetUp();
        ASSERT_TRUE(m_Scene.ready());
        // The program's own dialogs, not the recorder.
        CNativeDialogPresenterService::install(nullptr);
    }
    static QQuickWindow* windowTitled(const QString& title)
    {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->isVisible() && window->title() == title)
                return qobject_cast<QQuickWindow*>(window);
        }
        return nullptr;
    }
    // The button's ID in the dialog's model, by its caption.
    static QString buttonName(QQuickWindow* window, const QString& caption)
    {
        for (const QVariant& entry : QQmlProperty::read(window, QStringLiteral("buttonModel")).toList()) {
            if (entry.toMap().value(QStringLiteral("btnText")).toString() == caption)
                return QStringLiteral("alertButton_") + entry.toMap().value(QStringLiteral("btnID")).toString();
        }
        return QString();
    }

    CDialogScene m_Scene;
};

} // namespace

TEST_F(ReadConfirmationQuestion, aFileNameThatIsMarkupIsShownAsTypedAndFetchesNothing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, [&requests, socket] {
                requests << QString::fromLatin1(socket->readLine()).trimmed();
                socket->disconnectFromHost();
            });
        }
    });
    const QString name = QStringLiteral("<img src=\"http://127.0.0.1:%1/x\">").arg(server.serverPort());
    ASSERT_TRUE(addFile(2, 0, QStringLiteral("/"), name));

    CReadConfirmationDialog dialog(nullptr, false);
    QSignalSpy finished(&dialog, &CReadConfirmationDialog::finished);
    dialog.addVersion(versionOf(2));
    dialog.process();

    QQuickWindow* window = nullptr;
    ASSERT_TRUE(desktopWaitUntil([&] { return (window = windowTitled(QStringLiteral("Confirm read"))) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    const QString yes = buttonName(window, QStringLiteral("Yes"));
    ASSERT_FALSE(yes.isEmpty());
    ASSERT_TRUE(desktopWaitUntil([&] { return CDialogScene::item(window->contentItem(), yes) != nullptr; }));
    QQuickItem* label = CDialogScene::item(window->contentItem(), QStringLiteral("alertText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), name);
    EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
    const QImage picture = window->grabWindow();
    EXPECT_TRUE(CScreenshot::requireContent(picture));
    EXPECT_FALSE(CScreenshot::save(picture, QStringLiteral("confirm-read-markup-name")).isEmpty());

    ASSERT_TRUE(CDialogScene::click(window, yes));
    ASSERT_TRUE(desktopWaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(openTime(versionOf(2)), fixedNowStored());
    EXPECT_TRUE(requests.isEmpty()) << qPrintable(requests.join(QStringLiteral(", ")));
}
