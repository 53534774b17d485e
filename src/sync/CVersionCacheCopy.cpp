// Content into and out of the packages of a Space's version cache.
#include "sync/CVersionCache.h"

#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHashMd5.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CZipArchive.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBPackage.h"
#include "fs/CDiskSync.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CLocalDiskOps.h"
#include "sync/CVersionCacheReader.h"

#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QFileInfo>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// The source or target of a copy: through the at-rest encryption where the
// path lies in the encrypted area.
std::unique_ptr<CFile> fileFor(const CPath& path)
{
    if (CEncryptedFile::isInEncryptedArea(path))
        return std::unique_ptr<CFile>(new CEncryptedFile(path));
    return std::unique_ptr<CFile>(new CFile(path));
}

// Moves a finished temporary onto its final name in one step; an existing
// file of that name is replaced.
bool replaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    KL_CRITICAL << "Failed to rename" << from << "to" << to << qt_error_string(errno);
    return false;
}

// What a source file is, as far as a copy can tell without reading it: a
// write between two looks changes the size, the modification time or the
// change time, a replacement the inode.
struct CCopyInSourceState
{
    bool m_Known = false;
    dev_t m_Device = 0;
    ino_t m_Inode = 0;
    off_t m_Size = 0;
    struct timespec m_Modified = {0, 0};
    struct timespec m_Changed = {0, 0};

    bool operator==(const CCopyInSourceState& other) const
    {
        return m_Known && other.m_Known && m_Device == other.m_Device && m_Inode == other.m_Inode &&
               m_Size == other.m_Size && m_Modified.tv_sec == other.m_Modified.tv_sec &&
               m_Modified.tv_nsec == other.m_Modified.tv_nsec && m_Changed.tv_sec == other.m_Changed.tv_sec &&
               m_Changed.tv_nsec == other.m_Changed.tv_nsec;
    }
};

// Whether a package file that does not open as a package is damaged: the
// system can read it, and either the installation's encryption lets every
// package be read or the file is a plain zip (it begins with a local
// header), or it is too short to be any package. While the encryption is
// locked or not known yet, an encrypted package does not open either, and
// says nothing.
bool damagedPackage(const CPath& path)
{
    QFile file(path.absolutePathAndName());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() < CVersionCache::c_MinPackageBytes)
        return true;
    CSuperPIN* pin = CSuperPIN::instance();
    const CSuperPIN::EncryptionStatus status = pin ? pin->getEncryptionStatus() : CSuperPIN::ENC_Off;
    if (status == CSuperPIN::ENC_Off || status == CSuperPIN::ENC_Unlocked)
        return true;
    return file.read(4) == QByteArray("PK\x03\x04", 4);
}

CCopyInSourceState copyInSourceState(const CPath& path)
{
    CCopyInSourceState state;
    struct stat st;
    if (::stat(QFile::encodeName(path.absolutePathAndName(false, false)).constData(), &st) != 0)
        return state;
    state.m_Known = true;
    state.m_Device = st.st_dev;
    state.m_Inode = st.st_ino;
    state.m_Size = st.st_size;
    state.m_Modified = st.st_mtim;
    state.m_Changed = st.st_ctim;
    return state;
}

}  // namespace

bool CVersionCache::copyData(const IsRunning& isRunning, QIODevice* in, QIODevice* out, qint64 size,
                             QByteArray* hash)
{
    if (!in) {
        klPrintAssert("inFile", __FILE__, __LINE__);
        return false;
    }
    if (!out) {
        klPrintAssert("outFile", __FILE__, __LINE__);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[c_CopyBuffer]);
    CHashMd5 md5;
    qint64 total = 0;
    while (total < size && !in->atEnd()) {
        if (isRunning && !isRunning())
            return false;
        // Never more than asked for: a source that grew since it was measured
        // must not put more bytes into the entry than its size says.
        const qint64 want = qMin<qint64>(c_CopyBuffer, size - total);
        const qint64 got = in->read(buffer.get(), want);
        if (got <= 0) {
            KL_CRITICAL << "Unexpected EOF" << in->errorString();
            return false;
        }
        if (hash)
            md5.addData(buffer.get(), int(got));
        if (out->write(buffer.get(), got) != got) {
            KL_CRITICAL << "Unable to write to zip file" << out->errorString();
            return false;
        }
        total += got;
    }
    if (total != size) {
        // A source that ended early would be archived truncated under the
        // fingerprint of the whole file.
        klPrintAssert("total_read == size", __FILE__, __LINE__);
        KL_CRITICAL << "Unexpected EOF: copied" << total << "of" << size << "bytes";
        return false;
    }
    if (hash)
        *hash = md5.digest();
    return true;
}

