// Moving the data folder at the start, in a temporary home: the folders, the
// locks and the settings as the next start finds them.
#include "app/CStartUp.h"

#include "core/CAppDataManager.h"
#include "core/CTask.h"
#include "fs/CFSVolumeTestProvider.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Collects the progress texts of the start.
class CRecordingStartUp : public CStartUp
{
public:
    void showStartupMessage(QString text) override { m_Messages.append(text); }
    QStringList m_Messages;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

class CStartUpMoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        m_Old = CSettings::instance()->getDataPath().absolutePathAndName();
        // The home folder is the data folder, as by default: it also holds
        // the program's other files.
        ASSERT_EQ(CSettings::instance()->getKLHome().absolutePathAndName(), m_Old);
        ASSERT_TRUE(writeFile(old(QStringLiteral("keldarine.sqlite")), QByteArray(1000, 'd')));
        ASSERT_TRUE(writeFile(old(QStringLiteral("logs/old.log")), "old log"));
        ASSERT_TRUE(writeFile(old(QStringLiteral("transferOut/7/blob")), "blob"));
        ASSERT_TRUE(writeFile(old(QStringLiteral("notes.txt")), "mine"));
    }
    void TearDown() override
    {
        CTask::s_AppState = CTask::AS_Running;
        if (CLog* log = CLog::instance())
            log->stopLogging();
    }

    QString old(const QString& name) const { return m_Old + QLatin1Char('/') + name; }
    QString in(const QString& folder, const QString& name) const { return folder + QLatin1Char('/') + name; }
    QString homeFolder(const QString& name) const { return m_Settings.home().filePath(name); }

    static void setPending(const QString& newFolder)
    {
        CSettings::instance()->setSetting(CSetting::NewDataPath, newFolder + QLatin1Char('/'));
    }
    static QString setting(CSetting::ID id) { return CSettings::instance()->getSettingAsString(id); }

    CTestSettings m_Settings;
    QString m_Old;
};

} // namespace

TEST_F(CStartUpMoveTest, nothingPendingIsNothingToDo)
{
    CRecordingStartUp startUp;
    EXPECT_TRUE(startUp.moveDataDir());
    EXPECT_TRUE(startUp.m_Messages.isEmpty());
    EXPECT_FALSE(exists(old(QStringLiteral(".lock"))));
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
}

TEST_F(CStartUpMoveTest, theDataMovesIntoANewFolderAndItsLockComesAlong)
{
    // A sibling whose name starts with the data folder's name.
    const QString target = homeFolder(QStringLiteral(".moravelle2/data"));
    setPending(target);
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());

    ASSERT_TRUE(startUp.moveDataDir()) << startUp.lastErrorText().toStdString();
    EXPECT_TRUE(startUp.m_Messages.contains(QStringLiteral("Moving Keldarine Data location")));

    EXPECT_EQ(setting(CSetting::DataPath), target + QLatin1Char('/'));
    EXPECT_TRUE(setting(CSetting::NewDataPath).isEmpty());
    EXPECT_TRUE(setting(CSetting::CleanupDataPath).isEmpty());
    EXPECT_EQ(readFile(in(target, QStringLiteral("keldarine.sqlite"))), QByteArray(1000, 'd'));
    EXPECT_EQ(readFile(in(target, QStringLiteral("logs/old.log"))), QByteArray("old log"));
    EXPECT_EQ(readFile(in(target, QStringLiteral("transferOut/7/blob"))), QByteArray("blob"));
    // Only the data entries move; "fuse.sqlite" and the others that are
    // missing are skipped.
    EXPECT_FALSE(exists(in(target, QStringLiteral("notes.txt"))));
    EXPECT_FALSE(exists(in(target, QStringLiteral("fuse.sqlite"))));

    // The old folder, the home folder, keeps what is not data.
    for (const char* gone : {"keldarine.sqlite", "logs", "transferOut"})
        EXPECT_FALSE(exists(old(QLatin1String(gone)))) << gone;
    EXPECT_EQ(readFile(old(QStringLiteral("notes.txt"))), QByteArray("mine"));

    // The lock is the new folder's now; the old one's lock file is gone.
    EXPECT_TRUE(startUp.holdsDataDirLock());
    EXPECT_TRUE(exists(in(target, QStringLiteral(".lock"))));
    EXPECT_FALSE(exists(old(QStringLiteral(".lock"))));
}

