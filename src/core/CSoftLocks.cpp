#include "core/CSoftLocks.h"

#include "IniFile/CXMLReader.h"
#include "core/CSpace.h"
#include "fs/CFSLock.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"

#include <QMetaEnum>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Holds the list's lock for a scope, for reading or writing.
class CListLocker
{
public:
    CListLocker(const CReadWriteLock& lock, bool write) : m_Lock(lock)
    {
        if (write)
            m_Lock.lockForWrite();
        else
            m_Lock.lockForRead();
    }
    ~CListLocker() { m_Lock.unlock(); }
    CListLocker(const CListLocker&) = delete;
    CListLocker& operator=(const CListLocker&) = delete;

private:
    const CReadWriteLock& m_Lock;
};

bool lockCheckFailed(const char* condition, const char* file, int line)
{
    klPrintAssert(condition, file, line);
    return false;
}

#define KL_REQUIRE(cond)                                  \
    do {                                                  \
        if (!(cond))                                      \
            return lockCheckFailed(#cond, __FILE__, __LINE__);     \
    } while (false)

bool checkLockArguments(CSoftLock::Type type, const QByteArray& primary, const QByteArray& secondary)
{
    KL_REQUIRE(type != CSoftLock::Invalid);
    KL_REQUIRE(!primary.isEmpty());
    KL_REQUIRE(type == CSoftLock::FileLock || (type == CSoftLock::TaskLock && secondary.isEmpty()));
    return true;
}

quint64 msecs(const QDateTime& time)
{
    return time.isValid() ? quint64(time.toMSecsSinceEpoch()) : 0;
}

// The same lock: one holder's device took it at one time. Renewals keep both.
bool isSameLock(const CSoftLock& a, const CSoftLock& b)
{
    return a.userName() == b.userName() && a.deviceId() == b.deviceId() && msecs(a.timeStamp()) == msecs(b.timeStamp());
}

} // namespace

// ---- One lock ----------------------------------------------------------------------------------------

QByteArray CSoftLock::toXML() const
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(false);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("softlock"));
    writer.writeTextElement(QStringLiteral("type"), QString::number(int(m_Type)));
    writer.writeTextElement(QStringLiteral("id"), m_Id);
    writer.writeTextElement(QStringLiteral("fileGlobalID"), QString::fromUtf8(m_FileGlobalId));
    writer.writeTextElement(QStringLiteral("versionGlobalID"), QString::fromUtf8(m_VersionGlobalId));
    writer.writeTextElement(QStringLiteral("loct"), QString::number(msecs(m_TimeStamp)));
    writer.writeTextElement(QStringLiteral("user"), m_UserName);
    writer.writeTextElement(QStringLiteral("displayname"), m_DisplayName);
    writer.writeTextElement(QStringLiteral("dev"), QString::number(m_DeviceId));
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.toUtf8();
}

bool CSoftLock::fromXML(const QByteArray& xml)
{
    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(xml)) {
        KL_CRITICAL << "Invalid Soft Lock XML" << xml;
        return false;
    }
    const uint type = reader.getStringValue(QStringLiteral("type"), QStringLiteral("1")).toUInt();
    m_Type = type <= TaskLock ? Type(type) : Invalid;
    m_Id = reader.getStringValue(QStringLiteral("id"), QString());
    m_FileGlobalId = reader.getStringValue(QStringLiteral("fileGlobalID"), QString()).toUtf8();
    m_VersionGlobalId = reader.getStringValue(QStringLiteral("versionGlobalID"), QString()).toUtf8();
    const quint64 loct = reader.getStringValue(QStringLiteral("loct"), QStringLiteral("0")).toULongLong();
    m_TimeStamp = loct ? QDateTime::fromMSecsSinceEpoch(qint64(loct), Qt::UTC) : QDateTime();
    m_DisplayName = reader.getStringValue(QStringLiteral("displayname"), QString());
    const QString userName = reader.getStringValue(QStringLiteral("user"), QString());
    const quint64 deviceId = reader.getStringValue(QStringLiteral("dev"), QStringLiteral("0")).toULongLong();
    // A new lock holds the local account, so a lock read into one is own
    // exactly when this device set it for the local user.
    m_Own = userName == m_UserName && deviceId == m_DeviceId;
    m_UserName = userName;
    m_DeviceId = deviceId;
    m_Synced = true;
    m_Deleted = false;
    return true;
}

