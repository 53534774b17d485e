// The command builder's account-data, messaging and maintenance commands
// against the registration stand-in: exact bodies through the plain-envelope
// observer, replies from the stand-in's state or from fault rules.
#include "CRegistrationTest.h"

#include "RegServerCom/CRegServerSuperPin.h"
#include "RegServerCom/CRegistrationData.h"
#include "core/CServer.h"
#include "db/CDBTransactionGuard.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {

quint64 number(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toVariant().toULongLong();
}

class RegistrationCommandsTest : public RegistrationTest
{
protected:
    int count(const QByteArray& command) const { return m_Commands.count(command); }

    // The bodies of every request of that command, in order.
    QList<QByteArray> bodies(const QByteArray& command) const
    {
        QList<QByteArray> found;
        for (int i = 0; i < m_Commands.size(); ++i) {
            if (m_Commands.at(i) != command)
                continue;
            const QByteArray& plain = m_Plain.at(i);
            int from = plain.indexOf("</authorization>");
            from = from >= 0 ? from + 16 : plain.indexOf("</requesttime>") + 14;
            found.append(plain.mid(from, plain.lastIndexOf("</keldarine>") - from));
        }
        return found;
    }
};

} // namespace

// ---- Account data, search and messages ----------------------------------------------------

TEST_F(RegistrationCommandsTest, getDepotAddsItsFlagsAndKeepsEarlierOnes)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    QFlags<CServer::FlagsEnum> flags(CServer::PITSnapshots);
    CRegResult::Code code = CRegResult::eRegInternalError;

    // No depot: nothing, and no flag.
    EXPECT_EQ(reg.getDepot(code, flags), QByteArray());
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_EQ(flags, QFlags<CServer::FlagsEnum>(CServer::PITSnapshots));
    EXPECT_EQ(body("getrepository"), kVersion + "<sendalldepots>true</sendalldepots>");

    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("depot"), QJsonObject{{"depot_b64", QString::fromLatin1(QByteArray("<d/>").toBase64())},
                                                             {"iscloud", true},
                                                             {"isgroup", true}}}});
    EXPECT_EQ(reg.getDepot(code, flags), QByteArray("<d/>"));
    EXPECT_EQ(flags, QFlags<CServer::FlagsEnum>(CServer::PITSnapshots | CServer::IsRegServerDepot |
                                                CServer::IsMyCloudServer | CServer::IsGroupDepot));

    // Without flag elements only the registration-server mark is added.
    flags = CServer::UseHttpsForPublish;
    ASSERT_TRUE(fault(xmlReply("getrepository", QStringLiteral("<intresult>0</intresult><depot>QUJD</depot>"))));
    EXPECT_EQ(reg.getDepot(code, flags), QByteArray("ABC"));
    EXPECT_EQ(flags, QFlags<CServer::FlagsEnum>(CServer::UseHttpsForPublish | CServer::IsRegServerDepot));

    ASSERT_TRUE(fault({{"command", "getrepository"}, {"action", "exception"}, {"primary", -14}}));
    flags = CServer::None;
    EXPECT_EQ(reg.getDepot(code, flags), QByteArray());
    EXPECT_EQ(code, CRegResult::eRegUserDeactivated);
    EXPECT_EQ(flags, QFlags<CServer::FlagsEnum>());
}

TEST_F(RegistrationCommandsTest, getUserDataAsksForThisDeviceByDefault)
{
    const quint64 device = makeCurrentHomeAccount();
    standIn().control("POST", QStringLiteral("userdata"),
                      {{"username", "alice"}, {"globalid", "G1"}, {"type", "t"},
                       {"data_b64", QString::fromLatin1(QByteArray("\x01\x02stored", 8).toBase64())}});
    CRegistration reg(QStringLiteral("TestReg"));
    CRegResult::Code code = CRegResult::eRegInternalError;
    EXPECT_EQ(reg.getUserData(code, QStringLiteral("G1"), QStringLiteral("t"), 0), QByteArray("\x01\x02stored", 8));
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_EQ(body("getUserData"), "<deviceid>" + QByteArray::number(device) + "</deviceid>" + kVersion +
                                       "<dataglobalid>G1</dataglobalid><datatype>t</datatype>");
    EXPECT_EQ(reg.getUserData(code, QStringLiteral("none"), QString(), device), QByteArray());
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_TRUE(body("getUserData").endsWith("<dataglobalid>none</dataglobalid><datatype></datatype>"));
}

