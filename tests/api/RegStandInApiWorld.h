// The JSON API against the registration stand-in: a fresh database with the
// key store, the client bound to the stand-in (reset for each test), the
// login throttle on the test's clock, and the requests of a page (form
// bodies, session cookies) with a login that opens a password session.
#pragma once

#include "ApiTestWorld.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "api/CLoginThrottle.h"
#include "api/CWebSessions.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CSettings.h"
#include "platform/json/CJson.h"
#include "support/CRegStandIn.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

#include <gtest/gtest.h>

namespace apitest {

class RegStandInApiTest : public ApiServerTest
{
public:
    static void TearDownTestSuite()
    {
        delete standInSlot();
        standInSlot() = nullptr;
    }

protected:
    static CRegStandIn*& standInSlot()
    {
        static CRegStandIn* standIn = nullptr;
        return standIn;
    }
    static CRegStandIn& standIn()
    {
        CRegStandIn*& slot = standInSlot();
        if (!slot) {
            slot = new CRegStandIn;
            if (!slot->start())
                ADD_FAILURE() << slot->errorString().toStdString();
        }
        return *slot;
    }

    void SetUp() override
    {
        CRegStandIn& server = standIn();
        ASSERT_TRUE(server.isRunning());
        int status = 0;
        server.control("POST", QStringLiteral("reset"), {}, &status);
        ASSERT_EQ(status, 200);
        const QByteArray distributor = server.distributorLines();
        ASSERT_TRUE(m_Settings.writeDistributor(distributor));
        ASSERT_NE(m_Settings.load(), nullptr);
        m_Database = std::make_unique<CTestDatabase>();
        ASSERT_TRUE(m_Database->createSchemaFromCopy());
        ASSERT_TRUE(DUDE::importDUDEKeyFromFile(CDUDESecrets::storePassPhrase(),
                                                m_Database->folder() + QStringLiteral("/none.Keys")));
        m_Pin = std::make_unique<CTestSuperPin>();
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
        CSuperPIN::instance()->setSuperPinStatus(CSuperPIN::ENC_Off);

        ApiServerTest::SetUp();
        api()->setRoutes(CHttpApi::defaultRoutes());

        // The account the rest of the program asks is the default one (the
        // super PIN's account), whatever an earlier test installed.
        ALoginAccount::install(nullptr);
        CRegServer* client = CRegServer::instance();
        client->clearRecord();
        client->setRegServerName(server.name());
        const QByteArray list = "[" + server.name().toUtf8() + "]\r\nreg-server-url=" +
                                server.regServerUrl().toString().toUtf8() + "\r\nping-url=" +
                                server.pingUrl().toString().toUtf8() + "\r\nreg-ver=3.1.7\r\n";
        ASSERT_TRUE(client->unpackRegServerList(list, server.name(), QStringLiteral("test"), false, true));

        m_Now = 1000;
        CLoginThrottle::instance().reset();
        CLoginThrottle::instance().setClock([this]() { return m_Now; });
    }
    void TearDown() override
    {
        CLoginThrottle::instance().setClock(CLoginThrottle::Clock());
        CLoginThrottle::instance().reset();
        ApiServerTest::TearDown();
        CRegServer::instance()->clearRecord();
        m_Pin.reset();
        m_Database.reset();
    }

    static void makeAccount(const QString& name, const QString& password, const QString& email = QString(),
                            int capability = 0)
    {
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), name},
                           {QStringLiteral("md5password"), CRegServer::instance()->getMD6Hash(password)},
                           {QStringLiteral("email"), email.isEmpty() ? name + QStringLiteral("@example.org") : email},
                           {QStringLiteral("capability"), capability},
                           {QStringLiteral("activated"), true}});
    }
    // The commands the stand-in was sent, by name.
    static int commands(const QString& command)
    {
        int count = 0;
        for (const QJsonObject& line : standIn().requestLog())
            count += line.value(QStringLiteral("command")).toString() == command ? 1 : 0;
        return count;
    }
    // The e-mails the stand-in recorded of that kind.
    static int emails(const QString& kind)
    {
        int count = 0;
        const QJsonArray list = standIn().control("GET", QStringLiteral("emails")).value(QStringLiteral("emails")).toArray();
        for (const QJsonValue& mail : list)
            count += mail.toObject().value(QStringLiteral("kind")).toString() == kind ? 1 : 0;
        return count;
    }

    // Form-encoded, as a page posts it.
    Reply form(const QByteArray& path, const QByteArray& body, const QList<QByteArray>& headers = {}) const
    {
        return request("POST", path, headers, body);
    }
    static QVariantMap json(const Reply& reply) { return CJson::parse(reply.m_Body).toMap(); }
    static int error(const Reply& reply) { return json(reply).value(QStringLiteral("error")).toInt(); }
    static QString message(const Reply& reply) { return json(reply).value(QStringLiteral("error_message")).toString(); }
    // "Cookie: SessionID=<value>" of the reply's Set-Cookie.
    static QByteArray sessionCookie(const Reply& reply)
    {
        const QByteArray header = reply.header("set-cookie");
        return header.startsWith("SessionID=") ? "Cookie: " + header.left(header.indexOf(';')) : QByteArray();
    }
    // Logs the account in with its password; the cookie of its session.
    QByteArray logIn(const QByteArray& name, const QByteArray& password)
    {
        const Reply reply = form("/login", "username=" + name + "&password=" + password);
        EXPECT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
        return sessionCookie(reply);
    }
    // Basic authorization of the API password "pw", which the setting then
    // holds.
    static QByteArray basic(const QByteArray& name)
    {
        CSettings::instance()->setSetting(CSetting::HttpApiPassword, QStringLiteral("pw"));
        return "Authorization: Basic " + QByteArray(name + ":pw").toBase64();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestDatabase> m_Database;
    std::unique_ptr<CTestSuperPin> m_Pin;
    qint64 m_Now = 0;
};

} // namespace apitest
