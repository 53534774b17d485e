// The settings store: typed reading with limits, checked writing, the user's
// settings file as the place where changes survive, and the keys with their
// qualifiers.
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override { s = world.load(); }

    // What the user's settings file holds for a key of group "Settings".
    QVariant inFile(const char* key)
    {
        s->saved()->sync();
        QSettings file(world.settingsFile(), QSettings::IniFormat);
        return file.value(QStringLiteral("Settings/") + QLatin1String(key));
    }

    CTestSettings world;
    CSettings* s = nullptr;
};

} // namespace

TEST_F(SettingsStore, startsAtTheTableDefaults)
{
    EXPECT_EQ(s->getSettingAsInt(CSetting::LogLevel), 0);
    EXPECT_EQ(s->getSettingAsString(CSetting::LogLevel), QStringLiteral("debug"));
    EXPECT_EQ(s->getSettingAsInt(CSetting::EnableZoda3), 1);
    EXPECT_EQ(s->getSettingAsInt(CSetting::DefaultInvitationRights), 1345);
    EXPECT_EQ(s->getSettingAsInt(CSetting::NotificationTypes), 63);
    EXPECT_EQ(s->getSettingAsInt(CSetting::BlockSize), 256000);
    EXPECT_EQ(s->getSettingAsInt(CSetting::AutostartDelay), 1);
    EXPECT_EQ(s->getSettingAsInt(CSetting::VersionCacheTimeout), 300);
    EXPECT_FALSE(s->getSettingAsBool(CSetting::IgnoreSslErrors));
    EXPECT_TRUE(s->getSettingAsBool(CSetting::CheckForUpdates));
    EXPECT_TRUE(s->resetDone());
}

TEST_F(SettingsStore, integersAreHeldWithinTheirLimits)
{
    CLogCapture log;
    ASSERT_TRUE(s->setSetting(CSetting::PollInterval, 5));
    EXPECT_EQ(s->getSettingAsInt(CSetting::PollInterval), 20);
    ASSERT_TRUE(s->setSetting(CSetting::PollInterval, "soon"));
    EXPECT_EQ(s->getSettingAsInt(CSetting::PollInterval), 20);
    EXPECT_EQ(log.count(QStringLiteral("invalid integer value")), 1);
    ASSERT_TRUE(s->setSetting(CSetting::AutostartDelay, 600));
    EXPECT_EQ(s->getSettingAsInt(CSetting::AutostartDelay), 60);
    s->setMinimumValue(CSetting::PollInterval, 90);
    ASSERT_TRUE(s->setSetting(CSetting::PollInterval, 60));
    EXPECT_EQ(s->getSettingAsInt(CSetting::PollInterval), 90);
}

TEST_F(SettingsStore, choicesAndBoolsReadAsTheirPosition)
{
    CLogCapture log;
    ASSERT_TRUE(s->setSetting(CSetting::LogLevel, "none"));
    EXPECT_EQ(s->getSettingAsInt(CSetting::LogLevel), 4);
    // Text outside the choices is kept but reads as the first choice.
    ASSERT_TRUE(s->setSetting(CSetting::LogLevel, "loud"));
    EXPECT_EQ(s->getSettingAsString(CSetting::LogLevel), QStringLiteral("loud"));
    EXPECT_EQ(s->getSettingAsInt(CSetting::LogLevel), 0);
    ASSERT_TRUE(s->setSetting(CSetting::CheckForUpdates, "TRUE"));
    EXPECT_EQ(s->getSettingAsString(CSetting::CheckForUpdates), QStringLiteral("TRUE"));
    EXPECT_FALSE(s->getSettingAsBool(CSetting::CheckForUpdates));
    EXPECT_EQ(log.count(QStringLiteral("unrecognized value")), 2);
    log.clear();
    EXPECT_EQ(s->getSettingAsInt(CSetting::HttpUserAgent), 0);
    EXPECT_EQ(log.count(QStringLiteral("is a string value")), 1);
    EXPECT_TRUE(s->getSettingEnumValues(CSetting::CheckForUpdates).isEmpty());
}

TEST_F(SettingsStore, choicesSetByNumberMustExist)
{
    CLogCapture log;
    EXPECT_FALSE(s->setSetting(CSetting::SyncNetworkConnection, 3));
    EXPECT_EQ(log.count(QStringLiteral("Invalid enum")), 1);
    EXPECT_FALSE(s->setSetting(CSetting::SyncNetworkConnection, -1));
    EXPECT_EQ(s->getSettingAsString(CSetting::SyncNetworkConnection), QStringLiteral("any"));
    EXPECT_TRUE(s->setSetting(CSetting::SyncNetworkConnection, 1));
    EXPECT_EQ(s->getSettingAsString(CSetting::SyncNetworkConnection), QStringLiteral("wifi"));
    EXPECT_TRUE(s->setSetting(CSetting::PollInterval, 45LL));
    EXPECT_EQ(s->getSettingAsString(CSetting::PollInterval), QStringLiteral("45"));
    EXPECT_TRUE(s->setSetting(CSetting::PerformDbRecovery, true));
    EXPECT_EQ(s->getSettingAsString(CSetting::PerformDbRecovery), QStringLiteral("true"));
}

