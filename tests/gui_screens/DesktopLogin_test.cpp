// A first start of the real program as a person meets it: the licence, the
// registration page left for the login page, the account typed in, and the
// window on the Spaces, all with the keyboard through the X server.
#include "DesktopScreensStage.h"

namespace {

class DesktopLogin : public DesktopScreensStage
{
};

TEST_F(DesktopLogin, aFirstStartIsLoggedInWithTheKeyboardAndEndsOnTheSpaces)
{
    startProgram();
    ASSERT_TRUE(m_Program.logIn(QLatin1String(c_User), QLatin1String(c_Password), QStringLiteral("login-")))
        << m_Program.error().toStdString();

    // The stand-in made the device of this installation and logged it in.
    EXPECT_EQ(standInRequests(QStringLiteral("connect")), 1);
    EXPECT_EQ(m_Program.screen(), QStringLiteral("spaces"));
    // The login pages went away; one login ended the dialog, so the start
    // went on once.
    EXPECT_FALSE(m_Program.item(QStringLiteral("kl_login_panel")).visible);
    const QString log = CKeldarineWorld::logText(m_World.dataFile(QStringLiteral("logs")));
    EXPECT_EQ(log.count(QStringLiteral("Initializing application")), 1) << log.right(20000).toStdString();
    expectNoQmlErrors();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

} // namespace
