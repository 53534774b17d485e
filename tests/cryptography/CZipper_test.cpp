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

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <vector>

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

// ---- Unzipping checks every entry -------------------------------------------------------------

namespace {

// Runs a Python script that writes an archive to its first argument and
// prints "made".
bool makeArchive(const QString& script, const QStringList& arguments)
{
    return python(QStringLiteral("import sys,zipfile\n") + script + QStringLiteral("\nprint('made')"), arguments)
               .trimmed() == QLatin1String("made");
}

// Every regular file below folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Where an entry's 32-bit fields stand in its local header; in the central
// header each stands 2 bytes further on.
enum EHeaderField
{
    HF_Crc = 14,
    HF_CompressedSize = 18,
    HF_UncompressedSize = 22
};

// The named entry's local and central header inside the archive's bytes.
struct CEntryHeaders
{
    QByteArray* zip = nullptr;
    int local = -1;
    int central = -1;

    quint32 get(EHeaderField field) const { return qFromLittleEndian<quint32>(zip->constData() + local + field); }
    // Both headers, so that they still agree with each other.
    void set(EHeaderField field, quint32 value)
    {
        qToLittleEndian(value, zip->data() + local + field);
        qToLittleEndian(value, zip->data() + central + field + 2);
    }
};

CEntryHeaders findHeaders(QByteArray& zip, const QByteArray& name)
{
    CEntryHeaders headers;
    headers.zip = &zip;
    auto find = [&](const QByteArray& signature, int nameLengthAt, int nameAt) {
        for (int at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 1)) {
            if (qFromLittleEndian<quint16>(zip.constData() + at + nameLengthAt) == name.size() &&
                zip.mid(at + nameAt, name.size()) == name)
                return at;
        }
        return -1;
    };
    headers.local = find(QByteArray("PK\x03\x04", 4), 26, 30);
    headers.central = find(QByteArray("PK\x01\x02", 4), 28, 46);
    return headers;
}

quint32 crcOf(const QByteArray& data)
{
    return static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

QByteArray damagedContent()
{
    QByteArray content;
    for (int i = 0; i < 400; ++i)
        content += QString::asprintf("line %04d of the entry\n", i).toLatin1();
    return content;
}

struct CDamage
{
    const char* what;
    const char* method;  // "stored" or "deflated"
    std::function<void(QByteArray& zip, CEntryHeaders& entry)> patch;
    const char* reason;  // in the log line that names the entry
};

// Writes an archive with the entry "b/damaged.txt" between two intact ones,
// damages it and unzips it over an older copy of that file.
void checkDamage(const CDamage& damage, const QByteArray& content)
{
    CTestHome home;
    const QString archive = home.filePath(QStringLiteral("damaged.zip"));
    ASSERT_TRUE(makeArchive(QStringLiteral("method = zipfile.ZIP_STORED if sys.argv[2] == 'stored' else "
                                           "zipfile.ZIP_DEFLATED\n"
                                           "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                           "z.writestr('a/intact.txt', 'intact content', zipfile.ZIP_DEFLATED)\n"
                                           "z.writestr('b/damaged.txt', sys.argv[3], method)\n"
                                           "z.writestr('c/after.txt', 'after')\n"
                                           "z.close()"),
                            {archive, QString::fromLatin1(damage.method), QString::fromLatin1(content)}));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray zip = file.readAll();
    CEntryHeaders entry = findHeaders(zip, "b/damaged.txt");
    ASSERT_GE(entry.local, 0);
    ASSERT_GE(entry.central, 0);
    damage.patch(zip, entry);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(zip), zip.size());
    file.close();
    // An older copy of the damaged file stays as it was.
    ASSERT_TRUE(home.writeFile(QStringLiteral("out/b/damaged.txt"), "old content"));

    CZipper zipper([] { return true; });
    QSignalSpy errors(&zipper, &CZipper::error);
    QSignalSpy finished(&zipper, &CZipper::unzipFinished);
    CLogCapture log;
    EXPECT_FALSE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("out"))));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(home.readFile(QStringLiteral("out/a/intact.txt")), "intact content");
    EXPECT_EQ(home.readFile(QStringLiteral("out/b/damaged.txt")), "old content");
    // No temporary sibling is left, and the run ended at the damage.
    EXPECT_EQ(filesBelow(home.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("a/intact.txt"), QStringLiteral("b/damaged.txt")}));
    const auto named = log.containing(QStringLiteral("b/damaged.txt"));
    ASSERT_EQ(named.size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(named.first().message.contains(QLatin1String(damage.reason))) << qPrintable(named.first().message);
}

} // namespace

