#include "api/CListingBuilds.h"

#include "api/CApiReplyCache.h"

#include <QMetaObject>
#include <QThreadPool>

namespace {

// Two listings of different folders may build side by side; more would
// only share the same cores and the database lock.
class CListingBuildThreads : public QThreadPool
{
public:
    CListingBuildThreads() { setMaxThreadCount(2); }
};
Q_GLOBAL_STATIC(CListingBuildThreads, listingBuildThreads)

} // namespace

CListingBuilds::CListingBuilds(ChangeCount changeCount, QObject* parent)
    : QObject(parent)
    , m_ChangeCount(std::move(changeCount))
{
}

CListingBuilds::~CListingBuilds()
{
    // A build still running delivers to nobody: its queued result goes with
    // this object.
    waitForBuilds();
}

CListingBuilds* CListingBuilds::forThisThread()
{
    static thread_local std::unique_ptr<CListingBuilds> builds;
    if (!builds) {
        builds = std::make_unique<CListingBuilds>([]() -> quint64 {
            const CApiReplyCache* replies = CApiReplyCache::current();
            return replies ? replies->changeCount() : 0;
        });
    }
    return builds.get();
}

void CListingBuilds::request(const QString& key, const Build& build, const Deliver& deliver)
{
    CListing& listing = m_Listings[key];
    // The build that follows the running one starts only when that one ends,
    // so it will read everything heard until then.
    if (listing.m_Next) {
        listing.m_Next->m_Waiting.append(deliver);
        return;
    }
    if (listing.m_Running) {
        if (listing.m_Running->m_StartCount == m_ChangeCount()) {
            listing.m_Running->m_Waiting.append(deliver);
            return;
        }
        listing.m_Next = std::make_shared<CBuild>();
        listing.m_Next->m_Build = build;
        listing.m_Next->m_Waiting.append(deliver);
        return;
    }
    auto first = std::make_shared<CBuild>();
    first->m_Build = build;
    first->m_Waiting.append(deliver);
    start(key, first);
}

void CListingBuilds::start(const QString& key, const std::shared_ptr<CBuild>& build)
{
    m_Listings[key].m_Running = build;
    build->m_StartCount = m_ChangeCount();
    ++m_Started;
    const Build work = build->m_Build;
    const quint64 count = build->m_StartCount;
    // The object outlives every build (its destruction waits for the pool);
    // a result queued to it when it goes is dropped with it.
    listingBuildThreads()->start([this, key, build, work, count]() {
        const QVariant result = work(count);
        QMetaObject::invokeMethod(
            this, [this, key, build, result]() { finished(key, build, result); }, Qt::QueuedConnection);
    });
}

void CListingBuilds::finished(const QString& key, const std::shared_ptr<CBuild>& build, const QVariant& result)
{
    const auto found = m_Listings.find(key);
    if (found == m_Listings.end() || found->m_Running != build)
        return;
    const std::shared_ptr<CBuild> next = found->m_Next;
    found->m_Running.reset();
    found->m_Next.reset();
    if (next)
        start(key, next);
    else
        m_Listings.erase(found);
    // Delivered after the bookkeeping: a waiter's answer may come back here
    // with a new request.
    for (const Deliver& deliver : build->m_Waiting)
        deliver(result);
}

int CListingBuilds::buildsInFlight() const
{
    return m_Listings.size();
}

int CListingBuilds::requestsWaiting() const
{
    int waiting = 0;
    for (const CListing& listing : m_Listings) {
        for (const auto& build : {listing.m_Running, listing.m_Next})
            waiting += build ? build->m_Waiting.size() : 0;
    }
    return waiting;
}

void CListingBuilds::startRead(const std::function<void()>& read)
{
    listingBuildThreads()->start(read);
}

void CListingBuilds::waitForBuilds()
{
    if (!listingBuildThreads.isDestroyed())
        listingBuildThreads()->waitForDone();
}
