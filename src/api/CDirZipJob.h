// One folder of a Space written into a zip archive on a thread of its own,
// for the web client's folder download. The entries are fixed when the job
// is made; the thread writes each one whose content is on this disk (the
// local folder, the offline copy or the version cache) and waits, with the
// versions pinned, for the others to arrive. The archive lies in the
// export-data folder under a new global ID and is removed with the job.
//
// The server thread reads the progress while the job's thread writes it, so
// the counter, texts and pending list are kept under one mutex.
#pragma once

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "misc/CPath.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <memory>

class CDirZipJob;
class CSuperPIN;
class CZipArchive;

// Lives in the job's thread while it waits: hands arriving versions to the
// job and ends the wait once the job is finished or asked to stop.
class CDirZipJobSignalListener : public QObject
{
    Q_OBJECT

public:
    explicit CDirZipJobSignalListener(CDirZipJob* job);

public slots:
    void onVersionArchivedChanged(const CDBVersion& version);

private:
    void checkStop();

    CDirZipJob* m_Job;
};

class CDirZipJob : public QThread
{
    Q_OBJECT

public:
    CDirZipJob(const CDBFile& folder, bool recursive);
    ~CDirZipJob() override;

    void startThread();

    // Every entry was handled and the archive is closed, or the job failed.
    bool isFinished() const;
    // The archive is complete: every entry handled, archive closed, no error.
    bool isComplete() const;
    CPath getArchive() const { return m_Archive; }
    // The folder's name, or the Space's for the Space root.
    QString getFolderName() const;
    // "totalFiles", "filesZipped", "status", "isDone"; the error text goes
    // into error when there is one.
    QVariantMap getProgress(QString& error) const;

    // Whether an archive entry name stays inside the folder it is unpacked
    // into: relative, no empty, "." or ".." component (with "/" or "\" as
    // separators), no control character; a folder's one trailing "/" is
    // allowed.
    static bool isSafeEntryName(const QString& name);

protected:
    void run() override;

private:
    friend class CDirZipJobSignalListener;

    void addFileToArchive(const CDBFile& file, const CDBVersion& version);
    // The entry name of a record, relative to the zipped folder's parent.
    QString entryName(const CDBFile& file) const;
    bool writeEntry(const CDBFile& file, const CDBVersion& version, const QString& name);
    bool keepRunning() const;
    void setError(const QString& error);
    void countZipped();
    void updateStatus();
    bool hasPending() const;
    void unpin();

    CDBFile m_Folder;
    QSharedPointer<CSpace> m_Space;
    QString m_SpaceName;
    CPath m_SpaceRoot;
    bool m_Recursive = false;
    CSuperPIN* m_SuperPin = nullptr;
    QList<CDBFile> m_Files;
    CPath m_Archive;
    // Used by the job's thread only.
    std::unique_ptr<CZipArchive> m_Zip;
    QList<unsigned int> m_PinnedVersionIDs;

    mutable QMutex m_Mutex;
    int m_FilesZipped = 0;
    QString m_Status;
    QString m_Error;
    QList<CDBVersion> m_Pending;
    bool m_Closed = false;
};
