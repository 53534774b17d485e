// The choice at the bottom of the application window: its buttons in the
// vertical order, a pick that reports the button's ID, and the cancels (a
// click on the dim layer, Escape) that report -1 even beside a Cancel button.
#include "DialogScene.h"

#include "gui/CNativeChoice.h"
#include "support/CScreenshot.h"

#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QQuickItem* choiceItem(const CNativeChoice& choice)
{
    return qobject_cast<QQuickItem*>(choice.component());
}

QStringList modelTexts(const CNativeChoice& choice)
{
    QStringList texts;
    const QVariantList model = QQmlProperty::read(choice.component(), QStringLiteral("buttonModel")).toList();
    for (const QVariant& entry : model) {
        const QVariantMap map = entry.toMap();
        texts << map.value(QStringLiteral("btnText")).toString() + "=" + map.value(QStringLiteral("btnID")).toString();
    }
    return texts;
}

// The choice's panel is fully faded in.
bool faded(QQuickItem* item)
{
    return desktopWaitUntil([item] { return item && item->opacity() >= 1.0; });
}

class NativeChoice : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scene.ready()); }

    // The time-span choice of the screens: own buttons with IDs 1 to 3 and
    // Cancel last with an automatic ID.
    void fill(CNativeChoice& choice)
    {
        choice.addButton(CNativeButtonDialog::Cancel);
        choice.addButton(QStringLiteral("Hour"), CNativeButtonDialog::DefaultRole, 1);
        choice.addButton(QStringLiteral("Day"), CNativeButtonDialog::DefaultRole, 2);
        choice.addButton(QStringLiteral("Remove all"), CNativeButtonDialog::DestructiveRole, 3);
        choice.addButton(QStringLiteral("Keep"), CNativeButtonDialog::AcceptRole, 4);
    }

    CDialogScene scene;
};

} // namespace

TEST_F(NativeChoice, buttonsAppearInTheVerticalOrderAndAPickReportsItsId)
{
    CNativeChoice choice(QStringLiteral("Show changes of the last"));
    fill(choice);
    QSignalSpy finished(&choice, &CNativeButtonDialog::finished);
    QSignalSpy clicked(&choice, qOverload<int>(&CNativeButtonDialog::clicked));
    choice.show();
    QQuickItem* item = choiceItem(choice);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->parentItem(), scene.window()->contentItem());
    EXPECT_EQ(modelTexts(choice), QStringList({"Keep=4", "Remove all=3", "Hour=1", "Day=2", "Cancel=-2"}));
    ASSERT_TRUE(faded(item));
    QImage picture;
    EXPECT_FALSE(CScreenshot::saveWindow(scene.window()->winId(), QStringLiteral("choice-time-span"), &picture).isEmpty());
    EXPECT_TRUE(CScreenshot::requireContent(picture));

    const QPointer<QQuickItem> shown(item);
    ASSERT_TRUE(CDialogScene::click(scene.window(), QStringLiteral("choiceButton_2")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(clicked.takeFirst().first().toInt(), 2);
    EXPECT_EQ(choice.lastButtonID(), 2);
    EXPECT_EQ(choice.lastDialogCode(), CNativeButtonDialog::FinishedNonDestructive);
    EXPECT_EQ(choice.component(), nullptr);
    EXPECT_TRUE(desktopWaitUntil([&] { return shown.isNull(); }));
}

TEST_F(NativeChoice, cancelsReportMinusOneAndTheCancelButtonItsOwnId)
{
    enum Way { DimLayer, DimLayerDragged, Escape, CancelButton };
    struct Case
    {
        Way way;
        int id;
    };
    const QList<Case> cases = {{DimLayer, -1}, {DimLayerDragged, -99}, {Escape, -1}, {CancelButton, 0}};
    for (const Case& c : cases) {
        CNativeChoice choice(QStringLiteral("Working set"));
        choice.addButton(QStringLiteral("1"), CNativeButtonDialog::DefaultRole, 1);
        choice.addButton(QStringLiteral("2"), CNativeButtonDialog::DefaultRole, 2);
        choice.addButton(QStringLiteral("3"), CNativeButtonDialog::DefaultRole, 3);
        CNativeButton* cancel = choice.addButton(CNativeButtonDialog::Cancel);
        ASSERT_EQ(choice.id(cancel), 0);
        QSignalSpy finished(&choice, &CNativeButtonDialog::finished);
        QSignalSpy rejected(&choice, &CNativeButtonDialog::rejected);
        choice.show();
        ASSERT_TRUE(faded(choiceItem(choice)));
        const QPoint above(scene.window()->width() / 2, 20);
        switch (c.way) {
        case DimLayer:
            QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, above);
            QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, above + QPoint(19, 19));
            break;
        case DimLayerDragged:
            QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, above);
            QTest::mouseMove(scene.window(), above + QPoint(10, 30));
            QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, above + QPoint(10, 30));
            break;
        case Escape:
            QTest::keyClick(scene.window(), Qt::Key_Escape);
            break;
        case CancelButton:
            ASSERT_TRUE(CDialogScene::click(scene.window(), QStringLiteral("choiceButton_0")));
            break;
        }
        if (c.id == -99) {
            // A drag is no cancel: the choice is still there.
            EXPECT_EQ(finished.count(), 0);
            EXPECT_NE(choice.component(), nullptr);
            continue;
        }
        ASSERT_EQ(finished.count(), 1) << c.way;
        EXPECT_EQ(rejected.count(), 1) << c.way;
        EXPECT_EQ(choice.lastDialogCode(), CNativeButtonDialog::Rejected);
        EXPECT_EQ(choice.lastButtonID(), c.id) << c.way;
    }
}

