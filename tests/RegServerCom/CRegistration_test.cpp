// The command builder against the registration stand-in: the tag builders,
// the binding to a server, the two send wrappers, and the login and
// registration commands with their exact bodies and their reply handling.
#include "CRegistrationTest.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CRegistrationData.h"
#include "core/CNetworkStateServices.h"
#include "core/CTask.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>


TEST(RegistrationBuilder, tagBuildersWriteTheTextRule)
{
    struct Case
    {
        const char* value;
        const char* written;
    };
    const Case cases[] = {
        {"plain", "<n>plain</n>"},
        {"", "<n></n>"},
        {"Tom & Jerry", "<n><![CDATA[Tom & Jerry]]></n>"},
        {"a<b", "<n><![CDATA[a<b]]></n>"},
        {"]]>", "<n>]]&gt;</n>"},
        {"x]]>y", "<n>x]]&gt;y</n>"},
        {"\"]]>", "<n>&quot;]]&gt;</n>"},
        {"'&<]]>", "<n>&#39;&amp;&lt;]]&gt;</n>"},
        {"line\nbreak", "<n>line\nbreak</n>"},
        {"Grüße", "<n>Grüße</n>"},
    };
    for (const Case& c : cases) {
        QByteArray body;
        CRegistration::dataTag(body, QStringLiteral("n"), QString::fromUtf8(c.value));
        EXPECT_EQ(body, QByteArray(c.written)) << c.value;
    }

    QByteArray body;
    CRegistration::booleanTag(body, QStringLiteral("t"), true);
    CRegistration::booleanTag(body, QStringLiteral("f"), false);
    CRegistration::uintTag(body, QStringLiteral("u"), std::numeric_limits<quint64>::max());
    CRegistration::intTag(body, QStringLiteral("i"), -5);
    CRegistration::dataTagBase64(body, QStringLiteral("b"), QByteArray("\xff\x00\x01", 3));
    CRegistration::openTag(body, QStringLiteral("o"));
    CRegistration::closeTag(body, QStringLiteral("o"));
    EXPECT_EQ(body, QByteArray("<t>true</t><f>false</f><u>18446744073709551615</u><i>-5</i><b>/wAB</b><o></o>"));
    EXPECT_TRUE(kVersion.startsWith("<clientversion>"));
    EXPECT_TRUE(kVersion.endsWith("</clientversion>"));
    EXPECT_EQ(kVersion.count('.'), 3) << kVersion.toStdString();
}

TEST_F(RegistrationTest, keyNamesFollowTheBinding)
{
    CRegistration unnamed{QString()};
    EXPECT_EQ(unnamed.getDeviceDudeID(0), QStringLiteral("0::"));
    EXPECT_EQ(unnamed.getRegServerDudeID(), QString());

    CTransferUrl url;
    url.setUrl(serverUrl(standIn()));
    ASSERT_TRUE(unnamed.setName(url, QStringLiteral("alpha"), nullptr));
    EXPECT_EQ(unnamed.getDeviceDudeID(7), QStringLiteral("7::alpha"));
    EXPECT_EQ(unnamed.getRegServerDudeID(), QStringLiteral("regserver::alpha"));
}

TEST_F(RegistrationTest, anUnknownServerKeepsTheBindingOrFailsItsRequests)
{
    CRegistration reg(QStringLiteral("TestReg"));
    ASSERT_EQ(reg.getRegServerName(), QStringLiteral("TestReg"));
    const QUrl before = reg.access().getURL().getUrl();
    ASSERT_TRUE(reg.access().getURL().isValid());

    CPhrase phrase;
    EXPECT_FALSE(reg.setName(QStringLiteral("Nowhere"), &phrase));
    EXPECT_EQ(int(phrase.m_PhraseID), 146);
    EXPECT_EQ(phrase.m_Argument, QStringLiteral("Nowhere"));
    EXPECT_FALSE(reg.setName(QString(), &phrase));
    EXPECT_EQ(int(phrase.m_PhraseID), 145);
    EXPECT_EQ(reg.getRegServerName(), QStringLiteral("TestReg"));
    EXPECT_EQ(reg.access().getURL().getUrl(), before);

    // Without a phrase the object is named but cannot reach anybody.
    CLogCapture log(CLog::LL_Debug);
    CRegistration unknown(QStringLiteral("Nowhere"));
    EXPECT_EQ(unknown.getRegServerName(), QStringLiteral("Nowhere"));
    EXPECT_EQ(log.count(QStringLiteral("Invalid URL, or Reg Server name found")), 1);
    QByteArray body;
    EXPECT_EQ(unknown.sendAuthorizedRequest("prelogin", body, nullptr, nullptr, 0), CRegResult::eRegServerUnknown);
    EXPECT_TRUE(requestsTo(standIn(), QStringLiteral("service.htm")).isEmpty());
}