bool CSoftLock::aquireFsLock(const CPath& path)
{
    if (path.isEmpty())
        return lockCheckFailed("!filePathAndName.isEmpty()", __FILE__, __LINE__);
    if (m_Own || m_Deleted)
        return false;
    m_FsLock = QSharedPointer<CFSLock>::create(path);
    if (m_FsLock->tryLockExclusive())
        return true;
    m_FsLock.reset();
    return false;
}

void CSoftLock::releaseFsLock()
{
    if (m_FsLock && m_FsLock->lockMode() != 0)
        m_FsLock->unlock();
    m_FsLock.reset();
}

bool CSoftLock::isFsLocked() const
{
    return m_FsLock && m_FsLock->lockMode() != 0;
}

// ---- The list -----------------------------------------------------------------------------------------

CSoftLocks::CSoftLocks(CSpace* space)
    : QObject(nullptr)
    , m_Space(space)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    if (!connect(this, &CSoftLocks::softLockSet, board, &CSwitchBoard::softLockSet, Qt::QueuedConnection))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (!connect(this, &CSoftLocks::softLockRemoved, board, &CSwitchBoard::softLockRemoved, Qt::QueuedConnection))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CSoftLocks::~CSoftLocks() = default;

quint32 CSoftLocks::spaceID() const
{
    return m_Space ? m_Space->getSpaceID() : 0;
}

QString CSoftLocks::softLockID(CSoftLock::Type type, const QByteArray& uniqueID)
{
    if (uniqueID.isEmpty()) {
        klPrintAssert("!uniqueID.isEmpty()", __FILE__, __LINE__);
        return QString();
    }
    const int zero = uniqueID.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? uniqueID : uniqueID.left(zero));
    const char* key = QMetaEnum::fromType<CSoftLock::Type>().valueToKey(int(type));
    return text + QLatin1Char('x') + QLatin1String(key ? key : "");
}

void CSoftLocks::markDeleted(CSoftLock& lock)
{
    lock.m_Deleted = true;
    lock.releaseFsLock();
}

bool CSoftLocks::setLock(CSoftLock::Type type, const QByteArray& primaryUniqueID, const QByteArray& secondaryUniqueID,
                         const QString& userName, const QString& displayName, quint64 deviceID, bool& isNew)
{
    isNew = false;
    if (!checkLockArguments(type, primaryUniqueID, secondaryUniqueID))
        return false;
    const QString id = softLockID(type, primaryUniqueID);
    if (id.isEmpty())
        return lockCheckFailed("!lockID.isEmpty()", __FILE__, __LINE__);
    CSoftLock lock;
    {
        CListLocker locker(m_Lock, true);
        const auto it = m_Locks.constFind(id);
        // An own lock released a moment ago stays in the list, marked, until
        // the soft-locking task has deleted it on the server. Taking it again
        // before that must give a live lock, not the released one that is
        // about to go.
        const bool takenAgain = it != m_Locks.constEnd() && it->m_Own && it->m_Deleted;
        if (it != m_Locks.constEnd() && !takenAgain)
            return it->isOwn();
        if (takenAgain) {
            // A task lock is created with "newmeta", which the server refuses
            // while it still holds this device's earlier one: that one stays
            // in force. A file lock is written over by the next publication.
            if (type == CSoftLock::TaskLock)
                lock = *it;
            lock.m_FsLock.reset();
            lock.m_Deleted = false;
        }
        lock.m_Id = id;
        lock.m_Type = type;
        if (type == CSoftLock::FileLock) {
            lock.m_FileGlobalId = primaryUniqueID;
            lock.m_VersionGlobalId = secondaryUniqueID;
        }
        lock.m_TimeStamp = QDateTime::currentDateTimeUtc();
        lock.m_UserName = userName;
        lock.m_DisplayName = displayName;
        lock.m_DeviceId = deviceID;
        lock.m_Own = true;
        m_Locks.insert(id, lock);
        isNew = true;
    }
    emit softLockSet(spaceID(), lock);
    return true;
}

