#include "CChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

CChildProcess::CChildProcess(QObject* parent)
    : QProcess(parent)
{
}

CChildProcess::~CChildProcess()
{
    stop();
}

void CChildProcess::stop(int graceMs)
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(graceMs)) {
        kill();
        waitForFinished(graceMs);
    }
}

void CChildProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    const pid_t parent = getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the line above took effect.
    if (getppid() != parent)
        _exit(1);
}
