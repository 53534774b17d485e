#include "api/CDirZipJob.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/CZipArchive.h"
#include "cryptography/CZipper.h"
#include "db/CDBFlags.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CVersionCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>
#include <QTimer>

#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace {

QString dirZipText(const char* text, int n = -1)
{
    return QCoreApplication::translate("CDirZipJob", text, nullptr, n);
}

// How often a waiting job looks whether it was asked to stop.
constexpr int c_StopPollMs = 100;

// The Space's name as the top folder of a root archive: it is chosen by the
// Space's creator, so it must not add folders or walk up.
QString dirZipSpaceFolderName(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Space");
    return name;
}

} // namespace

// ---- Listener ----------------------------------------------------------------------

CDirZipJobSignalListener::CDirZipJobSignalListener(CDirZipJob* job)
    : m_Job(job)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool archived = connect(board, &CSwitchBoard::versionArchivedChanged, this,
                                  &CDirZipJobSignalListener::onVersionArchivedChanged);
    const bool offline = connect(board, &CSwitchBoard::versionOfflineArchivedChanged, this,
                                 &CDirZipJobSignalListener::onVersionArchivedChanged);
    if (!archived || !offline)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, &CDirZipJobSignalListener::checkStop);
    poll->start(c_StopPollMs);
}

void CDirZipJobSignalListener::onVersionArchivedChanged(const CDBVersion& version)
{
    const CDBVersionFlag::Flags flags = version.getFlags();
    if (!flags.testFlag(CDBVersionFlag::Archived) && !flags.testFlag(CDBVersionFlag::OfflineArchived))
        return;
    QList<CDBVersion> pending;
    {
        QMutexLocker lock(&m_Job->m_Mutex);
        pending = m_Job->m_Pending;
    }
    for (const CDBVersion& waiting : pending) {
        if (waiting.getID() != version.getID())
            continue;
        {
            QMutexLocker lock(&m_Job->m_Mutex);
            for (int i = 0; i < m_Job->m_Pending.size(); ++i)
                if (m_Job->m_Pending.at(i).getID() == version.getID()) {
                    m_Job->m_Pending.removeAt(i);
                    break;
                }
        }
        CGuiItemCache* cache = CGuiItemCache::instance();
        m_Job->addFileToArchive(cache ? cache->getFile(version.getFileID(), true) : CDBFile(), version);
    }
    checkStop();
}

void CDirZipJobSignalListener::checkStop()
{
    if (m_Job->isInterruptionRequested() || !m_Job->hasPending())
        m_Job->quit();
}

// ---- Job -----------------------------------------------------------------------------

CDirZipJob::CDirZipJob(const CDBFile& folder, bool recursive)
    : m_Folder(folder)
    , m_Recursive(recursive)
    // Got here, on the server's thread, and never made here: without a super
    // PIN there is no key to write the archive encrypted with.
    , m_SuperPin(CSuperPIN::exists() ? CSuperPIN::instance() : nullptr)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (spaces)
        m_Space = spaces->debug_getSpace(folder.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__);
    if (m_Space) {
        m_SpaceName = m_Space->getSpaceName();
        m_SpaceRoot = m_Space->getSpaceRoot();
    }

    CArchiveManager* archives = CKernel::sArchiveManager();
    const CPath exportFolder = archives ? archives->getLocalExportDataFolder(true) : CPath();
    CGlobalIDGenerator* ids = CGlobalIDGenerator::instance();
    const QByteArray id = ids ? ids->createGlobalID() : QByteArray();
    if (exportFolder.isEmpty() || id.isEmpty()) {
        KL_ERROR << "Failed to create archive file" << exportFolder;
        m_Error = dirZipText("Failed to create archive file");
        return;
    }
    m_Archive = exportFolder;
    m_Archive.append(CPath(QString::fromLatin1(id)));
    const QString archiveName = m_Archive.absolutePathAndName();
    if (QFile::exists(archiveName) && !QFile::remove(archiveName)) {
        KL_CRITICAL << "Failed to remove existing archive file" << archiveName;
        m_Error = dirZipText("Failed to clean up existing archive file");
        m_Archive = CPath();
        return;
    }

    CDBFileFlag::Flags forbidden = CDBFileFlag::Trashed | CDBFileFlag::VersionConflict | CDBFileFlag::NameConflict;
    if (!recursive)
        forbidden |= CDBFileFlag::Directory;
    const bool root = folder.getPath().isEmpty();
    const QString below = root ? QStringLiteral("/") : folder.getPath() + folder.getName() + QLatin1Char('/');
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (cache && m_Space)
        m_Files = cache->listAllEntries(QList<unsigned int>{folder.getSpaceID()}, below, QString(),
                                        CDBFileFlag().getFlagFilter(CDBFileFlag::Flags(), forbidden, true),
                                        CDBFile::FC_None, recursive, false);
    if (m_Files.isEmpty()) {
        m_Error = dirZipText("Nothing to zip");
        return;
    }
    m_Status = dirZipText("Preparing files");
}

