#include "core/CTrashStatusCache.h"

#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFlags.h"
#include "kernel/CLog.h"
#include "kernel/CSwitchBoard.h"

#include <QMutexLocker>

KL_DEFINE_SINGLETON(CTrashStatusCache, klTrashStatusCache)

CTrashStatusCache::CTrashStatusCache()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = board != nullptr;
    if (board) {
        connect_result = connect(board, &CSwitchBoard::doSpaceModified, this, &CTrashStatusCache::onTrashContentChanged);
        connect_result =
            connect(board, &CSwitchBoard::trashContentChanged, this, &CTrashStatusCache::onTrashContentChanged) &&
            connect_result;
    }
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

int CTrashStatusCache::getTrashStatus(quint32 spaceID, bool load)
{
    QMutexLocker locker(&m_Mutex);
    const auto held = m_TrashStatus.constFind(spaceID);
    if (held != m_TrashStatus.constEnd())
        return *held ? TS_HasTrashedFiles : TS_Empty;
    if (!load || CTask::s_AppState.load() != 0)
        return TS_Unknown;

    // The database lock comes first; waiting for it while holding m_Mutex
    // could deadlock with a writer that asks the cache.
    locker.unlock();
    CDatabaseLock databaseLock;
    locker.relock();
    const bool trashed = CDBAPI().hasMatchingFileFlags(
        spaceID, CDBFileFlag().getFlagFilter(CDBFileFlag::FF_VisibleTrashed, true));
    m_TrashStatus.insert(spaceID, trashed);
    databaseLock.unlock();
    return trashed ? TS_HasTrashedFiles : TS_Empty;
}

void CTrashStatusCache::onTrashContentChanged(quint32 spaceID)
{
    {
        QMutexLocker locker(&m_Mutex);
        m_TrashStatus.remove(spaceID);
    }
    emit trashStatusChanged(spaceID);
}
