// The registration transport against the registration stand-in: the
// envelope and its pages, the checks of replies, the server key with its
// repetitions, and the authorisation block of each form.
#include "CRegServerTestWorld.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationData.h"
#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "cryptography/dude/CSAsymKey.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

const QString kServerKey = QStringLiteral("regserver::TestReg");

class RegServerAccessTest : public CRegServerTestWorld
{
protected:
    void SetUp() override
    {
        CRegServerTestWorld::SetUp();
        setUpAccess(m_Access, standIn());
        CRegServer::setRestoreHook([this](const QString& name) { m_Restored.append(name); });
        CRegServerAccess::setPlainRequestObserver([this](const char* command, const QByteArray& plain) {
            m_Commands.append(command ? QByteArray(command) : QByteArray());
            m_Plain.append(plain);
        });
    }
    void TearDown() override
    {
        CRegServer::setRestoreHook(nullptr);
        CRegServerTestWorld::TearDown();
    }

    bool fault(const QJsonObject& rule) { return standIn().addFault(rule); }

    // The authorisation block of the last request with that command.
    QByteArray authorization(const QByteArray& command) const
    {
        for (int i = m_Commands.size() - 1; i >= 0; --i) {
            if (m_Commands.at(i) != command)
                continue;
            const QByteArray& plain = m_Plain.at(i);
            const int from = plain.indexOf("<authorization>");
            const int to = plain.indexOf("</authorization>");
            return from < 0 || to < 0 ? QByteArray() : plain.mid(from, to - from + 16);
        }
        return QByteArray();
    }

    // An account of the stand-in with an activated device and its shadow key.
    void makeHomeAccount(CRegistrationData& account)
    {
        const QJsonObject made = standIn().control(
            "POST", QStringLiteral("accounts"),
            {{QStringLiteral("username"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("pw")}});
        ASSERT_TRUE(made.contains(QStringLiteral("userid")));
        const QJsonObject device = standIn().control(
            "POST", QStringLiteral("devices"), {{QStringLiteral("username"), QStringLiteral("alice")}});
        const qint64 deviceID = device.value(QStringLiteral("deviceid")).toVariant().toLongLong();
        ASSERT_GT(deviceID, 0);
        const QJsonObject secrets = standIn().control("GET", QStringLiteral("secrets/alice"));
        QString shadowKey;
        for (const QJsonValue& d : secrets.value(QStringLiteral("devices")).toArray()) {
            const QJsonObject o = d.toObject();
            if (o.value(QStringLiteral("deviceid")).toVariant().toLongLong() == deviceID)
                shadowKey = o.value(QStringLiteral("shadowkey")).toString();
        }
        ASSERT_FALSE(shadowKey.isEmpty());
        account.setRegServerName(QStringLiteral("TestReg"));
        account.setRegUserName(QStringLiteral("alice"));
        account.setRegServerDeviceID(quint64(deviceID));
        account.setShadowKey(shadowKey);
    }

    CRegServerAccess m_Access;
    QStringList m_Restored;
    QList<QByteArray> m_Commands;
    QList<QByteArray> m_Plain;
};

TEST_F(RegServerAccessTest, theServerKeyRequestIsTheBareEnvelope)
{
    CXMLReader reader;
    ASSERT_EQ(m_Access.sendPlainRequest(QStringLiteral("serverkey.htm"), nullptr, QByteArray(), nullptr, &reader, 0),
              CRegResult::eRegOK);
    ASSERT_EQ(m_Plain.size(), 1);
    static const QRegularExpression envelope(QStringLiteral(
        "^<\\?xml version='1.0' encoding='UTF-8' \\?><keldarine><version>1000</version><requesttime>"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d</requesttime></keldarine>$"));
    EXPECT_TRUE(envelope.match(QString::fromUtf8(m_Plain.first())).hasMatch()) << m_Plain.first().toStdString();
    EXPECT_EQ(CRegServerAccess::timeNow().size(), 22);
    EXPECT_FALSE(reader.getStringValue(QStringLiteral("publickey"), QString()).isEmpty());

    const QList<QJsonObject> logged = requestsTo(standIn(), QStringLiteral("/vxas/kl2as/reg/serverkey.htm"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().value(QStringLiteral("query")).toString().startsWith(QStringLiteral("vx-id=tt")));

    // A command and a body sit between version, time and the root's end.
    QByteArray built;
    m_Access.buildMessage("getinfo", "<a>1</a>", built);
    EXPECT_TRUE(built.contains("<version>1000</version><command>getinfo</command><requesttime>"));
    EXPECT_TRUE(built.endsWith("</requesttime><a>1</a></keldarine>"));
}

TEST_F(RegServerAccessTest, aBasePathWithoutSlashIsPostedToUnchanged)
{
    CTransferUrl url;
    url.setUrl(QUrl(standIn().regServerUrl().toString() + QStringLiteral("serverkey.htm")));
    m_Access.setURL(url);
    EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("service.htm"), nullptr, QByteArray(), nullptr, nullptr, 0),
              CRegResult::eRegOK);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("/service.htm")).size(), 0);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("/reg/serverkey.htm")).size(), 1);
}

