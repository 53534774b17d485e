// The window used with the keyboard alone, as a person who never touches
// the mouse uses it: every step is a key sent through the X server, and
// each control that takes a key is checked to have the keyboard first. The
// first start (welcome, licence, a wrong password and its alert, the login,
// the tutorial), then the screens: the settings with a server added and
// made the default, a Space made and opened, its files left with Escape
// and with the menu's "Spaces", and the tray's "Create Space". A picture of
// each step goes under the build tree's gui-shots.
#include "DesktopScreensStage.h"

#include "support/CDesktopActions.h"
#include "support/DesktopWait.h"

namespace {

class DesktopKeyboard : public DesktopScreensStage
{
protected:
    static bool focused(const CDesktopProgram::CItem& item) { return item.visible && item.activeFocus; }

    bool waitForFocus(const QString& name, int timeoutMs = 60000)
    {
        return m_Program.waitForItem(name, focused, timeoutMs);
    }
    // Until the item is hidden or gone (a closed dialog's fields leave the
    // window).
    bool waitForHidden(const QString& name)
    {
        CDesktopProgram::CItem last;
        return m_Program.waitUntil([&] {
            last = m_Program.item(name);
            return !last.found || !last.visible;
        }) || m_Program.fail(QStringLiteral("\"%1\" stays shown").arg(name));
    }
    // The step's failure with the screen and the program's output.
    std::string failed(const QString& what)
    {
        m_Program.fail(what);
        return m_Program.error().toStdString();
    }
    // The object names of the shown buttons of an alert.
    QStringList alertButtons() { return m_Program.names(QStringLiteral("alertButton_")); }

    // From the first screen the program shows to the login page, with keys
    // only: the welcome's button with Space, the licence with Return after
    // a look at its text, a registration page left for the login page.
    void throughWelcomeAndLicence()
    {
        CDesktopProgram::CItem licence;
        bool greeted = false;
        ASSERT_TRUE(m_Program.waitUntil(
            [&] {
                licence = m_Program.item(QStringLiteral("kl_eula_accept"));
                if (focused(licence))
                    return true;
                if (!greeted && focused(m_Program.item(QStringLiteral("introScreenButton")))) {
                    greeted = true;
                    // Tab keeps the keyboard on the one button; Space ends
                    // the screen.
                    m_Program.key(QStringLiteral("Tab"));
                    m_Program.shot(QStringLiteral("keys-welcome"));
                    EXPECT_TRUE(m_Program.item(QStringLiteral("introScreenButton")).activeFocus);
                    m_Program.key(QStringLiteral("space"));
                }
                return false;
            },
            120000))
            << failed(QStringLiteral("the licence did not come with the keyboard on Accept"));
        EXPECT_TRUE(greeted) << "the welcome screen never had the keyboard on its button";

        // The licence shows the program's licence file under the window's
        // name; Backtab reaches its text, Tab goes back to Accept.
        ASSERT_TRUE(waitForHidden(QStringLiteral("logindialog_loading_screen")) &&
                    m_Program.waitForValue(QStringLiteral("kl_eula_panel"), QStringLiteral("opacity"), QStringLiteral("1")))
            << m_Program.error().toStdString();
        const QString licenceText = text(QStringLiteral("kl_eula_text"));
        EXPECT_TRUE(licenceText.startsWith(QLatin1String("Moravelle end-user license agreement")))
            << licenceText.left(200).toStdString();
        EXPECT_TRUE(licenceText.contains(QLatin1String("No warranty"))) << licenceText.toStdString();
        m_Program.shot(QStringLiteral("keys-licence"));
        ASSERT_TRUE(m_Program.key(QStringLiteral("shift+Tab")) && waitForFocus(QStringLiteral("kl_eula_text")))
            << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.key(QStringLiteral("Tab")) && waitForFocus(QStringLiteral("kl_eula_accept")))
            << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();

