// The alert dialog as a real window over the application window: its
// buttons in the desktop's order, the fields of its styles filled and read
// back, the window's close button as a cancel, a second show replacing the
// first window, and outside text that stays text.
#include "DialogScene.h"

#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeButton.h"
#include "support/CScreenshot.h"

#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

QQuickWindow* alertWindow(const CNativeAlertDialog& dialog)
{
    return qobject_cast<QQuickWindow*>(dialog.component());
}

QVariantList modelIDs(const CNativeAlertDialog& dialog)
{
    QVariantList ids;
    const QVariantList model = QQmlProperty::read(dialog.component(), QStringLiteral("buttonModel")).toList();
    for (const QVariant& entry : model)
        ids << entry.toMap().value(QStringLiteral("btnText"));
    return ids;
}

class NativeAlertDialog : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scene.ready()); }
    CDialogScene scene;
};

} // namespace

TEST_F(NativeAlertDialog, aDialogMadeInCodeShowsOverTheApplicationWindowAndReportsThePress)
{
    CNativeAlertDialog dialog(QStringLiteral("Remove the Space?"),
                              QStringLiteral("The files stay on the server."), CNativeAlertDialog::Default);
    dialog.setStandardButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
    dialog.show();
    QQuickWindow* window = alertWindow(dialog);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    EXPECT_EQ(window->transientParent(), scene.window());
    EXPECT_EQ(window->modality(), Qt::ApplicationModal);
    EXPECT_EQ(window->title(), QStringLiteral("Remove the Space?"));
    EXPECT_EQ(modelIDs(dialog), QVariantList({"Cancel", "OK"}));

    ASSERT_TRUE(desktopWaitUntil([&] {
        return CDialogScene::item(window->contentItem(), QStringLiteral("alertButton_-2")) != nullptr;
    }));
    const QImage picture = window->grabWindow();
    EXPECT_TRUE(CScreenshot::requireContent(picture));
    EXPECT_FALSE(CScreenshot::save(picture, QStringLiteral("alert-ok-cancel")).isEmpty());

    // The keyboard is the alert's while it stands, and the application
    // window's again once it is gone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    const QPointer<QQuickWindow> shown(window);
    ASSERT_TRUE(CDialogScene::click(window, QStringLiteral("alertButton_-2")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(dialog.lastDialogCode(), CNativeButtonDialog::Accepted);
    EXPECT_EQ(dialog.lastStandardButton(), CNativeButtonDialog::Ok);
    EXPECT_EQ(dialog.component(), nullptr);
    EXPECT_TRUE(desktopWaitUntil([&] { return shown.isNull(); }));
    EXPECT_TRUE(QTest::qWaitForWindowActive(scene.window(), 10000));
}

TEST_F(NativeAlertDialog, theFieldsOfEachStyleAreFilledAndReadBack)
{
    struct Case
    {
        CNativeAlertDialog::Style style;
        bool press;  // OK pressed, else the window closed
        QString upperTyped, lowerTyped;
        QString plain, user, password;  // after the dialog ended
        QString upperPlaceholder;
    };
    const QList<Case> cases = {
        {CNativeAlertDialog::UserNamePasswordInput, true, "bob", "s3cret", "p0", "bob", "s3cret", "Username"},
        {CNativeAlertDialog::PasswordInput, true, "ignored", "s3cret", "p0", "u0", "s3cret", ""},
        {CNativeAlertDialog::PlainTextInput, true, "renamed.txt", "ignored", "renamed.txt", "u0", "w0", ""},
        // Closing keeps what was set before show().
        {CNativeAlertDialog::UserNamePasswordInput, false, "bob", "s3cret", "p0", "u0", "w0", "Username"},
    };
    for (const Case& c : cases) {
        CNativeAlertDialog dialog(QStringLiteral("Log in"), QString(), c.style);
        dialog.setTextField(CNativeAlertDialog::PlainText, QStringLiteral("p0"));
        dialog.setTextField(CNativeAlertDialog::UserName, QStringLiteral("u0"));
        dialog.setTextField(CNativeAlertDialog::Password, QStringLiteral("w0"));
        dialog.setStandardButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
        dialog.show();
        QQuickWindow* window = alertWindow(dialog);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
        const QString upper = QQmlProperty::read(window, QStringLiteral("upperTextFieldText")).toString();
        const QString lower = QQmlProperty::read(window, QStringLiteral("lowerTextFieldText")).toString();
        const QMap<CNativeAlertDialog::Style, QPair<QString, QString>> initial = {
            {CNativeAlertDialog::UserNamePasswordInput, {"u0", "w0"}},
            {CNativeAlertDialog::PasswordInput, {"", "w0"}},
            {CNativeAlertDialog::PlainTextInput, {"p0", ""}},
        };
        EXPECT_EQ(qMakePair(upper, lower), initial.value(c.style)) << c.style;
        EXPECT_EQ(QQmlProperty::read(window, QStringLiteral("upperTextFieldPlaceholderText")).toString(),
                  c.upperPlaceholder);

        QQmlProperty::write(window, QStringLiteral("upperTextFieldText"), c.upperTyped);
        QQmlProperty::write(window, QStringLiteral("lowerTextFieldText"), c.lowerTyped);
        if (c.press) {
            ASSERT_TRUE(CDialogScene::click(window, QStringLiteral("alertButton_-2")));
        } else {
            window->close();
        }
        ASSERT_EQ(finished.count(), 1) << c.style;
        EXPECT_EQ(dialog.lastDialogCode(), c.press ? CNativeButtonDialog::Accepted : CNativeButtonDialog::Rejected);
        EXPECT_EQ(dialog.textField(CNativeAlertDialog::PlainText), c.plain) << c.style;
        EXPECT_EQ(dialog.textField(CNativeAlertDialog::UserName), c.user) << c.style;
        EXPECT_EQ(dialog.textField(CNativeAlertDialog::Password), c.password) << c.style;
    }
}

TEST_F(NativeAlertDialog, withoutButtonsOnlyTheCloseButtonEndsItAndASecondShowReplacesTheWindow)
{
    CNativeAlertDialog dialog(QStringLiteral("Restart required"), QString(), CNativeAlertDialog::Default);
    QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
    QSignalSpy rejected(&dialog, &CNativeButtonDialog::rejected);
    dialog.show();
    const QPointer<QQuickWindow> first(alertWindow(dialog));
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first, 10000));
    EXPECT_TRUE(QQmlProperty::read(first, QStringLiteral("buttonModel")).toList().isEmpty());

    dialog.show();
    const QPointer<QQuickWindow> second(alertWindow(dialog));
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(second.data(), first.data());
    EXPECT_TRUE(desktopWaitUntil([&] { return first.isNull(); }));
    EXPECT_EQ(finished.count(), 0);

    ASSERT_TRUE(QTest::qWaitForWindowExposed(second, 10000));
    second->close();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_EQ(dialog.lastDialogCode(), CNativeButtonDialog::Rejected);
    EXPECT_EQ(dialog.lastStandardButton(), CNativeButtonDialog::NoButton);
    EXPECT_EQ(dialog.lastButtonID(), -1);
}