TEST_F(RegistrationCommandsTest, publicUserDataIsTakenOnlyForTheUserAskedFor)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    const QString profile = QStringLiteral("<puddata><initials>AB</initials></puddata>");
    ASSERT_EQ(reg.setinfo(QString(), profile, QString(), QString(), QByteArray()), CRegResult::eRegOK);
    const QJsonObject alice = secrets(QStringLiteral("alice"));
    const quint64 user = number(alice, "userid");
    const QString secret = alice.value(QStringLiteral("pubdatasecret")).toString();

    quint64 pubMod = 0;
    QString email = QStringLiteral("e"), data = QStringLiteral("d"), version, minimum = QStringLiteral("m");
    EXPECT_EQ(reg.getPublicUserData(user, secret, pubMod, email, data, version, minimum), CRegResult::eRegOK);
    EXPECT_EQ(data, profile);
    EXPECT_EQ(pubMod, number(alice, "pubmod"));
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(body("getPublicUserData"), kVersion + "<userid>" + QByteArray::number(user) + "</userid><pubdatasecret>" +
                                             secret.toUtf8() + "</pubdatasecret>");

    struct Case
    {
        const char* inner;
        CRegResult::Code code;
        quint64 pubMod;
        const char* email;
        const char* data;
        const char* version;
    };
    const Case cases[] = {
        // An answer about user 6 changes nothing.
        {"<userid>6</userid><pubmod>9</pubmod><email>x</email><rver>9.9.9</rver>", CRegResult::eRegOK, 1, "e", "d",
         "v"},
        // Without "pubmod" only the versions.
        {"<userid>5</userid><email>x</email><rver>9.9.9</rver>", CRegResult::eRegOK, 1, "e", "d", "9.9.9"},
        // A profile that does not open: -1004, the profile kept.
        {"<userid>5</userid><pubmod>9</pubmod><email>x</email><pubuserdata>QUJD</pubuserdata><rver>1</rver>",
         CRegResult::eRegDecryptFailed, 9, "x", "d", "1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fault(xmlReply("getPublicUserData", QString::fromLatin1(c.inner))));
        pubMod = 1;
        email = QStringLiteral("e");
        data = QStringLiteral("d");
        version = QStringLiteral("v");
        EXPECT_EQ(reg.getPublicUserData(5, secret, pubMod, email, data, version, minimum), c.code) << c.inner;
        EXPECT_EQ(pubMod, c.pubMod) << c.inner;
        EXPECT_EQ(email, QString::fromLatin1(c.email)) << c.inner;
        EXPECT_EQ(data, QString::fromLatin1(c.data)) << c.inner;
        EXPECT_EQ(version, QString::fromLatin1(c.version)) << c.inner;
    }
}

