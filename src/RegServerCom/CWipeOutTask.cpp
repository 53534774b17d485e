#include "RegServerCom/CWipeOutTask.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "snapshots/CSnapshot.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace {

QMutex s_WipeOutHandlerMutex;
CWipeOutTask::Handler s_WipeOutHandler;
QMutex s_InstanceMutex;
CWipeOutTask* s_Instance = nullptr;

// A failed run tries again after this long.
constexpr quint64 c_WipeOutRetryMs = 60000;

CPath below(const CPath& root, const QString& name)
{
    if (root.isEmpty() || name.isEmpty())
        return CPath();
    CPath folder = root;
    folder.append(CPath(name));
    return folder;
}

} // namespace

CWipeOutTask::CWipeOutTask()
    : CTask(CTask::T_WipeOut, QStringLiteral("CWipeOutTask"),
            QStringLiteral("Removes the account's data when the device is wiped out"), -1)
{
    if (CSwitchBoard* board = CSwitchBoard::instance())
        connect(this, &CWipeOutTask::doDeviceWipeOutFinished, board, &CSwitchBoard::doDeviceWipeOutFinished,
                Qt::QueuedConnection);
}

CWipeOutTask* CWipeOutTask::instance()
{
    QMutexLocker lock(&s_InstanceMutex);
    // Lives as long as the process: a wipe-out may be ordered at any time.
    if (!s_Instance)
        s_Instance = CTask::create<CWipeOutTask>();
    return s_Instance;
}

void CWipeOutTask::processWipeOut(unsigned int registrationID)
{
    Handler handler;
    {
        QMutexLocker lock(&s_WipeOutHandlerMutex);
        handler = s_WipeOutHandler;
    }
    if (handler) {
        handler(registrationID);
        return;
    }
    if (registrationID == 0) {
        klPrintAssert("registrationID != 0", __FILE__, __LINE__);
        return;
    }
    CWipeOutTask* task = instance();
    task->queue(registrationID);
    if (task->isSchedulable())
        task->scheduleAsap(true);
    else
        KL_WARNING << "Registration" << registrationID << "waits for its wipe-out";
}

void CWipeOutTask::setHandler(Handler handler)
{
    QMutexLocker lock(&s_WipeOutHandlerMutex);
    s_WipeOutHandler = std::move(handler);
}

void CWipeOutTask::queue(unsigned int registrationID)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_Pending.contains(registrationID))
        m_Pending.append(registrationID);
}

QList<unsigned int> CWipeOutTask::pendingRegistrations() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Pending;
}

void CWipeOutTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    for (const unsigned int id : pendingRegistrations()) {
        if (!isRunnable(false, true))
            return;
        if (!wipeOut(id)) {
            schedule(c_WipeOutRetryMs);
            return;
        }
        QMutexLocker lock(&m_Mutex);
        m_Pending.removeAll(id);
    }
}

void CWipeOutTask::stopLogging()
{
    if (CLog* log = CKernel::sLogger())
        log->stopLogging();
}

void CWipeOutTask::restartLogging()
{
    if (CLog* log = CKernel::sLogger())
        log->reinitializeLogging();
}

bool CWipeOutTask::wipeOut(unsigned int registrationID)
{
    KL_CRITICAL << "Wiping out the data of registration" << registrationID;
    stopLogging();
    // Logging comes back on every way out.
    struct CRestart
    {
        CWipeOutTask* task;
        ~CRestart() { task->restartLogging(); }
    } restart{this};

    if (CKernel::isSpaceManagerInitialized())
        CKernel::sSpaceManager()->shutdownWatcher(false);

    CDBAPI api;
    // First the account's contacts, invitations and servers, and the mark
    // that makes the next start finish what this run does not.
    if (!api.wipeOutByRegistrationID(registrationID, true)) {
        KL_CRITICAL << "Wipe-out of registration" << registrationID << "failed at its first statement";
        return false;
    }
    if (!wipeOutSpaces(registrationID))
        return false;

    // The key rows are named after the account's device: known only while
    // the account is the one in use.
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    QString keyOwner;
    if (account && account->getRegistrationID() == registrationID && !account->getRegServerName().isEmpty())
        keyOwner = QStringLiteral("%1::%2").arg(account->getRegServerDeviceID()).arg(account->getRegServerName());

    if (!api.wipeOutByRegistrationID(registrationID, false)) {
        KL_CRITICAL << "Wipe-out of registration" << registrationID << "failed at its last statement";
        return false;
    }
    if (!keyOwner.isEmpty()) {
        DUDE dude;
        if (!dude.deleteKey(keyOwner))
            KL_WARNING << "Key rows of the wiped-out account not removed";
    }
    KL_CRITICAL << "Registration" << registrationID << "wiped out";
    emit doDeviceWipeOutFinished();
    return true;
}