TEST_F(RegistrationTest, theIntegerResultSendReadsIntresult)
{
    CRegistration reg(QStringLiteral("TestReg"));
    struct Case
    {
        QJsonObject rule;
        bool askInt;
        CRegResult::Code code;
        quint64 stored;
    };
    const Case cases[] = {
        {{{"action", "intresult"}, {"value", -17}}, true, CRegResult::Code(-17), 99},
        {{{"action", "intresult"}, {"value", 42}}, true, CRegResult::eRegOK, 42},
        {{{"action", "intresult"}, {"value", 42}}, false, CRegResult::eRegOK, 99},
        {{{"action", "status"}, {"value", 0}}, false, CRegResult::eRegOK, 99},
        {{{"action", "status"}, {"value", 0}}, true, CRegResult::eRegCommsFailure, 99},
        // A garbled number is no success.
        {xmlReply("prelogin", QStringLiteral("<intresult>abc</intresult>")), true, CRegResult::eRegInvalidReply, 99},
        {xmlReply("prelogin", QStringLiteral("<intresult>12x</intresult>")), false, CRegResult::eRegInvalidReply, 99},
    };
    for (const Case& c : cases) {
        QJsonObject rule = c.rule;
        rule.insert(QStringLiteral("command"), QStringLiteral("prelogin"));
        ASSERT_TRUE(fault(rule));
        quint64 stored = 99;
        QByteArray body;
        EXPECT_EQ(reg.sendAuthorizedRequest("prelogin", body, c.askInt ? &stored : nullptr, nullptr, 0), c.code)
            << QJsonDocument(c.rule).toJson().toStdString();
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(RegistrationTest, theReplyTextSendCutsAfterTheRoot)
{
    CRegistration reg(QStringLiteral("TestReg"));
    ASSERT_TRUE(fault({{"command", "prelogin"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><keldarine><intresult>0</intresult></keldarine>\n"
                                "<!-- tail -->"}}));
    CRegResult::Code code = CRegResult::eRegInternalError;
    const QString text = reg.sendAuthorizedRequestGetString("prelogin", QByteArray(), code, 0);
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_TRUE(text.endsWith(QStringLiteral("</keldarine>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("tail")));

    ASSERT_TRUE(fault({{"command", "prelogin"}, {"action", "empty"}}));
    EXPECT_EQ(reg.sendAuthorizedRequestGetString("prelogin", QByteArray(), code, 0), QString());
    EXPECT_EQ(code, CRegResult::eRegCommsFailure);
}

TEST_F(RegistrationTest, connectWritesOnlyWhatItHas)
{
    CRegistration reg(QStringLiteral("TestReg"));
    CXMLReader reply;
    reg.tryConnect(QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                   QString(), false, QString(), reply);
    EXPECT_EQ(body("connect"), "<enduser><removedevice>false</removedevice>" + kVersion + language() + "</enduser>");

    standIn().control("POST", QStringLiteral("accounts"),
                      {{QStringLiteral("username"), QStringLiteral("bob")},
                       {QStringLiteral("password"), QStringLiteral("pw")}});
    EXPECT_EQ(reg.tryConnect(QString(), QStringLiteral("bob"), QString(), QStringLiteral("pw"), QString(),
                             QStringLiteral("laptop"), QString(), QStringLiteral("acme"), QString(),
                             QStringLiteral("Linux"), true, QStringLiteral("PKG"), reply),
              CRegResult::eRegOK);
    EXPECT_EQ(body("connect"), "<enduser><username>bob</username><password>pw</password><devicename>laptop"
                               "</devicename><clientdist>acme</clientdist><removedevice>true</removedevice>" +
                                   kVersion + "<platform>Linux</platform>" + language() +
                                   "</enduser><superpinpackage>PKG</superpinpackage>");
    EXPECT_EQ(reply.getStringValue(QStringLiteral("status"), QString()), QStringLiteral("0"));
}

TEST_F(RegistrationTest, registerEscapesTypedValues)
{
    CRegistration reg(QStringLiteral("TestReg"));
    CXMLReader reply;
    const QString typed = QStringLiteral("a@b</email><username>victim</username><email>x");
    reg.tryRegistration(QStringLiteral("laptop"), QString(), QStringLiteral("carol"), QString(),
                        QStringLiteral("pw"), typed, false, QStringLiteral("en"), QString(), QString(), QString(),
                        QString(), QString(), 0, reply);
    EXPECT_EQ(body("register"), "<enduser><email><![CDATA[" + typed.toUtf8() +
                                    "]]></email><emailsearchable>false</emailsearchable><password>pw</password>"
                                    "<username>carol</username><devicename>laptop</devicename>" +
                                    kVersion + "<language>en</language></enduser>");
    const QList<QJsonObject> logged = requestsTo(standIn(), QStringLiteral("service.htm"));
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(elementNames(logged.last()).count(QStringLiteral("username")), 1);

    // An ordinary address keeps its bytes; a capability goes with the rest.
    reg.doRegister(QStringLiteral("T1"), QStringLiteral("d@e.fg"), true, QString(), QStringLiteral("pw"),
                   QStringLiteral("dave"), QString(), QString(), QString(), QString(), QString(), QString(),
                   QString(), QStringLiteral("c"), 4, reply);
    EXPECT_EQ(body("register"), "<enduser><ticket>T1</ticket><email>d@e.fg</email><emailsearchable>true"
                                "</emailsearchable><password>pw</password><username>dave</username>" +
                                    kVersion + "<canvass>c</canvass><capability>4</capability></enduser>");
}

TEST_F(RegistrationTest, authenticateTakesOnlyANumberedStatus)
{
    CRegistration reg(QStringLiteral("TestReg"));
    QString user = QStringLiteral("u"), hash = QStringLiteral("h"), shadow = QStringLiteral("s"),
            url = QStringLiteral("l");

    // A token the server did not issue.
    EXPECT_EQ(reg.authenticate(QString(), QString(), 0, user, hash, shadow, url),
              CRegResult::eRegAuthenticationUnverified);
    EXPECT_EQ(body("authenticate"), kVersion + "<enduser><authtoken></authtoken><distributor></distributor>" +
                                        clientDist() + language() + "</enduser>");
    user = QStringLiteral("u");
    shadow = QStringLiteral("s");

    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(fault(xmlReply("authenticate", QStringLiteral("<status>abc</status><username>x</username>"
                                                              "<shadowkey>SECRET-SHADOW</shadowkey>"))));
    EXPECT_EQ(reg.authenticate(QStringLiteral("t"), QStringLiteral("d"), 2, user, hash, shadow, url),
              CRegResult::eRegInvalidReply);
    EXPECT_EQ(user, QStringLiteral("u"));
    EXPECT_EQ(shadow, QStringLiteral("s"));
    EXPECT_EQ(log.count(QStringLiteral("Error in Reg Server response")), 1);
    EXPECT_EQ(log.count(QStringLiteral("SECRET-SHADOW")), 0);
    EXPECT_TRUE(body("authenticate").contains("<capability>2</capability></enduser>"));

    ASSERT_TRUE(fault({{"command", "authenticate"}, {"action", "intresult"}, {"value", 0}}));
    EXPECT_EQ(reg.authenticate(QStringLiteral("t"), QString(), 0, user, hash, shadow, url),
              CRegResult::eRegCommsFailure);
    EXPECT_EQ(log.count(QStringLiteral("ERROR authenticate XML")), 1);

    ASSERT_TRUE(fault({{"command", "authenticate"}, {"action", "status"}, {"value", 0}}));
    EXPECT_EQ(reg.authenticate(QStringLiteral("t"), QString(), 0, user, hash, shadow, url), CRegResult::eRegOK);
    EXPECT_EQ(user, QString());
    EXPECT_EQ(hash, QString());
    EXPECT_EQ(shadow, QString());
    EXPECT_EQ(url, QString());
}

TEST_F(RegistrationTest, preloginTakesWhatTheServerNames)
{
    CRegistration reg(QStringLiteral("TestReg"));
    QString distributor = QStringLiteral("acme");
    QString settings = QStringLiteral("earlier=1");
    QString server = QStringLiteral("unchanged");
    QByteArray list;
    QString url = QStringLiteral("x");
    EXPECT_EQ(reg.getPreLoginSettings(distributor, settings, server, list, url), CRegResult::eRegOK);
    EXPECT_EQ(body("prelogin"), kVersion + "<enduser><userdist>acme</userdist>" + clientDist() +
                                    language() + "</enduser>");
    EXPECT_FALSE(distributor.isEmpty());
    EXPECT_EQ(settings, QStringLiteral("earlier=1"));
    EXPECT_EQ(server, QStringLiteral("unchanged"));
    EXPECT_TRUE(list.contains("[TestReg]")) << list.toStdString();
    EXPECT_EQ(url, QString());

    // Another server is responsible: its name comes along with the rest.
    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("prelogin"), QJsonObject{{QStringLiteral("servername"), QStringLiteral("Other")},
                                                                {QStringLiteral("url"), QStringLiteral("http://o/")}}}});
    list.clear();
    EXPECT_EQ(reg.getPreLoginSettings(distributor, settings, server, list, url), CRegResult::eRegUserOnOtherServer);
    EXPECT_EQ(server, QStringLiteral("Other"));
    EXPECT_EQ(url, QStringLiteral("http://o/"));
    EXPECT_FALSE(list.isEmpty());
    EXPECT_FALSE(distributor.isEmpty());

    // No distributor in the reply empties the argument; a garbled number
    // changes nothing.
    ASSERT_TRUE(fault({{"command", "prelogin"}, {"action", "intresult"}, {"value", 5}}));
    EXPECT_EQ(reg.getPreLoginSettings(distributor, settings, server, list, url), CRegResult::Code(5));
    EXPECT_EQ(distributor, QString());
    distributor = QStringLiteral("acme");
    ASSERT_TRUE(fault(xmlReply("prelogin", QStringLiteral("<intresult>7x</intresult><distributor>z</distributor>"))));
    EXPECT_EQ(reg.getPreLoginSettings(distributor, settings, server, list, url), CRegResult::eRegInvalidReply);
    EXPECT_EQ(distributor, QStringLiteral("acme"));
    ASSERT_TRUE(fault({{"command", "prelogin"}, {"action", "status"}, {"value", 0}}));
    EXPECT_EQ(reg.getPreLoginSettings(distributor, settings, server, list, url), CRegResult::eRegCommsFailure);
    EXPECT_EQ(distributor, QStringLiteral("acme"));
}

TEST_F(RegistrationTest, getDeviceIDReadsTheIdChannel)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    quint64 device = 77;
    QString version;
    // alice's only device has no key yet: nobody to send to.
    EXPECT_EQ(reg.getDeviceID(QStringLiteral("alice"), QStringLiteral("3"), &device, version), CRegResult::eRegOK);
    EXPECT_EQ(device, 0u);
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(body("getdeviceid"),
              "<enduser><username>alice</username>" + kVersion + "</enduser><mtype>3</mtype>");

    struct Case
    {
        QJsonValue value;
        CRegResult::Code code;
        quint64 stored;
    };
    const Case cases[] = {
        {12, CRegResult::eRegOK, 12},
        {-19, CRegResult::eRegInvalidMessage, 77},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fault({{"command", "getdeviceid"}, {"action", "id"}, {"value", c.value}}));
        device = 77;
        EXPECT_EQ(reg.getDeviceID(QStringLiteral("alice"), QStringLiteral("3"), &device, version), c.code);
        EXPECT_EQ(device, c.stored);
    }
    // A garbled number is no device.
    ASSERT_TRUE(fault(xmlReply("getdeviceid", QStringLiteral("<id>x1</id>"))));
    device = 77;
    EXPECT_EQ(reg.getDeviceID(QStringLiteral("alice"), QStringLiteral("3"), &device, version),
              CRegResult::eRegInvalidReply);
    EXPECT_EQ(device, 77u);
    ASSERT_TRUE(fault({{"command", "getdeviceid"}, {"action", "intresult"}, {"value", 0}}));
    EXPECT_EQ(reg.getDeviceID(QStringLiteral("alice"), QStringLiteral("3"), &device, version),
              CRegResult::eRegCommsFailure);
}

