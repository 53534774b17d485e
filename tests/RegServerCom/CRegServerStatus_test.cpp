// The registration client's status, once-off login, checks, texts, web
// links and password hash, on the client's own record.
#include "CRegServerTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "app/CTranslations.h"
#include "core/CTaskManager.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class RegServerStatusTest : public CRegServerTestWorld
{
protected:
    void SetUp() override
    {
        CRegServerTestWorld::SetUp();
        client()->clearRecord();
        client()->setOnceOffLogin(CRegServer::OOL_None);
    }
    void TearDown() override
    {
        client()->setOnceOffLogin(CRegServer::OOL_None);
        client()->clearRecord();
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
        CRegServerTestWorld::TearDown();
    }
    static CRegServer* client() { return CKernel::sRegServer(); }

    // A logged-in account of this device.
    static void loggedIn()
    {
        client()->setRegUserName(QStringLiteral("alice"));
        client()->setRegServerDeviceID(42);
        client()->setAccountActive(true);
    }
};

TEST_F(RegServerStatusTest, statusFollowsOnePrecedenceAndDecidesTheLogin)
{
    struct Case
    {
        const char* what;
        std::function<void()> make;
        CRegServer::Status status;
        bool loginRequired;
    };
    const std::vector<Case> cases = {
        {"no registration", [] {}, CRegServer::S_NotRegistered, true},
        {"not activated",
         [] {
             loggedIn();
             client()->setAccountActive(false);
         },
         CRegServer::S_NotActivated, true},
        {"password wrong",
         [] {
             loggedIn();
             client()->setPasswordWrong(true);
         },
         CRegServer::S_PasswordWrong, true},
        {"login expired",
         [] {
             loggedIn();
             client()->setLoginExpired(true);
         },
         CRegServer::S_PasswordWrong, true},
        {"user disabled beats password wrong",
         [] {
             loggedIn();
             client()->setPasswordWrong(true);
             client()->setUserDisabled(true);
         },
         CRegServer::S_UserDisabled, false},
        {"wiped out beats disabled",
         [] {
             loggedIn();
             client()->setUserDisabled(true);
             client()->setDeviceWipedOut(true);
         },
         CRegServer::S_DeviceWipedOut, false},
        {"logged in", [] { loggedIn(); }, CRegServer::S_LoggedIn, false},
        {"locked under the super PIN",
         [] {
             loggedIn();
             CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
         },
         CRegServer::S_SuperPinLocked, true},
        {"screen locked",
         [] {
             loggedIn();
             client()->setOnceOffLogin(CRegServer::OOL_ScreenLocked);
         },
         CRegServer::S_OnceOffLogin, true},
    };
    for (const Case& c : cases) {
        client()->clearRecord();
        client()->setOnceOffLogin(CRegServer::OOL_None);
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
        c.make();
        EXPECT_EQ(client()->getRegistrationStatus(), c.status) << c.what;
        EXPECT_EQ(client()->isLoginRequired(false), c.loginRequired) << c.what;
        EXPECT_TRUE(client()->hasRegistrationStatus(7, c.status)) << c.what;
    }
}

TEST_F(RegServerStatusTest, aRequiredProfileNeedsTheFullNameAndAnAddress)
{
    loggedIn();
    CSettings::instance()->setSetting(CSetting::RequireProfile, true);
    EXPECT_TRUE(client()->isLoginRequired(true));
    EXPECT_FALSE(client()->isLoginRequired(false));
    client()->setFullName(QStringLiteral("Alice Example"));
    EXPECT_TRUE(client()->isLoginRequired(true)) << "no e-mail address";
    client()->setRegEmail(QStringLiteral("alice@example.org"));
    EXPECT_FALSE(client()->isLoginRequired(true));
    CSettings::instance()->setSetting(CSetting::RequireProfile, false);
    client()->setFullName(QString());
    EXPECT_FALSE(client()->isLoginRequired(true));
}

