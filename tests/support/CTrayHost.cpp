#include "CTrayHost.h"

#include "DesktopWait.h"

#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace {

const int c_PanelWidth = 200;
const int c_PanelHeight = 32;

} // namespace

CTrayHost::CTrayHost() = default;

CTrayHost::~CTrayHost()
{
    stop();
}

bool CTrayHost::start(int timeoutMs)
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty()) {
        m_Error = QStringLiteral("trayer is not installed (package trayer)");
        return false;
    }
    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_Process.setStandardOutputFile(QProcess::nullDevice());
    m_Process.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                             QStringLiteral("--width"), QString::number(c_PanelWidth), QStringLiteral("--height"),
                             QString::number(c_PanelHeight)});
    if (!m_Process.waitForStarted(10000)) {
        m_Error = QStringLiteral("trayer did not start: %1").arg(m_Process.errorString());
        return false;
    }
    // Qt learns of the tray from the X server's selection owner change,
    // which arrives through the event loop.
    if (!desktopWaitUntil([]() { return QSystemTrayIcon::isSystemTrayAvailable(); }, timeoutMs, 50)) {
        m_Error = m_Process.state() == QProcess::NotRunning
                      ? QStringLiteral("trayer ended with code %1").arg(m_Process.exitCode())
                      : QStringLiteral("no system tray on the display %1 ms after trayer started").arg(timeoutMs);
        m_Process.stop();
        return false;
    }
    return true;
}

void CTrayHost::stop()
{
    m_Process.stop();
}

bool CTrayHost::isRunning() const
{
    return m_Process.state() == QProcess::Running;
}

QRect CTrayHost::panelArea(const QRect& screen)
{
    return QRect(screen.right() + 1 - c_PanelWidth, screen.top(), c_PanelWidth, c_PanelHeight);
}
