#include "gui/CFileImporter.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBFile.h"
#include "db/CDBFlags.h"
#include "db/CDBVersion.h"
#include "fs/CDirIterator.h"
#include "fs/CFSFilter.h"
#include "fs/CFileInfo.h"
#include "gui/CNativeChoiceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CArchiveManager.h"
#include "sync/CGenerateEvent.h"
#include "sync/COfflineArchiveManager.h"

#include <QDir>
#include <QDirIterator>
#include <QMetaObject>
#include <QPointer>

namespace {

// Files, drives, all folders, hidden and system entries; no symbolic links,
// no "." and "..": what a dropped folder brings along.
constexpr int kImporterDirFilter = 0x670E;

// The button IDs of the clash question.
enum EImporterButton {
    kImporterCancel = 0,
    kImporterSkip = 1,
    kImporterReplace = 2,
    kImporterReplaceAll = 3,
    kImporterKeepBoth = 4,
    kImporterKeepAll = 5
};

} // namespace

CFileImporter::CFileImporter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ConflictMode>("CFileImporter::ConflictMode");
}

CFileImporter::~CFileImporter() = default;

// ---- Preparing ----

void CFileImporter::initForImport(unsigned int targetFolderFileID, const QList<QUrl>& urls, bool deleteSource)
{
    m_Mode = Import;
    m_TargetFolderFileID = targetFolderFileID;
    m_Key = CSpacePathKey();
    m_ImportUrls = urls;
    m_FileIDs.clear();
    m_DeleteSource = deleteSource;
}

void CFileImporter::initForImport(const CSpacePathKey& key, const QList<QUrl>& urls, bool deleteSource)
{
    m_Mode = Import;
    m_TargetFolderFileID = 0;
    m_Key = key;
    m_ImportUrls = urls;
    m_FileIDs.clear();
    m_DeleteSource = deleteSource;
}

void CFileImporter::initForMove(unsigned int targetFolderFileID, const QList<unsigned int>& fileIDs)
{
    m_Mode = Move;
    m_TargetFolderFileID = targetFolderFileID;
    m_Key = CSpacePathKey();
    m_ImportUrls.clear();
    m_FileIDs = fileIDs;
    m_DeleteSource = false;
}

void CFileImporter::initForCopy(unsigned int targetFolderFileID, const QList<unsigned int>& fileIDs)
{
    initForMove(targetFolderFileID, fileIDs);
    m_Mode = Copy;
}

bool CFileImporter::hasMore() const
{
    switch (m_Mode) {
    case Import:
        return !m_ImportUrls.isEmpty();
    case Copy:
    case Move:
        return !m_FileIDs.isEmpty();
    }
    return false;
}

// ---- Running ----

void CFileImporter::start()
{
    // A walk is under way: it sees a cancellation itself and is the one to
    // end the run, so the importer is not deleted under it.
    if (m_LoopRunning.load())
        return;
    if (!m_TargetFolderFileID && !m_Key.isValid()) {
        klPrintAssert("m_TargetFolderFileID || m_Key.isValid()", __FILE__, __LINE__);
        return;
    }
    if (m_Canceled.load()) {
        emitEnd(true);
        return;
    }
    if (!hasMore()) {
        emitEnd(false);
        return;
    }
    if (!CTask::isApplicationRunning())
        return;
    m_LoopRunning.store(true);
    // The guard is tested on FETCH before the walk begins; from then on
    // nothing deletes the importer until the walk has let go of it.
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [this]() { runLoop(); });
}

void CFileImporter::cancel()
{
    m_Canceled.store(true);
    QMetaObject::invokeMethod(this, "start", Qt::QueuedConnection);
}

