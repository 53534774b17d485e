// The logged-in user against the registration stand-in: profile fields,
// e-mail and password changes, the profile picture and the storage refresh;
// and the settings imports that need the account (encrypted backups, the key
// repository).
#include "RegServerCom/CRegServerSendersTest.h"

#include "RegServerCom/CPublicUserData.h"
#include "models/CCurrentUser.h"
#include "models/CSettingsContext.h"

#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"

#include <QImage>
#include <QSignalSpy>

namespace {

class CurrentUserTest : public SendersTest
{
protected:
    void TearDown() override
    {
        drainFetch();
        QCoreApplication::processEvents();
        // A dialog left open would keep the managers from showing the next
        // test's; answers to closed ones are ignored.
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            alert.answer(CAlertResponse(CNativeButtonDialog::Ok));
        CNativeDialogPresenterService::install(nullptr);
        SendersTest::TearDown();
    }

    // The alerts shown so far as "title|text".
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            texts.append(alert.request.title() + QLatin1Char('|') + alert.request.text());
        return texts;
    }

    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
};

} // namespace

TEST_F(CurrentUserTest, anEmptyNameStoresNothingButStillAnnouncesTheUser)
{
    CCurrentUser user;
    const QString before = user.name();
    const int requests = served().size();
    QSignalSpy changed(&user, &CCurrentUser::userChanged);
    user.setName(QString());
    ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() >= 1; }));
    EXPECT_EQ(user.name(), before);
    EXPECT_EQ(served().size(), requests);
}

TEST_F(CurrentUserTest, passwordsAreCheckedForLengthBeforeTheOldOneIsAskedFor)
{
    CCurrentUser user;
    const struct
    {
        const char* oldPassword;
        const char* newPassword;
        const char* text;
    } cases[] = {
        {"", "1234567", "Invalid password|Password must be at least 8 characters long."},
        {"old", "1234567", "Invalid password|Password must be at least 8 characters long."},
        {"", "12345678", "Invalid password|Password required."},
    };
    int expected = 0;
    for (const auto& c : cases) {
        user.setPassword(QString::fromLatin1(c.oldPassword), QString::fromLatin1(c.newPassword), false);
        ASSERT_TRUE(m_Presenter->waitForAlerts(++expected)) << c.text;
        EXPECT_EQ(alertTexts().last(), QString::fromLatin1(c.text));
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    }
    // A refused old password is the server's answer, shown as it says it.
    QSignalSpy changed(&user, &CCurrentUser::passwordChanged);
    user.setPassword(QStringLiteral("not-the-password"), QStringLiteral("a-new-password"), false);
    ASSERT_TRUE(m_Presenter->waitForAlerts(++expected, 30000));
    EXPECT_TRUE(alertTexts().last().startsWith(QStringLiteral("Unable to set password|")));
    EXPECT_EQ(changed.count(), 0);
}

// The window's "Log Out of the Account": the stored login is forgotten, so
// the next start asks for a login (as any account), and the program ends.
TEST_F(CurrentUserTest, loggingOutOfTheProgramForgetsTheLoginAndEndsTheProgram)
{
    CCurrentUser user;
    int stops = 0;
    CCurrentUser::s_QuitProgram = [&stops]() { ++stops; };
    ASSERT_FALSE(client()->isPasswordWrong());
    user.logOutOfProgram();
    CCurrentUser::s_QuitProgram = nullptr;
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(client()->isPasswordWrong());
    EXPECT_TRUE(client()->isLoginRequired(false));
    EXPECT_TRUE(client()->getShadowKey().isEmpty());
}

TEST_F(CurrentUserTest, onlyAWellFormedAddressOnOneLineIsAccepted)
{
    const struct
    {
        const char* address;
        bool accepted;
    } cases[] = {
        {"ann@example.org", true},  {"a@b.c", true},         {"a@b", false},          {"@b.c", false},
        {"a@.c", false},             {"a@b.", false},         {"a b@c d.e", false},    {"a@b.c\n", false},
        {"a@b.c\nBcc: x@y.z", false}, {"\na@b.c", false},     {"a@b.c\r", false},      {"a\t@b.c", false},
        {"a\x01@b.c", false},       {"a@b.c\xc2\xa0", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCurrentUser::isAcceptableEmail(QString::fromUtf8(c.address)), c.accepted) << c.address;
}

TEST_F(CurrentUserTest, anEmailChangeIsAnsweredWithWhatTheServerSaid)
{
    makeUser(QStringLiteral("bob"), QStringLiteral("bob@example.com"), false);
    CCurrentUser user;
    QSignalSpy changed(&user, &CCurrentUser::userChanged);
    const struct
    {
        const char* address;
        const char* alert;
        bool sent;
    } cases[] = {
        {"a@b", "Error|Invalid email address.", false},
        {"a b@c d.e", "Error|Invalid email address.", false},
        {"alice@new.example.org\n", "Error|Invalid email address.", false},
        {"bob@example.com", "Error|Email address is already in use.", true},
        {"alice@new.example.org",
         "Info|A confirmation email has been sent to alice@new.example.org. Your email address will be updated on "
         "the server once you have clicked on the confirmation link in the email.",
         true},
    };
    int alerts = 0;
    for (const auto& c : cases) {
        const int requests = served().size();
        const int notices = changed.count();
        user.setEmail(QString::fromLatin1(c.address));
        ASSERT_TRUE(m_Presenter->waitForAlerts(++alerts, 30000)) << c.address;
        EXPECT_EQ(alertTexts().last(), QString::fromLatin1(c.alert));
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        EXPECT_EQ(served().size() > requests, c.sent) << c.address;
        ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() > notices; })) << c.address;
    }
    // The address awaiting confirmation is what the page shows, and asking
    // for it again sends nothing.
    EXPECT_EQ(user.email(), QStringLiteral("alice@new.example.org"));
    const int requests = served().size();
    user.setEmail(QStringLiteral("alice@new.example.org"));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(served().size(), requests);
    EXPECT_EQ(m_Presenter->alerts().size(), alerts);
}

