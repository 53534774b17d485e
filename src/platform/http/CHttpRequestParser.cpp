#include "platform/http/CHttpRequestParser.h"

#include <climits>

namespace {

CHttpRequestParser* self(http_parser* parser)
{
    return static_cast<CHttpRequestParser*>(parser->data);
}

} // namespace

CHttpRequestParser::CHttpRequestParser(const CHttpLimits& limits)
    : m_Limits(limits)
    , m_MaxBodySize(limits.m_MaxBodySize)
{
    http_parser_init(&m_Parser, HTTP_REQUEST);
    m_Parser.data = this;
    http_parser_settings_init(&m_Settings);
    m_Settings.on_message_begin = &CHttpRequestParser::onMessageBegin;
    m_Settings.on_url = &CHttpRequestParser::onUrl;
    m_Settings.on_header_field = &CHttpRequestParser::onHeaderField;
    m_Settings.on_header_value = &CHttpRequestParser::onHeaderValue;
    m_Settings.on_headers_complete = &CHttpRequestParser::onHeadersComplete;
    m_Settings.on_body = &CHttpRequestParser::onBody;
    m_Settings.on_message_complete = &CHttpRequestParser::onMessageComplete;
}

CHttpRequestParser::Status CHttpRequestParser::feed(const char* data, qint64 size, qint64* consumed)
{
    *consumed = 0;
    if (m_ErrorStatus != 0)
        return StatusError;
    if (m_AfterUpgrade) {
        // The client switched protocols (or sent CONNECT); what follows is no
        // HTTP request of ours. The connection closes after the response.
        *consumed = size;
        return StatusNeedMore;
    }
    if (HTTP_PARSER_ERRNO(&m_Parser) == HPE_PAUSED)
        http_parser_pause(&m_Parser, 0);
    if (size <= 0)
        return StatusNeedMore;

    m_Pending = StatusNeedMore;
    const size_t used = http_parser_execute(&m_Parser, &m_Settings, data, static_cast<size_t>(size));
    *consumed = static_cast<qint64>(used);

    const http_errno error = HTTP_PARSER_ERRNO(&m_Parser);
    if (error == HPE_PAUSED)
        return m_Pending;
    if (error != HPE_OK) {
        if (m_ErrorStatus == 0) {
            // Our callbacks set their own status; these are the parser's.
            fail(error == HPE_HEADER_OVERFLOW ? 431 : 400, http_errno_description(error));
        }
        return StatusError;
    }
    if (m_AfterUpgrade) {
        *consumed = size;
        return m_Pending;
    }
    if (*consumed != size) {
        // The parser stops early only for errors, pauses and upgrades; treat
        // anything else as a broken request rather than loop on it.
        fail(400, "request could not be parsed");
        return StatusError;
    }
    return m_Pending;
}

QList<QByteArray> CHttpRequestParser::takeBodyPieces()
{
    QList<QByteArray> pieces;
    pieces.swap(m_BodyPieces);
    return pieces;
}

bool CHttpRequestParser::bodyFitsLimit() const
{
    return m_MaxBodySize < 0 || m_Head.m_ContentLength <= m_MaxBodySize;
}

int CHttpRequestParser::fail(int status, const char* text)
{
    if (m_ErrorStatus == 0) {
        m_ErrorStatus = status;
        m_ErrorText = text;
    }
    return -1;
}

bool CHttpRequestParser::storeHeaderLine()
{
    if (m_Field.isEmpty() && m_Value.isEmpty())
        return true;
    // The parser lets blanks into names ("Transfer-Encoding : chunked");
    // such a line means something else to every other reader of it.
    if (!CHttpHeaders::isValidName(m_Field)) {
        fail(400, "invalid header name");
        return false;
    }
    // Cookie lines join with "; " (RFC 6265), every other repeated line
    // with ", " as list headers do.
    const QByteArray name = m_Field.toLower();
    m_Head.m_Headers.combine(name, m_Value.trimmed(), name == "cookie" ? QByteArray("; ") : QByteArray(", "));
    m_Field.clear();
    m_Value.clear();
    m_ReadingValue = false;
    return true;
}