bool CSoftLocks::deleteLock(CSoftLock::Type type, const QByteArray& primaryUniqueID,
                            const QByteArray& secondaryUniqueID)
{
    if (!checkLockArguments(type, primaryUniqueID, secondaryUniqueID))
        return false;
    const QString id = softLockID(type, primaryUniqueID);
    CListLocker locker(m_Lock, true);
    auto it = m_Locks.find(id);
    if (it == m_Locks.end())
        return false;
    if (!secondaryUniqueID.isEmpty() && secondaryUniqueID != it->m_VersionGlobalId)
        return false;
    markDeleted(*it);
    return true;
}

bool CSoftLocks::deleteLocks(const QSet<QByteArray>& fileGlobalIDs)
{
    KL_REQUIRE(!fileGlobalIDs.isEmpty());
    CListLocker locker(m_Lock, true);
    bool marked = false;
    for (const QByteArray& fileGlobalID : fileGlobalIDs) {
        if (fileGlobalID.isEmpty())
            return lockCheckFailed("!fileGlobalID.isEmpty()", __FILE__, __LINE__);
        auto it = m_Locks.find(softLockID(CSoftLock::FileLock, fileGlobalID));
        if (it == m_Locks.end())
            continue;
        markDeleted(*it);
        marked = true;
    }
    return marked;
}

bool CSoftLocks::deleteAllLocks(quint64 deviceID)
{
    KL_REQUIRE(deviceID);
    CListLocker locker(m_Lock, true);
    bool marked = false;
    for (CSoftLock& lock : m_Locks) {
        if (lock.m_DeviceId == deviceID) {
            markDeleted(lock);
            marked = true;
        }
    }
    return marked;
}

bool CSoftLocks::deleteAllLocks(const QString& userName)
{
    KL_REQUIRE(!userName.isEmpty());
    CListLocker locker(m_Lock, true);
    bool marked = false;
    for (CSoftLock& lock : m_Locks) {
        if (lock.m_UserName == userName) {
            markDeleted(lock);
            marked = true;
        }
    }
    return marked;
}

void CSoftLocks::removeLock(const QString& lockID)
{
    CSoftLock removed;
    {
        CListLocker locker(m_Lock, true);
        auto it = m_Locks.find(lockID);
        if (it != m_Locks.end()) {
            it->releaseFsLock();
            removed = *it;
            m_Locks.erase(it);
        }
    }
    emit softLockRemoved(spaceID(), removed);
}

bool CSoftLocks::removeDeletedLock(const QString& lockID)
{
    CSoftLock removed;
    {
        CListLocker locker(m_Lock, true);
        auto it = m_Locks.find(lockID);
        if (it != m_Locks.end() && !it->m_Deleted) {
            // Taken again while its server copy was being deleted: the lock
            // stays, and the server learns of it at the next publication.
            it->m_Synced = false;
            return false;
        }
        if (it != m_Locks.end()) {
            it->releaseFsLock();
            removed = *it;
            m_Locks.erase(it);
        }
    }
    emit softLockRemoved(spaceID(), removed);
    return true;
}

void CSoftLocks::setSynced(const QString& lockID, const QDateTime& time)
{
    CListLocker locker(m_Lock, true);
    auto it = m_Locks.find(lockID);
    if (it == m_Locks.end())
        return;
    it->m_ModificationTime = time;
    it->m_Synced = true;
}

