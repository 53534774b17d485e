#include "HttpTestSupport.h"

#include "support/EventWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>

namespace httptest {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return serveEventsAndDeletesUntil(condition, timeoutMs, 5);
}

void flushDeletes()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- ResponseReader --------------------------------------------------------

namespace {
ResponseReader* readerOf(http_parser* parser)
{
    return static_cast<ResponseReader*>(parser->data);
}
} // namespace

ResponseReader::ResponseReader()
{
    http_parser_init(&m_Parser, HTTP_RESPONSE);
    m_Parser.data = this;
    http_parser_settings_init(&m_Settings);
    m_Settings.on_status = &ResponseReader::onStatus;
    m_Settings.on_header_field = &ResponseReader::onHeaderField;
    m_Settings.on_header_value = &ResponseReader::onHeaderValue;
    m_Settings.on_headers_complete = &ResponseReader::onHeadersComplete;
    m_Settings.on_body = &ResponseReader::onBody;
    m_Settings.on_message_complete = &ResponseReader::onMessageComplete;
}

void ResponseReader::feed(const QByteArray& bytes)
{
    if (m_Error || bytes.isEmpty())
        return;
    const size_t used = http_parser_execute(&m_Parser, &m_Settings, bytes.constData(), size_t(bytes.size()));
    if (HTTP_PARSER_ERRNO(&m_Parser) != HPE_OK || used != size_t(bytes.size()))
        m_Error = true;
}

void ResponseReader::finish()
{
    if (!m_Error)
        http_parser_execute(&m_Parser, &m_Settings, nullptr, 0);
}

int ResponseReader::onStatus(http_parser* parser, const char*, size_t)
{
    readerOf(parser)->m_Current.m_Status = int(parser->status_code);
    return 0;
}

int ResponseReader::onHeaderField(http_parser* parser, const char* at, size_t length)
{
    ResponseReader* r = readerOf(parser);
    if (r->m_InValue) {
        r->m_Current.m_Headers.combine(r->m_Field.toLower(), r->m_Value, ", ");
        r->m_Field.clear();
        r->m_Value.clear();
        r->m_InValue = false;
    }
    r->m_Field.append(at, int(length));
    return 0;
}

int ResponseReader::onHeaderValue(http_parser* parser, const char* at, size_t length)
{
    ResponseReader* r = readerOf(parser);
    r->m_InValue = true;
    r->m_Value.append(at, int(length));
    return 0;
}

int ResponseReader::onHeadersComplete(http_parser* parser)
{
    ResponseReader* r = readerOf(parser);
    if (!r->m_Field.isEmpty())
        r->m_Current.m_Headers.combine(r->m_Field.toLower(), r->m_Value, ", ");
    r->m_Field.clear();
    r->m_Value.clear();
    r->m_InValue = false;
    r->m_Current.m_Status = int(parser->status_code);
    if (parser->status_code >= 200 && !r->m_Bodyless.isEmpty() && r->m_Bodyless.takeFirst())
        return 1; // skip the body
    return 0;
}

int ResponseReader::onBody(http_parser* parser, const char* at, size_t length)
{
    readerOf(parser)->m_Current.m_Body.append(at, int(length));
    return 0;
}

int ResponseReader::onMessageComplete(http_parser* parser)
{
    ResponseReader* r = readerOf(parser);
    r->m_Responses.append(r->m_Current);
    r->m_Current = ParsedResponse();
    return 0;
}

// ---- RawClient -------------------------------------------------------------

RawClient::~RawClient()
{
    QObject::disconnect(&m_Socket, nullptr, nullptr, nullptr);
    m_Socket.abort();
}

bool RawClient::connectTo(quint16 port, const QHostAddress& address)
{
    QObject::connect(&m_Socket, &QTcpSocket::readyRead, &m_Socket, [this] { readAvailable(); });
    QObject::connect(&m_Socket, &QTcpSocket::disconnected, &m_Socket, [this] { readAvailable(); });
    m_Socket.connectToHost(address, port);
    return waitUntil([this] { return m_Socket.state() == QAbstractSocket::ConnectedState || isClosed(); })
        && m_Socket.state() == QAbstractSocket::ConnectedState;
}

void RawClient::send(const QByteArray& bytes)
{
    m_Socket.write(bytes);
}

void RawClient::readAvailable()
{
    const QByteArray bytes = m_Socket.isOpen() ? m_Socket.readAll() : QByteArray();
    m_Received += bytes;
    m_Reader.feed(bytes);
    if (isClosed() && !m_Finished) {
        m_Finished = true;
        m_Reader.finish();
    }
}

bool RawClient::waitForResponses(int count, int timeoutMs)
{
    return waitUntil([&] { return m_Reader.responses().size() >= count || isClosed() || m_Reader.hasError(); },
                     timeoutMs)
        && m_Reader.responses().size() >= count;
}

bool RawClient::waitForClose(int timeoutMs)
{
    return waitUntil([&] { return isClosed(); }, timeoutMs);
}

// ---- processes and memory --------------------------------------------------

ProcessResult runProcess(const QString& program, const QStringList& arguments, int timeoutMs)
{
    qRegisterMetaType<QProcess::ExitStatus>();
    ProcessResult result;
    QProcess process;
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (finished.isEmpty() && !finished.wait(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.m_ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.m_Output = process.readAllStandardOutput();
    result.m_Errors = process.readAllStandardError();
    return result;
}

namespace {
qint64 statusValueKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
} // namespace

qint64 peakResidentKiB()
{
    return statusValueKiB("VmHWM:");
}

qint64 currentResidentKiB()
{
    return statusValueKiB("VmRSS:");
}

bool resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak resident mark (Linux 4.0+).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// ---- server fixture --------------------------------------------------------

void HttpServerFixture::TearDown()
{
    delete m_Server;
    m_Server = nullptr;
    flushDeletes();
}

void HttpServerFixture::startServer(const CHttpLimits& limits, const QHostAddress& address)
{
    delete m_Server;
    flushDeletes();
    m_Server = new CHttpServer;
    m_Server->setLimits(limits);
    QObject::connect(m_Server, &CHttpServer::newRequest, m_Server,
                     [this](CHttpServerRequest* request, CHttpServerResponse* response) {
                         ++m_RequestCount;
                         if (m_Handler)
                             m_Handler(request, response);
                     });
    ASSERT_TRUE(m_Server->listen(address, 0)) << m_Server->errorString().toStdString();
}

QString HttpServerFixture::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

Handler replyWhenReceived(const QByteArray& text)
{
    return [text](CHttpServerRequest* request, CHttpServerResponse* response) {
        QObject::connect(request, &CHttpServerRequest::end, response, [response, text] { response->end(text); });
    };
}

} // namespace httptest
