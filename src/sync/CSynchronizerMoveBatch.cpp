#include "sync/CSynchronizerMoveBatch.h"

#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "sync/CDelayedEventManager.h"
#include "sync/CGuiEventManager.h"

CSynchronizerMoveBatch::CSynchronizerMoveBatch(CGuiEventManager* gui, CDelayedEventManager* delayed, CSteps steps)
    : m_Gui(gui), m_Delayed(delayed), m_Steps(std::move(steps))
{
}

CSynchronizerMoveBatch::~CSynchronizerMoveBatch()
{
    end();
}

void CSynchronizerMoveBatch::begin()
{
    if (m_Transaction)
        return;
    m_Transaction.reset(new CDBTransactionGuard());
    if (!m_Transaction->begin()) {
        m_Transaction.reset();
        return;
    }
    if (m_Steps.batchNameForcing)
        m_Steps.batchNameForcing(true);
    m_Age.start();
}

bool CSynchronizerMoveBatch::isFull() const
{
    return m_Items.size() >= kMaxEvents || m_Age.elapsed() >= kMaxAgeMs;
}

bool CSynchronizerMoveBatch::applyGui(CEvent& event)
{
    begin();
    CItem item;
    item.taken = event;
    item.fromGui = true;
    item.complete = m_Steps.applyGui(event, item.result);
    if (!m_Transaction) {
        if (item.complete)
            m_Gui->complete(event, item.result);
        return true;
    }
    item.processed = event;
    m_Items.append(item);
    return !isFull() || end();
}

bool CSynchronizerMoveBatch::applyStored(CEvent& event)
{
    begin();
    CItem item;
    item.taken = event;
    const CFSDBOperations::Status status = m_Steps.applyStored(event);
    if (!m_Transaction)
        return m_Steps.settleStored(event, status);
    if (status == CFSDBOperations::Delay) {
        // Parked once the batch stands, so that the groups the parking makes
        // in memory never outlive the batch's rows; the batch ends here, and
        // every later event of the same file or place is parked behind it.
        item.processed = event;
        item.parkOnCommit = true;
        m_Items.append(item);
        return end();
    }
    if (!m_Steps.settleStored(event, status))
        return false;
    item.processed = event;
    m_Items.append(item);
    return !isFull() || end();
}

bool CSynchronizerMoveBatch::end()
{
    if (!m_Transaction)
        return true;
    if (m_Steps.batchNameForcing)
        m_Steps.batchNameForcing(false);
    // No row may record a name the disk may not hold: a batch whose names
    // could not be forced is rolled back like one that failed to commit,
    // and applied again one by one, where a move that cannot be forced
    // waits.
    const bool forced = !m_Steps.namesForced || m_Steps.namesForced();
    const bool committed = forced && m_Transaction->commit();
    m_Transaction.reset();
    // The next batch follows at once: whoever waited for the database
    // meanwhile has it first.
    CDBConnection::letWaitersIn();
    QList<CItem> items;
    items.swap(m_Items);
    if (!committed) {
        if (!forced)
            KL_WARNING << "the names of a batch of" << items.size() << whatItHolds(items)
                       << "could not be forced; applying them one by one";
        else
            KL_WARNING << "a batch of" << items.size() << whatItHolds(items)
                       << "was not committed; applying them one by one";
        return applyAgain(items);
    }
    bool settled = true;
    for (CItem& item : items) {
        if (item.fromGui) {
            if (item.complete)
                m_Gui->complete(item.processed, item.result);
        } else if (item.parkOnCommit && settled) {
            settled = m_Steps.settleStored(item.processed, CFSDBOperations::Delay);
        }
    }
    return settled;
}

const char* CSynchronizerMoveBatch::whatItHolds(const QList<CItem>& items)
{
    bool moves = false;
    bool readBack = false;
    for (const CItem& item : items) {
        const CEventType::EventType type = item.taken.getEventType();
        if (item.fromGui || type == CEventType::ET_MoveFile || type == CEventType::ET_MoveDirectory)
            moves = true;
        else
            readBack = true;
    }
    if (moves && readBack)
        return "moves and own events read back";
    return readBack ? "own events read back" : "moves";
}

bool CSynchronizerMoveBatch::applyAgain(QList<CItem>& items)
{
    bool applied = true;
    for (CItem& item : items) {
        if (item.fromGui) {
            bool result = false;
            if (m_Steps.applyGui(item.taken, result))
                m_Gui->complete(item.taken, result);
        } else if (applied) {
            applied = applyStoredAlone(item.taken);
        }
    }
    return applied;
}

bool CSynchronizerMoveBatch::applyStoredAlone(CEvent& event)
{
    // An earlier event of the batch may be parked this time: a later one of
    // the same file or place waits behind it unapplied, as in the run's loop.
    if (m_Delayed->hasToBeDelayed(event))
        return m_Steps.settleStored(event, CFSDBOperations::Delay);
    const CFSDBOperations::Status status = m_Steps.applyStored(event);
    return m_Steps.settleStored(event, status);
}