TEST_F(RegistrationCommandsTest, changeListSearchAndMessagesWriteTheirBodies)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    QString changes = QStringLiteral("unchanged");
    EXPECT_EQ(reg.getUserDataChangeList(QString(), changes), CRegResult::eRegOK);
    EXPECT_EQ(body("getUserDataChangeList"), kVersion + "<changelist></changelist>");
    EXPECT_EQ(changes, QStringLiteral("0:"));

    CXMLReader found;
    EXPECT_EQ(reg.searchByPhrase(false, QStringLiteral("ali"), false, QString(), &found), CRegResult::eRegOK);
    EXPECT_EQ(body("search"), kVersion + "<askklns>false</askklns><searchphrase>ali</searchphrase>");
    EXPECT_EQ(found.getStringValue(QStringLiteral("username"), QString()), QStringLiteral("alice"));
    EXPECT_EQ(reg.searchByPhrase(true, QStringLiteral("a@b.c"), true, QStringLiteral("acme"), nullptr),
              CRegResult::eRegOK);
    EXPECT_EQ(body("lookupemail"),
              kVersion + "<askklns>true</askklns><searchphrase>a@b.c</searchphrase><distributor>acme</distributor>");
    ASSERT_TRUE(fault({{"command", "search"}, {"action", "intresult"}, {"value", -5}}));
    EXPECT_EQ(reg.searchByPhrase(false, QStringLiteral("x"), false, QString(), nullptr), CRegResult::Code(-5));

    CRegResult::Code code = CRegResult::eRegInternalError;
    const QString messages = reg.recieve(QString(), QString(), QString(), 7, code);
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_EQ(body("getMessage"), kVersion + "<distributor></distributor><platform></platform>"
                                             "<lastmessageid>7</lastmessageid><offset>0</offset>");
    EXPECT_TRUE(messages.contains(QStringLiteral("<messages"))) << messages.toStdString();

    // The whole reply comes back, also what follows the root.
    ASSERT_TRUE(fault({{"command", "getMessage"}, {"action", "noxml"},
                       {"text", "<?xml version=\"1.0\"?><keldarine><intresult>0</intresult></keldarine><!--tail-->"}}));
    EXPECT_TRUE(reg.recieve(QStringLiteral("d"), QStringLiteral("m"), QStringLiteral("p"), -1, code)
                    .endsWith(QStringLiteral("<!--tail-->")));
    EXPECT_TRUE(body("getMessage").startsWith(kVersion + "<distributor>d</distributor><media>m</media>"));
    ASSERT_TRUE(fault({{"command", "getMessage"}, {"action", "empty"}}));
    EXPECT_EQ(reg.recieve(QString(), QString(), QString(), 0, code), QString());
    EXPECT_EQ(code, CRegResult::eRegCommsFailure);
}

// ---- Messages to users --------------------------------------------------------------------

TEST_F(RegistrationCommandsTest, sendWalksTheDevicesTheServerNames)
{
    makeCurrentHomeAccount();
    const quint64 first = makeKeyedDevice();
    const quint64 second = makeKeyedDevice();
    const quint64 third = makeKeyedDevice();
    CRegistration reg(QStringLiteral("TestReg"));
    QString version;
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(reg.send(QStringLiteral("alice"), QStringLiteral("hello"), "send", QStringLiteral("H1"),
                       QStringLiteral("invite-user"), version),
              CRegResult::eRegOK);
    const QList<QByteArray> sent = bodies("send");
    ASSERT_EQ(sent.size(), 3);
    const quint64 devices[] = {first, second, third};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sent.at(i).startsWith("<device><id>" + QByteArray::number(devices[i]) + "</id>" + kVersion +
                                          "</device><spacehash>H1</spacehash><mtype>invite-user</mtype><message>"
                                          "-----BEGIN DUDE MESSAGE-----"))
            << sent.at(i).left(200).toStdString();
    }
    EXPECT_EQ(count("getkey"), 3);
    EXPECT_EQ(log.count(QStringLiteral("Sending message to")), 3);
    EXPECT_FALSE(version.isEmpty());

    // The keys are stored now: no second fetch.
    EXPECT_EQ(reg.invite(QStringLiteral("alice"), QStringLiteral("again"), QStringLiteral("h"), QStringLiteral("t"),
                         version),
              CRegResult::eRegOK);
    EXPECT_EQ(count("getkey"), 3);
    EXPECT_EQ(count("send"), 6);
    EXPECT_EQ(reg.notifyEMailChange(QStringLiteral("alice"), QStringLiteral("n"), QStringLiteral("email-change")),
              CRegResult::eRegOK);
    EXPECT_EQ(count("notify"), 3);
    EXPECT_TRUE(bodies("notify").first().contains("<spacehash></spacehash><mtype>email-change</mtype>"));

    // Space hash and type are spliced as they are: markup in them spoils
    // the request, which the server refuses.
    quint64 next = 99;
    EXPECT_EQ(reg.sendToDevice(first, QStringLiteral("m"), "send", QStringLiteral("h<&"), QStringLiteral("t&"), &next),
              CRegResult::eRegInvalidMessage);
    EXPECT_TRUE(bodies("send").last().contains("<spacehash>h<&</spacehash><mtype>t&</mtype>"));
    EXPECT_EQ(next, 99u);
}