TEST_F(RegServerAccessTest, repliesAreCheckedBeforeTheyCount)
{
    struct Case
    {
        const char* name;
        QJsonObject rule;
        CRegResult::Code code;
        const char* logged;
    } cases[] = {
        {"zero bytes", {{"action", "empty"}}, CRegResult::eRegCommsFailure, "sendAndReceive: empty reply for"},
        {"another root", {{"action", "root"}}, CRegResult::eRegInvalidReply, "sendClearRequest: <keldarine> missing"},
        {"no XML", {{"action", "noxml"}}, CRegResult::eRegInvalidReply, "sendClearRequest: invalid XML"},
        {"armoured garbage",
         {{"action", "noxml"}, {"text", "-----BEGIN DUDE MESSAGE-----\r\nnothing\r\n"}},
         CRegResult::eRegDecryptFailed,
         "sendClearRequest: decryption failure for"},
        {"document type",
         {{"action", "noxml"},
          {"text", "<?xml version=\"1.0\"?><!DOCTYPE keldarine [<!ENTITY a \"b\">]><keldarine>&a;</keldarine>"}},
         CRegResult::eRegInvalidReply,
         "invalid XML"},
        // The document type unseen by a byte search: the parser would read
        // these forms and expand the entities.
        {"document type in UTF-16",
         {{"action", "noxml"},
          {"encoding", "utf-16"},
          {"text", "<!DOCTYPE k [<!ENTITY a \"b\"><!ENTITY c \"&a;&a;\">]><keldarine>&c;</keldarine>"}},
         CRegResult::eRegInvalidReply,
         "invalid XML (not UTF-8)"},
        {"UTF-16 without a byte order mark",
         {{"action", "noxml"}, {"encoding", "utf-16-be"}, {"text", "<?xml version=\"1.0\"?><keldarine/>"}},
         CRegResult::eRegInvalidReply,
         "invalid XML (not UTF-8)"},
        {"another encoding declared",
         {{"action", "noxml"}, {"text", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><keldarine/>"}},
         CRegResult::eRegInvalidReply,
         "invalid XML (not UTF-8)"},
        {"server error", {{"action", "http"}, {"status", 500}}, CRegResult::eRegCommsFailure,
         "sendAndReceive: comms failure for"},
        {"exception", {{"action", "exception"}, {"primary", -24906}}, CRegResult::eRegReplyNotEncryptable,
         "SERVER EXCEPTION"},
    };
    for (const Case& c : cases) {
        QJsonObject rule = c.rule;
        rule.insert(QStringLiteral("path"), QStringLiteral("serverkey"));
        ASSERT_TRUE(fault(rule)) << c.name;
        CLogCapture log(CLog::LL_Debug);
        QString text = QStringLiteral("untouched");
        EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("serverkey.htm"), nullptr, QByteArray(), &text, nullptr, 0),
                  c.code)
            << c.name;
        EXPECT_EQ(text, QStringLiteral("untouched")) << c.name;
        EXPECT_GE(log.count(QString::fromLatin1(c.logged)), 1) << c.name;
        if (c.code == CRegResult::eRegInvalidReply && QByteArray(c.name) == "another root") {
            EXPECT_EQ(log.count(QStringLiteral("---- REPLY (first 500 bytes):")), 1);
            EXPECT_EQ(log.count(QStringLiteral("<other><intresult>0</intresult></other>")), 1);
        }
    }
}

