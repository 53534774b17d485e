#include "sync/CFSDBOperations.h"

#include "core/AGuiItemCache.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CGuiEventManager.h"
#include "transfer/CTransferManager.h"

#include <QMetaEnum>

CFSDBOperations::CFSDBOperations(CSpace* space, CTask* task)
    : QObject(nullptr)
    , m_CurrentEvent(CEventType::ET_EndOfStream)
    , m_Space(space)
    , m_Task(task)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    const Qt::ConnectionType queued = Qt::QueuedConnection;
    check(connect(this, &CFSDBOperations::fileEntryChanged, board, &CSwitchBoard::fileEntryChanged, queued));
    check(connect(this, &CFSDBOperations::versionEntryChanged, board, &CSwitchBoard::versionEntryChanged, queued));
    check(connect(this, &CFSDBOperations::versionArchivedChanged, board, &CSwitchBoard::versionArchivedChanged,
                  queued));
    check(connect(this, &CFSDBOperations::newFileVersionReceived, board, &CSwitchBoard::newFileVersionReceived,
                  queued));
    check(connect(this, &CFSDBOperations::fileVersionImported, board, &CSwitchBoard::fileVersionImported, queued));
    check(connect(this, &CFSDBOperations::trashContentChanged, board, &CSwitchBoard::trashContentChanged, queued));
    check(connect(this, &CFSDBOperations::fileUnpurged, board, &CSwitchBoard::fileUnpurged, queued));
    check(connect(this, &CFSDBOperations::filePurged, board, &CSwitchBoard::filePurged, queued));
    check(connect(this, &CFSDBOperations::inboxEntryChanged, board, &CSwitchBoard::inboxEntryChanged, queued));
    check(connect(this, &CFSDBOperations::fileDelayed, board, &CSwitchBoard::fileDelayed, queued));
    check(connect(this, &CFSDBOperations::fileUndelayed, board, &CSwitchBoard::fileUndelayed, queued));
    check(connect(this, &CFSDBOperations::fileAllUndelayed, board, &CSwitchBoard::fileAllUndelayed, queued));
    check(connect(this, &CFSDBOperations::fileVersionCommented, board, &CSwitchBoard::fileVersionCommented, queued));
    check(connect(this, &CFSDBOperations::fileVersionUncommented, board, &CSwitchBoard::fileVersionUncommented,
                  queued));
    check(connect(this, &CFSDBOperations::fileCommentsDeleted, board, &CSwitchBoard::fileCommentsDeleted, queued));
    check(connect(this, &CFSDBOperations::fileVersionPublished, board, &CSwitchBoard::fileVersionPublished, queued));
    check(connect(this, &CFSDBOperations::fileVersionPublishMetaChanged, board,
                  &CSwitchBoard::fileVersionPublishMetaChanged, queued));
    check(connect(this, &CFSDBOperations::fileVersionUnpublished, board, &CSwitchBoard::fileVersionUnpublished,
                  queued));
    check(connect(this, &CFSDBOperations::spaceCommented, board, &CSwitchBoard::spaceCommented, queued));
    check(connect(this, &CFSDBOperations::spaceUncommented, board, &CSwitchBoard::spaceUncommented, queued));
    check(connect(this, &CFSDBOperations::spaceCommentsDeleted, board, &CSwitchBoard::spaceCommentsDeleted, queued));
}

CFSDBOperations::~CFSDBOperations()
{
    // Placements nobody flushed are not half done: their temporaries go
    // back where their content came from, their rows never named them.
    for (const CPendingPlacement& placement : m_Placements)
        giveBackPlacement(placement);
}

// ---- Frame -----------------------------------------------------------------------------------------