TEST_F(RegistrationCommandsTest, sendToNobodyOrAlongAnEndlessChain)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    QString version;
    {
        // alice has no device with a key.
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(reg.send(QStringLiteral("alice"), QStringLiteral("m"), "send", QString(), QStringLiteral("t"),
                           version),
                  CRegResult::eRegOK);
        EXPECT_EQ(count("send"), 0);
        EXPECT_EQ(log.count(QStringLiteral("Sending message")), 0);
        EXPECT_EQ(log.count(QStringLiteral("CRegistration::send ERROR")), 0);
    }
    const quint64 device = makeKeyedDevice();
    // A server that names the same device again and again.
    ASSERT_TRUE(fault({{"command", "send"}, {"action", "intresult"}, {"value", qint64(device)}, {"count", 0}}));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(reg.send(QStringLiteral("alice"), QStringLiteral("m"), "send", QString(), QStringLiteral("t"), version),
              CRegResult::eRegInvalidReply);
    EXPECT_EQ(count("send"), 1);
    EXPECT_EQ(log.count(QStringLiteral("keeps naming devices")), 1);
    EXPECT_EQ(log.count(QStringLiteral("CRegistration::send ERROR")), 1);

    // A device of another user's server that has no key: the fetch fails,
    // nothing is sent.
    EXPECT_NE(reg.sendToDevice(device + 100, QStringLiteral("m"), "send", QString(), QString(), nullptr),
              CRegResult::eRegOK);
    EXPECT_EQ(count("send"), 1);
}

TEST_F(RegistrationCommandsTest, otherWritersGoOnWhileSendFetchesADeviceKey)
{
    makeCurrentHomeAccount();
    makeKeyedDevice();
    CRegistration reg(QStringLiteral("TestReg"));
    ASSERT_EQ(reg.access().installServerKey(), CRegResult::eRegOK);
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE w_probe_send(x INTEGER)")));
    ASSERT_TRUE(fault({{"command", "getkey"}, {"action", "hold"}}));
    std::atomic<qint64> commitMs{-1};
    QThread* writer = QThread::create([&commitMs] {
        if (!standIn().waitForHeld(1, 30000))
            return;
        QElapsedTimer timer;
        timer.start();
        {
            CDBTransactionGuard transaction;
            if (transaction.begin() && CTestDatabase::exec(QStringLiteral("INSERT INTO w_probe_send VALUES (1)")) &&
                transaction.commit())
                commitMs = timer.elapsed();
        }
        standIn().releaseHeld();
    });
    writer->start();
    QString version;
    const CRegResult::Code code =
        reg.send(QStringLiteral("alice"), QStringLiteral("m"), "send", QString(), QStringLiteral("t"), version);
    writer->wait();
    delete writer;
    EXPECT_EQ(code, CRegResult::eRegOK);
    EXPECT_GE(commitMs.load(), 0);
    EXPECT_LT(commitMs.load(), 1000);
    EXPECT_EQ(count("send"), 1);
}

