// Soft locks of a Space: advisory marks that a member edits a file (file
// lock) or that a member's client runs a Space-wide task (task lock). They
// travel between members as v3 meta items through the host server and never
// stop a file operation by themselves. CSoftLocks is the Space's list; it
// guards itself, so the Space forwards to it without holding its own lock.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "core/CLocking.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CFSLock;
class CPath;
class CSpace;

class CSoftLock : public CKLPv3SpaceMeta
{
    Q_GADGET

public:
    enum Type { Invalid = 0, FileLock = 1, TaskLock = 2 };
    Q_ENUM(Type)

    // A new lock of the logged-in account, now; with its empty id and type
    // Invalid it also stands for "no lock" in results.
    CSoftLock() = default;

    QByteArray toXML() const override;
    bool fromXML(const QByteArray& xml) override;

    // Takes an exclusive file-system lock on the file; never for an own lock
    // or one marked deleted.
    bool aquireFsLock(const CPath& path);
    void releaseFsLock();
    bool isFsLocked() const;

    Type type() const { return m_Type; }
    const QByteArray& fileGlobalId() const { return m_FileGlobalId; }
    const QByteArray& versionGlobalId() const { return m_VersionGlobalId; }
    bool isOwn() const { return m_Own; }
    bool isSynced() const { return m_Synced; }
    bool isDeleted() const { return m_Deleted; }
    bool isEmpty() const { return m_Type == Invalid && m_Id.isEmpty(); }

private:
    friend class CSoftLocks;

    QByteArray m_FileGlobalId;
    QByteArray m_VersionGlobalId;
    bool m_Own = false;
    bool m_Synced = false;
    bool m_Deleted = false;
    Type m_Type = Invalid;
    // Shared by copies; released with the last of them.
    QSharedPointer<CFSLock> m_FsLock;
};

Q_DECLARE_METATYPE(CSoftLock)

class CSoftLocks : public QObject
{
    Q_OBJECT

public:
    explicit CSoftLocks(CSpace* space);
    ~CSoftLocks() override;

    // uniqueID read as UTF-8 text, "x", the type's key name.
    static QString softLockID(CSoftLock::Type type, const QByteArray& uniqueID);

    // A new own lock, or (isNew false) the answer whether the existing lock
    // of that id is own. An own lock marked deleted is taken again (isNew).
    bool setLock(CSoftLock::Type type, const QByteArray& primaryUniqueID, const QByteArray& secondaryUniqueID,
                 const QString& userName, const QString& displayName, quint64 deviceID, bool& isNew);
    // Mark locks for deletion; they leave the list with removeLock once the
    // server has been told.
    bool deleteLock(CSoftLock::Type type, const QByteArray& primaryUniqueID, const QByteArray& secondaryUniqueID);
    bool deleteLocks(const QSet<QByteArray>& fileGlobalIDs);
    bool deleteAllLocks(quint64 deviceID);
    bool deleteAllLocks(const QString& userName);
    void removeLock(const QString& lockID);
    // removeLock for the soft-locking task after its server delete: only a
    // lock still marked deleted goes; one taken again meanwhile stays, to
    // be published anew (false).
    bool removeDeletedLock(const QString& lockID);
    void setSynced(const QString& lockID, const QDateTime& time);

    CSoftLock getLock(const QString& lockID) const;
    CSoftLock getLock(const QByteArray& fileGlobalID) const;
    bool isLocked(CSoftLock::Type type, const QByteArray& primaryUniqueID, bool* detail) const;
    QStringList lockList(bool ownOnly) const;
    QList<QByteArray> getLockedFileGlobalIDs() const;

    bool aquireFsLock(const QString& lockID, const CPath& path);
    bool aquireFsLock(const QByteArray& fileGlobalID, const CPath& path);
    void releaseFsLock(const QString& lockID);
    void releaseFsLock(const QByteArray& fileGlobalID);
    void releaseFsLocks(const QSet<QByteArray>& fileGlobalIDs);
    void releaseAllFsLocks();
    // Empties the list without signals.
    void reset();

    // Merges the server's complete list; changed tells whether locks were
    // added. A lock marked for deletion here keeps its mark while the server
    // still lists it, until removeLock takes it away.
    bool updateLocks(const QMap<QString, CSoftLock>& serverLocks, bool& changed);
    // Collects the locks to delete on and to publish to the server; false
    // when goOn stopped the pass.
    bool checkLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                    std::function<bool()> goOn);

signals:
    void softLockSet(quint32 spaceID, CSoftLock lock);
    void softLockRemoved(quint32 spaceID, CSoftLock lock);

private:
    quint32 spaceID() const;
    // Marks a lock deleted and releases its file-system lock.
    static void markDeleted(CSoftLock& lock);

    mutable CReadWriteLock m_Lock;
    CSpace* m_Space;
    QMap<QString, CSoftLock> m_Locks;
};
