// The snapshot object: its temporary file and the store, which walks the
// Space's tables page by page and writes one record per row.
#include "snapshots/CSnapshot.h"

#include "core/CGlobalIDGenerator.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "snapshots/CSnapshotPrivate.h"

#include <QDataStream>
#include <QMetaEnum>

namespace {
using SD = CSnapshotData;

// The snapshot folders hold plain keys and password hashes of the Space.
const QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser;
const QFileDevice::Permissions kFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

QString typeName(int type)
{
    const char* name = QMetaEnum::fromType<CSnapshotDataType::SnapshotDataType>().valueToKey(type);
    return name ? QString::fromLatin1(name) : QString::number(type);
}
} // namespace

// ---- ID lookup -------------------------------------------------------------------

unsigned int CLocalIDLookUp::getValue(const Map* m, unsigned int key, bool& ok) const
{
    if (!m) {
        klPrintAssert("m", __FILE__, __LINE__);
        ok = false;
        return 0;
    }
    const auto it = m->constFind(key);
    if (it == m->constEnd()) {
        ok = key == 0;
        return 0;
    }
    ok = *it != 0 || key == 0;
    return *it;
}

void CLocalIDLookUp::setValue(Map* m, unsigned int key, unsigned int value)
{
    if (!m) {
        klPrintAssert("m", __FILE__, __LINE__);
        return;
    }
    if (m->contains(key))
        klPrintAssert("!m->contains(key)", __FILE__, __LINE__);
    m->insert(key, value);
}

unsigned int CLocalIDLookUp::getSpaceID() const
{
    if (!m_SpaceID)
        klPrintAssert("m_SpaceID", __FILE__, __LINE__);
    return m_SpaceID;
}

void CLocalIDLookUp::clear()
{
    for (Map* m : {&m_Addresses, &m_Users, &m_Devices, &m_Files, &m_Versions, &m_LogDetails, &m_Logs, &m_Inboxes,
                   &m_Comments})
        m->clear();
    m_SpaceID = 0;
}

// ---- Record helpers --------------------------------------------------------------

unsigned int getDataID(const CSnapshotData& data)
{
    switch (data.getSnapshotDataType()) {
    case SD::SDT_AddressData:
        return data.m_AddressData.getID();
    case SD::SDT_UserData:
        return data.m_UserData.getID();
    case SD::SDT_DeviceData:
        return data.m_DeviceData.getID();
    case SD::SDT_FileData:
    case SD::SDT_FileDataDirs:
        return data.m_FileData.getID();
    case SD::SDT_VersionData:
        return data.m_VersionData.getID();
    case SD::SDT_PublishedVersionData:
        return data.m_PublishedVersionData.getID();
    case SD::SDT_CommentData:
        return data.m_CommentData.getID();
    case SD::SDT_LogDetailData:
        return data.m_LogDetailData.getID();
    case SD::SDT_LogMetaData:
        return data.m_LogMetaData.getID();
    case SD::SDT_LogData:
        return data.m_LogData.getID();
    case SD::SDT_InboxData:
        return data.m_InboxData.getID();
    case SD::SDT_SpaceMetaData:
        return 0;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return 0;
    }
}

unsigned int getDataParentID(const CSnapshotData& data)
{
    switch (data.getSnapshotDataType()) {
    case SD::SDT_DeviceData:
        return data.m_DeviceData.getUserID();
    case SD::SDT_VersionData:
        return data.m_VersionData.getFileID();
    default:
        return 0;
    }
}

bool checkParentID(const CSnapshotData& data, unsigned int parentID)
{
    switch (data.getSnapshotDataType()) {
    case SD::SDT_DeviceData:
    case SD::SDT_VersionData:
        if (!parentID) {
            klPrintAssert("parentID", __FILE__, __LINE__);
            return false;
        }
        return getDataParentID(data) == parentID;
    default:
        if (parentID) {
            klPrintAssert("!parentID", __FILE__, __LINE__);
            return false;
        }
        return true;
    }
}

// ---- Object ----------------------------------------------------------------------