bool CFSDBOperations::isRunnable()
{
    if (m_Task)
        return m_Task->isRunnable(false, true);
    if (m_Space)
        return m_Space->isOfflineAvailableSpaceTaskRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

std::function<bool()> CFSDBOperations::isRunnableCallback()
{
    return [this]() { return isRunnable(); };
}

QString CFSDBOperations::statusToString(Status status)
{
    const char* key = QMetaEnum::fromType<Status>().valueToKey(status);
    return key ? QString::fromLatin1(key) : QString::number(static_cast<int>(status));
}

bool CFSDBOperations::exitProcessing(Status status, const CContext& context)
{
    Q_UNUSED(context) // pushed by the caller for the length of this call
    if (status == m_Status)
        return status <= Skip;
    if (status == Abort || status == Error || status == Rescan || status == Delay) {
        KL_LOG << QStringLiteral("Status changed from %1 to %2").arg(statusToString(m_Status), statusToString(status));
        if (m_CurrentEvent.isValid())
            KL_LOG << m_CurrentEvent.toString();
    }
    m_Status = status;
    return status <= Skip;
}

QByteArray CFSDBOperations::getEventGroupGlobalID()
{
    if (m_EventGroupGlobalID.isEmpty())
        m_EventGroupGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    return m_EventGroupGlobalID;
}

bool CFSDBOperations::isActivePhase() const
{
    const CSpace::Phase phase = m_Space->getPhase();
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

bool CFSDBOperations::isActiveOrUnpurgingPhase() const
{
    const CSpace::Phase phase = m_Space->getPhase();
    return isActivePhase() || phase == CSpace::P_UNPURGING_SPACE_IN_FS
           || phase == CSpace::P_UNPURGING_SPACE_FROM_BACKUP;
}

// ---- Signal helpers --------------------------------------------------------------------------------

bool CFSDBOperations::mayAnnounce(bool alsoWhileUnpurging) const
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    return alsoWhileUnpurging ? isActiveOrUnpurgingPhase() : isActivePhase();
}

void CFSDBOperations::signalPathChanged(const CDBFile& file, ChangeInItemCache change)
{
    if (!mayAnnounce(true))
        return;
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return;
    }
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (change == MaybeStore)
        cache->maybeStoreFile(file);
    else
        cache->invalidateFile(file.getID());
    emit fileEntryChanged(file);
}

void CFSDBOperations::signalFilesChanged(const CDBFileList& files, ChangeInItemCache change)
{
    if (!mayAnnounce(true))
        return;
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (change == MaybeStore)
        cache->maybeStoreFiles(files);
    else
        cache->invalidateFiles(files);
    for (const CDBFile& f : files) {
        if (!f.isValid()) {
            klPrintAssert("f.isValid()", __FILE__, __LINE__);
            break;
        }
        emit fileEntryChanged(f);
    }
}

void CFSDBOperations::signalVersionChanged(const CDBVersion& version, ChangeInItemCache change)
{
    if (!mayAnnounce(false))
        return;
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return;
    }
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (change == MaybeStore)
        cache->maybeStoreVersion(version);
    else
        cache->invalidateVersion(version.getID());
    emit versionEntryChanged(version);
}

void CFSDBOperations::signalVersionsChanged(const QList<CDBVersion>& versions, ChangeInItemCache change)
{
    if (!mayAnnounce(false))
        return;
    if (change == MaybeStore)
        CGuiItemCacheService::current()->maybeStoreVersions(versions);
    else
        klPrintAssert("false", __FILE__, __LINE__);
    for (const CDBVersion& v : versions) {
        if (!v.isValid()) {
            klPrintAssert("v.isValid()", __FILE__, __LINE__);
            break;
        }
        emit versionEntryChanged(v);
    }
}

void CFSDBOperations::signalVersionArchivedChanged(CDBVersion version)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return;
    }
    CGuiItemCacheService::current()->maybeStoreVersion(version);
    emit versionEntryChanged(version);
    emit versionArchivedChanged(version);
}

void CFSDBOperations::signalNewFileVersionReceived(const CDBFile& file, const CDBVersion& version)
{
    if (!mayAnnounce(false))
        return;
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return;
    }
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return;
    }
    emit newFileVersionReceived(file, version);
}

void CFSDBOperations::signalInboxChanged(const CDBInbox& inbox, const CDBFile& inboxDir, ChangeInItemCache change)
{
    if (!mayAnnounce(true))
        return;
    if (!inbox.isValid()) {
        klPrintAssert("inbox.isValid()", __FILE__, __LINE__);
        return;
    }
    if (!(inboxDir.isValid() && inboxDir.isDirectory())) {
        klPrintAssert("file.isValid() && file.isDirectory()", __FILE__, __LINE__);
        return;
    }
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (change == MaybeStore)
        cache->maybeStoreInbox(inbox, inboxDir);
    else
        cache->invalidateInbox(inbox, inboxDir);
    emit inboxEntryChanged(inbox, inboxDir);
}

void CFSDBOperations::signalTrashContentChanged(const CDBFile& source, const CDBFile& target)
{
    // A new or removed entry (an empty side) always changes the trash view.
    const CDBFile empty;
    const bool sourceEmpty = source == empty;
    const bool targetEmpty = target == empty;
    if (!sourceEmpty && !targetEmpty && source.isTrashed() == target.isTrashed())
        return;
    if (!mayAnnounce(true))
        return;
    emit trashContentChanged(m_Space->getSpaceID());
}

