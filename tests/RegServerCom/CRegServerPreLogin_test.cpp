// Before and around the login against the registration stand-in: the
// pre-login and the server it names, the check of a stored account's
// server, the login through the service's web page, the login with a super
// PIN, choosing among stored accounts, and the own profile and picture.
#include "CRegServerFlowsTest.h"

#include "RegServerCom/CPublicUserData.h"
#include "core/CTaskManager.h"
#include "core/CUserProfile.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBStatement.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

namespace {

class PreLoginTest : public RegServerFlowsTest
{
protected:
    // The hidden inputs of the service's login page after a login there.
    static QMap<QString, QString> webLogin(const QString& user, const QString& password)
    {
        QUrl url = standIn().url(QStringLiteral("/redirector.php"));
        url.setQuery(QStringLiteral("lang=en&distr=LEER&platf=linux&page=login"));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("page"), QStringLiteral("login"));
        form.addQueryItem(QStringLiteral("username"), user);
        form.addQueryItem(QStringLiteral("password"), password);
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        QMap<QString, QString> fields;
        static const QRegularExpression input(QStringLiteral("<input type=\"hidden\" id=\"([^\"]+)\" name=\"[^\"]+\" "
                                                             "value=\"([^\"]*)\">"));
        const QString page = QString::fromUtf8(reply->readAll());
        for (auto it = input.globalMatch(page); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            fields.insert(m.captured(1), m.captured(2));
        }
        return fields;
    }

    static int activityCount(CDBLogType::LogType type)
    {
        CDBQuery query =
            CDBStatement::run(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ?"), {int(type)});
        return query.next() ? query.value(0).toInt() : -1;
    }
};

TEST_F(PreLoginTest, thePreLoginTakesTheServersDistributorAndSettingsAndFollowsOneRedirect)
{
    CRegServer* c = client();
    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("distributor"), QStringLiteral("ACME")},
                       {QStringLiteral("clientsettings"), QStringLiteral("allow-email-login=false\r\n")}});
    bool changed = false;
    QString url;
    CPhrase phrase;
    ASSERT_TRUE(c->preLogin(QStringLiteral("LEER"), changed, url, phrase)) << phrase.toString().toStdString();
    EXPECT_TRUE(changed);
    EXPECT_TRUE(c->getPreLoginDone());
    EXPECT_EQ(c->getDistributor(), QStringLiteral("ACME"));
    EXPECT_EQ(c->getPreLoginDistCode(), QStringLiteral("ACME"));
    EXPECT_EQ(c->getPreLoginSettings(), QStringLiteral("allow-email-login=false\r\n"));
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::AllowEmailLogin), QStringLiteral("false"));
    ASSERT_TRUE(c->preLogin(QString(), changed, url, phrase));
    EXPECT_FALSE(changed) << "the same settings again";

    // New pre-login data make the next pre-login due.
    c->setPreLoginRegData(QStringLiteral("LEER"), QString(), QByteArray(), standIn().name(), QStringLiteral("-> RESET!"));
    EXPECT_FALSE(c->getPreLoginDone());
    EXPECT_EQ(c->getPreLoginDistCode(), QStringLiteral("LEER"));

    // A server that names another one responsible: that one is asked, once.
    CRegStandIn& other = otherStandIn();
    const QByteArray list = "[" + standIn().name().toUtf8() + "]\r\nreg-server-url=" +
                            standIn().regServerUrl().toString().toUtf8() + "\r\nreg-ver=3.1.7\r\n[" +
                            other.name().toUtf8() + "]\r\nreg-server-url=" + other.regServerUrl().toString().toUtf8() +
                            "\r\nreg-ver=3.1.7\r\n";
    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("prelogin"),
                        QJsonObject{{QStringLiteral("servername"), other.name()}, {QStringLiteral("url"), QString()}}},
                       {QStringLiteral("serverlist"), QString::fromUtf8(list)}});
    other.control("POST", QStringLiteral("set"), {{QStringLiteral("serverlist"), QString::fromUtf8(list)}});
    ASSERT_TRUE(c->preLogin(QStringLiteral("LEER"), changed, url, phrase)) << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegServerName(), other.name());
    EXPECT_FALSE(requestsTo(other, QStringLiteral("service.htm")).isEmpty());

    // A redirect to a server the list does not hold ends with phrase 64.
    bind(standIn(), false);
    standIn().control("POST", QStringLiteral("set"),
                      {{QStringLiteral("prelogin"), QJsonObject{{QStringLiteral("servername"), QStringLiteral("Nowhere")},
                                                                {QStringLiteral("url"), QString()}}}});
    EXPECT_FALSE(c->preLogin(QStringLiteral("LEER"), changed, url, phrase));
    EXPECT_EQ(phrase.toString(), QStringLiteral("Not authorized to access Registration Server: \"Nowhere\"."));
}