CDirZipJob::~CDirZipJob()
{
    // Also a thread that is just finishing is waited for before the archive
    // goes; waiting for one never started returns at once.
    requestInterruption();
    quit();
    wait();
    m_Zip.reset();
    if (!m_Archive.isEmpty()) {
        const QString archiveName = m_Archive.absolutePathAndName();
        if (QFile::exists(archiveName) && !QFile::remove(archiveName))
            KL_CRITICAL << "Failed to remove archive file" << archiveName;
    }
}

void CDirZipJob::startThread()
{
    start(QThread::HighestPriority);
}

bool CDirZipJob::isFinished() const
{
    QMutexLocker lock(&m_Mutex);
    return !m_Error.isEmpty() || (m_FilesZipped >= m_Files.size() && m_Closed);
}

bool CDirZipJob::isComplete() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Error.isEmpty() && m_FilesZipped >= m_Files.size() && m_Closed;
}

QString CDirZipJob::getFolderName() const
{
    if (m_Folder.getPath().isEmpty())
        return dirZipSpaceFolderName(m_SpaceName);
    return m_Folder.getName();
}

QVariantMap CDirZipJob::getProgress(QString& error) const
{
    QMutexLocker lock(&m_Mutex);
    error = m_Error;
    // Done means downloadable: a client that sees it may fetch the archive
    // at once, so the archive must be closed by then.
    return QVariantMap{{QStringLiteral("totalFiles"), m_Files.size()},
                       {QStringLiteral("filesZipped"), m_FilesZipped},
                       {QStringLiteral("status"), m_Status},
                       {QStringLiteral("isDone"), m_FilesZipped >= m_Files.size() && m_Closed}};
}

bool CDirZipJob::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    QString body = name;
    if (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    for (const QChar c : body)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // Unpackers on Windows take "\" as a separator as well.
    QString slashed = body;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& component : slashed.split(QLatin1Char('/')))
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return false;
    // "C:" would name a drive there.
    return !(slashed.size() >= 2 && slashed.at(1) == QLatin1Char(':'));
}

QString CDirZipJob::entryName(const CDBFile& file) const
{
    const QString full = file.getPath() + file.getName();
    QString name;
    if (m_Folder.getPath().isEmpty())
        name = getFolderName() + full;
    else if (full.startsWith(m_Folder.getPath()))
        name = full.mid(m_Folder.getPath().size());
    if (!name.isEmpty() && file.isDirectory())
        name += QLatin1Char('/');
    return name;
}

bool CDirZipJob::keepRunning() const
{
    return isRunning() && !isInterruptionRequested();
}

void CDirZipJob::setError(const QString& error)
{
    QMutexLocker lock(&m_Mutex);
    if (m_Error.isEmpty())
        m_Error = error;
}

void CDirZipJob::countZipped()
{
    QMutexLocker lock(&m_Mutex);
    ++m_FilesZipped;
}

