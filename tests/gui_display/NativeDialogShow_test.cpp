// A dialog that cannot be shown still ends: without an engine, a window or
// the "theme" object the alert dialog and the choice report a cancel, so
// whoever waits for their answer goes on.
#include "gui/CNativeAlertDialog.h"
#include "gui/CNativeChoice.h"
#include "gui/CQmlManager.h"
#include "support/CLogCapture.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char kSceneWithoutTheme[] = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
Window { visible: false; QtObject { objectName: "notTheTheme" } }
)";

const char kSceneWithoutWindow[] = R"(
import QtQml 2.15
QtObject { property QtObject theme: QtObject { objectName: "theme" } }
)";

} // namespace

TEST(NativeDialogShow, aShowThatCannotBeShownEndsAsACancel)
{
    struct Case
    {
        const char* scene;  // null: no engine at all
        const char* assertion;
    };
    const QList<Case> cases = {
        {nullptr, "engine"},
        {kSceneWithoutWindow, "appWindow"},
        {kSceneWithoutTheme, "theme"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QQmlApplicationEngine> engine;
        if (c.scene) {
            engine = std::make_unique<QQmlApplicationEngine>();
            engine->loadData(QByteArray(c.scene));
            ASSERT_EQ(engine->rootObjects().size(), 1) << c.assertion;
        }
        CQmlManager::instance()->setQmlApplicationEngine(engine.get());

        CNativeAlertDialog alert(QStringLiteral("t"), QStringLiteral("x"), CNativeAlertDialog::PasswordInput);
        alert.setStandardButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
        alert.setTextField(CNativeAlertDialog::Password, QStringLiteral("kept"));
        CNativeChoice choice(QStringLiteral("t"));
        choice.addButton(QStringLiteral("one"), CNativeButtonDialog::DefaultRole, 1);
        for (CNativeButtonDialog* dialog : {static_cast<CNativeButtonDialog*>(&alert),
                                            static_cast<CNativeButtonDialog*>(&choice)}) {
            QSignalSpy rejected(dialog, &CNativeButtonDialog::rejected);
            QSignalSpy finished(dialog, &CNativeButtonDialog::finished);
            CLogCapture log;
            dialog->show();
            EXPECT_EQ(log.assertions(QLatin1String(c.assertion)), 1) << c.assertion;
            EXPECT_EQ(rejected.count(), 1) << c.assertion;
            EXPECT_EQ(finished.count(), 1) << c.assertion;
            EXPECT_EQ(dialog->lastDialogCode(), CNativeButtonDialog::Rejected);
            EXPECT_EQ(dialog->lastButtonID(), -1);
        }
        EXPECT_EQ(alert.component(), nullptr);
        EXPECT_EQ(choice.component(), nullptr);
        EXPECT_EQ(alert.textField(CNativeAlertDialog::Password), QStringLiteral("kept"));
        CQmlManager::instance()->setQmlApplicationEngine(nullptr);
    }
}

TEST(NativeDialogShow, theChoiceForgetsAnOriginItemThatIsGone)
{
    CNativeChoice choice;
    auto* item = new QQuickItem;
    choice.setOriginItem(item);
    choice.setOrigin(QRectF(1, 2, 3, 4));
    choice.setStyle(CNativeChoice::BlackOpaque);
    EXPECT_EQ(choice.originItem(), item);
    delete item;
    EXPECT_EQ(choice.originItem(), nullptr);
    EXPECT_EQ(choice.origin(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(choice.style(), CNativeChoice::BlackOpaque);
}
