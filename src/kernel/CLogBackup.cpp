#include "kernel/CLogBackup.h"

#include "api/ShellExtUTIL.h"
#include "core/CTask.h"
#include "fs/CDir.h"
#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex s_PathsMutex;
CPath s_CrashReportFolder(QStringLiteral("/var/crash"));
CPath s_ShellExtensionLogPath;
CPath s_SharedShellExtensionLogPath;

QString nowStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

CPath child(const CPath& folder, const QString& name)
{
    CPath path(folder);
    path.append(CPath(name));
    return path;
}

// The files of a folder (not its subfolders) matching the patterns; false
// when the walk was stopped.
bool listFiles(const CPath& folder, const QStringList& patterns, QList<CFileInfo>& files, long long& total)
{
    QList<CFileInfo> folders;
    CDirIterator it(folder, patterns, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::NoIteratorFlags);
    return it.iterate(folders, files, total);
}

// A regular file owned by this user, not a link someone planted.
bool isOwnRegularFile(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

CLogBackup::CLogBackup()
    : m_Zipper(&CTask::isApplicationRunning, nullptr)
{
    m_Zipper.neverCrypt();
}

CLogBackup::~CLogBackup() = default;

void CLogBackup::setCrashReportFolder(const CPath& folder)
{
    QMutexLocker lock(&s_PathsMutex);
    s_CrashReportFolder = folder;
}

CPath CLogBackup::crashReportFolder()
{
    QMutexLocker lock(&s_PathsMutex);
    return s_CrashReportFolder;
}

void CLogBackup::setShellExtensionLogPath(const CPath& path)
{
    QMutexLocker lock(&s_PathsMutex);
    s_ShellExtensionLogPath = path;
}

CPath CLogBackup::shellExtensionLogPath()
{
    {
        QMutexLocker lock(&s_PathsMutex);
        if (!s_ShellExtensionLogPath.isEmpty())
            return s_ShellExtensionLogPath;
    }
    return child(CSettings::getUserRuntimePath(), CPath(QString::fromLatin1(ShellExtUTIL::c_LogPath)).name());
}

void CLogBackup::setSharedShellExtensionLogPath(const CPath& path)
{
    QMutexLocker lock(&s_PathsMutex);
    s_SharedShellExtensionLogPath = path;
}

CPath CLogBackup::sharedShellExtensionLogPath()
{
    {
        QMutexLocker lock(&s_PathsMutex);
        if (!s_SharedShellExtensionLogPath.isEmpty())
            return s_SharedShellExtensionLogPath;
    }
    char path[ShellExtUTIL::c_LogPathLength + 1];
    ShellExtUTIL::getLogPath(path, sizeof(path));
    return CPath(QString::fromLatin1(path));
}

bool CLogBackup::backupLog(const CPath& logFile, const CPath& targetFolder)
{
    if (!CFile::exists(logFile))
        return false;
    if (!CDir(targetFolder).exists() && !CDir().mkpath(targetFolder)) {
        KL_CRITICAL << "failed to create backup log dir:" << targetFolder;
        return false;
    }
    const QString base = logFile.baseName();
    CPath target = child(targetFolder, base + QStringLiteral(".zip"));
    for (int n = 1; CFile::exists(target); ++n)
        target = child(targetFolder, QStringLiteral("%1_%2.zip").arg(base).arg(n));
    if (!m_Zipper.zip(logFile, target, false, QString(), CPath())) {
        KL_CRITICAL << "failed to zip log:" << logFile << target;
        return false;
    }
    m_MadeThisRun.append(target);
    if (!CFile::remove(logFile))
        KL_CRITICAL << "failed to remove file" << logFile;
    return true;
}

bool CLogBackup::removeOldBackups(const CPath& folder)
{
    const QList<CFileInfo> zips =
        CDir(folder).entryInfoList({QStringLiteral("*.zip")}, false,
                                   QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                                   QDir::Time);
    qint64 total = 0;
    QList<CPath> doomed;
    for (int i = 0; i < zips.size(); ++i) {
        total += zips.at(i).size();
        // The newest archive, and one made in this run (a crash report just
        // collected), stay whatever their size.
        if (total > s_BackupBudget && i > 0 && !m_MadeThisRun.contains(zips.at(i).path()))
            doomed.append(zips.at(i).path());
    }
    for (const CPath& zip : doomed) {
        if (!CFile::remove(zip)) {
            KL_CRITICAL << "failed to delete old backup:" << zip;
            return false;
        }
    }
    return true;
}

CPath CLogBackup::crashReportPath() const
{
    QString program = QCoreApplication::applicationFilePath();
    program.replace(QLatin1Char('/'), QLatin1Char('_'));
    return child(crashReportFolder(), QStringLiteral("%1.%2.crash").arg(program).arg(::getuid()));
}

bool CLogBackup::collectCrashDumps(const CPath& folder, bool& found)
{
    found = false;
    const CPath report = crashReportPath();
    found = CFile::exists(report);
    if (!found)
        return true;
    const CPath target = child(folder, nowStamp() + QStringLiteral("_crashreport.zip"));
    if (!m_Zipper.zip(report, target, false, QString(), CPath())) {
        KL_CRITICAL << "failed to zip crashreport" << target;
        return false;
    }
    m_MadeThisRun.append(target);
    if (!CFile::remove(report)) {
        KL_CRITICAL << "failed to remove old crash report" << report;
        return false;
    }
    return true;
}

bool CLogBackup::takeShellExtensionLog(const CPath& source, const CPath& target)
{
    const QByteArray from = source.toEncodedPathAndName();
    const QByteArray to = target.toEncodedPathAndName();
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    // Another file system (the runtime folder is often a tmpfs): copy and
    // delete, reading only the file that was checked.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !isOwnRegularFile(st)) {
        ::close(in);
        return false;
    }
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ssize_t done = 0;
        while (ok && done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok || ::unlink(from.constData()) != 0) {
        ::unlink(to.constData());
        return false;
    }
    return true;
}

