// The home and the data folder hold the database with its sealed keys, the
// account and the packages of every Space: after the start they are the
// user's alone (folders 0700, files 0600), fresh or left open by an older
// version, and moved; what the program writes into a Space folder keeps the
// modes the user's umask gives it.
#include "app/CStartUp.h"

#include "core/CTask.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "fs/CPrivateDataFolder.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mode bits of an entry, a link itself when it is one; -1 when missing.
int privateCaseMode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool privateCaseWrite(const QString& path, const QByteArray& bytes, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

int currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return int(mask);
}

class CStartUpPrivateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        m_Data = CSettings::instance()->getDataPath().absolutePathAndName();
        ASSERT_TRUE(m_Space.isValid());
    }
    void TearDown() override
    {
        CTask::s_AppState = CTask::AS_Running;
        if (CLog* log = CLog::instance())
            log->stopLogging();
    }
    QString data(const QString& name) const { return m_Data + QLatin1Char('/') + name; }

    CTestSettings m_Settings;
    QString m_Data;
    QTemporaryDir m_Space;
};

} // namespace

TEST_F(CStartUpPrivateTest, aFreshDataFolderAndWhatTheProgramWritesInItAreTheUsersAlone)
{
    QDir(m_Data).removeRecursively();
    const int mask = currentUmask();
    CStartUp startUp;
    CPath failed;
    ASSERT_TRUE(startUp.makePrivateFolders(failed));
    EXPECT_EQ(privateCaseMode(m_Data), 0700);
    EXPECT_EQ(currentUmask(), mask) << "files written elsewhere keep the user's modes";

    QString error;
    ASSERT_TRUE(startUp.startDataBase(error)) << error.toStdString();
    ASSERT_TRUE(startUp.lockDataDirectory());
    for (const char* name : {"keldarine.sqlite", "keldarine.sqlite-wal", "keldarine.sqlite-shm", ".lock"}) {
        if (QFileInfo::exists(data(QLatin1String(name))))
            EXPECT_EQ(privateCaseMode(data(QLatin1String(name))), 0600) << name;
    }
    EXPECT_EQ(privateCaseMode(data(QStringLiteral("keldarine.sqlite"))), 0600);

    // Made later, while the program runs, the way the program makes them.
    if (!CPrivateDataFolder::hasPrivateDefault(CPath(m_Data))) {
        startUp.stopDatabase();
        GTEST_SKIP() << "the file system under " << m_Data.toStdString()
                     << " keeps no ACLs: what is made later is private through its folder only";
    }
    const QString package = data(QStringLiteral("versionCache/SPACE/AB/ABPACKAGE"));
    ASSERT_TRUE(CDir().mkpath(CPath(QFileInfo(package).absolutePath())));
    CFile file{CPath(package)};
    ASSERT_TRUE(file.writeFile(QByteArray("zip")));
    EXPECT_EQ(privateCaseMode(data(QStringLiteral("versionCache"))), 0700);
    EXPECT_EQ(privateCaseMode(data(QStringLiteral("versionCache/SPACE/AB"))), 0700);
    EXPECT_EQ(privateCaseMode(package), 0600);

    // A Space folder outside: the same writer, the user's modes.
    const QString spaceFile = m_Space.filePath(QStringLiteral("docs/report.txt"));
    ASSERT_TRUE(CDir().mkpath(CPath(QFileInfo(spaceFile).absolutePath())));
    CFile inSpace{CPath(spaceFile)};
    ASSERT_TRUE(inSpace.writeFile(QByteArray("text")));
    EXPECT_EQ(privateCaseMode(spaceFile), 0666 & ~mask);
    EXPECT_EQ(privateCaseMode(m_Space.filePath(QStringLiteral("docs"))), 0777 & ~mask);
    startUp.stopDatabase();
}

