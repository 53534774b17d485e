#include "transfer/CPacEvaluator.h"

#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QMap>
#include <QNetworkInterface>
#include <QObject>
#include <QRegExp>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace {

const char* const days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};
const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                              "jul", "aug", "sep", "oct", "nov", "dec", nullptr};

// The script names in the order they are installed; a function's index is
// the id its closure passes to the helper.
const char* const functionNames[] = {
    "isPlainHostName", "dnsDomainIs",  "localHostOrDomainIs", "isResolvable",   "isInNet",
    "dnsResolve",      "myIpAddress",  "dnsDomainLevels",     "shExpMatch",     "weekdayRange",
    "dateRange",       "timeRange",    "isResolvableEx",      "isInNetEx",      "dnsResolveEx",
    "myIpAddressEx",   "sortIpAddressList", "getClientVersion"};
constexpr int functionCount = int(sizeof(functionNames) / sizeof(functionNames[0]));

using Args = QList<QJSValue>;

QJSValue undefined() { return QJSValue(QJSValue::UndefinedValue); }

int findString(const QString& text, const char* const* table)
{
    for (int i = 0; table[i]; ++i) {
        if (text.compare(QLatin1String(table[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The range functions' clock; a last argument "GMT" asks for UTC.
QDateTime getTime(const Args& args)
{
    const QDateTime now = CDBAPI::nowDateTime();
    if (!args.isEmpty() && args.last().toString().compare(QLatin1String("gmt"), Qt::CaseInsensitive) == 0)
        return now.toUTC();
    return now.toLocalTime();
}

bool isSpecialAddress(const QHostAddress& address)
{
    return address == QHostAddress::Null || address == QHostAddress::Any || address == QHostAddress::AnyIPv6 ||
           address == QHostAddress::Broadcast;
}

bool isLoopbackAddress(const QHostAddress& address)
{
    return address == QHostAddress::LocalHost || address == QHostAddress::LocalHostIPv6;
}

bool addressLessThanComparison(const QHostAddress& a, const QHostAddress& b)
{
    if (a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toIPv4Address() < b.toIPv4Address();
    if (a.protocol() == QAbstractSocket::IPv6Protocol && b.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR x = a.toIPv6Address();
        const Q_IPV6ADDR y = b.toIPv6Address();
        for (int i = 0; i < 16; ++i) {
            if (x[i] != y[i])
                return x[i] < y[i];
        }
    }
    return false;
}

QString addressListToString(const QList<QHostAddress>& addresses, const QMap<QString, QString>& given)
{
    QStringList texts;
    for (const QHostAddress& address : addresses)
        texts << given.value(address.toString());
    return texts.join(QLatin1Char(';'));
}

// An IP literal is used as it is; a name is looked up (blocking).
QList<QHostAddress> resolve(const QString& host)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        return {literal};
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

template <typename T>
bool rangeTest(const T& value, const T& first, const T& second)
{
    if (!(second < first))
        return !(value < first) && !(second < value);
    return !(value < first) || !(second < value);
}

// Truncates toward zero; values beyond an int are pinned to its ends.
int truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(value));
}

// ---- the PAC functions

QJSValue IsPlainHostName(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    return !args[0].toString().contains(QLatin1Char('.'));
}

QJSValue DNSDomainIs(const Args& args)
{
    if (args.size() != 2)
        return undefined();
    return args[0].toString().endsWith(args[1].toString(), Qt::CaseInsensitive);
}

QJSValue LocalHostOrDomainIs(const Args& args)
{
    if (args.size() != 2)
        return undefined();
    const QString host = args[0].toString();
    if (!host.contains(QLatin1Char('.')))
        return true;
    return host.compare(args[1].toString(), Qt::CaseInsensitive) == 0;
}

QJSValue IsResolvable(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    for (const QHostAddress& address : resolve(args[0].toString())) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !isSpecialAddress(address))
            return true;
    }
    return false;
}

QJSValue IsInNet(const Args& args)
{
    if (args.size() != 3)
        return undefined();
    const QList<QHostAddress> addresses = resolve(args[0].toString());
    const QPair<QHostAddress, int> subnet =
        QHostAddress::parseSubnet(args[1].toString() + QLatin1Char('/') + args[2].toString());
    if (subnet.first.isNull())
        return false;
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !isSpecialAddress(address) &&
            address.isInSubnet(subnet))
            return true;
    }
    return false;
}

QJSValue DNSResolve(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    for (const QHostAddress& address : resolve(args[0].toString())) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !isSpecialAddress(address))
            return address.toString();
    }
    return QString();
}

