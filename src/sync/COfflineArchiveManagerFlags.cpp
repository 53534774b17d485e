// The wishes to keep files and versions at hand: the offline-available flags
// that users set, the temporary pins of local consumers, and the downloads
// that stop being needed when a wish goes.
#include "sync/COfflineArchiveManager.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "transfer/CTransferManager.h"

#include <QMap>
#include <QMutexLocker>
#include <QSet>

#include <mutex>

namespace {

constexpr int kPinBatchSize = 500;

std::mutex s_CancelMutex;
COfflineArchiveManager::CancelDownloads s_CancelHandler;

void addOnce(QList<QByteArray>& list, const QByteArray& id)
{
    if (!id.isEmpty() && !list.contains(id))
        list.append(id);
}

} // namespace

void COfflineArchiveManager::setCancelDownloadsHandler(CancelDownloads handler)
{
    std::lock_guard<std::mutex> lock(s_CancelMutex);
    s_CancelHandler = std::move(handler);
}

void COfflineArchiveManager::cancelDownloadsOf(quint32 spaceID, const QList<QByteArray>& resourceIDs)
{
    if (resourceIDs.isEmpty())
        return;
    CancelDownloads handler;
    {
        std::lock_guard<std::mutex> lock(s_CancelMutex);
        handler = s_CancelHandler;
    }
    if (handler) {
        handler(spaceID, resourceIDs);
        return;
    }
    if (CTransferManager::isInitialized())
        CTransferManager::instance()->cancelDownloads(spaceID, resourceIDs);
}

void COfflineArchiveManager::scheduleOfflineTask(quint32 spaceID)
{
    if (CSpaceManager::exists() && !CSpaceManager::isDestroyed())
        CSpaceManager::instance()->scheduleOfflineAvailableSpaceTaskAsap(spaceID);
}

