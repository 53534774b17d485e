// Targets, entries, their preparation, the external copies, the clean-up,
// the read confirmations and the process-wide holder. Sharing, incoming
// files and import back are in CNativeFileExportSharing.cpp.
#include "gui/CNativeFileExport.h"

#include "gui/CFileExportInfo.h"
#include "gui/CFileVersionOpen.h"
#include "gui/CNativeFileExportPrivate.h"
#include "gui/CReadConfirmationDialog.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBVersion.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "sync/COfflineArchiveManager.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferTypes.h"

#include <QBasicMutex>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlEngine>

class CNativeFileExportSingleton final : public CNativeFileExport
{
public:
    ~CNativeFileExportSingleton() override = default;
};

namespace {

QBasicMutex s_NativeFileExportMutex;
CNativeFileExportSingleton* s_NativeFileExport = nullptr;
bool s_NativeFileExportDestroyed = false;

// Deletes the object at process exit when the entry did not.
struct CNativeFileExportExitGuard
{
    ~CNativeFileExportExitGuard() { CNativeFileExport::release(); }
} s_NativeFileExportExitGuard;

bool nativeFileExportIsSingleFileTarget(CNativeFileExport::ExportTarget target)
{
    return !CNativeFileExport::multipleExportsSupported(target);
}

bool nativeFileExportInboxUser()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    return account && account->iAmInboxUser();
}

// Unpins versions the export pinned, cancelling the downloads no one else
// needs.
void nativeFileExportUnpin(const QList<quint32>& versionIDs)
{
    COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
    if (!offline ||
        !offline->setVersionsTemporaryPinned(versionIDs, CDBVersionFlag::TPH_FileExport, false, true))
        klPrintAssert("ok", __FILE__, __LINE__);
}

