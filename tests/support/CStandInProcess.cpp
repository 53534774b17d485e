#include "support/CStandInProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>

namespace {

// Debian's python, which has python3-cryptography; pyenv's may come first on PATH.
const char c_Python[] = "/usr/bin/python3";
// A python start with a freshly made key can be slow on a busy machine.
const int c_StartTimeoutMs = 120000;

bool readReady(QProcess& process, QByteArray* line)
{
    QDeadlineTimer deadline(c_StartTimeoutMs);
    while (!process.canReadLine()) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(500, deadline.remainingTime())));
    }
    *line = process.readLine().trimmed();
    return true;
}

// Reads one HTTP/1.1 reply with a Content-Length body from a blocking socket.
bool readReply(QTcpSocket& socket, CStandInProcess::CReply* reply, const QDeadlineTimer& deadline)
{
    QByteArray buffer;
    int headEnd = -1;
    while ((headEnd = buffer.indexOf("\r\n\r\n")) < 0) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        buffer += socket.readAll();
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2)
        return false;
    reply->status = statusLine.at(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply->headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qint64 length = reply->headers.value("content-length", "0").toLongLong();
    QByteArray body = buffer.mid(headEnd + 4);
    while (body.size() < length) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        body += socket.readAll();
    }
    reply->body = body.left(int(length));
    return true;
}

} // namespace

CStandInProcess::~CStandInProcess()
{
    stop();
}

QString CStandInProcess::locateScript(const QString& belowServers)
{
    // Beside the test sources; __FILE__ may be relative to the build folder,
    // which lies above the test program.
    const QString source = QString::fromLocal8Bit(__FILE__);
    const QString script = QFileInfo(source).path() + QStringLiteral("/../servers/") + belowServers;
    if (QFileInfo(script).isAbsolute())
        return QFileInfo(script).absoluteFilePath();
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        if (QFileInfo::exists(dir.filePath(script)))
            return QFileInfo(dir.filePath(script)).absoluteFilePath();
    } while (dir.cdUp());
    return script;
}

bool CStandInProcess::prepareState(const QString& given, const QString& subFolder)
{
    m_StateDir = given;
    if (!m_StateDir.isEmpty())
        return true;
    if (!m_OwnState) {
        m_OwnState = std::make_unique<QTemporaryDir>();
        if (!m_OwnState->isValid()) {
            m_OwnState.reset();
            m_Error = QStringLiteral("no temporary folder for the state");
            return false;
        }
    }
    m_StateDir = subFolder.isEmpty() ? m_OwnState->path() : m_OwnState->filePath(subFolder);
    return true;
}

QString CStandInProcess::filesDir()
{
    if (!m_Files) {
        m_Files = std::make_unique<QTemporaryDir>();
        if (!m_Files->isValid()) {
            m_Files.reset();
            return QString();
        }
    }
    return m_Files->path();
}

bool CStandInProcess::makeCertificate()
{
    if (QFileInfo::exists(certificateFile()))
        return true;
    const QString files = filesDir();
    if (files.isEmpty()) {
        m_Error = QStringLiteral("no temporary folder for the certificate");
        return false;
    }
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), files + QStringLiteral("/key.pem"),
                   QStringLiteral("-out"), certificateFile(), QStringLiteral("-days"), QStringLiteral("1"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(c_StartTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        m_Error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        QFile::remove(certificateFile());
        return false;
    }
    return true;
}

bool CStandInProcess::launch(const QString& script, QStringList arguments, bool tls)
{
    // -B: no bytecode caches in the source tree.
    arguments = QStringList{QStringLiteral("-B"), script, QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--state"), m_StateDir} + arguments;
    if (tls) {
        if (!makeCertificate())
            return false;
        arguments << QStringLiteral("--tls-port") << QStringLiteral("0") << QStringLiteral("--cert")
                  << certificateFile() << QStringLiteral("--key") << filesDir() + QStringLiteral("/key.pem");
    }
    m_Process.setProcessChannelMode(QProcess::SeparateChannels);
    m_Process.start(QString::fromLatin1(c_Python), arguments);
    QByteArray line;
    if (!m_Process.waitForStarted(c_StartTimeoutMs) || !readReady(m_Process, &line) || !line.startsWith("READY ")) {
        m_Error = QStringLiteral("the stand-in did not start: %1 %2")
                      .arg(QString::fromUtf8(line), QString::fromLocal8Bit(m_Process.readAllStandardError()));
        stop();
        return false;
    }
    const QList<QByteArray> ports = line.split(' ');
    m_Port = quint16(ports.value(1).toUInt());
    m_TlsPort = quint16(ports.value(2).toUInt());
    return m_Port != 0 && (!tls || m_TlsPort != 0);
}

void CStandInProcess::stop()
{
    if (m_Process.state() != QProcess::NotRunning) {
        // terminate() signals our own child by its process id.
        m_Process.terminate();
        if (!m_Process.waitForFinished(c_StartTimeoutMs)) {
            m_Process.kill();
            m_Process.waitForFinished(c_StartTimeoutMs);
        }
    }
    m_Port = 0;
    m_TlsPort = 0;
}

void CStandInProcess::attach(quint16 port, quint16 tlsPort)
{
    stop();
    m_Port = port;
    m_TlsPort = tlsPort;
}

bool CStandInProcess::isRunning() const
{
    return m_Process.state() == QProcess::Running && m_Port != 0;
}

QString CStandInProcess::certificateFile() const
{
    return m_Files ? m_Files->filePath(QStringLiteral("cert.pem")) : QString();
}

QUrl CStandInProcess::url(const QString& path, bool tls) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(tls ? m_TlsPort : m_Port)
                    .arg(path));
}

CStandInProcess::CReply CStandInProcess::request(const QByteArray& method, const QByteArray& target,
                                                 const QByteArray& body, const QMap<QByteArray, QByteArray>& headers,
                                                 int timeoutMs) const
{
    CReply reply;
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_Port);
    if (!socket.waitForConnected(timeoutMs))
        return reply;
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_Port) +
                      "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        head += it.key() + ": " + it.value() + "\r\n";
    socket.write(head + "\r\n" + body);
    if (!readReply(socket, &reply, deadline))
        reply.status = 0;
    return reply;
}

QJsonObject CStandInProcess::control(const QByteArray& method, const QString& what, const QJsonObject& payload,
                                     int* status) const
{
    const QByteArray body = payload.isEmpty() ? QByteArray() : QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const CReply reply = request(method, "/_standin/" + what.toUtf8(), body);
    if (status)
        *status = reply.status;
    return QJsonDocument::fromJson(reply.body).object();
}

QList<QJsonObject> CStandInProcess::requestLog() const
{
    QList<QJsonObject> lines;
    QFile file(QDir(m_StateDir).filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // A streamed answer's outcome comes on a later line of its own; it goes
    // into its request's object, which lacks it until then.
    QHash<qint64, int> streams;
    const QString stream = QStringLiteral("stream");
    const QString outcome = QStringLiteral("outcome");
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        // A line without its end is still being written.
        if (!raw.endsWith('\n'))
            break;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.contains(outcome)) {
            const int at = streams.value(entry.value(outcome).toVariant().toLongLong(), -1);
            if (at >= 0) {
                entry.remove(outcome);
                for (auto it = entry.constBegin(); it != entry.constEnd(); ++it)
                    lines[at].insert(it.key(), it.value());
            }
            continue;
        }
        if (entry.contains(stream))
            streams.insert(entry.value(stream).toVariant().toLongLong(), lines.size());
        lines.append(entry);
    }
    return lines;
}
