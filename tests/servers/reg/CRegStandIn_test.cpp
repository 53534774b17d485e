// The registration-server stand-in as the client's own code meets it: its
// server key read by the XML reader and imported into the key store,
// requests encrypted by the key store and authorised as the client writes
// them, the server list read by the INI reader, device keys that come back
// byte for byte, and the store-and-forward message and sealed replies that
// the key store decrypts. The stand-in's own rules are tested by
// test_regstandin.py and test_regservices.py.
#include "IniFile/CIniFile.h"
#include "IniFile/CXMLReader.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "support/CRegStandIn.h"
#include "support/CTestDatabase.h"
#include "support/CTestSuperPin.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <memory>

namespace {

const auto kRunnable = [] { return true; };
const QString kServerKey = QStringLiteral("regserver::TestReg");
const QString kTempKey = QStringLiteral("$temporary-key$");
const QByteArray kServerKeyRequest = "<?xml version='1.0' encoding='UTF-8' ?><keldarine><version>1000</version>"
                                     "<requesttime>2024-03-05 14:07:09.12</requesttime></keldarine>";
const QByteArray kClientVersion = "<clientversion>4.6.8.2441</clientversion>";

QByteArray envelope(const QByteArray& command, const QByteArray& body)
{
    return "<?xml version='1.0' encoding='UTF-8' ?><keldarine><version>1000</version><command>" + command +
           "</command><requesttime>2024-03-05 14:07:09.12</requesttime>" + body + "</keldarine>";
}

QByteArray tag(const QByteArray& name, const QByteArray& value)
{
    return '<' + name + '>' + value + "</" + name + '>';
}

class CRegStandInTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_StandIn = new CRegStandIn;
        if (!s_StandIn->start())
            ADD_FAILURE() << s_StandIn->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_StandIn;
        s_StandIn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_StandIn->isRunning());
        int status = 0;
        s_StandIn->control("POST", QStringLiteral("reset"), {}, &status);
        ASSERT_EQ(status, 200);
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
        ASSERT_TRUE(DUDE::importDUDEKeyFromFile(CDUDESecrets::storePassPhrase(),
                                                m_DB.folder() + QStringLiteral("/none.Keys")));
    }

    static CRegStandIn& standIn() { return *s_StandIn; }

    // Fetches the server key as the client installs it.
    void installServerKey()
    {
        const CRegStandIn::CReply reply =
            standIn().request("POST", "/vxas/kl2as/reg/serverkey.htm?vx-id=tt1", kServerKeyRequest);
        ASSERT_EQ(reply.status, 200);
        CXMLReader reader;
        ASSERT_TRUE(reader.loadInXMLByByteArray(reply.body));
        DUDE dude;
        ASSERT_TRUE(dude.importKey(kRunnable, kServerKey, reader.getStringValue(QStringLiteral("publickey"), QString())
                                                              .toUtf8()))
            << dude.getError()->getMessage();
    }

    // The public key blocks of a key pair the key store makes for owner
    // (each export seals them anew).
    static std::pair<QByteArray, QByteArray> publicBlocks(const QString& owner)
    {
        DUDE dude;
        QByteArray first, second;
        if (!dude.keyExist(owner, 0))
            EXPECT_TRUE(dude.generateNewKey(kRunnable, owner, CDUDESecrets::keyPassPhrase()));
        EXPECT_TRUE(dude.exportPublicKey(kRunnable, owner, CDUDESecrets::keyPassPhrase(), first, second));
        return {first, second};
    }
    static QByteArray keyTags(const QString& owner, bool secondOnly = false)
    {
        const auto blocks = publicBlocks(owner);
        return (secondOnly ? QByteArray() : tag("publickey", blocks.first)) + tag("publickey2", blocks.second);
    }

    static QByteArray formB(const QByteArray& code = CRegStandIn::authorizationCode())
    {
        return "<authorization>" + tag("regserver", "TestReg") + tag("code", code) + keyTags(kTempKey) +
               "</authorization>";
    }
    static QByteArray formA(quint64 device, const QString& shadowKey, const QByteArray& more = QByteArray())
    {
        return "<authorization>" + tag("deviceid", QByteArray::number(device)) +
               tag("shadowkey", shadowKey.toUtf8()) + more + "</authorization>";
    }

    // Encrypts the envelope for the server key, posts it and reads the reply,
    // decrypting it when it comes sealed for one of the given owners' keys.
    static QByteArray post(const QByteArray& plain, const QStringList& decryptingOwners = {})
    {
        DUDE dude;
        const QByteArray sealed = dude.encrypt(kRunnable, plain, kServerKey);
        EXPECT_FALSE(sealed.isEmpty()) << dude.getError()->getMessage();
        const CRegStandIn::CReply reply = standIn().request("POST", "/vxas/kl2as/reg/service.htm?vx-id=a1", sealed);
        EXPECT_EQ(reply.status, 200);
        if (!reply.body.startsWith("-----BEGIN "))
            return reply.body;
        dude.setAcceptedOwners(decryptingOwners);
        const QByteArray plainReply = dude.decrypt(kRunnable, reply.body);
        EXPECT_FALSE(plainReply.isEmpty()) << dude.getError()->getMessage();
        return plainReply;
    }

    static QString value(const QByteArray& reply, const char* name)
    {
        CXMLReader reader;
        EXPECT_TRUE(reader.loadInXMLByByteArray(reply)) << reply.toStdString();
        return reader.getStringValue(QString::fromLatin1(name), QStringLiteral("<none>"));
    }

    // An account and a device made through control: (device ID, shadow key).
    static std::pair<quint64, QString> accountWithDevice(const QString& user, const QString& email)
    {
        standIn().control("POST", QStringLiteral("accounts"),
                          {{QStringLiteral("username"), user}, {QStringLiteral("password"), QStringLiteral("pw")},
                           {QStringLiteral("email"), email}});
        const quint64 device = quint64(standIn()
                                           .control("POST", QStringLiteral("devices"),
                                                    {{QStringLiteral("username"), user}})
                                           .value(QStringLiteral("deviceid"))
                                           .toInt());
        const QJsonArray devices = standIn()
                                       .control("GET", QStringLiteral("secrets/") + user)
                                       .value(QStringLiteral("devices"))
                                       .toArray();
        return {device, devices.last().toObject().value(QStringLiteral("shadowkey")).toString()};
    }

    static CRegStandIn* s_StandIn;
    CTestDatabase m_DB;
    CTestSuperPin m_Pin;
};