bool CVersionCache::copyIn(IsRunning isRunning, const CArchiveManager* archiveManager, const CPath& sourcePath,
                           const QString& entryName, QByteArray& packageID, QByteArray& hash, bool freshPackage,
                           SourceOutcome* outcome)
{
    if (outcome)
        *outcome = SO_Read;
    if (!CArchiveManager::isValidEntryName(entryName)) {
        KL_CRITICAL << "refusing entry name" << entryName;
        return false;
    }
    if (getGlobalSpaceID().isEmpty())
        return false;

    std::unique_ptr<CFile> source = fileFor(sourcePath);
    CFilterItem filter;
    const bool filtered = archiveManager && archiveManager->findCompressionFilter(sourcePath, filter);
    // Taken before the file is opened: a write that falls between this look
    // and the end of the read is seen by the look after it.
    const CCopyInSourceState before = copyInSourceState(sourcePath);
    if (!source->open(QIODevice::ReadOnly)) {
        if (CLocalDiskOps::isReadDenied(sourcePath, false)) {
            KL_WARNING << "Not permitted to read" << sourcePath;
            if (outcome)
                *outcome = SO_Unreadable;
            return false;
        }
        KL_CRITICAL << "Unable to open for reading" << sourcePath << source->errorString();
        return false;
    }
    const qint64 sourceSize = source->size();

    bool endAfter = false;
    bool newPackageFile = false;
    QSharedPointer<CZipArchive> zip;
    QByteArray current;
    QMutexLocker lock(&m_Mutex);
    lock.unlock();
    for (;;) {
        if (isRunning && !isRunning())
            return false;
        lock.relock();
        if (m_CurrentPackage.isEmpty()) {
            lock.unlock();
            if (!startPackage())
                return false;
            continue;
        }
        current = m_CurrentPackage;
        // One append at a time, from its first look at the package and the
        // journal on: another copy's append may be under way, and what it
        // writes is neither a package cut short nor one to open yet.
        if (!lockPackage(current)) {
            lock.unlock();
            continue;
        }
        const qint64 size = getPackageSize(current);
        newPackageFile = size == 0;
        const bool empty = m_PackageEntries == 0 || size == 0;
        if ((freshPackage && !empty) || size > c_PackageLimit || m_PackageEntries > c_MaxEntries) {
            unlockPackage(true);
            lock.unlock();
            if (!endPackage(current, false) || !startPackage())
                return false;
            endAfter = freshPackage;
            freshPackage = false;
            continue;
        }
        if (!empty) {
            const qint64 estimate = (filtered && filter.getLevel() == 0) ? sourceSize : sourceSize / 2;
            if (size + estimate > c_PackageLimit) {
                unlockPackage(true);
                lock.unlock();
                if (!endPackage(current, false) || !startPackage())
                    return false;
                continue;
            }
        }
        // An earlier append that failed and could not be put back at once:
        // the package is put back before anything is added to it. The copy
        // the last append left of the package as it is stays.
        if (m_PackageLog.containsBackup) {
            const KeptCopy kept = keptCopy(current);
            // Something else wrote to the package or the journal since the
            // last append: the package is taken as it is, and the copy goes.
            const bool sound = kept == KC_Whole || (kept == KC_Touched && letGoOfKeptCopy()) ||
                               (kept == KC_None && recoverPackageLocked());
            if (!sound) {
                KL_CRITICAL << "Package not yet put back after a failed append" << current;
                unlockPackage(true);
                return false;
            }
        }
        bool damaged = false;
        zip = openPackage(damaged);
        if (!zip) {
            unlockPackage(true);
            if (damaged) {
                const qint32 failures = ++m_OpenFailures[current];
                if (failures >= c_OpenFailureLimit) {
                    KL_INFO << "Starting new package";
                    lock.unlock();
                    if (endPackage(current, true) && startPackage()) {
                        lock.relock();
                        m_OpenFailures.remove(current);
                    }
                }
            }
            return false;
        }
        lock.unlock();
        break;
    }

    const CPath packagePath = getPackageFile(current, false);
    std::unique_ptr<QuaZipFile> entry;
    bool backedUp = false;
    auto fail = [&]() {
        if (entry && entry->isOpen())
            entry->close();
        entry.reset();
        if (source->isOpen())
            source->close();
        if (zip)
            zip->close();
        zip.reset();
        // An append that failed (a full disk, a source that went, a stop) is
        // undone whole while the package is still locked: its other blobs
        // stay readable and its backup is not left to be overwritten.
        if (backedUp && !recoverPackage())
            KL_CRITICAL << "Failed to put the package back after a failed append" << packagePath;
        unlockPackage(false);
        return false;
    };

    if (!backupPackage(current)) {
        KL_CRITICAL << "Failed to backup package" << packagePath;
        return fail();
    }
    backedUp = true;
    crashPoint("copyIn:afterBackup");

    entry.reset(new QuaZipFile(zip.data()));
    const int level = filtered ? filter.getLevel() : -1;
    const int windowBits = filtered ? filter.getWindowBits() : -15;
    const int memLevel = filtered ? filter.getMemLevel() : 8;
    const int strategy = filtered ? filter.getStrategy() : 0;
    if (!entry->open(QIODevice::WriteOnly, QuaZipNewInfo(entryName), nullptr, 0, Z_DEFLATED, level, false,
                     windowBits, memLevel, strategy)) {
        KL_CRITICAL << "Failed to open zip archive for writing" << packagePath << entry->errorString();
        return fail();
    }
    const IsRunning writing = [&isRunning]() {
        crashPoint("copyIn:insideEntry");
        return !isRunning || isRunning();
    };
    const bool copied = copyData(writing, source.get(), entry.get(), sourceSize, &hash);
    if (!(copyInSourceState(sourcePath) == before)) {
        // Written to (or replaced) while it was read: the bytes are a mix
        // of states, whatever their count. The entry goes again.
        KL_WARNING << "The file changed while it was read, its copy is dropped:" << sourcePath;
        if (outcome)
            *outcome = SO_Changed;
        return fail();
    }
    if (!copied) {
        KL_CRITICAL << "Failed to copy" << sourcePath << packagePath;
        return fail();
    }
    if (entry->getZipError() != 0) {
        KL_CRITICAL << "Error writing to zip file" << packagePath << entry->getZipError();
        return fail();
    }
    entry->close();
    if (entry->getZipError() != 0) {
        KL_CRITICAL << "Error writing to zip file" << packagePath << entry->getZipError();
        return fail();
    }
    entry.reset();
    source->close();
    {
        QMutexLocker relock(&m_Mutex);
        if (!closePackage(zip)) {
            KL_CRITICAL << "Failed to close zip file" << packagePath;
            relock.unlock();
            return fail();
        }
    }
    crashPoint("copyIn:afterClose");
    // The journal lets go of the copy from before the append by taking one
    // of the package as it is now, under the flag and one forcing: that is
    // the next append's backup as well, so no forcing clears the flag in
    // between. A package this append ends, or one the next append does not
    // take, has its flag cleared instead.
    bool wantCopy = false;
    if (!endAfter) {
        qint32 entries = 0;
        {
            QMutexLocker relock(&m_Mutex);
            entries = m_PackageEntries;
        }
        wantCopy = entries >= 0 && entries + 1 <= c_MaxEntries && getPackageSize(current) < c_PackageLimit;
    }
    // The caller records the blob as kept once this returns: the package
    // holding it is on the disk first, or the journal's copy of it is. That
    // copy goes beside the one from before the append, which stays whole
    // meanwhile, so the package itself is forced only before the journal
    // lets go of its copy. A new package's name is forced at once.
    bool copyKept = wantCopy && !newPackageFile && takeBackup(current, true, true);
    if (!copyKept) {
        if (!makePackageDurable(packagePath, newPackageFile))
            return fail();
        {
            QMutexLocker relock(&m_Mutex);
            m_PackageLog.packageOwed = false;
        }
    }
    crashPoint("copyIn:afterDurable");
    if (!copyKept && wantCopy)
        copyKept = takeBackup(current, true, false);
    const QByteArray space = copyKept ? QByteArray() : getGlobalSpaceID();
    {
        QMutexLocker relock(&m_Mutex);
        if (!copyKept) {
            const bool open = !space.isEmpty() && m_PackageLog.openPackageLog(space);
            m_PackageLog.containsBackup = false;
            if (!open || !m_PackageLog.writeHeader()) {
                KL_WARNING << "Failed to set the contains backup flag to zero!!";
                m_PackageLog.containsBackup = true;
                relock.unlock();
                return fail();
            }
        }
        ++m_PackageEntries;
    }
    packageID = current;
    unlockPackage(false);
    if (endAfter)
        return endPackage(packageID, false);
    return true;
}

