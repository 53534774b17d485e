// Entry point of every test program: one application object for the event
// loop and a throw-away home folder, so no test reads or writes the real one.
// Started as a helper process (TestHelperProcess.h) it runs that helper instead,
// in the environment (home included) of the test that started it.
// A program of the label "display" (KL_TEST_DISPLAY=1, see tests/CMakeLists.txt)
// first gets a private X display (CDisplaySession) and a QApplication, since
// tray menus, print dialogs and message boxes are widgets.
#include "AddressSanitizer.h"
#include "CDisplaySession.h"
#include "TestHelperProcess.h"
#include "cryptography/CSAES.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

#ifdef KL_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

bool g_KeepLibrariesLoaded = false;

#ifdef KL_TEST_ASAN
// Only the leak check below counts threads: a tree without the sanitizer
// (scripts/try-two-clients.sh builds one) would warn of it unused.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
#endif

// The leak check stops every thread and reads its stacks and thread-local
// storage; one caught in the middle of ending (a pool thread whose QThread
// has been waited for, or one stopped by a library's static destructor at
// exit) has half of that freed, and the checker itself crashes. So the check
// runs here, before any static destructor, once the threads that are ending
// have gone: the thread list has kept its length for a fifth of a second.
void checkLeaksOnceThreadsSettle()
{
#ifdef KL_TEST_ASAN
    QElapsedTimer waited;
    waited.start();
    int count = threadCount();
    QElapsedTimer stable;
    stable.start();
    while (stable.elapsed() < 200 && waited.elapsed() < 5000) {
        QThread::msleep(10);
        const int now = threadCount();
        if (now != count) {
            count = now;
            stable.restart();
        }
    }
    __lsan_do_leak_check();
#endif
}

} // namespace

// A display program keeps every library it loaded until it ends: Mesa's GL
// driver (and Chromium's parts) are unloaded before the leak check runs,
// which would leave their leaks without a module name to suppress them by
// (tests/lsan.supp). Every other program unloads as usual.
extern "C" int dlclose(void* handle)
{
    if (g_KeepLibrariesLoaded)
        return 0;
    using Close = int (*)(void*);
    static const Close real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return real ? real(handle) : -1;
}

int main(int argc, char** argv)
{
    const bool display = qgetenv("KL_TEST_DISPLAY") == "1";
    g_KeepLibrariesLoaded = display;
    // libxkbcommon reads the X server's key names with strndup() beyond
    // their end, which AddressSanitizer's strict string checks report inside
    // the X connection: a display program runs once more without them (every
    // other check stays on). Its helpers inherit the relaxed options.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (display && asan.contains("strict_string_checks=1")) {
        QByteArray relaxed = asan;
        relaxed.replace("strict_string_checks=1", "strict_string_checks=0");
        qputenv("ASAN_OPTIONS", relaxed);
        execv("/proc/self/exe", argv);
        return 3;
    }
    // The random source refuses to serve before it is seeded, as at boot.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                            static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));

    bool helper = false;
    const int helperResult = runRequestedTestHelper(argc, argv, &helper);
    if (helper)
        return helperResult;

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());

    // The display outlives the application object: its X connection closes first.
    CDisplaySession session;
    std::unique_ptr<QCoreApplication> app;
    if (display) {
        if (!session.start() || !session.enterEnvironment(home.path() + QStringLiteral("/runtime"))) {
            std::fprintf(stderr, "No display for the display tests: %s\n", qPrintable(session.errorString()));
            return 1;
        }
        CDisplaySession::setCurrent(&session);
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    app.reset();
    checkLeaksOnceThreadsSettle();
    return result;
}
