// Proxy auto-config scripts: the PAC functions on IP literals under a set
// clock, the entry points, the error flag, and the fence around downloaded
// code (bare engine, time limit, any calling thread).
#include "transfer/CPacEvaluator.h"

#include "db/CDBAPI.h"
#include "support/CLogCapture.h"

#include <QDateTime>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::atomic<qint64> s_PacClockMs{0};
qint64 pacTestClock() { return s_PacClockMs.load(); }

class CClockGuard
{
public:
    explicit CClockGuard(const QDateTime& now)
        : m_Previous(CDBAPI::setClock(&pacTestClock))
    {
        s_PacClockMs = now.toMSecsSinceEpoch();
    }
    ~CClockGuard() { CDBAPI::setClock(m_Previous); }

private:
    CDBAPI::Clock m_Previous;
};

QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// The text of one PAC expression, as a script returning it would give it.
QString pac(const QString& expression)
{
    CPacEvaluator script(QStringLiteral("function FindProxyForURL(url, host) { return String(%1); }").arg(expression));
    return script.evaluate(QUrl(QStringLiteral("http://10.1.2.3/x")));
}

const QDateTime s_Friday = local(2026, 12, 11, 23, 30); // a Friday in December

struct Case
{
    const char* expression;
    QDateTime now;
    const char* expected;
};

} // namespace

