#include "sync/CRefusedOwnVersions.h"

#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "sync/CFSDBOperations.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <algorithm>

namespace {

const QString kRowPrefix = QStringLiteral("refusedOwnVersion:");
const QString kEventRowPrefix = QStringLiteral("refusedOwnEvent:");

// The Spaces known to keep no refused change of this device. Every entry
// the API or the window shows asks whether its Space keeps one, once per
// file event too; reading the rows each time took the database lock on the
// serving thread for every event, so that a burst of the synchroniser's
// writes held every fresh request up. A kept change is rare: the answer
// "none" is remembered, forgotten by every keep, and trusted for a moment
// only, so that a keep committed later by its transaction than this look
// is seen soon.
const int kKnownEmptyMs = 1000;

struct SKnownEmpty
{
    QMutex mutex;
    quint64 generation = 0;
    QHash<unsigned int, QDeadlineTimer> spaces;
};

SKnownEmpty& knownEmpty()
{
    static SKnownEmpty known;
    return known;
}

quint64 knownEmptyGeneration()
{
    SKnownEmpty& known = knownEmpty();
    QMutexLocker lock(&known.mutex);
    return known.generation;
}

bool isKnownEmpty(unsigned int spaceID)
{
    SKnownEmpty& known = knownEmpty();
    QMutexLocker lock(&known.mutex);
    const auto found = known.spaces.constFind(spaceID);
    return found != known.spaces.constEnd() && !found->hasExpired();
}

// Remembered only when no keep came between the look and now.
void rememberEmpty(unsigned int spaceID, quint64 lookedAt)
{
    SKnownEmpty& known = knownEmpty();
    QMutexLocker lock(&known.mutex);
    if (known.generation == lookedAt)
        known.spaces.insert(spaceID, QDeadlineTimer(kKnownEmptyMs));
}

void forgetEmpty(unsigned int spaceID)
{
    SKnownEmpty& known = knownEmpty();
    QMutexLocker lock(&known.mutex);
    ++known.generation;
    known.spaces.remove(spaceID);
}

// A kept row written: the Space is forgotten before and after the write,
// so that a look that read before it cannot remember "none" after it.
bool writeKeptRow(unsigned int spaceID, const QString& name, const QString& value)
{
    forgetEmpty(spaceID);
    const bool written = CDBSpaceMeta::writeLocalEntry(spaceID, name, value, CDBSpaceMeta::SE_Keep);
    forgetEmpty(spaceID);
    return written;
}

} // namespace

namespace refusedOwnVersions {

QString rowName(const QByteArray& versionGlobalID)
{
    return kRowPrefix + QString::fromLatin1(versionGlobalID);
}

bool isRow(const CDBSpaceMeta& row, QByteArray& versionGlobalID)
{
    if (row.getType() != CDBSpaceMetaType::Local || !row.getMetaName().startsWith(kRowPrefix))
        return false;
    versionGlobalID = row.getMetaName().mid(kRowPrefix.size()).toLatin1();
    return !versionGlobalID.isEmpty();
}

bool keep(unsigned int spaceID, unsigned int versionID, const QByteArray& versionGlobalID)
{
    if (versionGlobalID.isEmpty() || versionID == 0) {
        klPrintAssert("!versionGlobalID.isEmpty() && versionID != 0", __FILE__, __LINE__);
        return false;
    }
    // A change refused twice (read back again after a restart) is kept once.
    return writeKeptRow(spaceID, rowName(versionGlobalID), QString::number(versionID));
}

bool isKept(unsigned int spaceID, const QByteArray& versionGlobalID)
{
    if (versionGlobalID.isEmpty())
        return false;
    bool ok = false;
    const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, rowName(versionGlobalID), &ok);
    return ok && row.getID() != 0;
}

QList<CDBSpaceMeta> kept(unsigned int spaceID, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    const QList<CDBSpaceMeta> rows = CDBSpaceMeta::getAllEntriesForSpace(spaceID, CDBSpaceMetaType::Local, &result);
    QList<CDBSpaceMeta> found;
    if (!result)
        return found;
    for (const CDBSpaceMeta& row : rows) {
        QByteArray globalID;
        if (isRow(row, globalID))
            found.append(row);
    }
    std::stable_sort(found.begin(), found.end(), [](const CDBSpaceMeta& a, const CDBSpaceMeta& b) {
        return a.getMetaValueString().toUInt() < b.getMetaValueString().toUInt();
    });
    return found;
}