TEST_F(CurrentUserTest, aPictureIsStoredAsAPngThatFitsTheProfileSquare)
{
    CCurrentUser user;
    const struct
    {
        QSize given;
        QSize stored;
    } cases[] = {{QSize(4000, 1000), QSize(240, 60)}, {QSize(100, 100), QSize(240, 240)}};
    for (const auto& c : cases) {
        const QString before = client()->getProfilePicureID();
        QImage image(c.given, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        user.setProfileImage(image);
        ASSERT_TRUE(modelsWaitUntil([&] { return client()->getProfilePicureID() != before; }, 30000));
        const QByteArray bytes = CPublicUserData::readProfilePicture(client()->getProfilePicureID());
        ASSERT_TRUE(bytes.startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(bytes, "PNG").size(), c.stored);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());

    user.clearProfilePicture();
    EXPECT_TRUE(modelsWaitUntil([&] { return client()->getProfilePicureID().isEmpty(); }, 30000));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

TEST_F(CurrentUserTest, changedSpacesRefreshTheStorageFiguresOnceForAWhile)
{
    CCurrentUser user;
    user.setMyCloudServerDelay(300);
    QSignalSpy changed(&user, &CCurrentUser::myCloudServerChanged);
    for (int i = 0; i < 5; ++i)
        emit CSwitchBoard::instance()->doSpaceModified(quint32(i + 1));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.count(), 1);
    // The timer ran out once; nothing more is pending.
    EXPECT_FALSE(changed.wait(600));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CurrentUserTest, encryptedBackupsWithoutTheSuperPinWaitForTheNextLogin)
{
    CSettingsContext context;
    QSignalSpy running(&context, &CSettingsContext::importRunningChanged);
    const QStringList files = {QStringLiteral("/b/one.klbk"), QStringLiteral("/b/two.eklbk")};
    EXPECT_FALSE(context.importFromBackupFiles(files));
    EXPECT_EQ(running.count(), 0);
    EXPECT_EQ(client()->getBackupsToLoad(), files);
    // The flag is handed to the start-up object's thread, not set and
    // waited for on this one.
    EXPECT_FALSE(client()->getOnceOffLogin().testFlag(CRegServer::OOL_Backups));
    EXPECT_TRUE(modelsWaitUntil([&] { return client()->getOnceOffLogin().testFlag(CRegServer::OOL_Backups); }));
    EXPECT_EQ(context.getBackupsToLoad(), files);
}

TEST_F(CurrentUserTest, aKeyRepositoryTheServerHasSwitchedOffIsAnImportError)
{
    CSettingsContext context;
    context.importFromKeyRepository();
    EXPECT_TRUE(context.importRunning());
    ASSERT_TRUE(modelsWaitUntil([&] { return !context.importRunning(); }, 30000));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(alertTexts().last(),
              QStringLiteral("Import error|The Key Repository is disabled on the Registration Server."));
    // Nothing came in: no backup file is due for it.
    EXPECT_FALSE(context.isBackupRequired());
}

TEST_F(CurrentUserTest, anAccountOfAnAuthenticationServiceIsToldItSetsNoPasswordHere)
{
    client()->setUseAuthService(true);
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::setPasswordEnabledChanged);
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::EnableSetPassword, true));
    ASSERT_TRUE(modelsWaitUntil([&] { return !changed.isEmpty(); }));
    // The setting says yes; the property, and so its signal, says no.
    EXPECT_FALSE(changed.last().at(0).toBool());
    EXPECT_FALSE(context.setPasswordEnabled());
    client()->setUseAuthService(false);
    EXPECT_TRUE(context.setPasswordEnabled());
}