TEST(PacFunctions, answerOnIpLiterals)
{
    const QList<Case> cases = {
        {"isPlainHostName('www')", s_Friday, "true"},
        {"isPlainHostName('www.a')", s_Friday, "false"},
        {"isPlainHostName()", s_Friday, "undefined"},
        {"dnsDomainIs('WWW.Example.COM', '.example.com')", s_Friday, "true"},
        {"dnsDomainIs('www.example.org', '.example.com')", s_Friday, "false"},
        {"localHostOrDomainIs('www', 'anything.else')", s_Friday, "true"},
        {"localHostOrDomainIs('www.a.com', 'WWW.A.COM')", s_Friday, "true"},
        {"localHostOrDomainIs('www.a.com', 'www.b.com')", s_Friday, "false"},
        {"dnsDomainLevels('')", s_Friday, "0"},
        {"dnsDomainLevels('a.b.c')", s_Friday, "2"},
        {"shExpMatch('a.txt', '*.txt')", s_Friday, "true"},
        {"shExpMatch('a.txt.bak', '*.txt')", s_Friday, "false"},
        {"shExpMatch('A.TXT', '*.txt')", s_Friday, "false"},
        {"shExpMatch('ab', 'a?')", s_Friday, "true"},
        {"isResolvable('10.0.0.1')", s_Friday, "true"},
        {"isResolvable('255.255.255.255')", s_Friday, "false"},
        {"isResolvable('fe80::1')", s_Friday, "false"},
        {"isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')", s_Friday, "true"},
        {"isInNet('10.2.0.1', '10.1.0.0', '255.255.0.0')", s_Friday, "false"},
        {"isInNet('10.1.2.3', '10.1.0.0', 'nonsense')", s_Friday, "false"},
        {"isInNet('10.1.2.3', '10.1.0.0')", s_Friday, "undefined"},
        {"dnsResolve('10.0.0.7')", s_Friday, "10.0.0.7"},
        {"dnsResolve('fe80::1')", s_Friday, ""},
        {"dnsResolveEx('fe80::1')", s_Friday, "fe80::1"},
        {"isResolvableEx('fe80::1')", s_Friday, "true"},
        {"isInNetEx('fe80::1', 'fe80::/10')", s_Friday, "true"},
        {"isInNetEx('10.0.0.1', 'fe80::/10')", s_Friday, "false"},
        {"sortIpAddressList('10.0.0.2;fe80::1;10.0.0.1;x')", s_Friday, "fe80::1;10.0.0.1;10.0.0.2"},
        {"sortIpAddressList('FE80::2;fe80::1;;10.0.0.1;10.0.0.1')", s_Friday, "fe80::1;FE80::2;10.0.0.1;10.0.0.1"},
        {"sortIpAddressList('x;y')", s_Friday, ""},
        {"getClientVersion()", s_Friday, "1.0"},
        {"getClientVersion(1)", s_Friday, "undefined"},
        // Friday to Monday wraps past the end of the week.
        {"weekdayRange('FRI', 'MON')", s_Friday, "true"},
        {"weekdayRange('FRI', 'MON')", local(2026, 12, 14, 12, 0), "true"},
        {"weekdayRange('FRI', 'MON')", local(2026, 12, 16, 12, 0), "false"},
        {"weekdayRange('Monday')", s_Friday, "undefined"},
        {"weekdayRange('MON', 'GMT')", utc(2026, 12, 14, 0, 30), "true"},
        {"weekdayRange('MON', 'GMT')", utc(2026, 12, 13, 23, 30), "false"},
        // 22 to 2 holds until 02:59:59.
        {"timeRange(22, 2)", s_Friday, "true"},
        {"timeRange(22, 2)", local(2026, 12, 11, 2, 59, 59), "true"},
        {"timeRange(22, 2)", local(2026, 12, 11, 3, 0), "false"},
        {"timeRange(9, 0, 17, 0)", local(2026, 12, 11, 17, 0, 0, 500), "false"},
        {"timeRange(9, 0, 17, 0)", local(2026, 12, 11, 16, 59, 59), "true"},
        {"timeRange(1, 2, 3)", s_Friday, "undefined"},
        {"timeRange(23)", s_Friday, "true"},
        {"dateRange('DEC', 'FEB')", s_Friday, "true"},
        {"dateRange('DEC', 'FEB')", local(2027, 1, 15, 12, 0), "true"},
        {"dateRange('DEC', 'FEB')", local(2027, 3, 1, 12, 0), "false"},
        {"dateRange(2020, 2021)", local(2020, 6, 1, 12, 0), "true"},
        {"dateRange(2020, 2021)", s_Friday, "false"},
        {"dateRange(0)", s_Friday, "undefined"},
        {"dateRange(1, 'GMT')", utc(2026, 12, 1, 0, 30), "true"},
        {"dateRange(1, 'GMT')", utc(2026, 12, 2, 0, 30), "false"},
        {"dateRange(1, 12, 31, 12)", s_Friday, "true"},
        {"dateRange(1, 6, 2026, 1, 1, 2027)", s_Friday, "true"},
        {"dateRange(1, 6, 2026, 1, 1, 2027)", local(2027, 1, 2, 12, 0), "false"},
        // Month and year bounds on the 31st: March is not in January to
        // February, although February has no 31st.
        {"dateRange(1, 2027, 2, 2027)", local(2027, 3, 31, 12, 0), "false"},
        {"dateRange(1, 2027, 2, 2027)", local(2027, 1, 31, 12, 0), "true"},
    };
    for (const Case& c : cases) {
        CClockGuard clock(c.now);
        EXPECT_EQ(pac(QString::fromLatin1(c.expression)), QString::fromUtf8(c.expected)) << c.expression;
    }
}

TEST(PacFunctions, myIpAddressSkipsLoopback)
{
    const QString mine = pac(QStringLiteral("myIpAddress()"));
    EXPECT_NE(mine, QStringLiteral("127.0.0.1"));
    for (const QString& address : pac(QStringLiteral("myIpAddressEx()")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        EXPECT_NE(address, QStringLiteral("127.0.0.1"));
        EXPECT_NE(address, QStringLiteral("::1"));
    }
}

TEST(PacEvaluator, passesTheUrlAndItsHost)
{
    CPacEvaluator script(QStringLiteral("function FindProxyForURL(url, host) { return url + '|' + host; }"));
    EXPECT_EQ(script.evaluate(QUrl(QStringLiteral("https://10.0.0.5:8443/a/b?c=d"))),
              QStringLiteral("https://10.0.0.5:8443/a/b?c=d|10.0.0.5"));
    EXPECT_FALSE(script.hasError());
}

TEST(PacEvaluator, aScriptMayRedefineAPacFunction)
{
    CPacEvaluator script(QStringLiteral("function isPlainHostName(h) { return 'mine'; }\n"
                                        "function FindProxyForURL(url, host) { return isPlainHostName(host); }"));
    EXPECT_EQ(script.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))), QStringLiteral("mine"));
}