bool CVersionCache::copyOut(IsRunning isRunning, QIODevice* out, const QByteArray& resourceID,
                            const QString& entryName, QByteArray& hash, qint64& size)
{
    if (!out) {
        klPrintAssert("out_file", __FILE__, __LINE__);
        return false;
    }
    QByteArray id;
    if (!CArchiveManager::checkID(resourceID, id, "resource ID") || !CArchiveManager::isValidEntryName(entryName)) {
        out->close();
        return false;
    }

    bool locked = false;
    bool current = false;
    {
        QMutexLocker lock(&m_Mutex);
        current = id == m_CurrentPackage;
        if (current)
            locked = lockPackage(id);
    }
    auto releasePackage = [&]() {
        if (locked)
            unlockPackage(false);
        locked = false;
    };

    const CPath path = getPackageFile(id, false);
    // In a read batch the package the last copy read stays open: used
    // again while its file is what it was when it was opened.
    CPackageReader* const reader = path.isEmpty() ? nullptr : batchReader();
    CPackageReader::CFileState state;
    if (reader) {
        state = CPackageReader::CFileState::of(path.absolutePathAndName(false, false));
        if (!(reader->m_ResourceID == id && reader->m_Zip && reader->m_State == state))
            reader->reset();
    }
    std::unique_ptr<CZipArchive> own;
    CZipArchive* zip = reader ? reader->m_Zip.get() : nullptr;
    bool opened = zip != nullptr;
    if (!zip && !path.isEmpty()) {
        own.reset(CSuperPIN::instance()->newZipFile(path.absolutePathAndName()));
        own->setZip64Enabled(true);
        zip = own.get();
        opened = zip->open(QuaZip::mdUnzip);
        if (opened) {
            QMutexLocker count(&m_Mutex);
            ++m_ReadOpens;
        }
        // The names of its entries, read once for the batch's copies: a
        // name the package does not hold is a miss without a walk, and one
        // it holds is found by the archive's own map of what it walked.
        if (opened && reader) {
            QSet<QString> names;
            for (bool more = zip->goToFirstFile(); more; more = zip->goToNextFile())
                names.insert(zip->getCurrentFileName());
            if (zip->getZipError() == 0) {
                reader->m_ResourceID = id;
                reader->m_State = state;
                reader->m_Names.swap(names);
                reader->m_Zip = std::move(own);
            }
        }
    }
    if (!opened) {
        // The package lock goes first: endPackage holds the database lock
        // while it waits for the package lock.
        releasePackage();
        CDBConnection::lockDatabase();
        if (path.isEmpty() || !QFileInfo::exists(path.absolutePathAndName())) {
            KL_WARNING << "Resource does not exist" << path << entryName;
            if (CArchiveManager* manager = CArchiveManager::instance())
                manager->removePackageFromDB(m_SpaceID, id, 0, true);
        } else {
            KL_CRITICAL << "Failed to open zip file" << path << (zip ? zip->getZipError() : 0);
            // The file is there and readable, the package in it is not (a
            // power cut leaves packages cut short): a miss, never a retry.
            // The current package is the journal's to put right.
            if (!current && damagedPackage(path))
                dropUnreadablePackage(id, CDBPackage());
        }
        CDBConnection::unlockDatabase();
        out->close();
        return false;
    }
    const bool kept = reader && zip == reader->m_Zip.get();

    QuaZipFile entry(zip);
    auto fail = [&]() {
        out->close();
        if (entry.isOpen())
            entry.close();
        // Whatever went wrong, the next copy opens the package afresh.
        if (kept)
            reader->reset();
        else
            zip->close();
        releasePackage();
        return false;
    };
    // An entry whose bytes do not read back is as much a miss as a package
    // that does not open. A name the package does not hold says nothing
    // against its other blobs.
    auto unreadable = [&]() {
        fail();
        if (!current && damagedPackage(path))
            dropUnreadablePackage(id, CDBPackage());
        return false;
    };
    if ((kept && !reader->m_Names.contains(entryName)) || !zip->setCurrentFile(entryName, QuaZip::csSensitive)) {
        KL_CRITICAL << "Failed to open component" << path << entryName << entry.errorString();
        if (kept) {
            // The package stays open for the batch's other copies.
            out->close();
            releasePackage();
            return false;
        }
        return fail();
    }
    if (!entry.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open component" << path << entryName << entry.errorString();
        return unreadable();
    }
    if (entry.getZipError() != 0) {
        KL_CRITICAL << "Failed to open component" << path << entryName << entry.getZipError();
        return unreadable();
    }
    QuaZipFileInfo64 info;
    if (!entry.getFileInfo(&info))
        KL_CRITICAL << "Failed to get zip info" << path << entryName;
    const qint64 entrySize = qint64(info.uncompressedSize);
    if (!copyData(isRunning, &entry, out, entrySize, &hash)) {
        KL_CRITICAL << "Failed to copy" << path << entryName;
        // A stop or a target that took no more says nothing about the package.
        return entry.getZipError() != 0 ? unreadable() : fail();
    }
    size = entrySize;
    if (entry.getZipError() != 0) {
        KL_CRITICAL << "Error reading zip file" << path << entry.getZipError();
        return unreadable();
    }
    out->close();
    entry.close();
    if (entry.getZipError() != 0) {
        KL_CRITICAL << "Error closing zip file" << path << entry.getZipError();
        return unreadable();
    }
    if (!kept)
        zip->close();
    releasePackage();
    if (!kept || !reader->m_AccessNoted) {
        CDBAPI().updatePackageAccessTime(id);
        if (kept)
            reader->m_AccessNoted = true;
    }
    return true;
}

