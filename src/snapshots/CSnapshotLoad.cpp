// Loading a snapshot file: records are read in batches, each batch one
// transaction, and every record becomes a row (or, when checking, is matched
// against the rows it came from), its IDs translated through the lookup.
#include "snapshots/CSnapshot.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "core/CUserManager.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBConnection.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "snapshots/CSnapshotPrivate.h"

#include <QDataStream>
#include <QDate>

namespace {
using SD = CSnapshotData;

// The flags a load gives its activity entries: shared ones, so that a later
// inserting load replaces them too.
// LF_Synchronized | LF_NotificationShown | LF_ImmediateNotificationEmailSent |
// LF_DailyNotificationEmailSent: loaded entries count as synchronised and
// notified.
constexpr unsigned int kLoadedLogFlags = 0x1D;

CUserManager* existingUserManager()
{
    return CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
}

bool execUpdate(const QString& statement, const QVariantList& values)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkPreparedForUpdate(statement, &ok);
    if (!ok)
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return query.execute();
}

// The raw check of an inbox path from another member: the database form of
// a folder below the Space root, every component a valid name.
bool isInboxPathInvalid(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1Char('/')) || path.size() < 3)
        return true;
    const QStringList parts = path.mid(1, path.size() - 2).split(QLatin1Char('/'));
    const QString name = parts.last();
    const QString parent =
        parts.size() == 1 ? QStringLiteral("/") : QLatin1Char('/') + parts.mid(0, parts.size() - 1).join('/') + '/';
    return CFSDBOperations::isPathOrFileNameInvalid(parent, name);
}
} // namespace

#define KL_CHECK_VIEW(view)                                                                 \
    if (!d.view.isValid(const_cast<CSnapshotData*>(&d))) {                                  \
        klPrintAssert("data.isValid(const_cast<CSnapshotData*>(&d))", __FILE__, __LINE__);  \
        return false;                                                                       \
    }