TEST(PacEvaluator, entryPoints)
{
    CPacEvaluator extended(QStringLiteral("function FindProxyForURLEx(url, host) { return 'PROXY 10.0.0.9:8080'; }"));
    EXPECT_EQ(extended.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))), QStringLiteral("PROXY 10.0.0.9:8080"));
    EXPECT_FALSE(extended.hasError());

    CLogCapture log;
    CPacEvaluator neither(QStringLiteral("var x = 1;"));
    EXPECT_FALSE(neither.hasError());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(neither.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))).isNull());
    EXPECT_TRUE(neither.hasError());
    EXPECT_EQ(log.count(QStringLiteral("Could not find 'FindProxyForURL' or 'FindProxyForURLEx'")), 2);

    CPacEvaluator undefinedAnswer(QStringLiteral("function FindProxyForURL(url, host) {}"));
    EXPECT_EQ(undefinedAnswer.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))), QStringLiteral("undefined"));
    EXPECT_FALSE(undefinedAnswer.hasError());
}

// One throw sets the flag for good; throws of plain values count too, and
// the warning names the entry point, never its source (which may hold
// proxy credentials).
TEST(PacEvaluator, oneThrowKeepsTheFlag)
{
    CLogCapture log;
    CPacEvaluator script(QStringLiteral(
        "function FindProxyForURL(url, host) {\n"
        "  if (host == '10.0.0.66') throw new Error('bad host');\n"
        "  if (host == '10.0.0.67') throw 'PROXY secret-user:secret-pw@10.0.0.9:1';\n"
        "  return 'PROXY secret-user:secret-pw@10.0.0.9:1'; }"));
    EXPECT_FALSE(script.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))).isNull());
    EXPECT_FALSE(script.hasError());
    EXPECT_TRUE(script.evaluate(QUrl(QStringLiteral("http://10.0.0.66/"))).isNull());
    EXPECT_TRUE(script.hasError());
    EXPECT_EQ(script.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))),
              QStringLiteral("PROXY secret-user:secret-pw@10.0.0.9:1"));
    EXPECT_TRUE(script.hasError());
    EXPECT_EQ(log.count(QStringLiteral("Got an invalid reply when calling FindProxyForURL")), 1);

    CPacEvaluator plain(script.code());
    EXPECT_TRUE(plain.evaluate(QUrl(QStringLiteral("http://10.0.0.67/"))).isNull());
    EXPECT_TRUE(plain.hasError());
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QLatin1String("secret"))) << message.toStdString();
}

TEST(PacEvaluator, loadFailuresSetTheFlag)
{
    const QStringList scripts = {QStringLiteral("function FindProxyForURL(url, host) { return 'DIRECT'; } }}}"),
                                 QStringLiteral("function FindProxyForURL(url, host) { return 'DIRECT'; }\n"
                                                "throw 'not at load';")};
    for (const QString& code : scripts) {
        CLogCapture log;
        CPacEvaluator script(code);
        EXPECT_TRUE(script.hasError()) << code.toStdString();
        EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1) << code.toStdString();
    }
}

