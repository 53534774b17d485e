// The answer to one CHttpServerRequest. Status and headers go out with the
// first write (or with end); the body is framed by what the headers say:
//  - "Content-Length" set: the body is sent as written, up to that length;
//  - "Transfer-Encoding" set: the writer frames the body itself (chunks
//    written by the caller pass through unchanged);
//  - neither: chunked by the response itself for HTTP/1.1 clients, or sent
//    until the connection closes for HTTP/1.0 ones; an end() with no write
//    before it sends a Content-Length instead.
// Writes go straight to the socket, so a long-lived stream (server-sent
// events, a download) is never held whole. done() fires once: true after
// end(), false when the connection went away first.
#pragma once

#include "platform/http/CHttpHeaders.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class CHttpServerConnection;

class CHttpServerResponse : public QObject
{
    Q_OBJECT

public:
    ~CHttpServerResponse() override;

    // The standard reason phrase of a status ("Misdirected Request"), or
    // "Unknown".
    static QByteArray reasonPhrase(int statusCode);

    void setStatusCode(int statusCode);
    int statusCode() const { return m_StatusCode; }

    // Sets a header, replacing a value given earlier under the same name (in
    // any case). False, and nothing set, for a name that is no token, a value
    // holding a line break, or once the head has been written.
    bool addHeader(const QByteArray& name, const QByteArray& value);
    const CHttpHeaders& headers() const { return m_Headers; }

    // Sends body bytes (the head first, if not yet sent). False once ended or
    // when the connection is gone.
    bool write(const QByteArray& data);
    // Sends the last bytes and finishes the response; done(true) follows.
    bool end(const QByteArray& data = QByteArray());

    // Marks a long-lived stream (server-sent events): its writes are bounded
    // by what the client leaves unread (CHttpLimits::m_MaxStreamBacklog);
    // a client past the bound is dropped and the write returns false. What
    // the stream holds also counts against the bound of all streams
    // together (CHttpStreamBudget), and the system's send buffer of its
    // socket is bounded (CHttpLimits::m_StreamSendBuffer).
    void setStreaming(bool streaming);

    bool isHeadWritten() const { return m_HeadWritten; }
    bool isEnded() const { return m_Ended; }
    // The connection while it is open, else null.
    CHttpServerConnection* connection() const;

signals:
    void done(bool complete);

private:
    friend class CHttpServerConnection;

    enum BodyMode { BodyNone, BodyFixed, BodyCallerFramed, BodyChunked, BodyUntilClose };

    CHttpServerResponse(CHttpServerConnection* connection, bool headRequest, int versionMinor, bool keepAlive);

    void writeHead();
    void send(const QByteArray& bytes);
    void finish(bool complete);
    void detach();

    QPointer<CHttpServerConnection> m_Connection;
    bool m_HeadRequest = false;
    int m_VersionMinor = 1;
    bool m_KeepAlive = true;
    int m_StatusCode = 200;
    CHttpHeaders m_Headers;
    bool m_HeadWritten = false;
    bool m_Ended = false;
    bool m_Finished = false;
    bool m_Streaming = false;
    BodyMode m_BodyMode = BodyChunked;
    qint64 m_Remaining = 0;
};