void CFSDBOperations::signalFileUnpurged(const CDBFile& file)
{
    if (!mayAnnounce(false))
        return;
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return;
    }
    CPath path = m_Space->getVirtualSpaceRoot();
    path.append(CPath(file.getPath())).append(CPath(file.getName()));
    emit fileUnpurged(file, path);
}

void CFSDBOperations::signalFilePurged(const CDBFile& file)
{
    if (!mayAnnounce(false))
        return;
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return;
    }
    CPath path = m_Space->getSpaceRoot();
    path.append(CPath(file.getPath())).append(CPath(file.getName()));
    emit filePurged(file, path);
}

void CFSDBOperations::signalFileDelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir,
                                        bool trashed, CDelayedEventManager::FileDelayType delayType)
{
    emit fileDelayed(spaceID, path, name, isDir, trashed, delayType);
}

void CFSDBOperations::signalFileUndelayed(quint32 spaceID, const QString& path, const QString& name, bool isDir,
                                          bool trashed, CDelayedEventManager::FileDelayType delayType)
{
    emit fileUndelayed(spaceID, path, name, isDir, trashed, delayType);
}

void CFSDBOperations::signalFileAllUndelayed(quint32 spaceID, CDelayedEventManager::FileDelayType delayType)
{
    emit fileAllUndelayed(spaceID, delayType);
}

// ---- Downloads and delete jobs ---------------------------------------------------------------------

