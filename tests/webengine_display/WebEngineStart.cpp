// What Qt WebEngine needs before the application object, which the common
// main() makes: its start-up hook (shared OpenGL contexts), and, only when
// the tests run as root, Chromium's sandbox switched off, since Chromium
// refuses to run as root inside it. The program itself never switches it off.
#include <QtWebEngine/qtwebengineglobal.h>

#include <unistd.h>

namespace {

bool startWebEngine()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QtWebEngine::initialize();
    return true;
}

[[maybe_unused]] const bool g_WebEngineStarted = startWebEngine();

} // namespace