void CFileImporter::onConfirmationDone(CChoiceResponse response)
{
    ConflictMode conflict = NoConflict;
    if (!KL_CHOICE_KEY(response, ConflictMode, conflict))
        return;
    // An answer that comes while a walk runs belongs to no question of
    // this walk; the walk asks again where it needs to.
    if (m_LoopRunning.load())
        return;
    if (conflict != FileConflict && conflict != DirConflict) {
        start();
        return;
    }
    ProcessMode& processMode = conflict == FileConflict ? m_FileProcessMode : m_DirProcessMode;
    switch (response.buttonID()) {
    case kImporterSkip:
        skip();
        break;
    case kImporterReplace:
        processMode = Replace;
        break;
    case kImporterReplaceAll:
        processMode = ReplaceAll;
        break;
    case kImporterKeepBoth:
        processMode = KeepBoth;
        break;
    case kImporterKeepAll:
        processMode = KeepAll;
        break;
    default:
        cancel();
        return;
    }
    start();
}

void CFileImporter::runLoop()
{
    for (;;) {
        if (m_Canceled.load()) {
            endLoop(true);
            return;
        }
        if (!hasMore()) {
            endLoop(false);
            return;
        }
        switch (process()) {
        case NextItem:
            break;
        case StopWalk:
            // The program is stopping: no signal, and start() does nothing
            // from now on.
            m_LoopRunning.store(false);
            return;
        case QuestionAsked:
            // The flag is already down and the answer may be running the
            // next walk: hands off.
            return;
        }
    }
}

void CFileImporter::endLoop(bool canceledRun)
{
    // The signal leaves from the main thread, where the creator's queued
    // deleteLater() will run after it; this thread does not touch the
    // importer again.
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execCallback(guard, [guard, canceledRun]() {
        auto* self = qobject_cast<CFileImporter*>(guard.data());
        if (!self)
            return;
        self->m_LoopRunning.store(false);
        self->emitEnd(canceledRun);
    });
}

void CFileImporter::emitEnd(bool canceledRun)
{
    if (m_Ended.exchange(true))
        return;
    if (canceledRun)
        emit canceled();
    else
        emit finished();
}

void CFileImporter::skip()
{
    if (m_Mode == Import) {
        if (m_ImportUrls.isEmpty())
            klPrintAssert("!m_ImportUrls.isEmpty()", __FILE__, __LINE__);
        else
            m_ImportUrls.removeFirst();
        return;
    }
    if (m_FileIDs.isEmpty())
        klPrintAssert("!m_FileIDs.isEmpty()", __FILE__, __LINE__);
    else
        m_FileIDs.removeFirst();
}

CFileImporter::ProcessMode& CFileImporter::processModeFor(ConflictMode conflict, bool isDirectory)
{
    switch (conflict) {
    case FileConflict:
        return m_FileProcessMode;
    case DirConflict:
        return m_DirProcessMode;
    case NoConflict:
        break;
    }
    return isDirectory ? m_DirProcessMode : m_FileProcessMode;
}

CPath CFileImporter::localFolderOfKey() const
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    CPath folder = spaces ? spaces->getSpaceRoot(m_Key.getSpaceID()) : CPath();
    if (folder.isEmpty())
        return folder;
    return folder.append(m_Key.getPath());
}