// The preparation of one version on FETCH: v receives the version record,
// path the readable file. False when the entry has to wait (or a step
// failed, which is logged).
bool nativeFileExportPrepareOnFetch(quint32 versionID, const CDBVersion& given, CDBVersion& v, CPath& path)
{
    COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
    if (!offline || !offline->setVersionsTemporaryPinned(QList<unsigned int>{versionID},
                                                         CDBVersionFlag::TPH_FileExport, true, false)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    v = given;
    if (v.getID() == 0 && cache)
        v = cache->getVersion(versionID, true);
    if (v.getID() == 0) {
        klPrintAssert("!v.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CDBFile file = cache ? cache->getFile(v.getFileID(), true) : CDBFile();
    if (file.getID() == 0) {
        klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
        return false;
    }

    CSpaceManager* spaces = CKernel::sSpaceManager();
    QSharedPointer<CSpace> space;
    bool spaceAsked = false;
    const auto getSpace = [&]() {
        if (!spaceAsked) {
            spaceAsked = true;
            if (spaces)
                space = spaces->debug_getSpace(v.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__);
        }
        return space;
    };

    path = CPath();
    if (!v.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        if (v.getID() == file.getCurrentVersionIDInFS() && getSpace()) {
            path = space->getSpaceRoot();
            path.append(CPath(file.getPath()));
            path.append(CPath(QStringList{file.getName()}));
        }
        const bool copied = offline->copyOfflineArchivedIfAvailable(v, file.getName());
        // Without any local copy the blob is asked for; its arrival in the
        // version cache brings this preparation back.
        const bool local = v.getFlags().testFlag(CDBVersionFlag::OfflineArchived) ||
                           (!path.isEmpty() && QFileInfo(path.absolutePathAndName()).isFile());
        if ((!copied || !local) && !v.getResourceID().isEmpty()) {
            CTransferManager* transfers = CTransferManager::instance();
            if (!transfers || !transfers->downloadBlob(v.getSpaceID(), v.getResourceID(), v.getSize(),
                                                       CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                       CDBTransferLoadFlag::UserRequested, true)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
        }
    }
    if (v.getFlags().testFlag(CDBVersionFlag::OfflineArchived))
        path = offline->getOfflineArchiveFile(v.getSpaceID(), v.getGlobalID(), file.getName(), false);
    if (path.isEmpty() || !QFileInfo(path.absolutePathAndName()).isFile())
        return false;

    // A Space that confirms reading by itself takes the export as the
    // version's first opening.
    if (v.getOpenTimeDouble() == 0.0 && getSpace() && space->isReadConfirmationEnabled() &&
        space->getReadConfirmationMode() == CSpace::RM_Automatic) {
        v.setOpenTime(QDateTime::currentDateTimeUtc());
        if (v.commitDB()) {
            if (cache)
                cache->maybeStoreVersion(v);
            if (CSwitchBoard* board = CSwitchBoard::instance())
                emit board->versionEntryChanged(v);
            space->scheduleReadConfirmationTaskAsap();
        } else {
            klPrintAssert("ok", __FILE__, __LINE__);
        }
    }
    return true;
}

} // namespace

// ---- The process-wide object -------------------------------------------------------------------

CNativeFileExport* CNativeFileExport::instance()
{
    QMutexLocker lock(&s_NativeFileExportMutex);
    if (!s_NativeFileExport && !s_NativeFileExportDestroyed)
        s_NativeFileExport = new CNativeFileExportSingleton;
    return s_NativeFileExport;
}

bool CNativeFileExport::exists()
{
    QMutexLocker lock(&s_NativeFileExportMutex);
    return s_NativeFileExport != nullptr;
}

bool CNativeFileExport::isDestroyed()
{
    QMutexLocker lock(&s_NativeFileExportMutex);
    return s_NativeFileExportDestroyed;
}

void CNativeFileExport::release()
{
    CNativeFileExportSingleton* doomed = nullptr;
    {
        QMutexLocker lock(&s_NativeFileExportMutex);
        doomed = s_NativeFileExport;
        s_NativeFileExport = nullptr;
        s_NativeFileExportDestroyed = true;
    }
    delete doomed;
}

CNativeFileExport::CNativeFileExport() : d(new CNativeFileExportPrivate(this))
{
    qRegisterMetaType<ShareURLData>("ShareURLData");
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
    qRegisterMetaType<CNativeFileExport::ExportTarget>("CNativeFileExport::ExportTarget");
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
        moveToThread(app->thread());
    // Not a child: it is deleted before the entries, which it never reaches.
    d->m_ReadConfirmationDialog = new CReadConfirmationDialog(nullptr, false);
    d->m_ReadConfirmationDialog->moveToThread(thread());

    const auto check = [](bool connect_result) {
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    CSwitchBoard* board = CSwitchBoard::instance();
    check(board && connect(board, &CSwitchBoard::initializeDataModels, this, &CNativeFileExport::cleanup,
                           Qt::QueuedConnection));
    check(app && connect(app, &QCoreApplication::aboutToQuit, this, &CNativeFileExport::cleanup,
                         Qt::QueuedConnection));
    check(board && connect(board, &CSwitchBoard::versionEntryChanged, this, &CNativeFileExport::onVersionEntryChanged,
                           Qt::QueuedConnection));
    check(board && connect(board, &CSwitchBoard::versionArchivedChanged, this,
                           &CNativeFileExport::onVersionArchivedChanged, Qt::QueuedConnection));
    check(board && connect(board, &CSwitchBoard::versionOfflineArchivedChanged, this,
                           &CNativeFileExport::onVersionOfflineArchivedChanged, Qt::QueuedConnection));
    check(board && connect(board, &CSwitchBoard::fileVersionImported, this, &CNativeFileExport::onFileVersionImported,
                           Qt::QueuedConnection));
}

CNativeFileExport::~CNativeFileExport()
{
    // The entries (children) go after this body, without the private part.
    delete d->m_ReadConfirmationDialog.data();
    delete d;
}

// ---- Properties --------------------------------------------------------------------------------

QRectF CNativeFileExport::origin() const
{
    return d->m_Origin;
}

void CNativeFileExport::setOrigin(const QRectF& origin)
{
    d->m_Origin = origin;
}

bool CNativeFileExport::importAvailable() const
{
    return !d->m_ImportUrls.isEmpty();
}

bool CNativeFileExport::allExportsAvailable() const
{
    return d->m_AllExportsAvailable;
}

CNativeFileExport::ExportTarget CNativeFileExport::exportTarget() const
{
    return d->m_ExportTarget;
}

void CNativeFileExport::setExportTarget(ExportTarget target)
{
    if (d->m_ExportTarget == target)
        return;
    d->m_ExportTarget = target;
    emit exportTargetChanged(target);
}

void CNativeFileExport::setAllExportsAvailable(bool on)
{
    if (d->m_AllExportsAvailable == on)
        return;
    d->m_AllExportsAvailable = on;
    emit allExportsAvailableChanged(on);
}

// ---- Targets and entries -----------------------------------------------------------------------

bool CNativeFileExport::multipleExportsSupported(ExportTarget target)
{
    switch (target) {
    case Email:
    case Printer:
    case PhotoStorageLocation:
    case Share:
    case Preview:
        return true;
    default:
        return false;
    }
}

void CNativeFileExport::resetExportTarget()
{
    setExportTarget(NoTarget);
    setAllExportsAvailable(false);
}

CFileExportInfo* CNativeFileExport::addExport(uint spaceID, uint fileID, uint versionID, ExportTarget target)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return nullptr;
    }
    if (!fileID) {
        klPrintAssert("fileID", __FILE__, __LINE__);
        return nullptr;
    }
    if (!versionID) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return nullptr;
    }
    if (target == NoTarget) {
        klPrintAssert("target != NoTarget", __FILE__, __LINE__);
        return nullptr;
    }
    if (nativeFileExportInboxUser()) {
        klPrintAssert("!CKernel::sRegServer()->iAmInboxUser()", __FILE__, __LINE__);
        return nullptr;
    }
    CFileExportInfo* info = d->m_Exports.value(versionID);
    if (!info) {
        info = new CFileExportInfo(spaceID, fileID, versionID, this);
        // Handed to QML, never owned by it.
        QQmlEngine::setObjectOwnership(info, QQmlEngine::CppOwnership);
        d->m_Exports.insert(versionID, info);
    }
    if (!info->exportTargets().testFlag(target)) {
        // A one-file target is meant to hold this version alone; the screens
        // clear it first, so another target on the entry is unexpected. The
        // entry keeps its other targets, each still listing the version.
        if (nativeFileExportIsSingleFileTarget(target) && info->exportTargets() != ExportTargets())
            klPrintAssert("false", __FILE__, __LINE__);
        info->setExportTarget(target, true);
        d->m_TargetVersions[target].insert(versionID);
    }
    if (!info->available()) {
        setAllExportsAvailable(false);
        prepareExport(versionID, CDBVersion());
    }
    return info;
}

CFileExportInfo* CNativeFileExport::getInfo(uint versionID) const
{
    if (!versionID) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return nullptr;
    }
    return d->m_Exports.value(versionID);
}