TEST_F(RegistrationCommandsTest, revokeEmailStoreAndForwardAndNotificationBodies)
{
    const quint64 device = makeCurrentHomeAccount();
    CKernel::sRegServer()->setRegEmail(QStringLiteral("alice@x.org"));
    CRegistration reg(QStringLiteral("TestReg"));

    // Store and forward needs the server's key, and fetches none itself.
    EXPECT_EQ(reg.sendsf(QString(), QStringLiteral("bob"), QStringLiteral("m"), QStringLiteral("H")),
              CRegResult::eRegEncryptFailed);
    EXPECT_TRUE(m_Commands.isEmpty());

    EXPECT_EQ(reg.revoke(QStringLiteral("bob"), QStringLiteral("b@x.org"), QStringLiteral("H"), true),
              CRegResult::eRegOK);
    EXPECT_EQ(body("revoke"), "<enduser>" + kVersion + "<emailoruser>bob</emailoruser><username>bob</username>"
                                                       "<regservername>TestReg</regservername><spacehash>H</spacehash>"
                                                       "<ownspace>true</ownspace></enduser>");
    EXPECT_EQ(reg.revoke(QString(), QStringLiteral("b@x.org"), QStringLiteral("H"), false), CRegResult::eRegOK);
    EXPECT_TRUE(body("revoke").contains("<emailoruser>b@x.org</emailoruser><email>b@x.org</email><regservername>"));

    EXPECT_EQ(reg.sendEmail(QString(), QStringLiteral("b@x.org"), QStringLiteral("Tom & Jerry"), QStringLiteral("S"),
                            QStringLiteral("acme"), 2),
              CRegResult::eRegOK);
    EXPECT_EQ(body("sendEmail"), kVersion + "<emailoruser>b@x.org</emailoruser><email>b@x.org</email>"
                                            "<text><![CDATA[Tom & Jerry]]></text><space>S</space>"
                                            "<distributor>acme</distributor><sender>alice</sender>"
                                            "<senderemail>alice@x.org</senderemail><invitationtype>2</invitationtype>");
    EXPECT_EQ(reg.sendEmail(QStringLiteral("nobody"), QString(), QString(), QString(), QString(), 0),
              CRegResult::eRegUnknownUser);

    EXPECT_EQ(reg.sendsf(QStringLiteral("b@x.org"), QStringLiteral("bob"), QStringLiteral("m"), QStringLiteral("H")),
              CRegResult::eRegOK);
    const QByteArray origin = "<origin>" + QByteArray::number(device) + "</origin>";
    EXPECT_TRUE(body("sendsf").startsWith("<enduser>" + kVersion + origin +
                                          "<email>b@x.org</email><username>bob</username></enduser><spacehash>H"
                                          "</spacehash><message>-----BEGIN DUDE MESSAGE-----"));
    EXPECT_EQ(reg.sendsf(QString(), QString(), QStringLiteral("m"), QStringLiteral("H")), CRegResult::eRegUnknownUser);
    EXPECT_TRUE(body("sendsf").startsWith("<enduser>" + kVersion + origin + "</enduser>"));

    EXPECT_EQ(reg.deleteMessage(4000000000u), CRegResult::eRegOK);
    EXPECT_EQ(body("deleteMessage"), kVersion + "<messageid>4000000000</messageid>");

    QString failures = QStringLiteral("x");
    EXPECT_EQ(reg.sendNotification(QStringLiteral("acme"), 3, {}, QStringLiteral("s"), QStringLiteral("t"), failures),
              CRegResult::eRegOK);
    EXPECT_EQ(body("sendNotification"), "<enduser>" + kVersion + "<distributor>acme</distributor></enduser><message>"
                                                                 "<type>3</type><recievers></recievers><subject>s"
                                                                 "</subject><text>t</text></message>");
    EXPECT_EQ(failures, QString());
    EXPECT_EQ(reg.sendNotification(QString(), 1, {QStringLiteral("alice"), QStringLiteral("ghost")}, QString(),
                                   QString(), failures),
              CRegResult::eRegOK);
    EXPECT_TRUE(body("sendNotification").contains("<recievers><username>alice</username><username>ghost</username>"
                                                  "</recievers>"));
    EXPECT_EQ(failures, QStringLiteral("ghost"));

    // The reply without "intresult" is no success.
    ASSERT_TRUE(fault({{"command", "deleteMessage"}, {"action", "status"}, {"value", 0}}));
    EXPECT_EQ(reg.deleteMessage(1), CRegResult::eRegCommsFailure);
}

// ---- Account maintenance ------------------------------------------------------------------

