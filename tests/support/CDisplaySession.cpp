#include "CDisplaySession.h"
#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace {

CDisplaySession* g_Current = nullptr;

QProcessEnvironment displayEnvironment(const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

} // namespace

CDisplaySession::CDisplaySession() = default;

CDisplaySession::~CDisplaySession()
{
    stop();
    if (g_Current == this)
        g_Current = nullptr;
}

bool CDisplaySession::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_Error = QStringLiteral("Xvfb is not installed (package xvfb, see scripts/setup.sh): no display to draw on");
        return false;
    }
    // Xvfb writes the display number it took to the descriptor named, here
    // its standard output, once it accepts clients.
    m_Server.setProcessChannelMode(QProcess::SeparateChannels);
    m_Server.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
    QByteArray number;
    QDeadlineTimer deadline(20000);
    if (m_Server.waitForStarted(10000)) {
        while (!number.contains('\n') && !deadline.hasExpired() &&
               m_Server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            number += m_Server.readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty()) {
        m_Error = QStringLiteral("Xvfb did not start: %1")
                      .arg(QString::fromLocal8Bit(m_Server.readAllStandardError()).trimmed());
        m_Server.stop();
        return false;
    }
    m_Display = QLatin1Char(':') + QString::fromLatin1(number);
    return true;
}

bool CDisplaySession::isRunning() const
{
    return m_Server.state() == QProcess::Running;
}

QStringList CDisplaySession::desktopVariables()
{
    return {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE_FULL_SESSION"),
            QStringLiteral("GNOME_DESKTOP_SESSION_ID"), QStringLiteral("DESKTOP_SESSION"),
            QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("BROWSER"), QStringLiteral("DEFAULT_BROWSER"),
            QStringLiteral("QT_QPA_PLATFORMTHEME")};
}

bool CDisplaySession::enterEnvironment(const QString& runtimeDir)
{
    if (m_Display.isEmpty()) {
        m_Error = QStringLiteral("no display started");
        return false;
    }
    if (!QDir().mkpath(runtimeDir) ||
        !QFile::setPermissions(runtimeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_Error = QStringLiteral("cannot make the runtime folder %1").arg(runtimeDir);
        return false;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    qputenv("DISPLAY", m_Display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Printers too are the test's own: a CPrintQueue listens here, and
    // until one does, Qt finds none (rather than the machine's).
    qputenv("CUPS_SERVER", QFile::encodeName(runtimeDir + QStringLiteral("/cups.sock")));
    for (const QString& name : desktopVariables())
        qunsetenv(name.toLatin1().constData());
    qputenv("DBUS_SESSION_BUS_ADDRESS", noSessionBus(runtimeDir).toLocal8Bit());
    return true;
}

QString CDisplaySession::noSessionBus(const QString& runtimeDir)
{
    return QStringLiteral("unix:path=") + runtimeDir + QStringLiteral("/no-session-bus");
}

bool CDisplaySession::startWindowManager(int timeoutMs)
{
    if (m_WindowManager.state() != QProcess::NotRunning)
        return true;
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (openbox.isEmpty() || xprop.isEmpty()) {
        m_Error = QStringLiteral("openbox or xprop is not installed (packages openbox, x11-utils)");
        return false;
    }
    // An openbox that ends at once is started again: on a loaded machine it
    // was seen to end silently while taking the display.
    QString ended;
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_WindowManager.setProcessEnvironment(displayEnvironment(m_Display));
        m_WindowManager.start(openbox, {QStringLiteral("--sm-disable")});
        if (!m_WindowManager.waitForStarted(10000)) {
            m_Error = QStringLiteral("openbox did not start: %1").arg(m_WindowManager.errorString());
            return false;
        }
        // A window manager announces itself with a window named on the root
        // window; before that, windows shown are not yet framed.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QProcess probe;
            probe.setProcessEnvironment(displayEnvironment(m_Display));
            probe.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            if (probe.waitForFinished(5000) && probe.readAllStandardOutput().contains("window id") &&
                m_WindowManager.state() == QProcess::Running)
                return true;
            if (m_WindowManager.state() == QProcess::NotRunning)
                break;
            if (QCoreApplication::instance())
                serveEventsFor(50);
        }
        if (m_WindowManager.state() != QProcess::NotRunning)
            break;
        ended += QStringLiteral(" [ended with %1 %2: %3]")
                     .arg(m_WindowManager.exitStatus() == QProcess::CrashExit ? QStringLiteral("signal")
                                                                               : QStringLiteral("code"))
                     .arg(m_WindowManager.exitCode())
                     .arg(QString::fromLocal8Bit(m_WindowManager.readAllStandardError()).trimmed());
        QThread::msleep(200);
    }
    m_Error = QStringLiteral("openbox did not take the display within %1 ms:%2 %3")
                  .arg(timeoutMs)
                  .arg(ended)
                  .arg(QString::fromLocal8Bit(m_WindowManager.readAllStandardError()).trimmed());
    m_WindowManager.stop();
    return false;
}

void CDisplaySession::stop()
{
    m_WindowManager.stop();
    m_Server.stop();
}

CDisplaySession* CDisplaySession::current()
{
    return g_Current;
}

void CDisplaySession::setCurrent(CDisplaySession* session)
{
    g_Current = session;
}
