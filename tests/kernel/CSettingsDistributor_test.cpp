// The installation's files beside the program, the kind of process, the
// platform text and the small decisions several parts share.
#include "IniFile/CIniFile.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSigning.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class Installation : public ::testing::Test
{
protected:
    void SetUp() override { s = world.load(); }
    bool writeDated(const QString& name, const QByteArray& text, int ageSeconds)
    {
        if (!world.writeProgramFile(name, text))
            return false;
        QFile f(world.programFolder() + "/" + name);
        return f.open(QIODevice::ReadWrite)
               && f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }

    CTestSettings world;
    CSettings* s = nullptr;
};

} // namespace

TEST_F(Installation, theNewestDistributorFileIsTheOne)
{
    EXPECT_EQ(s->getDistributorFile(), CPath(world.programFolder() + "/DISTRIBUTOR"));
    ASSERT_TRUE(writeDated("DISTRIBUTOR", "code=a\n", 100));
    ASSERT_TRUE(writeDated("distributor.x", "code=b\n", 10));
    EXPECT_EQ(s->getDistributorFile().name(), QStringLiteral("distributor.x"));
    ASSERT_TRUE(writeDated("DISTRIBUTOR", "code=a\n", 1));
    EXPECT_EQ(s->getDistributorFile().name(), QStringLiteral("DISTRIBUTOR"));
    world.home().mkdir("x");
    QDir().mkdir(world.programFolder() + "/DISTRIBUTOR.dir");
    EXPECT_EQ(s->getDistributorFile().name(), QStringLiteral("DISTRIBUTOR"));
}

TEST_F(Installation, aMissingDistributorFileAppliesNothing)
{
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(s->openDistributorFile());
    EXPECT_EQ(log.containing("Failed to open DISTRIBUTOR file").size(), 1);
    ASSERT_NE(s->distributorFile(), nullptr);
    EXPECT_EQ(s->distributorFile()->verificationResult(), 2);
}

// A file without a valid signature is kept for start-up to report, but
// nothing in it is used: no settings, no servers, no code.
TEST_F(Installation, anUnsignedDistributorFileAppliesNothing)
{
    world.writeProgramFile("DISTRIBUTOR", "code=evil\nreg-server-url=http://evil.example/\n"
                                          "[Settings]\nignore-ssl-errors=true\ntint-color=000000\n");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_FALSE(s->getSettingAsBool(CSetting::IgnoreSslErrors));
    EXPECT_EQ(s->getSettingAsString(CSetting::TintColor), QStringLiteral("ffffff"));
    EXPECT_NE(s->getDistributorCode(), QStringLiteral("EVIL"));
    EXPECT_NE(s->getDistributorData().m_RegServerUrl, QStringLiteral("http://evil.example/"));
    ASSERT_NE(s->distributorFile(), nullptr);
    EXPECT_NE(s->distributorFile()->verificationResult(), 1);
    EXPECT_EQ(log.containing("signature not verified").size(), 1);
}

TEST_F(Installation, aSignedDistributorFileNamesTheDistributor)
{
    ASSERT_TRUE(world.writeDistributor("code=acme\nreg-server-name=\nping-url=http://ping.acme/\n"
                                       "[Settings]\ntint-color=00aa00\n"));
    world.load();
    ASSERT_NE(s->distributorFile(), nullptr);
    EXPECT_EQ(s->distributorFile()->verificationResult(), 1);
    EXPECT_EQ(s->getDistributorCode(), QStringLiteral("ACME"));
    EXPECT_EQ(s->getRegServerName(), QStringLiteral(""));
    EXPECT_EQ(s->getDistributorData().m_PingUrl, QStringLiteral("http://ping.acme/"));
    EXPECT_EQ(s->getRegServerListUrl(), QStringLiteral("http://localhost/reg-server-list.ini"));
    EXPECT_EQ(s->getSettingAsString(CSetting::TintColor), QStringLiteral("00aa00"));
    EXPECT_EQ(s->localMediaPath(QString(), false).name(), QStringLiteral("ACME"));

    ASSERT_TRUE(world.writeDistributor("ping-url=x\n"));
    world.load();
    EXPECT_EQ(s->getDistributorCode(), QStringLiteral("LEER"));
    EXPECT_EQ(s->getRegServerName(), QStringLiteral("KeldarineMaster"));
}

// A signed file whose text was changed afterwards no longer verifies.
TEST_F(Installation, aChangedDistributorFileIsNotApplied)
{
    QByteArray text = CTestSigning::signedText("code=acme\n[Settings]\ntint-color=00aa00\n");
    text.replace("00aa00", "ff0000");
    world.writeProgramFile("DISTRIBUTOR", text);
    world.load();
    EXPECT_EQ(s->distributorFile()->verificationResult(), 0);
    EXPECT_EQ(s->getSettingAsString(CSetting::TintColor), QStringLiteral("ffffff"));
    EXPECT_NE(s->getDistributorCode(), QStringLiteral("ACME"));
}

// The code becomes a folder name: anything but one plain name is dropped.
TEST_F(Installation, aDistributorCodeNamesOneFolderOnly)
{
    ASSERT_TRUE(world.writeDistributor("code=../../x\n"));
    world.load();
    EXPECT_EQ(s->localMediaPath("n", false), CPath(s->getDataPath().absolutePathAndName() + "/media/n"));
}

