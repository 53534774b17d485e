// Every screen of the window as a person meets it, in English and then in
// German, at the size the window opens with (which is also the smallest it
// allows): the real program logged in, a WebDAV server, a Space with one
// file. A picture of the window for each screen goes under the build tree's
// gui-shots (look-<language>-<screen>.png). On the way: the file list's
// filters chosen with the mouse narrow the list and let it go again, sizes
// and counts read as a person writes them, the settings keep the window's
// width, and the Space's snapshot screen offers "Create Snapshot Now".
#include "DesktopScreensStage.h"

#include "support/CDesktopActions.h"
#include "support/CScreenshot.h"

#include <QFile>
#include <QImage>

namespace {

class DesktopLook : public DesktopScreensStage
{
protected:
    QString text(const QString& item, const QString& property = QStringLiteral("text"))
    {
        return m_Program.item(item, {property}).values.value(property).toString();
    }

    // The window alone, as the README shows it: taken again until two
    // pictures in a row agree, so that a frame still being drawn after the
    // last step is not the one kept.
    void windowShot(const QString& language, const QString& screen)
    {
        QImage picture;
        QString reason;
        const QString name = QStringLiteral("look-%1-%2").arg(language, screen);
        QString path = CScreenshot::saveWindow(m_Program.window(), name, &picture, &reason);
        for (int attempt = 0; !path.isEmpty() && attempt < 20; ++attempt) {
            const QString again = CScreenshot::saveWindow(m_Program.window(), name + QStringLiteral("-again"));
            const bool same = CDesktopActions::differingPixels(path, again) == 0;
            QFile::remove(path);
            QFile::rename(again, path);
            if (same)
                break;
        }
        EXPECT_FALSE(path.isEmpty() || !picture.load(path)) << name.toStdString() << ": " << reason.toStdString();
        EXPECT_TRUE(CScreenshot::requireContent(picture)) << name.toStdString();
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
        ASSERT_TRUE(m_Program.click(QStringLiteral("generalTab"))) << m_Program.error().toStdString();
        // The settings fit the window as it is.
        EXPECT_EQ(CDesktopActions::windowGeometry(m_Program.window()).size(), before.size());
        ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForScreen(QStringLiteral("spaces"))) << m_Program.error().toStdString();
    }
};

TEST_F(DesktopLook, everyScreenInEnglishAndGermanWithFiltersSizesAndTheSnapshotControl)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    startProgram();
    ASSERT_TRUE(m_Program.logIn(QLatin1String(c_User), QLatin1String(c_Password))) << m_Program.error().toStdString();
    addDavServer();
    ASSERT_FALSE(HasFatalFailure());
    const QString space = QStringLiteral("Garden");
    QString spaceRow;
    QString folder;
    createSpace(space, &spaceRow, &folder);
    ASSERT_FALSE(HasFatalFailure());
    const QString fileName = QStringLiteral("notes.txt");
    {
        QFile file(QDir(folder).filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sow the beans after the last frost\n");
    }

    visitEveryScreen(QStringLiteral("en"), space, fileName);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_settings"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("language_de"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForValue(QStringLiteral("settingsTitle"), QStringLiteral("text"),
                                       QStringLiteral("Einstellungen")))
        << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
    visitEveryScreen(QStringLiteral("de"), space, fileName);
    ASSERT_FALSE(HasFatalFailure());

    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

} // namespace
