#include "cryptography/CSRWLock.h"

#include <chrono>
#include <thread>

namespace {
constexpr std::chrono::microseconds kPollInterval(10);
}

void CSRWLock::readLock()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_guard);
            if (!m_writer) {
                ++m_readers;
                return;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void CSRWLock::writeLock()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(m_guard);
            if (!m_writer && m_readers == 0) {
                m_writer = true;
                return;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

void CSRWLock::unLock()
{
    std::lock_guard<std::mutex> hold(m_guard);
    if (m_writer)
        m_writer = false;
    else if (m_readers > 0)
        --m_readers;
}
