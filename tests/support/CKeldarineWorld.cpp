#include "CKeldarineWorld.h"

#include "CDisplaySession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QSet>
#include <QTimer>

#include <unistd.h>

namespace {

// The program the worlds start: the build's, or for a benchmark that sets
// KL_BENCH_PROGRAM another build's (the last release's, beside this one's,
// in the same run).
QString keldarineWorldProgram()
{
    const QString other = qEnvironmentVariable("KL_BENCH_PROGRAM");
    return other.isEmpty() ? QStringLiteral(KL_KELDARINE_EXE) : other;
}

} // namespace

CKeldarineWorld::CKeldarineWorld()
    : m_Executable(keldarineWorldProgram())
{
    m_Valid = m_Home.isValid() && QDir().mkpath(runtimeDir()) &&
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

CKeldarineWorld::~CKeldarineWorld()
{
    for (auto& process : m_Processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

bool CKeldarineWorld::useOwnProgramFolder(const QByteArray& distributor)
{
    // Beside the build's executable, so that a hard link works: the program
    // takes its folder from the path it was started by.
    const QString built = keldarineWorldProgram();
    m_Program.reset(new QTemporaryDir(QFileInfo(built).absolutePath() + QStringLiteral("/kl-program-XXXXXX")));
    if (!m_Program->isValid())
        return false;
    const QString linked = m_Program->filePath(QStringLiteral("keldarine"));
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(linked).constData()) != 0 &&
        !QFile::copy(built, linked))
        return false;
    m_Executable = linked;
    // What the build put beside the program: its pictures (copied, so that a
    // test may replace one in this folder alone) and the web engine's helper.
    const QDir builtFolder = QFileInfo(built).absoluteDir();
    for (const QString& picture : builtFolder.entryList({QStringLiteral("*.png")}, QDir::Files))
        if (!QFile::copy(builtFolder.filePath(picture), m_Program->filePath(picture)))
            return false;
    if (builtFolder.exists(QStringLiteral("libexecs")) &&
        !QFile::link(builtFolder.filePath(QStringLiteral("libexecs")), m_Program->filePath(QStringLiteral("libexecs"))))
        return false;
    if (distributor.isNull())
        return true;
    QFile file(m_Program->filePath(QStringLiteral("DISTRIBUTOR")));
    return file.open(QIODevice::WriteOnly) && file.write(distributor) == distributor.size();
}

bool CKeldarineWorld::writeProgramFile(const QString& name, const QByteArray& bytes) const
{
    if (!m_Program)
        return false;
    QFile file(m_Program->filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void CKeldarineWorld::useBuiltProgram()
{
    m_Executable = QStringLiteral(KL_BUILT_KELDARINE_EXE);
}

void CKeldarineWorld::useBuiltProgramByADetour()
{
    const QFileInfo built(QStringLiteral(KL_BUILT_KELDARINE_EXE));
    m_Executable = built.absolutePath() + QStringLiteral("/../") + built.dir().dirName() + QLatin1Char('/') +
                   built.fileName();
}

bool CKeldarineWorld::writeUserSettings(const QList<QPair<QString, QString>>& values) const
{
    QDir().mkpath(dataDir());
    QSettings settings(dataFile(QStringLiteral("keldarine.settings")), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Settings"));
    for (const auto& value : values)
        settings.setValue(value.first, value.second);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool CKeldarineWorld::useDesktop(bool withTray, QString* error)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QT_QPA_PLATFORM") != "xcb") {
        if (error)
            *error = QStringLiteral("no display: the desktop mode runs in test programs of the label \"display\"");
        return false;
    }
    if (withTray && !m_Tray.isRunning() && !m_Tray.start()) {
        if (error)
            *error = m_Tray.errorString();
        return false;
    }
    m_Desktop = true;
    return true;
}

QProcessEnvironment CKeldarineWorld::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFile(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), homeFile(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFile(QStringLiteral(".cache")));
    if (m_Desktop)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else if (m_LeavePlatform)
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!m_Desktop)
        env.remove(QStringLiteral("DISPLAY"));
    else {
        for (const QString& name : CDisplaySession::desktopVariables())
            env.remove(name);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), CDisplaySession::noSessionBus(runtimeDir()));
    }
    // Chromium refuses to run as root inside its sandbox; only the tests
    // switch it off, and only then.
    if (m_Desktop && ::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_OPENGL"));
    env.remove(QStringLiteral("QMLSCENE_DEVICE"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    // Qt's off-screen platform has no OpenGL: a window drawn there, the
    // main window or a dialog, needs the software scene graph.
    if (!m_Desktop && !m_LeavePlatform)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.remove(QStringLiteral("KL_TEST_HELPER"));
    // The program records each allocation's stack with the fast unwinder
    // (the sanitizers' default): the slow one, run on every allocation, made
    // the program many times slower, so much that a single key derivation
    // held its window for over a minute on a busy machine. The leak rules
    // (tests/lsan.supp) therefore match on the first frame's module, and the
    // program built for the tests keeps its libraries loaded to keep those
    // names (support/program/KeepLibrariesLoaded.cpp).
    if (!env.value(QStringLiteral("LSAN_OPTIONS")).contains(QLatin1String("suppressions=")))
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" KL_LSAN_SUPPRESSIONS ":print_suppressions=0"));
    if (!env.contains(QStringLiteral("ASAN_SYMBOLIZER_PATH")))
        env.insert(QStringLiteral("ASAN_SYMBOLIZER_PATH"), QStringLiteral(KL_SYMBOLIZER));
    for (auto it = m_ExtraEnvironment.constBegin(); it != m_ExtraEnvironment.constEnd(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

QProcess* CKeldarineWorld::start(const QStringList& arguments)
{
    m_Processes.push_back(std::make_unique<QProcess>());
    QProcess* process = m_Processes.back().get();
    process->setProcessEnvironment(environment());
    process->setWorkingDirectory(home());
    process->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [this, process]() { m_Output[process] += QString::fromLocal8Bit(process->readAllStandardOutput()); });
    if (m_HostName.isEmpty()) {
        process->start(m_Executable, arguments);
    } else {
        // unshare and the shell exec into the program: the process is the
        // program's, with its pid.
        process->start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                       QStringList{QStringLiteral("-u"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                   QStringLiteral("hostname \"$0\" && exec \"$@\""), m_HostName, m_Executable} +
                           arguments);
    }
    return process;
}

bool CKeldarineWorld::setHostName(const QString& name)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (::geteuid() != 0 || unshare.isEmpty() || name.isEmpty())
        return false;
    if (QProcess::execute(unshare, {QStringLiteral("-u"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("hostname \"$0\""), name}) != 0)
        return false;
    m_HostName = name;
    return true;
}

QString CKeldarineWorld::output(QProcess* process) const
{
    m_Output[process] += QString::fromLocal8Bit(process->readAllStandardOutput());
    return m_Output.value(process);
}

bool CKeldarineWorld::run(const QStringList& arguments, int& exitCode, QString* output, int timeoutMs)
{
    QProcess* process = start(arguments);
    if (!waitForEnd(process, timeoutMs))
        return false;
    exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    if (output)
        *output = this->output(process);
    return true;
}

QString CKeldarineWorld::logText(const QString& logFolder)
{
    QString text;
    QDirIterator it(logFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool CKeldarineWorld::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QFileSystemWatcher watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, &QEventLoop::quit);
    QList<QMetaObject::Connection> connections;
    for (auto& process : m_Processes) {
        connections << QObject::connect(process.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        connections << QObject::connect(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                                        &loop, &QEventLoop::quit);
    }
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    bool met = false;
    for (;;) {
        // Everything below the home folder is watched before the condition
        // is looked at, so that no change between the two goes unnoticed.
        QStringList paths{home()};
        QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(runtimeDir()))
                paths << path;
        }
        // A set: a list's look-up for each path grew with the square of the
        // files below the home.
        const QStringList watchedList = watcher.files() + watcher.directories();
        const QSet<QString> watched(watchedList.cbegin(), watchedList.cend());
        for (const QString& path : qAsConst(paths)) {
            if (!watched.contains(path))
                watcher.addPath(path);
        }
        if (condition()) {
            met = true;
            break;
        }
        if (deadline.hasExpired())
            break;
        timeout.start(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    for (const auto& connection : qAsConst(connections))
        QObject::disconnect(connection);
    return met;
}

bool CKeldarineWorld::waitForText(QProcess* process, const QString& text, int timeoutMs, const QString& logFolder)
{
    const QString folder = logFolder.isEmpty() ? dataFile(QStringLiteral("logs")) : logFolder;
    return waitUntil([&]() { return output(process).contains(text) || logText(folder).contains(text); }, timeoutMs);
}

QString CKeldarineWorld::threadStacks(QProcess* process)
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty() || !process || process->state() != QProcess::Running)
        return QString();
    QProcess debugger;
    debugger.setProcessChannelMode(QProcess::MergedChannels);
    debugger.start(gdb, {QStringLiteral("-p"), QString::number(process->processId()), QStringLiteral("-batch"),
                         QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (!debugger.waitForFinished(120000))
        debugger.kill();
    return QString::fromLocal8Bit(debugger.readAll());
}

bool CKeldarineWorld::waitForEnd(QProcess* process, int timeoutMs)
{
    if (process->state() == QProcess::NotRunning)
        return true;
    // Only the process's end is awaited, with the event loop running (an
    // in-process stand-in may still have to answer it). The home is not
    // walked and watched as waitUntil does: a program's home with a large
    // Space holds its files by the hundred thousand, and watching them all
    // took longer than the wait, and as many of the machine's inotify watches.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection ended =
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         &QEventLoop::quit);
    timeout.start(qMax(1, timeoutMs));
    while (process->state() != QProcess::NotRunning && timeout.isActive())
        loop.exec();
    QObject::disconnect(ended);
    return process->state() == QProcess::NotRunning;
}