        bool registration = false;
        ASSERT_TRUE(m_Program.waitUntil([&] {
            registration = focused(m_Program.item(QStringLiteral("kl_reg_user_name")));
            return registration || focused(m_Program.item(QStringLiteral("kl_login_user_name")));
        })) << failed(QStringLiteral("after the licence no page took the keyboard"));
        if (registration)
            ASSERT_TRUE(m_Program.keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("kl_reg_login")) &&
                        m_Program.key(QStringLiteral("Return")))
                << m_Program.error().toStdString();
        ASSERT_TRUE(waitForFocus(QStringLiteral("kl_login_user_name"))) << m_Program.error().toStdString();
    }

    // The account typed on the login page; the tutorial left with Return;
    // the window on the Spaces with the keyboard in their list.
    void logInWithKeys(const QString& password, int startsBefore)
    {
        typeAccount(password);
        ASSERT_FALSE(HasFatalFailure());
        QString shown;
        ASSERT_TRUE(m_Program.waitUntil(
            [&] {
                if (m_Program.completedStarts() <= startsBefore)
                    return false;
                shown = m_Program.screen();
                return shown == QLatin1String("spaces") || shown == QLatin1String("tutorial");
            },
            180000))
            << failed(QStringLiteral("the login did not end on the Spaces (last seen \"%1\")").arg(shown));
        if (shown == QLatin1String("tutorial")) {
            ASSERT_TRUE(waitForFocus(QStringLiteral("tutorialScreenButton"))) << m_Program.error().toStdString();
            m_Program.shot(QStringLiteral("keys-tutorial"));
            ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
        }
        ASSERT_TRUE(m_Program.waitForScreen(QStringLiteral("spaces")) && waitForFocus(QStringLiteral("spaceList")))
            << m_Program.error().toStdString();
    }
};

