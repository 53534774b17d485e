// Switching the default home folder between installations of different
// registration servers.
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

const QStringList kEntries = {"media", "DUDE.Keys", "reg-server-list.ini", "transferIn", "transferOut",
                              "versionCache", "sqltemp", "keldarine.sqlite", "keldarine.sqlite-shm",
                              "keldarine.sqlite-wal", "keldarine.settings", "registration.keldarine-tmp",
                              "registration.keldarine", "keldarine.spin"};

class HomeMove : public ::testing::Test
{
protected:
    // H is the default home folder; the distributor's server is R.
    QString H(const QString& relative = QString()) const
    {
        return world.home().filePath(relative.isEmpty() ? ".moravelle" : ".moravelle/" + relative);
    }
    void distributorServer(const QByteArray& name)
    {
        ASSERT_TRUE(world.writeDistributor("code=acme\nreg-server-name=" + name + "\n"));
    }
    // A registration file: the account record, encrypted with the master key.
    void registration(const QString& relative, const QString& server)
    {
        QByteArray encrypted;
        const QByteArray xml = "<?xml version=\"1.0\"?><Login><RegServerName>" + server.toUtf8()
                               + "</RegServerName></Login>";
        ASSERT_TRUE(CStaticMasterCrypter().encrypt(&CTask::isApplicationRunning, xml, encrypted));
        ASSERT_TRUE(world.home().writeFile(".moravelle/" + relative, encrypted));
    }
    // Every entry of an installation, each holding its folder's tag.
    void installation(const QString& folder, const QString& server)
    {
        for (const QString& entry : kEntries) {
            if (entry.startsWith("registration.keldarine"))
                continue;
            const QString path = folder.isEmpty() ? entry : folder + "/" + entry;
            if (entry == "media" || entry.startsWith("transfer") || entry == "versionCache" || entry == "sqltemp")
                world.home().writeFile(".moravelle/" + path + "/tag", server.toUtf8());
            else
                world.home().writeFile(".moravelle/" + path, server.toUtf8());
        }
        registration(folder.isEmpty() ? "registration.keldarine" : folder + "/registration.keldarine", server);
    }
    QByteArray tag(const QString& relative) const { return world.home().readFile(".moravelle/" + relative); }
    void move() { CSettings::instance()->moveDefaultHome(); }

    CTestSettings world;
};

} // namespace

// Case A: the active installation belongs to R2; the one of R is parked.
TEST_F(HomeMove, swapsTheActiveAndTheParkedInstallation)
{
    distributorServer("Acme");
    installation("", "Other");
    installation("Acme", "Acme");
    world.home().writeFile(".moravelle/logs/keep.log", "stays");
    world.load();
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("Acme"));
    EXPECT_EQ(tag("media/tag"), QByteArray("Acme"));
    EXPECT_EQ(tag("Other/keldarine.sqlite"), QByteArray("Other"));
    EXPECT_EQ(tag("Other/DUDE.Keys"), QByteArray("Other"));
    EXPECT_TRUE(world.home().exists(".moravelle/Other/registration.keldarine"));
    EXPECT_TRUE(QDir(H("Acme")).isEmpty());
    EXPECT_EQ(tag("logs/keep.log"), QByteArray("stays"));

    // The other distributor's start brings it all back.
    distributorServer("Other");
    world.load();
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("Other"));
    EXPECT_EQ(tag("Acme/keldarine.sqlite"), QByteArray("Acme"));
    for (const QString& entry : kEntries)
        if (entry != "registration.keldarine-tmp")
            EXPECT_TRUE(world.home().exists(".moravelle/" + entry)) << qPrintable(entry);
}

// Case B: nothing active; the parked installation is brought in.
TEST_F(HomeMove, bringsAParkedInstallationIntoAnEmptyHome)
{
    distributorServer("Acme");
    installation("Acme", "Acme");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("Acme"));
    EXPECT_EQ(log.containing("Default registration not found:").size(), 1);
}

TEST_F(HomeMove, aLeftoverEntryInTheWayStopsTheMove)
{
    distributorServer("Acme");
    installation("Acme", "Acme");
    world.home().mkdir(".moravelle/transferIn");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(log.containing("Cannot copy installation, file in the way:").size(), 1);
    EXPECT_EQ(tag("Acme/keldarine.sqlite"), QByteArray("Acme"));
    EXPECT_FALSE(world.home().exists(".moravelle/keldarine.sqlite"));
}

TEST_F(HomeMove, theSameServerInAnotherCaseMovesNothing)
{
    distributorServer("Acme");
    installation("", "ACME");
    installation("Acme", "Acme");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(log.containing("Installations use the same Reg Server").size(), 1);
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("ACME"));
    EXPECT_EQ(tag("Acme/keldarine.sqlite"), QByteArray("Acme"));
}

TEST_F(HomeMove, aTemporaryRegistrationCountsAsTheDefault)
{
    distributorServer("Acme");
    installation("Acme", "Acme");
    registration("registration.keldarine-tmp", "Other");
    world.load();
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("Acme"));
    EXPECT_TRUE(world.home().exists(".moravelle/Other/registration.keldarine-tmp"));
}

TEST_F(HomeMove, aParkedFolderWithoutRegistrationIsLeftAlone)
{
    distributorServer("Acme");
    world.home().writeFile(".moravelle/Acme/keldarine.sqlite", "Acme");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(log.containing("Alternative registration file not found:").size(), 1);
    EXPECT_FALSE(world.home().exists(".moravelle/keldarine.sqlite"));
}

// Server names from the distributor or from a registration file become
// folder names: only plain names are used.
TEST_F(HomeMove, serverNamesThatAreNoPlainNamesMoveNothing)
{
    world.home().writeFile("outside/registration.keldarine", "x");
    distributorServer("../outside");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(log.containing("ASSERT: \"!reg_server_name.isEmpty()\"").size(), 1);
    EXPECT_FALSE(world.home().exists(".moravelle/registration.keldarine"));

    distributorServer("Acme");
    installation("Acme", "Acme");
    installation("", "..");
    world.load();
    EXPECT_EQ(log.containing("Default registration does not contain Reg Server Name").size(), 1);
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray(".."));
}

// A rename that fails half way is undone.
TEST_F(HomeMove, aFailedMoveIsUndone)
{
    distributorServer("Acme");
    installation("", "Other");
    installation("Acme", "Acme");
    // The parked installation of Other already holds a folder where the
    // active "sqltemp" must go: that rename fails.
    world.home().writeFile(".moravelle/Other/sqltemp/blocker", "x");
    CLogCapture log(CLog::LL_Warning);
    world.load();
    EXPECT_EQ(log.containing("Failed to move file").size(), 1);
    EXPECT_EQ(tag("keldarine.sqlite"), QByteArray("Other"));
    EXPECT_EQ(tag("media/tag"), QByteArray("Other"));
    EXPECT_EQ(tag("Acme/keldarine.sqlite"), QByteArray("Acme"));
    EXPECT_FALSE(world.home().exists(".moravelle/Other/media"));
}