TEST_F(PreLoginTest, aStoredAccountsServerMustBeInTheList)
{
    CPhrase phrase;
    EXPECT_TRUE(client()->checkRegServer(standIn().name(), phrase));
    EXPECT_TRUE(client()->checkRegServer(QString(), phrase)) << "the account's own";
    EXPECT_FALSE(client()->checkRegServer(QStringLiteral("Elsewhere"), phrase));
    EXPECT_EQ(phrase.toString(), QStringLiteral("Not authorized to access Registration Server: \"Elsewhere\"."));
}

TEST_F(PreLoginTest, theServicesLoginPageLogsInOnceWithItsSecrets)
{
    standIn().control("POST", QStringLiteral("accounts"),
                      {{QStringLiteral("username"), QStringLiteral("wendy")},
                       {QStringLiteral("password"), QStringLiteral("web password")},
                       {QStringLiteral("md5password"), client()->getMD6Hash(QStringLiteral("web password"))},
                       {QStringLiteral("email"), QStringLiteral("wendy@example.org")}});
    const QMap<QString, QString> page = webLogin(QStringLiteral("wendy"), QStringLiteral("web password"));
    const QString token = page.value(QStringLiteral("kl_authentication_token"));
    ASSERT_FALSE(token.isEmpty());
    const QString secret = page.value(QStringLiteral("kl_user_secret"));
    const QString alt = page.value(QStringLiteral("kl_alt_user_secret"));
    const QString cookie = page.value(QStringLiteral("kl_authentication_cookie"));

    CRegServer* c = client();
    QString url;
    CPhrase phrase;
    // Secrets that are not 32 bytes are refused before the server is asked.
    const int before = requestsTo(standIn(), QStringLiteral("service.htm")).size();
    EXPECT_EQ(c->authenticate(QString(), QString(), cookie, token, QStringLiteral("c2hvcnQ"), alt, url, phrase),
              CRegResult::eRegAuthenticationUnverified);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), before);
    EXPECT_EQ(c->authenticate(QStringLiteral("Elsewhere"), QString(), cookie, token, secret, alt, url, phrase),
              CRegResult::eRegUnknownRegServer);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Not authorized to access Registration Server: \"Elsewhere\"."));

    ASSERT_EQ(c->authenticate(standIn().name(), QStringLiteral("LEER"), cookie, token, secret, alt, url, phrase),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("wendy"));
    EXPECT_TRUE(c->isUseAuthService());
    EXPECT_EQ(c->getExtCookie(), cookie);
    EXPECT_TRUE(c->getUserSharedSecret().equals(CKeyAES::fromByteArray(
        QByteArray::fromBase64(secret.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))));
    EXPECT_NE(c->getRegistrationID(), 0u);

    // The token is spent.
    EXPECT_EQ(c->authenticate(standIn().name(), QStringLiteral("LEER"), cookie, token, secret, alt, url, phrase),
              CRegResult::eRegAuthenticationUnverified);
    EXPECT_FALSE(phrase.isEmpty());
}

