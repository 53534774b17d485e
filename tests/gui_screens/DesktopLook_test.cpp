// Every screen of the window as a person meets it, in English and then in
// German, at the size the window opens with (which is also the smallest it
// allows): the real program logged in, a WebDAV server, a Space with one
// file. A picture of the window for each screen goes under the build tree's
// gui-shots (look-<language>-<screen>.png). On the way: the file list's
// filters chosen with the mouse narrow the list and let it go again, sizes
// and counts read as a person writes them, the settings keep the window's
// width, and the Space's snapshot screen offers "Create Snapshot Now".
// Before them, the login dialog's pages of a first start in each language
// (look-<language>-login-*.png), each with its buttons and fields inside
// the window and no button's text cut short.
#include "DesktopScreensStage.h"

#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"

#include <QFile>
#include <QImage>

namespace {

class DesktopLook : public DesktopScreensStage
{
protected:
    // The window alone, as the README shows it.
    void windowShot(const QString& language, const QString& screen)
    {
        QImage picture;
        QString reason;
        const QString name = QStringLiteral("look-%1-%2").arg(language, screen);
        const QString path = steadyWindowShot(name, &picture, &reason);
        EXPECT_FALSE(path.isEmpty() || !picture.load(path)) << name.toStdString() << ": " << reason.toStdString();
        EXPECT_TRUE(CScreenshot::requireContent(picture)) << name.toStdString();
    }

    // The buttons, choice buttons and fields of the login page in front (the
    // items with the login pages' own properties) lie inside the window, and
    // no button needs more width than it has, which would cut its text
    // short; then the page's picture.
    void loginPageShot(const QString& language, const QString& page)
    {
        const QRect window = CDesktopActions::windowGeometry(m_Program.window());
        ASSERT_FALSE(window.isEmpty());
        int controls = 0;
        for (const QString& name : m_Program.names(QStringLiteral("kl_"))) {
            const CDesktopProgram::CItem item = m_Program.item(
                name, {QStringLiteral("allowed"), QStringLiteral("highlight"), QStringLiteral("menuOpen"),
                       QStringLiteral("implicitWidth")});
            const bool button = !item.values.value(QStringLiteral("allowed")).isNull();
            if (!item.visible || (!button && item.values.value(QStringLiteral("highlight")).isNull() &&
                                  item.values.value(QStringLiteral("menuOpen")).isNull()))
                continue;
            ++controls;
            EXPECT_TRUE(window.contains(item.rect)) << page.toStdString() << ": " << name.toStdString() << " at "
                                                    << item.rect.y() << "+" << item.rect.height() << " outside "
                                                    << window.y() << "+" << window.height();
            if (button)
                EXPECT_LE(item.values.value(QStringLiteral("implicitWidth")).toDouble(), item.rect.width() + 1.0)
                    << page.toStdString() << ": " << name.toStdString() << " \"" << text(name).toStdString() << "\"";
        }
        EXPECT_GT(controls, 0) << page.toStdString();
        windowShot(language, page);
    }

