// The autostart entry in a throw-away home folder: real entry files, the
// test program standing in for the executable the entries start.
#include "system/CAutoStart.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kAutostartDir = QStringLiteral(".config/autostart/");

class CAutoStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        m_Program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        ASSERT_FALSE(m_Program.isEmpty());
    }

    CTestHome& home() { return m_Settings.home(); }
    QString entry(const QString& name) const { return kAutostartDir + name + QStringLiteral(".desktop"); }
    // An entry of `name` whose Exec line is `exec`.
    bool writeEntry(const QString& name, const QString& exec)
    {
        return home().writeFile(entry(name), ("[Desktop Entry]\r\nExec=" + exec + "\r\nName=" + name + "\r\n").toUtf8());
    }
    QString quotedProgram() const { return QLatin1Char('"') + m_Program + QStringLiteral("\" \"autostart\""); }

    CTestSettings m_Settings;
    QString m_Program;
};

TEST_F(CAutoStartTest, aFreshEntryHoldsTheEightKeysAndStartsThisProgram)
{
    CAutoStart autoStart;
    EXPECT_EQ(autoStart.entryName(), QStringLiteral("Launch Keldarine"));
    EXPECT_EQ(autoStart.entryPath(), home().filePath(entry(autoStart.entryName())));
    EXPECT_FALSE(autoStart.isActive());
    ASSERT_TRUE(autoStart.add());

    const QString expected = QStringLiteral("[Desktop Entry]\r\n"
                                            "Comment=Launches Keldarine\r\n"
                                            "Encoding=UTF-8\r\n"
                                            "Exec=\"%1\" \"autostart\"\r\n"
                                            "Icon=%2/logo.png\r\n"
                                            "Name=Launch Keldarine\r\n"
                                            "Type=Application\r\n"
                                            "Version=1.0\r\n"
                                            "X-GNOME-Autostart-enabled=true\r\n")
                                 .arg(m_Program, QFileInfo(m_Program).absolutePath());
    EXPECT_EQ(QString::fromUtf8(home().readFile(entry(QStringLiteral("Launch Keldarine")))), expected);
    EXPECT_TRUE(CAutoStart().isActive());
    // A second add finds it and leaves it as it is.
    ASSERT_TRUE(home().writeFile(entry(QStringLiteral("Launch Keldarine")), (expected + "X-Mine=1\r\n").toUtf8()));
    EXPECT_TRUE(autoStart.add());
    EXPECT_TRUE(home().readFile(entry(QStringLiteral("Launch Keldarine"))).endsWith("X-Mine=1\r\n"));

    EXPECT_TRUE(autoStart.remove());
    EXPECT_FALSE(home().exists(entry(QStringLiteral("Launch Keldarine"))));
    EXPECT_FALSE(autoStart.isActive());
    EXPECT_TRUE(autoStart.remove());
}

TEST_F(CAutoStartTest, aFileOfTheEntrysNameKeepsItsOtherKeysAndGroups)
{
    // Another program's file under the default name: not an entry of this
    // program, so add() writes its keys into it and keeps the rest.
    ASSERT_TRUE(home().writeFile(entry(QStringLiteral("Launch Keldarine")),
                                 "[Desktop Entry]\nExec=/bin/true\nName[de]=Starten\nX-Mine=1\n\n[Extra]\nKey=Value\n"));
    CAutoStart autoStart;
    ASSERT_TRUE(autoStart.add());
    const QString text = QString::fromUtf8(home().readFile(entry(QStringLiteral("Launch Keldarine"))));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\r\n"))) << text.toStdString();
    for (const QString& line : {QStringLiteral("Exec=\"%1\" \"autostart\"\r\n").arg(m_Program),
                                QStringLiteral("Name[de]=Starten\r\n"), QStringLiteral("X-Mine=1\r\n"),
                                QStringLiteral("\r\n[Extra]\r\nKey=Value\r\n"), QStringLiteral("Type=Application\r\n")})
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in " << text.toStdString();
    EXPECT_TRUE(autoStart.isActive());
}

TEST_F(CAutoStartTest, anExistingEntryOrAPortableInstallationIsLeftAsItIs)
{
    ASSERT_TRUE(writeEntry(QStringLiteral("mine"), quotedProgram()));
    const QByteArray before = home().readFile(entry(QStringLiteral("mine")));
    CAutoStart autoStart;
    EXPECT_TRUE(autoStart.add());
    EXPECT_EQ(autoStart.entryName(), QStringLiteral("mine"));
    EXPECT_EQ(home().readFile(entry(QStringLiteral("mine"))), before);
    EXPECT_FALSE(home().exists(entry(QStringLiteral("Launch Keldarine"))));

    ASSERT_TRUE(autoStart.remove());
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::InstallationType, QStringLiteral("PortableApps")));
    EXPECT_TRUE(CAutoStart().add());
    EXPECT_TRUE(QDir(home().filePath(kAutostartDir)).isEmpty());
    CSettings::instance()->removeSetting(CSetting::InstallationType);
}