QJSValue MyIpAddress(const Args& args)
{
    if (!args.isEmpty())
        return undefined();
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !isSpecialAddress(address) &&
            !isLoopbackAddress(address))
            return address.toString();
    }
    return QString();
}

QJSValue DNSDomainLevels(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    return args[0].toString().count(QLatin1Char('.'));
}

QJSValue ShExpMatch(const Args& args)
{
    if (args.size() != 2)
        return undefined();
    QRegExp pattern(args[1].toString(), Qt::CaseSensitive, QRegExp::Wildcard);
    return pattern.exactMatch(args[0].toString());
}

QJSValue WeekdayRange(const Args& args)
{
    if (args.isEmpty() || args.size() > 3)
        return undefined();
    const int d1 = findString(args[0].toString(), days);
    if (d1 == -1)
        return undefined();
    int d2 = args.size() > 1 ? findString(args[1].toString(), days) : -1;
    if (d2 == -1)
        d2 = d1;
    const int today = getTime(args).date().dayOfWeek() % 7;
    return rangeTest(today, d1, d2);
}

QJSValue TimeRange(const Args& args)
{
    if (args.isEmpty() || args.size() > 7)
        return undefined();
    QList<int> v;
    for (const QJSValue& arg : args) {
        if (!arg.isNumber())
            break;
        v << truncated(arg.toNumber());
    }
    const QTime now = getTime(args).time();
    switch (v.size()) {
    case 1:
        return now.hour() == v[0];
    case 2:
        return rangeTest(now.hour(), v[0], v[1]);
    case 4:
        return rangeTest(now, QTime(v[0], v[1], 0), QTime(v[2], v[3], 0));
    case 6:
        return rangeTest(now, QTime(v[0], v[1], v[2]), QTime(v[3], v[4], v[5]));
    default:
        return undefined();
    }
}

QJSValue DateRange(const Args& args)
{
    if (args.isEmpty() || args.size() > 7)
        return undefined();
    QList<int> v;
    for (const QJSValue& arg : args) {
        const int value = arg.isNumber() ? arg.toInt() : 1 + findString(arg.toString(), months);
        if (value <= 0)
            break;
        v << value;
    }
    const QDate today = getTime(args).date();
    switch (v.size()) {
    case 6:
        return rangeTest(today, QDate(v[2], v[1], v[0]), QDate(v[5], v[4], v[3]));
    case 4:
        if (v[1] <= 12 && v[3] <= 12)
            return rangeTest(today, QDate(today.year(), v[1], v[0]), QDate(today.year(), v[3], v[2]));
        // Month and year: compared as such, so that the 29th to 31st of a
        // month do not build a bound on a day its month lacks.
        return rangeTest(qint64(today.year()) * 12 + today.month(), qint64(v[1]) * 12 + v[0],
                         qint64(v[3]) * 12 + v[2]);
    case 2:
        if (v[0] > 999 && v[1] > 999)
            return rangeTest(today.year(), v[0], v[1]);
        if (args[0].isNumber() && args[1].isNumber())
            return rangeTest(today.day(), v[0], v[1]);
        return rangeTest(today.month(), v[0], v[1]);
    case 1:
        if (v[0] > 999)
            return today.year() == v[0];
        if (args[0].isNumber())
            return today.day() == v[0];
        return today.month() == v[0];
    default:
        return undefined();
    }
}

QJSValue IsResolvableEx(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    return !resolve(args[0].toString()).isEmpty();
}

QJSValue IsInNetEx(const Args& args)
{
    if (args.size() != 2)
        return undefined();
    const QList<QHostAddress> addresses = resolve(args[0].toString());
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(args[1].toString());
    if (subnet.first.isNull())
        return false;
    for (const QHostAddress& address : addresses) {
        if (!isSpecialAddress(address) && address.isInSubnet(subnet))
            return true;
    }
    return false;
}

QJSValue DNSResolveEx(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    QStringList texts;
    for (const QHostAddress& address : resolve(args[0].toString())) {
        if (!isSpecialAddress(address))
            texts << address.toString();
    }
    return texts.join(QLatin1Char(';'));
}