void CNativeFileExport::removeExport(uint versionID, ExportTarget target)
{
    CFileExportInfo* info = d->m_Exports.value(versionID);
    if (!info)
        return;
    if (info->exportTargets().testFlag(target)) {
        info->setExportTarget(target, false);
        d->m_TargetVersions[target].remove(versionID);
    }
    if (info->exportTargets() == ExportTargets()) {
        // The version that may come back keeps its entry.
        if (versionID == d->m_ImportBackVersionID)
            info->deleteUrl(false);
        else
            d->dropEntry(versionID);
    }
    const QSet<quint32>& remaining = d->m_TargetVersions[target];
    if (remaining.isEmpty()) {
        setExportTarget(NoTarget);
        setAllExportsAvailable(false);
    } else if (!d->m_AllExportsAvailable && d->m_ExportTarget == target) {
        setAllExportsAvailable(allExportsAvailable(target));
    }
}

void CNativeFileExport::removeExports(ExportTarget target)
{
    const QList<quint32> ids = d->m_TargetVersions.value(target).values();
    if (ids.isEmpty())
        return;
    nativeFileExportUnpin(ids);
    for (quint32 id : ids)
        removeExport(id, target);
}

void CNativeFileExport::removeAllExports()
{
    setExportTarget(NoTarget);
    setAllExportsAvailable(false);
    d->m_TargetVersions.clear();
    if (d->m_Exports.isEmpty())
        return;
    nativeFileExportUnpin(d->m_Exports.keys());
    const QList<quint32> ids = d->m_Exports.keys();
    for (quint32 id : ids) {
        CFileExportInfo* info = d->m_Exports.value(id);
        if (id == d->m_ImportBackVersionID) {
            for (int bit = Email; bit <= Preview; bit <<= 1)
                info->setExportTarget(ExportTarget(bit), false);
            info->deleteUrl(false);
        } else {
            d->dropEntry(id);
        }
    }
}

