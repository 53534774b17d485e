// Turns the bytes a client sends into request heads, body pieces and message
// ends, one request at a time, enforcing the limits of CHttpLimits. It knows
// nothing of sockets: the connection feeds it and acts on what it reports,
// which keeps the handler code out of the parser's callbacks.
#pragma once

#include "platform/http/CHttpHeaders.h"
#include "platform/http/CHttpLimits.h"

#include <QByteArray>
#include <QList>

#include <http_parser.h>

struct CHttpRequestHead
{
    int m_Method = 0;               // http_parser's method number
    QByteArray m_Target;            // request target as sent
    int m_VersionMajor = 1;
    int m_VersionMinor = 1;
    CHttpHeaders m_Headers;         // names in lower case
    bool m_KeepAlive = false;       // the client lets the connection stay open
    qint64 m_ContentLength = -1;    // -1: not given
    bool m_Chunked = false;
    bool m_ExpectContinue = false;  // "Expect: 100-continue"
    bool m_Upgrade = false;         // CONNECT or an upgrade: last request here
};

class CHttpRequestParser
{
public:
    enum Status {
        StatusNeedMore,     // everything given was consumed
        StatusHead,         // a request head is complete: head()
        StatusMessageEnd,   // the request (with its body) is complete
        StatusError         // errorStatus() and errorText() say why
    };

    explicit CHttpRequestParser(const CHttpLimits& limits = CHttpLimits());
    CHttpRequestParser(const CHttpRequestParser&) = delete;
    CHttpRequestParser& operator=(const CHttpRequestParser&) = delete;

    // Parses from data until a head or a message end is complete, an error
    // occurs or the bytes run out; *consumed tells how many bytes were used.
    // Body pieces met on the way are queued for takeBodyPieces(). After
    // StatusHead or StatusMessageEnd call feed() again with the bytes that
    // were not consumed; after StatusError the parser takes nothing more.
    Status feed(const char* data, qint64 size, qint64* consumed);

    const CHttpRequestHead& head() const { return m_Head; }
    QList<QByteArray> takeBodyPieces();

    // The body limit of the request being parsed; may change once its head
    // is known (the handler's own limit).
    void setMaxBodySize(qint64 maxBodySize) { m_MaxBodySize = maxBodySize; }
    qint64 maxBodySize() const { return m_MaxBodySize; }
    // False when the announced Content-Length already exceeds the limit.
    bool bodyFitsLimit() const;

    bool hasError() const { return m_ErrorStatus != 0; }
    int errorStatus() const { return m_ErrorStatus; }
    const QByteArray& errorText() const { return m_ErrorText; }
    // True once a part of the next request has arrived.
    bool isInsideMessage() const { return m_InsideMessage; }

private:
    static int onMessageBegin(http_parser* parser);
    static int onUrl(http_parser* parser, const char* at, size_t length);
    static int onHeaderField(http_parser* parser, const char* at, size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, size_t length);
    static int onMessageComplete(http_parser* parser);

    bool storeHeaderLine();
    int fail(int status, const char* text);

    CHttpLimits m_Limits;
    http_parser m_Parser;
    http_parser_settings m_Settings;

    CHttpRequestHead m_Head;
    QByteArray m_Field;
    QByteArray m_Value;
    bool m_ReadingValue = false;
    int m_HeaderBytes = 0;
    int m_HeaderCount = 0;
    qint64 m_MaxBodySize = -1;
    qint64 m_BodyBytes = 0;
    QList<QByteArray> m_BodyPieces;
    Status m_Pending = StatusNeedMore;
    bool m_InsideMessage = false;
    bool m_AfterUpgrade = false;
    int m_ErrorStatus = 0;
    QByteArray m_ErrorText;
};