TEST_F(PreLoginTest, theSuperPinStandsInForThePassword)
{
    CKeyAES key;
    key.initRandom(32);
    const QString pin = CSuperPIN::superPintoString(key);
    makeAccount(standIn(), QStringLiteral("pia"), QStringLiteral("password-P"), QStringLiteral("pia@example.org"));
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("pia")},
                       {QStringLiteral("superpinhash"), CSuperPIN::superPinHash(key.getData())}});
    CRegServer* c = client();
    QString url;
    CPhrase phrase;
    ASSERT_EQ(c->login(QStringLiteral("pia"), QStringLiteral("password-P"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    const CKeyAES secret = c->getUserSharedSecret();
    ASSERT_EQ(c->login(QStringLiteral("pia"), QString(), pin, QString(), url, phrase, nullptr), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_TRUE(c->getUserSharedSecret().equals(secret)) << "the PIN gives no secret: the stored one stays";

    EXPECT_EQ(c->login(QStringLiteral("pia"), QString(), QStringLiteral("1234"), QString(), url, phrase, nullptr),
              CRegResult::eRegPasswordIncorrect)
        << "a text that is no super PIN";
    CKeyAES other;
    other.initRandom(32);
    EXPECT_EQ(c->login(QStringLiteral("pia"), QString(), CSuperPIN::superPintoString(other), QString(), url, phrase,
                       nullptr),
              CRegResult::eRegPasswordIncorrect);
}

TEST_F(PreLoginTest, aStoredAccountIsSelectedByNameOrAddressElseThePreLoginStateComesBack)
{
    CRegServer* c = client();
    QString url;
    CPhrase phrase;
    makeAccount(standIn(), QStringLiteral("sam"), QStringLiteral("password-S"), QStringLiteral("sam@example.org"));
    makeAccount(standIn(), QStringLiteral("tia"), QStringLiteral("password-T"), QStringLiteral("tia@example.org"));
    ASSERT_EQ(c->login(QStringLiteral("sam"), QStringLiteral("password-S"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    const unsigned int sam = c->getRegistrationID();
    c->initPreLoginRegData();
    ASSERT_EQ(c->login(QStringLiteral("tia"), QStringLiteral("password-T"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);

    bool loginRequired = true;
    EXPECT_TRUE(c->selectUserName(QStringLiteral("sam@example.org"), phrase, &loginRequired));
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("sam"));
    EXPECT_EQ(c->getRegistrationID(), sam);
    EXPECT_FALSE(loginRequired);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);

    EXPECT_FALSE(c->selectUserName(QStringLiteral("nobody"), phrase, &loginRequired));
    EXPECT_TRUE(loginRequired);
    EXPECT_TRUE(c->getRegUserName().isEmpty());
    EXPECT_EQ(c->getRegistrationID(), 0u);
    EXPECT_EQ(c->getRegServerName(), standIn().name()) << "the pre-login server";
}

TEST_F(PreLoginTest, theProfileTakesNonEmptyFieldsAndNotesEachChange)
{
    CRegServer* c = client();
    QString url;
    CPhrase phrase;
    makeAccount(standIn(), QStringLiteral("pam"), QStringLiteral("password-M"), QStringLiteral("pam@example.org"));
    ASSERT_EQ(c->login(QStringLiteral("pam"), QStringLiteral("password-M"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    QSignalSpy changed(c, &CRegistrationData::doProfileChanged);

    ASSERT_TRUE(c->saveProfileData(CUserProfile(QStringLiteral("Pam P."), QStringLiteral("pam@work\nexample"),
                                                QString(), QStringLiteral("0170"), QStringLiteral("notes"))));
    EXPECT_EQ(c->getFullName(), QStringLiteral("Pam P."));
    EXPECT_EQ(c->getProfileEmail(), QStringLiteral("pam@work example")) << "one line";
    EXPECT_EQ(c->getMobile(), QStringLiteral("0170"));
    EXPECT_EQ(c->getProfileNotes(), QStringLiteral("notes"));
    EXPECT_EQ(activityCount(CDBLogType::LT_UserProfileUserNameChanged), 1);
    EXPECT_EQ(activityCount(CDBLogType::LT_UserProfileMobileChanged), 1);
    EXPECT_EQ(activityCount(CDBLogType::LT_UserProfilePhoneChanged), 0);
    EXPECT_GE(changed.count(), 1);

    // Empty fields keep their value; an unchanged profile writes nothing.
    ASSERT_TRUE(c->saveProfileData(CUserProfile(QString(), QString(), QString(), QStringLiteral("0170"), QString())));
    EXPECT_EQ(c->getFullName(), QStringLiteral("Pam P."));
    EXPECT_EQ(activityCount(CDBLogType::LT_UserProfileMobileChanged), 1);

    // What was saved is in the stored row.
    CPhrase loaded;
    c->clearRecord();
    ASSERT_TRUE(c->loadRegistrationData(loaded));
    EXPECT_EQ(c->getFullName(), QStringLiteral("Pam P."));
    EXPECT_EQ(c->getProfileNotes(), QStringLiteral("notes"));
}

TEST_F(PreLoginTest, aNewPictureReplacesTheOldFileAndAnEmptyOneRemovesIt)
{
    CRegServer* c = client();
    QString url;
    CPhrase phrase;
    makeAccount(standIn(), QStringLiteral("pix"), QStringLiteral("password-X"), QStringLiteral("pix@example.org"));
    ASSERT_EQ(c->login(QStringLiteral("pix"), QStringLiteral("password-X"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    ASSERT_TRUE(c->setProfilePicture(QByteArray("first picture")));
    const QString first = c->getProfilePicureID();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(CPublicUserData::profilePictureExists(first));
    EXPECT_EQ(c->getProfilePicture(), QByteArray("first picture"));

    ASSERT_TRUE(c->setProfilePicture(QByteArray("second picture")));
    const QString second = c->getProfilePicureID();
    EXPECT_NE(second, first);
    EXPECT_FALSE(CPublicUserData::profilePictureExists(first)) << "the old file goes";
    EXPECT_EQ(c->getProfilePicture(), QByteArray("second picture"));
    EXPECT_TRUE(c->isChanged(CLoginData::C_ProfilePictureID)) << "the upload is due";

    ASSERT_TRUE(c->setProfilePicture(QByteArray()));
    EXPECT_TRUE(c->getProfilePicureID().isEmpty());
    EXPECT_FALSE(CPublicUserData::profilePictureExists(second));
    EXPECT_TRUE(c->getProfilePicture().isEmpty());
    EXPECT_EQ(activityCount(CDBLogType::LT_UserProfilePictureChanged), 3);

    // Without an account nothing can be saved: the new file is removed again.
    c->clearRecord();
    EXPECT_FALSE(c->setProfilePicture(QByteArray("orphan")));
    EXPECT_TRUE(c->getProfilePicureID().isEmpty());
}

TEST_F(PreLoginTest, theServerListIsRenewedOnceAfterLogin)
{
    makeAccount(standIn(), QStringLiteral("rita"), QStringLiteral("password-R"), QStringLiteral("rita@example.org"));
    CTaskManager::instance()->resetQueues();
    CTask::setTasksMayStart(true);
    CTask* rebalance = client()->registrationTask(CTask::T_Rebalance);
    ASSERT_NE(rebalance, nullptr);
    rebalance->unschedule();
    QString url;
    CPhrase phrase;
    EXPECT_EQ(client()->login(QStringLiteral("rita"), QStringLiteral("password-R"), QString(), QString(), url, phrase,
                              nullptr),
              CRegResult::eRegOK);
    EXPECT_NE(rebalance->getQueue(), nullptr);
    rebalance->unschedule();
    CTask::setTasksMayStart(false);
}

} // namespace