TEST_F(RegServerStatusTest, onceOffLoginStepsCompleteAndCancel)
{
    loggedIn();
    QSignalSpy changed(client(), &CRegServer::onceOffLoginChanged);
    CTaskManager::instance()->resetQueues();
    CTask::setTasksMayStart(true);
    CTask* repository = client()->registrationTask(CTask::T_RegRepo);
    ASSERT_NE(repository, nullptr);
    repository->unschedule();

    client()->setOnceOffLogin(CRegServer::OOL_ProtectionSettings);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 2);
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_OnceOffLogin);
    client()->setOnceOffLogin(CRegServer::OOL_Completed);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 4) << "2 turns into 4";
    EXPECT_EQ(client()->getRegistrationStatus(), CRegServer::S_LoggedIn);
    client()->setOnceOffLogin(CRegServer::OOL_ProtectionSettings);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 2) << "2 clears 4";

    client()->setOnceOffLogin(CRegServer::OOL_None);
    client()->setBackupsToLoad({QStringLiteral("a.zip")});
    client()->setOnceOffLogin(CRegServer::OOL_Backups);
    client()->setOnceOffLogin(CRegServer::OOL_RegRepo);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 48);
    EXPECT_FALSE(client()->isRegRepoRunnable());
    client()->setOnceOffLogin(CRegServer::OOL_Completed);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 0);
    EXPECT_EQ(client()->getBackupsToLoad(), QStringList{QStringLiteral("a.zip")}) << "kept for the importer";
    EXPECT_NE(repository->getQueue(), nullptr) << "16 schedules the key repository";
    EXPECT_TRUE(client()->isRegRepoRunnable());
    repository->unschedule();
    CTask::setTasksMayStart(false);

    client()->setOnceOffLogin(CRegServer::OOL_Backups);
    client()->setOnceOffLogin(CRegServer::OOL_None);
    EXPECT_EQ(int(client()->getOnceOffLogin()), 0);
    EXPECT_TRUE(client()->getBackupsToLoad().isEmpty()) << "a cancel drops them";

    const int before = changed.count();
    client()->setOnceOffLogin(CRegServer::OOL_None);
    EXPECT_EQ(changed.count(), before) << "no change, no signal";
}

TEST_F(RegServerStatusTest, checksOfTheLoginDialog)
{
    struct Case
    {
        const char* what;
        std::function<bool(CPhrase&)> check;
        bool result;
        int phrase;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"empty password", [](CPhrase& p) { return CRegServer::checkPassword(QString(), p, true); }, false, 147,
         "Please enter a password."},
        {"short new password",
         [](CPhrase& p) { return CRegServer::checkPassword(QStringLiteral("abcdefg"), p, true); }, false, 148,
         "Password must be at least 8 characters long."},
        {"new password of 8", [](CPhrase& p) { return CRegServer::checkPassword(QStringLiteral("abcdefgh"), p, true); },
         true, 0, ""},
        {"old password of 1", [](CPhrase& p) { return CRegServer::checkPassword(QStringLiteral("a"), p, false); },
         true, 0, ""},
        {"no repetition", [](CPhrase& p) { return CRegServer::verifyPassword(QString(), QStringLiteral("x"), p); },
         false, 149, "Please verify the password."},
        {"other repetition",
         [](CPhrase& p) { return CRegServer::verifyPassword(QStringLiteral("a"), QStringLiteral("b"), p); }, false, 150,
         "The verification password does not match the new password."},
        {"same repetition",
         [](CPhrase& p) { return CRegServer::verifyPassword(QStringLiteral("a"), QStringLiteral("a"), p); }, true, 0,
         ""},
        {"no temporary password", [](CPhrase& p) { return CRegServer::checkTemporaryPassword(QString(), p); }, false,
         151, "Please enter the temporary password you received via email."},
        {"temporary of 3", [](CPhrase& p) { return CRegServer::checkTemporaryPassword(QStringLiteral("abc"), p); },
         false, 152, "Temporary password is incorrect."},
        {"temporary of 4", [](CPhrase& p) { return CRegServer::checkTemporaryPassword(QStringLiteral("abcd"), p); },
         true, 0, ""},
    };
    for (const Case& c : cases) {
        CPhrase phrase;
        EXPECT_EQ(c.check(phrase), c.result) << c.what;
        EXPECT_EQ(int(phrase.m_PhraseID), c.phrase) << c.what;
        if (c.phrase != 0)
            EXPECT_EQ(phrase.toString(), QString::fromUtf8(c.text)) << c.what;
    }
}