void CNativeFileExport::exportTo(ExportTarget target)
{
    if (target == NoTarget || target == Preview)
        return;
    setExportTarget(target);
    if (!d->createExternalExportCopies(target))
        return;
    const bool all = allExportsAvailable(d->m_ExportTarget);
    setAllExportsAvailable(all);
    if (!all)
        return;
    // Only the last completed export can come back.
    if (d->m_ImportBackVersionID) {
        CFileExportInfo* previous = d->m_Exports.value(d->m_ImportBackVersionID);
        if (previous && previous->exportTargets() == ExportTargets())
            d->dropEntry(d->m_ImportBackVersionID);
    }
    d->m_ImportBackVersionID = 0;
    if (d->m_ExportTarget == SmartOffice || d->m_ExportTarget == ExternalApplication) {
        const QList<quint32> exported = d->m_TargetVersions.value(d->m_ExportTarget).values();
        if (exported.isEmpty()) {
            klPrintAssert("!e.isEmpty()", __FILE__, __LINE__);
            return;
        }
        d->m_ImportBackVersionID = exported.first();
    }
    setExportTarget(NoTarget);
    setAllExportsAvailable(false);
}

bool CNativeFileExport::allExportsAvailable(ExportTarget target) const
{
    if (target == NoTarget) {
        klPrintAssert("target != NoTarget", __FILE__, __LINE__);
        return false;
    }
    const QSet<quint32> exports = d->m_TargetVersions.value(target);
    if (exports.isEmpty())
        return false;
    if (nativeFileExportIsSingleFileTarget(target) && exports.size() != 1)
        klPrintAssert("exports.size() == 1", __FILE__, __LINE__);
    for (quint32 id : exports) {
        const CFileExportInfo* info = d->m_Exports.value(id);
        if (!info || !info->exportTargets().testFlag(target)) {
            klPrintAssert("info && info->exportTargets().testFlag(target)", __FILE__, __LINE__);
            return false;
        }
        if (!info->available())
            return false;
    }
    return true;
}

CNativeFileExport::ExportTargets CNativeFileExport::supportedExportTargets(const QString& fileName, qint64 size) const
{
    if (fileName.isEmpty()) {
        klPrintAssert("!fileName.isEmpty()", __FILE__, __LINE__);
        return ExportTargets();
    }
    if (nativeFileExportInboxUser())
        return ExportTargets();
    return d->supportedExportTargets(fileName, size);
}

CNativeFileExport::ExportTargets CNativeFileExport::supportedExportTargets(const QUrl& fileUrl) const
{
    if (fileUrl.isEmpty()) {
        klPrintAssert("!fileUrl.isEmpty()", __FILE__, __LINE__);
        return ExportTargets();
    }
    if (!fileUrl.isLocalFile()) {
        klPrintAssert("fileUrl.isLocalFile()", __FILE__, __LINE__);
        return ExportTargets();
    }
    if (nativeFileExportInboxUser())
        return ExportTargets();
    const QFileInfo file(fileUrl.toLocalFile());
    return d->supportedExportTargets(file.fileName(), file.exists() ? file.size() : -1);
}

bool CNativeFileExport::smartOfficeSupported(const QString& fileName, uint fileID) const
{
    return d->smartOfficeSupported(fileName, fileID);
}

bool CNativeFileExport::canPrintData(const QByteArray& data) const
{
    return d->canPrintData(data);
}

void CNativeFileExport::sendToPrinter(const QByteArray&, const QString&) {}

void CNativeFileExport::smartOfficeClosing(uint) {}

void CNativeFileExport::attachToEmail()
{
    exportTo(Email);
}

void CNativeFileExport::sendToPrinter()
{
    exportTo(Printer);
}

void CNativeFileExport::openInApplication()
{
    exportTo(ExternalApplication);
}

void CNativeFileExport::saveToPhotoStorageLocation()
{
    exportTo(PhotoStorageLocation);
}

void CNativeFileExport::share()
{
    exportTo(Share);
}

void CNativeFileExport::exportToExternalLocation()
{
    exportTo(ExternalLocation);
}

void CNativeFileExport::openInSmartOffice()
{
    exportTo(SmartOffice);
}

void CNativeFileExport::_q_exportFailed()
{
    emit exportFailed();
}

void CNativeFileExport::_q_exportFinished()
{
    emit exportFinished();
}

// ---- Preparation -------------------------------------------------------------------------------

void CNativeFileExport::onVersionEntryChanged(const CDBVersion& version)
{
    prepareExportIfNotAvailable(version);
}

void CNativeFileExport::onVersionArchivedChanged(const CDBVersion& version)
{
    prepareExportIfNotAvailable(version);
}

void CNativeFileExport::onVersionOfflineArchivedChanged(const CDBVersion& version)
{
    prepareExportIfNotAvailable(version);
}

