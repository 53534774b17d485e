// The login pages against the registration stand-in: an installation whose
// distributor file points at the stand-in, no account on the device, and
// the helpers that click, read the current page and count the stand-in's
// requests.
#pragma once

#include "CLoginDisplayFixture.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "support/CRegStandIn.h"
#include "support/CTestAccount.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

CRegStandIn*& loginPagesStandIn()
{
    static CRegStandIn* server = nullptr;
    return server;
}

class LoginPagesTest : public LoginBindingTest
{
public:
    static void TearDownTestSuite()
    {
        delete loginPagesStandIn();
        loginPagesStandIn() = nullptr;
    }

protected:
    static CRegStandIn& standIn()
    {
        CRegStandIn*& server = loginPagesStandIn();
        if (!server) {
            server = new CRegStandIn;
            if (!server->start())
                ADD_FAILURE() << server->errorString().toStdString();
        }
        return *server;
    }
    static CRegServer* client() { return CKernel::sRegServer(); }

    // An installation without a licence to accept, whose distributor file
    // points at the stand-in; no account on this device.
    void prepareWorld() override
    {
        CRegStandIn& server = standIn();
        ASSERT_TRUE(server.isRunning());
        int status = 0;
        server.control("POST", QStringLiteral("reset"), {}, &status);
        ASSERT_EQ(status, 200);
        ASSERT_TRUE(m_World.writeDistributor(server.distributorLines()));
        loadWorld();
        // A registration an earlier test stored is none in this database.
        CPhrase ignored;
        client()->selectUserName(QStringLiteral("no such user"), ignored, nullptr);
        ASSERT_TRUE(DUDE::importDUDEKeyFromFile(CDUDESecrets::storePassPhrase(),
                                                m_Database->folder() + QStringLiteral("/none.Keys")));
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
        CTestAccount::reset();
        CRegServer* current = client();
        current->setPreLoginRegData(QString(), QString(), QByteArray(), QString(), QStringLiteral("test"));
        current->clearRecord();
        bind();
        current->setDefaultToLogin(true);
    }

    // The account in that state, bound to the stand-in.
    void setAccount(CTestAccount::State state)
    {
        CTestAccount::set(state);
        bind();
    }
    void bind()
    {
        CRegStandIn& server = standIn();
        CRegServer* current = client();
        current->setRegServerName(server.name());
        const QByteArray list = "[" + server.name().toUtf8() + "]\r\nreg-server-url=" +
                                server.regServerUrl().toString().toUtf8() + "\r\nping-url=" +
                                server.pingUrl().toString().toUtf8() + "\r\nredirector-url=" +
                                redirectorUrl().toString().toUtf8() + "\r\nreg-ver=3.1.7\r\n";
        ASSERT_TRUE(current->unpackRegServerList(list, server.name(), QStringLiteral("test"), false, true));
    }
    static QUrl redirectorUrl()
    {
        QUrl url = standIn().pingUrl();
        url.setPath(QStringLiteral("/redirector.php"));
        return url;
    }

    // Answers the alerts shown so far, one after the other, and gives their
    // texts.
    QStringList answerAlerts()
    {
        QStringList texts;
        onDialogThread([] {});
        QCoreApplication::processEvents();
        while (m_Answered < m_Presenter->alerts().size()) {
            texts.append(m_Presenter->alerts().at(m_Answered).request.text());
            ++m_Answered;
            m_Presenter->answerAlert(CNativeButtonDialog::Ok);
            QCoreApplication::processEvents();
        }
        return texts;
    }

    void TearDown() override
    {
        LoginBindingTest::TearDown();
        client()->setOnceOffLogin(CRegServer::OOL_None);
        client()->clearRecord();
    }

    void makeAccount(const QString& name, const QString& password, const QString& email)
    {
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), name},
                           {QStringLiteral("md5password"), client()->getMD6Hash(password)},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("activated"), true}});
    }

    // Types the name and the password and presses the login button.
    void logIn(const char* name, const char* password)
    {
        item("kl_login_user_name")->setProperty("text", QString::fromUtf8(name));
        item("kl_login_password")->setProperty("text", QString::fromUtf8(password));
        click("kl_login_login");
    }

    // The e-mails of that kind the stand-in sent so far.
    int emails(const QString& kind)
    {
        int count = 0;
        const QJsonObject reply = standIn().control("GET", QStringLiteral("emails"));
        for (const QJsonValue& mail : reply.value(QStringLiteral("emails")).toArray())
            count += mail.toObject().value(QStringLiteral("kind")).toString() == kind ? 1 : 0;
        return count;
    }

    int requests(const QString& command)
    {
        int count = 0;
        for (const QJsonObject& line : standIn().requestLog()) {
            const QString logged = line.value(QStringLiteral("command")).toString();
            // Empty: any command.
            if (!logged.isEmpty() && (command.isEmpty() || logged == command))
                ++count;
        }
        return count;
    }

    int m_Answered = 0;

    CLoginDialogImpl* logic() { return m_Dialog->logic(); }
    CLoginDialogImpl::ELoginPage page()
    {
        CLoginDialogImpl::ELoginPage current = CLoginDialogImpl::LP_NONE;
        onDialogThread([&] { current = logic()->currentPage(); });
        return current;
    }
    KLControlID panel()
    {
        KLControlID current = KL_LOADING_SCREEN;
        onDialogThread([&] { current = logic()->currentPanel(); });
        return current;
    }
    // Clicks and waits until the logic is done with the click: a call to
    // the server lets the dialog's thread serve other events meanwhile.
    void click(const char* button)
    {
        // What the fields reported before is done first.
        onDialogThread([] {});
        const int before = logic()->pressesHandled();
        QMetaObject::invokeMethod(item(button), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return logic()->pressesHandled() > before; }, 30000)) << button;
    }
};

} // namespace
