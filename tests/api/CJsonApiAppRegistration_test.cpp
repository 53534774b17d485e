// An app registered, verified and removed as a device of an account through
// the real server and the registration stand-in: the login these requests
// need, what the stand-in sees (a hashed device name, a password hash only),
// the outcomes of a registration, the key check that keeps requests for
// foreign devices off the server, and the lock-out after failures.
#include "RegStandInApiWorld.h"

#include "support/CLogCapture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class AppRegistrationApiTest : public RegStandInApiTest
{
protected:
    void SetUp() override
    {
        RegStandInApiTest::SetUp();
        makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"));
        makeAccount(QStringLiteral("dora"), QStringLiteral("password-D"));
        m_Cookie = logIn("carl", "password-C");
        ASSERT_FALSE(m_Cookie.isEmpty());
    }
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::AllowEmailLogin, false);
        RegStandInApiTest::TearDown();
    }

    static QByteArray pair(const char* key, const QString& value)
    {
        return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    }
    Reply registerApp(const QString& user, const QString& password, const QString& uuid = QStringLiteral("u-1"))
    {
        return form("/api/registerApp", pair("app", QStringLiteral("Notes")) + '&' + pair("uuid", uuid) + '&' +
                                            pair("username", user) + '&' + pair("password", password) + '&' +
                                            pair("distributorcode", QStringLiteral("acme")),
                    {m_Cookie});
    }
    Reply onDevice(const char* request, const QString& deviceId, const QString& shadowKey)
    {
        return form("/api/" + QByteArray(request),
                    pair("deviceid", deviceId) + '&' + pair("shadowkey", shadowKey) + "&username=dora", {m_Cookie});
    }
    static QJsonArray devices() { return standIn().control("GET", QStringLiteral("dump")).value(QStringLiteral("devices")).toArray(); }

    QByteArray m_Cookie;
};

} // namespace

