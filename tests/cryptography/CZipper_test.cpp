// Zip archives: what is written, what is read back, and that nothing lands
// outside the target folder.
#include "core/CTask.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CZipper.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"

#include "support/CLogCapture.h"
#include "support/CTestHome.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One Python line over an archive, its output as text.
QString python(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<python failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QStringList entryNames(const QString& archive)
{
    QProcess process;
    process.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-l"), archive});
    process.waitForFinished(30000);
    QStringList names;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(1)) {
        if (!line.trimmed().isEmpty())
            names << line.section(QLatin1Char(' '), 0, 0);
    }
    return names;
}

// A CFile that records how much each read asks for.
class CCountingFile : public CFile
{
public:
    explicit CCountingFile(const CPath& path) : CFile(path) {}
    QList<qint64> m_Reads;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = CFile::readData(data, maxSize);
        if (got > 0)
            m_Reads << got;
        return got;
    }
};

class Zipper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Home.writeFile(QStringLiteral("logs/a.txt"), "first log"));
        ASSERT_TRUE(m_Home.writeFile(QStringLiteral("logs/sub/b.txt"), "second log"));
    }

    CTestHome m_Home;
    CZipper m_Zipper{CTask::isApplicationRunning};
};

} // namespace

TEST_F(Zipper, aFolderIsWrittenFoldersFirstUnderItsOwnName)
{
    const QString archive = m_Home.filePath(QStringLiteral("logs.zip"));
    QSignalSpy progress(&m_Zipper, &CZipper::zipProgress);
    QSignalSpy finished(&m_Zipper, &CZipper::zipFinished);
    ASSERT_TRUE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), CPath(archive), false, QString(), CPath()));
    EXPECT_EQ(finished.count(), 1);
    const QStringList names = entryNames(archive);
    ASSERT_EQ(names.size(), 4) << qPrintable(names.join(','));
    EXPECT_EQ(QSet<QString>(names.begin(), names.begin() + 2), (QSet<QString>{"logs/", "logs/sub/"}));
    EXPECT_EQ(QSet<QString>(names.begin() + 2, names.end()), (QSet<QString>{"logs/a.txt", "logs/sub/b.txt"}));
    ASSERT_EQ(progress.count(), 4);
    EXPECT_EQ(progress.at(0).at(0).toUInt(), 4u);
    EXPECT_EQ(progress.at(3).at(1).toUInt(), 4u);

    // Deflated, with sizes in the local headers instead of data descriptors.
    const QString info = python(QStringLiteral("import sys,zipfile\n"
                                               "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                               "  print(i.filename, i.compress_type, i.flag_bits & 8)"),
                                {archive});
    EXPECT_TRUE(info.contains(QStringLiteral("logs/a.txt 8 0"))) << qPrintable(info);
    EXPECT_TRUE(info.contains(QStringLiteral("logs/sub/b.txt 8 0"))) << qPrintable(info);
    EXPECT_EQ(python(QStringLiteral("import sys,zipfile\n"
                                    "print(zipfile.ZipFile(sys.argv[1]).read('logs/sub/b.txt').decode())"),
                     {archive})
                  .trimmed(),
              "second log");
}

TEST_F(Zipper, aPrefixGoesInFrontOfEveryName)
{
    const QString archive = m_Home.filePath(QStringLiteral("prefixed.zip"));
    ASSERT_TRUE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), CPath(archive), false, QString(), CPath("x")));
    for (const QString& name : entryNames(archive))
        EXPECT_TRUE(name.startsWith(QLatin1String("x/logs/"))) << qPrintable(name);
}