CSoftLock CSoftLocks::getLock(const QString& lockID) const
{
    if (lockID.isEmpty()) {
        klPrintAssert("!lockID.isEmpty()", __FILE__, __LINE__);
        return CSoftLock();
    }
    CListLocker locker(m_Lock, false);
    return m_Locks.value(lockID, CSoftLock());
}

CSoftLock CSoftLocks::getLock(const QByteArray& fileGlobalID) const
{
    if (fileGlobalID.isEmpty()) {
        klPrintAssert("!fileGlobalID.isEmpty()", __FILE__, __LINE__);
        return CSoftLock();
    }
    return getLock(softLockID(CSoftLock::FileLock, fileGlobalID));
}

bool CSoftLocks::isLocked(CSoftLock::Type type, const QByteArray& primaryUniqueID, bool* detail) const
{
    KL_REQUIRE(type != CSoftLock::Invalid);
    KL_REQUIRE(!primaryUniqueID.isEmpty());
    CListLocker locker(m_Lock, false);
    const auto it = m_Locks.constFind(softLockID(type, primaryUniqueID));
    if (it == m_Locks.constEnd() || it->m_Type != type)
        return false;
    if (detail)
        *detail = type == CSoftLock::FileLock ? it->isFsLocked() : (it->m_Own && it->m_Synced);
    return true;
}

QStringList CSoftLocks::lockList(bool ownOnly) const
{
    CListLocker locker(m_Lock, false);
    QStringList ids;
    for (auto it = m_Locks.constBegin(); it != m_Locks.constEnd(); ++it) {
        if (it->m_Type == CSoftLock::FileLock && (!ownOnly || it->m_Own))
            ids.append(it.key());
    }
    return ids;
}

QList<QByteArray> CSoftLocks::getLockedFileGlobalIDs() const
{
    CListLocker locker(m_Lock, false);
    QList<QByteArray> ids;
    for (const CSoftLock& lock : m_Locks) {
        if (lock.m_Type == CSoftLock::FileLock)
            ids.append(lock.m_FileGlobalId);
    }
    return ids;
}

bool CSoftLocks::aquireFsLock(const QString& lockID, const CPath& path)
{
    KL_REQUIRE(!lockID.isEmpty());
    if (path.isEmpty())
        return lockCheckFailed("!filePathAndName.isEmpty()", __FILE__, __LINE__);
    CListLocker locker(m_Lock, true);
    auto it = m_Locks.find(lockID);
    if (it == m_Locks.end())
        return true;
    return it->aquireFsLock(path);
}

bool CSoftLocks::aquireFsLock(const QByteArray& fileGlobalID, const CPath& path)
{
    KL_REQUIRE(!fileGlobalID.isEmpty());
    return aquireFsLock(softLockID(CSoftLock::FileLock, fileGlobalID), path);
}

void CSoftLocks::releaseFsLock(const QString& lockID)
{
    CListLocker locker(m_Lock, true);
    auto it = m_Locks.find(lockID);
    if (it != m_Locks.end())
        it->releaseFsLock();
}

void CSoftLocks::releaseFsLock(const QByteArray& fileGlobalID)
{
    if (fileGlobalID.isEmpty()) {
        klPrintAssert("!fileGlobalID.isEmpty()", __FILE__, __LINE__);
        return;
    }
    releaseFsLock(softLockID(CSoftLock::FileLock, fileGlobalID));
}