CVersionCache::CPackageReader* CVersionCache::batchReader()
{
    QMutexLocker lock(&m_Mutex);
    if (m_ReadBatchDepth == 0 || m_ReadBatchThread != QThread::currentThread())
        return nullptr;
    if (!m_Reader)
        m_Reader.reset(new CPackageReader);
    return m_Reader.get();
}

void CVersionCache::beginReadBatch()
{
    QMutexLocker lock(&m_Mutex);
    // One thread's batch at a time; another thread's copies go on without.
    if (m_ReadBatchDepth > 0 && m_ReadBatchThread != QThread::currentThread())
        return;
    m_ReadBatchThread = QThread::currentThread();
    ++m_ReadBatchDepth;
}

void CVersionCache::endReadBatch()
{
    std::unique_ptr<CPackageReader> reader;
    {
        QMutexLocker lock(&m_Mutex);
        if (m_ReadBatchDepth == 0 || m_ReadBatchThread != QThread::currentThread())
            return;
        if (--m_ReadBatchDepth > 0)
            return;
        m_ReadBatchThread = nullptr;
        reader.swap(m_Reader);
    }
    if (reader)
        reader->reset();
}

quint64 CVersionCache::packageOpensForReading() const
{
    QMutexLocker lock(&m_Mutex);
    return m_ReadOpens;
}