TEST_F(CStartUpMoveTest, aDestinationWithALargerDatabaseBelongsToAnotherInstallation)
{
    const QString target = homeFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(writeFile(in(target, QStringLiteral("keldarine.sqlite")), QByteArray(3001, 'x')));
    setPending(target);
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());

    EXPECT_FALSE(startUp.moveDataDir());
    EXPECT_EQ(startUp.lastErrorText(),
              QStringLiteral("The destination of the new Keldarine Data location seems to be already in use by another installation."));
    EXPECT_EQ(readFile(in(target, QStringLiteral("keldarine.sqlite"))), QByteArray(3001, 'x'));
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
    EXPECT_EQ(CSettings::instance()->getDataPath().absolutePathAndName(), m_Old);
    // The destination's lock was given back.
    EXPECT_FALSE(exists(in(target, QStringLiteral(".lock"))));
    EXPECT_TRUE(startUp.holdsDataDirLock());
}

TEST_F(CStartUpMoveTest, aMoveInterruptedDuringTheCopyCompletesAtTheNextStart)
{
    const QString target = homeFolder(QStringLiteral("elsewhere"));
    // What the interrupted copy left: data entries only, its database no
    // larger than the current one.
    ASSERT_TRUE(writeFile(in(target, QStringLiteral("keldarine.sqlite")), QByteArray(1000, 'd')));
    ASSERT_TRUE(writeFile(in(target, QStringLiteral("logs/old.log")), "old log"));
    setPending(target);
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());

    ASSERT_TRUE(startUp.moveDataDir()) << startUp.lastErrorText().toStdString();
    EXPECT_EQ(setting(CSetting::DataPath), target + QLatin1Char('/'));
    EXPECT_EQ(readFile(in(target, QStringLiteral("transferOut/7/blob"))), QByteArray("blob"));
    EXPECT_TRUE(startUp.holdsDataDirLock());
}

TEST_F(CStartUpMoveTest, aCancelledCopyLeavesTheMovePendingForTheNextStart)
{
    const QString target = homeFolder(QStringLiteral("elsewhere"));
    setPending(target);
    CAppDataManager* manager = CAppDataManager::instance();
    // Cancelled from the copy's own progress, while a folder is copied.
    QMetaObject::Connection cancel = QObject::connect(manager, &CAppDataManager::moveProgress, manager,
                                                      [manager](int current, int max) {
                                                          if (current * 2 > max && current * 4 < max * 3)
                                                              manager->cancelMoveDirectory();
                                                      });
    {
        CRecordingStartUp startUp;
        ASSERT_TRUE(startUp.lockDataDirectory());
        EXPECT_TRUE(startUp.moveDataDir()) << startUp.lastErrorText().toStdString();
        EXPECT_TRUE(startUp.lastErrorText().isEmpty());
    }
    QObject::disconnect(cancel);
    EXPECT_EQ(CSettings::instance()->getDataPath().absolutePathAndName(), m_Old);
    EXPECT_EQ(setting(CSetting::NewDataPath), target + QLatin1Char('/'));
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));

    // The next start moves what the cancelled one had begun to copy.
    CTask::s_AppState = CTask::AS_Running;
    CRecordingStartUp next;
    ASSERT_TRUE(next.lockDataDirectory());
    ASSERT_TRUE(next.moveDataDir()) << next.lastErrorText().toStdString();
    EXPECT_EQ(setting(CSetting::DataPath), target + QLatin1Char('/'));
    EXPECT_EQ(readFile(in(target, QStringLiteral("logs/old.log"))), QByteArray("old log"));
    EXPECT_EQ(readFile(in(target, QStringLiteral("transferOut/7/blob"))), QByteArray("blob"));
}