TEST_F(Zipper, theTargetMustBeNewUnlessAdding)
{
    const QString archive = m_Home.filePath(QStringLiteral("existing.zip"));
    ASSERT_TRUE(m_Home.writeFile(QStringLiteral("existing.zip"), "not a zip"));
    QSignalSpy errors(&m_Zipper, &CZipper::error);
    EXPECT_FALSE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), CPath(archive), false, QString(), CPath()));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toUInt(), 0u);
    EXPECT_EQ(m_Home.readFile(QStringLiteral("existing.zip")), "not a zip");

    EXPECT_FALSE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), m_Home.cpath(QStringLiteral("missing.zip")), true,
                              QString(), CPath()));
    EXPECT_FALSE(m_Home.exists(QStringLiteral("missing.zip")));
    EXPECT_EQ(errors.count(), 2);

    QSignalSpy started(&m_Zipper, &CZipper::zipStarted);
    EXPECT_FALSE(m_Zipper.zip(QList<CPath>(), m_Home.cpath(QStringLiteral("none.zip")), false, QString(), CPath()));
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(errors.count(), 2);

    // Adding to an archive keeps what it had.
    const QString added = m_Home.filePath(QStringLiteral("added.zip"));
    ASSERT_TRUE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs/a.txt")), CPath(added), false, QString(), CPath()));
    ASSERT_TRUE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs/sub")), CPath(added), true, QString(), CPath()));
    EXPECT_EQ(entryNames(added), (QStringList{"a.txt", "sub/", "sub/b.txt"}));
}

TEST_F(Zipper, largeFilesAreCopiedInChunksOfFourMebibytes)
{
    const QByteArray data(10 * 1024 * 1024, 'z');
    ASSERT_TRUE(m_Home.writeFile(QStringLiteral("big.bin"), data));
    ASSERT_TRUE(m_Home.writeFile(QStringLiteral("empty.bin"), QByteArray()));
    QuaZip zip(m_Home.filePath(QStringLiteral("big.zip")));
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    CCountingFile big(m_Home.cpath(QStringLiteral("big.bin")));
    QuaZipFile entry(&zip);
    ASSERT_TRUE(CZipper::writeFile(CTask::isApplicationRunning, big, entry, QuaZipNewInfo(QStringLiteral("big.bin")),
                                   QString()));
    EXPECT_EQ(big.m_Reads, (QList<qint64>{4194304, 4194304, 2097152}));
    CCountingFile empty(m_Home.cpath(QStringLiteral("empty.bin")));
    QuaZipFile emptyEntry(&zip);
    ASSERT_TRUE(CZipper::writeFile(CTask::isApplicationRunning, empty, emptyEntry,
                                   QuaZipNewInfo(QStringLiteral("empty.bin")), QString()));
    EXPECT_TRUE(empty.m_Reads.isEmpty());
    zip.close();
    ASSERT_EQ(zip.getZipError(), 0);

    const QString sizes = python(QStringLiteral("import sys,zipfile\n"
                                                "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                                "  print(i.filename, i.file_size)"),
                                 {m_Home.filePath(QStringLiteral("big.zip"))});
    EXPECT_EQ(sizes, "big.bin 10485760\nempty.bin 0\n");
    EXPECT_FALSE(CZipper::writeFile([] { return false; }, big, entry, QuaZipNewInfo(QStringLiteral("x")), QString()));
}

TEST_F(Zipper, abortingStopsTheZipAndClearsTheFlag)
{
    QSignalSpy errors(&m_Zipper, &CZipper::error);
    m_Zipper.abort();
    EXPECT_TRUE(m_Zipper.isAborted());
    EXPECT_FALSE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), m_Home.cpath(QStringLiteral("aborted.zip")), false,
                              QString(), CPath()));
    EXPECT_GE(errors.count(), 1);
    EXPECT_FALSE(m_Zipper.isAborted());

    CZipper stopped([] { return false; });
    EXPECT_TRUE(stopped.isAborted());
}

