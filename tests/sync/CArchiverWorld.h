// The world of the archiver tests: the Space of the file-system operations
// tests (a real folder and database file) whose blobs go into a real version
// cache, the local file-system events the scanner would write for entries of
// that folder, the outgoing events the archiver queued, and a process that
// holds a file open as `sleep 30 < f` does.
#pragma once

#include "CFSDBOperationsWorld.h"

#include "core/CTask.h"
#include "events/CEvent.h"
#include "sync/CArchiver.h"
#include "sync/CFileRecord.h"

#include <QList>
#include <QProcess>
#include <QString>

// An archiver whose task may always go on, as inside a running task; the
// rescan errors it records belong to the Space's archiver task.
class CTestArchiver : public CArchiver
{
public:
    explicit CTestArchiver(CSpace* space)
        : CArchiver(space, space ? space->getTask(CTask::T_Archiver) : nullptr)
    {
    }
    bool isRunnable() override { return true; }
    // Entries of a folder moved on disk per transaction, at most.
    void setFolderMoveBatchEntries(int entries) { m_FolderMoveBatchEntries = entries; }
};

class CArchiverWorld : public CFSDBWorld
{
public:
    // The Space's columns besides the ones the world sets.
    explicit CArchiverWorld(const QVariantHash& spaceColumns = QVariantHash());
    ~CArchiverWorld();

    bool isReady() const { return isValid() && m_ArchiveReady; }
    // Lets the Space's tasks run, as a started program does; whether its
    // scanner may run then.
    bool letTasksRun() const;
    CTask* task() const { return space()->getTask(CTask::T_Archiver); }
    QString path(const QString& relative) const { return root() + QLatin1Char('/') + relative; }

    // The picture of an entry below the root, as the scanner takes it.
    CFileRecord record(const QString& relative) const;
    // The events the scanner writes for what it found.
    CEvent created(const QString& relative, bool force = false) const;
    CEvent modified(const QString& relative, bool force = false) const;
    CEvent moved(const CFileRecord& before, const QString& relativeNow) const;
    CEvent deleted(const CFileRecord& before) const;

    // Stores the event in tbl_eventfs as the scanner does; the row's ID.
    static unsigned int store(CEvent event);
    // The events queued for the other members, oldest first.
    static QList<CEvent> outgoing();
    static QList<CEventType::EventType> outgoingTypes();
    // The live (or trashed) rows at one place.
    static QList<CDBFile> rowsAt(const QString& path, const QString& name, bool trashed = false);

    // Takes the entry in as the archiver does for a scanner's created event.
    bool takeIn(const QString& relative);

    // Another process holds the file open for reading until release().
    bool holdOpen(const QString& relative);
    void release();

    bool mkdir(const QString& relative) const;
    bool remove(const QString& relative) const;
    bool rename(const QString& from, const QString& to) const;
    // Sets a file's modify time to whole seconds since 1970.
    bool setModifyTime(const QString& relative, qint64 seconds) const;

private:
    bool m_ArchiveReady = false;
    QProcess m_Holder;
};
