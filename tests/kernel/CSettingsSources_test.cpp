// Loading the settings from all their sources, in order, from real files in
// a temporary home folder.
#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class SettingsSources : public ::testing::Test
{
protected:
    void writeIni(const QByteArray& text) { ASSERT_TRUE(world.home().writeFile("keldarine.ini", text)); }
    void writeUserSettings(const QByteArray& text)
    {
        ASSERT_TRUE(world.home().writeFile(".moravelle/keldarine.settings", text));
    }
    QString logLevel() { return CSettings::instance()->getSettingAsString(CSetting::LogLevel); }

    CTestSettings world;
};

} // namespace

TEST_F(SettingsSources, commandLineWinsOverEveryFile)
{
    writeIni("[Settings]\nlog-level=critical\n");
    writeUserSettings("[Settings]\nlog-level=fatal\n");
    world.load({QStringLiteral("--log-level=warning")});
    EXPECT_EQ(logLevel(), QStringLiteral("warning"));
}

TEST_F(SettingsSources, laterFilesOverrideEarlierOnes)
{
    writeIni("[General]\nlog-level=none\npoll-interval=90\n[Settings]\nlog-level=critical\n");
    world.load();
    // Settings of the section Settings are applied after the top level.
    EXPECT_EQ(logLevel(), QStringLiteral("critical"));
    writeUserSettings("[Settings]\nlog-level=fatal\n");
    world.load();
    EXPECT_EQ(logLevel(), QStringLiteral("fatal"));
}

TEST_F(SettingsSources, argumentWithoutValueChangesNothing)
{
    writeIni("[Settings]\nlog-level=critical\n");
    world.load({QStringLiteral("--log-level")});
    EXPECT_EQ(logLevel(), QStringLiteral("critical"));
    // With "ro" it only fixes the value that is there.
    CLogCapture log;
    world.load({QStringLiteral("--log-level-ro")});
    EXPECT_EQ(logLevel(), QStringLiteral("debug"));
    EXPECT_GE(log.count(QStringLiteral("is readonly")), 1);
}

TEST_F(SettingsSources, dataPathComesOnlyFromTheUsersFile)
{
    CLogCapture log;
    writeIni("[Settings]\ndata-path=/srv/ini\n");
    world.load({QStringLiteral("--data-path=/srv/args")});
    EXPECT_EQ(CSettings::instance()->getDataPath(), world.home().cpath(".moravelle"));
    // Once per pass over the arguments (no distributor file: two passes).
    EXPECT_EQ(log.count(QStringLiteral("may not be set by the program args")), 2);
    EXPECT_EQ(log.count(QStringLiteral("may not be set by the keldarine.ini file")), 1);

    writeUserSettings("[Settings]\ndata-path=/srv/user\n");
    world.load();
    EXPECT_EQ(CSettings::instance()->getDataPath(), CPath("/srv/user"));
}

TEST_F(SettingsSources, qualifiedKeysApplyOnlyWhereTheyFit)
{
    CLogCapture log;
    writeIni("[Settings]\n"
             "log-level-win=none\n"
             "poll-interval-linux=120\n"
             "tint-color-mac=000000\n"
             "log-level-lt1.0.0.0=fatal\n"
             "http-timeout-ge1.0.0.0=30\n"
             "block-size-agent=512000\n");
    world.load();
    EXPECT_EQ(logLevel(), QStringLiteral("debug"));
    EXPECT_EQ(CSettings::instance()->getSettingAsInt(CSetting::PollInterval), 60) << "only by distributor";
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::TintColor), QStringLiteral("ffffff"));
    EXPECT_EQ(CSettings::instance()->getSettingAsInt(CSetting::HttpTimeout), 30);
    EXPECT_EQ(CSettings::instance()->getSettingAsInt(CSetting::BlockSize), 256000);
    // Keys for other platforms and versions are passed over silently.
    EXPECT_EQ(log.count(QStringLiteral("win")), 0);
    EXPECT_EQ(log.count(QStringLiteral("lt1.0.0.0")), 0);
}

