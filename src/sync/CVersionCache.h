// The version cache of one Space: the local store of the content of the
// Space's file versions, kept in zip packages that grow to about 2 MiB and
// up to 1001 entries each, named by resource IDs:
//
//   versionCache/GLOBALSPACEID/XX/RESOURCEID    a package (XX: first two characters)
//   versionCache/GLOBALSPACEID/package-log      the journal (CPackageLog)
//
// One package at a time is open for appending (the current package); it is
// ended (recorded as S_NEW) when full, before it is uploaded and when it is
// removed. Packages follow the installation's encryption at rest.
//
// Locks, earlier before later: the process-wide database lock, m_Mutex, the
// archive manager's size lock. The package lock (m_PackageLocked with
// m_PackageFree) is held across file work on the current package while
// m_Mutex is released.
#pragma once

#include "sync/CPackageLog.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <memory>

class CArchiveManager;
class CDBPackage;
class CKeyAES;
class CPath;
class CZipArchive;
class QIODevice;
class QThread;
class QuaZipFile;

class CVersionCache : public QObject
{
    Q_OBJECT

public:
    // Stored in tbl_package.Status: the numbers must stay.
    enum Status : int {
        S_UNUSED = 0,             // no local package
        S_CURRENT_AND_IN_FS = 1,  // current versions of files in the Space folder
        S_OLD_OR_TRASHED = 2,     // older versions or versions of trashed files
        S_META = 3,               // versions of virtual files or files with invalid names
        S_UPLOADED = 4,           // made here and uploaded
        S_NEW = 5,                // made here, not uploaded yet
        S_DOWNLOADED = 6,         // downloaded from the server
        S_OFFLINE_AVAILABLE = 7,  // needed by files kept available offline
        S_ON_SERVER = 8           // content only on the server
    };
    Q_ENUM(Status)

    // Stored in tbl_package.ErrorStatus.
    enum ErrorStatus : int { ES_None = 0, ES_ResourceNotFound = 1, ES_DecryptionFailed = 2 };
    Q_ENUM(ErrorStatus)

    using IsRunning = std::function<bool()>;

    // What a copy into the cache found of its source: read whole, changed
    // while it was read (the copy was undone: it would hold a state the
    // file never had), or not readable for want of permission.
    enum SourceOutcome { SO_Read = 0, SO_Changed = 1, SO_Unreadable = 2 };

    static constexpr qint64 c_PackageLimit = 2097152;
    static constexpr int c_MaxEntries = 1000;
    static constexpr qint64 c_CopyBuffer = 4194304;
    static constexpr qint64 c_EmptyPackageLimit = 62;
    static constexpr int c_OpenFailureLimit = 3;
    // The smallest file that can be a package: a zip's end record alone. A
    // shorter one (a power cut leaves files empty) holds no blob.
    static constexpr qint64 c_MinPackageBytes = 22;

    explicit CVersionCache(quint32 spaceID = 0);
    ~CVersionCache() override;

    quint32 getSpaceID() const { return m_SpaceID; }
    // The Space's global ID in upper case; empty when the Space is unknown or
    // its ID is no 32 letters and digits.
    QByteArray getGlobalSpaceID() const;

    // ---- Layout and life of the current package --------------------------------------------
    CPath getPackagePath(const QByteArray& resourceID, bool create) const;
    CPath getPackageFile(const QByteArray& resourceID, bool create) const;
    // Bytes of the package file on disk; empty ID: the current package.
    qint64 getPackageSize(const QByteArray& resourceID) const;
    bool startPackage();
    bool endPackage(const QByteArray& resourceID, bool dropIfEmpty);
    bool exists(const QByteArray& resourceID);
    // Whether the file of a package the row lists as kept is there and can
    // be one; a row whose file is missing or empty is dropped as exists()
    // does, without touching the access time of those that are there.
    bool checkPackageFile(const CDBPackage& row);
    bool remove(const QByteArray& resourceID, bool deleteRow);
    bool remove(const QList<CDBPackage>& packages, bool deleteRows);
    void closeCache();
    QByteArray currentPackage() const;
    int packageEntries() const;

    // ---- Journal and recovery ------------------------------------------------------------------
    // Always true: a journal that cannot be used is removed.
    bool initVersionCache();
    void setContainsBackup(bool value);
    // Refuses, rather than overwrite, a backup that was not put back yet.
    bool backupPackage(const QByteArray& resourceID);
    // Puts the package the journal holds a backup of back as it was; true
    // when no backup is left to put back.
    bool recoverPackage();
    void checkAndRemovePackageLog();
    // Before the installation's encryption changes: no plain copy of a
    // package may stay behind in the journal.
    bool prepareJournalForReencryption();

