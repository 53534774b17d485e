// Keeps the log folder within its size budget and gathers the other
// diagnostic files of the client into it: the logs of the previous folder,
// the system crash reporter's report on this program and the file-manager
// extension's log. Loose logs are zipped once they have grown large, old
// archives pruned. Every failure is one critical line and a false result.
#pragma once

#include "cryptography/CZipper.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

#include <QList>

class CLogBackup : public CKernel
{
public:
    CLogBackup();
    virtual ~CLogBackup();

    // Zips one log file into the folder ("<base>.zip", or "<base>_<n>.zip"
    // when taken) and deletes it.
    bool backupLog(const CPath& logFile, const CPath& targetFolder);
    // Deletes the oldest zip files beyond the size budget. The newest archive
    // and those this object made are never deleted.
    bool removeOldBackups(const CPath& folder);
    bool collectCrashDumps(const CPath& folder, bool& found);
    bool collectShellExtLogs(const CPath& folder);
    bool saveAndBackupLogs(const CPath& previousFolder, const CPath& folder, bool& crashReportFound);

    // Where the system crash reporter leaves its reports (/var/crash).
    static void setCrashReportFolder(const CPath& folder);
    static CPath crashReportFolder();
    // The file-manager extension's log: in the user's private runtime folder,
    // under the name of the path the extension itself writes to.
    static void setShellExtensionLogPath(const CPath& path);
    static CPath shellExtensionLogPath();
    // The path the extension writes to (ShellExtUTIL::getLogPath); tests
    // move it out of the shared /tmp.
    static void setSharedShellExtensionLogPath(const CPath& path);
    static CPath sharedShellExtensionLogPath();

    static const qint64 s_BackupBudget = 30408704;
    static const qint64 s_LooseLogLimit = 31457280;
    static const qint64 s_ShellExtArchiveLimit = 1048576;

private:
    CPath crashReportPath() const;
    bool takeShellExtensionLog(const CPath& source, const CPath& target);

    CZipper m_Zipper;
    QList<CPath> m_MadeThisRun;
};