bool CLogBackup::collectShellExtLogs(const CPath& folder)
{
    // The private file and the one in /tmp, under one rule: /tmp is open to
    // every user, so only a regular file of this user is taken, never a link
    // or a file someone else planted there.
    const CPath sources[] = {shellExtensionLogPath(), sharedShellExtensionLogPath()};
    int taken = 0;
    for (const CPath& source : sources) {
        struct stat st;
        if (::lstat(source.toEncodedPathAndName().constData(), &st) != 0)
            continue;
        if (!isOwnRegularFile(st)) {
            KL_WARNING << "Not taking shell extension log, not a regular file of this user:" << source;
            continue;
        }
        // Both may be taken in the same second: the second one must not
        // replace the first.
        const QString tag = taken == 0 ? QString() : QStringLiteral("_%1").arg(taken);
        const CPath renamed = child(folder, nowStamp() + tag + QStringLiteral("_shellExt.log"));
        if (!takeShellExtensionLog(source, renamed)) {
            KL_CRITICAL << "failed to rename shell ext log " << source << " to " << renamed;
            return false;
        }
        ++taken;
    }
    const CPath archive = child(folder, QStringLiteral("shellExt_logs.zip"));
    if (CFile::exists(archive) && CFileInfo(archive.absolutePathAndName(), false).size() > s_ShellExtArchiveLimit) {
        const CPath aside = child(folder, nowStamp() + QStringLiteral("_shellExt_logs.zip"));
        if (!CDir().rename(archive, aside)) {
            KL_CRITICAL << "failed to rename shell ext log " << archive << " to " << aside;
            return false;
        }
    }
    QList<CFileInfo> files;
    long long total = 0;
    if (!listFiles(folder, {QStringLiteral("*_shellExt.log")}, files, total))
        return true;
    if (files.isEmpty())
        return true;
    if (!m_Zipper.zip(pathListFromFileInfoList(files), archive, CFile::exists(archive), QString(), CPath())) {
        KL_CRITICAL << "failed to zip shellExt log: " << archive;
        return false;
    }
    m_MadeThisRun.append(archive);
    for (const CFileInfo& file : files) {
        if (!CFile::remove(file.path())) {
            KL_CRITICAL << "failed to remove old log file" << file.path();
            return false;
        }
    }
    return true;
}

bool CLogBackup::saveAndBackupLogs(const CPath& previousFolder, const CPath& folder, bool& crashReportFound)
{
    crashReportFound = false;
    if (!CDir(folder).exists() && !CDir().mkpath(folder)) {
        KL_CRITICAL << "failed to create backup log dir:" << folder;
        return false;
    }
    if (!previousFolder.isEmpty() && previousFolder != folder && CFile::exists(previousFolder)) {
        // Moving a folder into itself, or one holding the new folder away,
        // would lose the logs.
        if (folder.isSubPath(previousFolder) || previousFolder.isSubPath(folder)
            || !CDir(previousFolder).copy(folder, false, false) || !CDir().rmdir(previousFolder, true, false))
            KL_CRITICAL << "failed to move logs:" << previousFolder << folder;
    }
    const CPath legacy(CSettings::instance()->resolveAtVariables(QStringLiteral("@data_path/logsBackup/")));
    if (!legacy.isEmpty() && CFile::exists(legacy) && legacy != folder) {
        if (folder.isSubPath(legacy) || !CDir(legacy).copy(folder, false, false) || !CDir().rmdir(legacy, true, false))
            KL_CRITICAL << "failed to move old backup logs:" << legacy;
    }
    // A failed collection is reported, but the loose logs are still zipped
    // and the archives pruned: the folder must not grow without bound.
    bool result = true;
    if (!collectCrashDumps(folder, crashReportFound)) {
        KL_CRITICAL << "failed to collect crashdumps";
        result = false;
    }
    if (!collectShellExtLogs(folder)) {
        KL_CRITICAL << "failed to collect shell extension logs";
        result = false;
    }
    QList<CFileInfo> logs;
    long long total = 0;
    if (!listFiles(folder, {QStringLiteral("*.log"), QStringLiteral("*.txt")}, logs, total))
        return false;
    if (!logs.isEmpty() && total >= s_LooseLogLimit) {
        const CPath target = child(folder, nowStamp() + QStringLiteral("_logs.zip"));
        if (!m_Zipper.zip(pathListFromFileInfoList(logs), target, false, QString(), CPath())) {
            KL_CRITICAL << "failed to zip logs" << target;
            return false;
        }
        m_MadeThisRun.append(target);
        for (const CFileInfo& log : logs) {
            if (!CFile::remove(log.path())) {
                KL_CRITICAL << "failed to remove old log file" << log.path();
                return false;
            }
        }
    }
    if (!removeOldBackups(folder)) {
        KL_CRITICAL << "failed to remove old backups";
        return false;
    }
    return result;
}
