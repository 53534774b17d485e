#include "kernel/CGlobal.h"

#include "support/CLogCapture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>

#include <functional>

namespace {

// Runs fn on a fresh worker thread named name (unnamed when empty) and waits.
void runOnWorker(const QString& name, const std::function<void()>& fn)
{
    QThread* worker = QThread::create(fn);
    worker->setObjectName(name);
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
}

// Restores the main thread's object name, which some tests change.
struct MainThreadNameGuard
{
    QString saved = QThread::currentThread()->objectName();
    ~MainThreadNameGuard() { QThread::currentThread()->setObjectName(saved); }
};

} // namespace

// ---- Thread identity ------------------------------------------------------

TEST(ThreadIdentity, mainThreadIsMainWhateverItsObjectName)
{
    MainThreadNameGuard guard;
    setCurrentThreadName(QStringLiteral("KERN"));
    EXPECT_EQ(getCurrentThreadName(), "MAIN");
    EXPECT_TRUE(klCheckMainThread());
    // The object name still counts for the name checks.
    EXPECT_TRUE(klCheckKernelMainThread());
}

TEST(ThreadIdentity, unnamedWorkerIsItsIdInParentheses)
{
    QString name;
    quint64 id = 0;
    runOnWorker(QString(), [&] {
        name = getCurrentThreadName();
        id = quint64(quintptr(getCurrentThreadID()));
    });
    EXPECT_EQ(name, QStringLiteral("(%1)").arg(id));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(\\d+\\)$")).match(name).hasMatch()) << name.toStdString();
}

TEST(ThreadIdentity, namedWorkerKeepsItsName)
{
    QString name;
    runOnWorker(QStringLiteral("Upload 2"), [&] { name = getCurrentThreadName(); });
    EXPECT_EQ(name, "Upload 2");
}

TEST(ThreadIdentity, setNameAndInfoActOnTheCallingThread)
{
    QString name;
    QVariant infoBefore, infoAfter;
    runOnWorker(QString(), [&] {
        infoBefore = getCurrentThreadInfo();
        setCurrentThreadName(QStringLiteral("Scanner"));
        setCurrentThreadInfo(QStringLiteral("space 7"));
        name = getCurrentThreadName();
        infoAfter = getCurrentThreadInfo();
    });
    EXPECT_FALSE(infoBefore.isValid());
    EXPECT_TRUE(infoBefore.toString().isEmpty());
    EXPECT_EQ(name, "Scanner");
    EXPECT_EQ(infoAfter.toString(), "space 7");
}

TEST(ThreadIdentity, stopTestsFollowInterruptionRequests)
{
    QSemaphore started, interrupted;
    bool runningBefore = false, requestedBefore = true, runningAfter = true, requestedAfter = false;
    bool finished = true;
    QThread* worker = QThread::create([&] {
        runningBefore = isCurrentThreadRunningNotInteruptRequested();
        requestedBefore = isCurrentThreadRunningInteruptRequested();
        finished = isCurrentThreadFinished();
        started.release();
        interrupted.acquire();
        runningAfter = isCurrentThreadRunningNotInteruptRequested();
        requestedAfter = isCurrentThreadRunningInteruptRequested();
    });
    worker->start();
    started.acquire();
    worker->requestInterruption();
    interrupted.release();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;

    EXPECT_TRUE(runningBefore);
    EXPECT_FALSE(requestedBefore);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(runningAfter);
    EXPECT_TRUE(requestedAfter);
}

TEST(ThreadIdentity, mainThreadCountsAsRunning)
{
    EXPECT_TRUE(isCurrentThreadRunningNotInteruptRequested());
    EXPECT_FALSE(isCurrentThreadRunningInteruptRequested());
    EXPECT_FALSE(isCurrentThreadFinished());
}

// ---- Thread checks --------------------------------------------------------

