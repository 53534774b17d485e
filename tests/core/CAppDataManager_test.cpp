#include "core/CAppDataManager.h"

#include "fs/CFSVolumeTestProvider.h"
#include "kernel/CSettings.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A data folder outside the home folder, so that its parent is not the home
// folder, and a database with the version-cache table for the space check.
class CAppDataManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        ASSERT_TRUE(m_Database.createSchema());
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::DataPath, place(QStringLiteral("disk/data/")));
        ASSERT_TRUE(QDir().mkpath(place(QStringLiteral("disk/data"))));
        ASSERT_TRUE(QDir().mkpath(settings->getKLHome().absolutePathAndName()));
    }
    void TearDown() override
    {
        CSettings* settings = CSettings::instance();
        for (CSetting::ID id : {CSetting::DataPath, CSetting::NewDataPath, CSetting::CleanupDataPath})
            settings->removeSetting(id);
    }

    QString place(const QString& relative) const { return m_Settings.home().filePath(relative); }

    int check(const QString& path, bool acceptDataFolder = false)
    {
        return CAppDataManager::instance()->checkNewDataDirectory(CPath(path), acceptDataFolder, m_Title, m_Message);
    }

    CTestSettings m_Settings;
    CTestDatabase m_Database;
    QString m_Title;
    QString m_Message;
};

} // namespace

TEST_F(CAppDataManagerTest, aProposedFolderIsCheckedAsTheTableSays)
{
    ASSERT_TRUE(writeFile(place(QStringLiteral("onlylock/.lock"))));
    ASSERT_TRUE(writeFile(place(QStringLiteral("olddata/keldarine.sqlite"))));
    ASSERT_TRUE(QDir().mkpath(place(QStringLiteral("olddata/logs"))));
    ASSERT_TRUE(writeFile(place(QStringLiteral("mixed/keldarine.sqlite"))));
    ASSERT_TRUE(writeFile(place(QStringLiteral("mixed/holiday.jpg"))));
    ASSERT_TRUE(writeFile(place(QStringLiteral(".moravelle/keldarine.settings"))));

    struct Case
    {
        QString path;
        int result;
        const char* title;
    };
    const Case cases[] = {
        {QString(), 1, "Error"},
        {place(QStringLiteral("disk")), 3, "Invalid Path"},               // the data folder's parent
        {place(QStringLiteral("disk/data/inner")), 3, "Invalid Path"},    // inside it
        {place(QStringLiteral("disk/data2")), 0, "Error"},                // beside it, a longer name
        {place(QStringLiteral("disk/Data")), 0, "Error"},                 // another folder on this file system
        {place(QStringLiteral("onlylock")), 0, "Error"},                  // the hidden lock file does not count
        {place(QStringLiteral("missing/new")), 0, "Error"},
        {place(QStringLiteral("olddata")), 4, "Path Already Exists"},
        {place(QStringLiteral("mixed")), 5, "Path Already Exists"},
        {place(QStringLiteral(".moravelle")), 0, "Error"},                // the home folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(check(c.path), c.result) << m_Message.toStdString();
        EXPECT_EQ(m_Title, QString::fromLatin1(c.title));
    }
    EXPECT_EQ(check(place(QStringLiteral("olddata"))), 4);
    EXPECT_EQ(m_Message, QStringLiteral("'%1' seems to be already used as a Keldarine Data location.\nPlease choose a "
                                        "different path")
                             .arg(QDir::toNativeSeparators(place(QStringLiteral("olddata")))));
    // A start may take a folder holding data entries only.
    EXPECT_EQ(check(place(QStringLiteral("olddata")), true), 0);
}

TEST_F(CAppDataManagerTest, theCurrentAndThePendingFoldersNeedNoCheck)
{
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::NewDataPath, place(QStringLiteral("pending/")));
    settings->setSetting(CSetting::CleanupDataPath, place(QStringLiteral("abandoned/")));
    EXPECT_EQ(check(place(QStringLiteral("pending"))), 1);
    EXPECT_EQ(check(place(QStringLiteral("abandoned"))), 2);
    // Picking the current folder again drops the pending move.
    EXPECT_EQ(check(place(QStringLiteral("disk/data"))), 1);
    EXPECT_TRUE(settings->getSettingAsString(CSetting::NewDataPath).isEmpty());
}

TEST_F(CAppDataManagerTest, freeSpaceThatCannotBeDeterminedFailsTheCheck)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("DROP TABLE tbl_package")));
    EXPECT_EQ(check(place(QStringLiteral("fresh"))), 6);
    EXPECT_EQ(m_Title, QStringLiteral("Error"));
    EXPECT_TRUE(m_Message.contains(QLatin1String("could not be determined"))) << m_Message.toStdString();
}