TEST(ZipperDamage, aDamagedEntryFailsTheRunAndIsNotLeftInTheTarget)
{
    const QByteArray content = damagedContent();
    const int half = content.size() / 2;
    const std::vector<CDamage> cases = {
        {"a byte of the stored data changed", "stored",
         [](QByteArray& zip, CEntryHeaders&) { zip[zip.indexOf("line 0200") + 5] = '9'; }, "zip error -105"},
        {"the CRC-32 in the headers does not match the data", "deflated",
         [](QByteArray&, CEntryHeaders& entry) { entry.set(HF_Crc, entry.get(HF_Crc) ^ 1u); }, "zip error -105"},
        {"the headers state half the size, stored", "stored",
         [&](QByteArray&, CEntryHeaders& entry) {
             entry.set(HF_UncompressedSize, half);
             entry.set(HF_CompressedSize, half);
         },
         "zip error -105"},
        {"the headers state half the size, deflated", "deflated",
         [&](QByteArray&, CEntryHeaders& entry) { entry.set(HF_UncompressedSize, half); }, "zip error -105"},
        {"the headers state half the size with a CRC-32 made for that half", "stored",
         [&](QByteArray&, CEntryHeaders& entry) {
             entry.set(HF_UncompressedSize, half);
             entry.set(HF_Crc, crcOf(content.left(half)));
         },
         "stored data of"},
        {"the headers state more than the data holds", "deflated",
         [&](QByteArray&, CEntryHeaders& entry) { entry.set(HF_UncompressedSize, 2 * content.size()); },
         "failed to read"},
    };
    for (const CDamage& damage : cases) {
        SCOPED_TRACE(damage.what);
        checkDamage(damage, content);
    }
}

TEST(ZipperDamage, anIntactArchiveOfManyEntriesExtractsWhole)
{
    CTestHome home;
    const QString archive = home.filePath(QStringLiteral("many.zip"));
    // Stored and deflated entries over ten folders, every 17th one empty.
    ASSERT_TRUE(makeArchive(QStringLiteral("z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                           "for i in range(200):\n"
                                           "  method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED\n"
                                           "  z.writestr('d%02d/f%03d.txt' % (i % 10, i), ('entry %d\\n' % i) * (i % "
                                           "17), method)\n"
                                           "z.close()"),
                            {archive}));
    CZipper zipper([] { return true; });
    QSignalSpy progress(&zipper, &CZipper::unzipProgress);
    QSignalSpy finished(&zipper, &CZipper::unzipFinished);
    QSignalSpy errors(&zipper, &CZipper::error);
    ASSERT_TRUE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("out"))));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(progress.count(), 200);
    EXPECT_EQ(filesBelow(home.filePath(QStringLiteral("out"))).size(), 200);
    for (int i = 0; i < 200; ++i) {
        const QString name = QString::asprintf("out/d%02d/f%03d.txt", i % 10, i);
        EXPECT_EQ(home.readFile(name), QString::asprintf("entry %d\n", i).toLatin1().repeated(i % 17))
            << qPrintable(name);
    }
}

namespace {

// A small entry, then a large one that takes several chunks to copy.
QByteArray largeContent()
{
    QByteArray content;
    for (int i = 0; content.size() < 10 * 1024 * 1024; ++i)
        content += QString::asprintf("%08d", i).toLatin1();
    return content;
}

// What this process has written so far, by its kernel counters.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

bool makeSmallAndLarge(const QString& archive, const QString& largeSource)
{
    return makeArchive(QStringLiteral("z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                      "z.writestr('a.txt', 'small')\n"
                                      "z.write(sys.argv[2], 'big/big.bin')\n"
                                      "z.close()"),
                       {archive, largeSource});
}

} // namespace

