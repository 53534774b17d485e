#include "CDriverProcess.h"

#include "CTwoClientDriver.h"
#include "support/CRegStandIn.h"
#include "support/TestHelperProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

CDriverProcess::CDriverProcess(const QString& name)
    : m_Name(name)
{
}

CDriverProcess::~CDriverProcess()
{
    if (m_Process.state() != QProcess::NotRunning) {
        send({{QStringLiteral("cmd"), QStringLiteral("quit")}}, 60000);
        m_Process.closeWriteChannel();
        if (!m_Process.waitForFinished(60000))
            m_Process.kill();
    }
}

bool CDriverProcess::start(const CRegStandIn& server, const QString& program)
{
    m_Process.setStandardErrorFile(m_Folder.filePath(QStringLiteral("stderr.txt")));
    const QStringList arguments = {server.regServerUrl().toString(), server.pingUrl().toString()};
    if (program.isEmpty()) {
        startTestHelper(m_Process, QStringLiteral("twoClientDriver"), arguments);
    } else {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KL_TEST_HELPER"), QStringLiteral("twoClientDriver"));
        m_Process.setProcessEnvironment(environment);
        m_Process.start(program, arguments);
    }
    if (!m_Process.waitForStarted(30000))
        return false;
    m_Ready = readAnswer(180000);
    return ok(m_Ready);
}

QJsonObject CDriverProcess::send(const QJsonObject& command, int timeoutMs)
{
    m_Process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_Process.waitForBytesWritten(10000);
    return readAnswer(timeoutMs);
}

QJsonObject CDriverProcess::send(const QString& cmd, QJsonObject fields, int timeoutMs)
{
    fields.insert(QStringLiteral("cmd"), cmd);
    return send(fields, timeoutMs);
}

void CDriverProcess::post(const QString& cmd, QJsonObject fields)
{
    fields.insert(QStringLiteral("cmd"), cmd);
    m_Process.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
    m_Process.waitForBytesWritten(10000);
}

bool CDriverProcess::takeAnswer(QJsonObject& answer, int waitMs)
{
    const QByteArray marker(CTwoClientDriver::kAnswerMarker);
    for (int pass = 0; pass < 2; ++pass) {
        while (m_Process.canReadLine()) {
            const QByteArray line = m_Process.readLine().trimmed();
            if (line.startsWith(marker)) {
                answer = QJsonDocument::fromJson(line.mid(marker.size())).object();
                return true;
            }
        }
        if (m_Process.state() == QProcess::NotRunning) {
            answer = {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("the driver ended")}};
            return true;
        }
        if (pass == 0)
            m_Process.waitForReadyRead(waitMs);
    }
    return false;
}

QString CDriverProcess::stderrTail(int bytes) const
{
    QFile file(m_Folder.filePath(QStringLiteral("stderr.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() > bytes)
        file.seek(file.size() - bytes);
    return QString::fromUtf8(file.readAll());
}

QString CDriverProcess::text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject CDriverProcess::readAnswer(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray marker(CTwoClientDriver::kAnswerMarker);
    while (clock.elapsed() < timeoutMs) {
        while (m_Process.canReadLine()) {
            const QByteArray line = m_Process.readLine().trimmed();
            if (line.startsWith(marker))
                return QJsonDocument::fromJson(line.mid(marker.size())).object();
        }
        if (m_Process.state() == QProcess::NotRunning)
            return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("the driver ended")}};
        m_Process.waitForReadyRead(1000);
    }
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no answer in time")}};
}
