// scripts/run.sh as a newcomer uses it, in a copy of the scripts folder whose
// setup.sh only records what it was asked to do and whose built program only
// records how it was started.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char kFakeSetup[] = "kl_install_missing() { echo install >> \"$KL_TRACE\"; }\n"
                          "kl_build() { echo \"build $2\" >> \"$KL_TRACE\"; }\n";
const char kFakeProgram[] = "#!/bin/sh\necho \"program $*\" >> \"$KL_TRACE\"\n";

bool writeFile(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFile::ExeOwner);
}

} // namespace

TEST(RunScript, aStopNeverInstallsOrBuildsAndEveryOtherStartDoes)
{
    struct Case
    {
        QStringList arguments;
        bool built;
        QString trace;
    };
    const Case cases[] = {
        {{"shutdown"}, true, "program shutdown\n"},
        {{"webgui", "shutdown"}, true, "program webgui shutdown\n"},
        // Without a built program no instance started from here can run.
        {{"shutdown"}, false, ""},
        {{}, true, "install\nbuild RelWithDebInfo\nprogram webgui\n"},
        {{}, false, "install\nbuild RelWithDebInfo\n"},
        {{"--log-level=warning"}, true, "install\nbuild RelWithDebInfo\nprogram --log-level=warning\n"},
        // The window: the program's mode when it is given none.
        {{"desktop"}, true, "install\nbuild RelWithDebInfo\nprogram \n"},
        {{"desktop", "--log-level=warning"}, true, "install\nbuild RelWithDebInfo\nprogram --log-level=warning\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString() + (c.built ? " (built)" : " (not built)"));
        QTemporaryDir tree;
        ASSERT_TRUE(tree.isValid());
        const QString script = tree.filePath(QStringLiteral("scripts/run.sh"));
        QDir().mkpath(tree.filePath(QStringLiteral("scripts")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KL_RUN_SCRIPT), script));
        ASSERT_TRUE(writeFile(tree.filePath(QStringLiteral("scripts/setup.sh")), kFakeSetup, false));
        // The fake build makes no program: the one that exists (or not) is
        // what the case says.
        if (c.built)
            ASSERT_TRUE(writeFile(tree.filePath(QStringLiteral("build/release/src/keldarine")), kFakeProgram, true));

        const QString trace = tree.filePath(QStringLiteral("trace"));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KL_TRACE"), trace);
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("/bin/bash"), QStringList{script} + c.arguments);
        ASSERT_TRUE(run.waitForFinished(30000));
        const QByteArray output = run.readAll();
        // The fake build builds nothing: a start after it finds no program.
        EXPECT_EQ(run.exitCode() == 0, c.built || c.arguments.contains(QStringLiteral("shutdown")))
            << output.constData();
        QFile traced(trace);
        const QString recorded = traced.open(QIODevice::ReadOnly) ? QString::fromUtf8(traced.readAll()) : QString();
        EXPECT_EQ(recorded, c.trace) << output.constData();
    }
}