bool CDirZipJob::hasPending() const
{
    QMutexLocker lock(&m_Mutex);
    return !m_Pending.isEmpty() && m_Error.isEmpty();
}

void CDirZipJob::updateStatus()
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    QMutexLocker lock(&m_Mutex);
    if (m_Pending.isEmpty()) {
        m_Status = dirZipText("%1 / %2 files zipped").arg(m_FilesZipped).arg(m_Files.size());
        return;
    }
    const unsigned int fileID = m_Pending.first().getFileID();
    lock.unlock();
    const QString name = cache ? cache->getFile(fileID, true).getName() : QString();
    lock.relock();
    if (m_Pending.size() == 1)
        m_Status = dirZipText("Preparing %1").arg(name);
    else
        m_Status = dirZipText("Preparing %1 and %n other file(s)", m_Pending.size() - 1).arg(name);
}

void CDirZipJob::run()
{
    {
        QMutexLocker lock(&m_Mutex);
        // Preparation failed: there is no archive to touch.
        if (!m_Error.isEmpty())
            return;
        m_Status = dirZipText("Preparing files");
    }
    const QString archiveName = m_Archive.absolutePathAndName();
    if (m_SuperPin && CEncryptedFile::isInEncryptedArea(m_Archive))
        m_Zip.reset(m_SuperPin->newZipFile(archiveName));
    else
        m_Zip.reset(new CZipArchive(archiveName));
    m_Zip->setZip64Enabled(true);
    m_Zip->setDataDescriptorWritingEnabled(false);
    if (!m_Zip->open(QuaZip::mdCreate)) {
        KL_CRITICAL << "Failed to create archive" << archiveName << ":" << m_Zip->getZipError();
        m_Zip.reset();
        setError(dirZipText("Internal Error creating zip file"));
        return;
    }

    CGuiItemCache* cache = CGuiItemCache::instance();
    QList<CDBVersion> versions;
    for (const CDBFile& file : qAsConst(m_Files)) {
        if (file.isDirectory()) {
            versions.append(CDBVersion());
            continue;
        }
        unsigned int id = file.getCurrentVersionIDInFS();
        if (id == 0)
            id = file.getCurrentVersionID();
        CDBVersion version;
        if (cache)
            version = id != 0 ? cache->getVersion(id, true) : cache->getRecentVersion(file, true);
        if (version.getID() != 0)
            m_PinnedVersionIDs.append(version.getID());
        versions.append(version);
    }
    COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
    if (!m_PinnedVersionIDs.isEmpty() &&
        (!offline ||
         !offline->setVersionsTemporaryPinned(m_PinnedVersionIDs, CDBVersionFlag::TPH_LocalAPI, true, true))) {
        m_PinnedVersionIDs.clear();
        setError(dirZipText("Internal Error creating zip file"));
    } else {
        auto listener = std::make_unique<CDirZipJobSignalListener>(this);
        for (int i = 0; i < m_Files.size(); ++i)
            addFileToArchive(m_Files.at(i), versions.at(i));
        if (hasPending() && !isInterruptionRequested())
            exec();
    }
    m_Zip->close();
    if (m_Zip->getZipError() != 0) {
        KL_CRITICAL << "Failed to close archive" << archiveName << ":" << m_Zip->getZipError();
        setError(dirZipText("Internal Error creating zip file"));
    }
    m_Zip.reset();
    unpin();
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_Pending.isEmpty() && m_Error.isEmpty())
            m_Error = dirZipText("Interrupted");
        m_Closed = true;
    }
}

void CDirZipJob::unpin()
{
    if (m_PinnedVersionIDs.isEmpty())
        return;
    COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
    const bool ok = offline && offline->setVersionsTemporaryPinned(m_PinnedVersionIDs,
                                                                    CDBVersionFlag::TPH_LocalAPI, false, true);
    if (!ok)
        klPrintAssert("ok", __FILE__, __LINE__);
    m_PinnedVersionIDs.clear();
}