TEST(ThreadChecks, namesMustMatchExactly)
{
    struct Case
    {
        const char* name;
        bool kernel;
        bool fetcher;
    };
    const Case cases[] = {
        {"KERN", true, false},   {"kern", false, false},  {"KERN ", false, false},
        {"FETCH", false, true},  {"Fetch", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        bool kernel = false, fetcher = false, mainOrKernel = false, main = true, gui = true;
        runOnWorker(QString::fromLatin1(c.name), [&] {
            kernel = klCheckKernelMainThread();
            fetcher = klCheckModelDataFetcherThread();
            mainOrKernel = klCheckMainThreadOrKernelMainThread();
            main = klCheckMainThread();
            gui = klCheckGuiThread();
        });
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kernel, c.kernel);
        EXPECT_EQ(fetcher, c.fetcher);
        EXPECT_EQ(mainOrKernel, c.kernel);
        EXPECT_FALSE(main);
        EXPECT_FALSE(gui);
    }
}

TEST(ThreadChecks, plainCoreApplicationHasNoGuiThread)
{
    EXPECT_TRUE(klCheckMainThread());
    EXPECT_TRUE(klCheckMainThreadOrKernelMainThread());
    EXPECT_FALSE(klCheckGuiThread());
}

// ---- Assertions -----------------------------------------------------------

TEST(Assertions, printAssertWritesOneAssertRecordNamingTheCaller)
{
    CLogCapture log(CLog::LL_Warning);
    klPrintAssert("ok", "../../../../src/kernel/CLog", 477);

    const QList<CCapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 1);
    const CCapturedRecord& record = records.first();
    EXPECT_EQ(record.type, QtCriticalMsg);
    EXPECT_EQ(record.message, "ASSERT: \"ok\" in file CLog, line 477");
    EXPECT_EQ(record.context.getCategory(), "[Assert]");
    EXPECT_EQ(record.context.getFile(), "CGlobal");
    EXPECT_EQ(record.context.getFunction(), "klPrintAssert");
    EXPECT_TRUE(record.line.startsWith("[Assert]   MAIN CGlobal:klPrintAssert(")) << record.line.toStdString();
    EXPECT_TRUE(record.line.endsWith(") ASSERT: \"ok\" in file CLog, line 477")) << record.line.toStdString();
}

TEST(Assertions, textsOfTheReportingRoutines)
{
    CLogCapture log(CLog::LL_Warning);
    klPrintAssert("a > 0", "../src/x/CFoo", 12, "");
    klPrintAssert("a > 0", "../src/x/CFoo.cpp", -3, "too small");
    klReturnAssertMsg("p", "CBar", 9, nullptr);
    klReturnAssertMsg("p", "src/CBar.h", 9, "false");
    klPrintAssert("x", "src/dir/", 1);
    klPrintAssert("x", nullptr, 1);
    klPrintAssert("%2 stays", "%1", 5, "%3 too");

    EXPECT_EQ(log.messages(), QStringList({
                                  // The trailing blank goes with the trimming of records.
                                  "ASSERT: \"a > 0\" in file CFoo, line 12, msg",
                                  "ASSERT: \"a > 0\" in file CFoo, line -3, msg too small",
                                  "ASSERT: \"p\" in file CBar, line 9. will return \"\"",
                                  "ASSERT: \"p\" in file CBar, line 9. will return \"false\"",
                                  "ASSERT: \"x\" in file , line 1",
                                  "ASSERT: \"x\" in file , line 1",
                                  "ASSERT: \"%2 stays\" in file %1, line 5, msg %3 too",
                              }));
    for (const CCapturedRecord& record : log.records())
        EXPECT_EQ(record.context.getCategory(), "[Assert]");
    EXPECT_EQ(log.records().at(2).context.getFunction(), "klReturnAssertMsg");
}

TEST(Assertions, nothingBelowCriticalLevel)
{
    for (CLog::_Log_Level_ level : {CLog::LL_None, CLog::LL_Fatal}) {
        CLogCapture log(level);
        klPrintAssert("ok", "../../../../src/kernel/CLog", 477);
        klReturnAssertMsg("ok", "CLog", 1, "0");
        klDebugBreak("ok", "CLog", 1);
        EXPECT_TRUE(log.records().isEmpty()) << level;
    }
    CLogCapture log(CLog::LL_Critical);
    klPrintAssert("ok", "CLog", 1);
    EXPECT_EQ(log.records().size(), 1);
}

