// The start the list models' fetchers wait for: a start-up object whose
// data models are initialised, made for the scope of a test (the running
// program's one is used when it exists).
//
//   CTestDataModels started;   // fetchers now serve requests
#pragma once

#include "app/CStartUp.h"
#include "models/CModelDataFetcherController.h"
#include "support/CTestDatabase.h"
#include "EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>

#include <memory>

// Holds FETCH between two of its items while `release` runs, so that no fetch
// is between making a statement and running it when the connections go. A
// FETCH that does not come to a stop within ten seconds (an item waiting for
// the GUI thread) is not waited for.
inline void parkFetchAround(void (*release)())
{
    if (!CModelDataFetcherController::exists() || CModelDataFetcherController::isDestroyed()) {
        release();
        return;
    }
    QObject guard;
    const auto parked = std::make_shared<QSemaphore>();
    const auto resume = std::make_shared<QSemaphore>();
    CModelDataFetcherController::execAsync(&guard, [parked, resume]() {
        parked->release();
        resume->acquire();
    });
    parked->tryAcquire(1, 10000);
    release();
    resume->release();
}

class CTestDataModels
{
public:
    CTestDataModels()
    {
        CTestDatabase::setReleaseGuard(&parkFetchAround);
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
    return serveEventsUntil(condition, timeoutMs);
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
