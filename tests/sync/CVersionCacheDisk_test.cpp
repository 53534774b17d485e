// What a power cut keeps is what was forced to the disk: the order of the
// system calls of a real process shows that a package, an upload file and a
// downloaded package are forced before the database commits the row that
// names them, and a temporary before the rename that gives it its name,
// with the folder forced after that rename.
#include "CArchiveWorld.h"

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

#include <cstdio>
#include <functional>

// argv: data folder. Two appends, the end of the package, its upload file,
// and the same blob taken in again as a download. Prints the package ID.
KL_TEST_HELPER(versionCacheUnderTrace)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    qputenv("KL_TEST_ARCHIVE_DATA", QByteArray(argv[1]));
    CArchiveWorld world(true);
    if (!world.isValid())
        return 3;
    CVersionCache* cache = world.cache();
    QByteArray id;
    QByteArray hash;
    for (int n = 1; n <= 2; ++n) {
        if (!cache->copyIn(nullptr, world.archive(), world.source(QString::number(n), QByteArray(30000 * n, char('a' + n))),
                           entryName(n), id, hash, false))
            return 4;
    }
    if (!cache->endPackage(id, false))
        return 5;
    bool present = false;
    qint64 size = 0;
    if (!cache->copyOutAndEncrypt(nullptr, id, hash, present, size) || !present)
        return 6;
    QDir().mkpath(QFileInfo(world.transferIn(id)).path());
    if (!QFile::copy(world.transferOut(id), world.transferIn(id)))
        return 7;
    QFile::remove(world.packagePath(id).absolutePathAndName());
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package"));
    bool badBlob = false;
    if (!cache->copyInAndDecrypt(nullptr, id, badBlob))
        return 8;
    std::printf("%s\n", id.constData());
    std::fflush(stdout);
    return 0;
}

namespace {

// One system call of the trace: what it did and the path of its descriptor
// (or the paths it named).
struct CTracedCall
{
    QString call;
    QString fdPath;
    QStringList names;
};

QList<CTracedCall> tracedCalls(const QByteArray& trace)
{
    static const QRegularExpression callLine(QStringLiteral("^\\d+\\s+(\\w+)\\((.*)\\)\\s+=\\s+0"));
    static const QRegularExpression fdPath(QStringLiteral("^\\d+<([^>]*)>"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QList<CTracedCall> calls;
    for (const QString& line : QString::fromLocal8Bit(trace).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = callLine.match(line);
        if (!match.hasMatch() && !line.contains(QLatin1String("write")))
            continue;
        CTracedCall call;
        const QString text = match.hasMatch() ? match.captured(2) : line.section(QLatin1Char('('), 1);
        call.call = match.hasMatch() ? match.captured(1) : line.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), -1);
        const QRegularExpressionMatch fd = fdPath.match(text);
        if (fd.hasMatch())
            call.fdPath = fd.captured(1);
        for (QRegularExpressionMatchIterator it = quoted.globalMatch(text); it.hasNext();)
            call.names.append(it.next().captured(1));
        calls.append(call);
    }
    return calls;
}

bool isSync(const CTracedCall& call) { return call.call == QLatin1String("fsync") || call.call == QLatin1String("fdatasync"); }
bool isDatabaseSync(const CTracedCall& call) { return isSync(call) && call.fdPath.contains(QLatin1String(".sqlite")); }
bool isWrite(const CTracedCall& call, const QString& path)
{
    return (call.call == QLatin1String("write") || call.call == QLatin1String("pwrite64")) && call.fdPath == path;
}

// After the last write of `path` before `until`, a sync of it comes before
// `until`.
bool syncedAfterLastWrite(const QList<CTracedCall>& calls, const QString& path, int until)
{
    int lastWrite = -1;
    for (int i = 0; i < until; ++i) {
        if (isWrite(calls.at(i), path))
            lastWrite = i;
    }
    if (lastWrite < 0)
        return false;
    for (int i = lastWrite + 1; i < until; ++i) {
        if (isSync(calls.at(i)) && calls.at(i).fdPath == path)
            return true;
    }
    return false;
}

int firstAfter(const QList<CTracedCall>& calls, int from, const std::function<bool(const CTracedCall&)>& test)
{
    for (int i = from + 1; i < calls.size(); ++i) {
        if (test(calls.at(i)))
            return i;
    }
    return -1;
}

} // namespace

