// Looks after the client's data folder (setting "data-path"): the volume that
// holds it, an error word mirrored onto every Space, the check of a folder
// the user proposes as the new data folder, the move of the data into it at
// the next start and the removal of the data entries from the folder left
// behind. A pending move and a pending cleanup travel across starts in the
// settings "new-data-path" and "cleanup-data-path".
#pragma once

#include "fs/CFSVolumeInfo.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class CProgressEnabledDir;

class CAppDataManager : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CAppDataManager)

public:
    enum Error : quint32 {
        ADE_None = 0,
        ADE_LowDiskSpace = 1,
    };
    Q_ENUM(Error)

    // Result codes of checkNewDataDirectory.
    enum CheckResult {
        CR_Passed = 0,
        CR_NothingToCheck = 1,
        CR_PendingCleanup = 2,
        CR_Nested = 3,
        CR_DataFolderEntriesOnly = 4,
        CR_ForeignEntries = 5,
        CR_CheckFailed = 6,
        CR_NotEnoughSpace = 7,
    };

    // Space the data needs on a new volume beyond the version cache.
    static const qint64 s_ReserveBytes = 314572800;

    CFSVolumeInfo getVolumeInfo() const;
    quint32 getErrors() const { return m_Errors.load(); }
    // True when every bit of e is set; for ADE_None when no bit is.
    bool hasError(Error e) const;
    void setError(Error e);
    void unsetError(Error e);

    // Checks a folder proposed as new data folder; title and message say
    // what to tell the user.
    int checkNewDataDirectory(CPath path, bool acceptDataFolder, QString& title, QString& message);
    // Removes the data entries of the folder in "cleanup-data-path". Always
    // the empty text; an incomplete removal is retried at the next start.
    QString cleanup();
    // Moves the data folder to "new-data-path": the empty text when it was
    // moved, when there was nothing to move and when cancelled.
    QString moveDataDirectoryToNewDataDirectory();
    void cancelMoveDirectory();

    // The names that belong in a data folder, without separators.
    static QStringList dataFolderEntries();
    // The names of a folder's entries of every type but hidden ones; empty
    // for a missing folder.
    static QStringList listEntries(const CPath& folder);
    // The listed entries of a folder that are not data-folder entries.
    static QStringList foreignEntries(const QStringList& listed);

signals:
    void appDataErrorsChanged();
    void moveProgress(int current, int max);

protected slots:
    void onSubProgress(int current, int maximum);

protected:
    CAppDataManager();
    ~CAppDataManager() override;

private:
    void setSpaceErrors(bool on);
    void setStep(int step);
    // Removes the data entries of a folder, with progress; false when one
    // could not go.
    bool removeDataEntries(const CPath& folder);
    // Empty when the volume of a folder has room for `bytes`, else the text
    // for the user.
    QString checkVolumeRoom(const CPath& folder, qint64 bytes) const;
    // The bytes the data entries of a folder hold; false when one cannot be
    // read.
    static bool countDataBytes(const CPath& folder, const QStringList& entries, qint64& bytes);

    // The volume of the data folder, and the folder it was found for: found
    // again once the data folder is another.
    mutable CFSVolumeInfo m_VolumeInfo;
    mutable CPath m_VolumePath;
    std::atomic<quint32> m_Errors{ADE_None};
    // Guards the volume information and the updates of the error word.
    mutable QMutex m_Mutex;
    std::atomic<int> m_Cancel{0};
    int m_CurrentStep = 0;
    int m_StepCount = 0;
    // Points at whatever folder is being removed from or copied out of.
    CProgressEnabledDir* m_WorkingDir = nullptr;
};