TEST_F(RegistrationCommandsTest, passwordMailAndSuperPinTestBeforeLogin)
{
    standIn().control("POST", QStringLiteral("accounts"), {{"username", "alice"}, {"password", "pw"}});
    CRegistration reg(QStringLiteral("TestReg"));
    QString url = QStringLiteral("u"), server = QStringLiteral("s");
    EXPECT_EQ(reg.sendPassword(QString(), QString(), url, server), CRegResult::eRegUnknownUser);
    EXPECT_EQ(body("sendPasswd"), "<enduser>" + kVersion + clientDist() + language() +
                                      "</enduser><testsuperpin>true</testsuperpin>");
    EXPECT_EQ(reg.sendPassword(QStringLiteral("alice"), QStringLiteral("acme"), url, server), CRegResult::eRegOK);
    EXPECT_EQ(body("sendPasswd"), "<enduser>" + kVersion + "<username>alice</username><distributor>acme</distributor>" +
                                      clientDist() + language() + "</enduser><testsuperpin>true</testsuperpin>");
    EXPECT_FALSE(secrets(QStringLiteral("alice")).value(QStringLiteral("tmppassword")).toString().isEmpty());

    EXPECT_EQ(reg.testSuperPin(QStringLiteral("alice"), QString(), url, server), CRegResult::eRegOK);
    EXPECT_EQ(body("testsuperpin"), "<enduser>" + kVersion + "<username>alice</username></enduser>");

    struct Case
    {
        const char* inner;
        CRegResult::Code code;
        const char* url;
        const char* server;
    };
    const Case cases[] = {
        {"<intresult>-5</intresult><url>http://o/</url><servername>Other</servername>", CRegResult::Code(-5),
         "http://o/", "Other"},
        {"<intresult>0</intresult><url>http://o/</url><servername>Other</servername>", CRegResult::eRegOK, "u", "s"},
        {"<intresult>-5x</intresult><url>http://o/</url>", CRegResult::eRegInvalidReply, "u", "s"},
        {"<status>0</status>", CRegResult::eRegCommsFailure, "u", "s"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fault(xmlReply("sendPasswd", QString::fromLatin1(c.inner))));
        url = QStringLiteral("u");
        server = QStringLiteral("s");
        EXPECT_EQ(reg.sendPassword(QStringLiteral("alice"), QString(), url, server), c.code) << c.inner;
        EXPECT_EQ(url, QString::fromLatin1(c.url)) << c.inner;
        EXPECT_EQ(server, QString::fromLatin1(c.server)) << c.inner;
    }
}

