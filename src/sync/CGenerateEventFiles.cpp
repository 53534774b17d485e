// Actions of the event generator on files, folders, versions and comments.
// Each checks the request against the records and the local user's rights
// and appends the events that the synchroniser will apply; nothing changes
// in the database or on disk here.
#include "sync/CGenerateEvent.h"

#include "core/CBackup.h"
#include "core/CRightMap.h"
#include "core/CServerClock.h"
#include "db/CDBAPI.h"
#include "db/CDBVersion.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "sync/CFSDBOperations.h"
#include "sync/CGenerateEventPrivate.h"
#include "sync/CLocalDiskOps.h"

#include <QHash>

#include <algorithm>

using namespace GenerateEventPrivate;

namespace {

// The flags and trash data of a move's target for the trash argument.
bool setSomeProperties(CDBFile& target, CGenerateEvent::Trash trash, const QDateTime& now, const CSpace& space)
{
    switch (trash) {
    case CGenerateEvent::eToTrash:
        target.setFlag(CDBFileFlag::Trashed, true);
        target.setFlag(CDBFileFlag::InvalidPathName, false);
        target.setTrasherID(space.getLocalDeviceID());
        target.setTrashTime(now);
        break;
    case CGenerateEvent::eFromTrash:
        target.setFlag(CDBFileFlag::Trashed, false);
        break;
    case CGenerateEvent::eKeepTrash:
        break;
    }
    target.setFlag(CDBFileFlag::NameConflict, false);
    target.setFlag(CDBFileFlag::Virtual, false);
    if (!CDBFileFlag().isValid(target.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A file's delete path is its folder, a folder's its own path; both counted
// against the folder the move started from.
bool deletePathOf(const CDBFile& entry, const CDBFile& folderRoot, CPath& deletePath, unsigned int& count)
{
    deletePath = CPath();
    count = 0;
    if (!folderRoot.isValid())
        return true;
    return CFSDBOperations::calculateDeletePath(entry, folderRoot, deletePath, count);
}

bool loadVersionAndFile(unsigned int versionID, CDBVersion& version, CDBFile& file)
{
    bool ok = false;
    version = CDBVersion::getEntryByID(versionID, &ok);
    if (!(ok && version.isValid())) {
        klPrintAssert("ok && version.isValid()", __FILE__, __LINE__);
        return false;
    }
    file = CDBFile::getEntryByID(version.getFileID(), &ok);
    if (!(ok && file.isValid())) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// An entry's place as the name-conflict check compares names: the ASCII
// letters in either case.
QString restorePlaceKey(const CDBFile& entry)
{
    QString name = entry.getName();
    for (QChar& c : name) {
        if (c.unicode() < 128)
            c = c.toLower();
    }
    return entry.getPath() + name;
}

// Of the trashed entries below a folder that comes back from the trash,
// those that come back with it, in the listing's order (parents first).
// Entries of the same name at the same place cannot have stood there at
// once: the one trashed last had replaced the others, and it takes the
// name. The older stay in the trash with everything below them, and can be
// brought back on their own (meeting the name as any restored entry does).
// A folder counts as trashed when the last of its content was: the trashed
// row of a folder is reused by every later trashing at its path and keeps
// the time of the first.
QList<CDBFile> entriesBackWithFolder(const QList<CDBFile>& below)
{
    QHash<QString, double> contentTrashed;
    for (const CDBFile& entry : below) {
        const double time = entry.getTrashTimeDouble();
        QString folder = entry.getPath();
        while (folder.size() > 1) {
            double& last = contentTrashed[folder];
            last = std::max(last, time);
            folder.truncate(folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2) + 1);
        }
    }
    const auto trashedAt = [&contentTrashed](const CDBFile& entry) {
        const double own = entry.getTrashTimeDouble();
        return entry.isDirectory() ? std::max(own, contentTrashed.value(folderPathOf(entry))) : own;
    };
    QHash<QString, double> lastAtPlace;
    for (const CDBFile& entry : below) {
        double& last = lastAtPlace[restorePlaceKey(entry)];
        last = std::max(last, trashedAt(entry));
    }
    QList<CDBFile> back;
    back.reserve(below.size());
    QStringList stayingFolders;
    for (const CDBFile& entry : below) {
        const bool belowStaying =
            std::any_of(stayingFolders.cbegin(), stayingFolders.cend(), [&entry](const QString& folder) {
                return entry.getPath().startsWith(folder, Qt::CaseSensitive);
            });
        if (belowStaying)
            continue;
        if (trashedAt(entry) < lastAtPlace.value(restorePlaceKey(entry))) {
            if (entry.isDirectory())
                stayingFolders.append(folderPathOf(entry));
            continue;
        }
        back.append(entry);
    }
    return back;
}

bool sourceFileUsable(const CPath& source)
{
    const CFileInfo info(source, false);
    if (!(info.exists(Qt::CaseSensitive) && !info.isDir())) {
        klPrintAssert("(info.exists(Qt::CaseSensitive) && !info.isDir())", __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

// ---- Moves, folders and the trash ---------------------------------------------------------------

void CGenerateEvent::move(unsigned int fileID, unsigned int targetParentID, const QString& newName, Trash trash)
{
    if (!gate())
        return;
    bool ok = false;
    const CDBFile source = CDBFile::getEntryByID(fileID, &ok);
    if (!(ok && source.isValid())) {
        klPrintAssert("ok && source.isValid()", __FILE__, __LINE__);
        return;
    }
    const unsigned int spaceID = source.getSpaceID();
    CDBFile target = source;
    const CDBFile folderRoot = source.isDirectory() ? source : CDBFile();

    CDBFile targetParent;
    if (targetParentID) {
        targetParent = CDBFile::getEntryByID(targetParentID, &ok);
        if (!(ok && targetParent.isValid())) {
            klPrintAssert("ok && targetParent.isValid()", __FILE__, __LINE__);
            return;
        }
    } else {
        const CPath sourcePath(source.getPath());
        // A trashed entry's parent is a trashed folder, except for entries
        // directly in the Space root, which is never trashed.
        const CDBFileFlag::Filter filter = source.isTrashed() && !sourcePath.isRootOnly()
                                               ? CDBFileFlag::FF_VisibleTrashedDirectories
                                               : CDBFileFlag::FF_VisibleDirectoriesNotTrashed;
        const QList<CDBFile> parents =
            CDBFile::getEntries(spaceID, sourcePath.dbPath(), sourcePath.dbName(), filter, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        if (parents.isEmpty()) {
            KL_CRITICAL << "unable to get current parent of" << source;
            klPrintAssert("false", __FILE__, __LINE__);
            return;
        }
        targetParent = parents.first();
    }

    if (!isApplicationRunning())
        return;

    QList<CDBFile> below;
    if (source.isDirectory()) {
        below = CDBFile::listEntriesAsc(spaceID, folderPathOf(source),
                                        source.isTrashed() ? CDBFileFlag::FF_VisibleTrashed
                                                           : CDBFileFlag::FF_VisibleNotTrashed,
                                        true, CDBFile::FC_None, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        if (trash == eFromTrash && source.isTrashed())
            below = entriesBackWithFolder(below);
    }

    // Read-locked while the events are built, so that the Space's members
    // and rights stay as checked.
    const CSpaceUnlockingPointer space(spaceOf(spaceID, CSpace::LK_Read));
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    // A trash time is judged by every member's trash expiry: the server's
    // clock as known here dates it.
    const QDateTime now = CServerClock::stampTime(space->getEncodedServerString());

    if (!newName.isEmpty())
        target.setName(newName);
    target.setPath(folderPathOf(targetParent));
    if (!setSomeProperties(target, trash, now, *space.data())) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }

    CPath deletePath;
    unsigned int deleteCount = 0;
    if (!deletePathOf(source, folderRoot, deletePath, deleteCount))
        return;
    CEvent ev = CFSDBOperations::makeMoveFileOrDirEvent(source, target, deletePath, deleteCount, space.data(),
                                                       m_EventGroupGlobalID);
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return;
    }
    if (!appendEvent(ev, spaceID, {CSpacePathKey(source), CSpacePathKey(target)}))
        return;

    if (below.isEmpty())
        return;
    const QString oldPrefix = folderPathOf(source);
    const QString newPrefix = folderPathOf(target);
    for (const CDBFile& entry : below) {
        if (!isApplicationRunning())
            return;
        CDBFile entryTarget = entry;
        QString path = entry.getPath();
        int at = path.indexOf(oldPrefix, 0, Qt::CaseSensitive);
        if (at >= 0) {
            path.replace(at, oldPrefix.size(), newPrefix);
        } else {
            at = path.indexOf(source.getPath(), 0, Qt::CaseSensitive);
            if (at < 0) {
                klPrintAssert("false", __FILE__, __LINE__);
                return;
            }
            path.replace(at, source.getPath().size(), target.getPath());
        }
        if (!setSomeProperties(entryTarget, trash, now, *space.data())) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
        entryTarget.setPath(path);
        if (!deletePathOf(entry, folderRoot, deletePath, deleteCount))
            return;
        CEvent entryEvent = CFSDBOperations::makeMoveFileOrDirEvent(entry, entryTarget, deletePath, deleteCount,
                                                                   space.data(), m_EventGroupGlobalID);
        if (!entryEvent.isValid()) {
            klPrintAssert("ev.isValid()", __FILE__, __LINE__);
            return;
        }
        if (!appendEvent(entryEvent, spaceID, {CSpacePathKey(entry), CSpacePathKey(entryTarget)}))
            return;
    }
}

void CGenerateEvent::createDirectory(unsigned int spaceID, const CPath& path, bool trashed)
{
    if (!gate())
        return;
    CDBFile target;
    CDBFileFlag::Flags flags = CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    if (trashed)
        flags |= CDBFileFlag::Trashed;
    target.setFlags(flags);
    if (!CDBFileFlag().isValid(target.getFlags())) {
        klPrintAssert("CDBFileFlag().isValid(target.getFlags())", __FILE__, __LINE__);
        return;
    }
    const CSpaceUnlockingPointer space(spaceOf(spaceID, CSpace::LK_Read));
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    const QDateTime now = CServerClock::stampTime(space->getEncodedServerString());
    target.setSpaceID(spaceID);
    target.setCreatorID(space->getLocalDeviceID());
    target.setName(path.dbName());
    target.setPath(path.dbPath());
    target.setCreateTime(now);
    target.setAttributes(CFSInfo::Attributes());
    target.setPermissions(CFSDBOperations::mirrorOwnerPermissions(CFile::defaultDirPermissions()));
    if (trashed) {
        target.setTrasherID(target.getCreatorID());
        target.setTrashTime(now);
    }
    CEvent ev = CFSDBOperations::makeCreateDirectoryEvent(target, space.data(), m_EventGroupGlobalID);
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return;
    }
    appendEvent(ev, spaceID, {CSpacePathKey(spaceID, path, trashed)});
}

void CGenerateEvent::createDirectory(unsigned int parentID, const QString& name, bool trashed)
{
    if (!gate())
        return;
    bool ok = false;
    const CDBFile parent = CDBFile::getEntryByID(parentID, &ok);
    if (!(ok && parent.isValid())) {
        klPrintAssert("ok && targetParent.isValid()", __FILE__, __LINE__);
        return;
    }
    // Inside a trashed folder the new folder is trashed too; in a live one
    // it is live; only in the Space root may the caller choose.
    bool inTrash = false;
    if (parent.isTrashed())
        inTrash = true;
    else if (!parent.getPath().isEmpty())
        inTrash = false;
    else
        inTrash = parent.getName() == QLatin1String("/") && trashed;
    createDirectory(parent.getSpaceID(), CPath(folderPathOf(parent) + name), inTrash);
}

void CGenerateEvent::deleteFileFromTrash(unsigned int spaceID, unsigned int fileID)
{
    if (!gate())
        return;
    const QSharedPointer<CSpace> space = spaceOf(spaceID);
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileDeleteFinally, "CRightMap::eFileDeleteFinally"))
        return;
    const bool wholeTrash = fileID == space->getLocalSpaceRootFileID();
    CDBFile file;
    if (!wholeTrash) {
        bool ok = false;
        file = CDBFile::getEntryByID(fileID, &ok);
        if (!(ok && file.isValid() && file.isTrashed())) {
            klPrintAssert("ok && file.isValid() && file.isTrashed()", __FILE__, __LINE__);
            return;
        }
        if (!file.isDirectory() &&
            !(!space->isDataRetentionDeleteGuardEnabled() || space->hasExceededDataRetentionPeriod(file))) {
            klPrintAssert("!space->isDataRetentionDeleteGuardEnabled() || space->hasExceededDataRetentionPeriod(file)",
                          __FILE__, __LINE__);
            return;
        }
    }

    if (wholeTrash || file.isDirectory()) {
        const CPath path(wholeTrash ? QStringLiteral("/") : folderPathOf(file));
        CEvent ev(CEventType::ET_DeleteDirectory);
        ev.m_Header.initHeader(spaceID);
        ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
        ev.m_DeleteDirectoryEvent.setPath(path.dbPath());
        ev.m_DeleteDirectoryEvent.setName(path.dbName());
        ev.m_DeleteDirectoryEvent.setIsRecursive(true);
        if (!ev.isValid()) {
            klPrintAssert("ev.isValid()", __FILE__, __LINE__);
            return;
        }
        appendEvent(ev, spaceID, {CSpacePathKey(spaceID, path, true)});
        return;
    }

    bool ok = false;
    const QList<CDBVersion> versions =
        CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<CEvent> events;
    for (const CDBVersion& version : versions) {
        if (!isApplicationRunning())
            return;
        events.append(CFSDBOperations::makeDeleteFileVersionEvent(version, m_EventGroupGlobalID, now));
    }
    for (CEvent& ev : events) {
        if (!isApplicationRunning())
            return;
        if (!ev.isValid()) {
            klPrintAssert("ev.isValid()", __FILE__, __LINE__);
            return;
        }
        if (!appendEvent(ev, spaceID, {CSpacePathKey(file)}))
            return;
    }
}

// ---- File data ----------------------------------------------------------------------------------

void CGenerateEvent::setFileAttributes(unsigned int fileID, CFSInfo::Attributes attributes)
{
    bool ok = false;
    const CDBFile file = CDBFile::getEntryByID(fileID, &ok);
    if (!(ok && file.isValid())) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return;
    }
    const CSpaceUnlockingPointer space(spaceOf(file.getSpaceID(), CSpace::LK_Read));
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return;
    }
    if (attributes == file.getAttributes())
        return;
    CEvent ev(CEventType::ET_SetFileData);
    ev.m_Header.initHeader(file.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetFileDataEvent.setFileGlobalID(file.getGlobalID());
    ev.m_SetFileDataEvent.setAttributes(attributes);
    ev.m_SetFileDataEvent.setPermissions(CFilePermissions(static_cast<int>(file.getPermissions()) & 0x7077));
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}

void CGenerateEvent::setFileLifeCycleData(unsigned int fileID, const COptional<unsigned int>& documentMonth,
                                          const COptional<unsigned int>& documentYear,
                                          const COptional<bool>& deleteBlocker)
{
    // A month means nothing without its year.
    if (!(documentYear || deleteBlocker)) {
        klPrintAssert("documentYear || (documentMonth && documentYear) || deleteBlocker", __FILE__, __LINE__);
        return;
    }
    bool ok = false;
    const CDBFile file = CDBFile::getEntryByID(fileID, &ok);
    if (!(ok && file.isValid())) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return;
    }
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space)
        return;
    const CSpaceActionValidator validator(file.getSpaceID());
    if (!(space->isDataRetentionEnabled() && validator.rightFileChange())) {
        klPrintAssert("space->isDataRetentionEnabled() && validator.rightFileChange()", __FILE__, __LINE__);
        return;
    }
    QList<CDBFile> files;
    if (file.isDirectory()) {
        files = CDBFile::listEntriesAsc(file.getSpaceID(), folderPathOf(file), CDBFileFlag::FF_VisibleFilesNotTrashed,
                                        true, CDBFile::FC_None, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
    } else {
        files.append(file);
    }
    for (const CDBFile& entry : files) {
        if (!isApplicationRunning())
            return;
        CEvent ev(CEventType::ET_SetFileLifeCycleData);
        ev.m_Header.initHeader(entry.getSpaceID());
        ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
        CSetFileLifeCycleDataEvent& e = ev.m_SetFileLifeCycleDataEvent;
        e.setFileGlobalID(entry.getGlobalID());
        if (documentMonth) {
            if (!(*documentMonth >= 1 && *documentMonth <= 12)) {
                klPrintAssert("*documentMonth >= 1 && *documentMonth <= 12", __FILE__, __LINE__);
                return;
            }
            e.setDocumentMonth(*documentMonth);
        }
        if (documentYear)
            e.setDocumentYear(*documentYear);
        if (deleteBlocker)
            e.setDeleteBlocker(*deleteBlocker);
        appendEvent(ev, entry.getSpaceID(), {CSpacePathKey(entry)});
    }
}

// ---- Versions -----------------------------------------------------------------------------------

void CGenerateEvent::setCurrentVersion(unsigned int versionID, bool withConflicts)
{
    if (!gate())
        return;
    CDBVersion version;
    CDBFile file;
    if (!loadVersionAndFile(versionID, version, file))
        return;
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    QList<CDBVersion> conflicted;
    if (withConflicts) {
        bool ok = false;
        conflicted = CDBVersion::getEntries(file.getID(), CDBVersionFlag::VF_Conflicted, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return;
        }
    }
    CEvent ev = CFSDBOperations::makeSetCurrentFileVersionEvent(version, m_EventGroupGlobalID, conflicted);
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return;
    }
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}

void CGenerateEvent::deleteVersion(unsigned int versionID)
{
    if (!gate())
        return;
    CDBVersion version;
    CDBFile file;
    if (!loadVersionAndFile(versionID, version, file))
        return;
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space)
        return;
    const CSpaceActionValidator validator(file.getSpaceID());
    const bool actionAllowed =
        CVersionActionValidator(file.getID(), {versionID}).actnDeleteVersionAllowed(validator) &&
        (!space->isDataRetentionDeleteGuardEnabled() || space->hasExceededDataRetentionPeriod(file));
    if (!actionAllowed) {
        klPrintAssert("actionAllowed", __FILE__, __LINE__);
        return;
    }
    CEvent ev = CFSDBOperations::makeDeleteFileVersionEvent(version, m_EventGroupGlobalID,
                                                           QDateTime::currentDateTimeUtc());
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return;
    }
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}

