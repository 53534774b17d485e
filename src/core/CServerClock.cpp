#include "core/CServerClock.h"

#include "db/CDBAPI.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

namespace {

struct CClockEntry
{
    qint64 diffMs = 0;
    qint64 systemMs = 0;
    qint64 monotonicMs = 0;
};

struct CClockBook
{
    QMutex mutex;
    QHash<QString, CClockEntry> entries;
    QElapsedTimer monotonic;
    CClockBook() { monotonic.start(); }
};

CClockBook& clockBook()
{
    static CClockBook book;
    return book;
}

// One server, however its address names the protocol ("kl2s", "davs",
// "https" and the rest): its host and port.
QString clockKey(const QString& server)
{
    // Every event written asks for its Space's server: the last answer of
    // this thread spares parsing the same address again.
    thread_local QString lastServer;
    thread_local QString lastKey;
    if (!lastServer.isNull() && server == lastServer)
        return lastKey;
    const QUrl url(server);
    QString key = server;
    if (url.isValid() && !url.host().isEmpty())
        key = url.host().toLower() + QLatin1Char(':') + QString::number(url.port(-1));
    lastServer = server;
    lastKey = key;
    return key;
}

} // namespace

const qint64 CServerClock::kMarginMs = 5 * 60 * 1000;

void CServerClock::noteAccepted(const QString& server, qint64 diffMs)
{
    if (server.isEmpty())
        return;
    const QString key = clockKey(server);
    CClockBook& book = clockBook();
    CClockEntry entry;
    entry.diffMs = diffMs;
    entry.systemMs = static_cast<qint64>(CDBAPI::now());
    QMutexLocker locker(&book.mutex);
    entry.monotonicMs = book.monotonic.elapsed();
    book.entries.insert(key, entry);
}

void CServerClock::noteServerTime(const QString& server, const QDateTime& serverTime)
{
    if (!serverTime.isValid())
        return;
    noteAccepted(server, serverTime.toMSecsSinceEpoch() - static_cast<qint64>(CDBAPI::now()));
}

CServerClock::State CServerClock::judge(const QString& server, QDateTime* serverNow)
{
    if (serverNow)
        *serverNow = QDateTime();
    CClockBook& book = clockBook();
    const qint64 systemMs = static_cast<qint64>(CDBAPI::now());
    CClockEntry entry;
    qint64 monotonicMs = 0;
    {
        QMutexLocker locker(&book.mutex);
        const auto found = book.entries.constFind(clockKey(server));
        if (server.isEmpty() || found == book.entries.constEnd())
            return Unknown;
        entry = found.value();
        monotonicMs = book.monotonic.elapsed();
    }
    const qint64 drift = (systemMs - entry.systemMs) - (monotonicMs - entry.monotonicMs);
    if (qAbs(drift) > kMarginMs)
        return Unknown;
    if (qAbs(entry.diffMs) > kMarginMs)
        return Differs;
    if (serverNow)
        *serverNow = QDateTime::fromMSecsSinceEpoch(systemMs + entry.diffMs, Qt::UTC);
    return Known;
}

QDateTime CServerClock::stampTime(const QString& server, bool* known)
{
    if (known)
        *known = false;
    if (server.isEmpty())
        return QDateTime::currentDateTimeUtc();
    const QString key = clockKey(server);
    CClockBook& book = clockBook();
    CClockEntry entry;
    qint64 monotonicMs = 0;
    {
        QMutexLocker locker(&book.mutex);
        const auto found = book.entries.constFind(key);
        if (found == book.entries.constEnd())
            return QDateTime::currentDateTimeUtc();
        entry = found.value();
        monotonicMs = book.monotonic.elapsed();
    }
    const qint64 systemMs = static_cast<qint64>(CDBAPI::now());
    const qint64 drift = (systemMs - entry.systemMs) - (monotonicMs - entry.monotonicMs);
    if (qAbs(drift) > kMarginMs)
        return QDateTime::currentDateTimeUtc();
    if (known)
        *known = true;
    return QDateTime::fromMSecsSinceEpoch(systemMs + entry.diffMs, Qt::UTC);
}

void CServerClock::forgetAll()
{
    CClockBook& book = clockBook();
    QMutexLocker locker(&book.mutex);
    book.entries.clear();
}