TEST_F(CStartUpMoveTest, aDestinationWithoutRoomOrOfUnknownSizeIsRefusedBeforeACopy)
{
    struct Case
    {
        const char* name;
        fsblkcnt_t blocks;
        fsblkcnt_t available;
        const char* error;
    };
    // The data to copy take 1011 bytes: one 512-byte fragment is not enough
    // room, and a volume without size tells nothing.
    const Case cases[] = {
        {"full", 1000, 1, "There is not enough free disk space on "},
        {"sizeless", 0, 0, "The free disk space on '"},
    };
    const QString target = homeFolder(QStringLiteral("elsewhere"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPending(target);
        CFSVolumeTestProvider provider;
        provider.overrideSizes = true;
        provider.blocks = c.blocks;
        provider.available = c.available;
        provider.fragmentSize = 512;
        CRecordingStartUp startUp;
        ASSERT_TRUE(startUp.lockDataDirectory());
        EXPECT_FALSE(startUp.moveDataDir());
        EXPECT_TRUE(startUp.lastErrorText().startsWith(QLatin1String(c.error))) << startUp.lastErrorText().toStdString();
        EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(CSettings::instance()->getDataPath().absolutePathAndName(), m_Old);
        EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
        startUp.stopApplication();
        CTask::s_AppState = CTask::AS_Running;
    }
}

TEST_F(CStartUpMoveTest, aDestinationHoldingSomebodyElsesFilesIsRefusedUntouched)
{
    const QString target = homeFolder(QStringLiteral("Documents"));
    ASSERT_TRUE(writeFile(in(target, QStringLiteral("thesis.odt")), "years of work"));
    ASSERT_TRUE(writeFile(in(target, QStringLiteral("logs/diary.txt")), "mine too"));
    setPending(target);
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());

    EXPECT_FALSE(startUp.moveDataDir());
    EXPECT_EQ(startUp.lastErrorText(), QStringLiteral("Invalid new data path."));
    EXPECT_EQ(readFile(in(target, QStringLiteral("thesis.odt"))), QByteArray("years of work"));
    EXPECT_EQ(readFile(in(target, QStringLiteral("logs/diary.txt"))), QByteArray("mine too"));
    EXPECT_FALSE(exists(in(target, QStringLiteral("keldarine.sqlite"))));
    EXPECT_EQ(CSettings::instance()->getDataPath().absolutePathAndName(), m_Old);
}

TEST_F(CStartUpMoveTest, aFolderInsideTheDataFolderIsRefused)
{
    setPending(old(QStringLiteral("inner")));
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());
    EXPECT_FALSE(startUp.moveDataDir());
    EXPECT_EQ(startUp.lastErrorText(), QStringLiteral("Invalid new data path."));
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
}

TEST_F(CStartUpMoveTest, aMoveOntoTheDataFolderIsDroppedAndKeepsTheLock)
{
    setPending(m_Old);
    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());
    EXPECT_TRUE(startUp.moveDataDir());
    EXPECT_TRUE(setting(CSetting::NewDataPath).isEmpty());
    EXPECT_TRUE(startUp.holdsDataDirLock());
    EXPECT_TRUE(exists(old(QStringLiteral(".lock"))));
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
}

TEST_F(CStartUpMoveTest, aStartAfterTheSwitchFinishesTheCleanupOfTheOldFolder)
{
    // The previous run switched the settings and stopped before the old
    // folder was cleaned.
    const QString oldFolder = homeFolder(QStringLiteral("olddata"));
    for (const char* name : {"keldarine.sqlite", "logs/old.log", "versionCache/1/v"})
        ASSERT_TRUE(writeFile(in(oldFolder, QLatin1String(name)), "stale"));
    CSettings::instance()->setSetting(CSetting::CleanupDataPath, oldFolder + QLatin1Char('/'));

    CRecordingStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());
    ASSERT_TRUE(startUp.moveDataDir()) << startUp.lastErrorText().toStdString();
    EXPECT_TRUE(setting(CSetting::CleanupDataPath).isEmpty());
    for (const char* gone : {"keldarine.sqlite", "logs", "versionCache", ".lock"})
        EXPECT_FALSE(exists(in(oldFolder, QLatin1String(gone)))) << gone;
    EXPECT_TRUE(exists(old(QStringLiteral("keldarine.sqlite"))));
    EXPECT_TRUE(startUp.holdsDataDirLock());
}