bool COfflineArchiveManager::canCancelDownload(const QByteArray& resourceID)
{
    if (resourceID.isEmpty()) {
        klPrintAssert("!resourceID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CDBAPI api;
    CDBQuery rows = api.getFileAndVersionByResourceID(resourceID);
    if (!rows.isActive())
        return false;
    bool answer = true;
    while (answer && rows.next()) {
        const auto fileFlags = CDBFileFlag::Flags(QFlag(int(rows.value(QStringLiteral("fFlags")).toUInt())));
        if (fileFlags.testFlag(CDBFileFlag::Trashed))
            continue;
        const auto versionFlags = CDBVersionFlag::Flags(QFlag(int(rows.value(QStringLiteral("Flags")).toUInt())));
        const unsigned int versionID = rows.value(QStringLiteral("ID")).toUInt();
        const unsigned int currentID = rows.value(QStringLiteral("CurrentVersionID")).toUInt();
        if (versionFlags.testFlag(CDBVersionFlag::VersionOfflineAvailable) ||
            versionFlags.testFlag(CDBVersionFlag::TemporaryPinned) ||
            (fileFlags.testFlag(CDBFileFlag::OfflineAvailable) && versionID == currentID))
            answer = false;
    }
    return answer;
}

bool COfflineArchiveManager::setOfflineFileVersionAccess(unsigned int versionID, bool offlineAvailable,
                                                         bool cancelDownload)
{
    bool ok = false;
    CDBVersion version = CDBVersion::getEntryByID(versionID, &ok);
    if (!ok || !version.isValid()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return setOfflineFileVersionAccess(version, offlineAvailable, cancelDownload);
}

bool COfflineArchiveManager::setOfflineFileVersionAccess(CDBVersion& version, bool offlineAvailable,
                                                         bool cancelDownload)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return false;
    }
    const CDBVersionFlag::Flags before = version.getFlags();
    version.setFlag(CDBVersionFlag::VersionOfflineAvailable, offlineAvailable);
    if (version.getFlags() == before)
        return true;
    if (!version.commitDB()) {
        version.setFlags(before);
        return false;
    }
    signalVersionChanged(version);
    if (!offlineAvailable && cancelDownload && !version.getResourceID().isEmpty() &&
        canCancelDownload(version.getResourceID()))
        cancelDownloadsOf(version.getSpaceID(), {version.getResourceID()});
    scheduleOfflineTask(version.getSpaceID());
    return true;
}

bool COfflineArchiveManager::setFilesOfflineAvailable(CDBFileList& files, bool offlineAvailable,
                                                      bool cancelDownloads, bool scheduleTask)
{
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    QList<quint32> spaces;
    QList<CDBVersion> versionsToSignal;
    QMap<quint32, QList<QByteArray>> downloads;
    for (CDBFile& file : files) {
        if (file.getFlags().testFlag(CDBFileFlag::OfflineAvailable) == offlineAvailable)
            continue;
        file.setFlag(CDBFileFlag::OfflineAvailable, offlineAvailable);
        if (!file.commitDB()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (!spaces.contains(file.getSpaceID()))
            spaces.append(file.getSpaceID());
        if (file.isDirectory() || offlineAvailable)
            continue;
        bool ok = false;
        QList<CDBVersion> versions =
            CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_OfflineAvailable, &ok);
        bool newestOk = false;
        const CDBVersion newest = CDBVersion::getNewestVersion(file.getID(), &newestOk);
        if (!ok || !newestOk) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        const bool hadOfflineVersions = !versions.isEmpty();
        if (newest.isValid())
            versions.append(newest);
        for (CDBVersion version : versions) {
            version.setFlag(CDBVersionFlag::VersionOfflineAvailable, false);
            versionsToSignal.append(version);
            if (cancelDownloads)
                addOnce(downloads[version.getSpaceID()], version.getResourceID());
        }
        if (hadOfflineVersions && !CDBAPI().setVersionOfflineAvailableByFileID(file.getID(), false)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    if (!transaction.commit())
        return false;
    // Only after the commit, and only resources no row needs any more: a
    // package carries the blobs of many files, and cancelling its download
    // takes the offline flag of every file using it.
    for (auto it = downloads.cbegin(); it != downloads.cend(); ++it) {
        QList<QByteArray> cancel;
        for (const QByteArray& id : it.value())
            if (canCancelDownload(id))
                cancel.append(id);
        cancelDownloadsOf(it.key(), cancel);
    }
    signalFilesChanged(files);
    signalVersionsChanged(versionsToSignal);
    if (scheduleTask)
        for (quint32 spaceID : spaces)
            scheduleOfflineTask(spaceID);
    return true;
}

bool COfflineArchiveManager::setOfflineFileAccess(unsigned int fileID, bool offlineAvailable, bool recursive,
                                                  bool cancelDownloads)
{
    bool ok = false;
    const CDBFile file = CDBFile::getEntryByID(fileID, &ok);
    if (!ok || !file.isValid()) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return false;
    }
    CDBFileList list;
    if (file.isDirectory()) {
        const bool root = file.getPath().isEmpty() && file.getName() == QLatin1String("/");
        const QString folder = root ? file.getName() : file.getPath() + file.getName();
        const QList<CDBFile> below = CDBFile::listEntriesAsc(file.getSpaceID(), folder,
                                                             CDBFileFlag::FF_VisibleNotTrashed, recursive,
                                                             CDBFile::FC_None, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        // The Space's root is never flagged itself.
        if (!root && file.getName() != QLatin1String("/"))
            list.append(file);
        list.append(below);
        return setFilesOfflineAvailable(list, offlineAvailable, cancelDownloads, true);
    }
    if (file.getFlags().testFlag(CDBFileFlag::OfflineAvailable) == offlineAvailable)
        return false;
    list.append(file);
    return setFilesOfflineAvailable(list, offlineAvailable, cancelDownloads, true);
}

bool COfflineArchiveManager::setVersionsTemporaryPinned(const QList<unsigned int>& versionIDs,
                                                        CDBVersionFlag::TemporaryPinHolder holder, bool pin,
                                                        bool cancelDownloads)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    QList<quint32> spaces;
    QMap<quint32, QList<QByteArray>> downloads;
    for (int start = 0; start < versionIDs.size(); start += kPinBatchSize) {
        const QList<unsigned int> batch = versionIDs.mid(start, kPinBatchSize);
        QList<CDBVersion> changed;
        {
            CDatabaseLock database;
            QMutexLocker locker(&m_Mutex);
            CDBTransactionGuard transaction;
            if (!transaction.begin())
                return false;
            bool ok = false;
            const QList<CDBVersion> versions = CDBVersion::getEntriesByIDList(batch, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            for (CDBVersion version : versions) {
                const CDBVersionFlag::Flags before = version.getFlags();
                auto held = m_TemporaryPinHolders.find(version.getID());
                if (pin) {
                    if (held == m_TemporaryPinHolders.end())
                        held = m_TemporaryPinHolders.insert(version.getID(), 0);
                    *held |= holder;
                    version.setFlag(CDBVersionFlag::TemporaryPinned, true);
                } else if (held == m_TemporaryPinHolders.end()) {
                    version.setFlag(CDBVersionFlag::TemporaryPinned, false);
                } else {
                    *held &= ~static_cast<unsigned int>(holder);
                    if (*held != 0) {
                        version.setFlag(CDBVersionFlag::TemporaryPinned, true);
                    } else {
                        m_TemporaryPinHolders.erase(held);
                        version.setFlag(CDBVersionFlag::TemporaryPinned, false);
                    }
                }
                if (version.getFlags() == before)
                    continue;
                if (!version.commitDB())
                    return false;
                changed.append(version);
                if (!spaces.contains(version.getSpaceID()))
                    spaces.append(version.getSpaceID());
                if (!pin && cancelDownloads && !version.getResourceID().isEmpty() &&
                    canCancelDownload(version.getResourceID()))
                    addOnce(downloads[version.getSpaceID()], version.getResourceID());
            }
            if (!transaction.commit())
                return false;
        }
        signalVersionsChanged(changed);
    }
    for (quint32 spaceID : spaces) {
        cancelDownloadsOf(spaceID, downloads.value(spaceID));
        scheduleOfflineTask(spaceID);
    }
    return true;
}

bool COfflineArchiveManager::resetVersionsTemporaryPinned()
{
    CDatabaseLock database;
    QMutexLocker locker(&m_Mutex);
    if (!CDBAPI().resetVersionsTemporaryPinned()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    m_TemporaryPinHolders.clear();
    return true;
}

unsigned int COfflineArchiveManager::getTemporaryPinHolders(unsigned int versionID) const
{
    QMutexLocker locker(&m_Mutex);
    return m_TemporaryPinHolders.value(versionID, 0);
}
