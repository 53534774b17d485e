// The file-lock interface every file object carries, and the checks whether
// another process has a file open. On Linux nothing is locked (the lock calls
// succeed and the mode stays 0); the checks scan the descriptor links under
// /proc, so the archiver can leave alone a file that is still being written.
#pragma once

#include "misc/CPath.h"

class CFSLockPrivate;

class CFSLock
{
public:
    CFSLock();
    explicit CFSLock(const CPath& path);
    virtual ~CFSLock();

    CFSLock(const CFSLock&) = delete;
    CFSLock& operator=(const CFSLock&) = delete;

    void setFileName(const CPath& path);
    CPath getFileName() const;

    bool lockExclusive();
    bool lockShared();
    bool tryLockExclusive();
    bool tryLockShared();
    void unlock();
    int lockMode() const;

    // Whether a lock of that kind could be taken now: true means free.
    // Exclusive: no process has the file open at all; shared: no process has
    // it open for writing.
    bool checkLockExclusive() const;
    bool checkLockShared() const;

private:
    friend class CFSLockPrivate;
    CFSLockPrivate* d;
};

// How processes hold the file open, as permission bits of their descriptor
// links: 0x100 when some process reads it, 0x80 when some process writes it,
// 0 when it is open nowhere we can see. The program's own process counts.
unsigned int runThroughProc(const CPath& path);
