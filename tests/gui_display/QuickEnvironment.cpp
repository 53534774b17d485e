// Qt Quick's software renderer draws the dialogs in these tests, as the
// program's OpenGL fall-back does, so their pictures do not depend on the GL
// driver of the test machine. It is chosen before the first Quick window.
#include <QByteArray>

#include <gtest/gtest.h>

namespace {

class CGuiDisplayQuickEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { qputenv("QT_QUICK_BACKEND", "software"); }
};

[[maybe_unused]] ::testing::Environment* const g_GuiDisplayQuickEnvironment =
    ::testing::AddGlobalTestEnvironment(new CGuiDisplayQuickEnvironment);

} // namespace
