// Owner of the thread "FETCH", on which every list model's fetcher and all
// model work that reads Spaces or the database run, one item at a time.
//
// execAsync posts a function to FETCH, execCallback posts one back to the
// main thread; each runs only while its guard object still exists. The
// guard is tested where the function runs, so a posted function must not
// hold the guard's object itself: what runs on FETCH captures values (IDs,
// row copies, a jointly owned job) and touches a model only in the
// function it hands to execCallback.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

using QObjectPointer = QPointer<QObject>;
using voidFunc = std::function<void()>;

Q_DECLARE_METATYPE(voidFunc)

// Runs posted functions on FETCH.
class CAsyncExecutor : public QObject
{
    Q_OBJECT

public:
    explicit CAsyncExecutor(QObject* parent = nullptr) : QObject(parent) {}

public slots:
    void execAsync(QObjectPointer guard, voidFunc func);
};

class CModelDataFetcherController : public QObject
{
    Q_OBJECT

public:
    // The controller, made on first use on the calling thread (the main
    // thread in this program); null once it has been destroyed.
    static CModelDataFetcherController* instance();
    static bool exists();
    static bool isDestroyed();
    // Stops FETCH and destroys the controller; fetchers still registered go
    // with the thread. Called at process exit (and by tests); afterwards the
    // static functions below do nothing.
    static void destroy();

    QThread* workerThread() const { return m_WorkerThread; }

    // Moves a fetcher without parent to FETCH; it is deleted when FETCH ends
    // unless its model deleted it before.
    static CModelDataFetcher* registerFetcher(CModelDataFetcher* fetcher);
    static CModelDataFetcher* makeFetcher(CModelDataFetcher::FetchListMode listMode,
                                          std::function<CFetchResult(CFetchRequest)> function);

    // Runs func on FETCH: at once when called there, else queued.
    static void execAsync(const QPointer<QObject>& guard, const std::function<void()>& func);
    // Runs func on the main thread, always queued, also when called there.
    static void execCallback(const QPointer<QObject>& guard, const std::function<void()>& func);

    // Registers the two meta types the posted functions travel as.
    static void registerMetaTypes();
    // The activity feed's long reads at start (all pending notifications,
    // the unwanted kinds marked in the log) go to FETCH, beside the
    // activity list's own fetches, rather than holding up the window; until
    // the controller goes. The program's window asks for it.
    static void handFeedWorkToFetch();

signals:
    void doExecAsync(QObjectPointer guard, voidFunc func);
    void doExecCallback(QObjectPointer guard, voidFunc func);

protected slots:
    void handleCallback(QObjectPointer guard, voidFunc func);

private:
    CModelDataFetcherController();
    ~CModelDataFetcherController() override;

    QThread* m_WorkerThread = nullptr;
    CAsyncExecutor* m_Executor = nullptr;
};
