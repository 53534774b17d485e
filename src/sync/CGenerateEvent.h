// Turns the user's actions into events of the Spaces' logs.
//
// A caller (a list model, the importer, the native export, a local API
// handler) makes a generator on its stack, calls one or more actions, then
// queueEvents() once. Every event appended in between belongs to one group:
// the same event-group global ID, and path locks taken for that group on
// each path an event touches (exclusively) and on the folders above it
// (shared), so that two groups never write events for the same entry at
// the same time. A group that meets a path held by another group drops all
// its events and locks at once and refuses further locked actions until
// queueEvents() starts the next group.
//
// The locks stay held after queueEvents(): the GUI event manager of the
// Space releases them when it has processed the group's last event. A group
// none of whose events reached a manager (never queued, or its Spaces gone)
// has nobody to release them, so the generator does it itself.
//
// A generator belongs to one caller on one thread and has no lock of its
// own; the event counter is process-wide and atomic.
#pragma once

#include "core/CSpacePathKey.h"
#include "events/CEvent.h"
#include "fs/CFSInfo.h"
#include "kernel/CKernel.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CPath.h"
#include "misc/CSpacePathLockManager.h"
#include "misc/cont/COptional.h"
#include "sync/CGuiEventManager.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class CDBInbox;

class CGenerateEvent : public QObject, public CKernel
{
public:
    // The trash argument of a move.
    enum Trash {
        eToTrash = 0,   // the entry goes into the trash
        eFromTrash = 1, // the entry comes out of the trash
        eKeepTrash = 2  // a plain move or rename
    };

    explicit CGenerateEvent(QObject* parent = nullptr);
    // Drops events that were never queued; releases the group's path locks
    // when none of its events reached a GUI event manager.
    ~CGenerateEvent() override;
    CGenerateEvent(const CGenerateEvent&) = delete;
    CGenerateEvent& operator=(const CGenerateEvent&) = delete;

    // Locks the keys for the group, completes the header (creator, user,
    // time, event ID, origin EO_Gui, group ID) and appends a copy of the
    // event. False when the application stops, the device was wiped out,
    // the Space is missing or recovering, a lock is refused or the event is
    // not valid.
    bool appendEvent(CEvent& event, unsigned int spaceID, const QSet<CSpacePathKey>& keys);
    // One path lock (and shared locks on its folders) for the group. A
    // refusal drops the group: its locks and events.
    bool acquireSpacePathLock(const CSpacePathKey& key, CSpacePathLockManager::SpacePathLockType type);
    // Hands the events to the GUI event managers of their Spaces and starts
    // a new group. The map holds every event stored, by event ID; empty
    // when nothing was queued.
    QMap<unsigned int, CGuiEvent> queueEvents();
    // Completes the given events as failed in their managers.
    void cancelQueuedEvents(const QList<CGuiEvent>& events);

    QByteArray getEventGroupGlobalID() const { return m_EventGroupGlobalID; }
    // The empty key, or the key whose lock was refused in this group.
    const CSpacePathKey& getLockFailedKey() const { return m_LockFailedKey; }
    const QList<CGuiEvent>& getEvents() const { return m_Events; }

    // The next process-wide event ID; the first of a process is 0.
    static unsigned int takeEventID();

    // Actions on files, folders, versions and comments. Each checks the
    // request, logs a refused precondition and otherwise appends its
    // event(s) to the group; nothing changes until the synchroniser applies
    // them.