TEST_F(AppRegistrationApiTest, needsALoginAndItsParameters)
{
    for (const char* request : {"registerApp", "verifyAppRegisteration", "deregisterApp"}) {
        SCOPED_TRACE(request);
        const Reply reply = form("/api/" + QByteArray(request),
                                 "app=a&uuid=u&username=dora&password=password-D&distributorcode=acme&deviceid=1&"
                                 "shadowkey=s");
        EXPECT_EQ(error(reply), 50);
        EXPECT_EQ(get("/api/" + QByteArray(request), {m_Cookie}).m_Status, 405);
    }
    struct SCase {
        const char* request;
        QByteArray body;
        const char* missing;
    };
    const SCase cases[] = {
        {"registerApp", "uuid=u&username=dora&password=p&distributorcode=acme", "app"},
        {"registerApp", "username=dora", "app"},
        {"registerApp", "app=a&username=dora&password=p&distributorcode=acme", "uuid"},
        {"registerApp", "app=a&uuid=u&password=p&distributorcode=acme", "username"},
        {"registerApp", "app=a&uuid=u&username=dora&distributorcode=acme", "password"},
        {"registerApp", "app=a&uuid=u&username=dora&password=p&distributorcode=", "distributorcode"},
        {"verifyAppRegisteration", "shadowkey=s", "deviceid"},
        {"verifyAppRegisteration", "deviceid=4", "shadowkey"},
        {"deregisterApp", "", "deviceid"},
        {"deregisterApp", "deviceid=4&shadowkey=", "shadowkey"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = form("/api/" + QByteArray(c.request), c.body, {m_Cookie});
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(error(reply), 20);
        EXPECT_EQ(message(reply), QStringLiteral("Missing Parameter: '%1'").arg(QLatin1String(c.missing)));
    }
    EXPECT_EQ(error(form("/api/verifyAppRegisteration", "deviceid=x1&shadowkey=s", {m_Cookie})), 21);
    EXPECT_EQ(commands(QStringLiteral("connect")), 1) << "only the login's";
}

// The outcomes of a registration, and what the server is told.
TEST_F(AppRegistrationApiTest, registrationOutcomes)
{
    CLogCapture log(CLog::LL_Debug);
    const Reply done = registerApp(QStringLiteral("dora"), QStringLiteral("password-D"));
    ASSERT_EQ(done.m_Status, 200) << done.m_Body.constData();
    const QVariantMap registered = json(done);
    EXPECT_TRUE(registered.value(QStringLiteral("result")).toBool());
    EXPECT_TRUE(registered.value(QStringLiteral("registered")).toBool());
    const QString deviceId = registered.value(QStringLiteral("deviceid")).toString();
    const QString shadowKey = registered.value(QStringLiteral("shadowkey")).toString();
    EXPECT_GT(deviceId.toULongLong(), 0u);
    EXPECT_FALSE(shadowKey.isEmpty());
    EXPECT_FALSE(registered.contains(QStringLiteral("bad_passwd")));

    // The device name hides user and installation; only the hash of the
    // password travels, and neither reaches the log.
    QString deviceName;
    for (const QJsonValue& device : devices()) {
        if (QString::number(device.toObject().value(QStringLiteral("id")).toInt()) == deviceId)
            deviceName = device.toObject().value(QStringLiteral("name")).toString();
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Notes~[0-9a-f]{32}$")).match(deviceName).hasMatch()) << deviceName.toStdString();
    EXPECT_EQ(deviceName, QStringLiteral("Notes~") + CRegServer::instance()->getMD6Hash(QStringLiteral("dorau-1")));
    QJsonObject connect;
    for (const QJsonObject& line : standIn().requestLog()) {
        if (line.value(QStringLiteral("command")).toString() == QLatin1String("connect"))
            connect = line;
    }
    QStringList elements;
    for (const QJsonValue& element : connect.value(QStringLiteral("elements")).toArray())
        elements.append(element.toArray().at(0).toString());
    EXPECT_TRUE(elements.contains(QStringLiteral("md5password")));
    EXPECT_FALSE(elements.contains(QStringLiteral("password")));
    const QString hash = CRegServer::instance()->getMD6Hash(QStringLiteral("password-D"));
    for (const QString& secret : {QStringLiteral("password-D"), hash, shadowKey})
        EXPECT_EQ(log.count(secret), 0) << secret.toStdString();

    makeAccount(QStringLiteral("erin"), QStringLiteral("password-E"));
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("erin")}, {QStringLiteral("state"), QStringLiteral("disabled")}});
    struct SCase {
        const char* what;
        QString user;
        QString password;
        int serverStatus; // what a fault rule makes the server answer; 0: none
        const char* flag; // the one bad_* flag set, or none
    };
    const SCase cases[] = {
        {"wrong password", QStringLiteral("dora"), QStringLiteral("wrong"), 0, "bad_passwd"},
        {"unknown user", QStringLiteral("nobody"), QStringLiteral("password-D"), 0, "bad_user"},
        {"disabled account", QStringLiteral("erin"), QStringLiteral("password-E"), 0, "bad_user"},
        {"another registration server", QStringLiteral("dora"), QStringLiteral("password-D"), -13, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.serverStatus != 0)
            ASSERT_TRUE(standIn().addFault({{QStringLiteral("command"), QStringLiteral("connect")},
                                            {QStringLiteral("action"), QStringLiteral("status")},
                                            {QStringLiteral("value"), c.serverStatus}}));
        const Reply reply = registerApp(c.user, c.password);
        EXPECT_EQ(reply.m_Status, 200);
        const QVariantMap answer = json(reply);
        EXPECT_TRUE(answer.value(QStringLiteral("result")).toBool());
        EXPECT_FALSE(answer.value(QStringLiteral("registered")).toBool());
        for (const char* flag : {"bad_passwd", "bad_user", "bad_app", "bad_distributor", "duplicate_registration"}) {
            ASSERT_TRUE(answer.contains(QLatin1String(flag))) << flag;
            EXPECT_EQ(answer.value(QLatin1String(flag)).toBool(), c.flag && qstrcmp(flag, c.flag) == 0) << flag;
        }
    }
    CLoginThrottle::instance().reset();

    // At the account's device limit a new installation is refused; the same
    // one registers again in place of its old device.
    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("device_limit"), 1}});
    const QVariantMap full = json(registerApp(QStringLiteral("dora"), QStringLiteral("password-D"), QStringLiteral("u-2")));
    EXPECT_FALSE(full.value(QStringLiteral("registered")).toBool());
    EXPECT_TRUE(full.value(QStringLiteral("duplicate_registration")).toBool());
    EXPECT_FALSE(full.value(QStringLiteral("bad_passwd")).toBool());
    EXPECT_TRUE(json(registerApp(QStringLiteral("dora"), QStringLiteral("password-D")))
                    .value(QStringLiteral("registered"))
                    .toBool());
}

// A user named by e-mail address: the one account of it, and the phrase for
// an address that several accounts share.
TEST_F(AppRegistrationApiTest, anEmailAddressAsUserName)
{
    CSettings::instance()->setSetting(CSetting::AllowEmailLogin, true);
    standIn().addFault({{QStringLiteral("command"), QStringLiteral("connect")},
                        {QStringLiteral("action"), QStringLiteral("status")},
                        {QStringLiteral("value"), -2}});
    const int before = commands(QStringLiteral("connect"));
    const QVariantMap found = json(registerApp(QStringLiteral("dora@example.org"), QStringLiteral("password-D")));
    EXPECT_TRUE(found.value(QStringLiteral("registered")).toBool()) << CJson::serialize(found).constData();
    EXPECT_EQ(commands(QStringLiteral("connect")), before + 2);

    makeAccount(QStringLiteral("bea"), QStringLiteral("password-B"), QStringLiteral("family@example.org"));
    makeAccount(QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("family@example.org"));
    const QVariantMap shared = json(registerApp(QStringLiteral("family@example.org"), QStringLiteral("password-B")));
    EXPECT_FALSE(shared.value(QStringLiteral("registered")).toBool());
    EXPECT_TRUE(shared.value(QStringLiteral("bad_user")).toBool());
    EXPECT_FALSE(shared.value(QStringLiteral("result_message")).toString().isEmpty());
}