// ---- Comments -----------------------------------------------------------------------------------

QByteArray CGenerateEvent::addComment(unsigned int spaceID, unsigned int versionID, const QString& comment,
                                      const QStringList& users)
{
    if (comment.isEmpty()) {
        klPrintAssert("!comment.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    if (!gate())
        return QByteArray();
    CDBVersion version;
    CDBFile file;
    if (versionID && !loadVersionAndFile(versionID, version, file))
        return QByteArray();
    const QSharedPointer<CSpace> space = spaceOf(spaceID);
    if (!space)
        return QByteArray();
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return QByteArray();
    // A comment on the Space has no version; the event still belongs to
    // the Space, whose device is the commenter.
    if (!versionID)
        version.setSpaceID(spaceID);
    CEvent ev = CFSDBOperations::makeCreateCommentEvent(version, m_EventGroupGlobalID, QDateTime::currentDateTimeUtc(),
                                                       comment, users);
    if (!ev.isValid()) {
        klPrintAssert("ev.isValid()", __FILE__, __LINE__);
        return QByteArray();
    }
    const QByteArray commentGlobalID = ev.m_SetCommentDataEvent.getCommentGlobalID();
    QSet<CSpacePathKey> keys;
    if (versionID)
        keys.insert(CSpacePathKey(file));
    // A refused event makes no comment: the caller must not be given an ID
    // that will never exist.
    if (!appendEvent(ev, spaceID, keys))
        return QByteArray();
    return commentGlobalID;
}

void CGenerateEvent::removeComment(unsigned int commentID)
{
    if (!gate())
        return;
    CDBQuery query = CDBAPI().getCommentByID(commentID);
    if (!(query.isActive() && query.isSelect())) {
        klPrintAssert("(query.isActive() && query.isSelect())", __FILE__, __LINE__);
        return;
    }
    if (!query.next())
        return;
    const unsigned int spaceID = query.value(QStringLiteral("SpaceID")).toUInt();
    const unsigned int versionID = query.value(QStringLiteral("VersionID")).toUInt();
    const QByteArray globalID = query.value(QStringLiteral("GlobalID")).toByteArray();
    CDBVersion version;
    CDBFile file;
    if (versionID && !loadVersionAndFile(versionID, version, file))
        return;
    const QSharedPointer<CSpace> space = spaceOf(spaceID);
    if (!space)
        return;
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    CEvent ev(CEventType::ET_SetCommentData);
    ev.m_Header.initHeader(spaceID);
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_SetCommentDataEvent.setCommentGlobalID(globalID);
    if (versionID)
        ev.m_SetCommentDataEvent.setVersionGlobalID(version.getGlobalID());
    ev.m_SetCommentDataEvent.setUnCommented(true);
    QSet<CSpacePathKey> keys;
    if (versionID)
        keys.insert(CSpacePathKey(file));
    appendEvent(ev, spaceID, keys);
}

// ---- Import and export --------------------------------------------------------------------------

void CGenerateEvent::newGuiFileVersion(unsigned int spaceID, const CPath& target, const CPath& source,
                                       bool deleteSource)
{
    if (!isApplicationRunning())
        return;
    const QSharedPointer<CSpace> space = spaceOf(spaceID);
    if (!space) {
        KL_CRITICAL << "no space" << spaceID;
        return;
    }
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    if (!sourceFileUsable(source))
        return;
    bool ok = false;
    const QList<CDBFile> files = CDBFile::getEntries(spaceID, target.dbPath(), target.dbName(),
                                                     CDBFileFlag::FF_VisibleNonVirtualFilesNotTrashed, &ok);
    if (!(ok && files.size() <= 1)) {
        klPrintAssert("(ok && files.size() <= 1)", __FILE__, __LINE__);
        return;
    }
    CEvent ev(CEventType::ET_ImportFileVersion);
    ev.m_Header.initHeader(spaceID);
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    CImportFileVersionEvent& e = ev.m_ImportFileVersionEvent;
    e.setImportPathAndName(source.absolutePathAndName(false, false));
    e.setPath(target.dbPath());
    e.setName(target.dbName());
    e.setImportFileDeleteSource(deleteSource);
    appendEvent(ev, spaceID, {CSpacePathKey(spaceID, target, false)});
}

void CGenerateEvent::importFileVersion(unsigned int parentID, const QString& name, const CPath& source,
                                       bool deleteSource)
{
    if (!gate())
        return;
    bool ok = false;
    const CDBFile parent = CDBFile::getEntryByID(parentID, &ok);
    if (!(ok && parent.isValid())) {
        klPrintAssert("ok && targetParent.isValid()", __FILE__, __LINE__);
        return;
    }
    if (!parent.isDirectory()) {
        klPrintAssert("targetParent.isDirectory()", __FILE__, __LINE__);
        return;
    }
    newGuiFileVersion(parent.getSpaceID(), CPath(folderPathOf(parent) + name), source, deleteSource);
}

void CGenerateEvent::importFileVersion(unsigned int spaceID, const CPath& target, const CPath& source,
                                       bool deleteSource)
{
    if (!gate())
        return;
    newGuiFileVersion(spaceID, target, source, deleteSource);
}

void CGenerateEvent::importFileVersion(unsigned int fileID, const CPath& source, bool deleteSource)
{
    if (!gate())
        return;
    if (!sourceFileUsable(source))
        return;
    bool ok = false;
    const CDBFile file = CDBFile::getEntryByID(fileID, &ok);
    if (!(ok && file.isValid())) {
        klPrintAssert("ok && file.isValid()", __FILE__, __LINE__);
        return;
    }
    if (file.isDirectory()) {
        klPrintAssert("!file.isDirectory()", __FILE__, __LINE__);
        return;
    }
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space) {
        KL_CRITICAL << "no space" << file.getSpaceID();
        return;
    }
    if (!checkRight(*space.data(), CRightMap::eFileChange, "CRightMap::eFileChange"))
        return;
    CEvent ev(CEventType::ET_ImportFileVersion);
    ev.m_Header.initHeader(file.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_ImportFileVersionEvent.setImportPathAndName(source.absolutePathAndName(false, false));
    ev.m_ImportFileVersionEvent.setFileGlobalID(file.getGlobalID());
    ev.m_ImportFileVersionEvent.setImportFileDeleteSource(deleteSource);
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}

namespace {

// Where an export goes when the caller names no target: the export folder,
// then "[<Space name>]" and "[<file ID>]", then "<base> [<version>].<suffix>".
// The Space name is chosen by members, so it becomes one plain component.
CPath chooseExportTarget(const CSpace& space, const CDBFile& file, const CDBVersion& version)
{
    CSettings* settings = CSettings::instance();
    const CPath base = settings ? settings->getSettingAsCPath(CSetting::TemporaryExportPath) : CPath();
    if (base.isEmpty())
        return CPath();
    const QString spaceComponent =
        QStringLiteral("[%1]").arg(CBackup::safeFileNameComponent(space.getSpaceName(), QStringLiteral("_")));
    CPath folder = base;
    folder.append(CPath(QStringList{spaceComponent}));
    folder.append(CPath(QStringList{QStringLiteral("[%1]").arg(file.getID())}));
    if (folder.size() != base.size() + 2 || !folder.isSubPath(base)) {
        klPrintAssert("folder.isSubPath(base)", __FILE__, __LINE__);
        return CPath();
    }
    // The export folder is a setting below the Spaces folder ("Temp" by
    // default), which may be the root of a Space of that name: a copy made
    // there would be imported and synced to every member. No export goes
    // into a Space's folder.
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (spaces && spaces->touchesSpaceRoot(folder)) {
        KL_WARNING << "export folder lies in a Space, nothing exported" << folder;
        return CPath();
    }
    CDir dir(folder);
    if (!dir.exists(Qt::CaseSensitive) && !dir.mkpath(folder))
        return CPath();

    unsigned int number = version.getVersionNo();
    if (number == 0) {
        bool ok = false;
        const QMap<unsigned int, unsigned int> numbers =
            CDBVersion::getVersionNumbers(file.getID(), CDBVersionFlag::VF_All, &ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return CPath();
        }
        number = numbers.value(version.getID());
    }
    const CPath name(file.getName());
    const QString suffix = name.completeSuffix();
    const QString stem = QStringLiteral("%1 [%2]").arg(name.baseName()).arg(number);
    // An earlier export of the same version stays where it is: the export
    // never replaces an existing entry, so a later one takes a free name.
    for (int n = 1; n < 1000; ++n) {
        QString fileName = n == 1 ? stem : QStringLiteral("%1 (%2)").arg(stem).arg(n);
        if (!suffix.isEmpty())
            fileName += QStringLiteral(".%1").arg(suffix);
        CPath target = folder;
        target.append(CPath(QStringList{fileName}));
        if (target.size() != folder.size() + 1)
            return CPath();
        if (CLocalDiskOps::entryAt(target) == CLocalDiskOps::EK_Nothing)
            return target;
    }
    return CPath();
}

} // namespace

void CGenerateEvent::exportFileVersion(unsigned int versionID, CPath& target)
{
    if (!gate())
        return;
    CDBVersion version;
    CDBFile file;
    if (!loadVersionAndFile(versionID, version, file))
        return;
    const QSharedPointer<CSpace> space = spaceOf(file.getSpaceID());
    if (!space)
        return;
    const CSpaceActionValidator validator(file.getSpaceID());
    if (!CIsAllowed::downloadBlob(validator)) {
        klPrintAssert("CIsAllowed::downloadBlob(validator)", __FILE__, __LINE__);
        return;
    }
    if (target.isEmpty()) {
        target = chooseExportTarget(*space.data(), file, version);
        if (target.isEmpty())
            return;
    } else if (CLocalDiskOps::entryAt(target) != CLocalDiskOps::EK_Nothing) {
        // The export creates its target and never replaces what is there.
        klPrintAssert("CLocalDiskOps::entryAt(target) == CLocalDiskOps::EK_Nothing", __FILE__, __LINE__);
        return;
    }
    CEvent ev(CEventType::ET_ExportFileVersion);
    ev.m_Header.initHeader(file.getSpaceID());
    ev.m_Header.setEventGroupGlobalID(m_EventGroupGlobalID);
    ev.m_ExportFileVersionEvent.setExportPathAndName(target.absolutePathAndName(false, false));
    ev.m_ExportFileVersionEvent.setVersionGlobalID(version.getGlobalID());
    appendEvent(ev, file.getSpaceID(), {CSpacePathKey(file)});
}