// A primary code of 0 is no exception; a primary code that is no number is
// no success.
TEST_F(RegServerAccessTest, exceptionCodesThatAreNoFailureOrNoNumber)
{
    ASSERT_TRUE(fault({{"path", "serverkey"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><keldarine><primarycode>0</primarycode></keldarine>"}}));
    QString text;
    EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("serverkey.htm"), nullptr, QByteArray(), &text, nullptr, 0),
              CRegResult::eRegOK);
    EXPECT_TRUE(text.contains(QStringLiteral("<primarycode>0</primarycode>")));

    ASSERT_TRUE(fault({{"path", "serverkey"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><keldarine><primarycode>abc</primarycode></keldarine>"}}));
    EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("serverkey.htm"), nullptr, QByteArray(), &text, nullptr, 0),
              CRegResult::eRegServerError);
}

TEST_F(RegServerAccessTest, anInvalidUrlAsksForANewListExceptForTheListItself)
{
    m_Access.setURL(CTransferUrl());
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("service.htm"), "getinfo", QByteArray(), nullptr, nullptr, 0),
              CRegResult::eRegServerUnknown);
    EXPECT_EQ(log.count(QStringLiteral("sendAndReceive: URL is invalid!")), 1);
    EXPECT_EQ(m_Restored, QStringList{QStringLiteral("TestReg")});
    EXPECT_EQ(m_Access.sendPlainRequest(QStringLiteral("service.htm"), "getRegServerList", QByteArray(), nullptr,
                                        nullptr, 0),
              CRegResult::eRegServerUnknown);
    EXPECT_EQ(m_Restored.size(), 1);
}

TEST_F(RegServerAccessTest, theServerKeyIsFetchedOnceAndRepliesAreRepeatedOnRetry)
{
    // Only a key of version 1000 stored: the next request fetches the key.
    DUDE dude;
    ASSERT_TRUE(dude.generateAKey(CTask::isApplicationRunning, CSAsymKey::KT_DUDE, 256, kServerKey,
                                  CDUDESecrets::keyPassPhrase()))
        << dude.getError()->getMessage();
    ASSERT_TRUE(dude.keyExist(kServerKey, 1000));
    ASSERT_FALSE(dude.keyExist(kServerKey, 2));
    CRegistrationData account;
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    const QList<QJsonObject> all = standIn().requestLog();
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all.at(0).value(QStringLiteral("path")).toString().endsWith(QStringLiteral("serverkey.htm")));
    EXPECT_TRUE(all.at(1).value(QStringLiteral("path")).toString().endsWith(QStringLiteral("service.htm")));
    // An empty "publickey2" leaves one key of the new version.
    EXPECT_TRUE(dude.keyExist(kServerKey, 2));
    EXPECT_FALSE(dude.keyExist(kServerKey, 1000));

    // The key is kept: no second fetch.
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("serverkey.htm")).size(), 1);

    // "Try again" three times: three sends, then the code.
    ASSERT_TRUE(fault({{"command", "getRegServerList"}, {"action", "exception"}, {"primary", -12555}, {"count", 3}}));
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegRetry);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), 2 + 3);
    ASSERT_TRUE(fault({{"command", "getRegServerList"}, {"action", "exception"}, {"primary", -12555}, {"count", 2}}));
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), 5 + 3);
}

TEST_F(RegServerAccessTest, anOlderKeyStillCarriesTheRequestWhenTheFetchFails)
{
    DUDE dude;
    ASSERT_TRUE(dude.generateAKey(CTask::isApplicationRunning, CSAsymKey::KT_DUDE, 256, kServerKey,
                                  CDUDESecrets::keyPassPhrase()));
    ASSERT_TRUE(fault({{"path", "serverkey"}, {"action", "http"}, {"status", 500}}));
    CRegistrationData account;
    CLogCapture log(CLog::LL_Debug);
    m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account);
    EXPECT_EQ(log.count(QStringLiteral("FAILED: Import key")), 1);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), 1);
}

// A reply whose key does not import leaves the stored key in place.
TEST_F(RegServerAccessTest, aBadServerKeyKeepsTheOldOne)
{
    ASSERT_EQ(m_Access.installServerKey(), CRegResult::eRegOK);
    ASSERT_TRUE(fault({{"path", "serverkey"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><keldarine><publickey>not a key</publickey>"
                                "<publickey2></publickey2></keldarine>"}}));
    EXPECT_EQ(m_Access.installServerKey(), CRegResult::eRegKeyImportFailed);
    DUDE dude;
    EXPECT_TRUE(dude.keyExist(kServerKey, 2));
    CRegistrationData account;
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
}