TEST_F(CAutoStartTest, onlyAnExecWhoseProgramIsThisExecutableCounts)
{
    const QString link = home().filePath(QStringLiteral("bin/keldarine-link"));
    ASSERT_TRUE(QDir().mkpath(home().filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::link(m_Program, link));
    struct Case
    {
        const char* what;
        QString exec;
        bool ours;
    };
    const Case cases[] = {
        {"quoted with an argument", quotedProgram(), true},
        {"nothing but the path", m_Program, true},
        {"quoted link to the program", QLatin1Char('"') + link + QStringLiteral("\" \"autostart\""), true},
        {"unquoted with an argument", m_Program + QStringLiteral(" autostart"), false},
        {"empty", QString(), false},
        {"only quotes", QStringLiteral("\"\" \"\""), false},
        {"another program", QStringLiteral("\"/bin/true\" \"autostart\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeEntry(QStringLiteral("entry"), c.exec));
        EXPECT_EQ(CAutoStart().isActive(), c.ours);
    }
    // An entry without Exec, and a folder of an entry's name.
    ASSERT_TRUE(home().writeFile(entry(QStringLiteral("entry")), "[Desktop Entry]\r\nName=x\r\n"));
    ASSERT_TRUE(home().mkdir(entry(QStringLiteral("folder"))));
    EXPECT_FALSE(CAutoStart().isActive());
    EXPECT_TRUE(home().exists(entry(QStringLiteral("folder"))));
}

TEST_F(CAutoStartTest, duplicatesGoAndTheFirstByNameStays)
{
    for (const char* name : {"b-second", "A-first", "C-third"})
        ASSERT_TRUE(writeEntry(QString::fromLatin1(name), quotedProgram()));
    CAutoStart autoStart;
    EXPECT_TRUE(autoStart.isActive());
    EXPECT_EQ(autoStart.entryName(), QStringLiteral("A-first"));
    EXPECT_TRUE(home().exists(entry(QStringLiteral("A-first"))));
    EXPECT_FALSE(home().exists(entry(QStringLiteral("b-second"))));
    EXPECT_FALSE(home().exists(entry(QStringLiteral("C-third"))));
}

// A program in a folder named like this executable is another program: its
// entry is neither this program's nor a duplicate to delete.
TEST_F(CAutoStartTest, anotherProgramsEntryWithThisExecutablesNameInItsPathSurvives)
{
    const QString tools = QFileInfo(m_Program).fileName() + QStringLiteral("-tools");
    ASSERT_TRUE(home().writeFile(tools + QStringLiteral("/backup.sh"), "#!/bin/sh\n"));
    const QString foreignExec = QLatin1Char('"') + home().filePath(tools + QStringLiteral("/backup.sh")) +
                                QStringLiteral("\" \"--now\"");
    ASSERT_TRUE(writeEntry(QStringLiteral("0-backup"), foreignExec));
    const QByteArray foreign = home().readFile(entry(QStringLiteral("0-backup")));

    CAutoStart alone;
    EXPECT_FALSE(alone.isActive());
    EXPECT_TRUE(alone.remove());
    EXPECT_EQ(home().readFile(entry(QStringLiteral("0-backup"))), foreign);

    ASSERT_TRUE(writeEntry(QStringLiteral("mine"), quotedProgram()));
    CAutoStart withOurs;
    EXPECT_TRUE(withOurs.isActive());
    EXPECT_EQ(withOurs.entryName(), QStringLiteral("mine"));
    EXPECT_TRUE(withOurs.remove());
    EXPECT_FALSE(home().exists(entry(QStringLiteral("mine"))));
    EXPECT_EQ(home().readFile(entry(QStringLiteral("0-backup"))), foreign);
}

TEST_F(CAutoStartTest, removeDeletesTheEntryFoundAndItsOldKdeEntryOnly)
{
    // Without an entry of this program nothing goes, not even the KDE one.
    ASSERT_TRUE(writeEntry(QStringLiteral("Launch Keldarine"), QStringLiteral("\"/bin/true\"")));
    ASSERT_TRUE(home().writeFile(QStringLiteral(".kde/Autostart/Launch Keldarine"), "old"));
    ASSERT_TRUE(home().writeFile(QStringLiteral(".kde/Autostart/Mine"), "old"));
    EXPECT_TRUE(CAutoStart().remove());
    EXPECT_TRUE(home().exists(QStringLiteral(".kde/Autostart/Launch Keldarine")));

    // This program's entry under another name: that file goes, with the KDE
    // entry of its name; the file of the default name is another program's.
    ASSERT_TRUE(writeEntry(QStringLiteral("Mine"), quotedProgram()));
    CAutoStart autoStart;
    EXPECT_TRUE(autoStart.remove());
    EXPECT_FALSE(home().exists(entry(QStringLiteral("Mine"))));
    EXPECT_FALSE(home().exists(QStringLiteral(".kde/Autostart/Mine")));
    EXPECT_TRUE(home().exists(entry(QStringLiteral("Launch Keldarine"))));
    EXPECT_TRUE(home().exists(QStringLiteral(".kde/Autostart/Launch Keldarine")));
}

TEST_F(CAutoStartTest, anEntryThatCannotBeWrittenIsReportedAsFailed)
{
    CAutoStart autoStart;
    // The autostart folder's place is taken by a file: nothing can be written
    // and the file stays as it was.
    ASSERT_TRUE(home().writeFile(QStringLiteral(".config/autostart"), "not a folder"));
    EXPECT_FALSE(autoStart.add());
    EXPECT_FALSE(autoStart.isActive());
    EXPECT_EQ(home().readFile(QStringLiteral(".config/autostart")), QByteArray("not a folder"));
}

// Without an application object the executable's path is unknown.
KL_TEST_HELPER(autostartWithoutProgramPath)
{
    CLogCapture log;
    CAutoStart autoStart;
    const bool active = autoStart.isActive();
    const bool added = autoStart.add();
    std::printf("active=%d added=%d critical=%d written=%d\n", int(active), int(added),
                log.count(QStringLiteral("unable to get applicationFilePath")),
                int(QFileInfo::exists(autoStart.entryPath())));
    std::fflush(stdout);
    return 0;
}

TEST(CAutoStart, anUnknownExecutablePathIsReportedAsNoEntry)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("autostartWithoutProgramPath"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardOutput().contains("active=0 added=0 critical=2 written=0"));
}

} // namespace