// Only devices registered through this client (whose key it holds) are
// asked about or removed; a device of the account made elsewhere is not.
TEST_F(AppRegistrationApiTest, verifyAndDeregisterOnlyDevicesWhoseKeyIsHeld)
{
    const QString elsewhere = QString::number(
        standIn().control("POST", QStringLiteral("devices"),
                          {{QStringLiteral("username"), QStringLiteral("dora")}, {QStringLiteral("name"), QStringLiteral("phone")}})
            .value(QStringLiteral("deviceid"))
            .toInt());
    QString elsewhereKey;
    for (const QJsonValue& device : standIn().control("GET", QStringLiteral("secrets/dora")).value(QStringLiteral("devices")).toArray()) {
        if (QString::number(device.toObject().value(QStringLiteral("deviceid")).toInt()) == elsewhere)
            elsewhereKey = device.toObject().value(QStringLiteral("shadowkey")).toString();
    }
    ASSERT_FALSE(elsewhereKey.isEmpty());
    const int requests = standIn().requestLog().size();
    EXPECT_EQ(onDevice("verifyAppRegisteration", elsewhere, elsewhereKey).m_Body,
              "{ \"duplicate_registration\" : false, \"passwordok\" : true, \"registered\" : false, \"result\" : true, "
              "\"result_message\" : \"Private key for device not found\" }");
    EXPECT_EQ(onDevice("deregisterApp", elsewhere, elsewhereKey).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(standIn().requestLog().size(), requests) << "no request for a device without key";

    const QVariantMap registered = json(registerApp(QStringLiteral("dora"), QStringLiteral("password-D")));
    const QString deviceId = registered.value(QStringLiteral("deviceid")).toString();
    const QString shadowKey = registered.value(QStringLiteral("shadowkey")).toString();
    ASSERT_FALSE(deviceId.isEmpty());
    const QVariantMap verified = json(onDevice("verifyAppRegisteration", deviceId, shadowKey));
    EXPECT_TRUE(verified.value(QStringLiteral("registered")).toBool()) << CJson::serialize(verified).constData();
    EXPECT_TRUE(verified.value(QStringLiteral("passwordok")).toBool());
    EXPECT_FALSE(verified.value(QStringLiteral("duplicate_registration")).toBool());

    const QVariantMap wrong = json(onDevice("verifyAppRegisteration", deviceId, QStringLiteral("not-the-key")));
    EXPECT_FALSE(wrong.value(QStringLiteral("passwordok")).toBool());
    EXPECT_FALSE(wrong.value(QStringLiteral("registered")).toBool());

    // Dora's limit lowered to her first device: the app's is beyond it.
    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("device_limit"), 1}});
    const QVariantMap beyond = json(onDevice("verifyAppRegisteration", deviceId, shadowKey));
    EXPECT_TRUE(beyond.value(QStringLiteral("duplicate_registration")).toBool()) << CJson::serialize(beyond).constData();
    EXPECT_TRUE(beyond.value(QStringLiteral("passwordok")).toBool());
    EXPECT_FALSE(beyond.value(QStringLiteral("registered")).toBool());
    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("device_limit"), 0}});

    EXPECT_EQ(onDevice("deregisterApp", deviceId, shadowKey).m_Body, "{ \"result\" : true }");
    bool removed = false;
    for (const QJsonValue& device : devices()) {
        if (QString::number(device.toObject().value(QStringLiteral("id")).toInt()) == deviceId)
            removed = device.toObject().value(QStringLiteral("removed")).toInt() != 0;
    }
    EXPECT_TRUE(removed);
    const Reply again = onDevice("deregisterApp", deviceId, shadowKey);
    EXPECT_EQ(again.m_Status, 400);
    EXPECT_EQ(error(again), 21);
}

// Five failed checks from one address lock it out for a minute, with no
// request to the server; the lock-out is shared with the login.
TEST_F(AppRegistrationApiTest, failuresLockTheAddressOut)
{
    for (int i = 0; i < CLoginThrottle::c_MaxFailures; ++i)
        EXPECT_TRUE(json(registerApp(QStringLiteral("dora"), QStringLiteral("guess"))).value(QStringLiteral("bad_passwd")).toBool()) << i;
    const int requests = standIn().requestLog().size();
    for (const Reply& reply : {registerApp(QStringLiteral("dora"), QStringLiteral("password-D")),
                               onDevice("verifyAppRegisteration", QStringLiteral("2"), QStringLiteral("s")),
                               onDevice("deregisterApp", QStringLiteral("2"), QStringLiteral("s")),
                               form("/login", "username=carl&password=password-C")}) {
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(error(reply), 51);
    }
    EXPECT_EQ(standIn().requestLog().size(), requests);
    m_Now += CLoginThrottle::c_LockOutMs;
    EXPECT_TRUE(json(registerApp(QStringLiteral("dora"), QStringLiteral("password-D"))).value(QStringLiteral("registered")).toBool());
}