TEST_F(SettingsStore, unassignedIDsAreRefused)
{
    CLogCapture log;
    EXPECT_FALSE(s->setSetting(CSetting::ID(99), "x"));
    EXPECT_FALSE(s->setSetting(CSetting::ID(110), 1));
    EXPECT_FALSE(s->setSetting(CSetting::NoSetting, true));
    EXPECT_EQ(s->convertSetting(CSetting::ID(-3), QStringLiteral("v")), QStringLiteral("v"));
    EXPECT_EQ(log.count(QStringLiteral("Invalid setting")), 4);
}

TEST_F(SettingsStore, oldInvitationModesAreMappedWhenStored)
{
    const struct
    {
        const char* given;
        const char* stored;
    } cases[] = {{"all-versions", "offline-available"},
                 {"current-version-only", "offline-available"},
                 {"directory-information-only", "non-offline-available"},
                 {"no-sync-to-filesystem", "archived"},
                 {"All-Versions", "All-Versions"},
                 {"virtual", "virtual"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s->setSetting(CSetting::AutoAcceptInvitationMode, c.given));
        EXPECT_EQ(s->getSettingAsString(CSetting::AutoAcceptInvitationMode), QLatin1String(c.stored)) << c.given;
    }
}

TEST_F(SettingsStore, changesAreSavedAndAnnounced)
{
    QSignalSpy changed(s, &CSettings::settingChanged);
    ASSERT_TRUE(s->setSetting(CSetting::Language, "fr_FR"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), int(CSetting::Language));
    EXPECT_EQ(inFile("language").toString(), QStringLiteral("fr_FR"));

    // Setting the same value again is announced but writes nothing.
    QSettings(world.settingsFile(), QSettings::IniFormat).setValue("Settings/language", "marker");
    ASSERT_TRUE(s->setSetting(CSetting::Language, "fr_FR"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(QSettings(world.settingsFile(), QSettings::IniFormat).value("Settings/language").toString(),
              QStringLiteral("marker"));

    s->removeSetting(CSetting::Language);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(s->getSettingAsString(CSetting::Language), CSetting::s_SystemLocaleLanguage);
    EXPECT_FALSE(inFile("language").isValid());
}

TEST_F(SettingsStore, readOnlySettingsRefuseChangesButCanBeRemoved)
{
    CLogCapture log;
    ASSERT_TRUE(s->initSetting(CSetting::LogLevel, true, QStringLiteral("warning"), true, false));
    QSignalSpy changed(s, &CSettings::settingChanged);
    EXPECT_FALSE(s->setSetting(CSetting::LogLevel, "fatal"));
    EXPECT_EQ(log.count(QStringLiteral("is readonly")), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(s->getSettingAsString(CSetting::LogLevel), QStringLiteral("warning"));
    s->removeSetting(CSetting::LogLevel);
    EXPECT_EQ(s->getSettingAsString(CSetting::LogLevel), QStringLiteral("debug"));
    // Loading again clears the mark.
    world.load();
    EXPECT_TRUE(s->setSetting(CSetting::LogLevel, "fatal"));
}

TEST_F(SettingsStore, keysLoseTheirQualifiers)
{
    using F = CSettings;
    const struct
    {
        const char* key;
        int id;
        int flags;
    } cases[] = {
        {"log-level", CSetting::LogLevel, F::AFFECTS_CURRENT_VERSION},
        {"log-level-linux", CSetting::LogLevel, F::LINUX_BIT | F::AFFECTS_CURRENT_VERSION},
        {"poll-interval-ro-linux", CSetting::PollInterval,
         F::READ_ONLY_BIT | F::LINUX_BIT | F::AFFECTS_CURRENT_VERSION},
        {"log-level-unix", CSetting::LogLevel, F::MAC_BIT | F::LINUX_BIT | F::AFFECTS_CURRENT_VERSION},
        {"log-level-mobile-req", CSetting::LogLevel, F::IOS_BIT | F::ANDROID_BIT | F::REQUIRED_BIT | F::AFFECTS_CURRENT_VERSION},
        {"log-level-agent", CSetting::LogLevel, F::AGENT_BIT | F::AFFECTS_CURRENT_VERSION},
        // A key ending in a qualifier word is found whole first.
        {"http-user-agent", CSetting::HttpUserAgent, F::AFFECTS_CURRENT_VERSION},
        {"http-user-agent-ro", CSetting::HttpUserAgent, F::READ_ONLY_BIT | F::AFFECTS_CURRENT_VERSION},
        {"no-such-key", CSetting::NoSetting, F::AFFECTS_CURRENT_VERSION},
        {"log-level-RO", CSetting::NoSetting, F::AFFECTS_CURRENT_VERSION},
        {"ro", CSetting::NoSetting, F::READ_ONLY_BIT | F::AFFECTS_CURRENT_VERSION},
    };
    for (const auto& c : cases) {
        CSettings::SettingBits flags;
        EXPECT_EQ(s->getSettingID(QString::fromLatin1(c.key), flags), c.id) << c.key;
        EXPECT_EQ(int(flags), c.flags) << c.key;
    }
    EXPECT_EQ(s->getSettingID(QStringLiteral("log-level")), CSetting::LogLevel);
    EXPECT_EQ(s->getSettingID(QStringLiteral("log-level-linux")), CSetting::NoSetting);
}

// This program is 4.6.8 build 2441.
TEST_F(SettingsStore, versionConditionsMustAllHold)
{
    const struct
    {
        const char* key;
        bool applies;
    } cases[] = {
        {"log-level-lt1.0.0.0", false},
        {"log-level-ge1.0.0.0", true},
        {"log-level-ge4.6.8.2441", true},
        {"log-level-gt4.6.8.2441", false},
        {"log-level-le4.6.8.2441", true},
        {"log-level-eq4.6.8.2441", true},
        {"log-level-ne4.6.8.2441", false},
        // Whole versions are compared, not only their build numbers.
        {"log-level-eq1.0.0.2441", false},
        {"log-level-ge9.0.0.2441", false},
        {"log-level-le4.6.9.0", true},
        {"log-level-ge4.0.0.0-lt5.0.0.0", true},
        {"log-level-ge1.0.0.0-lt2.0.0.0", false},
        {"log-level-lt2.0.0.0-ge1.0.0.0", false},
        {"log-level-ge1.0.0.0lt2.0.0.0", false},
        {"log-level-ge4.0.0.0lt5.0.0.0-ro", true},
    };
    for (const auto& c : cases) {
        CSettings::SettingBits flags;
        EXPECT_EQ(s->getSettingID(QString::fromLatin1(c.key), flags), CSetting::LogLevel) << c.key;
        EXPECT_EQ(flags.testFlag(CSettings::AFFECTS_CURRENT_VERSION), c.applies) << c.key;
    }
}

// A setting that names itself through its @-variables is read without end
// unless the reading stops; it stops with the variable left in.
TEST_F(SettingsStore, selfReferenceIsLeftUnresolved)
{
    CLogCapture log;
    ASSERT_TRUE(s->initSetting(CSetting::DataPath, true, QStringLiteral("@data_path/x"), false, false));
    const QString value = s->getSettingAsString(CSetting::DataPath);
    EXPECT_TRUE(value.contains(QStringLiteral("@data_path"))) << qPrintable(value);
    EXPECT_EQ(log.count(QStringLiteral("refers to itself")), 1);

    ASSERT_TRUE(s->initSetting(CSetting::KeldarineHome, true, QStringLiteral("@spaces_path/h"), false, false));
    ASSERT_TRUE(s->initSetting(CSetting::DataPath, true, QStringLiteral("@keldarine_home"), false, false));
    ASSERT_TRUE(s->initSetting(CSetting::SpacesPath, true, QStringLiteral("@data_path/s"), false, false));
    log.clear();
    EXPECT_TRUE(s->getDataPath().absolutePathAndName().contains(QStringLiteral("@")));
    EXPECT_EQ(log.count(QStringLiteral("refers to itself")), 1);
}

TEST_F(SettingsStore, valuesAreSafeToReadWhileAnotherThreadWrites)
{
    std::atomic<bool> stop{false};
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < 2000; ++i)
            s->initSetting(CSetting::HttpUserAgent, true, QStringLiteral("agent-%1").arg(i), false, false);
        stop = true;
    });
    writer->start();
    int reads = 0;
    while (!stop) {
        const QString v = s->getSettingAsString(CSetting::HttpUserAgent);
        EXPECT_TRUE(v.isEmpty() || v.startsWith(QStringLiteral("agent-")));
        ++reads;
    }
    writer->wait();
    delete writer;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(s->getSettingAsString(CSetting::HttpUserAgent), QStringLiteral("agent-1999"));
}

// The local API's password must not lie readable in the user's file.
TEST_F(SettingsStore, apiPasswordIsSavedEncrypted)
{
    ASSERT_TRUE(s->setSetting(CSetting::HttpApiPassword, "s3cret-pw"));
    s->saved()->sync();
    EXPECT_FALSE(world.home().readFile(".moravelle/keldarine.settings").contains("s3cret-pw"));
    world.load();
    EXPECT_EQ(s->getSettingAsString(CSetting::HttpApiPassword), QStringLiteral("s3cret-pw"));
}

TEST_F(SettingsStore, plainApiPasswordOfOlderFilesIsReadAndStoredEncrypted)
{
    world.home().writeFile(".moravelle/keldarine.settings", "[Settings]\nhttp-api-password=old-pw\n");
    world.load();
    EXPECT_EQ(s->getSettingAsString(CSetting::HttpApiPassword), QStringLiteral("old-pw"));
    s->saved()->sync();
    EXPECT_FALSE(world.home().readFile(".moravelle/keldarine.settings").contains("old-pw"));
    world.load();
    EXPECT_EQ(s->getSettingAsString(CSetting::HttpApiPassword), QStringLiteral("old-pw"));
}