TEST_F(CAppDataManagerTest, theFreeSpaceCheckPassesOnlyOnAKnownVolumeWithRoom)
{
    struct Case
    {
        const char* name;
        bool volumeFound;
        fsblkcnt_t blocks;
        fsblkcnt_t available;
        int result;
        const char* title;
    };
    // 4096-byte fragments; the data need 300 MiB (76800 fragments) beyond an
    // empty version cache.
    const Case cases[] = {
        {"no volume found", false, 0, 0, 6, "Error"},
        {"a volume without size", true, 0, 0, 6, "Error"},
        {"one fragment short", true, 1000000, 76799, 7, "Not enough free disk space"},
        {"just enough", true, 1000000, 76800, 0, "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFSVolumeTestProvider provider;
        provider.fakeNodesOnly = !c.volumeFound;
        provider.overrideSizes = true;
        provider.blocks = c.blocks;
        provider.available = c.available;
        provider.fragmentSize = 4096;
        EXPECT_EQ(check(place(QStringLiteral("fresh"))), c.result) << m_Message.toStdString();
        EXPECT_EQ(m_Title, QString::fromLatin1(c.title));
        // Without a volume the path validator stops it first.
        if (c.result == 6)
            EXPECT_TRUE(m_Message.contains(QLatin1String(c.volumeFound ? "could not be determined"
                                                                       : "Unable to get volume information.")))
                << m_Message.toStdString();
        if (c.result == 7)
            EXPECT_TRUE(m_Message.startsWith(QLatin1String("There is not enough free disk space on "))) << m_Message.toStdString();
    }
}

TEST_F(CAppDataManagerTest, theVersionCacheCountsWithoutThePackagesOnlyOnTheServer)
{
    // 10 fragments of packages in the cache (new, uploaded), and a large one
    // whose content is only on the server (status 8), which stays behind.
    const struct
    {
        const char* resource;
        int status;
        qint64 size;
    } packages[] = {{"aa", 5, 4096 * 4}, {"bb", 3, 4096 * 6}, {"cc", 8, qint64(1) << 40}};
    for (const auto& p : packages)
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Status, Size) "
                                                       "VALUES (1, '%1', %2, %3)")
                                            .arg(QLatin1String(p.resource))
                                            .arg(p.status)
                                            .arg(p.size)));
    for (const auto& c : {std::make_pair(76809, 7), std::make_pair(76810, 0)}) {
        SCOPED_TRACE(c.first);
        CFSVolumeTestProvider provider;
        provider.overrideSizes = true;
        provider.blocks = 10000000;
        provider.available = fsblkcnt_t(c.first);
        provider.fragmentSize = 4096;
        EXPECT_EQ(check(place(QStringLiteral("fresh"))), c.second) << m_Message.toStdString();
    }
}

TEST_F(CAppDataManagerTest, anErrorBitIsAnnouncedOnlyWhenItChanges)
{
    CAppDataManager* manager = CAppDataManager::instance();
    QSignalSpy changed(manager, &CAppDataManager::appDataErrorsChanged);
    EXPECT_TRUE(manager->hasError(CAppDataManager::ADE_None));
    manager->setError(CAppDataManager::ADE_LowDiskSpace);
    manager->setError(CAppDataManager::ADE_LowDiskSpace);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(manager->hasError(CAppDataManager::ADE_LowDiskSpace));
    EXPECT_FALSE(manager->hasError(CAppDataManager::ADE_None));
    manager->unsetError(CAppDataManager::ADE_LowDiskSpace);
    manager->unsetError(CAppDataManager::ADE_LowDiskSpace);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(manager->hasError(CAppDataManager::ADE_None));
}

TEST_F(CAppDataManagerTest, theCleanupRemovesTheDataEntriesOfTheAbandonedFolderOnly)
{
    CAppDataManager* manager = CAppDataManager::instance();
    CSettings* settings = CSettings::instance();
    EXPECT_TRUE(manager->cleanup().isEmpty());

    const QString abandoned = place(QStringLiteral("abandoned"));
    for (const char* name : {"keldarine.sqlite", "keldarine.sqlite-wal", "logs/a.log", "snapshots/1/s"})
        ASSERT_TRUE(writeFile(abandoned + QLatin1Char('/') + QLatin1String(name)));
    settings->setSetting(CSetting::CleanupDataPath, abandoned + QLatin1Char('/'));

    // A cancel stops every cleanup until the next move begins.
    manager->cancelMoveDirectory();
    EXPECT_TRUE(manager->cleanup().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(abandoned + QStringLiteral("/keldarine.sqlite")));
    settings->removeSetting(CSetting::CleanupDataPath);
    EXPECT_TRUE(manager->moveDataDirectoryToNewDataDirectory().isEmpty());

    settings->setSetting(CSetting::CleanupDataPath, abandoned + QLatin1Char('/'));
    EXPECT_TRUE(manager->cleanup().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(settings->getSettingAsString(CSetting::CleanupDataPath).isEmpty());

    // Whatever else lies there stays, and so does the folder.
    ASSERT_TRUE(writeFile(abandoned + QStringLiteral("/logs/a.log")));
    ASSERT_TRUE(writeFile(abandoned + QStringLiteral("/letter.txt")));
    settings->setSetting(CSetting::CleanupDataPath, abandoned + QLatin1Char('/'));
    EXPECT_TRUE(manager->cleanup().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(abandoned + QStringLiteral("/logs")));
    EXPECT_TRUE(QFileInfo::exists(abandoned + QStringLiteral("/letter.txt")));
}
