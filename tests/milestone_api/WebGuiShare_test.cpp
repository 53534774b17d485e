// alice shares a Space with bob through the web GUI: A is used by the pages
// in headless Chromium, B through its HTTP API, each a real `keldarine
// webgui` with a home, data folder and API port of its own, the Space on
// apache. This side starts the stand-in, apache and the programs;
// webgui_share.py is alice at the browser and bob at his API.
#include "app/WebGuiStage.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const c_SharePassword = "Web-Gui-Share-1";
// Every step waits for what it needs with a time limit of its own; this one
// only ends a run that hangs regardless.
const int c_ShareScriptLimitMs = 280000;

void stopProgram(CKeldarineWorld& world, QProcess* program)
{
    if (!program)
        return;
    int exitCode = -1;
    EXPECT_TRUE(world.run({QStringLiteral("shutdown")}, exitCode));
    // A sanitized program's end (its leak check included) takes a while on
    // a busy machine.
    if (!world.waitForEnd(program, 180000))
        ADD_FAILURE() << "the program did not end; its threads:\n"
                      << CKeldarineWorld::threadStacks(program).toStdString();
    // A sanitizer's report at the end makes the exit status other than 0.
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0) << world.output(program).right(20000).toStdString();
}

} // namespace

TEST(WebGuiShare, aliceSharesThroughThePagesAndBobReceives)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium")) ||
        !QFileInfo::exists(QStringLiteral("/usr/bin/chromedriver")))
        GTEST_SKIP() << "Chromium or its driver is missing (packages chromium, chromium-driver)";

    CWebGuiStage stage;
    ASSERT_TRUE(stage.start()) << stage.error().toStdString();
    for (const char* user : {"alice", "bob"})
        ASSERT_TRUE(stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_SharePassword)))
            << stage.error().toStdString();
    // B polls the registration server as often as it may, so that the
    // invitation reaches it soon.
    stage.addDistributorLine("poll-interval=20");
    stage.addDistributorLine("background-poll-factor=1");
    if (!stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << stage.error().toStdString();

    CKeldarineWorld worldA;
    CKeldarineWorld worldB;
    quint16 portA = 0;
    quint16 portB = 0;
    QProcess* programA = stage.startProgram(worldA, portA);
    ASSERT_NE(programA, nullptr) << stage.error().toStdString();
    QProcess* programB = stage.startProgram(worldB, portB);
    if (!programB) {
        stopProgram(worldA, programA);
        FAIL() << stage.error().toStdString();
    }
    const QString spacesB = worldB.homeFile(QStringLiteral("Spaces"));
    QTemporaryDir work;
    EXPECT_TRUE(QDir().mkpath(spacesB));
    EXPECT_TRUE(work.isValid());

    QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
    const auto set = [&environment](const char* name, const QString& value) {
        environment.insert(QString::fromLatin1(name), value);
    };
    set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(portA));
    set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(portB));
    set("KL_A_USER", QStringLiteral("alice"));
    set("KL_B_USER", QStringLiteral("bob"));
    set("KL_PASSWORD", QString::fromLatin1(c_SharePassword));
    set("KL_B_SPACES", spacesB);
    set("KL_SERVER_URL", stage.dav().url(QString(), false).toString());
    set("KL_SERVER_USER", QStringLiteral("davuser"));
    set("KL_SERVER_PASSWORD", QStringLiteral("dav-pass-1"));
    set("KL_SHOTS", QStringLiteral(KL_WEBGUI_SHARE_SHOTS));
    set("KL_WORK", work.path());
    CWebGuiStage::CScriptRun run;
    if (!HasFailure())
        run = CWebGuiStage::runScript(QStringLiteral(KL_WEBGUI_SHARE_SCRIPT), environment, c_ShareScriptLimitMs);

    stopProgram(worldA, programA);
    stopProgram(worldB, programB);
    if (run.exitCode == CWebGuiStage::c_SkipExit)
        GTEST_SKIP() << run.output.toStdString();
    EXPECT_TRUE(run.finished) << "the script did not end in time";
    if (run.exitCode != 0)
        ADD_FAILURE() << "the script failed (" << run.exitCode << ")\nA: "
                      << CWebGuiStage::complaints(worldA, programA).toStdString()
                      << "\nB: " << CWebGuiStage::complaints(worldB, programB).toStdString();
}