TEST_F(NativeChoice, aTitleWithoutButtonsEndsOnlyByCancel)
{
    CNativeChoice choice(QStringLiteral("<b>clash</b> report.pdf"));
    QSignalSpy finished(&choice, &CNativeButtonDialog::finished);
    choice.show();
    QQuickItem* item = choiceItem(choice);
    ASSERT_TRUE(faded(item));
    QQuickItem* title = CDialogScene::item(item, QStringLiteral("choiceTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_TRUE(QQmlProperty::read(item, QStringLiteral("buttonModel")).toList().isEmpty());
    // A click on the panel itself is no cancel.
    ASSERT_TRUE(CDialogScene::click(scene.window(), QStringLiteral("choiceTitle")));
    EXPECT_EQ(finished.count(), 0);
    QVariant handled;
    ASSERT_TRUE(QMetaObject::invokeMethod(item, "backKeyPressed", Q_RETURN_ARG(QVariant, handled)));
    EXPECT_TRUE(handled.toBool());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(choice.lastButtonID(), -1);
}

// A person without a mouse: the keyboard is on the first button when the
// choice comes; Down, Up, Tab and Backtab move the mark, Return, Enter or
// Space press the marked button.
TEST_F(NativeChoice, theKeyboardPicksAButton)
{
    struct Case
    {
        QList<int> keys;
        int id;
    };
    const QList<Case> cases = {
        {{Qt::Key_Return}, 1},
        {{Qt::Key_Down, Qt::Key_Enter}, 2},
        {{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Space}, 2},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 0},
    };
    for (const Case& c : cases) {
        CNativeChoice choice(QStringLiteral("Working set"));
        choice.addButton(QStringLiteral("1"), CNativeButtonDialog::DefaultRole, 1);
        choice.addButton(QStringLiteral("2"), CNativeButtonDialog::DefaultRole, 2);
        CNativeButton* cancel = choice.addButton(CNativeButtonDialog::Cancel);
        ASSERT_EQ(choice.id(cancel), 0);
        QSignalSpy finished(&choice, &CNativeButtonDialog::finished);
        choice.show();
        ASSERT_TRUE(faded(choiceItem(choice)));
        for (int key : c.keys)
            QTest::keyClick(scene.window(), Qt::Key(key));
        ASSERT_EQ(finished.count(), 1) << c.id;
        EXPECT_EQ(choice.lastButtonID(), c.id);
    }
}