TEST_F(Installation, installedComponentsAndType)
{
    s->openDistributorFile();
    CLogCapture log(CLog::LL_Warning);
    EXPECT_FALSE(s->hasInstalledFeature("fuse"));
    world.writeProgramFile(".install.ini", "[Components]\nfuse=true\nshellext=1\nextra=false\n");
    // An empty map is read again, so a later installation is seen.
    EXPECT_TRUE(s->hasInstalledFeature("fuse"));
    EXPECT_TRUE(s->hasInstalledFeature("shellext"));
    EXPECT_FALSE(s->hasInstalledFeature("extra"));
    EXPECT_FALSE(s->hasInstalledFeature("missing"));
    EXPECT_FALSE(s->hasInstalledFeature(""));
    EXPECT_EQ(log.records().size(), 1);
    ASSERT_TRUE(s->setSetting(CSetting::InstallationType, "PortableApps"));
    EXPECT_FALSE(s->hasInstalledFeature("fuse"));

    EXPECT_EQ(s->getLinuxInstallType(), QStringLiteral(""));
    world.writeProgramFile("INSTALLTYPE", QByteArray("  deb\n\0junk", 11));
    EXPECT_EQ(s->getLinuxInstallType(), QStringLiteral("deb"));
}

TEST(Platform, codeFromProductNameAndVersion)
{
    const struct
    {
        const char* name;
        const char* version;
        const char* code;
    } cases[] = {{"Ubuntu 16.04.6 LTS", "16.04", "LinU1"},
                 {"Debian GNU/Linux 12 (bookworm)", "12", "LinD1"},
                 {"Arch Linux", "rolling", "LinAr"},
                 {"", "n/a", "Lin"}};
    for (const auto& c : cases)
        EXPECT_EQ(CSettings::platformCode(c.name, c.version), QLatin1String(c.code)) << c.name;
    QString description;
    CSettings::DevCat category = 0;
    const QString code = CSettings::instance()->getPlatform(&description, &category);
    EXPECT_TRUE(code.startsWith("Lin"));
    EXPECT_TRUE(description.startsWith("Linux "));
    EXPECT_EQ(category, 1);
}

TEST_F(Installation, csvSeparatorFollowsTheLanguageOnlyForGerman)
{
    const struct
    {
        const char* separator;
        const char* language;
        const char* expected;
    } cases[] = {{"default", "de_DE", ";"}, {"default", "de_AT", ","}, {"default", "en_US", ","},
                 {"comma", "de_DE", ","},   {"semicolon", "en_US", ";"}};
    for (const auto& c : cases) {
        s->setSetting(CSetting::CsvSeparator, c.separator);
        s->setSetting(CSetting::Language, c.language);
        EXPECT_EQ(s->getCsvSeparator(), QLatin1String(c.expected)) << c.separator << " " << c.language;
    }
}

TEST_F(Installation, temporaryDefaultServerDependsOnTheMode)
{
    s->setSetting(CSetting::DefaultServerMode, "ignore-user");
    EXPECT_TRUE(s->setDefaultServer("temp.example", true));
    EXPECT_EQ(s->getSettingAsString(CSetting::DefaultServer), QStringLiteral(""));
    EXPECT_EQ(s->getDefaultServer(), QStringLiteral("temp.example"));
    EXPECT_EQ(s->getDefaultServerMode(), 0);
    s->resetTempDefaultServer();
    EXPECT_EQ(s->getDefaultServer(), QStringLiteral(""));
    EXPECT_EQ(s->getDefaultServerMode(), 2);
    s->setSetting(CSetting::DefaultServerMode, "default");
    EXPECT_TRUE(s->setDefaultServer("kept.example", true));
    EXPECT_EQ(s->getSettingAsString(CSetting::DefaultServer), QStringLiteral("kept.example"));
}

TEST_F(Installation, screenLockModes)
{
    EXPECT_FALSE(s->protectionModeSet());
    s->setSetting(CSetting::ScreenLockPin, "6");
    EXPECT_TRUE(s->protectionModeSet());
    EXPECT_TRUE(s->usingPinProtection());
    s->setSetting(CSetting::ScreenLockUsePassword, true);
    EXPECT_FALSE(s->usingPinProtection());
}

TEST_F(Installation, imageFormatsByLastSuffix)
{
    EXPECT_TRUE(s->isQtSupportedImageFormat("photo.JPG"));
    EXPECT_TRUE(s->isQtSupportedImageFormat("png"));
    EXPECT_TRUE(s->isQtSupportedImageFormat("a.tar.webp"));
    EXPECT_FALSE(s->isQtSupportedImageFormat("photo.tar.gz"));
    EXPECT_FALSE(s->isQtSupportedImageFormat(""));
    EXPECT_FALSE(s->isQtSupportedImageFormat("..."));
}

TEST_F(Installation, clientTypeOfThisProcess)
{
    EXPECT_EQ(s->getClientType(), QStringLiteral("desktop"));
    EXPECT_TRUE(s->isSyncToFileSystemSupported());
    EXPECT_FALSE(s->isDaemon());
    EXPECT_FALSE(s->canMountFileSystem());
}
