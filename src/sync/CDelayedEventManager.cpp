#include "sync/CDelayedEventManager.h"

#include "sync/CDelayedEventManagerPrivate.h"

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "sync/COwnReadBack.h"

#include <QHash>
#include <QMutexLocker>

uint qHash(const CPathKey& key, uint)
{
    return qHash(key.getPath(), 0) ^ qHash(key.getName(), 0) ^ (uint(key.isTrashed()) << 17);
}

namespace {

// The manager's mutex, taken after the database lock. Its operations read
// and write the database under the mutex, and a Space's reload (a snapshot's
// end) resets the manager with the database held: the one order keeps a
// synchroniser inside the mutex and a reload inside the database lock from
// waiting for each other.
class CDelayedEventsLock
{
public:
    explicit CDelayedEventsLock(QRecursiveMutex& mutex)
        : m_Mutex(&mutex)
    {
    }

private:
    CDatabaseLock m_Database;
    QMutexLocker m_Mutex;
};

// Refuses what no operation of the manager takes: an invalid event and a
// type that is not global.
bool checkArgument(CEvent& event)
{
    if (!event.isValid()) {
        KL_CRITICAL << "invalid event" << CEventType::eventTypeToString(event.getEventType());
        return false;
    }
    if (!CEventType::isGlobalEventType(event.getEventType())) {
        klPrintAssert("ev.isGlobalEventType(ev.getEventType())", __FILE__, __LINE__);
        return false;
    }
    return true;
}

} // namespace

CDelayedEventManager::CDelayedEventManager(CSpace* space)
    : QObject(nullptr)
    , d(new CDelayedEventManagerPrivate(this, space))
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    const auto check = [](bool connected) {
        if (!connected)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    };
    check(connect(this, SIGNAL(fileDelayed(quint32, QString, QString, bool, bool, CDelayedEventManager::FileDelayType)),
                  board, SIGNAL(fileDelayed(quint32, QString, QString, bool, bool, CDelayedEventManager::FileDelayType)),
                  Qt::QueuedConnection));
    check(connect(this,
                  SIGNAL(fileUndelayed(quint32, QString, QString, bool, bool, CDelayedEventManager::FileDelayType)),
                  board,
                  SIGNAL(fileUndelayed(quint32, QString, QString, bool, bool, CDelayedEventManager::FileDelayType)),
                  Qt::QueuedConnection));
    check(connect(this, SIGNAL(fileAllUndelayed(quint32, CDelayedEventManager::FileDelayType)), board,
                  SIGNAL(fileAllUndelayed(quint32, CDelayedEventManager::FileDelayType)), Qt::QueuedConnection));
}

CDelayedEventManager::~CDelayedEventManager()
{
    if (d->m_Space)
        emit fileAllUndelayed(d->m_SpaceID, FDT_Delayed);
    else
        klPrintAssert("m_Space", __FILE__, __LINE__);
    delete d;
}

bool CDelayedEventManager::initialize()
{
    m_InitializeCount.fetch_add(1);
    if (!d->m_Space) {
        klPrintAssert("d->m_Space", __FILE__, __LINE__);
        return false;
    }
    CDelayedEventsLock lock(m_Mutex);
    const quint32 spaceID = d->m_SpaceID;
    int copied = 0;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        CDBAPI db;
        if (!db.copyAllEventDelayedToEventIn(spaceID, &copied)) {
            KL_CRITICAL << "failed to copyAllEventDelayedToEventIn" << spaceID;
            return false;
        }
        if (!db.deleteAllEventDelayed(spaceID)) {
            KL_CRITICAL << "failed to deleteAllEventDelayed" << spaceID;
            return false;
        }
        if (!transaction.commit())
            return false;
    }
    d->reset();
    emit fileAllUndelayed(spaceID, FDT_Delayed);
    if (copied > 0)
        d->m_Space->scheduleSynchronizerAsap();
    return true;
}

bool CDelayedEventManager::hasToBeDelayed(CEvent& event)
{
    if (!checkArgument(event))
        return false;
    CDelayedEventsLock lock(m_Mutex);
    CDelayedEventManagerPrivate::CKeys keys;
    if (!d->collect(event, CDelayedEventManagerPrivate::ForCheck, keys))
        return false;
    for (auto it = keys.m_Files.constBegin(); it != keys.m_Files.constEnd(); ++it) {
        if (d->isDelayed(it.key()))
            return true;
    }
    for (const CPathKey& key : keys.m_Paths) {
        if (d->isDelayed(key))
            return true;
    }
    return false;
}