TEST_F(RegistrationCommandsTest, activationAndPasswordChangesHandBackTheirSecrets)
{
    const quint64 device = makeCurrentHomeAccount();
    // The device's own key pair, which "isActivated" sends along.
    installDeviceKey(device, QStringLiteral("TestReg"));
    standIn().control("POST", QStringLiteral("account"),
                      {{"username", "alice"}, {"superpinpackage", "STAND-IN-PACKAGE"}, {"recoverydata", "RD"},
                       {"capability", 33}});
    CRegistration reg(QStringLiteral("TestReg"));
    CLogCapture log(CLog::LL_Debug);

    QString shadow, package, recovery;
    quint64 capability = 0;
    EXPECT_EQ(reg.isActivatedbyLink(shadow, capability, package, recovery, nullptr), CRegResult::eRegOK);
    EXPECT_TRUE(body("isActivated").startsWith(kVersion + "<publickey"));
    EXPECT_EQ(shadow, m_ShadowKey);
    EXPECT_EQ(capability, 33u);
    EXPECT_EQ(package, QStringLiteral("STAND-IN-PACKAGE"));
    EXPECT_EQ(recovery, QStringLiteral("RD"));

    ASSERT_TRUE(fault(xmlReply("isActivated", QStringLiteral("<intresult>0</intresult><capability>1</capability>"))));
    EXPECT_EQ(reg.isActivatedbyLink(shadow, capability, package, recovery, nullptr), CRegResult::eRegOK);
    EXPECT_TRUE(shadow.isNull());
    EXPECT_TRUE(package.isNull());
    EXPECT_EQ(capability, 1u);
    ASSERT_TRUE(fault({{"command", "isActivated"}, {"action", "intresult"}, {"value", 1}}));
    EXPECT_EQ(reg.isActivatedbyLink(shadow, capability, package, recovery, nullptr), CRegResult::eRegNotActivated);

    // The client version last inside "<enduser>" here ...
    EXPECT_EQ(reg.changePasswordByTmpPassword(QStringLiteral("alice"), QStringLiteral("h"), QString(),
                                              QStringLiteral("bad"), shadow),
              CRegResult::eRegPasswordIncorrect);
    EXPECT_EQ(body("setpasswordbytmp"), "<enduser><username>alice</username><newmd5password>h</newmd5password>"
                                        "<newpassword></newpassword><tmppassword>bad</tmppassword>" +
                                            kVersion + "</enduser><testsuperpin>true</testsuperpin>");

    // ... and the package replaced by the reply's, null when it has none.
    package = QStringLiteral("NEW");
    EXPECT_EQ(reg.changePassword(QStringLiteral("h2"), QString(), shadow, capability, package, nullptr),
              CRegResult::eRegOK);
    EXPECT_EQ(body("setpassword"), "<enduser><newmd5password>h2</newmd5password><newpassword></newpassword>" +
                                       kVersion + "</enduser><superpinpackage>NEW</superpinpackage>");
    EXPECT_EQ(package, QStringLiteral("NEW"));
    EXPECT_EQ(shadow, m_ShadowKey);
    ASSERT_TRUE(fault(xmlReply("setpassword", QStringLiteral("<intresult>0</intresult><shadowkey>S</shadowkey>"))));
    EXPECT_EQ(reg.changePassword(QStringLiteral("h2"), QString(), shadow, capability, package, nullptr),
              CRegResult::eRegOK);
    EXPECT_TRUE(package.isNull());

    // Replies that fail still reach the log only with their secrets hidden.
    ASSERT_TRUE(fault(xmlReply("isActivated", QStringLiteral("<shadowkey>") + m_ShadowKey +
                                                  QStringLiteral("</shadowkey><superpinpackage>STAND-IN-PACKAGE"
                                                                 "</superpinpackage>"))));
    EXPECT_EQ(reg.isActivatedbyLink(shadow, capability, package, recovery, nullptr), CRegResult::eRegCommsFailure);
    EXPECT_EQ(log.count(QStringLiteral("Expected <intresult>-value is missing")), 1);
    EXPECT_EQ(log.count(m_ShadowKey), 0);
    EXPECT_EQ(log.count(QStringLiteral("STAND-IN-PACKAGE")), 0);
}

