#include "sync/CGuiEventManager.h"

#include "events/CEvent.h"
#include "transfer/CTransferManager.h"

#include <QMutexLocker>

bool CGuiEventManager::waitForDownload(const CEvent& event, const QByteArray& resourceGlobalID, qint64 size)
{
    Q_UNUSED(event)
    return CTransferManager::instance()->downloadBlob(m_SpaceID, resourceGlobalID, size,
                                                      CTransferTypes::DB_TRANSFEROUT_BLOB,
                                                      CDBTransferLoadFlag::UserRequested, true);
}

void CGuiEventManager::removeAll()
{
    QMutexLocker lock(&m_Mutex);
    m_Waiting.clear();
    m_Cleared.fetch_add(1);
}

void CGuiEventManager::enqueue(const CEvent& event)
{
    QMutexLocker lock(&m_Mutex);
    m_Waiting.append(event);
}

bool CGuiEventManager::hasNext(int processingState) const
{
    QMutexLocker lock(&m_Mutex);
    return processingState == PS_Waiting && !m_Waiting.isEmpty();
}

CEvent CGuiEventManager::getNext()
{
    QMutexLocker lock(&m_Mutex);
    return m_Waiting.isEmpty() ? CEvent(CEventType::ET_EndOfStream) : m_Waiting.takeFirst();
}

void CGuiEventManager::complete(const CEvent& event, bool success)
{
    QMutexLocker lock(&m_Mutex);
    m_Completed.append(qMakePair(event, success));
}

QList<QPair<CEvent, bool>> CGuiEventManager::getCompleted() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Completed;
}