CSnapshot::CSnapshot(CSpace* space, CTask* task)
    : m_d(new Private)
{
    m_d->m_Space = space;
    m_d->m_Task = task;
    m_d->m_FSDBOperations.reset(new CFSDBOperations(space, task));
}

CSnapshot::~CSnapshot() = default;

QByteArray CSnapshot::getSnapshotGlobalID() const
{
    return m_d->m_SnapshotGlobalID;
}

CPath CSnapshot::getSnapshotFileName() const
{
    return m_d->m_SnapshotFileName;
}

QMap<int, unsigned int> CSnapshot::getLastCounts() const
{
    return m_d->m_LastCounts;
}

bool CSnapshot::isRunnable()
{
    if (m_d->m_Task)
        return m_d->m_Task->isRunnable(false, false);
    if (m_d->m_Space)
        return m_d->m_Space->isSnapshotRunnable();
    klPrintAssert("m_Space", __FILE__, __LINE__);
    return false;
}

CPath CSnapshot::getTempSnapshotPath(bool create, const QByteArray& globalID)
{
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return CPath();
    }
    const QByteArray gID = globalID.isEmpty() ? m_d->m_SnapshotGlobalID : globalID;
    if (gID.isEmpty()) {
        klPrintAssert("!gID.isEmpty()", __FILE__, __LINE__);
        return CPath();
    }
    // The snapshot ID of a create event is another member's text: it never
    // names anything but a file in the Space's own folder.
    if (!isSafeID(gID)) {
        KL_CRITICAL << "Refusing a snapshot ID that is not a global ID:" << gID.size() << "bytes";
        return CPath();
    }
    const CPath folder = getTempSnapshotPathForSpace(m_d->m_Space->getGlobalSpaceID());
    if (folder.isEmpty()) {
        KL_CRITICAL << "Refusing a Space ID that is not a global ID for the snapshot folder";
        return CPath();
    }
    if (create) {
        CDir dir(folder);
        if (!dir.exists()) {
            if (!dir.mkpath(folder))
                return CPath();
        }
        CFile::setPermissions(folder, kFolderPermissions);
    }
    CPath file = folder;
    file.append(CPath(QString::fromLatin1(gID)));
    if (!(file.parent() == folder))
        return CPath();
    return file;
}

void CSnapshot::printReport(bool loaded) const
{
    for (auto it = m_d->m_DataCount.constBegin(); it != m_d->m_DataCount.constEnd(); ++it)
        KL_TRACE << (loaded ? "Loaded" : "Stored") << it.value() << typeName(it.key()) << "entries";
}

// ---- Store -----------------------------------------------------------------------

bool CSnapshot::store()
{
    if (!isRunnable())
        return false;
    m_d->m_DataList.clear();
    m_d->m_QueryCache.clear();
    m_d->m_DataCount.clear();
    m_d->m_VirtualDirs.clear();
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    m_d->m_SnapshotGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    m_d->m_SnapshotFileName = getTempSnapshotPath(true, QByteArray());

    // Inside the encrypted area: with installation encryption on, the rows are
    // written encrypted.
    CEncryptedFile file(m_d->m_SnapshotFileName);
    if (file.exists()) {
        klPrintAssert("!file.exists()", __FILE__, __LINE__);
        if (!file.remove())
            KL_CRITICAL << "failed to remove" << m_d->m_SnapshotFileName << file.errorString();
    }
    if (m_d->m_SnapshotFileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KL_CRITICAL << "Failed to open" << m_d->m_SnapshotFileName << file.errorString();
        return false;
    }
    file.setPermissions(kFilePermissions);
    QDataStream stream(&file);
    if (!isRunnable()) {
        file.close();
        file.remove();
        return false;
    }

    KL_INFO << "start storing snapshot";
    m_d->m_DataList.reserve(s_BatchSize);

    bool ok = true;
    m_d->m_Space->debug_lockSpace(CSpace::LK_Write, __FILE__, __LINE__);
    for (int type : {SD::SDT_AddressData, SD::SDT_UserData}) {
        if (!storeData(type, 0, stream)) {
            KL_CRITICAL << "failed to store" << typeName(type);
            ok = false;
            break;
        }
    }
    m_d->m_Space->unlockSpace();

    if (ok && isRunnable()) {
        for (int type : {SD::SDT_FileDataDirs, SD::SDT_FileData, SD::SDT_CommentData, SD::SDT_PublishedVersionData,
                         SD::SDT_SpaceData, SD::SDT_SpaceMetaData, SD::SDT_InboxData, SD::SDT_LogDetailData,
                         SD::SDT_LogData, SD::SDT_LogMetaData}) {
            if (!storeData(type, 0, stream)) {
                KL_CRITICAL << "failed to store" << typeName(type);
                ok = false;
                break;
            }
        }
    } else {
        ok = false;
    }
    if (ok && isRunnable()) {
        ok = flushDataList(stream) && file.flush() && stream.status() == QDataStream::Ok;
    } else {
        ok = false;
    }

    if (ok) {
        printReport(false);
    } else {
        file.close();
        file.remove();
    }
    KL_INFO << "finished storing snapshot";
    m_d->m_LastCounts = m_d->m_DataCount;
    m_d->m_DataList.clear();
    m_d->m_QueryCache.clear();
    m_d->m_DataCount.clear();
    return ok;
}