// Only ECMAScript and the PAC functions: nothing of Qt, no console, no
// requests, no files.
TEST(PacEvaluator, theEngineIsBare)
{
    const QString names = pac(QStringLiteral("Object.getOwnPropertyNames(this).sort().join(',')"));
    const QStringList found = names.split(QLatin1Char(','));
    const QStringList pacFunctions = {
        "isPlainHostName", "dnsDomainIs",  "localHostOrDomainIs", "isResolvable",   "isInNet",
        "dnsResolve",      "myIpAddress",  "dnsDomainLevels",     "shExpMatch",     "weekdayRange",
        "dateRange",       "timeRange",    "isResolvableEx",      "isInNetEx",      "dnsResolveEx",
        "myIpAddressEx",   "sortIpAddressList", "getClientVersion"};
    for (const QString& name : pacFunctions)
        EXPECT_TRUE(found.contains(name)) << name.toStdString();
    // Whatever else the global object holds is ECMAScript's own.
    const QStringList ecmaScript = {
        "Array", "ArrayBuffer", "Atomics", "Boolean", "DataView", "Date", "Error", "EvalError", "Float32Array",
        "Float64Array", "Function", "Infinity", "Int16Array", "Int32Array", "Int8Array", "JSON", "Map", "Math",
        "NaN", "Number", "Object", "Promise", "Proxy", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set",
        "SharedArrayBuffer", "String", "Symbol", "SyntaxError", "TypeError", "URIError", "Uint16Array",
        "Uint32Array", "Uint8Array", "Uint8ClampedArray", "WeakMap", "WeakSet", "decodeURI", "decodeURIComponent",
        "encodeURI", "encodeURIComponent", "escape", "eval", "isFinite", "isNaN", "parseFloat", "parseInt",
        "undefined", "unescape", "globalThis", "FindProxyForURL"};
    for (const QString& name : found)
        EXPECT_TRUE(ecmaScript.contains(name) || pacFunctions.contains(name)) << name.toStdString();
    for (const char* name : {"Qt", "console", "print", "gc", "XMLHttpRequest", "qsTr", "require", "load"})
        EXPECT_EQ(pac(QStringLiteral("typeof %1").arg(QLatin1String(name))), QStringLiteral("undefined")) << name;
}

// A script that never ends is stopped at the limit, counts as a throw and
// leaves the next call its full time.
TEST(PacEvaluator, theTimeLimitEndsEndlessScripts)
{
    CLogCapture log;
    CPacEvaluator script(QStringLiteral("function FindProxyForURL(url, host) {\n"
                                        "  if (host == '10.0.0.1') while (true) {}\n"
                                        "  if (host == '10.0.0.2') while (true) { try { while (true) {} } catch (e) {} }\n"
                                        "  return 'DIRECT'; }"),
                         300);
    EXPECT_TRUE(script.evaluate(QUrl(QStringLiteral("http://10.0.0.1/"))).isNull());
    EXPECT_TRUE(script.hasError());
    EXPECT_TRUE(script.evaluate(QUrl(QStringLiteral("http://10.0.0.2/"))).isNull());
    EXPECT_EQ(script.evaluate(QUrl(QStringLiteral("http://10.0.0.3/"))), QStringLiteral("DIRECT"));
    EXPECT_EQ(log.count(QStringLiteral("stopped after the time limit")), 2);

    CPacEvaluator loading(QStringLiteral("function FindProxyForURL(url, host) { return 'DIRECT'; }\n"
                                         "while (true) {}"),
                          300);
    EXPECT_TRUE(loading.hasError());
    EXPECT_EQ(loading.evaluate(QUrl(QStringLiteral("http://10.0.0.3/"))), QStringLiteral("DIRECT"));
}

// Network code asks from any thread; the script answers each in turn.
TEST(PacEvaluator, answersCallersOnManyThreads)
{
    CPacEvaluator script(QStringLiteral("var calls = 0;\n"
                                        "function FindProxyForURL(url, host) { ++calls; return 'PROXY ' + host + ':1'; }"));
    std::atomic<int> wrong{0};
    std::vector<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([&script, &wrong, t] {
            for (int i = 0; i < 50; ++i) {
                const QString host = QStringLiteral("10.0.%1.%2").arg(t).arg(i);
                if (script.evaluate(QUrl(QStringLiteral("http://%1/").arg(host))) != QStringLiteral("PROXY %1:1").arg(host))
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        EXPECT_TRUE(thread->wait(60000));
        delete thread;
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(script.hasError());
}
