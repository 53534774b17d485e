#include "kernel/CLog.h"

#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Runs the logger as the installed handler for one test, restoring the
// previous handler and settings afterwards.
class CLogRunning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Level = CLog::instance()->getLogLevel();
        m_Channel = CLog::instance()->getLogChannel();
        m_Previous = qInstallMessageHandler(nullptr);
        CLog::instance()->start();
    }
    void TearDown() override
    {
        CLog::instance()->stop();
        qInstallMessageHandler(m_Previous);
        CLog::instance()->setLogLevel(m_Level);
        CLog::instance()->setLogChannel(m_Channel);
        CLog::instance()->setMinimalOutput(false);
    }

    // Lines written to standard output and standard error while fn runs.
    static std::pair<QStringList, QStringList> consoleLines(const std::function<void()>& fn)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        fn();
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        return {out.split('\n', Qt::SkipEmptyParts), err.split('\n', Qt::SkipEmptyParts)};
    }

    CLog::_Log_Level_ m_Level = CLog::LL_Warning;
    CLog::_Log_Channel_ m_Channel = CLog::LC_StdoutStderr;
    QtMessageHandler m_Previous = nullptr;
};

} // namespace

TEST(CLog, isTheKernelLoggerWithLevelThreeByDefault)
{
    ASSERT_NE(CLog::instance(), nullptr);
    EXPECT_EQ(CKernel::sLogger(), CLog::instance());
    EXPECT_TRUE(CLog::exists());
    EXPECT_FALSE(CLog::isDestroyed());
    EXPECT_EQ(CLog::instance()->getLogLevel(), CLog::LL_Warning);
    EXPECT_EQ(CLog::instance()->getLogChannel(), CLog::LC_StdoutStderr);
}

TEST(CLog, levelTableDecidesWhichTypesPass)
{
    CLog* log = CLog::instance();
    const CLog::_Log_Level_ saved = log->getLogLevel();
    const struct
    {
        CLog::_Log_Level_ level;
        bool debug, warning, critical, fatal;
    } table[] = {
        {CLog::LL_None, false, false, false, false},   {CLog::LL_Fatal, false, false, false, true},
        {CLog::LL_Critical, false, false, true, true}, {CLog::LL_Warning, false, true, true, true},
        {CLog::LL_Debug, true, true, true, true},
    };
    for (const auto& row : table) {
        log->setLogLevel(row.level);
        SCOPED_TRACE(row.level);
        EXPECT_EQ(log->checkLogLevel(QtDebugMsg), row.debug);
        EXPECT_EQ(log->checkLogLevel(QtWarningMsg), row.warning);
        EXPECT_EQ(log->checkLogLevel(QtCriticalMsg), row.critical);
        EXPECT_EQ(log->checkLogLevel(QtFatalMsg), row.fatal);
        EXPECT_FALSE(log->checkLogLevel(QtInfoMsg));
        EXPECT_EQ(shouldLog(QtDebugMsg, QStringLiteral("[Log]")), row.debug);
    }
    log->setLogLevel(saved);
}

TEST(CLog, changeLogLevelIgnoresValuesAboveDebug)
{
    CLog* log = CLog::instance();
    const CLog::_Log_Level_ saved = log->setLogLevel(CLog::LL_Critical);
    log->changeLogLevel(5);
    EXPECT_EQ(log->getLogLevel(), CLog::LL_Critical);
    log->changeLogLevel(4);
    EXPECT_EQ(log->getLogLevel(), CLog::LL_Debug);
    log->changeLogLevel(0);
    EXPECT_EQ(log->getLogLevel(), CLog::LL_None);
    EXPECT_EQ(log->setLogLevel(saved), CLog::LL_None);
}

TEST_F(CLogRunning, splitsDebugToStdoutAndTheRestToStderr)
{
    CLog::instance()->setLogLevel(CLog::LL_Debug);
    const auto [out, err] = consoleLines([] {
        KL_LOG << "to stdout";
        KL_WARNING << "to stderr";
    });
    ASSERT_EQ(out.size(), 1);
    ASSERT_EQ(err.size(), 1);
    const QRegularExpression line(
        QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[Log\\]      MAIN "
                       "CLog_test:operator\\(\\)\\(\\d+\\) to stdout$"));
    EXPECT_TRUE(line.match(out.first()).hasMatch()) << out.first().toStdString();
    EXPECT_TRUE(err.first().endsWith(" to stderr")) << err.first().toStdString();
    EXPECT_TRUE(err.first().contains(" [Warning]  MAIN CLog_test:operator()(")) << err.first().toStdString();
}

TEST_F(CLogRunning, singleChannelsTakeEveryType)
{
    CLog::instance()->setLogLevel(CLog::LL_Debug);
    CLog::instance()->setLogChannel(CLog::LC_Stdout);
    auto lines = consoleLines([] {
        KL_LOG << "a";
        KL_ERROR << "b";
    });
    EXPECT_EQ(lines.first.size(), 2);
    EXPECT_TRUE(lines.second.isEmpty());

    CLog::instance()->setLogChannel(CLog::LC_Stderr);
    lines = consoleLines([] {
        KL_LOG << "a";
        KL_ERROR << "b";
    });
    EXPECT_TRUE(lines.first.isEmpty());
    EXPECT_EQ(lines.second.size(), 2);
}

TEST_F(CLogRunning, qtMessagesAreFilteredAndTaggedByType)
{
    CLog::instance()->setLogLevel(CLog::LL_Warning);
    const auto [out, err] = consoleLines([] {
        qDebug("dropped at level 3");
        qInfo("never written");
        qWarning("from Qt");
    });
    EXPECT_TRUE(out.isEmpty());
    ASSERT_EQ(err.size(), 1);
    // No location: two blanks between the thread name and the message.
    EXPECT_TRUE(err.first().endsWith(" [QWarning] MAIN  from Qt")) << err.first().toStdString();
}

TEST_F(CLogRunning, linesEndWithTheOpenStepsAndStayOneLine)
{
    CLog::instance()->setMinimalOutput(true);
    const auto [out, err] = consoleLines([] {
        CContext step("../src/sync/CArchiver", "archive", 12);
        KL_WARNING << "two\nlines";
    });
    ASSERT_EQ(err.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^\\d\\d:\\d\\d\\.\\d\\d\\d \\[Warning\\]  CLog_test:operator\\(\\)\\(\\d+\\) "
                                       "two\\\\nlines Stack: CArchiver:archive:12$"))
                    .match(err.first())
                    .hasMatch())
        << err.first().toStdString();
}

TEST_F(CLogRunning, afterTheStopTheConsoleShowsWarningsInTheLogsForm)
{
    CLog::instance()->stop();
    const auto [out, err] = consoleLines([] {
        KL_INFO << "state changed";
        KL_WARNING << "readable";
    });
    // Never the record as it travels, prefix included; an Info record is
    // below a warning.
    ASSERT_EQ(err.size(), 1) << err.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(err.first().contains(QLatin1String("<@["))) << err.first().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\S+ \\[Warning\\] +MAIN "
                                                  "CLog_test:operator\\(\\)\\(\\d+\\) readable$"))
                    .match(err.first())
                    .hasMatch())
        << err.first().toStdString();
}