// A text naming a picture on a loopback server: shown as text, nothing is
// fetched; the same text with markup asked for does fetch it, which shows
// the server would have seen a request.
TEST_F(NativeAlertDialog, outsideTextIsShownAsTextAndFetchesNothing)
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
    const QString picture = QStringLiteral("<img src=\"http://127.0.0.1:%1/%2.png\"> report.pdf")
                                .arg(server.serverPort());

    CNativeAlertDialog plain(QStringLiteral("Conflict"), picture.arg(QStringLiteral("plain")),
                             CNativeAlertDialog::Default);
    plain.setStandardButtons(CNativeButtonDialog::Ok);
    plain.show();
    QQuickWindow* plainWindow = alertWindow(plain);
    ASSERT_NE(plainWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(plainWindow, 10000));
    QQuickItem* label = CDialogScene::item(plainWindow->contentItem(), QStringLiteral("alertText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), picture.arg(QStringLiteral("plain")));
    EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));

    CNativeAlertDialog rich(QStringLiteral("Update"), picture.arg(QStringLiteral("rich")), CNativeAlertDialog::Default);
    rich.setRichText(true);
    rich.setStandardButtons(CNativeButtonDialog::Ok);
    rich.show();
    ASSERT_TRUE(desktopWaitUntil([&] { return !requests.isEmpty(); }));
    EXPECT_EQ(requests.first(), QStringLiteral("GET /rich.png HTTP/1.1"));
    EXPECT_TRUE(requests.filter(QStringLiteral("plain")).isEmpty()) << qPrintable(requests.join(", "));
}

// A person without a mouse: the alert's accepting button has the keyboard
// when it comes; Tab goes to the other button, Return or Space presses the
// one with the focus, and Escape closes the alert as its close button does.
TEST_F(NativeAlertDialog, theKeyboardAnswersTheAlert)
{
    struct Case
    {
        QList<int> keys;
        CNativeButtonDialog::DialogCode code;
        CNativeButtonDialog::StandardButton button;
    };
    const QList<Case> cases = {
        {{Qt::Key_Return}, CNativeButtonDialog::Accepted, CNativeButtonDialog::Ok},
        {{Qt::Key_Space}, CNativeButtonDialog::Accepted, CNativeButtonDialog::Ok},
        {{Qt::Key_Tab, Qt::Key_Return}, CNativeButtonDialog::Rejected, CNativeButtonDialog::Cancel},
        {{Qt::Key_Escape}, CNativeButtonDialog::Rejected, CNativeButtonDialog::NoButton},
    };
    for (const Case& c : cases) {
        CNativeAlertDialog dialog(QStringLiteral("Password incorrect."), QString(), CNativeAlertDialog::Default);
        dialog.setStandardButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        QSignalSpy finished(&dialog, &CNativeButtonDialog::finished);
        dialog.show();
        QQuickWindow* window = alertWindow(dialog);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
        QQuickItem* ok = CDialogScene::item(window->contentItem(), QStringLiteral("alertButton_-2"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(desktopWaitUntil([&] { return ok->hasActiveFocus(); }));
        for (int key : c.keys)
            QTest::keyClick(window, Qt::Key(key));
        ASSERT_EQ(finished.count(), 1) << c.keys.size();
        EXPECT_EQ(dialog.lastDialogCode(), c.code);
        EXPECT_EQ(dialog.lastStandardButton(), c.button);
    }
}
