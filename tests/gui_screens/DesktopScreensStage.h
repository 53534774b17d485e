// What the window's end-to-end runs share: the registration stand-in with
// the account they log in with, the program in a world of its own (fresh
// home, its own program folder with the signed distributor file pointing at
// the stand-in, an installation of type "DEB" that asks for the licence
// first), and the program on the display, driven through CDesktopProgram.
#pragma once

#include "app/WebGuiStage.h"
#include "support/CDesktopActions.h"
#include "support/CDesktopProgram.h"
#include "support/CKeldarineWorld.h"
#include "support/CScreenshot.h"
#include "support/CTestSigning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>

#include <gtest/gtest.h>

class DesktopScreensStage : public ::testing::Test
{
protected:
    static constexpr const char* c_User = "alice";
    static constexpr const char* c_Password = "Garden-Path-7";

    void SetUp() override
    {
        if (const QString missing = CDesktopProgram::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        ASSERT_TRUE(m_Stage.addAccount(QLatin1String(c_User), QLatin1String(c_Password)))
            << m_Stage.error().toStdString();
    }

    // The program's folder with its distributor file, installation type and
    // the files given, then the program itself.
    void startProgram(const QStringList& arguments = QStringList(),
                      const QMap<QString, QByteArray>& programFiles = QMap<QString, QByteArray>())
    {
        ASSERT_TRUE(m_World.useOwnProgramFolder(CTestSigning::signedText(m_Stage.distributor())));
        ASSERT_TRUE(m_World.writeProgramFile(QStringLiteral("INSTALLTYPE"), "DEB"));
        for (auto it = programFiles.constBegin(); it != programFiles.constEnd(); ++it)
            ASSERT_TRUE(m_World.writeProgramFile(it.key(), it.value()));
        ASSERT_TRUE(m_Program.start(arguments)) << m_Program.error().toStdString();
    }

    // A WebDAV server added in the settings (the server test runs against
    // apache before it is stored), made the server for new Spaces when asked
    // (otherwise its row comes as it is, without "(default)"); back to the
    // Spaces.
    void addDavServer(const QString& name = QStringLiteral("Apache"), bool makeDefault = true)
    {
        ASSERT_TRUE(m_Program.enterDavServer(name, m_Stage.dav().url(QString(), false).toString(),
                                             QStringLiteral("davuser"), QStringLiteral("dav-pass-1"),
                                             QStringLiteral("server-add")))
            << m_Program.error().toStdString();
        QString row;
        ASSERT_TRUE(waitForRow(QStringLiteral("serverRow"), name, &row, 120000, true))
            << m_Program.error().toStdString();
        // The dialog closed with Return: the keyboard is back on the button
        // that opened it, framed, also once the server's test (which
        // disables the button) has ended.
        CDesktopProgram::CItem button;
        EXPECT_TRUE(m_Program.waitUntil([&] {
            button = m_Program.item(QStringLiteral("addServerButton"),
                                    {QStringLiteral("visualFocus"), QStringLiteral("enabled"), QStringLiteral("focus"),
                                     QStringLiteral("keyboardFocusHeld")});
            return button.values.value(QStringLiteral("enabled")).toBool() &&
                   button.values.value(QStringLiteral("visualFocus")).toBool();
        }, 30000)) << "no framed focus on the add-server button after its dialog: active " << button.activeFocus
                   << " focus " << button.values.value(QStringLiteral("focus")).toBool() << " enabled "
                   << button.values.value(QStringLiteral("enabled")).toBool() << " held "
                   << button.values.value(QStringLiteral("keyboardFocusHeld")).toBool();
        if (makeDefault) {
            ASSERT_TRUE(m_Program.click(row)) << m_Program.error().toStdString();
            ASSERT_TRUE(m_Program.click(QStringLiteral("defaultServerButton"))) << m_Program.error().toStdString();
            ASSERT_TRUE(waitForRow(QStringLiteral("serverRow"), name + QStringLiteral(" (default)")))
                << m_Program.error().toStdString();
        } else {
            EXPECT_EQ(text(row, QStringLiteral("title")), name);
        }
        m_Program.shot(QStringLiteral("settings-servers"));
        ASSERT_TRUE(m_Program.click(QStringLiteral("settingsBackButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("createSpaceButton"))) << m_Program.error().toStdString();
    }

    // Apache started and the program logged in; the test is skipped where
    // there is no apache.
    void startLoggedInWithDav()
    {
        if (!m_Stage.startDav("davuser", "dav-pass-1"))
            GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
        startProgram();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(m_Program.logIn(QLatin1String(c_User), QLatin1String(c_Password))) << m_Program.error().toStdString();
    }

    // The program logged in, Apache added as the server for new Spaces, and
    // a Space of that name made in the window: its row and its folder. The
    // test is skipped where there is no apache.
    void startWithSpaceOnDav(const QString& name, QString* row, QString* folder)
    {
        startLoggedInWithDav();
        if (IsSkipped())
            return;
        ASSERT_FALSE(HasFatalFailure());
        addDavServer();
        ASSERT_FALSE(HasFatalFailure());
        createSpace(name, row, folder);
    }

    // A Space made in the window: its name, its row among the Spaces and its
    // folder on disk.
    struct CWindowSpace
    {
        QString name;
        QString row;
        QString folder;

        // A file written into the Space's folder on disk, as a person saves
        // one there.
        bool write(const QString& fileName, const QByteArray& bytes) const
        {
            QFile file(QDir(folder).filePath(fileName));
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        }
    };
    // startWithSpaceOnDav for a Space of that name; false when the test goes
    // no further: skipped where there is no apache, or failed.
    bool readyWithSpaceOnDav(const QString& name, CWindowSpace& space)
    {
        space.name = name;
        startWithSpaceOnDav(name, &space.row, &space.folder);
        return !IsSkipped() && !HasFatalFailure();
    }

    // German chosen on the settings screen, and the screen shown in it.
    void chooseGermanInSettings()
    {
        ASSERT_TRUE(m_Program.click(QStringLiteral("language_de"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForValue(QStringLiteral("settingsTitle"), QStringLiteral("text"),
                                           QStringLiteral("Einstellungen")))
            << m_Program.error().toStdString();
    }

    // The shown row of a list (by the rows' object-name prefix) whose title
    // is this text, or begins with it; empty when none is shown.
    QString rowTitled(const QString& prefix, const QString& title, bool beginning = false)
    {
        for (const QString& name : m_Program.names(prefix)) {
            const QString shown =
                m_Program.item(name, {QStringLiteral("title")}).values.value(QStringLiteral("title")).toString();
            if (shown == title || (beginning && shown.startsWith(title)))
                return name;
        }
        return QString();
    }
    bool waitForRow(const QString& prefix, const QString& title, QString* row = nullptr, int timeoutMs = 120000,
                    bool beginning = false)
    {
        QString found;
        const bool met = m_Program.waitUntil(
            [&] { return !(found = rowTitled(prefix, title, beginning)).isEmpty(); }, timeoutMs);
        if (row)
            *row = found;
        return met || m_Program.fail(QStringLiteral("no row \"%1\" among %2")
                                         .arg(title, m_Program.names(prefix).join(QLatin1Char(' '))));
    }
    bool waitForNoRow(const QString& prefix, const QString& title)
    {
        return m_Program.waitUntil([&] { return rowTitled(prefix, title).isEmpty(); }, 120000) ||
               m_Program.fail(QStringLiteral("the row \"%1\" stays").arg(title));
    }

    // A Space made from the window with the "Create" button, its row among
    // the Spaces in *row, and its folder (where the settings say the Spaces
    // go) in *folder once it is there.
    void createSpace(const QString& name, QString* row, QString* folder)
    {
        ASSERT_TRUE(m_Program.click(QStringLiteral("createSpaceButton"))) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("createSpaceName"), [](const CDesktopProgram::CItem& item) {
            return item.visible && item.activeFocus;
        })) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.typeInto(QStringLiteral("createSpaceName"), name)) << m_Program.error().toStdString();
        m_Program.shot(QStringLiteral("space-create"));
        ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
        ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), name, row)) << m_Program.error().toStdString();
        m_Program.shot(QStringLiteral("spaces"));
        const QString spaces = text(QStringLiteral("spacesPathText"));
        *folder = QDir(spaces).filePath(name);
        ASSERT_TRUE(m_Program.waitUntil([&] { return QFileInfo(*folder).isDir(); })) << folder->toStdString();
    }