TEST(VersionCacheOnDisk, packagesAndTheirFilesAreForcedBeforeTheRowsThatNameThem)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "no strace: the order of the system calls is not checked (Debian package strace)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString data = QDir(out.path()).filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString trace = out.filePath(QStringLiteral("trace"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("versionCacheUnderTrace"));
    // The leak check cannot run under a tracer.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(environment);
    process.start(strace, {QStringLiteral("-f"), QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-s0"),
                           QStringLiteral("-o"), trace, QStringLiteral("-e"),
                           QStringLiteral("trace=fsync,fdatasync,rename,write,pwrite64"),
                           QCoreApplication::applicationFilePath(), data});
    ASSERT_TRUE(process.waitForFinished(120000));
    QFile traceFile(trace);
    ASSERT_TRUE(traceFile.open(QIODevice::ReadOnly));
    const QByteArray traced = traceFile.readAll();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString() << traced.left(2000).toStdString();
    const QByteArray id = process.readAllStandardOutput().trimmed();
    ASSERT_EQ(id.size(), 32);
    const QList<CTracedCall> calls = tracedCalls(traced);

    const QString folder = QStringLiteral("%1/versionCache/%2/%3")
                               .arg(QFileInfo(data).canonicalFilePath(), QString::fromLatin1(CArchiveWorld::kSpaceGlobalID),
                                    QString::fromLatin1(id.left(2)));
    const QString package = folder + QLatin1Char('/') + QString::fromLatin1(id);
    const QString part = package + CVersionCache::temporarySuffix();

    // The appends and the end: the package is on the disk before the row
    // of the ended package commits.
    const int firstPackageWrite = firstAfter(calls, -1, [&](const CTracedCall& c) { return isWrite(c, package); });
    ASSERT_GE(firstPackageWrite, 0) << traced.left(3000).toStdString();
    int rowCommit = firstPackageWrite;
    // The first database sync after the package's writes stopped coming.
    int lastAppendWrite = firstPackageWrite;
    for (int i = firstPackageWrite; i < calls.size(); ++i) {
        if (isWrite(calls.at(i), package))
            lastAppendWrite = i;
        if (calls.at(i).call == QLatin1String("rename"))
            break;
    }
    rowCommit = firstAfter(calls, lastAppendWrite, isDatabaseSync);
    ASSERT_GT(rowCommit, 0);
    EXPECT_TRUE(syncedAfterLastWrite(calls, package, rowCommit)) << "package forced before its row";

    // Every rename that gives a file of the cache or of the transfer
    // folders its name: the temporary forced before, the folder after and
    // before the next commit.
    int renames = 0;
    for (int i = 0; i < calls.size(); ++i) {
        const CTracedCall& c = calls.at(i);
        if (c.call != QLatin1String("rename") || c.names.size() != 2 ||
            !c.names.at(0).endsWith(CVersionCache::temporarySuffix()))
            continue;
        ++renames;
        SCOPED_TRACE(c.names.at(1).toStdString());
        const QString target = QFileInfo(c.names.at(1)).canonicalFilePath();
        const QString temporary = QFileInfo(target).absolutePath() + QLatin1Char('/') + QFileInfo(c.names.at(0)).fileName();
        EXPECT_TRUE(syncedAfterLastWrite(calls, temporary, i));
        const int folderSync = firstAfter(calls, i, [&](const CTracedCall& s) {
            return isSync(s) && s.fdPath == QFileInfo(target).absolutePath();
        });
        EXPECT_GT(folderSync, i);
        const int nextCommit = firstAfter(calls, i, isDatabaseSync);
        if (nextCommit > 0)
            EXPECT_LT(folderSync, nextCommit);
    }
    EXPECT_EQ(renames, 2) << "the upload file and the downloaded package";
    Q_UNUSED(part);
}