QJSValue MyIpAddressEx(const Args& args)
{
    if (!args.isEmpty())
        return undefined();
    QStringList texts;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!isSpecialAddress(address) && !isLoopbackAddress(address))
            texts << address.toString();
    }
    return texts.join(QLatin1Char(';'));
}

QJSValue SortIpAddressList(const Args& args)
{
    if (args.size() != 1)
        return undefined();
    QList<QHostAddress> v4;
    QList<QHostAddress> v6;
    QMap<QString, QString> given;
    for (const QString& part : args[0].toString().split(QLatin1Char(';'))) {
        const QHostAddress address(part);
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            v4 << address;
        else if (address.protocol() == QAbstractSocket::IPv6Protocol)
            v6 << address;
        else
            continue;
        given.insert(address.toString(), part);
    }
    QString result;
    if (!v6.isEmpty()) {
        std::sort(v6.begin(), v6.end(), addressLessThanComparison);
        result += addressListToString(v6, given);
    }
    if (!v4.isEmpty()) {
        std::sort(v4.begin(), v4.end(), addressLessThanComparison);
        if (!result.isEmpty())
            result += QLatin1Char(';');
        result += addressListToString(v4, given);
    }
    return result;
}

QJSValue GetClientVersion(const Args& args)
{
    if (!args.isEmpty())
        return undefined();
    return QStringLiteral("1.0");
}

using PacFunction = QJSValue (*)(const Args&);
const PacFunction functions[functionCount] = {
    IsPlainHostName, DNSDomainIs,  LocalHostOrDomainIs, IsResolvable,   IsInNet,      DNSResolve,
    MyIpAddress,     DNSDomainLevels, ShExpMatch,       WeekdayRange,   DateRange,    TimeRange,
    IsResolvableEx,  IsInNetEx,    DNSResolveEx,        MyIpAddressEx,  SortIpAddressList, GetClientVersion};

} // namespace

// The one native entry of the PAC functions. Scripts never see it: each
// installed function is a closure that holds its method and passes its id
// and its arguments.
class CPacFunctions : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QJSValue call(int id, const QJSValue& arguments) const
    {
        if (id < 0 || id >= functionCount)
            return undefined();
        const int count = qBound(0, arguments.property(QStringLiteral("length")).toInt(), 64);
        Args args;
        for (int i = 0; i < count; ++i)
            args << arguments.property(quint32(i));
        return functions[id](args);
    }
};

namespace {

// Installs the PAC functions on the engine's global object, in the
// conventional order; a script's own definitions, evaluated later, win.
void registerFunctions(QJSEngine& engine)
{
    auto* helper = new CPacFunctions(&engine);
    const QJSValue method = engine.newQObject(helper).property(QStringLiteral("call"));
    QJSValue maker =
        engine.evaluate(QStringLiteral("(function (native, id) { return function () { return native(id, arguments); }; })"));
    QJSValue global = engine.globalObject();
    for (int id = 0; id < functionCount; ++id)
        global.setProperty(QLatin1String(functionNames[id]), maker.call({method, id}));
}

} // namespace

// The script's thread with its engine. One job runs at a time; the asking
// thread waits for it and interrupts the engine when the time limit passes.
class CPacEvaluator::CWorker
{
public:
    explicit CWorker(int timeLimitMs)
        : m_TimeLimit(timeLimitMs)
    {
        m_Thread = std::thread([this] { loop(); });
    }

    ~CWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Wake.notify_all();
        m_Thread.join();
    }

    // Runs the job on the script's thread; false when it had to be stopped.
    bool run(std::function<void()> job)
    {
        std::lock_guard<std::mutex> one(m_CallMutex);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Job = std::move(job);
        m_Done = false;
        m_Wake.notify_all();
        bool stopped = false;
        if (!m_Wake.wait_for(lock, std::chrono::milliseconds(m_TimeLimit), [this] { return m_Done; })) {
            if (m_Engine)
                m_Engine->setInterrupted(true);
            stopped = true;
            m_Wake.wait(lock, [this] { return m_Done; });
        }
        return !stopped;
    }

    // Only on the script's thread, from a job.
    QJSEngine* engine()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Engine)
            m_Engine = new QJSEngine;
        return m_Engine;
    }

    QJSValue m_Load;
    QJSValue m_Call;
    std::atomic<bool> m_Error{false};

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;) {
            m_Wake.wait(lock, [this] { return m_Stop || m_Job; });
            if (!m_Job)
                break;
            std::function<void()> job = std::move(m_Job);
            m_Job = nullptr;
            // A stop of the previous job must not reach this one.
            if (m_Engine)
                m_Engine->setInterrupted(false);
            lock.unlock();
            job();
            lock.lock();
            m_Done = true;
            m_Wake.notify_all();
        }
        // The engine and its values belong to this thread.
        QJSEngine* engine = m_Engine;
        m_Engine = nullptr;
        lock.unlock();
        m_Load = QJSValue();
        m_Call = QJSValue();
        delete engine;
    }

    const int m_TimeLimit;
    std::mutex m_CallMutex;
    // Guards the fields below.
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::function<void()> m_Job;
    bool m_Done = false;
    bool m_Stop = false;
    QJSEngine* m_Engine = nullptr;
    std::thread m_Thread;
};

