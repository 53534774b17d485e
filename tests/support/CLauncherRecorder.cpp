#include "CLauncherRecorder.h"

#include "DesktopWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CLauncherRecorder::CLauncherRecorder()
{
    if (!m_Dir.isValid())
        return;
    for (const QString& tool : toolNames()) {
        if (!QFile::link(QStringLiteral(KL_LAUNCHER_RECORDER_SCRIPT), toolPath(tool)))
            return;
    }
    m_OldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_Dir.path()) + ':' + m_OldPath);
    m_Valid = true;
}

CLauncherRecorder::~CLauncherRecorder()
{
    if (m_Valid)
        qputenv("PATH", m_OldPath);
}

QString CLauncherRecorder::toolPath(const QString& tool) const
{
    return m_Dir.filePath(tool);
}

QStringList CLauncherRecorder::toolNames()
{
    return {// launchers
            QStringLiteral("xdg-open"), QStringLiteral("xdg-email"), QStringLiteral("gio"),
            QStringLiteral("kfmclient"), QStringLiteral("gnome-open"),
            // folder decoration
            QStringLiteral("gvfs-info"), QStringLiteral("gvfs-set-attribute"),
            // file managers
            QStringLiteral("nautilus"), QStringLiteral("dolphin"), QStringLiteral("thunar"),
            QStringLiteral("pcmanfm"), QStringLiteral("nemo"), QStringLiteral("caja"),
            // mailers
            QStringLiteral("thunderbird"), QStringLiteral("evolution"), QStringLiteral("kmail")};
}

QList<CLauncherCall> CLauncherRecorder::calls(const QString& tool) const
{
    QList<CLauncherCall> result;
    QFile log(m_Dir.filePath(QStringLiteral("calls.jsonl")));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.isEmpty())
            continue;  // the empty end, or a line still being written
        CLauncherCall call;
        call.tool = record.value(QStringLiteral("tool")).toString();
        if (!tool.isEmpty() && call.tool != tool)
            continue;
        for (const QJsonValue& argument : record.value(QStringLiteral("arguments")).toArray())
            call.arguments << argument.toString();
        call.workingDirectory = record.value(QStringLiteral("workingDirectory")).toString();
        const QJsonValue libraryPath = record.value(QStringLiteral("LD_LIBRARY_PATH"));
        const QJsonValue preload = record.value(QStringLiteral("LD_PRELOAD"));
        call.ldLibraryPath = libraryPath.isString() ? libraryPath.toString() : QString();
        call.ldPreload = preload.isString() ? preload.toString() : QString();
        // A value set but empty stays apart from one not set.
        if (libraryPath.isString() && call.ldLibraryPath.isNull())
            call.ldLibraryPath = QLatin1String("");
        if (preload.isString() && call.ldPreload.isNull())
            call.ldPreload = QLatin1String("");
        result << call;
    }
    return result;
}

QList<CLauncherCall> CLauncherRecorder::waitForCalls(int count, const QString& tool, int timeoutMs) const
{
    desktopWaitUntil([&]() { return calls(tool).size() >= count; }, timeoutMs);
    return calls(tool);
}

bool CLauncherRecorder::writeBeside(const QString& name, const QByteArray& bytes)
{
    QFile file(m_Dir.filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool CLauncherRecorder::setOutput(const QString& tool, const QByteArray& output)
{
    return writeBeside(tool + QStringLiteral(".out"), output);
}

bool CLauncherRecorder::setExitCode(const QString& tool, int code)
{
    return writeBeside(tool + QStringLiteral(".exit"), QByteArray::number(code));
}

bool CLauncherRecorder::setHanging(const QString& tool, bool hanging)
{
    const QString flag = tool + QStringLiteral(".hang");
    if (hanging)
        return writeBeside(flag, QByteArray());
    return !QFile::exists(m_Dir.filePath(flag)) || QFile::remove(m_Dir.filePath(flag));
}

bool CLauncherRecorder::remove(const QString& tool)
{
    return QFile::remove(toolPath(tool));
}
