// What the tests of the operator's web services share: one operator
// stand-in per suite, reset before each test, and an account whose service
// addresses point at it.
#pragma once

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CKernel.h"
#include "support/CRegStandIn.h"

#include <QJsonObject>
#include <QList>

#include <gtest/gtest.h>

#include <memory>

// The account as far as the services ask it: who is asking and where the
// services live.
class COperatorAccount : public ALoginAccount
{
public:
    explicit COperatorAccount(const CRegStandIn& server) : m_Server(server) {}
    bool isUserDisabled() const override { return false; }
    bool isDeviceWipedOut() const override { return false; }
    bool iAmInboxUser() const override { return false; }
    quint32 getRegistrationID() const override { return 1; }
    QString getRegUserName() const override { return QStringLiteral("anna"); }
    quint64 getRegServerDeviceID() const override { return 0; }
    QString getUpdateProgramUrl() const override
    {
        return m_Server.url(QStringLiteral("/vxas/kl2as/upd/update.xml")).toString();
    }
    QString getLogUploadUrl() const override { return m_Server.url(QStringLiteral("/upload.php")).toString(); }

private:
    const CRegStandIn& m_Server;
};

class COperatorServiceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Server = new CRegStandIn;
        if (!s_Server->start())
            ADD_FAILURE() << s_Server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_Server;
        s_Server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_Server->isRunning());
        int status = 0;
        s_Server->control("POST", QStringLiteral("reset"), {}, &status);
        ASSERT_EQ(status, 200);
        ASSERT_NE(CKernel::sRegServer(), nullptr) << "made first: it installs itself as the account";
        m_PreviousAccount = ALoginAccount::current();
        ALoginAccount::install(std::make_shared<COperatorAccount>(*s_Server));
    }
    void TearDown() override { ALoginAccount::install(m_PreviousAccount); }

    // The stand-in's log lines of the requests whose path ends in `suffix`.
    static QList<QJsonObject> requestsTo(const QString& suffix)
    {
        QList<QJsonObject> found;
        for (const QJsonObject& line : s_Server->requestLog()) {
            if (line.value(QStringLiteral("path")).toString().endsWith(suffix))
                found.append(line);
        }
        return found;
    }

    static inline CRegStandIn* s_Server = nullptr;

private:
    std::shared_ptr<ALoginAccount> m_PreviousAccount;
};
