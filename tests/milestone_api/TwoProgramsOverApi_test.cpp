// Two real `keldarine webgui` programs, A for alice and B for bob, each with
// its own home, data folder and API port, share a Space on a server.
// This side starts the registration stand-in, the server and the programs;
// two_programs_over_api.py is the two users, speaking only HTTP to them.
#include "app/WebGuiStage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const c_Password = "Two-Programs-1";
// Every step waits for what it needs with a time limit of its own; this one
// only ends a run that hangs regardless.
const int c_ScriptLimitMs = 280000;

struct CProgram
{
    CKeldarineWorld world;
    QProcess* process = nullptr;
    quint16 port = 0;
};

void startProgram(CWebGuiStage& stage, CProgram& program)
{
    program.process = stage.startProgram(program.world, program.port);
    ASSERT_NE(program.process, nullptr) << stage.error().toStdString();
}

void shutDown(CProgram& program)
{
    if (!program.process)
        return;
    int exitCode = -1;
    EXPECT_TRUE(program.world.run({QStringLiteral("shutdown")}, exitCode));
    EXPECT_TRUE(program.world.waitForEnd(program.process));
}

} // namespace

TEST(TwoProgramsOverApi, shareASpaceOverWebDav)
{
    CWebGuiStage stage;
    ASSERT_TRUE(stage.start()) << stage.error().toStdString();
    for (const char* user : {"alice", "bob"})
        ASSERT_TRUE(stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_Password)))
            << stage.error().toStdString();
    if (!stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << stage.error().toStdString();

    // The programs poll the registration server as often as they may, so
    // that an invitation reaches B soon.
    stage.addDistributorLine("poll-interval=20");
    stage.addDistributorLine("background-poll-factor=1");
    CProgram a;
    CProgram b;
    startProgram(stage, a);
    startProgram(stage, b);
    if (HasFatalFailure())
        return;

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
    const auto set = [&environment](const char* name, const QString& value) {
        environment.insert(QString::fromLatin1(name), value);
    };
    set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(a.port));
    set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(b.port));
    set("KL_A_USER", QStringLiteral("alice"));
    set("KL_B_USER", QStringLiteral("bob"));
    set("KL_PASSWORD", QString::fromLatin1(c_Password));
    set("KL_A_SPACES", a.world.homeFile(QStringLiteral("Spaces")));
    set("KL_B_SPACES", b.world.homeFile(QStringLiteral("Spaces")));
    set("KL_SERVER_TYPE", QStringLiteral("WebDAV"));
    set("KL_SERVER_URL", stage.dav().url(QString(), false).toString());
    set("KL_SERVER_USER", QStringLiteral("davuser"));
    set("KL_SERVER_PASSWORD", QStringLiteral("dav-pass-1"));
    set("KL_SERVER_ROOT", stage.dav().root());
    set("KL_WORK", work.path());
    ASSERT_TRUE(QDir().mkpath(a.world.homeFile(QStringLiteral("Spaces"))));
    ASSERT_TRUE(QDir().mkpath(b.world.homeFile(QStringLiteral("Spaces"))));

    const CWebGuiStage::CScriptRun run =
        CWebGuiStage::runScript(QStringLiteral(KL_TWO_PROGRAMS_SCRIPT), environment, c_ScriptLimitMs);

    shutDown(a);
    shutDown(b);
    EXPECT_TRUE(run.finished) << "the driver did not end in time";
    if (run.exitCode != 0)
        ADD_FAILURE() << "the driver failed (" << run.exitCode << ")\nA: "
                      << CWebGuiStage::complaints(a.world, a.process).toStdString()
                      << "\nB: " << CWebGuiStage::complaints(b.world, b.process).toStdString();
}