QString eventRowName(const QByteArray& eventHash)
{
    return kEventRowPrefix + QString::fromLatin1(eventHash.toHex());
}

bool isEventRow(const CDBSpaceMeta& row)
{
    return row.getType() == CDBSpaceMetaType::Local && row.getMetaName().startsWith(kEventRowPrefix);
}

bool keepEvent(unsigned int spaceID, const QByteArray& eventHash, const QByteArray& storedEvent)
{
    if (eventHash.isEmpty() || storedEvent.isEmpty()) {
        klPrintAssert("!eventHash.isEmpty() && !storedEvent.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    return writeKeptRow(spaceID, eventRowName(eventHash), QString::fromLatin1(storedEvent.toBase64()));
}

QByteArray keptEvent(const CDBSpaceMeta& row)
{
    return isEventRow(row) ? QByteArray::fromBase64(row.getMetaValueString().toLatin1()) : QByteArray();
}

bool keptPublicationChange(unsigned int spaceID, const QByteArray& versionGlobalID, bool& unpublish)
{
    unpublish = false;
    bool ok = false;
    bool found = false;
    for (const CDBSpaceMeta& row : keptChanges(spaceID, &ok)) {
        CEvent event;
        if (!isEventRow(row) || !event.loadEvent(keptEvent(row)) ||
            event.getEventType() != CEventType::ET_SetPublishData ||
            event.m_SetPublishDataEvent.getVersionGlobalID() != versionGlobalID)
            continue;
        found = true;
        unpublish = !event.m_SetPublishDataEvent.isPublished() && event.m_SetPublishDataEvent.isUnPublished();
    }
    return ok && found;
}

QList<CDBSpaceMeta> keptChanges(unsigned int spaceID, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    const QList<CDBSpaceMeta> rows = CDBSpaceMeta::getAllEntriesForSpace(spaceID, CDBSpaceMetaType::Local, &result);
    QList<CDBSpaceMeta> found;
    if (!result)
        return found;
    for (const CDBSpaceMeta& row : rows) {
        QByteArray globalID;
        if (isRow(row, globalID) || isEventRow(row))
            found.append(row);
    }
    // Rows are kept as the events are read back, in the order they were
    // made; an own version kept again keeps its first row.
    std::stable_sort(found.begin(), found.end(),
                     [](const CDBSpaceMeta& a, const CDBSpaceMeta& b) { return a.getID() < b.getID(); });
    return found;
}

QString unsentWords()
{
    return QObject::tr("Not sent: you lacked the right to change files. It is sent once you have it again.");
}

bool entryOfKeptEvent(unsigned int spaceID, CEvent& event, CDBFile& entry)
{
    entry = CDBFile::s_Empty;
    bool ok = true;
    const auto folder = [&](const QString& path, const QString& name, bool trashed) {
        const QList<CDBFile> rows = CDBFile::getEntries(
            spaceID, path, name, trashed ? CDBFileFlag::FF_TrashedDirectories : CDBFileFlag::FF_DirectoriesNotTrashed,
            &ok);
        if (ok && !rows.isEmpty())
            entry = rows.first();
    };
    const auto file = [&](const QByteArray& globalID) { entry = CDBFile::getEntryByGlobalID(globalID, &ok); };
    const auto fileOfVersion = [&](const QByteArray& versionGlobalID) {
        const CDBVersion version = CDBVersion::getEntryByGlobalID(versionGlobalID, &ok);
        if (ok && version != CDBVersion::s_Empty && version.getSpaceID() == spaceID)
            entry = CDBFile::getEntryByID(version.getFileID(), &ok);
    };
    switch (event.getEventType()) {
    case CEventType::ET_CreateDirectory: {
        const CCreateDirectoryEvent& ev = event.m_CreateDirectoryEvent;
        folder(ev.getPath(), ev.getName(), ev.isTrashed());
        break;
    }
    case CEventType::ET_MoveDirectory: {
        const CMoveDirectoryEvent& ev = event.m_MoveDirectoryEvent;
        folder(ev.getNewPath().isEmpty() ? ev.getPath() : ev.getNewPath(),
               ev.getNewName().isEmpty() ? ev.getName() : ev.getNewName(), ev.isTargetTrashed());
        break;
    }
    case CEventType::ET_MoveFile:
        file(event.m_MoveFileEvent.getFileGlobalID());
        break;
    case CEventType::ET_SetFileData:
        file(event.m_SetFileDataEvent.getFileGlobalID());
        break;
    case CEventType::ET_SetFileLifeCycleData:
        file(event.m_SetFileLifeCycleDataEvent.getFileGlobalID());
        break;
    case CEventType::ET_SetCurrentFileVersion:
        fileOfVersion(event.m_SetCurrentFileVersionEvent.getVersionGlobalID());
        break;
    case CEventType::ET_DeleteFileVersion:
        fileOfVersion(event.m_DeleteFileVersionEvent.getVersionGlobalID());
        break;
    case CEventType::ET_SetCommentData: {
        CDBAPI api;
        CDBQuery comment = api.getCommentByGlobalID(event.m_SetCommentDataEvent.getCommentGlobalID());
        ok = comment.isActive();
        if (ok && comment.next() && comment.valueAsUInt(QStringLiteral("SpaceID")) == spaceID) {
            const unsigned int fileID = comment.valueAsUInt(QStringLiteral("FileID"));
            comment.clear();
            entry = CDBFile::getEntryByID(fileID, &ok);
        }
        break;
    }
    default:
        break;
    }
    if (!ok)
        entry = CDBFile::s_Empty;
    else if (entry != CDBFile::s_Empty && entry.getSpaceID() != spaceID)
        entry = CDBFile::s_Empty;
    return ok;
}

// ---- Which entries carry a kept change -----------------------------------------------------------

QString CUnsentEntries::folderKey(const QString& path, const QString& name, bool trashed)
{
    return path + QLatin1Char('\n') + name + (trashed ? QLatin1String("\nT") : QLatin1String("\nF"));
}

bool CUnsentEntries::load(unsigned int spaceID)
{
    *this = CUnsentEntries();
    if (isKnownEmpty(spaceID))
        return true;
    const quint64 lookedAt = knownEmptyGeneration();
    bool ok = false;
    const QList<CDBSpaceMeta> rows = keptChanges(spaceID, &ok);
    if (!ok)
        return false;
    m_Empty = rows.isEmpty();
    if (m_Empty)
        rememberEmpty(spaceID, lookedAt);
    for (const CDBSpaceMeta& row : rows) {
        QByteArray globalID;
        if (isRow(row, globalID)) {
            m_Versions.insert(globalID);
            continue;
        }
        CEvent event;
        if (!event.loadEvent(keptEvent(row)))
            continue;
        switch (event.getEventType()) {
        case CEventType::ET_CreateDirectory: {
            const CCreateDirectoryEvent& ev = event.m_CreateDirectoryEvent;
            m_Folders.insert(folderKey(ev.getPath(), ev.getName(), ev.isTrashed()));
            break;
        }
        case CEventType::ET_MoveDirectory: {
            const CMoveDirectoryEvent& ev = event.m_MoveDirectoryEvent;
            m_Folders.insert(folderKey(ev.getNewPath().isEmpty() ? ev.getPath() : ev.getNewPath(),
                                       ev.getNewName().isEmpty() ? ev.getName() : ev.getNewName(),
                                       ev.isTargetTrashed()));
            break;
        }
        case CEventType::ET_MoveFile: {
            const CMoveFileEvent& ev = event.m_MoveFileEvent;
            SFileChange change;
            change.kind = SFileChange::Move;
            change.path = ev.getNewPath();
            change.name = ev.getNewName();
            change.trashed = ev.isTargetTrashed();
            m_FileChanges[ev.getFileGlobalID()].append(change);
            break;
        }
        case CEventType::ET_SetFileData: {
            const CSetFileDataEvent& ev = event.m_SetFileDataEvent;
            SFileChange change;
            change.kind = SFileChange::Data;
            change.attributes = static_cast<int>(ev.getAttributes());
            change.permissions = static_cast<int>(CFSDBOperations::mirrorOwnerPermissions(ev.getPermissions())) &
                                 CFile::kPermissionMask;
            m_FileChanges[ev.getFileGlobalID()].append(change);
            break;
        }
        case CEventType::ET_SetFileLifeCycleData: {
            const CSetFileLifeCycleDataEvent& ev = event.m_SetFileLifeCycleDataEvent;
            SFileChange change;
            change.kind = SFileChange::LifeCycle;
            change.hasMonth = ev.hasDocumentMonth();
            change.month = change.hasMonth ? ev.getDocumentMonth() : 0;
            change.hasYear = ev.hasDocumentYear();
            change.year = change.hasYear ? ev.getDocumentYear() : 0;
            change.hasBlocker = ev.hasDeleteBlocker();
            change.blocker = change.hasBlocker && ev.getDeleteBlocker();
            m_FileChanges[ev.getFileGlobalID()].append(change);
            break;
        }
        case CEventType::ET_SetCurrentFileVersion:
        case CEventType::ET_DeleteFileVersion: {
            const bool choice = event.getEventType() == CEventType::ET_SetCurrentFileVersion;
            const QByteArray versionGlobalID = choice
                                                   ? event.m_SetCurrentFileVersionEvent.getVersionGlobalID()
                                                   : event.m_DeleteFileVersionEvent.getVersionGlobalID();
            const CDBVersion version = CDBVersion::getEntryByGlobalID(versionGlobalID, &ok);
            if (!ok)
                return false;
            // A version gone for good names no entry any more.
            if (version == CDBVersion::s_Empty || version.getSpaceID() != spaceID)
                break;
            if (choice)
                m_CurrentChoices.insert(version.getFileID(), version.getID());
            else if (version.getFlags().testFlag(CDBVersionFlag::Deleted))
                m_FileIDs.insert(version.getFileID());
            break;
        }
        case CEventType::ET_SetCommentData: {
            // The comment as this device holds it, there or deleted.
            const CSetCommentDataEvent& ev = event.m_SetCommentDataEvent;
            CDBAPI api;
            CDBQuery comment = api.getCommentByGlobalID(ev.getCommentGlobalID());
            if (!comment.isActive())
                return false;
            if (comment.next() && comment.valueAsUInt(QStringLiteral("SpaceID")) == spaceID) {
                const bool deleted = comment.valueAsDouble(QStringLiteral("DeleteTime")) != 0.0;
                const bool same = comment.valueAsString(QStringLiteral("Comment")) == ev.getComment();
                if (ev.isCommented() ? !deleted && same : ev.isUnCommented() && deleted)
                    m_FileIDs.insert(comment.valueAsUInt(QStringLiteral("FileID")));
            }
            comment.clear();
            break;
        }
        default:
            break;
        }
    }
    return true;
}

bool CUnsentEntries::isUnsentVersion(const CDBVersion& version) const
{
    return !m_Versions.isEmpty() && version.getVersionNo() == 0 && m_Versions.contains(version.getGlobalID());
}

bool CUnsentEntries::isUnsent(const CDBFile& entry, const CDBVersion* recent) const
{
    if (m_Empty)
        return false;
    if (entry.isDirectory())
        return m_Folders.contains(folderKey(entry.getPath(), entry.getName(), entry.isTrashed()));
    if (recent && recent->getFileID() == entry.getID() && isUnsentVersion(*recent))
        return true;
    if (m_FileIDs.contains(entry.getID()))
        return true;
    const auto choice = m_CurrentChoices.constFind(entry.getID());
    for (auto it = choice; it != m_CurrentChoices.constEnd() && it.key() == entry.getID(); ++it) {
        if (it.value() == entry.getCurrentVersionID())
            return true;
    }
    const auto changes = m_FileChanges.constFind(entry.getGlobalID());
    if (changes == m_FileChanges.constEnd())
        return false;
    for (const SFileChange& change : *changes) {
        switch (change.kind) {
        case SFileChange::Move:
            if ((change.name.isEmpty() || entry.getName() == change.name) &&
                (change.path.isEmpty() || entry.getPath() == change.path) && entry.isTrashed() == change.trashed)
                return true;
            break;
        case SFileChange::Data:
            if (static_cast<int>(entry.getAttributes()) == change.attributes &&
                (static_cast<int>(entry.getPermissions()) & CFile::kPermissionMask) == change.permissions)
                return true;
            break;
        case SFileChange::LifeCycle:
            if ((!change.hasMonth || entry.getDocumentMonth() == change.month) &&
                (!change.hasYear || entry.getDocumentYear() == change.year) &&
                (!change.hasBlocker ||
                 entry.getFlags().testFlag(CDBFileFlag::DeleteBlocker) == change.blocker))
                return true;
            break;
        }
    }
    return false;
}

} // namespace refusedOwnVersions
