// A person's first Spaces: a WebDAV server added in the settings, where it
// is not made the default by itself, then a Space made without touching
// "Use for New Spaces"; the Space's files counted in its row; the settings
// and the sizes after choosing Deutsch; a Space's deletion called off with
// Escape; and with a second server and neither the default, the new-Space
// dialog asks which one. The log of the whole run stays clean.
#include "DesktopScreensStage.h"

#include <QDir>
#include <QFile>

namespace {

class DesktopFirstSpace : public DesktopScreensStage
{
protected:
    // The keyboard is on the list of Spaces, which shows it: its current
    // row wears the frame, or without rows the list itself.
    void expectFramedFocus(const char* after)
    {
        EXPECT_TRUE(m_Program.waitUntil([&] {
            const CDesktopProgram::CItem list = m_Program.item(QStringLiteral("spaceList"), {QStringLiteral("count")});
            if (!list.visible || !list.activeFocus)
                return false;
            return list.values.value(QStringLiteral("count")).toInt() > 0 ||
                   m_Program.item(QStringLiteral("spaceListFrame")).visible;
        }, 30000)) << "no framed control after " << after;
    }
};

TEST_F(DesktopFirstSpace, theOnlyServerTakesTheFirstSpaceWhoseSizeShowsInEnglishAndGerman)
{
    startLoggedInWithDav();
    if (IsSkipped())
        return;
    ASSERT_FALSE(HasFatalFailure());
    addDavServer(QStringLiteral("Apache"), false);
    ASSERT_FALSE(HasFatalFailure());
    expectFramedFocus("the settings");
    EXPECT_FALSE(steadyWindowShot(QStringLiteral("focus-after-settings")).isEmpty());

    // With one server the dialog asks for no server.
    ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("createSpaceName"), [](const CDesktopProgram::CItem& item) {
        return item.visible && item.activeFocus;
    })) << m_Program.error().toStdString();
    EXPECT_FALSE(m_Program.item(QStringLiteral("createSpaceServer")).visible);
    const QString space = QStringLiteral("Garden");
    ASSERT_TRUE(m_Program.typeInto(QStringLiteral("createSpaceName"), space)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
    QString row;
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space, &row)) << m_Program.error().toStdString();
    expectFramedFocus("the new-Space dialog");
    const QString folder = QDir(text(QStringLiteral("spacesPathText"))).filePath(space);
    ASSERT_TRUE(m_Program.waitUntil([&] { return QFileInfo(folder).isDir(); })) << folder.toStdString();

    // Three files, 0 B, 35 B and 1,250,000 B: the row says 1.2 MB; its
    // picture is taken once it differs from the one before the files.
    const QString before = steadyWindowShot(QStringLiteral("spaces-empty"));
    ASSERT_FALSE(before.isEmpty());
    const struct
    {
        const char* name;
        int size;
    } files[] = {{"empty.txt", 0}, {"notes.txt", 35}, {"seeds.bin", 1250000}};
    for (const auto& file : files) {
        QFile out(QDir(folder).filePath(QLatin1String(file.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(file.size, 'k')), file.size);
    }
    const auto details = [&] { return text(row, QStringLiteral("details")); };
    EXPECT_TRUE(m_Program.waitUntil([&] { return details().contains(QLatin1String("1.2 MB")); }, 120000))
        << details().toStdString();
    EXPECT_FALSE(details().contains(QLatin1String("bytes"))) << details().toStdString();
    // The pointer on the row, as a person's who reads it: on Xvfb's software
    // scene graph a row's second change of text is drawn only with the next
    // event, which the picture would otherwise miss.
    ASSERT_TRUE(CDesktopActions::moveMouse(m_Program.item(row).rect.center()));
    QString shown;
    EXPECT_TRUE(m_Program.waitUntil([&] {
        shown = steadyWindowShot(QStringLiteral("spaces-size"));
        return !shown.isEmpty() && CDesktopActions::differingPixels(before, shown) > 0;
    }, 30000)) << "the window did not draw the Space's size";

    // The lock waits "immediately when in background"; in German it says
    // the same, and the language changed nothing of it.
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_settings"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("lockTimeoutBox"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("lockTimeout_0"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForValue(QStringLiteral("lockTimeoutBox"), QStringLiteral("displayText"),
                                       QStringLiteral("Immediately when in Background")))
        << m_Program.error().toStdString();
    chooseGermanInSettings();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_Program.waitForValue(QStringLiteral("lockTimeoutBox"), QStringLiteral("displayText"),
                                       QStringLiteral("Sofort im Hintergrund")))
        << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
    expectFramedFocus("the settings in German");

    // Sizes with the German decimal comma.
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space, &row)) << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] { return details().contains(QStringLiteral("1,2 MB")); }))
        << details().toStdString();

    // The deletion's question called off with Escape: the Space stays, and
    // the keyboard is back where it was, framed.
    ASSERT_TRUE(m_Program.click(row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("deleteSpaceButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("choiceDimLayer"))) << m_Program.error().toStdString();
    // The question and its answers in German: the owner may delete the
    // Space on the server or only leave it.
    ASSERT_TRUE(m_Program.waitUntil([&] { return m_Program.names(QStringLiteral("choiceButton_")).size() >= 2; }))
        << m_Program.error().toStdString();
    const QString question = text(QStringLiteral("choiceTitle"));
    EXPECT_TRUE(question == QStringLiteral("Space Garden löschen") ||
                question == QStringLiteral("Space Garden wirklich verlassen?"))
        << question.toStdString();
    const QStringList germanAnswers = {QStringLiteral("Space verlassen"), QStringLiteral("Auf dem Server löschen"),
                                       QStringLiteral("Abbrechen")};
    for (const QString& button : m_Program.names(QStringLiteral("choiceButton_")))
        EXPECT_TRUE(germanAnswers.contains(text(button))) << text(button).toStdString();
    EXPECT_FALSE(steadyWindowShot(QStringLiteral("delete-question-de")).isEmpty());
    ASSERT_TRUE(m_Program.key(QStringLiteral("Escape"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitUntil([&] { return !m_Program.item(QStringLiteral("choiceDimLayer")).visible; }))
        << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] {
        const CDesktopProgram::CItem button =
            m_Program.item(QStringLiteral("deleteSpaceButton"), {QStringLiteral("visualFocus")});
        return button.visible && button.values.value(QStringLiteral("visualFocus")).toBool();
    }, 30000)) << "the keyboard did not come back to the delete button";
    EXPECT_FALSE(rowTitled(QStringLiteral("spaceRow"), space).isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());

    expectCleanLog();
    // Qt's warning about a QML file read of the licence page.
    EXPECT_FALSE(m_Program.output().contains(QLatin1String("QML_XHR_ALLOW_FILE_READ")));
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

TEST_F(DesktopFirstSpace, withTwoServersAndNoDefaultTheNewSpaceDialogAsksWhichOne)
{
    startLoggedInWithDav();
    if (IsSkipped())
        return;
    ASSERT_FALSE(HasFatalFailure());
    for (const char* server : {"Apache", "Cellar"}) {
        addDavServer(QLatin1String(server), false);
        ASSERT_FALSE(HasFatalFailure());
    }

    ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("createSpaceName"), [](const CDesktopProgram::CItem& item) {
        return item.visible && item.activeFocus;
    })) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("createSpaceServer"))) << m_Program.error().toStdString();
    const QString space = QStringLiteral("Orchard");
    ASSERT_TRUE(m_Program.typeInto(QStringLiteral("createSpaceName"), space)) << m_Program.error().toStdString();
    // The second server, chosen with the mouse.
    ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceServer"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceServer_Cellar"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForValue(QStringLiteral("createSpaceServer"), QStringLiteral("displayText"),
                                       QStringLiteral("Cellar")))
        << m_Program.error().toStdString();
    EXPECT_FALSE(steadyWindowShot(QStringLiteral("space-create-server")).isEmpty());
    ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceName"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
    QString row;
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space, &row)) << m_Program.error().toStdString();
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

} // namespace