void CSoftLocks::releaseFsLocks(const QSet<QByteArray>& fileGlobalIDs)
{
    if (fileGlobalIDs.isEmpty()) {
        klPrintAssert("!fileGlobalIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CListLocker locker(m_Lock, true);
    for (CSoftLock& lock : m_Locks) {
        if (fileGlobalIDs.contains(lock.m_FileGlobalId))
            lock.releaseFsLock();
    }
}

void CSoftLocks::releaseAllFsLocks()
{
    CListLocker locker(m_Lock, true);
    for (CSoftLock& lock : m_Locks)
        lock.releaseFsLock();
}

void CSoftLocks::reset()
{
    CListLocker locker(m_Lock, true);
    for (CSoftLock& lock : m_Locks)
        lock.releaseFsLock();
    m_Locks.clear();
}

bool CSoftLocks::updateLocks(const QMap<QString, CSoftLock>& serverLocks, bool& changed)
{
    QList<CSoftLock> removed;
    QList<CSoftLock> added;
    {
        CListLocker locker(m_Lock, true);
        QSet<QString> fresh;
        for (auto it = serverLocks.constBegin(); it != serverLocks.constEnd(); ++it)
            fresh.insert(it.key());
        for (auto it = m_Locks.begin(); it != m_Locks.end();) {
            fresh.remove(it.key());
            const auto server = serverLocks.constFind(it.key());
            // This device's lock taken again after a release, not yet
            // published: the server's copy is the older one it replaces.
            const bool pending = server != serverLocks.constEnd() && it->m_Own && !it->m_Synced &&
                                 !it->m_Deleted && server->isOwn() && !isSameLock(*it, *server);
            if (pending) {
                ++it;
            } else if (server != serverLocks.constEnd()) {
                // A lock released here stays released: the server lists it
                // until the soft-locking task's delete reaches it, and taking
                // the server's flags would bring it back and renew it for
                // good. The mark holds only for the lock it was set on; a lock
                // taken again by someone else under the same id is new.
                const bool released = it->m_Deleted && isSameLock(*it, *server);
                const QSharedPointer<CFSLock> fsLock = it->m_FsLock;
                *it = *server;
                it->m_FsLock = fsLock;
                if (released)
                    markDeleted(*it);
                ++it;
            } else if (it->m_Synced) {
                it->releaseFsLock();
                removed.append(*it);
                it = m_Locks.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = serverLocks.constBegin(); it != serverLocks.constEnd(); ++it) {
            if (!fresh.contains(it.key()))
                continue;
            m_Locks.insert(it.key(), *it);
            added.append(*it);
        }
        changed = !added.isEmpty();
    }
    for (const CSoftLock& lock : removed)
        emit softLockRemoved(spaceID(), lock);
    for (const CSoftLock& lock : added)
        emit softLockSet(spaceID(), lock);
    return true;
}

bool CSoftLocks::checkLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>& fsLocks,
                            std::function<bool()> goOn)
{
    Q_UNUSED(fsLocks)
    CListLocker locker(m_Lock, true);
    const int count = m_Locks.size();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Oldest first; of equal times the larger id first. A lock without a
    // time counts as the oldest.
    std::vector<std::pair<quint64, QString>> order;
    order.reserve(size_t(count));
    for (auto it = m_Locks.constBegin(); it != m_Locks.constEnd(); ++it)
        order.emplace_back(msecs(it->m_TimeStamp), it.key());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    int synced = 0;
    for (const auto& entry : order) {
        if (!goOn())
            return false;
        const QString& id = entry.second;
        CSoftLock& lock = m_Locks[id];
        if (lock.isFsLocked())
            lock.releaseFsLock();
        if (lock.m_Deleted) {
            toDelete.insert(id);
            continue;
        }
        if (lock.m_Synced && count > 1000) {
            if (++synced > 1000) {
                markDeleted(lock);
                toDelete.insert(id);
                continue;
            }
        }
        if (!lock.m_Own)
            continue;
        if (!lock.m_Synced) {
            toPublish.insert(id);
            continue;
        }
        if (!lock.m_ModificationTime.isValid() || lock.m_ModificationTime.secsTo(now) >= 1800)
            toPublish.insert(id);
    }
    return true;
}