CRegStandIn* CRegStandInTest::s_StandIn = nullptr;

} // namespace

TEST_F(CRegStandInTest, serverKeyImportsUnderTheServersNameOnly)
{
    const CRegStandIn::CReply reply =
        standIn().request("POST", "/vxas/kl2as/reg/serverkey.htm?vx-id=tt1", kServerKeyRequest);
    ASSERT_EQ(reply.status, 200);
    CXMLReader reader;
    ASSERT_TRUE(reader.loadInXMLByByteArray(reply.body));
    const QByteArray block = reader.getStringValue(QStringLiteral("publickey"), QString()).toUtf8();
    EXPECT_TRUE(block.startsWith("-----BEGIN DUDE PUBLIC KEY BLOCK-----\r\nVersion: 2.0\r\n\r\n"));
    EXPECT_TRUE(reader.getStringValue(QStringLiteral("publickey2"), QStringLiteral("<none>")).isEmpty());

    DUDE dude;
    EXPECT_FALSE(dude.importKey(kRunnable, QStringLiteral("regserver::Other"), block));
    EXPECT_EQ(dude.getError()->getCode(), int(DUDE::E_NoDevice));
    ASSERT_TRUE(dude.importKey(kRunnable, kServerKey, block)) << dude.getError()->getMessage();
    EXPECT_TRUE(dude.keyExist(kServerKey, 2));
    EXPECT_FALSE(dude.keyExist(kServerKey, 1000));
}

