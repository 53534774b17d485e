#include "system/CProcessRunner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

// A detached child gets its argument vector as given (no shell splits it),
// the environment it was handed and the null device as its input; a
// program that cannot be started is reported.
TEST(ProcessRunnerSpawn, aDetachedChildGetsItsArgumentsEnvironmentAndNoInputAndAMissingOneIsRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString out = folder.filePath(QStringLiteral("out.txt"));
    const QString script = QStringLiteral("printf '%s|%s|' \"$1\" \"$KL_SPAWN_MARK\" > \"$2\"; "
                                          "if read line; then echo input >> \"$2\"; else echo none >> \"$2\"; fi");
    ASSERT_TRUE(CProcessRunner::spawnDetached(
        QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral("one; two"), out},
        {QStringLiteral("KL_SPAWN_MARK=seen"), QStringLiteral("PATH=/usr/bin:/bin")}));
    QByteArray written;
    const QDeadlineTimer deadline(20000);
    while (!written.endsWith('\n') && !deadline.hasExpired()) {
        QThread::msleep(20);
        QFile file(out);
        if (file.open(QIODevice::ReadOnly))
            written = file.readAll();
    }
    EXPECT_EQ(written, QByteArray("one; two|seen|none\n"));

    EXPECT_FALSE(CProcessRunner::spawnDetached(folder.filePath(QStringLiteral("missing")), {}, {}));
    EXPECT_FALSE(CProcessRunner::spawnDetached(QString(), {}, {}));
}
