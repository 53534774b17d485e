// The first-in first-out queues: ASAP for most work, SCANA for folder scans
// and OFAVA for offline-available files. A task asking for the front goes to
// the head when it is added.
#pragma once

#include "core/CTaskQueue.h"

#include <vector>

// The waiting tasks of a first-in first-out queue in order: a ring of
// pointers whose capacity doubles when full. Adding at either end and taking
// the head cost a few instructions and no allocation once the ring has
// grown to the queue's size; a task taken out of the middle closes the gap
// from the nearer end.
class CTaskRing
{
public:
    int size() const { return m_Count; }
    bool isEmpty() const { return m_Count == 0; }
    CTaskReference* first() const { return m_Count ? m_Slots[m_Head] : nullptr; }
    // The i-th waiting task from the head, 0 <= i < size().
    CTaskReference* at(int i) const { return m_Slots[slot(i)]; }
    void append(CTaskReference* reference)
    {
        if (m_Count == static_cast<int>(m_Slots.size()))
            grow();
        m_Slots[slot(m_Count)] = reference;
        ++m_Count;
    }
    void prepend(CTaskReference* reference)
    {
        if (m_Count == static_cast<int>(m_Slots.size()))
            grow();
        m_Head = (m_Head - 1) & (static_cast<int>(m_Slots.size()) - 1);
        m_Slots[m_Head] = reference;
        ++m_Count;
    }
    void removeFirst()
    {
        if (m_Count == 0)
            return;
        m_Slots[m_Head] = nullptr;
        m_Head = slot(1);
        --m_Count;
    }
    // False when the task does not wait here.
    bool removeOne(const CTaskReference* reference);
    bool contains(const CTaskReference* reference) const { return indexOf(reference) >= 0; }

private:
    int slot(int i) const { return (m_Head + i) & (static_cast<int>(m_Slots.size()) - 1); }
    int indexOf(const CTaskReference* reference) const;
    // Doubles the capacity (at least 16 slots), the head moving to slot 0.
    void grow();

    // The capacity is a power of two (or 0), so a slot is found by a mask.
    std::vector<CTaskReference*> m_Slots;
    int m_Head = 0;
    int m_Count = 0;
};

class CAsapTaskQueue : public CTaskQueue
{
public:
    // The ASAP queue: four workers.
    CAsapTaskQueue();
    CAsapTaskQueue(int threadCount, Type type, const QString& info);

    int taskCount() const override;
    // The same as for every queue, with the list handled in place.
    CTask* fileAndTakeNext(CTaskThread* worker, bool takeNext, CScheduleID* takenKey, bool* handedOut) override;

protected:
    QList<CTask*> waitingTasksLocked() const override;
    bool containsLocked(const CTaskReference* reference) const override;
    CTaskReference* peekLocked(quint64 now) const override;
    void dequeueLocked(CTaskReference* reference) override;
    void insertLocked(CTaskReference* reference, bool front, const CScheduleID& key) override;

private:
    CTaskRing m_Queue;
};

// Folder scans: two workers.
class CScanAsapTaskQueue : public CAsapTaskQueue
{
public:
    CScanAsapTaskQueue();
};

// Offline-available files: two workers.
class COfflineAvailableAsapTaskQueue : public CAsapTaskQueue
{
public:
    COfflineAvailableAsapTaskQueue();
};