void CNativeFileExport::prepareExportIfNotAvailable(const CDBVersion& version)
{
    if (version.getID() == 0) {
        klPrintAssert("!version.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CFileExportInfo* info = d->m_Exports.value(version.getID());
    if (info && !info->available())
        prepareExport(version.getID(), version);
}

void CNativeFileExport::prepareExport(quint32 versionID, const CDBVersion& version)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, versionID, version]() {
        CDBVersion prepared;
        CPath path;
        const bool ready = nativeFileExportPrepareOnFetch(versionID, version, prepared, path);
        CModelDataFetcherController::execCallback(guard, [guard, versionID, ready, prepared, path]() {
            auto* self = qobject_cast<CNativeFileExport*>(guard.data());
            if (!self)
                return;
            if (ready)
                self->onExportPrepared(prepared, path, false);
            self->onPreparationEnded(versionID);
        });
    });
}

void CNativeFileExport::onPreparationEnded(quint32 versionID)
{
    // The preparation pinned its version on FETCH. Entries removed while it
    // ran were unpinned before that pin was set: without this, the version
    // would stay pinned with no entry holding it.
    const CFileExportInfo* info = d->m_Exports.value(versionID);
    if (!info || info->exportTargets() == ExportTargets())
        nativeFileExportUnpin({versionID});
}

void CNativeFileExport::onExportPrepared(const CDBVersion& version, const CPath& path, bool autoDelete)
{
    CFileExportInfo* info = d->m_Exports.value(version.getID());
    if (!info || info->available())
        return;
    info->setUrl(QUrl::fromLocalFile(path.absolutePathAndName()), autoDelete);
    // An export that waited for this file completes now.
    exportTo(d->m_ExportTarget);
}

// ---- External copies and clean-up --------------------------------------------------------------

CPath CNativeFileExport::externalExportPath(const QString& subFolder, bool create)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    CSettings* settings = CSettings::instance();
    if (!spaces || !settings)
        return CPath();
    const CPath configured = settings->getSettingAsCPath(CSetting::TemporaryExportPath);
    if (configured.isEmpty())
        return CPath();
    CPath extern_ = configured;
    extern_.append(CPath(QStringList{QStringLiteral("extern")}));
    if (spaces->touchesSpaceRoot(extern_)) {
        KL_WARNING << "the extern export folder would lie in a Space, not used" << extern_;
        return CPath();
    }
    const CPath base = create ? spaces->createTemporaryExportFolder() : spaces->existingTemporaryExportFolder();
    if (base.isEmpty())
        return CPath();
    CPath folder = base;
    folder.append(CPath(QStringList{QStringLiteral("extern")}));
    if (!subFolder.isEmpty())
        folder.append(CPath(QStringList{subFolder}));
    if (create) {
        CDir dir(folder);
        if (!dir.exists(Qt::CaseSensitive) && !dir.mkpath(folder))
            KL_WARNING << "failed to create the extern export folder" << folder;
    }
    return folder;
}

void CNativeFileExport::createExternalExportCopies(ExportTarget target)
{
    d->createExternalExportCopies(target);
}

void CNativeFileExport::deleteExternalExportCopies(uint versionID)
{
    deleteExternalExportCopiesOf(versionID);
}

bool CNativeFileExport::deleteExternalExportCopiesOf(uint versionID)
{
    if (!versionID) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return false;
    }
    CFileExportInfo* info = d->m_Exports.value(versionID);
    return info ? info->deleteExternalExportCopies() : true;
}

void CNativeFileExport::cleanup()
{
    removeAllExports();
    QList<CPath> folders;
    if (CSettings* settings = CSettings::instance()) {
        for (const char* name : {"previews", "exports"}) {
            CPath folder = settings->getDataPath();
            if (folder.isEmpty())
                continue;
            folder.append(CPath(QStringList{QString::fromLatin1(name)}));
            folders.append(folder);
        }
    }
    const CPath extern_ = externalExportPath(QString(), false);
    if (!extern_.isEmpty())
        folders.append(extern_);
    CSpaceManager* spaces = CKernel::sSpaceManager();
    for (const CPath& folder : qAsConst(folders)) {
        if (!QFileInfo(folder.absolutePathAndName()).exists())
            continue;
        // Whatever a setting says, nothing in a Space is the export's to
        // remove.
        if (spaces && spaces->touchesSpaceRoot(folder)) {
            KL_WARNING << "export folder lies in a Space, left as it is" << folder;
            continue;
        }
        CDir().rmdir(folder, true, true);
    }
}

// ---- Read confirmations ------------------------------------------------------------------------