    // The window alone, taken again until two pictures in a row agree, so
    // that a frame still being drawn after the last step is not the one
    // kept; the path, empty when it failed (the reason in *reason).
    QString steadyWindowShot(const QString& name, QImage* picture = nullptr, QString* reason = nullptr)
    {
        const QString path = CScreenshot::saveWindow(m_Program.window(), name, picture, reason);
        for (int attempt = 0; !path.isEmpty() && attempt < 20; ++attempt) {
            const QString again = CScreenshot::saveWindow(m_Program.window(), name + QStringLiteral("-again"));
            const bool same = CDesktopActions::differingPixels(path, again) == 0;
            QFile::remove(path);
            QFile::rename(again, path);
            if (same)
                break;
        }
        return path;
    }

    // A property of a shown item as text, its "text" when none is named.
    QString text(const QString& item, const QString& property = QStringLiteral("text"))
    {
        return m_Program.item(item, {property}).values.value(property).toString();
    }
    // The account typed on the login page with the keyboard, Tab between
    // the fields, and Return. The dialog may still fill the page in while
    // the person types (its pre-login ends, the stored name comes): what was
    // typed is looked at, and typed again when it went.
    void typeAccount(const QString& password)
    {
        bool typed = false;
        for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
            if (!m_Program.keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("kl_login_user_name")) ||
                !m_Program.key(QStringLiteral("ctrl+a")) || !m_Program.type(QLatin1String(c_User)) ||
                !m_Program.waitUntil([&] { return text(QStringLiteral("kl_login_user_name")) == QLatin1String(c_User); }, 10000))
                continue;
            if (!m_Program.keyUntilFocused(QStringLiteral("Tab"), QStringLiteral("kl_login_password")) ||
                !m_Program.key(QStringLiteral("ctrl+a")) || !m_Program.type(password) ||
                !m_Program.waitUntil([&] { return text(QStringLiteral("kl_login_password")) == password; }, 10000))
                continue;
            typed = text(QStringLiteral("kl_login_user_name")) == QLatin1String(c_User) &&
                    m_Program.item(QStringLiteral("kl_login_password")).activeFocus;
        }
        ASSERT_TRUE(typed || m_Program.fail(QStringLiteral("the user name and password did not stay in their fields")))
            << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.key(QStringLiteral("Return"))) << m_Program.error().toStdString();
    }

    // Tab until the control has the keyboard, then Return on it.
    bool press(const QString& name)
    {
        return m_Program.keyUntilFocused(QStringLiteral("Tab"), name, 40) && m_Program.key(QStringLiteral("Return"));
    }

    // Neither the program's output nor its log files (of every run in this
    // world) carry a sanitizer's report, an assertion or a QML error.
    void expectCleanLog()
    {
        const QString log = m_Program.output();
        for (const char* bad : {"Sanitizer", "runtime error:", "ASSERT", "Callstack for"})
            EXPECT_FALSE(log.contains(QLatin1String(bad))) << bad << " in the log:\n" << log.right(20000).toStdString();
        expectNoQmlErrors();
    }

    // The requests the stand-in logged for one command.
    int standInRequests(const QString& command)
    {
        int count = 0;
        for (const QJsonObject& line : m_Stage.registration().requestLog())
            if (line.value(QStringLiteral("command")).toString() == command)
                ++count;
        return count;
    }

    void expectNoQmlErrors()
    {
        const QStringList errors = m_Program.qmlErrors();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }

    CWebGuiStage m_Stage;
    CKeldarineWorld m_World;
    CDesktopProgram m_Program{m_World};
};
