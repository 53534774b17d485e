// A private X display for tests that show real windows: Xvfb on a display
// number it picks itself (-displayfd), so test programs run in parallel each
// get their own, with a 1920x1080 screen. A test program whose ctest entry
// carries the label "display" (KL_TEST_DISPLAY=1) gets one from main()
// before its application object; current() returns it. Further sessions can
// be started beside it (a second display for a check).
//
// enterEnvironment() makes this process a desktop-less X client: Qt then
// runs the first "xdg-open" on PATH for URLs and takes the XEmbed tray,
// which CTrayHost serves. Children the test starts inherit that world.
#pragma once

#include "CChildProcess.h"

#include <QString>
#include <QStringList>

class CDisplaySession
{
public:
    CDisplaySession();
    ~CDisplaySession();
    CDisplaySession(const CDisplaySession&) = delete;
    CDisplaySession& operator=(const CDisplaySession&) = delete;

    // Starts Xvfb; false with the reason in errorString().
    bool start();
    bool isRunning() const;
    QString errorString() const { return m_Error; }
    // ":<n>", empty before start().
    QString display() const { return m_Display; }
    qint64 serverPid() const { return m_Server.processId(); }

    // DISPLAY, QT_QPA_PLATFORM=xcb, XDG_RUNTIME_DIR (created with mode
    // 0700) and CUPS_SERVER (a socket there, see CPrintQueue) for this
    // process; the variables through which Qt would find a desktop or a
    // browser are removed, and the session bus is noSessionBus(runtimeDir).
    bool enterEnvironment(const QString& runtimeDir);
    static QStringList desktopVariables();
    // A session bus address where nothing listens: without any address,
    // libdbus forks a dbus-launch to find the display's bus, and that fork
    // of a many-threaded sanitized program was seen to hang Qt's
    // accessibility bridge (QDBusConnection::sessionBus()) for good. A
    // refused connect fails at once, with the same outcome: no bus.
    static QString noSessionBus(const QString& runtimeDir);

    // openbox, for the few checks that need a window manager (minimising,
    // frame margins); ready when it has announced itself on the root window.
    bool startWindowManager(int timeoutMs = 10000);
    qint64 windowManagerPid() const { return m_WindowManager.processId(); }

    // Ends the window manager and the X server, by their process ids.
    void stop();

    // The session main() started for a "display" test program, or null.
    static CDisplaySession* current();
    static void setCurrent(CDisplaySession* session);

private:
    CChildProcess m_Server;
    CChildProcess m_WindowManager;
    QString m_Display;
    QString m_Error;
};
