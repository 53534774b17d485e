// The account requests against the registration stand-in through the real
// server: the requests before login, the e-mail address and profile, the
// profile picture in and out (with the headers that keep an SVG from running
// in the API's origin), recovery data, the Space keys of the key repository
// and local encryption.
#include "RegStandInApiWorld.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegistration.h"
#include "api/CJsonApi.h"
#include "core/CUserManager.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

// The bytes of a literal, its zero bytes included.
template <int N>
QByteArray bytesOf(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

QByteArray png(int size)
{
    QByteArray bytes = bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

QByteArray bmp()
{
    return bytesOf("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0") +
           QByteArray(28, '\0');
}

const QByteArray c_Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\">"
                         "<script>alert(document.cookie)</script></svg>";

class AccountApiTest : public RegStandInApiTest
{
protected:
    void SetUp() override
    {
        RegStandInApiTest::SetUp();
        makeAccount(QStringLiteral("carl"), QStringLiteral("password-C"));
    }

    Reply picture(const QByteArray& method, const QByteArray& body, const QByteArray& cookie) const
    {
        return request(method, "/api/setProfilePicture", {cookie, "Content-Type: application/octet-stream"}, body);
    }
};

} // namespace

// Before login: a temporary password by e-mail and a new activation
// e-mail, under "/api/" and at the root paths.
TEST_F(AccountApiTest, passwordResetAndActivationMailBeforeLogin)
{
    const Reply missing = form("/api/requestResetPassword", "username=");
    EXPECT_EQ(missing.m_Status, 400);
    EXPECT_EQ(error(missing), 20);
    EXPECT_EQ(message(missing), QStringLiteral("Missing Parameter: 'username'"));
    EXPECT_EQ(commands(QStringLiteral("sendPasswd")), 0);

    const Reply unknown = form("/requestResetPassword", "username=nobody");
    EXPECT_EQ(unknown.m_Status, 400);
    EXPECT_EQ(error(unknown), 21);
    EXPECT_FALSE(message(unknown).isEmpty());

    for (const QByteArray path : {"/requestResetPassword", "/api/requestResetPassword"}) {
        const Reply sent = form(path, "username=carl");
        EXPECT_EQ(sent.m_Body, "{ \"result\" : true }") << path.constData();
    }
    EXPECT_EQ(emails(QStringLiteral("tmppassword")), 2);
    EXPECT_EQ(get("/api/requestResetPassword?username=carl").m_Status, 405);

    // The activation mail goes to the account registered on this device.
    CPhrase phrase;
    QString url;
    ASSERT_EQ(CRegServer::instance()->registerUser(QStringLiteral("fay"), QStringLiteral("password-F"),
                                                   QStringLiteral("fay@example.org"), QString(), url, phrase),
              CRegResult::eRegOK);
    const int before = emails(QStringLiteral("activation"));
    EXPECT_EQ(get("/requestActivationEmail").m_Body, "{ \"result\" : true }");
    EXPECT_EQ(form("/api/requestActivationEmail", QByteArray()).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(emails(QStringLiteral("activation")), before + 2);

    standIn().addFault({{QStringLiteral("command"), QStringLiteral("getactivation")},
                        {QStringLiteral("action"), QStringLiteral("intresult")},
                        {QStringLiteral("value"), -14}});
    const Reply refused = get("/requestActivationEmail");
    EXPECT_EQ(refused.m_Status, 400);
    EXPECT_EQ(error(refused), 3);
    EXPECT_FALSE(message(refused).isEmpty());
}

TEST_F(AccountApiTest, accountEmailAndProfileInfo)
{
    const QByteArray cookie = logIn("carl", "password-C");
    ASSERT_FALSE(cookie.isEmpty());
    EXPECT_EQ(form("/api/setAccountEmail", "email=carl.new@example.org", {cookie}).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(emails(QStringLiteral("emailchange")), 1);
    const Reply bad = form("/api/setAccountEmail", "email=not-an-address", {cookie});
    EXPECT_EQ(bad.m_Status, 400);
    EXPECT_EQ(error(bad), 21);
    EXPECT_EQ(form("/api/setAccountEmail", "email=x@example.org").m_Status, 500) << "needs a login";

    CRegServer* account = CRegServer::instance();
    EXPECT_EQ(form("/api/setProfileInfo", "fullName=Carl%20Clay&phone=111&mobile=222&miscellaneous=notes", {cookie})
                  .m_Body,
              "{ \"result\" : true }");
    // Only what is given changes; an empty field is no change either.
    EXPECT_EQ(form("/api/setProfileInfo", "phone=333&mobile=", {cookie}).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(account->getPhone(), QStringLiteral("333"));
    EXPECT_EQ(account->getFullName(), QStringLiteral("Carl Clay"));
    EXPECT_EQ(account->getMobile(), QStringLiteral("222"));
    EXPECT_EQ(account->getProfileNotes(), QStringLiteral("notes"));

    const Reply none = form("/api/setProfileInfo", "unrelated=1", {cookie});
    EXPECT_EQ(none.m_Status, 400);
    EXPECT_EQ(error(none), 20);
    EXPECT_EQ(message(none), QStringLiteral("No profile info given"));
}

// What a picture may be, by its bytes and size, and by the method.
TEST_F(AccountApiTest, profilePicturesAreCheckedBeforeTheyAreStored)
{
    const QByteArray cookie = logIn("carl", "password-C");
    ASSERT_FALSE(cookie.isEmpty());
    struct SCase {
        const char* what;
        QByteArray method;
        QByteArray body;
        int error; // 0: stored
        const char* message;
    };
    const SCase cases[] = {
        {"PNG of exactly 1 MiB", "POST", png(CJsonApi::c_MaxProfilePictureSize), 0, ""},
        {"PUT", "PUT", png(100), 0, ""},
        {"JPEG", "POST", bytesOf("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0") + QByteArray(64, '\0'), 0,
         ""},
        {"SVG", "POST", c_Svg, 0, ""},
        {"GIF", "POST", bytesOf("GIF89a\x01\0\x01\0\0\0\0;"), 21, "Unsupported profile picture"},
        {"BMP", "POST", bmp(), 21, "Unsupported profile picture"},
        {"text", "POST", "just some words, no picture at all", 21, "Unsupported profile picture"},
        {"empty", "POST", QByteArray(), 21, "No profile picture"},
        {"GET", "GET", QByteArray(), 2, "Method not allowed"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = CRegServer::instance()->getProfilePicureID();
        const Reply reply = picture(c.method, c.body, cookie);
        if (c.error == 0) {
            EXPECT_EQ(reply.m_Body, "{ \"result\" : true }");
            EXPECT_EQ(CRegServer::instance()->getProfilePicture(), c.body);
            continue;
        }
        EXPECT_EQ(error(reply), c.error) << reply.m_Body.constData();
        EXPECT_EQ(reply.m_Status, c.error == 2 ? 405 : 400);
        if (c.error != 2)
            EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
        EXPECT_EQ(CRegServer::instance()->getProfilePicureID(), before) << "nothing stored";
    }

    // One byte more is refused as soon as its length is announced, before
    // any of it is sent.
    const Reply early = rawRequest(m_Port, "POST /api/setProfilePicture HTTP/1.1\r\nHost: " + host() + "\r\n" + cookie +
                                               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                               QByteArray::number(CJsonApi::c_MaxProfilePictureSize + 1) + "\r\n\r\n",
                                   QHostAddress(QHostAddress::LocalHost), 5000);
    ASSERT_TRUE(early.m_Complete);
    EXPECT_EQ(error(early), 21);
    EXPECT_EQ(message(early), QStringLiteral("Profile picture too big"));

    EXPECT_EQ(form("/api/clearProfilePicture", QByteArray(), {cookie}).m_Body, "{ \"result\" : true }");
    EXPECT_TRUE(CRegServer::instance()->getProfilePicureID().isEmpty());
    EXPECT_TRUE(CRegServer::instance()->getProfilePicture().isEmpty());
}

// The own picture comes back as it went in, with its type and time, and
// never as a page that runs script; errors are JSON and not cached.
TEST_F(AccountApiTest, profilePicturesAreServedSafely)
{
    const QByteArray cookie = logIn("carl", "password-C");
    ASSERT_FALSE(cookie.isEmpty());
    CUserManager* users = CUserManager::instance();
    const unsigned int registration = CRegServer::instance()->getRegistrationID();
    // The account the address book asks is the super PIN's, which this
    // world records; it is carl's.
    m_Pin->account()->m_UserName = QStringLiteral("carl");
    m_Pin->account()->m_RegistrationID = registration;
    for (const auto& peer : {std::make_pair("carl", 0), std::make_pair("dora", 0), std::make_pair("hilda", 1)})
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName, "
                                                       "RegServerName, RegEmail, AddressFlags) VALUES "
                                                       "(%1, '%2', 'TestReg', '%2@example.org', %3)")
                                            .arg(registration)
                                            .arg(QLatin1String(peer.first))
                                            .arg(peer.second)));
    users->initAddressBook();
    const quint32 self = users->getAddress(QStringLiteral("carl")).getID();
    ASSERT_NE(self, 0u);
    ASSERT_TRUE(users->getAddress(self).isSelf());
    const quint32 dora = users->getAddress(QStringLiteral("dora")).getID();
    const quint32 hilda = users->getAddress(QStringLiteral("hilda")).getID();
    ASSERT_NE(dora, 0u);
    ASSERT_NE(hilda, 0u);
    const auto fetch = [this, &cookie](quint32 id) {
        return get("/api/getProfilePicture?id=" + QByteArray::number(id), {cookie});
    };

    const QByteArray picture = png(5000);
    ASSERT_EQ(this->picture("POST", picture, cookie).m_Body, "{ \"result\" : true }");
    const Reply own = fetch(self);
    EXPECT_EQ(own.m_Status, 200);
    EXPECT_EQ(own.m_Body, picture);
    EXPECT_EQ(own.header("content-type"), "image/png");
    EXPECT_EQ(own.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(own.header("content-security-policy"), "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    EXPECT_FALSE(own.hasHeader("content-disposition"));
    EXPECT_FALSE(own.hasHeader("cache-control"));
    QDateTime modified = QDateTime::fromString(QString::fromLatin1(own.header("last-modified")).chopped(4),
                                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    ASSERT_TRUE(modified.isValid()) << own.header("last-modified").constData();
    modified.setTimeSpec(Qt::UTC);
    EXPECT_LE(qAbs(modified.secsTo(QDateTime::currentDateTimeUtc())), 600);

    ASSERT_EQ(this->picture("POST", c_Svg, cookie).m_Body, "{ \"result\" : true }");
    const Reply svg = fetch(self);
    EXPECT_EQ(svg.m_Body, c_Svg);
    EXPECT_EQ(svg.header("content-type"), "image/svg+xml");
    EXPECT_EQ(svg.header("content-disposition"), "attachment");
    EXPECT_EQ(svg.header("x-content-type-options"), "nosniff");
    EXPECT_TRUE(svg.header("content-security-policy").contains("sandbox"));

    struct SCase {
        QByteArray query;
        int error;
        QString message;
    };
    const SCase errors[] = {
        {"", 20, QStringLiteral("Missing Parameter: 'id'")},
        {"?id=0", 20, QStringLiteral("Missing Parameter: 'id'")},
        {"?id=99999", 42, QStringLiteral("Unknown id=99999")},
        {"?id=" + QByteArray::number(hilda), 42, QStringLiteral("Unknown id=%1").arg(hilda)},
        {"?id=" + QByteArray::number(dora), 1, QStringLiteral("Empty picture")},
    };
    for (const SCase& c : errors) {
        SCOPED_TRACE(c.query.constData());
        const Reply reply = get("/api/getProfilePicture" + c.query, {cookie});
        EXPECT_EQ(error(reply), c.error) << reply.m_Body.constData();
        EXPECT_EQ(message(reply), c.message);
        EXPECT_EQ(reply.header("cache-control"), "no-cache, no-store, must-revalidate");
    }
    ASSERT_EQ(form("/api/clearProfilePicture", QByteArray(), {cookie}).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(error(fetch(self)), 1);
    EXPECT_EQ(fetch(self).m_Status, 500);
}

// Recovery data and local encryption need a session opened with the
// password: the API password alone (Basic) is not enough.
TEST_F(AccountApiTest, recoveryDataAndLocalEncryptionNeedAPasswordSession)
{
    const QByteArray cookie = logIn("carl", "password-C");
    ASSERT_FALSE(cookie.isEmpty());
    const QByteArray apiPassword = basic("carl");

    const Reply basicOnly = form("/api/exportRecoveryData", QByteArray(), {apiPassword});
    EXPECT_EQ(basicOnly.m_Status, 400);
    EXPECT_EQ(error(basicOnly), 55);
    EXPECT_EQ(message(basicOnly), QStringLiteral("Authentication required"));
    const Reply noPin = form("/api/exportRecoveryData", QByteArray(), {cookie});
    EXPECT_EQ(error(noPin), 1);
    EXPECT_EQ(message(noPin), QStringLiteral("Super PIN not activated"));


    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::AllowLocalEncryption, false);
    const Reply disabled = form("/api/setLocalEncryptionEnabled", "enable=true", {cookie});
    EXPECT_EQ(error(disabled), 1);
    EXPECT_EQ(message(disabled), QStringLiteral("Updating of local encryption settings has been disabled"));
    settings->setSetting(CSetting::AllowLocalEncryption, true);
    EXPECT_EQ(error(form("/api/setLocalEncryptionEnabled", "enable=true", {apiPassword})), 55);
    const Reply missing = form("/api/setLocalEncryptionEnabled", QByteArray(), {cookie});
    EXPECT_EQ(error(missing), 20);
    EXPECT_EQ(message(missing), QStringLiteral("Missing Parameter: 'enable'"));
    EXPECT_EQ(error(form("/web/setLocalEncryptionEnabled", "enable=true", {cookie})), 3) << "not for the web GUI";
    settings->setSetting(CSetting::AllowLocalEncryption, false);
    EXPECT_EQ(CSuperPIN::instance()->getEncryptionStatus(), CSuperPIN::ENC_Off);

    // An unlocked super PIN is handed out with its recovery URL and counts as
    // seen; the API password still gets nothing.
    CSuperPIN* superPin = CSuperPIN::instance();
    superPin->setAccount(m_Pin->account());
    const std::shared_ptr<CFakeSuperPinServer> pinServer = m_Pin->useFakeServer();
    m_Pin->account()->m_GotoUrl = QStringLiteral("https://recovery.example/?u=carl");
    ASSERT_TRUE(m_Pin->unlock());
    superPin->setSuperPinStatus(CSuperPIN::ENC_Unlocked);
    EXPECT_EQ(error(form("/api/exportRecoveryData", QByteArray(), {apiPassword})), 55);
    EXPECT_NE(superPin->getSuperPinExported(), 1);
    const Reply exported = form("/api/exportRecoveryData", QByteArray(), {cookie});
    ASSERT_EQ(exported.m_Status, 200) << exported.m_Body.constData();
    EXPECT_TRUE(json(exported).contains(QStringLiteral("superPin")));
    EXPECT_TRUE(json(exported)
                    .value(QStringLiteral("recoveryUrl"))
                    .toString()
                    .startsWith(QStringLiteral("https://recovery.example/?u=carl&s=")))
        << exported.m_Body.constData();
    EXPECT_EQ(superPin->getSuperPinExported(), 1);
}

// The Space keys kept on the server: a repository that is off, an empty
// one, and one whose parcel this account did not seal.
TEST_F(AccountApiTest, spaceKeysFromTheKeyRepository)
{
    const QByteArray cookie = logIn("carl", "password-C");
    ASSERT_FALSE(cookie.isEmpty());
    const Reply off = form("/api/importSpaceKeys", QByteArray(), {cookie});
    EXPECT_EQ(off.m_Status, 400);
    EXPECT_EQ(error(off), 3);
    EXPECT_EQ(message(off), QStringLiteral("Key repository is not enabled"));

    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("carl")}, {QStringLiteral("capability"), 1}});
    EXPECT_EQ(form("/api/importSpaceKeys", QByteArray(), {cookie}).m_Body,
              "{ \"result\" : true, \"spacesImported\" : 0 }");

    // A parcel of another key opens to nothing and imports nothing.
    CRegistration registration(static_cast<CRegistrationData*>(CRegServer::instance()));
    CXMLReader reader;
    const QByteArray parcel = "<parcels><parcel><globalid>p1</globalid><type>space-key</type><pstatus>1</pstatus>"
                              "<contents>" + QByteArray("not sealed by carl").toBase64() + "</contents></parcel></parcels>";
    ASSERT_EQ(registration.setParcels(parcel, &reader), CRegResult::eRegOK);
    EXPECT_EQ(form("/api/importSpaceKeys", QByteArray(), {cookie}).m_Body,
              "{ \"result\" : true, \"spacesImported\" : 0 }");

    standIn().addFault({{QStringLiteral("command"), QStringLiteral("getparcels")},
                        {QStringLiteral("action"), QStringLiteral("http")},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("count"), 0}});
    const Reply failed = form("/api/importSpaceKeys", QByteArray(), {cookie});
    EXPECT_EQ(error(failed), 3);
    EXPECT_NE(failed.m_Body, "{ \"result\" : true, \"spacesImported\" : 0 }");
}
