// The web GUI in headless Chromium against the whole program: a real
// `keldarine webgui` with a home and an API port of its own, logged in (by
// the page) at the registration stand-in, storing its Spaces on apache.
// This side starts the servers and the program; webgui_in_browser.py is the
// person at the browser.
#include "app/WebGuiStage.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const char* const c_User = "alice";
const char* const c_Password = "Web-Gui-Pass-1";

} // namespace

TEST(WebGuiInBrowser, aPersonUsesEveryView)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) ||
        !QFileInfo::exists(QStringLiteral("/usr/bin/chromedriver")))
        GTEST_SKIP() << "Chromium or its driver is missing (packages chromium, chromium-driver)";

    CWebGuiStage stage;
    ASSERT_TRUE(stage.start()) << stage.error().toStdString();
    // alice uses the page; bob is only there to be invited.
    for (const char* user : {c_User, "bob"})
        ASSERT_TRUE(stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_Password)))
            << stage.error().toStdString();

    // Without apache the page still runs every view it can; the server and
    // Space steps then say why they were left out.
    const bool haveDav = stage.startDav("davuser", "dav-pass-1");
    if (!haveDav)
        std::cout << "apache: " << stage.error().toStdString() << std::endl;

    CKeldarineWorld world;
    quint16 port = 0;
    QProcess* program = stage.startProgram(world, port);
    ASSERT_NE(program, nullptr) << stage.error().toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
    environment.insert(QStringLiteral("KL_WEBGUI_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    environment.insert(QStringLiteral("KL_WEBGUI_USER"), QString::fromLatin1(c_User));
    environment.insert(QStringLiteral("KL_WEBGUI_PASSWORD"), QString::fromLatin1(c_Password));
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_URL"), haveDav ? stage.dav().url(QString(), false).toString() : QString());
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_USER"), QStringLiteral("davuser"));
    environment.insert(QStringLiteral("KL_WEBGUI_DAV_PASSWORD"), QStringLiteral("dav-pass-1"));
    environment.insert(QStringLiteral("KL_WEBGUI_SHOTS"), QStringLiteral(KL_WEBGUI_SHOTS));
    environment.insert(QStringLiteral("KL_WEBGUI_WORK"), work.path());
    environment.insert(QStringLiteral("KL_WEBGUI_HOME"), world.home());
    const CWebGuiStage::CScriptRun browser =
        CWebGuiStage::runScript(QStringLiteral(KL_WEBGUI_SCRIPT), environment, 300000);
    if (!browser.finished)
        ADD_FAILURE() << "the browser run did not end in time";

    int exitCode = -1;
    EXPECT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
    EXPECT_TRUE(world.waitForEnd(program));

    if (browser.exitCode == CWebGuiStage::c_SkipExit)
        GTEST_SKIP() << browser.output.toStdString();
    if (browser.finished && browser.exitCode != 0)
        ADD_FAILURE() << "the browser run failed; " << CWebGuiStage::complaints(world, program).toStdString();
}