bool CDelayedEventManager::add(CEvent& event)
{
    if (!checkArgument(event))
        return false;
    CDelayedEventsLock lock(m_Mutex);
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI db;
    const unsigned int eventID = event.m_Header.getEventID();

    // An event that is parked already (a run that ended between the insert
    // and the commit of its caller) must not be parked twice.
    CDBQuery already = db.getEventDelayedByOriginalEventIDAsc(eventID);
    if (!already.isActive())
        return false;
    if (already.next()) {
        KL_CRITICAL << "event is already delayed" << event.toString();
        if (!db.deleteEventIn(eventID))
            KL_CRITICAL << "deleteEventIn failed";
        return transaction.commit();
    }

    CDelayedEventManagerPrivate::CKeys keys;
    if (!d->collect(event, CDelayedEventManagerPrivate::ForAdd, keys))
        return false;

    QList<unsigned int> delayGroupIDs;
    QHash<QByteArray, CGlobalIDGroup> fileGroups;
    QHash<CPathKey, CPathGroup> pathGroups;
    QList<CPathKey> paths = keys.m_Paths;
    for (auto it = keys.m_Files.constBegin(); it != keys.m_Files.constEnd(); ++it) {
        CPathKey key = it.value();
        const CGlobalIDGroup group = d->getGlobalIDGroup(it.key(), key);
        if (!group.isValid())
            return false;
        fileGroups.insert(it.key(), group);
        if (!delayGroupIDs.contains(group.m_GroupID))
            delayGroupIDs.append(group.m_GroupID);
        // A new file or version also blocks the place where the file is, as
        // far as the parked events know.
        if (keys.m_PathFollowsFile && !paths.contains(key))
            paths.append(key);
    }
    for (const CPathKey& key : paths) {
        const CPathGroup group = d->getPathGroup(key);
        if (!group.isValid())
            return false;
        pathGroups.insert(key, group);
        if (!delayGroupIDs.contains(group.m_GroupID))
            delayGroupIDs.append(group.m_GroupID);
    }
    // Parking an event in no group would drop it from tbl_eventin for good.
    if (delayGroupIDs.isEmpty()) {
        klPrintAssert("!delayGroupIDs.isEmpty()", __FILE__, __LINE__);
        return false;
    }

    const QByteArray stored = event.storeForDB();
    if (stored.isEmpty()) {
        KL_CRITICAL << "insertEventDelayed failed" << event.toString();
        return false;
    }
    for (const unsigned int groupID : delayGroupIDs) {
        unsigned int rowID = 0;
        if (!db.insertEventDelayed(d->m_SpaceID, stored, eventID, groupID, rowID, nullptr)) {
            KL_CRITICAL << "insertEventDelayed failed";
            return false;
        }
    }
    if (!db.deleteEventIn(eventID)) {
        KL_CRITICAL << "deleteEventIn failed";
        return false;
    }
    if (!transaction.commit())
        return false;

    bool ok = d->refGlobalIDGroups(fileGroups, keys.m_Versions, keys.m_Info);
    if (ok)
        ok = d->refPathGroups(pathGroups, keys.m_Info);
    if (!ok) {
        KL_CRITICAL << "failed to delay event" << event.toString();
        return false;
    }
    return true;
}

bool CDelayedEventManager::update(CEvent& event)
{
    if (!checkArgument(event))
        return false;
    CDelayedEventsLock lock(m_Mutex);
    CDelayedEventManagerPrivate::CKeys keys;
    if (!d->collect(event, CDelayedEventManagerPrivate::ForUpdate, keys))
        return false;
    bool result = true;
    for (auto it = keys.m_Files.constBegin(); it != keys.m_Files.constEnd(); ++it) {
        if (!d->updateGlobalIDGroup(it.key(), it.value(), keys.m_Info))
            result = false;
    }
    for (const CPathKey& key : keys.m_Paths) {
        if (!d->updateDelayInfo(key, keys.m_Info))
            result = false;
    }
    if (!result)
        KL_CRITICAL << "failed to update delayed event infos" << event.toString();
    return result;
}

bool CDelayedEventManager::remove(CEvent& event, QSet<qint64>& changedDays)
{
    // A parked event whose bytes no longer load is still named by its row
    // ID; it is dropped like any other, or it would block its groups for good.
    if (!event.isValid()) {
        KL_CRITICAL << "invalid event" << CEventType::eventTypeToString(event.getEventType());
        if (event.m_Header.getEventID() == 0)
            return false;
    }
    if (!d->m_Space) {
        klPrintAssert("d->m_Space", __FILE__, __LINE__);
        return false;
    }
    CDelayedEventsLock lock(m_Mutex);
    QList<unsigned int> delayGroupIDs;
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return false;
        // The days are handed out only once the transaction is committed.
        QSet<qint64> days;
        if (!confirmOwnReadBack(d->m_Space, event, days))
            return false;

        CDBAPI db;
        CDBQuery row = db.getEventDelayed(event.m_Header.getEventID());
        if (!row.isActive())
            return false;
        if (!row.checkRows(CDBQuery::ZeroOrOne)) {
            klPrintAssert("query.checkRows(CDBQuery::NoneOrSingle)", __FILE__, __LINE__);
            return false;
        }
        if (!row.next()) {
            KL_CRITICAL << "delayed event not found" << event.toString();
            return false;
        }
        const unsigned int originalEventID = row.valueAsUInt(QStringLiteral("OriginalEventID"));
        if (originalEventID == 0) {
            klPrintAssert("(originalEventID > 0)", __FILE__, __LINE__);
            return false;
        }
        delayGroupIDs = db.getDelayGroupIDsByOriginalEventIDAsc(originalEventID);
        if (delayGroupIDs.isEmpty()) {
            klPrintAssert("!delayGroupIDs.isEmpty()", __FILE__, __LINE__);
            return false;
        }
        if (!db.deleteEventDelayedByOriginalEventID(originalEventID)) {
            KL_CRITICAL << "deleteEventDelayedByOriginalEventID failed." << originalEventID;
            KL_CRITICAL << event.toString();
            return false;
        }
        if (!transaction.commit())
            return false;
        changedDays.unite(days);
    }
    if (!d->derefDelayGroups(delayGroupIDs)) {
        KL_CRITICAL << "failed to undelay event" << event.toString();
        return false;
    }
    return true;
}
