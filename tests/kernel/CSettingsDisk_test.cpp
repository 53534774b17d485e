// A setting answered as saved is on the disk: the user's settings file is
// written when setSetting returns, through a temporary that is forced to
// the disk and renamed onto the file, and the folder is forced after the
// rename; a file that cannot be written makes the answer false.
#include "IniFile/CIniFileSettings.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CSystemCallTrace.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

// Sets "language" to the value of its argument in a fresh settings world
// and prints the settings file's path; exits at once, before any event loop
// could write the file later (the world and its file go with it).
KL_TEST_HELPER(setOneSettingAndExit)
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    CTestSettings world;
    CSettings* settings = world.load();
    if (!settings)
        return 3;
    std::cout << world.settingsFile().toStdString() << std::endl;
    return settings->setSetting(CSetting::Language, QString::fromLocal8Bit(argv[1])) ? 0 : 4;
}

namespace {

// The raw text of a file as the disk holds it now, not as a QSettings
// object of this process remembers it.
QByteArray onDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(SettingsOnDisk, aSavedSettingIsInTheFileWhenTheCallReturns)
{
    CTestSettings world;
    CSettings* s = world.load();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->setSetting(CSetting::Language, QStringLiteral("pt_BR")));
    EXPECT_TRUE(onDisk(world.settingsFile()).contains("language=pt_BR")) << onDisk(world.settingsFile()).toStdString();
    s->removeSetting(CSetting::Language);
    EXPECT_FALSE(onDisk(world.settingsFile()).contains("language=")) << onDisk(world.settingsFile()).toStdString();
    // The file keeps credentials: it stays the user's alone.
    EXPECT_EQ(QFileInfo(world.settingsFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(SettingsOnDisk, aSettingTheFileCannotTakeIsAnsweredAsNotSaved)
{
    CTestSettings world;
    CSettings* s = world.load();
    ASSERT_NE(s, nullptr);
    // A folder where the file should be: nothing can be renamed onto it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString blocked = folder.filePath(QStringLiteral("keldarine.settings"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    s->saved()->setFile(CPath(blocked));
    CLogCapture log;
    EXPECT_FALSE(s->setSetting(CSetting::Language, QStringLiteral("de_DE")));
    EXPECT_GE(log.count(QStringLiteral("could not be saved")), 1);
    // The value holds for this run all the same.
    EXPECT_EQ(s->getSettingAsString(CSetting::Language), QStringLiteral("de_DE"));
    s->saved()->setFile(CPath(world.settingsFile()));
}

// The order of the system calls of a real process: the new content is
// forced to the disk before it takes the file's name, and the folder after.
TEST(SettingsOnDisk, theFileIsForcedBeforeItsRenameAndTheFolderAfter)
{
    CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,rename,renameat,renameat2,linkat"));
    if (!trace.unavailable().isEmpty())
        GTEST_SKIP() << trace.unavailable().toStdString();
    ASSERT_TRUE(trace.run(QStringLiteral("setOneSettingAndExit"), {QStringLiteral("it_IT")}))
        << trace.failure().toStdString();
    const QString settingsFile = QString::fromLocal8Bit(trace.standardOutput()).trimmed();
    ASSERT_FALSE(settingsFile.isEmpty());

    const QString folder = QFileInfo(settingsFile).absolutePath();
    const QList<CTracedCall>& calls = trace.calls();
    // The call that gives the file its new content: a rename onto its name,
    // or a link of the nameless temporary to it.
    int named = -1;
    for (int i = 0; i < calls.size(); ++i) {
        const CTracedCall& call = calls.at(i);
        if ((call.isRename() || call.name == QLatin1String("linkat")) && call.result == 0 &&
            call.names().contains(settingsFile))
            named = i;
    }
    ASSERT_GE(named, 0) << trace.raw().toStdString();
    // Before it: the temporary's bytes forced (a sync of a file of the
    // folder that is not its lock file).
    bool forcedBefore = false;
    for (int i = 0; i < named; ++i) {
        const QString forced = calls.at(i).isForcing() ? calls.at(i).fdPath() : QString();
        forcedBefore = forcedBefore || (forced.startsWith(folder + QLatin1Char('/')) &&
                                        !forced.endsWith(QLatin1String(".lock")));
    }
    EXPECT_TRUE(forcedBefore) << trace.raw().toStdString();
    // After it: the folder.
    EXPECT_GT(trace.firstAfter(named, [&](const CTracedCall& call) {
        return call.name == QLatin1String("fsync") && call.fdPath() == folder;
    }), named) << trace.raw().toStdString();
}
