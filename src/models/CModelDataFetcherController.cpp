#include "models/CModelDataFetcherController.h"

#include "core/CActivities.h"

#include "kernel/CGlobal.h"

#include <QCoreApplication>

#include <openssl/crypto.h>

#include <atomic>

namespace {
// The controller and whether it has been destroyed. Made and destroyed on
// the main thread; FETCH only reads the pointer while the controller waits
// for it to end.
std::atomic<CModelDataFetcherController*> s_FetcherController{nullptr};
std::atomic<bool> s_FetcherControllerDestroyed{false};
} // namespace

void CAsyncExecutor::execAsync(QObjectPointer guard, voidFunc func)
{
    if (guard.isNull() || !func)
        return;
    func();
}

CModelDataFetcherController::CModelDataFetcherController()
    : QObject(nullptr)
{
    m_WorkerThread = new QThread();
    m_Executor = new CAsyncExecutor();
    m_WorkerThread->setObjectName(QStringLiteral("FETCH"));
    // OpenSSL keeps a random generator per thread and frees it from a
    // thread-exit destructor, which glibc may run after it has already
    // cleared the slot that points to the generator. Freed here, on the
    // thread itself while its slots still hold their values.
    QObject::connect(m_WorkerThread, &QThread::finished, m_WorkerThread, [] { OPENSSL_thread_stop(); },
                     Qt::DirectConnection);
    m_WorkerThread->start(QThread::InheritPriority);
    registerMetaTypes();
    m_Executor->moveToThread(m_WorkerThread);
    bool connect_result = connect(this, &CModelDataFetcherController::doExecAsync, m_Executor,
                                  &CAsyncExecutor::execAsync, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result = connect(this, &CModelDataFetcherController::doExecCallback, this,
                             &CModelDataFetcherController::handleCallback, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CModelDataFetcherController::~CModelDataFetcherController()
{
    CActivityFeedForwarder::setWorker(CActivityFeedForwarder::Worker());
    m_WorkerThread->quit();
    m_WorkerThread->wait();
    delete m_Executor;
    delete m_WorkerThread;
}

void CModelDataFetcherController::handFeedWorkToFetch()
{
    if (!instance())
        return;
    CActivityFeedForwarder::setWorker([](QObject* guard, std::function<void()> work) {
        execAsync(QPointer<QObject>(guard), work);
    });
}

void CModelDataFetcherController::registerMetaTypes()
{
    qRegisterMetaType<voidFunc>("voidFunc");
    qRegisterMetaType<QObjectPointer>("QObjectPointer");
    qRegisterMetaType<CFetchRequest>("CFetchRequest");
    qRegisterMetaType<CFetchResult>("CFetchResult");
    qRegisterMetaType<CModelData>("CModelData");
    qRegisterMetaType<CModelDataList>("CModelDataList");
}

CModelDataFetcherController* CModelDataFetcherController::instance()
{
    if (s_FetcherControllerDestroyed.load())
        return nullptr;
    CModelDataFetcherController* controller = s_FetcherController.load();
    if (!controller) {
        controller = new CModelDataFetcherController();
        s_FetcherController.store(controller);
        // Ends FETCH before the application's objects go, fetchers with it.
        // (The application is the context: the controller itself goes in
        // the call.)
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { destroy(); });
    }
    return controller;
}

bool CModelDataFetcherController::exists()
{
    return s_FetcherController.load() != nullptr;
}

bool CModelDataFetcherController::isDestroyed()
{
    return s_FetcherControllerDestroyed.load();
}

void CModelDataFetcherController::destroy()
{
    CModelDataFetcherController* controller = s_FetcherController.load();
    if (!controller)
        return;
    s_FetcherControllerDestroyed.store(true);
    delete controller;
    s_FetcherController.store(nullptr);
}

CModelDataFetcher* CModelDataFetcherController::registerFetcher(CModelDataFetcher* fetcher)
{
    CModelDataFetcherController* controller = instance();
    if (!fetcher || !controller)
        return fetcher;
    if (fetcher->parent()) {
        klPrintAssert("!fetcher->parent()", __FILE__, __LINE__);
        return fetcher;
    }
    fetcher->moveToThread(controller->m_WorkerThread);
    connect(controller->m_WorkerThread, &QThread::finished, fetcher, &QObject::deleteLater);
    return fetcher;
}

CModelDataFetcher* CModelDataFetcherController::makeFetcher(CModelDataFetcher::FetchListMode listMode,
                                                            std::function<CFetchResult(CFetchRequest)> function)
{
    if (!instance())
        return nullptr;
    return registerFetcher(new CSimpleDataFetcher(listMode, std::move(function)));
}

void CModelDataFetcherController::execAsync(const QPointer<QObject>& guard, const std::function<void()>& func)
{
    if (guard.isNull() || !func)
        return;
    CModelDataFetcherController* controller = instance();
    if (!controller)
        return;
    if (QThread::currentThread() == controller->m_WorkerThread) {
        func();
        return;
    }
    emit controller->doExecAsync(guard, func);
}

void CModelDataFetcherController::execCallback(const QPointer<QObject>& guard, const std::function<void()>& func)
{
    if (guard.isNull() || !func)
        return;
    CModelDataFetcherController* controller = instance();
    if (!controller)
        return;
    emit controller->doExecCallback(guard, func);
}

void CModelDataFetcherController::handleCallback(QObjectPointer guard, voidFunc func)
{
    if (guard.isNull() || !func)
        return;
    func();
}
