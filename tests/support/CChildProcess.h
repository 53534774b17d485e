// A helper program the tests start (an X server, a tray, a window manager, a
// print server) that must not outlive the test program: the kernel kills it
// when the thread that started it ends (PR_SET_PDEATHSIG), so even a test
// killed with SIGKILL leaves none behind. The signal follows the thread that
// forked, so start these from the main thread. stop() and the destructor end
// it by its process id, never by name.
#pragma once

#include <QProcess>

class CChildProcess : public QProcess
{
public:
    explicit CChildProcess(QObject* parent = nullptr);
    ~CChildProcess() override;

    // SIGTERM, then SIGKILL after graceMs; returns once the child is reaped.
    void stop(int graceMs = 3000);

protected:
    void setupChildProcess() override;
};
