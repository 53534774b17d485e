// A disk that takes only so many bytes of a file, for tests of writes that a
// full disk refuses where no small file system can be mounted: while it
// lives, no file of the process grows beyond `bytes` (RLIMIT_FSIZE; 0
// leaves the limit as it is), and a write past it fails (EFBIG) instead of
// ending the process (SIGXFSZ ignored). Both are restored when it goes.
#pragma once

#include <csignal>
#include <sys/resource.h>

class CTestFileSizeLimit
{
public:
    explicit CTestFileSizeLimit(rlim_t bytes) : m_PreviousHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        m_Valid = ::getrlimit(RLIMIT_FSIZE, &m_Previous) == 0;
        if (!m_Valid || bytes == 0)
            return;
        struct rlimit small = m_Previous;
        small.rlim_cur = bytes;
        m_Valid = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~CTestFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_Previous);
        std::signal(SIGXFSZ, m_PreviousHandler);
    }
    CTestFileSizeLimit(const CTestFileSizeLimit&) = delete;
    CTestFileSizeLimit& operator=(const CTestFileSizeLimit&) = delete;

    bool isValid() const { return m_Valid; }

private:
    struct rlimit m_Previous {};
    void (*m_PreviousHandler)(int);
    bool m_Valid = false;
};
