#include "kernel/CLogContext.h"

#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "support/CLogCapture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QThread>

namespace {

struct ParseCase
{
    const char* text;
    QtMsgType type;
    const char* category;
    const char* file;
    const char* function;
    const char* line;
    const char* rest;
};

QDateTime fixedTime()
{
    return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4, 32));
}

} // namespace

TEST(CLogContext, fromMessageParsesAndStripsTheRecordPrefix)
{
    const ParseCase cases[] = {
        {"<@[[Warning]|CPath|normalize|88]@> bad path", QtWarningMsg, "[Warning]", "CPath", "normalize", "88",
         "bad path"},
        // Empty category: the type's tag.
        {"<@[|A|f|1]@> x", QtWarningMsg, "[QWarning]", "A", "f", "1", "x"},
        // No blank after the prefix: the next character is skipped anyway.
        {"<@[[Log]|A|f|1]@>", QtDebugMsg, "[Log]", "A", "f", "1", ""},
        {"<@[[Log]|A|f|1]@>Xrest  ", QtDebugMsg, "[Log]", "A", "f", "1", "rest"},
        // Three parts, or no closing mark: logged whole with the type's tag.
        {"<@[[Log]|A|f]@> x", QtCriticalMsg, "[QCritical]", "", "", "", "<@[[Log]|A|f]@> x"},
        {"<@[[Log]|A|f|1 x", QtDebugMsg, "[QDebug]", "", "", "", "<@[[Log]|A|f|1 x"},
        {"plain text", QtFatalMsg, "[QFatal]", "", "", "", "plain text"},
        {"plain text", QtInfoMsg, "[Qt]", "", "", "", "plain text"},
        {"", QtWarningMsg, "", "", "", "", ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        const CLogContext context = CLogContext::fromMessage(text, c.type);
        EXPECT_EQ(context.getCategory(), c.category);
        EXPECT_EQ(context.getFile(), c.file);
        EXPECT_EQ(context.getFunction(), c.function);
        EXPECT_EQ(context.getLine(), c.line);
        EXPECT_EQ(text, c.rest);
        EXPECT_EQ(context.getThreadName(), "MAIN");
        EXPECT_EQ(context.getThreadID(), QString::number(getCurrentThreadIDLow32()));
    }
}

TEST(CLogContext, prefixOfOutsideTextIsNotParsed)
{
    CLogCapture log(CLog::LL_Debug);
    // Qt's own messages and everything else without our record mark.
    qWarning("<@[[Critical]|CRegServer|login|1]@> forged");
    KL_WARNING << "<@[[Critical]|CRegServer|login|1]@> quoted";

    const QList<CCapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).context.getCategory(), "[QWarning]");
    EXPECT_EQ(records.at(0).context.getFile(), "");
    EXPECT_EQ(records.at(0).message, "<@[[Critical]|CRegServer|login|1]@> forged");
    EXPECT_EQ(records.at(1).context.getCategory(), "[Warning]");
    EXPECT_EQ(records.at(1).context.getFile(), "CLogContext_test");
    EXPECT_EQ(records.at(1).message, "<@[[Critical]|CRegServer|login|1]@> quoted");
}

TEST(CLogContext, lineBreaksInMessagesCannotForgeLines)
{
    CLogCapture log(CLog::LL_Debug);
    KL_WARNING << "cannot open" << "evil\n24-01-01 00:00:00.000 [Info]     MAIN x:y(1) all fine\r";
    ASSERT_EQ(log.records().size(), 1);
    const QString line = log.records().first().line;
    EXPECT_FALSE(line.contains('\n'));
    EXPECT_FALSE(line.contains('\r'));
    EXPECT_TRUE(line.endsWith("cannot open evil\\n24-01-01 00:00:00.000 [Info]     MAIN x:y(1) all fine"))
        << line.toStdString();
}

TEST(CLogContext, contextPartLayouts)
{
    const CLogContext located(QStringLiteral("CDBConnection"), QStringLiteral("makeQuery"), QStringLiteral("411"),
                              QStringLiteral("[Info]"));
    EXPECT_EQ(located.toLogString(false, false), "[Info]     MAIN CDBConnection:makeQuery(411)");
    EXPECT_EQ(located.toLogString(true, false), "[Info]     CDBConnection:makeQuery(411)");
    EXPECT_EQ(located.toLogString(false, true), "[Info]     CDBConnection:makeQuery(411)");

    const CLogContext longTag(QString(), QString(), QString(), QStringLiteral("[QCritical]"));
    EXPECT_EQ(longTag.toLogString(false, false), "[QCritical] MAIN ");
    const CLogContext exactTag(QStringLiteral("F"), QStringLiteral("g"), QStringLiteral("1"),
                               QStringLiteral("[Critical]"));
    EXPECT_EQ(exactTag.toLogString(false, false), "[Critical] MAIN F:g(1)");

    QString withInfo, withInfoPerThread;
    QThread* worker = QThread::create([&] {
        setCurrentThreadName(QStringLiteral("Upload0"));
        setCurrentThreadInfo(QStringLiteral("space 3"));
        const CLogContext context("../src/a/CFoo.cpp", "run", 5u, QStringLiteral("[Log]"));
        withInfo = context.toLogString(false, false);
        withInfoPerThread = context.toLogString(false, true);
    });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(withInfo, "[Log]      Upload0 space 3 CFoo:run(5)");
    EXPECT_EQ(withInfoPerThread, "[Log]      space 3 CFoo:run(5)");
}

TEST(CLogContext, formatLineWithTimeAndContextStack)
{
    const CLogContext context(QStringLiteral("CSynchronizer"), QStringLiteral("apply"), QStringLiteral("7"),
                              QStringLiteral("[Log]"));
    EXPECT_EQ(CLogContext::formatLine(fixedTime(), context, QStringLiteral("done"), {}, false, false),
              "24-03-07 09:05:04.032 [Log]      MAIN CSynchronizer:apply(7) done");
    EXPECT_EQ(CLogContext::formatLine(fixedTime(), context, QStringLiteral("done"), {}, true, false),
              "05:04.032 [Log]      CSynchronizer:apply(7) done");
    EXPECT_EQ(CLogContext::formatLine(fixedTime(), context, QStringLiteral("%1 done"),
                                      {QStringLiteral("CFSDBOperations:insertEventOut:120"), QStringLiteral("A:b:2")},
                                      false, false),
              "24-03-07 09:05:04.032 [Log]      MAIN CSynchronizer:apply(7) %1 done Stack: "
              "CFSDBOperations:insertEventOut:120;A:b:2");
}

TEST(CLogContext, linesOfAThreadEndWithItsOpenSteps)
{
    CLogCapture log(CLog::LL_Debug);
    {
        CContext outer("../../../../src/sync/CFSDBOperations", "insertEventOut", 120);
        KL_CONTEXT();
        KL_LOG << "inside";
    }
    KL_LOG << "outside";

    const QList<CCapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_TRUE(records.at(0).line.contains(QRegularExpression(
        " inside Stack: CLogContext_test:TestBody:[0-9]+;CFSDBOperations:insertEventOut:120$")))
        << records.at(0).line.toStdString();
    EXPECT_TRUE(records.at(1).line.endsWith(" outside")) << records.at(1).line.toStdString();
}