TEST_F(CRegStandInTest, answersTheKeyStoresEncryptedRequests)
{
    ASSERT_NO_FATAL_FAILURE(installServerKey());
    const QByteArray prelogin = kClientVersion + "<enduser>" + tag("userdist", "") + tag("clientdist", "LEER") +
                                tag("language", "en") + "</enduser>";

    const QByteArray reply = post(envelope("prelogin", formB() + prelogin));
    EXPECT_EQ(value(reply, "intresult"), QStringLiteral("0"));
    CIniFile list(value(reply, "regserverlist").toUtf8(), CPath(), false, false);
    EXPECT_EQ(list.getGroupList(), QStringList{QStringLiteral("TestReg")});
    EXPECT_EQ(list.getValue(QStringLiteral("TestReg/reg-server-url"), QString()),
              standIn().regServerUrl().toString());
    EXPECT_EQ(list.getValue(QStringLiteral("TestReg/reg-ver"), QString()), QStringLiteral("3.1.7"));
    EXPECT_EQ(list.getValue(QStringLiteral("TestReg/ping-url"), QString()), standIn().pingUrl().toString());

    EXPECT_EQ(value(post(envelope("prelogin", formB(QByteArray(40, 'x')) + prelogin)), "primarycode"),
              QStringLiteral("-30000"));
    const QByteArray doctype = "<?xml version='1.0'?><!DOCTYPE keldarine [<!ENTITY e 'x'>]><keldarine><command>"
                               "prelogin</command>" +
                               formB() + prelogin + "</keldarine>";
    EXPECT_EQ(value(post(doctype), "primarycode"), QStringLiteral("-30003"));

    // Long enough for many RSA blocks (the server key is RSA alone).
    const QByteArray padded = prelogin + tag("canvass", QByteArray(30000, 'c'));
    EXPECT_EQ(value(post(envelope("prelogin", formB() + padded)), "intresult"), QStringLiteral("0"));
}

TEST_F(CRegStandInTest, keepsDeviceKeysOfTheBodyByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(installServerKey());
    const auto device = accountWithDevice(QStringLiteral("alice"), QStringLiteral("alice@example.org"));
    const QString owner = QStringLiteral("%1::TestReg").arg(device.first);
    const auto blocks = publicBlocks(owner);
    ASSERT_TRUE(blocks.first.isEmpty());
    ASSERT_TRUE(blocks.second.contains("\r\n"));
    // The temporary key's tags in the block are not the device's key.
    const QByteArray auth = formA(device.first, device.second, keyTags(kTempKey));
    const QByteArray body = kClientVersion + tag("publickey", blocks.first) + tag("publickey2", blocks.second);
    EXPECT_EQ(value(post(envelope("isActivated", auth + body)), "intresult"), QStringLiteral("0"));

    const QByteArray reply =
        post(envelope("getkey", formA(device.first, device.second) +
                                    "<device><id>" + QByteArray::number(device.first) + "</id></device>"));
    EXPECT_EQ(value(reply, "publickey2").toUtf8(), blocks.second);
    EXPECT_TRUE(value(reply, "publickey").isEmpty());

    // What came back is a key the key store takes for that device.
    DUDE dude;
    ASSERT_TRUE(dude.deleteKey(owner));
    EXPECT_TRUE(dude.importKey(kRunnable, owner, value(reply, "publickey2").toUtf8()))
        << dude.getError()->getMessage();
}

