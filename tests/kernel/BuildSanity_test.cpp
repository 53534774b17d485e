#include <gtest/gtest.h>

#include <QCoreApplication>

// The test harness itself: an application object exists and HOME is private.
TEST(TestHarness, runsWithApplicationAndPrivateHome)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_NE(qgetenv("HOME"), QByteArray("/root"));
}