CFileImporter::Step CFileImporter::process()
{
    if (!CTask::isApplicationRunning())
        return StopWalk;
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!cache)
        return StopWalk;

    // The target folder, as it is now.
    const CDBFile target = m_TargetFolderFileID ? cache->getFile(m_TargetFolderFileID, true) : cache->getFile(m_Key);
    if (!target.isValid() || !target.isDirectory()) {
        klPrintAssert("target.isValid() && target.isDirectory()", __FILE__, __LINE__);
        m_Canceled.store(true);
        return NextItem;
    }
    m_TargetFolderFileID = target.getID();
    m_Key = CSpacePathKey(target);

    CPath source;
    bool isDirectory = false;
    unsigned int sourceFileID = 0;
    QString itemName;
    if (!takeSource(target, source, isDirectory, sourceFileID, itemName)) {
        skip();
        return NextItem;
    }
    const QString name = itemName.isEmpty() ? source.name() : itemName;
    CPath targetPath = m_Key.getPath();
    targetPath.append(CPath(name));

    if (!m_FSFilter) {
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(m_Key.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
                   : QSharedPointer<CSpace>();
        if (!space) {
            klPrintAssert("space", __FILE__, __LINE__);
            m_Canceled.store(true);
            return NextItem;
        }
        m_FSFilter = CKernel::sFsFilter();
    }
    if (m_FSFilter && m_FSFilter->isFiltered(targetPath)) {
        skip();
        return NextItem;
    }
    if (!CTask::isApplicationRunning())
        return StopWalk;

    QString conflictName;
    unsigned int existingFileID = 0;
    const ConflictMode conflict = findConflict(target, name, isDirectory, conflictName, existingFileID);
    ProcessMode& processMode = processModeFor(conflict, isDirectory);
    bool replace = false;
    if (conflict != NoConflict) {
        switch (processMode) {
        case AskUser:
            askUser(conflictName.isEmpty() ? name : conflictName, conflict,
                    (m_Mode == Import ? m_ImportUrls.size() : m_FileIDs.size()) > 1);
            return QuestionAsked;
        case KeepBoth:
        case KeepAll:
            if (!getUniquePathAndName(name, targetPath)) {
                // Without knowing which names are taken, any name might land
                // on an existing entry.
                KL_WARNING << "cannot tell whether a name is free in the target folder, skipping"
                           << source.absolutePathAndName();
                skip();
                return NextItem;
            }
            break;
        case Replace:
        case ReplaceAll:
            if (conflict == FileConflict && m_Mode != Move) {
                replace = true;
                break;
            }
            klPrintAssert("conflict == FileConflict && m_Mode != Move", __FILE__, __LINE__);
            processMode = AskUser;
            askUser(conflictName.isEmpty() ? name : conflictName, conflict,
                    (m_Mode == Import ? m_ImportUrls.size() : m_FileIDs.size()) > 1);
            return QuestionAsked;
        }
    }

    CGenerateEvent generator;
    describe(generator, source, isDirectory, sourceFileID, targetPath, replace, conflictName, existingFileID);
    if (processMode == KeepBoth || processMode == Replace)
        processMode = AskUser;
    if (!m_Canceled.load()) {
        generator.queueEvents();
        skip();
    }
    return NextItem;
}

