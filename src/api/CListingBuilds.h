// The builds of large listings of the local API (a folder's entries as
// JSON), run away from the thread that serves HTTP.
//
// A listing of thousands of entries takes a quarter of a second and more to
// read and write; while a folder keeps changing, the kept reply goes with
// every change, and each request found none. Built on the serving thread,
// every other request waited meanwhile; built once per request, fifty
// clients rebuilt the same reply fifty times over. Here a listing has at
// most one build in flight: requests that come meanwhile take its result,
// as long as no change was heard since it started. A request after such a
// change waits for the one build that follows (started when the running one
// ends), so however many changes come in a burst, they cost one more build,
// and every answer holds what was there when the request came.
//
// Threads: made on the serving thread and used only there; the builds run
// on a pool of build threads and hand their result back through the serving
// thread's event loop.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class CListingBuilds : public QObject
{
    Q_OBJECT

public:
    // Builds the listing on a worker thread. The argument is the change
    // count of the kept replies (CApiReplyCache::changeCount) taken before
    // the build reads anything.
    using Build = std::function<QVariant(quint64 changeCount)>;
    using Deliver = std::function<void(QVariant)>;
    // The current count of changes heard.
    using ChangeCount = std::function<quint64()>;

    explicit CListingBuilds(ChangeCount changeCount, QObject* parent = nullptr);
    ~CListingBuilds() override;

    // The builds of the calling thread's server, made on first use.
    static CListingBuilds* forThisThread();

    // Delivers the listing under the key, on this thread: the build in
    // flight when nothing changed since it started, else the next one.
    void request(const QString& key, const Build& build, const Deliver& deliver);

    // Listings with a build running or waiting to run, and the requests
    // waiting for them; for tests.
    int buildsInFlight() const;
    int requestsWaiting() const;
    // How many builds have started since this object was made.
    int buildsStarted() const { return m_Started; }
    // Runs other reads of the servers on the same threads (the event
    // servers' preparations, CEventQueue); waitForBuilds() waits for them
    // too.
    static void startRead(const std::function<void()>& read);
    // Waits until no build of any server runs any more. Whoever lets the
    // database connections go calls it first.
    static void waitForBuilds();

private:
    struct CBuild
    {
        Build m_Build;
        quint64 m_StartCount = 0;
        QList<Deliver> m_Waiting;
    };
    struct CListing
    {
        std::shared_ptr<CBuild> m_Running;
        std::shared_ptr<CBuild> m_Next;
    };

    void start(const QString& key, const std::shared_ptr<CBuild>& build);
    void finished(const QString& key, const std::shared_ptr<CBuild>& build, const QVariant& result);

    ChangeCount m_ChangeCount;
    QHash<QString, CListing> m_Listings;
    int m_Started = 0;
};