bool CSnapshot::flushDataList(QDataStream& stream)
{
    for (CSnapshotData& record : m_d->m_DataList) {
        if (!record.storeData(stream)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        ++m_d->m_DataCount[record.getSnapshotDataType()];
    }
    m_d->m_DataList.clear();
    m_d->m_DataList.reserve(s_BatchSize);
    return true;
}

bool CSnapshot::storeData(int type, unsigned int parentID, QDataStream& stream)
{
    if (!isRunnable())
        return false;
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    if (stream.status() != QDataStream::Ok) {
        klPrintAssert("(stream.status() == QDataStream::Ok)", __FILE__, __LINE__);
        return false;
    }
    if ((type == SD::SDT_DeviceData || type == SD::SDT_VersionData) && !parentID) {
        klPrintAssert("parentID", __FILE__, __LINE__);
        return false;
    }
    if (type == SD::SDT_SpaceData) {
        CSnapshotData record = spaceDataFromSpace(m_d->m_Space);
        if (!record.m_SpaceData.isValid(&record)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        m_d->m_DataList.append(record);
        return true;
    }
    for (;;) {
        bool ok = true;
        if (!hasDataToStore(type, parentID, ok))
            return ok;
        if (!isRunnable())
            return false;
        CSnapshotData record = dataToStore(type, parentID, ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (m_d->m_DataList.size() > s_BatchSize - 1 && !flushDataList(stream))
            return false;
        m_d->m_DataList.append(record);
        if (type == SD::SDT_UserData && !storeData(SD::SDT_DeviceData, getDataID(record), stream)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (type == SD::SDT_FileData && !record.m_FileData.isDirectory() &&
            !storeData(SD::SDT_VersionData, getDataID(record), stream)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
}

bool CSnapshot::hasDataToStore(int type, unsigned int parentID, bool& ok)
{
    ok = true;
    Private::QueryCacheEntry& entry = m_d->m_QueryCache[type];
    auto readRow = [&]() -> bool {
        m_d->m_LastMetaRowID = 0;
        entry.next = dataFromQuery(type, entry.query, ok);
        if (!ok)
            return false;
        entry.lastID = getDataID(entry.next);
        entry.lastParentID = getDataParentID(entry.next);
        entry.lastRowID = m_d->m_LastMetaRowID;
        return checkParentID(entry.next, parentID);
    };
    // A child whose parent was passed over (a version of a file that is not
    // written) would wait for ever and hold back the children of every later
    // parent: such children are dropped.
    auto orphan = [&]() { return parentID && entry.next.isValid() && getDataParentID(entry.next) < parentID; };
    while (entry.query.isActive()) {
        if (entry.next.isValid() && !orphan())
            return checkParentID(entry.next, parentID);
        entry.next = CSnapshotData(SD::SDT_EndOfStream);
        if (entry.query.next()) {
            const bool mine = readRow();
            if (!ok)
                return false;
            if (orphan())
                continue;
            return mine;
        }
        if (entry.limit == 0 || entry.rows != static_cast<unsigned int>(entry.limit))
            return false;
        break;
    }
    // Space metadata pages go on after the row ID kept beside the record.
    const unsigned int fromID = type == SD::SDT_SpaceMetaData ? entry.lastRowID : entry.lastID;
    entry.query = queryForData(type, entry.limit, fromID, entry.lastParentID);
    entry.rows = entry.query.isActive() ? static_cast<unsigned int>(qMax(0, entry.query.getRows())) : 0;
    if (entry.rows == 0) {
        entry.query.clear();
        return false;
    }
    if (!entry.query.next())
        return false;
    const bool mine = readRow();
    if (ok && orphan())
        return hasDataToStore(type, parentID, ok);
    return mine;
}

CSnapshotData CSnapshot::dataToStore(int type, unsigned int parentID, bool& ok)
{
    const auto it = m_d->m_QueryCache.find(type);
    if (it == m_d->m_QueryCache.end()) {
        ok = false;
        klPrintAssert("ok", __FILE__, __LINE__);
        return CSnapshotData(SD::SDT_EndOfStream);
    }
    CSnapshotData record = it->next;
    it->next = CSnapshotData(SD::SDT_EndOfStream);
    if (record.isValid() && checkParentID(record, parentID)) {
        ok = true;
        return record;
    }
    ok = false;
    klPrintAssert("ok", __FILE__, __LINE__);
    return CSnapshotData(SD::SDT_EndOfStream);
}

CDBQuery CSnapshot::queryForData(int type, int limit, unsigned int fromID, unsigned int fromParentID)
{
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return CDBQuery();
    }
    const unsigned int spaceID = m_d->m_Space->getSpaceID();
    const QList<unsigned int> spaceIDs{spaceID};
    const auto lim = static_cast<CDBGlobal::Limit>(limit);
    CDBAPI& db = m_d->m_DB;
    switch (type) {
    case SD::SDT_AddressData:
        return db.getAllAddressesBySpaceID(spaceID, lim, fromID);
    case SD::SDT_UserData:
        return db.getSpaceUsers(spaceID, lim, fromID);
    case SD::SDT_DeviceData:
        return db.getSpaceDevicesUserIDDeviceIDASC(spaceID, lim, fromParentID, fromID);
    case SD::SDT_FileDataDirs:
    case SD::SDT_FileData: {
        const bool dirs = type == SD::SDT_FileDataDirs;
        const QString filter =
            CDBFileFlag().getFlagFilter(dirs ? CDBFileFlag::FF_Directories : CDBFileFlag::FF_Files, true);
        return db.listFilesWithDetails(spaceIDs, QStringLiteral("/"), filter, true, false, true, true,
                                       dirs ? CDBFile::FC_None : CDBFile::FC_Versioned, QString(),
                                       CDBGlobal::Location(0), Qt::CaseSensitive, lim, fromID, true);
    }
    case SD::SDT_VersionData:
        return db.listVersionsForSpaceOrderedByFileIDVersionID(
            spaceID, CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_All, true), CDBVersion::OnlyConfirmed, true,
            lim, fromParentID, fromID);
    case SD::SDT_PublishedVersionData:
        return db.getPublishBySpaceIDs(spaceIDs, lim, fromID);
    case SD::SDT_CommentData:
        return db.getCommentsBySpaceIDs(spaceIDs, lim, fromID);
    case SD::SDT_SpaceMetaData:
        return db.getSpaceMetaValues(spaceID, CDBSpaceMetaType::Global, lim, fromID);
    case SD::SDT_LogDetailData:
        return db.getLogDetailsBySpaceIDs(spaceIDs, lim, fromID);
    case SD::SDT_LogData:
        return db.getNonLocalNonRemoteLogBySpaceIDs(spaceIDs, lim, fromID);
    case SD::SDT_LogMetaData:
        return db.getNonLocalNonRemoteLogMetaBySpaceIDs(spaceIDs, lim, fromID);
    case SD::SDT_InboxData:
        return db.getInboxBySpaceIDs(spaceIDs, QString(), lim, fromID);
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return CDBQuery();
    }
}
