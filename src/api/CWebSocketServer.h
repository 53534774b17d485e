// The WebSocket event server of the JSON API. Until the event stream is
// served it listens nowhere: listen() succeeds without opening a port, so
// the HTTP server's start does not depend on it.
#pragma once

#include <QObject>

class CWebSocketServer : public QObject
{
    Q_OBJECT

public:
    explicit CWebSocketServer(bool secure, QObject* parent = nullptr);
    ~CWebSocketServer() override;

    // The port web clients connect to: "http-websocket-port" when set, else
    // the HTTP API's port plus one (45456 beside the default 45455).
    static quint16 getPort();

    bool isSecure() const { return m_Secure; }
    // Starts listening; whether it listens.
    virtual bool listen();
    // Stops listening and drops the open connections.
    virtual void close();
    bool isListening() const { return m_Listening; }

protected:
    bool m_Secure = false;
    bool m_Listening = false;
};