TEST_F(Zipper, archivesUnpackIntoTheirFolderAndReplaceFiles)
{
    const QString archive = m_Home.filePath(QStringLiteral("logs.zip"));
    ASSERT_TRUE(m_Zipper.zip(m_Home.cpath(QStringLiteral("logs")), CPath(archive), false, QString(), CPath()));
    ASSERT_TRUE(m_Home.writeFile(QStringLiteral("out/logs/a.txt"), "to be replaced"));
    QSignalSpy finished(&m_Zipper, &CZipper::unzipFinished);
    QSignalSpy progress(&m_Zipper, &CZipper::unzipProgress);
    ASSERT_TRUE(m_Zipper.unzip(CPath(archive), m_Home.cpath(QStringLiteral("out"))));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(progress.count(), 4);
    EXPECT_EQ(m_Home.readFile(QStringLiteral("out/logs/a.txt")), "first log");
    EXPECT_EQ(m_Home.readFile(QStringLiteral("out/logs/sub/b.txt")), "second log");

    QSignalSpy errors(&m_Zipper, &CZipper::error);
    EXPECT_FALSE(m_Zipper.unzip(m_Home.cpath(QStringLiteral("missing.zip")), m_Home.cpath(QStringLiteral("out"))));
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(Zipper, entriesThatWouldLeaveTheTargetAreSkipped)
{
    ASSERT_TRUE(m_Home.mkdir(QStringLiteral("target")));
    ASSERT_TRUE(m_Home.mkdir(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::link(m_Home.filePath(QStringLiteral("elsewhere")), m_Home.filePath(QStringLiteral("target/link"))));
    const QString archive = m_Home.filePath(QStringLiteral("evil.zip"));
    const QString made = python(QStringLiteral("import sys,zipfile\n"
                                               "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                               "z.writestr('../escaped.txt', 'x')\n"
                                               "z.writestr('sub/../../escaped2.txt', 'x')\n"
                                               "z.writestr('/tmp/absolute-kl-test.txt', 'x')\n"
                                               "i = zipfile.ZipInfo('symlink')\n"
                                               "i.external_attr = 0o120777 << 16\n"
                                               "z.writestr(i, '/etc/passwd')\n"
                                               "z.writestr('link/through.txt', 'x')\n"
                                               "z.writestr('ok/fine.txt', 'fine')\n"
                                               "z.close()\n"
                                               "print('made')"),
                                {archive});
    ASSERT_EQ(made.trimmed(), "made");

    CLogCapture log;
    ASSERT_TRUE(m_Zipper.unzip(CPath(archive), m_Home.cpath(QStringLiteral("target"))));
    EXPECT_EQ(m_Home.readFile(QStringLiteral("target/ok/fine.txt")), "fine");
    EXPECT_FALSE(m_Home.exists(QStringLiteral("escaped.txt")));
    EXPECT_FALSE(m_Home.exists(QStringLiteral("escaped2.txt")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/absolute-kl-test.txt")));
    EXPECT_FALSE(m_Home.exists(QStringLiteral("target/symlink")));
    EXPECT_TRUE(QDir(m_Home.filePath(QStringLiteral("elsewhere"))).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("Skipping zip entry")).size(), 5);
}

TEST_F(Zipper, jobsRunInOrderAndForgetVanishedSources)
{
    const CPath logs = m_Home.cpath(QStringLiteral("logs"));
    const CPath target = m_Home.cpath(QStringLiteral("job.zip"));
    EXPECT_TRUE(m_Zipper.addZipJob(logs, target));
    CLogCapture log;
    EXPECT_FALSE(m_Zipper.addZipJob(logs, target));
    EXPECT_FALSE(log.containing(QStringLiteral("job already exists:")).isEmpty());
    EXPECT_TRUE(m_Zipper.addZipJob(logs, m_Home.cpath(QStringLiteral("other.zip")))); // replaces the target
    EXPECT_FALSE(m_Zipper.removeZipJob(logs, target));
    EXPECT_TRUE(m_Zipper.removeZipJob(logs, m_Home.cpath(QStringLiteral("other.zip"))));
    EXPECT_TRUE(m_Zipper.addZipJob(logs, target));
    EXPECT_TRUE(m_Zipper.addZipJob(m_Home.cpath(QStringLiteral("gone")), m_Home.cpath(QStringLiteral("gone.zip"))));

    QSignalSpy finished(&m_Zipper, &CZipper::jobsFinished);
    m_Zipper.processZipJobs();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(entryNames(target.absolutePathAndName()).size(), 4);
    // The vanished source's job is gone; the other one stays and adds again.
    EXPECT_FALSE(m_Zipper.removeZipJob(m_Home.cpath(QStringLiteral("gone")), m_Home.cpath(QStringLiteral("gone.zip"))));
    EXPECT_TRUE(m_Zipper.removeZipJob(logs, target));
    m_Zipper.processZipJobs();
    EXPECT_EQ(finished.count(), 2);
    EXPECT_FALSE(log.containing(QStringLiteral("nothing to do ..")).isEmpty());
}

TEST(ZipperEncrypted, archivesInTheEncryptedAreaAreStoredEncrypted)
{
    CTestSettings settings;
    settings.load();
    CTestSuperPin state;
    ASSERT_TRUE(state.unlock());
    ASSERT_TRUE(settings.home().writeFile(QStringLiteral("logs/a.txt"), "secret log"));
    const QString area = CSettings::instance()->getDataPath().absolutePathAndName() + QStringLiteral("/exportData");
    ASSERT_TRUE(QDir().mkpath(area));
    const QString archive = area + QStringLiteral("/logs.zip");

    CZipper zipper(CTask::isApplicationRunning);
    ASSERT_TRUE(zipper.zip(settings.home().cpath(QStringLiteral("logs")), CPath(archive), false, QString(), CPath()));
    QFile stored(archive);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.read(2) == "KL");
    stored.close();

    // Decrypted, it is an ordinary archive.
    const QString plainCopy = settings.home().filePath(QStringLiteral("plain.zip"));
    ASSERT_TRUE(CEncryptedFile::copy(CPath(archive), CPath(plainCopy)));
    EXPECT_EQ(entryNames(plainCopy), (QStringList{"logs/", "logs/a.txt"}));

    CZipper never(CTask::isApplicationRunning);
    never.neverCrypt();
    const QString plainArchive = area + QStringLiteral("/never.zip");
    ASSERT_TRUE(never.zip(settings.home().cpath(QStringLiteral("logs")), CPath(plainArchive), false, QString(), CPath()));
    EXPECT_EQ(entryNames(plainArchive), (QStringList{"logs/", "logs/a.txt"}));
}

namespace {

// Sources of every kind, as the log backup zips them.

// Entry name -> content of every file entry of an archive.
QMap<QString, QByteArray> entries(const QString& archive)
{
    QMap<QString, QByteArray> result;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        result.insert(zip.getCurrentFileName(), file.readAll());
    }
    return result;
}

} // namespace

TEST(ZipperSources, namesEntriesRelativeToTheSourcesParent)
{
    CTestHome home;
    home.writeFile("logs/a.log", "alpha");
    home.writeFile("tree/sub/b.txt", "beta");
    CZipper zipper([] { return true; });
    ASSERT_TRUE(zipper.zip({home.cpath("logs/a.log"), home.cpath("tree")}, home.cpath("out.zip"), false, QString(),
                           CPath()));
    const auto content = entries(home.filePath("out.zip"));
    EXPECT_EQ(content.value("a.log"), QByteArray("alpha"));
    EXPECT_EQ(content.value("tree/sub/b.txt"), QByteArray("beta"));
    EXPECT_TRUE(content.contains("tree/"));
    home.writeFile("c.log", "gamma");
    ASSERT_TRUE(zipper.zip(home.cpath("c.log"), home.cpath("out.zip"), true, QString(), CPath("pre")));
    EXPECT_EQ(entries(home.filePath("out.zip")).value("pre/c.log"), QByteArray("gamma"));
}

TEST(ZipperSources, refusesTargetsThatDoNotFitTheMode)
{
    CTestHome home;
    home.writeFile("a", "x");
    home.writeFile("exists.zip", "x");
    home.mkdir("folder");
    CZipper zipper([] { return true; });
    EXPECT_FALSE(zipper.zip(QList<CPath>(), home.cpath("n1.zip"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("exists.zip"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("missing.zip"), true, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("folder"), false, QString(), CPath()));
    EXPECT_FALSE(zipper.zip(home.cpath("none"), home.cpath("n2.zip"), false, QString(), CPath()));
    EXPECT_FALSE(home.exists("n1.zip"));
    EXPECT_FALSE(home.exists("missing.zip"));
    EXPECT_FALSE(home.exists("n2.zip"));
}

TEST(ZipperSources, stopsWhenTheApplicationStops)
{
    CTestHome home;
    home.writeFile("a", QByteArray(1 << 20, 'a'));
    bool running = false;
    CZipper zipper([&] { return running; });
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
    EXPECT_FALSE(home.exists("a.zip"));
    running = true;
    zipper.abort();
    EXPECT_FALSE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
    EXPECT_TRUE(zipper.zip(home.cpath("a"), home.cpath("a.zip"), false, QString(), CPath()));
}