bool CFSDBOperations::checkVersionArchived(CDBVersion& version)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (version.getResourceID().isEmpty()) {
        klPrintAssert("!version.getResourceID().isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const bool archived = sArchiveManager()->packageExists(version.getSpaceID(), version.getResourceID());
    version.setFlag(CDBVersionFlag::Archived, archived);
    return archived;
}

bool CFSDBOperations::scheduleDownloadBlob(const CDBVersion& version, bool userRequested, bool scheduleNow)
{
    if (!version.isValid()) {
        klPrintAssert("version.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (version.getFlags().testFlag(CDBVersionFlag::Archived))
        return KL_EXIT_PROCESSING(Success);
    if (m_CurrentEvent.isValid() && m_CurrentEvent.m_Header.isGuiEvent()) {
        CGuiEventManager* gui = m_Space->getGuiEventManager();
        const bool queued = gui && gui->waitForDownload(m_CurrentEvent, version.getResourceID(), version.getSize());
        return KL_EXIT_PROCESSING(queued ? Success : Error);
    }
    CDBTransferLoadFlag::Flags flags;
    if (userRequested)
        flags |= CDBTransferLoadFlag::UserRequested;
    if (!CTransferManager::instance()->downloadBlob(m_Space->getSpaceID(), version.getResourceID(), version.getSize(),
                                                    CTransferTypes::DB_TRANSFEROUT_BLOB, flags, scheduleNow))
        KL_CRITICAL << "failed to schedule download blob" << version;
    if (!scheduleNow)
        m_ScheduleDownloader = true;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::insertTransferDelete(CTransferTypes::Type type, QByteArray resourceGlobalID,
                                           QByteArray eventData)
{
    if (!m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    CUploadResource job;
    job.setID(0);
    job.setType(type);
    job.setSpaceID(m_Space->getSpaceID());
    job.setGlobalID(resourceGlobalID);
    job.setSize(0);
    job.setFlags(CDBTransferOutFlag::Flags());
    job.setBlobMD5(QByteArray());
    job.setEvent(eventData);
    QList<CUploadResource> list{job};
    if (!CTransferManager::instance()->uploadMessageAndBlobs(m_Space->getSpaceID(), list))
        return false;
    m_ScheduleTransferOut = true;
    return KL_EXIT_PROCESSING(Success);
}

bool CFSDBOperations::correctTimeStampsInFS(CDBFile& folder)
{
    Q_UNUSED(folder) // a folder keeps whatever times the disk gives it
    return KL_EXIT_PROCESSING(Success);
}

QFileDevice::Permissions CFSDBOperations::mirrorOwnerPermissions(QFileDevice::Permissions permissions)
{
    const int p = static_cast<int>(permissions);
    return QFileDevice::Permissions((p & 0x7077) | ((p & 0x7000) >> 4));
}

void CFSDBOperations::checkAndCorrectPermissions(CDBFile& file)
{
    const int p = static_cast<int>(file.getPermissions()) & 0x7077;
    if (CFile::permissionsSupported(QFileDevice::Permissions(p), file.isDirectory()))
        return;
    const int d = static_cast<int>(file.isDirectory() ? CFile::defaultDirPermissions()
                                                      : CFile::defaultFilePermissions());
    KL_WARNING << QStringLiteral("unsupported permissions received/found: %1, defaulting to: %2")
                      .arg(p, 4, 16, QLatin1Char(' '))
                      .arg(d, 4, 16, QLatin1Char(' '));
    file.setPermissions(mirrorOwnerPermissions(QFileDevice::Permissions(d)));
}

// ---- Records from the file system ------------------------------------------------------------------

bool CFSDBOperations::entryFromFS(const CFileRecord& record, CDBFile& file, CDBVersion& version, CSpace* space)
{
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return false;
    }
    CDBFileFlag::Flags flags = CDBFileFlag::Visible | CDBFileFlag::OfflineAvailable;
    if (record.isDirectory())
        flags |= CDBFileFlag::Directory;
    file.setFlags(flags);

    qint64 modified = static_cast<qint64>(record.getModifyTimeDouble());
    if (modified == 0)
        modified = static_cast<qint64>(CDBAPI::now());
    const qint64 created =
        record.getCreateTimeDouble() != 0.0 ? static_cast<qint64>(record.getCreateTimeDouble()) : modified;

    file.setSpaceID(space->getSpaceID());
    file.setCreatorID(space->getLocalDeviceID());
    file.setName(record.getName());
    file.setPath(record.getPath());
    file.setCreateTimeDouble(static_cast<double>(created));
    file.setAttributes(record.getAttributes());
    file.setPermissions(mirrorOwnerPermissions(record.getPermissions()));
    file.setFSID(record.getFSID());

    if (record.isDirectory()) {
        file.setCurrentVersionIDInFS(0xFFFFFFFF);
        return true;
    }
    CGlobalIDGenerator* ids = CGlobalIDGenerator::instance();
    file.setGlobalID(ids->createGlobalID());
    version.setFlags(CDBVersionFlag::Flags());
    version.setSpaceID(space->getSpaceID());
    version.setGlobalID(ids->createGlobalID());
    version.setCreateTimeDouble(static_cast<double>(modified));
    version.setCreatorID(space->getLocalDeviceID());
    version.setSize(record.getSize());
    version.setFingerprint(record.getFingerprint());
    return true;
}

bool CFSDBOperations::dirFromFS(const CFileRecord& record, CDBFile& file) const
{
    if (!record.isDirectory()) {
        klPrintAssert("rec.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    CDBVersion scratch;
    return entryFromFS(record, file, scratch, m_Space);
}

bool CFSDBOperations::fileFromFS(const CFileRecord& record, CDBFile& file, CDBVersion& version) const
{
    if (record.isDirectory()) {
        klPrintAssert("!rec.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    return entryFromFS(record, file, version, m_Space);
}

// ---- Activity-log type of a move -------------------------------------------------------------------

CDBLogType::LogType CFSDBOperations::logTypeForMove(const QString& sourcePath, const QString& sourceName,
                                                    bool sourceIsDirectory, bool sourceIsTrashed,
                                                    const QString& targetPath, const QString& targetName,
                                                    bool targetIsDirectory, bool targetIsTrashed) const
{
    if (sourceIsDirectory != targetIsDirectory)
        klPrintAssert("sourceIsDirectory == targetIsDirectory", __FILE__, __LINE__);
    const bool folder = targetIsDirectory;
    if (!sourceIsTrashed && targetIsTrashed)
        return folder ? CDBLogType::LT_FolderTrashed : CDBLogType::LT_FileTrashed;
    if (sourceIsTrashed && !targetIsTrashed)
        return folder ? CDBLogType::LT_FolderUntrashed : CDBLogType::LT_FileUntrashed;
    const bool nameChanged = sourceName != targetName;
    const bool pathChanged = sourcePath != targetPath;
    if (!nameChanged && !pathChanged)
        klPrintAssert("(sourceIsTrashed != targetIsTrashed) || (sourceName != targetName) || (sourcePath != "
                      "targetPath)",
                      __FILE__, __LINE__);
    if (nameChanged && !pathChanged)
        return folder ? CDBLogType::LT_FolderRenamed : CDBLogType::LT_FileRenamed;
    return folder ? CDBLogType::LT_FolderMoved : CDBLogType::LT_FileMoved;
}

CDBLogType::LogType CFSDBOperations::logTypeForMove(const CDBFile& source, const CDBFile& target) const
{
    return logTypeForMove(source.getPath(), source.getName(), source.isDirectory(), source.isTrashed(),
                          target.getPath(), target.getName(), target.isDirectory(), target.isTrashed());
}