CPacEvaluator::CPacEvaluator(const QString& code, int timeLimitMs)
    : m_Code(code)
    , m_Worker(new CWorker(timeLimitMs))
{
    CWorker* worker = m_Worker.get();
    QString failure;
    const bool inTime = worker->run([worker, code, &failure] {
        QJSEngine* engine = worker->engine();
        registerFunctions(*engine);
        QJSValue global = engine->globalObject();
        // Both trampolines hold the original eval and String, whatever the
        // script makes of the globals, and see every throw, also of values
        // that are no Error. eval called by another name runs the code in
        // the global scope, as a script would.
        worker->m_Load = engine->evaluate(QStringLiteral(
            "(function (E, S) { return function (code) {"
            " try { E(code); return [true]; } catch (e) { return [false, S(e)]; } }; })"))
                             .call({global.property(QStringLiteral("eval")), global.property(QStringLiteral("String"))});
        worker->m_Call = engine->evaluate(QStringLiteral(
            "(function (S) { return function (f, url, host) {"
            " try { return [true, S(f(url, host))]; } catch (e) { return [false, S(e)]; } }; })"))
                             .call({global.property(QStringLiteral("String"))});
        const QJSValue result = worker->m_Load.call({code});
        if (result.isError())
            failure = result.toString();
        else if (!result.property(0).toBool())
            failure = result.property(1).toString();
        if (failure.isNull() && (result.isError() || !result.property(0).toBool()))
            failure = QStringLiteral("Error");
    });
    if (!inTime)
        failure = QStringLiteral("loading stopped after %1 ms").arg(timeLimitMs);
    if (!failure.isNull()) {
        worker->m_Error = true;
        KL_WARNING << failure.toLocal8Bit().constData();
    }
}

CPacEvaluator::~CPacEvaluator() = default;

bool CPacEvaluator::hasError() const
{
    return m_Worker->m_Error.load();
}

QString CPacEvaluator::evaluate(const QUrl& url)
{
    CWorker* worker = m_Worker.get();
    const QString urlText = url.toString();
    const QString host = url.host(QUrl::FullyDecoded);
    QString answer;
    QString called;
    bool missing = false;
    bool failed = false;
    const bool inTime = worker->run([&] {
        QJSEngine* engine = worker->engine();
        const QJSValue global = engine->globalObject();
        called = QStringLiteral("FindProxyForURL");
        QJSValue function = global.property(called);
        if (function.isUndefined()) {
            called = QStringLiteral("FindProxyForURLEx");
            function = global.property(called);
        }
        if (function.isUndefined()) {
            missing = true;
            return;
        }
        const QJSValue result = worker->m_Call.call({function, urlText, host});
        if (result.isError() || !result.property(0).toBool()) {
            failed = true;
            return;
        }
        answer = result.property(1).toString();
    });
    if (missing && inTime) {
        KL_WARNING << "Could not find 'FindProxyForURL' or 'FindProxyForURLEx'";
        worker->m_Error = true;
        return QString();
    }
    if (failed || !inTime) {
        // The entry point's name only: its source may hold proxy credentials.
        KL_WARNING << QStringLiteral("Got an invalid reply when calling %1%2")
                          .arg(called, inTime ? QString() : QStringLiteral(" (stopped after the time limit)"))
                          .toLocal8Bit()
                          .constData();
        worker->m_Error = true;
        return QString();
    }
    return answer;
}

#include "CPacEvaluator.moc"