// A new user name keeps to the characters "reg-name-complexity" allows.
TEST_F(RegServerStatusTest, newUserNamesFollowTheNameComplexity)
{
    struct Case
    {
        const char* complexity;
        QString name;
        int phrase;
    };
    const QString bmpOutside = QString::fromUcs4(U"ali😀ce");
    const Case cases[] = {
        {"basic-ascii", QStringLiteral("alice_b.c-9"), 0},
        {"basic-ascii", QStringLiteral("alice b"), 71},
        {"basic-ascii", QStringLiteral("al\u00efce"), 71},
        {"basic-ascii-or-magic", QStringLiteral("alice@x"), 71},
        {"non-space-ascii", QStringLiteral("alice@x+1"), 0},
        {"non-space-ascii", QStringLiteral("alice b"), 72},
        {"non-space-ascii", QString::fromUtf8("al\xc3\xaf" "ce"), 73},
        {"non-space-ascii", QStringLiteral("al\x1f" "ce"), 74},
        {"non-space-ascii", QStringLiteral("al$ce"), 76},
        {"printable-unicode", bmpOutside, 0},
        {"printable-unicode", QString::fromUtf8("al\xc3\xaf" "ce"), 0},
        {"printable-unicode", QStringLiteral("alice b"), 72},
        {"printable-unicode", QString(QChar(0x200B)) + QStringLiteral("x"), 75},
        {"all-unicode", QStringLiteral("alice b;$"), 0},
        {"all-unicode", QStringLiteral("al\x7f" "ce"), 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.complexity) + " " + c.name.toStdString());
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::RegNameComplexity, c.complexity));
        CPhrase phrase;
        EXPECT_EQ(CRegServer::isRegNameAllowed(c.name, phrase), c.phrase == 0);
        EXPECT_EQ(int(phrase.m_PhraseID), c.phrase);
    }
    CPhrase phrase;
    CRegServer::isRegNameAllowed(QStringLiteral("al\x1f" "ce"), phrase);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Control characters are not allowed in usernames (0x1F)."));
    CSettings::instance()->removeSetting(CSetting::RegNameComplexity);
}

TEST_F(RegServerStatusTest, serverStatusTexts)
{
    const std::vector<std::pair<CRegResult::Code, const char*>> cases = {
        {CRegResult::eRegUnknownUser, "Unknown user."},
        {CRegResult::eRegPasswordIncorrect, "Password incorrect."},
        {CRegResult::eRegRegistrationLimit, "Registration limit exceeded."},
        {CRegResult::eRegSuperPinRequired, "Super PIN or recovery code required."},
        {CRegResult::eRegNotActivated, "Registration not yet activated."},
        {CRegResult::eRegAccessDenied, "Access denied by Registration Server."},
        {CRegResult::eRegCommsFailure, "Failed to connect to the Registration Server."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRegServer::translateServerStatus(c.first, QString(), CRegServer::PT_Password).toString(),
                  QString::fromUtf8(c.second))
            << int(c.first);
    EXPECT_TRUE(CRegServer::translateServerStatus(CRegResult::eRegSelectUserByEmail, QStringLiteral("a@b.c"),
                                                  CRegServer::PT_Password)
                    .toString()
                    .contains(QStringLiteral("a@b.c")));
    EXPECT_EQ(CRegServer::translateServerStatus(CRegResult::eRegPasswordIncorrect, QString(),
                                                CRegServer::PT_TemporaryPassword)
                  .toString(),
              QStringLiteral("Temporary password incorrect."));
    EXPECT_TRUE(CRegServer::translateServerStatus(CRegResult::Code(-7777), QString(), CRegServer::PT_Password)
                    .toString()
                    .contains(QStringLiteral("-7777")));
}

TEST_F(RegServerStatusTest, webPageLinks)
{
    client()->setRegUserName(QStringLiteral("J\u00f6rg"));
    // The language is the code of the program's translation, not the
    // setting's locale name.
    CTranslations* translations = CTranslations::instance();
    translations->addSearchPath(CPath(QStringLiteral(":/translations/Translations")));
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::Language, QStringLiteral("de_DE")));
    ASSERT_TRUE(translations->installAppTranslation(QLocale(QStringLiteral("de_DE"))));
    const QString recovery = client()->getGotoUrl(CRegServer::GU_Recovery, 0, 0, QString(), QString(), QString());
    EXPECT_TRUE(translations->installAppTranslation(QLocale(QLocale::English, QLocale::AnyCountry)));
    EXPECT_TRUE(recovery.endsWith(QStringLiteral("&p=recovery&u=SsO2cmc"))) << recovery.toStdString();
    EXPECT_TRUE(recovery.contains(QStringLiteral("?lang=de&distr=") + client()->getDistributor() +
                                  QStringLiteral("&platf=")))
        << recovery.toStdString();
    EXPECT_FALSE(recovery.contains(QStringLiteral("&cookie=")));
    EXPECT_FALSE(recovery.contains(QStringLiteral("&dev=")));

    client()->setRegServerDeviceID(42);
    const QString login = client()->getGotoUrl(CRegServer::GU_Login, 800, 600, QString(), QString(), QString());
    for (const char* item : {"&dev=42", "&size=800x600", "&page=login"})
        EXPECT_TRUE(login.contains(QLatin1String(item))) << item << " in " << login.toStdString();
    EXPECT_FALSE(client()->getGotoUrl(CRegServer::GU_Login, 800, 0, QString(), QString(), QString())
                     .contains(QStringLiteral("&size=")));
    client()->setExtCookie(QStringLiteral("c1"));
    EXPECT_TRUE(client()->getGotoUrl(CRegServer::GU_Help, 0, 0, QString(), QString(), QString())
                    .endsWith(QStringLiteral("&cookie=c1&page=help")));
    const std::vector<std::pair<CRegServer::GotoUrl, const char*>> pages = {
        {CRegServer::GU_Registration, "&page=register"},
        {CRegServer::GU_LostPassword, "&page=lostpassword"},
        {CRegServer::GU_ProviderInfo, "&page=providerinfo"},
        {CRegServer::GU_Privacy, "&page=privacy"}};
    for (const auto& page : pages)
        EXPECT_TRUE(client()->getGotoUrl(page.first, 0, 0, QString(), QString(), QString())
                        .endsWith(QLatin1String(page.second)))
            << page.second;
}