TEST_F(CStartUpPrivateTest, anOpenDataFolderOfAnOlderVersionIsTightenedAtTheStart)
{
    ASSERT_TRUE(QDir().mkpath(m_Data));
    ASSERT_EQ(::chmod(QFile::encodeName(m_Data).constData(), 0755), 0);
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("keldarine.sqlite")), "db", 0644));
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("keldarine.settings")), "[Settings]\n", 0644));
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("logs/keldarine.log")), "log", 0644));
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("versionCache/SPACE/AB/ABPACKAGE")), "zip", 0644));
    for (const char* folder : {"logs", "versionCache", "versionCache/SPACE", "versionCache/SPACE/AB"})
        ASSERT_EQ(::chmod(QFile::encodeName(data(QLatin1String(folder))).constData(), 0755), 0) << folder;
    // Not the program's: a Spaces folder someone put in there, and a link
    // out of the folder under a name of the program's.
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("Spaces/mine.txt")), "mine", 0644));
    ASSERT_TRUE(privateCaseWrite(m_Space.filePath(QStringLiteral("elsewhere/file")), "other", 0644));
    ASSERT_EQ(::chmod(QFile::encodeName(m_Space.filePath(QStringLiteral("elsewhere"))).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(m_Space.filePath(QStringLiteral("elsewhere")), data(QStringLiteral("transferIn"))));

    CStartUp startUp;
    CPath failed;
    ASSERT_TRUE(startUp.makePrivateFolders(failed));

    EXPECT_EQ(privateCaseMode(m_Data), 0700);
    for (const char* name : {"keldarine.sqlite", "keldarine.settings", "logs/keldarine.log",
                             "versionCache/SPACE/AB/ABPACKAGE"})
        EXPECT_EQ(privateCaseMode(data(QLatin1String(name))), 0600) << name;
    for (const char* name : {"logs", "versionCache", "versionCache/SPACE", "versionCache/SPACE/AB"})
        EXPECT_EQ(privateCaseMode(data(QLatin1String(name))), 0700) << name;
    EXPECT_EQ(privateCaseMode(data(QStringLiteral("Spaces/mine.txt"))), 0644);
    EXPECT_EQ(privateCaseMode(m_Space.filePath(QStringLiteral("elsewhere"))), 0755);
    EXPECT_EQ(privateCaseMode(m_Space.filePath(QStringLiteral("elsewhere/file"))), 0644);
}

TEST_F(CStartUpPrivateTest, aMovedDataFolderIsTheUsersAloneToo)
{
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("keldarine.sqlite")), QByteArray(100, 'd'), 0644));
    ASSERT_TRUE(privateCaseWrite(data(QStringLiteral("transferOut/7/blob")), "blob", 0644));
    ASSERT_EQ(::chmod(QFile::encodeName(data(QStringLiteral("transferOut"))).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(data(QStringLiteral("transferOut/7"))).constData(), 0755), 0);
    const QString target = m_Space.filePath(QStringLiteral("moved/data"));
    CSettings::instance()->setSetting(CSetting::NewDataPath, target + QLatin1Char('/'));
    CStartUp startUp;
    ASSERT_TRUE(startUp.lockDataDirectory());
    ASSERT_TRUE(startUp.moveDataDir()) << startUp.lastErrorText().toStdString();
    ASSERT_EQ(CSettings::instance()->getDataPath().absolutePathAndName(), target);

    EXPECT_EQ(privateCaseMode(target), 0700);
    EXPECT_EQ(privateCaseMode(target + QStringLiteral("/keldarine.sqlite")), 0600);
    EXPECT_EQ(privateCaseMode(target + QStringLiteral("/transferOut")), 0700);
    EXPECT_EQ(privateCaseMode(target + QStringLiteral("/transferOut/7")), 0700);
    EXPECT_EQ(privateCaseMode(target + QStringLiteral("/transferOut/7/blob")), 0600);
    // The folder it lies in is the user's own, and stays as it was.
    EXPECT_EQ(privateCaseMode(m_Space.filePath(QStringLiteral("moved"))), 0777 & ~currentUmask());
}
