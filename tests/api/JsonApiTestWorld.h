// What the JSON API tests on real Spaces share: requests as alice ("pw"),
// an open POST whose answer comes while the test plays the synchroniser,
// and the events the test takes from a Space's GUI event manager.
#pragma once

#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QTcpSocket>
#include <QVariantMap>

#include <memory>

#include <gtest/gtest.h>

namespace apitest {

// A request whose answer comes while the test runs the event loop.
struct OpenRequest
{
    QTcpSocket m_Socket;
    QByteArray m_Received;
    bool m_Closed = false;

    int status() const { return m_Received.mid(9, 3).toInt(); }
    QByteArray body() const { return m_Received.mid(m_Received.indexOf("\r\n\r\n") + 4); }
    QVariantMap json() const { return CJson::parse(body()).toMap(); }
};

class JsonSpacesApiTest : public ApiServerTest
{
protected:
    // The JSON API's routes, answered to alice with the password "pw".
    static QByteArray authorization() { return "Authorization: Basic " + QByteArray("alice:pw").toBase64(); }
    Reply call(const QByteArray& path) const { return get(path, {authorization()}); }
    Reply post(const QByteArray& path, const QByteArray& json) const
    {
        return request("POST", path, {authorization(), "Content-Type: application/json"}, json);
    }
    // A POST whose answer the test waits for while it plays the synchroniser.
    std::unique_ptr<OpenRequest> postOpen(const QByteArray& path, const QByteArray& json)
    {
        return openRequest("POST " + path, "Content-Type: application/json\r\nContent-Length: " +
                                               QByteArray::number(json.size()) + "\r\n",
                           json);
    }
    // The same for a GET, answered while the test runs the event loop.
    std::unique_ptr<OpenRequest> getOpen(const QByteArray& path) { return openRequest("GET " + path, QByteArray(), {}); }
    // The request line, further header lines (each ending in CR LF) and the
    // body, sent as alice on a connection of its own.
    std::unique_ptr<OpenRequest> openRequest(const QByteArray& requestLine, const QByteArray& headers,
                                             const QByteArray& body)
    {
        auto open = std::make_unique<OpenRequest>();
        OpenRequest* raw = open.get();
        QObject::connect(&raw->m_Socket, &QTcpSocket::readyRead, [raw]() { raw->m_Received += raw->m_Socket.readAll(); });
        QObject::connect(&raw->m_Socket, &QTcpSocket::disconnected, [raw]() { raw->m_Closed = true; });
        raw->m_Socket.connectToHost(QHostAddress::LocalHost, m_Port);
        EXPECT_TRUE(waitUntil([raw]() { return raw->m_Socket.state() == QAbstractSocket::ConnectedState; }));
        raw->m_Socket.write(requestLine + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" + headers +
                            authorization() + "\r\n\r\n" + body);
        return open;
    }
    CGuiEventManager* events(quint32 space = 12) const { return m_World->space(space)->getGuiEventManager(); }
    // The next event the Space's manager hands out; an empty one when none
    // came in time.
    CEvent takeEvent(quint32 space = 12)
    {
        EXPECT_TRUE(waitUntil([this, space]() { return events(space)->hasNext(CGuiEventManager::PS_All); }));
        return events(space)->hasNext(CGuiEventManager::PS_All) ? events(space)->getNext() : CEvent();
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    static int error(const Reply& reply) { return json(reply).value(QStringLiteral("error")).toInt(); }
    static QString message(const Reply& reply) { return json(reply).value(QStringLiteral("error_message")).toString(); }

    // Made in SetUp and reset in TearDown by each test.
    std::unique_ptr<CTestSpaces> m_World;
};

} // namespace apitest
