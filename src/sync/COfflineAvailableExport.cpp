// The export archive of a Space: instead of bringing the Space's folders and
// file versions back into its folder, the unpurge steps write them as
// entries of one zip archive. Each written entry marks its row, which takes
// the row out of the steps' selections; an entry whose row could not be
// marked is found again by name and comment and only marked next time.
#include "sync/COfflineAvailableSpaceTask.h"

#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "cryptography/CZipper.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CGlobal.h"
#include "sync/CArchiveManager.h"
#include "sync/CFileRecord.h"
#include "sync/CVersionCache.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferTypes.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

namespace {

const char* const c_OfflineExportAssert = "m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export)";

// A folder is marked as written with all bits of CurrentVersionIDInFS set.
constexpr unsigned int c_FolderExported = 0xFFFFFFFFu;

bool openForWriting(QuaZipFile& entry, const QuaZipNewInfo& info)
{
    return entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false, -MAX_WBITS,
                      8, Z_DEFAULT_STRATEGY);
}

// The file's place in the backup folder. Path and name come from members:
// a component that would climb out of the folder gives no place.
bool backupPlaceOf(const CPath& backupRoot, const CDBFile& file, CPath& place)
{
    QStringList components = file.getPath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components << file.getName();
    for (const QString& component : qAsConst(components)) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..") ||
            component.contains(QLatin1Char('/')))
            return false;
    }
    place = backupRoot;
    place.append(CPath(components));
    return true;
}

} // namespace

QString COfflineAvailableSpaceTask::getCommentJSON(const CDBFile& file, const CDBVersion& version)
{
    return CSpaceExport::getCommentJSON(file, version);
}

bool COfflineAvailableSpaceTask::addToExportArchive(const QSharedPointer<QuaZip>& zip, CDBFile file,
                                                    CDBVersion version)
{
    if (!m_TaskSpace || !m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export)) {
        klPrintAssert(c_OfflineExportAssert, __FILE__, __LINE__);
        return false;
    }
    if (!zip) {
        klPrintAssert("zip", __FILE__, __LINE__);
        return false;
    }
    if (file.getID() == 0) {
        klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const bool folder = file.isDirectory();
    const bool noVersion = version.getID() == 0;
    if (noVersion && !folder) {
        klPrintAssert("!version.isEmpty() || file.isDirectory()", __FILE__, __LINE__);
        return false;
    }

    QString name = CSpaceExport::getEntryName(file, noVersion ? CDBVersion() : version);
    const QString comment = getCommentJSON(file, version);
    if (name.isEmpty() || name == QLatin1String("/")) {
        KL_CRITICAL << "no export entry name for file" << file.getID();
        return false;
    }
    const CExportEntryNames::Claim claim = m_ExportNames.claim(name, comment, folder ? -1 : version.getSize());
    const bool written = claim == CExportEntryNames::C_AlreadyWritten;
    QuaZipNewInfo info(name);
    info.dateTime = noVersion ? file.getCreateTime() : version.getCreateTime();
    info.comment = comment;
    QuaZipFile entry(zip.data());
    AGuiItemCache* items = CGuiItemCacheService::current().get();

    if (folder) {
        if (!written) {
            if (!openForWriting(entry, info)) {
                KL_CRITICAL << "Failed to open zip archive for writing" << name << entry.errorString();
                m_ExportNames.forget(name);
                return false;
            }
            entry.close();
        }
        file.setCurrentVersionIDInFS(c_FolderExported);
        if (!file.commitDB()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (items)
            items->maybeStoreFile(file);
        return true;
    }

    CArchiveManager* archive = sArchiveManager();
    const bool archived = archive && archive->packageExists(version.getSpaceID(), version.getResourceID());
    version.setFlag(CDBVersionFlag::Archived, archived);

    if (!written) {
        if (archived) {
            CVersionCache* cache = m_TaskSpace->getArchiveCache();
            if (!openForWriting(entry, info)) {
                KL_CRITICAL << "Failed to open zip archive for writing" << name << entry.errorString();
                m_ExportNames.forget(name);
                return false;
            }
            const bool copied = cache && cache->copyOutForExport(&CTask::isApplicationRunning, version.getResourceID(),
                                                                 QString::fromLatin1(version.getGlobalID()), &entry);
            if (entry.isOpen())
                entry.close();
            if (!copied) {
                KL_CRITICAL << "Failed copy version for export" << name << entry.errorString();
                klPrintAssert("ok", __FILE__, __LINE__);
                // Whatever reached the archive is shorter than the version:
                // the next run writes the entry again under its own name.
                return false;
            }
        } else if (m_TaskSpace->getPhase() == CSpace::P_UNPURGING_SPACE_FROM_BACKUP &&
                   !m_TaskSpace->getBackupSpaceRoot().isEmpty()) {
            const bool copied = copyToExportArchive(file, version, info, entry);
            if (entry.isOpen())
                entry.close();
            if (!copied) {
                // Tried again in a later run, by download once the backup
                // folder is used up.
                m_ExportNames.forget(name);
                return true;
            }
        } else {
            m_ExportNames.forget(name);
            if (!CTransferManager::instance()->downloadBlob(version.getSpaceID(), version.getResourceID(),
                                                            version.getSize(), CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                            CDBTransferLoadFlag::Flags(), false)) {
                KL_CRITICAL << "failed to schedule download blob" << version;
                return false;
            }
            // Exported in a later run, once downloaded.
            return true;
        }
    }

    // The marks that take the row out of the selections.
    if (version.getID() == file.getCurrentVersionID()) {
        file.setCurrentVersionIDInFS(version.getID());
        if (!file.commitDB()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (items)
            items->maybeStoreFile(file);
    }
    version.setFlag(CDBVersionFlag::OfflineArchived, true);
    if (!version.commitDB()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (items)
        items->maybeStoreVersion(version);
    return true;
}

bool COfflineAvailableSpaceTask::copyToExportArchive(const CDBFile& file, const CDBVersion& version,
                                                     const QuaZipNewInfo& info, QuaZipFile& entry)
{
    if (!m_TaskSpace || !m_TaskSpace->getPhaseOptions().testFlag(CSpace::PF_Export)) {
        klPrintAssert(c_OfflineExportAssert, __FILE__, __LINE__);
        return false;
    }
    if (file.getID() == 0) {
        klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return false;
    }
    if (version.getID() == 0) {
        klPrintAssert("!version.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    const CPath backupRoot = m_TaskSpace->getBackupSpaceRoot();
    CPath source;
    if (backupRoot.isEmpty() || !backupPlaceOf(backupRoot, file, source)) {
        KL_WARNING << "no place in the backup folder for file" << file.getID();
        return false;
    }
    const CFileInfo sourceInfo(source, false);
    if (!sourceInfo.exists(Qt::CaseSensitive) || sourceInfo.isDir() || sourceInfo.isSymLink())
        return false;

    const CFSVolumeInfo volume = m_TaskSpace->getVolumeInfo();
    const CFileRecord disk(sourceInfo, backupRoot, nullptr);
    const CFileRecord rows = CFileRecord::fromDB(file, version, &volume);
    bool ok = false;
    if (!CFileRecord::isEqualContent(disk, rows, &ok) || !ok)
        return false;
    CFile in(source);
    return CZipper::writeFile(&CTask::isApplicationRunning, in, entry, info, QString());
}
