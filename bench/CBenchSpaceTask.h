// A real Space task (the synchroniser's or the archiver's), run in place as a
// worker thread runs it; it never queues itself and always may go on.
#pragma once

#include <QtGlobal>

template <class Task>
class CBenchSpaceTask : public Task
{
public:
    explicit CBenchSpaceTask(quint32 spaceID)
        : Task(spaceID)
    {
    }
    void schedule(quint64) override {}
    bool isRunnable(bool, bool) override { return true; }
    void run()
    {
        this->prepareTask();
        this->performTask();
        this->m_TaskSpace.clear();
    }
};
