#include "support/CHelperThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

int currentTid()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

bool waitUntilBlocked(int tid, int milliseconds)
{
    const QString path = QStringLiteral("/proc/self/task/%1/stat").arg(tid);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray stat = file.readAll();
            // "tid (name) S ...": the state follows the closing parenthesis.
            const int close = stat.lastIndexOf(')');
            if (close >= 0 && close + 2 < stat.size() && stat.at(close + 2) == 'S')
                return true;
        }
        QThread::yieldCurrentThread();
    }
    return false;
}

CHelperThread::CHelperThread(std::function<void()> fn)
    : m_Thread([this, fn = std::move(fn)] {
        {
            CMutexLocker lock(&m_Mutex);
            m_Tid = currentTid();
            m_Started = true;
            m_Changed.wakeAll();
        }
        fn();
        CMutexLocker lock(&m_Mutex);
        m_Done = true;
        m_Changed.wakeAll();
    })
{
}

CHelperThread::~CHelperThread()
{
    // A thread that never ends is left alone: the test has failed already.
    if (join(kPatienceMs))
        return;
    m_Thread.detach();
}

bool CHelperThread::join(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    {
        CMutexLocker lock(&m_Mutex);
        while (!m_Done) {
            const qint64 left = milliseconds - timer.elapsed();
            if (left <= 0)
                return false;
            m_Changed.wait(&m_Mutex, static_cast<unsigned long>(left));
        }
    }
    if (m_Thread.joinable())
        m_Thread.join();
    return true;
}

int CHelperThread::tid()
{
    QElapsedTimer timer;
    timer.start();
    CMutexLocker lock(&m_Mutex);
    while (!m_Started && timer.elapsed() < kPatienceMs)
        m_Changed.wait(&m_Mutex, 50);
    return m_Tid;
}
