// A process killed at any step of a copy leaves no package, upload file or
// copy target under its final name with incomplete content. A helper process
// works on the test's data folder and is killed at a named point; the test
// then restarts the cache on the same folder and checks what it finds.
#include "CArchiveWorld.h"

#include "cryptography/CHashMd5.h"
#include "support/TestHelperProcess.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

const char* s_KillAt = nullptr;

void killAt(const char* name)
{
    if (s_KillAt && std::strcmp(name, s_KillAt) == 0)
        ::raise(SIGKILL);
}

QByteArray firstContent() { return QByteArray(50000, 'a') + "first"; }
QByteArray secondContent() { return QByteArray(70000, 'b') + "second"; }

}  // namespace

// argv: data folder, kill point, operation. Prints the package ID before the
// operation that is killed.
KL_TEST_HELPER(archiveCrash)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    qputenv("KL_TEST_ARCHIVE_DATA", QByteArray(argv[1]));
    CArchiveWorld world(true);
    if (!world.isValid())
        return 3;
    const QByteArray operation(argv[3]);
    QByteArray id;
    QByteArray hash;
    CVersionCache* cache = world.cache();
    if (!cache->copyIn(nullptr, world.archive(), world.source(QStringLiteral("1"), firstContent()), entryName(1), id,
                       hash, false))
        return 4;
    std::printf("%s\n", id.constData());
    std::fflush(stdout);
    s_KillAt = argv[2];
    CVersionCache::setCrashPointHook(killAt);
    if (operation == "copyIn") {
        cache->copyIn(nullptr, world.archive(), world.source(QStringLiteral("2"), secondContent()), entryName(2), id,
                      hash, false);
    } else if (operation == "copyOut") {
        qint64 size = 0;
        cache->copyOut(nullptr, id, entryName(1), CPath(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/target")),
                       hash, size, true);
    } else if (operation == "encrypt") {
        bool present = false;
        qint64 size = 0;
        cache->copyOutAndEncrypt(nullptr, id, hash, present, size);
    } else if (operation == "decrypt") {
        bool present = false;
        qint64 size = 0;
        bool badBlob = false;
        if (!cache->copyOutAndEncrypt(nullptr, id, hash, present, size))
            return 5;
        QDir().mkpath(QFileInfo(world.transferIn(id)).path());
        QFile::copy(world.transferOut(id), world.transferIn(id));
        QFile::remove(world.packagePath(id).absolutePathAndName());
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package"));
        cache->copyInAndDecrypt(nullptr, id, badBlob);
    }
    return 0;
}

namespace {

struct CrashCase
{
    const char* operation;
    const char* point;
};

class ArchiveCrashTest : public ::testing::TestWithParam<CrashCase>
{
protected:
    CArchiveWorld world;

    // Every entry of the package reads whole and its content is one of ours.
    static void expectSoundPackage(const QString& path, QStringList* names)
    {
        QuaZip zip(path);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip)) << path.toStdString();
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            const QString name = zip.getCurrentFileName();
            QuaZipFile entry(&zip);
            ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
            const QByteArray bytes = entry.readAll();
            entry.close();
            EXPECT_EQ(entry.getZipError(), 0) << "CRC of " << name.toStdString();
            const QByteArray expected = name == entryName(1) ? firstContent() : secondContent();
            EXPECT_EQ(CHashMd5::hash(bytes), CHashMd5::hash(expected)) << name.toStdString();
            names->append(name);
        }
    }
};

TEST_P(ArchiveCrashTest, aKillLeavesNothingIncompleteUnderAFinalName)
{
    ASSERT_TRUE(world.isValid());
    const CrashCase c = GetParam();
    QProcess child;
    startTestHelper(child, QStringLiteral("archiveCrash"),
                    {CArchiveWorld::dataFolder(), QString::fromLatin1(c.point), QString::fromLatin1(c.operation)});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "killed at " << c.point;
    const QByteArray id = child.readAllStandardOutput().trimmed();
    ASSERT_EQ(id.size(), 32) << child.readAllStandardError().toStdString();

    // The restart.
    std::unique_ptr<CVersionCache> restarted = CArchiveWorld::restartedCache();
    EXPECT_TRUE(restarted->initVersionCache());
    const QString package = world.packagePath(id).absolutePathAndName();
    const QString folder = QFileInfo(package).path();
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(CVersionCache::temporarySuffix())) << "stale temporary " << name.toStdString();

    const QByteArray operation(c.operation);
    if (operation == "copyIn") {
        QStringList names;
        expectSoundPackage(package, &names);
        EXPECT_EQ(names.first(), entryName(1));
        EXPECT_LE(names.size(), 2);
    } else if (operation == "copyOut") {
        EXPECT_FALSE(QFileInfo::exists(CArchiveWorld::dataFolder() + QStringLiteral("/target")))
            << "no target shorter than its entry";
    } else if (operation == "encrypt") {
        EXPECT_FALSE(QFileInfo::exists(world.transferOut(id))) << "no upload file before it is complete";
    } else if (operation == "decrypt") {
        if (QFileInfo::exists(package)) {
            QStringList names;
            expectSoundPackage(package, &names);
        }
        EXPECT_FALSE(restarted->exists(id)) << "a package without a row counts as absent";
        bool badBlob = false;
        ASSERT_TRUE(restarted->copyInAndDecrypt(nullptr, id, badBlob)) << "the next download replaces it";
        QStringList names;
        expectSoundPackage(package, &names);
        EXPECT_EQ(names, QStringList{entryName(1)});
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ArchiveCrashTest,
                         ::testing::Values(CrashCase{"copyIn", "copyIn:afterBackup"},
                                           CrashCase{"copyIn", "copyIn:insideEntry"},
                                           CrashCase{"copyIn", "copyIn:afterClose"},
                                           CrashCase{"copyIn", "copyIn:afterDurable"},
                                           CrashCase{"copyOut", "copyOut:insideCopy"},
                                           CrashCase{"copyOut", "copyOut:beforeRename"},
                                           CrashCase{"encrypt", "copyOutAndEncrypt:insideEncrypt"},
                                           CrashCase{"encrypt", "copyOutAndEncrypt:beforeRename"},
                                           CrashCase{"decrypt", "copyInAndDecrypt:insideDecrypt"},
                                           CrashCase{"decrypt", "copyInAndDecrypt:beforeRename"},
                                           CrashCase{"decrypt", "copyInAndDecrypt:betweenRenameAndRow"}),
                         [](const ::testing::TestParamInfo<CrashCase>& info) {
                             QString name = QString::fromLatin1(info.param.point);
                             name.replace(QLatin1Char(':'), QLatin1Char('_'));
                             return name.toStdString();
                         });

}  // namespace