TEST_F(DesktopKeyboard, aFirstStartGoesThroughWithKeysAlone)
{
    startProgram();
    throughWelcomeAndLicence();
    ASSERT_FALSE(HasFatalFailure());
    const int starts = m_Program.completedStarts();

    // A wrong password: the alert that says so has the keyboard, on its
    // button, and Return sent to whichever window has the keyboard ends it.
    typeAccount(QStringLiteral("not-the-password"));
    ASSERT_FALSE(HasFatalFailure());
    QStringList buttons;
    ASSERT_TRUE(m_Program.waitUntil([&] { return !(buttons = alertButtons()).isEmpty(); }, 120000))
        << failed(QStringLiteral("no alert after a wrong password"));
    ASSERT_TRUE(waitForFocus(buttons.last())) << m_Program.error().toStdString();
    EXPECT_EQ(text(QStringLiteral("alertText")), QStringLiteral("Password incorrect."));
    m_Program.shot(QStringLiteral("keys-password-incorrect"));
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return")));
    ASSERT_TRUE(m_Program.waitUntil([&] { return alertButtons().isEmpty(); }))
        << failed(QStringLiteral("Return did not end the alert"));

    // The keyboard is back on the login page.
    ASSERT_TRUE(m_Program.waitUntil([&] {
        return focused(m_Program.item(QStringLiteral("kl_login_password"))) ||
               focused(m_Program.item(QStringLiteral("kl_login_user_name")));
    })) << failed(QStringLiteral("the login page did not get the keyboard back"));
    logInWithKeys(QLatin1String(c_Password), starts);
    ASSERT_FALSE(HasFatalFailure());
    m_Program.shot(QStringLiteral("keys-spaces"));
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

TEST_F(DesktopKeyboard, theScreensWorkWithKeysAloneAndTheTrayCreatesASpace)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    startProgram();
    throughWelcomeAndLicence();
    ASSERT_FALSE(HasFatalFailure());
    logInWithKeys(QLatin1String(c_Password), 0);
    ASSERT_FALSE(HasFatalFailure());

    // Settings: the first tab has the keyboard; a server added through the
    // dialog, made the default from its row, and Escape back to the Spaces.
    ASSERT_TRUE(press(QStringLiteral("nav_settings")) && waitForFocus(QStringLiteral("generalTab")))
        << m_Program.error().toStdString();
    ASSERT_TRUE(press(QStringLiteral("addServerButton")) && waitForFocus(QStringLiteral("serverNameField")) &&
                m_Program.typeInto(QStringLiteral("serverNameField"), QStringLiteral("Apache")) &&
                m_Program.fillInTabOrder({{QStringLiteral("serverUrlField"), m_Stage.dav().url(QString(), false).toString()},
                                          {QStringLiteral("serverUserField"), QStringLiteral("davuser")},
                                          {QStringLiteral("serverPasswordField"), QStringLiteral("dav-pass-1")}}))
        << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("keys-server-dialog"));
    ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("serverRow"), QStringLiteral("Apache"), nullptr, 120000, true))
        << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("serverList")) &&
                m_Program.key(QStringLiteral("Down")) && press(QStringLiteral("defaultServerButton")))
        << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("serverRow"), QStringLiteral("Apache (default)")))
        << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("keys-settings"));
    ASSERT_TRUE(m_Program.key(QStringLiteral("Escape")) && waitForHidden(QStringLiteral("settingsPage")) &&
                waitForFocus(QStringLiteral("spaceList")))
        << m_Program.error().toStdString();

    // A Space made with the dialog and opened with Return.
    const QString space = QStringLiteral("Orchard");
    QString spaceRow;
    ASSERT_TRUE(press(QStringLiteral("createSpaceButton")) && waitForFocus(QStringLiteral("createSpaceName")) &&
                m_Program.typeInto(QStringLiteral("createSpaceName"), space) && m_Program.key(QStringLiteral("Return")))
        << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space, &spaceRow)) << m_Program.error().toStdString();
    const auto openSpace = [&] {
        return m_Program.keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("spaceList")) &&
               m_Program.key(QStringLiteral("Return")) && waitForFocus(QStringLiteral("fileListScreen"));
    };
    ASSERT_TRUE(openSpace()) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("keys-files"));

    // Escape leaves the Space's files for the list, as "< Back" does.
    ASSERT_TRUE(m_Program.key(QStringLiteral("Escape")) && waitForHidden(QStringLiteral("fileListScreen")) &&
                waitForFocus(QStringLiteral("spaceList")))
        << m_Program.error().toStdString();
    // The menu's "Spaces" pressed while the Spaces show: it stays marked,
    // and so it does when the files are left through it below.
    const auto spacesMarked = [&] {
        return m_Program.waitForValue(QStringLiteral("nav_spaces"), QStringLiteral("marked"), QStringLiteral("true"));
    };
    ASSERT_TRUE(spacesMarked()) << m_Program.error().toStdString();
    ASSERT_TRUE(press(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
    EXPECT_TRUE(spacesMarked()) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("keys-spaces-again"));
    // So does the menu's "Spaces".
    ASSERT_TRUE(openSpace()) << m_Program.error().toStdString();
    ASSERT_TRUE(press(QStringLiteral("nav_spaces")) && waitForHidden(QStringLiteral("fileListScreen")))
        << m_Program.error().toStdString();
    EXPECT_EQ(m_Program.screen(), QStringLiteral("spaces"));
    EXPECT_TRUE(spacesMarked()) << m_Program.error().toStdString();

    // The tray's "Create Space" (the menu's sixth entry from its end) opens
    // the new-Space dialog over the list, from inside a Space's files too.
    ASSERT_TRUE(openSpace()) << m_Program.error().toStdString();
    const QRect tray = CDesktopProgram::trayIcon();
    ASSERT_FALSE(tray.isEmpty()) << "no tray icon of the program in the panel";
    ASSERT_TRUE(CDesktopActions::click(tray.center(), 3));
    ASSERT_TRUE(desktopWaitUntil([] { return CDesktopProgram::trayMenuShown(); }, 20000, 100))
        << "the tray menu did not open";
    m_Program.shot(QStringLiteral("keys-tray-menu"));
    for (int up = 0; up < 6; ++up)
        ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Up")));
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return")));
    ASSERT_TRUE(waitForFocus(QStringLiteral("createSpaceName"))) << m_Program.error().toStdString();
    EXPECT_FALSE(m_Program.item(QStringLiteral("fileListScreen")).visible);
    m_Program.shot(QStringLiteral("keys-tray-create-space"));
    // Escape closes the dialog and leaves the keyboard in the list.
    ASSERT_TRUE(m_Program.key(QStringLiteral("Escape")) && waitForHidden(QStringLiteral("createSpaceName")) &&
                waitForFocus(QStringLiteral("spaceList")))
        << m_Program.error().toStdString();

    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

} // namespace