TEST_F(RegServerStatusTest, accountCredentialsMatchByEitherNameInAnyCase)
{
    client()->setRegUserName(QStringLiteral("Alice"));
    client()->setLocalUserPasswordMD5(client()->getMD6Hash(QStringLiteral("right horse")));
    struct Case
    {
        const char* name;
        const char* password;
        bool matches;
    };
    const Case cases[] = {
        {"Alice", "right horse", true},   {"aLICE", "right horse", true}, {"Alice", "right horse ", false},
        {"Alice", "Right horse", false},  {"Alice", "", false},           {"bob", "right horse", false},
        {"", "right horse", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(client()->checkLoginNameAndPassword(QString::fromUtf8(c.name), QString::fromUtf8(c.password)),
                  c.matches)
            << c.name << " / " << c.password;
    // Without a stored hash nothing matches, not even an empty password.
    client()->setLocalUserPasswordMD5(QString());
    EXPECT_FALSE(client()->checkLoginNameAndPassword(QStringLiteral("Alice"), QString()));
}

TEST_F(RegServerStatusTest, passwordHashIsSaltedAsTypedAndTheSaltIsProtected)
{
    const QByteArray salt = CSettings::instance()->getSettingAsString(CSetting::PasswordHashSalt).toUtf8();
    ASSERT_EQ(salt.size(), 10);
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash("secret " + salt, QCryptographicHash::Md5).toHex());
    bool superPin = true;
    EXPECT_EQ(client()->getMD6Hash(QStringLiteral("secret "), &superPin), expected);
    EXPECT_FALSE(superPin);
    EXPECT_NE(client()->getMD6Hash(QStringLiteral("secret")), expected) << "not trimmed";
    EXPECT_EQ(client()->getMD6Hash(QStringLiteral("secret ")), expected.toLower());

    CKeyAES key;
    key.initRandom(32);
    const QString text = CSuperPIN::superPintoString(key);
    EXPECT_EQ(client()->getMD6Hash(QStringLiteral("  ") + text, &superPin), CSuperPIN::superPinHash(key.getData()));
    EXPECT_TRUE(superPin);

    // Neither the pre-login settings nor the server may change the salt or
    // the shared secret's text.
    for (CSetting::ID id : {CSetting::PasswordHashSalt, CSetting::SharedSecretText})
        for (CSetting::Origin origin : {CSetting::PreLoginSettings, CSetting::RegistrationServer})
            EXPECT_FALSE(CSettings::isOriginAllowed(id, origin)) << int(id) << " " << int(origin);
    EXPECT_TRUE(CRegServer::sharedSecretFor(QStringLiteral("pw")).equals(CRegServer::sharedSecretFor(QStringLiteral("pw"))));
    EXPECT_FALSE(
        CRegServer::sharedSecretFor(QStringLiteral("pw")).equals(CRegServer::sharedSecretFor(QStringLiteral("pw "))));
}

} // namespace
