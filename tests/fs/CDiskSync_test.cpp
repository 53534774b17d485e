// Forcing onto the disk: a file, a folder and many files at once each get
// their own answer; a place that is missing fails, a file system that offers
// no forcing at all (here /proc) counts as forced rather than blocking every
// write into it. A file of the program's own whose mode keeps its owner out
// is forced all the same, its mode as it was; one it cannot open is not
// counted as forced.
#include "fs/CDiskSync.h"

#include "support/CSystemCallTrace.h"
#include "support/CWithoutFileBypass.h"
#include "support/TestHelperProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file with bytes and the given mode; false where it cannot be made.
bool makeWithMode(const QString& path, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("bytes") != 5)
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(07777);
}

} // namespace

TEST(CDiskSync, eachPlaceGetsItsOwnAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile written(dir.filePath(QStringLiteral("written")));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly) && written.write("bytes") == 5);
    written.close();
    const CPath file(written.fileName());
    const CPath missing(dir.filePath(QStringLiteral("missing")));

    EXPECT_TRUE(CDiskSync::file(file));
    EXPECT_FALSE(CDiskSync::file(missing));
    EXPECT_TRUE(CDiskSync::folder(CPath(dir.path())));
    EXPECT_FALSE(CDiskSync::folder(missing));
    EXPECT_TRUE(CDiskSync::folder(CPath(QStringLiteral("/proc/self"))));

    // More files than are kept open at once, one missing among them.
    QList<CPath> many;
    for (int i = 0; i < 300; ++i)
        many.append(i == 257 ? missing : file);
    QList<bool> synced;
    EXPECT_FALSE(CDiskSync::files(many, &synced));
    ASSERT_EQ(synced.size(), many.size());
    EXPECT_EQ(synced.count(false), 1);
    EXPECT_FALSE(synced.at(257));
    EXPECT_TRUE(CDiskSync::files(QList<CPath>{file, file}));
}

TEST(CDiskSync, aFileWhoseModeKeepsItsOwnerOutIsForcedWithItsMode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString own = dir.filePath(QStringLiteral("own"));
    const QString others = dir.filePath(QStringLiteral("others"));
    ASSERT_TRUE(makeWithMode(own, 0) && makeWithMode(others, 0));
    // Another user's file this process may not make readable (only where it
    // may hand it to that user, as root may).
    const bool haveOthers = ::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0;
    CWithoutFileBypass bypass;
    if (!bypass.refusesUnreadable(dir.path()))
        GTEST_SKIP() << "files of mode 000 stay readable here";
    const struct
    {
        const char* name;
        mode_t mode;
    } cases[] = {{"no right at all", 0}, {"write only", 0200}, {"only others may read", 0044}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), c.mode), 0);
        EXPECT_TRUE(CDiskSync::file(CPath(own)));
        EXPECT_EQ(modeOf(own), c.mode);
    }
    if (!haveOthers)
        return;
    QList<bool> synced;
    EXPECT_FALSE(CDiskSync::files(QList<CPath>{CPath(own), CPath(others)}, &synced));
    EXPECT_EQ(synced, (QList<bool>{true, false}));
    EXPECT_EQ(modeOf(others), mode_t(0));
}

// Forces argv[1] (a file of mode 000) without root's bypass of the modes.
KL_TEST_HELPER(diskSyncLockedOut)
{
    if (argc < 2)
        return 2;
    CWithoutFileBypass bypass;
    return CDiskSync::file(CPath(QString::fromLocal8Bit(argv[1]))) && modeOf(QString::fromLocal8Bit(argv[1])) == 0
               ? 0
               : 3;
}

// The wait is on the file itself, after its mode is back: the forcing
// covers the bytes and the mode alike.
TEST(CDiskSync, theForcingOfALockedOutFileWaitsAfterItsModeIsBack)
{
    CSystemCallTrace trace(QStringLiteral("fsync,fdatasync,chmod,fchmod,fchmodat"));
    if (!trace.unavailable().isEmpty())
        GTEST_SKIP() << trace.unavailable().toStdString();
    const QString path = trace.scratchPath(QStringLiteral("locked"));
    ASSERT_TRUE(makeWithMode(path, 0));
    {
        CWithoutFileBypass bypass;
        if (!bypass.refusesUnreadable(QFileInfo(path).absolutePath()))
            GTEST_SKIP() << "files of mode 000 stay readable here";
    }
    ASSERT_TRUE(trace.run(QStringLiteral("diskSyncLockedOut"), {path})) << trace.failure().toStdString();
    const QList<CTracedCall>& calls = trace.calls();
    int forced = -1;
    int lastModeChange = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls.at(i).isForcingOf(path))
            forced = i;
        else if (calls.at(i).name.contains(QLatin1String("chmod")))
            lastModeChange = i;
    }
    ASSERT_GE(forced, 0) << trace.raw().constData();
    EXPECT_GE(lastModeChange, 0) << trace.raw().constData();
    EXPECT_LT(lastModeChange, forced) << trace.raw().constData();
}
