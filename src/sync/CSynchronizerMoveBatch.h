// The synchroniser's batches of moves and of this device's own events read
// back. Moves come by the thousand when a folder of many files moves, one
// event per entry; own events come back from the log by the thousand while
// the member uploads, each confirming what was applied here when it was
// made. Both are applied in batches, each in one transaction, instead of
// one transaction (and one wait for the disk) per event; a batch is short,
// since it holds the database for its time.
//
// What an event of a batch does outside the database waits for the
// commit: a GUI event is completed, and an event left to wait is parked
// with the delayed-event manager, only once the batch is committed. The
// manager's groups live in memory, which no rollback undoes: parked inside
// a batch that then rolled back, the event would hold its groups for good.
// A batch that cannot be committed has changed nothing in the database:
// its events are applied again one by one, as every other event is, and
// find on disk what the batch had done there. The same holds after a
// crash: a row whose deletion was not committed is applied again.
//
// Used by one run of the synchroniser task on its thread.
#pragma once

#include "events/CEvent.h"
#include "sync/CFSDBOperations.h"

#include <QElapsedTimer>
#include <QList>

#include <functional>
#include <memory>

class CDBTransactionGuard;
class CDelayedEventManager;
class CGuiEventManager;

class CSynchronizerMoveBatch
{
public:
    // A batch is committed after this many events or this time, whichever
    // comes first.
    static constexpr int kMaxEvents = 500;
    static constexpr qint64 kMaxAgeMs = 250;

    // How the run applies one event by itself; a batch takes the same steps.
    struct CSteps
    {
        // Applies a GUI event; false when it waits for a download and is not
        // to be completed yet.
        std::function<bool(CEvent& event, bool& result)> applyGui;
        // Applies an incoming event and gives the status it was left with.
        std::function<CFSDBOperations::Status(CEvent& event)> applyStored;
        // What becomes of an incoming event's row by that status: done,
        // parked (Delay) or kept; false ends the run.
        std::function<bool(CEvent& event, CFSDBOperations::Status status)> settleStored;
        // With true while a batch is open: the names the moves change on
        // disk are forced once for the batch, not once per move; with false
        // before its commit: they are forced now, so that no committed row
        // names a place the disk does not hold yet.
        std::function<void(bool batched)> batchNameForcing;
        // Asked at the batch's end, after the forcing: whether every name
        // forced since the batch began is on the disk (and forgets it).
        std::function<bool()> namesForced;
    };

    CSynchronizerMoveBatch(CGuiEventManager* gui, CDelayedEventManager* delayed, CSteps steps);
    // An open batch is ended, never dropped.
    ~CSynchronizerMoveBatch();
    CSynchronizerMoveBatch(const CSynchronizerMoveBatch&) = delete;
    CSynchronizerMoveBatch& operator=(const CSynchronizerMoveBatch&) = delete;

    // Applies a move from the user interface in the batch, which is begun
    // when none is open; without a transaction the move is applied and
    // completed by itself. False when a full batch failed to end.
    bool applyGui(CEvent& event);
    // Applies an incoming move or own event read back in the batch,
    // likewise; false ends the run.
    bool applyStored(CEvent& event);
    // Commits the open batch and finishes its events, or applies them again
    // one by one when it cannot be committed; false ends the run.
    bool end();

private:
    struct CItem
    {
        CEvent taken;     // as it was taken, to be applied again
        CEvent processed; // as processing left it
        bool fromGui = false;
        bool complete = false;
        bool result = false;
        bool parkOnCommit = false;
    };

    void begin();
    bool isFull() const;
    bool applyAgain(QList<CItem>& items);
    bool applyStoredAlone(CEvent& event);
    static const char* whatItHolds(const QList<CItem>& items);

    CGuiEventManager* m_Gui;
    CDelayedEventManager* m_Delayed;
    CSteps m_Steps;
    std::unique_ptr<CDBTransactionGuard> m_Transaction;
    QList<CItem> m_Items;
    QElapsedTimer m_Age;
};