TEST_F(CRegStandInTest, storeAndForwardReachesTheAddresseesKey)
{
    ASSERT_NO_FATAL_FAILURE(installServerKey());
    const auto alice = accountWithDevice(QStringLiteral("alice"), QStringLiteral("alice@example.org"));
    DUDE dude;
    const QByteArray message = dude.encrypt(kRunnable, "the invitation for carol", kServerKey);
    ASSERT_FALSE(message.isEmpty());
    const QByteArray sendsf = "<enduser>" + kClientVersion + tag("origin", QByteArray::number(alice.first)) +
                              tag("email", "carol@example.org") + "</enduser>" + tag("spacehash", "SPACE") +
                              tag("message", message);
    EXPECT_EQ(value(post(envelope("sendsf", formA(alice.first, alice.second) + sendsf)), "intresult"),
              QStringLiteral("0"));

    const auto carol = accountWithDevice(QStringLiteral("carol"), QStringLiteral("carol@example.org"));
    const QString owner = QStringLiteral("%1::TestReg").arg(carol.first);
    const QByteArray poll = kClientVersion + tag("distributor", "") + tag("platform", "linux") +
                            "<lastmessageid>0</lastmessageid><offset>0</offset>";
    // Nothing for her until her device's key is there.
    EXPECT_EQ(value(post(envelope("getMessage", formA(carol.first, carol.second) + poll)), "data"),
              QStringLiteral("<none>"));
    post(envelope("isActivated", formA(carol.first, carol.second) + kClientVersion + keyTags(owner)));

    const QByteArray reply = post(envelope("getMessage", formA(carol.first, carol.second) + poll));
    const QByteArray item = value(reply, "data").toUtf8();
    ASSERT_TRUE(item.startsWith("-----BEGIN DUDE MESSAGE-----\r\n")) << reply.toStdString();
    dude.setAcceptedOwners({owner});
    EXPECT_EQ(dude.decrypt(kRunnable, item), QByteArray("the invitation for carol"))
        << dude.getError()->getMessage();
}

TEST_F(CRegStandInTest, sealsRepliesForTheRequestsTemporaryKey)
{
    ASSERT_NO_FATAL_FAILURE(installServerKey());
    int status = 0;
    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("seal"), true}}, &status);
    ASSERT_EQ(status, 200);
    const QByteArray registration =
        "<authorization>" + keyTags(kTempKey, true) + "</authorization><enduser>" + tag("email", "d@example.org") +
        tag("emailsearchable", "true") + tag("md5password", "0123456789abcdef0123456789abcdef") +
        tag("username", "dora") + tag("devicename", "laptop") + kClientVersion + tag("language", "en") + "</enduser>";

    const QByteArray reply = post(envelope("register", registration), {kTempKey});
    EXPECT_EQ(value(reply, "status"), QStringLiteral("0"));
    EXPECT_EQ(value(reply, "deviceid"), QStringLiteral("1"));

    // A reply sealed for a key the client lacks does not open.
    ASSERT_TRUE(standIn().addFault({{QStringLiteral("command"), QStringLiteral("register")},
                                    {QStringLiteral("action"), QStringLiteral("foreign_seal")}}));
    DUDE dude;
    const CRegStandIn::CReply sealed = standIn().request(
        "POST", "/vxas/kl2as/reg/service.htm", dude.encrypt(kRunnable, envelope("register", registration), kServerKey));
    ASSERT_TRUE(sealed.body.startsWith("-----BEGIN DUDE MESSAGE-----"));
    dude.setAcceptedOwners(QStringList{kTempKey});
    EXPECT_TRUE(dude.decrypt(kRunnable, sealed.body).isEmpty());
}

TEST(CRegStandInTlsTest, answersThePingOverPlainAndTls)
{
    CRegStandIn standIn;
    CRegStandIn::COptions options;
    options.tls = true;
    ASSERT_TRUE(standIn.start(options)) << standIn.errorString().toStdString();
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><keldarine><intresult>0</intresult></keldarine>";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        QNetworkAccessManager manager;
        QNetworkRequest request(standIn.pingUrl(tls));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(standIn.certificateFile()));
        request.setSslConfiguration(ssl);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        ASSERT_TRUE(reply->isFinished() || finished.wait(60000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), expected);
    }
}
