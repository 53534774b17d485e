// The built-in table of settings.
#include "kernel/CSetting.h"
#include "kernel/CSettings.h"

#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

TEST(SettingTable, hasOneSlotPerIDWithTwoUnassigned)
{
    EXPECT_EQ(CSetting::s_Count, 185);
    QSet<QString> keys;
    for (int i = 0; i < CSetting::s_Count; ++i) {
        EXPECT_EQ(g_SettingData[i].ID, i);
        if (i == 99 || i == 110) {
            EXPECT_EQ(g_SettingData[i].key, nullptr) << i;
            EXPECT_FALSE(CSetting::isAssigned(i));
            continue;
        }
        ASSERT_NE(g_SettingData[i].key, nullptr) << i;
        EXPECT_TRUE(CSetting::isAssigned(i));
        const QString key = QString::fromLatin1(g_SettingData[i].key);
        EXPECT_FALSE(keys.contains(key)) << qPrintable(key);
        keys.insert(key);
        EXPECT_EQ(g_SettingData[i].type == CSetting::Enum, g_SettingData[i].choices != nullptr) << i;
    }
    EXPECT_EQ(keys.size(), 183);
    EXPECT_FALSE(CSetting::isAssigned(-1));
    EXPECT_FALSE(CSetting::isAssigned(185));
}

TEST(SettingTable, rowsCarryKeyTypeDefaultAndPhrases)
{
    struct Row
    {
        int id;
        const char* key;
        int type;
        QString defaultValue;
        int label;
        int help;
    };
    const Row rows[] = {
        {CSetting::KeldarineHome, "keldarine-home", CSetting::Path, "@default_keldarine_home/", 0, 214},
        {CSetting::DataPath, "data-path", CSetting::Path, "@keldarine_home", 216, 215},
        {CSetting::IniFilePath, "ini-file", CSetting::Path, "@user_shared_path/keldarine.ini", 0, 0},
        {CSetting::SettingsFilePath, "settings-file", CSetting::Path, "@keldarine_home/keldarine.settings", 0, 0},
        {CSetting::LogLevel, "log-level", CSetting::Enum, "debug", 0, 0},
        {CSetting::HttpUserAgent, "http-user-agent", CSetting::String, "", 0, 229},
        {CSetting::PerformDbRecovery, "perform-db-recovery", CSetting::Bool, "false", 0, 0},
        {CSetting::AutostartDelay, "autostart-delay", CSetting::Int, "1", 241, 240},
        {CSetting::DailyEmailNotificationTypes, "daily-email-notification-types", CSetting::Int, "0", 249, 248},
        {CSetting::DefaultSpaceWebaccess, "default-space-webaccess", CSetting::Enum, "@enable-space-webaccess", 255, 254},
        {CSetting::EnableFsLocking, "enable-fs-locking", CSetting::Bool, "@default-fs-locking", 256, 257},
        {CSetting::EnableWebHelp, "enable-web-help", CSetting::Bool, "false", 0, 0},
        {CSetting::AllowLocalEncryption, "allow-local-encryption", CSetting::Bool, "false", 0, 0},
    };
    for (const Row& r : rows) {
        const CSettingData& d = g_SettingData[r.id];
        EXPECT_STREQ(d.key, r.key);
        EXPECT_EQ(d.type, r.type) << r.key;
        EXPECT_EQ(d.defaultValue, r.defaultValue) << r.key;
        EXPECT_EQ(d.labelPhrase, r.label) << r.key;
        EXPECT_EQ(d.helpPhrase, r.help) << r.key;
    }
    EXPECT_STREQ(g_SettingData[CSetting::EnableZoda3].choices, "true, default, false");
}

// Certificate errors abort connections unless someone allows them.
TEST(SettingTable, sslErrorsAreNotIgnoredByDefault)
{
    EXPECT_EQ(g_SettingData[CSetting::IgnoreSslErrors].defaultValue, QStringLiteral("false"));
}

// The console pipe never lies in the shared /tmp.
TEST(SettingTable, consolePipeLiesInAPerUserFolder)
{
    EXPECT_EQ(g_SettingData[CSetting::ConsolePipe].defaultValue, QStringLiteral("@user_runtime_path/keldarine.pipe"));
}

TEST(SettingTable, computedDefaults)
{
    EXPECT_EQ(CSetting::s_SystemLocaleLanguage, QLocale::system().name());
    EXPECT_EQ(g_SettingData[CSetting::DefaultInvitationRights].defaultValue, QStringLiteral("1345"));
    EXPECT_EQ(g_SettingData[CSetting::NotificationTypes].defaultValue, QStringLiteral("63"));
    bool ok = false;
    EXPECT_GT(g_SettingData[CSetting::LastActivityViewTime].defaultValue.toLongLong(&ok), 1600000000000LL);
    EXPECT_TRUE(ok);
}

// Every default of a choice or bool setting is one of its values (or names
// the setting it follows).
TEST(SettingTable, defaultsAreAllowedValues)
{
    for (int i = 0; i < CSetting::s_Count; ++i) {
        if (!CSetting::isAssigned(i))
            continue;
        const CSettingData& d = g_SettingData[i];
        if (d.defaultValue.startsWith(QLatin1Char('@')))
            continue;
        if (d.type == CSetting::Enum)
            EXPECT_TRUE(CSettings::instance()->getSettingEnumValues(CSetting::ID(i)).contains(d.defaultValue)) << d.key;
        if (d.type == CSetting::Bool)
            EXPECT_TRUE(d.defaultValue == QLatin1String("true") || d.defaultValue == QLatin1String("false")) << d.key;
        if (d.type == CSetting::Int) {
            bool ok = false;
            d.defaultValue.toLongLong(&ok);
            EXPECT_TRUE(ok) << d.key;
        }
    }
}
