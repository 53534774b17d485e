#include "app/CAutoStart.h"

#include "support/CTestHome.h"

#include <gtest/gtest.h>

TEST(CAutoStart, addWritesAnEntryThatStartsThisProgramAndRemoveDeletesIt)
{
    const CTestHome home;
    CAutoStart entry;
    const QString relative = QStringLiteral(".config/autostart/") + entry.entryName() + QStringLiteral(".desktop");
    EXPECT_EQ(entry.entryPath(), home.filePath(relative));
    EXPECT_FALSE(entry.isActive());
    EXPECT_TRUE(entry.remove());

    ASSERT_TRUE(entry.add());
    EXPECT_TRUE(entry.isActive());
    const QString text = QString::fromUtf8(home.readFile(relative));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\" \"autostart\"\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Type=Application\r\n"))) << text.toStdString();
    // A second add finds the entry and leaves it as it is.
    ASSERT_TRUE(home.writeFile(relative, "[Desktop Entry]\r\nX-Mine=1\r\n"));
    EXPECT_TRUE(entry.add());
    EXPECT_EQ(home.readFile(relative), QByteArray("[Desktop Entry]\r\nX-Mine=1\r\n"));

    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(entry.isActive());
    EXPECT_FALSE(home.exists(relative));
}

TEST(CAutoStart, anEntryThatCannotBeWrittenIsReportedAsFailed)
{
    const CTestHome home;
    CAutoStart entry;
    // The autostart folder's place is taken by a file: nothing can be written
    // and the file stays as it was.
    ASSERT_TRUE(home.writeFile(QStringLiteral(".config/autostart"), "not a folder"));
    EXPECT_FALSE(entry.add());
    EXPECT_FALSE(entry.isActive());
    EXPECT_EQ(home.readFile(QStringLiteral(".config/autostart")), QByteArray("not a folder"));
}