TEST_F(SettingsSources, readOnlyMarkHoldsAgainstLaterFilesButNotTheCommandLine)
{
    CLogCapture log;
    writeIni("[Settings]\nlog-level-ro=warning\ntint-color=123456\n");
    writeUserSettings("[Settings]\nlog-level=fatal\ntint-color-ro=abcdef\n");
    world.load();
    EXPECT_EQ(logLevel(), QStringLiteral("warning"));
    EXPECT_EQ(log.count(QStringLiteral("is readonly")), 1);
    EXPECT_FALSE(CSettings::instance()->setSetting(CSetting::LogLevel, "none"));
    world.load({QStringLiteral("--log-level=critical")});
    EXPECT_EQ(logLevel(), QStringLiteral("critical"));
}

TEST_F(SettingsSources, unknownKeysAndArgumentsAreReported)
{
    CLogCapture log;
    writeIni("[Settings]\nno-such-thing=1\n#commented=2\nneeded-thing-req=3\n");
    world.load({QStringLiteral("bogus"), QStringLiteral("webgui"), QStringLiteral("--device=softwarecontext"),
                QStringLiteral("--Single-Process")});
    EXPECT_EQ(log.count(QStringLiteral("Ignoring unknown parameter: no-such-thing")), 1);
    EXPECT_EQ(log.count(QStringLiteral("commented")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Unknown required parameter: needed-thing-req")), 1);
    // Once per pass over the arguments.
    EXPECT_EQ(log.count(QStringLiteral("Unknown command line argument: bogus")), 2);
    EXPECT_EQ(log.count(QStringLiteral("webgui")), 0);
    EXPECT_EQ(log.count(QStringLiteral("device")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Single-Process")), 0);
}

TEST_F(SettingsSources, programPathIsDroppedOnlyInFirstPlace)
{
    CLogCapture log;
    const QString self = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    world.load({self, QStringLiteral("--enable-multi-processes")});
    EXPECT_EQ(log.count(QStringLiteral("Unknown command line argument:")), 0);
    world.load({QStringLiteral("--tint-color=000000"), self});
    EXPECT_EQ(log.count(QStringLiteral("Unknown command line argument:")), 2);
}

TEST_F(SettingsSources, savedChangesSurviveAReloadButLoadedValuesAreNotSaved)
{
    writeIni("[Settings]\nhttp-timeout=30\n");
    CSettings* s = world.load();
    ASSERT_TRUE(s->setSetting(CSetting::TintColor, "00ff00"));
    s->saved()->sync();
    world.load();
    EXPECT_EQ(s->getSettingAsString(CSetting::TintColor), QStringLiteral("00ff00"));
    QSettings file(world.settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(file.contains(QStringLiteral("Settings/http-timeout")));
}

TEST_F(SettingsSources, reloadAnnouncesEveryValueAndTheReset)
{
    writeIni("[Settings]\nhttp-timeout=30\ntint-color=000000\n");
    CSettings* s = CSettings::instance();
    QSignalSpy changed(s, &CSettings::settingChanged);
    QSignalSpy reset(s, &CSettings::settingsReset);
    world.load({QStringLiteral("--language=de_DE")});
    EXPECT_EQ(reset.count(), 1);
    QList<int> ids;
    for (const auto& args : changed)
        ids.append(args.at(0).toInt());
    EXPECT_EQ(ids.count(int(CSetting::Language)), 2);
    EXPECT_EQ(ids.count(int(CSetting::HttpTimeout)), 1);
    EXPECT_EQ(ids.count(int(CSetting::TintColor)), 1);
}

TEST_F(SettingsSources, originRulesDecideWhoMaySetWhat)
{
    using S = CSetting;
    const struct
    {
        S::ID id;
        S::Origin origin;
        bool allowed;
    } cases[] = {
        {S::DataPath, S::SettingsFile, true},
        {S::DataPath, S::ProgramArgs, false},
        {S::DataPath, S::DistributorFile, false},
        {S::KeldarineHome, S::ProgramArgs, true},
        {S::KeldarineHome, S::RegistrationServer, false},
        {S::NewDataPath, S::DistributorFile, true},
        {S::NewDataPath, S::ProgramArgs, false},
        {S::PerformDbRecovery, S::ProgramArgs, true},
        {S::PerformDbRecovery, S::IniFile, false},
        {S::PollInterval, S::DistributorFile, true},
        {S::PollInterval, S::RegistrationServer, true},
        {S::PollInterval, S::SettingsFile, false},
        {S::EnableRegistration, S::PreLoginSettings, true},
        {S::EnableRegistration, S::RegistrationServer, false},
        {S::EnableWebdav, S::RegistrationServer, true},
        {S::EnableWebdav, S::PreLoginSettings, false},
        {S::EnableDataRetention, S::DistributorFile, true},
        {S::EnableDataRetention, S::RegistrationServer, false},
        {S::AllowLocalEncryption, S::PreLoginSettings, true},
        {S::TintColor, S::RegistrationServer, true},
        // The remote origins may not move files, open the local API or
        // weaken transport security.
        {S::KeldarineHome, S::PreLoginSettings, false},
        {S::IniFilePath, S::PreLoginSettings, false},
        {S::SettingsFilePath, S::PreLoginSettings, false},
        {S::NewDataPath, S::RegistrationServer, false},
        {S::SpacesPath, S::RegistrationServer, false},
        {S::ConsolePipe, S::PreLoginSettings, false},
        {S::TemporaryExportPath, S::RegistrationServer, false},
        {S::HttpApiPort, S::RegistrationServer, false},
        {S::HttpApiPassword, S::PreLoginSettings, false},
        {S::EnableShellExtension, S::RegistrationServer, false},
        {S::IgnoreSslErrors, S::RegistrationServer, false},
        {S::IgnoreSslErrors, S::DistributorFile, true},
        {S::SendPlaintextPassword, S::RegistrationServer, false},
        {S::SendPlaintextPassword, S::DistributorFile, true},
        {S::SpacesPath, S::SettingsFile, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSettings::isOriginAllowed(c.id, c.origin), c.allowed) << c.id << " from " << c.origin;
}

TEST_F(SettingsSources, remoteSettingsApplyOnTopWithinTheirRules)
{
    CLogCapture log;
    CSettings* s = world.load({QStringLiteral("--tint-color=000000")});
    const QList<CIniValue> fromServer = {{"Settings", "tint-color", "ff0000"},
                                         {"", "ignore-ssl-errors", "true"},
                                         {"x", "spaces-path", "/tmp/elsewhere"},
                                         {"x", "unknown-from-server", "1"}};
    s->setFromIniValues(fromServer, CSetting::RegistrationServer);
    EXPECT_EQ(s->getSettingAsString(CSetting::TintColor), QStringLiteral("ff0000"));
    EXPECT_FALSE(s->getSettingAsBool(CSetting::IgnoreSslErrors));
    EXPECT_NE(s->getSpacesPath(), CPath("/tmp/elsewhere"));
    EXPECT_EQ(log.count(QStringLiteral("ignore-ssl-errors may not be set by the Registration Server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("spaces-path may not be set by the Registration Server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Ignoring unknown parameter: unknown-from-server 5")), 1);
}

TEST_F(SettingsSources, distributorFileSitsBetweenTheCommandLineAndTheIniFile)
{
    CLogCapture log;
    ASSERT_TRUE(world.writeDistributor("code=acme\n[Settings]\nlog-level-ro=warning\ndata-path=/srv/dist\n"
                                       "poll-interval=90\nreg-server-url=http://reg.acme/\nlog-level-win=none\n"));
    writeIni("[Settings]\nlog-level=critical\n");
    writeUserSettings("[Settings]\nlog-level=fatal\n");
    world.load({QStringLiteral("--tint-color=000000")});
    EXPECT_EQ(logLevel(), QStringLiteral("warning"));
    EXPECT_EQ(log.count(QStringLiteral("log-level is readonly")), 2);
    EXPECT_EQ(log.count(QStringLiteral("data-path may not be set by the DISTRIBUTOR file")), 1);
    EXPECT_EQ(CSettings::instance()->getDataPath(), world.home().cpath(".moravelle"));
    EXPECT_EQ(CSettings::instance()->getSettingAsInt(CSetting::PollInterval), 90);
    // The distributor's own keys and keys for other platforms pass silently.
    EXPECT_EQ(log.count(QStringLiteral("reg-server-url")), 0);
    EXPECT_EQ(log.count(QStringLiteral("log-level-win")), 0);
    EXPECT_FALSE(CSettings::instance()->setSetting(CSetting::LogLevel, "none"));

    world.load({QStringLiteral("--log-level=critical")});
    EXPECT_EQ(logLevel(), QStringLiteral("critical"));
}