    // ---- Copies --------------------------------------------------------------------------------
    static bool copyData(const IsRunning& isRunning, QIODevice* in, QIODevice* out, qint64 size, QByteArray* hash);
    bool copyIn(IsRunning isRunning, const CArchiveManager* archiveManager, const CPath& sourcePath,
                const QString& entryName, QByteArray& packageID, QByteArray& hash, bool freshPackage,
                SourceOutcome* outcome = nullptr);
    bool copyOut(IsRunning isRunning, QIODevice* out, const QByteArray& resourceID, const QString& entryName,
                 QByteArray& hash, qint64& size);
    // With `durable`, the target's bytes are on the disk before its name,
    // and its name before the call returns; a caller that puts the target
    // somewhere else afterwards and forces it there passes false.
    bool copyOut(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                 const CPath& targetPath, QByteArray& hash, qint64& size, bool overwrite, bool durable = true);
    // Into a file of the caller's own that nothing else reads or names yet
    // (a temporary it made beside the target, to force and rename itself):
    // the bytes go straight into it, truncated first, with no sibling and no
    // rename of this call's. Failing, the file holds a part of the entry, or
    // nothing, and the caller removes it.
    bool copyOutInto(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                     const CPath& ownFile, QByteArray& hash, qint64& size);
    bool copyOutForExport(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                          QuaZipFile* zipEntry);
    bool verifyPackage(IsRunning isRunning, const QByteArray& resourceID);

    // While a thread holds a read batch, its copies out keep the package
    // they read last open, with the names its entries have, for the next
    // copy from it: a pass that takes hundreds of files out of one package
    // opens it and walks its entries once, not once per file. A package
    // file that changed since (an append, a replacement, a removal) is
    // opened again. Other threads copy out as without a batch. Batches of
    // one thread nest; the package is released when the outermost ends.
    class CReadBatch
    {
    public:
        explicit CReadBatch(CVersionCache* cache);
        ~CReadBatch();
        CReadBatch(const CReadBatch&) = delete;
        CReadBatch& operator=(const CReadBatch&) = delete;

    private:
        CVersionCache* m_Cache;
    };
    // Test-only: how often a package was opened to copy out of it.
    quint64 packageOpensForReading() const;

    // ---- Blob files of the transfer folders ----------------------------------------------------
    bool copyOutAndEncrypt(IsRunning isRunning, const QByteArray& resourceID, QByteArray& hash, bool& present,
                           qint64& size);
    bool copyInAndDecrypt(IsRunning isRunning, const QByteArray& resourceID, bool& badBlob);

    // Where a download is written into before it is complete: beside the
    // package, under a name that is no resource ID.
    static QString temporarySuffix() { return QStringLiteral(".part"); }

    // Test-only: called with the name of each point where a crash must leave
    // the cache sound. Null (the default) does nothing.
    using CrashPoint = void (*)(const char* name);
    static void setCrashPointHook(CrashPoint hook);

private:
    bool lockPackage(const QByteArray& resourceID);
    void unlockPackage(bool mutexHeld);
    QSharedPointer<CZipArchive> openPackage(bool& damaged);
    bool closePackage(QSharedPointer<CZipArchive>& zip);
    static void crashPoint(const char* name);
    // A copy out into a file, with the crash point the tests stop it at.
    static IsRunning withCopyCrashPoint(const IsRunning& isRunning);
    bool recoverPackageLocked();
    // With `appended`, right after an append has been forced: the copy of
    // the package as it is now is taken over the one from before the
    // append, and is the next append's backup. False, writing nothing,
    // where that cannot be done soundly; the caller then clears the flag.
    // With `beside` as well, before the package is forced: the copy goes
    // to the journal's other area, and the package counts as owed until it
    // is forced. False there too where that cannot be done (a journal
    // without a second area, say); the caller then forces the package.
    bool takeBackup(const QByteArray& resourceID, bool appended, bool beside);
    // What became of the copy, under its flag, that the last append left
    // of the package as it made it: still so, or the package or the journal
    // written to by something else since (a conversion of the package to
    // the installation's encryption replaces it). Called under the mutex;
    // once told, a touched copy counts as kept no longer.
    enum KeptCopy { KC_None, KC_Whole, KC_Touched };
    KeptCopy keptCopy(const QByteArray& resourceID);
    // Clears the flag of a copy the package needs no more.
    bool letGoOfKeptCopy();
    // Forces the journal's package if an append left it unforced.
    bool forceOwedPackage();
    // At a clean close: nothing is left to put back.
    void releaseCurrentCopy();
    void removeStaleTemporaries(const QByteArray& resourceID);
    // A package file that is there but holds no readable package: a cache
    // miss. The file goes and the row with it (left to the server unless
    // the package never went up), so that its versions are fetched again.
    // Called without the cache's mutex and the package lock.
    void dropUnreadablePackage(const QByteArray& resourceID, CDBPackage row);
    // Forces a package's bytes onto the disk, and with newName its name.
    static bool makePackageDurable(const CPath& package, bool newName);
    CKeyAES spaceKey() const;
    struct CPackageReader;
    // This thread's open package while it holds a read batch, else null.
    CPackageReader* batchReader();
    void beginReadBatch();
    void endReadBatch();

    const quint32 m_SpaceID;
    mutable QMutex m_IDMutex;
    mutable QByteArray m_GlobalSpaceID;

    // Guards every member below.
    mutable QMutex m_Mutex;
    QByteArray m_CurrentPackage;
    qint32 m_PackageEntries = -1;
    CPackageLog m_PackageLog;
    QWaitCondition m_PackageFree;
    bool m_PackageLocked = false;
    QMap<QByteArray, qint32> m_OpenFailures;
    QThread* m_ReadBatchThread = nullptr;
    int m_ReadBatchDepth = 0;
    quint64 m_ReadOpens = 0;
    // Touched by the batch's own thread only.
    std::unique_ptr<CPackageReader> m_Reader;
};
