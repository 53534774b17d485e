// A system tray on the test's display: trayer, a panel of 200x32 pixels at
// the top right that hosts XEmbed tray icons (the kind Qt shows without a
// desktop's D-Bus tray). Ready when this process's Qt sees the tray
// (QSystemTrayIcon::isSystemTrayAvailable(), needs a QApplication on the
// display). Tests that start none check the program's branch without a tray.
#pragma once

#include "CChildProcess.h"

#include <QRect>
#include <QString>

class CTrayHost
{
public:
    CTrayHost();
    ~CTrayHost();
    CTrayHost(const CTrayHost&) = delete;
    CTrayHost& operator=(const CTrayHost&) = delete;

    // Starts the panel on DISPLAY and waits until the tray is available;
    // false with the reason in errorString().
    bool start(int timeoutMs = 10000);
    void stop();
    bool isRunning() const;
    qint64 processId() const { return m_Process.processId(); }
    QString errorString() const { return m_Error; }

    // Where the panel lies on a screen of that size.
    static QRect panelArea(const QRect& screen);

private:
    CChildProcess m_Process;
    QString m_Error;
};