TEST_F(RegistrationCommandsTest, capabilitySuperPinAndTheSmallerCommands)
{
    makeCurrentHomeAccount();
    CRegistration reg(QStringLiteral("TestReg"));
    quint64 capability = 0, server = 7;
    EXPECT_EQ(reg.queryCapability(QStringLiteral("set"), 32, &capability, &server), CRegResult::eRegOK);
    EXPECT_EQ(body("querycapability"), kVersion + "<action>set</action><capability>32</capability>");
    EXPECT_EQ(capability, 32u);
    EXPECT_EQ(server, 0u);
    standIn().control("POST", QStringLiteral("set"), {{"servercap", 5}});
    EXPECT_EQ(reg.queryCapability(QStringLiteral("unset"), 32, nullptr, &server), CRegResult::eRegOK);
    EXPECT_EQ(server, 5u);
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(fault(xmlReply("querycapability", QStringLiteral("<servercap>5</servercap><package>P-SECRET</package>"))));
    EXPECT_EQ(reg.queryCapability(QStringLiteral("set"), 1, &capability, &server), CRegResult::eRegCommsFailure);
    EXPECT_EQ(log.count(QStringLiteral("Expected <capability>-value is missing")), 1);
    EXPECT_EQ(log.count(QStringLiteral("P-SECRET")), 0);

    QString package = QStringLiteral("PKG"), recovery;
    EXPECT_EQ(reg.superpinexchange(QStringLiteral("HASH"), package, capability, recovery, nullptr), CRegResult::eRegOK);
    EXPECT_EQ(body("superpinexchange"), kVersion + "<hash>HASH</hash><package>PKG</package>");
    EXPECT_EQ(package, QStringLiteral("PKG"));
    EXPECT_TRUE(recovery.isNull());
    EXPECT_EQ(secrets(QStringLiteral("alice")).value(QStringLiteral("superpinpackage")).toString(),
              QStringLiteral("PKG"));

    CXMLReader reader;
    EXPECT_EQ(reg.getParcels("<parcelquery><type>space-key</type></parcelquery>", &reader),
              CRegResult::eRegKeyRepositoryDisabled);
    EXPECT_EQ(body("getparcels"), kVersion + "<parcelquery><type>space-key</type></parcelquery>");
    EXPECT_EQ(reg.setParcels("<parcels></parcels>", &reader), CRegResult::eRegKeyRepositoryDisabled);
    EXPECT_EQ(body("setparcels"), kVersion + "<parcels></parcels>");
    EXPECT_EQ(reg.relogin(&reader), CRegResult::eRegOK);
    EXPECT_EQ(reader.getStringValue(QStringLiteral("username"), QString()), QStringLiteral("alice"));
    EXPECT_EQ(reg.getActivationMail(), CRegResult::eRegOK);
    EXPECT_EQ(body("getactivation"), kVersion);
    EXPECT_EQ(reg.changeEmail(QStringLiteral("not an address")), CRegResult::eRegEmailInvalid);
    EXPECT_EQ(body("changeEmail"), kVersion + "<email>not an address</email>");
    EXPECT_EQ(reg.removeDevice(nullptr), CRegResult::eRegOK);
    EXPECT_EQ(body("remove"), kVersion);
    EXPECT_EQ(reg.getActivationMail(), CRegResult::eRegDeviceRemoved);
}

TEST_F(RegistrationCommandsTest, theSuperPinsCommandsGoThroughTheBuilder)
{
    const quint64 device = makeCurrentHomeAccount();
    standIn().control("POST", QStringLiteral("account"),
                      {{"username", "alice"}, {"superpinpackage", "P0"}, {"recoverydata", "RD"}, {"capability", 3}});
    CRegServerSuperPin server;

    // Before login: the credentials' password hash, device and server.
    CSuperPinCredentials credentials;
    credentials.m_PasswordHash = QString::fromLatin1(QCryptographicHash::hash("pw", QCryptographicHash::Md5).toHex());
    credentials.m_DeviceID = device;
    credentials.m_RegServerName = QStringLiteral("TestReg");
    QString package, recovery;
    quint64 capability = 0;
    EXPECT_EQ(server.superpinexchange(QString(), package, capability, recovery, &credentials), ASuperPinServer::RC_Ok);
    EXPECT_EQ(package, QStringLiteral("P0"));
    EXPECT_EQ(recovery, QStringLiteral("RD"));
    EXPECT_EQ(capability, 3u);
    EXPECT_TRUE(m_Plain.last().contains("<md5password>" + credentials.m_PasswordHash.toUtf8() + "</md5password>"));

    credentials.m_PasswordHash = QStringLiteral("0123");
    package = QStringLiteral("kept");
    EXPECT_EQ(server.superpinexchange(QString(), package, capability, recovery, &credentials),
              ASuperPinServer::RC_AccessDenied);
    EXPECT_EQ(package, QStringLiteral("kept"));

    // Logged in: the current account.
    ASSERT_TRUE(fault({{"command", "superpinexchange"}, {"action", "exception"}, {"primary", -30002}}));
    EXPECT_EQ(server.superpinexchange(QStringLiteral("H"), package, capability, recovery, nullptr),
              ASuperPinServer::RC_UnknownCommand);
    quint64 current = 0, serverBits = 9;
    EXPECT_EQ(server.queryCapability(QStringLiteral("set"), 32, &current, &serverBits), ASuperPinServer::RC_Ok);
    EXPECT_EQ(current, 35u);
    EXPECT_EQ(serverBits, 0u);
}
