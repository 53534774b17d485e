// The start the list models' fetchers wait for: a start-up object whose
// data models are initialised, made for the scope of a test (the running
// program's one is used when it exists).
//
//   CTestDataModels started;   // fetchers now serve requests
#pragma once

#include "app/CStartUp.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <memory>

class CTestDataModels
{
public:
    CTestDataModels()
    {
        if (!CStartUp::s_Self) {
            m_StartUp.reset(new CStartUp());
            m_StartUp->initDataModels();
        }
    }
    CTestDataModels(const CTestDataModels&) = delete;
    CTestDataModels& operator=(const CTestDataModels&) = delete;

private:
    std::unique_ptr<CStartUp> m_StartUp;
};

// Serves the event loop until the condition holds or the time is up.
template <typename Condition>
bool modelsWaitUntil(Condition condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return condition();
}

// Waits until FETCH has served everything posted to it before, and the
// callbacks it posted back have run (FETCH serves one item at a time). An
// item that waits in a nested event loop lets FETCH serve the drain's own
// item before it has ended, so the drain is posted again until it runs
// with nothing beneath it.
inline bool drainFetch(int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    QObject guard;
    for (;;) {
        bool done = false;
        bool alone = false;
        CModelDataFetcherController::execAsync(&guard, [&guard, &done, &alone]() {
            const bool ranAlone = CAsyncExecutor::runningDepth() == 1;
            CModelDataFetcherController::execCallback(&guard, [&done, &alone, ranAlone]() {
                alone = ranAlone;
                done = true;
            });
        });
        if (!modelsWaitUntil([&done]() { return done; }, int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        if (alone)
            return true;
        if (deadline.hasExpired())
            return false;
    }
}
