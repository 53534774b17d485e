// Clients that leave while their request waits for the registration server:
// every request that asks it, sent behind a small first request on one
// keep-alive connection whose client then half-closes or closes at once. The
// program stays up and answers the next client.
#include "RegStandInApiWorld.h"
#include "kernel/CPhrase.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace apitest;

namespace {

class LeavingClientsApiTest : public RegStandInApiTest
{
protected:
    void SetUp() override
    {
        RegStandInApiTest::SetUp();
        makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"));
        makeAccount(QStringLiteral("dora"), QStringLiteral("password-D"));
    }

    // Sends a small first request and then this one on one connection, and
    // leaves without reading; true once the registration server was asked.
    bool sendAndLeave(const QByteArray& path, const QByteArray& body, const QList<QByteArray>& headers,
                      bool halfClose)
    {
        const int asked = standIn().requestLog().size();
        QByteArray bytes = "POST /api/getSpaces HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\n\r\n{}";
        bytes += "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n";
        for (const QByteArray& line : headers)
            bytes += line + "\r\n";
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), m_Port);
        if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }))
            return false;
        client.write(bytes);
        if (!client.flush())
            return false;
        if (halfClose)
            ::shutdown(static_cast<int>(client.socketDescriptor()), SHUT_WR);
        else
            client.abort();
        const bool reached = waitUntil([&] { return standIn().requestLog().size() > asked; }, 30000);
        if (halfClose)
            client.abort();
        return reached;
    }
};

} // namespace

TEST_F(LeavingClientsApiTest, requestsWaitingForTheRegistrationServerOutliveTheirClients)
{
    const QByteArray carl = logIn("carl", "password-C");
    ASSERT_FALSE(carl.isEmpty());
    const QVariantMap app = json(form("/api/registerApp",
                                      "app=Notes&uuid=u-0&username=dora&password=password-D&distributorcode=acme",
                                      {carl}));
    const QByteArray device = "deviceid=" + app.value(QStringLiteral("deviceid")).toString().toUtf8() +
                              "&shadowkey=" + QUrl::toPercentEncoding(app.value(QStringLiteral("shadowkey")).toString()) +
                              "&username=dora";
    ASSERT_TRUE(app.value(QStringLiteral("registered")).toBool());
    struct SCase {
        const char* path;
        QByteArray body;
        bool loggedIn;
    };
    // Requests whose handlers wait for the registration server on the
    // serving thread.
    const SCase cases[] = {
        {"/api/setAccountEmail", "email=carl.new@example.org", true},
        {"/api/registerApp", "app=Notes&uuid=u-1&username=dora&password=password-D&distributorcode=acme", true},
        {"/api/verifyAppRegisteration", device, true},
        {"/api/deregisterApp", device, true},
        {"/api/requestResetPassword", "username=carl", false},
        {"/requestResetPassword", "username=carl", false},
        {"/tempPasswordLogin", "username=carl&password=long-enough&verifyPassword=long-enough&tempPassword=abcdefgh",
         false},
        {"/api/login", "username=carl&password=password-C", false},
        {"/login", "username=carl&password=password-C", false},
    };
    for (const SCase& c : cases) {
        for (const bool halfClose : {true, false}) {
            SCOPED_TRACE(std::string(c.path) + (halfClose ? " half-close" : " close"));
            QList<QByteArray> headers;
            if (c.loggedIn)
                headers << carl;
            EXPECT_TRUE(sendAndLeave(c.path, c.body, headers, halfClose));
            const Reply fresh = get("/api/getLoginInformation");
            EXPECT_EQ(fresh.m_Status, 200) << fresh.m_Body.constData();
        }
    }

    // The activation mail is asked for the account registered on this
    // device and not yet activated.
    CPhrase phrase;
    QString url;
    ASSERT_EQ(CRegServer::instance()->registerUser(QStringLiteral("fay"), QStringLiteral("password-F"),
                                                   QStringLiteral("fay@example.org"), QString(), url, phrase),
              CRegResult::eRegOK);
    for (const char* path : {"/requestActivationEmail", "/api/requestActivationEmail"}) {
        for (const bool halfClose : {true, false}) {
            SCOPED_TRACE(std::string(path) + (halfClose ? " half-close" : " close"));
            EXPECT_TRUE(sendAndLeave(path, QByteArray(), {}, halfClose));
            EXPECT_EQ(get("/api/about").m_Status, 200);
        }
    }
}