bool CFileImporter::takeSource(const CDBFile& target, CPath& source, bool& isDirectory, unsigned int& sourceFileID,
                               QString& itemName)
{
    if (m_Mode == Import) {
        const QUrl url = m_ImportUrls.first();
        if (url.isEmpty())
            return false;
        if (!url.isLocalFile()) {
            klPrintAssert("url.isLocalFile()", __FILE__, __LINE__);
            return false;
        }
        source = CPath(url.toLocalFile());
        const CFileInfo info(source, false);
        if (!info.exists())
            return false;
        if (info.isSymLink()) {
            KL_WARNING << "skipping symbolic link" << source.absolutePathAndName();
            return false;
        }
        isDirectory = info.isDir();
        sourceFileID = 0;
        return true;
    }

    const unsigned int fileID = m_FileIDs.first();
    if (!fileID) {
        klPrintAssert("fileID", __FILE__, __LINE__);
        return false;
    }
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBFile file = cache ? cache->getFile(fileID, true) : CDBFile();
    if (!file.isValid()) {
        klPrintAssert("file.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (m_Mode == Move) {
        if (file.getSpaceID() != target.getSpaceID()) {
            klPrintAssert("file.getSpaceID() == target.getSpaceID()", __FILE__, __LINE__);
            return false;
        }
        source = CPath(file.getPath() + file.getName());
        isDirectory = file.isDirectory();
        sourceFileID = file.getID();
        return true;
    }
    // Folders are not copied.
    if (file.isDirectory())
        return false;
    isDirectory = false;
    sourceFileID = 0;
    return takeCopySource(file, source, itemName);
}

bool CFileImporter::takeCopySource(const CDBFile& file, CPath& source, QString& itemName)
{
    if (file.getCurrentVersionIDInFS() != 0) {
        CSpaceManager* spaces = CKernel::sSpaceManager();
        CPath local = spaces ? spaces->getSpaceRoot(file.getSpaceID()) : CPath();
        if (local.isEmpty())
            return false;
        local.append(CPath(file.getPath() + file.getName()));
        if (!CFileInfo(local, false).exists())
            return false;
        source = local;
        m_DeleteSource = false;
        return true;
    }
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBVersion version = cache ? cache->getRecentVersion(file, true) : CDBVersion();
    if (!version.isValid())
        return false;
    if (version.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
        const CPath copy = offline ? offline->getOfflineArchiveFile(version.getSpaceID(), version.getGlobalID(),
                                                                    file.getName(), false)
                                   : CPath();
        if (copy.isEmpty() || !CFileInfo(copy, false).exists())
            return false;
        source = copy;
        m_DeleteSource = false;
        return true;
    }
    if (version.getFlags().testFlag(CDBVersionFlag::Archived)) {
        CArchiveManager* archive = CKernel::sArchiveManager();
        CPath exportFolder = archive ? archive->getLocalExportDataFolder(true) : CPath();
        if (exportFolder.isEmpty())
            return false;
        const QByteArray globalID = version.getGlobalID();
        const QString entryName = QString::fromLatin1(globalID.constData(), int(qstrnlen(globalID.constData(),
                                                                                      uint(globalID.size()))));
        if (entryName.isEmpty())
            return false;
        CPath copy = exportFolder;
        copy.append(CPath(entryName));
        QByteArray hash;
        qint64 size = 0;
        if (!archive->copyFromArchive([]() { return CTask::isApplicationRunning(); }, version.getSpaceID(),
                                      version.getResourceID(), entryName, copy, hash, size, true, false))
            return false;
        source = copy;
        m_DeleteSource = true;
        itemName = file.getName();
        return true;
    }
    return false;
}

CFileImporter::ConflictMode CFileImporter::findConflict(const CDBFile& target, const QString& name,
                                                        bool isDirectory, QString& conflictName,
                                                        unsigned int& existingFileID) const
{
    conflictName.clear();
    existingFileID = 0;
    if (m_Key.isTrashed())
        return NoConflict;
    CGuiItemCache* cache = CGuiItemCache::instance();
    const QList<CDBFile> entries =
        cache ? cache->listAllEntries(m_Key, name,
                                      CDBFileFlag().getFlagFilter(CDBFileFlag::Visible, CDBFileFlag::Trashed, true),
                                      CDBFile::FC_None, false, true)
              : QList<CDBFile>();
    if (entries.isEmpty()) {
        if (target.getCurrentVersionIDInFS() == 0)
            return NoConflict;
        CPath local = localFolderOfKey();
        if (local.isEmpty())
            return NoConflict;
        local.append(CPath(name));
        const CFileInfo found(local, false);
        if (!found.exists())
            return NoConflict;
        conflictName = found.fileName();
        return isDirectory || found.isDir() ? DirConflict : FileConflict;
    }
    const CDBFile& first = entries.first();
    conflictName = first.getName();
    existingFileID = first.getID();
    if (entries.size() > 1)
        return DirConflict;
    return isDirectory || first.isDirectory() ? DirConflict : FileConflict;
}

void CFileImporter::describe(CGenerateEvent& generator, const CPath& source, bool isDirectory,
                             unsigned int sourceFileID, const CPath& targetPath, bool replace,
                             const QString& conflictName, unsigned int existingFileID)
{
    const unsigned int spaceID = m_Key.getSpaceID();
    const QString targetName = targetPath.name();
    if (m_Mode == Move) {
        generator.move(sourceFileID, m_TargetFolderFileID, targetName, CGenerateEvent::eKeepTrash);
        return;
    }
    if (isDirectory) {
        if (m_Mode != Import) {
            klPrintAssert("m_Mode == Import", __FILE__, __LINE__);
            return;
        }
        generator.createDirectory(spaceID, targetPath, m_Key.isTrashed());
        importDirContent(generator, source, targetPath);
        return;
    }
    if (!replace) {
        generator.importFileVersion(spaceID, targetPath, source, m_DeleteSource);
        return;
    }
    const bool otherName = !conflictName.isEmpty() && conflictName != targetName;
    if (existingFileID) {
        generator.importFileVersion(existingFileID, source, m_DeleteSource);
        // The existing file takes the item's name (it differed in case).
        if (otherName)
            generator.move(existingFileID, 0, targetName, CGenerateEvent::eKeepTrash);
        return;
    }
    // Only in the local folder: the item lands on the name found there.
    CPath onto = targetPath;
    if (otherName)
        onto.setLast(conflictName);
    generator.importFileVersion(spaceID, onto, source, m_DeleteSource);
}

void CFileImporter::importDirContent(CGenerateEvent& generator, const CPath& sourceDir, const CPath& targetRoot)
{
    if (m_Mode != Import) {
        klPrintAssert("(m_Mode == Import)", __FILE__, __LINE__);
        return;
    }
    const unsigned int spaceID = m_Key.getSpaceID();
    const bool trashed = m_Key.isTrashed();
    CDirIterator entries(sourceDir, QDir::Filters(kImporterDirFilter), QDirIterator::Subdirectories);
    // Inside the folder no clash is looked for: it is new in the Space.
    while (entries.hasNext()) {
        if (m_Canceled.load() || !CTask::isApplicationRunning())
            return;
        const QString entryPath = entries.next();
        const CFileInfo info = entries.fileInfo();
        CPath target = targetRoot;
        target.append(CPath(entryPath).relativeTo(sourceDir, Qt::CaseSensitive));
        if (m_FSFilter && m_FSFilter->isFiltered(target))
            continue;
        if (info.isDir())
            generator.createDirectory(spaceID, target, trashed);
        else
            generator.importFileVersion(spaceID, target, CPath(entryPath), m_DeleteSource);
    }
}

bool CFileImporter::getUniquePathAndName(const QString& name, CPath& pathAndName) const
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (!cache)
        return false;
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    const CPath localFolder = localFolderOfKey();
    QString candidate = name;
    for (unsigned int n = 2;; ++n) {
        CPath path = m_Key.getPath();
        path.append(CPath(candidate));
        bool onDisk = false;
        if (!localFolder.isEmpty()) {
            CPath local = localFolder;
            local.append(CPath(candidate));
            onDisk = CFileInfo(local, false).exists();
        }
        if (!onDisk) {
            bool ok = false;
            const QList<CDBFile> taken =
                cache->getFiles(CSpacePathKey(m_Key.getSpaceID(), path, m_Key.isTrashed()), &ok);
            if (!ok)
                return false;
            if (taken.isEmpty()) {
                pathAndName = path;
                return true;
            }
        }
        candidate = QStringLiteral("%1 (%2)").arg(base, QString::number(n));
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
    }
}