void CDirZipJob::addFileToArchive(const CDBFile& file, const CDBVersion& version)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_Error.isEmpty() || m_FilesZipped >= m_Files.size())
            return;
    }
    const QString name = entryName(file);
    if (!keepRunning()) {
        setError(dirZipText("Interrupted"));
        return;
    }
    bool written = false;
    if (file.getID() == 0 || (!file.isDirectory() && version.getID() == 0)) {
        // No record to read the content of: waiting would never end.
        KL_CRITICAL << "No version to zip for file" << file.getID() << name;
    } else if (!isSafeEntryName(name)) {
        // Names come from every member of the Space; one that would land
        // outside the folder it is unpacked into is never written.
        KL_WARNING << "Skipped zip entry with unsafe name" << name;
    } else {
        const CDBVersionFlag::Flags flags = version.getFlags();
        CPath local = m_SpaceRoot;
        local.append(CPath(file.getPath())).append(CPath(file.getName()));
        const bool inLocalFolder = !file.isDirectory() && !m_SpaceRoot.isEmpty() &&
                                   version.getID() == file.getCurrentVersionIDInFS() && CFileInfo(local).exists();
        if (!file.isDirectory() && !inLocalFolder && !flags.testFlag(CDBVersionFlag::OfflineArchived) &&
            !flags.testFlag(CDBVersionFlag::Archived)) {
            {
                QMutexLocker lock(&m_Mutex);
                m_Pending.append(version);
            }
            updateStatus();
            return;
        }
        {
            QMutexLocker lock(&m_Mutex);
            m_Status = dirZipText("Zipping file %1").arg(file.getPath() + file.getName());
        }
        written = writeEntry(file, version, name);
        if (!written)
            KL_CRITICAL << "Failed to write to zip file" << name << m_Zip->getZipError();
    }
    if (!written) {
        klPrintAssert("false", __FILE__, __LINE__);
        setError(dirZipText("Failed to add file %1 to archive").arg(file.getName()));
    }
    countZipped();
    updateStatus();
}

bool CDirZipJob::writeEntry(const CDBFile& file, const CDBVersion& version, const QString& name)
{
    QuaZipNewInfo info(name);
    info.dateTime = file.isDirectory() ? file.getCreateTime() : version.getCreateTime();
    QuaZipFile entry(m_Zip.get());
    const auto isRunnable = [this]() { return keepRunning(); };
    if (file.isDirectory()) {
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
            return false;
        entry.close();
        return entry.getZipError() == UNZ_OK;
    }
    CPath source = m_SpaceRoot;
    source.append(CPath(file.getPath())).append(CPath(file.getName()));
    const bool inLocalFolder = version.getID() == file.getCurrentVersionIDInFS() && CFileInfo(source).exists();
    if (!inLocalFolder && version.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        COfflineArchiveManager* offline = CKernel::sOfflineArchiveManager();
        source = offline ? offline->getOfflineArchiveFile(file.getSpaceID(), version.getGlobalID(), file.getName(),
                                                          false)
                         : CPath();
        if (source.isEmpty() || !CFileInfo(source).exists()) {
            klPrintAssert("localFile.exists()", __FILE__, __LINE__);
            return false;
        }
    }
    if (inLocalFolder || version.getFlags().testFlag(CDBVersionFlag::OfflineArchived)) {
        std::unique_ptr<CFile> content;
        if (CEncryptedFile::isInEncryptedArea(source))
            content = std::make_unique<CEncryptedFile>(source);
        else
            content = std::make_unique<CFile>(source);
        const bool ok = CZipper::writeFile(isRunnable, *content, entry, info, QString());
        if (entry.isOpen())
            entry.close();
        return ok && entry.getZipError() == UNZ_OK;
    }
    CVersionCache* cache = m_Space ? m_Space->getArchiveCache() : nullptr;
    if (!cache)
        return false;
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    const bool ok = cache->copyOutForExport(isRunnable, version.getResourceID(),
                                            QString::fromLatin1(version.getGlobalID()), &entry);
    entry.close();
    return ok && entry.getZipError() == UNZ_OK;
}