// The fetch of a server key waits for the network outside the database
// lock: another thread's transaction goes through meanwhile.
TEST_F(RegServerAccessTest, otherWritersGoOnWhileTheServerKeyIsFetched)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE w_probe(x INTEGER)")));
    ASSERT_TRUE(fault({{"path", "serverkey"}, {"action", "hold"}}));
    std::atomic<qint64> commitMs{-1};
    // Another writer on its own thread, with its own database connection.
    QThread* writer = QThread::create([&commitMs] {
        if (!standIn().waitForHeld(1, 30000))
            return;
        QElapsedTimer timer;
        timer.start();
        {
            CDBTransactionGuard transaction;
            if (transaction.begin() && CTestDatabase::exec(QStringLiteral("INSERT INTO w_probe VALUES (1)")) &&
                transaction.commit())
                commitMs = timer.elapsed();
        }
        standIn().releaseHeld();
    });
    writer->start();
    CRegistrationData account;
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    writer->wait();
    delete writer;
    EXPECT_GE(commitMs.load(), 0);
    EXPECT_LT(commitMs.load(), 1000);
}

// A request sent inside a larger change, with the database lock held across
// it, and another thread's request that is inside the server key's
// preparation and waits there for the database lock: both go through.
TEST_F(RegServerAccessTest, aRequestUnderTheDatabaseLockAndAnotherThreadsKeyPreparationBothGoThrough)
{
    ASSERT_EQ(m_Access.installServerKey(), CRegResult::eRegOK);
    std::atomic<int> otherCode{-1};
    CDatabaseLock lock;
    QThread* thread = QThread::create([this, &otherCode] {
        // Its own transport: replies come to the thread that made it.
        CRegServerAccess other;
        setUpAccess(other, standIn());
        CRegistrationData account;
        otherCode = other.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account);
    });
    thread->start();
    // Time for the other thread to reach the database lock while it prepares.
    QThread::msleep(300);
    CRegistrationData account;
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getRegServerList", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    lock.unlock();
    EXPECT_TRUE(thread->wait(30000));
    delete thread;
    EXPECT_EQ(otherCode.load(), int(CRegResult::eRegOK));
}

TEST_F(RegServerAccessTest, preloginUsesFormBEvenWithADevice)
{
    CRegistrationData account;
    account.setRegServerName(QStringLiteral("TestReg"));
    account.setRegServerDeviceID(3);
    account.setShadowKey(QStringLiteral("unused"));
    EXPECT_EQ(m_Access.sendAuthorizedRequest("prelogin", "<enduser><userdist>x</userdist></enduser>", nullptr,
                                             nullptr, 0, &account),
              CRegResult::eRegOK);
    const QList<QJsonObject> logged = requestsTo(standIn(), QStringLiteral("service.htm"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().value(QStringLiteral("form")).toString(), QStringLiteral("b"));
    const QStringList names = elementNames(logged.first());
    EXPECT_TRUE(names.contains(QStringLiteral("regserver")));
    EXPECT_TRUE(names.contains(QStringLiteral("code")));
    EXPECT_TRUE(names.contains(QStringLiteral("publickey")));
    EXPECT_TRUE(names.contains(QStringLiteral("publickey2")));
    EXPECT_FALSE(names.contains(QStringLiteral("deviceid")));
}

// The form-B code is the operator's: a distributor file without one sends
// nothing and says which setting is missing.
TEST_F(RegServerAccessTest, aDistributorFileWithoutAuthorizationCodeSendsNoFormBRequest)
{
    QByteArray lines = standIn().distributorLines();
    ASSERT_TRUE(lines.contains("reg-authorization-code=" + CRegStandIn::authorizationCode()));
    lines.replace("reg-authorization-code=" + CRegStandIn::authorizationCode() + "\n", "");
    ASSERT_TRUE(m_World.writeDistributor(lines));
    ASSERT_NE(m_World.load(), nullptr);
    ASSERT_TRUE(CSettings::instance()->getSettingAsString(CSetting::RegAuthorizationCode).isEmpty());

    CLogCapture log;
    CRegistrationData account;
    account.setRegServerName(QStringLiteral("TestReg"));
    EXPECT_EQ(m_Access.sendAuthorizedRequest("prelogin", "<enduser><userdist>x</userdist></enduser>", nullptr,
                                             nullptr, 0, &account),
              CRegResult::eRegClientNotPermitted);
    EXPECT_TRUE(requestsTo(standIn(), QStringLiteral("service.htm")).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("\"reg-authorization-code\" is missing")).size(), 1);
}

