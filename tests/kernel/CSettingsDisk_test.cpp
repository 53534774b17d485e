// A setting answered as saved is on the disk: the user's settings file is
// written when setSetting returns, through a temporary that is forced to
// the disk and renamed onto the file, and the folder is forced after the
// rename; a file that cannot be written makes the answer false.
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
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
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "no strace: the order of the system calls is not checked (Debian package strace)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString trace = out.filePath(QStringLiteral("trace"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("setOneSettingAndExit"));
    // The leak check cannot run under a tracer.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(strace, {QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-o"),
                           trace, QStringLiteral("-e"),
                           QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2,linkat"),
                           QCoreApplication::applicationFilePath(), QStringLiteral("it_IT")});
    ASSERT_TRUE(process.waitForFinished(120000));
    if (process.exitCode() != 0 && onDisk(trace).contains("PTRACE"))
        GTEST_SKIP() << "strace may not trace here: " << onDisk(trace).left(300).toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString settingsFile = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(settingsFile.isEmpty());

    const QString folder = QFileInfo(settingsFile).absolutePath();
    const QStringList lines = QString::fromLocal8Bit(onDisk(trace)).split(QLatin1Char('\n'));
    // The call that gives the file its new content: a rename onto its name,
    // or a link of the nameless temporary to it.
    int named = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if ((line.contains(QLatin1String("rename")) || line.contains(QLatin1String("linkat("))) &&
            line.contains(QLatin1String("\"") + settingsFile + QLatin1String("\"")) &&
            line.contains(QLatin1String(") = 0")))
            named = i;
    }
    ASSERT_GE(named, 0) << onDisk(trace).toStdString();
    // Before it: the temporary's bytes forced (a sync of a file of the
    // folder that is not the settings file itself).
    const QRegularExpression fileSync(QStringLiteral("f(data)?sync\\(\\d+<%1/[^>]*>").arg(QRegularExpression::escape(folder)));
    bool forcedBefore = false;
    for (int i = 0; i < named; ++i)
        forcedBefore = forcedBefore || (fileSync.match(lines.at(i)).hasMatch() &&
                                        !lines.at(i).contains(QLatin1String(".lock>")));
    EXPECT_TRUE(forcedBefore) << onDisk(trace).toStdString();
    // After it: the folder.
    const QString folderSync = QStringLiteral("<%1>) = 0").arg(folder);
    bool folderAfter = false;
    for (int i = named + 1; i < lines.size(); ++i)
        folderAfter = folderAfter || (lines.at(i).contains(QLatin1String("fsync(")) && lines.at(i).contains(folderSync));
    EXPECT_TRUE(folderAfter) << onDisk(trace).toStdString();
}