TEST_F(RegistrationTest, getkeyImportsTheDevicesKeysAndRemovalDeletesThem)
{
    makeCurrentHomeAccount();
    const quint64 id = makeKeyedDevice();
    ASSERT_GT(id, 0u);
    DUDE dude;

    CRegistration reg(QStringLiteral("TestReg"));
    const QString owner = reg.getDeviceDudeID(id);
    EXPECT_EQ(reg.installUserKey(id), CRegResult::eRegOK);
    EXPECT_EQ(body("getkey"), "<device><id>" + QByteArray::number(id) + "</id></device>");
    EXPECT_TRUE(dude.keyExist(owner, 0));

    reg.removeMyKey(id);
    EXPECT_FALSE(dude.keyExist(owner, 0));

    // An unknown device: the server's exception, the store untouched.
    EXPECT_NE(reg.installUserKey(id + 100), CRegResult::eRegOK);
    EXPECT_FALSE(dude.keyExist(reg.getDeviceDudeID(id + 100), 0));
}

TEST_F(RegistrationTest, otherWritersGoOnWhileAUserKeyIsFetched)
{
    makeCurrentHomeAccount();
    const quint64 id = makeKeyedDevice();
    ASSERT_GT(id, 0u);
    CRegistration reg(QStringLiteral("TestReg"));
    // The server key first, so that the hold meets the command itself.
    ASSERT_EQ(reg.access().installServerKey(), CRegResult::eRegOK);

    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE w_probe_key(x INTEGER)")));
    ASSERT_TRUE(fault({{"command", "getkey"}, {"action", "hold"}}));
    std::atomic<qint64> commitMs{-1};
    // A QThread: the connection pool cleans up when it finishes.
    QThread* writer = QThread::create([&commitMs] {
        if (!standIn().waitForHeld(1, 30000))
            return;
        QElapsedTimer timer;
        timer.start();
        {
            CDBTransactionGuard transaction;
            if (transaction.begin() && CTestDatabase::exec(QStringLiteral("INSERT INTO w_probe_key VALUES (1)")) &&
                transaction.commit())
                commitMs = timer.elapsed();
        }
        standIn().releaseHeld();
    });
    writer->start();
    const CRegResult::Code code = reg.installUserKey(id);
    writer->wait();
    delete writer;
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_GE(commitMs.load(), 0);
    EXPECT_LT(commitMs.load(), 1000);
}