#define KL_MAP(map, key, out)                                   \
    bool out##Ok = false;                                       \
    const unsigned int out = lookUp.getValue(&lookUp.map, key, out##Ok); \
    if (!out##Ok) {                                             \
        klPrintAssert("ok", __FILE__, __LINE__);                \
        return false;                                           \
    }

// ---- Driver ----------------------------------------------------------------------

bool CSnapshot::load(const QByteArray& globalID, bool insert)
{
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    if (globalID.isEmpty()) {
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!isRunnable())
        return false;
    if (insert)
        cleanUpDB();
    m_d->m_DataCount.clear();
    m_d->m_LookUp.clear();
    m_d->m_LastFileData = CSnapshotData(SD::SDT_EndOfStream);
    m_d->m_SpaceDataCount = 0;
    m_d->m_SnapshotGlobalID = globalID;
    m_d->m_LookUp.m_SpaceID = m_d->m_Space->getSpaceID();
    m_d->m_SnapshotFileName = getTempSnapshotPath(false, QByteArray());

    CEncryptedFile file(m_d->m_SnapshotFileName);
    if (m_d->m_SnapshotFileName.isEmpty() || !file.exists()) {
        klPrintAssert("file.exists()", __FILE__, __LINE__);
        return false;
    }
    bool ok = false;
    if (!file.open(QIODevice::ReadOnly)) {
        KL_CRITICAL << "Failed to open" << file.errorString() << m_d->m_SnapshotFileName;
    } else {
        QDataStream stream(&file);
        ok = loadData(stream, insert);
        if (ok)
            printReport(true);
    }
    if (!ok) {
        KL_CRITICAL << "failed to load snapshot" << globalID;
        if (insert && isRunnable())
            cleanUpDB();
    }
    m_d->m_LastCounts = m_d->m_DataCount;
    m_d->m_LookUp.clear();
    m_d->m_DataCount.clear();
    m_d->m_LastFileData = CSnapshotData(SD::SDT_EndOfStream);
    return ok;
}

bool CSnapshot::loadData(QDataStream& stream, bool insert)
{
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    if (stream.status() != QDataStream::Ok) {
        klPrintAssert("(stream.status() == QDataStream::Ok)", __FILE__, __LINE__);
        return false;
    }
    KL_TRACE << "start loading snapshot...";
    QList<CSnapshotData> batch;
    batch.reserve(s_BatchSize);
    CDBAPI db;
    bool ok = true;
    if (insert) {
        CDBConnection::lockDatabase();
        db.pragma(QStringLiteral("synchronous=OFF"), &ok);
        CDBConnection::unlockDatabase();
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    unsigned int total = 0;
    auto processBatch = [&]() {
        KL_TRACE << "start transaction";
        ok = insertIntoDB(batch, insert);
        if (!ok)
            return;
        total += static_cast<unsigned int>(batch.size());
        batch.clear();
        batch.reserve(s_BatchSize);
        KL_TRACE << "commit transaction - total inserts:" << total;
    };
    while (ok) {
        if (!isRunnable() || stream.status() != QDataStream::Ok) {
            ok = false;
            break;
        }
        CSnapshotData record;
        if (record.loadData(stream)) {
            batch.append(record);
        } else {
            const int type = record.getSnapshotDataType();
            if (type == SD::SDT_Ignore) {
                KL_WARNING << "Ignoring optional snapshot data in snapshot";
                continue;
            }
            if (type == SD::SDT_EndOfStream) {
                if (!batch.isEmpty())
                    processBatch();
                break;
            }
            if (type == SD::SDT_Upgrade)
                KL_WARNING << "Upgrade required";
            else if (type == SD::SDT_Corrupted)
                KL_WARNING << "Ignoring corrupted snapshot data";
            else
                KL_WARNING << "Ignoring unknown snapshot data type" << type;
            ok = false;
            break;
        }
        if (batch.size() >= s_BatchSize)
            processBatch();
    }
    // A file cut at a record boundary reads as complete: the one Space record,
    // written after all files and versions, tells a whole file from a cut one.
    if (ok && m_d->m_SpaceDataCount != 1) {
        KL_CRITICAL << "snapshot holds" << m_d->m_SpaceDataCount << "Space records instead of one";
        ok = false;
    }
    if (!ok)
        KL_CRITICAL << "error reading snapshot";
    if (insert) {
        bool pragmaOk = false;
        CDBConnection::lockDatabase();
        db.pragma(QStringLiteral("synchronous=FULL"), &pragmaOk);
        CDBConnection::unlockDatabase();
        if (!pragmaOk) {
            KL_CRITICAL << "PRAGMA synchronous=FULL failed!";
            ok = false;
        }
        db.pragma(QStringLiteral("wal_checkpoint(PASSIVE)"), &pragmaOk);
        if (!pragmaOk) {
            KL_CRITICAL << "wal_checkpoint(PASSIVE) failed!";
            ok = false;
        }
    }
    if (!ok) {
        KL_CRITICAL << "loadData failed";
        return false;
    }
    KL_TRACE << "finished loading snapshot...";
    return checkConsistency();
}

bool CSnapshot::insertIntoDB(const QList<CSnapshotData>& list, bool insert)
{
    if (list.isEmpty()) {
        klPrintAssert("!list.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CDBTransactionGuard guard;
    if (insert && !guard.begin())
        return false;
    for (const CSnapshotData& record : list) {
        if (!processData(record, insert)) {
            KL_CRITICAL << "processData failed!";
            return false;
        }
    }
    if (!insert)
        return true;
    if (!guard.commit()) {
        KL_CRITICAL << "commit failed!";
        return false;
    }
    return true;
}

bool CSnapshot::processData(const CSnapshotData& record, bool insert)
{
    if (!isRunnable())
        return false;
    const int type = record.getSnapshotDataType();
    if (type != SD::SDT_EndOfStream && !record.isValid()) {
        klPrintAssert("data.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!checkAndHandleLastFileData(record, insert))
        return false;
    switch (type) {
    case SD::SDT_AddressData:
        return insertAddress(record, insert);
    case SD::SDT_UserData:
        return insertUser(record, insert);
    case SD::SDT_DeviceData:
        return insertDevice(record, insert);
    case SD::SDT_FileData:
    case SD::SDT_FileDataDirs:
        return insertFile(record, insert);
    case SD::SDT_VersionData:
        return insertVersion(record, insert);
    case SD::SDT_PublishedVersionData:
        return insertPublishedVersion(record, insert);
    case SD::SDT_CommentData:
        return insertComment(record, insert);
    case SD::SDT_SpaceData:
        return updateSpace(record, insert);
    case SD::SDT_SpaceMetaData:
        return insertSpaceMeta(record, insert);
    case SD::SDT_LogDetailData:
        return insertLogDetail(record, insert);
    case SD::SDT_LogMetaData:
        return insertLogMeta(record, insert);
    case SD::SDT_LogData:
        return insertLog(record, insert);
    case SD::SDT_InboxData:
        return insertInbox(record, insert);
    case SD::SDT_UserMetaData:
    case SD::SDT_HistoryData:
    case SD::SDT_EndOfStream:
        return true;
    default:
        KL_CRITICAL << "unexpected snapshot data type" << SD::snapshotDataTypeToString(type);
        return false;
    }
}

bool CSnapshot::checkAndHandleLastFileData(const CSnapshotData& record, bool insert)
{
    const int type = record.getSnapshotDataType();
    if (type != SD::SDT_EndOfStream && !record.isValid()) {
        klPrintAssert("data.isValid()", __FILE__, __LINE__);
        return false;
    }
    if (type == SD::SDT_VersionData)
        return true;
    bool ok = true;
    CSnapshotData& last = m_d->m_LastFileData;
    if (last.m_FileData.isValid(&last))
        ok = setFileCurrentVersion(last, insert);
    if (record.m_FileData.isValid(const_cast<CSnapshotData*>(&record)) && !record.m_FileData.isDirectory())
        last = record;
    else
        last = CSnapshotData(SD::SDT_EndOfStream);
    return ok;
}

bool CSnapshot::setFileCurrentVersion(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_FileData)
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Files, d.m_FileData.getID(), fileID)
    KL_MAP(m_Versions, d.m_FileData.getCurrentVersionID(), versionID)
    if (insert && !m_d->m_DB.setFileCurrentVersionID(fileID, versionID)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CSnapshot::checkConsistency()
{
    const unsigned int spaceID = m_d->m_LookUp.m_SpaceID ? m_d->m_LookUp.m_SpaceID
                                                         : (m_d->m_Space ? m_d->m_Space->getSpaceID() : 0);
    if (!spaceID)
        klPrintAssert("m_SpaceID", __FILE__, __LINE__);
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const unsigned int registrationID = account ? account->getRegistrationID() : 0;
    CDBQuery query = m_d->m_DB.getOneSpace(spaceID, registrationID);
    if (!query.isActive() || (!query.isValid() && !query.next())) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    const unsigned int creator = query.valueAsUInt(QStringLiteral("SpaceCreator"), nullptr, true);
    const unsigned int owner = query.valueAsUInt(QStringLiteral("SpaceOwner"), nullptr, true);
    if (!creator)
        klPrintAssert("spaceCreator", __FILE__, __LINE__);
    if (!owner) {
        klPrintAssert("spaceOwner", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool CSnapshot::cleanUpDB()
{
    if (!m_d->m_Space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const unsigned int spaceID = m_d->m_Space->getSpaceID();
    if (!m_d->m_DB.cleanUpSnapshotFragments(spaceID, false, false, true))
        return false;
    // A snapshot holds every shared activity entry of the Space, and a load
    // brings the Space's inboxes and shared metadata along: the copies here
    // go first, else a load into the database that made the snapshot, or a
    // retry after a failed load, would hold two of each. Entries of this
    // device alone and those from the host server are never in a snapshot
    // and stay.
    return m_d->m_DB.deleteSharedLogBySpaceID(spaceID) &&
           execUpdate(QStringLiteral("DELETE FROM tbl_inbox WHERE SpaceID = ?"), {spaceID}) &&
           execUpdate(QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceID = ? AND Type = ?"),
                      {spaceID, int(CDBSpaceMetaType::Global)});
}

// ---- Records to rows -------------------------------------------------------------

bool CSnapshot::insertAddress(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_AddressData)
    const CSnapshotAddressData view = d.m_AddressData;
    CUserManager* users = existingUserManager();
    quint32 id = users ? users->getAddressBook(view.getUserRegName(), view.getUserRegEmail()) : 0;
    bool ok = false;
    if (insert) {
        ok = id != 0;
        if (!ok && users) {
            bool written = false;
            ok = users->updateAddressBook(view.getUserRegName(), view.getRegServerName(), view.getUserRegEmail(),
                                          QString(), CUserAddress::V_InvisibleIfNew, id, written, false, false,
                                          view.getUserPublicSecret()) &&
                 id != 0;
        }
    } else {
        ok = id != 0 && id == view.getID();
    }
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    m_d->m_LookUp.setValue(&m_d->m_LookUp.m_Addresses, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_AddressData];
    return true;
}

bool CSnapshot::insertUser(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_UserData)
    CSpace* space = m_d->m_Space;
    if (!space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CSnapshotUserData view = d.m_UserData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Addresses, view.getAddressID(), addressID)
    const CSpaceUser* user = space->getUserByAddressID(addressID);
    unsigned int id = 0;
    if (insert) {
        bool ok = false;
        const unsigned int existing = user ? user->getUserID() : 0;
        if (existing && (existing == space->getSpaceCreator() || existing == space->getLocalUser())) {
            id = existing;
            ok = m_d->m_DB.updateUser(id, view.getUserStatus(), view.getJoinTime(), view.getLeaveTime(),
                                      view.getInviteTime(), view.getKickTime(), view.getLastActiveTime(),
                                      view.getUserRights());
        } else {
            ok = m_d->m_DB.insertUser(lookUp.getSpaceID(), addressID, view.getUserStatus(), view.getJoinTime(),
                                      view.getLeaveTime(), view.getInviteTime(), view.getKickTime(),
                                      view.getLastActiveTime(), view.getUserRights(), id);
        }
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        if (view.isSpaceCreator() &&
            !m_d->m_DB.updateSpaceValueUInt(lookUp.getSpaceID(), QStringLiteral("SpaceCreator"), id))
            return false;
        if (view.isSpaceOwner() &&
            !m_d->m_DB.updateSpaceValueUInt(lookUp.getSpaceID(), QStringLiteral("SpaceOwner"), id))
            return false;
    } else {
        if (!user || user->getUserID() != view.getID()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        id = view.getID();
    }
    lookUp.setValue(&lookUp.m_Users, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_UserData];
    return true;
}

bool CSnapshot::insertDevice(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_DeviceData)
    const CSnapshotDeviceData view = d.m_DeviceData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Users, view.getUserID(), userID)
    unsigned int id = view.getID();
    // The device kept by the clean-up (this device, restoring its Space) is
    // in the snapshot too: it keeps its row, a second one would break the
    // member's unique device IDs.
    unsigned int kept = 0;
    if (insert) {
        bool found = false;
        CDBQuery existing = CDBQuery::mkPrepared(
            QStringLiteral("SELECT ID FROM tbl_device WHERE DeviceUserID = ? AND DeviceGlobalID = ?"), &found);
        if (found) {
            existing.addBindValue(userID);
            existing.addBindValue(QString::fromUtf8(view.getDeviceGlobalID()));
            if (existing.execute() && existing.next())
                kept = existing.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        }
    }
    if (kept) {
        id = kept;
    } else if (insert &&
        !m_d->m_DB.insertDevice(userID, QString::fromUtf8(view.getDeviceGlobalID()), view.getDeviceStatus(),
                                view.getRegServerDeviceID(), view.getJoinTime(), view.getLeaveTime(),
                                view.getKickTime(), view.getLastActiveTime(), view.getDeviceCategory(),
                                view.getDeviceName(), view.getDeviceType(), id)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    lookUp.setValue(&lookUp.m_Devices, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_DeviceData];
    return true;
}

bool CSnapshot::insertFile(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_FileData)
    CSpace* space = m_d->m_Space;
    if (!space) {
        klPrintAssert("m_Space", __FILE__, __LINE__);
        return false;
    }
    const CSnapshotFileData view = d.m_FileData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Devices, view.getCreatorID(), creatorID)
    KL_MAP(m_Devices, view.getTrasherID(), trasherID)

    CDBFile f;
    f.setSpaceID(lookUp.getSpaceID());
    f.setCreatorID(creatorID);
    f.setTrasherID(trasherID);
    f.setPath(view.getPath());
    f.setName(view.getName());
    f.setGlobalID(view.getGlobalID());
    f.setCreateTime(view.getCreateTime());
    f.setTrashTime(view.getTrashTime());
    const uint p = static_cast<uint>(view.getPermissions());
    f.setPermissions(QFileDevice::Permissions(QFlag(static_cast<int>((p & 0x7077) | ((p & 0x7000) >> 4)))));
    f.setAttributes(view.getAttributes());
    f.setVersionNo(view.getVersionNo());
    f.setDocumentMonth(view.getDocumentMonth());
    f.setDocumentYear(view.getDocumentYear());
    f.setFlag(CDBFileFlag::Directory, view.isDirectory());
    f.setFlag(CDBFileFlag::Visible, view.isVisible());
    f.setFlag(CDBFileFlag::VersionConflict, view.hasVersionConflict());
    f.setFlag(CDBFileFlag::NameConflict, view.hasNameConflict());
    f.setFlag(CDBFileFlag::Virtual, view.isVirtual());
    f.setFlag(CDBFileFlag::Trashed, view.isTrashed());
    f.setFlag(CDBFileFlag::DeleteBlocker, view.hasDeleteBlocker());
    if (space->getSpaceFlags().testFlag(CSpace::SF_OfflineAvailable) ||
        space->getPhaseOptions().testFlag(CSpace::PF_Export))
        f.setFlag(CDBFileFlag::OfflineAvailable, true);
    m_d->m_FSDBOperations->checkAndCorrectPathInvalid(f);
    m_d->m_FSDBOperations->checkAndCorrectPermissions(f);
    if (f.isTrashed()) {
        f.setFlag(CDBFileFlag::NameConflict, false);
        f.setFlag(CDBFileFlag::Virtual, false);
        f.setFlag(CDBFileFlag::InvalidPathName, false);
    }
    // Path and name are another member's texts: a row whose texts fail the
    // raw check never becomes a path on disk, not even after a restore from
    // the trash.
    const QString rawPath = d.hasValue(SD::SDAK_FilePath) ? d.getString(SD::SDAK_FilePath) : f.getPath();
    if (CFSDBOperations::isPathOrFileNameInvalid(rawPath, f.getName()) ||
        CFSDBOperations::isPathOrFileNameInvalid(f.getPath(), f.getName())) {
        f.setFlag(CDBFileFlag::InvalidPathName, true);
        f.setFlag(CDBFileFlag::Virtual, true);
    }
    if (!f.isValid(false)) {
        klPrintAssert("f.isValid(false)", __FILE__, __LINE__);
        return false;
    }
    unsigned int id = view.getID();
    if (insert) {
        if (!f.commitDB(CDBFile::CM_Insert)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        id = f.getID();
    }
    lookUp.setValue(&lookUp.m_Files, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_FileData];
    return true;
}

bool CSnapshot::insertVersion(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_VersionData)
    const CSnapshotVersionData view = d.m_VersionData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Files, view.getFileID(), fileID)
    KL_MAP(m_Devices, view.getCreatorID(), creatorID)
    KL_MAP(m_Devices, view.getDeleterID(), deleterID)
    KL_MAP(m_Versions, view.getParentVersionID(), parentID)
    KL_MAP(m_Versions, view.getResolvingVersionID(), resolvingID)

    CDBVersion v;
    v.setSpaceID(lookUp.getSpaceID());
    v.setFileID(fileID);
    v.setParentVersionID(parentID);
    v.setResolvingVersionID(resolvingID);
    v.setCreatorID(creatorID);
    v.setDeleterID(deleterID);
    v.setCreateTime(view.getCreateTime());
    v.setDeleteTime(view.getDeleteTime());
    v.setAddedToSpaceTime(view.getAddedToSpaceTime());
    v.setSize(view.getSize());
    v.setVersionNo(view.getVersionNo());
    v.setFingerprint(view.getFingerprint());
    v.setGlobalID(view.getGlobalID());
    v.setResourceID(view.getResourceID());
    v.setFlag(CDBVersionFlag::Compressed, view.isCompressed());
    v.setFlag(CDBVersionFlag::Deleted, view.isDeleted());
    v.setFlag(CDBVersionFlag::Conflicted, view.isConflicted());
    if (m_d->m_Space && m_d->m_Space->getPhaseOptions().testFlag(CSpace::PF_Export))
        v.setFlag(CDBVersionFlag::VersionOfflineAvailable, true);
    if (!v.isValid(false)) {
        klPrintAssert("v.isValid(false)", __FILE__, __LINE__);
        return false;
    }
    unsigned int id = view.getID();
    if (insert) {
        if (!v.commitDB(CDBVersion::CM_Insert)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        id = v.getID();
    }
    lookUp.setValue(&lookUp.m_Versions, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_VersionData];
    return true;
}

bool CSnapshot::insertPublishedVersion(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_PublishedVersionData)
    const CSnapshotPublishedVersionData view = d.m_PublishedVersionData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Files, view.getFileID(), fileID)
    KL_MAP(m_Devices, view.getPublisherID(), publisherID)
    KL_MAP(m_Devices, view.getDeleterID(), deleterID)
    KL_MAP(m_Versions, view.getVersionID(), versionID)
    if (insert) {
        QByteArray key;
        QByteArray shortUrl;
        const QByteArray plainKey = view.getEncryptionKey();
        const QByteArray plainUrl = view.getShortUrlPath().toUtf8();
        if (!plainKey.isEmpty() || !plainUrl.isEmpty()) {
            CLocalCrypter crypter;
            if (!plainKey.isEmpty() && !crypter.encrypt(&CTask::isApplicationRunning, plainKey, key)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
            if (!plainUrl.isEmpty() && !crypter.encrypt(&CTask::isApplicationRunning, plainUrl, shortUrl)) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
        }
        CDBPublishedVersion p;
        p.setSpaceID(lookUp.getSpaceID());
        p.setFileID(fileID);
        p.setVersionID(versionID);
        p.setPublisherID(publisherID);
        p.setDeleterID(deleterID);
        p.setPublishFlags(CPublish::PFlags(QFlag(static_cast<int>(static_cast<uint>(view.getPublishFlags())))));
        p.setPublishTime(view.getPublishTime());
        p.setExpiryTime(view.getPublishExpiryTime());
        p.setDeleteTime(view.getDeleteTime());
        p.setKey(key);
        p.setShortUrlPath(shortUrl);
        p.setPublishName(view.getPublishName());
        if (!p.commitDB(CDBPublishedVersion::CM_Insert)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    ++m_d->m_DataCount[SD::SDT_PublishedVersionData];
    return true;
}

bool CSnapshot::insertComment(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_CommentData)
    const CSnapshotCommentData view = d.m_CommentData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Files, view.getFileID(), fileID)
    KL_MAP(m_Versions, view.getVersionID(), versionID)
    KL_MAP(m_Devices, view.getCreatorID(), creatorID)
    unsigned int id = view.getID();
    if (insert &&
        !m_d->m_DB.insertComment(lookUp.getSpaceID(), fileID, versionID, creatorID, view.getCreateTime(),
                                 CDBCommentFlag::Flags(CDBCommentFlag::Read), view.getGlobalID(), view.getComment(),
                                 id)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    lookUp.setValue(&lookUp.m_Comments, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_CommentData];
    return true;
}

bool CSnapshot::updateSpace(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_SpaceData)
    if (++m_d->m_SpaceDataCount > 1) {
        KL_CRITICAL << "snapshot holds more than one Space record";
        return false;
    }
    if (insert && !m_d->m_DB.updateSpaceValueUInt(m_d->m_LookUp.getSpaceID(), QStringLiteral("ServerVersionCount"),
                                                  d.m_SpaceData.getServerVersionCount())) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    ++m_d->m_DataCount[SD::SDT_SpaceData];
    return true;
}

bool CSnapshot::insertSpaceMeta(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_SpaceMetaData)
    if (insert) {
        const CMetaData meta = d.m_SpaceMetaData.getSpaceMetaData();
        CDBSpaceMeta row;
        row.setSpaceID(m_d->m_LookUp.getSpaceID());
        row.setType(CDBSpaceMetaType::Global);
        row.setMetaName(meta.name());
        row.setMetaValue(meta.value());
        if (!row.commitDB(CDBSpaceMeta::CM_Insert)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    ++m_d->m_DataCount[SD::SDT_SpaceMetaData];
    return true;
}

bool CSnapshot::insertLogDetail(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_LogDetailData)
    const CSnapshotLogDetailData view = d.m_LogDetailData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    unsigned int id = view.getID();
    if (insert && !m_d->m_DB.insertLogDetail(lookUp.getSpaceID(), view.getDetail(), view.getDetailHash(), id)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    lookUp.setValue(&lookUp.m_LogDetails, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_LogDetailData];
    return true;
}

bool CSnapshot::insertLogMeta(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_LogMetaData)
    const CSnapshotLogMetaData view = d.m_LogMetaData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Logs, view.getLogID(), logID)
    if (insert) {
        quint64 value = view.getValue();
        const CLocalIDLookUp::Map* map = nullptr;
        switch (view.getType()) {
        case CDBLogMetaType::LMT_FileID:
        case CDBLogMetaType::LMT_ConflictedFileID:
            map = &lookUp.m_Files;
            break;
        case CDBLogMetaType::LMT_VersionID:
        case CDBLogMetaType::LMT_CurrentVersionID:
        case CDBLogMetaType::LMT_ConflictedVersionID:
            map = &lookUp.m_Versions;
            break;
        case CDBLogMetaType::LMT_CommentID:
            map = &lookUp.m_Comments;
            break;
        case CDBLogMetaType::LMT_UserID:
            map = &lookUp.m_Users;
            break;
        case CDBLogMetaType::LMT_DeviceID:
            map = &lookUp.m_Devices;
            break;
        case CDBLogMetaType::LMT_AddressID:
            map = &lookUp.m_Addresses;
            break;
        case CDBLogMetaType::LMT_InboxID:
            map = &lookUp.m_Inboxes;
            break;
        default:
            break;
        }
        if (map) {
            // A reference to a row the snapshot does not hold becomes 0.
            bool ok = false;
            value = lookUp.getValue(map, static_cast<unsigned int>(value & 0xFFFFFFFFu), ok);
            if (!ok)
                value = 0;
        }
        unsigned int id = 0;
        if (!m_d->m_DB.insertLogMeta(lookUp.getSpaceID(), logID, static_cast<unsigned int>(view.getType()), value,
                                     id)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    ++m_d->m_DataCount[SD::SDT_LogMetaData];
    return true;
}

bool CSnapshot::insertLog(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_LogData)
    const CSnapshotLogData view = d.m_LogData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_LogDetails, view.getDetailID1(), detail1)
    KL_MAP(m_LogDetails, view.getDetailID2(), detail2)
    KL_MAP(m_LogDetails, view.getDetailID3(), detail3)
    KL_MAP(m_LogDetails, view.getDetailID4(), detail4)
    KL_MAP(m_Users, view.getUserID(), userID)
    KL_MAP(m_Devices, view.getDeviceID(), deviceID)
    KL_MAP(m_Addresses, view.getAddressID(), addressID)
    unsigned int id = view.getID();
    if (insert &&
        !m_d->m_DB.insertLog(lookUp.getSpaceID(), userID, deviceID, addressID, view.getType(),
                             CDBLogFlags::LogFlags(QFlag(static_cast<int>(kLoadedLogFlags))),
                             static_cast<long long>(view.getDate()), view.getTime(), 0, detail1, detail2, detail3,
                             detail4, id)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    lookUp.setValue(&lookUp.m_Logs, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_LogData];
    return true;
}

bool CSnapshot::insertInbox(const CSnapshotData& d, bool insert)
{
    KL_CHECK_VIEW(m_InboxData)
    const CSnapshotInboxData view = d.m_InboxData;
    CLocalIDLookUp& lookUp = m_d->m_LookUp;
    KL_MAP(m_Devices, view.getCreatorID(), creatorID)
    KL_MAP(m_Devices, view.getDeleterID(), deleterID)
    CDBInbox i;
    i.setSpaceID(lookUp.getSpaceID());
    i.setCreatorID(creatorID);
    i.setDeleterID(deleterID);
    i.setCreateTime(view.getCreateTime());
    i.setDeleteTime(view.getDeleteTime());
    i.setExpiryTime(view.getExpiryTime());
    i.setGlobalID(view.getGlobalID());
    i.setPath(view.getPath());
    bool deleted = view.isDeleted();
    // The path is another member's text; an inbox that could never be a
    // folder of this Space comes in deleted.
    if (!deleted && isInboxPathInvalid(view.getPath())) {
        KL_WARNING << "Loading an inbox with an invalid path as deleted";
        deleted = true;
    }
    i.setFlag(CDBInboxFlag::Deleted, deleted);
    i.setPasswordHash(view.getPasswordHash());
    i.setMaxFileCount(view.getMaxFileCount());
    i.setMaxFileCountInterval(view.getMaxFileCountInterval());
    i.setMaxFileSize(view.getMaxFileSize());
    i.setMaxSize(view.getMaxSize());
    i.setDescription(view.getDescription());
    CUserManager* users = existingUserManager();
    if (users && users->iAmInboxUser())
        i.setLastResetDate(QDate::currentDate().toJulianDay());
    unsigned int id = view.getID();
    if (insert) {
        if (!i.commitDB(CDBInbox::CM_Insert)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        id = i.getID();
    }
    lookUp.setValue(&lookUp.m_Inboxes, view.getID(), id);
    ++m_d->m_DataCount[SD::SDT_InboxData];
    return true;
}