CVersionCache::CReadBatch::CReadBatch(CVersionCache* cache) : m_Cache(cache)
{
    if (m_Cache)
        m_Cache->beginReadBatch();
}

CVersionCache::CReadBatch::~CReadBatch()
{
    if (m_Cache)
        m_Cache->endReadBatch();
}

bool CVersionCache::copyOut(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                            const CPath& targetPath, QByteArray& hash, qint64& size, bool overwrite,
                            bool durable)
{
    // The target appears under its name only once it holds the whole entry:
    // the copy goes into a sibling that is renamed onto it. An old target is
    // replaced by that rename alone, with or without `overwrite`. Durable,
    // the sibling's bytes reach the disk before the rename and the new name
    // before the return: after a power cut the target is the whole entry or
    // what it was before, never a name without its bytes.
    Q_UNUSED(overwrite);
    const QString target = targetPath.absolutePathAndName();
    const QString temporary = target + CLocalDiskOps::partSuffix();
    std::unique_ptr<CFile> file = fileFor(CPath(temporary));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Unable to open file for writing" << targetPath << file->errorString();
        return false;
    }
    qint64 copied = 0;
    bool ok = copyOut(withCopyCrashPoint(isRunning), file.get(), resourceID, entryName, hash, copied);
    if (file->isOpen())
        file->close();
    if (ok) {
        std::unique_ptr<CFile> check = fileFor(CPath(temporary));
        ok = check->open(QIODevice::ReadOnly) && check->size() == copied;
        check->close();
        if (!ok)
            KL_CRITICAL << "Copied file is shorter than its entry" << targetPath << copied;
    }
    if (ok && durable)
        ok = CDiskSync::file(CPath(temporary));
    crashPoint("copyOut:beforeRename");
    if (ok)
        ok = replaceFile(temporary, target);
    if (ok && durable && !CDiskSync::folder(targetPath.parent())) {
        // The whole entry is under its name, only not yet surely on the
        // disk: the caller hears of the failure and records nothing.
        size = copied;
        return false;
    }
    if (!ok) {
        if (QFileInfo::exists(temporary))
            QFile::remove(temporary);
        return false;
    }
    size = copied;
    return true;
}