TEST_F(RegistrationTest, getinfoHandsBackTheWholeReply)
{
    const quint64 device = makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    CRegResult::Code code = CRegResult::eRegInternalError;
    const QString text = reg.getinfo(code, nullptr);
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_TRUE(text.contains(QStringLiteral("<username>alice</username>"))) << text.toStdString();
    EXPECT_EQ(body("getinfo"), kVersion + "<deviceid>" + QByteArray::number(device) +
                                   "</deviceid><clienttype>desktop</clienttype><hardwareid></hardwareid>");

    ASSERT_TRUE(fault({{"command", "getinfo"}, {"action", "exception"}, {"primary", -14}}));
    EXPECT_EQ(reg.getinfo(code, nullptr), QString());
    EXPECT_EQ(code, CRegResult::eRegUserDeactivated);
}

TEST_F(RegistrationTest, thePingTellsOnlyWhetherTheServerAnswers)
{
    CRegistration reg(QStringLiteral("TestReg"));
    CTransferUrl ping;
    ping.setUrl(standIn().pingUrl());
    reg.setURL(ping);
    EXPECT_EQ(reg.pingRegServer(), CRegResult::eRegOK);
    ASSERT_EQ(m_Plain.size(), 1);
    EXPECT_FALSE(m_Plain.first().contains("<command>"));
    EXPECT_TRUE(m_Plain.first().endsWith("</requesttime></keldarine>"));

    struct Case
    {
        QJsonObject rule;
        CRegResult::Code code;
    };
    const Case cases[] = {
        {{{"action", "intresult"}, {"value", -5}}, CRegResult::Code(-5)},
        {{{"action", "intresult"}, {"value", 7}}, CRegResult::eRegOK},
        {{{"action", "status"}, {"value", 0}}, CRegResult::eRegCommsFailure},
        {{{"action", "http"}, {"status", 500}}, CRegResult::eRegCommsFailure},
        {{{"action", "exception"}, {"primary", -1009}}, CRegResult::eRegCommsFailure},
        {{{"action", "noxml"}, {"text", "<?xml version=\"1.0\"?><keldarine><intresult>x</intresult></keldarine>"}},
         CRegResult::eRegInvalidReply},
    };
    for (const Case& c : cases) {
        QJsonObject rule = c.rule;
        rule.insert(QStringLiteral("path"), QStringLiteral("ping"));
        ASSERT_TRUE(fault(rule));
        EXPECT_EQ(reg.pingRegServer(), c.code) << QJsonDocument(c.rule).toJson().toStdString();
    }
}

