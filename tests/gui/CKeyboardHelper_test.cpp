// The clipboard service without a graphical application: the test programs
// run on a plain QCoreApplication, which has no clipboard. The text is
// dropped with a report instead of touching a platform that is not there,
// and the report never repeats the text (a public link carries its key).
// The clipboard itself is read back under Xvfb in tests/models_display.
#include "gui/CKeyboardHelper.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

TEST(KeyboardHelper, withoutAClipboardTheTextIsDroppedWithAReport)
{
    CLogCapture log;
    CKeyboardHelper::instance()->copyTextToClipboard(QStringLiteral("https://host.example/p?k=SECRETKEY"));
    EXPECT_EQ(log.assertions(QStringLiteral("clipboard")), 1);
    EXPECT_EQ(log.count(QStringLiteral("SECRETKEY")), 0);
}

TEST(KeyboardHelper, onTheDesktopTheKeyboardKeepsItsFirstValues)
{
    CKeyboardHelper* helper = CKeyboardHelper::instance();
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(CKeyboardHelper::exists());
    EXPECT_FALSE(helper->property("visible").toBool());
    EXPECT_FALSE(helper->property("animating").toBool());
    EXPECT_EQ(helper->property("keyboardRectangle").toRectF(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(helper->property("mouseCursorPresent").toBool());
    // Without an input method hiding the keyboard is nothing.
    helper->hide();
}