    // Moves, renames, trashes or restores an entry (a folder with all
    // entries below it). Target parent 0 keeps the current parent, an empty
    // name keeps the name.
    void move(unsigned int fileID, unsigned int targetParentID, const QString& newName, Trash trash);
    void createDirectory(unsigned int spaceID, const CPath& path, bool trashed);
    void createDirectory(unsigned int parentID, const QString& name, bool trashed);
    // Deletes a trashed entry for good; the Space's root folder ID empties
    // the whole trash.
    void deleteFileFromTrash(unsigned int spaceID, unsigned int fileID);
    void setFileAttributes(unsigned int fileID, CFSInfo::Attributes attributes);
    void setFileLifeCycleData(unsigned int fileID, const COptional<unsigned int>& documentMonth,
                              const COptional<unsigned int>& documentYear, const COptional<bool>& deleteBlocker);
    void setCurrentVersion(unsigned int versionID, bool withConflicts);
    void deleteVersion(unsigned int versionID);
    // Version ID 0 comments on the Space. The new comment's global ID, empty
    // when refused.
    QByteArray addComment(unsigned int spaceID, unsigned int versionID, const QString& comment,
                          const QStringList& users);
    void removeComment(unsigned int commentID);
    void newGuiFileVersion(unsigned int spaceID, const CPath& target, const CPath& source, bool deleteSource);
    void importFileVersion(unsigned int parentID, const QString& name, const CPath& source, bool deleteSource);
    void importFileVersion(unsigned int spaceID, const CPath& target, const CPath& source, bool deleteSource);
    void importFileVersion(unsigned int fileID, const CPath& source, bool deleteSource);
    // An empty target chooses one below the export folder and writes it
    // back.
    void exportFileVersion(unsigned int versionID, CPath& target);

    // Inbox and publishing actions.

    // The new inbox's global ID, empty when refused.
    QByteArray createInbox(unsigned int folderID, const COptional<QDateTime>& expiry,
                           const COptional<QString>& password, const COptional<QString>& description,
                           const COptional<unsigned int>& maxFileCount,
                           const COptional<CDateTimeHelper::DateInterval>& interval,
                           const COptional<long long>& maxFileSize, const COptional<long long>& maxSize);
    void createInbox(unsigned int spaceID, const CPath& folderPath, const COptional<QDateTime>& expiry,
                     const COptional<QString>& password, const COptional<QString>& description,
                     const COptional<unsigned int>& maxFileCount,
                     const COptional<CDateTimeHelper::DateInterval>& interval,
                     const COptional<long long>& maxFileSize, const COptional<long long>& maxSize);
    void changeInbox(unsigned int inboxID, const COptional<QDateTime>& expiry, const COptional<QString>& password,
                     const COptional<QString>& description, const COptional<unsigned int>& maxFileCount,
                     const COptional<CDateTimeHelper::DateInterval>& interval,
                     const COptional<long long>& maxFileSize, const COptional<long long>& maxSize);
    void deleteInbox(unsigned int inboxID);
    // An outside person's upload. False with the error text for the
    // uploader when refused; an upload never replaces a file (see below).
    bool importToInbox(unsigned int inboxID, const QByteArray& passwordHash, const CPath& file,
                       const QString& fileName, const QString& comment, bool deleteSource, QString& error);
    // Whether an outside person may name an upload so: one component by the
    // strict rule for names users enter, at most 255 bytes.
    static bool isInboxUploadNameAcceptable(const QString& fileName);
    // Whether an upload of that name would replace something in the inbox
    // folder: a visible entry of that name, or an upload of it that is queued
    // and not applied yet. A stranger must not overwrite what is there.
    // True, too, when the folder cannot be read.
    static bool isInboxUploadNameTaken(const CDBInbox& inbox, const QString& fileName);
    // The public URL, fully encoded; empty when refused or when no event was
    // written.
    QString publishVersion(unsigned int versionID, bool encrypted, bool shortUrl, const COptional<QDateTime>& expiry,
                           const COptional<QString>& password, const COptional<QString>& publishName);
    // True when the publish event was appended.
    bool publish(const CSpacePathKey& key, const QByteArray& versionGlobalID, const QString& publishName,
                 const COptional<QDateTime>& expiry, const COptional<QString>& password,
                 const COptional<QByteArray>& encryptionKey, const COptional<QString>& shortUrlPath);
    void setPublishMetaData(unsigned int versionID, const COptional<QDateTime>& expiry,
                            const COptional<QString>& password);
    void unpublish(unsigned int versionID);
    void unpublishAllVersions(unsigned int fileID);

private:
    void startNewGroup();
    // The current group's locks, when no event of it reached a manager.
    void releaseUnhandedLocks();

    QList<CGuiEvent> m_Events;
    QByteArray m_EventGroupGlobalID;
    CSpacePathKey m_LockFailedKey;
    // Some event of the current group is held by a GUI event manager, which
    // will release the group's locks.
    bool m_HandedOver = false;

    static std::atomic<int> m_Counter;
};
