// Applies the local changes the scanner found to the database and turns
// them into outgoing events, one file-system event at a time. One object
// lives for one run of the Space's archiver task, on that task's thread,
// while the task holds the Space's task coordinator.
//
// The automatic soft locks belong here: when a local file changed while
// another process still had it open, the archiver can only record a delayed
// version, and it marks the file with a soft lock of this device naming
// that version, so that the other members see the file is being worked on.
// A periodic check takes those locks away again once the file is closed,
// trashed or gone. Locks set by hand name no version and are never touched.
#pragma once

#include "sync/CFSDBOperations.h"

class CArchiver : public CFSDBOperations
{
    Q_OBJECT

public:
    CArchiver(CSpace* space, CTask* task);
    ~CArchiver() override;

    // The task's isRunnable(false, true) while a task runs the archiver,
    // else whether the Space's archiver may run.
    bool isRunnable() override;

    // ---- Automatic soft locks ------------------------------------------------------------------

    // Sets the soft lock of this device on a file whose new version came
    // back delayed. True once the request was made; the status is left as
    // it was (Error for a folder or missing global IDs).
    bool handleAutoLock(const CDBFile& file, const CDBVersion& version);
    // Removes this device's automatic locks whose file is no longer held
    // open by another process, or is trashed or gone. True when it ends
    // with Success.
    bool processAutoSoftLockCheck();
};