TEST(Assertions, debugBreakAddsTheCallStackAndGoesOn)
{
    CLogCapture log(CLog::LL_Warning);
    klDebugBreak("ready", "../src/sync/CScanner", 88);

    ASSERT_EQ(log.records().size(), 1);
    const CCapturedRecord record = log.records().first();
    EXPECT_EQ(record.context.getFunction(), "klDebugBreak");
    EXPECT_TRUE(record.message.startsWith("ASSERT: \"ready\" in file CScanner, line 88 Callstack for \"MAIN\"("))
        << record.message.toStdString();
    EXPECT_TRUE(record.message.contains("\n[bt]   0 ")) << record.message.toStdString();
    // Written as one line.
    EXPECT_FALSE(record.line.contains('\n'));
    EXPECT_TRUE(record.line.contains("\\n[bt]   0 "));
}

TEST(AssertionsDeathTest, fatalMessageEndsTheProcessAndShowsTheThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainThreadNameGuard guard;
    setCurrentThreadName(QStringLiteral("somebody"));
    // Written by Qt's default output: no handler is installed here.
    EXPECT_DEATH(printFatalMessage("../../src/db/CDBConnection", "aquire", 321, "failed: %s %n 100%"),
                 "\\[ -?[0-9]+ : MAIN : \\] \\[ CDBConnection : 321 : aquire \\] failed: %s %n 100%");
}

TEST(AssertionsDeathTest, coreDumpIsAFatalAssertion)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(klCoreDump("db != 0", "../src/db/CDataBase", 40),
                 "CGlobal : [0-9]+ : klCoreDump \\] ASSERT: \"db != 0\" in file CDataBase, line 40");
}

// ---- Logging statements ---------------------------------------------------

TEST(LoggingStatements, tagsTravelAsTheirMessageTypes)
{
    CLogCapture log(CLog::LL_Debug);
    KL_LOG << "a";
    KL_TRACE << "b";
    KL_INFO << "c";
    KL_WARNING << "d";
    KL_CRITICAL << "e";
    KL_ERROR << "f";

    const QList<CCapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 6);
    const struct
    {
        const char* tag;
        QtMsgType type;
    } expected[] = {{"[Log]", QtDebugMsg},       {"[Trace]", QtDebugMsg},    {"[Info]", QtWarningMsg},
                    {"[Warning]", QtWarningMsg}, {"[Critical]", QtCriticalMsg}, {"[Error]", QtCriticalMsg}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(records.at(i).context.getCategory(), expected[i].tag);
        EXPECT_EQ(records.at(i).type, expected[i].type);
        EXPECT_EQ(records.at(i).context.getFile(), "CGlobal_test");
        EXPECT_EQ(records.at(i).context.getFunction(), "TestBody");
    }
}

TEST(LoggingStatements, valuesAreWrittenUnquotedWithBlanksBetween)
{
    CLogCapture log(CLog::LL_Debug);
    KL_WARNING << "cannot open" << QStringLiteral("a b.txt") << 42;
    ASSERT_EQ(log.records().size(), 1);
    EXPECT_EQ(log.records().first().message, "cannot open a b.txt 42");
}

TEST(LoggingStatements, filteredStatementsEvaluateNothing)
{
    CLogCapture log(CLog::LL_Warning);
    int evaluated = 0;
    auto touch = [&evaluated] { return ++evaluated; };
    KL_LOG << touch();
    KL_TRACE << touch();
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(log.records().isEmpty());
    KL_WARNING << touch();
    EXPECT_EQ(evaluated, 1);
}

TEST(LoggingStatements, worksAsTheBodyOfAnIfWithElse)
{
    CLogCapture log(CLog::LL_Debug);
    for (bool flag : {true, false}) {
        if (flag)
            KL_WARNING << "then";
        else
            KL_WARNING << "else";
    }
    EXPECT_EQ(log.messages(), QStringList({"then", "else"}));
}
