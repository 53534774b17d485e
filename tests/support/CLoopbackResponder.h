// A small HTTP responder on 127.0.0.1 for tests that call a remote service:
// it counts the requests it receives and either answers each at once with
// "200 OK" and a fixed body, or stays silent, holding the connections until
// told to answer them. It lives in the thread that made it, whose event loop
// must run (QSignalSpy::wait) while clients on other threads wait for it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

class CLoopbackResponder : public QObject
{
    Q_OBJECT

public:
    explicit CLoopbackResponder(QObject* parent = nullptr);
    ~CLoopbackResponder() override;

    bool isListening() const { return m_Server.isListening(); }
    QUrl url(const QString& path = QStringLiteral("/")) const;
    // A URL on 127.0.0.1 where nothing listens: connections are refused.
    static QUrl closedPortUrl();
    // A free loopback port whose next port is free too: the local API of a
    // program listens on the first and its WebSocket server on the second.
    // Neither is handed out again, in this or another test process, while
    // this process lives, and neither is in the kernel's range for ports of
    // its own choice. 0 when none is found.
    static quint16 freePortPair();

    void setSilent(bool silent) { m_Silent = silent; }
    void setBody(const QByteArray& body) { m_Body = body; }
    // "text/plain" unless set: a browser's page wants "text/html".
    void setContentType(const QByteArray& type) { m_ContentType = type; }
    int requestCount() const { return m_RequestCount; }
    QList<QByteArray> requestLines() const { return m_RequestLines; }
    // Answers the requests held while silent.
    void answerPending();

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QTcpServer m_Server;
    bool m_Silent = false;
    QByteArray m_Body = "pong";
    QByteArray m_ContentType = "text/plain";
    int m_RequestCount = 0;
    QList<QByteArray> m_RequestLines;
    QList<QTcpSocket*> m_Pending;
};