void CFileImporter::askUser(const QString& name, ConflictMode conflict, bool several)
{
    CChoiceRequest request;
    request.setKey(QVariant::fromValue(conflict));
    request.setReceiver(this);
    request.setMember("1onConfirmationDone(CChoiceResponse)");
    // The name is shown as typed: a choice title is plain text.
    request.setTitle(tr("An item with name '%1' already exists in this location:").arg(name));
    const bool replaceable = conflict == FileConflict && m_Mode != Move;
    if (replaceable)
        request.addButton(tr("Replace"), CNativeButtonDialog::NonDestructiveRole, kImporterReplace);
    if (replaceable && several)
        request.addButton(tr("Replace All"), CNativeButtonDialog::NonDestructiveRole, kImporterReplaceAll);
    request.addButton(tr("Keep Both"), CNativeButtonDialog::NonDestructiveRole, kImporterKeepBoth);
    if (several) {
        request.addButton(tr("Keep All"), CNativeButtonDialog::NonDestructiveRole, kImporterKeepAll);
        request.addButton(tr("Skip"), CNativeButtonDialog::NonDestructiveRole, kImporterSkip);
    }
    request.addButton(CNativeButtonDialog::Cancel, kImporterCancel);

    // From here on the answer may start the next walk at any moment.
    m_LoopRunning.store(false);
    CNativeChoiceManager* choices = CNativeChoiceManager::instance();
    if (choices)
        choices->showChoice(request);
}