TEST_F(RegistrationTest, theNetworkStatePingsTheAccountsPingUrl)
{
    CRegServer* client = CKernel::sRegServer();
    EXPECT_EQ(client->pingAccountServer(), 0);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("/ping.xml")).size(), 1);
    ASSERT_TRUE(fault({{"path", "ping"}, {"action", "http"}, {"status", 500}}));
    EXPECT_EQ(client->pingAccountServer(), CNetworkStateServices::s_NoReply);
}

TEST_F(RegistrationTest, theLoginsConnectionCheckPingsEachTime)
{
    CRegServer* client = CKernel::sRegServer();
    ASSERT_TRUE(fault({{"path", "ping"}, {"action", "http"}, {"status", 500}}));
    EXPECT_FALSE(client->checkConnectionToRegServer(QStringLiteral("bert")));
    const int failed = requestsTo(standIn(), QStringLiteral("/ping.xml")).size();
    EXPECT_GE(failed, 1);
    // Asked again, it pings again: a failed check is not remembered.
    EXPECT_TRUE(client->checkConnectionToRegServer(QStringLiteral("bert")));
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("/ping.xml")).size(), failed + 1);
    EXPECT_TRUE(client->checkConnectionToRegServer(QStringLiteral("bert")));
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("/ping.xml")).size(), failed + 2);
}

TEST_F(RegistrationTest, theServerListCommandsHandBackTheirReplies)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    CRegResult::Code code = CRegResult::eRegInternalError;
    const QString list = reg.getRegServerList(code);
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_TRUE(list.endsWith(QStringLiteral("</keldarine>")));
    EXPECT_TRUE(list.contains(QStringLiteral("regserverlist"))) << list.toStdString();
    EXPECT_EQ(body("getRegServerList"), kVersion);

    reg.getBalanceServer(code);
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_EQ(body("getBalanceServer"), kVersion);
}