TEST_F(RegServerAccessTest, aHomeRequestCarriesTheSecretsItHas)
{
    CRegistrationData account;
    makeHomeAccount(account);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getinfo", "<deviceid>1</deviceid>", nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    // A reply with the shadow key under another root is logged cut, and
    // without the key.
    ASSERT_TRUE(fault({{"command", "getinfo"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><other><shadowkey>" + account.getShadowKey() +
                                    "</shadowkey></other>"}}));
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getinfo", "<deviceid>1</deviceid>", nullptr, nullptr, 0, &account),
              CRegResult::eRegInvalidReply);
    EXPECT_EQ(log.count(QStringLiteral("<keldarine> missing")), 1);
    EXPECT_EQ(log.count(account.getShadowKey()), 0);
    EXPECT_EQ(log.count(QStringLiteral("<shadowkey><redacted,")), 1);
    const QList<QJsonObject> logged = requestsTo(standIn(), QStringLiteral("service.htm"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged.first().value(QStringLiteral("form")).toString(), QStringLiteral("home"));
    const QByteArray block = authorization("getinfo");
    EXPECT_TRUE(block.contains("<deviceid>"));
    EXPECT_TRUE(block.contains("<shadowkey>"));
    EXPECT_FALSE(block.contains("<md5password>"));
    EXPECT_FALSE(block.contains("<publickey"));

    // Neither hash nor shadow key: refused before anything is sent.
    account.setShadowKey(QString());
    EXPECT_EQ(m_Access.sendAuthorizedRequest("getinfo", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegPasswordIncorrect);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), 2);
}

TEST_F(RegServerAccessTest, theTemporaryKeyGoesWhereTheFormsAskForIt)
{
    CRegistrationData account;
    makeHomeAccount(account);
    DUDE dude;
    EXPECT_FALSE(dude.keyExist(QString::fromLatin1(CRegServerAccess::temporaryKeyName()), 0));
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    m_Access.sendAuthorizedRequest("setpassword", QByteArray(), nullptr, nullptr, 0, &account);
    EXPECT_TRUE(authorization("setpassword").contains("<publickey2>"));
    EXPECT_TRUE(dude.keyExist(QString::fromLatin1(CRegServerAccess::temporaryKeyName()), 0));
    const QByteArray firstTags = authorization("setpassword");

    m_Access.sendAuthorizedRequest("isActivated", QByteArray(), nullptr, nullptr, 0, &account);
    EXPECT_FALSE(authorization("isActivated").contains("<publickey"));
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
    m_Access.sendAuthorizedRequest("isActivated", QByteArray(), nullptr, nullptr, 0, &account);
    EXPECT_TRUE(authorization("isActivated").contains("<publickey2>"));

    // The same pair every time: made by the first request only.
    m_Access.sendAuthorizedRequest("setpassword", QByteArray(), nullptr, nullptr, 0, &account);
    const QByteArray again = authorization("setpassword");
    const auto keyOf = [](const QByteArray& block) {
        const int from = block.indexOf("<publickey2>");
        return block.mid(from, block.indexOf("</publickey2>") - from);
    };
    EXPECT_FALSE(keyOf(firstTags).isEmpty());
    // Each export seals the block anew; the key code inside stays.
    CXMLReader a, b;
    ASSERT_TRUE(a.loadInXMLByByteArray(firstTags));
    ASSERT_TRUE(b.loadInXMLByByteArray(again));
    EXPECT_EQ(a.getStringValue(QStringLiteral("publickey2"), QString()).size(),
              b.getStringValue(QStringLiteral("publickey2"), QString()).size());

    // With the temporary key alone: only its second element.
    m_Plain.clear();
    m_Commands.clear();
    m_Access.sendRequestWithTempKey("connect", "<enduser><username>alice</username></enduser>", nullptr, nullptr, 0);
    const QByteArray temporary = authorization("connect");
    EXPECT_TRUE(temporary.startsWith("<authorization><publickey2>")) << temporary.left(60).toStdString();
    EXPECT_FALSE(temporary.contains("<publickey>"));
}

