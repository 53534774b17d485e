// The clipboard that the screens write through the keyboard helper, read
// back by another X client (xclip) on the test's own display.
#include "gui/CKeyboardHelper.h"

#include "support/CDesktopActions.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardHelperClipboard, anotherProgramPastesTheTextExactlyAsCopied)
{
    const QString texts[] = {
        QStringLiteral("a  b\n"),
        QStringLiteral("  leading and trailing  "),
        QStringLiteral("https://host.example/p?k=KEY#frag ünï"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        CKeyboardHelper::instance()->copyTextToClipboard(text);
        bool ok = false;
        const QByteArray pasted = CDesktopActions::clipboardText(&ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(QString::fromUtf8(pasted), text);
    }
}

} // namespace