bool CWipeOutTask::wipeOutSpaces(unsigned int registrationID)
{
    struct SSpaceRow
    {
        quint32 id;
        QByteArray globalID;
        CPath root;
    };
    QList<SSpaceRow> rows;
    {
        CDBAPI api;
        CDBQuery query = api.getAllSpacesAsc(registrationID);
        if (!query.isActive())
            return false;
        while (query.next()) {
            SSpaceRow row;
            row.id = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
            row.globalID = query.valueAsByteArray(QStringLiteral("GlobalID"), nullptr, true);
            rows.append(row);
        }
    }
    CSpaceManager* manager = CKernel::isSpaceManagerInitialized() ? CKernel::sSpaceManager() : nullptr;
    bool result = true;
    for (SSpaceRow& row : rows) {
        QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(row.id, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (space)
            row.root = space->getSpaceRoot();
        const bool begun = space && (space->getPhase() == CSpace::P_WIPEING_OUT ||
                                     space->getPhase() == CSpace::P_WIPED_OUT);
        if (space && !begun) {
            // Rows, transfers and the version cache's journal of the Space.
            if (!space->wipeOutSpace()) {
                KL_CRITICAL << "Wipe-out of Space" << row.id << "failed";
                result = false;
                continue;
            }
        } else if (!CDBAPI().wipeOutSpace(row.id)) {
            // Also a Space whose wipe-out began in a run that was stopped:
            // its rows go again, whatever that run left.
            KL_CRITICAL << "Wipe-out of Space" << row.id << "failed";
            result = false;
            continue;
        }
        if (!removeSpaceLocalData(row.id, row.globalID, row.root, space)) {
            result = false;
            continue;
        }
        if (space) {
            bool changed = false;
            space->setPhase(CSpace::P_WIPED_OUT, changed);
            manager->removeSpace(row.id);
        }
    }
    return result;
}

bool CWipeOutTask::removeOwnFolder(const CPath& folder)
{
    if (folder.isEmpty())
        return true;
    const QFileInfo info(folder.absolutePathAndName());
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!CSpacePhaseUtils::isSafeToDeleteSpaceFolder(folder)) {
        KL_CRITICAL << "refusing to remove" << folder;
        return false;
    }
    return CDir().rmdir(folder, true, false);
}

bool CWipeOutTask::removeSpaceLocalData(quint32 spaceID, const QByteArray& globalSpaceID, const CPath& spaceRoot,
                                        QSharedPointer<CSpace> space)
{
    bool result = true;
    CSettings* settings = CSettings::instance();
    if (settings) {
        result &= removeOwnFolder(settings->getLocalTransferInFolder(spaceID));
        result &= removeOwnFolder(settings->getLocalTransferOutFolder(spaceID));
    }
    // Folders named by the global ID only when it is one plain name.
    QByteArray checked;
    if (!globalSpaceID.isEmpty() && CArchiveManager::checkID(globalSpaceID, checked, "global Space ID")) {
        const QString name = QString::fromLatin1(checked);
        if (space) {
            if (CVersionCache* cache = space->getArchiveCache())
                cache->closeCache();
        }
        const CPath versionCache = CArchiveManager::exists() ? CArchiveManager::instance()->getVersionCacheFolder()
                                                             : CArchiveManager::versionCacheFolderFromSettings();
        result &= removeOwnFolder(below(versionCache, name));
        if (settings)
            result &= removeOwnFolder(below(settings->getOfflineCacheFolder(), name));
        result &= CSnapshot::cleanupSnapshotDir(checked, true);
    }
    // The user's files stay; the folder is no Space of this client any more.
    if (!spaceRoot.isEmpty())
        CSpacePhaseUtils::disconnectSpaceFolder(spaceRoot);
    if (!result)
        KL_CRITICAL << "Local data of Space" << spaceID << "not all removed";
    return result;
}