void CNativeFileExport::addVersionToBeReadConfirmed(uint versionID)
{
    addVersionsToBeReadConfirmed(QList<quint32>{versionID});
}

void CNativeFileExport::addVersionsToBeReadConfirmed(const QList<quint32>& versionIDs)
{
    if (d->m_ReadConfirmationDialog.isNull()) {
        klPrintAssert("!d->m_ReadConfirmationDialog.isNull()", __FILE__, __LINE__);
        return;
    }
    d->m_ReadConfirmationDialog->addVersions(versionIDs);
}

QList<unsigned int> CNativeFileExport::versionsToBeReadConfirmed() const
{
    QList<unsigned int> waiting;
    if (!d->m_ReadConfirmationDialog.isNull()) {
        for (quint32 id : d->m_ReadConfirmationDialog->versionsToAsk())
            waiting.append(id);
    }
    return waiting;
}

void CNativeFileExport::setReadConfirmations(bool askUser)
{
    if (d->m_ReadConfirmationDialog.isNull()) {
        klPrintAssert("!d->m_ReadConfirmationDialog.isNull()", __FILE__, __LINE__);
        return;
    }
    d->m_ReadConfirmationDialog->process(askUser);
}

void CNativeFileExport::confirmReadWithoutQuestion(const QList<unsigned int>& versionIDs)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CNativeFileExport* fileExport = instance();
    if (!fileExport)
        return;
    fileExport->addVersionsToBeReadConfirmed(versionIDs);
    fileExport->setReadConfirmations(false);
}

QList<unsigned int> CNativeFileExport::versionIDsOf(const QVariantList& versionIDs, const char* refusal)
{
    QList<unsigned int> converted;
    for (const QVariant& element : versionIDs) {
        bool ok = false;
        const unsigned int id = element.toUInt(&ok);
        if (!ok) {
            klPrintAssert(refusal, __FILE__, __LINE__);
            return QList<unsigned int>();
        }
        converted.append(id);
    }
    return converted;
}

// ---- The private part: entries of a target and the Linux platform layer ------------------------

CNativeFileExport::ExportTargets CNativeFileExportPrivate::supportedExportTargets(const QString&, qint64) const
{
    return CNativeFileExport::ExportTargets();
}

bool CNativeFileExportPrivate::canPrintData(const QByteArray&) const
{
    return false;
}

bool CNativeFileExportPrivate::smartOfficeSupported(const QString&, uint) const
{
    return false;
}

bool CNativeFileExportPrivate::deleteFileAfterImport(const QUrl&) const
{
    return false;
}

void CNativeFileExportPrivate::fileSaved(const QString&, uint, const QUrl&)
{
    m_SaveAsUrls.clear();
}

bool CNativeFileExportPrivate::createExternalExportCopies(CNativeFileExport::ExportTarget target)
{
    if (target == CNativeFileExport::NoTarget) {
        klPrintAssert("target != CNativeFileExport::NoTarget", __FILE__, __LINE__);
        return false;
    }
    const QSet<quint32> exports = m_TargetVersions.value(target);
    if (exports.isEmpty()) {
        klPrintAssert("!exports.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    bool ok = true;
    for (quint32 id : exports) {
        if (CFileExportInfo* info = m_Exports.value(id))
            ok = info->createExternalExportCopy(QString(), false) && ok;
    }
    return ok;
}

QList<CFileExportInfo*> CNativeFileExportPrivate::exportInfos(CNativeFileExport::ExportTarget target) const
{
    if (target == CNativeFileExport::NoTarget) {
        klPrintAssert("target != CNativeFileExport::NoTarget", __FILE__, __LINE__);
        return {};
    }
    const QSet<quint32> exports = m_TargetVersions.value(target);
    if (exports.isEmpty()) {
        klPrintAssert("!exports.isEmpty()", __FILE__, __LINE__);
        return {};
    }
    QList<CFileExportInfo*> infos;
    for (quint32 id : exports) {
        if (CFileExportInfo* info = m_Exports.value(id))
            infos.append(info);
    }
    return infos;
}

QStringList CNativeFileExportPrivate::exportPaths(CNativeFileExport::ExportTarget target) const
{
    QStringList paths;
    for (const CFileExportInfo* info : exportInfos(target))
        paths.append(CPath(info->url().toLocalFile()).absolutePathAndName());
    return paths;
}

void CNativeFileExportPrivate::dropEntry(quint32 versionID)
{
    if (CFileExportInfo* info = m_Exports.take(versionID))
        info->deleteLater();
}
