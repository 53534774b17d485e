// The folders and file names of the client and the @-variables behind them.
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class DataFolders : public ::testing::Test
{
protected:
    void SetUp() override { s = world.load(); }

    CTestSettings world;
    CSettings* s = nullptr;
};

} // namespace

TEST_F(DataFolders, defaultLayoutFollowsTheHomeFolder)
{
    CScopedEnv home("HOME", "/home/u");
    world.load();
    const struct
    {
        CPath actual;
        const char* expected;
    } cases[] = {
        {s->getKLHome(), "/home/u/.moravelle"},
        {s->getDataPath(), "/home/u/.moravelle"},
        {s->getDefaultKeldarineHome(), "/home/u/.moravelle"},
        {s->getSettingAsCPath(CSetting::SettingsFilePath), "/home/u/.moravelle/keldarine.settings"},
        {s->localLogsFolder(), "/home/u/.moravelle/logs"},
        {s->localLogsForSend(), "/home/u/.moravelle/logsForSend"},
        {s->getPath2TempUpdate(), "/home/u/.moravelle/update"},
        {s->getLocalTransferInFolder(), "/home/u/.moravelle/transferIn"},
        {s->getLocalTransferInFolder(0), "/home/u/.moravelle/transferIn/0"},
        {s->getLocalTransferInFolder(12), "/home/u/.moravelle/transferIn/12"},
        {s->getLocalTransferInTmpFolder(), "/home/u/.moravelle/transferIn/tmp"},
        {s->getLocalTransferOutFolder(7), "/home/u/.moravelle/transferOut/7"},
        {s->localSQLTempFolder(), "/home/u/.moravelle/sqltemp"},
        {s->getOfflineCacheFolder(), "/home/u/.moravelle/offlineCache"},
        {s->getDefaultVirtualSpacesDirectory(), "/home/u/.moravelle/virtualData"},
        {s->getVirtualSpacesPath(), "/home/u/.moravelle/virtualData"},
        {s->fuseDataBasePath(), "/home/u/.moravelle/fuse.sqlite"},
        {s->profilePicturePath(false), "/home/u/.moravelle/profilePics"},
        {s->getSpacesPath(), "/home/u/Spaces"},
        {s->getDefaultSpacesDirectory(), "/home/u/Spaces"},
        {s->getSettingAsCPath(CSetting::BackupPath), "/home/u/Spaces/Backups"},
        {s->getSettingAsCPath(CSetting::AutoExportPath), "/home/u/Spaces/Exports"},
        {s->getSettingAsCPath(CSetting::TemporaryExportPath), "/home/u/Spaces/Temp"},
        {s->getUserSharedPath(), "/etc"},
        {s->getSettingAsCPath(CSetting::FsFilterFile), "/etc/keldarine.fsfilter"},
        {s->getSettingAsCPath(CSetting::CompressionFilterFile), "/etc/keldarine.xfilter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual.absolutePathAndName(), QString::fromLatin1(c.expected));
    EXPECT_EQ(s->DBDataBaseName(), QStringLiteral("/home/u/.moravelle/keldarine.sqlite"));
    EXPECT_EQ(s->DBConnectOptions(),
              QStringLiteral("QSQLITE_OPEN_NOMUTEX;QSQLITE_TEMP_DIRECTORY=/home/u/.moravelle/sqltemp"));
    EXPECT_EQ(s->DBUserName(), QStringLiteral(""));
    EXPECT_EQ(s->DBPort(), 0);
}

TEST_F(DataFolders, moveWithTheDataPath)
{
    ASSERT_TRUE(s->initSetting(CSetting::DataPath, true, QStringLiteral("/srv/data/"), false, false));
    EXPECT_EQ(s->localLogsFolder(), CPath("/srv/data/logs"));
    EXPECT_EQ(s->DBDataBaseName(), QStringLiteral("/srv/data/keldarine.sqlite"));
    EXPECT_EQ(s->getOfflineCacheFolder(), CPath("/srv/data/offlineCache"));
    EXPECT_EQ(s->getVirtualSpacesPath(), CPath("/srv/data/virtualData"));
    EXPECT_EQ(s->getKLHome(), world.home().cpath(".moravelle"));
}

TEST_F(DataFolders, consolePipeLiesInAPrivateFolder)
{
    EXPECT_EQ(s->getSettingAsCPath(CSetting::ConsolePipe), world.home().cpath("keldarine.pipe"));
    ASSERT_TRUE(world.home().mkdir("run"));
    QFile::setPermissions(world.home().filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        CScopedEnv runtime("XDG_RUNTIME_DIR", world.home().filePath("run").toLocal8Bit());
        world.load();
        EXPECT_EQ(s->getSettingAsCPath(CSetting::ConsolePipe), world.home().cpath("run/keldarine.pipe"));
        // A runtime folder others can enter is not used.
        QFile::setPermissions(world.home().filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                               | QFile::ReadOther | QFile::ExeOther);
        EXPECT_EQ(CSettings::getUserRuntimePath(), world.home().cpath());
    }
}

TEST_F(DataFolders, possibleEntriesOfADataFolder)
{
    EXPECT_EQ(s->getAListOfPossibleFilesInTheDataPath(),
              (QStringList{"dbBackup/", "logs/", "logsForSend/", "sqltemp/", "keldarine.sqlite",
                           "keldarine.sqlite-shm", "keldarine.sqlite-wal", "transferIn/", "transferOut/", "update/",
                           "versionCache/", "snapshots/", "offlineCache/", "profilePics/", "virtualData/",
                           "recovered/", "fuse.sqlite", "fuse.sqlite-shm", "fuse.sqlite-wal", "fuse.sqlite-journal"}));
}

TEST(AtVariables, replaceKeepsExactlyOneSeparator)
{
    const struct
    {
        const char* text;
        const char* value;
        const char* expected;
    } cases[] = {
        {"@v/logs/", "/home/u/.m/", "/home/u/.m/logs/"},
        {"@v", "/home/u/.m/", "/home/u/.m"},
        {"@v/logs", "/home/u/.m", "/home/u/.m/logs"},
        {"@v;@v/plugins", "/opt/k/", "/opt/k;/opt/k/plugins"},
        {"@v/x", "/", "/x"},
        {"@v", "@v/", "@v"},
        {"@vx", "/a/", "/ax"},
        {"no variable", "/a/", "no variable"},
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        CSettings::replaceAts(text, QStringLiteral("@v"), QString::fromLatin1(c.value));
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.text << " with " << c.value;
    }
}

TEST_F(DataFolders, resolvingVariables)
{
    CScopedEnv home("HOME", "/home/u");
    world.load();
    EXPECT_EQ(s->resolveAtVariables("user_home/@nothing"), QStringLiteral("user_home/@nothing"));
    EXPECT_EQ(s->resolveAtVariables("@user_home/x"), QStringLiteral("/home/u/x"));
    EXPECT_EQ(s->resolveAtVariables("@default_spaces_path/a"), QStringLiteral("/home/u/Spaces/a"));
    EXPECT_EQ(s->resolveAtVariables("@spaces_path|@default_spaces_path"), QStringLiteral("/home/u/Spaces|/home/u/Spaces"));
    ASSERT_TRUE(s->initSetting(CSetting::SpacesPath, true, QStringLiteral("/data/S"), false, false));
    EXPECT_EQ(s->resolveAtVariables("@spaces_path|@default_spaces_path"), QStringLiteral("/data/S|/home/u/Spaces"));
    EXPECT_EQ(s->resolveAtConstants("@data_path"), QStringLiteral("@data_path"));
    const QString program = s->getResourcePath().absolutePathAndName();
    EXPECT_EQ(s->resolveAtVariables("@resource_path|@resource_data_path"), program + "|" + program);
}

TEST_F(DataFolders, rootHomeIsReportedAndUsed)
{
    CScopedEnv home("HOME", "/");
    CLogCapture log;
    EXPECT_EQ(s->resolveAtConstants("@user_home/name"), QStringLiteral("/name"));
    EXPECT_EQ(log.count(QStringLiteral("QDir::homePath() returns empty string")), 1);
}

TEST_F(DataFolders, wordVariablesFollowTheirSettings)
{
    const struct
    {
        const char* access;
        const char* word;
    } cases[] = {{"user-default", "default"}, {"user-false", "false"}, {"user-true", "true"}, {"true", "default"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(s->setSetting(CSetting::EnableSpaceWebaccess, c.access));
        EXPECT_EQ(s->getSettingAsString(CSetting::DefaultSpaceWebaccess), QLatin1String(c.word)) << c.access;
    }
    EXPECT_FALSE(s->getSettingAsBool(CSetting::EnableFsLocking));
    ASSERT_TRUE(s->setSetting(CSetting::DefaultFsLocking, true));
    EXPECT_TRUE(s->getSettingAsBool(CSetting::EnableFsLocking));
}

// The distributor's code and the Spaces name come from outside: each may
// only ever name one folder.
TEST_F(DataFolders, outsideNamesStayInsideTheirFolder)
{
    EXPECT_EQ(s->localMediaPath("logo.png", false), s->getDataPath().absolutePathAndName() + "/media/logo.png");
    EXPECT_FALSE(world.home().exists(".moravelle/media"));
    s->localMediaPath(QString(), true);
    EXPECT_TRUE(world.home().exists(".moravelle/media"));
    ASSERT_TRUE(s->setSetting(CSetting::SpacesReplacement, "../../etc"));
    EXPECT_EQ(s->getDefaultSpacesDirectory(), world.home().cpath("Spaces"));
    ASSERT_TRUE(s->setSetting(CSetting::SpacesReplacement, "Räume"));
    EXPECT_EQ(s->getDefaultSpacesDirectory(), world.home().cpath("Räume"));
}

TEST_F(DataFolders, portableInstallationKeepsSpacesBesideTheProgram)
{
    ASSERT_TRUE(s->setSetting(CSetting::InstallationType, "PortableApps"));
    CPath expected = CPath(QCoreApplication::applicationDirPath()).parent();
    expected.append(CPath("Spaces"));
    EXPECT_EQ(s->getDefaultSpacesDirectory(), expected);
    EXPECT_EQ(s->getClientType(), QStringLiteral("portable"));
}
