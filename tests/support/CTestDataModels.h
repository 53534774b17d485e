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
    // A fetch still running on FETCH reads the test's database: it ends
    // before the database it reads goes.
    ~CTestDataModels();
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
// callbacks it posted back have run (FETCH serves one item at a time).
inline bool drainFetch(int timeoutMs = 20000)
{
    QObject guard;
    bool done = false;
    CModelDataFetcherController::execAsync(&guard, [&guard, &done]() {
        CModelDataFetcherController::execCallback(&guard, [&done]() { done = true; });
    });
    return modelsWaitUntil([&done]() { return done; }, timeoutMs);
}

inline CTestDataModels::~CTestDataModels()
{
    drainFetch(10000);
}