TEST_F(RegServerAccessTest, aForeignServerGetsTheDeviceKeyUntilARequestSucceeds)
{
    CRegStandIn& other = otherStandIn();
    ASSERT_TRUE(other.isRunning());
    int status = 0;
    other.control("POST", QStringLiteral("reset"), {}, &status);
    ASSERT_EQ(status, 200);
    other.control("POST", QStringLiteral("foreign"),
                  {{QStringLiteral("regserver"), QStringLiteral("TestReg")},
                   {QStringLiteral("code"), QStringLiteral("ForeignCode0123456789012345678901234567")}},
                  &status);
    ASSERT_EQ(status, 200);

    CRegistrationData account;
    account.setRegServerName(QStringLiteral("TestReg"));
    account.setRegServerDeviceID(42);
    account.setAuthenticationCode(QStringLiteral("ForeignCode0123456789012345678901234567"));
    const QByteArray list = "[Other]\r\nreg-server-url=" + other.regServerUrl().toString().toUtf8() +
                            "\r\nreg-ver=3.1.7\r\n\r\n[TestReg]\r\nreg-server-url=" +
                            standIn().regServerUrl().toString().toUtf8() + "\r\nreg-ver=3.1.7\r\n";
    ASSERT_TRUE(account.unpackRegServerList(list, QStringLiteral("TestReg"), QStringLiteral("test"), false, false));
    installDeviceKey(42, QStringLiteral("TestReg"));

    CRegServerAccess foreign;
    setUpAccess(foreign, other);
    ASSERT_TRUE(other.addFault({{"command", "search"}, {"action", "exception"}, {"primary", -30000}}));
    EXPECT_EQ(foreign.sendAuthorizedRequest("search", "<searchphrase>x</searchphrase>", nullptr, nullptr, 0, &account),
              CRegResult::eRegAccessDenied);
    EXPECT_TRUE(authorization("search").contains("<publickey2>"));
    EXPECT_FALSE(account.haveSentPublicKey(QStringLiteral("Other")));

    EXPECT_EQ(foreign.sendAuthorizedRequest("search", "<searchphrase>x</searchphrase>", nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    const QByteArray block = authorization("search");
    EXPECT_TRUE(block.contains("<regserver>TestReg</regserver>"));
    EXPECT_TRUE(block.contains("<publickey2>"));
    EXPECT_FALSE(block.contains("<shadowkey>"));
    EXPECT_TRUE(account.haveSentPublicKey(QStringLiteral("Other")));
    const QList<QJsonObject> logged = requestsTo(other, QStringLiteral("service.htm"));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.last().value(QStringLiteral("form")).toString(), QStringLiteral("foreign"));

    EXPECT_EQ(foreign.sendAuthorizedRequest("search", "<searchphrase>x</searchphrase>", nullptr, nullptr, 0, &account),
              CRegResult::eRegOK);
    EXPECT_FALSE(authorization("search").contains("<publickey"));

    // Without the account's code a foreign server is not asked at all.
    account.setAuthenticationCode(QString());
    EXPECT_EQ(foreign.sendAuthorizedRequest("search", QByteArray(), nullptr, nullptr, 0, &account),
              CRegResult::eRegForeignServerNotAuthorized);
}

// Every request goes through the program's HTTP client: a certificate the
// client does not trust ends the request, until its authority is trusted.
TEST_F(RegServerAccessTest, aServerCertificateMustBeTrusted)
{
    CRegStandIn tlsServer;
    CRegStandIn::COptions options;
    options.tls = true;
    ASSERT_TRUE(tlsServer.start(options)) << tlsServer.errorString().toStdString();
    CRegServerAccess access;
    CTransferUrl url;
    url.setUrl(tlsServer.regServerUrl(true));
    access.setup(QStringLiteral("TestReg"), kServerKey, url, QString::fromUtf8(CDUDESecrets::keyPassPhrase()));
    EXPECT_EQ(access.installServerKey(), CRegResult::eRegCommsFailure);
    EXPECT_FALSE(access.getLastError().getStatus().m_SslErrors.isEmpty());

    // Another server whose certificate the test's authority list holds (the
    // network manager keeps the first server's refused connection).
    CRegStandIn trustedServer;
    ASSERT_TRUE(trustedServer.start(options)) << trustedServer.errorString().toStdString();
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificates(QSslCertificate::fromPath(trustedServer.certificateFile()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    CTransferUrl trustedUrl;
    trustedUrl.setUrl(trustedServer.regServerUrl(true));
    access.setURL(trustedUrl);
    const CRegResult::Code trusted = access.installServerKey();
    EXPECT_EQ(trusted, CRegResult::eRegOK);
}

} // namespace
