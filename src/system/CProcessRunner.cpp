#include "system/CProcessRunner.h"

#include "kernel/CGlobal.h"

#include <QProcess>

CProcessRunner::Result CProcessRunner::runAndWait(const QString& program, const QStringList& arguments, int timeoutMs)
{
    Result result;
    KL_LOG << "starting" << program << arguments;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput();
    return result;
}

bool CProcessRunner::startDetached(const QString& program, const QStringList& arguments)
{
    KL_LOG << "starting detached" << program << arguments;
    return QProcess::startDetached(program, arguments);
}
