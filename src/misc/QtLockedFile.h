// A file that can hold an advisory lock on its whole content between
// processes, shared for reading or exclusive for writing, and that can remove
// itself from disk when closed. Start-up guards the data folder with it.
//
// The lock belongs to this object's open file description, not to the
// process: other descriptors of the same file opened and closed elsewhere in
// the process leave it alone, and two objects in one process exclude each
// other like two processes do.
#pragma once

#include <QFile>

class QtLockedFile : public QFile
{
public:
    enum LockMode {
        NoLock = 0,
        ReadLock = 1,
        WriteLock = 2,
    };
    // Stored with the lock; a lock call with the mode and scope already held
    // keeps the lock without asking the system.
    typedef int LockScope;
    enum Flag {
        RemoveOnClose = 0x1,
        RemoveIfLockedOnClose = 0x2,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    QtLockedFile();
    explicit QtLockedFile(const QString& name);
    ~QtLockedFile() override;

    // Truncation is refused: it would wipe a file another process holds.
    bool open(QIODevice::OpenMode mode, Flags flags);
    bool open(QIODevice::OpenMode mode) override;

    // Non-blocking requests fail at once, without a message, while another
    // holder conflicts. Should the file at the path have been replaced by
    // the time the lock is granted (its previous holder removed it on
    // close), the path is opened anew and locked again.
    bool lock(LockMode mode, bool block, LockScope scope);
    bool unlock();

    bool isLocked() const { return m_LockMode != NoLock; }
    LockMode lockMode() const { return m_LockMode; }
    LockScope lockScope() const { return m_LockScope; }
    Flags flags() const { return m_Flags; }

    // A locked file flagged for removal leaves the path before its lock is
    // released, so a waiting process never holds a file nobody can find.
    void close() override;

private:
    enum class LockResult { Granted, Busy, Failed };
    LockResult setLock(short type, bool block);
    // Whether the path still names the file this object has open.
    bool isPathOurs() const;
    bool reopen();

    LockMode m_LockMode = NoLock;
    LockScope m_LockScope = 0;
    Flags m_Flags;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(QtLockedFile::Flags)