TEST(ZipperStop, aStoppedUnzipFailsAndLeavesNoHalfFile)
{
    CTestHome home;
    ASSERT_TRUE(home.writeFile(QStringLiteral("big.bin"), largeContent()));
    const QString archive = home.filePath(QStringLiteral("two.zip"));
    ASSERT_TRUE(makeSmallAndLarge(archive, home.filePath(QStringLiteral("big.bin"))));

    // The callback says stop once the large entry is being written: this
    // process has written a mebibyte since the small one was done (the
    // unfinished file may have no name in the folder to look for).
    qint64 writtenBefore = -1;
    CZipper zipper([&] { return writtenBefore < 0 || bytesWritten() - writtenBefore < 1024 * 1024; });
    QObject::connect(&zipper, &CZipper::unzipProgress, &zipper, [&] { writtenBefore = bytesWritten(); });
    QSignalSpy errors(&zipper, &CZipper::error);
    QSignalSpy finished(&zipper, &CZipper::unzipFinished);
    CLogCapture log;
    EXPECT_FALSE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("out"))));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(filesBelow(home.filePath(QStringLiteral("out"))), QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(home.readFile(QStringLiteral("out/a.txt")), "small");
    EXPECT_FALSE(log.containing(QStringLiteral("big/big.bin")).isEmpty()) << qPrintable(log.messages().join('\n'));

    // An abort between two entries fails the run too, and is handled.
    CZipper aborted([] { return true; });
    QObject::connect(&aborted, &CZipper::unzipProgress, &aborted, [&aborted] { aborted.abort(); });
    QSignalSpy abortErrors(&aborted, &CZipper::error);
    EXPECT_FALSE(aborted.unzip(CPath(archive), home.cpath(QStringLiteral("between"))));
    EXPECT_EQ(abortErrors.count(), 1);
    EXPECT_FALSE(aborted.isAborted());
    EXPECT_EQ(filesBelow(home.filePath(QStringLiteral("between"))), QStringList{QStringLiteral("a.txt")});
}

TEST(ZipperStop, aWriteThatFailsLeavesTheOldFile)
{
    CTestHome home;
    ASSERT_TRUE(home.writeFile(QStringLiteral("big.bin"), largeContent()));
    const QString archive = home.filePath(QStringLiteral("two.zip"));
    ASSERT_TRUE(makeSmallAndLarge(archive, home.filePath(QStringLiteral("big.bin"))));
    ASSERT_TRUE(home.writeFile(QStringLiteral("out/big/big.bin"), "old content"));

    // Files of this process cannot grow past 1 MiB for the run: the large
    // entry's writes fail part-way (EFBIG instead of the signal).
    CZipper zipper([] { return true; });
    QSignalSpy errors(&zipper, &CZipper::error);
    CLogCapture log;
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 1024 * 1024;
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool unzipped = zipper.unzip(CPath(archive), home.cpath(QStringLiteral("out")));
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(unzipped);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(home.readFile(QStringLiteral("out/a.txt")), "small");
    EXPECT_EQ(home.readFile(QStringLiteral("out/big/big.bin")), "old content");
    EXPECT_EQ(filesBelow(home.filePath(QStringLiteral("out"))),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("big/big.bin")}));
    const auto named = log.containing(QStringLiteral("big/big.bin"));
    ASSERT_FALSE(named.isEmpty());
    EXPECT_TRUE(named.first().message.contains(QLatin1String("failed to write"))) << qPrintable(named.first().message);
}

// ---- Password archives ------------------------------------------------------------------------