    // A first start on a desktop in that locale, as a person meets it: the
    // licence, the registration page the dialog may lead to, the login
    // page, and the alert a wrong password brings, each page in the
    // language of the desktop.
    void visitLoginPages(const QString& language, const QString& locale)
    {
        const bool german = language == QLatin1String("de");
        // The program's language follows the desktop's locale until the
        // settings name one.
        m_World.setEnvironmentValue(QStringLiteral("LANG"), locale);
        m_World.setEnvironmentValue(QStringLiteral("LC_ALL"), locale);
        startProgram();
        ASSERT_FALSE(HasFatalFailure());
        const auto focused = [](const CDesktopProgram::CItem& item) { return item.visible && item.activeFocus; };
        bool greeted = false;
        ASSERT_TRUE(m_Program.waitUntil(
            [&] {
                if (focused(m_Program.item(QStringLiteral("kl_eula_accept"))))
                    return true;
                if (!greeted && m_Program.item(QStringLiteral("introScreenButton")).usable()) {
                    greeted = true;
                    m_Program.click(QStringLiteral("introScreenButton"));
                }
                return false;
            },
            120000) ||
                    m_Program.fail(QStringLiteral("the licence did not come")))
            << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitUntil([&] { return !m_Program.item(QStringLiteral("logindialog_loading_screen")).visible; }) &&
                    m_Program.waitForValue(QStringLiteral("kl_eula_panel"), QStringLiteral("opacity"), QStringLiteral("1")) &&
                    m_Program.waitUntil([&] { return !text(QStringLiteral("kl_eula_text")).isEmpty(); }))
            << m_Program.error().toStdString();
        EXPECT_EQ(text(QStringLiteral("kl_eula_accept")), german ? QStringLiteral("Akzeptieren") : QStringLiteral("Accept"));
        loginPageShot(language, QStringLiteral("login-licence"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();

        // The dialog goes on to the login page, or to the registration,
        // which a person with an account leaves for the login page.
        bool registration = false;
        ASSERT_TRUE(m_Program.waitUntil([&] {
            registration = focused(m_Program.item(QStringLiteral("kl_reg_user_name")));
            return registration || focused(m_Program.item(QStringLiteral("kl_login_user_name")));
        }) || m_Program.fail(QStringLiteral("after the licence no page took the keyboard")))
            << m_Program.error().toStdString();
        if (registration)
            ASSERT_TRUE(press(QStringLiteral("kl_reg_login"))) << m_Program.error().toStdString();
        const auto loginPageBack = [&] {
            return m_Program.waitForItem(QStringLiteral("kl_login_user_name"), focused) &&
                   m_Program.waitForValue(QStringLiteral("kl_login_panel"), QStringLiteral("opacity"), QStringLiteral("1"));
        };
        ASSERT_TRUE(loginPageBack()) << m_Program.error().toStdString();
        EXPECT_EQ(text(QStringLiteral("kl_login_login")), german ? QStringLiteral("Anmelden") : QStringLiteral("Login"));
        loginPageShot(language, QStringLiteral("login"));
        ASSERT_FALSE(HasFatalFailure());

        // The registration and new-password pages, each left again for the
        // login page (with keys: a clicked button would show its hover on the
        // next page's picture).
        const struct
        {
            const char* button;
            const char* page;
            const char* back;
            const char* shot;
        } ways[] = {{"kl_login_register", "kl_reg_panel", "kl_reg_login", "login-registration"},
                    {"kl_login_set_new_pwd", "kl_set_pwd_panel", "kl_set_pwd_login", "login-new-password"}};
        for (const auto& way : ways) {
            ASSERT_TRUE(press(QLatin1String(way.button)) &&
                        m_Program.waitForValue(QLatin1String(way.page), QStringLiteral("opacity"), QStringLiteral("1")))
                << m_Program.error().toStdString();
            loginPageShot(language, QLatin1String(way.shot));
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(press(QLatin1String(way.back)) && loginPageBack()) << m_Program.error().toStdString();
        }

        typeAccount(QStringLiteral("not-the-password"));
        ASSERT_FALSE(HasFatalFailure());
        // While the dialog waits for the server, its activity indicator
        // turns: a picture of the screen when one is caught.
        bool busyShown = false;
        ASSERT_TRUE(m_Program.waitUntil(
                        [&] {
                            if (!busyShown && m_Program.item(QStringLiteral("logindialog_activity_indicator"),
                                                             {QStringLiteral("running")})
                                                  .values.value(QStringLiteral("running"))
                                                  .toBool())
                                busyShown = !m_Program.shot(QStringLiteral("look-%1-login-busy").arg(language)).isEmpty();
                            return !m_Program.names(QStringLiteral("alertButton_")).isEmpty();
                        },
                        120000) ||
                    m_Program.fail(QStringLiteral("no alert after a wrong password")))
            << m_Program.error().toStdString();
        const QString alert = text(QStringLiteral("alertText"));
        EXPECT_EQ(alert == QLatin1String("Password incorrect."), !german) << alert.toStdString();
        // The alert is a window of its own, titled in the language too.
        const quintptr alertWindow = CDesktopActions::waitForWindow(german ? QStringLiteral("Fehler") : QStringLiteral("Error"));
        EXPECT_NE(alertWindow, 0u);
        if (alertWindow)
            EXPECT_FALSE(CScreenshot::saveWindow(alertWindow, QStringLiteral("look-%1-login-password-incorrect-alert").arg(language))
                             .isEmpty());
        windowShot(language, QStringLiteral("login-password-incorrect"));
        // The login stays the page's leading action once it can be used.
        EXPECT_TRUE(m_Program.item(QStringLiteral("kl_login_login"), {QStringLiteral("isDefault")})
                        .values.value(QStringLiteral("isDefault"))
                        .toBool());
        ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return")));
        ASSERT_TRUE(m_Program.waitUntil([&] { return m_Program.names(QStringLiteral("alertButton_")).isEmpty(); }) ||
                    m_Program.fail(QStringLiteral("Return did not end the alert")))
            << m_Program.error().toStdString();

        // Logged in, before any language was chosen, the settings mark the
        // one the window speaks: the setting still holds the desktop's
        // locale ("de_DE"), which is German, not English.
        const int startsCompleted = m_Program.completedStarts();
        typeAccount(QLatin1String(c_Password));
        ASSERT_FALSE(HasFatalFailure());
        QString shown;
        ASSERT_TRUE(m_Program.waitUntil([&] {
            if (m_Program.completedStarts() <= startsCompleted)
                return false;
            shown = m_Program.screen();
            if (shown == QLatin1String("tutorial"))
                m_Program.click(QStringLiteral("tutorialScreenButton"));
            return shown == QLatin1String("spaces");
        }, 180000)) << "the login ended on \"" << shown.toStdString() << "\"";
        ASSERT_TRUE(m_Program.click(QStringLiteral("nav_settings"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("language_de"))) << m_Program.error().toStdString();
        for (const char* code : {"en", "de"}) {
            const QString choice = QStringLiteral("language_%1").arg(QLatin1String(code));
            EXPECT_EQ(m_Program.item(choice, {QStringLiteral("checked")}).values.value(QStringLiteral("checked")).toBool(),
                      language == QLatin1String(code))
                << choice.toStdString();
        }
        windowShot(language, QStringLiteral("settings-first-start"));
        expectCleanLog();
        EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
    }

    // The control shows its text whole: its label is not cut short (the
    // property that says so, where one is named), and it has the width its
    // text needs.
    void expectWhole(const QString& name, const QString& truncatedProperty = QString())
    {
        QStringList properties{QStringLiteral("implicitWidth"), QStringLiteral("text")};
        if (!truncatedProperty.isEmpty())
            properties.append(truncatedProperty);
        const CDesktopProgram::CItem item = m_Program.item(name, properties);
        ASSERT_TRUE(item.visible) << name.toStdString();
        const QString shown = item.values.value(QStringLiteral("text")).toString();
        if (!truncatedProperty.isEmpty())
            EXPECT_FALSE(item.values.value(truncatedProperty).toBool()) << name.toStdString() << " \"" << shown.toStdString() << "\"";
        else
            EXPECT_LE(item.values.value(QStringLiteral("implicitWidth")).toDouble(), item.rect.width() + 1.0)
                << name.toStdString() << " \"" << shown.toStdString() << "\"";
    }

    // Chooses a file filter in the filter box with the mouse; the six
    // filters (locked files only with a server that locks) are offered.
    void chooseFilter(int filter)
    {
        ASSERT_TRUE(m_Program.click(QStringLiteral("fileFilterBox"))) << m_Program.error().toStdString();
        const QString item = QStringLiteral("fileFilter_%1").arg(filter);
        ASSERT_TRUE(m_Program.waitForItem(item)) << m_Program.error().toStdString();
        EXPECT_EQ(m_Program.names(QStringLiteral("fileFilter_")).size(), 6);
        ASSERT_TRUE(m_Program.click(item)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitUntil([&] { return m_Program.names(QStringLiteral("fileFilter_")).isEmpty(); }))
            << "the filter list stays open";
    }

    // Every screen once, pictures named for the language.
    void visitEveryScreen(const QString& language, const QString& space, const QString& fileName)
    {
        const bool german = language == QLatin1String("de");
        QString spaceRow;
        ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space, &spaceRow)) << m_Program.error().toStdString();
        // The members' count with its plural resolved, one separator, and
        // no size written as "0.0 Bytes".
        const QString member = german ? QStringLiteral("1 Mitglied") : QStringLiteral("1 member");
        EXPECT_TRUE(m_Program.waitUntil([&] { return text(spaceRow, QStringLiteral("details")).contains(member); }))
            << text(spaceRow, QStringLiteral("details")).toStdString();
        const QString details = text(spaceRow, QStringLiteral("details"));
        for (const char* bad : {"(s)", ".0 Bytes", " - "})
            EXPECT_FALSE(details.contains(QLatin1String(bad))) << details.toStdString();
        // Texts the model made before the language changed are made again.
        if (german)
            EXPECT_TRUE(m_Program.waitUntil([&] {
                return !text(spaceRow, QStringLiteral("details")).contains(QLatin1String("today"));
            })) << text(spaceRow, QStringLiteral("details")).toStdString();
        // The whole menu stays inside the window.
        const QRect bar = m_Program.item(QStringLiteral("navigation")).rect;
        for (const QString& button : m_Program.names(QStringLiteral("nav_")))
            EXPECT_TRUE(bar.contains(m_Program.item(button).rect)) << button.toStdString();
        windowShot(language, QStringLiteral("spaces"));

        ASSERT_TRUE(m_Program.click(spaceRow)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("openSpaceButton"))) << m_Program.error().toStdString();
        QString fileRow;
        ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName, &fileRow)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitUntil([&] {
            return text(fileRow, QStringLiteral("details")).contains(german ? QStringLiteral("35 Bytes")
                                                                            : QStringLiteral("35 bytes"));
        })) << text(fileRow, QStringLiteral("details")).toStdString();
        windowShot(language, QStringLiteral("files"));

        // The versions and the comments of the file: the tabs, the rows and
        // the header read whole at this width.
        ASSERT_TRUE(m_Program.click(fileRow)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("versionsButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("versionRow0"))) << m_Program.error().toStdString();
        const struct
        {
            const char* tab;
            const char* label;
        } detailTabs[] = {{"versionsTab", german ? "Versionen" : "Versions"},
                          {"commentsTab", german ? "Kommentare" : "Comments"}};
        for (const auto& tab : detailTabs) {
            ASSERT_TRUE(m_Program.click(QLatin1String(tab.tab))) << m_Program.error().toStdString();
            for (const auto& each : detailTabs) {
                EXPECT_EQ(text(QLatin1String(each.tab)), QString::fromUtf8(each.label));
                expectWhole(QLatin1String(each.tab), QStringLiteral("textTruncated"));
            }
            expectWhole(QStringLiteral("closeVersionsButton"));
            if (QLatin1String(tab.tab) == QLatin1String("versionsTab")) {
                const QString row = QStringLiteral("versionRow0");
                ASSERT_TRUE(m_Program.waitUntil([&] { return text(row, QStringLiteral("details")).contains(QLatin1String("35")); }))
                    << text(row, QStringLiteral("details")).toStdString();
                expectWhole(row, QStringLiteral("titleTruncated"));
                expectWhole(row, QStringLiteral("detailsTruncated"));
                windowShot(language, QStringLiteral("versions"));
            } else {
                windowShot(language, QStringLiteral("comments"));
            }
        }
        ASSERT_TRUE(m_Program.click(QStringLiteral("closeVersionsButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(fileRow)) << m_Program.error().toStdString();

        // The trash: its header names the Space whole beside "Back to Files".
        ASSERT_TRUE(m_Program.click(QStringLiteral("trashViewButton"))) << m_Program.error().toStdString();
        const QString trashTitle = german ? QStringLiteral("Papierkorb von %1").arg(space) : QStringLiteral("Trash of %1").arg(space);
        ASSERT_TRUE(m_Program.waitForValue(QStringLiteral("fileListTitle"), QStringLiteral("text"), trashTitle))
            << m_Program.error().toStdString();
        expectWhole(QStringLiteral("fileListTitle"), QStringLiteral("truncated"));
        expectWhole(QStringLiteral("trashViewButton"));
        expectWhole(QStringLiteral("fileListBackButton"));
        windowShot(language, QStringLiteral("trash"));
        ASSERT_TRUE(m_Program.click(QStringLiteral("trashViewButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName, &fileRow)) << m_Program.error().toStdString();

        // A filter no file of the Space meets empties the list and says so;
        // all files again bring the file back.
        chooseFilter(5);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForNoRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
        EXPECT_TRUE(m_Program.waitForItem(QStringLiteral("emptyFolderText"))) << m_Program.error().toStdString();
        windowShot(language, QStringLiteral("files-filtered"));
        chooseFilter(0);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("fileListBackButton"))) << m_Program.error().toStdString();

        ASSERT_TRUE(m_Program.click(spaceRow)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("snapshotsButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("snapshotNowButton"), [](const CDesktopProgram::CItem& item) {
            return item.visible;
        })) << m_Program.error().toStdString();
        windowShot(language, QStringLiteral("snapshots"));
        ASSERT_TRUE(m_Program.click(QStringLiteral("snapshotsBackButton"))) << m_Program.error().toStdString();

        ASSERT_TRUE(m_Program.click(spaceRow)) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("membersButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("memberRow0"))) << m_Program.error().toStdString();
        windowShot(language, QStringLiteral("members"));
        ASSERT_TRUE(m_Program.click(QStringLiteral("membersBackButton"))) << m_Program.error().toStdString();

        const struct
        {
            const char* button;
            const char* screen;
        } menu[] = {{"nav_invitationlist", "invitationlist"}, {"nav_activities", "activities"},
                    {"nav_addressbook", "addressbook"}};
        for (const auto& entry : menu) {
            ASSERT_TRUE(m_Program.click(QLatin1String(entry.button))) << m_Program.error().toStdString();
            ASSERT_TRUE(m_Program.waitForScreen(QLatin1String(entry.screen))) << m_Program.error().toStdString();
            // Clicked again while its screen shows, the button stays marked.
            ASSERT_TRUE(m_Program.click(QLatin1String(entry.button))) << m_Program.error().toStdString();
            EXPECT_TRUE(m_Program.waitForValue(QLatin1String(entry.button), QStringLiteral("marked"), QStringLiteral("true")))
                << m_Program.error().toStdString();
            if (QLatin1String(entry.screen) == QLatin1String("activities"))
                EXPECT_TRUE(m_Program.waitUntil([&] { return !m_Program.names(QStringLiteral("activityRow")).isEmpty(); }))
                    << "no activity of the Space";
            windowShot(language, QLatin1String(entry.screen));
        }
        const QString interval = text(QStringLiteral("activityInterval"));
        EXPECT_FALSE(interval.contains(QLatin1String("(s)"))) << interval.toStdString();

        const QRect before = CDesktopActions::windowGeometry(m_Program.window());
        ASSERT_TRUE(m_Program.click(QStringLiteral("nav_settings"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("settingsTabs"))) << m_Program.error().toStdString();
        const QString serverKind = german ? QStringLiteral("WebDAV-Server") : QStringLiteral("WebDAV Server");
        EXPECT_TRUE(m_Program.waitUntil([&] {
            return text(QStringLiteral("serverRow0"), QStringLiteral("details")).startsWith(serverKind);
        })) << text(QStringLiteral("serverRow0"), QStringLiteral("details")).toStdString();
        windowShot(language, QStringLiteral("settings"));
        const struct
        {
            const char* tab;
            const char* shown;
        } tabs[] = {{"accountTab", "profileName"}, {"proxyTab", "proxyPane"}};
        for (const auto& tab : tabs) {
            ASSERT_TRUE(m_Program.click(QLatin1String(tab.tab))) << m_Program.error().toStdString();
            ASSERT_TRUE(m_Program.waitForItem(QLatin1String(tab.shown), [](const CDesktopProgram::CItem& item) {
                return item.visible && item.rect.width() > 0;
            })) << m_Program.error().toStdString();
            windowShot(language, QStringLiteral("settings-%1").arg(QLatin1String(tab.tab)));
        }
        // The account's log-out asks once more; "No" leaves everything as
        // it was (a "Yes" would end the program).
        const auto shown = [](const CDesktopProgram::CItem& item) { return item.visible && item.rect.width() > 0; };
        ASSERT_TRUE(m_Program.click(QStringLiteral("accountTab"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("logOutOfProgramButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("logOutOfProgramYes"), shown)) << m_Program.error().toStdString();
        windowShot(language, QStringLiteral("settings-account-logout"));
        ASSERT_TRUE(m_Program.click(QStringLiteral("logOutOfProgramNo"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("logOutOfProgramButton"), shown))
            << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("generalTab"))) << m_Program.error().toStdString();
        // The settings fit the window as it is.
        EXPECT_EQ(CDesktopActions::windowGeometry(m_Program.window()).size(), before.size());
        ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForScreen(QStringLiteral("spaces"))) << m_Program.error().toStdString();
    }
};

TEST_F(DesktopLook, theLoginPagesOfAFirstStartInEnglish)
{
    visitLoginPages(QStringLiteral("en"), QStringLiteral("C.UTF-8"));
}

TEST_F(DesktopLook, theLoginPagesOfAFirstStartInGerman)
{
    visitLoginPages(QStringLiteral("de"), QStringLiteral("de_DE.UTF-8"));
}

// Every screen with a Space on WebDAV and a file in it, in one language: in
// German after the language was chosen in the settings of a program that
// started in English. One case per language, so that each entry stays well
// inside its time on a busy machine.
class DesktopLookEveryScreen : public DesktopLook
{
protected:
    void lookAtEveryScreen(const QString& language)
    {
        CWindowSpace space;
        if (!readyWithSpaceOnDav(QStringLiteral("Garden"), space))
            return;
        const QString fileName = QStringLiteral("notes.txt");
        ASSERT_TRUE(space.write(fileName, "sow the beans after the last frost\n"));

        if (language == QLatin1String("de")) {
            ASSERT_TRUE(m_Program.click(QStringLiteral("nav_settings"))) << m_Program.error().toStdString();
            chooseGermanInSettings();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
        }
        visitEveryScreen(language, space.name, fileName);
        ASSERT_FALSE(HasFatalFailure());

        expectCleanLog();
        EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
    }
};

TEST_F(DesktopLookEveryScreen, inEnglishWithFiltersSizesAndTheSnapshotControl)
{
    lookAtEveryScreen(QStringLiteral("en"));
}

TEST_F(DesktopLookEveryScreen, inGermanWithFiltersSizesAndTheSnapshotControl)
{
    lookAtEveryScreen(QStringLiteral("de"));
}

} // namespace