int CHttpRequestParser::onMessageBegin(http_parser* parser)
{
    CHttpRequestParser* p = self(parser);
    p->m_Head = CHttpRequestHead();
    p->m_Field.clear();
    p->m_Value.clear();
    p->m_ReadingValue = false;
    p->m_HeaderBytes = 0;
    p->m_HeaderCount = 0;
    p->m_BodyBytes = 0;
    p->m_MaxBodySize = p->m_Limits.m_MaxBodySize;
    p->m_InsideMessage = true;
    return 0;
}

int CHttpRequestParser::onUrl(http_parser* parser, const char* at, size_t length)
{
    CHttpRequestParser* p = self(parser);
    if (p->m_Head.m_Target.size() + static_cast<qint64>(length) > p->m_Limits.m_MaxUrlLength)
        return p->fail(414, "request target too long");
    p->m_Head.m_Target.append(at, static_cast<int>(length));
    return 0;
}

int CHttpRequestParser::onHeaderField(http_parser* parser, const char* at, size_t length)
{
    CHttpRequestParser* p = self(parser);
    if (p->m_ReadingValue || p->m_Field.isEmpty()) {
        if (!p->storeHeaderLine())
            return -1;
        if (++p->m_HeaderCount > p->m_Limits.m_MaxHeaderCount)
            return p->fail(431, "too many header lines");
    }
    p->m_HeaderBytes += static_cast<int>(qMin<size_t>(length, 1 << 30));
    if (p->m_HeaderBytes > p->m_Limits.m_MaxHeaderBytes)
        return p->fail(431, "header section too large");
    p->m_Field.append(at, static_cast<int>(length));
    return 0;
}

int CHttpRequestParser::onHeaderValue(http_parser* parser, const char* at, size_t length)
{
    CHttpRequestParser* p = self(parser);
    p->m_ReadingValue = true;
    p->m_HeaderBytes += static_cast<int>(qMin<size_t>(length, 1 << 30));
    if (p->m_HeaderBytes > p->m_Limits.m_MaxHeaderBytes)
        return p->fail(431, "header section too large");
    p->m_Value.append(at, static_cast<int>(length));
    return 0;
}

int CHttpRequestParser::onHeadersComplete(http_parser* parser)
{
    CHttpRequestParser* p = self(parser);
    if (!p->storeHeaderLine())
        return -1;
    if (parser->http_major != 1)
        return p->fail(505, "HTTP version not supported");

    CHttpRequestHead& head = p->m_Head;
    head.m_Method = static_cast<int>(parser->method);
    head.m_VersionMajor = parser->http_major;
    head.m_VersionMinor = parser->http_minor;
    head.m_KeepAlive = http_should_keep_alive(parser) != 0;
    head.m_Chunked = (parser->flags & F_CHUNKED) != 0;
    if (parser->flags & F_CONTENTLENGTH)
        head.m_ContentLength = static_cast<qint64>(qMin<quint64>(parser->content_length, quint64(LLONG_MAX)));
    head.m_Upgrade = parser->upgrade != 0 || parser->method == HTTP_CONNECT;
    if (head.m_Upgrade)
        head.m_KeepAlive = false;
    head.m_ExpectContinue = parser->http_minor >= 1
        && head.m_Headers.value("expect").trimmed().compare("100-continue", Qt::CaseInsensitive) == 0;

    p->m_Pending = StatusHead;
    http_parser_pause(parser, 1);
    return 0;
}

int CHttpRequestParser::onBody(http_parser* parser, const char* at, size_t length)
{
    CHttpRequestParser* p = self(parser);
    p->m_BodyBytes += static_cast<qint64>(length);
    if (p->m_MaxBodySize >= 0 && p->m_BodyBytes > p->m_MaxBodySize)
        return p->fail(413, "request body too large");
    p->m_BodyPieces.append(QByteArray(at, static_cast<int>(length)));
    return 0;
}

int CHttpRequestParser::onMessageComplete(http_parser* parser)
{
    CHttpRequestParser* p = self(parser);
    p->m_InsideMessage = false;
    p->m_AfterUpgrade = p->m_Head.m_Upgrade;
    p->m_Pending = StatusMessageEnd;
    http_parser_pause(parser, 1);
    return 0;
}