namespace {

// Name, encryption bit, data descriptor bit, method and SHA-256 of each file
// entry as Python's zipfile reads it with the password (given in hex), or
// "refused".
QString readWithPython(const QString& archive, const QByteArray& password)
{
    return python(QStringLiteral("import sys,zipfile,hashlib\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "for i in z.infolist():\n"
                                 "  if i.is_dir():\n"
                                 "    print(i.filename, i.flag_bits & 1, i.flag_bits & 8, i.compress_type)\n"
                                 "    continue\n"
                                 "  try:\n"
                                 "    got = hashlib.sha256(z.read(i, bytes.fromhex(sys.argv[2]))).hexdigest()\n"
                                 "  except Exception:\n"
                                 "    got = 'refused'\n"
                                 "  print(i.filename, i.flag_bits & 1, i.flag_bits & 8, i.compress_type, got)"),
                  {archive, QString::fromLatin1(password.toHex())});
}

QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(ZipperPassword, standardReadersAcceptThePasswordAndRejectAWrongOne)
{
    CTestHome home;
    const QByteArray big = largeContent().left(5 * 1024 * 1024 + 3);
    ASSERT_TRUE(home.writeFile(QStringLiteral("logs/a.txt"), "first log"));
    ASSERT_TRUE(home.writeFile(QStringLiteral("logs/sub/big.bin"), big));
    ASSERT_TRUE(home.writeFile(QStringLiteral("logs/sub/empty.txt"), QByteArray()));
    const QString archive = home.filePath(QStringLiteral("secret.zip"));
    // Passwords are Latin-1.
    const QString password = QStringLiteral("Geheimnis-\u00e4");
    CZipper zipper([] { return true; });
    ASSERT_TRUE(zipper.zip(home.cpath(QStringLiteral("logs")), CPath(archive), false, password, CPath()));

    // Folders stay plain; files are encrypted and deflated, without data
    // descriptors, and open with the password elsewhere.
    const QString refused = QStringLiteral("refused");
    QStringList right = readWithPython(archive, password.toLatin1()).split('\n', Qt::SkipEmptyParts);
    right.sort();
    EXPECT_EQ(right, (QStringList{QStringLiteral("logs/ 0 0 8"),
                                  QStringLiteral("logs/a.txt 1 0 8 ") + sha256("first log"),
                                  QStringLiteral("logs/sub/ 0 0 8"),
                                  QStringLiteral("logs/sub/big.bin 1 0 8 ") + sha256(big),
                                  QStringLiteral("logs/sub/empty.txt 1 0 8 ") + sha256(QByteArray())}));
    // One wrong password in 256 passes the header's check byte; only data
    // can then fail it, and an empty file has none.
    const QString wrong = readWithPython(archive, "Geheimnis-a");
    EXPECT_TRUE(wrong.contains(QStringLiteral("logs/a.txt 1 0 8 ") + refused)) << qPrintable(wrong);
    EXPECT_TRUE(wrong.contains(QStringLiteral("logs/sub/big.bin 1 0 8 ") + refused)) << qPrintable(wrong);

    // Our reader: the right password extracts the content as it was.
    ASSERT_TRUE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("right")), password));
    EXPECT_EQ(home.readFile(QStringLiteral("right/logs/a.txt")), "first log");
    EXPECT_TRUE(home.readFile(QStringLiteral("right/logs/sub/big.bin")) == big);
    EXPECT_EQ(home.readFile(QStringLiteral("right/logs/sub/empty.txt")), QByteArray());

    // A wrong password and no password extract nothing of the content.
    QSignalSpy errors(&zipper, &CZipper::error);
    EXPECT_FALSE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("wrong")), QStringLiteral("Geheimnis-a")));
    EXPECT_FALSE(home.exists(QStringLiteral("wrong/logs/a.txt")));
    EXPECT_FALSE(home.exists(QStringLiteral("wrong/logs/sub/big.bin")));
    CLogCapture log;
    EXPECT_FALSE(zipper.unzip(CPath(archive), home.cpath(QStringLiteral("none"))));
    EXPECT_TRUE(filesBelow(home.filePath(QStringLiteral("none"))).isEmpty());
    EXPECT_EQ(errors.count(), 2);
    // Which file entry comes first is up to the folder listing.
    const auto refusal = log.containing(QStringLiteral("encrypted"));
    ASSERT_EQ(refusal.size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_TRUE(refusal.first().message.contains(
        QRegularExpression(QStringLiteral("logs/(a\\.txt|sub/big\\.bin|sub/empty\\.txt)"))))
        << qPrintable(refusal.first().message);
}

TEST(ZipperPassword, filesOfTheEncryptedAreaAreZippedAsTheirPlaintext)
{
    CTestSettings settings;
    settings.load();
    CTestSuperPin state;
    ASSERT_TRUE(state.unlock());
    const QString area = CSettings::instance()->getDataPath().absolutePathAndName() + QStringLiteral("/exportData");
    ASSERT_TRUE(QDir().mkpath(area + QStringLiteral("/export")));
    // More than one block of the encrypted file.
    const QByteArray content = largeContent().left(2 * 1024 * 1024 + 5);
    CEncryptedFile source(CPath(area + QStringLiteral("/export/data.bin")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    ASSERT_EQ(source.write(content), content.size());
    ASSERT_TRUE(source.flush());
    source.close();
    QFile stored(area + QStringLiteral("/export/data.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    ASSERT_TRUE(stored.read(2) == "KL");
    stored.close();

    const QString archive = settings.home().filePath(QStringLiteral("export.zip"));
    CZipper zipper(CTask::isApplicationRunning);
    ASSERT_TRUE(
        zipper.zip(CPath(area + QStringLiteral("/export")), CPath(archive), false, QStringLiteral("pw"), CPath()));
    QStringList read = readWithPython(archive, "pw").split('\n', Qt::SkipEmptyParts);
    read.sort();
    EXPECT_EQ(read, (QStringList{QStringLiteral("export/ 0 0 8"),
                                 QStringLiteral("export/data.bin 1 0 8 ") + sha256(content)}));
}
