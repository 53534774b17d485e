#include "sync/CArchiver.h"

#include "core/CNamedEntries.h"
#include "core/CRightMap.h"
#include "core/CSoftLocks.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "fs/CFSLock.h"
#include "fs/CFSVolumeInfo.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CFileRecord.h"
#include "sync/CLocalDiskOps.h"

#include <QCoreApplication>

CArchiver::CArchiver(CSpace* space, CTask* task, CNamedEntries* named)
    : CFSDBOperations(space, task)
    , m_Named(named)
{
}

CArchiver::~CArchiver() = default;

bool CArchiver::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isArchiverRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

bool CArchiver::process(CEvent& event)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    m_Status = Success;
    m_CurrentEvent = event;
    m_EventGroupGlobalID.clear();

    if (!m_Space->checkSpaceRoot(false, false)) {
        KL_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot();
        return KL_EXIT_PROCESSING(Abort);
    }

    bool result = false;
    switch (m_CurrentEvent.getEventType()) {
    case CEventType::ET_FS_FileCreated:
    case CEventType::ET_FS_FileModified:
        result = processCreateOrModify();
        break;
    case CEventType::ET_FS_FileMoved:
        result = processMove();
        break;
    case CEventType::ET_FS_FileDeleted:
        result = processDelete();
        break;
    default:
        KL_CRITICAL << "unexpected event type" << CEventType::eventTypeToString(m_CurrentEvent.getEventType());
        klPrintAssert("false", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    event = m_CurrentEvent;
    return result;
}

bool CArchiver::isUnfinishedWrite(const CEvent& event, const CFileInfo& fileInfo) const
{
    if (fileInfo.isDir())
        return false;
    qint64 size = 0;
    QDateTime modified;
    switch (event.getEventType()) {
    case CEventType::ET_FS_FileCreated:
        size = event.m_FSFileCreatedEvent.getSize();
        modified = event.m_FSFileCreatedEvent.getModifiedTime();
        break;
    case CEventType::ET_FS_FileModified:
        size = event.m_FSFileModifiedEvent.getSize();
        modified = event.m_FSFileModifiedEvent.getModifiedTime();
        break;
    case CEventType::ET_FS_FileMoved:
        size = event.m_FSFileMovedEvent.getSize();
        modified = event.m_FSFileMovedEvent.getModifiedTime();
        break;
    default:
        return false;
    }
    if (size != fileInfo.size())
        return true;
    // A modify time earlier than the one the scanner saw: the writer set it
    // back after the look, so the look caught the file half-way. Compared in
    // milliseconds: any time may be the file's, 1970 and before included.
    const QDateTime now = fileInfo.lastModifiedUtc();
    if (!modified.isValid() || !now.isValid())
        return false;
    return now.toMSecsSinceEpoch() < modified.toMSecsSinceEpoch();
}

// ---- Entries that may not be read ------------------------------------------------------------

namespace {

QString unreadableKey(const CPath& fullPath)
{
    return QStringLiteral("unreadable:") + fullPath.absolutePathAndName(false, false);
}

} // namespace

bool CArchiver::mayRead(const CPath& fullPath, bool isDirectory)
{
    if (CLocalDiskOps::isReadDenied(fullPath, isDirectory))
        return false;
    if (m_Named)
        m_Named->forget(unreadableKey(fullPath));
    return true;
}

bool CArchiver::skipUnreadable(const CPath& fullPath, bool isDirectory)
{
    // Seen again at every run while it stays so: told once, as it is named.
    if (m_Named && !m_Named->note(unreadableKey(fullPath))) {
        KL_LOG << "skipping, not permitted to read" << fullPath;
        return KL_EXIT_PROCESSING(Skip);
    }
    KL_WARNING << "skipping, not permitted to read" << fullPath;
    // Said where a person looks: this device's activities, with the entry's
    // place in the Space and what becomes of it.
    const QString shown =
        fullPath.relativeTo(m_Space->getSpaceRoot()).absoluteTo(CPath("/")).absolutePathAndName(false, false);
    const QString cause =
        isDirectory ? QCoreApplication::translate("CArchiver", "Folder %1 is not synced: no permission to read it.")
                    : QCoreApplication::translate("CArchiver", "File %1 is not synced: no permission to read it.");
    if (!m_Space->addLocalTemporaryError(
            cause.arg(shown), QCoreApplication::translate("CArchiver", "It is synced once it can be read."))) {
        // Named again at the next sighting.
        KL_WARNING << "the unreadable entry could not be named in the activities:" << fullPath;
        if (m_Named)
            m_Named->forget(unreadableKey(fullPath));
    }
    return KL_EXIT_PROCESSING(Skip);
}

bool CArchiver::hasDelayedVersionAt(const QString& path, const QString& name, bool& delayed)
{
    delayed = false;
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::getEntries(m_Space->getSpaceID(), path, name, lookupFilter(false), &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    for (const CDBFile& row : rows) {
        CDBVersion versionInFS;
        if (!readVersionInFS(row, versionInFS))
            return false;
        if (versionInFS.getID() != 0 && versionInFS.getResourceID().isEmpty())
            delayed = true;
    }
    return true;
}

// ---- Helpers shared by the handlers ----------------------------------------------------------

bool CArchiver::eventPath(const QString& dbPath, const QString& name, CPath& fullPath) const
{
    // The last component may be a link: the handlers skip links themselves.
    return localPathOf(dbPath, name, fullPath, LC_LinkAllowed);
}

bool CArchiver::rescan(const CPath& path, CRescanErrorInfo::Error error)
{
    if (!setRescanErrorAndTriggerScan(path, error))
        return false;
    return KL_EXIT_PROCESSING(Rescan);
}

CDBFileFlag::Filter CArchiver::lookupFilter(bool isDirectory)
{
    return isDirectory ? CDBFileFlag::FF_VisibleDirectoriesNotTrashed
                       : CDBFileFlag::FF_VisibleNonVirtualFilesNotTrashed;
}

bool CArchiver::readVersionInFS(const CDBFile& entry, CDBVersion& versionInFS)
{
    versionInFS = CDBVersion();
    if (entry.isDirectory() || entry.getCurrentVersionIDInFS() == 0)
        return true;
    bool ok = false;
    versionInFS = CDBVersion::getEntryByID(entry.getCurrentVersionIDInFS(), &ok);
    if (!ok || !versionInFS.isValid()) {
        klPrintAssert("ok && currentVersionInFS.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    return true;
}

bool CArchiver::isIdenticToDisk(const CFileInfo& disk, const CDBFile& entry, const CDBVersion& versionInFS,
                                bool& ok) const
{
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    const CFileRecord diskRecord(disk, m_Space->getSpaceRoot(), &volume);
    const CFileRecord dbRecord =
        entry.isDirectory() ? CFileRecord::fromDB(entry, &volume) : CFileRecord::fromDB(entry, versionInFS, &volume);
    CSettings* settings = CSettings::instance();
    const bool compareContent = settings && settings->getSettingAsBool(CSetting::HashCompareFiles);
    ok = false;
    return CFileRecord::isIdentic(diskRecord, dbRecord, compareContent, &ok);
}

bool CArchiver::trashedCopy(const CDBFile& entry, double trashTime, quint32 trasherID, CDBFile& target) const
{
    target = entry;
    target.setFlag(CDBFileFlag::Trashed, true);
    target.setFlag(CDBFileFlag::Virtual, false);
    target.setFlag(CDBFileFlag::NameConflict, false);
    target.setFlag(CDBFileFlag::InvalidPathName, false);
    if (!CDBFileFlag().isValid(target.getFlags()))
        return false;
    target.setTrasherID(trasherID);
    target.setTrashTimeDouble(trashTime);
    target.setCurrentVersionIDInFS(0);
    target.setFSID(0);
    return true;
}

// ---- Automatic soft locks --------------------------------------------------------------------

bool CArchiver::handleAutoLock(const CDBFile& file, const CDBVersion& version)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (file.getGlobalID().isEmpty()) {
        klPrintAssert("!file.getGlobalID().isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getGlobalID().isEmpty()) {
        klPrintAssert("!version.getGlobalID().isEmpty()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    // The soft-lock layer publishes what it stores; a refusal there does
    // not change what the archiver does with the delayed version.
    m_Space->setFileLock(file.getGlobalID(), version.getGlobalID());
    return true;
}

bool CArchiver::processAutoSoftLockCheck()
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space->getLocalUserRights().testFlag(CRightMap::eFileChange)) {
        klPrintAssert("m_Space->getLocalUserRights().testFlag(CRightMap::eFileChange)", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    KL_TRACE << "checking ...";
    m_Status = Success;
    m_EventGroupGlobalID.clear();

    const QStringList lockIDs = m_Space->getFileLockList(true);
    for (const QString& lockID : lockIDs) {
        if (!isRunnable())
            return KL_EXIT_PROCESSING(Abort);
        const CSoftLock lock = m_Space->getSoftLock(lockID);
        // A lock set by hand names no version: the user takes it away.
        if (lock.versionGlobalId().isEmpty())
            continue;
        if (lock.fileGlobalId().isEmpty())
            klPrintAssert("!l.fileGlobalID.isEmpty()", __FILE__, __LINE__);

        bool ok = false;
        const CDBFile file = CDBFile::getEntryByGlobalID(lock.fileGlobalId(), &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        // No such file (the empty record), in the trash, or nothing of it
        // on disk.
        bool release = file.getID() == 0 || file.getFlags().testFlag(CDBFileFlag::Trashed) ||
                       file.getCurrentVersionIDInFS() == 0;
        if (!release) {
            CPath path;
            // A path that cannot be reached inside the Space folder holds no
            // file of the Space open: the lock would outlive its file.
            release = !localPathOf(file, path) || CFSLock(path).checkLockExclusive();
        }
        if (release)
            m_Space->deleteFileLock(lock.fileGlobalId(), lock.versionGlobalId());
    }
    return KL_EXIT_PROCESSING(Success);
}