CVersionCache::IsRunning CVersionCache::withCopyCrashPoint(const IsRunning& isRunning)
{
    return [isRunning]() {
        crashPoint("copyOut:insideCopy");
        return !isRunning || isRunning();
    };
}

bool CVersionCache::copyOutInto(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                                const CPath& ownFile, QByteArray& hash, qint64& size)
{
    std::unique_ptr<CFile> file = fileFor(ownFile);
    // A plain file is opened as it is and emptied only when it holds
    // anything: truncating the empty temporary the caller just made would
    // have the file system write it out at its close, on every copy.
    const bool plain = dynamic_cast<CEncryptedFile*>(file.get()) == nullptr;
    const bool opened = plain ? file->open(QIODevice::ReadWrite) && (file->size() == 0 || file->resize(0))
                              : file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) {
        KL_CRITICAL << "Unable to open file for writing" << ownFile << file->errorString();
        return false;
    }
    qint64 copied = 0;
    bool ok = copyOut(withCopyCrashPoint(isRunning), file.get(), resourceID, entryName, hash, copied);
    // What the buffers still held is written before the length is looked
    // at: a disk that filled up shows here, not as a shorter file later.
    ok = file->flush() && ok;
    if (file->isOpen())
        file->close();
    ok = ok && file->fileError() == QFileDevice::NoError && file->size() == copied;
    if (!ok) {
        KL_CRITICAL << "Copied file is not its whole entry" << ownFile << copied;
        return false;
    }
    size = copied;
    return true;
}

bool CVersionCache::copyOutForExport(IsRunning isRunning, const QByteArray& resourceID, const QString& entryName,
                                     QuaZipFile* zipEntry)
{
    QByteArray hash;
    qint64 size = 0;
    return copyOut(isRunning, zipEntry, resourceID, entryName, hash, size);
}

bool CVersionCache::verifyPackage(IsRunning isRunning, const QByteArray& resourceID)
{
    QByteArray id;
    if (!CArchiveManager::checkID(resourceID, id, "resource ID"))
        return false;
    const CPath path = getPackageFile(id, false);
    if (path.isEmpty())
        return false;
    std::unique_ptr<CZipArchive> zip(CSuperPIN::instance()->newZipFile(path.absolutePathAndName()));
    zip->setZip64Enabled(true);
    if (!zip->open(QuaZip::mdUnzip)) {
        KL_CRITICAL << "Failed to open zip file" << path << zip->getZipError();
        return false;
    }
    QStringList names;
    for (bool more = zip->goToFirstFile(); more; more = zip->goToNextFile())
        names.append(zip->getCurrentFileName());
    if (names.size() != zip->getEntriesCount()) {
        KL_CRITICAL << "Incorrect number in director" << names.size() << zip->getEntriesCount();
        zip->close();
        return false;
    }
    zip->close();

    // A fresh folder of its own, gone afterwards.
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const CReadBatch reads(this);
    for (const QString& name : names) {
        QByteArray hash;
        qint64 size = 0;
        if (!CArchiveManager::isValidEntryName(name) ||
            !copyOut(isRunning, id, name, CPath(folder.filePath(name)), hash, size, true, false)) {
            KL_CRITICAL << "Failed to copy out" << name;
            return false;
        }
    }
    return true;
}
